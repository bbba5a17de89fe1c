#include "project/contenttohtml.h"

#include <memory>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "core/files.h"
#include "core/formatting.h"

namespace corvane::project {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCrLf = "\r\n";

// The head lines every page starts with, up to its style.
constexpr std::string_view kHeadStart = "<html>\r\n"
                                        "<head>\r\n"
                                        "    <title></title>\r\n"
                                        "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\r\n";
constexpr std::string_view kMainStyle = "        .main{line-height:25px;font-size:1rem;font-family:\\5b8b\\4f53;}\r\n"
                                        "        .main p{text-indent:2em;font-size:1rem;font-family:\\5b8b\\4f53;}\r\n";
constexpr std::string_view kHeadEnd = "</head>\r\n"
                                      "<body>\r\n";
constexpr std::string_view kMainOpen = "<div class=\"main\">\r\n";

std::string TextHead()
{
  std::string head(kHeadStart);
  head += "    <style type=\"text/css\">\r\n";
  head += kMainStyle;
  head += "    </style>\r\n";
  head += kHeadEnd;
  head += kMainOpen;
  return head;
}

// The head of the table page and of HtmlPageWrap: the .main style is commented out.
std::string CommentedHead()
{
  std::string head(kHeadStart);
  head += "    <!--style type=\"text/css\">\r\n";
  head += kMainStyle;
  head += "    </style-->\r\n";
  return head;
}

std::string TableHead()
{
  std::string head = CommentedHead();
  head += "    <style type=\"text/css\">\r\n"
          "        table td {word-break: break-all;}\r\n"
          "    </style>\r\n";
  head += kHeadEnd;
  head += kMainOpen;
  return head;
}

// The underlined blank the supplier fills in by hand on the printed page.
constexpr std::string_view kBlank = "<u>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</u>";
constexpr std::string_view kCellOpen = "<td align=center>";
constexpr std::string_view kCellClose = "</td>\r\n";

// A value element's text as the binding reads it, without creating the element when it is
// missing ("" then).
std::string Value(pugi::xml_node parent, const char* tag)
{
  return model::detail::ElementText(parent.child(tag));
}

// The variables of the selections: the package (bbh) and the column (id).
struct Selection {
  Selection(std::string_view bbh, const char* xpath)
  {
    variables.add("bbh", pugi::xpath_type_string);
    variables.add("id", pugi::xpath_type_string);
    variables.set("bbh", std::string(bbh).c_str());
    query = std::make_unique<pugi::xpath_query>(xpath, &variables);
  }
  // The posted value the query selects from `context` for column `id`, after XmlUnescape; ""
  // when there is none.
  std::string value(pugi::xml_node context, const std::string& id)
  {
    if (!context)
      return {};
    variables.set("id", id.c_str());
    pugi::xpath_node found = query->evaluate_node(context);
    if (!found)
      return {};
    return XmlUnescape(model::detail::ElementText(found.node()));
  }

  pugi::xpath_variable_set variables;
  std::unique_ptr<pugi::xpath_query> query;
};

// A piece of the template body: text of NR still to be escaped and broken into paragraphs,
// or markup already made for a placeholder.
struct Piece {
  std::string text;
  bool fromTemplate;
};

// Replaces every occurrence of `pattern` inside the template pieces by `markup`.
void ReplacePlaceholder(std::vector<Piece>& pieces, const std::string& pattern, const std::string& markup)
{
  std::vector<Piece> result;
  for (Piece& piece : pieces) {
    if (!piece.fromTemplate) {
      result.push_back(std::move(piece));
      continue;
    }
    std::size_t from = 0;
    for (std::size_t at = piece.text.find(pattern); at != std::string::npos; at = piece.text.find(pattern, from)) {
      if (at > from)
        result.push_back({piece.text.substr(from, at - from), true});
      result.push_back({markup, false});
      from = at + pattern.size();
    }
    if (from < piece.text.size())
      result.push_back({piece.text.substr(from), true});
  }
  pieces = std::move(result);
}

// Template text as HTML: escaped, each CR and each LF ending a paragraph.
void AppendTemplateText(std::string& out, std::string_view text)
{
  for (char c : text) {
    if (c == '\r' || c == '\n')
      out += "</P>\r\n<P>";
    else
      out += HtmlEscape(std::string_view(&c, 1));
  }
}

} // namespace

