/*
 * Shows, saves and imports the documents that belong to a tender's sections. Commands look up the
 * section by its ID in the project model, resolve the file in the work folder and then copy,
 * convert or display it through the injected services. Files reach their final name by way of a
 * temporary neighbour, and the model is told of them only afterwards. Commands that may pump
 * events hold the host's FisLocked flag for their whole run, so that another one started meanwhile
 * returns at once.
 */
#include "app/docsections.h"

#include "app/projectopen.h"
#include "app/tenderdocs.h"
#include "core/files.h"
#include "core/formatting.h"
#include "core/log4me.h"
#include "core/workpath.h"
#include "platform/office/officeconvert.h"
#include "platform/zip/ziparchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <random>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

bool IsDocumentKind(const std::string& kind)
{
  return kind == "6" || kind == "8" || kind == "10";
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte characters pass
// through untouched.
std::string Lower(std::string text)
{
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trim(const std::string& text)
{
  // Without the cast the bytes of non-ASCII characters could be negative and count as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b]))
    ++b;
  while (e > b && blank(text[e - 1]))
    --e;
  return text.substr(b, e - b);
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would be found at every position and the loop
// would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The extension as the file name gives it (with the dot), as typed.
std::string Extension(const fs::path& file)
{
  return file.extension().string();
}

bool HasDirectories(const model::XMLPROJECT& project)
{
  // Looks at the raw XML, because asking the binding for DIRECTORIES would create the element.
  return project && project.raw().child("DIRECTORIES");
}

std::string RandomHex(std::size_t digits)
{
  std::random_device device;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digits; ++i)
    out += kHex[device() % 16];
  return out;
}

// Calls `release` on every way out of a scope.
class OnExit {
public:
  // The function must be set and must not throw, as it is called from a destructor. Copying is
  // ruled out below so that a release cannot run twice.
  explicit OnExit(std::function<void()> release) : release_(std::move(release)) {}
  ~OnExit() { release_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

private:
  std::function<void()> release_;
};

void RemoveQuietly(const fs::path& file)
{
  if (file.empty())
    return;
  // The error code form does not throw on a failed removal, which lets this run inside catch
  // blocks and OnExit releases.
  std::error_code ec;
  fs::remove(file, ec);
}

bool ReadHead(const fs::path& file, char* buffer, std::size_t size)
{
  std::ifstream in(file, std::ios::binary);
  // A file shorter than the requested size fails the read and gives false, so the buffer is used
  // only when it is full.
  return in.read(buffer, static_cast<std::streamsize>(size)) && static_cast<std::size_t>(in.gcount()) == size;
}

// Extensions the viewer shows after a conversion.
bool ConvertibleForView(const std::string& lowerExt)
{
  // Compared exactly, so the caller passes the extension in lower case. PDF is absent because
  // viewFile deals with it before asking here.
  static const char* const kinds[] = {".doc", ".docx", ".docm", ".dot", ".dotx", ".rtf", ".wps", ".odt",
                                      ".xls", ".xlsx", ".xlsm", ".et",  ".ods"};
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return lowerExt == k; });
}

} // namespace

// Copies into a file that must not exist yet. On failure it throws with the system's error and
// removes what it had written, so a target exists only after a complete copy.
void StreamCopyFile(const fs::path& from, const fs::path& to)
{
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    throw std::system_error(errno, std::generic_category(), "open " + from.string());
  OnExit closeIn([in] { ::close(in); });
  // O_EXCL refuses a name that is already taken, even by a link. Overwriting is therefore left to
  // copyIntoPlace, which renames over the old file.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0)
    throw std::system_error(errno, std::generic_category(), "create " + to.string());
  bool done = false;
  // Runs before closeIn, in reverse order of declaration. It deletes the target unless the last
  // line of the function was reached.
  OnExit closeOut([&] {
    ::close(out);
    if (!done)
      RemoveQuietly(to);
  });
  // The kernel copies without the data passing through this process (as cp does); where it
  // cannot (another file system on an old kernel, a special file), 1 MiB steps.
  bool kernelCopy = true;
  for (;;) {
    // With null offsets the call advances both file positions, so the read and write loop below
    // can carry on exactly where the kernel stopped. One call asks for at most 1 GiB, hence the
    // loop.
    const ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
    if (got > 0)
      continue;
    if (got == 0)
      break;
    if (errno == EINTR)
      continue;
    // These four errors say that this way of copying is not available here. Others, such as a full
    // disk, would hit the plain loop as well and are reported at once.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
      throw std::system_error(errno, std::generic_category(), "copy " + from.string());
    kernelCopy = false;
    break;
  }
  std::vector<char> buffer(kernelCopy ? 0 : 1u << 20);
  while (!kernelCopy) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "read " + from.string());
    }
    if (got == 0)
      break;
    // A write may accept less than it was given. If 1,048,576 bytes were read and 600,000 written,
    // the next turn offers the remaining 448,576 from that offset.
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR)
          continue;
        throw std::system_error(errno, std::generic_category(), "write " + to.string());
      }
      written += put;
    }
  }
  done = true;
}

