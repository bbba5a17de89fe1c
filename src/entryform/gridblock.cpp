/*
 * Turns a grid content into a plan of columns and starting rows, and runs the in-memory table made
 * from it. BuildGridPlan works in a fixed order: columns, preset rows, saved rows over them, then
 * discounts, since each step looks up positions or values left by the one before. Each row holds
 * its preset marks at index 0 and the value of column i at index i + 1, and GridData adds its
 * table fields in that same order. CellFits judges a text against a planned column without
 * touching the table. GridData hooks the table's posts for the required-field notice and the
 * change report, and unhooks them when it goes.
 */
#include "entryform/gridblock.h"

#include <algorithm>

#include "core/encoding.h"
#include "core/formatting.h"
#include "core/strictint.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

namespace {

namespace FieldKind = model::FieldKind;

// Folds only ASCII letters; every other byte must match exactly, so UTF-8 text is compared
// unchanged.
bool SameText(std::string_view a, std::string_view b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Whether the "M_YTZS" text of a row, split at ",", names `field`.
bool MarkNames(std::string_view marks, std::string_view field)
{
  // Whole parts are compared, so the marks "A1,B2" name "b2" but not "B".
  std::vector<std::string> parts;
  SplitText(marks, ",", parts);
  return std::any_of(parts.begin(), parts.end(), [&](const std::string& p) { return SameText(p, field); });
}

bool IsMaskKind(const std::string& kind) { return kind == "N" || kind == "81" || kind == "82"; }

std::vector<std::string> Entries(const model::XMLYTSJ& list)
{
  // Entries are copied as the model holds them; unescaping is left to the caller.
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(list[i]);
  return out;
}

// The first entry-form item of the package's entries: the XXNR with NRLB "2" of the first POST
// with that BBH holding one.
model::XMLXXNR SavedFormItem(const model::XMLCONTENT& content, const std::string& packageId)
{
  // A POST of the package without an entry-form item does not end the search; the next one is
  // tried. The result is a null item when none has one, which callers must test.
  for (model::XMLPOST post : content.POSTDATA()) {
    if (post.BBH() != packageId)
      continue;
    for (model::XMLXXNR item : post.XXNRS()) {
      if (item.NRLB() == model::ContentKind::EntryForm)
        return item;
    }
  }
  return {};
}

GridColumn ColumnPlan(const model::XMLCOLUMN& column)
{
  GridColumn c;
  c.field = column.ID();
  c.columnId = c.field;
  c.kind = column.SJLX();
  c.caption = column.ZDSM();
  // Only the exact text "false" makes the column required; an empty or different text leaves it
  // optional.
  c.required = column.SFWK() == "false";
  // The preset tag wins over the amount tag, so a "Q" column with SFYT 1 gets 2 and its unmarked
  // cells are not drawn as amounts.
  c.tag = StrToIntDef(column.SFYT(), 0) == 1 ? 2 : (c.kind == FieldKind::Capital ? 1 : 0);
  const int cd = StrToIntDef(column.CD(), 1);
  c.decimals = std::max(0, column.XSW());
  if (c.kind == FieldKind::Choice) {
    std::vector<std::string> parts;
    SplitText(column.SJXX(), "|", parts);
    // One option or none leaves nothing to choose from, so the cell becomes free text limited by
    // CD in bytes.
    if (parts.size() < 2) {
      c.editor = CellEditor::Memo;
      c.maxBytes = std::max(0, cd);
    } else {
      c.editor = CellEditor::Choice;
      c.choices = std::move(parts);
      // The length is that of the whole option text, separators included: "A|BB" has 4 characters
      // and gives 4 × 15 + 15 = 75.
      c.minWidth = TextLength(column.SJXX()) * 15 + 15;
    }
  } else if (c.kind == FieldKind::Capital) {
    c.editor = CellEditor::Currency;
    c.maxChars = cd + 1;
    c.displayFormat = CurrencyDisplayFormat(c.decimals);
  } else if (IsMaskKind(c.kind)) {
    c.editor = CellEditor::Mask;
    c.mask = NumericMask(cd, c.decimals);
  } else if (c.kind == FieldKind::ShortText) {
    c.editor = CellEditor::Memo;
    // Integer division rounds down: CD 5 allows 2 characters, and a missing CD reads as 2 and
    // allows 1.
    c.maxChars = std::max(0, StrToIntDef(column.CD(), 2) / 2);
  } else {
    c.editor = CellEditor::Text;
    c.maxBytes = std::max(0, cd);
  }
  return c;
}

// A decimal number as the currency editor takes it: optional "-", digits, optional fraction of
// at most `decimals` digits.
bool IsPlainDecimal(std::string_view text, int decimals)
{
  // With two decimals "-12.5" and "0.25" pass, while "-", ".5", "12." and "1.255" fail. A plus
  // sign, spaces and thousands separators are refused as well.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-')
    ++i;
  const std::size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    ++i;
  if (i == intStart)
    return false;
  if (i == text.size())
    return true;
  // A column without decimals refuses the point itself, so "1.0" fails there.
  if (text[i] != '.' || decimals <= 0)
    return false;
  const std::size_t fracStart = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    ++i;
  return i == text.size() && i > fracStart && static_cast<int>(i - fracStart) <= decimals;
}

} // namespace

// Length limits are tested before the editor's own rule, and a limit of 0 is skipped. Empty text
// fits every column, because a missing required value is reported by the notice and not here.
bool CellFits(const GridColumn& column, std::string_view text)
{
  if (text.empty())
    return true;
  if (column.maxChars > 0 && TextLength(text) > column.maxChars)
    return false;
  // Bytes are counted after conversion from UTF-8, as the limit refers to the converted text: a
  // Chinese character counts 2 there and not 3.
  if (column.maxBytes > 0 && static_cast<int>(Utf8ToAnsi(text).size()) > column.maxBytes)
    return false;
  switch (column.editor) {
  case CellEditor::Currency:
    return IsPlainDecimal(text, column.decimals);
  case CellEditor::Mask:
    return MatchEntryPattern(column.mask, text) == PatternMatch::Complete;
  case CellEditor::Choice:
    // The option must match exactly, letter case included.
    return std::find(column.choices.begin(), column.choices.end(), text) != column.choices.end();
  case CellEditor::Text:
  case CellEditor::Memo:
    break;
  }
  return true;
}

GridPlan BuildGridPlan(const model::XMLCONTENT& content, const model::XMLPACKAGE& package,
                       const std::string& packageId)
{
  GridPlan plan;
  plan.rowButtons = content.SFYXZJH() != "1";

  // The subsections the discount columns are split into.
  std::vector<std::pair<std::string, std::string>> subsections; // ID, MC
  // A null package or one without catalogs leaves the list empty, so a discount column then gets
  // no extra fields.
  if (package && package.CATALOGS().Count() > 0) {
    for (model::XMLSUBSECTION s : package.CATALOGS()[0].SUBSECTIONS())
      subsections.emplace_back(s.ID(), s.MC());
  }

  // The model columns are kept beside the plan, because the preset pass needs their SFYT and YTSJ,
  // which GridColumn does not carry.
  std::vector<model::XMLCOLUMN> columns;
  for (model::XMLCOLUMN column : content.GRID()) {
    columns.push_back(column);
    GridColumn c = ColumnPlan(column);
    const bool discount = c.kind == FieldKind::RowDiscounts;
    if (discount)
      c.visible = false;
    plan.columns.push_back(c);
    if (discount) {
      // The extra fields directly follow their discount column; the discount pass below relies on
      // this unbroken run. Column "ZK" with subsections "1" and "2" gives "ZK", "ZK|1", "ZK|2".
      for (const auto& [id, name] : subsections) {
        GridColumn d;
        d.field = c.columnId + "|" + id;
        d.columnId = c.columnId;
        d.kind = c.kind;
        d.caption = name;
        d.maxBytes = c.maxBytes;
        plan.columns.push_back(std::move(d));
      }
    }
  }
  // Gives the position within a row, already shifted by one for the marks, so 0 is never returned.
  // It must run after all columns are planned.
  const auto fieldIndex = [&](std::string_view field) -> int {
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      if (SameText(plan.columns[i].field, field))
        return static_cast<int>(i) + 1;
    }
    return -1;
  };
  const std::size_t width = plan.columns.size() + 1;

