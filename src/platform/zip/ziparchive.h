#pragma once
// The ZIP archive component behind the project file and the bid package: entries encrypted
// with the traditional PKWARE method under the archive password, names in CP936 unless the
// entry says UTF-8. Built on libarchive; every byte written to disk goes through our own
// path checks and our own exclusive, no-follow file creation, never through libarchive's.
// Reading, the central directory is read by our own code, once per operation: entries' names,
// kinds and sizes are the ones it declares (what Windows and every other reader show), each
// entry's local header must agree with it, and libarchive decodes the data.
//
// The component reports to its owner through three handlers shaped like the main window's
// archive handlers, and carries a `tag` the handlers may set (the main window sets 1 before an
// operation and reads 1 afterwards as success, -1 when a handler fired). The handlers always
// run on the thread that called the operation, even when entries are extracted in parallel.
//
// Results are values: every operation returns a ZipResult, and an operation in which any entry
// was not extracted, packed or read back is never reported as ok, whatever a handler chose.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class ZipOperation { Extract, Add, Test };

enum class ZipPhase { Start, Process, End };

// What a file-failure handler wants done with the entry that failed. Fail stops the operation
// (the default when no handler is attached); Ignore leaves the entry out and goes on with the
// others; Retry tries the entry once more, up to three times (a refused name or entry kind
// cannot change, so Retry stops the operation there).
enum class ZipFailureAction { Fail, Ignore, Retry };

// How packed entry names are written: CP936 bytes without the UTF-8 flag (what the Windows
// readers of project files and bid packages expect), or UTF-8 with the flag.
enum class ZipNameCharset { Cp936, Utf8 };

// The error codes shown to the person as "[code]:message"; the values are stable.
enum class ZipError : int {
  None = 0,
  CannotOpen = 1,        // the archive file cannot be opened, created or written
  BadArchive = 2,        // not a ZIP archive, or its directory is damaged or cut short
  BadPassword = 3,       // the password does not open an encrypted entry
  BadCrc = 4,            // an entry's data does not match its checksum
  BadData = 5,           // an entry's data cannot be decompressed or is cut short
  UnsafeName = 6,        // the work-folder resolver refuses the entry's name, or it cannot be decoded
  UnsupportedEntry = 7,  // a symbolic link, device, FIFO or socket entry
  WriteFailed = 8,       // a folder or file under the base folder cannot be created or written
  SourceUnreadable = 9,  // a file to pack is missing, refused by the resolver or unreadable
  NameNotEncodable = 10, // a name to pack is not valid UTF-8, or holds characters CP936 cannot hold
  Cancelled = 11,        // the progress handler cancelled, or a handler closed the archive
  EntryMissing = 12,     // no entry of the asked name
  TooLarge = 13,         // the entry is larger than the caller's limit
  CountMismatch = 14,    // the archive does not hold the entries the caller expected
  Internal = 15,         // libarchive or the UTF-8 locale could not be set up
};

struct ZipResult {
  ZipError error = ZipError::None;
  std::string entry;     // the entry or file concerned (UTF-8); empty when it is the archive
  std::string message;   // detail in English, from libarchive or the system
  int nativeError = 0;   // errno, or 0
  size_t entryCount = 0; // entries extracted, packed or read back
  bool ok() const { return error == ZipError::None; }
};

class ZipArchive {
public:
  // Overall progress: percent of the bytes of the operation, 0 to 100. Called once with Start,
  // then with Process while the work goes on (at most about ten times a second), once with End
  // (also after a failure). Setting `cancel` stops the operation, which then fails Cancelled.
  using ProgressHandler = std::function<void(ZipArchive& sender, double percent, ZipOperation op,
                                             ZipPhase phase, bool& cancel)>;
  // One entry (or the archive file itself, named by its path) failed. `errorCode` is the
  // ZipError value, `nativeError` errno or 0. `action` comes in as Fail.
  using FileFailureHandler = std::function<void(
      ZipArchive& sender, const std::string& fileName, ZipOperation op, int nativeError,
      int errorCode, const std::string& errorMessage, ZipFailureAction& action)>;
  // The password does not open an entry. Setting `skip` leaves the entry out; otherwise a
  // non-empty `newPassword` becomes the component's password and the entry is tried again,
  // and an empty one stops the operation. Without this handler a wrong password goes to the
  // file-failure handler with ZipError::BadPassword.
  using PasswordFailureHandler = std::function<void(ZipArchive& sender, const std::string& fileName,
                                                    std::string& newPassword, bool& skip)>;

  int tag = 0;
  std::string password; // empty: entries are written unencrypted and read without a password
  std::filesystem::path baseDir;
  ZipNameCharset nameCharset = ZipNameCharset::Cp936;
  // Parallel readers (extract, test) or writers (pack). 0 picks one per core, up to 8, with at
  // least 1 MB of data each (for reading: or at least 1,000 entries each); another number is
  // taken as given (at most 64, at most one per entry).
  unsigned threads = 0;
  ProgressHandler onProgress;
  FileFailureHandler onFileFailure;
  PasswordFailureHandler onPasswordFailure;

