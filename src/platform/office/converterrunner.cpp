/*
 * Starts external programs and turns the way they end into a RunResult. run() leaves process
 * handling to RunProgram and translates its answer, while runForOutput() spawns the child itself,
 * drains a pipe from its standard output and then waits for its end, all against one deadline. A
 * result starts as StartFailed, so the early returns only add a detail. The title is the
 * mutex-guarded state, copied once for each run().
 */
#include "platform/office/converterrunner.h"

#include "core/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::office {

void ChildProcessRunner::setTitle(std::string title)
{
  std::lock_guard lock(titleMutex_);
  title_ = std::move(title);
}

std::string ChildProcessRunner::title() const
{
  std::lock_guard lock(titleMutex_);
  return title_;
}

RunResult ChildProcessRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
  RunResult result;
  if (argv.empty() || argv.front().empty()) {
    result.detail = "no program named";
    return result;
  }
  RunOptions options;
  options.showMode = kShowHidden;
  options.timeLimit = limit;
  options.pumpEvents = pumpEvents_;
  options.title = title();
  const corvane::RunResult ran = RunProgram(argv.front(), {argv.begin() + 1, argv.end()}, options);
  if (!ran.started) {
    result.detail = ran.error.empty() ? "cannot be started" : ran.error;
  } else if (ran.timedOut) {
    // Tested before the signal, so a run that reports both counts as TimedOut.
    result.status = RunStatus::TimedOut;
  } else if (ran.signal != 0) {
    result.status = RunStatus::Signalled;
  } else {
    result.status = RunStatus::Exited;
    result.exitCode = ran.exitCode;
  }
  return result;
}

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor when the scope ends.
struct Fd {
  int fd = -1;
  ~Fd()
  {
    if (fd >= 0)
      close(fd);
  }
};

// Reaps the child; false when it has not ended yet.
bool Reaped(pid_t pid, int& status)
{
  for (;;) {
    const pid_t rc = waitpid(pid, &status, WNOHANG);
    if (rc == pid)
      return true;
    if (rc < 0 && errno == EINTR)
      continue;
    // The zero status is decoded by runForOutput() as Exited with code 0.
    if (rc < 0) { // reaped by someone else: nothing more to learn about it
      status = 0;
      return true;
    }
    return false;
  }
}

} // namespace

RunResult ChildProcessRunner::runForOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                           std::string& output)
{
  constexpr std::size_t kMaxOutput = 64 * 1024;
  output.clear();
  RunResult result;
  if (argv.empty() || argv.front().empty()) {
    result.detail = "no program named";
    return result;
  }
  int ends[2];
  // O_CLOEXEC keeps both pipe ends out of started programs; the duplicate made on descriptor 1
  // lacks the flag and survives the exec.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    result.detail = std::strerror(errno);
    return result;
  }
  Fd readEnd{ends[0]};
  Fd writeEnd{ends[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
  const ChildSpawnAttributes attr;
  // The spawn call takes writable strings, hence the copy. The pointers refer into args, so it
  // must not change before the call.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& a : args)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args.front().c_str(), &actions, attr.get(), pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read() would never report end of file. The -1 stops the
  // destructor from closing the number twice.
  close(writeEnd.fd);
  writeEnd.fd = -1;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    result.detail = std::strerror(rc);
    return result;
  }

  // Read until the program closes its output or the time is up, then wait for its end.
  const auto deadline = Clock::now() + limit;
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{readEnd.fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      continue;
    const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    // Beyond the limit the data is still read but dropped, so the child does not block on a full
    // pipe. With 65000 bytes held and 4096 read, 65536 - 65000 = 536 are appended.
    output.append(buffer, std::min(static_cast<std::size_t>(n), kMaxOutput - std::min(kMaxOutput, output.size())));
  }
  int status = 0;
  // A program may close its output long before it ends, so the wait goes on under the same
  // deadline.
  while (!timedOut && !Reaped(pid, status)) {
    if (Clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timedOut) {
    // The negative pid addresses a process group, which relies on attr having given the child its
    // own. The blocking waitpid then collects the child so that no zombie remains.
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = RunStatus::TimedOut;
    return result;
  }
  if (WIFSIGNALED(status)) {
    result.status = RunStatus::Signalled;
  } else {
    result.status = RunStatus::Exited;
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

} // namespace corvane::office
