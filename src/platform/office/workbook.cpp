/*
 * Reads the first worksheet of an Office Open XML archive into a sparse map of cell texts and
 * formula flags. ReadXlsxWorkbook follows the package's links: root relationships to the workbook
 * part, its sheet list and relationships to the worksheet, and the shared strings before the
 * sheet, because cells refer to them by index. Archive fetches and parses each of these parts, and
 * throws WorkbookError for what cannot be read. CellValue turns a stored cell into its shown text,
 * with GeneralNumberText for numbers. Ranges of array formulas are gathered during the walk over
 * the rows and marked after it.
 */
#include "platform/office/workbook.h"

#include "core/strictint.h"
#include "platform/zip/ziparchive.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::office {

namespace fs = std::filesystem;

// A cell listed twice takes the later value, but a formula flag once set stays set, so neither a
// repeat nor an earlier markFormula() is undone.
void Worksheet::put(int row, int column, SheetCell cell)
{
  auto [it, added] = cells_.try_emplace({row, column}, SheetCell{});
  it->second.value = std::move(cell.value);
  it->second.hasFormula = it->second.hasFormula || cell.hasFormula;
  // Rows are 1-based, so 0 can stand for "no row yet"; without that test the minimum would stay 0.
  if (firstRow_ == 0 || row < firstRow_)
    firstRow_ = row;
  lastRow_ = std::max(lastRow_, row);
  (void)added;
}

void Worksheet::markFormula(int row, int column)
{
  // A cell inside an array formula's range that the sheet does not list still holds the formula
  // (it shows its part of the result), so it belongs to the used range.
  auto [it, added] = cells_.try_emplace({row, column}, SheetCell{});
  // Only the flag is touched: a cell that put() has already filled keeps its value.
  it->second.hasFormula = true;
  if (added) {
    if (firstRow_ == 0 || row < firstRow_)
      firstRow_ = row;
    lastRow_ = std::max(lastRow_, row);
  }
}

SheetCell Worksheet::cell(int row, int column) const
{
  // The lookup goes through find(), so asking for an absent cell does not add it.
  auto it = cells_.find({row, column});
  return it == cells_.end() ? SheetCell{} : it->second;
}

int Worksheet::usedRowCount() const
{
  // Both ends count: rows 3 to 7 give 5, including rows between them that hold no cell.
  return firstRow_ == 0 ? 0 : lastRow_ - firstRow_ + 1;
}

// Lets snprintf round to 15 significant digits in scientific form, then lays the digits out again
// by the exponent. A stored 0.30000000000000004 prints as 3.00000000000000e-01, is cut to the
// digit "3" with exponent -1, and comes out as "0.3".
std::string GeneralNumberText(double value)
{
  if (!std::isfinite(value))
    return value != value ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Negative zero compares equal to 0 as well, so "-0" is not produced.
  if (value == 0)
    return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value); // d.dddddddddddddde±XX: 15 significant digits
  std::string_view s(buf);
  bool negative = s.front() == '-';
  if (negative)
    s.remove_prefix(1);
  std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.')
      digits += c;
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so the '+' of "e+20" has to be stepped over or the
  // exponent would stay 0.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  // At least one digit must remain, as digits[0] is read below.
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string out = negative ? "-" : "";
  // From 1E15 upwards the integer part would need more than the 15 digits kept. At the small end
  // 0.00001 (exponent -5) is still written out, while 0.00000015 becomes "1.5E-7".
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1)
      out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.0025 has digits "25" and exponent -3, so two zeros go between the point and the digits.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // The integer part has exponent + 1 digits. For 1200 the digits "12" are padded to four; for
    // 12.5 the digits "125" are split after the second.
    auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return out;
}

namespace {

std::string LowerExtension(const fs::path& file)
{
  std::string ext = file.extension().string();
  // The parameter is an unsigned char because tolower() is undefined for the negative values a
  // plain char can have.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// Element names are compared without their namespace prefix: writers choose their own
// prefixes ("x:row" is as good as "row").
std::string_view LocalName(const pugi::xml_node& node)
{
  std::string_view name = node.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first match, or a null node. A null pugixml node has no children or attributes, so
// calls can be nested without checking each level.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name)
{
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c) == name)
      return c;
  return {};
}

// The view points into the document's memory and is valid only while that document lives. A
// missing attribute and an empty one both give an empty view.
std::string_view AttrByLocalName(const pugi::xml_node& node, std::string_view name)
{
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = a.name();
    auto colon = n.find(':');
    if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == name)
      return a.value();
  }
  return {};
}

