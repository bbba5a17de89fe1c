// The seven operations: qpdf for structure, overlay and encryption, the drawing of pdfdraw.

#include "platform/pdflib/pdflib.h"

#include "core/files.h"
#include "core/log4me.h"
#include "platform/pdflib/pdfdraw.h"
#include "platform/pdflib/pdfoutput_p.h"

#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <functional>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::pdflib {

namespace {

// The error_code overload turns a missing path or a denied lookup into false. Callers use this
// outside their try blocks, so a throwing version would escape instead of becoming a result code.
bool IsRegularFile(const fs::path& file)
{
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// Opens `file` for reading with the empty password: owner-password-only files open, a user
// password throws; warnings of a repaired file are logged, not printed.
void OpenPdf(QPDF& pdf, const fs::path& file)
{
  // Only the printing is suppressed; qpdf still collects the warnings, and the loop below takes
  // them over for the log. It covers what opening the file raised, not what turns up when objects
  // are read later.
  pdf.setSuppressWarnings(true);
  pdf.processFile(file.c_str());
  for (const QPDFExc& warning : pdf.getWarnings())
    LogInfo("pdflib: " + std::string(warning.what()));
}

// Writes `pdf` to the output's temporary name; encryption of the input is not carried over.
void WritePlain(QPDF& pdf, const OutputFile& out)
{
  QPDFWriter writer(pdf, out.temporary().c_str());
  // QPDFWriter copies the input's encryption by default, so a file with just an owner password
  // would otherwise produce a restricted output.
  writer.setPreserveEncryption(false);
  writer.write();
}

// Logs the exception and hands back the code the caller chose, so a catch block is a single
// return. The same exception type can thus mean unreadable in one try block and write failed in
// another.
int Failed(const std::string& what, const std::exception& error, int result)
{
  LogInfo("pdflib: " + what + " failed: " + error.what());
  return result;
}

} // namespace

int MergePdfFileList(const std::vector<std::string>& files, const fs::path& output)
{
  std::vector<fs::path> inputs(files.begin(), files.end());
  // This must come before the OutputFile: from there on a failure leaves no file at the output
  // name, and here that file would be one of the inputs.
  if (NamesAnInput(output, inputs)) {
    LogInfo("pdflib: merge into \"" + output.string() + "\" refused: the output is one of the inputs");
    return PdfBadArgument;
  }
  OutputFile out(output);
  // Checked after the OutputFile exists, so an empty list also leaves no older merge behind for a
  // caller that judges by existence.
  if (files.empty()) {
    LogInfo("pdflib: merge into \"" + output.string() + "\" refused: no inputs");
    return PdfBadArgument;
  }
  for (const fs::path& input : inputs) {
    if (!IsRegularFile(input)) {
      LogInfo("pdflib: merge input \"" + input.string() + "\" is not a file");
      return PdfUnreadable;
    }
  }
  // Declared outside the try so that the catch block can still log what qpdf reported before it
  // threw.
  std::string messages;
  try {
    QPDFJob job;
    job.setMessagePrefix("pdflib");
    // A logger of its own keeps qpdf's output off the process's streams. All three channels append
    // to `messages` through one sink, which has no next pipeline behind it.
    auto logger = QPDFLogger::create();
    auto sink = std::make_shared<Pl_String>("pdflib messages", nullptr, messages);
    logger->setInfo(sink);
    logger->setWarn(sink);
    logger->setError(sink);
    job.setLogger(logger);
    auto config = job.config();
    // Starting from an empty document makes each listed file a plain page source; no input acts as
    // the primary file whose document-level data would carry over.
    config->emptyInput()->outputFile(out.temporary().string());
    auto pages = config->pages();
    // The range "1-z" runs from the first page to the last. The order of these calls is the page
    // order of the result, and a path listed twice contributes its pages twice.
    for (const fs::path& input : inputs)
      pages->pageSpec(input.string(), "1-z");
    pages->endPages()->checkConfiguration();
    job.run();
    if (!messages.empty())
      LogInfo("pdflib: merge into \"" + output.string() + "\": " + messages);
    // A run that merely warned, for example about a repaired input, has a different exit code and
    // passes. The file test makes sure there is something to rename.
    if (job.getExitCode() == QPDFJob::EXIT_ERROR || !IsRegularFile(out.temporary()))
      return PdfUnreadable;
  } catch (const std::exception& error) {
    if (!messages.empty())
      LogInfo("pdflib: " + messages);
    return Failed("merge into \"" + output.string() + "\"", error, PdfUnreadable);
  }
  // Until this rename the merged pages exist only under the temporary name.
  return out.commit() ? PdfOk : PdfWriteFailed;
}

int MergePdfFile(const fs::path& first, const fs::path& second, const fs::path& output)
{
  return MergePdfFileList({first.string(), second.string()}, output);
}

int GetPdfPageCount(const fs::path& file, int& count)
{
  // Cleared first so that each failing return leaves 0 rather than the caller's old value.
  count = 0;
  if (!IsRegularFile(file)) {
    LogInfo("pdflib: page count of \"" + file.string() + "\": not a file");
    return PdfUnreadable;
  }
  try {
    QPDF pdf;
    OpenPdf(pdf, file);
    // getAllPages walks the page tree, which can throw on a damaged one, so it belongs inside the
    // try.
    count = static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
    return PdfOk;
  } catch (const std::exception& error) {
    return Failed("page count of \"" + file.string() + "\"", error, PdfUnreadable);
  }
}

int EncryptPDFFile(const fs::path& input, const fs::path& output, const std::string& ownerPassword)
{
  if (NamesAnInput(output, {input})) {
    LogInfo("pdflib: encryption into \"" + output.string() + "\" refused: the output is the input");
    return PdfBadArgument;
  }
  OutputFile out(output);
  // The user password is empty too, so without an owner password any reader could open the file
  // with full rights and the restrictions below would have no effect.
  if (ownerPassword.empty()) {
    LogInfo("pdflib: encryption into \"" + output.string() + "\" refused: no owner password");
    return PdfBadArgument;
  }
  if (!IsRegularFile(input)) {
    LogInfo("pdflib: encryption input \"" + input.string() + "\" is not a file");
    return PdfUnreadable;
  }
  // Lives outside both try blocks because the writer still reads objects from it. The first block
  // reports failures to open as PdfUnreadable, the second reports whatever fails during writing as
  // PdfWriteFailed.
  QPDF pdf;
  try {
    OpenPdf(pdf, input);
  } catch (const std::exception& error) {
    return Failed("encryption of \"" + input.string() + "\"", error, PdfUnreadable);
  }
  try {
    QPDFWriter writer(pdf, out.temporary().c_str());
    writer.setPreserveEncryption(false);
    // Printing and copying stay allowed for the print copies and readers; nothing may change.
    writer.setR4EncryptionParametersInsecure("", ownerPassword.c_str(), /*accessibility*/ true,
                                             /*extract*/ true, /*assemble*/ false,
                                             /*annotate and form*/ false, /*form filling*/ false,
                                             /*modify other*/ false, qpdf_r3p_full,
                                             /*encrypt metadata*/ true, /*AES*/ true);
    writer.write();
  } catch (const std::exception& error) {
    return Failed("writing the encrypted \"" + output.string() + "\"", error, PdfWriteFailed);
  }
  return out.commit() ? PdfOk : PdfWriteFailed;
}

int QP_CreateFengMian(int mode, const fs::path& output, const SectionEntries& entries, int* pages)
{
  if (pages)
    *pages = 0;
  // Created before the mode check, so a wrong mode also leaves no older contents file at the
  // output name.
  OutputFile out(output);
  if (mode != 1)
    return PdfBadArgument;
  int drawn = 0;
  const int result = DrawContents(entries, out.temporary(), drawn);
  if (result != PdfOk)
    return result;
  if (!out.commit())
    return PdfWriteFailed;
  // Set only after the rename: a count other than 0 means that the file is in place.
  if (pages)
    *pages = drawn;
  return PdfOk;
}

namespace {

// Looks up with find because the map is const. A missing key gives "", so the cover line then
// shows its label alone.
std::string Value(const CoverValues& values, const char* key)
{
  const auto at = values.find(key);
  return at == values.end() ? std::string() : at->second;
}

int Cover(int mode, const std::vector<CoverLine>& lines, std::string& pdfName)
{
  // The generated name is stored in the caller's string before the mode check and the drawing, so
  // after a later failure it can name a file that does not exist.
  if (pdfName.empty())
    pdfName = NewTempFileName(".pdf");
  // Still empty here means that no temporary name could be obtained.
  if (pdfName.empty())
    return PdfWriteFailed;
  OutputFile out(pdfName);
  if (mode != 1)
    return PdfBadArgument;
  const int result = DrawCover(lines, out.temporary());
  if (result != PdfOk)
    return result;
  return out.commit() ? PdfOk : PdfWriteFailed;
}

} // namespace

int QP_FengMian_tmpl2(int mode, const CoverValues& values, std::string& pdfName)
{
  // Each row is text, size, centred, empty paragraphs after it. With XMMC "X" the first row gives
  // "招标项目：X" in 16 pt at the left, followed by six empty paragraphs; the file name stands out at
  // 36 pt.
  return Cover(mode,
               {{"招标项目：" + Value(values, "XMMC"), 16, false, 6},
                {Value(values, "WJMC"), 36, true, 1},
                {"招标编号：" + Value(values, "XMBH"), 16, true, 6},
                {"供应商：" + Value(values, "GYSMC"), 16, true, 1},
                {"招标机构：" + Value(values, "DLJGMC"), 16, true, 0}},
               pdfName);
}

int QP_FengMian_tmpl1(int mode, const CoverValues& values, std::string& pdfName)
{
  // Against the common cover, the package's number and name are added below the project number,
  // and the gap of six empty paragraphs moves from the number to after the package name.
  return Cover(mode,
               {{"项目名称：" + Value(values, "XMMC"), 16, false, 6},
                {Value(values, "WJMC"), 36, true, 1},
                {"项目编号：" + Value(values, "XMBH"), 16, true, 1},
                {"包 编 号：" + Value(values, "BBH"), 16, true, 0},
                {"包 名 称：" + Value(values, "BMC"), 16, true, 6},
                {"供应商：" + Value(values, "GYSMC"), 16, true, 1},
                {"招标机构：" + Value(values, "DLJGMC"), 16, true, 0}},
               pdfName);
}

namespace {

// The crop box turned by the page's /Rotate, and that rotation in 0, 90, 180, 270.
DisplayedPage Displayed(QPDFPageObjectHelper& page)
{
  // Falls back to the media box when the page has no crop box. The box is only read, so neither
  // flag asks for a copy. The absolute differences allow corners given in either order.
  const QPDFObjectHandle::Rectangle box = page.getCropBox(false, false).getArrayAsRectangle();
  DisplayedPage shown{std::abs(box.urx - box.llx), std::abs(box.ury - box.lly)};
  // getAttribute also finds a /Rotate inherited from the page tree. A value that is not an integer
  // counts as no rotation.
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  long long turn = rotate.isInteger() ? rotate.getIntValue() : 0;
  // Brings negative and large turns into 0 to 359: -90 becomes 270, and 450 becomes 90. A 595 ×
  // 842 page with -90 is therefore shown as 842 × 595, while 180 keeps its sides.
  turn = ((turn % 360) + 360) % 360;
  if (turn == 90 || turn == 270)
    std::swap(shown.width, shown.height);
  return shown;
}

// A bookmark in the making. Nodes refer to each other by index into one vector, which stays valid
// when the vector grows; `parent` is -1 at the top level.
struct OutlineNode {
  QPDFObjectHandle item;
  int parent = -1;
  std::vector<int> children;
};

// One outline item per entry that has a page, nested by level, open.
void AddBookmarks(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& pages, int leadingPages,
                  const SectionEntries& entries)
{
  std::vector<OutlineNode> nodes;
  std::vector<std::pair<int, int>> open; // (level, node) of the current chain
  std::vector<int> roots;
  for (const SectionEntry& entry : entries) {
    // Computed in 64 bits so that the sum cannot overflow. With 2 leading pages and startPage 0
    // the index is 2, the third page. A skipped entry does not touch the chain, so deeper entries
    // after it hang under whatever was open before.
    const long long index = static_cast<long long>(leadingPages) + entry.startPage;
    if (entry.startPage < 0 || index >= static_cast<long long>(pages.size()))
      continue;
    // Closes entries of the same or a deeper level, leaving the nearest shallower one as parent.
    // For levels -1, 0, 1, 0 the last entry pops the 1 and the first 0 and becomes a child of the
    // -1. A jump from -1 to 1 simply nests one step.
    while (!open.empty() && open.back().first >= entry.level)
      open.pop_back();
    OutlineNode node;
    // Must be indirect, because parent, siblings and children all refer to this same object.
    node.item = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    node.item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(EntryLabel(entry)));
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages[static_cast<std::size_t>(index)].getObjectHandle());
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    node.item.replaceKey("/Dest", dest);
    node.parent = open.empty() ? -1 : open.back().second;
    const int id = static_cast<int>(nodes.size());
    // Pushed before the parent's child list is chosen: growing the vector may move the nodes, and
    // a reference taken earlier would dangle.
    nodes.push_back(node);
    (node.parent < 0 ? roots : nodes[static_cast<std::size_t>(node.parent)].children).push_back(id);
    open.emplace_back(entry.level, id);
  }
  // Returns before the catalogue is touched, so an outline already in the input stays when no
  // entry yields a bookmark.
  if (nodes.empty())
    return;
  QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
  // Links a list of siblings under `parent`; returns how many items are visible below it.
  std::function<int(const std::vector<int>&, QPDFObjectHandle)> link = [&](const std::vector<int>& list,
                                                                           QPDFObjectHandle parent) {
    int visible = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      OutlineNode& node = nodes[static_cast<std::size_t>(list[i])];
      node.item.replaceKey("/Parent", parent);
      if (i > 0)
        node.item.replaceKey("/Prev", nodes[static_cast<std::size_t>(list[i - 1])].item);
      if (i + 1 < list.size())
        node.item.replaceKey("/Next", nodes[static_cast<std::size_t>(list[i + 1])].item);
      // Links the subtree first, as its visible count is needed here. A positive /Count marks the
      // item as open; a leaf gets none. With two roots, the first having three leaf children, that
      // root gets 3 and the outline root gets 4 + 1 = 5.
      const int below = link(node.children, node.item);
      if (below > 0)
        node.item.replaceKey("/Count", QPDFObjectHandle::newInteger(below));
      visible += 1 + below;
    }
    if (!list.empty()) {
      parent.replaceKey("/First", nodes[static_cast<std::size_t>(list.front())].item);
      parent.replaceKey("/Last", nodes[static_cast<std::size_t>(list.back())].item);
    }
    return visible;
  };
  // The call also sets /First and /Last on the outline root; its return value is the total of
  // visible items.
  outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(link(roots, outlines)));
  QPDFObjectHandle root = pdf.getRoot();
  root.replaceKey("/Outlines", outlines);
  root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

} // namespace

