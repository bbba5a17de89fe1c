/*
 * Drives the Word-like document calls and the office session behind them, and checks what they
 * leave. Documents are built by typing, replacing and inserting; their flat ODF is then linted and
 * parsed again, so that formatting is checked in the written XML and text through the calls. A
 * scripted runner stands in for the converter and records its starts, which lets tests count
 * conversions; the caption test alone runs real child processes. Each test owns its directories
 * and session, so no state passes between tests.
 */
#include "platform/office/worddocument.h"
#include "platform/office/officeconvert.h"

#include "core/files.h"
#include "core/process.h"

#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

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

// A session on a scripted converter in a directory of its own. The members are built in the order
// declared and destroyed in reverse, so the session goes first, while the runner and the
// directories it was given still exist. Keep `session` last and `dir` first.
struct Rig {
  Rig()
  {
    LibreOfficeSettings s;
    s.soffice = MakeFakeProgram(dir.path());
    s.workDir = dir / "work";
    fs::create_directories(s.workDir);
    // The session can only be made here, once the settings name a program and a work directory
    // that exist; hence the optional, which is filled for the whole life of the rig.
    session.emplace(s, runner);
  }
  TempDir dir;
  ScopedTmpdir tmpdir{dir / "tmproot"};
  ScriptedRunner runner;
  std::optional<OfficeSession> session;
};

