/*
 * Runs real child processes to check how they are started, waited for, limited in time, killed and
 * looked up, and how files are handed to an opener. Most tests start kHelper, whose first argument
 * selects its behaviour, and learn what it did from its exit status, its signal or a file it
 * writes into a TempDir. FakePrompts stands in for the screen and records messages and pump calls.
 * The show mode variable, the opener and the SIGCHLD action belong to the whole test process, so
 * tests that change them put them back.
 */
#include "core/process.h"

#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvane {
namespace {

using testing::FakePrompts;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The build has to define CORVANE_CHILD_HELPER as the path of the helper program.
const fs::path kHelper = CORVANE_CHILD_HELPER;

// Waits (up to ten seconds) until `file` exists.
bool AwaitFile(const fs::path& file)
{
  // 1000 rounds of 10 ms make the ten seconds.
  for (int i = 0; i < 1000 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(10ms);
  // Looks once more, so a file that appears during the last sleep still counts.
  return fs::exists(file);
}

// True while the process runs (a zombie or a missing process counts as ended).
bool Running(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  // The line reads "pid (name) state ...", and the name may itself contain blanks or brackets, so
  // the last ')' is the one that closes it. In "42 (a) b) Z 1" the letter two places after it is
  // Z, and the process counts as ended.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string Joined(const std::vector<std::string>& parts)
{
  // Every part ends with a zero byte, so an empty argument still leaves a trace and "a", "b"
  // differs from "ab".
  std::string out;
  for (const auto& p : parts)
    out += p + '\0';
  return out;
}

TEST(Process, ChildReceivesEachArgumentVerbatimAndTheShowMode)
{
  TempDir dir;
  const std::string out = (dir / "argv.bin").string();
  struct Row {
    const char* name;
    int showMode;
    std::vector<std::string> args;
  } rows[] = {
      {"blanks and quotes", kShowNormal, {"a b", "\"quoted\" 'single'", "  lead", "tab\there"}},
      {"shell syntax stays text", kShowHidden, {"$(touch pwned)", "`id`", "; rm -rf x", "a|b&&c", "*", "$HOME"}},
      {"empty and non-ASCII", kShowHidden, {"", "中文 标书.eps", "-n"}},
      {"no arguments", kShowNormal, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the previous row's dump, which could otherwise pass for the output of a child that
    // wrote nothing.
    fs::remove(out);
    FakePrompts prompts;
    // The helper uses up these two itself; only what follows them comes back in the dump, after
    // the show mode.
    std::vector<std::string> args = {"dump", out};
    args.insert(args.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(RunAndWait(kHelper, args, row.showMode, prompts), 0);
    EXPECT_TRUE(prompts.events.empty());
    EXPECT_EQ(ReadBytes(out), Joined({std::to_string(row.showMode)}) + Joined(row.args));
  }
  // Would exist if a shell had expanded the "$(touch pwned)" argument, since the child runs in our
  // current folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(Process, ProgramThatCannotStartGivesOneAfterShowingTheSystemsText)
{
  TempDir dir;
  WriteBytes(dir / "not-executable", "#!/bin/sh\n");
  fs::create_directories(dir / "folder");
  struct Row {
    const char* name;
    fs::path program;
    int error;
  } rows[] = {
      {"missing file", dir / "no-such-program", ENOENT},
      {"bare name not in PATH", "corvane-no-such-program", ENOENT},
      {"not executable", dir / "not-executable", EACCES},
      {"a folder", dir / "folder", EACCES},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakePrompts prompts;
    EXPECT_EQ(RunAndWait(row.program, {"x"}, kShowNormal, prompts), 1);
    // Stops the test here if there is no message, because the next lines read element 0.
    ASSERT_EQ(prompts.of("message").size(), 1u);
    EXPECT_EQ(prompts.of("message")[0].text, std::strerror(row.error));
    EXPECT_EQ(prompts.of("message")[0].caption, "");
    // With no child there is nothing to wait for, so the event loop is never pumped.
    EXPECT_EQ(prompts.pumps, 0);
  }
}

TEST(Process, WaitingKeepsPumpingEventsUntilTheChildEnds)
{
  FakePrompts prompts;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunAndWait(kHelper, {"sleep", "400"}, kShowNormal, prompts), 0);
  // Shows that the call did not return before the child had ended.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  // 400 ms at 50 ms each would give about 8 calls; asking for 3 leaves room for a busy machine.
  EXPECT_GE(prompts.pumps, 3); // one per 50 ms the child was still running, give or take
}

TEST(Process, ReportsHowTheChildEnded)
{
  TempDir dir;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::chrono::milliseconds> limit;
    bool timedOut;
    // A child ended by a signal has no exit status and reports -1; one that exits by itself
    // reports signal 0.
    int exitCode;
    int signal;
  } rows[] = {
      {"exit status", {"exit", "3"}, std::nullopt, false, 3, 0},
      {"within its limit", {"exit", "0"}, 5000ms, false, 0, 0},
      {"over its limit", {"sleep", "60000"}, 200ms, true, -1, SIGTERM},
      {"ignores SIGTERM", {"stubborn", (dir / "s").string()}, 200ms, true, -1, SIGKILL},
  };
  // Over the limit, SIGTERM comes first and SIGKILL only for a child that does not end from it. So
  // the sleeping child reports SIGTERM and the stubborn one SIGKILL, both with timedOut set.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options;
    options.timeLimit = row.limit;
    RunResult r = RunProgram(kHelper, row.args, options);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.timedOut, row.timedOut);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.signal, row.signal);
  }
}

TEST(Process, WorkingFolderAndStandardInput)
{
  TempDir dir;
  fs::create_directories(dir / "run");
  WriteBytes(dir / "lines", "a.html a.pdf\nb.html b.pdf\n");
  struct Row {
    const char* name;
    fs::path workingDir;
    fs::path input;
    // A missing input file or folder prevents the start, so no output file appears and its content
    // reads as empty.
    bool started;
    std::string expected; // what the child wrote
  } rows[] = {
      {"folder and input", dir / "run", dir / "lines", true,
       fs::canonical(dir / "run").string() + "\na.html a.pdf\nb.html b.pdf\n"},
      {"ours, empty input", {}, "/dev/null", true, fs::current_path().string() + "\n"},
      {"missing input file", dir / "run", dir / "none", false, ""},
      {"missing folder", dir / "none", {}, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path out = dir / "out";
    fs::remove(out);
    RunOptions options;
    // An empty path leaves the child in our own folder, as the second row expects.
    options.workingDir = row.workingDir;
    options.standardInput = row.input;
    RunResult r = RunProgram(kHelper, {"where", out.string()}, options);
    EXPECT_EQ(r.started, row.started) << r.error;
    EXPECT_EQ(ReadBytes(out), row.expected);
  }
}

TEST(Process, TimeLimitEndsTheWholeProcessGroup)
{
  TempDir dir;
  RunOptions options;
  options.timeLimit = 300ms;
  RunResult r = RunProgram(kHelper, {"group", (dir / "pid").string()}, options);
  EXPECT_TRUE(r.timedOut);
  ASSERT_TRUE(AwaitFile(dir / "pid"));
  const pid_t grandchild = std::stoi(ReadBytes(dir / "pid"));
  // The grandchild is not our child and cannot be waited for, so /proc is polled, for up to 5 s. A
  // zombie not yet collected by its new parent counts as ended.
  for (int i = 0; i < 500 && Running(grandchild); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(Running(grandchild));
}

TEST(Process, KillByTitleEndsOnlyMatchingChildrenOfOurOwn)
{
  TempDir dir;
  // A process this program did not start through the registry, with the title in its argv.
  pid_t foreign = 0;
  std::vector<std::string> fargs = {kHelper.string(), "ready", (dir / "foreign").string(), "60000"};
  std::vector<char*> fargv;
  // The pointers lead into the strings of fargs, which must not change until the spawn is done.
  for (auto& a : fargs)
    fargv.push_back(a.data());
  // posix_spawn finds the end of the argument list by this null pointer.
  fargv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&foreign, kHelper.c_str(), nullptr, nullptr, fargv.data(), environ), 0);

  auto start = [&](const std::string& title, const std::string& ready) {
    // RunProgram blocks until its child ends, so each call gets a thread. The async policy is
    // needed: a deferred call would start only at get(), and the ready files awaited below would
    // never appear. Both strings are captured by value because the arguments passed to start are
    // temporaries.
    return std::async(std::launch::async, [title, ready] {
      RunOptions options;
      options.title = title;
      options.timeLimit = 20s; // a safety net should the kill not work
      return RunProgram(kHelper, {"ready", ready, "60000"}, options);
    });
  };
  auto matching = start("标书 proj.eps - Writer", (dir / "a").string());
  auto other = start("other.eps - Writer", (dir / "b").string());
  // The kill may only be tried once all three children are known to run; before that it could miss
  // one.
  ASSERT_TRUE(AwaitFile(dir / "a"));
  ASSERT_TRUE(AwaitFile(dir / "b"));
  ASSERT_TRUE(AwaitFile(dir / "foreign"));

  EXPECT_FALSE(KillProcessByWindowTitle("")); // matches nothing
  // Part of the title is enough to match. The result is false even though a child is ended, so the
  // SIGKILL reported below is the evidence, not the return value.
  EXPECT_FALSE(KillProcessByWindowTitle("proj.eps"));
  RunResult ended = matching.get();
  EXPECT_EQ(ended.signal, SIGKILL);
  // Rules out the 20 s limit as the cause of the end.
  EXPECT_FALSE(ended.timedOut);

  // RunProgram for the other child is still blocked, so that child was spared.
  EXPECT_EQ(other.wait_for(200ms), std::future_status::timeout);
  EXPECT_TRUE(Running(foreign));
  EXPECT_EQ(KillProcessById(foreign), 1); // not ours: left alone
  // Gives a wrongly sent signal time to act before the process is looked at again.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Running(foreign));

  // The first title contains "Writer" too, but that child is gone, so this ends the remaining one.
  EXPECT_FALSE(KillProcessByWindowTitle("Writer"));
  EXPECT_EQ(other.get().signal, SIGKILL);
  // Started directly by posix_spawn, so the test has to end it and collect its status itself, or
  // it would outlive the test.
  kill(foreign, SIGKILL);
  waitpid(foreign, nullptr, 0);
}

TEST(Process, ShowModeFromTheEnvironment)
{
  struct Row {
    const char* value; // nullptr: unset
    int mode;
  } rows[] = {{nullptr, kShowNormal}, {"0", kShowHidden}, {"1", kShowNormal}, {"x", kShowNormal}};
  const char* old = std::getenv(kShowModeVariable);
  // Copies the text, because the setenv and unsetenv calls below may invalidate the pointer from
  // getenv. After the loop, old only tells whether the variable was set at all.
  const std::string saved = old ? old : "";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "unset");
    if (row.value)
      setenv(kShowModeVariable, row.value, 1);
    else
      unsetenv(kShowModeVariable);
    EXPECT_EQ(ShowModeFromEnvironment(), row.mode);
  }
  if (old)
    setenv(kShowModeVariable, saved.c_str(), 1);
  else
    unsetenv(kShowModeVariable);
}

