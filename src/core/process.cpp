#include "core/process.h"

#include "core/log4me.h"
#include "core/strictint.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace corvane {

ChildSpawnAttributes::ChildSpawnAttributes()
{
  posix_spawnattr_init(&attr_);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr_, &none);
  posix_spawnattr_setsigdefault(&attr_, &defaults);
  posix_spawnattr_setpgroup(&attr_, 0);
  posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ChildSpawnAttributes::~ChildSpawnAttributes()
{
  posix_spawnattr_destroy(&attr_);
}

namespace {

constexpr milliseconds kWaitSlice{50};
constexpr milliseconds kGraceAfterTerm{2000};
// How long ShellOpen waits for the opener's verdict.
constexpr milliseconds kOpenerVerdict{3000};

// The children this program started and has not yet reaped, by process id (which is also
// their process group id). An entry leaves the registry before its child is reaped, so a
// signal sent under the lock can never reach a recycled process id.
struct Registry {
  std::mutex lock;
  std::map<pid_t, std::string> titles;
};

Registry& Children()
{
  static Registry* registry = new Registry; // never destroyed: waiting threads may outlive main
  return *registry;
}

std::mutex openerLock;
std::vector<std::string> openerCommand;

// The environment of this process with CORVANE_SHOW_MODE set to `showMode`.
std::vector<std::string> ChildEnvironment(int showMode)
{
  const std::string prefix = std::string(kShowModeVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
      env.emplace_back(*e);
  env.push_back(prefix + std::to_string(showMode));
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
  std::vector<char*> out;
  for (auto& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program in a process group of its own; returns its pid, or -errno.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options)
{
  std::vector<std::string> argv;
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = ChildEnvironment(options.showMode);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);

  // A relative program path names the file from our folder, not from the child's.
  std::string file = program;
  if (!options.workingDir.empty() && file.find('/') != std::string::npos && file.front() != '/') {
    std::error_code ec;
    file = fs::absolute(file, ec).string();
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  struct Release {
    posix_spawn_file_actions_t* a;
    ~Release() { posix_spawn_file_actions_destroy(a); }
  } release{&actions};
  if (!options.standardInput.empty() &&
      posix_spawn_file_actions_addopen(&actions, 0, options.standardInput.c_str(), O_RDONLY, 0) != 0)
    return -EINVAL;
  if (!options.workingDir.empty() && posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str()) != 0)
    return -EINVAL;

  const ChildSpawnAttributes attr;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, file.c_str(), &actions, attr.get(), argp.data(), envp.data());
  return rc == 0 ? pid : -rc;
}

// Waits up to `slice` for the child to end; true when it has (it is not reaped yet).
bool WaitForExit(pid_t pid, int pidfd, milliseconds slice)
{
  const auto until = Clock::now() + slice;
  for (;;) {
    siginfo_t info{};
    const int rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && info.si_pid == pid)
      return true;
    if (rc != 0 && errno == ECHILD) // already reaped by someone else (SIGCHLD ignored)
      return true;
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0)
      return false;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, milliseconds(5)));
    }
  }
}

void SignalGroup(pid_t pid, int sig)
{
  Registry& r = Children();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.titles.count(pid))
    kill(-pid, sig);
}

} // namespace

int ShowModeFromEnvironment()
{
  const char* v = std::getenv(kShowModeVariable);
  return StrToIntDef(v ? v : "", kShowNormal);
}

