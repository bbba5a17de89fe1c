#pragma once
// Files, folders and names: the project-file lock, deleting work folders, sizes, listings,
// the private temporary folder and its names, digests, the program's version and the path of
// a file named relative to the work folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Holds the project file while it is open, so that a second Corvane cannot open and save
// the same file. The lock is advisory (flock): other programs can still read the file, and
// FileMD5 can digest it. The handle is not inherited by programs we start.
class FileLock {
public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens the existing file for reading and writing and locks it, releasing any lock held
  // before. Returns true when this FAILED: the file is missing or cannot be opened, or
  // someone else holds its lock; then no lock is held.
  bool OpenFileLock(const std::filesystem::path& file);
  // Releases the lock if one is held. Always true.
  bool CloseFileLock();
  bool held() const { return fd_ >= 0; }

private:
  int fd_ = -1;
};

// Deletes the folder and everything in it: files first (whatever their permissions, dot
// files too), then each subfolder the same way, then the folder itself. Symbolic links are
// removed as links and never followed, so nothing outside the tree is touched; a folder
// given as a symbolic link is not deleted at all. Surrounding blanks of the name are ignored.
// True only when every file directly in the folder was deleted and the folder is gone; false
// for a missing folder.
bool DeleteDirTree(const std::filesystem::path& folder);

// Deletes the whole tree as DeleteDirTree does; true only when nothing of it is left. False
// for a missing folder.
bool ShellDeleteDir(const std::filesystem::path& folder);

// Size in bytes of the file (links followed); 0 for a folder; -1 when nothing of that name
// exists. 64-bit, so files of 2 GiB and more keep their size.
std::int64_t FileSizeByName(const std::filesystem::path& file);

// Names (without folder) of the entries of `folder` whose extension is `ext` (given without
// its dot, compared without regard to ASCII case, the whole extension: "doc" does not list
// "a.docx"); an empty `ext` lists the names without any dot. Folders are listed too. Sorted
// without regard to ASCII case, as Windows lists them. Empty for a missing folder.
std::vector<std::string> ListFilesByExt(const std::filesystem::path& folder, std::string_view ext);

// The private temporary folder "${TMPDIR:-/tmp}/corvane-<uid>/" with its trailing "/",
// made with mode 0700 when missing. "" when it cannot be made, or when what is there is a
// symbolic link, not a folder, or belongs to another user (a mode that lets others in is
// set back to 0700).
std::string GetLongTempPath();
// The same folder; kept apart because callers name both.
std::string GetTempDir();

// A new random GUID as 32 upper-case hexadecimal digits, without braces or hyphens.
std::string NewGuidText();

// A name in the private temporary folder: the folder, NewGuidText() and `ext` when `ext`
// begins with "." (taken as it is, untrimmed), otherwise ".tmp". Drawn again while a file of
// that name exists, a few times at most; no file is made. "" when the temporary folder cannot
// be had, when `ext` holds "/" or NUL, when the system refuses the name (longer than a file
// name may be, no access) and when every draw was taken.
std::string NewTempFileName(std::string_view ext);

// Replaces the GUIDs NewTempFileName draws; an empty function goes back to NewGuidText.
void SetTempNameDrawForTesting(std::function<std::string()> draw);

// The program's own version ("1.0.0.0"), a setting of the build.
std::string ProgramVersionText();
// ProgramVersionText() when `file` is this program's own file, "" for any other file.
std::string GetFileVersionText(const std::filesystem::path& file);

// MD5 of the file's bytes as 32 lower-case hexadecimal digits. Throws std::system_error when
// the file cannot be opened or read.
std::string FileMD5(const std::filesystem::path& file);

// The file named by `relative` (separated by "/" or "\") inside the work folder, found
// through ResolveWorkPath (letter case is matched as Windows did). "" when the name is
// refused (absolute, "..", a drive, a link inside the work folder): a refused name behaves as
// a missing file.
std::string UrlPathToFilePath(const std::filesystem::path& workFolder, std::string_view relative);

// "file://" and the absolute form of `file`, each byte but the unreserved characters of
// RFC 3986 and "/" written as %XX (what LibreOffice's -env:UserInstallation and HTML pages take).
std::string FileUrl(const std::filesystem::path& file);

} // namespace corvane
