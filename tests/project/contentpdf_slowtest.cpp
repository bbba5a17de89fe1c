// The content pages through the real wkhtmltopdf, read back with poppler: page sizes for the
// page options of the generation, Chinese and other scripts and markup-like values as literal
// text, long values wrapped inside the page, pictures scaled by their load script and refused
// outside the allowed folder.

#include "project/contenttohtml.h"

#include <gtest/gtest.h>

#include <regex>
#include <functional>
#include <sstream>

#include "core/formatting.h"
#include "core/process.h"
#include "core/textfile.h"
#include "model/xmlbind.h"
#include "support/testdirs.h"
#include "wkhtmltopdf.h"

namespace corvane::project {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ConvertWithWkhtmltopdf;
using corvane::testing::ReaderOutput;
using corvane::testing::TablePageOptions;
using corvane::testing::TempDir;

// One level of escaping belongs to the stored value and one to the XML text around it. Parsing
// takes off the outer level only, so "<b>" is still "&lt;b&gt;" when the renderer reads it.
std::string Stored(const std::string& typed) { return XmlEscape(XmlEscape(typed)); }

// Writes the page as the generation does and converts it; the PDF's path.
fs::path Convert(const TempDir& dir, const std::string& name, const std::string& page,
                 const std::vector<std::string>& options = {})
{
  const fs::path html = dir / (name + ".html");
  const fs::path pdf = dir / (name + ".pdf");
  EXPECT_TRUE(StringToFile_Enc(html, page, TextEncoding::Utf8, true, false));
  // This helper returns a value, so it cannot use ASSERT_*. After a failed conversion it goes on,
  // and the checks on the missing PDF fail as well.
  EXPECT_TRUE(ConvertWithWkhtmltopdf(html, pdf, dir.path(), options)) << name;
  EXPECT_NE(ReaderOutput("qpdf", {"--check", pdf.string()}).find("No syntax or stream encoding errors"),
            std::string::npos);
  return pdf;
}

// The defaults match no expected result, so a PDF that pdfinfo cannot read fails the comparisons.
struct PdfInfo {
  int pages = 0;
  std::string size; // "595 x 842"
};

PdfInfo Info(const fs::path& pdf)
{
  // The matches in m point into this string, so it has to stay a named variable for as long as
  // they are read.
  const std::string text = ReaderOutput("pdfinfo", {pdf.string()});
  PdfInfo info;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("Pages:\\s+(\\d+)")))
    info.pages = std::stoi(m[1]);
  // Only the two numbers are captured. A fractional size would stay fractional and differ from the
  // whole numbers the tests expect.
  if (std::regex_search(text, m, std::regex("Page size:\\s+([0-9.]+ x [0-9.]+) pts")))
    info.size = m[1];
  return info;
}

// The final "-" sends the text to standard output. pdftotext ends each page with a form feed,
// which an exact comparison must include.
std::string Text(const fs::path& pdf) { return ReaderOutput("pdftotext", {"-q", pdf.string(), "-"}); }

// The ID doubles as ZDMC, the name a template puts in braces, so {a} refers to the column with ID
// a. Both arguments go in unescaped and must already be valid XML text.
std::string Column(const std::string& id, const std::string& zdsm)
{
  return "<COLUMN><ID>" + id + "</ID><ZDMC>" + id + "</ZDMC><ZDSM>" + zdsm + "</ZDSM></COLUMN>";
}

// A grid content of `columns` columns "列1" … and `rows` rows whose cells hold `value(row, column)`.
std::string Table(int columns, int rows, const std::function<std::string(int, int)>& value)
{
  // NRLB 2 with BGFS 0 is what the table renderer accepts, and the BBH "p" must be the package
  // passed to it, or only the header row appears.
  std::string xml = "<CONTENT><NRLB>2</NRLB><BGFS>0</BGFS><GRID>";
  for (int c = 1; c <= columns; ++c)
    xml += Column("c" + std::to_string(c), "列" + std::to_string(c));
  xml += "</GRID><POSTDATA><POST><BBH>p</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA>";
  for (int r = 1; r <= rows; ++r) {
    xml += "<ROW>";
    // Cells find their column by ID, so this numbering has to run like that of the GRID above.
    for (int c = 1; c <= columns; ++c)
      xml += "<CELL><ID>c" + std::to_string(c) + "</ID><ZDZ>" + Stored(value(r, c)) + "</ZDZ></CELL>";
    xml += "</ROW>";
  }
  return xml + "</ROWDATA></XXNR></XXNRS></POST></POSTDATA></CONTENT>";
}

