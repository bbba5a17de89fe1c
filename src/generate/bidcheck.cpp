/*
 * Parses the project's XML and turns gaps in it into result rows. When workbooks are supplied,
 * checkBidData walks the project twice: first with a throwaway copy of the state that has no table
 * and gathers workbook paths, then with the real state that writes rows. WalkSections puts the
 * section, package and content names into that shared state before it hands a content to the rule
 * for its kind, and the rules take their row texts from there. A sweep over named files follows
 * the second walk. Malformed structure leaves as an exception, so rows written before it stay in
 * the table.
 */
#include "generate/bidcheck.h"

#include "core/encoding.h"
#include "core/formatting.h"
#include "core/log4me.h"
#include "core/strictint.h"
#include "core/workpath.h"
#include "model/xmlbind.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace corvane::generate {

namespace fs = std::filesystem;
using pugi::xml_node;

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
  // The size test comes first because std::equal reads b as far as a reaches. The casts matter
  // too: tolower is undefined for negative char values, which UTF-8 bytes can give.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first child element of that name, ignoring letter case; null when there is none (or
// when `node` is null).
xml_node Child(const xml_node& node, std::string_view name)
{
  // A null pugixml node has a null first child, so the loop does not run. That lets callers nest
  // these lookups without testing each step.
  for (xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameNameIgnoringCase(c.name(), name))
      return c;
  return {};
}

// Matches come in document order, from direct children only; a null node gives an empty list.
std::vector<xml_node> Children(const xml_node& node, std::string_view name)
{
  std::vector<xml_node> out;
  for (xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameNameIgnoringCase(c.name(), name))
      out.push_back(c);
  return out;
}

