// The check over real workbook files: .xlsx written by python3's zipfile and read by our
// reader, and the other kinds through a scripted LibreOffice (one start per call, the message
// when there is none).
#include "checkfixture.h"

#include "core/files.h"
#include "platform/office/libreoffice.h"
#include "platform/office/officeconvert.h"

#include "../office/scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"
#include "support/xlsxfiles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace corvane::generate {
namespace {

using namespace testing;
using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::SheetXml;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;
using corvane::testing::WriteXlsx;
using office::testing::MakeFakeProgram;
using office::testing::ScopedTmpdir;
using office::testing::ScriptedRunner;

// Text column 名称 (A, length 4), number column 数量 (B, "N" 5/1), quote 报价 (C, 10/2).
const std::string kColumns = Column("n", "名称", "C", "false", "1", "4", "0") +
                             Column("s", "数量", "N", "false", "2", "5", "1") +
                             Column("q", "报价", "Q", "false", "3", "10", "2");

// A project with one entry of kind 8, so that every row in the result comes from the one workbook
// named by nrz.
std::string OneEntry(const std::string& nrz, const std::string& columns = kColumns)
{
  return Project(Package("P1", "一包"),
                 Section("D1", "一", {"P1"}, Content("1", "8", "报价表", Post("P1", Item("8", nrz)), El("GRID", columns))));
}

// attrs is put straight behind the reference, so it has to begin with a space, as S passes it.
std::string C(const std::string& ref, const std::string& inner, const std::string& attrs = "")
{
  return "<c r=\"" + ref + "\"" + attrs + ">" + inner + "</c>";
}
// With t="s" the value is an index into the workbook's shared strings and not the text itself:
// S("A2", 3) shows 中文 with the list in FileCases.
std::string S(const std::string& ref, int index) { return C(ref, "<v>" + std::to_string(index) + "</v>", " t=\"s\""); }
// Without a t attribute a cell is a number, and v reaches the reader as written, which lets a case
// choose the exact digits.
std::string N(const std::string& ref, const std::string& v) { return C(ref, "<v>" + v + "</v>"); }

// sheetData and strings belong together, since the S cells point into strings by index. columns is
// set only where a case needs another grid.
struct FileCase {
  const char* name;
  std::string sheetData;
  std::vector<std::string> strings;
  Rows rows;
  std::string columns = kColumns;
};

std::vector<FileCase> FileCases()
{
  // The cases refer to these by position, from 0 for 名称 to 7 for abc, so new texts go at the end;
  // inserting one would change the cells of every case.
  const std::vector<std::string> strings = {"名称", "数量", "报价", "中文", "中文字", "金额", "规格", "abc"};
  const std::string heading = "<row r=\"1\">" + S("A1", 0) + S("B1", 1) + S("C1", 2) + "</row>";
  std::vector<FileCase> cases;
  // C1 holds 金额 where the grid says 报价. The abc in C2 would be a wrong quote, and its absence from
  // the result shows that the whole sheet is passed over.
  cases.push_back({"a quote heading that does not match reads nothing",
                   "<row r=\"1\">" + S("A1", 0) + S("B1", 1) + S("C1", 5) + "</row><row r=\"2\">" + S("C2", 7) + "</row>",
                   strings,
                   {}});
  // Row 2 is reported although its value 5 is valid. Row 3 has no quote cell and gives nothing,
  // even with text in 数量. In row 4 中文字 is too long where 中文 fits in 4, and 0.30000000000000004
  // passes as a quote with two decimals, so the stored digits are not counted as they stand. Row 5
  // gives two rows, in column order.
  cases.push_back({"a formula with a valid value, an empty quote cell, N and text columns",
                   heading + "<row r=\"2\">" + S("A2", 3) + N("B2", "1") + C("C2", "<f>B2*5</f><v>5</v>") + "</row>" +
                       "<row r=\"3\">" + S("A3", 7) + S("B3", 7) + "</row>" +
                       "<row r=\"4\">" + S("A4", 4) + N("B4", "2.5") + N("C4", "0.30000000000000004") + "</row>" +
                       "<row r=\"5\">" + N("B5", "123456") + N("C5", "7") + "</row>",
                   strings,
                   {{"报价表", "一包", "第2行\"报价\"列内有计算公式", "不能输入公式"},
                    {"报价表", "一包", "第4行\"名称\"列内容输入有误", "请输入长度不大于4位的内容！"},
                    {"报价表", "一包", "第5行\"名称\"列内容缺录", ""},
                    {"报价表", "一包", "第5行\"数量\"列内容输入有误", "请输入长度不大于5位，且小数位不大于1位的数据！"}}});
  // A1 says 规格 instead of 名称, so the empty A2 is not reported as missing; the other two columns
  // are still tested and pass.
  cases.push_back({"another column's heading mismatch leaves it untested",
                   "<row r=\"1\">" + S("A1", 6) + S("B1", 1) + S("C1", 2) + "</row><row r=\"2\">" + N("B2", "1") +
                       N("C2", "3") + "</row>",
                   strings,
                   {}});
  // C3 has an f element without text, as followers of a shared formula do, and C5 has none at all
  // but lies in the array's range C4:C5; both count as formulas. A2 and A3 are empty, yet no
  // missing name is expected: the formula is the only report for its row.
  cases.push_back({"shared and array formulas in the quote column",
                   heading + "<row r=\"2\">" + N("B2", "1") + C("C2", "<f t=\"shared\" ref=\"C2:C3\" si=\"0\">B2</f><v>1</v>") +
                       "</row><row r=\"3\">" + N("B3", "2") + C("C3", "<f t=\"shared\" si=\"0\"/><v>2</v>") + "</row>" +
                       "<row r=\"4\">" + S("A4", 3) + N("B4", "1") + C("C4", "<f t=\"array\" ref=\"C4:C5\">B4:B5</f><v>1</v>") +
                       "</row><row r=\"5\">" + S("A5", 3) + N("B5", "2") + N("C5", "2") + "</row>",
                   strings,
                   {{"报价表", "一包", "第2行\"报价\"列内有计算公式", "不能输入公式"},
                    {"报价表", "一包", "第3行\"报价\"列内有计算公式", "不能输入公式"},
                    {"报价表", "一包", "第4行\"报价\"列内有计算公式", "不能输入公式"},
                    {"报价表", "一包", "第5行\"报价\"列内有计算公式", "不能输入公式"}}});
  // With an empty quote heading, a sheet whose used range starts at row 2 ends one row short
  // of its last row: the row count of the used range, not its last row, bounds the walk.
  cases.push_back({"rows past the used range's row count are not read",
                   "<row r=\"2\">" + N("C2", "1") + "</row><row r=\"3\">" + S("C3", 7) + "</row><row r=\"4\">" + S("C4", 7) + "</row>",
                   strings,
                   {{"报价表", "一包", "第3行\"\"列内容输入有误", "请输入长度不大于10位，且小数位不大于2位的数据！"}},
                   Column("q", "", "Q", "false", "3", "10", "2")});
  return cases;
}

TEST(BidCheckWorkbookFiles, RowsOfWorkbooksWrittenByZipfile)
{
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    TempDir work;
    // The file lies in a subfolder, while the entry names it with a backslash, so the check has to
    // take that as a path separator on every platform.
    WriteXlsx(work / "tb/报价.xlsx", {{"报价", SheetXml(c.sheetData)}}, c.strings);
    // No engine and no prompts: an .xlsx must be read without either.
    OfficeCheckWorkbooks books(nullptr, nullptr);
    MainDM dm;
    EXPECT_EQ(checkBidData(OneEntry("tb\\报价.xlsx", c.columns), work.path(), dm.jyMemTable, &books, "", "", 0),
              !c.rows.empty());
    EXPECT_EQ(TableRows(dm.jyMemTable), c.rows);
  }
}

