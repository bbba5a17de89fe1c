/*
 * Carries out the user's actions on an entry form: appending text or files, selecting, deleting
 * and moving rows, and finding the file to open. The handlers work on a shared FormState, where a
 * block index picks the rows and ZJNR_GS holds how many of them count against the limit ZJNRS.
 * AppendFile checks the chosen file, copies it into the work folder and only then changes the
 * state, so a refusal leaves the rows as they were. ToolDeleteContent acts on the selection
 * EntryClick has stored, while DeleteRow and MoveRow are given the row id.
 */
#include "entryform/formhandlers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/files.h"
#include "core/formatting.h"
#include "core/workpath.h"
#include "entryform/formsave.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char keeps std::tolower defined for the bytes of non-ASCII names.
std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// What differs between the kinds of append: label opens the dialog filter, defaults apply when the
// content lists no extension, sizeHead opens the message for a file that is too large, and limited
// tells whether ZJNRS applies.
struct AppendRule {
  const char* label;
  std::vector<std::string> defaults;
  const char* sizeHead;
  bool limited;
};

AppendRule RuleOf(FileAppend kind)
{
  switch (kind) {
  case FileAppend::ToolAddPicture:
  case FileAppend::AppendPicture:
    return {"图片文件", {"jpg"}, "追加失败，图片文件必须小于", true};
  case FileAppend::ToolAddAttachment:
    return {"附件文件", {"doc", "docx"}, "追加失败，文件必须小于", true};
  case FileAppend::AppendAttachment:
    return {"附件文件", {"doc", "docx", "pdf"}, "追加失败，文件必须小于", true};
  case FileAppend::AddFile:
    return {"附件文件", {"doc", "docx", "pdf"}, "追加失败，文件必须小于", false};
  case FileAppend::LoadMainPicture:
    return {"JPEG Files", {"jpg", "jpeg"}, "追加失败，图片文件必须小于", false};
  }
  // Reached only for a value outside the enumeration; the empty default list then accepts no
  // extension.
  return {"", {}, "", false};
}

bool IsPicture(FileAppend kind)
{
  return kind == FileAppend::ToolAddPicture || kind == FileAppend::AppendPicture || kind == FileAppend::LoadMainPicture;
}

// The content's extension list and size setting for an append.
void Settings(const model::XMLCONTENT& content, FileAppend kind, std::string& extensions, std::string& size)
{
  // The pairs are not symmetrical: both attachment appends take their size from ZJFJDX but their
  // extensions from different fields, and the main picture has no list because AcceptedExtensions
  // ignores one for it.
  switch (kind) {
  case FileAppend::ToolAddPicture:
  case FileAppend::AppendPicture:
    extensions = content.ZJTPLX();
    size = content.ZJTPDX();
    return;
  case FileAppend::ToolAddAttachment:
    extensions = content.ZJFJLX();
    size = content.ZJFJDX();
    return;
  case FileAppend::AppendAttachment:
    extensions = content.FJLX();
    size = content.ZJFJDX();
    return;
  case FileAppend::AddFile:
    extensions = content.FJLX();
    size = content.WJDX();
    return;
  case FileAppend::LoadMainPicture:
    extensions.clear();
    size = content.WJDX();
    return;
  }
}

// The plan and the row state are parallel lists, so the index must be inside both. Otherwise the
// result is an empty content, which AppendFile takes as nothing to do.
model::XMLCONTENT ContentOf(const FormState& state, std::size_t block)
{
  if (block >= state.plan.blocks.size() || block >= state.blocks.size())
    return {};
  return state.plan.blocks[block].content;
}

std::vector<Entry>* EntriesOf(FormState& state, std::size_t block)
{
  return block < state.blocks.size() ? &state.blocks[block].entries : nullptr;
}

void Message(Prompts& prompts, const std::string& text) { prompts.message(text, "", PromptIcon::Warning); }

// Falls back to the setting as written when it has no currency form, so the message always shows
// the configured value.
std::string NumberText(const std::string& megabytes)
{
  const std::string text = SavedCurrencyText(megabytes);
  return text.empty() ? megabytes : text;
}

} // namespace

// A ZJNRS of zero or less means no limit. With ZJNRS 3, a block holding 2 counted rows may take
// another and one holding 3 may not. An unknown block is refused without a message, and AppendText
// relies on that before it indexes the block.
bool AppendAllowed(const FormState& state, std::size_t block, Prompts& prompts)
{
  if (block >= state.blocks.size())
    return false;
  const BlockState& b = state.blocks[block];
  if (b.ZJNRS <= 0 || b.ZJNR_GS < b.ZJNRS)
    return true;
  Message(prompts, "本节点最多允许追加个数为" + std::to_string(b.ZJNRS) + "，不能在追加!");
  return false;
}

