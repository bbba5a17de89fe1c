// The drawn pages: contents, covers, page numbers with the watermark and the bookmarks, read
// back by pdftotext, pdfinfo and qpdf --json; the section entries and their labels.

#include "platform/pdflib/pdflib.h"

#include "core/files.h"
#include "pdffixtures.h"
#include "support/testdirs.h"

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace corvane::testing {
namespace {

using namespace corvane::pdflib;

// Start pages count from 0: the contents print startPage + 1, and an entry with -1 gets no
// bookmark. The ID matters only to eraseFirstWithId, so most callers leave it empty.
SectionEntry Entry(std::int32_t key, std::int32_t level, std::int32_t kind, std::int32_t number,
                   std::int32_t orderNumber, const std::string& title, std::int32_t startPage, const std::string& id = "")
{
  SectionEntry e;
  e.orderKey = key;
  e.level = level;
  e.kind = kind;
  e.number = number;
  e.orderNumber = orderNumber;
  e.title = title;
  e.startPage = startPage;
  e.id = id;
  return e;
}

// The non-empty lines of a text, each squeezed, with the leading blanks they had.
struct Line {
  std::string text;
  std::size_t lead = 0;
};
std::vector<Line> Lines(const std::string& text)
{
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string raw; std::getline(in, raw);) {
    const std::string squeezed = Squeezed(raw);
    // Blank lines are dropped before the lead is taken, as a line of spaces alone would give npos
    // instead of a count.
    if (!squeezed.empty())
      lines.push_back({squeezed, raw.find_first_not_of(' ')});
  }
  return lines;
}

TEST(SectionEntry, LabelsAndIndents)
{
  struct Row {
    std::int32_t level, kind, number, orderNumber;
    const char* title;
    const char* label;
    int indent;
  };
  // Kind 0 is labelled by number and kind 1 by orderNumber, which is why most rows give the two
  // different values. Level 0 writes Chinese numerals for both kinds, level 1 puts them in
  // brackets for kind 0 only, and the other levels use digits. At level 0 the number 35 has no
  // numeral, so the title stands alone. Indents for levels -1 to 3 are 0, 0, 3, 7 and 11.
  const Row rows[] = {
      {-1, 0, 5, 2, "投标函", "5.投标函", 0},        {-1, 1, 5, 2, "第一包", "2.第一包", 0},
      {0, 0, 1, 3, "商务部分", "一、商务部分", 0},   {0, 1, 2, 1, "第一包", "二、第一包", 0},
      {1, 0, 3, 1, "报价表", "（三）报价表", 3},     {1, 1, 3, 2, "第二包", "2.第二包", 3},
      {2, 0, 4, 9, "明细", "4.明细", 7},             {2, 1, 4, 9, "第三包", "9.第三包", 7},
      {3, 0, 12, 1, "附表", "12.附表", 11},          {0, 0, 35, 1, "超出编号", "超出编号", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const SectionEntry e = Entry(1, row.level, row.kind, row.number, row.orderNumber, row.title, 0);
    EXPECT_EQ(EntryLabel(e), row.label);
    EXPECT_EQ(EntryIndent(e), row.indent);
  }
}

TEST(SectionEntries, KeyOrderOneEntryPerKey)
{
  SectionEntries entries;
  // Keys go in out of order, and 10 and 20 share the ID B so that the erasure below has two
  // candidates.
  for (std::int32_t key : {30, 10, 20})
    entries.insert(Entry(key, 0, 0, 0, 0, "第" + std::to_string(key) + "节", -1, key == 30 ? "A" : "B"));
  // The refused insert must leave the container as it was; the three titles and the size checked
  // below would show a replaced or added entry.
  EXPECT_THROW(entries.insert(Entry(20, 1, 0, 0, 0, "重复", -1)), DuplicateOrderKey);
  std::vector<std::string> titles;
  for (SectionEntry& e : entries) {
    titles.push_back(e.title);
    e.startPage = 7; // the walk writes through the container
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"第10节", "第20节", "第30节"}));
  EXPECT_EQ(entries.size(), 3u);
  // The first in key order with that ID goes; the other stays.
  EXPECT_TRUE(entries.eraseFirstWithId("B"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.begin()->title, "第20节");
  // The 7 was written during the walk above, so the loop reached the stored entries and not
  // copies.
  EXPECT_EQ(entries.begin()->startPage, 7);
  EXPECT_FALSE(entries.eraseFirstWithId("Z"));
  entries.clear();
  EXPECT_TRUE(entries.empty());
}

// An empty value counts as not set and falls back to the built-in one. The second block shows that
// section and key names match in either case and that blanks around the equals sign are dropped.
// Each SettingsFile ends with its block, so the two settings do not mix.
TEST(PdfSettings, FontAndOwnerPasswordDefaults)
{
  TempDir dir;
  {
    SettingsFile settings(dir.path(), "[pdf]\nfont=\nowner_password=\n");
    EXPECT_EQ(PdfFontFamily(), "AR PL UMing CN");
    EXPECT_EQ(PdfOwnerPassword(), "hwtp7351@qrmk");
  }
  {
    SettingsFile settings(dir.path(), "[PDF]\nFont = WenQuanYi Zen Hei\n");
    EXPECT_EQ(PdfFontFamily(), "WenQuanYi Zen Hei");
  }
}

// Sixty entries of levels -1 to 2, every fifth a package entry, inserted out of key order.
SectionEntries SixtyEntries()
{
  SectionEntries entries;
  for (int i = 0; i < 60; ++i) {
    // The first keys are 1, 38 and 14. A repeated key would make insert throw DuplicateOrderKey.
    const int key = (i * 37) % 61 + 1; // 61 is prime: sixty different keys, out of order
    // Numbers run from 1 to 15, which keeps the level 0 entries within the Chinese numerals, and
    // start pages run up to 118, so the contents print page numbers of one to three digits.
    entries.insert(Entry(key, i % 4 - 1, i % 5 == 3 ? 1 : 0, i / 4 + 1, i % 3 + 1,
                         "第" + std::to_string(i) + "项投标内容", i * 2));
  }
  return entries;
}

TEST(QP_CreateFengMian, SixtyEntriesOverSeveralPages)
{
  TempDir dir;
  const SectionEntries entries = SixtyEntries();
  const fs::path out = dir / "contents.pdf";
  int pages = 0;
  ASSERT_EQ(QP_CreateFengMian(1, out, entries, &pages), PdfOk);
  EXPECT_TRUE(QpdfCheckClean(out));
  // With a single page the test would say nothing about how entries carry over a page break.
  ASSERT_GE(pages, 2);
  EXPECT_EQ(PdfinfoPages(out), pages);
  // The heading is expected once, at the very start, so a heading repeated on later pages would
  // fail the comparison. The entries follow in key order, the order in which the container is
  // walked.
  std::vector<std::string> expected{"目 录"};
  std::vector<std::int32_t> levels;
  for (const SectionEntry& e : entries) {
    expected.push_back(EntryLabel(e) + " " + std::to_string(e.startPage + 1));
    levels.push_back(e.level);
  }
  std::vector<std::string> read;
  std::map<std::int32_t, std::vector<std::size_t>> leadByLevel;
  for (int page = 1; page <= pages; ++page) {
    for (const Line& line : Lines(PageText(out, page, "-layout"))) {
      if (read.size() >= 1 && read.size() <= levels.size())
        leadByLevel[levels[read.size() - 1]].push_back(line.lead);
      read.push_back(line.text);
    }
  }
  EXPECT_EQ(read, expected);
  // Blanks before the label: none at levels -1 and 0, then more with every level.
  auto lead = [&](std::int32_t level) { return *std::min_element(leadByLevel[level].begin(), leadByLevel[level].end()); };
  auto most = [&](std::int32_t level) { return *std::max_element(leadByLevel[level].begin(), leadByLevel[level].end()); };
  // The widest lead of one level is set against the narrowest of the next, so no two lines of
  // different levels may overlap in indent, not just their averages.
  EXPECT_EQ(most(-1), lead(0));
  EXPECT_LT(most(0), lead(1));
  EXPECT_LT(most(1), lead(2));
}

// The words pdftotext -bbox finds, per page, with the page's size as displayed.
struct Word {
  // Coordinates are in points from the top left corner, with y growing downwards, so the foot of a
  // page has the large y values.
  double xMin, yMin, xMax, yMax;
  std::string text;
};
struct BoxPage {
  double width = 0, height = 0;
  std::vector<Word> words;
};
std::vector<BoxPage> Boxes(const fs::path& pdf)
{
  // Positions within the crop box, the part of the page a reader shows.
  const std::string html = Shell("pdftotext -q -cropbox -bbox " + Quoted(pdf) + " -").out;
  std::vector<BoxPage> pages;
  const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::istringstream in(html);
  std::smatch m;
  // This relies on pdftotext writing each page and word element on its own line. A word belongs to
  // the page opened last, and one met before any page is ignored.
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, page)) {
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
    } else if (std::regex_search(line, m, word) && !pages.empty()) {
      pages.back().words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
  }
  return pages;
}