  // Preset rows.
  bool first = true;
  for (const model::XMLCOLUMN& column : columns) {
    if (StrToIntDef(column.SFYT(), 0) != 1)
      continue;
    // The column was planned above, so its position is always found and the casts below never see
    // -1.
    const int at = fieldIndex(column.ID());
    const std::vector<std::string> entries = Entries(column.YTSJ());
    // The first preset column alone decides how many preset rows exist. If its list is empty there
    // are none, and later preset columns add nothing.
    if (first) {
      first = false;
      for (const std::string& entry : entries) {
        std::vector<std::string> row(width);
        row[0] = column.ID();
        row[static_cast<std::size_t>(at)] = entry;
        plan.rows.push_back(std::move(row));
      }
      continue;
    }
    for (std::size_t r = 0; r < plan.rows.size(); ++r) {
      std::vector<std::string>& row = plan.rows[r];
      // The mark is added below even when this list ran out, so the empty cell is locked as well.
      // Lists of 3 and 2 entries give a third row with an empty second value and marks "A,B".
      row[static_cast<std::size_t>(at)] = r < entries.size() ? XmlUnescape(entries[r]) : std::string();
      if (row[0].find(column.ID()) == std::string::npos)
        row[0] += "," + column.ID();
    }
  }

  // Saved rows.
  const model::XMLXXNR item = SavedFormItem(content, packageId);
  if (!item)
    return plan;
  // Fixed before rows are appended, so that it keeps telling presets from additions. With 2
  // presets and 3 saved rows, the first two are overwritten and the third is appended with empty
  // marks, which lets it be deleted. Presets beyond the saved rows stay as they are.
  const std::size_t presets = plan.rows.size();
  std::size_t r = 0;
  for (model::XMLROW saved : item.ROWDATA()) {
    if (r >= presets)
      plan.rows.emplace_back(width);
    std::vector<std::string>& row = plan.rows[r++];
    for (model::XMLCELL cell : saved) {
      const int at = fieldIndex(cell.ID());
      if (at > 0)
        row[static_cast<std::size_t>(at)] = XmlUnescape(cell.ZDZ());
    }
  }