// Reduces each part of the list to a bare lower-case extension, so " *.JPG | .png" gives jpg and
// png. Parts left empty are dropped, and a list with nothing usable falls back to the defaults of
// the kind.
std::vector<std::string> AcceptedExtensions(FileAppend kind, const std::string& extensions)
{
  std::vector<std::string> parts;
  if (kind != FileAppend::LoadMainPicture) {
    std::vector<std::string> split;
    SplitText(extensions, "|", split);
    for (std::string& p : split) {
      p.erase(std::remove_if(p.begin(), p.end(), [](unsigned char c) { return std::isspace(c) || c == '*' || c == '.'; }),
              p.end());
      if (!p.empty())
        parts.push_back(Lower(p));
    }
  }
  return parts.empty() ? RuleOf(kind).defaults : parts;
}

// Lists each extension in lower and upper case for file dialogs that match case exactly: jpg gives
// "*.jpg *.JPG". Mixed case such as "Jpg" is not offered by the pattern, though AppendFile would
// accept it.
std::string AppendFilter(FileAppend kind, const std::string& extensions)
{
  const AppendRule rule = RuleOf(kind);
  std::string patterns;
  for (const std::string& ext : AcceptedExtensions(kind, extensions)) {
    for (const std::string& form : {Lower(ext), Upper(ext)}) {
      if (!patterns.empty())
        patterns += " ";
      patterns += "*." + form;
    }
  }
  return std::string(rule.label) + (kind == FileAppend::LoadMainPicture ? " (" : "(") + patterns + ")";
}

