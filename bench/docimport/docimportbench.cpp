// The import of a very large PDF: the check, the streamed copy into resources/tb under its
// temporary name and the rename, the model's entry; then the save that packs it (ZIP64) and
// the open that extracts it again, with the MD5 compared end to end. The import's time is set
// against `cp` of the same file.

#include "app/docsections.h"
#include "app/projectopen.h"
#include "app/projectsave.h"
#include "benchtree.h"
#include "core/files.h"
#include "core/settings.h"
#include "forms/pdfcheck.h"
#include "platform/zip/ziparchive.h"
#include "support/quietopenhost.h"

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::bench;

namespace {

// Stands in for the user, so the open, the import and the save run without a dialog. Messages go
// to stderr, a plain question gets yes, a yes/no/cancel question gets No, and a request for a file
// to open gets the path in `file`.
class QuietPrompts : public Prompts {
public:
  void message(const std::string& text, const std::string&, PromptIcon) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool ask(const std::string&, const std::string&) override { return true; }
  PromptAnswer askYesNoCancel(const std::string&, const std::string&) override { return PromptAnswer::No; }
  void notice(const std::string&) override {}
  void waitBox(const std::string&) override {}
  void hideWait() override {}
  std::optional<std::string> chooseOpenFile(const std::string&) override { return file; }
  // An empty optional is the answer of a user who cancels, so nothing here can choose a target
  // file or a folder.
  std::optional<std::string> chooseSaveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
  void pumpEvents() override {}
  std::string file;
};

// Supplies the window state the saver asks for as two plain flags; the page and cursor calls do
// nothing.
class QuietWindow : public SaveWindow {
public:
  bool FisLocked() const override { return locked; }
  void setFisLocked(bool value) override { locked = value; }
  bool FnrChanged() const override { return changed; }
  void setFnrChanged(bool value) override { changed = value; }
  bool FjdnrChange() const override { return false; }
  void LeavePage() override {}
  void SaveContentForm(const std::string&, const std::string&) override {}
  bool EditorPageWithTree() const override { return false; }
  void RebuildEntryFormIfEmpty() override {}
  void BeginBusyCursor() override {}
  void EndBusyCursor() override {}
  bool locked = false;
  // Starts as true, so the window reports unsaved changes before the save runs.
  bool changed = true;
};

// Gives the document sections a host without a tree or an office program. The session is borrowed,
// so it has to outlive the host.
class QuietDocHost : public DocSectionHost {
public:
  explicit QuietDocHost(ProjectSession& s) : s_(s) {}
  ProjectSession& session() override { return s_; }
  bool OfficeUsable() const override { return false; }
  // Returns a reference, so the caller can set the flag through it as well as read it.
  bool& FnrChanged() override { return changed; }
  bool FisLocked() const override { return locked; }
  void setFisLocked(bool on) override { locked = on; }
  void SaveContentForm(const std::string&, const std::string&) override {}
  void UpdateProgress() override {}
  void setPdfButtonEnabled(bool) override {}
  // The three tree answers agree with each other: no nodes, a null node for any index, and -1 for
  // no selection.
  int treeNodeCount() override { return 0; }
  const project::TreeNode* treeNode(int) override { return nullptr; }
  int selectedTreeNode() override { return -1; }
  void bjwj_mltreeChange(int) override {}
  void setLastWorkEntry(const model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT&) override {}
  bool changed = false;
  bool locked = false;

private:
  ProjectSession& s_;
};

// A one-page PDF whose content stream is `bytes` long (blanks), with a valid cross-reference
// table, written in 1 MiB steps.
bool WriteLargePdf(const fs::path& file, std::uint64_t bytes)
{
  std::ofstream out(file, std::ios::binary);
  // Counts the bytes written so far. The cross-reference table is made of byte positions, so each
  // write has to advance it by exactly its length.
  std::uint64_t at = 0;
  std::vector<std::uint64_t> offsets;
  auto put = [&](const std::string& text) {
    out << text;
    at += text.size();
  };
  put("%PDF-1.4\n");
  // The position is noted just before each object is written, in the order of the object numbers 1
  // to 4, because the table identifies an object by its place in the list.
  offsets.push_back(at);
  put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  offsets.push_back(at);
  put("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
  offsets.push_back(at);
  put("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>\nendobj\n");
  offsets.push_back(at);
  // The declared length has to equal the number of blanks written below; the line break before
  // endstream is not part of it.
  put("4 0 obj\n<< /Length " + std::to_string(bytes) + " >>\nstream\n");
  const std::string block(1 << 20, ' ');
  for (std::uint64_t left = bytes; left > 0;) {
    // The last step is cut to what is left, so sizes that are not whole MiB come out exact. With 0
    // bytes the loop is skipped and the stream is empty.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    // This write does not go through put, so the position is advanced by hand. Without this the
    // startxref value at the end would point into the blanks.
    at += n;
    left -= n;
  }
  put("\nendstream\nendobj\n");
  const std::uint64_t xref = at;
  // The table has five entries: the fixed free entry for object 0, then the four objects.
  put("xref\n0 5\n0000000000 65535 f \n");
  for (std::uint64_t offset : offsets) {
    std::string number = std::to_string(offset);
    // An entry has to be exactly 20 bytes, so the offset is padded to 10 digits. The catalog
    // follows the 9-byte header line, so its offset 9 becomes 0000000009. The four offsets stay
    // small because the objects start before the large stream's data.
    put(std::string(10 - number.size(), '0') + number + " 00000 n \n");
  }
  put("trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  // A stream that has met an error stays failed, so this one test covers the earlier writes that
  // reported one.
  return static_cast<bool>(out);
}

// The tender: a data file with one common document section, the work log and the file list.
bool MakeTender(const fs::path& tree, const fs::path& tender)
{
  fs::create_directories(tree);
  // The list names bench.xml as the data file, so the name has to match the file written next.
  // Each of these temporary streams closes at the end of its statement, so the files are complete
  // before they are packed.
  std::ofstream(tree / "filelist.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ANNEX><FILE WJM=\"bench.xml\" WJLB=\"1\"/></ANNEX>\n";
  std::ofstream(tree / "bench.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROJECT><ID>bench</ID><ZBBH>BENCH</ZBBH><HASKEY>0</HASKEY>"
         "<PACKAGES><PACKAGE><ID>1</ID><BBH>01</BBH></PACKAGE></PACKAGES><DIRECTORIES><DIRECTORY><ID>d1</ID><FBH/>"
         "<ZLMC>Document</ZLMC><MBTG>0</MBTG><SYBDS/><CONTENTS><CONTENT><ID>c1</ID><NRLB>8</NRLB><LX>1</LX><NR/>"
         "<POSTDATA/></CONTENT></CONTENTS></DIRECTORY></DIRECTORIES><VERSION><EXE_VERSION>1.0.0.0</EXE_VERSION>"
         "</VERSION></PROJECT>\n";
  std::ofstream(tree / "TBWorkList.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TBWORK/>\n";
  ZipArchive zip;
  // Open uses the same ArchivePassword(), so the tender can be read back.
  zip.password = ArchivePassword();
  zip.baseDir = tree;
  return zip.addFiles(tender, {"filelist.xml", "bench.xml", "TBWorkList.xml"}).ok();
}

// Opens the tender the way the program does, with a prompt object that answers the file question
// with its path. The result is read from the session, since the action's own outcome is not used
// here. The prompts, window and services live just for this call, while the session belongs to the
// caller.
bool Open(ProjectSession& session, const fs::path& temp, const fs::path& tender)
{
  fs::create_directories(temp);
  QuietPrompts prompts;
  prompts.file = tender.string();
  testing::QuietOpenHost window;
  OpenServices services;
  services.prompts = &prompts;
  // Each call gets its own temp folder, so the second open cannot find files extracted by the
  // first.
  services.tempDir = temp;
  services.exeVersion = "1.0.0.0";
  services.archivePassword = ArchivePassword();
  services.readIdentifiers = [] { return model::PcIdentifiers{}; };
  ProjectOpener opener(session, window, services);
  opener.act_openfielExecute(OpenRequest{});
  return session.ProjectOpened;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
  // The steady clock does not jump when the system time is set, so the difference stays a true
  // duration.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
  // Qt classes that need an application object expect it to exist first, so it is created ahead of
  // the other work.
  QCoreApplication app(argc, argv);
  const fs::path base =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("corvane-docimportbench-" + std::to_string(getpid()));
  // The default of 2100 MiB is 2,202,009,600 bytes, more than a signed 32-bit size can hold
  // (2,147,483,647). Text that is not a number makes stoull throw.
  const std::uint64_t mib = argc > 2 ? std::stoull(argv[2]) : 2100;
  // The base folder is emptied here and removed at the end of a full run, so a folder given as an
  // argument must hold nothing worth keeping.
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path pdf = base / "large.pdf";
  const fs::path tender = base / "bench.eps";
  std::printf("writing a PDF of %llu MiB under %s\n", static_cast<unsigned long long>(mib), base.c_str());
  if (!WriteLargePdf(pdf, mib << 20) || !MakeTender(base / "tree", tender)) {
    std::fprintf(stderr, "docimportbench: the inputs could not be written\n");
    return 1;
  }
  // Sizes and rates are in decimal megabytes, so the default file prints as about 2202 MB rather
  // than 2100.
  const double size = static_cast<double>(fs::file_size(pdf)) / 1e6;
  // Taken before the import as the reference for the round trip. Reading the whole file here also
  // brings it towards the page cache before the timed steps.
  const std::string sourceMd5 = FileMD5(pdf);

  ProjectSession session;
  if (!Open(session, base / "open1", tender)) {
    std::fprintf(stderr, "docimportbench: the tender did not open\n");
    return 1;
  }
  QuietPrompts prompts;
  // From here on the answer to a file question is the PDF, not the tender.
  prompts.file = pdf.string();
  QuietDocHost host(session);
  DocSectionServices services;
  services.prompts = &prompts;
  services.checkPdf = CheckPdfFile;
  DocSections docs(host, services);
  std::string stored;
  auto start = std::chrono::steady_clock::now();
  // The check is timed on its own, and the same function is handed to the import as a service. The
  // "of which" row is therefore this separate run, not a slice cut out of the import's time.
  const bool usable = CheckPdfFile(pdf) == PdfCheck::Usable;
  const double checkSeconds = Seconds(start);
  start = std::chrono::steady_clock::now();
  // A result of 0 counts as success, and `stored` then holds the path of the imported copy.
  const int imported = docs.ImportBidDoc("d1", "", stored);
  const double importSeconds = Seconds(start);
  const Measure cp = Program({"cp", pdf.string(), (base / "cp.pdf").string()}, base);
  // The copy is as large as the source, so it is deleted before the save and the second open need
  // the space.
  fs::remove(base / "cp.pdf");

  QuietWindow window;
  ProjectSaver saver(session, window, prompts);
  start = std::chrono::steady_clock::now();
  // A failed import skips the save, so the save time is then close to zero and its row says
  // FAILED.
  const bool saved = imported == 0 && saver.act_savefileExecute(SaveSender::None) == SaveOutcome::Saved;
  const double saveSeconds = Seconds(start);
  // The stored path is made relative to the project folder because the second session extracts
  // into another folder, where the same relative name finds the file.
  const std::string name = imported == 0 ? fs::relative(stored, session.ProjectDir).generic_string() : "";

  // A fresh session makes the second open depend on the saved tender alone, not on what the first
  // one holds in memory.
  ProjectSession again;
  start = std::chrono::steady_clock::now();
  const bool reopened = saved && Open(again, base / "open2", tender);
  const double openSeconds = Seconds(start);
  const std::string reopenedMd5 = reopened ? FileMD5(again.ProjectDir / name) : "";

  std::printf("\n%.0f MB PDF; project file %.1f MB\n", size, static_cast<double>(fs::file_size(tender)) / 1e6);
  std::printf("%-24s %7.2f s %8.1f MB/s  %s\n", "import", importSeconds, size / importSeconds, imported == 0 ? "" : "FAILED");
  std::printf("%-24s %7.2f s %8.1f MB/s  %s\n", "  of which the PDF check", checkSeconds, size / checkSeconds,
              usable ? "" : "FAILED");
  std::printf("%-24s %7.2f s %8.1f MB/s  %s\n", "cp", cp.seconds, size / cp.seconds, cp.ok ? "" : "FAILED");
  std::printf("%-24s %7.2f s %8.1f MB/s  %s\n", "save", saveSeconds, size / saveSeconds, saved ? "" : "FAILED");
  std::printf("%-24s %7.2f s %8.1f MB/s  %s\n", "open again", openSeconds, size / openSeconds, reopened ? "" : "FAILED");
  std::printf("\nimport time / cp time: %.2f\n", importSeconds / cp.seconds);
  // When the reopening failed the MD5 is empty, and the first test keeps that from being compared.
  const bool same = !reopenedMd5.empty() && reopenedMd5 == sourceMd5;
  std::printf("MD5 after the round trip: %s\n", same ? "equal" : "DIFFERENT");
  fs::remove_all(base);
  return imported == 0 && cp.ok && saved && reopened && same ? 0 : 1;
}
