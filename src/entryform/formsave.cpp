/*
 * Writes what the form shows back into the project model. SaveContentForm checks that the state
 * belongs to the requested section and package, then passes the writable contents one by one to
 * WriteContent. That adds new items beside the old ones through ContentWriter and removes the old
 * ones only in commit, so a throw before commit leaves the content's old items in place. New items
 * start as copies of the loaded ones, which carries over elements the form does not set.
 * Afterwards the written entries refer to their new items, ready for the next save.
 */
#include "entryform/formsave.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/formatting.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

namespace {

namespace Kind = model::ContentKind;

bool Writable(const std::string& kind)
{
  // Document and source-file contents are not in this list, so a save leaves their items alone.
  return kind == Kind::Text || kind == Kind::Picture || kind == Kind::Attachment || kind == Kind::EntryForm;
}

model::XMLDIRECTORY FindSection(const model::XMLPROJECT& project, const std::string& id)
{
  // The last section with the ID is taken; the result is null when none has it.
  model::XMLDIRECTORY found;
  for (model::XMLDIRECTORY d : project.DIRECTORIES()) {
    if (d.ID() == id)
      found = d;
  }
  return found;
}

// Copies the child elements of `from` into `to`, but those named in `except`. `to` is an
// element just added: none of its lists has been walked yet.
void CopyChildren(const pugi::xml_node& from, pugi::xml_node to, std::initializer_list<const char*> except = {})
{
  // An entry without a posted item has a null source node, and its new item then simply starts
  // empty.
  if (!from || !to)
    return;
  for (pugi::xml_node child = from.first_child(); child; child = child.next_sibling()) {
    const bool skipped = std::any_of(except.begin(), except.end(),
                                     [&](const char* name) { return std::strcmp(child.name(), name) == 0; });
    if (!skipped)
      to.append_copy(child);
  }
}

// Reads a text element without creating it.
std::string RawText(const pugi::xml_node& node, const char* tag) { return node.child(tag).text().get(); }

const EditorPlan* FindEditor(const ContentBlock& block, const std::string& field)
{
  // Repeated placeholders share one value, so the first editor with the field is enough. Null
  // means the template has no editor for the field.
  for (const TemplateRow& row : block.rows) {
    for (const TemplateItem& item : row.items) {
      if (item.kind == TemplateItem::Kind::Editor && item.editor.field == field)
        return &item.editor;
    }
  }
  return nullptr;
}

// One content being written: new items go beside the old ones until Commit.
class ContentWriter {
public:
  ContentWriter(const model::XMLCONTENT& content, const model::XMLDIRECTORY& section, const std::string& pkgId)
      : content_(content)
  {
    const bool perPackage = section.MBTG() == "1";
    key_ = perPackage ? pkgId : std::string();
    model::XMLPOSTDATA posts = content.POSTDATA();
    // Walks backwards so that the last matching POST is the one kept, and earlier matches are
    // dropped. In a per-package section, POSTs with an empty BBH are dropped too, while those of
    // other packages stay. Saving P1 over the BBHs P1, empty, P2, P1 keeps the fourth, drops the
    // first two and leaves the third.
    for (int i = posts.Count() - 1; i >= 0; --i) {
      model::XMLPOST post = posts[i];
      const std::string bbh = post.BBH();
      if (perPackage) {
        if (bbh == pkgId) {
          if (!post_)
            post_ = post;
          else
            dropped_.push_back(post);
        } else if (bbh.empty()) {
          dropped_.push_back(post);
        }
      } else if (!bbh.empty()) {
        // A common section keeps only a POST with an empty BBH; those naming a package lose their
        // place.
        dropped_.push_back(post);
      } else if (!post_) {
        post_ = post;
      } else {
        dropped_.push_back(post);
      }
    }
    if (!post_) {
      post_ = posts.Add();
      post_.setID(content.ID());
      post_.setBBH(key_);
      made_ = true;
    }
    // Counted before anything is added: items below this index are old, those from it on are new.
    // Both commit and the destructor rely on that split, so new items must go at the end.
    oldItems_ = post_.XXNRS().Count();
  }

