// A saving process killed with SIGKILL at random moments never leaves a project that does not
// open: the open command opens the project file, or, when it cannot, the ".bak" copy it
// offers. (The project file is replaced whole, so the copy is never needed.)

#include "savefixture.h"

#include "support/childprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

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
    Child c = StartChild({SAVE_CRASHLOOP, p.projectFile.string(), work.string()});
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
  Child c = StartChild({SAVE_CRASHLOOP, p.projectFile.string(), (p.temp / "last").string(), "once"});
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
