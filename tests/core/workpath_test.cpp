/*
 * Checks how a relative name from outside is turned into a path under the work folder.
 * SplitRelativeName and ResolveWorkPath refuse names that could leave the folder; ResolveWorkPath
 * then matches letter case against the disk, and FindWorkFile accepts only an existing regular
 * file.
 */
#include "core/workpath.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using testing::TempDir;
using testing::WriteBytes;

TEST(WorkPath, RefusesNamesThatLeaveTheFolder)
{
  // Backslashes count as separators and a colon is refused anywhere, so Windows forms are caught
  // on every platform. Empty parts, as in "a//b" and "a/", are refused too.
  const char* refused[] = {"", "/etc/passwd", "\\x", "C:\\x", "c:x", "../x", "a/../../x",
                           "..\\x", "a\\..\\x", "a//b", "a/", "a\\", "x:stream", "..", "."};
  for (const char* name : refused) {
    SCOPED_TRACE(std::string("name '") + name + "'");
    EXPECT_EQ(SplitRelativeName(name), std::nullopt);
    EXPECT_EQ(ResolveWorkPath("/work", name), std::nullopt);
  }
  // The explicit length carries the NUL into the call; a plain literal would arrive as just "a".
  EXPECT_EQ(SplitRelativeName(std::string_view("a\0b", 3)), std::nullopt);
}

TEST(WorkPath, ResolvesBothSeparatorsAndLetterCase)
{
  TempDir root;
  WriteBytes(root / "Docs/Sub/File.PDF", "x");
  struct Row {
    const char* name;
    const char* expected; // relative to root
  } rows[] = {
      {"Docs/Sub/File.PDF", "Docs/Sub/File.PDF"},
      {"Docs\\Sub\\File.PDF", "Docs/Sub/File.PDF"},
      {"docs\\sub/file.pdf", "Docs/Sub/File.PDF"},
      {"./Docs/./Sub/File.PDF", "Docs/Sub/File.PDF"},
      {"docs/new.pdf", "Docs/new.pdf"},     // folder matched, file still to be made
      {"other/New.pdf", "other/New.pdf"},   // nothing on disk: kept as given
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A path also comes back when nothing exists there, so a result does not prove that the file
    // exists.
    auto resolved = ResolveWorkPath(root.path(), row.name);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, root.path() / row.expected);
  }
  EXPECT_TRUE(FindWorkFile(root.path(), "DOCS/SUB/FILE.pdf"));
  EXPECT_FALSE(FindWorkFile(root.path(), "docs/new.pdf"));
  EXPECT_FALSE(FindWorkFile(root.path(), "Docs/Sub")); // a folder is not a file
}

TEST(WorkPath, SymbolicLinksAreNeverFollowed)
{
  TempDir root;
  TempDir outside;
  WriteBytes(outside / "secret.txt", "s");
  fs::create_symlink(outside.path(), root / "link");
  fs::create_symlink(outside / "secret.txt", root / "file.txt");
  // The target exists behind the link, so the refusal is due to the link itself.
  EXPECT_EQ(ResolveWorkPath(root.path(), "link/secret.txt"), std::nullopt);
  EXPECT_EQ(ResolveWorkPath(root.path(), "LINK/secret.txt"), std::nullopt);
  EXPECT_EQ(FindWorkFile(root.path(), "file.txt"), std::nullopt);
}

} // namespace
} // namespace corvane
