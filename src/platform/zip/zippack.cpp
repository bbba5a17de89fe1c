// Packing a list of files into a new archive with libarchive's ZIP writer.
//
// Every file is looked at first, in order, on the calling thread, so the handlers can leave a
// missing one out before anything is written. Then the entries are written: by one writer
// straight into the archive, or, when several writers share the work, each into an unnamed
// temporary archive of its own, whose entries are then copied into the archive in the given
// order under a new central directory. Deflating and encrypting cost far more than copying.

#include "platform/zip/ziparchive.h"

#include "core/encoding.h"
#include "core/workpath.h"
#include "platform/zip/zipreader_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace corvane {

using namespace zipdetail;

// Looks only at the text after the last dot, so "a.tar.GZ" gives "gz" and matches. WriteArchive
// stores such entries instead of deflating them, since their formats are compressed already and a
// second pass would cost time for almost no gain.
bool IsPrecompressedName(std::string_view name)
{
  static constexpr std::array<std::string_view, 13> kStored = {
      "pdf", "docx", "xlsx", "pptx", "jpg", "jpeg", "png", "gif", "zip", "rar", "7z", "gz", "eps"};
  // The search takes separators as well as dots, so a dot in a folder name does not count: for
  // "v1.zip/readme" the last hit is the "/", and the name has no extension.
  size_t dot = name.find_last_of("./\\");
  if (dot == std::string_view::npos || name[dot] != '.')
    return false;
  std::string ext(name.substr(dot + 1));
  // Folded by hand for ASCII letters only, so the answer does not depend on the thread's locale,
  // which WriteArchive changes.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  for (std::string_view stored : kStored)
    if (ext == stored)
      return true;
  return false;
}