// The document's flat ODF as another reader sees it: written to a file xmllint reads, then
// parsed again.
struct Flat {
  // Keeps the lint result instead of asserting on it, so a test checks `lint` first and then
  // relies on the tree. parse_ws_pcdata keeps text nodes made of blanks alone, which pugixml drops
  // by default and which count as text here.
  explicit Flat(const WordDocument& doc, const fs::path& dir)
  {
    const fs::path file = dir / "doc.fodt";
    WriteBytes(file, doc.flatText());
    lint = XmllintErrors(file);
    xml.load_string(doc.flatText().c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
  }
  std::vector<pugi::xml_node> paragraphs() const
  {
    std::vector<pugi::xml_node> out;
    // The descendant axis also finds paragraphs inside table cells and inside other elements, so
    // an index into this list counts those too, not just the top-level paragraphs.
    for (const auto& x : xml.select_nodes("//office:text//*[self::text:p or self::text:h]")) {
      out.push_back(x.node());
    }
    return out;
  }
  pugi::xml_node style(const std::string& name) const
  {
    return xml.select_node(("//style:style[@style:name='" + name + "']").c_str()).node();
  }
  // An attribute of a paragraph's style, or of the style it is based on.
  std::string paragraphProperty(pugi::xml_node p, const char* element, const char* attribute) const
  {
    // Climbs from the paragraph's own style through its parents and stops at the first that has a
    // value. An absent attribute reads as empty and counts as not set; a style that isn't found
    // gives an empty parent name, which ends the loop with an empty result. An empty result
    // therefore means that no style in the chain sets the property.
    for (std::string name = p.attribute("text:style-name").value(); !name.empty();) {
      const pugi::xml_node s = style(name);
      const char* v = s.child(element).attribute(attribute).value();
      if (*v != '\0') {
        return v;
      }
      name = s.attribute("style:parent-style-name").value();
    }
    return {};
  }
  std::string spanProperty(pugi::xml_node span, const char* attribute) const
  {
    // Looks only at the span's own style, without climbing to a parent. A weight of "normal" found
    // here was written for the run itself and is not inherited.
    return style(span.attribute("text:style-name").value()).child("style:text-properties").attribute(attribute).value();
  }
  std::string lint;
  pugi::xml_document xml;
};

// Paragraphs are counted from 1, so the count is also the number of the last one.
void SelectLast(WordDocument& doc) { doc.Paragraph(doc.ParagraphsCount()).Select(); }

TEST(WordDocumentTyping, TitleHeadingAndTextAsTheSectionDocumentTypesThem)
{
  Rig rig;
  auto doc = WordDocument::Add(*rig.session);
  doc->ClearParagraphAllFormatting();
  // The section title block.
  doc->TypeParagraph();
  // Formatting set from here on goes to the selection, so the new last paragraph has to be
  // selected before it is aligned and given its font.
  SelectLast(*doc);
  doc->Paragraph(doc->ParagraphsCount()).setStyle(wdStyleBodyText);
  doc->setAlignment(wdAlignParagraphCenter);
  doc->setFontName("宋体");
  doc->setFontSize(22);
  doc->setBold(1);
  doc->TypeText("第一章 投标函");
  doc->TypeParagraph();
  doc->Paragraph(doc->ParagraphsCount()).setStyle(wdStyleBodyText);
  SelectLast(*doc);
  // The formatting of the title would otherwise carry on into the next paragraphs, so alignment,
  // weight and size are each set back explicitly.
  doc->setAlignment(wdAlignParagraphLeft);
  doc->setBold(0);
  doc->setFontSize(12);
  // A text item, with blanks, a tab and a line of its own.
  doc->TypeParagraph();
  SelectLast(*doc);
  doc->setAlignment(wdAlignParagraphJustify);
  // The line end \r\n counts as one break and splits the text into two paragraphs. The leading
  // blank, the double blank and the tab have to survive as typed.
  doc->TypeText(" 甲  乙\t丙\r\n第二行");
  // One paragraph at the start, three more from TypeParagraph and one from the line end in the
  // typed text: 1 + 3 + 1 = 5. The title is the second, an empty line the third, and the text
  // fills the fourth and fifth.
  EXPECT_EQ(doc->ParagraphsCount(), 5);
  EXPECT_EQ(doc->Paragraph(2).Text(), "第一章 投标函");
  EXPECT_EQ(doc->Paragraph(4).Text(), " 甲  乙\t丙");
  EXPECT_EQ(doc->Paragraph(5).Text(), "第二行");

  const Flat flat(*doc, rig.dir.path());
  ASSERT_EQ(flat.lint, "");
  const auto ps = flat.paragraphs();
  ASSERT_EQ(ps.size(), 5u);
  // The list of paragraphs counts from 0 and the document from 1, so ps[1] is Paragraph(2), the
  // title.
  EXPECT_EQ(flat.paragraphProperty(ps[1], "style:paragraph-properties", "fo:text-align"), "center");
  const pugi::xml_node title = ps[1].child("text:span");
  EXPECT_EQ(flat.spanProperty(title, "fo:font-size"), "22.00pt");
  EXPECT_EQ(flat.spanProperty(title, "fo:font-weight"), "bold");
  EXPECT_EQ(flat.spanProperty(title, "fo:font-family"), "宋体");
  // The body-text style is the paragraph's base; its own alignment sits on top.
  EXPECT_EQ(flat.style(ps[1].attribute("text:style-name").value()).attribute("style:parent-style-name").value(),
            std::string("Text_20_body"));
  // Left alignment is written as "start", the ODF word for the side where a line begins. This
  // paragraph is empty, so its alignment has to be kept without any run of text.
  EXPECT_EQ(flat.paragraphProperty(ps[2], "style:paragraph-properties", "fo:text-align"), "start");
  EXPECT_EQ(flat.paragraphProperty(ps[3], "style:paragraph-properties", "fo:text-align"), "justify");
  const pugi::xml_node text = ps[3].child("text:span");
  EXPECT_EQ(flat.spanProperty(text, "fo:font-size"), "12.00pt");
  // Turning bold off writes the weight "normal" on the run rather than leaving the attribute out,
  // so it also overrides a bold base style.
  EXPECT_EQ(flat.spanProperty(text, "fo:font-weight"), "normal");
  // Blanks that ODF would collapse are written as text:s; the tab as text:tab.
  EXPECT_TRUE(text.child("text:s"));
  EXPECT_TRUE(text.child("text:tab"));
  // The next line is a paragraph of its own with the same formatting.
  EXPECT_EQ(flat.paragraphProperty(ps[4], "style:paragraph-properties", "fo:text-align"), "justify");
}

// A paragraph "项目：{XM" + bold "MC}，再见{XMMC}": the first placeholder runs over two runs.
std::unique_ptr<WordDocument> SplitPlaceholderDocument(OfficeSession& session)
{
  // The second placeholder lies wholly within the bold run, so one search meets both cases: a
  // match that crosses a run boundary and one that doesn't.
  auto doc = WordDocument::Add(session);
  doc->setBold(0);
  doc->TypeText("项目：{XM");
  doc->setBold(1);
  doc->TypeText("MC}，再见{XMMC}");
  return doc;
}

TEST(WordDocumentFind, ReplacesEveryOccurrenceLiterallyAcrossRuns)
{
  // Longer than the 255 characters that Word's own replace dialog takes, to show that the value
  // isn't cut or refused.
  const std::string longName(300, 'N');
  struct Row {
    const char* name;
    std::string value;
    // False where blanks, a tab or a line feed are written as elements of their own: these divide
    // the text of the span, and its first text node then holds only the beginning of the value.
    bool plain; // the value is one run of ordinary characters
  } rows[] = {
      {"ampersand", "A&B", true},
      {"less-than", "<x>", true},
      {"word's paragraph code", "^p^t^&", true},
      {"300 characters", longName, true},
      {"Chinese", "某某医院采购项目", true},
      {"double blank", "甲  乙", false},
      {"tab and line feed", "a\tb\nc", false},
      {"the placeholder itself", "{XMMC}", true},
      {"empty", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    auto doc = SplitPlaceholderDocument(*rig.session);
    // Two matches are counted in every row. For the value "{XMMC}" this also shows that replaced
    // text isn't searched again: a search that went back over it would find the placeholder
    // without end. Codes such as ^p, which Word's replace would interpret, go in as ordinary
    // characters.
    EXPECT_EQ(doc->Paragraph(1).FindReplaceAll("{XMMC}", row.value), 2);
    EXPECT_EQ(doc->Paragraph(1).Text(), "项目：" + row.value + "，再见" + row.value);
    const Flat flat(*doc, rig.dir.path());
    ASSERT_EQ(flat.lint, "");
    const pugi::xml_node first = flat.paragraphs().at(0).child("text:span");
    // The value takes the formatting of the run where the placeholder began (not bold).
    EXPECT_EQ(flat.spanProperty(first, "fo:font-weight"), "normal");
    if (row.plain) {
      // The value joins the text before it in one run: "项目：" and "A&B" are read back as the single
      // text "项目：A&B". The rest, "，再见", is bold and so has to start in another span.
      EXPECT_EQ(std::string(first.child_value()), "项目：" + row.value);
    }
  }
}

TEST(WordDocumentFind, TouchesNothingElse)
{
  Rig rig;
  auto doc = SplitPlaceholderDocument(*rig.session);
  doc->TypeParagraph();
  doc->TypeText("{XMMC} 第二段");
  // The whole flat ODF is compared, not just the text, so a search without a match may not even
  // split a run or add a style.
  const std::string before = doc->flatText();
  EXPECT_EQ(doc->Paragraph(1).FindReplaceAll("{XMBH}", "x"), 0);
  EXPECT_EQ(doc->Paragraph(1).FindReplaceAll("{xmmc}", "x"), 0) << "placeholders are matched as written";
  EXPECT_EQ(doc->flatText(), before);
  // An empty search text raises instead of matching everywhere or returning 0.
  EXPECT_THROW(doc->Paragraph(1).FindReplaceAll("", "x"), AutomationError);
  // Replacing in the first paragraph leaves the second one alone.
  EXPECT_EQ(doc->Paragraph(1).FindReplaceAll("{XMMC}", "名"), 2);
  // The second paragraph holds the same placeholder, so this shows that the search is bounded by
  // the paragraph it was called on. A caller that wants the whole document replaced has to go
  // through its paragraphs.
  EXPECT_EQ(doc->Paragraph(2).Text(), "{XMMC} 第二段");
}

TEST(WordDocumentTables, GridTableWithShadedHeaderAndCellsCountedFromOne)
{
  Rig rig;
  auto doc = WordDocument::Add(*rig.session);
  doc->TypeParagraph();
  doc->setFontName("宋体");
  doc->setFontSize(11);
  doc->setBold(0);
  // Two at this point: the first paragraph and the one typed after it, which is where the table
  // goes.
  const int before = doc->ParagraphsCount();
  WordTable table = doc->AddTable(doc->Paragraph(doc->ParagraphsCount()), 3, 4, 1, 0);
  table.SelectRow(1);
  // Works through the selection: the row selected just before gets the shading in all four of its
  // cells. Without a selection inside a table this call raises, as the table of refused calls
  // further down checks.
  doc->setSelectionCellShading(wdGreyHeaderShading);
  table.Cell(1, 2).setAlignment(wdAlignParagraphCenter);
  table.Cell(1, 2).setVerticalAlignment(wdCellAlignVerticalCenter);
  table.Cell(1, 2).setText("单价&数量");
  // A line feed in a cell becomes a line break within its one paragraph, unlike typed text, where
  // a line end starts a new paragraph. The count of paragraphs below depends on this.
  table.Cell(3, 4).setText("甲\n乙");
  table.Cell(3, 4).setShading(wdGreyHeaderShading);
  // Cell paragraphs count as Word counts them, row by row; the table's paragraph follows it.
  EXPECT_EQ(doc->ParagraphsCount(), before + 12);
  // With `before` at 2, paragraph 1 comes before the table, 2 to 13 are its twelve cells and 14
  // follows it. Cell (1, 2) is then paragraph 2 - 1 + 2 = 3, and cell (3, 4) is 2 - 1 + 12 = 13.
  EXPECT_EQ(doc->Paragraph(before - 1 + 2).Text(), "单价&数量");
  EXPECT_EQ(doc->Paragraph(before - 1 + 12).Text(), "甲\n乙");
  EXPECT_EQ(doc->Paragraph(before + 12).Text(), "");
  // Typing after the row selection goes on after the table.
  doc->TypeParagraph();
  doc->TypeText("表后");
  EXPECT_EQ(doc->Paragraph(doc->ParagraphsCount()).Text(), "表后");

  const Flat flat(*doc, rig.dir.path());
  ASSERT_EQ(flat.lint, "");
  // Rows are taken as direct children of the table, so a row wrapped in a header-rows element
  // would be missed and the count of 3 would fail.
  const auto rows = flat.xml.select_nodes("//table:table/table:table-row");
  ASSERT_EQ(rows.size(), 3u);
  std::vector<pugi::xml_node> cells;
  for (const auto& r : rows) {
    int n = 0;
    for (pugi::xml_node c : r.node().children("table:table-cell")) {
      cells.push_back(c);
      ++n;
    }
    EXPECT_EQ(n, 4);
  }
  auto cellProperty = [&](pugi::xml_node cell, const char* attribute) {
    return std::string(flat.style(cell.attribute("table:style-name").value())
                           .child("style:table-cell-properties")
                           .attribute(attribute)
                           .value());
  };
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    // The cells are listed row by row from 0: the first four are the header, and cell (3, 4) is (3
    // - 1) * 4 + (4 - 1) = 11. All the others must have no background attribute, not a white one.
    const bool grey = i < 4 || i == 11;
    EXPECT_EQ(cellProperty(cells[i], "fo:background-color"), grey ? "#e6e6e6" : "");
    EXPECT_EQ(cellProperty(cells[i], "fo:border"), "0.5pt solid #000000");
    // The cells take the font set at the paragraph the table was added at.
    EXPECT_EQ(flat.paragraphProperty(cells[i].child("text:p"), "style:text-properties", "fo:font-size"), "11.00pt");
  }
  EXPECT_EQ(cellProperty(cells[1], "style:vertical-align"), "middle");
  EXPECT_EQ(flat.paragraphProperty(cells[1].child("text:p"), "style:paragraph-properties", "fo:text-align"), "center");
  // The neighbour of the centred cell has no alignment of its own, which shows that formatting set
  // on one cell isn't shared with others through a common style.
  EXPECT_EQ(flat.paragraphProperty(cells[2].child("text:p"), "style:paragraph-properties", "fo:text-align"), "");
  EXPECT_TRUE(cells[11].child("text:p").child("text:line-break"));
  // Four equal columns across the A4 text width (21 cm less two 2.5 cm margins).
  const pugi::xml_node column = flat.xml.select_node("//table:table/table:table-column").node();
  // Equal columns are written once with a repeat count, so the single column element stands for
  // all four and its style gives the width of each.
  EXPECT_EQ(std::string(column.attribute("table:number-columns-repeated").value()), "4");
  const double width = std::atof(flat.style(column.attribute("table:style-name").value())
                                     .child("style:table-column-properties")
                                     .attribute("style:column-width")
                                     .value());
  // In points: 16 cm / 2.54 * 72 is about 453.54, and a quarter of that about 113.39. atof reads
  // the number and stops at the unit; the tolerance allows for rounding in the written value.
  EXPECT_NEAR(width, 16.0 / 2.54 * 72 / 4, 0.05);
}

TEST(WordDocumentCover, SectionBreakTitleAndDottedTabStop)
{
  Rig rig;
  auto doc = WordDocument::Add(*rig.session);
  doc->TypeText("封面");
  doc->Paragraph(1).Select();
  // Moves from the selected cover paragraph to the end of the document, so the break is inserted
  // after the cover text rather than in place of it.
  doc->EndKey(wdStory);
  doc->InsertBreak(wdSectionBreakNextPage);
  SelectLast(*doc);
  doc->setAlignment(wdAlignParagraphCenter);
  doc->setFontSize(18);
  // Toggling depends on the state before it. Bold is off here and comes on for the title; the
  // second toggle, after the title, finds it still on and turns it off. An extra or missing toggle
  // would reverse every one that follows.
  doc->setBold(wdToggle);
  EXPECT_TRUE(doc->bold());
  doc->TypeText("目  录");
  doc->TypeParagraph();
  SelectLast(*doc);
  doc->setBold(wdToggle);
  EXPECT_FALSE(doc->bold());
  doc->setAlignment(wdAlignParagraphJustify);
  doc->TypeText("一、投标函\t1");
  // Clearing comes first, so that the paragraph ends up with only the stop added next. The
  // position is given in points and is written with two decimals, as 416.00pt.
  doc->ClearTabStops();
  doc->AddTabStop(416, wdAlignTabRight, wdTabLeaderDots);
  EXPECT_EQ(doc->Paragraph(1).Text(), "封面");
  EXPECT_EQ(doc->Paragraph(2).Text(), "目  录");

  const Flat flat(*doc, rig.dir.path());
  ASSERT_EQ(flat.lint, "");
  const auto ps = flat.paragraphs();
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(flat.paragraphProperty(ps[0], "style:paragraph-properties", "fo:break-before"), "");
  // The section break is kept as a page break before the paragraph it creates, the title. The next
  // paragraph is made from the title by TypeParagraph and must not inherit it, or each line would
  // begin a new page.
  EXPECT_EQ(flat.paragraphProperty(ps[1], "style:paragraph-properties", "fo:break-before"), "page");
  EXPECT_EQ(flat.paragraphProperty(ps[2], "style:paragraph-properties", "fo:break-before"), "")
      << "the line after the title starts no page";
  const pugi::xml_node stop =
      flat.style(ps[2].attribute("text:style-name").value()).select_node(".//style:tab-stop").node();
  EXPECT_EQ(std::string(stop.attribute("style:position").value()), "416.00pt");
  EXPECT_EQ(std::string(stop.attribute("style:type").value()), "right");
  EXPECT_EQ(std::string(stop.attribute("style:leader-text").value()), ".");
  EXPECT_EQ(flat.spanProperty(ps[1].child("text:span"), "fo:font-weight"), "bold");
  EXPECT_EQ(flat.spanProperty(ps[2].child("text:span"), "fo:font-weight"), "normal");
}

// The beginning of a PNG up to the end of its header fields: 16 fixed bytes, the size and five
// more bytes, 29 in all. There is no checksum and no image data, so whatever takes this as a
// picture gets the size from the header alone.
std::string PngHead(std::uint32_t width, std::uint32_t height)
{
  // The length is passed explicitly because the text holds zero bytes; without it the string would
  // end at the first of them.
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {width, height}) {
    // PNG numbers have their highest byte first: a width of 2000 is 0x7D0 and is added as 00 00 07
    // D0.
    for (int shift = 24; shift >= 0; shift -= 8) {
      b += static_cast<char>((v >> shift) & 0xFF);
    }
  }
  return b + std::string("\x08\x02\0\0\0", 5);
}