// Judges by content alone. A file under eight bytes is refused, and a ZIP archive must also
// contain the main part of a Word document.
bool LooksLikeWordDocument(const fs::path& file)
{
  std::array<char, 8> head{};
  if (!ReadHead(file, head.data(), head.size()))
    return false;
  static constexpr unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // The bytes are compared unsigned, since 0xD0 held in a signed char is -48 and would not equal
  // the table's 208.
  if (std::equal(head.begin(), head.end(), std::begin(kOle2),
                 [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
    return true;
  if (std::string_view(head.data(), 5) == "{\\rtf")
    return true;
  if (std::string_view(head.data(), 4) != "PK\x03\x04")
    return false;
  std::vector<ZipEntryInfo> entries;
  if (!ListZipEntries(file, entries).ok())
    return false;
  // Other Office formats are ZIP archives too, so the archive's head is not enough; a workbook
  // lacks this entry.
  return std::any_of(entries.begin(), entries.end(),
                     [](const ZipEntryInfo& e) { return e.isFile && e.name == "word/document.xml"; });
}

// Builds a description and a pattern separated by a bar, the form QtFilterFromPairs is given. Any
// other extension keeps its case: ".DOC" gives "(*.DOC)|*.DOC".
std::string TemplateFilter(const std::string& extension)
{
  const std::string lower = Lower(extension);
  if (lower == ".docx")
    return "Word 文档 (*.docx)|*.docx";
  if (lower == ".pdf")
    return "PDF文档|*.pdf";
  return "(*" + extension + ")|*" + extension;
}

// An empty ZLMC gives an empty proposal rather than a bare random part. Otherwise "A:B" with the
// random part "1f2e3d4c" and ".docx" becomes "A_B_1f2e3d4c.docx" ahead of the last safety step.
std::string ProposedTemplateName(const std::string& ZLMC, const std::string& randomPart,
                                 const std::string& extension)
{
  if (ZLMC.empty())
    return {};
  std::string name = ZLMC;
  // The entries are strings, not single chars, because the quotation mark takes several bytes and
  // must be replaced as a whole by one underscore.
  for (const char* bad : {":", "/", "\\", "?", "*", "\u201C", "<", ">", "|"})
    name = ReplaceAll(name, bad, "_");
  return WindowsSafeFileName(name + "_" + randomPart + extension);
}

std::string BulkFolderName(const std::string& XMMC, const std::string& ID)
{
  // A project name of blanks only counts as missing, and the project's ID takes its place.
  std::string name = Trim(XMMC).empty() ? ID : ValidFileName(XMMC);
  name = WindowsSafeFileName(TruncateAnsi(ValidFileName(name), 40, "_"));
  // "." or ".." would name the chosen folder itself or its parent instead of a new folder inside
  // it.
  if (name.empty() || name == "." || name == "..")
    name = WindowsSafeFileName(ID);
  return name;
}

// With 3, "A", "B", "C" and ".doc" the joined name is "3、A_B_C.doc". The parts are shortened
// before joining so that the cut cannot take the extension, and the number tells files apart whose
// shortened parts are equal.
std::string BulkFileName(int number, const std::string& ZLMC, const std::string& BMC, const std::string& MC,
                         const std::string& extension)
{
  const std::string part1 = TruncateAnsi(ZLMC, 20, "_");
  const std::string part2 = TruncateAnsi(BMC, 20, "_");
  const std::string part3 = TruncateAnsi(MC, 20, "_");
  return WindowsSafeFileName(
      ValidFileName(std::to_string(number) + "、" + part1 + "_" + part2 + "_" + part3 + extension));
}

// Counts UTF-16 units instead of bytes, the measure the callers' limits of 210 and 256 are applied
// to. "/a/中" is six bytes in UTF-8 but four units.
std::size_t PathLength(const fs::path& path)
{
  std::size_t units = 0;
  for (const char c : path.string()) {
    const auto b = static_cast<unsigned char>(c);
    // Continuation bytes have the form 10xxxxxx and are skipped, so a character is counted once,
    // at its lead byte.
    if ((b & 0xC0) != 0x80)
      units += b >= 0xF0 ? 2 : 1; // a character beyond the BMP takes two UTF-16 units
  }
  return units;
}

// Turns a command's exceptions into messages. A BrindleException carries text meant for the person
// and is shown as it is, a SilentAbort ends the command without a word, and other standard
// exceptions are logged in detail but shown as one general text.
void RunDocCommand(Prompts& prompts, const std::function<void(std::string_view)>& log,
                   const std::function<void()>& command)
{
  try {
    command();
  } catch (const BrindleException& e) {
    prompts.message(e.what(), "", PromptIcon::None);
  } catch (const office::SilentAbort&) {
  } catch (const std::exception& e) {
    if (log)
      log(std::string("document command failed: ") + e.what());
    prompts.message(DocText::kCommandFailed, DocText::kError, PromptIcon::Error);
  }
}

// Only the four members below get a default here. Prompts, showPdf, checkPdf and wordFileToPdf are
// used later without a test and must be supplied by the caller.
DocSections::DocSections(DocSectionHost& host, DocSectionServices services)
    : host_(host), services_(std::move(services))
{
  if (!services_.copyFile)
    services_.copyFile = StreamCopyFile;
  if (!services_.newGuid)
    services_.newGuid = NewGuidText;
  if (!services_.randomPart)
    services_.randomPart = [] { return RandomHex(8); };
  if (!services_.clock)
    services_.clock = model::SystemLocalTime;
}

void DocSections::log(std::string_view text) const
{
  if (services_.logInfo)
    services_.logInfo(text);
  else
    LogInfo(text);
}

std::string DocSections::guid() const
{
  return services_.newGuid();
}

// Puts a copy under its final name in one step. An existing target stays as it was until the copy
// is complete, and a failure removes only the partial file.
void DocSections::copyIntoPlace(const fs::path& from, const fs::path& to) const
{
  // The partial file lies in the target's own folder because a rename works only within one file
  // system.
  const fs::path partial = to.parent_path() / ("~" + NewGuidText() + ".tmp");
  try {
    services_.copyFile(from, partial);
    fs::rename(partial, to);
  } catch (...) {
    RemoveQuietly(partial);
    throw;
  }
}

// Gives the viewer or converter a file of its own, so neither of them opens the one in the work
// folder. The caller owns the result and has to see to its removal.
fs::path DocSections::privateCopy(const fs::path& file) const
{
  // The extension is kept because the kind of a file is told from it; a file without one gets
  // ".tmp".
  const std::string name = NewTempFileName(Extension(file).empty() ? ".tmp" : Extension(file));
  if (name.empty())
    throw std::runtime_error("the private temporary folder is not available");
  const fs::path copy(name);
  try {
    services_.copyFile(file, copy);
    // StreamCopyFile creates files that others may read, so the copy is narrowed to its owner
    // afterwards.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  } catch (...) {
    RemoveQuietly(copy);
    throw;
  }
  return copy;
}

// A PDF is shown from a private copy, and a convertible kind is turned into a temporary PDF first.
// Anything else ends in a message and not in an exception, so callers cannot tell from the return
// whether something was shown.
void DocSections::viewFile(const fs::path& file, const std::string& title)
{
  const std::string ext = Lower(Extension(file));
  if (ext == ".pdf") {
    // The copy is not removed here, since the viewer may still be reading it after the call.
    services_.showPdf(privateCopy(file), title);
    return;
  }
  // The kind is tested first, then whether Office is usable and a converter was supplied; failing
  // any of them gives the same message.
  if (!ConvertibleForView(ext) || !host_.OfficeUsable() || !services_.convertToPdf) {
    log("not shown, no viewer for its kind: " + file.string());
    services_.prompts->message(DocText::kCannotPreview, DocText::kHint, PromptIcon::None);
    return;
  }
  const fs::path copy = privateCopy(file);
  // The source copy is needed only for the conversion and goes on each way out, including an
  // exception.
  OnExit dropCopy([&copy] { RemoveQuietly(copy); });
  const std::string pdfName = NewTempFileName(".pdf");
  if (pdfName.empty())
    throw std::runtime_error("the private temporary folder is not available");
  services_.prompts->waitBox(office::kConvertingMessage.data());
  bool converted = false;
  {
    // The inner block ends the wait box before the failure message or the viewer appears, and also
    // when the converter throws.
    OnExit hide([this] { services_.prompts->hideWait(); });
    converted = services_.convertToPdf(copy, pdfName);
  }
  if (!converted) {
    // A failed conversion may have left part of its output behind.
    RemoveQuietly(pdfName);
    log("not shown, the conversion failed: " + file.string());
    services_.prompts->message(DocText::kCannotPreview, DocText::kHint, PromptIcon::None);
    return;
  }
  // This file was created by the converter, not by privateCopy, so its permissions are narrowed
  // here.
  fs::permissions(pdfName, fs::perms::owner_read | fs::perms::owner_write);
  services_.showPdf(pdfName, title);
}

void DocSections::PreviewTemplate(const std::string& dirId, const std::string& /*pkgId*/)
{
  // A conversion pumps events: a click that comes meanwhile must not start another one on the
  // same engine (nor run beside an import).
  if (host_.FisLocked())
    return;
  host_.setFisLocked(true);
  OnExit unlock([this] { host_.setFisLocked(false); });
  ProjectSession& s = host_.session();
  if (!HasDirectories(s.CurProject))
    return;
  for (const model::XMLDIRECTORY& dir : s.CurProject.DIRECTORIES()) {
    if (dir.ID() != dirId)
      continue;
    // Contents are not filtered by kind here, so one that cannot be displayed produces viewFile's
    // message. A content without an existing file is passed over silently.
    for (const model::XMLCONTENT& content : dir.CONTENTS()) {
      const auto file = content.NRExistingPath(s.ProjectDir);
      if (!file)
        continue;
      viewFile(*file, dir.ZLMC());
    }
  }
}

// Returns 0 once at least one template has been saved and -1 when none was, be it for the lock, an
// unknown section or cancelled dialogs. Failures leave as a BrindleException with the text to
// show.
int DocSections::DownloadTemplate(const std::string& dirId, const std::string& pkgId)
{
  if (host_.FisLocked())
    return -1;
  ProjectSession& s = host_.session();
  if (!HasDirectories(s.CurProject))
    return -1;
  int result = -1;
  for (const model::XMLDIRECTORY& dir : s.CurProject.DIRECTORIES()) {
    if (dir.ID() != dirId)
      continue;
    for (const model::XMLCONTENT& content : dir.CONTENTS()) {
      if (content.NRLB() != model::ContentKind::Document)
        continue;
      const auto file = content.NRExistingPath(s.ProjectDir);
      if (!file)
        throw BrindleException(DocText::kMissingTemplate);
      const std::string ext = Extension(*file);
      const std::string name = ProposedTemplateName(dir.ZLMC(), services_.randomPart(), ext);
      // Cancelling this dialog skips only the current content; the loop goes on with the next one.
      const auto chosen = services_.prompts->chooseSaveFile(name, QtFilterFromPairs(TemplateFilter(ext)));
      if (!chosen)
        continue;
      const fs::path target(*chosen);
      std::error_code ec;
      // symlink_status does not follow links, so a link to nowhere also counts as an existing file
      // and leads to the question.
      if (fs::exists(fs::symlink_status(target, ec))) {
        // Answering No is treated as a failed download and ends the whole command, unlike
        // cancelling the dialog above.
        if (!services_.prompts->ask(DocText::kOverwrite, DocText::kAsk))
          throw BrindleException(DocText::kDownloadFailed);
      }
      try {
        copyIntoPlace(*file, target);
      } catch (const std::exception& e) {
        // The cause goes to the log only; the person gets the fixed text.
        log(std::string("template not saved: ") + e.what());
        throw BrindleException(DocText::kDownloadFailed);
      }
      // Reached only with the file in place, so SFXZ is never set for a template that was not
      // saved.
      host_.FnrChanged() = true;
      content.setSFXZ("1");
      host_.SaveContentForm(dirId, pkgId);
      services_.prompts->message(DocText::kDownloadDone, DocText::kHint, PromptIcon::None);
      result = 0;
    }
  }
  return result;
}

// Allows deletion only for a regular file directly inside resources/tb that no entry of the
// project names any more. The replaced POST must already be out of the model when this is called,
// otherwise its own NRZ would still name the file and the answer would be false.
bool DocSections::mayDeletePrevious(const fs::path& file) const
{
  ProjectSession& s = host_.session();
  std::error_code ec;
  // The status is taken without following links, so a link is refused even if it leads to a
  // regular file.
  if (!fs::is_regular_file(fs::symlink_status(file, ec)))
    return false;
  const fs::path folder = fs::weakly_canonical(s.ProjectDir / "resources" / "tb", ec);
  // Both paths are resolved before comparing, so "resources/tb/../x.pdf" and a file in a subfolder
  // are refused. The first ec belongs to the folder's resolution and the last to the file's, as
  // the operands run from left to right.
  if (ec || fs::weakly_canonical(file, ec).parent_path() != folder || ec)
    return false;
  // Walked without the binding, which would add every missing element it is asked for.
  const auto names = [&](const pugi::xml_node& node, const char* element) {
    // A missing element yields an empty string, not null, so the first character can be read
    // without a test.
    const char* value = node.child(element).text().get();
    if (*value == '\0')
      return false;
    const auto named = FindWorkFile(s.ProjectDir, value);
    std::error_code e;
    // Compares the files themselves and not their names, so two spellings of one path count as the
    // same document.
    return named && fs::equivalent(*named, file, e);
  };
  // Goes through all sections, not just the one being imported into, because a document may be
  // shared between entries.
  for (const pugi::xml_node dir : s.CurProject.raw().child("DIRECTORIES").children("DIRECTORY"))
    for (const pugi::xml_node content : dir.child("CONTENTS").children("CONTENT")) {
      if (names(content, "NR"))
        return false;
      for (const pugi::xml_node post : content.child("POSTDATA").children("POST")) {
        if (names(post, "ZZHWJ"))
          return false;
        for (const pugi::xml_node item : post.child("XXNRS").children("XXNR"))
          if (names(item, "NRZ") || names(item, "ZHWJ") || names(item, "PZWJ"))
            return false;
      }
    }
  return true;
}

int DocSections::ImportBidDoc(const std::string& dirId, const std::string& pkgId, std::string& storedPath)
{
  // Filled again only at the very end of importBidDoc, so the caller finds it empty after any
  // failure or cancel.
  storedPath.clear();
  // The conversion pumps events: a second import, a save or a tree change clicked meanwhile
  // would run inside this one. They find the lock set and do nothing.
  if (host_.FisLocked()) {
    log("import not started: another command runs");
    return -1;
  }
  host_.setFisLocked(true);
  OnExit unlock([this] { host_.setFisLocked(false); });
  return importBidDoc(dirId, pkgId, storedPath);
}

// Works in four stages: find the section and its present document, let the person choose a file
// and check it, store the files, then change the model. No POST is added or removed before the
// last stage, so a cancel or a refused file leaves the earlier document in force. Returns 0 on
// success and -1 after a message or a cancel.
int DocSections::importBidDoc(const std::string& dirId, const std::string& pkgId, std::string& storedPath)
{
  ProjectSession& s = host_.session();
  Prompts& prompts = *services_.prompts;
  if (!HasDirectories(s.CurProject))
    return -1;
  const bool office = host_.OfficeUsable();
  const std::string filter = office ? DocText::kWordOrPdfFilter : DocText::kPdfFilter;

  model::XMLDIRECTORY dir;
  for (const model::XMLDIRECTORY& d : s.CurProject.DIRECTORIES())
    if (d.ID() == dirId) {
      dir = d;
      break;
    }
  if (!dir) {
    prompts.message(DocText::kNoSection, "", PromptIcon::None);
    return -1;
  }
  // Exactly one content is required, which also makes the access to element 0 further down valid.
  if (dir.CONTENTS().Count() != 1) {
    prompts.message(DocText::kBadSection, "", PromptIcon::None);
    return -1;
  }
  // With MBTG "1" the section holds one document for each package, told apart by BBH. A blank
  // package id could not be assigned to any of them and is refused.
  const bool perPackage = dir.MBTG() == "1";
  if (perPackage && Trim(pkgId).empty())
    throw BrindleException(DocText::kBlankPackage);

  const model::XMLCONTENT content = dir.CONTENTS()[0];
  std::string kind, contentId;
  if (IsDocumentKind(content.NRLB())) {
    kind = content.NRLB();
    contentId = content.ID();
  }
  model::XMLPOST previous;
  std::string previousName;
  for (const model::XMLPOST& post : content.POSTDATA()) {
    if (perPackage && post.BBH() != pkgId)
      continue;
    bool found = false;
    // Only a POST with an item of a document kind can become the previous one; others are neither
    // replaced nor deleted.
    for (const model::XMLXXNR& item : post.XXNRS())
      if (IsDocumentKind(item.NRLB())) {
        previousName = item.NRZ();
        found = true;
        break;
      }
    if (found) {
      previous = post;
      if (perPackage)
        break; // the first for a package, the last for a common section
    }
  }

  const auto chosenText = prompts.chooseOpenFile(QtFilterFromPairs(filter));
  if (!chosenText)
    return -1;
  const fs::path chosen(*chosenText);
  const std::string ext = Extension(chosen);
  // The lower-case form serves the comparisons only, so ".DOCX" is accepted while the stored file
  // keeps the extension as typed.
  const std::string lowerExt = Lower(ext);
  const bool isPdf = lowerExt == ".pdf";
  if (lowerExt != ".doc" && lowerExt != ".docx" && !isPdf) {
    prompts.message(DocText::kWrongFile, "", PromptIcon::None);
    return -1;
  }
  std::error_code ec;
  if (!fs::is_regular_file(chosen, ec)) {
    prompts.message(DocText::kChosenMissing, "", PromptIcon::None);
    return -1;
  }
  // Tested again although the filter offers only PDF without Office, because the extension of the
  // returned path is not bound to the filter.
  if (!isPdf && !office) {
    prompts.message(DocText::kNoWord, "", PromptIcon::None);
    return -1;
  }
  // The content decides, not the name: LibreOffice would turn a text or a picture named ".doc"
  // into a PDF of its own.
  if (isPdf) {
    const PdfCheck check = services_.checkPdf(chosen);
    if (check == PdfCheck::NeedsPassword) {
      prompts.message(DocText::kEncryptedPdf, "", PromptIcon::None);
      return -1;
    }
    if (check != PdfCheck::Usable) {
      log("import refused, not a usable PDF: " + chosen.string());
      prompts.message(DocText::kWrongFile, "", PromptIcon::None);
      return -1;
    }
  } else if (!LooksLikeWordDocument(chosen)) {
    log("import refused, not a Word document: " + chosen.string());
    prompts.message(DocText::kWrongFile, "", PromptIcon::None);
    return -1;
  }

  // Everything the import makes, removed again unless the model takes it.
  std::vector<fs::path> made;
  bool kept = false;
  // If the converted PDF is stored but the copy of the original then fails, this removes the PDF,
  // so no file stays behind that the project does not name.
  OnExit dropMade([&] {
    if (!kept)
      for (const fs::path& file : made)
        RemoveQuietly(file);
  });
  const fs::path tbDir = s.ProjectDir / "resources" / "tb";
  // An error is not examined here; without the folder the copy below fails and is reported there.
  fs::create_directories(tbDir, ec);

  std::string convertedName;
  if (!isPdf) {
    fs::path tempPdf;
    int converted = 1;
    try {
      converted = services_.wordFileToPdf(chosen, tempPdf);
    } catch (...) {
      // The converter may have set the path before it threw, and dropTemp does not exist yet at
      // this point.
      RemoveQuietly(tempPdf);
      throw;
    }
    OnExit dropTemp([&tempPdf] { RemoveQuietly(tempPdf); });
    // A return of 0 is not enough: the converter must also have named a file, and that file must
    // pass the same check as a PDF chosen by the person.
    if (converted != 0 || tempPdf.empty() || services_.checkPdf(tempPdf) != PdfCheck::Usable) {
      prompts.message(DocText::kNotConverted, "", PromptIcon::None);
      return -1;
    }
    // The model stores this relative name, which stays valid when the work folder moves. The
    // generated name avoids a clash with documents already in the folder.
    convertedName = "resources/tb/" + guid() + ".pdf";
    const fs::path target = s.ProjectDir / convertedName;
    try {
      copyIntoPlace(tempPdf, target);
      made.push_back(target);
    } catch (const std::exception& e) {
      log(std::string("import: the converted PDF was not stored: ") + e.what());
      prompts.message(DocText::kCopyFailed, "", PromptIcon::None);
      return -1;
    }
  }

  // The original is stored next to the converted PDF under a name of its own; only NRZ and ZHWJ of
  // the new item tie the two together.
  const std::string storedName = "resources/tb/" + guid() + ext;
  const fs::path stored = s.ProjectDir / storedName;
  try {
    copyIntoPlace(chosen, stored);
    made.push_back(stored);
  } catch (const std::exception& e) {
    log(std::string("import: the document was not stored: ") + e.what());
    prompts.message(DocText::kCopyFailed, "", PromptIcon::None);
    return -1;
  }

  // Every file is in place: the model takes them, then the previous document goes.
  const model::XMLPOST post = content.POSTDATA().Add();
  post.setID(contentId);
  // BBH stays empty for a common section, matching the search above, which looks at BBH only for
  // packages.
  post.setBBH(perPackage ? pkgId : std::string());
  const model::XMLXXNR item = post.XXNRS().Add();
  item.setNRLB(kind);
  item.setNRZ(storedName);
  // Stays false for an imported PDF, which has no conversion. Its ZHWJ is then not set, and
  // ViewBidDocPdf falls back to NRZ.
  const bool recordedPdf = !convertedName.empty() && FindWorkFile(s.ProjectDir, convertedName).has_value();
  if (recordedPdf)
    item.setZHWJ(convertedName);
  kept = true;
  if (previous) {
    // Must come before mayDeletePrevious, which looks for remaining references to the old file.
    content.POSTDATA().Remove(previous);
    // Only a regular file in resources/tb that nothing else names: the name comes from the
    // project, which another machine may have written.
    if (const auto old = FindWorkFile(s.ProjectDir, previousName); old && mayDeletePrevious(*old)) {
      // The new document is already recorded, so a file that cannot be deleted is only logged and
      // the import still succeeds.
      if (!fs::remove(*old, ec))
        log("import: the previous document stays: " + old->string());
    } else if (!previousName.empty()) {
      log("import: the previous document is not deleted: " + previousName);
    }
  }
  storedPath = stored.string();
  host_.FnrChanged() = true;
  // There is a PDF to view in two cases: a recorded conversion, or a chosen file that was one
  // itself.
  host_.setPdfButtonEnabled(recordedPdf || isPdf);

  host_.setLastWorkEntry(model::RecordSavedContent(s.CurWorkItem, contentId, "", pkgId, "", services_.clock));
  host_.UpdateProgress();
  prompts.message(DocText::kUploadDone, DocText::kHint, PromptIcon::None);
  return 0;
}

// Shows the documents stored for the section, limited to one package where MBTG is "1". Exceptions
// end here with a message, so the caller does not see them.
void DocSections::ViewBidDocPdf(const std::string& dirId, const std::string& pkgId)
{
  if (host_.FisLocked())
    return;
  host_.setFisLocked(true);
  OnExit unlock([this] { host_.setFisLocked(false); });
  ProjectSession& s = host_.session();
  Prompts& prompts = *services_.prompts;
  if (!HasDirectories(s.CurProject))
    return;
  bool opened = false;
  try {
    for (const model::XMLDIRECTORY& dir : s.CurProject.DIRECTORIES()) {
      if (dir.ID() != dirId)
        continue;
      if (dir.CONTENTS().Count() != 1) {
        prompts.message(DocText::kBadSection, "", PromptIcon::None);
        return;
      }
      const bool perPackage = dir.MBTG() == "1";
      for (const model::XMLCONTENT& content : dir.CONTENTS())
        for (const model::XMLPOST& post : content.POSTDATA()) {
          if (perPackage && post.BBH() != pkgId)
            continue;
          for (const model::XMLXXNR& item : post.XXNRS()) {
            // The converted PDF is preferred because it needs no further conversion. A Word
            // document without one is converted by viewFile.
            auto file = item.ZHWJExistingPath(s.ProjectDir);
            if (!file)
              file = item.NRZExistingPath(s.ProjectDir);
            if (!file)
              continue;
            viewFile(*file, dir.ZLMC());
            // Set even if viewFile could only report that there is no preview, which prevents a
            // second message after the loop.
            opened = true;
          }
        }
    }
  } catch (const std::exception& e) {
    log(std::string("viewing the document failed: ") + e.what());
    prompts.message(DocText::kViewFailed, "", PromptIcon::None);
    return;
  }
  if (!opened)
    prompts.message(DocText::kNoPdf, "", PromptIcon::None);
}

// Wraps bulkDownload with the lock, the begin and end lines of the log and one general message for
// exceptions that reach this level.
void DocSections::bjwj_btn_qbxzClick()
{
  if (host_.FisLocked())
    return;
  host_.setFisLocked(true);
  log("全部下载 begin");
  OnExit unlock([this] {
    host_.setFisLocked(false);
    log("全部下载 end");
  });
  try {
    bulkDownload();
  } catch (const std::exception& e) {
    log("QBXZ except");
    log(std::string("bulk download failed: ") + e.what());
    services_.prompts->message(DocText::kBulkFailed, DocText::kError, PromptIcon::Error);
  }
}

// Copies the document templates of the tree's leaf nodes into one new or existing folder, numbered
// in tree order. A missing template, an overlong path or a failed copy ends the run; files copied
// until then stay.
void DocSections::bulkDownload()
{
  ProjectSession& s = host_.session();
  Prompts& prompts = *services_.prompts;
  if (host_.treeNodeCount() <= 1)
    return;
  log("QBXZ 01");
  const auto chosen = prompts.chooseFolder(DocText::kFolderTitle);
  if (!chosen)
    return;
  const fs::path folder = fs::path(*chosen) / BulkFolderName(s.CurProject.XMMC(), s.CurProject.ID());
  // A folder of 210 units leaves 45 below the limit of 256 checked for each file: one for the
  // separator and 44 for the name.
  if (PathLength(folder) > 210) {
    prompts.message(DocText::kPathTooLong, "", PromptIcon::None);
    return;
  }
  // This form throws on failure, which leads to the general message of the click handler.
  fs::create_directories(folder);
  log("QBXZ 03");

  int number = 0;
  for (int index = 0;; ++index) {
    log("QBXZ XH:" + std::to_string(index));
    if (index >= host_.treeNodeCount())
      break;
    const project::TreeNode* node = host_.treeNode(index);
    // Nodes without data and nodes with children carry no template of their own to copy.
    if (node == nullptr || std::holds_alternative<std::monostate>(node->data) || node->hasChildren())
      continue;
    log("QBXZ XHTV 01");
    // Declared inside the loop so that a node without a package or bid section does not inherit
    // those of the node before it.
    model::XMLPACKAGE package;
    model::XMLDIRECTORY dir;
    model::XMLPROJECT_BDS_BD bidSection;
    if (!project::GetNodeDirPackageBD(node, package, dir, bidSection) || !dir)
      continue;
    log("QBXZ XHTV 02");
    for (const model::XMLCONTENT& content : dir.CONTENTS()) {
      log("QBXZ XHTV con 01");
      if (!IsDocumentKind(content.NRLB()))
        continue;
      log("QBXZ XHTV con 02");
      const auto file = content.NRExistingPath(s.ProjectDir);
      if (!file) {
        prompts.message(std::string(DocText::kMissingTemplate) + "\r\n" + dir.ZLMC(), "", PromptIcon::None);
        return;
      }
      log("QBXZ XHTV con 03");
      const std::string bmc = package ? package.BMC() : std::string();
      log("QBXZ XHTV con 04");
      const std::string mc = bidSection ? bidSection.MC() : std::string();
      // Counted before the overwrite question, so a declined file keeps its number. A second run
      // over the same tree arrives at the same names and therefore finds the earlier files.
      ++number;
      const std::string name = BulkFileName(number, dir.ZLMC(), bmc, mc, Extension(*file));
      log("QBXZ XHTV con 05");
      const fs::path target = folder / name;
      if (PathLength(target) >= 256) {
        prompts.message(DocText::kPathTooLong, "", PromptIcon::None);
        return;
      }
      log("QBXZ XHTV con 06");
      std::error_code ec;
      try {
        // As in DownloadTemplate, a link counts as existing even when its target is gone.
        if (!fs::exists(fs::symlink_status(target, ec))) {
          log("QBXZ XHTV con 11");
          copyIntoPlace(*file, target);
          content.setSFXZ("1");
          log("QBXZ XHTV con 12");
          continue;
        }
        log("QBXZ XHTV con 07");
        // Here No skips just this file and the run continues.
        if (prompts.ask("文件" + target.string() + "已经存在，要覆盖吗？", DocText::kAsk)) {
          log("QBXZ XHTV con 08");
          copyIntoPlace(*file, target);
          content.setSFXZ("1");
          log("QBXZ XHTV con 09");
        } else {
          log("QBXZ XHTV con 10");
        }
      } catch (const std::exception& e) {
        log("QBXZ XHTV con except");
        log(std::string("template not saved: ") + e.what());
        prompts.message(DocText::kDownloadFailed, "", PromptIcon::None);
        return;
      }
    }
  }
  log("QBXZ 10");
  // A negative index stands for no selection and is replaced by the first node, as the change
  // handler is called with a node index in either case.
  int selected = host_.selectedTreeNode();
  if (selected < 0)
    selected = 0;
  log("QBXZ 11");
  host_.bjwj_mltreeChange(selected);
  prompts.message(DocText::kBulkDone, "", PromptIcon::None);
  log("QBXZ 12");
}

} // namespace corvane
