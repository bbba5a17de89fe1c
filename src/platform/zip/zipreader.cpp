/*
 * Feeds libarchive a ZIP archive through callbacks and checks what comes out. SharedFile holds the
 * open file, and each Reader over it keeps its own offset and presents one stream: the archive's
 * bytes up to its directory, then a directory listing just the reader's share of entries.
 * EntryData then pulls an entry's data from libarchive and compares them with the declared values.
 * Around this, Utf8LocaleScope sets the thread's locale, which ZipRun puts aside whenever it calls
 * the progress handler, while it also gathers the result of the run.
 */
#include "platform/zip/zipreader_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::zipdetail {

namespace {

// Null when the system has neither locale; the scope then changes nothing and its ok() is false.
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

// Ignores the case of ASCII letters only, whatever the locale. A null text contains nothing.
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
  // uselocale returns the handle in force before, which is never null on success, so previous_
  // also tells whether the switch worked.
  if (locale_t loc = Utf8Locale())
    previous_ = uselocale(loc);
}

Utf8LocaleScope::~Utf8LocaleScope()
{
  if (previous_)
    uselocale(previous_);
}

// Does nothing for a null scope or one that never switched, so callers need not check. It must end
// before its scope does, and on the same thread.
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
  // Zeroed first, so that a failed fstat leaves a mode that is no directory and gives EINVAL.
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

// Serves one piece of the joined stream. With the directory at 1000 and a tail of 200 bytes, the
// stream has 1200 bytes, and offset 1050 reads from byte 50 of the tail.
la_ssize_t Reader::readCallback(archive*, void* self, const void** buffer)
{
  auto* r = static_cast<Reader*>(self);
  *buffer = r->buffer_.data();
  // libarchive seeks to every entry's local header and reads it afresh: small reads after a
  // seek keep stepping over entries cheap, doubling reads keep streaming data fast.
  size_t chunk = r->chunk_;
  r->chunk_ = std::min(kMaxChunk, r->chunk_ * 2);
  const int64_t end = static_cast<int64_t>(r->directoryOffset_);
  if (r->offset_ >= end) { // the reader's own directory
    int64_t at = r->offset_ - end;
    if (at >= static_cast<int64_t>(r->tail_.size()))
      return 0;
    size_t n = std::min(chunk, r->tail_.size() - static_cast<size_t>(at));
    std::memcpy(r->buffer_.data(), r->tail_.data() + at, n);
    r->offset_ += static_cast<int64_t>(n);
    return static_cast<la_ssize_t>(n);
  }
  // Cut at the directory's start, so the archive's own directory never reaches libarchive. The
  // next call continues in the tail.
  chunk = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk), end - r->offset_));
  while (true) {
    ssize_t n = pread(r->file_->fd(), r->buffer_.data(), chunk, r->offset_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0) // the file became shorter than its directory said
      return -1;
    r->offset_ += n;
    return n;
  }
}

// A whence that is neither SEEK_SET nor SEEK_CUR counts from the end of the joined stream: -22
// with a size of 1200 leads to 1178. A target beyond the end is accepted, and the next read then
// returns 0.
la_int64_t Reader::seekCallback(archive*, void* self, la_int64_t offset, int whence)
{
  auto* r = static_cast<Reader*>(self);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->offset_ : r->size();
  int64_t target = base + offset;
  if (target < 0)
    return ARCHIVE_FATAL;
  r->offset_ = target;
  r->chunk_ = kMinChunk;
  return target;
}

// Stops at the end of the stream and returns the distance really moved, which may be less than
// requested.
la_int64_t Reader::skipCallback(archive*, void* self, la_int64_t request)
{
  auto* r = static_cast<Reader*>(self);
  int64_t room = std::max<int64_t>(0, r->size() - r->offset_);
  int64_t step = std::min<int64_t>(request, room);
  r->offset_ += step;
  r->chunk_ = kMinChunk;
  return step;
}