// All text below a node, as a string item's runs give it; the phonetic guides ("rPh") of East
// Asian text are not part of the value.
void CollectText(const pugi::xml_node& node, std::string& out)
{
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element)
      continue;
    std::string_view name = LocalName(c);
    if (name == "t")
      out += c.text().get();
    else if (name == "r")
      CollectText(c, out);
  }
}

class Archive {
public:
  explicit Archive(fs::path file) : file_(std::move(file)) {}

  // Returns nullopt only when an optional entry is missing. Any other failure throws, even for an
  // optional entry, so damage is not mistaken for absence.
  std::optional<std::string> entry(const std::string& name, bool required) const
  {
    std::string data;
    ZipResult r = ReadZipEntry(file_, "", name, data, kWorkbookEntryLimit);
    if (r.ok())
      return data;
    if (r.error == ZipError::EntryMissing && !required)
      return std::nullopt;
    throw WorkbookError("workbook entry " + name + " unreadable (zip error " +
                        std::to_string(static_cast<int>(r.error)) + ": " + r.message + ")");
  }

  // When an optional entry is missing, `present` is false and `doc` is left as it was.
  // load_buffer() copies its input, so `doc` may outlive the local string.
  void parse(const std::string& name, pugi::xml_document& doc, bool required, bool& present) const
  {
    present = false;
    std::optional<std::string> data = entry(name, required);
    if (!data)
      return;
    // No DTDs and no entities beyond XML's own: pugixml never loads external resources.
    pugi::xml_parse_result pr = doc.load_buffer(data->data(), data->size(), pugi::parse_default, pugi::encoding_auto);
    if (!pr)
      throw WorkbookError("workbook entry " + name + " is not XML: " + pr.description() + " at " +
                          std::to_string(pr.offset));
    present = true;
  }

private:
  fs::path file_;
};

// Resolves a relationship target against the folder of the part that holds it.
std::string ResolveTarget(const std::string& baseFolder, std::string_view target)
{
  // A leading slash means the archive's root, and entry names carry none, so "/xl/a.xml" becomes
  // "xl/a.xml". With base folder "xl/", "worksheets/sheet1.xml" becomes
  // "xl/worksheets/sheet1.xml".
  std::string path = target.starts_with('/') ? std::string(target.substr(1)) : baseFolder + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // A ".." with nothing left to remove is dropped, so the result cannot climb above the
    // archive's root.
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : "/") + p;
  return out;
}

// "B12" → (12, 2); nullopt for anything else.
std::optional<std::pair<int, int>> ParseCellRef(std::string_view ref)
{
  std::size_t i = 0;
  long column = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    // Letters are base-26 digits with A as 1 and no zero: "AB" gives 1 * 26 + 2 = 28. Checking the
    // limit after each letter (XFD is 16384) also stops a long run of letters from overflowing.
    column = column * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (column > 16384)
      return std::nullopt;
    ++i;
  }
  if (i == 0 || i == ref.size())
    return std::nullopt;
  std::optional<std::int32_t> row = ParseStrictInt(ref.substr(i));
  // The digit test refuses a sign after the letters, whatever ParseStrictInt makes of it. ref[i]
  // exists because the check above has ruled out a reference of letters alone.
  if (!row || *row < 1 || *row > 1048576 || !std::isdigit(static_cast<unsigned char>(ref[i])))
    return std::nullopt;
  return std::pair<int, int>{*row, static_cast<int>(column)};
}

// "A1:C4" (or one cell) → its corners.
std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> ParseRangeRef(std::string_view ref)
{
  auto colon = ref.find(':');
  auto a = ParseCellRef(ref.substr(0, colon));
  auto b = colon == std::string_view::npos ? a : ParseCellRef(ref.substr(colon + 1));
  if (!a || !b)
    return std::nullopt;
  // Sorting rows and columns separately makes "C4:A1" the same range as "A1:C4", so the later
  // sizes and loops can rely on from <= to.
  return std::pair{std::pair{std::min(a->first, b->first), std::min(a->second, b->second)},
                   std::pair{std::max(a->first, b->first), std::max(a->second, b->second)}};
}

