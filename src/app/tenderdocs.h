#pragma once
// The tender document page without widgets: the rows of its grid (the documents and
// attachments the tendering agency put into the tender file), the name proposed when the
// supplier saves one, the copy itself and the grid's column widths. The window's side is
// form1tenderdocs.

#include "core/prompts.h"
#include "model/annex.h"
#include "model/project.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace TenderText {
inline constexpr const char* kDocumentsHeading = "<b>招标文件列表：</b>";
inline constexpr const char* kAttachmentsHeading = "<b>招标附件列表：</b>";
inline constexpr const char* kLinkText = "下载查看";
inline constexpr const char* kWholeProject = "项目相关";
inline constexpr const char* kDefaultName = "招标文件";
inline constexpr const char* kNoProject = "对不起，您还没有打开项目文件!";
inline constexpr const char* kFileMissing = "文件不存在，下载失败！";
inline constexpr const char* kDone = "下载完成！";
inline constexpr const char* kCopyFailed = "文件保存失败，下载失败！";
inline constexpr const char* kHint = "提示";
} // namespace TenderText

// A name valid on Windows, where peers read what the supplier saves and sends: control
// characters and each of < > \ / " ? | : * become "_"; trailing dots and blanks are dropped;
// a name whose stem (before the first ".") is a device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, any case) gets "_" in front. May come back empty.
std::string WindowsSafeFileName(std::string_view name);

// One row of zbwj_asGrid. Columns 1, 3 and 4 are rich text (tender texts HTML-escaped).
struct TenderFileRow {
  bool heading = false;
  std::array<std::string, 6> cells; // 0 number, 1 name, 2 empty, 3 package, 4 link, 5 WJM
  std::string name;                 // column 1 as plain text (what a proposed name is made of)
};

// ShowTenderFileList's rows: the documents (kind 0) with their heading row, then the
// attachments (kind 20) with theirs; an entry whose file is missing (or refused by the
// resolver) and whose XZDZ is blank after trimming is left out; a section without entries
// has no heading row. Reading follows the binding's rules; a WJLB that is not an integer
// throws model::ConversionError.
std::vector<TenderFileRow> TenderFileRows(const model::XMLANNEX& annex, const model::XMLPROJECT& project,
                                          const std::filesystem::path& workDir);

// The name proposed for saving a row's file: the plain name with < > \ / " ? | : * replaced
// by "_", the file's extension appended when it differs (ignoring case) from the name's, then
// made Windows-safe.
std::string ProposedTenderFileName(const std::string& name, const std::filesystem::path& file);

// zbwj_pnl5Resize: the widths of columns 0 to 4 for a grid `width` pixels wide.
std::array<int, 5> TenderColumnWidths(int width);

// zbwj_asGridAnchorClick for a row (the link's own address is never opened): the file WJM
// names is saved where the person chooses, through a temporary name renamed over the target.
// Missing file: kFileMissing. `copy` copies whole to a new file (throws std::system_error);
// empty: StreamCopyFile.
void SaveTenderFile(const TenderFileRow& row, const std::filesystem::path& workDir, Prompts& prompts,
                    const std::function<void(std::string_view)>& log,
                    const std::function<void(const std::filesystem::path&, const std::filesystem::path&)>& copy = {});

} // namespace corvane
