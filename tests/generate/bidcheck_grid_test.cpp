// The grid rules of the bid data check: the row-wise table, the quote table and the form, the
// quote number test and the quote state that spans one call.
#include "checkfixture.h"

#include "model/xmlbind.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

namespace corvane::generate {
namespace {

using namespace testing;
using corvane::testing::TempDir;

// A grid content of the given layout.
std::string Grid(const std::string& nrmc, const std::string& bgfs, const std::string& columns,
                 const std::string& posts, const std::string& nr = "")
{
  // The row-wise cases leave NR empty. Quote table and form cases pass a template there, whose
  // markers decide which columns count as fields.
  return Content("1", "2", nrmc, posts, El("BGFS", bgfs) + El("NR", nr) + El("GRID", columns));
}

// A section with package P1 (and P2 bid for too) or, with `packages` false, without.
std::string In(const std::string& contents, bool packages = true)
{
  // The project declares both packages but the section lists only P1, so a P2 entry is a foreign
  // one to the section.
  return Project(Package("P1", "一包") + Package("P2", "二包"),
                 Section("D1", "一", packages ? std::vector<std::string>{"P1"} : std::vector<std::string>{}, contents));
}

// The expected rows are compared in order, and an empty list also means that checkBidData must
// return false.
struct GridCase {
  const char* name;
  std::string xml;
  Rows rows;
};

std::vector<GridCase> GridCases()
{
  // c3 is marked optional by its last argument, so its absence from the data never yields a row.
  // That leaves c1 and c2 as the required columns.
  const std::string cols = Column("c1", "名称", "C") + Column("c2", "数量", "C") + Column("c3", "备注", "C", "true");
  const std::string quoteCols = Column("q", "报价", "Q") + Column("c1", "名称", "C");
  std::vector<GridCase> cases;

  // Row-wise table (BGFS 0).
  cases.push_back({"row-wise: an entry without a table, whatever its package",
                   In(Grid("表", "0", cols, Post("P1", Item("2", "")) + Post("P2", ""))),
                   {{"一", "一包", "表", "表格缺录"}, {"一", "一包", "表", "表格缺录"}}});
  // c1, c2 and c4 are required and c3 is not, hence three identical rows.
  cases.push_back({"row-wise: ROWDATA without ROW gives one row per required column and no field row",
                   In(Grid("表", "0", cols + Column("c4", "单位", "C"), Post("P1", TableItem({})))),
                   {{"一", "一包", "表", "表格无数据"}, {"一", "一包", "表", "表格无数据"}, {"一", "一包", "表", "表格无数据"}}});
  // Row 1 is complete, row 2 has an empty c1 and no c2, and row 3 has no c1. The result goes
  // column by column: 名称 twice for rows 2 and 3, then 数量 once for row 2.
  cases.push_back({"row-wise: a missing cell and an empty one are reported per column and row",
                   In(Grid("表", "0", cols, Post("P1", TableItem({{{"c1", "甲"}, {"c2", "1"}}, {{"c1", ""}}, {{"c2", "2"}}})))),
                   {{"一", "一包", "表-名称说明", "字段缺录"}, {"一", "一包", "表-名称说明", "字段缺录"},
                    {"一", "一包", "表-数量说明", "字段缺录"}}});
  // The P2 table has one row without cells, which would give two field rows if it were read.
  cases.push_back({"row-wise: another package's entry is not read beyond having a table",
                   In(Grid("表", "0", cols, Post("P1", TableItem({{{"c1", "甲"}, {"c2", "1"}}})) + Post("P2", TableItem({{}})))),
                   {}});
  // The empty first cell uses up the single number test, so "abc" in the next row passes unseen.
  // The same empty cell is reported a second time as a missing field.
  cases.push_back({"row-wise: only the first quote cell of the call is tested, an empty one also lacks its field",
                   In(Grid("表", "0", quoteCols,
                           Post("P1", TableItem({{{"q", ""}, {"c1", "甲"}}, {{"q", "abc"}, {"c1", "乙"}}})))),
                   {{"一", "一包", "表", "报价数值有误！"}, {"一", "一包", "表-报价说明", "字段缺录"}}});
  cases.push_back({"row-wise: a good first quote leaves later letters untested",
                   In(Grid("表", "0", quoteCols, Post("P1", TableItem({{{"q", "12.5"}, {"c1", "甲"}}, {{"q", "abc"}, {"c1", "乙"}}})))),
                   {}});
  // The number test is shared by all contents of a call, in document order: the quote table with a
  // good 100 comes first, so "abc" in the later row-wise table gives no row.
  cases.push_back({"a quote table met earlier stops the row-wise number test later in the call",
                   In(Grid("报价", "2", Column("tq", "总价", "Q"), Post("P1", TableItem({{{"tq", "100"}}})), "总价：\"总价\"") +
                      Grid("表", "0", quoteCols, Post("P1", TableItem({{{"q", "abc"}, {"c1", "甲"}}})))),
                   {}});

  // Quote table (BGFS 2).
  const std::string qt = Column("1", "单价", "Q") + Column("11", "总价", "Q") + Column("n", "名称", "C") +
                         Column("x", "不在模板", "C");
  // In a quote table a field is a column whose name stands between straight quotes. 不在模板 appears
  // only in braces, so column x is never reported although no entry fills it.
  const std::string nr = "单价\"单价\" 总价\"总价\" 名称\"名称\" {不在模板}";
  cases.push_back({"quote table: a comma is no decimal point; minus and exponent are numbers",
                   In(Grid("报价", "2", qt, Post("P1", TableItem({{{"1", "1,5"}, {"11", "-1e3"}, {"n", "甲"}}})), nr)),
                   {{"一", "一包", "报价", "报价数值有误！"}}});
  // The number test looks across entries while the missing-field test reads only the first own
  // one. So "bad" in the second entry is reported, and 总价 still counts as missing. Matching IDs by
  // containment would mix up "1" and "11".
  cases.push_back({"quote table: IDs are matched exactly, ignoring case: \"1\" is not \"11\"",
                   In(Grid("报价", "2", qt,
                           Post("P1", TableItem({{{"1", "5"}, {"n", "甲"}}})) + Post("P1", TableItem({{{"11", "bad"}}})), nr)),
                   {{"一", "一包", "报价", "报价数值有误！"}, {"一", "一包", "报价-总价说明", "内容缺录"}}});
  // Field 1 is empty in the first entry, so it is tested at the second, where "bad" gives the only
  // number row; the third is not tested again. Field 11 passes with 2 at the first entry, which
  // leaves its later "bad" unread.
  cases.push_back({"quote table: each quote field is tested at the first entry that fills it",
                   In(Grid("报价", "2", qt,
                           Post("P1", TableItem({{{"1", ""}, {"11", "2"}, {"n", "甲"}}})) +
                               Post("P1", TableItem({{{"1", "bad"}, {"11", "bad"}}})) +
                               Post("P1", TableItem({{{"1", "bad"}}})), nr)),
                   {{"一", "一包", "报价", "报价数值有误！"}, {"一", "一包", "报价-单价说明", "内容缺录"}}});
  // The second P1 entry fills 总价 and 名称, yet both are missing because the first P1 entry lacks
  // them.
  cases.push_back({"quote table: another package's entry is not read; fields come from the first own entry",
                   In(Grid("报价", "2", qt,
                           Post("P2", TableItem({{{"1", "bad"}}})) + Post("P1", TableItem({{{"1", "3"}}})) +
                               Post("P1", TableItem({{{"11", "4"}, {"n", "甲"}}})), nr)),
                   {{"一", "一包", "报价-总价说明", "内容缺录"}, {"一", "一包", "报价-名称说明", "内容缺录"}}});
  // The section lists no package, so the P9 entry with "bad" is foreign and only the good 7 is
  // read.
  cases.push_back({"quote table without packages reads the entries with an empty BBH",
                   In(Grid("报价", "2", Column("1", "单价", "Q"),
                           Post("P9", TableItem({{{"1", "bad"}}})) + Post("", TableItem({{{"1", "7"}}})), "\"单价\""),
                      false),
                   {}});
  // The first row has no cells, and the 甲 in the second row does not make up for it.
  cases.push_back({"quote table: only the first row is read",
                   In(Grid("报价", "2", Column("n", "名称", "C"), Post("P1", TableItem({{}, {{"n", "甲"}}})), "\"名称\"")),
                   {{"一", "一包", "报价-名称说明", "内容缺录"}}});

  // Form (BGFS 1, or anything not an integer).
  const std::string fc = Column("a", "甲方", "C") + Column("b", "乙方", "C") + Column("c", "丙方", "C", "true");
  // 乙方 stands in straight quotes, which do not count in a form, and 丙方 is optional. That leaves
  // 甲方, empty in the first P1 entry; the filled entries before and after it do not help.
  cases.push_back({"form: only brace markers count, and only the first own entry",
                   In(Grid("函", "1", fc,
                           Post("P2", TableItem({{{"a", "x"}, {"b", "y"}}})) + Post("P1", TableItem({{{"a", ""}}})) +
                               Post("P1", TableItem({{{"a", "x"}, {"b", "y"}}})),
                           "{甲方} \"乙方\" {丙方}")),
                   {{"一", "一包", "函-甲方说明", "内容缺录"}}});
  // BGFS "x" is no integer, so the form rules apply. Unlike the case with packages, a later entry
  // may fill the field: 甲方 is found in the third, and only 乙方 is left, with a blank package name.
  cases.push_back({"form without packages: any entry with a table fills the field",
                   In(Grid("函", "x", fc,
                           Post("", "") + Post("", TableItem({{{"a", ""}}})) + Post("Z", TableItem({{{"a", "x"}}})),
                           "{甲方}{乙方}"),
                      false),
                   {{"一", "", "函-乙方说明", "内容缺录"}}});
  // The second grid has ROWDATA without ROW, but one row per required column means none when there
  // are no columns.
  cases.push_back({"a grid without required columns gives no field rows",
                   In(Grid("函", "1", Column("c", "丙方", "C", "true"), Post("P1", ""), "{丙方}") +
                      Grid("表", "0", "", Post("P1", TableItem({})))),
                   {}});
  return cases;
}

TEST(BidCheckGrid, EachLayoutGivesItsRows)
{
  for (const GridCase& c : GridCases()) {
    SCOPED_TRACE(c.name);
    // The table is new for each case, while the cases share one process: quote state kept from an
    // earlier call would suppress number rows expected here.
    MainDM dm;
    TempDir work;
    EXPECT_EQ(checkBidData(c.xml, work.path(), dm.jyMemTable, nullptr, "", "", 0), !c.rows.empty());
    EXPECT_EQ(TableRows(dm.jyMemTable), c.rows);
  }
}

TEST(BidCheckGrid, MissingGridElementsEndTheCall)
{
  // An absent element throws, whereas one that is present but empty or wrong is reported as a row.
  // The third cell, for instance, has an ID and no ZDZ, while an empty quote value only gives
  // rows.
  struct Case {
    const char* name;
    std::string xml;
  } cases[] = {
      {"no BGFS", In(Content("1", "2", "表", Post("P1", TableItem({})), El("GRID", Column("c", "甲", "C"))))},
      {"column without SFWK",
       In(Grid("表", "0", El("COLUMN", El("ID", "c") + El("ZDMC", "甲")), Post("P1", TableItem({{{"c", "1"}}}))))},
      {"quote cell without ZDZ",
       In(Grid("表", "0", Column("q", "报价", "Q"),
               Post("P1", El("XXNR", El("ROWDATA", El("ROW", El("CELL", El("ID", "q")))))))) },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainDM dm;
    TempDir work;
    EXPECT_THROW(checkBidData(c.xml, work.path(), dm.jyMemTable, nullptr, "", "", 0), model::ConversionError);
  }
}

TEST(BidCheckNumbers, QuoteValuesOfAGrid)
{
  // Spaces around the number are accepted and either side of the point may be blank, but an
  // exponent needs digits. A plain strtod would also let inf, nan and 0x10 through, so it cannot
  // replace this test alone.
  struct Case {
    const char* text;
    bool number;
  } cases[] = {
      {"-5", true},   {"1e3", true},  {" 12.5", true}, {"12.5 ", true}, {"+0.5", true}, {"5.", true},
      {".5", true},   {"1E-3", true}, {"1,5", false},  {"inf", false},  {"nan", false}, {"0x10", false},
      {"", false},    {" ", false},   {"-", false},    {"1e", false},   {"1 2", false}, {"¥100", false},
      {"--5", false}, {"1.2.3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsQuoteNumber(c.text), c.number);
  }
}

TEST(BidCheckNumbers, SpreadsheetCellsAgainstLengthAndDecimals)
{
  struct Case {
    const char* text;
    // Three outcomes: the text fits, it does not, or no value when the size settings themselves
    // cannot be used.
    std::optional<bool> fits;
  } cases[] = {
      {"12345.67", true},    {"-5", true},   {"100.", true},  {"-", true},      {"0", true},
      {"1234567890", true},  {"12345.678", false}, {"1,000", false}, {"¥100", false}, {"1e5", false},
      {".5", false},         {"--5", false}, {"12345678901", false}, {" 5", false},
  };
  // This is not IsQuoteNumber with limits added. With length 10 and 2 decimals a lone "-" passes
  // here and fails there, while ".5", "1e5" and " 5" fail here and pass there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FitsNumberColumn(c.text, "10", "2"), c.fits);
  }
  struct Sizes {
    const char* cd;
    const char* xsw;
  } invalid[] = {{"0", "2"}, {"10", "0"}, {"-1", "2"}, {"", "2"}, {"10", "x"}, {"99999", "2"}};
  // The text "5" would fit any usable setting, so the missing result comes from the sizes alone.
  // Zero is refused for the decimals as well as for the length, and 99999 is too large.
  for (const Sizes& s : invalid) {
    SCOPED_TRACE(std::string(s.cd) + "/" + s.xsw);
    EXPECT_EQ(FitsNumberColumn("5", s.cd, s.xsw), std::nullopt);
  }
}

TEST(BidCheckNumbers, LengthsAreAnsiBytes)
{
  // Each Chinese character counts as two bytes, so two of them make 4, although the UTF-8 text
  // held in the string has 6.
  EXPECT_EQ(AnsiLength("中文"), 4u);
  EXPECT_EQ(AnsiLength("abcd"), 4u);
  EXPECT_EQ(AnsiLength("中文字"), 6u);
}

} // namespace
} // namespace corvane::generate
