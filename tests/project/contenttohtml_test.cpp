// The content pages for the HTML-to-PDF converter: exact bytes against the reviewed files of
// golden/, the selection and escaping rules case by case, and a project left as it was.

#include "project/contenttohtml.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/files.h"
#include "core/formatting.h"
#include "model/xmlbind.h"
#include "sample.h"
#include "support/testdirs.h"

namespace corvane::project {
namespace {

namespace fs = std::filesystem;
using corvane::testing::ReadBytes;
using corvane::testing::SourceDir;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// Parses the text as a content of its own, without a project around it. The renderers take such a
// content directly.
model::XMLCONTENT Content(const std::string& xml) { return model::ParseRoot<model::XMLCONTENT>(xml); }

// Compares with tests/project/golden/<name>; a page that differs is left beside the test
// program as <name>.actual for review.
void ExpectGolden(const std::string& name, const std::string& actual)
{
  const fs::path golden = SourceDir() / "tests/project/golden" / name;
  EXPECT_TRUE(fs::is_regular_file(golden)) << golden;
  const std::string expected = ReadBytes(golden);
  // A difference is reported without ending the test, so one run leaves an .actual file for each
  // page that changed.
  EXPECT_EQ(actual, expected) << name;
  if (actual != expected)
    WriteBytes(fs::current_path() / (name + ".actual"), actual);
}

// A typed value as the entry forms store it (XmlEscape) and as it then stands in the XML
// text of the project file (escaped once more by the writer).
std::string Stored(const std::string& typed) { return XmlEscape(XmlEscape(typed)); }

// A template text content with three fields: f1 and f2 posted for pkg01 (f2 also for pkg02),
// f3 posted for nobody; the template also names a field that is no column.
std::string GoldenTextContent()
{
  // The POST of pkg02 comes first and also has a value for f2, so a renderer that ignored the
  // package would print 999 instead of 1,780,000.00. The value of f1 holds an ampersand and a
  // character that takes four bytes in UTF-8. The &#13; before the first line end survives parsing
  // as a CR, which a literal one would not.
  return "<CONTENT><ID>c1</ID><NRLB>2</NRLB><NRMC>投标函</NRMC><BGFS>1</BGFS>"
         "<NR>致：{招标人}&#13;\n我方报价为{总价}元，工期{工期}天，{未知}。\n以上 &lt;报价&gt; 含税。</NR>"
         "<GRID>"
         "<COLUMN><ID>f1</ID><ZDMC>招标人</ZDMC><ZDSM>招标人</ZDSM></COLUMN>"
         "<COLUMN><ID>f2</ID><ZDMC>总价</ZDMC><ZDSM>总价</ZDSM></COLUMN>"
         "<COLUMN><ID>f3</ID><ZDMC>工期</ZDMC><ZDSM>工期</ZDSM></COLUMN>"
         "</GRID>"
         "<POSTDATA>"
         "<POST><ID>c1</ID><BBH>pkg02</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW>"
         "<CELL><ID>f2</ID><ZDMC>总价</ZDMC><ZDZ>999</ZDZ></CELL>"
         "</ROW></ROWDATA></XXNR></XXNRS></POST>"
         "<POST><ID>c1</ID><BBH>pkg01</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW>"
         "<CELL><ID>f1</ID><ZDMC>招标人</ZDMC><ZDZ>" +
         Stored("某某市人民医院 & 𠮷") +
         "</ZDZ></CELL>"
         "<CELL><ID>f2</ID><ZDMC>总价</ZDMC><ZDZ>1,780,000.00</ZDZ></CELL>"
         "</ROW></ROWDATA></XXNR></XXNRS></POST>"
         "</POSTDATA></CONTENT>";
}

// A grid content: a shown column, a hidden one, one whose caption is stored escaped, one
// without ID; two rows, the second without a value for the third column.
std::string GoldenTableContent()
{
  // Column g3 has no SFXS, and a missing SFXS counts as shown; only g2 is switched off. Its cell
  // holds the word "hidden", which makes a leak into the page easy to spot.
  return "<CONTENT><ID>c2</ID><NRLB>2</NRLB><BGFS>0</BGFS><GRID>"
         "<COLUMN><ID>g1</ID><ZDMC>XH</ZDMC><ZDSM>序号</ZDSM><SFXS>1</SFXS></COLUMN>"
         "<COLUMN><ID>g2</ID><ZDMC>NB</ZDMC><ZDSM>内部</ZDSM><SFXS>0</SFXS></COLUMN>"
         "<COLUMN><ID>g3</ID><ZDMC>DJ</ZDMC><ZDSM>" +
         Stored("单价<元>") +
         "</ZDSM></COLUMN>"
         "<COLUMN><ID></ID><ZDMC>BZ</ZDMC><ZDSM>备注</ZDSM><SFXS>1</SFXS></COLUMN>"
         "</GRID><POSTDATA>"
         "<POST><ID>c2</ID><BBH>pkg01</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA>"
         "<ROW><CELL><ID>g1</ID><ZDZ>1</ZDZ></CELL><CELL><ID>g2</ID><ZDZ>hidden</ZDZ></CELL>"
         "<CELL><ID>g3</ID><ZDZ>" +
         Stored("a<b & c") +
         "</ZDZ></CELL><CELL><ID></ID><ZDZ>no column</ZDZ></CELL></ROW>"
         "<ROW><CELL><ID>g1</ID><ZDZ>2</ZDZ></CELL></ROW>"
         "</ROWDATA></XXNR></XXNRS></POST>"
         "</POSTDATA></CONTENT>";
}

TEST(ContentToHtml, PagesAndBlocksAreTheReviewedBytes)
{
  ExpectGolden("textpage.html", ContentTextToHtml(Content(GoldenTextContent()), "pkg01", "第一章 投标函 & 报价"));
  ExpectGolden("tablepage.html", ContentTableToHtml(Content(GoldenTableContent()), "pkg01", "分项报价表"));
  ExpectGolden("title1.html", HtmlTitleDiv("第一章 商务部分", 1));
  ExpectGolden("title2.html", HtmlTitleDiv("1. 投标函", 2));
  ExpectGolden("title3.html", HtmlTitleDiv("1.1 报价 <含税>", 3));
  ExpectGolden("wrap.html", HtmlPageWrap(HtmlTitleDiv("第一章 商务部分", 1)));

  TempDir dir;
  const fs::path picture = dir / "图片 1.png";
  // These bytes are no real picture, and the block is made all the same: the file has to exist,
  // but its content does not matter.
  WriteBytes(picture, "not checked");
  std::string image = HtmlImageDiv(picture, 1);
  // The temporary folder differs from run to run, so its URL is replaced by a fixed mark before
  // the comparison.
  const std::string url = FileUrl(picture);
  // Without this stop a missing URL would hand npos to replace, which throws.
  ASSERT_NE(image.find(url), std::string::npos) << image;
  image.replace(image.find(url), url.size(), "@URL@");
  ExpectGolden("image.html", image);
}

// The text between the page's opening of the main block and its closing: what the content
// itself rendered.
std::string Body(const std::string& page)
{
  // The search takes the first opening and the last closing, so markup of the same kind inside the
  // content would stay in the result and show up in the comparison.
  const std::string open = "<div class=\"main\">\r\n";
  const std::size_t from = page.find(open);
  const std::size_t to = page.rfind("\r\n</div>\r\n</body>");
  // The returned text equals no expected body, and the failure message then shows the whole page.
  if (from == std::string::npos || to == std::string::npos || to < from)
    return "(no body) " + page;
  return page.substr(from + open.size(), to - from - open.size());
}

// Selects which of the two renderers a case runs.
enum class Page { Text, Table };

// content is the XML of a whole CONTENT, and bbh is the package the page is rendered for. An empty
// expected value means that the renderer returns nothing at all, not a page with an empty body.
struct Case {
  const char* name;
  Page page;
  std::string content;
  std::string bbh;
  std::string expected; // the body; "" for an empty page
};

// This and the builders below join their arguments without escaping. Plain words, quotes and
// apostrophes can be passed as they are, since they are legal in element text; markup has to be
// escaped by the caller.
std::string Post(const std::string& bbh, const std::string& items)
{
  return "<POST><BBH>" + bbh + "</BBH><XXNRS>" + items + "</XXNRS></POST>";
}
// The kind goes into NRLB. Both renderers take posted values only from items of kind 2.
std::string Item(const std::string& kind, const std::string& rows)
{
  return "<XXNR><NRLB>" + kind + "</NRLB><ROWDATA>" + rows + "</ROWDATA></XXNR>";
}
// The value is expected as it stands in the project file, so one with markup or an ampersand has
// to go through Stored first.
std::string Cell(const std::string& id, const std::string& storedZdz)
{
  return "<CELL><ID>" + id + "</ID><ZDZ>" + storedZdz + "</ZDZ></CELL>";
}
// ZDMC is the name a template writes in braces, and ZDSM is the heading a table prints. Tests that
// do not care about the heading get H. No SFXS is written, so the column is shown.
std::string Column(const std::string& id, const std::string& zdmc, const std::string& zdsm = "H")
{
  return "<COLUMN><ID>" + id + "</ID><ZDMC>" + zdmc + "</ZDMC><ZDSM>" + zdsm + "</ZDSM></COLUMN>";
}
// BGFS 1 marks a template content, which only the text renderer accepts. An empty postdata leaves
// the POSTDATA element out entirely, which is a case of its own and not the same as an empty
// element.
std::string TextContent(const std::string& nr, const std::string& columns, const std::string& postdata)
{
  return "<CONTENT><NRLB>2</NRLB><BGFS>1</BGFS><NR>" + nr + "</NR><GRID>" + columns + "</GRID>" + postdata +
         "</CONTENT>";
}
// BGFS 0 marks a grid content, for the table renderer only. There is no NR, since a table has no
// template text.
std::string TableContent(const std::string& columns, const std::string& postdata)
{
  return "<CONTENT><NRLB>2</NRLB><BGFS>0</BGFS><GRID>" + columns + "</GRID>" + postdata + "</CONTENT>";
}
std::string PostData(const std::string& posts) { return "<POSTDATA>" + posts + "</POSTDATA>"; }

// What a template shows for a known field whose value is empty or was not posted: an underlined
// gap to write in.
const std::string kBlank = "<u>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</u>";
const std::string kTableOpen = "<table cellspacing=0 cellpadding=0 border=1 width=100%>\r\n";
const std::string kTableClose = "</table>\r\n<P>\r\n</P>";
// Opens the table and leaves it open, so each expected body must end with kTableClose, with or
// without data rows between.
std::string HeaderRow(const std::string& cells) { return kTableOpen + "<tr>\r\n" + cells + "</tr>\r\n"; }
// Takes finished HTML. A value with special characters has to be given in escaped form, as in
// v&#39;1.
std::string Td(const std::string& html) { return "<td align=center>" + html + "</td>\r\n"; }
std::string Tr(const std::string& cells) { return "<tr>\r\n" + cells + "</tr>\r\n"; }

TEST(ContentToHtml, SelectsAndPlacesThePostedValues)
{
  const std::string oneColumn = Column("a", "A", "甲");
  const std::string row = "<ROW>" + Cell("a", "v1") + "</ROW>";
  // A table takes its rows only if the package's first POST holds exactly one item and that item
  // is of kind 2; otherwise the header row stands alone. With two items in the first POST for p, a
  // usable second POST is not consulted. A template is less strict: it skips an item of kind 1 and
  // uses the first value in one of kind 2. Names that match no column stay in the text with their
  // braces.
  const Case cases[] = {
      // Which contents render.
      {"text page of a grid content", Page::Text, TableContent(oneColumn, ""), "", ""},
      {"text page of another kind", Page::Text,
       "<CONTENT><NRLB>0</NRLB><BGFS>1</BGFS><NR>x</NR></CONTENT>", "", ""},
      {"text page of an empty template", Page::Text, TextContent("", oneColumn, ""), "", ""},
      {"table page of a template content", Page::Table, TextContent("{A}", oneColumn, ""), "", ""},
      {"table page of another kind", Page::Table,
       "<CONTENT><NRLB>1</NRLB><BGFS>0</BGFS><GRID>" + oneColumn + "</GRID></CONTENT>", "", ""},
      {"table without columns", Page::Table, TableContent("", PostData(Post("p", Item("2", row)))), "p", ""},
      {"table without GRID", Page::Table, "<CONTENT><NRLB>2</NRLB><BGFS>0</BGFS></CONTENT>", "", ""},

      // Which rows a table takes.
      {"table rows of the package", Page::Table,
       TableContent(oneColumn, PostData(Post("p", Item("2", row + "<ROW>" + Cell("a", "v2") + "</ROW>")))), "p",
       HeaderRow(Td("甲")) + Tr(Td("v1")) + Tr(Td("v2")) + kTableClose},
      {"two posted items give the header only", Page::Table,
       TableContent(oneColumn, PostData(Post("p", Item("2", row) + Item("2", row)))), "p",
       HeaderRow(Td("甲")) + kTableClose},
      {"a posted item of another kind gives the header only", Page::Table,
       TableContent(oneColumn, PostData(Post("p", Item("1", row)))), "p", HeaderRow(Td("甲")) + kTableClose},
      {"a POST only for another package gives the header only", Page::Table,
       TableContent(oneColumn, PostData(Post("q", Item("2", row)))), "p", HeaderRow(Td("甲")) + kTableClose},
      {"only the package's first POST is used", Page::Table,
       TableContent(oneColumn, PostData(Post("p", Item("2", row) + Item("2", row)) + Post("p", Item("2", row)))),
       "p", HeaderRow(Td("甲")) + kTableClose},
      {"a table without POSTDATA gives the header only", Page::Table, TableContent(oneColumn, ""), "p",
       HeaderRow(Td("甲")) + kTableClose},
      {"the first CELL of the column's ID", Page::Table,
       TableContent(oneColumn, PostData(Post("p", Item("2", "<ROW><CELL><ID>a</ID></CELL>" + Cell("a", "late") +
                                                                  "</ROW>")))),
       "p", HeaderRow(Td("甲")) + Tr(Td("")) + kTableClose},
      {"package and column IDs with apostrophes and quotes (table)", Page::Table,
       TableContent(Column("it's \"a\"", "A", "甲"),
                    PostData(Post("p'1", Item("2", "<ROW>" + Cell("it's \"a\"", "v'1") + "</ROW>")))),
       "p'1", HeaderRow(Td("甲")) + Tr(Td("v&#39;1")) + kTableClose},
      {"a common section's POST has an empty BBH", Page::Table,
       TableContent(oneColumn, PostData(Post("", Item("2", row)))), "", HeaderRow(Td("甲")) + Tr(Td("v1")) + kTableClose},

      // Which values a template takes.
      {"posted, empty and missing values", Page::Text,
       TextContent("{A}/{B}/{C}/{D}", Column("a", "A") + Column("b", "B") + Column("c", "C"),
                   PostData(Post("p", Item("2", "<ROW>" + Cell("a", "1") + Cell("b", "") + "</ROW>")))),
       "p", "<P><u>1</u>/" + kBlank + "/" + kBlank + "/{D}\r\n</P>"},
      {"a content without POSTDATA gives blanks", Page::Text,
       TextContent("{A}{B}", Column("a", "A") + Column("b", "B"), ""), "p", "<P>" + kBlank + kBlank + "\r\n</P>"},
      {"values of another package or another kind are not taken", Page::Text,
       TextContent("{A}", Column("a", "A"), PostData(Post("q", Item("2", row)) + Post("p", Item("1", row)))), "p",
       "<P>" + kBlank + "\r\n</P>"},
      {"the first value of the package's kind-2 items", Page::Text,
       TextContent("{A}", Column("a", "A"),
                   PostData(Post("p", Item("1", "<ROW>" + Cell("a", "kind1") + "</ROW>") +
                                          Item("2", "<ROW>" + Cell("a", "first") + "</ROW>")) +
                            Post("p", Item("2", "<ROW>" + Cell("a", "second") + "</ROW>")))),
       "p", "<P><u>first</u>\r\n</P>"},
      {"a column without ID or ZDMC names no placeholder", Page::Text,
       TextContent("{A}{}", Column("", "A") + Column("b", ""), PostData(Post("p", Item("2", row)))), "p",
       "<P>{A}{}\r\n</P>"},
      {"package and column IDs with apostrophes and quotes (text)", Page::Text,
       TextContent("{A}", Column("it's \"a\"", "A"),
                   PostData(Post("p'1", Item("2", "<ROW>" + Cell("it's \"a\"", "ok") + "</ROW>")))),
       "p'1", "<P><u>ok</u>\r\n</P>"},
      {"names with regular-expression characters are matched literally", Page::Text,
       TextContent("{单价(元)} {a+} {[x} {a}", Column("1", "单价(元)") + Column("2", "a+") + Column("3", "[x"),
                   PostData(Post("p", Item("2", "<ROW>" + Cell("1", "9.5") + Cell("2", "plus") + Cell("3", "br") +
                                                    "</ROW>")))),
       "p", "<P><u>9.5</u> <u>plus</u> <u>br</u> {a}\r\n</P>"},
      {"a value goes in as typed and is not searched again", Page::Text,
       TextContent("{A}{B}", Column("a", "A") + Column("b", "B"),
                   PostData(Post("p", Item("2", "<ROW>" + Cell("a", Stored("US$1 \\ x {B} $0 \\1")) +
                                                    Cell("b", "b") + "</ROW>")))),
       "p", "<P><u>US$1 \\ x {B} $0 \\1</u><u>b</u>\r\n</P>"},
      {"each CR and each LF ends a paragraph", Page::Text,
       TextContent("a&#13;\nb\nc&#13;d", "", ""), "", "<P>a</P>\r\n<P></P>\r\n<P>b</P>\r\n<P>c</P>\r\n<P>d\r\n</P>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::XMLCONTENT content = Content(c.content);
    // The title is empty here, so no title line precedes the content and Body returns just what
    // the content rendered.
    const std::string page =
        c.page == Page::Text ? ContentTextToHtml(content, c.bbh, "") : ContentTableToHtml(content, c.bbh, "");
    // An empty page cannot go through Body, which would answer with its "(no body)" text.
    if (c.expected.empty())
      EXPECT_EQ(page, "");
    else
      EXPECT_EQ(Body(page), c.expected);
  }
}

// The start tags of a page, by name.
std::multiset<std::string> Tags(const std::string& html)
{
  // A multiset keeps repeats, so one surplus </td> makes two pages differ even if that tag occurs
  // elsewhere.
  std::multiset<std::string> tags;
  // A closing tag is kept with its slash and a declaration with its exclamation mark. Escaped
  // markup starts with &lt; and is not matched, so only real tags are counted.
  const std::regex tag("<(/?[A-Za-z!][^\\s>/]*)");
  for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it)
    tags.insert((*it)[1]);
  return tags;
}

TEST(ContentToHtml, MarkupInValuesAndTenderTextsShowsAsText)
{
  // Each value would do something different if it reached the page unescaped: run a script, load a
  // picture, end the table early, leave a double-quoted or single-quoted attribute, or turn into a
  // blank.
  const char* hostile[] = {"<script>alert(1)</script>", "<img src=http://127.0.0.1:9/x.png>", "</td></table>",
                           "\" onload=\"x", "' x='y", "&nbsp;"};
  for (const char* value : hostile) {
    SCOPED_TRACE(value);
    const std::string escaped = HtmlEscape(XmlUnescape(value));
    const std::string stored = Stored(value);
    // The value stands in three places of this page: the title, the template text and a posted
    // field. The template text is escaped once, for the XML alone, while the posted value is in
    // stored form with two levels.
    const std::string text =
        ContentTextToHtml(Content(TextContent(XmlEscape(value) + "{A}", Column("a", "A"),
                                              PostData(Post("p", Item("2", "<ROW>" + Cell("a", stored) + "</ROW>"))))),
                          "p", value);
    // Here the value is the title, the column heading and a cell. The heading, like the cell, is
    // given in stored form.
    const std::string table =
        ContentTableToHtml(Content(TableContent(Column("a", "A", stored),
                                                PostData(Post("p", Item("2", "<ROW>" + Cell("a", stored) + "</ROW>"))))),
                           "p", value);
    // The same escaped text is expected in all three places. The field is still underlined, so
    // only the markup of the value is neutralised and not that of the page.
    EXPECT_EQ(Body(text), "<center><b>" + HtmlEscape(value) + "</b></center>\r\n<br><P>" + HtmlEscape(value) + "<u>" +
                              HtmlEscape(value) + "</u>\r\n</P>");
    EXPECT_EQ(Body(table), "<center><b>" + HtmlEscape(value) + "</b></center>\r\n<br>\r\n" + HeaderRow(Td(escaped)) +
                               Tr(Td(HtmlEscape(value))) + kTableClose);
    // A page of the same shape with harmless words gives the tags that belong to the renderer. If
    // the value had added or closed an element, the two multisets would differ.
    const std::multiset<std::string> ours = Tags(ContentTextToHtml(
        Content(TextContent("x{A}", Column("a", "A"), PostData(Post("p", Item("2", "<ROW>" + Cell("a", "v") + "</ROW>"))))),
        "p", "t"));
    EXPECT_EQ(Tags(text), ours);
    const std::multiset<std::string> ourTable = Tags(ContentTableToHtml(
        Content(TableContent(Column("a", "A"), PostData(Post("p", Item("2", "<ROW>" + Cell("a", "v") + "</ROW>"))))), "p",
        "t"));
    EXPECT_EQ(Tags(table), ourTable);
    // A title block is checked the same way, against one with a plain letter as its text.
    EXPECT_EQ(Tags(HtmlTitleDiv(value, 2)), Tags(HtmlTitleDiv("t", 2)));
  }
}

TEST(ContentToHtml, BlocksTakeTheirLevelOrAnExistingPicture)
{
  struct TitleCase {
    const char* text;
    int level;
    const char* opening; // "" when no block is made
  };
  // Level 1 is centred at 22pt; levels 2 and 3 stand at the left with 16pt and 12pt. Levels 0 and
  // 4, just outside that range, and an empty text give no block. Raw strings keep the backslashes
  // of the font name as they must appear in the page.
  const TitleCase titles[] = {
      {"标题", 1, R"(<div align="center"><b><font style="font-size:22pt;font-family:\5b8b\4f53;font-weight:bold">)"},
      {"标题", 2, R"(<div align="left"><b><font style="font-size:16pt;font-family:\5b8b\4f53;font-weight:bold">)"},
      {"标题", 3, R"(<div align="left"><b><font style="font-size:12pt;font-family:\5b8b\4f53;font-weight:bold">)"},
      {"标题", 4, ""},
      {"标题", 0, ""},
      {"", 1, ""},
  };
  for (const TitleCase& c : titles) {
    SCOPED_TRACE(c.level);
    // The first character of opening is its terminating zero when the string is empty, so this
    // test tells the cases without a block from the others.
    const std::string expected = *c.opening ? std::string("<div class=\"main\">\r\n") + c.opening +
                                                  "标题</font></b></div>\r\n<br>\r\n</div>\r\n"
                                            : "";
    EXPECT_EQ(HtmlTitleDiv(c.text, c.level), expected);
  }
  // A text of several lines keeps them.
  const std::string lines = HtmlTitleDiv("甲\r\n乙\n丙\r丁 <", 3);
  EXPECT_NE(lines.find(">甲<br>乙<br>丙<br>丁 &lt;</font>"), std::string::npos) << lines;

  TempDir dir;
  const fs::path picture = dir / "a.png";
  WriteBytes(picture, "x");
  // The characters that are awkward in a URL or an HTML attribute are in the folder name, so
  // escaping the file name alone would not be enough.
  const fs::path hashed = dir / "投标 #1 %41 \"q\" 'a' &b" / "图.png";
  WriteBytes(hashed, "x");
  // The name ends like a picture but belongs to a folder, so a test for mere existence would let
  // it through.
  fs::create_directories(dir / "folder.png");
  struct ImageCase {
    const char* name;
    fs::path file;
    int kind;
    std::string src; // "" when no block is made
  };
  // The URL of the temporary folder is only known at run time. The cases append to it just the
  // part they are about.
  const std::string base = FileUrl(dir.path());
  // In the last path # becomes %23, since it would otherwise start a fragment, and the double
  // quote becomes %22, since it would end the src attribute. The percent sign of %41 becomes %25,
  // giving %2541; left alone, %41 would be read back as the letter A and name another folder.
  const ImageCase images[] = {
      {"a file", picture, 1, base + "/a.png"},
      {"a missing file", dir / "missing.png", 1, ""},
      {"a folder", dir / "folder.png", 1, ""},
      {"kind 0", picture, 0, ""},
      {"kind 2", picture, 2, ""},
      {"no name", fs::path(), 1, ""},
      {"a path with # % quotes and &", hashed, 1,
       base + "/%E6%8A%95%E6%A0%87%20%231%20%2541%20%22q%22%20%27a%27%20%26b/%E5%9B%BE.png"},
  };
  // rfind with position 0 can only match at the very start. The third slash comes from an empty
  // host followed by an absolute path.
  EXPECT_EQ(base.rfind("file:///", 0), 0u) << base;
  for (const ImageCase& c : images) {
    SCOPED_TRACE(c.name);
    const std::string div = HtmlImageDiv(c.file, c.kind);
    if (c.src.empty()) {
      EXPECT_EQ(div, "");
      continue;
    }
    // Only the source address up to the start of onload is compared here. The load script itself
    // is covered by the golden image block.
    EXPECT_NE(div.find("<img src=\"" + c.src + "\" onload="), std::string::npos) << div;
  }
}

TEST(ContentToHtml, RenderingReadsWithoutCreatingAndNeverSeesRemovedItems)
{
  // Columns without SFXS, ID or ZDSM and no POSTDATA: the binding's reads would add them.
  const std::string bare = "<CONTENT><NRLB>2</NRLB><BGFS>0</BGFS><GRID><COLUMN><ZDMC>A</ZDMC></COLUMN></GRID></CONTENT>";
  const model::XMLCONTENT table = Content(bare);
  // The XML is taken before either renderer runs, so an element added by one of them would show in
  // the comparison below.
  const std::string before = table.Xml();
  EXPECT_NE(ContentTableToHtml(table, "p", ""), "");
  // The text renderer refuses a grid content, and refusing must not add elements either.
  EXPECT_EQ(ContentTextToHtml(table, "p", ""), "");
  EXPECT_EQ(table.Xml(), before);

  // Both posts are for the same package and the first would normally win, so the page reveals
  // whether a removed post is still being read.
  const model::XMLCONTENT text = Content(TextContent("{A}", Column("a", "A"),
                                                     PostData(Post("p", Item("2", "<ROW>" + Cell("a", "removed") + "</ROW>")) +
                                                              Post("p", Item("2", "<ROW>" + Cell("a", "kept") + "</ROW>")))));
  const model::XMLCONTENT grid =
      Content(TableContent(Column("a", "A"), PostData(Post("p", Item("2", "<ROW>" + Cell("a", "removed") + "</ROW>")) +
                                                      Post("p", Item("2", "<ROW>" + Cell("a", "kept") + "</ROW>")))));
  // The content is const, yet its posts can be deleted: const covers the object at hand and not
  // the XML tree behind it. The deletion has to come before the rendering for the test to mean
  // anything.
  text.POSTDATA().Delete(0);
  grid.POSTDATA().Delete(0);
  EXPECT_EQ(Body(ContentTextToHtml(text, "p", "")), "<P><u>kept</u>\r\n</P>");
  // The table uses only the first POST of a package. After the deletion the second has become the
  // first, so its row appears.
  EXPECT_EQ(Body(ContentTableToHtml(grid, "p", "")), HeaderRow(Td("H")) + Tr(Td("kept")) + kTableClose);
}

TEST(ContentToHtml, RenderingEveryContentOfTheSampleLeavesTheProjectAsItWas)
{
  testing::SampleFolder sample;
  const model::XMLPROJECT project = sample.LoadProject();
  // The list starts with the empty package, because the posts of common sections have an empty
  // BBH.
  std::vector<std::string> packages{""};
  for (const model::XMLPACKAGE& package : project.PACKAGES())
    packages.push_back(package.ID());
  // The walk through the binding may add elements it reads; the rendering must add nothing.
  std::vector<model::XMLCONTENT> contents;
  for (const model::XMLDIRECTORY& directory : project.DIRECTORIES()) {
    for (const model::XMLCONTENT& content : directory.CONTENTS())
      contents.push_back(content);
  }
  // This must come after the loops over packages, directories and contents. Taken earlier, it
  // would lack whatever those reads added, and the final comparison would blame the renderers.
  const std::string before = project.Xml();
  int pages = 0;
  std::string all;
  for (const model::XMLCONTENT& content : contents) {
    for (const std::string& bbh : packages) {
      // Both renderers run for each pair of content and package, including pairs that do not
      // belong together. A renderer that does not fit the content returns an empty string, which
      // adds nothing to pages.
      for (const std::string& page : {ContentTextToHtml(content, bbh, "标题"), ContentTableToHtml(content, bbh, "标题")}) {
        pages += !page.empty();
        all += page;
      }
    }
  }
  // An amount of the sample has to turn up as a filled-in field. Without this and the count below,
  // a renderer that returned nothing would pass, since it would leave the project unchanged too.
  EXPECT_NE(all.find("<u>1780000.00</u>"), std::string::npos);
  EXPECT_GT(pages, 0);
  EXPECT_EQ(project.Xml(), before);
}

} // namespace
} // namespace corvane::project
