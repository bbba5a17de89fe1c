/*
 * Tests how a workbook is split into documents that each print one sheet, and how those become
 * PDFs. Workbook() builds flat ODF from short sheet descriptions, PrintableSheets() splits it, and
 * Read() follows the styles of a resulting document to see how it prints. The last two tests take
 * the whole route through ExcelWorkbookToPdf. There the runner puts each sheet's document inside
 * its "PDF", so Split() and Read() can tell which sheet a listed file came from.
 */
#include "platform/office/sheetpages.h"

#include "core/files.h"
#include "platform/office/officeconvert.h"

#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace fs = std::filesystem;

namespace corvane::office {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;
using corvane::testing::XmllintErrors;
using testing::MakeFakeProgram;
using testing::ScopedTmpdir;
using testing::ScriptedRunner;

// Describes one sheet for Workbook(). The rows below fill it by position, as in {"hidden", 1,
// true}, so a new field belongs at the end or every row shifts its meaning.
struct Sheet {
  std::string name;
  int columns = 1;     // cells with text in the first row
  bool hidden = false; // table:display false
  bool noPrint = false;
  bool shape = false;  // a drawing and no cell
  bool landscape = false;
  std::string columnWidth = ""; // of every column; empty: the default
};

// A flat ODF workbook as LibreOffice writes one: every sheet its own page style.
std::string Workbook(const std::vector<Sheet>& sheets)
{
  // Collected apart because flat ODF keeps them in separate sections. The index ties them
  // together: the first table names style ta0, which names master page M0, which names page layout
  // pm0.
  std::string styles;
  std::string masters;
  std::string tables;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const Sheet& s = sheets[i];
    const std::string n = std::to_string(i);
    styles += "<style:style style:name=\"ta" + n + "\" style:family=\"table\" style:master-page-name=\"M" + n +
              "\"><style:table-properties table:display=\"" + (s.hidden ? "false" : "true") + "\"/></style:style>";
    // A4 with margins of 2 cm left and right, which leaves 29.7 - 4 = 25.7 cm across in landscape.
    // The scale of 100% is there to be replaced: Read() reports it if it survives.
    styles += "<style:page-layout style:name=\"pm" + n + "\"><style:page-layout-properties " +
              (s.landscape ? "fo:page-width=\"29.7cm\" fo:page-height=\"21cm\" style:print-orientation=\"landscape\""
                           : "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" style:print-orientation=\"portrait\"") +
              " fo:margin-left=\"2cm\" fo:margin-right=\"2cm\" style:scale-to=\"100%\"/></style:page-layout>";
    masters += "<style:master-page style:name=\"M" + n + "\" style:page-layout-name=\"pm" + n + "\"/>";
    std::string columns;
    // Without a width no column element is written and the default width applies. The repeat count
    // is kept at 1 or more, since a count of zero is not valid ODF.
    if (!s.columnWidth.empty()) {
      styles += "<style:style style:name=\"co" + n + "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
                s.columnWidth + "\"/></style:style>";
      columns = "<table:table-column table:style-name=\"co" + n + "\" table:number-columns-repeated=\"" +
                std::to_string(std::max(1, s.columns)) + "\"/>";
    }
    std::string row;
    for (int c = 0; c < s.columns; ++c) {
      row += "<table:table-cell office:value-type=\"string\"><text:p>" + s.name + "-" + std::to_string(c) +
             "</text:p></table:table-cell>";
    }
    // An empty sheet still has cell elements, five repeated blanks and one with an empty
    // paragraph. It must count as empty because no cell holds text, not because there are no
    // cells.
    if (s.columns == 0) {
      row = "<table:table-cell table:number-columns-repeated=\"5\"/><table:table-cell><text:p/></table:table-cell>";
    }
    const std::string shapes =
        s.shape ? "<table:shapes><draw:frame svg:width=\"2cm\" svg:height=\"1cm\"><draw:text-box/></draw:frame></table:shapes>"
                : "";
    tables += "<table:table table:name=\"" + s.name + "\" table:style-name=\"ta" + n + "\"" +
              (s.noPrint ? " table:print=\"false\"" : "") + ">" + shapes + columns + "<table:table-row>" + row +
              "</table:table-row></table:table>";
  }
  // The XML declaration must be the very first characters, so the literal starts right behind its
  // parenthesis. The settings section is included so that Read() can check it was taken out.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:settings><config:config-item-set xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" config:name="ooo:view-settings"/></office:settings>
<office:automatic-styles>)" +
         styles + "</office:automatic-styles><office:master-styles>" + masters +
         "</office:master-styles><office:body><office:spreadsheet>" + tables +
         "</office:spreadsheet></office:body></office:document>";
}