std::unique_ptr<Reader> Reader::open(std::shared_ptr<SharedFile> file, const std::string& password,
                                     const Directory& directory, const std::vector<const EntryHeader*>& share,
                                     ZipResult& result)
{
  // On the heap from the start, because libarchive keeps the raw pointer as callback data and it
  // has to stay valid when the owner is moved.
  std::unique_ptr<Reader> r(new Reader);
  r->file_ = std::move(file);
  r->directoryOffset_ = directory.offset;
  r->tail_ = ShareDirectory(directory.offset, share);
  r->buffer_.resize(kMaxChunk);
  r->a_.reset(archive_read_new());
  archive* a = r->a_.get();
  if (!a || archive_read_support_format_zip_seekable(a) != ARCHIVE_OK ||
      (!password.empty() && archive_read_add_passphrase(a, password.c_str()) != ARCHIVE_OK)) {
    result = {ZipError::Internal, "", a ? ErrorText(a) : "out of memory", 0, 0};
    return nullptr;
  }
  archive_read_set_read_callback(a, &Reader::readCallback);
  archive_read_set_seek_callback(a, &Reader::seekCallback);
  archive_read_set_skip_callback(a, &Reader::skipCallback);
  archive_read_set_callback_data(a, r.get());
  // Opening may already call the callbacks, so the file, the tail and the buffer are all set
  // before it.
  if (archive_read_open1(a) != ARCHIVE_OK) {
    result = {ZipError::BadArchive, "", ErrorText(a), 0, 0};
    return nullptr;
  }
  return r;
}

// Returns -1 so that read can record a failure and return in one statement.
la_ssize_t EntryData::fail(ZipError code, const std::string& message)
{
  failure_ = {code, h_.name, message, 0, 0};
  return -1;
}

la_ssize_t EntryData::read(char* buffer, size_t size)
{
  // An unknown size of -1 counts as 0, so such a file may yield no data.
  const uint64_t declared = static_cast<uint64_t>(std::max<int64_t>(0, h_.size));
  if (!started_) {
    started_ = true;
    // libarchive hands out nothing and checks nothing for an entry without compressed data,
    // whatever it declares: so empty must mean empty.
    if (h_.kind == EntryKind::File && h_.compressedSize == 0) {
      if (h_.encrypted)
        return fail(ZipError::BadData, "the encrypted entry holds no encryption header");
      if (declared != 0)
        return fail(ZipError::BadData, "the entry holds no data but declares " + std::to_string(declared) + " bytes");
      if (h_.crc != 0)
        return fail(ZipError::BadCrc, "the empty entry's CRC is not that of no data");
    }
  }
  la_ssize_t n = archive_read_data(a_, buffer, size);
  if (n < 0)
    return fail(ClassifyDataError(a_), ErrorText(a_));
  if (h_.kind != EntryKind::File)
    return n;
  // got_ never exceeds declared, so the subtraction cannot wrap, whereas a sum might. With 100
  // declared and 90 received, a piece of 20 exceeds the 10 left and is refused.
  if (static_cast<uint64_t>(n) > declared - got_)
    return fail(ZipError::BadData, "the entry's data run past its declared size of " + std::to_string(declared) + " bytes");
  got_ += static_cast<uint64_t>(n);
  if (n == 0 && got_ != declared)
    return fail(ZipError::BadData, "the entry's data end after " + std::to_string(got_) + " of its declared " +
                                       std::to_string(declared) + " bytes");
  return n;
}

// Only the message text tells these cases apart. A missing message or an unfamiliar one becomes
// BadData.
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

// Works byte by byte, which suits UTF-8, where 0x5C is always a backslash. In CP936 that value can
// be the second half of a character, so such names need decoding first.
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
  // Closing is checked after the handler has answered, since it may have closed the archive
  // itself; even Ignore then becomes Fail.
  if (zip_.isClosed() || (action == ZipFailureAction::Retry && !canRetry))
    action = ZipFailureAction::Fail;
  if (action != ZipFailureAction::Retry)
    keep(r);
  return action;
}

// The End phase is reported before the state is checked, so a cancel or close made by that last
// handler call still counts. A failure already kept takes precedence over Cancelled.
ZipResult ZipRun::finish()
{
  progress(ZipPhase::End);
  if (first.ok() && (cancel || zip_.isClosed()))
    first = {ZipError::Cancelled, "", "the operation was stopped", 0, 0};
  first.entryCount = count;
  return first;
}

} // namespace corvane::zipdetail