  // Discount fields, by the row's product number and the subsection.
  std::vector<model::XMLDISCOUNT> discounts;
  for (model::XMLDISCOUNT d : item.DISCOUNTS())
    discounts.push_back(d);
  if (discounts.empty())
    return plan;
  for (std::vector<std::string>& row : plan.rows) {
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      const GridColumn& own = plan.columns[i];
      // Only the discount column's own field starts a pass, as its subsection fields share the
      // kind but have a longer name.
      if (own.kind != FieldKind::RowDiscounts || own.field != own.columnId)
        continue;
      const std::string& product = row[i + 1];
      if (product.empty())
        continue;
      for (std::size_t k = i + 1; k < plan.columns.size() && plan.columns[k].columnId == own.columnId; ++k) {
        // Cuts off the column ID and the separator: "ZK|12" leaves "12".
        const std::string sub = plan.columns[k].field.substr(own.columnId.size() + 1);
        for (model::XMLDISCOUNT& d : discounts) {
          // The first matching discount wins; without a match the field keeps what the saved row
          // gave it.
          if (d.SPXH() == product && d.ID() == sub) {
            row[k + 1] = XmlUnescape(d.YHL());
            break;
          }
        }
      }
    }
  }
  return plan;
}

int GridHeight(int rows)
{
  // Computed in 64 bits, since a huge row count times 20 would overflow int. 5 rows give 120,
  // raised to 300; 20 give 420; 40 give 820, lowered to 600.
  const long long h = static_cast<long long>(std::max(0, rows)) * 20 + 20;
  return static_cast<int>(std::clamp<long long>(h, 300, 600));
}

int GridColumnWidth(int gridWidth, int columnCount)
{
  if (columnCount <= 1)
    return 0;
  // A width of 610 with 5 columns gives 600 / 4 = 150; a view narrower than 10 gives 0, not a
  // negative width.
  return std::max(0, gridWidth - 10) / (columnCount - 1);
}

// ---- GridData ---------------------------------------------------------------------------------