  // A new item, starting as a copy of `carried` (but the elements named in `except`).
  model::XMLXXNR add(const model::XMLXXNR& carried, std::initializer_list<const char*> except = {})
  {
    model::XMLXXNR item = post_.XXNRS().Add();
    if (carried)
      CopyChildren(carried.raw(), item.raw(), except);
    return item;
  }

  // Takes the old items and the POSTs that lose their place away.
  void commit()
  {
    model::XMLXXNRS items = post_.XXNRS();
    // Deleting index 0 moves the rest up. With 2 old and 3 new items, two deletions leave exactly
    // the 3 new ones.
    for (int i = 0; i < oldItems_; ++i)
      items.Delete(0);
    model::XMLPOSTDATA posts = content_.POSTDATA();
    // Removed by element and not by index, because the indexes seen in the constructor shift with
    // each removal.
    for (const model::XMLPOST& post : dropped_)
      posts.Remove(post);
    committed_ = true;
  }

  // Takes the additions back when commit was not reached, for example because a hook threw while
  // writing rows.
  ~ContentWriter()
  {
    if (committed_)
      return;
    // An exception leaving a destructor during unwinding would end the program, so it is caught
    // here.
    try {
      model::XMLXXNRS items = post_.XXNRS();
      while (items.Count() > oldItems_)
        items.Delete(items.Count() - 1);
      if (made_)
        content_.POSTDATA().Remove(post_);
    } catch (...) {
      // Taking back what was made cannot fail on a sound document; nothing more to do.
    }
  }

