// The spreadsheet rules of the bid data check over workbooks held in memory: the quote
// column's settings, the heading match, formula, number, empty, "N" and length tests, and
// which workbooks are named, opened or passed over.
#include "checkfixture.h"

#include "model/xmlbind.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace corvane::generate {
namespace {

using namespace testing;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// Name (col 1, text, length " 4"), quantity (col 2, "N" 5/1), quote (col 3, 10/2), and an
// optional column that is never read.
const std::string kColumns = Column("n", "名称 ", "C", "false", "1", " 4", "0") +
                             Column("s", "数量", "N", "false", "2", "5", "1") +
                             Column("q", "报价", "Q", "false", "3", "10", "2") +
                             Column("o", "备注", "C", "true", "4", "1", "0");

std::string SheetContent(const std::string& columns, const std::string& posts, const std::string& nrmc = "报价表")
{
  // The second argument is "8" where the grid tests pass "2"; it brings in the spreadsheet rules,
  // and the items used with it carry the same "8".
  return Content("1", "8", nrmc, posts, El("GRID", columns));
}

std::string WithPackage(const std::string& contents)
{
  // Only P1 is declared and listed, so rows of these sections carry the package name 一包.
  return Project(Package("P1", "一包"), Section("D1", "一", {"P1"}, contents));
}

std::string WithoutPackage(const std::string& contents)
{
  // With no package at all, the package field of the resulting rows is blank.
  return Project("", Section("D1", "一", {}, contents));
}

struct SheetCase {
  const char* name;
  std::string xml;
  // Each key is both the name of a file written to the work directory and the key of the workbook
  // the fake returns for it.
  std::map<std::string, office::Workbook> books; // by NRZ
  Rows rows;
  std::vector<std::string> opened; // NRZ of the workbooks opened, in order
};

std::vector<SheetCase> SheetCases()
{
  // Row numbers in the messages start at 1 with the heading, so 中文字 is in row 3. Row 7 is wholly
  // blank and must give no rows. The last quote, " 100. ", must pass although FitsNumberColumn
  // refuses a leading space, so the cell has to be trimmed before the test.
  const office::Workbook full = Sheet({
      {"名称", "数量", "报价"},
      {"甲", "3", "12345.67"},
      {"中文字", "3", "5"},
      {"", "x", "5"},
      {"甲", "1", "=12"},
      {"甲", "1", "12345.678"},
      {"", "", ""},
      {"abcd", "1.25", "-"},
      {"中文", "", " 100. "},
  });
  std::vector<SheetCase> cases;
  // The column is named "名称 " and still matches the heading 名称. The length message keeps the raw
  // name and the raw " 4", while the missing-content message uses the trimmed name. 中文字 is 6 bytes
  // against 4, abcd just fits, and 1.25 has one decimal too many for 数量.
  cases.push_back({"every cell test in row order",
                   WithPackage(SheetContent(kColumns, Post("P1", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", full}},
                   {{"报价表", "一包", "第3行\"名称 \"列内容输入有误", "请输入长度不大于 4位的内容！"},
                    {"报价表", "一包", "第4行\"名称\"列内容缺录", ""},
                    {"报价表", "一包", "第4行\"数量\"列内容输入有误", "请输入长度不大于5位，且小数位不大于1位的数据！"},
                    {"报价表", "一包", "第5行\"报价\"列内有计算公式", "不能输入公式"},
                    {"报价表", "一包", "第6行\"报价\"列内容输入有误", "请输入长度不大于10位，且小数位不大于2位的数据！"},
                    {"报价表", "一包", "第8行\"数量\"列内容输入有误", "请输入长度不大于5位，且小数位不大于1位的数据！"},
                    {"报价表", "一包", "第9行\"数量\"列内容缺录", ""}},
                   {"bj.xlsx"}});
  // The quote column's heading decides for the whole sheet: 金额 is not 报价, so neither the empty
  // cells nor "abc" are reported, though the workbook has been opened by then.
  cases.push_back({"a quote heading that does not match reads no row",
                   WithPackage(SheetContent(kColumns, Post("P1", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", Sheet({{"名称", "数量", "金额"}, {"", "", "abc"}})}},
                   {},
                   {"bj.xlsx"}});
  // 名称 points to column 9, which the sheet does not have, and is left out. 规格 has XSSX "x", falls
  // back to column 1, matches the heading there and reports its empty cell. A quote column with
  // such an XSSX throws instead.
  cases.push_back({"another column whose heading does not match is not tested; a bad XSSX means column 1",
                   WithPackage(SheetContent(Column("n", "名称", "C", "false", "9", "4", "0") +
                                                Column("k", "规格", "C", "false", "x", "4", "0") +
                                                Column("q", "报价", "Q", "false", "2", "10", "2"),
                                            Post("P1", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", Sheet({{"规格", "报价"}, {"", "5"}})}},
                   {{"报价表", "一包", "第2行\"规格\"列内容缺录", ""}},
                   {"bj.xlsx"}});
  // The settings are judged once per entry, so two entries naming the same file give two equal
  // rows.
  cases.push_back({"no quote column: one settings row per entry and no workbook opened, with packages",
                   WithPackage(SheetContent(Column("n", "名称", "C"), Post("P1", Item("8", "bj.xlsx")) + Post("P1", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", full}},
                   {{"报价表", "一包", "招标文件校验信息设置有误!", ""}, {"报价表", "一包", "招标文件校验信息设置有误!", ""}},
                   {}});
  // The length of 0 makes the quote settings unusable before any file matters, so nothing is
  // opened.
  cases.push_back({"quote sizes below 1 are settings faults too; without packages the other text",
                   WithoutPackage(SheetContent(Column("q", "报价", "Q", "false", "1", "0", "2"), Post("", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", full}},
                   {{"报价表", "", "校验信息设置有误", ""}},
                   {}});
  // The quote column is in order, so the workbook is opened and the other two faults are found at
  // each data row: 2 rows times 2 columns gives 4. The N column has no decimals and the text
  // column's length is not a number; each has its own wording.
  cases.push_back({"settings of an N column and a text column, per row, with packages",
                   WithPackage(SheetContent(Column("s", "数量", "N", "false", "1", "5", "") +
                                                Column("n", "名称", "C", "false", "2", "四", "0") +
                                                Column("q", "报价", "Q", "false", "3", "10", "2"),
                                            Post("P1", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", Sheet({{"数量", "名称", "报价"}, {"1", "甲", "1"}, {"2", "乙", "2"}})}},
                   {{"报价表", "一包", "招标文件校验信息设置有误", ""}, {"报价表", "一包", "校验信息设置有误", ""},
                    {"报价表", "一包", "招标文件校验信息设置有误", ""}, {"报价表", "一包", "校验信息设置有误", ""}},
                   {"bj.xlsx"}});
  // Bj.XLSX must open the file stored as bj.xlsx, so letter case is ignored and the stored path is
  // the one used. That entry is for P2, yet its row carries 一包. The first two headings are blank
  // and match no column, which leaves only the quote to be tested.
  cases.push_back({"an entry without a file name, a PDF, a missing and a refused workbook",
                   WithPackage(SheetContent(kColumns, Post("P1", Item("8", "")) + Post("P1", Item("8", "报价.PDF")) +
                                                          Post("P1", Item("8", "gone.xls")) + Post("P1", Item("8", "../out.xlsx")) +
                                                          Post("P2", Item("8", "Bj.XLSX")))),
                   {{"bj.xlsx", Sheet({{"", "", "报价"}, {"", "", "x"}})}},
                   {{"报价表", "一包", "内容缺录", ""},
                    {"报价表", "一包", "第2行\"报价\"列内容输入有误", "请输入长度不大于10位，且小数位不大于2位的数据！"},
                    {"一", "", "报价表", "内容缺录"},
                    {"一", "", "报价表", "内容缺录"},
                    {"一", "", "报价表", "内容缺录"}},
                   {"bj.xlsx"}});
  cases.push_back({"a workbook without worksheets gives no rows",
                   WithPackage(SheetContent(kColumns, Post("P1", Item("8", "bj.xlsx")))),
                   {{"bj.xlsx", office::Workbook{}}},
                   {},
                   {"bj.xlsx"}});
  return cases;
}

TEST(BidCheckSheet, EachCaseGivesItsRowsAndOpensItsWorkbooks)
{
  for (const SheetCase& c : SheetCases()) {
    SCOPED_TRACE(c.name);
    TempDir work;
    WriteBytes(work / "报价.pdf", "%PDF-");
    // This file really exists beside the work directory, so "../out.xlsx" is refused for where it
    // lies and not because it is absent.
    WriteBytes(work.path().parent_path() / "out.xlsx", "outside");
    FakeWorkbooks books;
    for (const auto& [nrz, book] : c.books) {
      // The file on disk only has to exist for the name to be found; the cells come from the fake,
      // so its content does not matter.
      WriteBytes(work / nrz, "x");
      books.books[work / nrz] = book;
    }
    MainDM dm;
    EXPECT_EQ(checkBidData(c.xml, work.path(), dm.jyMemTable, &books, "", "", 0), !c.rows.empty());
    EXPECT_EQ(TableRows(dm.jyMemTable), c.rows);
    std::vector<fs::path> expected;
    for (const auto& nrz : c.opened)
      expected.push_back(work / nrz);
    EXPECT_EQ(books.opened, expected);
    // One naming call is expected even when no workbook qualifies; its list is then empty, like
    // the list of opened ones.
    ASSERT_EQ(books.prepared.size(), 1u);
    EXPECT_EQ(books.prepared[0], expected);
  }
}

TEST(BidCheckSheet, WorkbooksAreNamedOnceBeforeTheFirstIsOpened)
{
  TempDir work;
  FakeWorkbooks books;
  // Each copy holds a single fault, the quote "abc", so the three workbooks give three rows.
  const office::Workbook sheet = Sheet({{"名称", "数量", "报价"}, {"甲", "1", "abc"}});
  for (const char* name : {"a.xls", "b.ods", "c.xlsx"}) {
    WriteBytes(work / name, "x");
    books.books[work / name] = sheet;
  }
  const std::string xml =
      Project(Package("P1", "一包"), Section("D1", "一", {"P1"}, SheetContent(kColumns, Post("P1", Item("8", "a.xls")) + Post("P1", Item("8", "b.ods")))) +
                                         Section("D2", "二", {}, SheetContent(kColumns, Post("", Item("8", "c.xlsx")), "二表")));
  MainDM dm;
  EXPECT_TRUE(checkBidData(xml, work.path(), dm.jyMemTable, &books, "", "", 0));
  // The order is that of the document across both sections, whether or not a section has packages.
  const std::vector<fs::path> all = {work / "a.xls", work / "b.ods", work / "c.xlsx"};
  ASSERT_EQ(books.prepared.size(), 1u);
  EXPECT_EQ(books.prepared[0], all);
  EXPECT_EQ(books.opened, all);
  EXPECT_EQ(dm.jyMemTable.recordCount(), 3);

  // In mode 2 only the section confirmed is named.
  books.prepared.clear();
  // The fake adds to its lists over calls, so both are emptied before the next one is judged.
  books.opened.clear();
  EXPECT_TRUE(checkBidData(xml, work.path(), dm.jyMemTable, &books, "D2", "", 2));
  ASSERT_EQ(books.prepared.size(), 1u);
  EXPECT_EQ(books.prepared[0], std::vector<fs::path>{work / "c.xlsx"});
  // The table still held three rows from the first call; a single row here shows that a call
  // replaces earlier results and does not add to them.
  EXPECT_EQ(TableRows(dm.jyMemTable),
            (Rows{{"二表", "", "第2行\"报价\"列内容输入有误", "请输入长度不大于10位，且小数位不大于2位的数据！"}}));
}

TEST(BidCheckSheet, FaultsThatEndTheCall)
{
  TempDir work;
  WriteBytes(work / "bj.xlsx", "x");
  MainDM dm;
  // The file is on disk, so the name is accepted and the failure comes from opening it.
  FakeWorkbooks none; // holds no workbook: opening fails
  EXPECT_THROW(checkBidData(WithPackage(SheetContent(kColumns, Post("P1", Item("8", "bj.xlsx")))), work.path(),
                            dm.jyMemTable, &none, "", "", 0),
               BidCheckError);
  // EXPECT_THROW checks only the type, so the call is repeated to compare the message. The check
  // above already fails if nothing is thrown.
  try {
    checkBidData(WithPackage(SheetContent(kColumns, Post("P1", Item("8", "bj.xlsx")))), work.path(), dm.jyMemTable,
                 &none, "", "", 0);
  } catch (const BidCheckError& e) {
    EXPECT_STREQ(e.what(), "电子表格文件“bj.xlsx”不能读取，请检查该文件后重新上传！");
  }
  // The table's controls must be enabled again even when the call ends in an exception.
  EXPECT_FALSE(dm.jyMemTable.controlsDisabled());

  // These settings throw where others give a settings row. The last two cases have no quote column
  // either, yet the missing element of a required column ends the call before that is reported.
  struct Case {
    const char* name;
    std::string columns;
  } cases[] = {
      {"quote XSSX not an integer", Column("q", "报价", "Q", "false", "C", "10", "2")},
      {"required column without CD", El("COLUMN", El("SFWK", "false") + El("SJLX", "C") + El("XSSX", "1") +
                                                      El("ZDMC", "甲") + El("XSW", "0"))},
      {"required column without SJLX", El("COLUMN", El("SFWK", "false") + El("XSSX", "1") + El("ZDMC", "甲") +
                                                        El("CD", "1") + El("XSW", "0"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This fake holds no workbook, so an attempt to open one would end in BidCheckError, as above.
    // The ConversionError and the empty list show that the columns are read first.
    FakeWorkbooks books;
    EXPECT_THROW(checkBidData(WithPackage(SheetContent(c.columns, Post("P1", Item("8", "bj.xlsx")))), work.path(),
                              dm.jyMemTable, &books, "", "", 0),
                 model::ConversionError);
    EXPECT_TRUE(books.opened.empty());
  }
}

} // namespace
} // namespace corvane::generate
