/*
 * Turns the annex entries of a tender into grid rows and copies a chosen row's file to a place the
 * user picks. TenderFileRows makes two passes over the annex, one per file kind. Each row carries
 * both escaped text for display and the raw values that SaveTenderFile needs later: the plain name
 * for the proposed file name and cell 5 for finding the file. Proposed names go through
 * WindowsSafeFileName last, after the extension has been settled.
 */
#include "app/tenderdocs.h"

#include "app/docsections.h"
#include "core/files.h"
#include "core/formatting.h"
#include "core/workpath.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, so the bytes of multi-byte characters stay intact whatever the
// locale.
std::string Lower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Upper(std::string text)
{
  for (char& c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The cast matters: where char is signed, the bytes of Chinese text are negative and would count
// as blank.
bool Blank(const std::string& text)
{
  for (const char c : text)
    if (static_cast<unsigned char>(c) > ' ')
      return false;
  return true;
}

// The extension of a name as Windows takes it: from the last "." on.
std::string NameExtension(const std::string& name)
{
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The first package with the ID wins; an unknown ID gives an empty name.
std::string PackageName(const model::XMLPROJECT& project, const std::string& id)
{
  for (const model::XMLPACKAGE& package : project.PACKAGES())
    if (package.ID() == id)
      return package.BMC();
  return {};
}

// Appends one section. The heading is added only when the first entry is kept, so a section whose
// entries are all left out adds nothing.
void AddSection(std::vector<TenderFileRow>& rows, const model::XMLANNEX& annex, const model::XMLPROJECT& project,
                const fs::path& workDir, bool attachments)
{
  const std::int32_t kind = attachments ? model::FileKind::TenderAttachment : model::FileKind::TenderDocument;
  int number = 0;
  for (const model::XMLFILE_& file : annex) {
    if (file.WJLB() != kind)
      continue;
    const std::string wjm = file.WJM();
    const std::string address = file.XZDZ();
    if (!FindWorkFile(workDir, wjm) && Blank(address))
      continue;
    if (number == 0) {
      TenderFileRow heading;
      heading.heading = true;
      heading.cells[1] = attachments ? TenderText::kAttachmentsHeading : TenderText::kDocumentsHeading;
      rows.push_back(std::move(heading));
    }
    TenderFileRow row;
    // Counts kept entries only, so skipped ones leave no gap, and numbering starts again at 1 in
    // the other section.
    row.cells[0] = std::to_string(++number);
    // A nameless document takes the project's name and then the default text; a nameless
    // attachment goes straight to the default.
    std::string name = file.NRMC();
    if (name.empty() && !attachments)
      name = project.XMMC();
    if (name.empty())
      name = TenderText::kDefaultName;
    row.name = name;
    row.cells[1] = HtmlEscape(name);
    const std::string bxh = file.BXH();
    row.cells[3] = bxh.empty() ? std::string(TenderText::kWholeProject) : HtmlEscape(PackageName(project, bxh));
    const std::string target = address.empty() ? std::string("#") : HtmlEscape(address);
    row.cells[4] = attachments ? "<A HREF = \"" + target + "\" >" + TenderText::kLinkText + "</A>"
                               : " <a href=\"" + target + "\">" + TenderText::kLinkText + "</a>";
    row.cells[5] = wjm;
    rows.push_back(std::move(row));
  }
}

} // namespace

std::string WindowsSafeFileName(std::string_view name)
{
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    const bool bad = b < 0x20 || b == 0x7F || c == '<' || c == '>' || c == '\\' || c == '/' || c == '"' ||
                     c == '?' || c == '|' || c == ':' || c == '*';
    out += bad ? '_' : c;
  }
  // Trimming comes before the device test, so "CON ." is cut to "CON" and then recognised.
  while (!out.empty() && (out.back() == '.' || out.back() == ' '))
    out.pop_back();
  // Without a dot the whole name is the stem. "con.txt" gives "CON" and ends up as "_con.txt".
  const std::string stem = Upper(out.substr(0, out.find('.')));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = false;
  for (const char* d : kDevices)
    device = device || stem == d;
  // Exactly four characters with a last digit of 1 to 9: "com1.txt" matches, "COM0" and "COM10" do
  // not.
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    device = true;
  if (device)
    out.insert(0, "_");
  return out;
}

std::vector<TenderFileRow> TenderFileRows(const model::XMLANNEX& annex, const model::XMLPROJECT& project,
                                          const fs::path& workDir)
{
  std::vector<TenderFileRow> rows;
  AddSection(rows, annex, project, workDir, false);
  AddSection(rows, annex, project, workDir, true);
  return rows;
}

std::string ProposedTenderFileName(const std::string& name, const fs::path& file)
{
  std::string proposed = ValidFileName(name);
  const std::string ext = file.extension().string();
  // For a file ending in ".pdf", "plan.PDF" stays as it is, while "plan v1.2" has the extension
  // ".2" and becomes "plan v1.2.pdf".
  if (Lower(ext) != Lower(NameExtension(proposed)))
    proposed += ext;
  return WindowsSafeFileName(proposed);
}

// Each share is rounded and then raised to its minimum. Width 1000 gives 50, 350, 100, 200, 200;
// width 200 gives 50, 100, 20, 100, 100, which is more than the grid's width.
std::array<int, 5> TenderColumnWidths(int width)
{
  const auto part = [width](double share, int least) {
    return std::max(static_cast<int>(std::lround(width * share)), least);
  };
  return {50, part(0.35, 100), part(0.10, 20), part(0.20, 100), part(0.20, 100)};
}

void SaveTenderFile(const TenderFileRow& row, const fs::path& workDir, Prompts& prompts,
                    const std::function<void(std::string_view)>& log,
                    const std::function<void(const fs::path&, const fs::path&)>& copy)
{
  const auto file = FindWorkFile(workDir, row.cells[5]);
  if (!file) {
    prompts.message(TenderText::kFileMissing, TenderText::kHint, PromptIcon::None);
    return;
  }
  const auto chosen = prompts.chooseSaveFile(ProposedTenderFileName(row.name, *file), "所有文件 (*)");
  if (!chosen)
    return;
  const fs::path target(*chosen);
  // The temporary file sits in the target's own folder, so the rename stays on one file system and
  // an existing target is left alone until the copy is complete.
  const fs::path partial = target.parent_path() / ("~" + NewGuidText() + ".tmp");
  try {
    (copy ? copy : StreamCopyFile)(*file, partial);
    fs::rename(partial, target);
  } catch (const std::exception& e) {
    // With an error code, remove reports failure without throwing, so the log entry and the
    // message below still follow.
    std::error_code ec;
    fs::remove(partial, ec);
    if (log)
      log(std::string("tender document not saved: ") + e.what());
    prompts.message(TenderText::kCopyFailed, TenderText::kHint, PromptIcon::None);
    return;
  }
  prompts.message(TenderText::kDone, TenderText::kHint, PromptIcon::None);
}

} // namespace corvane