// The largest number of cells the array formulas of a sheet may claim together; more is a
// damaged sheet.
constexpr long kArrayCellLimit = 1L << 20;

// The stored type decides how the text is read. Inline strings come first because their text is
// under "is", not "v"; the other types give "" when there is no "v", as for a formula stored
// without a result.
std::string CellValue(const pugi::xml_node& c, const std::vector<std::string>& sharedStrings)
{
  std::string_view type = AttrByLocalName(c, "t");
  pugi::xml_node v = Child(c, "v");
  std::string raw = v ? v.text().get() : "";
  if (type == "inlineStr") {
    std::string out;
    if (pugi::xml_node is = Child(c, "is"))
      CollectText(is, out);
    return out;
  }
  if (!v)
    return "";
  if (type == "s") {
    // An index outside the table fails the whole read: an empty text would hide that the sheet and
    // its strings do not match.
    std::optional<std::int32_t> index = ParseStrictInt(raw);
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= sharedStrings.size())
      throw WorkbookError("shared string index " + raw + " out of range");
    return sharedStrings[static_cast<std::size_t>(*index)];
  }
  if (type == "b")
    return raw == "1" || raw == "true" ? "True" : "False";
  if (type == "str" || type == "e" || type == "d")
    return raw;
  // A number (type "n" or none).
  std::string_view text = raw;
  // from_chars does not skip leading blanks itself.
  while (!text.empty() && (text.front() == ' '))
    text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must take up the whole text, so "12abc" is returned as stored, and so is a number
  // beyond the range of a double.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return raw; // not a number after all: shown as stored
  return GeneralNumberText(value);
}

} // namespace

// Goes by the name alone; the file is not opened.
bool IsWorkbookFile(const fs::path& file)
{
  std::string ext = LowerExtension(file);
  return ext == ".xlsx" || ext == ".xlsm" || NeedsXlsxConversion(file);
}

bool NeedsXlsxConversion(const fs::path& file)
{
  std::string ext = LowerExtension(file);
  return ext == ".xls" || ext == ".et" || ext == ".ods";
}