TEST(QP_CreateFengMian, LongTitlesWrapInsideTheTab)
{
  TempDir dir;
  SectionEntries entries;
  std::string title;
  for (int i = 0; i < 9; ++i)
    title += "关于城市道路改造工程投标报价的说明";
  // The title is 9 x 17 = 153 characters, far too long for one line. Level 2 gives the label "3."
  // and start page 41 prints as 42.
  entries.insert(Entry(1, 2, 0, 3, 1, title, 41));
  const fs::path out = dir / "contents.pdf";
  ASSERT_EQ(QP_CreateFengMian(1, out, entries), PdfOk);
  const std::vector<Line> lines = Lines(PageText(out, 1, "-layout"));
  ASSERT_GE(lines.size(), 3u); // the heading and at least two lines of the one entry
  std::string joined;
  for (std::size_t i = 1; i < lines.size(); ++i)
    joined += lines[i].text;
  // Where the lines break is left open: the heading is skipped, the rest is joined and the blanks
  // are removed, so just lost, doubled or reordered characters fail.
  EXPECT_EQ(WithoutBlanks(joined), "3." + title + "42");
  // The page number stands after the last line of a wrapped title, not after its first.
  EXPECT_TRUE(lines.back().text.ends_with(" 42")) << lines.back().text;
  const std::vector<BoxPage> boxes = Boxes(out);
  ASSERT_EQ(boxes.size(), 1u);
  // No word may end to the right of x = 90 + 416 = 506 points, with half a point allowed for
  // rounding.
  for (const Word& w : boxes[0].words)
    EXPECT_LE(w.xMax, 90 + 416 + 0.5) << w.text;
}

