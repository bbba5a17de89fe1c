/*
 * Turns one section of the project model into a form plan, then starts and serves the state that
 * the shown form edits. BuildFormPlan walks the section's contents once, hands each to the builder
 * for its kind and collects one block per content. FormState::Fill copies the saved values and
 * entries out of such a plan, and setValue changes only those copies, not the plan. The block
 * index ties the two together: it is the content's position in the section, in the plan's blocks
 * and in the state's blocks.
 */
#include "entryform/formplan.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "core/strictint.h"
#include "core/workpath.h"
#include "entryform/entrygroups.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

namespace {

namespace Kind = model::ContentKind;

bool IsDocumentKind(const std::string& kind)
{
  return kind == Kind::Document || kind == Kind::Document8 || kind == Kind::Document10;
}

// The entry of the content for the package: the last POST with that BBH that has XXNR items.
model::XMLPOST PackagePost(const model::XMLCONTENT& content, const std::string& packageId)
{
  // Overwritten on each hit, so the last match stays. A later POST without items does not displace
  // an earlier one that has some; the result is null when nothing matches.
  model::XMLPOST found;
  for (model::XMLPOST post : content.POSTDATA()) {
    if (post.BBH() == packageId && post.XXNRS().Count() > 0)
      found = post;
  }
  return found;
}

bool IsExistingPdf(const std::filesystem::path& workDir, const std::string& name)
{
  const std::optional<std::filesystem::path> file = FindWorkFile(workDir, name);
  if (!file)
    return false;
  std::string ext = file->extension().string();
  // The cast to unsigned char is needed: tolower is undefined for the negative values that
  // non-ASCII bytes of a file name give where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".pdf";
}

} // namespace

int GroupNumber(const model::XMLCONTENT& content) { return StrToIntDef(content.SXH(), 1); }

bool DocumentPdfEnabled(const model::XMLCONTENT& content, const std::string& packageId,
                        const std::filesystem::path& workDir)
{
  const model::XMLPOST post = PackagePost(content, packageId);
  if (!post)
    return false;
  const std::string kind = content.NRLB();
  model::XMLXXNR item;
  // No break here: when several items carry the content's kind, the last one decides.
  for (model::XMLXXNR x : post.XXNRS()) {
    if (x.NRLB() == kind)
      item = x;
  }
  if (!item)
    return false;
  return IsExistingPdf(workDir, item.NRZ()) || IsExistingPdf(workDir, item.ZHWJ());
}

FormPlan BuildFormPlan(const model::XMLPROJECT& project, const model::XMLDIRECTORY& directory,
                       const std::string& packageId, const std::filesystem::path& workDir)
{
  // The increment comes before the value is taken, so the first plan gets 1 and 0 stays free for a
  // plan not built. The atomic keeps the numbers unique across threads.
  static std::atomic<std::uint64_t> builds{0};
  FormPlan plan;
  plan.build = ++builds;
  if (!directory)
    return plan;

  if (directory.MBTG() == "1") {
    for (model::XMLPACKAGE package : project.PACKAGES()) {
      if (package.ID() == packageId) {
        plan.package = package;
        break;
      }
    }
  }

  bool formBuilt = false;
  int index = 0;
  // One counter passes through the group builders, so entry ids run on from block to block instead
  // of starting again at 1.
  int nrFlowNo = 0;
  for (model::XMLCONTENT content : directory.CONTENTS()) {
    ContentBlock block;
    // Each content takes an index and a block, even one that no branch below handles. Skipping one
    // would shift the later blocks away from their contents, and the save matches the two by
    // position.
    block.index = index++;
    block.groupNumber = GroupNumber(content);
    block.kind = content.NRLB();
    block.caption = content.NRMC();
    block.content = content;
    block.appendLimit = StrToIntDef(content.ZJNRS(), 0);

    EntryGroup group;
    if (block.kind == Kind::EntryForm) {
      formBuilt = true;
      plan.page = FormPage::Form;
      if (content.BGFS() == model::FormLayout::Template) {
        TemplateForm form = BuildTemplateForm(project, content, packageId);
        block.rows = std::move(form.rows);
        // A failed template still goes on to its table and its appended entries. The error text is
        // what makes failed() true and keeps the block out of the save.
        block.error = std::move(form.error);
      }
      block.table = BuildTableBlock(content, plan.package, packageId);
      group = BuildFormAppends(content, packageId, workDir, nrFlowNo);
    } else if (block.kind == Kind::Text || block.kind == Kind::Picture || block.kind == Kind::Attachment) {
      plan.page = FormPage::Form; // the text, picture and attachment groups live on tp_form too
      if (block.kind == Kind::Text)
        group = BuildTextGroup(content, packageId, workDir, nrFlowNo);
      else if (block.kind == Kind::Picture)
        group = BuildPictureGroup(content, packageId, workDir, nrFlowNo);
      else
        group = BuildAttachmentGroup(content, packageId, workDir, nrFlowNo);
    } else if (block.kind == Kind::QuantityList || block.kind == Kind::SourceFile) {
      plan.messages.push_back({kTenderFileErrorText, kTenderFileErrorCaption});
    } else if (IsDocumentKind(block.kind)) {
      plan.page = FormPage::Document;
      block.pdfEnabled = DocumentPdfEnabled(content, packageId, workDir);
      plan.pdfEnabled = *block.pdfEnabled;
    }
    block.header = std::move(group.header);
    block.buttons = std::move(group.buttons);
    block.entries = std::move(group.entries);
    // Joined with or, so a later group that changed nothing cannot clear the mark of an earlier
    // one.
    plan.modelChanged = plan.modelChanged || group.modelChanged;
    plan.blocks.push_back(std::move(block));
  }
  // The end steps make the form page active again when an entry form was built, whatever came
  // after it.
  if (formBuilt)
    plan.page = FormPage::Form;
  return plan;
}

