// The work-folder state and the values hung on list items.

#include "project/dqjdinfo.h"
#include "project/zdyclass.h"


#include <cctype>

#include <gtest/gtest.h>

#include "sample.h"

namespace corvane::project {
namespace {

// Each name is mapped to a file and, where that succeeds, mapped back again. An empty result from
// getRealPath means the name was refused.
TEST(TdqjdInfo, MapsBetweenRelativeNamesAndFilesInTheWorkFolder)
{
  testing::TempDir work;
  // Only this file exists on disk, and its spelling differs in case from the name asked for below,
  // so the match has to come from looking at the folder.
  testing::WriteBytes(work / "resources/tb/Pic.PNG", "x");
  const std::string root = work.path().string();
  struct Case {
    const char* name;
    std::string relative;
    std::string real; // getRealPath
    // For the letter-case entry this is the spelling on disk, not the one first given.
    std::string back; // getUrlPath of that
  };
  // No a/b.doc is created, so a name maps to a path whether or not a file is there.
  const Case cases[] = {
      {"slashes", "a/b.doc", root + "/a/b.doc", "a/b.doc"},
      {"backslashes", "a\\b.doc", root + "/a/b.doc", "a/b.doc"},
      {"letter case of an existing file", "Resources/TB/pic.png", root + "/resources/tb/Pic.PNG",
       "resources/tb/Pic.PNG"},
      {"leaving the work folder", "../b.doc", "", ""},
      {"absolute", "/etc/passwd", "", ""},
      {"a drive", "C:\\T\\b.doc", "", ""},
  };
  // WorkDir() must end in exactly one slash whether the folder was given with or without one.
  for (const char* given : {"", "/"}) {
    TdqjdInfo info;
    info.setWorkDir(root + given);
    ASSERT_EQ(info.WorkDir(), root + "/");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", work folder given as " + root + given);
      const std::string real = info.getRealPath(c.relative);
      EXPECT_EQ(real, c.real);
      if (!real.empty()) {
        EXPECT_EQ(info.getUrlPath(real), c.back);
      }
    }
  }
}

TEST(TdqjdInfo, GivesTheRelativeNameOfPathsInsideAndLeavesOthersAlone)
{
  TdqjdInfo info;
  info.setWorkDir("C:\\T\\w");
  EXPECT_EQ(info.WorkDir(), "C:/T/w/");
  struct Case {
    const char* full;
    const char* relative;
  };
  // The folder counts as a prefix only with its closing slash: C:/T/wx/b.doc begins with C:/T/w
  // but stays whole. The folder itself also comes back whole, not as an empty name.
  const Case cases[] = {
      {"C:/T/w/a/b.doc", "a/b.doc"},
      {"C:\\T\\w\\a\\b.doc", "a/b.doc"},
      {"C:/T/w/b.doc", "b.doc"},
      {"C:/T/wx/b.doc", "C:/T/wx/b.doc"},
      {"D:/T/w/b.doc", "D:/T/w/b.doc"},
      {"C:/T/w/", "C:/T/w/"},
      {"b.doc", "b.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(info.getUrlPath(c.full), c.relative);
  }
  // Without a work folder no file can be named, and full paths pass through unchanged.
  TdqjdInfo unset;
  EXPECT_EQ(unset.WorkDir(), "");
  EXPECT_EQ(unset.getRealPath("a/b.doc"), "");
  EXPECT_EQ(unset.getUrlPath("/x/a.doc"), "/x/a.doc");
}

TEST(TdqjdInfo, CloneFileNamesAFreshFileBesideTheOriginal)
{
  testing::TempDir work;
  testing::WriteBytes(work / "resources/tb/orig.docx", "content");
  TdqjdInfo info;
  info.setWorkDir(work.path().string());
  // "resources/tb/", 32 upper-case hexadecimal digits, ".docx".
  auto fresh = [](const std::string& name) {
    const std::string head = "resources/tb/";
    // The length, 13 + 32 + 5 = 50, is checked first, so the comparisons and the loop below stay
    // inside the string.
    if (name.size() != head.size() + 32 + 5 || name.compare(0, head.size(), head) != 0 ||
        name.compare(head.size() + 32, 5, ".docx") != 0)
      return false;
    for (size_t i = head.size(); i < head.size() + 32; ++i)
      if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'A' || name[i] > 'F'))
        return false;
    return true;
  };
  struct Case {
    const char* name;
    const char* fname;
    bool copy;
  };
  const Case cases[] = {
      {"named only", "resources/tb/orig.docx", false},
      {"copied", "resources\\tb\\orig.docx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clone = info.CloneFile(c.fname, c.copy);
    EXPECT_TRUE(fresh(clone)) << clone;
    // Without copy only a name is made and no file appears.
    EXPECT_EQ(std::filesystem::exists(work / clone), c.copy);
    if (c.copy) {
      EXPECT_EQ(testing::ReadBytes(work / clone), "content");
    }
    // The same source must give a different name on the next call.
    EXPECT_NE(info.CloneFile(c.fname, false), clone);
  }
  // A name outside the work folder yields an empty result, while a missing source inside it throws
  // when it is to be copied.
  EXPECT_EQ(info.CloneFile("../orig.docx", true), "");
  EXPECT_THROW(info.CloneFile("resources/tb/none.docx", true), std::filesystem::filesystem_error);
}

TEST(TCheckPkg, ListsTheCatalogItemsOfItsPackage)
{
  testing::SampleFolder sample;
  model::XMLPROJECT project = sample.LoadProject();
  model::XMLPACKAGE second = project.PACKAGES()[1];
  model::XMLCATALOG extra = second.CATALOGS().Add();
  extra.setPMMC("配套试剂");
  extra.setGG("");
  extra.setSL("3");
  extra.setBZ("套");
  model::XMLPACKAGE bare = project.PACKAGES().Add();
  struct Case {
    const char* name;
    model::XMLPACKAGE package;
    std::vector<std::string> lines;
  };
  // The four fields are joined by tabs, so the empty GG leaves two tabs side by side.
  const Case cases[] = {
      {"one item", project.PACKAGES()[0], {"彩色多普勒超声诊断仪\t全身应用型，含4把探头\t1\t台"}},
      {"two items", second, {"全自动生化分析仪\t恒速≥800测试/小时\t1\t台", "配套试剂\t\t3\t套"}},
      {"no items", bare, {}},
      {"no package", model::XMLPACKAGE(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry already present must survive, since AddPmsToList appends.
    std::vector<std::string> list = {"已有"};
    TCheckPkg(c.package).AddPmsToList(list);
    std::vector<std::string> expected = {"已有"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(list, expected);
  }
}

} // namespace
} // namespace corvane::project