TEST(QP_CreateFengMian, NoEntriesGiveTheHeadingAlone)
{
  TempDir dir;
  const fs::path out = dir / "contents.pdf";
  int pages = 0;
  // No entries is a valid input and still gives one page. The page count pointer may be left out,
  // as the call two lines on does.
  ASSERT_EQ(QP_CreateFengMian(1, out, SectionEntries(), &pages), PdfOk);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(Squeezed(PageText(out, 1)), "目 录");
  // A first argument other than 1 is refused before a file is created.
  EXPECT_EQ(QP_CreateFengMian(0, dir / "other.pdf", SectionEntries()), PdfBadArgument);
  EXPECT_FALSE(fs::exists(dir / "other.pdf"));
}

// The package cover prints all seven values, while the common part has no line for BBH and BMC.
const CoverValues kCoverValues = {
    {"XMMC", "城市道路改造工程"}, {"WJMC", "投标文件"},   {"XMBH", "HNZC2026-0158"},
    {"GYSMC", "河南某某建设有限公司"}, {"DLJGMC", "某某招标代理有限公司"}, {"BBH", "B01"},
    {"BMC", "第一标段"},
};

TEST(Covers, EveryDictionaryValueInItsLine)
{
  TempDir dir;
  struct Row {
    const char* name;
    // The name goes in and comes out: a given one is kept, and an empty one is filled with the
    // path of the file drawn. Both covers share this signature, so one loop checks them alike.
    int (*draw)(int, const CoverValues&, std::string&);
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"common part", QP_FengMian_tmpl2,
       {"招标项目：城市道路改造工程", "投标文件", "招标编号：HNZC2026-0158", "供应商：河南某某建设有限公司",
        "招标机构：某某招标代理有限公司"}},
      {"package", QP_FengMian_tmpl1,
       {"项目名称：城市道路改造工程", "投标文件", "项目编号：HNZC2026-0158", "包 编 号：B01", "包 名 称：第一标段",
        "供应商：河南某某建设有限公司", "招标机构：某某招标代理有限公司"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = (dir / (std::string(row.name) + ".pdf")).string();
    ASSERT_EQ(row.draw(1, kCoverValues, name), PdfOk);
    EXPECT_EQ(name, (dir / (std::string(row.name) + ".pdf")).string());
    EXPECT_TRUE(QpdfCheckClean(name));
    EXPECT_EQ(PdfinfoPages(name), 1);
    std::vector<std::string> read;
    for (const Line& line : Lines(PageText(name, 1, "-layout")))
      read.push_back(line.text);
    // The whole list is compared, so the order of the lines counts, and so does any line too many.
    EXPECT_EQ(read, row.lines);
    // Without a name the cover gets a new temporary one; another constant is refused.
    std::string drawn;
    // Missing values do not stop the drawing. The temporary file stays on disk after the call, so
    // the test removes it itself.
    ASSERT_EQ(row.draw(1, {}, drawn), PdfOk);
    EXPECT_TRUE(drawn.starts_with(GetTempDir()) && drawn.ends_with(".pdf")) << drawn;
    EXPECT_GE(PdfinfoPages(drawn), 1);
    fs::remove(drawn);
    std::string refused = (dir / "refused.pdf").string();
    EXPECT_EQ(row.draw(2, kCoverValues, refused), PdfBadArgument);
    EXPECT_FALSE(fs::exists(refused));
  }
}

TEST(Covers, LongValuesWrapAndStayWhole)
{
  TempDir dir;
  // A copy, because the other cover tests and the chain test read the shared values.
  CoverValues values = kCoverValues;
  values["WJMC"] = "城市道路改造工程第一标段施工投标文件商务及技术部分合订本";
  std::string name = (dir / "cover.pdf").string();
  ASSERT_EQ(QP_FengMian_tmpl2(1, values, name), PdfOk);
  // The 28 characters may break at any point, so blanks and line ends are taken out on both sides
  // before the search.
  const std::string text = WithoutBlanks(PageText(name, 1));
  EXPECT_NE(text.find(WithoutBlanks(values["WJMC"])), std::string::npos) << text;
  const std::vector<BoxPage> boxes = Boxes(name);
  ASSERT_EQ(boxes.size(), 1u);
  // On a page 595 points wide, words must stop at 505, which leaves a right margin of 90 points.
  for (const Word& w : boxes[0].words)
    EXPECT_LE(w.xMax, 595 - 90 + 0.5) << w.text;
}

TEST(DrawnPages, MissingFaceFailsWithoutOutput)
{
  TempDir dir;
  // Font lookup normally puts another face in place of one it cannot find, so the drawing calls
  // have to notice the difference and fail. The setting must outlive all three calls below.
  SettingsFile settings(dir.path(), "[pdf]\nfont=No Such Face 42\n");
  // The input is a good PDF, so the failure of PDFAddInfo can come only from the face.
  MakePdf(dir / "in.pdf", {{595, 842, "P1"}});
  const fs::path contents = dir / "contents.pdf", numbered = dir / "numbered.pdf";
  std::string cover = (dir / "cover.pdf").string();
  EXPECT_EQ(QP_CreateFengMian(1, contents, SixtyEntries()), PdfDrawingFailed);
  EXPECT_EQ(QP_FengMian_tmpl1(1, kCoverValues, cover), PdfDrawingFailed);
  EXPECT_EQ(PDFAddInfo(dir / "in.pdf", numbered, 0, "投标专用", "G", 0, 0, SectionEntries()), PdfDrawingFailed);
  EXPECT_FALSE(fs::exists(contents));
  EXPECT_FALSE(fs::exists(cover));
  EXPECT_FALSE(fs::exists(numbered));
}

TEST(PDFAddInfo, NumbersAfterTheLeadingPagesAndTheWatermarkOnEvery)
{
  TempDir dir;
  struct Row {
    const char* name;
    int pages, leading;
    std::string watermark;
    std::vector<std::string> numbers; // per page; "" for none
  };
  // The total leaves out the leading pages: 6 - 2 = 4, so page 3 reads 第 1 页 共 4 页. When the
  // leading pages reach or exceed the page count, no number is drawn, yet the call succeeds and
  // the watermark still appears.
  const Row rows[] = {
      {"six pages, two leading", 6, 2, "投标专用 HNZC-0158",
       {"", "", "第 1 页 共 4 页", "第 2 页 共 4 页", "第 3 页 共 4 页", "第 4 页 共 4 页"}},
      {"no leading pages, no watermark", 2, 0, "", {"第 1 页 共 2 页", "第 2 页 共 2 页"}},
      {"all leading", 2, 2, "仅供投标使用", {"", ""}},
      {"more leading than pages", 1, 3, "仅供投标使用", {""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FixturePage> pages;
    for (int i = 1; i <= row.pages; ++i)
      pages.push_back({595, 842, "P" + std::to_string(i)});
    const fs::path in = dir / "in.pdf", out = dir / "out.pdf";
    MakePdf(in, pages);
    ASSERT_EQ(PDFAddInfo(in, out, 0, row.watermark, "0123456789ABCDEF0123456789ABCDEF", 0, row.leading,
                         SectionEntries()),
              PdfOk);
    EXPECT_TRUE(QpdfCheckClean(out));
    ASSERT_EQ(PdfinfoPages(out), row.pages);
    for (int page = 1; page <= row.pages; ++page) {
      SCOPED_TRACE(page);
      const std::string number = row.numbers[static_cast<std::size_t>(page - 1)];
      // In content order: the page's own text, the watermark, the number.
      EXPECT_EQ(WithoutBlanks(PageText(out, page, "-raw")),
                "P" + std::to_string(page) + WithoutBlanks(row.watermark) + WithoutBlanks(number));
      if (!number.empty()) {
        const std::vector<Line> lines = Lines(PageText(out, page, "-layout"));
        // The layout text must show the number as a line of its own, with its blanks, which the
        // comparison without blanks above cannot tell.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == number; }));
      }
    }
    // The GUID has to be stored in the document as a text string under its own key; qpdf marks
    // such strings with "u:" in its JSON.
    const std::string objects = Shell("qpdf --json --json-key=qpdf " + Quoted(out)).out;
    EXPECT_NE(objects.find("\"/GUID\": \"u:0123456789ABCDEF0123456789ABCDEF\""), std::string::npos);
    // The watermark is see-through: its drawing state carries a fill opacity below 1.
    EXPECT_EQ(objects.find("\"/ca\": 0.25") != std::string::npos, !row.watermark.empty());
  }
}

TEST(PDFAddInfo, NumberCentredAtTheFootOfTheDisplayedPage)
{
  TempDir dir;
  const fs::path drawn = dir / "drawn.pdf", in = dir / "in.pdf", out = dir / "out.pdf";
  // The set mixes wide and tall pages, three that are turned next, and one that is cropped and
  // turned, since a position worked out from the raw media box would be wrong on some of them.
  MakePdf(drawn, {{1191, 842, "A3"}, {595, 842, "R90"}, {595, 842, "R270"}, {420, 595, "R180"}, {612, 792, "L"},
                  {595, 842, "CROP"}});
  ASSERT_EQ(Shell("qpdf --rotate=+90:2 --rotate=+270:3 --rotate=+180:4 " + Quoted(drawn) + " " + Quoted(in)).status, 0);
  {
    // The last page shows only an off-centre part of itself, turned.
    QPDF pdf;
    // QPDF reads objects from its source while the writer runs, so the result goes to a second
    // file. The block closes both objects before the rename puts that file in place of in.pdf.
    pdf.processFile(in.c_str());
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().back().getObjectHandle();
    // The box is 400 - 40 = 360 wide and 700 - 100 = 600 high. Turned by 90 degrees it is shown as
    // 600 x 360, the last row of the sizes below.
    page.replaceKey("/CropBox", QPDFObjectHandle::parse("[40 100 400 700]"));
    page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    const fs::path cropped = dir / "cropped.pdf"; // QPDFWriter keeps the name it is given
    QPDFWriter writer(pdf, cropped.c_str());
    writer.write();
  }
  fs::rename(dir / "cropped.pdf", in);
  ASSERT_EQ(PDFAddInfo(in, out, 0, "投标专用", "G", 0, 0, SectionEntries()), PdfOk);
  const std::vector<BoxPage> pages = Boxes(out);
  ASSERT_EQ(pages.size(), 6u);
  const double shown[6][2] = {{1191, 842}, {842, 595}, {842, 595}, {420, 595}, {612, 792}, {600, 360}};
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    const BoxPage& page = pages[p];
    // pdftotext gives the words where the page shows them (its page size stays unturned).
    const double width = shown[p][0], height = shown[p][1];
    double xMin = 1e9, yMin = 1e9, xMax = -1, yMax = -1;
    int words = 0;
    for (const Word& w : page.words) {
      // pdftotext may give the number as one word or as several, so both forms are taken. The
      // watermark has none of these characters, and page texts such as A3 or R90 are not digits
      // alone, so neither widens the box.
      if (w.text == "第" || w.text == "页" || w.text == "共" || std::regex_match(w.text, std::regex("[0-9]+")) ||
          w.text.find("页") != std::string::npos) {
        xMin = std::min(xMin, w.xMin), yMin = std::min(yMin, w.yMin);
        xMax = std::max(xMax, w.xMax), yMax = std::max(yMax, w.yMax);
        ++words;
      }
    }
    // Without a single match the box would keep its starting values and the checks below would
    // mean nothing.
    ASSERT_GT(words, 0);
    // The middle may be off by 1 percent of the width, about 6 points on a page 595 wide, and the
    // text must lie within the lowest tenth of the page.
    EXPECT_NEAR((xMin + xMax) / 2, width / 2, width * 0.01);
    EXPECT_GE(yMin, height * 0.9);
    EXPECT_LE(yMax, height);
    EXPECT_GT(xMax - xMin, yMax - yMin); // upright, not turned with the page
  }
}

TEST(PDFAddInfo, BookmarksNestedByLevel)
{
  TempDir dir;
  const fs::path in = dir / "in.pdf", out = dir / "out.pdf";
  std::vector<FixturePage> pages;
  for (int i = 1; i <= 6; ++i)
    pages.push_back({595, 842, "P" + std::to_string(i)});
  MakePdf(in, pages);
  SectionEntries entries;
  // With two leading pages a bookmark points to startPage + 2 + 1, so start page 0 lands on page
  // 3. Entry 4 has no page and entry 6 would land on 4 + 2 + 1 = 7 of 6; both are left out without
  // failing the call.
  entries.insert(Entry(1, 0, 0, 1, 1, "商务部分", 0));
  entries.insert(Entry(2, 1, 0, 1, 1, "报价表", 1));
  entries.insert(Entry(3, 2, 1, 1, 2, "第一包", 1));
  entries.insert(Entry(4, 1, 0, 2, 2, "未编页", -1));
  entries.insert(Entry(5, 0, 0, 2, 2, "技术部分", 3));
  entries.insert(Entry(6, 0, 0, 3, 3, "超出末页", 4));
  ASSERT_EQ(PDFAddInfo(in, out, 0, "", "G", 0, 2, entries), PdfOk);
  const nlohmann::json outlines =
      nlohmann::json::parse(Shell("qpdf --json --json-key=outlines " + Quoted(out)).out).at("outlines");
  // Titles, target pages (from 1) and kids, as a compact tree.
  std::function<std::string(const nlohmann::json&)> tree = [&](const nlohmann::json& list) {
    std::string text;
    for (const nlohmann::json& item : list) {
      text += item.at("title").get<std::string>() + "@" + std::to_string(item.at("destpageposfrom1").get<int>());
      if (!item.at("kids").empty())
        text += "[" + tree(item.at("kids")) + "]";
      text += ";";
    }
    return text;
  };
  // 第一包 has level 2 and nests under 报价表, while the return to level 0 closes both open levels
  // before 技术部分.
  EXPECT_EQ(tree(outlines), "一、商务部分@3[（一）报价表@4[2.第一包@4;];];二、技术部分@6;");
}

TEST(PDFAddInfo, FailuresLeaveNoOutput)
{
  TempDir dir;
  const fs::path in = dir / "in.pdf", locked = dir / "locked.pdf", out = dir / "out.pdf";
  MakePdf(in, {{595, 842, "P1"}});
  ASSERT_EQ(Shell("qpdf --encrypt reader secret 256 -- " + Quoted(in) + " " + Quoted(locked)).status, 0);
  WriteBytes(dir / "bad.pdf", "%PDF-1.4\n这不是\n");
  struct Row {
    const char* name;
    fs::path input;
    int zero1, zero2, leading;
    int result;
  };
  const Row rows[] = {
      {"user password", locked, 0, 0, 0, PdfUnreadable},
      {"damaged", dir / "bad.pdf", 0, 0, 0, PdfUnreadable},
      {"missing", dir / "none.pdf", 0, 0, 0, PdfUnreadable},
      {"first constant", in, 1, 0, 0, PdfBadArgument},
      {"second constant", in, 0, 1, 0, PdfBadArgument},
      {"negative leading pages", in, 0, 0, -1, PdfBadArgument},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An output from an earlier run is put there each time, so a failing call has to remove it and
    // not merely write nothing. A stale file could otherwise pass for the new result.
    WriteBytes(out, "an older output");
    EXPECT_EQ(PDFAddInfo(row.input, out, row.zero1, "水印", "G", row.zero2, row.leading, SectionEntries()), row.result);
    EXPECT_FALSE(fs::exists(out));
  }
  // The folder of the output does not exist; the call reports a write failure and does not create
  // it.
  EXPECT_EQ(PDFAddInfo(in, dir / "nowhere" / "out.pdf", 0, "水印", "G", 0, 0, SectionEntries()), PdfWriteFailed);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  const std::string before = ReadBytes(in);
  // Since a failure removes whatever is at the output path, the same path for both must be refused
  // before that step, or the input would be lost.
  EXPECT_EQ(PDFAddInfo(in, in, 0, "水印", "G", 0, 0, SectionEntries()), PdfBadArgument);
  EXPECT_EQ(ReadBytes(in), before);
}

} // namespace
} // namespace corvane::testing

