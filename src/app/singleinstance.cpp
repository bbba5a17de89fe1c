/*
 * Takes a per-user lock by picking a private folder, opening a file in it and putting an exclusive
 * flock on the descriptor. Acquire starts from a lock object in the Failed state and returns it at
 * the first step that goes wrong, so only a complete run stores a descriptor and reports Acquired.
 * The descriptor moves with the object, and the object that holds it last closes it, so the caller
 * must keep that object alive for as long as the lock should hold.
 */
#include "app/singleinstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane {

namespace {

// A folder we may keep the lock in: a real folder (not a link), ours, closed to others.
bool IsPrivateFolder(const fs::path& folder)
{
  struct stat st {};
  // lstat does not follow links, so a link that points to a private folder still fails the folder
  // test.
  if (lstat(folder.c_str(), &st) != 0)
    return false;
  // No group or other permission bit may be set: mode 0700 passes, while 0750 leaves 050 and
  // fails.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Reads errno as the failed call left it, so Acquire builds this text before close(), which may
// change errno.
std::string ErrnoText(const std::string& what)
{
  return what + ": " + std::strerror(errno);
}

} // namespace

SingleInstanceLock::Places SingleInstanceLock::SystemPlaces()
{
  Places places;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr)
    places.runtimeDir = runtime;
  const std::string uid = std::to_string(getuid());
  places.userRunDir = fs::path("/run/user") / uid;
  places.fixedDir = fs::path("/tmp") / ("corvane-" + uid);
  return places;
}

fs::path SingleInstanceLock::DefaultLockFolder(const Places& places)
{
  if (!places.runtimeDir.empty() && IsPrivateFolder(places.runtimeDir))
    return places.runtimeDir;
  if (!places.userRunDir.empty() && IsPrivateFolder(places.userRunDir))
    return places.userRunDir;
  if (places.fixedDir.empty())
    return {};
  // Made as the private temporary folder is, but in one place for every start of the user.
  if (mkdir(places.fixedDir.c_str(), 0700) != 0 && errno != EEXIST)
    return {};
  // EEXIST only says that something has this name, so its kind and owner are checked here.
  struct stat st {};
  if (lstat(places.fixedDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return {};
  if ((st.st_mode & 077) != 0 && chmod(places.fixedDir.c_str(), 0700) != 0)
    return {};
  return places.fixedDir;
}

SingleInstanceLock SingleInstanceLock::Acquire(std::string_view name, const fs::path& folder)
{
  SingleInstanceLock lock;
  fs::path dir = folder.empty() ? DefaultLockFolder() : folder;
  if (dir.empty()) {
    lock.error_ = "no private folder for the lock file";
    return lock;
  }
  lock.file_ = dir / (std::string(name) + ".lock");
  int fd = open(lock.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    lock.error_ = ErrnoText("open " + lock.file_.string());
    return lock;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    lock.error_ = "the lock file " + lock.file_.string() + " is not a regular file of this user";
    close(fd);
    return lock;
  }
  // A flock belongs to the opened file, so a second Acquire within the same process also ends as
  // AlreadyRunning.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      lock.status_ = Status::AlreadyRunning;
    } else {
      lock.error_ = ErrnoText("flock " + lock.file_.string());
    }
    close(fd);
    return lock;
  }
  lock.fd_ = fd;
  lock.status_ = Status::Acquired;
  return lock;
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(other.fd_), status_(other.status_), file_(std::move(other.file_)), error_(std::move(other.error_))
{
  // Without this the destructor of the moved-from object would close the descriptor and drop the
  // lock.
  other.fd_ = -1;
  other.status_ = Status::Failed;
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept
{
  if (this != &other) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = other.fd_;
    status_ = other.status_;
    file_ = std::move(other.file_);
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.status_ = Status::Failed;
  }
  return *this;
}

SingleInstanceLock::~SingleInstanceLock()
{
  if (fd_ >= 0)
    close(fd_);
}

} // namespace corvane
