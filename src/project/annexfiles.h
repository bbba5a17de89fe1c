#pragma once
// Keeping the file list "filelist.xml" of the open project in step with the project data and
// the work folder. Every name in the list and in the project is relative to the work folder and
// reaches the disk only through the work-folder resolver: a name it refuses (absolute, "..",
// a drive, a link) counts as a missing file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "model/annex.h"
#include "model/project.h"

namespace corvane::project {

// Appends a FILE to `annex` unless one with the same WJM (exact, letter case counts) and the
// same WJLB is listed already; then returns false and changes nothing. The new FILE gets WJLB,
// NRMC, WJM and BXH in this order (an empty BXH is still written). True when added. Throws
// model::ConversionError when a listed FILE's WJLB is not an integer.
bool AddAnnexFile(const model::XMLANNEX& annex, std::string_view WJM, std::string_view NRMC,
                  std::int32_t WJLB, std::string_view BXH);

// The same duplicate test; otherwise appends a FILE with WJLB, NRMC, WJM and QMSJ, the
// upper-case MD5 of the file WJM names in `workDir` (no BXH). The file must exist: a missing
// or refused file throws std::system_error and adds nothing. True when added.
bool AddAnnexFileWithMd5(const model::XMLANNEX& annex, const std::filesystem::path& workDir,
                         std::string_view WJM, std::string_view NRMC, std::int32_t WJLB);

// Rebuilds the file list before a save and returns the XML text of its root (no declaration):
//  1. removes every FILE of the kinds the project regenerates: 2, 7, 11, 16, 22, 50, 204, 225;
//     other kinds (tender documents, copied Office files ...) stay as they are;
//  2. lists "gclqd.xml" (kind 11) when the work folder holds it, and the picture CPTP of every
//     product MODEL that exists (kind 2, named by CPMC);
//  3. for every CONTENT with posted entries lists the files they name, by the posted item's
//     NRLB: "1"/"3" the picture or attachment NRZ when it exists (kind 2, the item's NRMC);
//     "6", "7", "8", "10" the document NRZ whether it exists or not (kind 7); "2" every MZDZ
//     file of its cells that exists (kind 2, the content's name + "cell" + index); "7" also its
//     PZWJ when it exists (22, "清单配置文件"); "17" the NRZ (204, "源客户端文件", BXH the POST's
//     BBH) whether it exists or not; "18" its PZWJ (225, "投标清单文件") and NRZ (204) when they
//     exist; any kind its converted file ZHWJ when it exists (16, the item's NRMC); after its
//     items, the POST's converted file of the whole entry ZZHWJ when it exists (16, the
//     content's name; without it the file would not travel in the project file). The
//     content's name is its NRMC, or the section's ZLMC when NRMC is empty. A content that has
//     no item of the kinds "1", "2", "3", "6", "7", "8", "10" or "17", and no "18" item whose
//     file was found, lists its own NR file when it exists (kind 2);
//  4. sets QMSJ of every listed FILE whose file exists to its upper-case MD5; the others keep
//     theirs.
// Nothing is listed twice under the same name and kind, so a second run gives the same list,
// and nothing is listed under an empty name (an item whose file was never chosen names none).
// Reading the project follows the binding's rules (reads create missing value elements); a
// WJLB that is not an integer throws model::ConversionError; a file that exists but cannot be
// read throws std::system_error.
std::string BuildAnnexXml(const model::XMLPROJECT& project, const model::XMLANNEX& annex,
                          const std::filesystem::path& workDir);

} // namespace corvane::project
