// The workbook reader over .xlsx files that python3's zipfile writes at test time.
#include "platform/office/workbook.h"

#include "support/testdirs.h"
#include "support/xlsxfiles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace corvane::office {
namespace {

using corvane::testing::SheetXml;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;
using corvane::testing::WriteXlsx;
using corvane::testing::XlsxSheet;

// Row 1 stores each value in a different form: shared string, rich text, number, boolean, error,
// formula string, and a styled cell with no value. The reader has to turn them all into plain text
// and report separately whether a formula stood behind the value.
TEST(WorkbookReader, CellValuesReadAsTheirText)
{
  TempDir dir;
  const fs::path file = dir / "values.xlsx";
  WriteXlsx(file,
            {{"表", SheetXml("<row r=\"1\">"
                             "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                             "<c r=\"B1\" t=\"inlineStr\"><is><r><t>内</t></r><r><t xml:space=\"preserve\"> 联 </t></r>"
                             "<rPh><t>ナイ</t></rPh></is></c>"
                             "<c r=\"C1\"><v>0.30000000000000004</v></c>"
                             "<c r=\"D1\" t=\"n\"><v>12</v></c>"
                             "<c r=\"E1\"><v>1E+20</v></c>"
                             "<c r=\"F1\" t=\"b\"><v>1</v></c>"
                             "<c r=\"G1\" t=\"b\"><v>0</v></c>"
                             "<c r=\"H1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                             "<c r=\"I1\" t=\"str\"><f>A1&amp;\"x\"</f><v>报价x</v></c>"
                             "<c r=\"J1\" s=\"1\"/>"
                             "<c r=\"K1\"><v>-1.5E-7</v></c>"
                             "<c r=\"L1\"><v>123456789012345678</v></c>"
                             "<c r=\"M1\"><v>0.0001</v></c>"
                             "<c r=\"N1\" t=\"s\"><v>1</v></c>"
                             "</row>")}},
            {"报价", "第二"});
  Workbook book = ReadXlsxWorkbook(file);
  ASSERT_EQ(book.worksheetCount, 1);
  // Columns count from 1. Column 2 joins its two text runs with their blanks kept and leaves out
  // the phonetic ナイ. Column 3 and column 12 are rounded to 15 significant digits, so
  // 123456789012345678 becomes 1.23456789012346E17. Column 5 loses the plus sign of 1E+20. Column
  // 15 has no cell in the sheet and reads as empty instead of failing.
  struct Case {
    int column;
    const char* value;
    bool formula;
  } cases[] = {
      {1, "报价", false},     {2, "内 联 ", false}, {3, "0.3", false},    {4, "12", false},
      {5, "1E20", false},     {6, "True", false},   {7, "False", false},  {8, "#DIV/0!", true},
      {9, "报价x", true},     {10, "", false},      {11, "-1.5E-7", false}, {12, "1.23456789012346E17", false},
      {13, "0.0001", false},  {14, "第二", false}, {15, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    SheetCell cell = book.first.cell(1, c.column);
    EXPECT_EQ(cell.value, c.value);
    EXPECT_EQ(cell.hasFormula, c.formula);
  }
}

// In the file only some covered cells carry a formula element of their own, so the mark has to
// come from the shared index or from the range of the array formula.
TEST(WorkbookReader, SharedAndArrayFormulasMarkEveryCellTheyCover)
{
  TempDir dir;
  const fs::path file = dir / "formulas.xlsx";
  WriteXlsx(file, {{"表", SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                   "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2*2</f><v>4</v></c>"
                                   "<c r=\"C2\"><f t=\"array\" ref=\"C2:D3\">A2:A3*3</f><v>6</v></c></row>"
                                   "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
                                   "<c r=\"C3\"><v>9</v></c></row>")}});
  Workbook book = ReadXlsxWorkbook(file);
  // B3 has just the shared index 0 and is still a formula. C3 holds a plain value but lies inside
  // C2:D3. D2 and D3 have no cell element at all, yet must report a formula with empty text.
  // Column A lies outside both ranges and stays unmarked.
  struct Case {
    int row, column;
    const char* value;
    bool formula;
  } cases[] = {
      {2, 1, "2", false}, {2, 2, "4", true}, {3, 2, "6", true}, {2, 3, "6", true},
      {3, 3, "9", true},  {2, 4, "", true},  {3, 4, "", true},  {3, 1, "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    EXPECT_EQ(book.first.cell(c.row, c.column).value, c.value);
    EXPECT_EQ(book.first.cell(c.row, c.column).hasFormula, c.formula);
  }
}

TEST(WorkbookReader, FirstWorksheetInTabOrderAndItsUsedRows)
{
  TempDir dir;
  const fs::path file = dir / "tabs.xlsx";
  // The chart sheet stands first and has no cells, so the reader must pass over it to 数据. There
  // the unnumbered row follows row 3 and becomes row 4, and its two cells become A4 and B4.
  WriteXlsx(file,
            {{"图", "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>", "chartsheet"},
             {"数据", SheetXml("<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>"
                               "<row><c><v>2</v></c><c><v>3</v></c></row>"
                               "<row r=\"6\"><c r=\"A6\" s=\"2\"/></row>",
                               "<dimension ref=\"A1:Z99\"/>")},
             {"其他", SheetXml("<row r=\"1\"><c r=\"A1\"><v>9</v></c></row>")}});
  Workbook book = ReadXlsxWorkbook(file);
  EXPECT_EQ(book.worksheetCount, 2);
  EXPECT_EQ(book.first.cell(3, 2).value, "1");
  // Cells without a reference follow the one before them; a row without a number the row
  // before it.
  EXPECT_EQ(book.first.cell(4, 1).value, "2");
  EXPECT_EQ(book.first.cell(4, 2).value, "3");
  // The later sheet 其他 holds 9 in A1, so an empty text here also shows that the wrong tab was not
  // read.
  EXPECT_EQ(book.first.cell(1, 1).value, "");
  // The used span runs from the first to the last row present. Row 5 is absent and row 6 has a
  // styled cell without a value, and both count: 6 - 3 + 1 = 4.
  EXPECT_EQ(book.first.firstUsedRow(), 3);
  EXPECT_EQ(book.first.usedRowCount(), 4); // rows 3 to 6; the stale dimension does not count

  // Neither a sheet without rows nor a workbook of chart sheets alone is an error: the first gives
  // 0 used rows, the second a worksheet count of 0.
  const fs::path empty = dir / "empty.xlsx";
  WriteXlsx(empty, {{"空", SheetXml("")}});
  EXPECT_EQ(ReadXlsxWorkbook(empty).first.usedRowCount(), 0);
  const fs::path charts = dir / "charts.xlsx";
  WriteXlsx(charts, {{"图", "<chartsheet/>", "chartsheet"}});
  EXPECT_EQ(ReadXlsxWorkbook(charts).worksheetCount, 0);
}

TEST(WorkbookReader, DamagedWorkbooksAreErrors)
{
  TempDir dir;
  WriteBytes(dir / "plain.xlsx", "not a zip at all");
  const fs::path badIndex = dir / "badindex.xlsx";
  // The cell asks for shared string 5 while the table holds one string, index 0.
  WriteXlsx(badIndex, {{"表", SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>")}}, {"only one"});
  const fs::path badXml = dir / "badxml.xlsx";
  WriteXlsx(badXml, {{"表", "<worksheet><sheetData><row>"}});
  const fs::path badRef = dir / "badref.xlsx";
  // The reference puts the digit before the letter, so it names no column and row.
  WriteXlsx(badRef, {{"表", SheetXml("<row r=\"1\"><c r=\"1A\"><v>5</v></c></row>")}});
  // Array formulas that claim more cells than any sheet holds, one alone or two together.
  const fs::path hugeArray = dir / "hugearray.xlsx";
  // The range spans 16384 columns by 1048576 rows, over 17 billion cells, which must be refused
  // rather than marked one by one.
  WriteXlsx(hugeArray, {{"表", SheetXml("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:XFD1048576\">1</f><v>1</v></c></row>")}});
  const fs::path twoArrays = dir / "twoarrays.xlsx";
  // Each range covers 10 x 60000 = 600000 cells, 1200000 together.
  WriteXlsx(twoArrays, {{"表", SheetXml("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:J60000\">1</f><v>1</v></c>"
                                        "<c r=\"K1\"><f t=\"array\" ref=\"K1:T60000\">1</f><v>1</v></c></row>")}});
  // missing.xlsx is never written, so a file that cannot be opened has to raise the same
  // WorkbookError as damaged content.
  for (const fs::path& file : {dir / "plain.xlsx", dir / "missing.xlsx", badIndex, badXml, badRef, hugeArray, twoArrays}) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_THROW(ReadXlsxWorkbook(file), WorkbookError);
  }
}

TEST(WorkbookReader, GeneralNumberText)
{
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, "0.3"}, {12, "12"},          {-5, "-5"},     {100.5, "100.5"},  {1e15, "1E15"},
      {999999999999999, "999999999999999"},    {0.00001, "0.00001"}, {0.000001, "1E-6"}, {-0.0, "0"},
      {1234.5678, "1234.5678"}, {2.5e-5, "0.000025"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GeneralNumberText(c.value), c.text);
  }
}

// Extensions match in either case. The .xls, .et and .ods names count as workbooks but need
// conversion first. A bare "xlsx" has no dot, hence no extension, and is no workbook.
TEST(WorkbookReader, KindsByExtension)
{
  struct Case {
    const char* name;
    bool workbook, convert;
  } cases[] = {
      {"a.xlsx", true, false}, {"a.XLSM", true, false}, {"a.xls", true, true}, {"a.Et", true, true},
      {"a.ods", true, true},   {"a.pdf", false, false}, {"a.docx", false, false}, {"xlsx", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWorkbookFile(c.name), c.workbook);
    EXPECT_EQ(NeedsXlsxConversion(c.name), c.convert);
  }
}

} // namespace
} // namespace corvane::office