TEST(Process, DelayWaitsAtLeastTheTimeAndPumps)
{
  int pumps = 0;
  const auto start = std::chrono::steady_clock::now();
  DelayMs(120, [&] { ++pumps; });
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
  // Two calls at least, so pumping just once before or after the wait would not be enough.
  EXPECT_GE(pumps, 2);
}

TEST(Process, ShellOpenHandsTheNameToTheOpenerAsOneArgument)
{
  TempDir dir;
  fs::create_directories(dir / "a folder");
  struct Row {
    const char* name;
    std::function<bool()> call;
    bool asked;
    // Blanks and "$(y)" arrive unchanged. A leading dash gets "./" in front, so the opener cannot
    // take the name for an option, and backslashes in a folder path become slashes.
    std::string argument;
  } rows[] = {
      {"file with blanks", [] { return ShellOpen("/x/a b$(y).pdf"); }, true, "/x/a b$(y).pdf"},
      {"name like an option", [] { return ShellOpen("-e.pdf"); }, true, "./-e.pdf"},
      {"address", [] { return ShellOpen("https://example.test/?a=1&b=2"); }, true,
       "https://example.test/?a=1&b=2"},
      {"folder with backslashes", [&] { return OpenFolderInExplorer((dir.path().string() + "\\a folder")); },
       true, dir.path().string() + "/a folder"},
      {"missing folder", [&] { return OpenFolderInExplorer((dir / "none").string()); }, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path out = dir / "opened.bin";
    fs::remove(out);
    // The name to open is added after these arguments, so the helper dumps it to the file.
    SetShellOpenerForTesting({kHelper.string(), "dump", out.string()});
    EXPECT_EQ(row.call(), row.asked);
    // For a missing folder the opener is not asked at all, so there is no dump to wait for.
    if (row.asked) {
      ASSERT_TRUE(AwaitFile(out));
      // The dump begins with the show mode, 1 here, followed by the name as a single argument.
      EXPECT_EQ(ReadBytes(out), Joined({"1", row.argument}));
    }
  }
  // An empty list takes the test opener out again, so later calls do not reach the helper.
  SetShellOpenerForTesting({});
}

TEST(Process, ShellOpenReportsWhatTheOpenerSays)
{
  TempDir dir;
  fs::create_directories(dir / "a folder");
  struct Row {
    const char* name;
    std::vector<std::string> opener;
    bool opened;
    bool lingers = false; // the opener outlives the wait for its verdict
  } rows[] = {
      {"an application took it", {kHelper.string(), "exit", "0"}, true},
      {"nothing opens this kind of file", {kHelper.string(), "exit", "3"}, false},
      {"the opening failed", {kHelper.string(), "exit", "4"}, false},
      {"the opener runs the application itself", {kHelper.string(), "sleep", "6000"}, true, true},
      {"no opener", {(dir / "no-opener").string()}, false},
  };
  // Status 0 counts as opened, any other status tried here as failed. An opener still running when
  // the wait is over, like the one sleeping 6000 ms, counts as opened too.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetShellOpenerForTesting(row.opener);
    int pumps = 0;
    EXPECT_EQ(ShellOpen((dir / "a.pdf").string(), [&] { ++pumps; }), row.opened);
    EXPECT_EQ(OpenFolderInExplorer((dir / "a folder").string()), row.opened);
    if (row.lingers) {
      EXPECT_GE(pumps, 2); // the wait for the verdict kept the screen alive
    }
  }
  SetShellOpenerForTesting({});
}