// Joins the direct text and CDATA pieces in order, so "ab" followed by a CDATA section "c" reads
// "abc". Text inside nested elements is left out.
std::string Value(const xml_node& node)
{
  std::string out;
  for (xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      out += c.value();
  return out;
}

// The text of a child; "" when it is absent.
std::string Text(const xml_node& node, std::string_view name)
{
  return Value(Child(node, name));
}

// The text of a child a rule must read.
std::string Required(const xml_node& node, std::string_view name)
{
  // Only absence throws; an element that is present but empty gives "", and the caller decides
  // what that means.
  xml_node c = Child(node, name);
  if (!c)
    throw model::ConversionError("element " + std::string(name) + " missing under " + node.name());
  return Value(c);
}

std::int32_t RequiredInt(const xml_node& node, std::string_view name)
{
  std::string text = Required(node, name);
  std::optional<std::int32_t> n = ParseStrictInt(text);
  if (!n)
    throw model::ConversionError("'" + text + "' is not a valid integer value (" + std::string(name) + ")");
  return *n;
}

// The model's rule for SFXY: empty or missing reads 0; any other text must be an integer.
std::int32_t SfxyValue(const xml_node& package)
{
  std::string text = Text(package, "SFXY");
  if (text.empty())
    return 0;
  std::optional<std::int32_t> n = ParseStrictInt(text);
  if (!n)
    throw model::ConversionError("'" + text + "' is not a valid integer value (SFXY)");
  return *n;
}

// Blanks and control characters cut from both ends, as the rules trim.
std::string Trim(std::string_view s)
{
  // The unsigned cast keeps UTF-8 bytes of 0x80 and above from comparing below a blank where char
  // is signed; without it Chinese text would be trimmed away.
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return std::string(s);
}

// The first XXNR of an entry; null when the entry has no XXNRS or that has no XXNR.
xml_node FirstItem(const xml_node& post)
{
  return Child(Child(post, "XXNRS"), "XXNR");
}

// An entry whose first item holds a non-empty NRZ.
bool HasValue(const xml_node& post)
{
  xml_node nrz = Child(FirstItem(post), "NRZ");
  return nrz && !Value(nrz).empty();
}

// ---- Grid contents ----

// The entry's table: ROWDATA of its first item; null when it has none.
xml_node Table(const xml_node& post)
{
  return Child(FirstItem(post), "ROWDATA");
}

// The first cell whose ID equals the column's wins, letter case included. A null row gives a null
// cell.
xml_node MatchingCell(const xml_node& row, const std::string& columnId)
{
  for (xml_node cell : Children(row, "CELL"))
    if (Text(cell, "ID") == columnId)
      return cell;
  return {};
}

// Nothing is trimmed here: an absent or empty ZDZ is a gap, any other text is an entry.
bool Filled(const xml_node& cell)
{
  xml_node zdz = Child(cell, "ZDZ");
  return zdz && !Value(zdz).empty();
}

// A column is required when its SFWK is exactly "false". A column without SFWK throws here,
// whereas checkSheetContent passes over it.
std::vector<xml_node> RequiredColumns(const xml_node& content)
{
  std::vector<xml_node> out;
  for (xml_node column : Children(Child(content, "GRID"), "COLUMN"))
    if (Required(column, "SFWK") == "false")
      out.push_back(column);
  return out;
}

// Tests every row of an entry's table against each required column, so one entry can give a
// finding per row and column. A table without rows gives one finding per column instead.
void RowWiseTable(TBidCheckState& st, const std::vector<xml_node>& columns, const std::vector<xml_node>& posts)
{
  for (const xml_node& post : posts) {
    xml_node table = Table(post);
    if (!table) {
      addCheckRow(st, st.sectionName, st.packageName, st.contentName, "表格缺录");
      continue;
    }
    std::vector<xml_node> rows = Children(table, "ROW");
    for (const xml_node& column : columns) {
      if (st.hasPackages && Required(post, "BBH") != st.packageId)
        continue;
      std::string id = Required(column, "ID");
      if (rows.empty())
        addCheckRow(st, st.sectionName, st.packageName, st.contentName, "表格无数据");
      for (const xml_node& row : rows) {
        bool filled = false;
        if (xml_node cell = MatchingCell(row, id)) {
          filled = Filled(cell);
          // quoteSeen lives in the shared state, so this number test is made at most once per
          // call, on the first quote cell met. A later quote cell is tested for being filled but
          // not for its format.
          if (Required(column, "SJLX") == "Q" && !st.quoteSeen) {
            st.quoteSeen = true;
            // A quote cell with an empty ZDZ gives two rows: "" is no number here, and the filled
            // test below then reports the gap. A cell without ZDZ throws.
            if (!IsQuoteNumber(Required(cell, "ZDZ")))
              addCheckRow(st, st.sectionName, st.packageName, st.contentName, "报价数值有误！");
          }
        }
        // Covers both a row without a cell for the column and a cell without a value.
        if (!filled)
          addCheckRow(st, st.sectionName, st.packageName, st.contentName + "-" + Required(column, "ZDSM"), "字段缺录");
      }
    }
  }
}

std::string Lower(std::string s)
{
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The entry a quote table or form reads in this walk: BBH equal to the package (an empty BBH
// in a section without packages).
bool OwnEntry(const TBidCheckState& st, const xml_node& post)
{
  return Required(post, "BBH") == (st.hasPackages ? st.packageId : std::string());
}

// Whether the first row of the entry's table has a filled cell for the column.
bool FirstRowFilled(const xml_node& post, const std::string& columnId)
{
  xml_node table = Table(post);
  if (!table)
    return false;
  xml_node cell = MatchingCell(Child(table, "ROW"), columnId);
  return cell && Filled(cell);
}

// Works in three passes: pick the required columns that the layout text NR mentions, test the
// format of their quote values, then report the columns left unfilled. Only the first ROW of a
// table is read.
void QuoteTable(TBidCheckState& st, const xml_node& content, const std::vector<xml_node>& columns,
                const std::vector<xml_node>& posts)
{
  std::string nr = Text(content, "NR");
  std::vector<xml_node> fields;
  std::set<std::string> quoteIds; // lower case: compared exactly, ignoring case
  for (const xml_node& column : columns) {
    // The surrounding quotation marks make this a whole-name match: a column AB is not found
    // inside "ABC".
    if (nr.find("\"" + Required(column, "ZDMC") + "\"") == std::string::npos)
      continue;
    fields.push_back(column);
    if (Required(column, "SJLX") == "Q") {
      st.quoteSeen = true;
      quoteIds.insert(Lower(Required(column, "ID")));
    }
  }
  for (const xml_node& post : posts) {
    if (!OwnEntry(st, post))
      continue;
    xml_node table = Table(post);
    if (!table)
      continue;
    // An own entry without a ROW gives an empty list here, so its gap is reported by the last
    // loop.
    for (const xml_node& cell : Children(Child(table, "ROW"), "CELL")) {
      auto it = quoteIds.find(Lower(Text(cell, "ID")));
      if (it == quoteIds.end() || !Filled(cell))
        continue;
      if (!IsQuoteNumber(Required(cell, "ZDZ")))
        addCheckRow(st, st.sectionName, st.packageName, st.contentName, "报价数值有误！");
      // Erasing the id limits each quote column to one format test, on its first filled cell among
      // the package's entries.
      quoteIds.erase(it);
    }
  }
  for (const xml_node& field : fields) {
    // Stays false when no entry belongs to the package, so that case is reported as a gap too.
    bool filled = false;
    for (const xml_node& post : posts) {
      if (!OwnEntry(st, post))
        continue;
      filled = FirstRowFilled(post, Required(field, "ID"));
      break; // only the first own entry counts
    }
    if (!filled)
      addCheckRow(st, st.sectionName, st.packageName, st.contentName + "-" + Required(field, "ZDSM"), "内容缺录");
  }
}

// Reports the required columns that NR names in braces and that are unfilled. With packages the
// first entry of the package decides alone; without packages one entry with a filled first row is
// enough.
void FormLayout(TBidCheckState& st, const xml_node& content, const std::vector<xml_node>& columns,
                const std::vector<xml_node>& posts)
{
  std::string nr = Text(content, "NR");
  for (const xml_node& column : columns) {
    if (nr.find("{" + Required(column, "ZDMC") + "}") == std::string::npos)
      continue;
    std::string id = Required(column, "ID");
    bool filled = false;
    if (st.hasPackages) {
      for (const xml_node& post : posts) {
        if (Required(post, "BBH") != st.packageId)
          continue;
        filled = FirstRowFilled(post, id);
        break;
      }
    } else {
      for (const xml_node& post : posts)
        if (FirstRowFilled(post, id)) {
          filled = true;
          break;
        }
    }
    if (!filled)
      addCheckRow(st, st.sectionName, st.packageName, st.contentName + "-" + Required(column, "ZDSM"), "内容缺录");
  }
}

// ---- Spreadsheet contents ----

struct SheetColumn {
  // Kept as read, untrimmed, so comparisons and conversions trim them. XSSX serves as the sheet's
  // column number, CD as the length limit and XSW as the decimals limit.
  std::string XSSX, ZDMC, CD, SJLX, XSW;
};

// Row 3 with heading 单价 gives 第3行"单价", to which callers append the fault.
std::string CellRowPrefix(int row, std::string_view heading)
{
  return "第" + std::to_string(row) + "行\"" + std::string(heading) + "\"";
}

std::string NumberHint(const std::string& cd, const std::string& xsw)
{
  return "请输入长度不大于" + cd + "位，且小数位不大于" + xsw + "位的数据！";
}

// The rows of one opened workbook (steps of the spreadsheet rule after the settings).
void CheckWorkbookRows(TBidCheckState& st, const office::Workbook& book, int quoteColumn, const SheetColumn& quote,
                       const std::vector<SheetColumn>& others)
{
  if (book.worksheetCount < 1)
    return;
  const office::Worksheet& sheet = book.first;
  // Row 1 holds the headings. When the quote column's heading is not the expected name, the
  // workbook is left without a finding, so values are not judged against another column's
  // settings.
  if (Trim(sheet.cell(1, quoteColumn).value) != Trim(quote.ZDMC))
    return;
  const std::string numberSettings = st.hasPackages ? "招标文件校验信息设置有误" : "校验信息设置有误";
  const std::string textSettings = "校验信息设置有误";
  const int rows = sheet.usedRowCount();
  for (int r = 2; r <= rows; ++r) {
    office::SheetCell q = sheet.cell(r, quoteColumn);
    std::string qv = Trim(q.value);
    // The quote cell decides whether a row counts as data: when it is blank, the other columns of
    // that row are not looked at.
    if (qv.empty())
      continue;
    // Tested before the value, since a formula is refused even if its result would fit. A faulty
    // quote cell ends its row, so one row does not collect follow-up findings.
    if (q.hasFormula) {
      addCheckRow(st, st.contentName, st.packageName, CellRowPrefix(r, quote.ZDMC) + "列内有计算公式", "不能输入公式");
      continue;
    }
    // Comparing the optional with true makes nullopt, meaning unusable sizes, fail together with
    // false.
    if (FitsNumberColumn(qv, Trim(quote.CD), Trim(quote.XSW)) != true) {
      addCheckRow(st, st.contentName, st.packageName, CellRowPrefix(r, quote.ZDMC) + "列内容输入有误",
                  NumberHint(quote.CD, quote.XSW));
      continue;
    }
    for (const SheetColumn& col : others) {
      // A column number that is not an integer falls back to 1; the heading test that follows then
      // decides whether the column is checked at all.
      int n = StrToIntDef(col.XSSX, 1);
      if (Trim(sheet.cell(1, n).value) != Trim(col.ZDMC))
        continue;
      std::string v = Trim(sheet.cell(r, n).value);
      if (v.empty()) {
        addCheckRow(st, st.contentName, st.packageName, CellRowPrefix(r, Trim(col.ZDMC)) + "列内容缺录", "");
      } else if (Trim(col.SJLX) == "N") {
        // Three outcomes: nullopt blames the column's settings, false blames the cell, true adds
        // nothing.
        std::optional<bool> fits = FitsNumberColumn(v, Trim(col.CD), Trim(col.XSW));
        if (!fits)
          addCheckRow(st, st.contentName, st.packageName, numberSettings, "");
        else if (!*fits)
          addCheckRow(st, st.contentName, st.packageName, CellRowPrefix(r, col.ZDMC) + "列内容输入有误",
                      NumberHint(col.CD, col.XSW));
      } else {
        // Text columns need only a length. It is measured in ANSI bytes: a limit of 10 admits five
        // Chinese characters, while six give 12 and a finding. The cast to long long keeps the
        // comparison signed.
        std::optional<std::int32_t> cd = ParseStrictInt(Trim(col.CD));
        if (!cd)
          addCheckRow(st, st.contentName, st.packageName, textSettings, "");
        else if (static_cast<long long>(AnsiLength(v)) > *cd)
          addCheckRow(st, st.contentName, st.packageName, CellRowPrefix(r, col.ZDMC) + "列内容输入有误",
                      "请输入长度不大于" + col.CD + "位的内容！");
      }
    }
  }
}

// ---- The walk ----

void EntryRule(TBidCheckState& st, const std::vector<xml_node>& posts)
{
  // With packages, the package's first entry that has a value ends the rule, so empty, filled,
  // empty gives one row. Without packages every empty entry is reported, and the same sequence
  // gives two.
  for (const xml_node& post : posts) {
    if (st.hasPackages && Required(post, "BBH") != st.packageId)
      continue;
    if (!HasValue(post)) {
      addCheckRow(st, st.sectionName, st.packageName, st.contentName, "内容缺录");
    } else if (st.hasPackages) {
      return;
    }
  }
}

// Looks at the package's entries whose NRZ is 0 and wants at least one DLSXX in their list. found
// is kept across entries: once a list is met, later entries without one pass, but those before it
// have already been reported.
void AgentRule(TBidCheckState& st, const std::vector<xml_node>& posts)
{
  bool found = false;
  for (const xml_node& post : posts) {
    if (Required(post, "BBH") != st.packageId)
      continue;
    xml_node items = Child(post, "XXNRS");
    xml_node item = Child(items, "XXNR");
    // The message tells which level is absent; Child on a null node is null, so both cases arrive
    // here.
    if (!item)
      throw model::ConversionError(items ? "element XXNR missing under XXNRS" : "element XXNRS missing under POST");
    if (RequiredInt(item, "NRZ") != 0)
      continue;
    if (!Children(Child(item, "DLSMD"), "DLSXX").empty())
      found = true;
    if (!found)
      addCheckRow(st, st.sectionName, st.packageName, "代理商信息", "代理商缺录");
  }
}

void CheckContent(TBidCheckState& st, const xml_node& project, const xml_node& content,
                  const std::vector<xml_node>& posts, int kind)
{
  // WalkSections has already dropped kind 10, and kind 11 in sections without packages. Kinds 7
  // and 17 get no test beyond having been entered.
  switch (kind) {
  case 2:
    checkGridContent(st, content, posts);
    break;
  case 7:
  case 17:
    break;
  case 8:
    checkSheetContent(st, content, posts);
    break;
  case 11:
    // A project without XMLB reads "" here, which differs from "0", and so takes the agent rule.
    if (st.hasPackages && Text(project, "XMLB") != "0")
      AgentRule(st, posts);
    else
      EntryRule(st, posts);
    break;
  default:
    EntryRule(st, posts);
  }
}

// A section with BID elements is walked once per bid and content, so a content can be reported
// once for each package. A section without them is walked once, with the package fields empty.
void WalkSections(TBidCheckState& st, const xml_node& project)
{
  std::vector<xml_node> packages = Children(Child(project, "PACKAGES"), "PACKAGE");
  const bool mode2 = st.AjyBZ == 2;
  for (const xml_node& dir : Children(Child(project, "DIRECTORIES"), "DIRECTORY")) {
    st.sectionName = Text(dir, "ZLMC");
    std::vector<xml_node> contents = Children(Child(dir, "CONTENTS"), "CONTENT");
    std::vector<xml_node> bids = Children(Child(dir, "SYBDS"), "BID");
    const std::string dirId = Text(dir, "ID");
    if (!bids.empty()) {
      st.hasPackages = true;
      for (const xml_node& bid : bids) {
        st.packageId = Value(bid);
        st.packageName.clear();
        auto pkg = std::find_if(packages.begin(), packages.end(),
                                [&](const xml_node& p) { return Text(p, "ID") == st.packageId; });
        // A bid that names no listed package is passed over without a finding.
        if (pkg == packages.end())
          continue;
        st.packageName = Text(*pkg, "BMC");
        // A package is checked only when SFXY is 1; a missing or empty value reads 0 and skips it.
        // This runs before the mode 2 filter, so a malformed SFXY throws even for a package the
        // filter would exclude.
        if (SfxyValue(*pkg) != 1)
          continue;
        for (const xml_node& content : contents) {
          // Each non-empty limit can exclude on its own. Because this precedes the reading of LX
          // and NRLB, malformed values in excluded contents do not end a limited check.
          if (mode2 && ((!st.AjyBID.empty() && st.AjyBID != st.packageId) || (!st.AjyDidid.empty() && st.AjyDidid != dirId)))
            continue;
          if (RequiredInt(content, "LX") == 0)
            continue;
          const int kind = RequiredInt(content, "NRLB");
          if (kind == 10)
            continue;
          st.contentName = Text(content, "NRMC");
          std::vector<xml_node> posts = Children(Child(content, "POSTDATA"), "POST");
          bool entered = std::any_of(posts.begin(), posts.end(),
                                     [&](const xml_node& p) { return Required(p, "BBH") == st.packageId; });
          // Reported once here, and the rules are skipped, since they would find no entry of this
          // package to judge.
          if (!entered) {
            addCheckRow(st, st.sectionName, st.packageName, st.contentName, "未录入");
            continue;
          }
          CheckContent(st, project, content, posts, kind);
        }
      }
    } else {
      // The state is shared by all sections. Without this reset, rows of this section would carry
      // the last package's name and the rules would filter by its id.
      st.hasPackages = false;
      st.packageId.clear();
      st.packageName.clear();
      for (const xml_node& content : contents) {
        if (mode2 && !st.AjyDidid.empty() && st.AjyDidid != dirId)
          continue;
        if (RequiredInt(content, "LX") == 0)
          continue;
        const int kind = RequiredInt(content, "NRLB");
        if (kind == 10 || kind == 11)
          continue;
        st.contentName = Text(content, "NRMC");
        std::vector<xml_node> posts = Children(Child(content, "POSTDATA"), "POST");
        if (posts.empty()) {
          addCheckRow(st, st.sectionName, "", st.contentName, "未录入");
          continue;
        }
        CheckContent(st, project, content, posts, kind);
      }
    }
  }
}

// Files named by entries, over the whole project.
void AttachmentFileRule(TBidCheckState& st, const xml_node& project)
{
  for (const xml_node& dir : Children(Child(project, "DIRECTORIES"), "DIRECTORY")) {
    for (const xml_node& content : Children(Child(dir, "CONTENTS"), "CONTENT")) {
      for (const xml_node& post : Children(Child(content, "POSTDATA"), "POST")) {
        // Every item of an entry is visited, not just the first as in the content rules. The NRLB
        // read below is the item's own, not the content's.
        for (const xml_node& item : Children(Child(post, "XXNRS"), "XXNR")) {
          const std::string kind = Text(item, "NRLB");
          // Compared as text, so a missing or non-numeric kind is passed over instead of throwing
          // as it does in the walk.
          if (kind != "6" && kind != "7" && kind != "10" && kind != "8" && kind != "3")
            continue;
          const bool missing = !FindWorkFile(st.workDir, Text(item, "NRZ"));
          if (!missing)
            continue;
          if (kind == "3")
            addCheckRow(st, Text(dir, "ZLMC"), "", Text(content, "NRMC"),
                        "附件文件不存在，请删除后重新上传附件：" + Text(item, "NRMC"));
          else
            addCheckRow(st, Text(dir, "ZLMC"), "", Text(content, "NRMC"), "内容缺录");
        }
      }
    }
  }
}

// The destructor also runs while an exception unwinds, which is how the table gets its display
// back when a rule throws.
struct ResumeDisplay {
  MemTable& table;
  ~ResumeDisplay() { table.enableControls(); }
};

} // namespace

void addCheckRow(TBidCheckState& state, std::string_view dirname, std::string_view pkgname, std::string_view nr,
                 std::string_view SM)
{
  // Null during the collecting pass, whose count then vanishes with its copy of the state.
  if (state.table != nullptr) {
    MemTable& t = *state.table;
    t.append();
    t.setText("dirname", dirname);
    t.setText("pkgname", pkgname);
    t.setText("nr", nr);
    t.setText("SM", SM);
    t.post();
  }
  ++state.findings;
}

void checkGridContent(TBidCheckState& state, const xml_node& content, const std::vector<xml_node>& posts)
{
  // A missing BGFS throws, but text that is not an integer reads 1. The form layout therefore
  // takes that case and every number other than 0 and 2.
  const int layout = StrToIntDef(Required(content, "BGFS"), 1);
  std::vector<xml_node> columns = RequiredColumns(content);
  if (layout == 0)
    RowWiseTable(state, columns, posts);
  else if (layout == 2)
    QuoteTable(state, content, columns, posts);
  else
    FormLayout(state, content, columns, posts);
}

// An entry reaches its workbook only after passing in turn: it has a value, the name is a
// workbook's, the quote column's sizes are usable, and the file is found. Entries are not filtered
// by package here, and rows carry the content name in dirname.
void checkSheetContent(TBidCheckState& st, const xml_node& content, const std::vector<xml_node>& posts)
{
  for (const xml_node& post : posts) {
    if (!HasValue(post)) {
      addCheckRow(st, st.contentName, st.packageName, "内容缺录", "");
      continue;
    }
    const std::string nrz = Text(FirstItem(post), "NRZ");
    // Spreadsheet contents take Word and PDF documents too: only a workbook is checked here.
    if (!office::IsWorkbookFile(fs::path(nrz)))
      continue;

    // Stands for no usable quote column. If several required columns are of type Q, the last one
    // is kept.
    int quoteColumn = -1;
    SheetColumn quote;
    std::vector<SheetColumn> others;
    for (const xml_node& column : Children(Child(content, "GRID"), "COLUMN")) {
      xml_node sfwk = Child(column, "SFWK");
      if (!sfwk || Value(sfwk) != "false")
        continue;
      SheetColumn c{Required(column, "XSSX"), Required(column, "ZDMC"), Required(column, "CD"),
                    Required(column, "SJLX"), Required(column, "XSW")};
      if (c.SJLX == "Q") {
        // Throws when XSSX is not an integer, unlike the other columns, whose number falls back to
        // 1 in CheckWorkbookRows.
        quoteColumn = RequiredInt(column, "XSSX");
        quote = std::move(c);
      } else {
        others.push_back(std::move(c));
      }
    }
    // The empty text is only a probe: the test asks whether a result exists, which depends on the
    // sizes, not whether the text fits.
    if (!FitsNumberColumn("", Trim(quote.CD), Trim(quote.XSW))) {
      addCheckRow(st, st.contentName, st.packageName, st.hasPackages ? "招标文件校验信息设置有误!" : "校验信息设置有误",
                  "");
      quoteColumn = -1;
    }
    if (quoteColumn == -1)
      continue;

    // A workbook whose file is missing or refused is left to the attachment-file rule.
    std::optional<fs::path> file = FindWorkFile(st.workDir, nrz);
    if (!file)
      continue;
    // Collecting happens exactly where the real pass opens the file, so both passes agree on files
    // and order. A content visited for two packages adds its path twice.
    if (st.collecting != nullptr) {
      st.collecting->push_back(*file);
      continue;
    }
    office::Workbook book;
    try {
      // Thrown inside the try so that an absent reader ends in the same message as an unreadable
      // file.
      if (st.workbooks == nullptr)
        throw office::WorkbookError("no workbook reader");
      book = st.workbooks->open(*file);
    } catch (const office::WorkbookError& e) {
      LogInfo("bid check: workbook " + nrz + " unreadable: " + e.what());
      throw BidCheckError("电子表格文件“" + nrz + "”不能读取，请检查该文件后重新上传！");
    }
    CheckWorkbookRows(st, book, quoteColumn, quote, others);
  }
}

bool checkBidData(const std::string& projectXml, const fs::path& workDir, MemTable& jyMemTable,
                  CheckWorkbooks* workbooks, const std::string& AjyDidid, const std::string& AjyBID, int AjyBZ)
{
  jyMemTable.disableControls();
  ResumeDisplay resume{jyMemTable};
  // Closing and reopening drops the rows of the previous check; this happens before parsing, so a
  // parse failure leaves the table empty.
  jyMemTable.close();
  jyMemTable.open();

  pugi::xml_document doc;
  // With parse_default pugixml drops text nodes made only of white space, so an element holding
  // just blanks reads "" and counts as a gap.
  pugi::xml_parse_result parsed = doc.load_buffer(projectXml.data(), projectXml.size(), pugi::parse_default,
                                                   pugi::encoding_utf8);
  if (!parsed)
    throw model::XmlLoadError(std::string("project XML: ") + parsed.description() + " at " +
                              std::to_string(parsed.offset));
  // Nodes are handles into doc, so doc must stay alive for as long as the walks use them.
  xml_node project = doc.document_element();

  TBidCheckState st;
  st.AjyDidid = AjyDidid;
  st.AjyBID = AjyBID;
  st.AjyBZ = AjyBZ;
  st.workDir = workDir;
  st.workbooks = workbooks;

  // First the workbooks the walk will open, so that they are converted together; a fault met
  // on the way is met again, in its place, by the walk itself.
  if (workbooks != nullptr) {
    std::vector<fs::path> files;
    // A copy, so the findings and quoteSeen of this pass do not reach the real one; a set
    // quoteSeen would suppress the quote test there.
    TBidCheckState look = st;
    look.collecting = &files;
    try {
      WalkSections(look, project);
    } catch (const model::ModelError&) {
    }
    workbooks->prepare(files);
  }

  // Attached only after the copy was made, which keeps the collecting pass from writing rows.
  st.table = &jyMemTable;
  WalkSections(st, project);
  // Runs only if the walk did not throw, and its rows follow the walk's.
  AttachmentFileRule(st, project);
  return st.findings > 0;
}

bool IsQuoteNumber(std::string_view text)
{
  std::size_t i = 0;
  // Both helpers check the bound themselves, so the scan can stand at the end of the text without
  // reading past it.
  auto blank = [&](std::size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  while (blank(i))
    ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  // Counts digits on both sides of the point together: "5." and ".5" pass, while "." and "+" end
  // with 0 and fail.
  std::size_t digits = 0;
  while (digit(i)) {
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    // An exponent mark needs at least one digit after its optional sign: "1e5" passes, "1e" and
    // "1e+" do not.
    if (!digit(i))
      return false;
    while (digit(i))
      ++i;
  }
  while (blank(i))
    ++i;
  // Anything left over fails the text: in "1,000" the scan stops at the comma with i at 1, short
  // of the size 5.
  return i == text.size();
}

std::optional<bool> FitsNumberColumn(std::string_view text, std::string_view length, std::string_view decimals)
{
  std::optional<std::int32_t> cd = ParseStrictInt(length);
  std::optional<std::int32_t> xsw = ParseStrictInt(decimals);
  if (!cd || !xsw || *cd < 1 || *xsw < 1)
    return std::nullopt;
  std::optional<PatternMatch> m =
      MatchEntryPattern(NumberRegex("N", std::to_string(*cd), std::to_string(*xsw)), text);
  // A pattern that cannot be used is reported like bad sizes, so callers blame the settings and
  // not the cell.
  if (!m)
    return std::nullopt;
  return *m != PatternMatch::None;
}

// 中文 takes six bytes in UTF-8 but counts as 4 here.
std::size_t AnsiLength(std::string_view text)
{
  return Utf8ToAnsi(text).size();
}

} // namespace corvane::generate
