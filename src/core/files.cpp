#include "core/files.h"

#include "core/workpath.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

// The folder name without surrounding blanks and without trailing "/": a trailing "/"
// would make the system follow a symbolic link the name ends in.
std::string CleanFolderName(const fs::path& folder)
{
  std::string name = folder.string();
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!name.empty() && isBlank(name.back()))
    name.pop_back();
  name.erase(name.begin(), std::find_if_not(name.begin(), name.end(), isBlank));
  while (name.size() > 1 && name.back() == '/')
    name.pop_back();
  return name;
}

struct Entry {
  std::string name;
  bool folder;
};

// The entries of an open folder, read in one go so that only one descriptor per level of
// the tree stays open while it is deleted.
std::vector<Entry> ReadEntries(int dirfd)
{
  std::vector<Entry> entries;
  int copy = dup(dirfd);
  if (copy < 0)
    return entries;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return entries;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st{};
    if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    entries.push_back({name, S_ISDIR(st.st_mode)});
  }
  closedir(dir);
  return entries;
}

// Deletes the contents of an open folder: its files (and links), then its subfolders.
// Returns whether every file was deleted; `everything` is cleared when anything is left.
bool DeleteContents(int dirfd, bool& everything)
{
  struct stat self{};
  if (fstat(dirfd, &self) == 0)
    fchmod(dirfd, (self.st_mode & 07777) | S_IRWXU); // "clear the attributes": let us in
  const std::vector<Entry> entries = ReadEntries(dirfd);
  bool files = true;
  for (const auto& e : entries)
    if (!e.folder && unlinkat(dirfd, e.name.c_str(), 0) != 0)
      files = everything = false;
  for (const auto& e : entries) {
    if (!e.folder)
      continue;
    int sub = openat(dirfd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      DeleteContents(sub, everything); // a subfolder's own result is not combined
      close(sub);
    }
    if (unlinkat(dirfd, e.name.c_str(), AT_REMOVEDIR) != 0)
      everything = false;
  }
  return files;
}

// Deletes the tree; returns {every file at the top deleted and the folder removed, nothing left}.
std::pair<bool, bool> DeleteTree(const fs::path& folder)
{
  const std::string name = CleanFolderName(folder);
  if (name.empty() || name == "/")
    return {false, false};
  int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return {false, false};
  bool everything = true;
  const bool files = DeleteContents(fd, everything);
  close(fd);
  const bool removed = rmdir(name.c_str()) == 0;
  return {files && removed, everything && removed};
}

std::string PrivateTempFolder()
{
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && *tmp ? tmp : "/tmp";
  const uid_t uid = geteuid();
  const std::string dir = (fs::path(base) / ("corvane-" + std::to_string(uid))).string();
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return {};
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
    return {};
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0)
    return {};
  return dir + "/";
}

std::mutex drawLock;
std::function<std::string()> drawForTesting;

// The GUID part of the next temporary name.
std::string DrawTempName()
{
  {
    std::lock_guard<std::mutex> guard(drawLock);
    if (drawForTesting)
      return drawForTesting();
  }
  return NewGuidText();
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

FileLock::~FileLock() { CloseFileLock(); }

bool FileLock::OpenFileLock(const fs::path& file)
{
  CloseFileLock();
  int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return true;
  }
  fd_ = fd;
  return false;
}

bool FileLock::CloseFileLock()
{
  if (fd_ >= 0)
    close(fd_); // closing the descriptor releases the lock
  fd_ = -1;
  return true;
}

bool DeleteDirTree(const fs::path& folder) { return DeleteTree(folder).first; }

bool ShellDeleteDir(const fs::path& folder) { return DeleteTree(folder).second; }

std::int64_t FileSizeByName(const fs::path& file)
{
  struct stat st{};
  if (file.empty() || stat(fs::absolute(file).c_str(), &st) != 0)
    return -1;
  if (S_ISDIR(st.st_mode))
    return 0;
  return static_cast<std::int64_t>(st.st_size);
}

std::vector<std::string> ListFilesByExt(const fs::path& folder, std::string_view ext)
{
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t dot = name.rfind('.');
    const bool matches = ext.empty() ? dot == std::string::npos
                                     : dot != std::string::npos && EqualsIgnoringCase(std::string_view(name).substr(dot + 1), ext);
    if (matches)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

std::string GetLongTempPath() { return PrivateTempFolder(); }

std::string GetTempDir() { return PrivateTempFolder(); }

std::string NewGuidText()
{
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::system_error(errno, std::generic_category(), "getrandom");
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
  return out;
}

std::string NewTempFileName(std::string_view ext)
{
  const bool blank = std::all_of(ext.begin(), ext.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  const std::string used = blank || ext.front() != '.' ? std::string(".tmp") : std::string(ext);
  if (used.find('/') != std::string::npos || used.find('\0') != std::string::npos)
    return {}; // the name would leave the folder, or the system would see a shorter one
  const std::string folder = GetLongTempPath();
  if (folder.empty())
    return {};
  // A fresh GUID practically never exists; a few in a row mean something is wrong with the
  // folder, so give up rather than spin.
  constexpr int kTries = 8;
  for (int i = 0; i < kTries; ++i) {
    std::string name = folder + DrawTempName() + used;
    struct stat st{};
    if (lstat(name.c_str(), &st) == 0)
      continue;
    // Only "no such file" frees the name; any other answer (a name past the system's limit,
    // no access) would come back on every draw.
    return errno == ENOENT ? name : std::string();
  }
  return {};
}

void SetTempNameDrawForTesting(std::function<std::string()> draw)
{
  std::lock_guard<std::mutex> guard(drawLock);
  drawForTesting = std::move(draw);
}

std::string ProgramVersionText() { return CORVANE_VERSION_TEXT; }

std::string GetFileVersionText(const fs::path& file)
{
  std::error_code ec;
  return fs::equivalent(file, "/proc/self/exe", ec) && !ec ? ProgramVersionText() : std::string();
}

std::string FileMD5(const fs::path& file)
{
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "Cannot open file \"" + file.string() + "\"");
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    close(fd);
    throw std::runtime_error("MD5 is not available");
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      throw std::system_error(err, std::generic_category(), "Cannot read file \"" + file.string() + "\"");
    }
    if (n == 0)
      break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

std::string UrlPathToFilePath(const fs::path& workFolder, std::string_view relative)
{
  auto resolved = ResolveWorkPath(workFolder, relative);
  return resolved ? resolved->string() : std::string();
}

std::string FileUrl(const std::filesystem::path& file)
{
  std::error_code ec;
  std::filesystem::path absolute = fs::absolute(file, ec);
  if (ec)
    absolute = file;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolute.string()) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0x0F];
    }
  }
  return url;
}

} // namespace corvane