TEST(ContentPdf, TheTextPageReadsBackAsTypedOnOneA4Page)
{
  TempDir dir;
  // BGFS 1 makes this a template content. The line end after {a} is a CR written as &#13; and an
  // LF; a literal CR would be normalised away by the XML parser. The pair leaves an empty
  // paragraph in the HTML, which adds no line to the text read back.
  const std::string content =
      "<CONTENT><NRLB>2</NRLB><BGFS>1</BGFS><NR>致：{a}&#13;\n报价 {b} 欧元。\n{c}\n{d}</NR><GRID>" + Column("a", "A") +
      Column("b", "B") + Column("c", "C") + Column("d", "D") +
      "</GRID><POSTDATA><POST><BBH>p</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW>"
      "<CELL><ID>a</ID><ZDZ>" +
      Stored("某某市人民医院 한국 병원") + "</ZDZ></CELL><CELL><ID>b</ID><ZDZ>" + Stored("€1,780,000.00") +
      "</ZDZ></CELL><CELL><ID>c</ID><ZDZ>" + Stored("<script>document.write('RAN')</script> <b>x</b> & y") +
      "</ZDZ></CELL><CELL><ID>d</ID><ZDZ>" + Stored("<img src=http://127.0.0.1:9/x.png>") + "</ZDZ></CELL></ROW></ROWDATA></XXNR></XXNRS></POST></POSTDATA></CONTENT>";
  const std::string page =
      ContentTextToHtml(model::ParseRoot<model::XMLCONTENT>(content), "p", "第一章 投标函 <i>标题</i>");
  const fs::path pdf = Convert(dir, "text", page);
  const PdfInfo info = Info(pdf);
  EXPECT_EQ(info.pages, 1);
  EXPECT_EQ(info.size, "595 x 842");
  // Had the script value run, RAN would stand here in place of its source.
  EXPECT_EQ(Text(pdf), "第一章 投标函 <i>标题</i>\n\n"
                       "致：某某市人民医院 한국 병원\n"
                       "报价 €1,780,000.00 欧元。\n"
                       "<script>document.write('RAN')</script> <b>x</b> & y\n"
                       "<img src=http://127.0.0.1:9/x.png>\n\n\f");
  // The word "image" between blanks occurs only in the type column of an image line, so not
  // finding it means the <img> value drew no picture.
  EXPECT_EQ(ReaderOutput("pdfimages", {"-list", pdf.string()}).find(" image "), std::string::npos);
}

TEST(ContentPdf, TablesTakeThePageTheirColumnsAskFor)
{
  struct Case {
    int columns;
    const char* size;
  };
  // Four columns fit an upright A4 page and twelve turn it on its side. Sixty keep the height of
  // 842 points on a sheet 1587 points wide, about 560 mm.
  const Case cases[] = {{4, "595 x 842"}, {12, "842 x 595"}, {60, "1587 x 842"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string page = ContentTableToHtml(
        model::ParseRoot<model::XMLCONTENT>(Table(c.columns, 3, [](int r, int col) {
          return std::to_string(r) + "-" + std::to_string(col);
        })),
        "p", "报价表");
    // The column count is part of the file name, so the cases do not overwrite each other in the
    // shared folder.
    const fs::path pdf = Convert(dir, "table" + std::to_string(c.columns), page, TablePageOptions(c.columns));
    const PdfInfo info = Info(pdf);
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(info.size, c.size);
    const std::string text = Text(pdf);
    EXPECT_NE(text.find("报价表"), std::string::npos);
    for (int col = 1; col <= c.columns; ++col) {
      EXPECT_NE(text.find("列" + std::to_string(col)), std::string::npos) << col;
      // Row 3 is the last one, so its values show that the table was not cut off at the bottom.
      EXPECT_NE(text.find("3-" + std::to_string(col)), std::string::npos) << col;
    }
  }
}

TEST(ContentPdf, LongValuesWrapInsideTheirCells)
{
  TempDir dir;
  // Thirty columns on a page of 595 points get less than 20 points each, far too little for 20
  // characters on one line.
  const int columns = 30;
  const std::string page = ContentTableToHtml(
      model::ParseRoot<model::XMLCONTENT>(Table(columns, 60, [](int r, int c) {
        char value[32];
        std::snprintf(value, sizeof value, "R%02dC%02dXXXXXXXXXXXXXX", r, c); // 20 characters, no blank
        return std::string(value);
      })),
      "p", "");
  // On the converter's default page, narrower than the generation would give these columns.
  const fs::path pdf = Convert(dir, "wide", page);
  const PdfInfo info = Info(pdf);
  EXPECT_EQ(info.size, "595 x 842");
  EXPECT_GT(info.pages, 1);
  // Every word box lies inside the page.
  const std::string boxes = ReaderOutput("pdftotext", {"-q", "-bbox", pdf.string(), "-"});
  const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"");
  int words = 0;
  double rightmost = 0;
  for (std::sregex_iterator it(boxes.begin(), boxes.end(), word), end; it != end; ++it) {
    ++words;
    EXPECT_GE(std::stod((*it)[1]), 0.0);
    rightmost = std::max(rightmost, std::stod((*it)[2]));
  }
  // There are 30 * 60 = 1800 cell values. The headings add words, and a value broken over several
  // lines is read back as several. The count also proves that the loop above had boxes to check.
  EXPECT_GT(words, columns * 60);
  EXPECT_LE(rightmost, 595.0) << info.pages << " pages";
  EXPECT_GT(rightmost, 500.0); // the table fills the width
}

