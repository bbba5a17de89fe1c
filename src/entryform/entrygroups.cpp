/*
 * Turns the posted items of one package into the rows and buttons of an entry group, without
 * touching any widget. Each builder walks the items through ForEachPosted, picks a row type by
 * NRLB, and lets the small entry makers fill in text, file and source item. The row counter
 * nrFlowNo is passed by reference, so ids continue from one group to the next when the caller
 * hands on the same variable. FileRowArrows and CountedEntries then work on the finished rows.
 */
#include "entryform/entrygroups.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "core/formatting.h"
#include "core/workpath.h"
#include "entryform/templateform.h"

namespace corvane::entryform {

namespace {

namespace Kind = model::ContentKind;

// The limit only sets overLimit on a row; the text is never shortened here. A text of length 1024
// is within it, one of 1025 is over.
constexpr int kMemoLimit = 1024;

const BarButton kAppendText{ButtonAction::AppendText, "追加文字", "detailed_text"};
const BarButton kAppendPicture{ButtonAction::AppendPicture, "追加图片", "detailed_image"};
const BarButton kAppendAttachment{ButtonAction::AppendAttachment, "追加附件", "detailed_upload"};

bool Flag(const std::string& value) { return value == "1"; }

// The append buttons the content's flags offer, in bar order.
std::vector<BarButton> AppendButtons(const model::XMLCONTENT& content)
{
  std::vector<BarButton> buttons;
  if (Flag(content.ZJWZ()))
    buttons.push_back(kAppendText);
  if (Flag(content.ZJTP()))
    buttons.push_back(kAppendPicture);
  if (Flag(content.ZJFJ()))
    buttons.push_back(kAppendAttachment);
  return buttons;
}

// Calls `visit` for every posted item of the package, posts and items in list order.
void ForEachPosted(const model::XMLCONTENT& content, const std::string& packageId,
                   const std::function<void(const model::XMLXXNR&)>& visit)
{
  // Posts and items are taken by value, yet a setter called on such a copy still reaches the
  // model: BuildAttachmentGroup relies on this to clear ZHWJ.
  for (model::XMLPOST post : content.POSTDATA()) {
    if (post.BBH() != packageId)
      continue;
    for (model::XMLXXNR item : post.XXNRS())
      visit(item);
  }
}

// Returns the text with its whitespace removed, so an empty result means the input was blank. The
// unsigned char parameter matters because std::isspace is undefined for negative values, which
// UTF-8 bytes can be where char is signed.
std::string Blank(std::string text)
{
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
             text.end());
  return text;
}

// The row keeps its source item in xxnr beside the unescaped text.
Entry TextEntry(int id, const model::XMLXXNR& item)
{
  Entry e;
  e.id = id;
  e.kind = EntryKind::Text;
  e.text = XmlUnescape(item.NRZ());
  e.overLimit = TextLength(e.text) > kMemoLimit;
  e.xxnr = item;
  return e;
}

// Separate from PictureEntry so that BuildPictureGroup can fill the main row it has already made,
// leaving that row's id, caption and mainPicture flag as they are.
void FillPicture(Entry& e, const std::filesystem::path& file, const model::XMLXXNR& item)
{
  e.file = file;
  e.fileName = file.filename().string();
  e.hint = XmlUnescape(item.NRMC());
  e.xxnr = item;
}

Entry PictureEntry(int id, const std::filesystem::path& file, const model::XMLXXNR& item)
{
  Entry e;
  e.id = id;
  e.kind = EntryKind::Picture;
  FillPicture(e, file, item);
  return e;
}

// Unlike a picture row, the display name from NRMC goes into text, and fileName and hint stay
// unset.
Entry AttachmentEntry(int id, const std::filesystem::path& file, const model::XMLXXNR& item)
{
  Entry e;
  e.id = id;
  e.kind = EntryKind::Attachment;
  e.text = XmlUnescape(item.NRMC());
  e.file = file;
  e.xxnr = item;
  return e;
}

// Marks a row as an extra one: the user can delete it and it counts against the content's limit.
// The first text row and the main picture never pass through here, so they are not counted.
void Appended(Entry& e, const char* caption)
{
  e.caption = caption;
  e.deletable = true;
  e.counted = true;
}

} // namespace

