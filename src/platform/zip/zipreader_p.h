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

// A seekable ZIP reader over `file`. `decodeNames` reads names without the UTF-8 flag as
// CP936; without it they come as their raw bytes. Must be made and used on a thread that holds
// a Utf8LocaleScope. Returns nullptr and fills `result` on failure.
class Reader {
public:
  static std::unique_ptr<Reader> open(std::shared_ptr<SharedFile> file, const std::string& password,
                                      bool decodeNames, ZipResult& result);
  archive* get() const { return a_.get(); }

private:
  Reader() = default;
  static la_ssize_t readCallback(archive*, void* self, const void** buffer);
  static la_int64_t seekCallback(archive*, void* self, la_int64_t offset, int whence);
  static la_int64_t skipCallback(archive*, void* self, la_int64_t request);
  static constexpr size_t kMinChunk = 16 << 10;
  static constexpr size_t kMaxChunk = 1 << 20;
  std::shared_ptr<SharedFile> file_;
  int64_t offset_ = 0;
  size_t chunk_ = kMinChunk;
  std::vector<char> buffer_;
  ArchivePtr a_;
};

enum class EntryKind { File, Directory, Other };

struct EntryHeader {
  std::string name; // UTF-8, separators as stored; empty when it could not be decoded
  bool nameOk = false;
  EntryKind kind = EntryKind::Other;
  bool encrypted = false;
  int64_t size = -1;
  bool hasMtime = false;
  int64_t mtime = 0;
  long mtimeNsec = 0;
};

// Reads every entry header of the archive in stored order, decoding names as described in
// ZipArchive::extractAll (a name that is not valid CP936 is read again raw and taken as UTF-8
// when it is valid UTF-8). Fails BadArchive when the archive cannot be read.
ZipResult ReadHeaders(const std::shared_ptr<SharedFile>& file, std::vector<EntryHeader>& headers);

// Maps a failed libarchive data read to our code, from libarchive 3.6's texts.
ZipError ClassifyDataError(archive* a);
std::string ErrorText(archive* a);

// "\" to "/".
std::string SlashName(std::string_view name);

} // namespace corvane::zipdetail