// Nullopt means that no limit applies: the setting is not a decimal number, is not above zero, or
// is too large to hold. A value of 1.5 gives 1572864 bytes.
std::optional<std::int64_t> SizeLimit(const std::string& megabytes)
{
  const std::optional<std::string> decimal = DecimalText(megabytes);
  if (!decimal)
    return std::nullopt;
  double mb = 0;
  const auto [end, ec] = std::from_chars(decimal->data(), decimal->data() + decimal->size(), mb);
  // Written as a negated comparison so that a NaN is turned away too.
  if (ec != std::errc() || !(mb > 0))
    return std::nullopt;
  const long double bytes = std::floor(static_cast<long double>(mb) * 1048576.0L);
  // The bound lies just under the largest 64-bit signed value, about 9.22e18, so the cast below
  // cannot overflow.
  if (bytes >= 9.0e18L)
    return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

HandlerOutcome AppendText(FormState& state, std::size_t block, bool toolbar, Prompts& prompts)
{
  if (!AppendAllowed(state, block, prompts))
    return HandlerOutcome::Refused;
  Entry e;
  e.id = ++state.nrFlowNo;
  e.kind = EntryKind::Text;
  e.counted = true;
  // A toolbar row has neither caption nor delete button; it is removed by selecting it and using
  // ToolDeleteContent.
  if (!toolbar) {
    e.caption = "追加文字：";
    e.deletable = true;
  }
  state.blocks[block].entries.push_back(std::move(e));
  ++state.blocks[block].ZJNR_GS;
  return HandlerOutcome::Done;
}

HandlerOutcome AppendFile(FormState& state, std::size_t block, FileAppend kind, HandlerContext& context)
{
  // This check comes first because it also proves the block index valid for every
  // state.blocks[block] below.
  const model::XMLCONTENT content = ContentOf(state, block);
  if (!content)
    return HandlerOutcome::Nothing;
  const AppendRule rule = RuleOf(kind);
  // Points into the entries vector, so no row may be added or removed before it is used. It stays
  // null for every kind that makes a new row.
  Entry* main = nullptr;
  if (kind == FileAppend::LoadMainPicture) {
    for (Entry& e : state.blocks[block].entries) {
      if (e.mainPicture) {
        main = &e;
        break;
      }
    }
    if (main == nullptr)
      return HandlerOutcome::Nothing;
  }
  // Asked before the dialog opens, so the user does not pick a file only to learn that the block
  // is full.
  if (rule.limited && !AppendAllowed(state, block, context.prompts))
    return HandlerOutcome::Refused;
  std::string extensions;
  std::string size;
  Settings(content, kind, extensions, size);
  const std::optional<std::string> chosen = context.prompts.chooseOpenFile(AppendFilter(kind, extensions));
  if (!chosen || chosen->empty())
    return HandlerOutcome::Cancelled;
  const fs::path source(*chosen);
  const std::vector<std::string> accepted = AcceptedExtensions(kind, extensions);
  const std::string ext = source.extension().string();
  // extension() includes the dot, so a size below 2 means no extension or a lone dot. The test is
  // repeated here because a dialog filter does not bind what the user types.
  if (ext.size() < 2 || std::find(accepted.begin(), accepted.end(), Lower(ext.substr(1))) == accepted.end()) {
    Message(context.prompts, kWrongTypeText);
    return HandlerOutcome::Refused;
  }
  // Only a larger file is refused; one of exactly the limit passes. Without a usable limit the
  // size is not looked at.
  if (const std::optional<std::int64_t> limit = SizeLimit(size)) {
    if (FileSizeByName(source) > *limit) {
      Message(context.prompts, rule.sizeHead + NumberText(size) + "兆！");
      return HandlerOutcome::Refused;
    }
  }
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    Message(context.prompts, kCopyFailedText);
    return HandlerOutcome::Refused;
  }
  // The picture test is optional: when the context supplies no function, the file is taken on its
  // extension alone.
  if (IsPicture(kind) && context.pictureReadable && !context.pictureReadable(source)) {
    Message(context.prompts, kPictureUnreadableText);
    return HandlerOutcome::Refused;
  }
  const fs::path folder = context.workDir / "resources" / "tb";
  // A fresh GUID keeps two files of the same name apart in the shared folder. The extension keeps
  // its original case, and the user's own name survives only as the shown name.
  const std::string copyName = NewGuidText() + ext;
  const fs::path copy = folder / copyName;
  fs::create_directories(folder, ec);
  // create_directories also returns false when the folder already exists, so its error code is
  // tested instead of its result.
  if (ec || !fs::copy_file(source, copy, fs::copy_options::none, ec) || ec) {
    // The log line must come before the removal of a partial copy, because that call overwrites
    // ec.
    if (context.log)
      context.log("append: copy of " + source.string() + " to " + copy.string() + " failed: " + ec.message());
    fs::remove(copy, ec);
    Message(context.prompts, kCopyFailedText);
    return HandlerOutcome::Refused;
  }
  const std::string shownName = source.filename().string();
  // Replacing the main picture changes the existing row in place: it keeps its id, and the count
  // does not go up.
  if (main != nullptr) {
    main->file = copy;
    main->fileName = copyName;
    main->hint = shownName;
    main->xxnr = {}; // a new picture carries nothing of the old one
    state.FjdnrChange = true;
    return HandlerOutcome::Done;
  }
  Entry e;
  e.id = ++state.nrFlowNo;
  e.file = copy;
  e.counted = true;
  if (IsPicture(kind)) {
    e.kind = EntryKind::Picture;
    e.fileName = copyName;
    e.hint = shownName;
  } else {
    e.kind = EntryKind::Attachment;
    e.text = shownName;
  }
  // Only the finish of the row differs here. The two toolbar kinds get no delete button, and an
  // attachment from the toolbar gets an open button instead.
  switch (kind) {
  case FileAppend::AppendPicture:
    e.caption = "追加图片：";
    e.deletable = true;
    break;
  case FileAppend::AppendAttachment:
    e.caption = "追加附件：";
    e.deletable = true;
    break;
  case FileAppend::AddFile:
    e.deletable = true;
    break;
  case FileAppend::ToolAddAttachment:
    e.openButton = true;
    break;
  case FileAppend::ToolAddPicture:
  case FileAppend::LoadMainPicture:
    break;
  }
  state.blocks[block].entries.push_back(std::move(e));
  // Raised together with the counted flag set above; the delete handlers undo both, so the two
  // must stay in step.
  ++state.blocks[block].ZJNR_GS;
  state.FjdnrChange = true;
  return HandlerOutcome::Done;
}

// The main picture cannot be selected, which keeps ToolDeleteContent from removing it. A click on
// it, or on an unknown id, clears the selection but still records the block.
void EntryClick(FormState& state, std::size_t block, int id)
{
  const Entry* e = state.entry(block, id);
  state.selectedBlock = block;
  state.selnrFlowNo = (e == nullptr || e->mainPicture) ? -1 : id;
}