EntryGroup BuildTextGroup(const model::XMLCONTENT& content, const std::string& packageId,
                          const std::filesystem::path& workDir, int& nrFlowNo)
{
  EntryGroup group;
  group.header = "追加内容";
  group.buttons = AppendButtons(content);
  bool textMade = false;
  // A file is looked up before the counter is raised, so a missing file uses up no id. With
  // nrFlowNo at 4, a text, a picture whose file is missing and an attachment give the ids 5 and 6.
  ForEachPosted(content, packageId, [&](const model::XMLXXNR& item) {
    const std::string kind = item.NRLB();
    if (kind == Kind::Text) {
      Entry e = TextEntry(++nrFlowNo, item);
      if (textMade) {
        Appended(e, "追加文字：");
      } else {
        e.caption = "文字内容：";
        textMade = true;
      }
      group.entries.push_back(std::move(e));
    } else if (kind == Kind::Picture) {
      if (const auto file = FindWorkFile(workDir, item.NRZ())) {
        Entry e = PictureEntry(++nrFlowNo, *file, item);
        Appended(e, "追加图片：");
        group.entries.push_back(std::move(e));
      }
    } else if (kind == Kind::Attachment) {
      if (const auto file = FindWorkFile(workDir, item.NRZ())) {
        Entry e = AttachmentEntry(++nrFlowNo, *file, item);
        Appended(e, "追加附件：");
        group.entries.push_back(std::move(e));
      }
    }
  });
  // This row comes after any pictures and attachments already added. It has no source item, and
  // defaultText tells it apart from a posted text.
  if (!textMade) {
    Entry e;
    e.id = ++nrFlowNo;
    e.kind = EntryKind::Text;
    e.caption = "文字内容：";
    e.text = content.NR();
    e.overLimit = TextLength(e.text) > kMemoLimit;
    e.defaultText = true;
    group.entries.push_back(std::move(e));
  }
  return group;
}

EntryGroup BuildPictureGroup(const model::XMLCONTENT& content, const std::string& packageId,
                             const std::filesystem::path& workDir, int& nrFlowNo)
{
  EntryGroup group;
  group.header = "追加内容";
  group.buttons.push_back({ButtonAction::LoadMainPicture, "更换图片", "detailed_load"});
  for (const BarButton& b : AppendButtons(content))
    group.buttons.push_back(b);
  // The main row is made before the walk, so it exists and holds the lowest id of the group even
  // when no picture is posted.
  Entry main;
  main.id = ++nrFlowNo;
  main.kind = EntryKind::Picture;
  main.caption = "图片内容：";
  main.mainPicture = true;
  group.entries.push_back(main);
  bool mainFilled = false;
  ForEachPosted(content, packageId, [&](const model::XMLXXNR& item) {
    const std::string kind = item.NRLB();
    if (kind == Kind::Picture) {
      if (const auto file = FindWorkFile(workDir, item.NRZ())) {
        // The first picture whose file is found fills the main row; if the first posted picture is
        // missing on disk, the second takes its place. Rows are only added at the end, so front()
        // stays the main row throughout.
        if (!mainFilled) {
          FillPicture(group.entries.front(), *file, item);
          mainFilled = true;
          return;
        }
        Entry e = PictureEntry(++nrFlowNo, *file, item);
        Appended(e, "追加图片：");
        group.entries.push_back(std::move(e));
      }
    } else if (kind == Kind::Text) {
      Entry e = TextEntry(++nrFlowNo, item);
      Appended(e, "追加文字：");
      group.entries.push_back(std::move(e));
    } else if (kind == Kind::Attachment) {
      if (const auto file = FindWorkFile(workDir, item.NRZ())) {
        Entry e = AttachmentEntry(++nrFlowNo, *file, item);
        Appended(e, "追加附件：");
        group.entries.push_back(std::move(e));
      }
    }
  });
  return group;
}