const ContentBlock* FormState::FindContentBySXH(int groupNumber) const
{
  for (const ContentBlock& block : plan.blocks) {
    if (block.groupNumber == groupNumber)
      return &block;
  }
  return nullptr;
}

void FormState::Fill(const FormPlan& formPlan)
{
  // Only what the plan supplies is reset. The selection stays as it was, and FjdnrChange is raised
  // further down but not lowered, so earlier changes remain marked.
  values.clear();
  blocks.clear();
  nrFlowNo = 0;
  for (std::size_t i = 0; i < formPlan.blocks.size(); ++i) {
    const ContentBlock& block = formPlan.blocks[i];
    for (const TemplateRow& row : block.rows) {
      for (const TemplateItem& item : row.items) {
        // emplace keeps the first value for a key, so a placeholder shown twice in a template
        // still gives one value. An editor without a saved value gets no map element, and value()
        // then returns an empty text.
        if (item.kind == TemplateItem::Kind::Editor && item.editor.saved)
          values.emplace(FieldKey{i, item.editor.field}, *item.editor.saved);
      }
    }
    BlockState state;
    state.entries = block.entries;
    state.ZJNRS = block.appendLimit;
    state.ZJNR_GS = CountedEntries(block.entries);
    state.fileRows = block.kind == Kind::Attachment;
    // The highest id in the plan becomes the running number. With ids 1 to 5 spread over the
    // blocks, the next appended entry takes 6.
    for (const Entry& e : block.entries)
      nrFlowNo = std::max(nrFlowNo, e.id);
    blocks.push_back(std::move(state));
  }
  tables.Fill(formPlan);
  if (formPlan.modelChanged)
    FjdnrChange = true;
  filledBuild = formPlan.build;
}

std::string FormState::value(std::size_t block, const std::string& field) const
{
  const auto it = values.find(FieldKey{block, field});
  return it == values.end() ? std::string() : it->second;
}

void FormState::setValue(std::size_t block, const std::string& field, const std::string& text)
{
  // A missing field starts as an empty text here, so setting an empty text on it does not mark the
  // form changed.
  std::string& slot = values[FieldKey{block, field}];
  if (slot != text) {
    slot = text;
    FjdnrChange = true;
  }
}

const Entry* FormState::entry(std::size_t block, int id) const
{
  if (block >= blocks.size())
    return nullptr;
  for (const Entry& e : blocks[block].entries) {
    if (e.id == id)
      return &e;
  }
  return nullptr;
}

Arrows FormState::arrows(std::size_t block, int id) const
{
  if (block >= blocks.size() || !blocks[block].fileRows)
    return {};
  const std::vector<Entry>& entries = blocks[block].entries;
  // The arrows follow from the row's current position, not from its id, so they stay right after
  // rows are moved or deleted.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == id)
      return FileRowArrows(entries, i);
  }
  return {};
}

} // namespace corvane::entryform
