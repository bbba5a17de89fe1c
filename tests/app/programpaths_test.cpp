/*
 * Checks how the program's paths are composed from its folder, how a command line is reduced to
 * one file name, and which such names are opened at start-up. The first two tests work on plain
 * strings; the last one puts a real file, a folder and a dangling link on disk, because its answer
 * depends on what exists there. A name that is turned down comes back as an empty string.
 */
#include "app/programpaths.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ProgramPaths, ToolsAndTemplatesKeepTheirLayoutUnderTheProgramFolder)
{
  ProgramPaths paths;
  // The folder is passed without a closing slash, while ImagesDir is expected to end in one.
  ComposeProgramPaths(paths, "/opt/corvane");
  EXPECT_EQ(paths.KwdDocFile, "/opt/corvane/plugs/kwd.doc");
  EXPECT_EQ(paths.WkhtmltopdfFile, "/opt/corvane/tool/wkhtmltopdf/bin/wkhtmltopdf");
  EXPECT_EQ(paths.ImagesDir, "/opt/corvane/images/");
  EXPECT_EQ(paths.WistoralFile, "/opt/corvane/tool/SealTool/EQB_Vintrel/Wistoral");
  EXPECT_EQ(paths.OfficeTestDocument, "/opt/corvane/plugs/temphjjc.doc");
}

TEST(ProgramPaths, CommandLineFileIsArgumentOne)
{
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  const Row rows[] = {
      {"program only", {"corvane"}, ""},
      {"empty command line", {}, ""},
      {"one argument", {"corvane", "/data/招标.eps"}, "/data/招标.eps"},
      {"further arguments are ignored", {"corvane", "a.eps", "b.eps"}, "a.eps"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CommandLineFile(row.args), row.expected);
  }
}

TEST(ProgramPaths, OnlyAnExistingFileIsOpenedAtStartUp)
{
  corvane::testing::TempDir dir;
  const auto file = dir / "项目 一.eps";
  corvane::testing::WriteBytes(file, "PK");
  std::filesystem::create_directory(dir / "folder.eps");
  // gone.eps is not created, so the link exists and its target does not; a check of the link alone
  // would accept it.
  std::filesystem::create_symlink(dir / "gone.eps", dir / "dangling.eps");
  struct Row {
    const char* name;
    std::string cmdLine;
    bool opened;
  };
  const Row rows[] = {
      {"no argument", "", false},
      {"existing file with blank and Chinese name", file.string(), true},
      {"missing file", (dir / "missing.eps").string(), false},
      {"a folder", (dir / "folder.eps").string(), false},
      {"a link to nothing", (dir / "dangling.eps").string(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StartupProjectFile(row.cmdLine), row.opened ? row.cmdLine : std::string());
  }
}

} // namespace
} // namespace corvane