// What one sheet's document says about how it prints.
struct Printed {
  // The fields below are overwritten by each visible sheet and so describe the last one. They say
  // something definite when this list has a single entry, which the callers check.
  std::vector<std::string> shown; // sheets left visible
  std::string scaleX;
  // True when scale-to, scale-to-Y or scale-to-pages is present, each of which would compete with
  // the scale to one page across.
  bool otherScale = false;
  std::string orientation;
  double width = 0;
  double height = 0;
};

// Checks the document with xmllint, then reads the print settings by going from each table to its
// style, master page and page layout.
Printed Read(const std::string& document, const fs::path& dir)
{
  WriteBytes(dir / "sheet.fods", document);
  EXPECT_EQ(XmllintErrors(dir / "sheet.fods"), "");
  pugi::xml_document xml;
  EXPECT_TRUE(xml.load_string(document.c_str()));
  Printed p;
  // Finds an element by its style name, for example //style:style[@style:name='ta0']. If nothing
  // matches, pugixml gives a null node whose children and attributes read as empty, so a broken
  // chain shows up as failed expectations and not as a crash.
  auto style = [&](const std::string& element, const std::string& name) {
    return xml.select_node(("//" + element + "[@style:name='" + name + "']").c_str()).node();
  };
  for (const auto& t : xml.select_nodes("//table:table")) {
    const pugi::xml_node ts = style("style:style", t.node().attribute("table:style-name").value());
    // A table without the display attribute reads as an empty string and so counts as visible;
    // just the literal "false" hides it.
    if (std::string(ts.child("style:table-properties").attribute("table:display").value()) == "false") {
      continue;
    }
    p.shown.push_back(t.node().attribute("table:name").value());
    const pugi::xml_node master = style("style:master-page", ts.attribute("style:master-page-name").value());
    const pugi::xml_node props =
        style("style:page-layout", master.attribute("style:page-layout-name").value()).child("style:page-layout-properties");
    p.scaleX = props.attribute("style:scale-to-X").value();
    p.otherScale = props.attribute("style:scale-to") || props.attribute("style:scale-to-Y") ||
                   props.attribute("style:scale-to-pages");
    p.orientation = props.attribute("style:print-orientation").value();
    // atof stops at the unit, so "29.7cm" gives 29.7. Width and height are compared with each
    // other and nothing else, which works as long as both use the same unit.
    p.width = std::atof(props.attribute("fo:page-width").value());
    p.height = std::atof(props.attribute("fo:page-height").value());
  }
  EXPECT_FALSE(xml.child("office:document").child("office:settings"));
  return p;
}

