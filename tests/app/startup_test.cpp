// Corvane started as separate processes: the single-instance guard between them, the order
// in which the forms are created, and the project named on the command line.
#include "app/startup.h"

#include "support/testdirs.h"

#include "core/encoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvane {
namespace {

using namespace std::chrono_literals;
using corvane::testing::TempDir;

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0)
      out.push_back(l.substr(prefix.size()));
  return out;
}

// One started probe; killed with SIGKILL when the test ends early.
struct Probe {
  pid_t pid = -1;
  std::filesystem::path record;
  bool reaped = false;
  int status = 0;

  ~Probe()
  {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }

  // Waits for `line` in the record; false after `limit`.
  bool waitFor(const std::string& line, std::chrono::milliseconds limit = 20s) const
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Contains(ReadLines(record), line))
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Waits for the process to end; false after `limit`.
  bool waitExit(std::chrono::milliseconds limit = 20s)
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  bool alive()
  {
    return !reaped && waitpid(pid, &status, WNOHANG) == 0;
  }

  void killHard()
  {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    reaped = true;
  }
};

class StartupProcess : public ::testing::Test {
protected:
  void SetUp() override
  {
    runtime_ = dir_ / "runtime";
    std::filesystem::create_directory(runtime_);
    chmod(runtime_.c_str(), 0700);
  }

  // Starts the probe with `args` after the program name; `name` names its record file.
  std::unique_ptr<Probe> start(const std::string& name, std::vector<std::string> args = {},
                               bool spawnChild = false)
  {
    auto probe = std::make_unique<Probe>();
    probe->record = dir_ / (name + ".record");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("PROBE_", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    env.push_back("PROBE_RECORD=" + probe->record.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    if (spawnChild)
      env.push_back("PROBE_SPAWN_CHILD=1");
    std::vector<std::string> argv = {CORVANE_STARTPROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
      cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
      cenv.push_back(e.data());
    cenv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&probe->pid, CORVANE_STARTPROBE, nullptr, nullptr, cargv.data(), cenv.data()), 0);
    return probe;
  }

  TempDir dir_;
  std::filesystem::path runtime_;
};

TEST_F(StartupProcess, SecondStartIsRefusedAndACrashedFirstDoesNotBlockTheNext)
{
  auto first = start("first", {}, /*spawnChild=*/true);
  ASSERT_TRUE(first->waitFor("shown")) << "the first copy did not come up";

  auto second = start("second");
  ASSERT_TRUE(second->waitExit()) << "the second copy did not end";
  ASSERT_TRUE(WIFEXITED(second->status));
  EXPECT_EQ(WEXITSTATUS(second->status), 1);
  const auto secondLines = ReadLines(second->record);
  EXPECT_EQ(WithPrefix(secondLines, "message "), std::vector<std::string>{"提示 投标客户端程序已经打开！"});
  EXPECT_TRUE(WithPrefix(secondLines, "form ").empty()) << "the refused copy created forms";
  EXPECT_FALSE(Contains(secondLines, "shown"));
  EXPECT_TRUE(first->alive()) << "the refused start disturbed the running copy";

  // The first copy started a program of its own; it outlives the crash, and must not keep
  // the lock.
  const auto children = WithPrefix(ReadLines(first->record), "child ");
  ASSERT_EQ(children.size(), 1u);
  const pid_t child = std::stoi(children[0]);
  first->killHard();
  ASSERT_EQ(kill(child, 0), 0) << "the child program should still run";

  auto third = start("third");
  const bool up = third->waitFor("shown");
  kill(child, SIGKILL);
  ASSERT_TRUE(up) << "a start after the crash was refused";
  const auto thirdLines = ReadLines(third->record);
  EXPECT_TRUE(WithPrefix(thirdLines, "message ").empty());
  EXPECT_EQ(WithPrefix(thirdLines, "form "), LongLivedFormNames());
}

TEST_F(StartupProcess, QtsOwnDialogTextsAreChineseWhateverTheLocale)
{
  // The tests run under LC_ALL=C.UTF-8: the translation does not wait for a Chinese locale.
  auto probe = start("texts");
  ASSERT_TRUE(probe->waitFor("shown"));
  ASSERT_TRUE(probe->waitFor("qt 取消 文件名称(&N)： 文件夹", 5s))
      << "Qt's standard buttons and file dialog are not in Chinese";
}

TEST_F(StartupProcess, CommandLineProjectIsOpenedAfterAboutOneSecondWithoutTheDialog)
{
  // A name in UTF-8, and one in the GBK bytes of a file unpacked from a Windows archive: the
  // open is handed the very bytes the system gave.
  const std::string names[] = {"招标项目 1.eps", corvane::Utf8ToAnsi("招标项目 2.eps")};
  int run = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto project = dir_ / name;
    corvane::testing::WriteBytes(project, "PK");
    auto probe = start("open" + std::to_string(++run), {project.string()});
    ASSERT_TRUE(probe->waitFor("shown"));
    const auto shownAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(probe->waitFor("open CommandLine " + project.string(), 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - shownAt, 700ms) << "opened before the start-up timer";
    EXPECT_EQ(WithPrefix(ReadLines(probe->record), "open ").size(), 1u);
    probe.reset();
  }
}

} // namespace
} // namespace corvane