EntryGroup BuildAttachmentGroup(const model::XMLCONTENT& content, const std::string& packageId,
                                const std::filesystem::path& workDir, int& nrFlowNo)
{
  EntryGroup group;
  group.header = "追加文件";
  group.buttons.push_back({ButtonAction::AddFile, "上传附件", "detailed_upload"});
  ForEachPosted(content, packageId, [&](const model::XMLXXNR& item) {
    if (item.NRLB() != Kind::Attachment)
      return;
    // This runs before the NRZ lookup, so a dangling ZHWJ is cleared even when the item gets no
    // row. A blank ZHWJ is left alone and does not set modelChanged.
    const std::string converted = item.ZHWJ();
    if (!Blank(converted).empty() && !FindWorkFile(workDir, converted)) {
      item.setZHWJ("");
      group.modelChanged = true;
    }
    if (const auto file = FindWorkFile(workDir, item.NRZ())) {
      Entry e = AttachmentEntry(++nrFlowNo, *file, item);
      e.deletable = true;
      e.counted = true;
      group.entries.push_back(std::move(e));
    }
  });
  return group;
}

EntryGroup BuildFormAppends(const model::XMLCONTENT& content, const std::string& packageId,
                            const std::filesystem::path& workDir, int& nrFlowNo)
{
  EntryGroup group;
  std::vector<BarButton> appends = AppendButtons(content);
  // The delete button depends on the append flags: without one of them the form gets no toolbar at
  // all, though posted items still become rows.
  if (!appends.empty()) {
    group.buttons.push_back({ButtonAction::DeleteContent, "删除内容", ""});
    for (BarButton b : appends) {
      b.stem.clear(); // a toolbar with captions, not shape buttons
      group.buttons.push_back(b);
    }
  }
  // These rows get no caption and no delete button of their own, the same shape AppendText and
  // AppendFile give to rows added from the toolbar.
  ForEachPosted(content, packageId, [&](const model::XMLXXNR& item) {
    const std::string kind = item.NRLB();
    Entry e;
    if (kind == Kind::Picture) {
      const auto file = FindWorkFile(workDir, item.NRZ());
      if (!file)
        return;
      e = PictureEntry(++nrFlowNo, *file, item);
    } else if (kind == Kind::Text) {
      e = TextEntry(++nrFlowNo, item);
    } else if (kind == Kind::Attachment) {
      const auto file = FindWorkFile(workDir, item.NRZ());
      if (!file)
        return;
      e = AttachmentEntry(++nrFlowNo, *file, item);
      e.openButton = true;
    } else {
      // An item of another kind is skipped before any id is taken.
      return;
    }
    e.counted = true; // the toolbar's "删除内容" removes it
    group.entries.push_back(std::move(e));
  });
  return group;
}

// Finds the first and last attachment rows, then compares the index with them. For the rows text,
// attachment, attachment, index 1 gives {false, true} and index 2 gives {true, false}; a lone
// attachment gets no arrow either way. Rows of other kinds between files do not matter, which
// matches how MoveRow steps over them.
Arrows FileRowArrows(const std::vector<Entry>& entries, std::size_t index)
{
  std::size_t first = entries.size();
  std::size_t last = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != EntryKind::Attachment)
      continue;
    if (first == entries.size())
      first = i;
    last = i;
  }
  if (index >= entries.size() || entries[index].kind != EntryKind::Attachment)
    return {};
  return {index != first, index != last};
}

// Counts by the counted flag alone, the same flag the delete handlers test before they lower
// ZJNR_GS.
int CountedEntries(const std::vector<Entry>& entries)
{
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.counted; }));
}

} // namespace corvane::entryform