TEST(BidCheckWorkbookFiles, AnUnreadableWorkbookIsAnErrorNamingIt)
{
  TempDir work;
  WriteBytes(work / "bj.xlsx", "PK but not a zip");
  OfficeCheckWorkbooks books(nullptr, nullptr);
  MainDM dm;
  // Caught by hand because the message is compared too. It has to carry the file's name, so that
  // the user knows which workbook to upload again. An exception of another type leaves the test
  // body and fails the test.
  try {
    checkBidData(OneEntry("bj.xlsx"), work.path(), dm.jyMemTable, &books, "", "", 0);
    ADD_FAILURE() << "no error";
  } catch (const BidCheckError& e) {
    EXPECT_STREQ(e.what(), "电子表格文件“bj.xlsx”不能读取，请检查该文件后重新上传！");
  }
  EXPECT_FALSE(dm.jyMemTable.controlsDisabled());
}

// The members are destroyed in reverse order, so the engine goes before the runner it calls, and
// the folder that holds everything goes last. Keep dir first and engine after runner.
struct EngineRig {
  explicit EngineRig(bool present)
  {
    office::LibreOfficeSettings s;
    s.soffice = present ? MakeFakeProgram(dir.path()) : dir / "no-soffice";
    s.workDir = dir / "engine";
    fs::create_directories(s.workDir);
    // The engine is optional because its settings need dir, which exists only once the members are
    // built; it is therefore made here in the body.
    engine.emplace(s, runner);
  }
  TempDir dir;
  // Moves the temporary folder into the rig, so that a test can list GetTempDir() and find only
  // what it caused itself.
  ScopedTmpdir tmpdir{dir / "tmproot"};
  ScriptedRunner runner;
  std::optional<office::LibreOffice> engine;
  FakePrompts prompts;
};