  // Not copyable: each copy would run its own rollback on the same POST.
  ContentWriter(const ContentWriter&) = delete;
  ContentWriter& operator=(const ContentWriter&) = delete;

private:
  model::XMLCONTENT content_;
  std::string key_;
  model::XMLPOST post_;
  std::vector<model::XMLPOST> dropped_;
  int oldItems_ = 0;
  bool made_ = false;
  bool committed_ = false;
};

// The items of the entries shown, in the order shown. Returns the new item of each entry
// written (by position in `entries`; null when none).
std::vector<model::XMLXXNR> WriteEntries(ContentWriter& writer, const std::vector<Entry>& entries)
{
  // Has one slot for each entry, so WriteContent can match new items to entries by position.
  std::vector<model::XMLXXNR> written(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const pugi::xml_node old = e.xxnr.raw();
    switch (e.kind) {
    case EntryKind::Text: {
      // An emptied text writes no item; commit then removes the old one, and so the text
      // disappears from the model.
      if (e.text.empty())
        break;
      model::XMLXXNR item = writer.add(e.xxnr);
      item.setNRLB(Kind::Text);
      // An unchanged loaded text keeps its stored form.
      if (!old || XmlUnescape(RawText(old, "NRZ")) != e.text)
        item.setNRZ(XmlEscape(e.text));
      written[i] = item;
      break;
    }
    case EntryKind::Picture: {
      // The main picture has neither file nor name until one is posted or chosen, and then gives
      // no item.
      if (e.fileName.empty() || !e.file)
        break;
      model::XMLXXNR item = writer.add(e.xxnr);
      item.setNRLB(Kind::Picture);
      // A posted picture keeps the path and hint copied with its item. Only a new one is given
      // them: the file name a.png is stored as resources/tb/a.png.
      if (!old) {
        item.setNRZ("resources/tb/" + e.fileName);
        item.setNRMC(e.hint);
      }
      written[i] = item;
      break;
    }
    case EntryKind::Attachment: {
      if (e.text.empty() || !e.file)
        break;
      model::XMLXXNR item = writer.add(e.xxnr);
      item.setNRLB(Kind::Attachment);
      if (!old) {
        // The path uses the name of the file on disk, while NRMC keeps the name shown to the user;
        // the two can differ.
        item.setNRZ("resources/tb/" + e.file->filename().string());
        item.setNRMC(e.text);
      }
      written[i] = item;
      break;
    }
    }
  }
  return written;
}

// The loaded item "2" of the package: the first among its POSTs.
model::XMLXXNR LoadedFormItem(const model::XMLCONTENT& content, const std::string& key)
{
  // The first match wins here, while ContentWriter keeps the last POST. The item found may
  // therefore lie in a POST that commit removes, so everything needed from it must be copied
  // before commit.
  for (model::XMLPOST post : content.POSTDATA()) {
    if (post.BBH() != key)
      continue;
    for (model::XMLXXNR item : post.XXNRS()) {
      if (item.NRLB() == Kind::EntryForm)
        return item;
    }
  }
  return {};
}

// The loaded row's cell of a column (raw: nothing is created in the loaded item).
pugi::xml_node LoadedCell(const model::XMLXXNR& loaded, const std::string& columnId)
{
  if (!loaded)
    return {};
  // Only the first ROW is looked at. pugixml returns null nodes for missing children, so an item
  // without rows falls through to the empty result.
  const pugi::xml_node row = loaded.raw().child("ROWDATA").child("ROW");
  for (pugi::xml_node cell = row.child("CELL"); cell; cell = cell.next_sibling("CELL")) {
    if (columnId == cell.child("ID").text().get())
      return cell;
  }
  return {};
}

// The value a template editor gives, as the model holds it (before XmlEscape); "" for none.
std::string TemplateValue(const FormState& state, std::size_t block, const EditorPlan& editor)
{
  const std::string typed = state.value(block, editor.field);
  switch (editor.editor) {
  case EditorKind::Currency:
    return SavedCurrencyText(typed);
  case EditorKind::Mask:
    // A start of typing ("-", "1.") is no value; a stored text that breaks the mask stays.
    if (MatchEntryPattern(editor.mask, typed) == PatternMatch::Partial)
      return {};
    return typed;
  case EditorKind::Discount:
    // The mean is worked out again from the discount rows; this editor is read-only, so the
    // state's text is not used.
    return DiscountMean(editor.discounts);
  case EditorKind::Text:
  // WriteTemplateRow handles quote grids before it asks for a value, so this case only completes
  // the switch.
  case EditorKind::QuoteGrid:
    break;
  }
  return typed;
}

// The ROW of a template form.
void WriteTemplateRow(const FormState& state, std::size_t block, const model::XMLCONTENT& content,
                      const model::XMLXXNR& loaded, const model::XMLXXNR& item, const FormSaveHooks& hooks)
{
  const ContentBlock& plan = state.plan.blocks[block];
  model::XMLROW row = item.ROWDATA().Add();
  // Cells are written in the order of the content's columns, not of the placeholders in the
  // template.
  for (model::XMLCOLUMN column : content.GRID()) {
    const std::string columnId = column.ID();
    // The editor is found by the column's ZDMC, while the cell is looked up and saved under the
    // column's ID. The two keys are not interchangeable.
    const EditorPlan* editor = FindEditor(plan, column.ZDMC());
    if (editor == nullptr)
      continue;
    const pugi::xml_node old = LoadedCell(loaded, columnId);
    const std::string kind = column.SJLX();
    if (editor->editor == EditorKind::QuoteGrid) {
      // No list and an empty list differ: without a list the loaded cell is carried over, while an
      // empty list gives an empty value and so no cell.
      const std::optional<std::vector<QuoteLine>> lines =
          hooks.quoteLines ? hooks.quoteLines(state, block, editor->field) : std::nullopt;
      if (!lines) {
        // No quote grid to read: the loaded cell stays as it was.
        if (old) {
          model::XMLCELL cell = row.Add();
          CopyChildren(old, cell.raw());
        }
        continue;
      }
      std::string value;
      for (const QuoteLine& line : *lines)
        value += line.DBZ_BJJE + "(" + line.DBZ_BJBZ + ");";
      // Takes off the last semicolon. Amounts 100 in USD and 200 in EUR give 100(USD);200(EUR).
      // The check guards the empty list, since pop_back on an empty string is undefined.
      if (!value.empty())
        value.pop_back();
      if (value.empty())
        continue;
      model::XMLCELL cell = row.Add();
      // The elements named here are left out of the copy because they are set anew below, or must
      // not outlive the old value. Any others in the loaded cell are carried over.
      CopyChildren(old, cell.raw(), {"ID", "ZDZ", "SJLX", "GPPYHL", "DBZBJS"});
      cell.setID(columnId);
      cell.setZDZ(XmlEscape(value));
      cell.setSJLX(kind);
      model::XMLCELL_DBZBJS quotes = cell.DBZBJS();
      for (const QuoteLine& line : *lines) {
        model::XMLCELL_DBZBJ q = quotes.Add();
        q.setBZMC(line.DBZ_BJBZ);
        q.setBZDM(line.DBZ_BZDM);
        q.setBJ(line.DBZ_BJJE);
      }
      continue;
    }
    const std::string value = TemplateValue(state, block, *editor);
    // ROWDATA is not copied from the loaded item, so writing no cell is what clears a value the
    // user emptied.
    if (value.empty())
      continue;
    model::XMLCELL cell = row.Add();
    CopyChildren(old, cell.raw(), {"ID", "ZDZ", "SJLX", "GPPYHL", "DBZBJS"});
    cell.setID(columnId);
    cell.setZDZ(XmlEscape(value));
    cell.setSJLX(kind);
    if (editor->editor == EditorKind::Discount) {
      model::XMLGPPYHL rates = cell.GPPYHL();
      // The three lists belong together by position, so each discount row adds one element to each
      // of them, even when a text is empty.
      for (const DiscountRow& d : editor->discounts) {
        rates.PMXH().Add(d.PMXH);
        rates.PPXH().Add(d.PPXH);
        rates.YHL().Add(d.YHL);
      }
    }
  }
}

// Writes content `block`; false when it is left as it is.
bool WriteContent(FormState& state, std::size_t block, const model::XMLCONTENT& content,
                  const model::XMLDIRECTORY& section, const std::string& pkgId, const FormSaveHooks& hooks)
{
  const ContentBlock& plan = state.plan.blocks[block];
  const std::string kind = plan.kind;
  const std::string layout = content.BGFS();
  // The rows of the grid and HTML page layouts come from the writeRows hook; only the template
  // layout is written here.
  const bool rowsByHook =
      kind == Kind::EntryForm && (layout == model::FormLayout::Grid || layout == model::FormLayout::HtmlPage);
  if (kind == Kind::EntryForm && !rowsByHook && layout != model::FormLayout::Template)
    return false; // a layout the form does not build
  if (rowsByHook && !hooks.writeRows)
    return false;
  const std::string key = section.MBTG() == "1" ? pkgId : std::string();
  const model::XMLXXNR loaded = kind == Kind::EntryForm ? LoadedFormItem(content, key) : model::XMLXXNR();

  // Made only after the early returns, because the constructor may already add a POST to the
  // model.
  ContentWriter writer(content, section, pkgId);
  if (kind == Kind::EntryForm) {
    // Rows are written afresh, so the loaded ones must not be copied along, or the item would hold
    // old and new rows together.
    model::XMLXXNR item = writer.add(loaded, {"ROWDATA", "DISCOUNTS"});
    item.setNRLB(Kind::EntryForm);
    if (rowsByHook)
      hooks.writeRows(state, block, content, loaded, item);
    else
      WriteTemplateRow(state, block, content, loaded, item, hooks);
  }
  std::vector<Entry>& entries = state.blocks[block].entries;
  // The appended entries follow the form item in the POST. Their posted items are the source of
  // the copies, so this has to run before commit deletes them.
  const std::vector<model::XMLXXNR> written = WriteEntries(writer, entries);
  writer.commit();
  // Commit has deleted the old items, so each written entry now refers to its replacement, which
  // the next save copies from.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (written[i])
      entries[i].xxnr = written[i];
  }
  return true;
}

} // namespace

