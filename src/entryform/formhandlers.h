#pragma once
// What the entry form's buttons, rows and clicks do, over FormState and without widgets: the
// appends of texts, pictures, attachments and files (the content's limit on number, the file
// dialog's filter, the size limit, the copy into the work folder), the deletes and moves of
// rows, the selection, and which files the opens may hand to the desktop. They change only the
// form; SaveContentForm writes it into the model. Blocks are named by their index.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/prompts.h"
#include "entryform/formplan.h"

namespace corvane::entryform {

// The file appends, each with its list of extensions, size setting and row.
enum class FileAppend {
  ToolAddPicture,    // an entry form's toolbar "追加图片"
  AppendPicture,     // a group's "追加图片"
  ToolAddAttachment, // an entry form's toolbar "追加附件"
  AppendAttachment,  // a group's "追加附件"
  AddFile,           // an attachment group's "上传附件"
  LoadMainPicture,   // a picture group's "更换图片"
};

struct HandlerContext {
  Prompts& prompts;
  std::filesystem::path workDir; // the copies go to workDir/resources/tb/
  // Whether a chosen picture decodes; empty: every file is taken.
  std::function<bool(const std::filesystem::path&)> pictureReadable;
  std::function<void(std::string_view)> log;
};

enum class HandlerOutcome {
  Done,      // the form changed
  Refused,   // a box said why; nothing changed
  Cancelled, // the dialog was cancelled
  Nothing,   // nothing to do
};

// The limit check of an append: allowed when ZJNR_GS < ZJNRS or ZJNRS ≤ 0; otherwise
// "本节点最多允许追加个数为" + ZJNRS + "，不能在追加!".
bool AppendAllowed(const FormState& state, std::size_t block, Prompts& prompts);

// The file dialog's filter of an append, in Qt's form with each extension in both letter
// cases: a list "jpg|png" under the label 图片文件 gives "图片文件(*.jpg *.JPG *.png *.PNG)"; an
// empty list gives the append's default.
std::string AppendFilter(FileAppend kind, const std::string& extensions);
// The extensions an append accepts (lower case, without dot): the content's list or the default.
std::vector<std::string> AcceptedExtensions(FileAppend kind, const std::string& extensions);

// The size limit of a setting in MB: floor(MB × 1048576) bytes; nullopt (no limit) for 0, less,
// or a text that is no number.
std::optional<std::int64_t> SizeLimit(const std::string& megabytes);

// ToolAddTextClick (toolbar: a bare text) and AppendTextClick (a "追加文字：" row): an empty
// text counted against ZJNRS; the form changes once something is typed into it.
HandlerOutcome AppendText(FormState& state, std::size_t block, bool toolbar, Prompts& prompts);

// The file appends and LoadMainPictureClick: limit check (not for AddFile and LoadMainPicture),
// the dialog, the type, size and picture checks, the copy as resources/tb/ + a new GUID + the
// extension, then the row (or the main picture) and FjdnrChange. A failed copy leaves no row.
HandlerOutcome AppendFile(FormState& state, std::size_t block, FileAppend kind, HandlerContext& context);

// EntryClick: the entry `id` of `block` becomes the selection (-1 for the main picture).
void EntryClick(FormState& state, std::size_t block, int id);

// ToolDeleteContentClick: takes the selected entry of `block` out of the form, one off the
// count; "请先选择需要删除的内容！" when none of this block is selected.
HandlerOutcome ToolDeleteContent(FormState& state, std::size_t block, Prompts& prompts);

// DeleteRowClick: removes the row, one off the count, FjdnrChange.
HandlerOutcome DeleteRow(FormState& state, std::size_t block, int id);

// MoveRowUpClick / MoveRowDownClick: the file row trades places with its neighbour (the first
// does not go up, the last not down); the saved order is the one shown, so FjdnrChange is set.
HandlerOutcome MoveRow(FormState& state, std::size_t block, int id, bool up);

// The file PictureDblClick or AttachmentButtonClick may open: the entry's copy when it is a
// regular file inside the work folder; nullopt when there is nothing to open (an empty main
// picture, a copy that was removed). A program, a ".desktop" file or a script is refused with
// "不能打开此类文件！" and gives nullopt.
std::optional<std::filesystem::path> FileToOpen(const FormState& state, std::size_t block, int id,
                                                HandlerContext& context);

inline constexpr const char* kSelectFirstText = "请先选择需要删除的内容！";
inline constexpr const char* kWrongTypeText = "追加失败，文件类型不正确！";
inline constexpr const char* kPictureUnreadableText = "追加失败，图片文件无法读取！";
inline constexpr const char* kCopyFailedText = "追加失败，文件无法复制到工作目录！";
inline constexpr const char* kCannotOpenText = "不能打开此类文件！";

} // namespace corvane::entryform
