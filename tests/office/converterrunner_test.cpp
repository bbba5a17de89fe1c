/*
 * Runs real child processes through ChildProcessRunner and checks the reported status, exit code,
 * error detail and captured output. The tables use small shell commands for each way a child can
 * end: normal exit, failed start, signal and time limit. Two further tests let the child start a
 * background helper and write its process id to a file, then watch /proc until that helper is
 * gone. The last test counts how often the runner calls its event pump while it waits. The tests
 * rely on Linux's /proc and on /bin/sh.
 */
#include "platform/office/converterrunner.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvane::office {
namespace {

using corvane::testing::ReadBytes;
using corvane::testing::TempDir;

// True while a process with this id runs (a zombie counts as gone).
bool Running(pid_t pid)
{
  // The stat file disappears with the process, so a failed read means it is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  // The program name stands in parentheses and may itself hold blanks or parentheses, so the last
  // one is searched. In "12 (sh) S 1" it is at index 6 and the state letter at index 8.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls every 20 ms and returns as soon as the process is gone. The limit is tested only after the
// process was seen running, so one that has already ended passes even with a limit of zero.
bool GoneWithin(pid_t pid, std::chrono::milliseconds limit)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (Running(pid)) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(ChildProcessRunner, ReportsHowTheChildEnded)
{
  struct Row {
    const char* name;
    // Passed as separate arguments. In the row with "exit $#", "x" becomes $0 and the two strings
    // after it are counted, giving 2; joined into one shell line they would give another result.
    std::vector<std::string> argv;
    std::chrono::milliseconds limit;
    RunStatus status;
    // -1 unless the child exited by itself.
    int exitCode;
  } rows[] = {
      {"clean exit", {"/bin/sh", "-c", "exit 0"}, 5000ms, RunStatus::Exited, 0},
      {"exit code kept", {"/bin/sh", "-c", "exit 3"}, 5000ms, RunStatus::Exited, 3},
      {"looked up in PATH", {"sh", "-c", "exit 4"}, 5000ms, RunStatus::Exited, 4},
      {"arguments are not a shell line", {"/bin/sh", "-c", "exit $#", "x", "a b; exit 9", "$(false)"}, 5000ms,
       RunStatus::Exited, 2},
      {"missing program", {"/nonexistent/soffice"}, 5000ms, RunStatus::StartFailed, -1},
      {"empty argument vector", {}, 5000ms, RunStatus::StartFailed, -1},
      {"killed by someone else", {"/bin/sh", "-c", "kill -9 $$"}, 5000ms, RunStatus::Signalled, -1},
      {"ignores SIGTERM, ended anyway", {"/bin/sh", "-c", "trap '' TERM; sleep 30"}, 200ms, RunStatus::TimedOut, -1},
      {"past the time limit", {"/bin/sleep", "30"}, 200ms, RunStatus::TimedOut, -1},
  };
  ChildProcessRunner runner;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = runner.run(row.argv, row.limit);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.exitCode, row.exitCode);
    // The detail text is filled exactly when the child could not be started.
    EXPECT_EQ(r.status == RunStatus::StartFailed, !r.detail.empty());
    // Well under the 30 seconds that the hanging children sleep, so a runner that merely waited
    // for them would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

TEST(ChildProcessRunner, TimeLimitEndsTheChildsHelpersToo)
{
  // The child starts a helper in the background, as soffice starts soffice.bin, and hangs.
  TempDir dir;
  const fs::path pidFile = dir / "helper.pid";
  ChildProcessRunner runner;
  // "sh" fills $0, so the file path is $1. $! is the id of the background sleep, and wait keeps
  // the shell alive until the limit strikes.
  const RunResult r = runner.run({"/bin/sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pidFile.string()}, 300ms);
  EXPECT_EQ(r.status, RunStatus::TimedOut);
  const std::string text = ReadBytes(pidFile);
  ASSERT_FALSE(text.empty());
  const pid_t helper = static_cast<pid_t>(std::stol(text));
  // The helper may need a moment to disappear after the run returns, hence a grace period far
  // shorter than its own 30 seconds.
  EXPECT_TRUE(GoneWithin(helper, 2000ms)) << "helper " << helper << " still running";
}

TEST(ChildProcessRunner, GivesWhatTheChildPrints)
{
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    std::chrono::milliseconds limit;
    RunStatus status;
    int exitCode;
    // What standard output must hold, compared byte for byte. The long row prints 100000 bytes, of
    // which the first 65536 are kept, and the run still counts as a clean exit.
    std::string output;
  } rows[] = {
      {"version line", {"/bin/sh", "-c", "echo 'LibreOffice 7.4.7.2 40(Build:2)'"}, 5000ms, RunStatus::Exited, 0,
       "LibreOffice 7.4.7.2 40(Build:2)\n"},
      {"exit code kept with the output", {"/bin/sh", "-c", "printf a; exit 5"}, 5000ms, RunStatus::Exited, 5, "a"},
      {"only standard output", {"/bin/sh", "-c", "echo err >&2; echo out"}, 5000ms, RunStatus::Exited, 0, "out\n"},
      {"standard input is empty", {"/bin/sh", "-c", "cat; echo end"}, 5000ms, RunStatus::Exited, 0, "end\n"},
      {"arguments are not a shell line", {"/bin/sh", "-c", "printf '%s|' \"$@\"", "x", "a b", "$(false)"}, 5000ms,
       RunStatus::Exited, 0, "a b|$(false)|"},
      {"at most 64 KiB kept", {"/bin/sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x"}, 5000ms, RunStatus::Exited, 0,
       std::string(65536, 'x')},
      {"missing program", {"/nonexistent/soffice", "--version"}, 5000ms, RunStatus::StartFailed, -1, ""},
      {"empty argument vector", {}, 5000ms, RunStatus::StartFailed, -1, ""},
      {"killed by someone else", {"/bin/sh", "-c", "kill -9 $$"}, 5000ms, RunStatus::Signalled, -1, ""},
      {"never closes its output", {"/bin/sh", "-c", "echo started; sleep 30"}, 300ms, RunStatus::TimedOut, -1, ""},
      {"closes its output, then hangs", {"/bin/sh", "-c", "exec >&-; sleep 30"}, 300ms, RunStatus::TimedOut, -1, ""},
  };
  ChildProcessRunner runner;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    // Filled beforehand so that rows expecting no output prove that the run clears the string,
    // even when the start fails.
    std::string output = "left over";
    const RunResult r = runner.runForOutput(row.argv, row.limit, output);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_EQ(r.status == RunStatus::StartFailed, !r.detail.empty());
    // How much output survives a time-out is left open, so the expected text of those rows is not
    // compared.
    if (r.status != RunStatus::TimedOut) {
      EXPECT_EQ(output, row.output);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

TEST(ChildProcessRunner, TimeLimitOfAnOutputRunEndsTheChildsHelpersToo)
{
  TempDir dir;
  const fs::path pidFile = dir / "helper.pid";
  ChildProcessRunner runner;
  std::string output;
  // The background sleep inherits the child's standard output and keeps it open, so waiting for
  // the end of output alone would last as long as the helper does.
  const RunResult r = runner.runForOutput(
      {"/bin/sh", "-c", "sleep 30 & echo $! > \"$1\"; wait", "sh", pidFile.string()}, 300ms, output);
  EXPECT_EQ(r.status, RunStatus::TimedOut);
  const std::string text = ReadBytes(pidFile);
  ASSERT_FALSE(text.empty());
  const pid_t helper = static_cast<pid_t>(std::stol(text));
  EXPECT_TRUE(GoneWithin(helper, 2000ms)) << "helper " << helper << " still running";
}

TEST(ChildProcessRunner, PumpsEventsWhileTheChildRuns)
{
  int pumps = 0;
  ChildProcessRunner runner([&] { ++pumps; });
  EXPECT_EQ(runner.run({"/bin/sleep", "0.4"}, 5000ms).status, RunStatus::Exited);
  // Three calls within 0.4 seconds mean that the runner may not wait much longer than 130 ms
  // between pumps.
  EXPECT_GE(pumps, 3);
}

} // namespace
} // namespace corvane::office
