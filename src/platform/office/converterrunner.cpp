#include "platform/office/converterrunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::office {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// After SIGTERM a converter gets this long to write out and remove its lock files.
constexpr auto kTermGrace = std::chrono::seconds(3);

// True once the child has ended; the child stays a zombie (not reaped), so its pid and with it
// the process group id cannot be handed to another process while we still signal the group.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD; // nothing left to wait for
  }
  return info.si_pid == pid;
}

bool WaitEnded(pid_t pid, Clock::time_point deadline) {
  while (!HasEnded(pid)) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// Ends whatever is left of the group, then reaps the leader.
int EndGroupAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class SpawnSetup {
public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    for (int fd = 0; fd <= 2; ++fd) {
      posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // A group of its own, so the converter's helpers can be ended together with it.
    posix_spawnattr_setpgroup(&attr_, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

} // namespace

RunResult ChildProcessRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  RunResult result;
  if (argv.empty() || argv.front().empty()) {
    result.detail = "no program named";
    return result;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);

  SpawnSetup setup;
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args.front(), setup.actions(), setup.attr(), args.data(), environ);
  if (rc != 0) {
    result.detail = std::strerror(rc);
    return result;
  }

  const auto deadline = Clock::now() + limit;
  bool ended = WaitEnded(pid, deadline);
  bool weEndedIt = false;
  if (!ended) {
    weEndedIt = true;
    kill(-pid, SIGTERM);
    ended = WaitEnded(pid, Clock::now() + kTermGrace);
  }
  const int status = EndGroupAndReap(pid);
  if (weEndedIt) {
    result.status = RunStatus::TimedOut;
  } else if (WIFEXITED(status)) {
    result.status = RunStatus::Exited;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.status = RunStatus::Signalled;
  }
  return result;
}

} // namespace corvane::office