// Brings a typed amount to its shortest plain form. 0012.500 loses its trailing zeros, then its
// leading ones, and becomes 12.5. A text that is no number gives an empty result, for which no
// cell is written.
std::string SavedCurrencyText(const std::string& decimal)
{
  const std::optional<std::string> plain = DecimalText(decimal);
  if (!plain)
    return {};
  std::string text = *plain;
  // The sign is set aside so that the zero trimming sees digits only, and is put back at the end.
  bool negative = !text.empty() && text.front() == '-';
  if (negative)
    text.erase(0, 1);
  const std::size_t dot = text.find('.');
  // Trailing zeros go only when there is a decimal point; without this check 100 would shrink to
  // 1.
  if (dot != std::string::npos) {
    while (!text.empty() && text.back() == '0')
      text.pop_back();
    if (!text.empty() && text.back() == '.')
      text.pop_back();
  }
  std::size_t lead = 0;
  // One zero stays before the point and as the last digit: 00.5 becomes 0.5 and 000 becomes 0.
  while (lead + 1 < text.size() && text[lead] == '0' && text[lead + 1] != '.')
    ++lead;
  text.erase(0, lead);
  // Zero returns without its sign, so -0.00 is saved as 0.
  if (text.empty() || text == "0")
    return "0";
  return (negative ? "-" : "") + text;
}