TEST(WordDocumentPictures, EmbeddedAtTheirSizeShrunkToTheTextWidth)
{
  // The A4 text width in points, about 453.54: 21 cm less two margins of 2.5 cm.
  const double textWidth = 16.0 / 2.54 * 72;
  struct Row {
    const char* name;
    std::string bytes;
    double width; // points; 0: refused
    double height;
  } rows[] = {
      {"png wider than the text", PngHead(2000, 1000), textWidth, textWidth / 2},
      {"small png", PngHead(100, 40), 75, 30},
      {"gif", std::string("GIF89a\x50\x00\x28\x00", 10), 60, 30},
      {"bmp", std::string("BM") + std::string(16, '\0') + std::string("\x20\0\0\0\xf0\xff\xff\xff", 8) + "....", 24, 12},
      {"not a picture", "plain text, not a picture", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    auto doc = WordDocument::Add(*rig.session);
    // The name has no extension, so the kind of picture has to be recognised from its bytes.
    const fs::path file = rig.dir / "picture";
    WriteBytes(file, row.bytes);
    if (row.width == 0) {
      EXPECT_THROW(doc->AddPicture(file), AutomationError);
      continue;
    }
    doc->TypeParagraph();
    doc->setAlignment(wdAlignParagraphCenter);
    SelectLast(*doc);
    doc->AddPicture(file, false, true);
    const Flat flat(*doc, rig.dir.path());
    ASSERT_EQ(flat.lint, "");
    const pugi::xml_node frame = flat.paragraphs().back().child("draw:frame");
    ASSERT_TRUE(frame);
    // Anchored as a character, the picture sits in the line of its paragraph and follows the
    // paragraph's alignment.
    EXPECT_STREQ(frame.attribute("text:anchor-type").value(), "as-char");
    EXPECT_NEAR(std::atof(frame.attribute("svg:width").value()), row.width, 0.01);
    EXPECT_NEAR(std::atof(frame.attribute("svg:height").value()), row.height, 0.01);
    // The picture's own bytes, as base64 decodes them.
    WriteBytes(rig.dir / "b64", frame.child("draw:image").child("office:binary-data").child_value());
    // An outside decoder is used, so the encoding is checked against a separate implementation and
    // not against itself. Comparing the bytes also shows that shrinking changes only the displayed
    // size, never the picture data.
    const std::string cmd = "base64 -d '" + (rig.dir / "b64").string() + "' > '" + (rig.dir / "decoded").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadBytes(rig.dir / "decoded"), row.bytes);
  }
}