TEST(Process, NamesOfRunningProcesses)
{
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetProcessPath(getpid()), self);
  EXPECT_EQ(GetProcessBaseName(getpid()), fs::path(self).filename().string());
  EXPECT_EQ(GetProcessPath(0), "");
  EXPECT_EQ(GetProcessBaseName(-1), "");

  // Starts at a value that is neither expected result, so a lookup that writes nothing is noticed.
  int owner = -1;
  std::promise<int> tid;
  // Keeps the worker alive until the lookup is done, since a thread's id is gone from the system
  // when the thread ends.
  std::promise<void> done;
  std::thread worker([&] {
    // The lookup needs the kernel's thread id, which std::thread::id does not provide.
    tid.set_value(static_cast<int>(syscall(SYS_gettid)));
    done.get_future().wait();
  });
  const int workerTid = tid.get_future().get();
  EXPECT_TRUE(FindThreadOwnerProcess(workerTid, owner));
  EXPECT_EQ(owner, getpid());
  // The two ids differ, so the owner found above cannot be the thread id simply passed back.
  EXPECT_NE(workerTid, getpid());
  done.set_value();
  worker.join();
  // Thread 0 is a special case: the lookup succeeds and names process 0 as the owner.
  EXPECT_TRUE(FindThreadOwnerProcess(0, owner));
  EXPECT_EQ(owner, 0);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(Process, WaitEndsWhenTheSystemReapsChildrenItself)
{
  struct sigaction ignore{}, old{};
  // While SIGCHLD is ignored, the kernel discards ended children itself, and waiting for one fails
  // with ECHILD instead of giving a status.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  // The fault this guards against is a wait that never ends: the wait runs on a thread of
  // its own, left behind should it hang, so the test fails instead of hanging.
  auto done = std::make_shared<std::promise<RunResult>>();
  std::future<RunResult> result = done->get_future();
  // The shared pointer keeps the promise alive for the detached thread, even if the test has
  // already returned.
  std::thread([done] { done->set_value(RunProgram(kHelper, {"sleep", "100"})); }).detach();
  const bool ended = result.wait_for(5s) == std::future_status::ready;
  // Restored before the assertion, which leaves the test on failure and would otherwise pass the
  // ignored signal on to later tests.
  sigaction(SIGCHLD, &old, nullptr);
  ASSERT_TRUE(ended);
  RunResult r = result.get();
  // No exit code is checked, because the child's status may be lost when the system collects it.
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
}

} // namespace
} // namespace corvane
