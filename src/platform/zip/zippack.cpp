// Packing a list of files into a new archive with libarchive's ZIP writer.

#include "platform/zip/ziparchive.h"

#include "core/encoding.h"
#include "core/workpath.h"
#include "platform/zip/zipreader_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace fs = std::filesystem;

namespace corvane {

using namespace zipdetail;

bool IsPrecompressedName(std::string_view name)
{
  static constexpr std::array<std::string_view, 13> kStored = {
      "pdf", "docx", "xlsx", "pptx", "jpg", "jpeg", "png", "gif", "zip", "rar", "7z", "gz", "eps"};
  size_t dot = name.find_last_of("./\\");
  if (dot == std::string_view::npos || name[dot] != '.')
    return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  for (std::string_view stored : kStored)
    if (ext == stored)
      return true;
  return false;
}

namespace {

struct WriterDeleter {
  void operator()(archive* a) const
  {
    if (a)
      archive_write_free(a);
  }
};

struct Source {
  std::string stored;            // entry name with "/" separators
  std::optional<fs::path> path;  // nullopt when the resolver refused the name or found no file
  struct stat st {};
  bool statted = false;
};

ZipResult Errno(ZipError code, const std::string& entry, const std::string& what, int err)
{
  return {code, entry, what + ": " + std::strerror(err), err, 0};
}

} // namespace

ZipResult ZipArchive::addFiles(const fs::path& archiveFile, const std::vector<std::string>& names)
{
  closed_ = false;
  const ZipOperation op = ZipOperation::Add;
  double percent = 0;
  bool cancel = false;
  const Utf8LocaleScope* activeLocale = nullptr; // handlers run under the caller's locale
  auto progress = [&](ZipPhase phase) {
    Utf8LocaleScope::Pause pause(activeLocale);
    if (onProgress)
      onProgress(*this, percent, op, phase, cancel);
  };
  ZipResult first;
  size_t count = 0;
  bool created = false;
  auto finish = [&]() {
    progress(ZipPhase::End);
    if (first.ok() && (cancel || closed_))
      first = {ZipError::Cancelled, "", "the operation was stopped", 0, 0};
    if (!first.ok() && created) {
      std::error_code ec;
      fs::remove(archiveFile, ec);
    }
    first.entryCount = count;
    return first;
  };
  auto keep = [&](const ZipResult& r) {
    if (first.ok())
      first = r;
  };
  // As in extraction: Retry means Fail where the caller cannot retry, and a Retry is kept out
  // of the result until the retries run out.
  auto decide = [&](const ZipResult& r, bool canRetry = false) {
    ZipFailureAction action = ZipFailureAction::Fail;
    {
      Utf8LocaleScope::Pause pause(activeLocale);
      if (onFileFailure)
        onFileFailure(*this, r.entry.empty() ? archiveFile.string() : r.entry, op, r.nativeError,
                      static_cast<int>(r.error), r.message, action);
    }
    if (closed_ || (action == ZipFailureAction::Retry && !canRetry))
      action = ZipFailureAction::Fail;
    if (action != ZipFailureAction::Retry)
      keep(r);
    return action;
  };

  progress(ZipPhase::Start);
  if (cancel || closed_)
    return finish();
  Utf8LocaleScope locale;
  activeLocale = &locale;
  if (!locale.ok()) {
    decide({ZipError::Internal, "", "no UTF-8 locale", 0, 0});
    return finish();
  }

  // Sizes first, for the progress.
  std::vector<Source> sources(names.size());
  uint64_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    Source& src = sources[i];
    auto parts = SplitRelativeName(names[i]);
    if (parts) {
      for (size_t k = 0; k < parts->size(); ++k)
        src.stored += (k ? "/" : "") + (*parts)[k];
      src.path = FindWorkFile(baseDir, names[i]);
    } else {
      src.stored = SlashName(names[i]);
    }
    if (src.path && stat(src.path->c_str(), &src.st) == 0) {
      src.statted = true;
      total += static_cast<uint64_t>(src.st.st_size);
    }
  }

  int fd = ::open(archiveFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    decide(Errno(ZipError::CannotOpen, "", "cannot create the archive", errno));
    return finish();
  }
  created = true;
  struct CloseFd {
    int& fd;
    ~CloseFd()
    {
      if (fd >= 0)
        ::close(fd);
    }
  } closeFd{fd};

  std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  archive* a = writer.get();
  const char* charset = nameCharset == ZipNameCharset::Utf8 ? "zip:hdrcharset=UTF-8" : "zip:hdrcharset=CP936";
  if (!a || archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_set_options(a, charset) != ARCHIVE_OK ||
      (!password.empty() && (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK ||
                             archive_write_set_passphrase(a, password.c_str()) != ARCHIVE_OK)) ||
      archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK || archive_write_open_fd(a, fd) != ARCHIVE_OK) {
    decide({ZipError::Internal, "", a ? ErrorText(a) : "out of memory", 0, 0});
    return finish();
  }

