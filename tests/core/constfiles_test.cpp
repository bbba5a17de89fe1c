#include "core/constfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ConstFiles, FileUrlEncodesWhatCouldBreakTheAttribute) {
  struct Case {
    std::string path, url;
  };
  const std::vector<Case> cases = {
      {"/opt/corvane/pages/fieldcheck.js", "file:///opt/corvane/pages/fieldcheck.js"},
      {"/a b/c\"d'e.js", "file:///a%20b/c%22d%27e.js"},
      {"/x/<script>&.js", "file:///x/%3Cscript%3E%26.js"},
      {"/投标/a.js", "file:///%E6%8A%95%E6%A0%87/a.js"},
      {"/p%20/a.js", "file:///p%2520/a.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileUrl(c.path), c.url);
  }
}

TEST(ConstFiles, HeadLoadsTheScriptsInOrderThenOpensTheBody) {
  const auto scripts = EntryPageScriptsIn("/opt/c v/pages", "/opt/c v/npm");
  const std::string tag = "<script type=\"text/javascript\" src=\"";
  const std::string expected =
      "<html>\r\n<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n" +
      tag + "file:///opt/c%20v/npm/node_modules/jquery/dist/jquery.js\"></script>\r\n" +
      tag + "file:///opt/c%20v/npm/node_modules/jquery-migrate/dist/jquery-migrate.js\"></script>\r\n" +
      tag + "file:///opt/c%20v/pages/fieldcheck.js\"></script>\r\n" +
      tag + "file:///opt/c%20v/pages/pagelogic.js\"></script>\r\n"
      "</head>\r\n\r\n<body>";
  EXPECT_EQ(JSFiles(scripts), expected);
}

TEST(ConstFiles, MissingScriptsAreNamed) {
  const auto scripts = EntryPageScriptsIn("/nonexistent/pages", "/nonexistent/npm");
  EXPECT_EQ(MissingEntryPageScripts(scripts),
            (std::vector<std::filesystem::path>{scripts.jquery, scripts.jqueryMigrate,
                                                scripts.fieldCheck, scripts.pageLogic}));
  // The build tree has all four once scripts/setup has run.
  EXPECT_TRUE(MissingEntryPageScripts(BuildTreeEntryPageScripts()).empty());
}

} // namespace
} // namespace corvane