TEST(PrintableSheets, EachVisiblePrintableNonEmptySheetAloneOnePageWide)
{
  // The orientation depends on the page breaks across. At 64 pt a column, 728 pt hold 11 whole
  // columns: 22 columns fill two pages with one break, and 40 split into 11, 11, 11 and 7. At 13
  // cm one column fits into 25.7 cm, so three columns make two breaks and turn upright, while two
  // make one and stay.
  struct Row {
    const char* name;
    std::vector<Sheet> sheets;
    std::vector<std::string> printed; // in order
    std::vector<std::string> orientation;
  } rows[] = {
      {"three sheets", {{"一"}, {"二"}, {"三"}}, {"一", "二", "三"}, {"portrait", "portrait", "portrait"}},
      {"hidden, not printable and empty sheets left out",
       {{"a"}, {"hidden", 1, true}, {"noprint", 1, false, true}, {"empty", 0}, {"b"}},
       {"a", "b"},
       {"portrait", "portrait"}},
      {"a drawing alone prints", {{"drawing", 0, false, false, true}}, {"drawing"}, {"portrait"}},
      {"nothing prints", {{"hidden", 1, true}, {"empty", 0}}, {}, {}},
      // 40 columns of 64 pt on landscape A4 (728 pt to print on) need four pages across:
      // three breaks, so the sheet prints upright.
      {"40 columns on landscape turn upright", {{"wide", 40, false, false, false, true}}, {"wide"}, {"portrait"}},
      // 22 columns need two pages across: one break keeps the page's own orientation.
      {"22 columns stay landscape", {{"mid", 22, false, false, false, true}}, {"mid"}, {"landscape"}},
      // 13 cm columns on landscape A4 (25.7 cm to print on) go one to a page.
      {"three wide columns", {{"cm", 3, false, false, false, true, "13cm"}}, {"cm"}, {"portrait"}},
      {"two wide columns", {{"cm", 2, false, false, false, true, "13cm"}}, {"cm"}, {"landscape"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto sheets = PrintableSheets(Workbook(row.sheets));
    // The loop indexes the expected lists by the position of the result, so a different count has
    // to stop the test here.
    ASSERT_EQ(sheets.size(), row.printed.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      SCOPED_TRACE(row.printed[i]);
      EXPECT_EQ(sheets[i].name, row.printed[i]);
      const Printed p = Read(sheets[i].document, dir.path());
      // Each document keeps exactly its own sheet visible. One page across is then asked for by
      // scale-to-X of 1 with no other scale beside it.
      EXPECT_EQ(p.shown, std::vector<std::string>{row.printed[i]});
      EXPECT_EQ(p.scaleX, "1");
      EXPECT_FALSE(p.otherScale);
      EXPECT_EQ(p.orientation, row.orientation[i]);
      // The page size has to be swapped along with the orientation attribute. A portrait sheet
      // that still measured 29.7 by 21 cm would fail here.
      EXPECT_EQ(p.width < p.height, row.orientation[i] == "portrait") << p.width << " x " << p.height;
    }
  }
  // Input that is no workbook throws, while the row "nothing prints" above returns an empty list.
  // Callers can tell the two apart.
  EXPECT_THROW(PrintableSheets("<office:document/>"), std::runtime_error);
  EXPECT_THROW(PrintableSheets("not xml"), std::runtime_error);
}

// The workbook route: LibreOffice writes the workbook as flat ODF (scripted here), then one
// start exports each sheet's workbook.
struct WorkbookRig {
  // Serves both starts of the workbook route. The string is taken by value and moved into the rig,
  // since the callback reads it later, during the run.
  explicit WorkbookRig(std::string flat) : flat_(std::move(flat))
  {
    LibreOfficeSettings s;
    s.soffice = MakeFakeProgram(dir.path());
    s.workDir = dir / "work";
    fs::create_directories(s.workDir);
    runner.pdfFor = [this](const fs::path& input) -> std::optional<std::string> {
      // The extension tells the starts apart. The .xlsx workbook gets the prepared flat ODF as its
      // converted form; the sheet documents of the second start get a "PDF" made of their own
      // bytes.
      if (input.extension() == ".xlsx") {
        return flat_;
      }
      return "%PDF-" + ReadBytes(input);
    };
    engine.emplace(s, runner);
    ctx.emplace(OfficeContext{*engine, &prompts, [](std::string_view) {}});
    tempDir = fs::path(GetTempDir()).parent_path();
  }
  std::string flat_;
  TempDir dir;
  ScopedTmpdir tmpdir{dir / "tmproot"};
  fs::path tempDir;
  ScriptedRunner runner;
  FakePrompts prompts;
  std::optional<LibreOffice> engine;
  std::optional<OfficeContext> ctx;
};

std::vector<std::string> Split(const std::string& list)
{
  std::vector<std::string> out;
  std::size_t start = 0;
  // The condition does not change inside the loop and just keeps an empty list from giving one
  // empty item; the break ends the loop. For "a;b" the first pass takes "a" and moves the start to
  // 2, the second finds no semicolon and takes "b". The count is then huge, and substr cuts it to
  // what is left.
  while (!list.empty()) {
    const std::size_t end = list.find(';', start);
    out.push_back(list.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return out;
}

TEST(ExcelWorkbookToPdf, OnePdfPerPrintedSheetInSheetOrder)
{
  // The hidden sheet stands between the two that print, so the check covers leaving one out as
  // well as keeping the order.
  WorkbookRig rig(Workbook({{"报价表"}, {"hidden", 1, true}, {"明细"}, {"empty", 0}}));
  const fs::path workbook = rig.dir / "w.xlsx";
  WriteBytes(workbook, "workbook bytes");
  std::string list;
  EXPECT_EQ(ExcelWorkbookToPdf(*rig.ctx, workbook, list), 0);
  const auto pdfs = Split(list);
  ASSERT_EQ(pdfs.size(), 2u) << list;
  EXPECT_EQ(list, pdfs[0] + ";" + pdfs[1]);
  const std::vector<std::string> expected[] = {{"报价表"}, {"明细"}};
  for (std::size_t i = 0; i < pdfs.size(); ++i) {
    EXPECT_EQ(fs::path(pdfs[i]).parent_path(), rig.tempDir);
    EXPECT_EQ(fs::path(pdfs[i]).extension(), ".pdf");
    const std::string bytes = ReadBytes(pdfs[i]);
    ASSERT_EQ(bytes.substr(0, 5), "%PDF-");
    // Behind the 5 characters of "%PDF-" lies the document that was exported, so reading it back
    // shows which sheet this list entry belongs to.
    EXPECT_EQ(Read(bytes.substr(5), rig.dir.path()).shown, expected[i]);
  }
  // One start reads the workbook, one exports every sheet.
  ASSERT_EQ(rig.runner.calls.size(), 2u);
  EXPECT_EQ(rig.runner.calls[0].format, "fods");
  EXPECT_EQ(rig.runner.calls[1].format, "pdf");
  // Both sheets go into the same start as two inputs, so the number of starts does not grow with
  // the number of sheets.
  EXPECT_EQ(rig.runner.calls[1].inputs.size(), 2u);
  EXPECT_EQ(ReadBytes(workbook), "workbook bytes");
  // Only the PDFs are left in the temporary folder.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(rig.tempDir)) {
    EXPECT_EQ(e.path().extension(), ".pdf") << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST(ExcelWorkbookToPdf, NothingPrintableGivesOneAndNoList)
{
  WorkbookRig rig(Workbook({{"hidden", 1, true}, {"empty", 0}}));
  const fs::path workbook = rig.dir / "w.xlsx";
  WriteBytes(workbook, "workbook bytes");
  // Filled beforehand to prove that the routine clears the list even when it has nothing to put
  // in.
  std::string list = "left over";
  EXPECT_EQ(ExcelWorkbookToPdf(*rig.ctx, workbook, list), 1);
  EXPECT_EQ(list, "");
  EXPECT_EQ(rig.runner.calls.size(), 1u) << "nothing to export, nothing started";
  EXPECT_TRUE(fs::is_empty(rig.tempDir));
}

} // namespace
} // namespace corvane::office