  std::vector<char> buffer(1 << 20);
  uint64_t bytes = 0;
  auto lastReport = std::chrono::steady_clock::now();
  auto tick = [&] {
    auto now = std::chrono::steady_clock::now();
    if (now - lastReport < std::chrono::milliseconds(100))
      return;
    lastReport = now;
    percent = total ? std::min(100.0, 100.0 * static_cast<double>(bytes) / static_cast<double>(total)) : 100.0;
    progress(ZipPhase::Process);
  };

  int retries = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    Source& src = sources[i];
    const std::string& name = names[i];
    // Failures found before the entry is begun leave the archive sound: the handler may skip.
    std::optional<ZipResult> refusal;
    int in = -1;
    if (!IsValidUtf8(src.stored)) {
      refusal = ZipResult{ZipError::NameNotEncodable, name, "the name is not valid UTF-8", 0, 0};
    } else if (nameCharset == ZipNameCharset::Cp936 && AnsiToUtf8(Utf8ToAnsi(src.stored)) != src.stored) {
      refusal = ZipResult{ZipError::NameNotEncodable, name, "the name holds characters that CP936 cannot hold", 0, 0};
    } else if (!src.path) {
      refusal = ZipResult{ZipError::SourceUnreadable, name, "the file is missing or its name is refused", ENOENT, 0};
    } else {
      in = ::open(src.path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st {};
      if (in < 0)
        refusal = Errno(ZipError::SourceUnreadable, name, "cannot open the file", errno);
      else if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        refusal = ZipResult{ZipError::SourceUnreadable, name, "not a regular file", EINVAL, 0};
      else
        src.st = st;
    }
    if (refusal) {
      if (in >= 0)
        ::close(in);
      ZipFailureAction action = decide(*refusal, true);
      if (action == ZipFailureAction::Retry && ++retries <= 3) {
        --i; // the sizes pass is not redone: only the file itself is looked at again
        src.path = FindWorkFile(baseDir, name);
        continue;
      }
      if (action == ZipFailureAction::Retry)
        keep(*refusal);
      if (action != ZipFailureAction::Ignore)
        return finish();
      retries = 0;
      continue;
    }
    retries = 0;

    struct CloseIn {
      int fd;
      ~CloseIn() { ::close(fd); }
    } closeIn{in};
    archive_entry* e = archive_entry_new();
    struct FreeEntry {
      archive_entry* e;
      ~FreeEntry() { archive_entry_free(e); }
    } freeEntry{e};
    archive_entry_copy_pathname(e, src.stored.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // libarchive writes an empty file unencrypted (there is nothing to protect); declaring no
    // size instead would make it write an encrypted entry without its encryption header.
    archive_entry_set_size(e, src.st.st_size);
    archive_entry_set_mtime(e, src.st.st_mtim.tv_sec, src.st.st_mtim.tv_nsec);
    if (IsPrecompressedName(src.stored))
      archive_write_zip_set_compression_store(a);
    else
      archive_write_zip_set_compression_deflate(a);
    if (archive_write_header(a, e) != ARCHIVE_OK) {
      // Past this point a failure leaves a half-written entry: the packing stops.
      decide({ZipError::WriteFailed, name, ErrorText(a), 0, 0});
      return finish();
    }
    off_t left = src.st.st_size;
    while (left > 0) {
      ssize_t n = ::read(in, buffer.data(), static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(buffer.size()))));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        decide(n < 0 ? Errno(ZipError::SourceUnreadable, name, "cannot read the file", errno)
                     : ZipResult{ZipError::SourceUnreadable, name, "the file became shorter while it was packed", EIO, 0});
        return finish();
      }
      if (archive_write_data(a, buffer.data(), static_cast<size_t>(n)) != n) {
        decide({ZipError::WriteFailed, name, ErrorText(a), archive_errno(a), 0});
        return finish();
      }
      left -= n;
      bytes += static_cast<uint64_t>(n);
      tick();
      if (cancel || closed_)
        return finish();
    }
    if (archive_write_finish_entry(a) != ARCHIVE_OK) {
      decide({ZipError::WriteFailed, name, ErrorText(a), archive_errno(a), 0});
      return finish();
    }
    ++count;
  }
  if (archive_write_close(a) != ARCHIVE_OK) {
    decide({ZipError::CannotOpen, "", ErrorText(a), archive_errno(a), 0});
    return finish();
  }
  if (fsync(fd) != 0) {
    decide(Errno(ZipError::CannotOpen, "", "cannot write the archive", errno));
    return finish();
  }
  percent = 100;
  return finish();
}

} // namespace corvane
