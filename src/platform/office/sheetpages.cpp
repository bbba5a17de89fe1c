/*
 * Turns one flat ODF workbook into a separate workbook text for each sheet that prints. The source
 * is parsed once and stays unchanged; each printable sheet gets a deep copy in which the other
 * sheets are hidden by a style and its own page layout is edited. To choose the layout, the used
 * columns are counted first, then packed into pages at the sheet's original width, margins and
 * zoom. Only after that count are the scaling attributes replaced by one page across. Node handles
 * belong to the document they came from, so source and copy each have their own Styles and sheet
 * list.
 */
#include "platform/office/sheetpages.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace corvane::office {
namespace {

bool Is(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; }

// Reads an ODF length as points: "2.54cm" gives 2.54 * 72 / 2.54 = 72. A missing attribute reads
// as "" in pugixml and gives nullopt, as do a bare number and an unlisted unit such as "%", so
// callers supply their default with value_or.
std::optional<double> Points(const char* text) {
  double value = 0;
  char unit[8] = {};
  if (std::sscanf(text, "%lf%7s", &value, unit) != 2) {
    return std::nullopt;
  }
  const std::string_view u(unit);
  if (u == "pt") return value;
  if (u == "cm") return value * 72 / 2.54;
  if (u == "mm") return value * 72 / 25.4;
  if (u == "in") return value * 72;
  if (u == "pc") return value * 12;
  return std::nullopt;
}

std::string PointsText(double points) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2fpt", points);
  return buffer;
}

class Styles {
public:
  // Keeps a handle and no index, so styles added to the document later are found as well.
  explicit Styles(pugi::xml_node root) : root_(root) {}
  pugi::xml_node find(const char* element, const std::string& name, const char* family = nullptr) const {
    if (name.empty()) {
      return {};
    }
    // The first match wins, automatic styles before named ones. Pass a family for "style:style"
    // elements, because the same name may occur once in each family.
    for (const char* holder : {"office:automatic-styles", "office:styles", "office:master-styles"}) {
      for (pugi::xml_node s : root_.child(holder).children(element)) {
        if (name == s.attribute("style:name").value() &&
            (family == nullptr || std::strcmp(s.attribute("style:family").value(), family) == 0)) {
          return s;
        }
      }
    }
    return {};
  }

private:
  pugi::xml_node root_;
};

// White space between elements does not count as text, but the elements that stand for a space,
// tab or line break do, and so does a frame at any depth.
bool HasText(pugi::xml_node n) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      if (std::string_view(c.value()).find_first_not_of(" \t\r\n") != std::string_view::npos) {
        return true;
      }
    } else if (c.type() == pugi::node_element) {
      if (Is(c, "text:s") || Is(c, "text:tab") || Is(c, "text:line-break") || HasText(c) ||
          Is(c, "draw:frame")) {
        return true;
      }
    }
  }
  return false;
}

// A typed value counts even when the cell holds no text paragraph. Cells that carry only a style
// do not count, so formatting alone prints nothing.
bool CellHasContent(pugi::xml_node cell) {
  if (cell.attribute("office:value-type")) {
    return true;
  }
  for (pugi::xml_node c : cell.children()) {
    if (c.type() == pugi::node_element && (Is(c, "draw:frame") || Is(c, "draw:custom-shape") || HasText(c))) {
      return true;
    }
  }
  return false;
}

// The rows of a table, in order, with their repeat counts (header rows and row groups
// included).
void Rows(pugi::xml_node parent, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node n : parent.children()) {
    if (Is(n, "table:table-row")) {
      out.push_back(n);
    } else if (Is(n, "table:table-header-rows") || Is(n, "table:table-row-group") || Is(n, "table:table-rows")) {
      Rows(n, out);
    }
  }
}

