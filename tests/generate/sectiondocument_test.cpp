// The section document as another reader sees it: the flat ODF a planned section writes,
// checked by xmllint and read back block by block (paragraph alignment, font, size, weight,
// body style; tables with their shading and cells).
#include "sectionrig.h"

#include "support/xmllint.h"

namespace corvane::generate {
namespace {

using namespace sectiontesting;
using corvane::testing::XmllintErrors;

// Turns a flat ODF file into one line of text per block, so that a whole document compares as a
// list of strings. blocks() walks the body and hands each node to paragraph() or table(), which
// look up formatting through property().
struct FlatReader {
  // parse_ws_pcdata keeps text made only of whitespace, which the default mode drops; a span
  // holding a single space would otherwise disappear from the result.
  explicit FlatReader(const std::string& text) { xml.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata); }
  pugi::xml_node style(const std::string& name) const
  {
    return xml.select_node(("//style:style[@style:name='" + name + "']").c_str()).node();
  }
  // Returns the value from the nearest style that sets it, going from the named style up through
  // its parents, or "" when none does. The chain must not contain a cycle, or the loop would not
  // end.
  std::string property(const std::string& styleName, const char* element, const char* attribute) const
  {
    for (std::string name = styleName; !name.empty();) {
      const pugi::xml_node s = style(name);
      // pugixml answers "" for a missing style, element or attribute, so all three count as not
      // set and an unknown style name ends the chain.
      const char* v = s.child(element).attribute(attribute).value();
      if (*v != '\0')
        return v;
      name = s.attribute("style:parent-style-name").value();
    }
    return {};
  }
  // The style itself counts as well as its ancestors. _20_ is how ODF writes a space in a style
  // name.
  bool body(const std::string& styleName) const
  {
    for (std::string name = styleName; !name.empty(); name = style(name).attribute("style:parent-style-name").value())
      if (name == "Text_20_body")
        return true;
    return false;
  }
  static std::string text(pugi::xml_node p)
  {
    // A line break reads as "/" and so looks the same as a typed slash. text:s stands for text:c
    // spaces, and for one when the count is absent, since as_int() then gives 0 and max() lifts it
    // to 1. Other elements are entered recursively.
    std::string t;
    for (pugi::xml_node c : p.children()) {
      if (c.type() == pugi::node_pcdata)
        t += c.value();
      else if (std::string(c.name()) == "text:line-break")
        t += "/";
      else if (std::string(c.name()) == "text:s")
        t += std::string(std::max(1, c.attribute("text:c").as_int()), ' ');
      else
        t += text(c);
    }
    return t;
  }
  // "align size weight[ body]: text" of a paragraph with text, from its first piece.
  std::string paragraph(pugi::xml_node p) const
  {
    // Size, weight and font come from the first span's style, then from the paragraph's where the
    // span sets none. Formatting of later spans is not seen, and a property set nowhere leaves an
    // empty field between two spaces.
    const std::string ps = p.attribute("text:style-name").value();
    const pugi::xml_node span = p.child("text:span");
    const std::string ts = span ? span.attribute("text:style-name").value() : ps;
    std::string size = property(ts, "style:text-properties", "fo:font-size");
    if (size.empty())
      size = property(ps, "style:text-properties", "fo:font-size");
    std::string weight = property(ts, "style:text-properties", "fo:font-weight");
    if (weight.empty())
      weight = property(ps, "style:text-properties", "fo:font-weight");
    std::string font = property(ts, "style:text-properties", "fo:font-family");
    if (font.empty())
      font = property(ps, "style:text-properties", "fo:font-family");
    return property(ps, "style:paragraph-properties", "fo:text-align") + " " + size + " " + weight + " " + font +
           (body(ps) ? " body" : "") + ": " + text(p);
  }
  // "table RxC size grey: cells row by row, '|' between cells, ' / ' between rows".
  std::string table(pugi::xml_node t) const
  {
    std::string cells;
    int rows = 0, columns = 0;
    std::string grey, size;
    for (pugi::xml_node r : t.children("table:table-row")) {
      int n = 0;
      if (rows > 0)
        cells += " / ";
      for (pugi::xml_node c : r.children("table:table-cell")) {
        if (n > 0)
          cells += "|";
        // Takes the first paragraph of a cell only; further ones would not show up in a
        // comparison.
        cells += text(c.child("text:p"));
        // The top left cell speaks for the whole table: its shading and font size are the ones
        // reported.
        if (rows == 0 && n == 0) {
          grey = property(c.attribute("table:style-name").value(), "style:table-cell-properties", "fo:background-color");
          size = property(c.child("text:p").attribute("text:style-name").value(), "style:text-properties",
                          "fo:font-size");
        }
        ++n;
      }
      // The widest row gives the column count, so a short row shows in the cells but not in the
      // RxC figure.
      columns = std::max(columns, n);
      ++rows;
    }
    return "table " + std::to_string(rows) + "x" + std::to_string(columns) + " " + size + " " + grey + ": " + cells;
  }
  std::vector<std::string> blocks() const
  {
    std::vector<std::string> out;
    // Looks at direct children of the body only, and leaves out paragraphs without text, so blank
    // spacer lines never appear in the expected lists.
    for (pugi::xml_node n : xml.select_node("//office:text").node().children()) {
      const std::string name = n.name();
      if ((name == "text:p" || name == "text:h") && !text(n).empty())
        out.push_back(paragraph(n));
      else if (name == "table:table")
        out.push_back(table(n));
    }
    return out;
  }
  // Nodes passed between the methods point into this document. blocks() returns plain strings, so
  // its result may outlive the reader.
  pugi::xml_document xml;
};

struct DocRow {
  const char* name;
  std::string contents;
  // Stays empty both when a message is expected and when the contents produce no document.
  std::vector<std::vector<std::string>> documents; // the blocks of each section document
  std::string message;
};

// Column b is hidden by SFXS 0; a and d have no SFXS and are shown. The header of c is escaped
// twice: parsing the XML leaves &lt;元&gt;, and the document must show <元>.
const std::string kGrid =
    "<BGFS>0</BGFS><GRID>"
    "<COLUMN><ID>a</ID><ZDMC>MC</ZDMC><ZDSM>名称</ZDSM></COLUMN>"
    "<COLUMN><ID>b</ID><ZDMC>GG</ZDMC><ZDSM>规格</ZDSM><SFXS>0</SFXS></COLUMN>"
    "<COLUMN><ID>c</ID><ZDMC>DJ</ZDMC><ZDSM>单价&amp;lt;元&amp;gt;</ZDSM><SFXS>1</SFXS></COLUMN>"
    "<COLUMN><ID>d</ID><ZDMC>BZ</ZDMC><ZDSM>备注</ZDSM></COLUMN></GRID>";
// Values go into the XML as they are, so a caller has to escape them.
std::string Rows(const std::vector<std::vector<std::pair<std::string, std::string>>>& rows)
{
  std::string x = "<ROWDATA>";
  for (const auto& r : rows) {
    x += "<ROW>";
    for (const auto& [id, v] : r)
      x += "<CELL><ID>" + id + "</ID><ZDZ>" + v + "</ZDZ></CELL>";
    x += "</ROW>";
  }
  return x + "</ROWDATA>";
}
const std::string kTemplate = "<BGFS>1</BGFS><NR>价{单价(元)}量{sl}总{ZJ}注{BZ}</NR><GRID>"
                              "<COLUMN><ID>p</ID><ZDMC>单价(元)</ZDMC><SJLX>Q</SJLX><XSW>2</XSW></COLUMN>"
                              "<COLUMN><ID>s</ID><ZDMC>SL</ZDMC></COLUMN>"
                              "<COLUMN><ID>z</ID><ZDMC>ZJ</ZDMC><SJLX>Q</SJLX><XSW>0</XSW><SFXS>0</SFXS></COLUMN>"
                              "<COLUMN><ID>n</ID><ZDMC>BZ</ZDMC></COLUMN></GRID>";
// Agents are numbered g1, g2 and so on, each with two brand and product pairs. The test's tables
// know g1 but not g2, and product p1 but not px, so the second agent's row is blank up to the
// brands and t2 prints without a product name.
std::string Agents(const std::string& nrz, int count)
{
  std::string list = "<DLSMD>";
  for (int i = 1; i <= count; ++i)
    list += "<DLSXX><ID>g" + std::to_string(i) + "</ID><GHXXS><PPXH>t1</PPXH><PMXH>p1</PMXH><PPXH>t2</PPXH><PMXH>px</PMXH></GHXXS></DLSXX>";
  return Item("11", nrz, list + "</DLSMD>");
}

const char* const kTitle = "center 22.00pt bold 宋体 body: 节";
const char* const kAgentHeader =
    "单位名称|单位地址|法定代表人姓名|联系人姓名|联系人手机|联系人固定电话|供应商网址|代理品牌";

// Two items in the first content give the title and heading twice. The second content adds no
// heading, because its kind 3 differs from its item's kind 0.
TEST(SectionDocument, BlocksFontsAndTablesPerKind)
{
  const std::vector<DocRow> rows = {
      {"title before each item of the first content; heading where the kinds match",
       Content("0", "文", Post(Item("0", "甲&amp;lt;\r\n乙") + Item("0", "丙"))) +
           Content("3", "附", Post(Item("0", "丁") + Item("1", ""))),
       {{kTitle, "start 16.00pt bold 宋体 body: 1.文", "justify 12.00pt normal 宋体 body: 甲<",
         "justify 12.00pt normal 宋体 body: 乙", kTitle, "start 16.00pt bold 宋体 body: 1.文",
         "justify 12.00pt normal 宋体 body: 丙", "justify 12.00pt normal 宋体 body: 丁"}},
       ""},
      {"grid: one hidden column of four, decoded headers, values by column",
       Content("2", "表", Post(Item("2", "", Rows({{{"a", "螺丝"}, {"b", "x"}, {"c", "1,5"}}, {{"d", "无&amp;amp;"}}}))),
               kGrid),
       {{kTitle, "start 16.00pt bold 宋体 body: 表", "table 3x3 11.00pt #e6e6e6: 名称|单价<元>|备注 / 螺丝|1,5| / ||无&"}},
       ""},
      {"template: case, missing, later row wins, money",
       Content("2", "价", Post(Item("2", "", Rows({{{"p", "1"}, {"s", "2"}}, {{"p", "1234.5"}, {"s", "3"}, {"z", "1234.56"}}}))),
               kTemplate),
       {{kTitle, "start 16.00pt bold 宋体 body: 价", "start 12.00pt normal 宋体 body: 价￥1,234.50量3总￥1,235注 "}}, ""},
      {"a money value that is no number", Content("2", "价", Post(Item("2", "", Rows({{{"p", "12元"}}}))), kTemplate), {},
       "节:转换PDF文件出错！\r\n数值有误：价 12元"},
      {"agents: NRZ 1 writes nothing", Content("11", "代", Post(Agents("1", 2))), {}, ""},
      {"agents: NRZ 0 with two entries",
       Content("11", "代", Post(Agents("0", 2))),
       {{kTitle, "start 16.00pt bold 宋体 body: 代",
         std::string("table 3x8 10.00pt #e6e6e6: ") + kAgentHeader +
             " / 甲公司|郑州||张三|139||www|螺丝:钢牌/钢牌2/ / |||||||螺丝:钢牌/钢牌2/"}},
       ""},
      {"agents: NRZ that is no integer", Content("11", "代", Post(Agents("", 1))), {},
       "节:转换PDF文件出错！\r\n数值有误：代 "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig(true);
    // The tables are filled before planning, because planning already writes the section documents
    // that are read back below.
    rig.dm.ZBGHSTable.append();
    rig.dm.ZBGHSTable.setText("GYSBH", "g1");
    rig.dm.ZBGHSTable.setText("GYSMC", "甲公司");
    rig.dm.ZBGHSTable.setText("DWDZ", "郑州");
    rig.dm.ZBGHSTable.setText("LXR", "张三");
    rig.dm.ZBGHSTable.setText("LXDH", "139");
    rig.dm.ZBGHSTable.setText("GYSWZ", "www");
    rig.dm.ZBGHSTable.post();
    rig.dm.PTIME_MemTable.append();
    rig.dm.PTIME_MemTable.setText("ID", "p1");
    rig.dm.PTIME_MemTable.setText("PMMC", "螺丝");
    rig.dm.PTIME_MemTable.post();
    for (const auto& [id, name] : {std::pair{"t1", "钢牌"}, std::pair{"t2", "钢牌2"}}) {
      rig.dm.TRADEMARK_MemTable.append();
      rig.dm.TRADEMARK_MemTable.setText("ID", id);
      rig.dm.TRADEMARK_MemTable.setText("PPMC", name);
      rig.dm.TRADEMARK_MemTable.post();
    }
    std::vector<std::vector<std::string>> documents;
    try {
      for (const auto& piece : rig.planOnly(row.contents, "节")) {
        ASSERT_EQ(piece.kind, PieceKind::SectionDocument);
        EXPECT_EQ(XmllintErrors(piece.input), "");
        documents.push_back(FlatReader(ReadBytes(piece.input)).blocks());
      }
      // Reached only when planning did not abort, so a row that expects a message fails here.
      EXPECT_EQ(row.message, "");
    } catch (const office::SilentAbort&) {
      ASSERT_EQ(rig.prompts.shownTexts().size(), 1u);
      EXPECT_EQ(rig.prompts.shownTexts()[0], row.message);
    }
    // An abort comes out of planOnly before the loop body runs, so documents is still empty and
    // matches the {} of the message rows.
    EXPECT_EQ(documents, row.documents);
  }
}

} // namespace
} // namespace corvane::generate
