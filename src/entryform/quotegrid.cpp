/*
 * Plans the multi-currency quote grids of a template form and holds the table behind each one.
 * BuildQuotePlans picks the columns, then takes their starting rows from the saved cell or from
 * the column's preset entries. QuoteData copies those rows into a MemTable, where additions,
 * deletions and currency choices work on the current row, and rows() reads the records back.
 * Posts, additions and deletions reach the owner through the changed callback, which can only be
 * set after construction.
 */
#include "entryform/quotegrid.h"

#include <set>

#include "core/formatting.h"
#include "core/strictint.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

// For cd 8 and d 2, i is 6 and the main alternative is -?[1-9][0-9]{0,5}\.[0-9]{0,1}[1-9]: up to
// six integer digits and a fraction whose last digit is not 0, so 12.05 matches and 1.10 does not.
std::string AmountMask(int cd, int d)
{
  const int i = cd - d < 1 ? 1 : cd - d;
  const std::string I = std::to_string(i);
  const std::string J = std::to_string(i - 1);
  const std::string E = std::to_string(d - 1);
  if (i == 1) {
    if (d > 1)
      return "-?[1-9]{0," + I + "}|-?[1-9]|-?[1-9]\\.[0-9]{0," + E + "}[1-9]|-?0|-?[0-9]\\.[0-9]{0," + E +
             "}[1-9]";
    if (d == 1)
      return "-?[1-9]{0," + I + "}|-?[1-9]|-?[1-9]\\.[0-9]|-?0|-?[0-9]\\.[1-9]";
    return "-?[1-9][0-9]{0," + I + "}|0";
  }
  if (d > 1)
    return "-?[1-9]{0," + I + "}|-?[1-9][0-9]{0," + J + "}|-?[1-9][0-9]{0," + J + "}\\.[0-9]{0," + E +
           "}[1-9]|-?0|-?[0-9]\\.[0-9]{0," + E + "}[1-9]";
  if (d == 1)
    return "-?[1-9]{0," + I + "}|-?[1-9][0-9]{0," + J + "}|-?[1-9][0-9]{0," + J + "}\\.[0-9]|-?0|-?[0-9]\\.[1-9]";
  return "-?[1-9]|[1-9][0-9]{0," + I + "}|0";
}