// Draws an overlay file with one page per input page, turns each overlay page into a form XObject
// and appends it to the matching page. The /GUID and the bookmarks are then set on the same
// in-memory document, which is written once at the end.
int PDFAddInfo(const fs::path& input, const fs::path& output, int zero1, const std::string& watermark,
               const std::string& guid, int zero2, int leadingPages, const SectionEntries& entries)
{
  if (NamesAnInput(output, {input})) {
    LogInfo("pdflib: page numbering into \"" + output.string() + "\" refused: the output is the input");
    return PdfBadArgument;
  }
  OutputFile out(output);
  if (zero1 != 0 || zero2 != 0 || leadingPages < 0) {
    LogInfo("pdflib: page numbering into \"" + output.string() + "\" refused: bad arguments");
    return PdfBadArgument;
  }
  if (!IsRegularFile(input)) {
    LogInfo("pdflib: page numbering input \"" + input.string() + "\" is not a file");
    return PdfUnreadable;
  }
  const std::string overlayName = NewTempFileName(".pdf");
  if (overlayName.empty())
    return PdfWriteFailed;
  // Removes the overlay file on each way out. Declared before the two QPDF objects, it is
  // destroyed after them, when the overlay is no longer open. The error_code keeps the destructor
  // from throwing.
  struct RemoveOverlay {
    std::string name;
    ~RemoveOverlay()
    {
      std::error_code ec;
      fs::remove(name, ec);
    }
  } removeOverlay{overlayName};
  // The overlay outlives the writing: qpdf copies the streams of a foreign file as it writes.
  QPDF pdf, overlay;
  try {
    OpenPdf(pdf, input);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) {
      LogInfo("pdflib: page numbering input \"" + input.string() + "\" has no pages");
      return PdfUnreadable;
    }
    std::vector<DisplayedPage> shown;
    shown.reserve(pages.size());
    for (QPDFPageObjectHelper& page : pages)
      shown.push_back(Displayed(page));
    const int drawn = DrawInfoOverlay(shown, leadingPages, watermark, overlayName);
    if (drawn != PdfOk)
      return drawn;
    OpenPdf(overlay, overlayName);
    std::vector<QPDFPageObjectHelper> stamps = QPDFPageDocumentHelper(overlay).getAllPages();
    // Stamps are matched to pages by index, so a differing count would put page numbers on the
    // wrong pages.
    if (stamps.size() != pages.size()) {
      LogInfo("pdflib: the overlay has " + std::to_string(stamps.size()) + " pages for " +
              std::to_string(pages.size()));
      return PdfDrawingFailed;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
      QPDFPageObjectHelper& page = pages[i];
      // An object of one QPDF cannot be placed directly in another; the copy belongs to `pdf`.
      QPDFObjectHandle stamp = pdf.copyForeignObject(stamps[i].getFormXObjectForPage());
      // Asks for a private copy when the resources are shared or inherited, so the stamp's name is
      // added to this page alone.
      QPDFObjectHandle resources = page.getAttribute("/Resources", true);
      if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
      }
      // Adds an empty /XObject dictionary if there is none and keeps existing entries, so the
      // lookup below finds a dictionary.
      resources.mergeResources(QPDFObjectHandle::parse("<< /XObject << >> >>"));
      int suffix = 0;
      // Tries /Fx0, then /Fx1 and so on, so a name the page's own content uses is not taken over.
      const std::string name = resources.getUniqueResourceName("/Fx", suffix);
      // The first flag cancels the page's rotation so that the stamp reads upright; the other two
      // let it shrink or grow to fit the crop box.
      const std::string content = page.placeFormXObject(stamp, name, page.getCropBox(false, false).getArrayAsRectangle(),
                                                        true, true, true);
      // Empty content means that qpdf found no usable placement. The page then goes out unstamped
      // and the run continues.
      if (content.empty())
        continue;
      resources.getKey("/XObject").replaceKey(name, stamp);
      // The page's own drawing is closed in q … Q so that its state does not reach the stamp.
      page.addPageContents(pdf.newStream("q\n"), true);
      // The leading newline keeps Q apart from the page's last token. Appending the stamp after
      // the page's content draws it on top.
      page.addPageContents(pdf.newStream("\nQ\n" + content), false);
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // An existing information dictionary keeps its other entries. A new one is made indirect, as
    // the PDF format requires for /Info.
    if (!info.isDictionary()) {
      info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/GUID", QPDFObjectHandle::newUnicodeString(guid));
    AddBookmarks(pdf, pages, leadingPages, entries);
  } catch (const std::exception& error) {
    return Failed("page numbering of \"" + input.string() + "\"", error, PdfUnreadable);
  }
  try {
    WritePlain(pdf, out);
  } catch (const std::exception& error) {
    return Failed("writing the numbered \"" + output.string() + "\"", error, PdfWriteFailed);
  }
  return out.commit() ? PdfOk : PdfWriteFailed;
}

} // namespace corvane::pdflib