namespace corvane::testing {
namespace {

using namespace corvane::pdflib;

// The run's chain: cover and contents merged ahead of the body, numbered after them, then
// encrypted; the body's form field and every drawn text survive each step.
TEST(PdfChain, CoverContentsBodyNumberedAndEncrypted)
{
  TempDir dir;
  const fs::path body = dir / "body.pdf", form = dir / "form.pdf", contents = dir / "contents.pdf";
  MakePdf(body, {{595, 842, "P1"}, {842, 595, "P2"}});
  MakeFormPdf(form);
  SectionEntries entries;
  // Start pages count within the body alone: P1 is 0, P2 is 1 and the form page is 2.
  entries.insert(Entry(1, 0, 0, 1, 1, "投标函", 0));
  entries.insert(Entry(2, 0, 0, 2, 2, "报价表", 2));
  std::string cover = (dir / "cover.pdf").string();
  ASSERT_EQ(QP_FengMian_tmpl2(1, kCoverValues, cover), PdfOk);
  ASSERT_EQ(QP_CreateFengMian(1, contents, entries), PdfOk);
  ASSERT_EQ(MergePdfFile(cover, contents, dir / "front.pdf"), PdfOk);
  int front = 0;
  ASSERT_EQ(GetPdfPageCount(dir / "front.pdf", front), PdfOk);
  // The two front pages are then passed on as the leading count, which sets both where the
  // numbering starts and how far the bookmarks shift.
  ASSERT_EQ(front, 2);
  ASSERT_EQ(MergePdfFileList({(dir / "front.pdf").string(), body.string(), form.string()}, dir / "a.pdf"), PdfOk);
  ASSERT_EQ(PDFAddInfo(dir / "a.pdf", dir / "b.pdf", 0, "投标专用", "GUID0001", 0, front, entries), PdfOk);
  // Only an owner password is set: the later qpdf --json call opens the file without giving one.
  ASSERT_EQ(EncryptPDFFile(dir / "b.pdf", dir / "c.pdf", PdfOwnerPassword()), PdfOk);
  const fs::path bid = dir / "c.pdf";
  EXPECT_TRUE(QpdfCheckClean(bid));
  // One cover, one contents page, two body pages and the form make 5.
  ASSERT_EQ(PdfinfoPages(bid), 5);
  EXPECT_NE(Squeezed(PageText(bid, 1, "-layout")).find("招标项目：城市道路改造工程"), std::string::npos);
  // The contents and the page feet have to agree: 报价表 is listed at 2 + 1 = 3, and the form page,
  // fifth in the file, carries 第3页.
  EXPECT_NE(Squeezed(PageText(bid, 2, "-layout")).find("一、投标函 1 二、报价表 3"), std::string::npos);
  EXPECT_EQ(WithoutBlanks(PageText(bid, 3, "-raw")), "P1投标专用第1页共3页");
  EXPECT_EQ(WithoutBlanks(PageText(bid, 4, "-raw")), "P2投标专用第2页共3页");
  EXPECT_EQ(WithoutBlanks(PageText(bid, 5, "-raw")), "FORM投标专用第3页共3页");
  const std::string json = Shell("qpdf --json --json-key=acroform --json-key=outlines " + Quoted(bid)).out;
  // The field name shows that the form came through the merge, the numbering and the encryption as
  // a form and not just as drawn text.
  EXPECT_NE(json.find("\"fullname\": \"bidder\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"destpageposfrom1\": 5"), std::string::npos) << json; // 报价表: 2 + 2 + 1
  EXPECT_NE(Shell("qpdf --show-encryption --password=" + Quoted(PdfOwnerPassword()) + " " + Quoted(bid)).out.find("Supplied password is owner password"),
            std::string::npos);
}

} // namespace
} // namespace corvane::testing
