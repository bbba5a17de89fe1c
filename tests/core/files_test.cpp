/*
 * Exercises the file routines against real folders: temporary names, digests, locks, sizes,
 * listings, tree deletion, path resolution and the program version. The temporary-name tests share
 * a fixture that redirects TMPDIR, since GetLongTempPath makes its private folder below it and
 * NewTempFileName draws names inside that folder. The other tests that write files plant them in a
 * TempDir of their own. Failure is mostly told by value, such as an empty string, -1 or false, but
 * FileMD5 throws and OpenFileLock returns true.
 */
#include "core/files.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Points TMPDIR at a folder of the test's own and puts it back afterwards.
class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (const char* old = std::getenv("TMPDIR"))
      saved = old;
    setenv("TMPDIR", dir.path().c_str(), 1);
  }
  // A TMPDIR that was not set before is removed again, because an empty value would not be the
  // same as none.
  void TearDown() override
  {
    if (saved)
      setenv("TMPDIR", saved->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // The folder name carries the effective user id, so user 1000 gets "corvane-1000" and users
  // sharing one TMPDIR do not meet.
  fs::path Private() const { return dir / ("corvane-" + std::to_string(geteuid())); }

  TempDir dir;
  // Stays empty when TMPDIR was not set, which TearDown tells apart from an empty value.
  std::optional<std::string> saved;
};

TEST_F(TempFolderTest, TemporaryNamesAreGuidsWithTheRightExtensionAndCreateNothing)
{
  struct Row {
    const char* ext;
    // The extension the name must end with. One that does not begin with a dot falls back to
    // ".tmp", and a leading blank is enough for that; a trailing blank is kept.
    const char* used;
  } rows[] = {
      {"", ".tmp"}, {" ", ".tmp"}, {"pdf", ".tmp"}, {" .pdf", ".tmp"},
      {".pdf", ".pdf"}, {".PDF ", ".PDF "}, {".", "."}, {".tar.gz", ".tar.gz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("extension '") + row.ext + "'");
    const std::string name = NewTempFileName(row.ext);
    // Folder and extension are escaped before they enter the pattern, so ".tar.gz" becomes
    // "\.tar\.gz" and its dots match nothing but dots.
    const std::regex shape(std::regex_replace(Private().string() + "/", std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "[0-9A-F]{32}" + std::regex_replace(row.used, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    EXPECT_FALSE(fs::exists(name));
  }
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i)
    names.insert(NewTempFileName(".x"));
  EXPECT_EQ(names.size(), 1000u);
  // Drawing names makes the private folder but leaves no file in it.
  EXPECT_TRUE(fs::is_empty(Private()));
}

TEST_F(TempFolderTest, ANameTheSystemRefusesEndsWithAFailureAtOnce)
{
  // Makes the private folder in this process first, so the child processes below find it and the
  // emptiness check at the end has a folder to look at.
  ASSERT_NE(GetLongTempPath(), "");
  struct Row {
    const char* name;
    // The first row is too long by count: 32 GUID digits and an extension of 231 characters make
    // 263, over the usual limit of 255.
    std::string ext;
  } rows[] = {
      {"a name past the file-name limit", "." + std::string(230, 'x')},
      {"an extension that leaves the folder", "./x"},
      {"an extension holding NUL", std::string(".a\0b", 4)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // In a child with an alarm: a draw that never ends shows as a failure, not a hang.
    EXPECT_EXIT(
        {
          alarm(10);
          std::_Exit(NewTempFileName(row.ext).empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  EXPECT_TRUE(fs::is_empty(Private()));
}

TEST_F(TempFolderTest, CollisionsInARowEndTheDrawWithAFailure)
{
  ASSERT_NE(GetLongTempPath(), "");
  // Occupies the one name that the draws below can collide with.
  WriteBytes(Private() / "TAKEN.pdf", "x");
  struct Row {
    const char* name;
    std::vector<std::string> draws; // repeated from the last one when used up
    std::string result;             // "" for a failure
  } rows[] = {
      {"one collision, then a free name", {"TAKEN", "FREE"}, Private().string() + "/FREE.pdf"},
      {"every draw taken", {"TAKEN"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Counts the draws. Clamped to the last index, {"TAKEN", "FREE"} is read at 0, 1, 1 and so on.
    // Each death test runs in a child process, so its count does not come back here.
    std::size_t next = 0;
    SetTempNameDrawForTesting([&] { return row.draws[std::min(next++, row.draws.size() - 1)]; });
    EXPECT_EXIT(
        {
          alarm(10);
          std::_Exit(NewTempFileName(".pdf") == row.result ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  // The lambda refers to next and row, which ended with the loop, so the hook must not outlive
  // this test.
  SetTempNameDrawForTesting({});
}

TEST_F(TempFolderTest, PrivateFolderIsOursAloneOrRefused)
{
  struct stat st{};
  ASSERT_EQ(GetLongTempPath(), Private().string() + "/");
  // lstat looks at the name itself, so a symbolic link could not pass for the folder.
  ASSERT_EQ(lstat(Private().c_str(), &st), 0);
  // The mask covers the set-id and sticky bits too, so exactly 0700 is asked for.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(GetTempDir(), GetLongTempPath());

  chmod(Private().c_str(), 0777); // ours, but open to others: closed again
  EXPECT_EQ(GetLongTempPath(), Private().string() + "/");
  ASSERT_EQ(lstat(Private().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  struct Row {
    const char* name;
    std::function<bool()> plant; // false: the case cannot be made here
  } rows[] = {
      {"a symbolic link to a folder", [&] {
         fs::create_directories(dir / "elsewhere");
         fs::create_symlink(dir / "elsewhere", Private());
         return true;
       }},
      {"a file", [&] {
         WriteBytes(Private(), "x");
         return true;
       }},
      {"another user's folder", [&] {
         fs::create_directories(Private());
         // The group id -1 leaves the group as it is. Without the right to change owners chown
         // fails and the row is skipped.
         return chown(Private().c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0; // needs root
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the previous row planted; a symbolic link is removed itself, not the folder it
    // names.
    fs::remove_all(Private());
    if (!row.plant())
      continue;
    EXPECT_EQ(GetLongTempPath(), "");
    // Without its private folder the routine gives up instead of drawing a name somewhere else.
    EXPECT_EQ(NewTempFileName(".pdf"), "");
  }
}

TEST(Files, GuidTextIsUpperHexAndNew)
{
  const std::string a = NewGuidText(), b = NewGuidText();
  // This is the shape of a random (version 4) GUID without hyphens: 12 + 1 + 3 + 1 + 15 = 32
  // digits, with the version digit 4 in place 13 and the variant digit in place 17.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}"))) << a;
  EXPECT_NE(a, b);
}

TEST(Files, Md5OfTheFileBytes)
{
  TempDir dir;
  struct Row {
    const char* name;
    std::string bytes;
    const char* md5;
  } rows[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"sentence", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"more than one read", std::string(200000, 'a'), "561b1994f6baacd6e5eaf4baaa12849f"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "f", row.bytes);
    EXPECT_EQ(FileMD5(dir / "f"), row.md5);
  }
  EXPECT_THROW(FileMD5(dir / "missing"), std::system_error);

  FileLock lock; // a locked project file can still be digested
  ASSERT_FALSE(lock.OpenFileLock(dir / "f"));
  // The file still holds the 200000 bytes of the last row, hence the same digest; reordering the
  // rows would change it.
  EXPECT_EQ(FileMD5(dir / "f"), "561b1994f6baacd6e5eaf4baaa12849f");
}

// The two results read in opposite ways: OpenFileLock returns false when it got the lock,
// CloseFileLock returns true when nothing is held any more.
TEST(Files, LockKeepsASecondHolderOutUntilReleased)
{
  TempDir dir;
  WriteBytes(dir / "p.eps", "x");
  FileLock first, second;
  EXPECT_TRUE(first.CloseFileLock()); // nothing held: harmless
  EXPECT_TRUE(first.OpenFileLock(dir / "missing.eps")); // true means it failed
  EXPECT_FALSE(first.held());
  EXPECT_FALSE(first.OpenFileLock(dir / "p.eps"));
  EXPECT_TRUE(first.held());
  // Both holders live in one process, so the lock has to work between objects. Classic fcntl
  // record locks belong to the process and would let the second one in.
  EXPECT_TRUE(second.OpenFileLock(dir / "p.eps"));
  EXPECT_FALSE(second.held());
  EXPECT_EQ(ReadBytes(dir / "p.eps"), "x"); // others may still read
  EXPECT_TRUE(first.CloseFileLock());
  EXPECT_FALSE(second.OpenFileLock(dir / "p.eps"));
  {
    FileLock scoped; // released when it goes
    EXPECT_TRUE(scoped.OpenFileLock(dir / "p.eps"));
  }
  second.CloseFileLock();
  {
    FileLock scoped;
    EXPECT_FALSE(scoped.OpenFileLock(dir / "p.eps"));
  }
  // Succeeds only because the destructor of the scoped lock above let go of the file.
  EXPECT_FALSE(first.OpenFileLock(dir / "p.eps"));
}

TEST(Files, SizesAre64BitAndMinusOneForNothing)
{
  TempDir dir;
  WriteBytes(dir / "empty", "");
  WriteBytes(dir / "three", "abc");
  {
    WriteBytes(dir / "big", "");
    // 3 GiB is 3221225472, above the 2147483647 a signed 32-bit size can hold; being sparse, the
    // file takes hardly any disk space.
    ASSERT_EQ(truncate((dir / "big").c_str(), 3LL << 30), 0); // sparse, 3 GiB
  }
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "three", dir / "link");
  struct Row {
    const char* name;
    std::int64_t size;
  } rows[] = {{"missing", -1}, {"empty", 0}, {"three", 3}, {"big", 3LL << 30}, {"folder", 0}, {"link", 3}};
  // A link reports the size of its target and a folder reports 0, so -1 is left for names that
  // lead to nothing.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FileSizeByName(dir / row.name), row.size);
  }
  EXPECT_EQ(FileSizeByName(""), -1);
}

// The extension is what follows the last dot, so "e.b.pdf" counts as pdf and "x.docx" does not
// count as doc. A bare ".pdf" counts as well, unlike in std::filesystem, which sees no extension
// there. An empty extension finds names without a dot.
TEST(Files, ListsByWholeExtensionWithoutRegardToCase)
{
  TempDir dir;
  for (const char* name : {"a.pdf", "B.PDF", "c.pdfx", "d.txt", "e.b.pdf", ".pdf", "nodot", "x.doc", "y.docx"})
    WriteBytes(dir / name, "");
  // Folders are listed like files when their name fits.
  fs::create_directories(dir / "f.pdf");
  struct Row {
    const char* ext;
    std::vector<std::string> names;
  } rows[] = {
      {"pdf", {".pdf", "a.pdf", "B.PDF", "e.b.pdf", "f.pdf"}},
      {"PDF", {".pdf", "a.pdf", "B.PDF", "e.b.pdf", "f.pdf"}},
      {"doc", {"x.doc"}},
      {"", {"nodot"}},
      {"zip", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ext);
    // The order is compared too: it ignores case, since by byte value "B.PDF" would come before
    // "a.pdf".
    EXPECT_EQ(ListFilesByExt(dir.path(), row.ext), row.names);
  }
  EXPECT_TRUE(ListFilesByExt(dir / "missing", "pdf").empty());
}

TEST(Files, DeleteTreeRemovesEverythingInsideAndNothingOutside)
{
  TempDir dir;
  const fs::path outside = dir / "outside";
  WriteBytes(outside / "keep.txt", "keep");
  // Builds the tree afresh for each row, as the row before has deleted it.
  auto plant = [&](const fs::path& tree) {
    WriteBytes(tree / "readonly.txt", "r");
    chmod((tree / "readonly.txt").c_str(), 0444);
    WriteBytes(tree / ".hidden", "h");
    WriteBytes(tree / "sub/deeper/file.bin", "f");
    WriteBytes(tree / "locked/inner.txt", "i");
    // Set after inner.txt is written. Removing an entry needs write permission on its folder, so
    // an ordinary user must open this folder up before it can be emptied.
    chmod((tree / "locked").c_str(), 0555); // a read-only folder
    // The links lead out of the tree; a deletion that followed one would take keep.txt with it.
    fs::create_directory_symlink(outside, tree / "link-to-folder");
    fs::create_directory_symlink(outside, tree / "sub/link-to-folder");
    fs::create_symlink(outside / "keep.txt", tree / "link-to-file");
    fs::create_symlink(dir / "nowhere", tree / "dangling");
  };
  struct Row {
    const char* name;
    std::function<bool(const fs::path&)> remove;
    std::string given; // how the tree is named to the routine; "@" stands for its path
  } rows[] = {
      {"DeleteDirTree", [](const fs::path& p) { return DeleteDirTree(p); }, "@"},
      {"DeleteDirTree with blanks and trailing slash", [](const fs::path& p) { return DeleteDirTree(p); }, "  @/ "},
      {"ShellDeleteDir", [](const fs::path& p) { return ShellDeleteDir(p); }, "@"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path tree = dir / "tree";
    plant(tree);
    std::string given = row.given;
    // Puts the real path in place of "@", so "  @/ " keeps its blanks and slash around it.
    given.replace(given.find('@'), 1, tree.string());
    EXPECT_TRUE(row.remove(given));
    // symlink_status does not follow links, so even a dangling link left under this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(ReadBytes(outside / "keep.txt"), "keep");
  }
}

// Refusal means false and nothing touched. The trailing slash matters for a link, because the
// system then resolves the name to the target folder.
TEST(Files, DeleteTreeRefusesWhatIsNotAFolderOfItsOwn)
{
  TempDir dir;
  WriteBytes(dir / "target/keep.txt", "keep");
  fs::create_directory_symlink(dir / "target", dir / "link");
  WriteBytes(dir / "plain-file", "x");
  struct Row {
    const char* name;
    fs::path folder;
  } rows[] = {
      {"missing", dir / "missing"},
      {"link to a folder", dir / "link"},
      {"link to a folder, trailing slash", dir.path().string() + "/link/"},
      {"a file", dir / "plain-file"},
      {"empty name", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(DeleteDirTree(row.folder));
    EXPECT_FALSE(ShellDeleteDir(row.folder));
  }
  EXPECT_EQ(ReadBytes(dir / "target/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::exists(dir / "plain-file"));
}

// Backslashes count as slashes, and names that differ in case are matched to what is on disk, so
// "Resources/TB/abc.jpg" finds "resources/tb/ABC.JPG". Parts that do not exist stay as given. A
// climb with "..", an absolute path or a drive letter gives an empty string.
TEST(Files, RelativeNamesResolveInsideTheWorkFolderOnly)
{
  TempDir work;
  WriteBytes(work / "resources/tb/ABC.JPG", "x");
  struct Row {
    fs::path folder;
    const char* relative;
    std::string expected;
  } rows[] = {
      {"/T/w", "a/b.pdf", "/T/w/a/b.pdf"},
      {"/T/w/", "a\\b.pdf", "/T/w/a/b.pdf"},
      {work.path(), "Resources/TB/abc.jpg", (work / "resources/tb/ABC.JPG").string()},
      {"/T/w", "../x.pdf", ""},
      {"/T/w", "/etc/passwd", ""},
      {"/T/w", "C:\\x.pdf", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.relative);
    EXPECT_EQ(UrlPathToFilePath(row.folder, row.relative), row.expected);
  }
}

TEST(Files, VersionOfTheProgramItself)
{
  EXPECT_TRUE(std::regex_match(ProgramVersionText(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ProgramVersionText();
  EXPECT_EQ(GetFileVersionText("/proc/self/exe"), ProgramVersionText());
  // The program is known by its resolved path as well as through the /proc link; other files give
  // an empty text.
  EXPECT_EQ(GetFileVersionText(fs::read_symlink("/proc/self/exe")), ProgramVersionText());
  EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
  EXPECT_EQ(GetFileVersionText("/no/such/file"), "");
}

} // namespace
} // namespace corvane