GridData::GridData(GridPlan plan) : plan_(std::move(plan)), table_(std::make_shared<MemTable>("memdb"))
{
  FieldDef marks = StringField(kPresetMarkField, 320);
  marks.displayLabel = kPresetMarkCaption;
  marks.visible = false;
  table_->addField(marks);
  for (const GridColumn& c : plan_.columns) {
    // Without a byte limit the size is two per character, so 50 characters give 100, and never
    // less than 1.
    FieldDef f = StringField(c.field, std::max(1, c.maxBytes > 0 ? c.maxBytes : c.maxChars * 2));
    f.displayLabel = c.caption;
    // This tag means required and differs from GridColumn::tag, which marks preset and amount
    // columns.
    f.tag = c.required ? 1 : 0;
    f.visible = c.visible;
    table_->addField(std::move(f));
  }
  table_->open();
  table_->disableControls();
  for (const std::vector<std::string>& row : plan_.rows) {
    table_->append();
    for (std::size_t i = 0; i < row.size() && i < table_->fields().size(); ++i)
      table_->setText(table_->fields()[i].name, row[i]);
    table_->post();
  }
  table_->first();
  table_->enableControls();
  // The hooks are set only after the rows are filled, so the filling posts raise no notice and
  // report no change.
  table_->beforePost = [this](MemTable&) { beforePost(); };
  table_->afterPost = [this](MemTable&) {
    if (changed)
      changed();
  };
}

GridData::~GridData()
{
  // Both hooks capture this object, and a view sharing the table could otherwise post into a
  // destroyed grid.
  table_->beforePost = nullptr;
  table_->afterPost = nullptr;
}

std::vector<std::string> GridData::missingRequired() const
{
  std::vector<std::string> labels;
  // Outside an edit the list is empty, even if the current stored row lacks values; the overload
  // with a row number reads those.
  if (!table_->editing())
    return labels;
  for (const FieldDef& f : table_->fields()) {
    if (f.tag == 1 && table_->text(f.name).empty())
      labels.push_back(f.caption());
  }
  return labels;
}

std::vector<std::string> GridData::missingRequired(int row) const
{
  std::vector<std::string> labels;
  if (row < 0 || row >= table_->recordCount())
    return labels;
  const std::vector<FieldDef>& fields = table_->fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].tag == 1 && FieldValueText(table_->valueAt(row, static_cast<int>(i))).empty())
      labels.push_back(fields[i].caption());
  }
  return labels;
}

void GridData::checkRow(int row) { notify(missingRequired(row)); }

void GridData::beforePost()
{
  // The notice only informs: nothing here stops the post, so an incomplete row is still stored.
  if (!quietPosts)
    notify(missingRequired());
}

void GridData::notify(const std::vector<std::string>& labels)
{
  if (labels.empty() || prompts == nullptr)
    return;
  std::string text = std::string(kRequiredNoticeHead) + "\n";
  // Labels follow the heading on one line, separated by tabs.
  for (std::size_t i = 0; i < labels.size(); ++i)
    text += (i ? "\t" : "") + labels[i];
  prompts->notice(text);
}

void GridData::addRow()
{
  // The change is reported as soon as the row is appended, and again through afterPost once it is
  // posted.
  table_->append();
  if (changed)
    changed();
}

bool GridData::deleteRow()
{
  // A table without stored rows may still hold a new row being edited, which can be deleted.
  if (table_->isEmpty() && !table_->editing())
    return false;
  if (!table_->text(kPresetMarkField).empty()) {
    if (prompts)
      prompts->message(kPresetRowDeleteRefused, "", PromptIcon::None);
    return false;
  }
  if (!table_->remove())
    return false;
  if (changed)
    changed();
  return true;
}

void GridData::save()
{
  if (table_->editing())
    table_->post(); // afterPost reports the change
}

bool GridData::editable(int row, std::string_view field) const
{
  // Field 0 is the marks field, because the constructor adds it first.
  const FieldValue marks = table_->valueAt(row, 0);
  return !MarkNames(FieldValueText(marks), field);
}

CellStyle GridData::style(int row, std::string_view field) const
{
  // Tested first, so a preset value in an amount column is drawn as preset.
  if (!editable(row, field))
    return CellStyle::Preset;
  for (const GridColumn& c : plan_.columns) {
    if (SameText(c.field, field))
      return c.tag == 1 ? CellStyle::Amount : CellStyle::Text;
  }
  return CellStyle::Text;
}

} // namespace corvane::entryform