// Goes into header and group elements like Rows, so the columns come out in sheet order whatever
// their nesting.
void Columns(pugi::xml_node parent, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node n : parent.children()) {
    if (Is(n, "table:table-column")) {
      out.push_back(n);
    } else if (Is(n, "table:table-header-columns") || Is(n, "table:table-column-group") ||
               Is(n, "table:table-columns")) {
      Columns(n, out);
    }
  }
}

// The number of columns up to the last one holding something (0: nothing to print).
long UsedColumns(pugi::xml_node table, bool& drawing) {
  drawing = false;
  // These are the shapes held by the sheet itself; shapes inside a cell are found by
  // CellHasContent. A sheet with only such shapes has 0 used columns but still prints.
  for (pugi::xml_node shape : table.child("table:shapes").children()) {
    if (shape.type() == pugi::node_element) {
      drawing = true;
    }
  }
  std::vector<pugi::xml_node> rows;
  Rows(table, rows);
  long used = 0;
  for (pugi::xml_node row : rows) {
    long column = 0;
    for (pugi::xml_node cell : row.children()) {
      if (!Is(cell, "table:table-cell") && !Is(cell, "table:covered-table-cell")) {
        continue;
      }
      const long repeat = std::max(1L, static_cast<long>(cell.attribute("table:number-columns-repeated").as_llong(1)));
      const long span = std::max(1L, static_cast<long>(cell.attribute("table:number-columns-spanned").as_llong(1)));
      if (CellHasContent(cell)) {
        // Column counts from 0 and used is a count: a filled cell at column 2 repeated 3 times
        // with span 1 gives 2 + 3 - 1 + 1 = 5. Long runs of empty repeated cells at a row's end
        // leave it unchanged.
        used = std::max(used, column + repeat - 1 + span);
      }
      // The span is not added here, because the covered cells after a merged cell are elements of
      // their own and advance the column themselves.
      column += repeat;
    }
  }
  return used;
}

constexpr double kDefaultColumnWidth = 64.0; // LibreOffice's 2.258 cm

// Pages across a sheet needs at its own page setup, columns packed greedily and a column
// with a break before it starting a page.
int PagesAcross(pugi::xml_node table, const Styles& styles, long usedColumns, double printableWidth, double scale) {
  std::vector<pugi::xml_node> columns;
  Columns(table, columns);
  int pages = 1;
  double filled = 0;
  long index = 0;
  auto place = [&](double width, bool breakBefore) {
    width *= scale;
    // The first column never opens a page, so one wider than the paper still counts as one page.
    // With 481.9 points to fill and 64-point columns, seven take 448 and the eighth would reach
    // 512, so it starts page two; 20 such columns need 3 pages. The 0.01 absorbs rounding in the
    // unit conversion.
    if (index > 0 && (breakBefore || filled + width > printableWidth + 0.01)) {
      ++pages;
      filled = 0;
    }
    filled += width;
    ++index;
  };
  for (pugi::xml_node column : columns) {
    const long repeat = std::max(1L, static_cast<long>(column.attribute("table:number-columns-repeated").as_llong(1)));
    pugi::xml_node style = styles.find("style:style", column.attribute("table:style-name").value(), "table-column");
    pugi::xml_node props = style.child("style:table-column-properties");
    double width = Points(props.attribute("style:column-width").value()).value_or(kDefaultColumnWidth);
    if (std::strcmp(column.attribute("table:visibility").value(), "collapse") == 0 ||
        std::strcmp(column.attribute("table:visibility").value(), "filter") == 0) {
      // A hidden column takes no room but still advances the index, which keeps later columns
      // matched to usedColumns.
      width = 0;
    }
    const bool breakBefore = std::strcmp(props.attribute("fo:break-before").value(), "page") == 0;
    // The limit on index matters because the last column element often repeats to the sheet's
    // edge. A break applies to the first of the repeated columns only.
    for (long i = 0; i < repeat && index < usedColumns; ++i) {
      place(width, breakBefore && i == 0);
    }
    if (index >= usedColumns) {
      break;
    }
  }
  // Used columns the table does not describe count at the default width.
  while (index < usedColumns) {
    place(kDefaultColumnWidth, false);
  }
  return pages;
}

