#include "platform/zip/zipreader_p.h"

#include "core/encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::zipdetail {

namespace {

locale_t Utf8Locale()
{
  // Made once and never freed: threads of every operation share it.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l)
      l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

bool Contains(const char* text, const char* part)
{
  if (!text)
    return false;
  std::string t(text), p(part);
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s;
  };
  return lower(t).find(lower(p)) != std::string::npos;
}

} // namespace

Utf8LocaleScope::Utf8LocaleScope()
{
  if (locale_t loc = Utf8Locale())
    previous_ = uselocale(loc);
}

Utf8LocaleScope::~Utf8LocaleScope()
{
  if (previous_)
    uselocale(previous_);
}

Utf8LocaleScope::Pause::Pause(const Utf8LocaleScope* scope)
{
  if (scope && scope->previous_)
    held_ = uselocale(scope->previous_);
}

Utf8LocaleScope::Pause::~Pause()
{
  if (held_)
    uselocale(held_);
}

std::shared_ptr<SharedFile> SharedFile::open(const std::filesystem::path& file, int& error)
{
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  auto f = std::shared_ptr<SharedFile>(new SharedFile);
  f->fd_ = fd;
  f->size_ = st.st_size;
  return f;
}

SharedFile::~SharedFile()
{
  if (fd_ >= 0)
    ::close(fd_);
}

void ArchiveDeleter::operator()(archive* a) const
{
  if (a)
    archive_read_free(a);
}

