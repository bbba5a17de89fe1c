#include "app/singleinstance.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using corvane::testing::TempDir;
using Status = SingleInstanceLock::Status;

TEST(SingleInstanceLock, HeldUntilReleasedThenFreeAgain)
{
  TempDir dir;
  auto first = SingleInstanceLock::Acquire("KestrumCORVANE", dir.path());
  ASSERT_EQ(first.status(), Status::Acquired) << first.error();
  EXPECT_EQ(first.file(), dir / "KestrumCORVANE.lock");
  EXPECT_EQ(fs::status(first.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(SingleInstanceLock::Acquire("KestrumCORVANE", dir.path()).status(), Status::AlreadyRunning);
  EXPECT_EQ(SingleInstanceLock::Acquire("OtherName", dir.path()).status(), Status::Acquired);

  SingleInstanceLock moved = std::move(first); // the lock moves with the object
  EXPECT_EQ(SingleInstanceLock::Acquire("KestrumCORVANE", dir.path()).status(), Status::AlreadyRunning);
  moved = SingleInstanceLock::Acquire("Third", dir.path()); // assigning releases the old lock
  EXPECT_EQ(SingleInstanceLock::Acquire("KestrumCORVANE", dir.path()).status(), Status::Acquired);
}

TEST(SingleInstanceLock, RefusesFilesItCannotTrust)
{
  struct Row {
    const char* name;
    void (*prepare)(const fs::path& dir);
  };
  const Row rows[] = {
      {"lock file is a link", [](const fs::path& d) { fs::create_symlink(d / "elsewhere", d / "KestrumCORVANE.lock"); }},
      {"lock file is a folder", [](const fs::path& d) { fs::create_directory(d / "KestrumCORVANE.lock"); }},
      {"folder missing", [](const fs::path& d) { fs::remove_all(d); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir holder;
    const fs::path dir = holder / "locks";
    fs::create_directory(dir);
    row.prepare(dir);
    auto lock = SingleInstanceLock::Acquire("KestrumCORVANE", dir);
    EXPECT_EQ(lock.status(), Status::Failed);
    EXPECT_FALSE(lock.error().empty());
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "followed the link";
  }
}

// The folder the lock goes to by default, by the state of $XDG_RUNTIME_DIR and $TMPDIR.
TEST(SingleInstanceLock, DefaultFolderIsPrivateToTheUser)
{
  TempDir holder;
  const fs::path runtime = holder / "runtime";
  const fs::path tmp = holder / "tmp";
  const fs::path fallback = tmp / ("corvane-" + std::to_string(getuid()));
  struct Row {
    const char* name;
    mode_t runtimeMode; // 0: no runtime folder
    bool fallbackIsLink;
    fs::path expected;
  };
  const Row rows[] = {
      {"private runtime folder", 0700, false, runtime},
      {"runtime folder open to others", 0755, false, fallback},
      {"no runtime folder", 0, false, fallback},
      {"fallback planted as a link", 0, true, fs::path()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(runtime);
    fs::remove_all(tmp);
    fs::create_directory(tmp);
    if (row.runtimeMode) {
      fs::create_directory(runtime);
      chmod(runtime.c_str(), row.runtimeMode);
    }
    if (row.fallbackIsLink) {
      fs::create_directory(holder / "theirs");
      fs::create_directory_symlink(holder / "theirs", fallback);
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    EXPECT_EQ(SingleInstanceLock::DefaultLockFolder(), row.expected);
    if (row.expected == fallback) {
      struct stat st {};
      ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
}

} // namespace
} // namespace corvane