// Adds the attribute or overwrites it; appending blindly could give an element the same attribute
// twice, which is not well-formed XML.
void Set(pugi::xml_node n, const char* name, const std::string& value) {
  if (!n.attribute(name)) {
    n.append_attribute(name);
  }
  n.attribute(name).set_value(value.c_str());
}

// The page layout properties a sheet prints with, made when the workbook has none for it.
pugi::xml_node PageLayoutOf(pugi::xml_node root, pugi::xml_node table, const Styles& styles) {
  pugi::xml_node tableStyle = styles.find("style:style", table.attribute("table:style-name").value(), "table");
  std::string master = tableStyle.attribute("style:master-page-name").value();
  if (master.empty()) {
    master = "Default";
  }
  pugi::xml_node masterPage = styles.find("style:master-page", master);
  pugi::xml_node layout = styles.find("style:page-layout", masterPage.attribute("style:page-layout-name").value());
  // Without a layout, an A4 portrait one is made and the chain from table style to master page to
  // layout is completed, reusing the links that exist. The sheet would not print with the new
  // layout if one link were left out.
  if (!layout) {
    pugi::xml_node autos = root.child("office:automatic-styles");
    layout = autos.append_child("style:page-layout");
    layout.append_attribute("style:name") = "CvSheetPage";
    pugi::xml_node p = layout.append_child("style:page-layout-properties");
    p.append_attribute("fo:page-width") = "21cm";
    p.append_attribute("fo:page-height") = "29.7cm";
    p.append_attribute("style:print-orientation") = "portrait";
    if (!masterPage) {
      masterPage = root.child("office:master-styles").append_child("style:master-page");
      masterPage.append_attribute("style:name") = "CvSheetMaster";
      master = "CvSheetMaster";
    }
    Set(masterPage, "style:page-layout-name", "CvSheetPage");
    if (!tableStyle) {
      tableStyle = autos.append_child("style:style");
      tableStyle.append_attribute("style:name") = "CvSheetStyle";
      tableStyle.append_attribute("style:family") = "table";
      Set(table, "table:style-name", "CvSheetStyle");
    }
    Set(tableStyle, "style:master-page-name", master);
  }
  pugi::xml_node props = layout.child("style:page-layout-properties");
  if (!props) {
    props = layout.prepend_child("style:page-layout-properties");
  }
  return props;
}

// A sheet is visible unless its style says otherwise; a missing style or attribute reads as "" and
// so counts as visible.
bool Visible(pugi::xml_node table, const Styles& styles) {
  pugi::xml_node style = styles.find("style:style", table.attribute("table:style-name").value(), "table");
  return std::strcmp(style.child("style:table-properties").attribute("table:display").value(), "false") != 0;
}

pugi::xml_node Root(pugi::xml_document& doc) {
  pugi::xml_node root = doc.child("office:document");
  if (!root || !root.child("office:body").child("office:spreadsheet")) {
    throw std::runtime_error("the text is no flat ODF workbook");
  }
  return root;
}

std::vector<pugi::xml_node> Sheets(pugi::xml_node root) {
  std::vector<pugi::xml_node> sheets;
  for (pugi::xml_node t : root.child("office:body").child("office:spreadsheet").children("table:table")) {
    sheets.push_back(t);
  }
  return sheets;
}

} // namespace

