#pragma once
// libarchive plumbing shared by the ZIP component's operations (private to platform/zip).

#include "platform/zip/ziparchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::zipdetail {

// libarchive converts entry names between the archive's charset and the charset of the
// calling thread's locale, and decides on the UTF-8 flag by it. Holding a UTF-8 locale on the
// thread for the life of each archive object makes the names we see UTF-8 whatever the
// program's own locale is. Only LC_CTYPE changes, and only on this thread.
class Utf8LocaleScope {
public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;
  bool ok() const { return previous_ != nullptr; }

  // Gives the thread its own locale back while it lives (the handlers run under it).
  class Pause {
  public:
    explicit Pause(const Utf8LocaleScope* scope);
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

  private:
    locale_t held_ = nullptr;
  };

private:
  locale_t previous_ = nullptr;
};

// What one archive operation keeps while it runs: the progress it reports, the caller's
// cancel, the first failure whatever the handlers chose, and the entries done. Handlers are
// always called under the caller's own locale.
class ZipRun {
public:
  ZipRun(ZipArchive& zip, ZipOperation op) : zip_(zip), op_(op) {}

  double percent = 0;
  bool cancel = false;
  size_t count = 0;
  ZipResult first;
  const Utf8LocaleScope* activeLocale = nullptr;

  // Reports the phase to the progress handler, if any.
  void progress(ZipPhase phase);
  // Keeps `r` as the result unless an earlier failure is kept already.
  void keep(const ZipResult& r);
  // The handlers' answer for one failure made final: Retry means Fail where the caller cannot
  // retry or the archive was closed meanwhile; a Retry stays out of the result (the caller
  // keeps the failure when its retries run out), every other answer keeps it.
  ZipFailureAction settle(ZipFailureAction action, const ZipResult& r, bool canRetry);
  // Ends the run: the End phase, "stopped" when cancelled or closed without a failure, the count.
  ZipResult finish();

private:
  ZipArchive& zip_;
  ZipOperation op_;
};

// A file opened once for reading and shared by several readers, each with its own offset.
class SharedFile {
public:
  // errno in `error` when the file cannot be opened or is not a regular file.
  static std::shared_ptr<SharedFile> open(const std::filesystem::path& file, int& error);
  ~SharedFile();
  int fd() const { return fd_; }
  int64_t size() const { return size_; }

private:
  int fd_ = -1;
  int64_t size_ = 0;
};

struct ArchiveDeleter {
  void operator()(archive* a) const;
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

enum class EntryKind { File, Directory, Other };

// One entry as the central directory declares it, and as its local header was found.
struct EntryHeader {
  std::string name;    // UTF-8, separators as stored; the raw bytes when it could not be decoded
  std::string rawName; // as stored in the directory
  bool nameOk = false;
  EntryKind kind = EntryKind::Other;
  bool encrypted = false;
  int64_t size = -1;   // uncompressed, as declared
  uint64_t compressedSize = 0;
  uint32_t crc = 0;
  uint64_t localOffset = 0;
  uint64_t dataOffset = 0; // after the local header
  std::string record;  // the directory record, for a reader's own directory
  // Set when the entry cannot be read as declared: its local header is missing or disagrees
  // with the directory, or its data overlap the next entry.
  ZipResult problem;
};

// The central directory of an archive, read once and shared by every reader of an operation.
struct Directory {
  uint64_t offset = 0;              // where the directory starts: every entry's data lie before it
  std::vector<EntryHeader> entries; // in directory order
};

// Reads the central directory (names decoded as described in ZipArchive::extractAll: flagged
// UTF-8, else CP936, else UTF-8 when valid; a name holding NUL is not decoded) and each
// entry's local header. Fails BadArchive when the archive or its directory cannot be read;
// entries that cannot be read as declared carry their `problem`.
ZipResult ReadDirectory(const std::shared_ptr<SharedFile>& file, Directory& directory);

// The directory and end records a reader of `share` is given in place of the archive's: the
// entries' records (names replaced by a neutral one) at `offset`, then the end records.
std::string ShareDirectory(uint64_t offset, const std::vector<const EntryHeader*>& share);

// A seekable libarchive reader over `file` that sees only the entries in `share` (all from
// `directory`): it is given the archive's bytes up to the directory and a directory of its own
// holding just those entries, so it neither reads nor parses the others. libarchive returns
// them in the order of their local headers (ascending localOffset). Names libarchive reports
// are not used. Must be made and used on a thread that holds a Utf8LocaleScope. Returns
// nullptr and fills `result` on failure.
class Reader {
public:
  static std::unique_ptr<Reader> open(std::shared_ptr<SharedFile> file, const std::string& password,
                                      const Directory& directory, const std::vector<const EntryHeader*>& share,
                                      ZipResult& result);
  archive* get() const { return a_.get(); }

private:
  Reader() = default;
  static la_ssize_t readCallback(archive*, void* self, const void** buffer);
  static la_int64_t seekCallback(archive*, void* self, la_int64_t offset, int whence);
  static la_int64_t skipCallback(archive*, void* self, la_int64_t request);
  int64_t size() const { return static_cast<int64_t>(directoryOffset_ + tail_.size()); }
  static constexpr size_t kMinChunk = 16 << 10;
  static constexpr size_t kMaxChunk = 1 << 20;
  std::shared_ptr<SharedFile> file_;
  uint64_t directoryOffset_ = 0;
  std::string tail_; // the reader's own directory and its end records
  int64_t offset_ = 0;
  size_t chunk_ = kMinChunk;
  std::vector<char> buffer_;
  ArchivePtr a_;
};

// Reads one entry's data through libarchive, once its header was read, and holds them to what
// the directory declares: exactly `size` bytes (not a byte more is handed out) and the
// checksum, also where libarchive checks nothing (an entry without compressed data).
class EntryData {
public:
  EntryData(archive* a, const EntryHeader& h) : a_(a), h_(h) {}
  // The next piece: > 0 bytes, 0 at the end with every check passed, < 0 on failure.
  la_ssize_t read(char* buffer, size_t size);
  const ZipResult& failure() const { return failure_; }

private:
  la_ssize_t fail(ZipError code, const std::string& message);
  archive* a_;
  const EntryHeader& h_;
  uint64_t got_ = 0;
  bool started_ = false;
  ZipResult failure_;
};

// Maps a failed libarchive data read to our code, from libarchive 3.6's texts.
ZipError ClassifyDataError(archive* a);
std::string ErrorText(archive* a);

// "\" to "/".
std::string SlashName(std::string_view name);

} // namespace corvane::zipdetail
