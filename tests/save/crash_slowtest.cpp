// A saving process killed with SIGKILL at random moments never leaves a project that does not
// open: the open command opens the project file, or, when it cannot, the ".bak" copy it
// offers. (The project file is replaced whole, so the copy is never needed.)

#include "savefixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

extern char** environ;

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int out = -1; // its standard output
};

Child Start(const std::vector<std::string>& argv)
{
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  Child c;
  if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads the child's output up to the first line `line`; false at its end.
bool WaitForLine(int fd, const std::string& line)
{
  std::string got;
  char ch;
  while (::read(fd, &ch, 1) == 1) {
    if (ch != '\n') {
      got += ch;
      continue;
    }
    if (got == line)
      return true;
    got.clear();
  }
  return false;
}

// The open command opens the project file; `restored` tells whether it had to offer the
// ".bak" copy (and was told Yes).
bool Opens(const fs::path& projectFile, const fs::path& tempDir, bool& restored)
{
  ProjectSession s;
  FakePrompts prompts;
  const bool opened = OpenProject(projectFile, tempDir, s, prompts);
  restored = false;
  for (const PromptEvent& e : prompts.of("ask"))
    restored = restored || e.text == OpenText::kAskRestoreArchive;
  return opened;
}

TEST(SaveCrash, AKilledSaveNeverLeavesAProjectThatDoesNotOpen)
{
  SavedProject p("kill.eps");
  p.session.ProjectFileLock.CloseFileLock();
  const fs::path bak = BackupFileFor(p.projectFile);
  std::mt19937 rng(std::random_device{}());
  int fromBackup = 0, midSave = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path work = p.temp / ("w" + std::to_string(round));
    Child c = Start({SAVE_CRASHLOOP, p.projectFile.string(), work.string()});
    ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(WaitForLine(c.out, "ready"));
    // A save of the sample takes some tens of milliseconds; the kill falls anywhere in the first
    // few saves.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 120000)(rng)));
    ::kill(c.pid, SIGKILL);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving loop ended by itself: a save failed";
    midSave += fs::exists(TempBackupFileName(p.projectFile)) ? 1 : 0;
    bool restored = false;
    EXPECT_TRUE(Opens(p.projectFile, p.temp / ("o" + std::to_string(round)), restored))
        << "neither the project file nor its backup opens";
    fromBackup += restored ? 1 : 0;
    fs::remove_all(work);
    fs::remove_all(p.temp / ("o" + std::to_string(round)));
  }
  EXPECT_EQ(fromBackup, 0) << "the project file is replaced whole, so it always opens itself";
  std::printf("kills during a save (the \"~\" copy present): %d of 50\n", midSave);

  // The next save clears what the killed ones left.
  Child c = Start({SAVE_CRASHLOOP, p.projectFile.string(), (p.temp / "last").string(), "once"});
  ASSERT_GT(c.pid, 0);
  EXPECT_TRUE(WaitForLine(c.out, "saved"));
  int status = 0;
  ::waitpid(c.pid, &status, 0);
  ::close(c.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(TempBackupFileName(p.projectFile)));
  EXPECT_FALSE(fs::exists(PackTempFileName(p.projectFile)));
  EXPECT_TRUE(ReadBytes(bak) == ReadBytes(p.projectFile));
}

} // namespace
} // namespace corvane::testing