RunResult RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                     const RunOptions& options)
{
  RunResult result;
  Registry& r = Children();
  pid_t pid;
  {
    // Registered under the lock, so a kill by title cannot miss a child that just started.
    std::lock_guard<std::mutex> guard(r.lock);
    pid = Spawn(program.string(), arguments, options);
    if (pid > 0)
      r.titles.emplace(pid, options.title);
  }
  if (pid <= 0) {
    result.error = std::strerror(-pid);
    return result;
  }
  result.started = true;
  // A pidfd lets the wait wake the moment the child ends; without one it polls.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto start = Clock::now();
  std::optional<Clock::time_point> termSentAt;
  while (!WaitForExit(pid, pidfd, kWaitSlice)) {
    if (options.pumpEvents)
      options.pumpEvents();
    const auto now = Clock::now();
    if (options.timeLimit && !termSentAt && now - start >= *options.timeLimit) {
      result.timedOut = true;
      termSentAt = now;
      SignalGroup(pid, SIGTERM);
    } else if (termSentAt && now - *termSentAt >= kGraceAfterTerm) {
      SignalGroup(pid, SIGKILL);
    }
  }
  if (result.timedOut)
    SignalGroup(pid, SIGKILL); // what the group leader left running goes with it
  {
    std::lock_guard<std::mutex> guard(r.lock);
    r.titles.erase(pid);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pidfd >= 0)
    close(pidfd);
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

int RunAndWait(const fs::path& program, const std::vector<std::string>& arguments, int showMode,
               Prompts& prompts)
{
  RunOptions options;
  options.showMode = showMode;
  options.pumpEvents = [&prompts] { prompts.pumpEvents(); };
  RunResult result = RunProgram(program, arguments, options);
  if (!result.started) {
    prompts.message(result.error, "", PromptIcon::None);
    return 1;
  }
  return 0;
}

bool KillProcessByWindowTitle(std::string_view text)
{
  if (text.empty())
    return false;
  Registry& r = Children();
  std::lock_guard<std::mutex> guard(r.lock);
  bool failed = false;
  for (const auto& [pid, title] : r.titles)
    if (title.find(text) != std::string::npos && kill(-pid, SIGKILL) != 0 && errno != ESRCH)
      failed = true;
  return failed;
}

int KillProcessById(int pid)
{
  if (pid > 0)
    SignalGroup(pid, SIGKILL);
  return 1;
}

void DelayMs(int ms, const std::function<void()>& pumpEvents)
{
  const auto until = Clock::now() + milliseconds(ms);
  while (Clock::now() < until) {
    if (pumpEvents)
      pumpEvents();
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    std::this_thread::sleep_for(std::clamp(left, milliseconds(0), milliseconds(10)));
  }
}

void SetShellOpenerForTesting(std::vector<std::string> command)
{
  std::lock_guard<std::mutex> guard(openerLock);
  openerCommand = std::move(command);
}

bool ShellOpen(std::string_view fileOrAddress, const std::function<void()>& pumpEvents)
{
  std::vector<std::string> command;
  {
    std::lock_guard<std::mutex> guard(openerLock);
    command = openerCommand;
  }
  if (command.empty())
    command = {"xdg-open"};
  std::string target(fileOrAddress);
  if (!target.empty() && target.front() == '-')
    target.insert(0, "./");
  std::vector<std::string> arguments(command.begin() + 1, command.end());
  arguments.push_back(target);
  RunOptions normal;
  normal.showMode = kShowNormal;
  pid_t pid = Spawn(command.front(), arguments, normal);
  if (pid <= 0)
    return false;
  // The opener ends as soon as it has handed the name to an application, with a status that
  // says whether one was found (xdg-open: 0, or 3 and 4 when nothing can open it). An opener
  // still running after a while runs the application itself: that is an open, and it is not
  // ours to wait for or to end.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto until = Clock::now() + kOpenerVerdict;
  bool ended = false;
  while (!(ended = WaitForExit(pid, pidfd, kWaitSlice)) && Clock::now() < until)
    if (pumpEvents)
      pumpEvents();
  if (pidfd >= 0)
    close(pidfd);
  if (!ended) {
    std::thread([pid] { // a thread of its own reaps it
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
  int status = 0;
  pid_t rc;
  while ((rc = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (rc < 0)
    return true; // reaped by the system (SIGCHLD ignored): started, and nothing more is known
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpenFolderInExplorer(std::string_view folder)
{
  std::string name(folder);
  std::replace(name.begin(), name.end(), '\\', '/');
  std::error_code ec;
  if (name.empty() || !fs::is_directory(name, ec))
    return false;
  return ShellOpen(name);
}

std::string GetProcessPath(int pid)
{
  LogInfo("Process  Path.");
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || pid <= 0) {
    LogInfo("Process  Path Error!");
    return {};
  }
  LogInfo("Process  Path:" + exe.string());
  return exe.string();
}

std::string GetProcessBaseName(int pid)
{
  LogInfo("Start get name!");
  LogInfo("Open Pid:" + std::to_string(pid));
  std::error_code ec;
  fs::path exe = pid > 0 ? fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) : fs::path();
  std::string name = ec ? std::string() : exe.filename().string();
  LogInfo("BaseName:" + name);
  LogInfo("End get name!");
  return name;
}

bool FindThreadOwnerProcess(int tid, int& pid)
{
  LogInfo("Start get PID!");
  pid = 0;
  std::error_code ec;
  if (!fs::is_directory("/proc/self", ec)) {
    LogInfo("End get PID!");
    return false;
  }
  if (tid > 0) {
    std::ifstream status("/proc/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Tgid:", 0) == 0) {
        pid = StrToIntDef(line.substr(5), 0);
        break;
      }
  }
  LogInfo("find PID:" + std::to_string(pid));
  LogInfo("End get PID!");
  return true;
}

} // namespace corvane