TEST(BidCheckWorkbookFiles, ConvertedWorkbooksShareOneStart)
{
  EngineRig rig(true);
  TempDir work;
  // What the scripted converter writes for every source: a real .xlsx whose quote is wrong.
  const fs::path made = rig.dir / "made.xlsx";
  WriteXlsx(made, {{"表", SheetXml("<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>报价</t></is></c></row>"
                                   "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>abc</t></is></c></row>")}});
  const std::string xlsx = ReadBytes(made);
  // The hook supplies the bytes the scripted converter writes for a source; despite its name it
  // serves .xlsx here. The lambda refers to xlsx, which must outlive the calls.
  rig.runner.pdfFor = [&xlsx](const fs::path&) { return std::optional<std::string>(xlsx); };
  std::string posts;
  for (const char* name : {"a.xls", "b.et", "c.ods"}) {
    // Each source holds its own name as content. That is enough, as the scripted converter does
    // not read it, and it lets the end of the test see whether a source was changed.
    WriteBytes(work / name, name);
    posts += Post("P1", Item("8", name));
  }
  const std::string xml = Project(Package("P1", "一包"),
                                  Section("D1", "一", {"P1"}, Content("1", "8", "报价表", posts, El("GRID", kColumns))));
  std::vector<fs::path> converted;
  {
    OfficeCheckWorkbooks books(&*rig.engine, &rig.prompts);
    MainDM dm;
    EXPECT_TRUE(checkBidData(xml, work.path(), dm.jyMemTable, &books, "", "", 0));
    // One row per workbook, for the abc in C2. A1 and B1 are empty and match no heading, so the
    // other two columns are not tested.
    EXPECT_EQ(dm.jyMemTable.recordCount(), 3);
    // One call with three inputs shows that the files are collected before the converter starts,
    // not converted one at a time. This is an assertion because the next lines index calls[0].
    ASSERT_EQ(rig.runner.calls.size(), 1u);
    EXPECT_EQ(rig.runner.calls[0].format, "xlsx");
    EXPECT_EQ(rig.runner.calls[0].inputs.size(), 3u);
    EXPECT_TRUE(rig.prompts.events.empty());
    // The paths are gathered while books is alive, since its end, at the close of this block, is
    // what removes the copies.
    for (const auto& e : fs::directory_iterator(GetTempDir()))
      if (e.path().extension() == ".xlsx")
        converted.push_back(e.path());
    EXPECT_EQ(converted.size(), 3u);
  }
  // The converted copies go with the workbooks object; the sources stay as they were.
  for (const fs::path& p : converted)
    EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(ReadBytes(work / "a.xls"), "a.xls");
}

TEST(BidCheckWorkbookFiles, WithoutASpreadsheetProgramOnlyAConversionStops)
{
  TempDir work;
  WriteXlsx(work / "ok.xlsx", {{"表", SheetXml("<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>报价</t></is></c></row>")}});
  WriteBytes(work / "old.xls", "x");
  {
    EngineRig rig(false);
    OfficeCheckWorkbooks books(&*rig.engine, &rig.prompts);
    MainDM dm;
    // The workbook has its heading but no data rows, so the result is false, and the missing
    // program goes unnoticed because nothing needs converting.
    EXPECT_FALSE(checkBidData(OneEntry("ok.xlsx"), work.path(), dm.jyMemTable, &books, "", "", 0));
    EXPECT_TRUE(rig.prompts.events.empty());
  }
  // An engine that finds no program and no engine at all must behave alike: one message, then the
  // abort.
  for (bool withEngine : {true, false}) {
    SCOPED_TRACE(withEngine);
    EngineRig rig(false);
    OfficeCheckWorkbooks books(withEngine ? &*rig.engine : nullptr, &rig.prompts);
    MainDM dm;
    // The user has been told by the prompt already, so the call ends with an abort of its own type
    // and not with a BidCheckError that would be shown again.
    EXPECT_THROW(checkBidData(OneEntry("old.xls"), work.path(), dm.jyMemTable, &books, "", "", 0), office::SilentAbort);
    ASSERT_EQ(rig.prompts.events.size(), 1u);
    EXPECT_EQ(rig.prompts.events[0].kind, "message");
    EXPECT_EQ(rig.prompts.events[0].text, "请您安装Office2007或者以上版本！！");
    EXPECT_EQ(rig.prompts.events[0].caption, "提示");
    // The lack of a program is noticed before a start is tried.
    EXPECT_TRUE(rig.runner.calls.empty());
    EXPECT_FALSE(dm.jyMemTable.controlsDisabled());
  }
}

TEST(BidCheckWorkbookFiles, AConversionThatFailsIsAnErrorNamingTheWorkbook)
{
  EngineRig rig(true);
  // An empty optional stands for a converter that runs but leaves no output file.
  rig.runner.pdfFor = [](const fs::path&) { return std::optional<std::string>(); };
  TempDir work;
  WriteBytes(work / "old.xls", "x");
  OfficeCheckWorkbooks books(&*rig.engine, &rig.prompts);
  MainDM dm;
  try {
    checkBidData(OneEntry("old.xls"), work.path(), dm.jyMemTable, &books, "", "", 0);
    ADD_FAILURE() << "no error";
  } catch (const BidCheckError& e) {
    EXPECT_STREQ(e.what(), "电子表格文件“old.xls”不能读取，请检查该文件后重新上传！");
  }
  // The program was there and was started once; the failure is reported without a second try.
  EXPECT_EQ(rig.runner.calls.size(), 1u);
}

} // namespace
} // namespace corvane::generate