HandlerOutcome ToolDeleteContent(FormState& state, std::size_t block, Prompts& prompts)
{
  // The selection must belong to this block, so a row clicked in another block is not deleted by
  // this block's toolbar.
  if (state.selnrFlowNo <= 0 || state.selectedBlock != block) {
    Message(prompts, kSelectFirstText);
    return HandlerOutcome::Refused;
  }
  std::vector<Entry>* entries = EntriesOf(state, block);
  if (entries == nullptr)
    return HandlerOutcome::Nothing;
  const int id = state.selnrFlowNo;
  const auto it = std::find_if(entries->begin(), entries->end(), [id](const Entry& e) { return e.id == id; });
  if (it == entries->end())
    return HandlerOutcome::Nothing;
  // The flag is read before the erase, which invalidates the iterator, and the count never drops
  // below zero.
  if (it->counted && state.blocks[block].ZJNR_GS > 0)
    --state.blocks[block].ZJNR_GS;
  entries->erase(it);
  state.FjdnrChange = true;
  state.selnrFlowNo = -1;
  return HandlerOutcome::Done;
}

HandlerOutcome DeleteRow(FormState& state, std::size_t block, int id)
{
  std::vector<Entry>* entries = EntriesOf(state, block);
  if (entries == nullptr)
    return HandlerOutcome::Nothing;
  const auto it = std::find_if(entries->begin(), entries->end(), [id](const Entry& e) { return e.id == id; });
  // Rows not marked deletable are left alone even when their id is known.
  if (it == entries->end() || !it->deletable)
    return HandlerOutcome::Nothing;
  if (it->counted && state.blocks[block].ZJNR_GS > 0)
    --state.blocks[block].ZJNR_GS;
  entries->erase(it);
  // Drops a selection that would otherwise point at a row that no longer exists.
  if (state.selnrFlowNo == id)
    state.selnrFlowNo = -1;
  state.FjdnrChange = true;
  return HandlerOutcome::Done;
}

// Swaps a file row with the nearest file row above or below, stepping over rows of other kinds. In
// the order A, text, B, moving B up gives B, text, A. Whole rows are exchanged, so each id travels
// with its row and a selection stays on the same file. At either end nothing happens and no change
// is recorded.
HandlerOutcome MoveRow(FormState& state, std::size_t block, int id, bool up)
{
  std::vector<Entry>* entries = EntriesOf(state, block);
  if (entries == nullptr || !state.blocks[block].fileRows)
    return HandlerOutcome::Nothing;
  const auto it = std::find_if(entries->begin(), entries->end(), [id](const Entry& e) { return e.id == id; });
  if (it == entries->end() || it->kind != EntryKind::Attachment)
    return HandlerOutcome::Nothing;
  // The neighbour among the file rows.
  auto other = it;
  if (up) {
    do {
      // The bounds test comes before the step, since an iterator must not move in front of
      // begin().
      if (other == entries->begin())
        return HandlerOutcome::Nothing;
      --other;
    } while (other->kind != EntryKind::Attachment);
  } else {
    do {
      ++other;
      if (other == entries->end())
        return HandlerOutcome::Nothing;
    } while (other->kind != EntryKind::Attachment);
  }
  std::iter_swap(it, other);
  state.FjdnrChange = true;
  return HandlerOutcome::Done;
}

// Returns the resolved path only for a regular file inside the work folder that is not of a
// program type. Only the program type brings a message; the other refusals return nullopt
// silently.
std::optional<std::filesystem::path> FileToOpen(const FormState& state, std::size_t block, int id,
                                                HandlerContext& context)
{
  const Entry* e = state.entry(block, id);
  if (e == nullptr || !e->file)
    return std::nullopt;
  if (e->kind == EntryKind::Picture && e->fileName.empty())
    return std::nullopt;
  std::error_code ec;
  // Both paths are resolved through symbolic links and "..", so the comparison below uses the real
  // locations and a link leading out of the folder does not count as inside.
  const fs::path root = fs::weakly_canonical(context.workDir, ec);
  const fs::path file = fs::weakly_canonical(*e->file, ec);
  if (ec)
    return std::nullopt;
  // With the root /w, the file /x/a.doc becomes ../x/a.doc, and its first component shows that it
  // lies outside.
  const fs::path relative = file.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..")
    return std::nullopt;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  static const char* const refused[] = {".desktop", ".sh", ".bash", ".py", ".pl", ".rb", ".exe", ".bat", ".cmd",
                                        ".com", ".msi", ".jar", ".appimage", ".run", ".bin", ".js", ".vbs", ".ps1"};
  const std::string ext = Lower(file.extension().string());
  // An execute bit for owner, group or others is enough to refuse the file, whatever its
  // extension. The extension is compared in lower case, so ".EXE" is caught as well.
  const bool executable = (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (executable || std::find(std::begin(refused), std::end(refused), ext) != std::end(refused)) {
    Message(context.prompts, kCannotOpenText);
    return std::nullopt;
  }
  return file;
}

} // namespace corvane::entryform