TEST(WordDocumentCalls, ValuesTheyDoNotTakeRaise)
{
  Rig rig;
  auto doc = WordDocument::Add(*rig.session);
  // A real file with a valid header, so the linked-picture case is refused for its link flag and
  // not because the file is missing.
  WriteBytes(rig.dir / "p.png", PngHead(10, 10));
  WordTable table = doc->AddTable(doc->Paragraph(1), 2, 2);
  struct Row {
    const char* name;
    // Stored as a function so that the call runs inside EXPECT_THROW in the loop below, not while
    // the table is being built. The rows share one document and run in order.
    std::function<void()> call;
  } rows[] = {
      {"paragraph 0", [&] { doc->Paragraph(0); }},
      {"paragraph past the end", [&] { doc->Paragraph(doc->ParagraphsCount() + 1); }},
      {"bold 2", [&] { doc->setBold(2); }},
      {"alignment 4", [&] { doc->setAlignment(4); }},
      {"font size 0", [&] { doc->setFontSize(0); }},
      {"column break", [&] { doc->InsertBreak(1); }},
      {"end of line", [&] { doc->EndKey(5); }},
      {"style -2", [&] { doc->Paragraph(1).setStyle(-2); }},
      {"tab stop kind 3", [&] { doc->AddTabStop(100, 3, 0); }},
      {"word count", [&] { doc->ComputeStatistics(0); }},
      {"information 3", [&] { doc->Information(3); }},
      {"save as format 16", [&] { doc->SaveAs(rig.dir / "x.docx", 16); }},
      {"close saving", [&] { doc->Close(-1); }},
      {"linked picture", [&] { doc->AddPicture(rig.dir / "p.png", true, false); }},
      {"missing picture", [&] { doc->AddPicture(rig.dir / "none.png"); }},
      {"table of no rows", [&] { doc->AddTable(doc->Paragraph(1), 0, 2); }},
      {"autofit table", [&] { doc->AddTable(doc->Paragraph(1), 1, 1, 1, 1); }},
      {"cell (3, 1)", [&] { table.Cell(3, 1); }},
      {"cell (1, 0)", [&] { table.Cell(1, 0); }},
      {"row 3", [&] { table.SelectRow(3); }},
      {"vertical alignment 2", [&] { table.Cell(1, 1).setVerticalAlignment(2); }},
      {"colour -1", [&] { table.Cell(1, 1).setShading(-1); }},
      {"shading outside a table", [&] { doc->EndKey(wdStory); doc->setSelectionCellShading(0); }},
      {"opening a missing file", [&] { WordDocument::Open(*rig.session, rig.dir / "none.doc"); }},
      // (The scripted converter writes "%PDF-" and the source's bytes, which is no flat ODF.)
      {"opening what is imported as no flat ODF", [&] { WordDocument::Open(*rig.session, rig.dir / "p.png"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(row.call(), AutomationError);
  }
  // None of the refused calls may close the document, not even the Close that asks for saving.
  // After a real Close both changing and reading calls raise.
  EXPECT_FALSE(doc->closed());
  doc->Close(wdDoNotSaveChanges);
  EXPECT_THROW(doc->TypeText("x"), AutomationError);
  EXPECT_THROW(doc->ParagraphsCount(), AutomationError);
}

TEST(OfficeSessionPrograms, ServesOfficeIdentifiersAndRefusesWps)
{
  struct Row {
    const char* progId;
    std::optional<OfficeProgram> program;
  } rows[] = {
      {"Word.application", OfficeProgram::WordProcessor},
      {"WORD.APPLICATION", OfficeProgram::WordProcessor},
      {"Excel.Application", OfficeProgram::Spreadsheet},
      {"excel.application", OfficeProgram::Spreadsheet},
      {"PowerPoint.application", OfficeProgram::Presentation},
      {"wps.application", std::nullopt},
      {"ET.Application", std::nullopt},
      {"WPP.application", std::nullopt},
      {"Word.application.8", std::nullopt},
      {"", std::nullopt},
  };
  Rig rig;
  TempDir none;
  ScriptedRunner runner;
  LibreOfficeSettings missing;
  missing.soffice = none / "no-soffice";
  // A session whose program path doesn't exist. It can be built without an error; the lack shows
  // when a program is asked for, even for identifiers that the other session serves.
  OfficeSession without(missing, runner);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.progId);
    if (row.program) {
      // Upper and lower case don't matter, but the rest of the identifier has to match in full:
      // with the version suffix ".8" it is refused, and so is an empty one.
      EXPECT_EQ(rig.session->CreateOleObject(row.progId), *row.program);
    } else {
      EXPECT_THROW(rig.session->CreateOleObject(row.progId), AutomationError);
    }
    EXPECT_THROW(without.CreateOleObject(row.progId), AutomationError) << "no LibreOffice";
  }
  EXPECT_EQ(rig.session->Build(), "16.0");
}

TEST(OfficeSessionPrograms, CountsAndClosesItsDocuments)
{
  Rig rig;
  auto a = WordDocument::Add(*rig.session);
  auto b = WordDocument::Add(*rig.session);
  EXPECT_EQ(rig.session->DocumentsCount(), 2);
  a->Close(0);
  EXPECT_EQ(rig.session->DocumentsCount(), 1);
  // Destroying a document takes it off the session's count just as Close does, so an owner that
  // simply drops it leaves nothing open.
  b.reset();
  EXPECT_EQ(rig.session->DocumentsCount(), 0);
  auto c = WordDocument::Add(*rig.session);
  rig.session->Quit();
  EXPECT_EQ(rig.session->DocumentsCount(), 0);
  // Quit closes documents that are still owned elsewhere. The object stays valid for its owner,
  // but calls such as TypeText raise from then on.
  EXPECT_TRUE(c->closed());
  EXPECT_THROW(c->TypeText("x"), AutomationError);
  // No template to read: nothing was started.
  EXPECT_TRUE(rig.runner.calls.empty());
}

TEST(OfficeSessionPrograms, QuitDropsTheProfileAndKeepsTheEngine)
{
  Rig rig;
  LibreOffice& engine = rig.session->engine();
  WriteBytes(rig.dir / "a.fodt", "<x/>");
  ASSERT_TRUE(engine.convert(rig.dir / "a.fodt", rig.dir / "a.pdf", "pdf"));
  // Copied, because the second conversion adds to the runner's list of calls and may move its
  // elements.
  const std::string url = rig.runner.calls.at(0).profileUrl;
  const fs::path profile = url.substr(std::string("file://").size());
  EXPECT_TRUE(fs::is_directory(profile));
  rig.session->Quit();
  EXPECT_FALSE(fs::exists(profile));
  // A context holding the engine still works, on a fresh profile.
  ASSERT_TRUE(engine.convert(rig.dir / "a.fodt", rig.dir / "b.pdf", "pdf"));
  EXPECT_NE(rig.runner.calls.at(1).profileUrl, url);
  EXPECT_EQ(&rig.session->engine(), &engine);
}

bool Running(pid_t pid)
{
  // Signal 0 delivers nothing and only asks whether the process can be signalled. A child that has
  // ended but hasn't been waited for still passes this, hence the look at its state below.
  if (kill(pid, 0) != 0) {
    return false;
  }
  // A zombie has ended.
  const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
  // The line has the form "123 (sleep) S 1 ...". The name in brackets may itself contain brackets
  // or blanks, so the search is for the last closing one; the state letter stands two characters
  // after it.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(OfficeSessionCaption, KillByTheCaptionEndsOnlyThatSessionsChildren)
{
  TempDir dir;
  ScopedTmpdir tmpdir{dir / "tmproot"};
  // A converter that never ends by itself and says who it is.
  const fs::path program = dir / "soffice";
  // exec replaces the shell by sleep under the same process number, so the number in the file name
  // is that of the process that has to be ended. The file also tells the test that the child is
  // running.
  WriteBytes(program, "#!/bin/sh\necho $$ > \"" + (dir / "started-").string() + "$$\"\nexec sleep 60\n");
  fs::permissions(program, fs::perms::owner_all);
  WriteBytes(dir / "a.fodt", "<x/>");
  LibreOfficeSettings s;
  s.soffice = program;
  s.workDir = dir / "work";
  fs::create_directories(s.workDir);
  // Longer than the 60 seconds the child sleeps, so the time limit can't be what ends it.
  s.timeLimit = std::chrono::seconds(90);
  OfficeSession first(s);
  OfficeSession second(s);
  first.setCaption("甲项目.eps");
  second.setCaption("乙项目.eps");
  std::atomic<bool> firstDone = false;
  std::atomic<bool> secondDone = false;
  // `|| true` sets the flag whatever convert returns: it tells only that the call came back, not
  // that it succeeded. The flags are atomic because the test reads the second one while its thread
  // is still running.
  std::thread a([&] { firstDone = first.engine().convert(dir / "a.fodt", dir / "a.pdf", "pdf") || true; });
  auto started = [&] {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().starts_with("started-")) {
        // The process number follows the eight characters of "started-".
        pids.push_back(std::stoi(e.path().filename().string().substr(8)));
      }
    }
    return pids;
  };
  auto waitFor = [&](std::size_t n) {
    // Waits at most 1000 times 10 ms, about ten seconds, and then returns what there is; the
    // caller has to check the number.
    for (int i = 0; i < 1000 && started().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return started();
  };
  // The first child is awaited before the second conversion starts, since the files say only which
  // processes exist, not which session they belong to.
  const auto one = waitFor(1);
  ASSERT_EQ(one.size(), 1u);
  const pid_t firstChild = one.front();
  std::thread b([&] { secondDone = second.engine().convert(dir / "a.fodt", dir / "b.pdf", "pdf") || true; });
  auto two = waitFor(2);
  ASSERT_EQ(two.size(), 2u);
  // A directory is listed in no fixed order, so the second child is the one that differs from the
  // known first.
  const pid_t secondChild = two.front() == firstChild ? two.back() : two.front();

  // The result is false although the child is gone afterwards, so it says nothing about success.
  // What shows the effect is that the conversion returns, letting the thread be joined, and that
  // the process no longer runs.
  EXPECT_FALSE(KillProcessByWindowTitle("甲项目.eps"));
  a.join();
  EXPECT_TRUE(firstDone);
  EXPECT_FALSE(Running(firstChild));
  EXPECT_TRUE(Running(secondChild)) << "another session's child was ended";
  EXPECT_FALSE(secondDone);
  EXPECT_FALSE(KillProcessByWindowTitle("乙项目.eps"));
  b.join();
  EXPECT_FALSE(Running(secondChild));
}

// A PDF of `pages` pages as qpdf reads it (its cross-reference table is rebuilt).
std::string SmallPdf(int pages)
{
  std::string kids;
  std::string objects;
  for (int i = 0; i < pages; ++i) {
    // Objects 1 and 2 are the catalog and the page tree, so the pages are numbered from 3: for two
    // pages the list reads "3 0 R 4 0 R".
    kids += std::to_string(3 + i) + " 0 R ";
    objects += std::to_string(3 + i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n";
  }
  return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[" + kids +
         "]/Count " + std::to_string(pages) + ">>endobj\n" + objects + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

TEST(WordDocumentPages, CountedFromItsPdfWhichAnExportOfTheUnchangedDocumentReuses)
{
  Rig rig;
  int pages = 3;
  std::string given; // the flat ODF LibreOffice was given
  // `pages` and `given` are captured by reference: changing `pages` later changes the next PDF,
  // and `given` holds the source of the latest conversion. Both have to outlive the runner's use
  // of them.
  rig.runner.pdfFor = [&](const fs::path& input) -> std::optional<std::string> {
    given = ReadBytes(input);
    return SmallPdf(pages);
  };
  auto doc = WordDocument::Add(*rig.session);
  doc->TypeText("正文");
  FakePrompts prompts;
  OfficeContext ctx{rig.session->engine(), &prompts, [](std::string_view) {}};
  // The first count converts the document; the second, through Information, and the export after
  // it use the same PDF, so the runner stays at one call.
  EXPECT_EQ(doc->ComputeStatistics(wdStatisticPages), 3);
  EXPECT_EQ(doc->Information(wdNumberOfPagesInDocument), 3);
  ASSERT_EQ(rig.runner.calls.size(), 1u);
  EXPECT_EQ(rig.runner.calls[0].format, "pdf");
  EXPECT_NE(given.find("正文"), std::string::npos);
  fs::path pdf;
  EXPECT_EQ(ExportWordDocToPdf(ctx, *doc, pdf), 0);
  EXPECT_EQ(rig.runner.calls.size(), 1u) << "the unchanged document was exported again";
  EXPECT_EQ(pdf.extension(), ".tmp");
  EXPECT_EQ(PdfPageCount(pdf), 3);
  // A change makes a new PDF, for the count and for the export.
  pages = 4;
  doc->TypeParagraph();
  doc->TypeText("第二段");
  fs::path second;
  EXPECT_EQ(ExportWordDocToPdf(ctx, *doc, second), 0);
  EXPECT_EQ(rig.runner.calls.size(), 2u);
  EXPECT_NE(given.find("第二段"), std::string::npos);
  EXPECT_EQ(PdfPageCount(second), 4);
  // The reuse goes one way only: the export made its own PDF as the second call, and counting the
  // changed document afterwards needs a third.
  EXPECT_EQ(doc->ComputeStatistics(wdStatisticPages), 4);
  EXPECT_EQ(rig.runner.calls.size(), 3u);
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{});
  // The count's PDF goes with the document.
  doc->Close(0);
  std::size_t left = 0;
  for (const auto& e : fs::directory_iterator(fs::path(GetTempDir()).parent_path())) {
    (void)e;
    ++left;
  }
  EXPECT_EQ(left, 2u) << "only the two exported PDFs stay";

  // No PDF: the count raises, the export shows its message and ends the command.
  auto failing = WordDocument::Add(*rig.session);
  // An empty optional stands for a conversion that leaves no PDF. The document is new, so there is
  // no earlier PDF to answer from.
  rig.runner.pdfFor = [](const fs::path&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_THROW(failing->ComputeStatistics(wdStatisticPages), AutomationError);
  fs::path none;
  EXPECT_THROW(ExportWordDocToPdf(ctx, *failing, none), SilentAbort);
  // The output path is left untouched on failure, so a caller can't take it for a finished file.
  EXPECT_EQ(none, fs::path());
  // Exactly one message in the whole test: the failed count only raises, and the export alone
  // shows something before it ends the command.
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{std::string(kCannotExportMessage)});
}

// A template as LibreOffice imports one: its first paragraph starts the page style "Wide".
constexpr const char* kImported = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="P1" style:family="paragraph" style:parent-style-name="Standard" style:master-page-name="Wide">
   <style:paragraph-properties fo:text-align="center"/></style:style>
  <style:page-layout style:name="L"><style:page-layout-properties fo:page-width="21cm" fo:page-height="14.8cm"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Wide" style:page-layout-name="L"/></office:master-styles>
 <office:body><office:text>
  <text:p text:style-name="P1">模板 <text:span>正文</text:span></text:p>
 </office:text></office:body>
</office:document>
)";

// The page style the first paragraph of the document starts, through its automatic style.
std::string FirstPageStyle(const WordDocument& doc, const fs::path& dir)
{
  // Only the style named by the paragraph is examined, not its parents, so a page style kept just
  // on a base style would read as empty here.
  const Flat flat(doc, dir);
  EXPECT_EQ(flat.lint, "");
  const pugi::xml_node p = flat.paragraphs().at(0);
  return flat.style(p.attribute("text:style-name").value()).attribute("style:master-page-name").value();
}

TEST(WordDocumentTemplates, ThePageStyleOfTheFirstParagraphStays)
{
  Rig rig;
  // The runner answers every conversion with this same text, so what the .doc file holds doesn't
  // matter; it only has to exist.
  rig.runner.pdfFor = [](const fs::path&) -> std::optional<std::string> { return std::string(kImported); };
  WriteBytes(rig.dir / "kwd.doc", "a Word file");
  struct Row {
    const char* name;
    std::function<void(WordDocument&)> call;
  } rows[] = {
      {"as opened", [](WordDocument&) {}},
      {"cleared formatting", [](WordDocument& d) { d.ClearParagraphAllFormatting(); }},
      {"body text style", [](WordDocument& d) { d.Paragraph(1).setStyle(wdStyleBodyText); }},
      {"aligned and typed", [](WordDocument& d) {
         d.Paragraph(1).Select();
         d.setAlignment(wdAlignParagraphJustify);
         d.TypeText("新");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto opened = WordDocument::Open(*rig.session, rig.dir / "kwd.doc");
    // The text is put together from the part directly in the paragraph and the part in its span,
    // with the blank between them kept.
    EXPECT_EQ(opened->Paragraph(1).Text(), "模板 正文");
    row.call(*opened);
    EXPECT_EQ(FirstPageStyle(*opened, rig.dir.path()), "Wide");
  }
  // A new document on the template: its contents stay behind, its first page style comes along.
  auto added = WordDocument::Add(*rig.session, rig.dir / "kwd.doc");
  // Unlike Open, Add takes only the page setup: one empty paragraph, without the text of the
  // template.
  EXPECT_EQ(added->ParagraphsCount(), 1);
  EXPECT_EQ(added->Paragraph(1).Text(), "");
  EXPECT_EQ(FirstPageStyle(*added, rig.dir.path()), "Wide");
  // Typing on starts no page of its own.
  added->TypeParagraph();
  const Flat flat(*added, rig.dir.path());
  EXPECT_EQ(flat.style(flat.paragraphs().at(1).attribute("text:style-name").value())
                .attribute("style:master-page-name")
                .value(),
            std::string());
  // The template was converted once for the session.
  auto again = WordDocument::Add(*rig.session, rig.dir / "kwd.doc");
  // Four rows opened the file with a conversion each, and the two Adds share one more: 4 + 1 = 5.
  // Open doesn't reuse an earlier result, while Add remembers the template.
  EXPECT_EQ(rig.runner.calls.size(), std::size(rows) + 1);
}

} // namespace
} // namespace corvane::office

namespace corvane::office {
namespace {

// A runner whose batches of more than one document crash when `crashBatches` is set, and
// that writes no PDF for sources holding "bad".
class BatchRunner : public testing::ScriptedRunner {
public:
  bool crashBatches = false;
  RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override
  {
    const auto call = testing::ParseConvertCall(argv);
    // Set anew for each start, before the base class plays it out. A batch of three is reported as
    // ended by a signal, while a later start with a single input exits normally, so trying one by
    // one can succeed.
    outcome = {crashBatches && call.inputs.size() > 1 ? RunStatus::Signalled : RunStatus::Exited, 0, ""};
    return ScriptedRunner::run(argv, limit);
  }
};

TEST(OfficeSessionQueue, OneStartForTheQueueAndOneByOneAfterAFailedStart)
{
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "the batch crashes" : "the batch runs");
    TempDir dir;
    ScopedTmpdir tmpdir{dir / "tmproot"};
    BatchRunner runner;
    runner.crashBatches = crash;
    runner.pdfFor = [](const fs::path& input) -> std::optional<std::string> {
      const std::string bytes = ReadBytes(input);
      if (bytes.find("bad") != std::string::npos)
        return std::nullopt;
      return "%PDF-" + bytes;
    };
    LibreOfficeSettings s;
    s.soffice = MakeFakeProgram(dir.path());
    s.workDir = dir / "work";
    fs::create_directories(s.workDir);
    OfficeSession session(s, runner);
    std::vector<fs::path> pdfs;
    for (const char* text : {"one", "bad", "three"}) {
      WriteBytes(dir / (std::string(text) + ".fodt"), text);
      pdfs.push_back(dir / (std::string(text) + ".pdf"));
      // Queuing only records the pair of source and target; the count of runner calls below shows
      // that nothing is started until convertQueued.
      session.queuePdf({dir / (std::string(text) + ".fodt"), pdfs.back()});
    }
    EXPECT_EQ(session.queuedPdfs(), 3u);
    // One result for each queued document, in the order of queuing. The queue is emptied even when
    // some fail, so a caller who wants to try again has to queue them once more.
    const std::vector<bool> done = session.convertQueued();
    EXPECT_EQ(session.queuedPdfs(), 0u);
    if (!crash) {
      // One bad source doesn't spoil the rest of a batch that ran to its end: each result depends
      // on its own PDF.
      EXPECT_EQ(done, (std::vector<bool>{true, false, true}));
      EXPECT_EQ(runner.calls.size(), 1u);
    } else {
      // Tried again in order up to the first that fails; the rest are not tried.
      EXPECT_EQ(done, (std::vector<bool>{true, false, false}));
      ASSERT_EQ(runner.calls.size(), 3u);
      EXPECT_EQ(runner.calls[1].inputs.size(), 1u);
      EXPECT_EQ(runner.calls[2].inputs.size(), 1u);
    }
    EXPECT_EQ(ReadBytes(pdfs[0]), "%PDF-one");
    EXPECT_TRUE(session.convertQueued().empty());
    EXPECT_EQ(runner.calls.size(), crash ? 3u : 1u); // an empty queue starts nothing
  }
}

TEST(OfficeSessionQueue, AFlatTemplateIsReadWithoutAStart)
{
  Rig rig;
  WriteBytes(rig.dir / "kwd.fodt", kImported);
  // A .fodt file is already flat ODF, so its text is returned unchanged, where a .doc template has
  // to be converted first.
  EXPECT_EQ(rig.session->pageSetupSource(rig.dir / "kwd.fodt"), kImported);
  // A missing template gives an empty text here and doesn't raise, unlike opening a missing
  // document.
  EXPECT_EQ(rig.session->pageSetupSource(rig.dir / "none.fodt"), "");
  EXPECT_TRUE(rig.runner.calls.empty());
}

} // namespace
} // namespace corvane::office