la_ssize_t Reader::readCallback(archive*, void* self, const void** buffer)
{
  auto* r = static_cast<Reader*>(self);
  *buffer = r->buffer_.data();
  // libarchive seeks to every entry's local header and reads it afresh: small reads after a
  // seek keep stepping over entries cheap, doubling reads keep streaming data fast.
  size_t chunk = r->chunk_;
  r->chunk_ = std::min(kMaxChunk, r->chunk_ * 2);
  while (true) {
    ssize_t n = pread(r->file_->fd(), r->buffer_.data(), chunk, r->offset_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    r->offset_ += n;
    return n;
  }
}

la_int64_t Reader::seekCallback(archive*, void* self, la_int64_t offset, int whence)
{
  auto* r = static_cast<Reader*>(self);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->offset_ : r->file_->size();
  int64_t target = base + offset;
  if (target < 0)
    return ARCHIVE_FATAL;
  r->offset_ = target;
  r->chunk_ = kMinChunk;
  return target;
}

la_int64_t Reader::skipCallback(archive*, void* self, la_int64_t request)
{
  auto* r = static_cast<Reader*>(self);
  int64_t room = std::max<int64_t>(0, r->file_->size() - r->offset_);
  int64_t step = std::min<int64_t>(request, room);
  r->offset_ += step;
  r->chunk_ = kMinChunk;
  return step;
}

std::unique_ptr<Reader> Reader::open(std::shared_ptr<SharedFile> file, const std::string& password,
                                     bool decodeNames, ZipResult& result)
{
  std::unique_ptr<Reader> r(new Reader);
  r->file_ = std::move(file);
  r->buffer_.resize(kMaxChunk);
  r->a_.reset(archive_read_new());
  archive* a = r->a_.get();
  if (!a || archive_read_support_format_zip_seekable(a) != ARCHIVE_OK ||
      (decodeNames && archive_read_set_options(a, "zip:hdrcharset=CP936") != ARCHIVE_OK) ||
      (!password.empty() && archive_read_add_passphrase(a, password.c_str()) != ARCHIVE_OK)) {
    result = {ZipError::Internal, "", a ? ErrorText(a) : "out of memory", 0, 0};
    return nullptr;
  }
  archive_read_set_read_callback(a, &Reader::readCallback);
  archive_read_set_seek_callback(a, &Reader::seekCallback);
  archive_read_set_skip_callback(a, &Reader::skipCallback);
  archive_read_set_callback_data(a, r.get());
  if (archive_read_open1(a) != ARCHIVE_OK) {
    result = {ZipError::BadArchive, "", ErrorText(a), 0, 0};
    return nullptr;
  }
  return r;
}

namespace {

EntryHeader HeaderOf(archive_entry* e)
{
  EntryHeader h;
  if (const char* p = archive_entry_pathname(e)) {
    h.name = p;
    h.nameOk = !h.name.empty();
  }
  switch (archive_entry_filetype(e)) {
  case AE_IFREG: h.kind = EntryKind::File; break;
  case AE_IFDIR: h.kind = EntryKind::Directory; break;
  default: h.kind = EntryKind::Other; break;
  }
  h.encrypted = archive_entry_is_data_encrypted(e) != 0;
  h.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
  h.hasMtime = archive_entry_mtime_is_set(e) != 0;
  h.mtime = archive_entry_mtime(e);
  h.mtimeNsec = archive_entry_mtime_nsec(e);
  return h;
}

ZipResult ReadPass(const std::shared_ptr<SharedFile>& file, bool decodeNames,
                   std::vector<EntryHeader>& headers)
{
  ZipResult result;
  auto reader = Reader::open(file, "", decodeNames, result);
  if (!reader)
    return result;
  archive_entry* e = nullptr;
  while (true) {
    int r = archive_read_next_header(reader->get(), &e);
    if (r == ARCHIVE_EOF)
      break;
    if (r < ARCHIVE_WARN)
      return {ZipError::BadArchive, headers.empty() ? "" : headers.back().name,
              ErrorText(reader->get()), 0, 0};
    EntryHeader h = HeaderOf(e);
    if (r == ARCHIVE_WARN && !archive_entry_pathname(e))
      h.nameOk = false; // the name could not be converted; the caller decides
    headers.push_back(std::move(h));
  }
  return result;
}

} // namespace

ZipResult ReadHeaders(const std::shared_ptr<SharedFile>& file, std::vector<EntryHeader>& headers)
{
  headers.clear();
  ZipResult result = ReadPass(file, true, headers);
  if (!result.ok())
    return result;
  bool allNamed = std::all_of(headers.begin(), headers.end(), [](const EntryHeader& h) { return h.nameOk; });
  if (allNamed)
    return result;
  // Names that are neither flagged UTF-8 nor valid CP936: archives made on Linux by Info-ZIP
  // carry UTF-8 without the flag. Read those raw and keep them when they are valid UTF-8.
  std::vector<EntryHeader> raw;
  result = ReadPass(file, false, raw);
  if (!result.ok())
    return result;
  if (raw.size() != headers.size())
    return {ZipError::BadArchive, "", "the archive's entries changed while it was read", 0, 0};
  for (size_t i = 0; i < headers.size(); ++i) {
    if (headers[i].nameOk)
      continue;
    if (raw[i].nameOk && IsValidUtf8(raw[i].name)) {
      headers[i].name = raw[i].name;
      headers[i].nameOk = true;
    } else {
      headers[i].name = raw[i].name; // kept for the message only
    }
  }
  return result;
}

ZipError ClassifyDataError(archive* a)
{
  const char* text = archive_error_string(a);
  if (Contains(text, "passphrase"))
    return ZipError::BadPassword;
  if (Contains(text, "CRC"))
    return ZipError::BadCrc;
  return ZipError::BadData;
}

std::string ErrorText(archive* a)
{
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

std::string SlashName(std::string_view name)
{
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

void ZipRun::progress(ZipPhase phase)
{
  Utf8LocaleScope::Pause pause(activeLocale);
  if (zip_.onProgress)
    zip_.onProgress(zip_, percent, op_, phase, cancel);
}

void ZipRun::keep(const ZipResult& r)
{
  if (first.ok())
    first = r;
}

ZipFailureAction ZipRun::settle(ZipFailureAction action, const ZipResult& r, bool canRetry)
{
  if (zip_.isClosed() || (action == ZipFailureAction::Retry && !canRetry))
    action = ZipFailureAction::Fail;
  if (action != ZipFailureAction::Retry)
    keep(r);
  return action;
}

ZipResult ZipRun::finish()
{
  progress(ZipPhase::End);
  if (first.ok() && (cancel || zip_.isClosed()))
    first = {ZipError::Cancelled, "", "the operation was stopped", 0, 0};
  first.entryCount = count;
  return first;
}

} // namespace corvane::zipdetail
