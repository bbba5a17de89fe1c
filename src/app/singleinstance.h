#pragma once
// The guard that lets Corvane run once per user. It is an exclusive flock on a small file
// held for the life of the process: the kernel drops it when the process ends, however it
// ends, so a crashed copy never blocks the next start. The file is opened close-on-exec,
// so the programs Corvane starts (seal tools, converters) do not keep the lock alive.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

class SingleInstanceLock {
public:
  enum class Status {
    Acquired,       // this process now holds the lock
    AlreadyRunning, // another process holds it
    Failed,         // the lock file could not be made or is not ours; see error()
  };

  // Takes the lock named `name` in `folder` without waiting. The file is
  // `folder`/<name>.lock; it is created 0600 and refused when it is a symbolic link, not a
  // regular file or owned by another user (Failed, so nobody can block Corvane by planting
  // a file). An empty `folder` means DefaultLockFolder().
  static SingleInstanceLock Acquire(std::string_view name, const std::filesystem::path& folder = {});

  // Where the lock may live, in the order tried. Every start of one user must come to the
  // same folder, so none of them depends on $TMPDIR.
  struct Places {
    std::string runtimeDir;           // $XDG_RUNTIME_DIR; empty when unset
    std::filesystem::path userRunDir; // /run/user/<uid>, the session's runtime folder
    std::filesystem::path fixedDir;   // /tmp/corvane-<uid>, made when missing
  };
  static Places SystemPlaces();

  // The first private folder of `places`: the runtime folder, then the user's run folder,
  // each when it is a folder (not a link) owned by this user and closed to others; else the
  // fixed folder, made 0700 when missing, refused when it is a link, not a folder or not
  // ours, and closed to others when it is open. Empty when none can be had.
  static std::filesystem::path DefaultLockFolder(const Places& places);
  static std::filesystem::path DefaultLockFolder() { return DefaultLockFolder(SystemPlaces()); }

  SingleInstanceLock(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  // Closing the file releases the lock.
  ~SingleInstanceLock();

  Status status() const { return status_; }
  const std::filesystem::path& file() const { return file_; }
  // Why the lock failed (system error text); empty otherwise.
  const std::string& error() const { return error_; }

private:
  SingleInstanceLock() = default;
  int fd_ = -1;
  Status status_ = Status::Failed;
  std::filesystem::path file_;
  std::string error_;
};

} // namespace corvane