  // Extracts every entry under `baseDir` with its relative path ("\" and "/" both separate;
  // names read as UTF-8 when the entry's UTF-8 flag is set, else as CP936, and as UTF-8 when
  // they are not valid CP936; a name holding NUL is not decoded). Before anything is written,
  // every name must pass the work-folder resolver, every entry's local header must name it as
  // the directory does, and every entry must be a file or a folder by its mode bits (a link,
  // FIFO, device or socket fails UnsupportedEntry); folders are made one component at a time
  // and never through a symbolic link, files are created exclusively and never through one.
  // An entry's data must come to exactly its declared size (BadData as soon as they run past
  // it, or when they end before it, also when nothing is stored) and match its CRC (BadCrc). An existing regular file of the same name is replaced; when the archive
  // holds one name twice (letter case ignored, as on Windows) the later entry wins. A file that
  // fails half-way is removed. `baseDir` must exist.
  ZipResult extractAll(const std::filesystem::path& archiveFile);

  // Reads every entry to its end with the password, sizes and checksums checked, as extractAll
  // does, without writing anything (names must decode and local headers agree; the paths and
  // the entries' kinds are not checked, as nothing reaches the disk); entryCount is the number
  // of entries read.
  ZipResult testAll(const std::filesystem::path& archiveFile);

  // Writes a new archive at `archiveFile`, which must not exist, holding one entry per name in
  // the given order: the file `baseDir` + name (found through the work-folder resolver),
  // stored under the name with "/" separators. Entries are encrypted under the password when
  // it is not empty; files whose extension says they are already compressed (see
  // IsPrecompressedName) are stored, the others deflated; an empty file is stored unencrypted
  // (libarchive writes it so; it holds nothing). Every file is looked at before anything is
  // written: a missing, refused or unreadable one, or a name CP936 cannot hold, goes to the
  // file-failure handler, so Ignore leaves it out. A file that cannot be read to its end stops
  // the packing. Several writers work in unnamed temporary files beside the archive (as much
  // space again as the archive). entryCount is the number of entries written; when the result
  // is not ok the file at `archiveFile` is removed.
  ZipResult addFiles(const std::filesystem::path& archiveFile, const std::vector<std::string>& names);

  // From a handler: the running operation stops once the handler returns and fails Cancelled
  // (unless a handler already recorded another failure). The next operation starts open again.
  void closeArchive() { closed_ = true; }
  bool isClosed() const { return closed_; }

private:
  struct Run;
  ZipResult readAll(const std::filesystem::path& archiveFile, bool write);
  bool closed_ = false;
};

struct ZipEntryInfo {
  std::string name; // decoded as extractAll decodes it, separators as stored
  bool isDirectory = false;
  bool isFile = false; // false for directories and for links, devices and the like
  bool encrypted = false;
  int64_t size = -1;   // uncompressed size, -1 when the archive does not say
};

// The entries of an archive in the order of its central directory, with the names, kinds and
// sizes the directory declares (what Windows and other readers show). No password is needed.
// Fails BadArchive when the archive or its directory cannot be read or an entry's data overlap
// another's, UnsafeName when a name cannot be decoded (or holds NUL) or an entry's local header
// names another file, BadData or BadCrc when a local header declares other values.
ZipResult ListZipEntries(const std::filesystem::path& archiveFile, std::vector<ZipEntryInfo>& entries);

// The sum of the declared uncompressed sizes of the archive's file entries, read from the
// directory as ListZipEntries reads it (no password needed; fails as it fails). extractAll
// writes no more than this, since an entry whose data run past its declared size fails.
ZipResult DeclaredZipSize(const std::filesystem::path& archiveFile, uint64_t& bytes);

// Reads the file entry called `name` into `data`. The name matches with "\" and "/" taken
// alike, exactly first, then without regard to ASCII letter case. Fails EntryMissing, TooLarge
// when the entry declares more than maxBytes, or with the read error (BadPassword, BadCrc,
// BadData when the data are not exactly the declared size, ...); `data` is then empty.
ZipResult ReadZipEntry(const std::filesystem::path& archiveFile, std::string_view password,
                       std::string_view name, std::string& data, size_t maxBytes = 256u << 20);

// The check after packing: every entry read back to its end with the password (checksums
// included), and the entries' names, in order, equal to `expectedNames` ("\" and "/" taken
// alike). entryCount is the number of entries read; CountMismatch when the count or a name
// differs.
ZipResult VerifyZipArchive(const std::filesystem::path& archiveFile, std::string_view password,
                           const std::vector<std::string>& expectedNames);

// True when the name's extension (ASCII case ignored) marks a file that is already compressed
// and is therefore stored rather than deflated: pdf, docx, xlsx, pptx, jpg, jpeg, png, gif,
// zip, rar, 7z, gz, eps.
bool IsPrecompressedName(std::string_view name);

} // namespace corvane