std::vector<PrintableSheet> PrintableSheets(std::string_view flatWorkbook) {
  // Keeps white space that is the sole content of an element, such as a span holding one blank,
  // which the default parsing would drop from the written copy.
  constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata_single;
  pugi::xml_document original;
  if (!original.load_buffer(flatWorkbook.data(), flatWorkbook.size(), kParse)) {
    throw std::runtime_error("the text is no flat ODF workbook");
  }
  pugi::xml_node root = Root(original);
  const Styles styles(root);
  const std::vector<pugi::xml_node> sheets = Sheets(root);

  std::vector<PrintableSheet> out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const pugi::xml_node sheet = sheets[i];
    bool drawing = false;
    const long used = UsedColumns(sheet, drawing);
    if (!Visible(sheet, styles) || std::strcmp(sheet.attribute("table:print").value(), "false") == 0 ||
        (used == 0 && !drawing)) {
      continue;
    }
    pugi::xml_document copy;
    // The whole workbook is copied, not just the sheet, so references to other sheets still have
    // their target. The order is the same, so index i names the same sheet in both.
    copy.reset(original);
    pugi::xml_node croot = copy.child("office:document");
    // The view settings may name another sheet as the active one; they are not needed to print.
    croot.remove_child("office:settings");
    const Styles cstyles(croot);
    const std::vector<pugi::xml_node> csheets = Sheets(croot);
    pugi::xml_node hidden = croot.child("office:automatic-styles").append_child("style:style");
    hidden.append_attribute("style:name") = "CvHiddenSheet";
    hidden.append_attribute("style:family") = "table";
    hidden.append_child("style:table-properties").append_attribute("table:display") = "false";
    for (std::size_t j = 0; j < csheets.size(); ++j) {
      if (j != i) {
        // This replaces the other sheets' own table style. Sheet i keeps its style, since its
        // master page and layout are looked up through it.
        Set(csheets[j], "table:style-name", "CvHiddenSheet");
      }
    }
    pugi::xml_node props = PageLayoutOf(croot, csheets[i], cstyles);
    double width = Points(props.attribute("fo:page-width").value()).value_or(595.3);
    double height = Points(props.attribute("fo:page-height").value()).value_or(841.9);
    // A side margin falls back to the common margin, then to 56.7 points (2 cm). A4 with no
    // margins given leaves 595.3 - 113.4 = 481.9 points.
    const auto margin = Points(props.attribute("fo:margin").value());
    const double left = Points(props.attribute("fo:margin-left").value()).value_or(margin.value_or(56.7));
    const double right = Points(props.attribute("fo:margin-right").value()).value_or(margin.value_or(56.7));
    double scale = 1.0;
    const std::string zoom = props.attribute("style:scale-to").value();
    if (!zoom.empty()) {
      // atof stops at the percent sign, so "80%" gives a scale of 0.8; text without a positive
      // number leaves it at 1.
      const double percent = std::atof(zoom.c_str());
      if (percent > 0) {
        scale = percent / 100.0;
      }
    }
    // Has to come before the scaling and paper size are changed below, as it measures the original
    // setup. The floor of 36 points keeps a usable width when the margins take up the page.
    const int across = PagesAcross(csheets[i], cstyles, used, std::max(36.0, width - left - right), scale);

    PrintableSheet printable;
    printable.name = sheet.attribute("table:name").value();
    for (const char* a : {"style:scale-to", "style:scale-to-pages", "style:scale-to-X", "style:scale-to-Y",
                          "loext:scale-to-X", "loext:scale-to-Y"}) {
      // All scaling modes go, so that the one-page width set next stands alone and the height
      // stays free to run over several pages.
      props.remove_attribute(a);
    }
    props.append_attribute("style:scale-to-X") = "1";
    // True from three pages across: 3 gives 2 > 1, while 2 gives 1 and keeps the orientation.
    // Landscape A4 then becomes 595.30pt by 841.90pt; paper that is already upright keeps its
    // size.
    if (across - 1 > 1) {
      if (width > height) {
        std::swap(width, height);
        Set(props, "fo:page-width", PointsText(width));
        Set(props, "fo:page-height", PointsText(height));
      }
      Set(props, "style:print-orientation", "portrait");
      printable.madePortrait = true;
    }
    std::ostringstream text;
    // Raw output adds no indentation, which could otherwise end up as extra white space in the
    // text of cells.
    copy.save(text, "", pugi::format_raw);
    printable.document = text.str();
    out.push_back(std::move(printable));
  }
  return out;
}

} // namespace corvane::office
