/*
 * Writes what the supplier entered in grids, pages and quote tables back into the model when a
 * form is saved. TableSaveHooks returns three functions that find the block's object in FormState:
 * checkPage asks the page itself, writeRows fills the new item's ROWDATA, and quoteLines hands out
 * a quote grid's lines. Both row writers compare a value with the loaded item's cell at the same
 * position, and AddCell carries that cell's extra members over when the value is unchanged. The
 * loaded item is only read.
 */
#include "entryform/tablesave.h"

#include <stdexcept>
#include <string>

#include "core/formatting.h"
#include "core/memtable.h"

namespace corvane::entryform {

namespace {

namespace Kind = model::ContentKind;

// The loaded item's ROW at `index` (raw: nothing is created in the loaded item).
pugi::xml_node LoadedRow(const model::XMLXXNR& loaded, int index)
{
  if (!loaded)
    return {};
  pugi::xml_node row = loaded.raw().child("ROWDATA").child("ROW");
  for (int i = 0; row && i < index; ++i)
    row = row.next_sibling("ROW");
  return row;
}

// A null row has no children, so the loop does not run and a null cell comes back; callers test
// the cell and need no check of the row.
pugi::xml_node CellOf(const pugi::xml_node& row, const std::string& columnId)
{
  for (pugi::xml_node cell = row.child("CELL"); cell; cell = cell.next_sibling("CELL")) {
    if (columnId == cell.child("ID").text().get())
      return cell;
  }
  return {};
}

// A new CELL of `row`; the members of `old` other than ID, ZDZ and SJLX are carried.
void AddCell(model::XMLROW& row, const pugi::xml_node& old, const std::string& id, const std::string& stored,
             const std::string& kind)
{
  model::XMLCELL cell = row.Add();
  if (old) {
    // append_copy copies a child with its whole subtree, so nested members such as GPPYHL survive
    // and the loaded cell stays as it was.
    for (pugi::xml_node child = old.first_child(); child; child = child.next_sibling()) {
      const std::string name = child.name();
      if (name != "ID" && name != "ZDZ" && name != "SJLX")
        cell.raw().append_copy(child);
    }
  }
  cell.setID(id);
  cell.setZDZ(stored);
  cell.setSJLX(kind);
}

// An unknown field reads as empty, so a column without a field in the table counts as one without
// a value.
std::string Text(const MemTable& table, int row, const std::string& field)
{
  const int index = table.fieldIndex(field);
  return index < 0 ? std::string() : FieldValueText(table.valueAt(row, index));
}

void WriteGridRows(GridData& grid, const model::XMLCONTENT& content, const model::XMLXXNR& loaded,
                   const model::XMLXXNR& item)
{
  MemTable& table = grid.table();
  // A pending edit is posted first so that the rows read below include it; a refused post stops
  // the save instead of dropping the edit.
  if (table.editing() && !table.post())
    throw std::runtime_error("grid row could not be posted");
  std::vector<model::XMLCOLUMN> columns;
  for (model::XMLCOLUMN column : content.GRID())
    columns.push_back(column);
  model::XMLROWDATA rows = item.ROWDATA();
  const int count = table.recordCount();
  for (int r = 0; r < count; ++r) {
    std::string joined;
    bool productMissing = false;
    for (const model::XMLCOLUMN& column : columns) {
      const std::string kind = column.SJLX();
      const std::string value = Text(table, r, column.ID());
      // Product numbers and the "R" column stay out of joined: a row holding only a product number
      // leaves joined empty and is dropped, and so is a filled row whose "P" column is empty.
      if (kind == model::FieldKind::ProductNumber)
        productMissing = productMissing || value.empty();
      else if (kind != model::FieldKind::RowDiscounts)
        joined += value;
    }
    if (joined.empty() || productMissing)
      continue;
    const pugi::xml_node oldRow = LoadedRow(loaded, r);
    model::XMLROW row = rows.Add();
    for (const model::XMLCOLUMN& column : columns) {
      const std::string id = column.ID();
      const std::string kind = column.SJLX();
      const std::string value = Text(table, r, id);
      const pugi::xml_node oldCell = CellOf(oldRow, id);
      // Values are written through XmlEscape, so the stored text is unescaped before the
      // comparison. A changed value gets a null old cell, and the members that went with the
      // former value are not carried.
      const bool same = oldCell && XmlUnescape(oldCell.child("ZDZ").text().get()) == value;
      if (kind == model::FieldKind::RowDiscounts) {
        AddCell(row, same ? oldCell : pugi::xml_node(), id, value, kind);
        const std::string prefix = id + "|";
        for (const FieldDef& f : table.fields()) {
          // For a column with ID C7 the field "C7|12" matches and gives a DISCOUNT with ID 12; a
          // name that is just the prefix is passed over.
          if (f.name.size() <= prefix.size() || f.name.compare(0, prefix.size(), prefix) != 0)
            continue;
          model::XMLDISCOUNT d = item.DISCOUNTS().Add();
          d.setID(f.name.substr(prefix.size()));
          d.setYHL(Text(table, r, f.name));
          d.setSPXH(value);
        }
        continue;
      }
      if (value.empty())
        continue;
      AddCell(row, same ? oldCell : pugi::xml_node(), id, XmlEscape(value), kind);
    }
  }
}

void WritePageRow(WebPage& page, Prompts* prompts, const model::XMLCONTENT& content, const model::XMLXXNR& loaded,
                  const model::XMLXXNR& item)
{
  // The ROW is added before the fields are read, so the item gets one even when no input has a
  // value.
  model::XMLROW row = item.ROWDATA().Add();
  const pugi::xml_node oldRow = LoadedRow(loaded, 0);
  for (model::XMLCOLUMN column : content.GRID()) {
    const std::string name = column.ZDMC();
    const std::optional<HtmlField> field = page.findField(name);
    if (!field) {
      if (prompts != nullptr)
        prompts->message(kPageFieldMissing + name, "", PromptIcon::Warning);
      continue;
    }
    if (field->tag != "INPUT" || field->value.empty())
      continue;
    const std::string id = column.ID();
    const pugi::xml_node oldCell = CellOf(oldRow, id);
    const bool same = oldCell && XmlUnescape(oldCell.child("ZDZ").text().get()) == field->value;
    AddCell(row, same ? oldCell : pugi::xml_node(), id, XmlEscape(field->value), column.SJLX());
  }
}

WebPage* PageOf(const FormState& state, std::size_t block)
{
  const auto it = state.tables.pages.find(block);
  return it == state.tables.pages.end() ? nullptr : it->second.get();
}

} // namespace

FormSaveHooks TableSaveHooks(Prompts* prompts)
{
  FormSaveHooks hooks;
  hooks.checkPage = [prompts](const FormState& state, std::size_t block) {
    WebPage* page = PageOf(state, block);
    // A missing page and a page that does not answer both end as nullopt and show the message; an
    // answer other than "true" refuses the save without a message from here.
    const std::optional<std::string> answer = page ? page->callFunction("checkForm", "") : std::nullopt;
    if (!answer) {
      if (prompts != nullptr)
        prompts->message(kPageSaveFailed, "", PromptIcon::Warning);
      return false;
    }
    return *answer == "true";
  };
  hooks.writeRows = [prompts](const FormState& state, std::size_t block, const model::XMLCONTENT& content,
                              const model::XMLXXNR& loaded, const model::XMLXXNR& item) {
    const std::string layout = content.BGFS();
    if (layout == model::FormLayout::Grid) {
      GridData* grid = state.tables.grid(block);
      if (grid == nullptr)
        throw std::runtime_error("no table for the grid of block " + std::to_string(block));
      WriteGridRows(*grid, content, loaded, item);
      return;
    }
    if (layout == model::FormLayout::HtmlPage) {
      WebPage* page = PageOf(state, block);
      if (page == nullptr)
        throw std::runtime_error("no page for the HTML block " + std::to_string(block));
      WritePageRow(*page, prompts, content, loaded, item);
    }
  };
  hooks.quoteLines = [](const FormState& state, std::size_t block,
                        const std::string& field) -> std::optional<std::vector<QuoteLine>> {
    QuoteData* quote = state.tables.quote(block, field);
    // nullopt tells the caller that the field has no quote grid; a grid without rows gives an
    // empty list instead.
    if (quote == nullptr)
      return std::nullopt;
    if (quote->table().editing() && !quote->table().post())
      throw std::runtime_error("quote row could not be posted");
    std::vector<QuoteLine> lines;
    for (const QuoteRow& row : quote->rows())
      lines.push_back({row.amount, row.name, row.code});
    return lines;
  };
  return hooks;
}

} // namespace corvane::entryform
