#pragma once
// The contents that hold free entries: text groups ("0"), picture groups ("1") and attachment
// groups ("3"), and the toolbar and appended items of an entry form ("2"). Each walks the
// package's posted items (every POST whose BBH is the package ID, in list order, and its XXNRs
// in order) and makes the rows, without widgets. Files named by NRZ and ZHWJ are found through
// the work-folder resolver: an empty name, one outside the work folder or a missing file
// means no row.

#include <filesystem>
#include <string>
#include <vector>

#include "entryform/formitems.h"
#include "model/directories.h"

namespace corvane::entryform {

struct EntryGroup {
  std::string header;             // "追加内容" or "追加文件"; "" for an entry form
  std::vector<BarButton> buttons; // the button bar (or the template's toolbar); empty: none
  std::vector<Entry> entries;
  bool modelChanged = false;      // the build cleared a dangling ZHWJ in the model
};

// Each builder raises `nrFlowNo` by one before every row it makes and gives the row that id.

// Text group: the posted entries (the first text "文字内容：" without delete button, later ones
// "追加文字：", pictures "追加图片：", attachments "追加附件：", each with one), then, when no
// text row was made, the default row holding NR unchanged. LX does not hide posted entries: a
// save writes back what the form shows.
EntryGroup BuildTextGroup(const model::XMLCONTENT& content, const std::string& packageId,
                          const std::filesystem::path& workDir, int& nrFlowNo);

// Picture group: the main picture "图片内容：" (filled by the first posted picture), then later
// pictures, texts and attachments as appended rows.
EntryGroup BuildPictureGroup(const model::XMLCONTENT& content, const std::string& packageId,
                             const std::filesystem::path& workDir, int& nrFlowNo);

// Attachment group: one file row per posted attachment whose file exists; a ZHWJ that is not
// blank and names no existing file is cleared in the model (modelChanged).
EntryGroup BuildAttachmentGroup(const model::XMLCONTENT& content, const std::string& packageId,
                                const std::filesystem::path& workDir, int& nrFlowNo);

// Entry form: the toolbar ("删除内容" and the appends by ZJWZ, ZJTP, ZJFJ; none when no flag is
// "1") and the appended pictures, texts and attachments ("打开附件").
EntryGroup BuildFormAppends(const model::XMLCONTENT& content, const std::string& packageId,
                            const std::filesystem::path& workDir, int& nrFlowNo);

// The arrows of entry `index` among `entries` by the arrow rule (file rows only).
Arrows FileRowArrows(const std::vector<Entry>& entries, std::size_t index);

// The number of rows that count against the content's ZJNRS.
int CountedEntries(const std::vector<Entry>& entries);

} // namespace corvane::entryform