FormSaveResult SaveContentForm(FormState& state, const std::string& dirId, const std::string& pkgId,
                               FormSaveContext& context, FormSaveFlags flags)
{
  if (dirId.empty())
    return FormSaveResult::Skipped;
  // A save already running blocks a second one, unless the caller states that it holds the lock
  // itself. This return comes before the exit guard exists, so the flags of the running save are
  // not touched.
  if (flags.FisLocked && !context.lockHeldByCaller)
    return FormSaveResult::Skipped;
  if (!context.lockHeldByCaller)
    flags.FisLocked = true;
  // Starts as true so that an exception counts as a failure without a catch block; the ordinary
  // returns below set it to false first.
  bool failed = true;
  struct Exit {
    FormSaveFlags& flags;
    const FormSaveContext& context;
    bool& failed;
    // Runs on each way out from here on, including a throw. The lock is released only if this call
    // took it; one held by the caller stays held.
    ~Exit()
    {
      // A failure leaves the form marked: what it shows did not all reach the model.
      flags.FjdnrChange = failed;
      flags.FnrChanged = true;
      if (!context.lockHeldByCaller)
        flags.FisLocked = false;
    }
  } exit{flags, context, failed};

  // The state was built for another section or package, and writing it here would put its entries
  // under the wrong one.
  if (state.CurrentDirId != dirId || state.CurrentPkgId != pkgId) {
    failed = false;
    return FormSaveResult::Skipped;
  }
  const model::XMLDIRECTORY section = FindSection(context.project, dirId);
  if (!section || section.CONTENTS().Count() == 0) {
    failed = false;
    return FormSaveResult::NoSection;
  }
  std::size_t index = 0;
  for (model::XMLCONTENT content : section.CONTENTS()) {
    const std::size_t block = index++;
    // Blocks match contents by position only. The bounds and the kind are checked again because
    // the model may have changed since the form was built; a content that no longer fits is not
    // written.
    const bool shown = block < state.plan.blocks.size() && block < state.blocks.size() &&
                       state.plan.blocks[block].kind == content.NRLB();
    if (shown && !state.tables.pageErrors.contains(block)) {
      const ContentBlock& plan = state.plan.blocks[block];
      // The page check comes before WriteContent, so a refused page leaves this content's items as
      // they are, and the contents after it are not reached.
      if (!plan.failed() && plan.kind == Kind::EntryForm && content.BGFS() == model::FormLayout::HtmlPage &&
          context.hooks.checkPage && !context.hooks.checkPage(state, block)) {
        failed = false;
        return FormSaveResult::Stopped;
      }
      if (!plan.failed() && Writable(plan.kind))
        WriteContent(state, block, content, section, pkgId, context.hooks);
    }
    // Recorded for each content the loop gets past, including those that were not written.
    if (context.workItem)
      model::RecordSavedContent(context.workItem, content.ID(), "", pkgId, "", context.clock);
  }
  // Set before the refresh, so an exception from there does not mark the form as unsaved. A lock
  // taken above is still held while refresh runs.
  failed = false;
  if (context.refresh)
    context.refresh();
  return FormSaveResult::Saved;
}

} // namespace corvane::entryform