std::vector<QuotePlan> BuildQuotePlans(const model::XMLCONTENT& content, const std::string& packageId)
{
  std::vector<QuotePlan> plans;
  const std::string text = content.NR();
  const bool readOnly = StrToIntDef(content.SFZDJS(), 0) == 1;
  const model::XMLROW saved = SavedRow(content, packageId);
  std::set<std::string> seen; // a placeholder takes the first column of its name
  for (model::XMLCOLUMN column : content.GRID()) {
    const std::string name = column.ZDMC();
    // The name is recorded before the kind is tested, so a first column of another kind also
    // blocks a later "B" column of the same name.
    if (!seen.insert(name).second || column.SJLX() != model::FieldKind::MultiCurrency)
      continue;
    if (name.empty() || text.find("{" + name + "}") == std::string::npos)
      continue;
    QuotePlan plan;
    plan.field = name;
    plan.columnId = column.ID();
    plan.mask = AmountMask(StrToIntDef(column.CD(), 1), std::max(0, column.XSW()));
    plan.readOnly = readOnly;
    for (model::XMLCOLUMN_BZ bz : column.BZS())
      plan.currencies.push_back({bz.BZMC(), bz.BZDM()});
    model::XMLCELL cell;
    if (saved) {
      for (model::XMLCELL c : saved) {
        if (c.ID() == plan.columnId) {
          cell = c;
          break;
        }
      }
    }
    // Saved quotes win; a saved cell that holds none still falls back to the presets when SFYT is
    // "1".
    if (cell && cell.DBZBJS().Count() > 0) {
      for (model::XMLCELL_DBZBJ q : cell.DBZBJS())
        plan.rows.push_back({q.BJ(), q.BZMC(), q.BZDM()});
    } else if (column.SFYT() == "1") {
      const model::XMLYTSJ entries = column.YTSJ();
      for (int i = 0; i < entries.Count(); ++i) {
        std::vector<std::string> parts;
        SplitText(entries[i], ";", parts);
        // A missing part becomes an empty string. "100;01;美元" gives amount 100, name 美元 and code
        // 01, since an entry holds the code before the name.
        parts.resize(3);
        plan.rows.push_back({parts[0], parts[2], parts[1]});
      }
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// ---- QuoteData --------------------------------------------------------------------------------

QuoteData::QuoteData(QuotePlan plan) : plan_(std::move(plan)), table_(std::make_shared<MemTable>("dbz_memdb"))
{
  FieldDef amount = StringField(kQuoteAmountField, 32);
  amount.displayLabel = kQuoteAmountCaption;
  FieldDef name = StringField(kQuoteNameField, 32);
  name.displayLabel = kQuoteNameCaption;
  FieldDef code = StringField(kQuoteCodeField, 32);
  code.visible = false;
  table_->addField(amount);
  table_->addField(name);
  table_->addField(code);
  table_->open();
  table_->disableControls();
  for (const QuoteRow& row : plan_.rows) {
    table_->append();
    table_->setText(kQuoteAmountField, row.amount);
    table_->setText(kQuoteNameField, row.name);
    table_->setText(kQuoteCodeField, row.code);
    table_->post();
  }
  table_->first();
  table_->enableControls();
  // Set only after the rows are in, so loading them reports no change. The lambda holds a bare
  // this, which is why the destructor clears it.
  table_->afterPost = [this](MemTable&) {
    if (changed)
      changed();
  };
}

QuoteData::~QuoteData() { table_->afterPost = nullptr; }

void QuoteData::addRow()
{
  table_->append();
  edited();
}

bool QuoteData::deleteRow()
{
  // A new row that is not posted yet counts as a row, even in an otherwise empty table.
  if (table_->isEmpty() && !table_->editing())
    return false;
  if (!table_->remove())
    return false;
  edited();
  return true;
}

void QuoteData::save()
{
  if (table_->editing())
    table_->post();
}

void QuoteData::edited()
{
  if (changed)
    changed();
}

bool QuoteData::setCurrency(int index)
{
  const bool hasRow = table_->editing() || !table_->isEmpty();
  if (!hasRow || index < 0 || static_cast<std::size_t>(index) >= plan_.currencies.size()) {
    if (prompts)
      prompts->message(kQuoteSaveFailed, "", PromptIcon::Error);
    return false;
  }
  const Currency& c = plan_.currencies[static_cast<std::size_t>(index)];
  // Code and name go in as one edit: if a step fails, cancel drops both, so the row does not end
  // up with the code of one currency and the name of another. The post fires afterPost, so
  // edited() is not called here.
  if (!table_->edit() || !table_->setText(kQuoteCodeField, c.code) || !table_->setText(kQuoteNameField, c.name) ||
      !table_->post()) {
    table_->cancel();
    if (prompts)
      prompts->message(kQuoteSaveFailed, "", PromptIcon::Error);
    return false;
  }
  return true;
}

// Reads the records by index, without moving the current row. A row in edit is to be posted first,
// as the save does.
std::vector<QuoteRow> QuoteData::rows() const
{
  std::vector<QuoteRow> out;
  const MemTable& t = *table_;
  const int amount = t.fieldIndex(kQuoteAmountField);
  const int name = t.fieldIndex(kQuoteNameField);
  const int code = t.fieldIndex(kQuoteCodeField);
  for (int r = 0; r < t.recordCount(); ++r)
    out.push_back({FieldValueText(t.valueAt(r, amount)), FieldValueText(t.valueAt(r, name)),
                   FieldValueText(t.valueAt(r, code))});
  return out;
}

} // namespace corvane::entryform