Workbook ReadXlsxWorkbook(const fs::path& file)
{
  Archive zip(file);
  bool present = false;

  // The workbook part, named by the package relationships.
  std::string workbookPart = "xl/workbook.xml";
  pugi::xml_document rootRels;
  // The root relationships are optional: without them, or without a matching entry, the usual part
  // name above stands.
  zip.parse("_rels/.rels", rootRels, false, present);
  if (present) {
    for (pugi::xml_node r : Child(rootRels, "Relationships").children()) {
      std::string_view type = AttrByLocalName(r, "Type");
      // Only the end of the type is compared, because the transitional and strict forms of the
      // format use different URI prefixes before it.
      if (type.ends_with("/officeDocument")) {
        workbookPart = ResolveTarget("", AttrByLocalName(r, "Target"));
        break;
      }
    }
  }
  // "xl/workbook.xml" gives the folder "xl/" and the relationships part
  // "xl/_rels/workbook.xml.rels". Without a slash, rfind() returns npos, npos + 1 wraps to 0 and
  // the folder is empty.
  std::string workbookFolder = workbookPart.substr(0, workbookPart.rfind('/') + 1);
  std::string workbookRelsPart =
      workbookFolder + "_rels/" + workbookPart.substr(workbookPart.rfind('/') + 1) + ".rels";

  pugi::xml_document workbook;
  zip.parse(workbookPart, workbook, true, present);
  pugi::xml_document rels;
  zip.parse(workbookRelsPart, rels, true, present);

  struct Rel {
    std::string type;
    std::string target;
  };
  std::map<std::string, Rel> relById;
  std::string sharedStringsPart;
  for (pugi::xml_node r : Child(rels, "Relationships").children()) {
    if (r.type() != pugi::node_element)
      continue;
    Rel rel{std::string(AttrByLocalName(r, "Type")), ResolveTarget(workbookFolder, AttrByLocalName(r, "Target"))};
    if (rel.type.ends_with("/sharedStrings"))
      sharedStringsPart = rel.target;
    // Of two relationships with the same id the first stays. The move must come last, since the
    // shared strings' target is read from `rel` above.
    relById.emplace(std::string(AttrByLocalName(r, "Id")), std::move(rel));
  }

  // The worksheets in tab order: the workbook's sheet list, chart and dialog sheets left out.
  Workbook result;
  std::string firstSheetPart;
  for (pugi::xml_node s : Child(Child(workbook, "workbook"), "sheets").children()) {
    if (s.type() != pugi::node_element || LocalName(s) != "sheet")
      continue;
    // The lookup matches "r:id", the link to the relationship; "sheetId" is a different local
    // name.
    auto it = relById.find(std::string(AttrByLocalName(s, "id")));
    if (it == relById.end() || !it->second.type.ends_with("/worksheet"))
      continue;
    // Counts each worksheet but remembers only the first one's part, the only sheet that is
    // loaded.
    if (result.worksheetCount++ == 0)
      firstSheetPart = it->second.target;
  }
  if (result.worksheetCount == 0)
    return result;

  std::vector<std::string> sharedStrings;
  if (!sharedStringsPart.empty()) {
    pugi::xml_document sst;
    // A missing part leaves the table empty, which matters only if a cell refers to it; CellValue
    // then throws.
    zip.parse(sharedStringsPart, sst, false, present);
    for (pugi::xml_node si : Child(sst, "sst").children()) {
      if (si.type() != pugi::node_element || LocalName(si) != "si")
        continue;
      std::string text;
      CollectText(si, text);
      // An item with no text is stored too: cells refer to strings by position, and skipping one
      // would shift all that follow.
      sharedStrings.push_back(std::move(text));
    }
  }

  pugi::xml_document sheet;
  zip.parse(firstSheetPart, sheet, true, present);
  pugi::xml_node sheetData = Child(Child(sheet, "worksheet"), "sheetData");
  std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> arrays;
  long arrayCells = 0;
  int rowNumber = 0;
  for (pugi::xml_node row : sheetData.children()) {
    if (row.type() != pugi::node_element || LocalName(row) != "row")
      continue;
    std::string_view r = AttrByLocalName(row, "r");
    if (!r.empty()) {
      std::optional<std::int32_t> n = ParseStrictInt(r);
      if (!n || *n < 1 || *n > 1048576)
        throw WorkbookError("bad row number " + std::string(r));
      rowNumber = *n;
    } else {
      // A row without a number follows the one before it: after row 5 it is row 6, and at the
      // start of the sheet row 1.
      ++rowNumber;
    }
    int column = 0;
    for (pugi::xml_node c : row.children()) {
      if (c.type() != pugi::node_element || LocalName(c) != "c")
        continue;
      std::string_view ref = AttrByLocalName(c, "r");
      int cellRow = rowNumber;
      if (!ref.empty()) {
        auto pos = ParseCellRef(ref);
        if (!pos)
          throw WorkbookError("bad cell reference " + std::string(ref));
        // The cell's own reference wins over its row's number, for this cell only. It also moves
        // the column, so an unnumbered cell after "C2" lands in column 4.
        cellRow = pos->first;
        column = pos->second;
      } else {
        ++column;
      }
      pugi::xml_node f = Child(c, "f");
      result.first.put(cellRow, column, SheetCell{CellValue(c, sharedStrings), static_cast<bool>(f)});
      if (f && AttrByLocalName(f, "t") == "array") {
        // A range that does not parse is passed over; the cell that holds the formula has its flag
        // from put() already.
        auto range = ParseRangeRef(AttrByLocalName(f, "ref"));
        if (range) {
          long cells = static_cast<long>(range->second.first - range->first.first + 1) *
                       (range->second.second - range->first.second + 1);
          // "A1:C4" adds 4 * 3 = 12 cells. Overlapping ranges count each time, so the sum bounds
          // the work of the marking loops below, not just the number of distinct cells.
          arrayCells += cells;
          if (arrayCells > kArrayCellLimit)
            throw WorkbookError("array formula ranges too large");
          arrays.push_back(*range);
        }
      }
    }
  }
  // Marking waits until the walk is done, so the limit has been checked over all ranges before the
  // first one is expanded into cells.
  for (const auto& [from, to] : arrays)
    for (int row = from.first; row <= to.first; ++row)
      for (int col = from.second; col <= to.second; ++col)
        result.first.markFormula(row, col);
  return result;
}

} // namespace corvane::office