namespace {

// Sizes up to which the archive needs no ZIP64 records, so temporary archives can be joined by
// copying their records; beyond them one writer does all the work.
constexpr uint64_t kJoinLimit = 0xF0000000u;
// The end record counts entries in 16 bits, and 0xFFFF there is the ZIP64 marker, so 65534 is the
// largest count that can be joined. The size limit above leaves about 256 MB below the 32-bit
// maximum for headers and the directory.
constexpr size_t kJoinEntryLimit = 0xFFFF;

struct WriterDeleter {
  void operator()(archive* a) const
  {
    if (a)
      archive_write_free(a);
  }
};
using WriterPtr = std::unique_ptr<archive, WriterDeleter>;

// One accepted file. The size is that of the first look and serves only to share out the work and
// to report progress; WriteArchive takes the size again from the file it opens.
struct Job {
  std::string name;   // as the caller gave it, for messages
  std::string stored; // entry name with "/" separators
  fs::path path;
  uint64_t size = 0;
};

ZipResult Errno(ZipError code, const std::string& entry, const std::string& what, int err)
{
  return {code, entry, what + ": " + std::strerror(err), err, 0};
}

// Owns one descriptor and closes it once; a negative value means it owns nothing. It can be moved
// but not copied, which lets a vector of them grow without closing a descriptor twice.
class FdOwner {
public:
  explicit FdOwner(int fd = -1) : fd_(fd) {}
  ~FdOwner()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  FdOwner(FdOwner&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  int get() const { return fd_; }

private:
  int fd_;
};

// State common to the calling thread and the writers. The two atomics are used without the lock;
// running and failure change only under the mutex. It must outlive every writer thread, so
// addFiles joins them all before it leaves the scope.
struct Shared {
  std::string password;
  ZipNameCharset charset = ZipNameCharset::Cp936;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> bytes{0};
  std::mutex mutex;
  std::condition_variable wake;
  unsigned running = 0;
  std::optional<ZipResult> failure; // the first failure of any writer
};

// Keeps the first failure only, and raises stop so that the other writers give up at their next
// block of data.
void Fail(Shared& s, ZipResult r)
{
  std::lock_guard lock(s.mutex);
  if (!s.failure)
    s.failure = std::move(r);
  s.stop = true;
}

// Writes `jobs` as a complete archive into `fd`. Runs on its own thread.
void WriteArchive(Shared& s, int fd, const std::vector<const Job*>& jobs)
{
  // Declared before the lambda that owns the libarchive writer, so the UTF-8 locale is still in
  // force when the writer is freed.
  Utf8LocaleScope locale;
  std::vector<char> buffer(1 << 20);
  // The work sits in a lambda so that each of its returns still reaches the lines below that lower
  // the count of running writers; without that the calling thread would wait forever. An empty
  // result means either success or a stop asked for by someone else.
  auto run = [&]() -> std::optional<ZipResult> {
    if (!locale.ok())
      return ZipResult{ZipError::Internal, "", "no UTF-8 locale", 0, 0};
    WriterPtr writer(archive_write_new());
    archive* a = writer.get();
    const char* charset = s.charset == ZipNameCharset::Utf8 ? "zip:hdrcharset=UTF-8" : "zip:hdrcharset=CP936";
    // The options must be set before the archive is opened. One byte in the last block means no
    // padding, so the end record is the last thing in the file, where ReadDirectory looks for it.
    if (!a || archive_write_set_format_zip(a) != ARCHIVE_OK || archive_write_set_options(a, charset) != ARCHIVE_OK ||
        (!s.password.empty() && (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK ||
                                 archive_write_set_passphrase(a, s.password.c_str()) != ARCHIVE_OK)) ||
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK || archive_write_open_fd(a, fd) != ARCHIVE_OK)
      return ZipResult{ZipError::Internal, "", a ? ErrorText(a) : "out of memory", 0, 0};
    for (const Job* job : jobs) {
      // The file is opened again here, as time has passed since the first look. O_NOFOLLOW refuses
      // a symbolic link that took the file's place meanwhile.
      FdOwner in(::open(job->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (in.get() < 0)
        return Errno(ZipError::SourceUnreadable, job->name, "cannot open the file", errno);
      if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ZipResult{ZipError::SourceUnreadable, job->name, "not a regular file", EINVAL, 0};
      std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
      archive_entry_copy_pathname(e.get(), job->stored.c_str());
      archive_entry_set_filetype(e.get(), AE_IFREG);
      archive_entry_set_perm(e.get(), 0644);
      // libarchive writes an empty file unencrypted (there is nothing to protect); declaring no
      // size instead would make it write an encrypted entry without its encryption header.
      archive_entry_set_size(e.get(), st.st_size);
      archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      // The method goes into the local header, so it is chosen before the header is written. The
      // setting stays with the writer for later entries, which is why both branches set it.
      if (IsPrecompressedName(job->stored))
        archive_write_zip_set_compression_store(a);
      else
        archive_write_zip_set_compression_deflate(a);
      // Anything but ARCHIVE_OK counts as failure, warnings too.
      if (archive_write_header(a, e.get()) != ARCHIVE_OK)
        return ZipResult{ZipError::WriteFailed, job->name, ErrorText(a), 0, 0};
      // Exactly the size declared in the header is read. Bytes appended to the file since then are
      // left out, while a file that shrank ends the archive with a failure, as the declared size
      // could no longer be met.
      off_t left = st.st_size;
      while (left > 0) {
        // Looked at once per block of at most 1 MB, so a stop takes effect soon even inside a
        // large file.
        if (s.stop)
          return std::nullopt;
        ssize_t n = ::read(in.get(), buffer.data(), static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(buffer.size()))));
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0)
          return Errno(ZipError::SourceUnreadable, job->name, "cannot read the file", errno);
        if (n == 0)
          return ZipResult{ZipError::SourceUnreadable, job->name, "the file became shorter while it was packed", EIO, 0};
        if (archive_write_data(a, buffer.data(), static_cast<size_t>(n)) != n)
          return ZipResult{ZipError::WriteFailed, job->name, ErrorText(a), archive_errno(a), 0};
        left -= n;
        s.bytes += static_cast<uint64_t>(n);
      }
      if (archive_write_finish_entry(a) != ARCHIVE_OK)
        return ZipResult{ZipError::WriteFailed, job->name, ErrorText(a), archive_errno(a), 0};
    }
    // Closing writes the central directory and the end record, so an archive is complete only
    // after this succeeded.
    if (archive_write_close(a) != ARCHIVE_OK)
      return ZipResult{ZipError::CannotOpen, "", ErrorText(a), archive_errno(a), 0};
    return std::nullopt;
  };
  if (auto failure = run())
    Fail(s, *failure);
  // Fail has released the mutex by now; calling it with the lock held would deadlock. The count
  // falls last, when this writer has nothing more to report.
  std::lock_guard lock(s.mutex);
  --s.running;
  s.wake.notify_all();
}

// ZIP numbers are little-endian: the bytes 50 4B 05 06 read as 0x06054b50. Each byte goes through
// unsigned char first, because a negative char would spread its sign over the higher bits. The
// caller makes sure that four bytes exist at the position.
uint32_t Le32(const std::string& b, size_t at)
{
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at)
{
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void Put32(std::string& b, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& b, size_t at, uint16_t v)
{
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Reads exactly the requested bytes or fails; the end of the file counts as failure. pread leaves
// the descriptor's own position alone, so it does not matter where the writer left it.
bool PreadAll(int fd, char* data, size_t size, off_t at)
{
  while (size > 0) {
    ssize_t n = pread(fd, data, size, at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Repeats after short writes and interrupted calls until everything is written. It appends at the
// descriptor's current position, so the join relies on nothing else moving that position.
bool WriteAll(int fd, const char* data, size_t size)
{
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One entry of a temporary archive: where its local record lies and its directory record.
struct PartEntry {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string record; // central directory record
};

// Reads the central directory of an archive our writer made without ZIP64 records.
bool ReadDirectory(int fd, std::vector<PartEntry>& entries)
{
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size < 22)
    return false;
  // 22 bytes is the whole end record when there is no comment; the comment length at 20 is checked
  // to be 0.
  std::string end(22, '\0');
  if (!PreadAll(fd, end.data(), 22, st.st_size - 22) || Le32(end, 0) != 0x06054b50u || Le16(end, 20) != 0)
    return false; // libarchive writes no archive comment, so the record ends the file
  const size_t count = Le16(end, 10);
  // The directory must lie directly before the end record: with an offset of 812 and a size of
  // 166, the file must have 812 + 166 + 22 = 1000 bytes. The sum is made in 64 bits and cannot
  // wrap.
  const uint64_t cdSize = Le32(end, 12), cdOffset = Le32(end, 16);
  if (count == 0xFFFF || cdOffset == 0xFFFFFFFFu || cdOffset + cdSize + 22 != static_cast<uint64_t>(st.st_size))
    return false;
  std::string cd(cdSize, '\0');
  if (!PreadAll(fd, cd.data(), cd.size(), static_cast<off_t>(cdOffset)))
    return false;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    if (at + 46 > cd.size() || Le32(cd, at) != 0x02014b50u)
      return false;
    // A directory record has 46 fixed bytes, then name, extra field and comment with their lengths
    // at 28, 30 and 32. A 5-byte name and 9 bytes of extra field make 60. The sizes and the offset
    // are refused when they hold the ZIP64 marker.
    size_t length = 46 + Le16(cd, at + 28) + Le16(cd, at + 30) + Le16(cd, at + 32);
    if (at + length > cd.size() || Le32(cd, at + 42) == 0xFFFFFFFFu || Le32(cd, at + 20) == 0xFFFFFFFFu ||
        Le32(cd, at + 24) == 0xFFFFFFFFu)
      return false;
    PartEntry e;
    e.offset = Le32(cd, at + 42);
    e.record = cd.substr(at, length);
    entries.push_back(std::move(e));
    at += length;
  }
  // An entry reaches to where the next one begins, the last one to the directory. With offsets 0
  // and 500 and the directory at 1200 the lengths are 500 and 700. This takes in the local header,
  // the data and anything written after them, but needs the directory to be in file order; offsets
  // that go back are refused.
  for (size_t i = 0; i < entries.size(); ++i) {
    uint64_t next = i + 1 < entries.size() ? entries[i + 1].offset : cdOffset;
    if (next < entries[i].offset)
      return false;
    entries[i].length = next - entries[i].offset;
  }
  return at == cd.size();
}

// An unnamed file in `folder`, gone with its descriptor.
int AnonymousFile(const fs::path& folder)
{
  // Not every filesystem supports O_TMPFILE. The fallback creates a named file, which O_EXCL
  // guarantees to be new, and unlinks it at once. Only a name already taken leads to another try;
  // after any other error errno is left for the caller's message.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0)
    return fd;
  for (int n = 0; n < 100; ++n) {
    fs::path name = folder / (".~zip-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".part");
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(name.c_str());
      return fd;
    }
    if (errno != EEXIST)
      break;
  }
  return -1;
}

} // namespace

// Runs in four stages on the calling thread: look at the files, create the archive, let the
// writers work while reporting progress, then join their parts if there were several. Handlers are
// called from this thread only, never from a writer.
ZipResult ZipArchive::addFiles(const fs::path& archiveFile, const std::vector<std::string>& names)
{
  // A mark left by an earlier close would otherwise end this run at its first check.
  closed_ = false;
  const ZipOperation op = ZipOperation::Add;
  ZipRun run(*this, op);
  double& percent = run.percent;
  bool& cancel = run.cancel;
  size_t& count = run.count;
  ZipResult& first = run.first;
  const Utf8LocaleScope*& activeLocale = run.activeLocale;
  auto progress = [&](ZipPhase phase) { run.progress(phase); };
  bool created = false;
  auto finish = [&]() {
    ZipResult result = run.finish();
    if (!result.ok() && created) { // no half-written archive is left behind
      std::error_code ec;
      fs::remove(archiveFile, ec);
    }
    return result;
  };
  auto keep = [&](const ZipResult& r) { run.keep(r); };
  // The handlers' answer for one failure; Fail when none is attached.
  auto decide = [&](const ZipResult& r, bool canRetry = false) {
    ZipFailureAction action = ZipFailureAction::Fail;
    {
      Utf8LocaleScope::Pause pause(activeLocale);
      if (onFileFailure)
        onFileFailure(*this, r.entry.empty() ? archiveFile.string() : r.entry, op, r.nativeError,
                      static_cast<int>(r.error), r.message, action);
    }
    return run.settle(action, r, canRetry);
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

  // Every file looked at, in order, before anything is written.
  std::vector<Job> jobs;
  uint64_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    Job job;
    job.name = name;
    std::optional<ZipResult> refusal;
    // Each try repeats all the checks, since the handler may have put the file right meanwhile.
    // Retry is followed on attempts 0, 1 and 2, so a file is looked at four times at most.
    for (int attempt = 0;; ++attempt) {
      refusal.reset();
      auto parts = SplitRelativeName(name);
      job.stored.clear();
      if (parts)
        for (size_t k = 0; k < parts->size(); ++k)
          job.stored += (k ? "/" : "") + (*parts)[k];
      auto path = parts ? FindWorkFile(baseDir, name) : std::nullopt;
      struct stat st {};
      if (!parts || !IsValidUtf8(job.stored)) {
        refusal = ZipResult{parts ? ZipError::NameNotEncodable : ZipError::SourceUnreadable, name,
                            parts ? "the name is not valid UTF-8" : "the name is refused", parts ? 0 : ENOENT, 0};
      } else if (nameCharset == ZipNameCharset::Cp936 && AnsiToUtf8(Utf8ToAnsi(job.stored)) != job.stored) {
        refusal = ZipResult{ZipError::NameNotEncodable, name, "the name holds characters that CP936 cannot hold", 0, 0};
      } else if (!path) {
        refusal = ZipResult{ZipError::SourceUnreadable, name, "the file is missing or its name is refused", ENOENT, 0};
      } else {
        FdOwner in(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
          refusal = Errno(ZipError::SourceUnreadable, name, "cannot open the file", errno);
        else if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
          refusal = ZipResult{ZipError::SourceUnreadable, name, "not a regular file", EINVAL, 0};
        else {
          job.path = *path;
          job.size = static_cast<uint64_t>(st.st_size);
        }
      }
      if (!refusal)
        break;
      ZipFailureAction action = decide(*refusal, true);
      if (action == ZipFailureAction::Retry && attempt < 3)
        continue;
      // settle does not keep a failure answered with Retry, so once the tries are used up it has
      // to be kept here, or the run would end without one.
      if (action == ZipFailureAction::Retry)
        keep(*refusal);
      if (action != ZipFailureAction::Ignore)
        return finish();
      break;
    }
    // Still set only when the handler chose Ignore: the file gets no job and adds nothing to the
    // total.
    if (refusal)
      continue;
    total += job.size;
    jobs.push_back(std::move(job));
  }

  // O_EXCL makes an existing file an error, so nothing is overwritten. The flag below is set only
  // after this call made the file.
  int fd = ::open(archiveFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    decide(Errno(ZipError::CannotOpen, "", "cannot create the archive", errno));
    return finish();
  }
  created = true;
  FdOwner out(fd);

  // How many writers: the caller's number, or one per core with at least 1 MB each.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // With no number given, 3.5 MB on eight cores gets three writers, less than 2 MB gets one, and
  // eight is the most. A caller's number is capped at 64. The next lines allow no more writers
  // than files, but at least one even for an empty list.
  size_t writers = threads ? std::min(threads, 64u) : std::min<uint64_t>({8u, cores, std::max<uint64_t>(1, total >> 20)});
  writers = std::min(writers, std::max<size_t>(1, jobs.size()));
  if (total > kJoinLimit || jobs.size() >= kJoinEntryLimit)
    writers = 1;

  std::vector<std::vector<const Job*>> shares(writers);
  std::vector<std::vector<size_t>> shareJobs(writers); // job positions per share, in share order
  {
    std::vector<size_t> bySize(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
      bySize[i] = i;
    // Largest first, each to the share with the least so far: sizes 7, 5, 4 and 3 on two writers
    // give 7 + 3 and 5 + 4. An empty file counts as 1, so many of them still spread out.
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
    std::vector<uint64_t> load(writers, 0);
    for (size_t j : bySize) {
      size_t w = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      shareJobs[w].push_back(j);
      load[w] += std::max<uint64_t>(1, jobs[j].size);
    }
    for (size_t w = 0; w < writers; ++w) {
      // Back to the given order within each share. A single writer's archive gets its final order
      // from this, and the join relies on entry k of a part being position k of its share.
      std::sort(shareJobs[w].begin(), shareJobs[w].end());
      for (size_t j : shareJobs[w])
        shares[w].push_back(&jobs[j]);
    }
  }
  std::vector<FdOwner> parts;
  if (writers == 1) {
    parts.emplace_back(-1);
  } else {
    for (size_t w = 0; w < writers; ++w) {
      parts.emplace_back(AnonymousFile(archiveFile.parent_path().empty() ? fs::path(".") : archiveFile.parent_path()));
      if (parts.back().get() < 0) {
        decide(Errno(ZipError::CannotOpen, "", "cannot create a temporary file beside the archive", errno));
        return finish();
      }
    }
  }

  Shared s;
  s.password = password;
  s.charset = nameCharset;
  s.running = static_cast<unsigned>(writers);
  std::vector<std::thread> pool;
  // The threads hold references to s and shares, so neither may change place or go away before the
  // joins below. A single writer gets the archive's own descriptor.
  for (size_t w = 0; w < writers; ++w)
    pool.emplace_back(WriteArchive, std::ref(s), writers == 1 ? out.get() : parts[w].get(), std::cref(shares[w]));
  {
    std::unique_lock lock(s.mutex);
    // Wakes when a writer ends, and at least about every 100 ms to report progress. The lock is
    // released around the handler so that a slow one does not hold up writers that are finishing.
    while (s.running > 0) {
      s.wake.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      // Capped because a file may have grown since the total was taken.
      percent = total ? std::min(100.0, 100.0 * static_cast<double>(s.bytes.load()) / static_cast<double>(total)) : 100.0;
      progress(ZipPhase::Process);
      if (cancel || closed_)
        s.stop = true;
      lock.lock();
    }
  }
  for (auto& t : pool)
    t.join();
  if (s.failure) {
    decide(*s.failure);
    return finish();
  }
  // A stopped writer reports no failure, so its unfinished archive must be caught here, before the
  // join would read it.
  if (cancel || closed_)
    return finish();

  if (writers > 1) {
    // Join: each entry's local record in the given order, then the directory.
    std::vector<std::vector<PartEntry>> dirs(writers);
    std::vector<std::pair<size_t, size_t>> where(jobs.size()); // job -> (writer, entry)
    for (size_t w = 0; w < writers; ++w) {
      // The counts must agree, since the position within the share is all that ties a directory
      // record to its job.
      if (!ReadDirectory(parts[w].get(), dirs[w]) || dirs[w].size() != shareJobs[w].size()) {
        decide({ZipError::Internal, "", "a temporary archive could not be read back", 0, 0});
        return finish();
      }
      for (size_t k = 0; k < shareJobs[w].size(); ++k)
        where[shareJobs[w][k]] = {w, k};
    }
    std::string directory;
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;
    for (size_t j = 0; j < jobs.size(); ++j) {
      auto [w, k] = where[j];
      PartEntry& e = dirs[w][k];
      std::string record = e.record;
      // Offset 42 holds the position of the local record, the one field that changes when an entry
      // moves. Entries of 500 and 700 bytes get 0 and 500, and the directory starts at 1200.
      // kJoinLimit keeps these values within 32 bits.
      Put32(record, 42, static_cast<uint32_t>(offset));
      directory += record;
      for (uint64_t done = 0; done < e.length;) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(buffer.size(), e.length - done));
        if (!PreadAll(parts[w].get(), buffer.data(), step, static_cast<off_t>(e.offset + done)) ||
            !WriteAll(out.get(), buffer.data(), step)) {
          decide(Errno(ZipError::CannotOpen, "", "cannot write the archive", errno ? errno : EIO));
          return finish();
        }
        done += step;
      }
      offset += e.length;
    }
    // Fields left at zero are the disk numbers and the comment length. The entry count is written
    // twice, for this disk and for the whole archive.
    std::string end(22, '\0');
    Put32(end, 0, 0x06054b50u);
    Put16(end, 8, static_cast<uint16_t>(jobs.size()));
    Put16(end, 10, static_cast<uint16_t>(jobs.size()));
    Put32(end, 12, static_cast<uint32_t>(directory.size()));
    Put32(end, 16, static_cast<uint32_t>(offset));
    directory += end;
    if (!WriteAll(out.get(), directory.data(), directory.size())) {
      decide(Errno(ZipError::CannotOpen, "", "cannot write the archive", errno ? errno : EIO));
      return finish();
    }
  }
  // Write errors the system has held back show up here, before success is reported.
  if (fsync(out.get()) != 0) {
    decide(Errno(ZipError::CannotOpen, "", "cannot write the archive", errno));
    return finish();
  }
  // Set only at this point, so a run that ended earlier reports no entries.
  count = jobs.size();
  if (first.ok())
    percent = 100;
  return finish();
}

} // namespace corvane
