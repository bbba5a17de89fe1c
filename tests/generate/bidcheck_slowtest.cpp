// The spreadsheet check with the real LibreOffice: one workbook written by hand as flat ODF,
// saved by LibreOffice as .xlsx, .xls and .ods; every form gives the same rows, and the check
// converts the .xls and the .ods with one start.
#include "checkfixture.h"

#include "platform/office/libreoffice.h"

#include "support/testdirs.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace corvane::generate {
namespace {

using namespace testing;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// Counts the starts of the real converter.
class CountingRunner : public office::ChildProcessRunner {
public:
  int starts = 0;
  office::RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override
  {
    // Raised before the base class runs the process, so a start that throws is still counted.
    ++starts;
    return ChildProcessRunner::run(argv, limit);
  }
};

// The text goes into the XML unescaped, here and in the helpers below, so callers must keep out &
// and <, and also double quotes where a value lands in an attribute.
std::string Cell(const std::string& text) { return "<table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell>"; }
std::string Number(const std::string& v) { return "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" + v + "</text:p></table:table-cell>"; }
// f uses the OpenFormula notation, with cell references written as [.B2]. v is the stored result
// and is kept equal to what f computes: [.B2]*5 with B2 = 1 is stored as 5.
std::string Formula(const std::string& f, const std::string& v)
{
  return "<table:table-cell table:formula=\"of:=" + f + "\" office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" + v + "</text:p></table:table-cell>";
}
// Holds a place in the row. Without it the cells that follow would move one column to the left,
// and the quantity 3 of row 4 would land under 名称.
std::string Empty() { return "<table:table-cell/>"; }
std::string Row(const std::string& cells) { return "<table:table-row>" + cells + "</table:table-row>"; }

// Headings 名称 (text, 4), 数量 ("N" 5/1), 报价 (quote 10/2); a second sheet after it.
std::string Fods()
{
  // Rows 2 to 8 each aim at one outcome: a formula as quote, three Chinese characters against a
  // length of 4, a missing name, six digits against 5, three decimals against 2, a formula in 数量,
  // and again a formula as quote, where B2 + B3 = 1 + 2 = 3.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
         "<office:body><office:spreadsheet><table:table table:name=\"报价\">" +
         Row(Cell("名称") + Cell("数量") + Cell("报价")) +
         Row(Cell("甲") + Number("1") + Formula("[.B2]*5", "5")) +
         Row(Cell("中文字") + Number("2") + Number("5")) +
         Row(Empty() + Number("3") + Number("7")) +
         Row(Cell("乙") + Number("123456") + Number("8")) +
         Row(Cell("丙") + Number("1") + Number("12345.678")) +
         Row(Cell("丁") + Formula("0.1+0.2", "0.3") + Number("9")) +
         Row(Cell("戊") + Number("1") + Formula("SUM([.B2:.B3])", "3")) +
         "</table:table><table:table table:name=\"其他\">" + Row(Cell("名称") + Cell("数量") + Cell("别的")) +
         "</table:table></office:spreadsheet></office:body></office:document>";
}

TEST(BidCheckRealOffice, EveryWorkbookKindGivesTheRowsOfItsXlsx)
{
  TempDir dir;
  CountingRunner runner;
  office::LibreOfficeSettings settings;
  settings.workDir = dir / "engine";
  fs::create_directories(settings.workDir);
  office::LibreOffice engine(settings, runner);
  // An assertion and not a skip: on a machine without LibreOffice the test fails here instead of
  // passing untested.
  ASSERT_TRUE(engine.available());

  const fs::path work = dir / "work";
  WriteBytes(dir / "book.fods", Fods());
  fs::create_directories(work);
  // These conversions use the same runner, so starts is no longer 0 after the loop. The checks
  // below therefore compare with a count taken just before each of them.
  for (const char* format : {"xlsx", "xls", "ods"})
    ASSERT_TRUE(engine.convert(dir / "book.fods", work / (std::string("bj.") + format), format)) << format;

  const std::string columns = Column("n", "名称", "C", "false", "1", "4", "0") +
                              Column("s", "数量", "N", "false", "2", "5", "1") +
                              Column("q", "报价", "Q", "false", "3", "10", "2");
  // Only the workbook's name, relative to the work folder, changes between calls, so a difference
  // in the rows comes from the file and not from the project.
  const auto xml = [&columns](const std::string& nrz) {
    return Project(Package("P1", "一包"),
                   Section("D1", "一", {"P1"}, Content("1", "8", "报价表", Post("P1", Item("8", nrz)), El("GRID", columns))));
  };
  // Sheet row 7 is absent on purpose: its formula stands in 数量, where formulas are not reported,
  // and 0.3 has the one decimal that the column allows.
  const Rows expected = {
      {"报价表", "一包", "第2行\"报价\"列内有计算公式", "不能输入公式"},
      {"报价表", "一包", "第3行\"名称\"列内容输入有误", "请输入长度不大于4位的内容！"},
      {"报价表", "一包", "第4行\"名称\"列内容缺录", ""},
      {"报价表", "一包", "第5行\"数量\"列内容输入有误", "请输入长度不大于5位，且小数位不大于1位的数据！"},
      {"报价表", "一包", "第6行\"报价\"列内容输入有误", "请输入长度不大于10位，且小数位不大于2位的数据！"},
      {"报价表", "一包", "第8行\"报价\"列内有计算公式", "不能输入公式"},
  };
  for (const char* name : {"bj.xlsx", "bj.xls", "bj.ods"}) {
    SCOPED_TRACE(name);
    OfficeCheckWorkbooks books(&engine, nullptr);
    MainDM dm;
    const int before = runner.starts;
    EXPECT_TRUE(checkBidData(xml(name), work, dm.jyMemTable, &books, "", "", 0));
    EXPECT_EQ(TableRows(dm.jyMemTable), expected);
    // The .xlsx is read directly and costs no start; each other kind needs one conversion.
    EXPECT_EQ(runner.starts - before, std::string(name) == "bj.xlsx" ? 0 : 1);
  }

  // Both converted kinds in one call: one start.
  OfficeCheckWorkbooks books(&engine, nullptr);
  MainDM dm;
  const int before = runner.starts;
  const std::string both =
      Project(Package("P1", "一包"),
              Section("D1", "一", {"P1"},
                      Content("1", "8", "报价表", Post("P1", Item("8", "bj.xls")) + Post("P1", Item("8", "bj.ods")),
                              El("GRID", columns))));
  EXPECT_TRUE(checkBidData(both, work, dm.jyMemTable, &books, "", "", 0));
  // Both entries belong to P1 and each workbook is reported in full, so the six expected rows come
  // twice: 12.
  EXPECT_EQ(dm.jyMemTable.recordCount(), 2 * static_cast<int>(expected.size()));
  EXPECT_EQ(runner.starts - before, 1);
}

} // namespace
} // namespace corvane::generate
