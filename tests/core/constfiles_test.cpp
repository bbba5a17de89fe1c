/*
 * Checks the page head that JSFiles builds with its scripts written inline, and the rule for which
 * texts may stand in such a script block. The default page is compared byte for byte with the
 * source scripts, then bad texts are tried in each block through EntryPageScripts.
 */
#include "core/constfiles.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using corvane::testing::ReadBytes;
using corvane::testing::SourceDir;

TEST(ConstFiles, HeadCarriesTheScriptsOfTheTreesInThreeBlocks) {
  const std::filesystem::path npm = CORVANE_NPM_DIR;
  const std::string jquery = ReadBytes(npm / "node_modules/jquery/dist/jquery.js");
  const std::string migrate = ReadBytes(npm / "node_modules/jquery-migrate/dist/jquery-migrate.js");
  const std::string fieldCheck = ReadBytes(SourceDir() / "resources/pages/fieldcheck.js");
  const std::string pageLogic = ReadBytes(SourceDir() / "resources/pages/pagelogic.js");
  ASSERT_FALSE(jquery.empty() || migrate.empty() || fieldCheck.empty() || pageLogic.empty())
      << "run scripts/setup";
  // The expected text joins migrate directly to jquery, so this newline is what keeps the last
  // line of one off the first line of the other.
  ASSERT_EQ(jquery.back(), '\n');

  const std::string open = "<script type=\"text/javascript\">\r\n";
  const std::string close = "\r\n</script>\r\n";
  const std::string expected =
      "<html>\r\n<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n" +
      open + jquery + migrate + close + open + fieldCheck + close + open + pageLogic + close +
      "</head>\r\n\r\n<body>";
  EXPECT_EQ(JSFiles(), expected);
  EXPECT_EQ(JSFiles().find("src="), std::string::npos);
}

// "</script" is refused in any letter case and even without its ">", and so is "<!--". An opening
// "<script>" or the escaped "<\/script>" passes.
TEST(ConstFiles, TextsThatWouldBreakTheirBlockAreRefused) {
  const struct {
    std::string text;
    bool fits;
  } rows[] = {
      {"var a = 1;", true},
      {"var s = '<\\/script>';", true},
      {"var s = '</scrip';", true},
      {"var s = '<script>';", true},
      {"var s = '</script>';", false},
      {"var s = '</SCRIPT >';", false},
      {"var s = '</ScRiPt';", false},
      {"var s = '<!-- x';", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(FitsScriptBlock(row.text), row.fits);
    for (int block = 0; block < 3; ++block) {
      // Two harmless scripts surround the tested one, so the result hangs on row.text alone,
      // whichever block holds it.
      EntryPageScripts scripts{"a();", "b();", "c();"};
      (block == 0 ? scripts.jquery : block == 1 ? scripts.fieldCheck : scripts.pageLogic) = row.text;
      if (row.fits) {
        EXPECT_NE(JSFiles(scripts).find(row.text), std::string::npos);
      } else {
        EXPECT_THROW(JSFiles(scripts), std::invalid_argument);
      }
    }
  }
}

} // namespace
} // namespace corvane