std::string ContentTextToHtml(const model::XMLCONTENT& content, std::string_view bbh, std::string_view title)
{
  const pugi::xml_node node = content.raw();
  if (Value(node, "NRLB") != model::ContentKind::EntryForm || Value(node, "BGFS") != model::FormLayout::Template)
    return {};
  std::string nr = Value(node, "NR");
  if (nr.empty())
    return {};

  std::string page = TextHead();
  if (!title.empty()) {
    page += "<center><b>";
    page += HtmlEscape(title);
    page += "</b></center>\r\n<br>";
  }

  std::vector<Piece> body{{std::move(nr), true}};
  const pugi::xml_node postdata = node.child("POSTDATA");
  Selection posted(bbh, "POST[BBH=$bbh]/XXNRS/XXNR[NRLB='2']/ROWDATA/ROW/CELL[ID=$id]/ZDZ");
  for (pugi::xml_node column : node.child("GRID").children("COLUMN")) {
    const std::string id = Value(column, "ID");
    const std::string zdmc = Value(column, "ZDMC");
    if (id.empty() || zdmc.empty())
      continue;
    // The line breaks have become paragraphs before the placeholders are looked for, so a
    // name that holds one matches nothing.
    if (zdmc.find_first_of("\r\n") != std::string::npos)
      continue;
    const std::string value = posted.value(postdata, id);
    const std::string markup = value.empty() ? std::string(kBlank) : "<u>" + HtmlEscape(value) + "</u>";
    ReplacePlaceholder(body, "{" + zdmc + "}", markup);
  }

  page += "<P>";
  for (const Piece& piece : body) {
    if (piece.fromTemplate)
      AppendTemplateText(page, piece.text);
    else
      page += piece.text;
  }
  page += "\r\n</P>\r\n</div>\r\n</body>\r\n</html>";
  return page;
}

std::string ContentTableToHtml(const model::XMLCONTENT& content, std::string_view bbh, std::string_view title)
{
  const pugi::xml_node node = content.raw();
  if (Value(node, "NRLB") != model::ContentKind::EntryForm || Value(node, "BGFS") != model::FormLayout::Grid)
    return {};
  struct Column {
    std::string id; // "" for a shown column without ID or ZDMC: its cells stay empty
    std::string caption;
  };
  std::vector<Column> shown;
  bool anyColumn = false;
  for (pugi::xml_node column : node.child("GRID").children("COLUMN")) {
    anyColumn = true;
    if (Value(column, "SFXS") == "0")
      continue;
    std::string id = Value(column, "ID");
    if (Value(column, "ZDMC").empty())
      id.clear();
    shown.push_back({std::move(id), XmlUnescape(Value(column, "ZDSM"))});
  }
  if (!anyColumn)
    return {};

  std::string page = TableHead();
  if (!title.empty()) {
    page += "<center><b>";
    page += HtmlEscape(title);
    page += "</b></center>\r\n<br>\r\n";
  }
  page += "<table cellspacing=0 cellpadding=0 border=1 width=100%>\r\n<tr>\r\n";
  for (const Column& column : shown) {
    page += kCellOpen;
    page += HtmlEscape(column.caption);
    page += kCellClose;
  }
  page += "</tr>\r\n";

  Selection firstPost(bbh, "POST[BBH=$bbh]");
  Selection cell(bbh, "CELL[ID=$id][1]/ZDZ");
  pugi::xml_node post;
  if (pugi::xml_node postdata = node.child("POSTDATA")) {
    post = firstPost.query->evaluate_node(postdata).node();
  }
  pugi::xml_node item;
  int items = 0;
  for (pugi::xml_node x : post.child("XXNRS").children("XXNR")) {
    item = x;
    ++items;
  }
  if (items == 1 && Value(item, "NRLB") == model::ContentKind::EntryForm) {
    for (pugi::xml_node row : item.child("ROWDATA").children("ROW")) {
      page += "<tr>\r\n";
      for (const Column& column : shown) {
        page += kCellOpen;
        if (!column.id.empty())
          page += HtmlEscape(cell.value(row, column.id));
        page += kCellClose;
      }
      page += "</tr>\r\n";
    }
  }
  page += "</table>\r\n<P>\r\n</P>\r\n</div>\r\n</body>\r\n</html>";
  return page;
}

std::string HtmlTitleDiv(std::string_view text, int level)
{
  const char* size = nullptr;
  const char* align = "left";
  switch (level) {
  case 1:
    size = "22pt";
    align = "center";
    break;
  case 2: size = "16pt"; break;
  case 3: size = "12pt"; break;
  default: return {};
  }
  if (text.empty())
    return {};
  std::string div(kMainOpen);
  div += "<div align=\"";
  div += align;
  div += "\"><b><font style=\"font-size:";
  div += size;
  div += ";font-family:\\5b8b\\4f53;font-weight:bold\">";
  // A text's own line breaks stay: each CR LF, CR or LF is a <br>.
  const std::string escaped = HtmlEscape(text);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\r' || escaped[i] == '\n') {
      div += "<br>";
      if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n')
        ++i;
    } else {
      div += escaped[i];
    }
  }
  div += "</font></b></div>\r\n<br>\r\n</div>\r\n";
  return div;
}

std::string HtmlImageDiv(const fs::path& file, int kind)
{
  std::error_code ec;
  if (kind != 1 || file.empty() || !fs::is_regular_file(file, ec))
    return {};
  std::string div = "<div>\r\n<div align=\"center\"><b><img src=\"";
  div += FileUrl(file);
  div += "\" onload=\"if (this.width>600 || this.height>390) {if (this.width>600){this.width=600;} if "
         "(this.height>390) {this.height=390;} }\" />";
  div += "</b></div>\r\n<br>\r\n</div>\r\n";
  return div;
}

std::string HtmlPageWrap(std::string_view body)
{
  std::string page = CommentedHead();
  page += kHeadEnd;
  page += body;
  page += "\r\n</body>\r\n</html>";
  return page;
}

} // namespace corvane::project
