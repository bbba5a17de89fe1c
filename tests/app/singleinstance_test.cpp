/*
 * Takes the lock file of a single-instance guard, competes for it and releases it within one test
 * process, and checks which folder the file goes to. Acquire returns an object that carries its
 * outcome in status(), and a lock it obtained lasts as long as that object or the one it was moved
 * into. Two tests hand Acquire a folder of their own; the other two ask DefaultLockFolder, first
 * with made-up Places and then with the real environment. That last test changes variables of the
 * whole process, so it puts them back before its first assertion can end it.
 */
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
  // The mask drops the set-id and sticky bits; what is left must be exactly 0600.
  EXPECT_EQ(fs::status(first.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The refused object dies at the end of this statement and must not free the lock of `first`,
  // which the later checks still find held. Both attempts come from one process, so a POSIX record
  // lock, which never conflicts within its own process, would not pass here.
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
    // A plain function pointer, so the lambdas capture nothing and get the folder as an argument.
    void (*prepare)(const fs::path& dir);
  };
  // "elsewhere" does not exist: an open that followed the link while creating would make it, which
  // is what the last check of the loop looks for.
  const Row rows[] = {
      {"lock file is a link", [](const fs::path& d) { fs::create_symlink(d / "elsewhere", d / "KestrumCORVANE.lock"); }},
      {"lock file is a folder", [](const fs::path& d) { fs::create_directory(d / "KestrumCORVANE.lock"); }},
      {"folder missing", [](const fs::path& d) { fs::remove_all(d); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir holder;
    // A folder inside the holder, because one row deletes it altogether.
    const fs::path dir = holder / "locks";
    fs::create_directory(dir);
    row.prepare(dir);
    auto lock = SingleInstanceLock::Acquire("KestrumCORVANE", dir);
    EXPECT_EQ(lock.status(), Status::Failed);
    EXPECT_FALSE(lock.error().empty());
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "followed the link";
  }
}

// The folder the lock goes to by default, by the state of the places it may live in.
TEST(SingleInstanceLock, DefaultFolderIsPrivateToTheUser)
{
  TempDir holder;
  SingleInstanceLock::Places places;
  places.runtimeDir = (holder / "runtime").string();
  places.userRunDir = holder / "run-user";
  places.fixedDir = holder / "fixed";
  const fs::path runtime = places.runtimeDir;
  enum class Fixed { Missing, Private, OpenToOthers, Link, File };
  struct Row {
    const char* name;
    mode_t runtimeMode; // 0: no such folder
    mode_t userRunMode; // 0: no such folder
    Fixed fixed;
    fs::path expected;
  };
  // The order of preference is runtime folder, run folder, fixed folder. An empty expected path
  // means that no folder is accepted.
  const Row rows[] = {
      {"private runtime folder", 0700, 0700, Fixed::Missing, runtime},
      {"runtime folder open to others: the user's run folder", 0755, 0700, Fixed::Missing, places.userRunDir},
      {"no runtime folder: the user's run folder", 0, 0700, Fixed::Missing, places.userRunDir},
      {"neither: the fixed folder is made", 0, 0, Fixed::Missing, places.fixedDir},
      {"run folder open to others: the fixed folder", 0755, 0711, Fixed::Private, places.fixedDir},
      {"fixed folder open to others is closed", 0, 0, Fixed::OpenToOthers, places.fixedDir},
      {"fixed folder planted as a link", 0, 0, Fixed::Link, fs::path()},
      {"fixed folder is a file", 0, 0, Fixed::File, fs::path()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with none of the places. Removing a link leaves its target, hence "theirs"
    // is listed too.
    for (const fs::path& p : {runtime, places.userRunDir, places.fixedDir, holder / "theirs"})
      fs::remove_all(p);
    for (auto [folder, mode] : {std::pair{runtime, row.runtimeMode}, std::pair{places.userRunDir, row.userRunMode}}) {
      if (mode != 0) {
        fs::create_directory(folder);
        // The umask limits the mode of a new folder; chmod sets exactly the bits of the row.
        chmod(folder.c_str(), mode);
      }
    }
    switch (row.fixed) {
    case Fixed::Missing:
      break;
    case Fixed::Private:
    case Fixed::OpenToOthers:
      fs::create_directory(places.fixedDir);
      chmod(places.fixedDir.c_str(), row.fixed == Fixed::Private ? 0700 : 0777);
      break;
    case Fixed::Link:
      // The link leads to a real folder of the same user, so a check that followed it would find
      // nothing unusual.
      fs::create_directory(holder / "theirs");
      fs::create_directory_symlink(holder / "theirs", places.fixedDir);
      break;
    case Fixed::File:
      testing::WriteBytes(places.fixedDir, "x");
      break;
    }
    EXPECT_EQ(SingleInstanceLock::DefaultLockFolder(places), row.expected);
    if (row.expected == places.fixedDir) {
      // lstat looks at the entry itself, so a link to a folder would not count as one.
      struct stat st {};
      ASSERT_EQ(lstat(places.fixedDir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
}

// Without $XDG_RUNTIME_DIR every start of the user takes the same lock, whatever its $TMPDIR.
TEST(SingleInstanceLock, TheDefaultFolderDoesNotDependOnTheTemporaryFolder)
{
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied, since changing the environment may invalidate what getenv returned. The pointers
  // themselves serve later only to tell whether the variable was set.
  const std::string kept = runtime ? runtime : "";
  const char* tmp = std::getenv("TMPDIR");
  const std::string keptTmp = tmp ? tmp : "";
  TempDir first, second;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", first.path().c_str(), 1);
  const fs::path withFirst = SingleInstanceLock::DefaultLockFolder();
  setenv("TMPDIR", second.path().c_str(), 1);
  const fs::path withSecond = SingleInstanceLock::DefaultLockFolder();
  if (runtime)
    setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  if (tmp)
    setenv("TMPDIR", keptTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // Two empty paths would be equal, so the comparison below needs this first.
  ASSERT_FALSE(withFirst.empty());
  EXPECT_EQ(withFirst, withSecond);
  const std::string folder = withFirst.string();
  // rfind with position 0 returns 0 only when the folder starts with that text.
  EXPECT_NE(folder.rfind(first.path().string(), 0), 0u) << folder;
  EXPECT_NE(folder.rfind(second.path().string(), 0), 0u) << folder;
  const SingleInstanceLock::Places places = SingleInstanceLock::SystemPlaces();
  EXPECT_EQ(places.userRunDir, fs::path("/run/user") / std::to_string(getuid()));
  EXPECT_EQ(places.fixedDir, fs::path("/tmp") / ("corvane-" + std::to_string(getuid())));
}

} // namespace
} // namespace corvane