TEST(ContentPdf, AHeaderOnlyTableIsOnePageWithItsHeaders)
{
  TempDir dir;
  const std::string content = "<CONTENT><NRLB>2</NRLB><BGFS>0</BGFS><GRID>" + Column("a", "品目名称") +
                              Column("b", "数量") + "</GRID></CONTENT>";
  const fs::path pdf = Convert(dir, "header", ContentTableToHtml(model::ParseRoot<model::XMLCONTENT>(content), "p", ""));
  EXPECT_EQ(Info(pdf).pages, 1);
  const std::string text = Text(pdf);
  EXPECT_NE(text.find("品目名称"), std::string::npos) << text;
  EXPECT_NE(text.find("数量"), std::string::npos) << text;
}

// Width and height are the pixels of the embedded picture. The ppi values are those pixels divided
// by the inches they cover on the page, so they reveal the drawn size.
struct ListedImage {
  int width = 0, height = 0, xppi = 0, yppi = 0;
};

// `pdfimages -list`: one line per image after two heading lines.
std::vector<ListedImage> Images(const fs::path& pdf)
{
  std::istringstream lines(ReaderOutput("pdfimages", {"-list", pdf.string()}));
  std::vector<ListedImage> images;
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (++n <= 2)
      continue;
    std::istringstream fields(line);
    std::string page, num, type, color, comp, bpc, enc, interp, object, id;
    ListedImage image;
    // The order is that of the pdfimages columns, and object and ID are two separate fields. The
    // size and ratio at the end of the line are not needed.
    fields >> page >> num >> type >> image.width >> image.height >> color >> comp >> bpc >> enc >> interp >> object >>
        id >> image.xppi >> image.yppi;
    // A line that fails to parse is dropped, and so are other types such as smask, the
    // transparency mask of a picture.
    if (fields && type == "image")
      images.push_back(image);
  }
  return images;
}

void MakePicture(const fs::path& file, int width, int height)
{
  ASSERT_TRUE(corvane::RunProgram("convert", {"-size", std::to_string(width) + "x" + std::to_string(height),
                                              "xc:#3060a0", file.string()})
                  .exitCode == 0);
}

TEST(ContentPdf, PicturesAreScaledByTheirLoadScriptAndOnlyTakenFromTheAllowedFolder)
{
  TempDir dir;
  // The blank, the # and the literal %20 in these names only work if the file URL escapes them.
  const fs::path wide = dir / "宽 #1.png";
  const fs::path tall = dir / "tall%20.png";
  const fs::path small = dir / "small.png";
  MakePicture(wide, 1200, 300);
  MakePicture(tall, 300, 900);
  MakePicture(small, 600, 150);
  const fs::path pdf = Convert(dir, "pictures",
                               HtmlPageWrap(HtmlImageDiv(wide, 1) + HtmlImageDiv(tall, 1) + HtmlImageDiv(small, 1)));
  const std::vector<ListedImage> images = Images(pdf);
  // The loop below indexes three entries, so a shorter list must end the test here.
  ASSERT_EQ(images.size(), 3u) << ReaderOutput("pdfimages", {"-list", pdf.string()});
  struct Expected {
    int width, height, ppi;
  };
  // 1200 pixels at 250 ppi and 600 at 125 both come to 4.8 inches, so the two wide pictures are
  // drawn equally wide. The tall one is 900 / 288 = 3.125 inches high. Equal ppi in both
  // directions means the proportions are kept.
  const Expected expected[] = {{1200, 300, 250}, {300, 900, 288}, {600, 150, 125}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(images[i].width, expected[i].width);
    EXPECT_EQ(images[i].height, expected[i].height);
    EXPECT_EQ(images[i].xppi, expected[i].ppi);
    EXPECT_EQ(images[i].yppi, expected[i].ppi);
  }

  // A page in one folder, a picture in another that the converter was not allowed to read.
  TempDir other;
  const fs::path outside = other / "outside.png";
  MakePicture(outside, 600, 150);
  // Convert allows the converter only the folder of dir, while the page names a picture in other.
  const fs::path refused = Convert(dir, "refused", HtmlPageWrap(HtmlImageDiv(outside, 1)));
  // The converter draws its 16 × 16 broken-picture sign in its place.
  for (const ListedImage& image : Images(refused)) {
    EXPECT_NE(image.width, 600);
    EXPECT_NE(image.height, 150);
  }
}

} // namespace
} // namespace corvane::project
