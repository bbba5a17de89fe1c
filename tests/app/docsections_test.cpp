// The document sections without a window: the import, the downloads, preview and view, over a
// small project, the scripted prompt port and a scripted LibreOffice (no soffice is started).
#include "app/docsections.h"

#include "core/files.h"
#include "core/formatting.h"
#include "docfixtures.h"
#include "forms/pdfcheck.h"
#include "platform/office/officeconvert.h"
#include "project/projecttree.h"
#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::DocProject;
using testing::FakePrompts;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The window as the routines see it, recording what they asked of it.
class FakeHost : public DocSectionHost {
public:
  // The tree is built once, here. A test that changes the list of sections afterwards has to clear
  // and refill it. The session is held by reference and must outlive the host.
  explicit FakeHost(ProjectSession& s) : s_(s) { project::FillDirectoryTree(tree, s.CurProject); }
  ProjectSession& session() override { return s_; }
  bool OfficeUsable() const override { return office; }
  // Handed out by reference: the routines set the flag directly, and a test can reset it between
  // two imports.
  bool& FnrChanged() override { return changed; }
  bool FisLocked() const override { return locked; }
  void setFisLocked(bool on) override
  {
    locked = on;
    // The history matters as well as the final state: {true, false} shows that the lock was taken
    // once and given back once.
    lockChanges.push_back(on);
  }
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override
  {
    saves.push_back(dirId + "/" + pkgId);
  }
  void UpdateProgress() override { ++progress; }
  void setPdfButtonEnabled(bool on) override { pdfButton = on; }
  int treeNodeCount() override { return static_cast<int>(tree.nodes().size()); }
  // at() throws for an index outside the tree, so a walk that runs too far gives an exception and
  // not undefined behaviour.
  const project::TreeNode* treeNode(int i) override { return tree.nodes().at(static_cast<std::size_t>(i)); }
  int selectedTreeNode() override { return selected; }
  void bjwj_mltreeChange(int index) override { treeChanges.push_back(index); }
  void setLastWorkEntry(const model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT& entry) override { last = entry; }

  bool office = true;
  bool changed = false;
  bool locked = false;
  std::vector<bool> lockChanges;
  std::vector<std::string> saves;
  int progress = 0;
  // Empty until the routines touch the button, which tells "not set at all" from "switched off".
  std::optional<bool> pdfButton;
  project::ProjectTree tree{std::string(project::kSectionTreeName)};
  // With -1 nothing is selected; the bulk download then reports a change of node 0 at its end,
  // while a selection of 2 is reported as 2.
  int selected = -1;
  std::vector<int> treeChanges;
  model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT last;

private:
  ProjectSession& s_;
};

// Everything one case needs: the project, the port, the host, a scripted LibreOffice and the
// routines over them. Files the viewer is handed are recorded (and removed, as it would).
struct Bench {
  // Members are built in the order of their declaration, so the project exists before the host
  // that refers to its session. The DocSections object comes last, from services already filled
  // in. Values read through `this` (converts, duringConversion) can be changed later; a test that
  // replaces a whole service makes a new DocSections.
  explicit Bench(const fs::path& root)
      : project(root), host(project.session), tmp(root / "tmp")
  {
    office::LibreOfficeSettings settings;
    settings.soffice = office::testing::MakeFakeProgram(root);
    settings.workDir = root / "office";
    fs::create_directories(settings.workDir);
    // Supplies what the scripted LibreOffice produces. The hook runs first, while the conversion
    // is still under way. Then comes either no result, when converts is off, or a PDF whose text
    // names the input's extension, such as "Converted .doc", by which the preview test recognises
    // it.
    runner.pdfFor = [this](const fs::path& input) -> std::optional<std::string> {
      if (duringConversion)
        duringConversion();
      if (!converts)
        return std::nullopt;
      return testing::MakePdf({"Converted " + input.extension().string()});
    };
    engine = std::make_unique<office::LibreOffice>(settings, runner);
    services.prompts = &prompts;
    services.logInfo = [this](std::string_view text) { log.emplace_back(text); };
    // Conversion errors go to the same prompt port as the routines' own messages, so a single list
    // shows both in order.
    services.wordFileToPdf = [this](const fs::path& file, fs::path& pdf) {
      office::OfficeContext ctx{*engine, &prompts, [](std::string_view) {}};
      return office::WordFileToPdf(ctx, file, pdf);
    };
    services.convertToPdf = [this](const fs::path& source, const fs::path& pdf) {
      return engine->convertToPdf(source, pdf);
    };
    services.checkPdf = CheckPdfFile;
    services.showPdf = [this](const fs::path& pdf, const std::string& title) {
      // Bytes and permissions are read before the removal, because the test has nothing else left
      // to look at afterwards.
      shown.push_back({ReadBytes(pdf), title, fs::status(pdf).permissions()});
      fs::remove(pdf);
    };
    services.newGuid = [this] {
      // Room for 32 digits and the terminator. The first name is 31 zeros and a 1, so stored paths
      // can be predicted, and their numbers tell the order in which names were drawn.
      char text[33];
      std::snprintf(text, sizeof text, "%032d", ++guids);
      return std::string(text);
    };
    // A fixed part makes the proposed file name exact, as in 投标函_r4nd.doc.
    services.randomPart = [] { return std::string("r4nd"); };
    // A fixed time, which the work log has to show as 20261219103005.
    services.clock = [] { return model::LocalDateTime{2026, 12, 19, 10, 30, 5}; };
    docs = std::make_unique<DocSections>(host, services);
  }

  // Looks the section up afresh at each call, so it also finds entries an import has just
  // replaced. An unknown ID gives an empty handle; the index must exist in the section.
  model::XMLCONTENT content(const std::string& dirId, int index = 0)
  {
    for (const model::XMLDIRECTORY& d : project.session.CurProject.DIRECTORIES())
      if (d.ID() == dirId)
        return d.CONTENTS()[index];
    return {};
  }
  // The files under resources/tb, by name.
  std::set<std::string> stored() const
  {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(project.work / "resources" / "tb"))
      names.insert(e.path().filename().string());
    return names;
  }
  // Runs the import as the window's button does (the top-level catch shows BrindleException).
  int import(const std::string& dirId, const std::string& pkgId, std::string* storedPath = nullptr)
  {
    // Stays -2 only if the command body does not run at all; -1 means it threw or reported
    // failure, 0 that the document was imported.
    int result = -2;
    std::string path;
    RunDocCommand(prompts, services.logInfo, [&] {
      result = -1; // what a command ended by its exception leaves
      result = docs->ImportBidDoc(dirId, pkgId, path);
    });
    if (storedPath)
      *storedPath = path;
    return result;
  }

  struct Shown {
    std::string bytes;
    std::string title;
    fs::perms perms;
  };
  DocProject project;
  FakeHost host;
  fs::path tmp;
  FakePrompts prompts;
  office::testing::ScriptedRunner runner;
  std::unique_ptr<office::LibreOffice> engine;
  bool converts = true;
  // Called from inside the scripted conversion, so a test can fire commands at a moment when the
  // import is half done.
  std::function<void()> duringConversion;
  DocSectionServices services;
  std::unique_ptr<DocSections> docs;
  std::vector<std::string> log;
  std::vector<Shown> shown;
  int guids = 0;
};

// Has the same format as the bench's newGuid: Guid(2) is the second name a case has drawn.
std::string Guid(int n)
{
  char text[33];
  std::snprintf(text, sizeof text, "%032d", n);
  return text;
}

// Chosen files, made in the case's folder.
using Maker = std::function<fs::path(const fs::path& dir)>;

// Makers return a recipe and not a file, since the tables are set up before a case's folder
// exists.
Maker Pdf(const std::string& name)
{
  return [name](const fs::path& dir) {
    WriteBytes(dir / name, testing::MakePdf({"Imported bid document"}));
    return dir / name;
  };
}
Maker Docx(const std::string& name)
{
  return [name](const fs::path& dir) {
    testing::MakeDocx(dir / name, "Bid document");
    return dir / name;
  };
}
// Name and content are captured by value, because the recipe runs long after the arguments are
// gone.
Maker Bytes(const std::string& name, std::string bytes)
{
  return [name, bytes](const fs::path& dir) {
    WriteBytes(dir / name, bytes);
    return dir / name;
  };
}
Maker Encrypted(const std::string& name, std::string user, std::string owner)
{
  return [name, user, owner](const fs::path& dir) {
    WriteBytes(dir / "plain.pdf", testing::MakePdf({"Secret"}));
    // EXPECT and not ASSERT: ASSERT returns without a value, which a lambda that has to return a
    // path does not allow.
    EXPECT_TRUE(testing::EncryptPdf(dir / "plain.pdf", dir / name, user, owner));
    return dir / name;
  };
}

// Rows without nrzSuffix are refusals, failures or a cancelled dialog and must leave no trace; the
// others are checked down to the stored bytes, the entry and the work log. A row lists its
// messages in full, so an extra one fails it too.
TEST(ImportBidDoc, TableOfChosenFilesAndSections)
{
  const std::string done = DocText::kUploadDone;
  const std::string wrong = DocText::kWrongFile;
  struct Row {
    const char* name;
    std::string dirId, pkgId;
    Maker chosen;          // empty: the dialog is cancelled; returns a path that may be missing
    bool office = true;
    bool converts = true;
    std::vector<std::string> shown; // messages and questions, in order
    int result = -1;
    std::string nrzSuffix = {};     // expected end of the new NRZ; empty: no new entry
    bool zhwj = false;              // a converted PDF recorded
  } rows[] = {
      {"PDF: the document only", "dc", "", Pdf("标书.pdf"), true, true, {done}, 0, ".pdf", false},
      {"DOCX: document and its PDF", "dc", "", Docx("标书.docx"), true, true, {done}, 0, ".docx", true},
      {"extension in capitals, stored as typed", "dc", "", Docx("X.DOCX"), true, true, {done}, 0, ".DOCX", true},
      {"Word without Office", "dc", "", Docx("标书.docx"), false, true, {DocText::kNoWord}},
      {"the conversion fails", "dc", "", Docx("标书.docx"), true, false,
       {std::string(office::kCannotExportMessage)}},
      {"blank package of a per-package section", "dp", " ", Pdf("a.pdf"), true, true, {DocText::kBlankPackage}},
      {"two contents", "two", "pkg01", Pdf("a.pdf"), true, true, {DocText::kBadSection}},
      {"unknown section", "nope", "", Pdf("a.pdf"), true, true, {DocText::kNoSection}},
      {"wrong extension", "dc", "", Bytes("a.txt", "text"), true, true, {wrong}},
      {"missing file", "dc", "", [](const fs::path& d) { return d / "gone.pdf"; }, true, true,
       {DocText::kChosenMissing}},
      {"a PNG named .pdf", "dc", "", Bytes("p.pdf", "\x89PNG\r\n\x1a\n0000"), true, true, {wrong}},
      {"a truncated PDF", "dp", "pkg02", Bytes("t.pdf", testing::MakePdf({"x"}).substr(0, 120)), true, true, {wrong}},
      {"a PDF with a user password", "dc", "", Encrypted("u.pdf", "user", "owner"), true, true,
       {DocText::kEncryptedPdf}},
      {"a PDF with an owner password only", "dc", "", Encrypted("o.pdf", "", "owner"), true, true, {done}, 0,
       ".pdf", false},
      {"a text named .doc", "dc", "", Bytes("t.doc", "just some words\n"), true, true, {wrong}},
      {"an RTF named .doc", "dc", "", Bytes("r.doc", "{\\rtf1\\ansi hello\\par}"), true, true, {done}, 0, ".doc",
       true},
      {"a name Windows refuses", "dp", "pkg02", Docx("报告:终稿?.docx"), true, true, {done}, 0, ".docx", true},
      {"per-package PDF", "dp", "pkg01", Pdf("p1.pdf"), true, true, {done}, 0, ".pdf", false},
      {"cancelled", "dc", "", {}, true, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Bench b(dir.path());
    b.host.office = row.office;
    b.converts = row.converts;
    fs::path chosen;
    if (row.chosen) {
      chosen = row.chosen(dir.path());
      b.prompts.files.push_back(chosen.string());
    }
    // The whole project as text, so that even an added empty element would show.
    const std::string before = b.project.session.CurProject.Xml();
    std::string storedPath;
    EXPECT_EQ(b.import(row.dirId, row.pkgId, &storedPath), row.result);
    EXPECT_EQ(b.prompts.shownTexts(), row.shown);
    EXPECT_EQ(b.host.locked, false) << "the lock is released on every way out";
    if (row.nrzSuffix.empty()) {
      EXPECT_EQ(b.project.session.CurProject.Xml(), before) << "the model is unchanged";
      EXPECT_EQ(b.stored(), std::set<std::string>{"K10.doc"}) << "nothing is left in the work folder";
      EXPECT_FALSE(b.host.changed);
      EXPECT_EQ(b.host.progress, 0);
      EXPECT_TRUE(storedPath.empty());
      continue;
    }
    const model::XMLCONTENT c = b.content(row.dirId);
    // dc and dp start with an empty POSTDATA, so one POST here is the work of this import.
    ASSERT_EQ(c.POSTDATA().Count(), 1);
    const model::XMLPOST post = c.POSTDATA()[0];
    EXPECT_EQ(post.ID(), c.ID());
    // Only the per-package section records the package; in the common section dc the BBH stays
    // empty.
    EXPECT_EQ(post.BBH(), row.dirId == "dp" ? row.pkgId : "");
    ASSERT_EQ(post.XXNRS().Count(), 1);
    const model::XMLXXNR item = post.XXNRS()[0];
    // The kind is the one of the section's content: 6 for dc, 8 for dp.
    EXPECT_EQ(item.NRLB(), c.NRLB());
    // Stored under GUIDs: the conversion's first, then the document's; the chosen name never
    // reaches the project.
    const int documentGuid = row.zhwj ? 2 : 1;
    // A DOCX ends in 02.docx here and in 01.pdf in ZHWJ; a chosen PDF draws one name only and ends
    // in 01.pdf here.
    EXPECT_EQ(item.NRZ(), "resources/tb/" + Guid(documentGuid) + row.nrzSuffix);
    EXPECT_EQ(storedPath, (b.project.work / item.NRZ()).string());
    // The document is stored byte for byte, which includes the PDF with an owner password.
    EXPECT_EQ(ReadBytes(storedPath), ReadBytes(chosen));
    EXPECT_EQ(item.ZHWJ(), row.zhwj ? "resources/tb/" + Guid(1) + ".pdf" : "");
    if (row.zhwj) {
      EXPECT_EQ(CheckPdfFile(b.project.work / item.ZHWJ()), PdfCheck::Usable);
    }
    EXPECT_EQ(b.host.pdfButton, std::optional<bool>(true));
    EXPECT_TRUE(b.host.changed);
    EXPECT_EQ(b.host.progress, 1);
    // The work-log entry.
    const auto entries = b.project.session.CurWorkItem.CONTENTS();
    ASSERT_EQ(entries.Count(), 1);
    EXPECT_EQ(entries[0].ID(), c.ID());
    EXPECT_EQ(entries[0].TYPE(), "1");
    EXPECT_EQ(entries[0].NRMC(), "");
    EXPECT_EQ(entries[0].TIME(), "20261219103005");
    EXPECT_EQ(entries[0].PKGID(), row.dirId == "dp" ? row.pkgId : "");
    EXPECT_TRUE(b.host.last == entries[0]);
    EXPECT_EQ(b.stored().size(), row.zhwj ? 3u : 2u) << "K10.doc, the document and its PDF";
  }
}

TEST(ImportBidDoc, TheDialogOffersWordOnlyWithOffice)
{
  for (const bool office : {true, false}) {
    SCOPED_TRACE(office);
    TempDir dir;
    Bench b(dir.path());
    b.host.office = office;
    // No file is queued, so the import ends at the dialog; only the filter it offered matters
    // here.
    b.import("dc", "");
    ASSERT_EQ(b.prompts.of("chooseOpenFile").size(), 1u);
    EXPECT_EQ(b.prompts.of("chooseOpenFile")[0].text,
              office ? "Word文档或者PDF文档 (*.doc *.docx *.pdf)" : "PDF文档 (*.pdf)");
  }
}

// A second import replaces the entry; the previous document goes only when it is a regular
// file in resources/tb that nothing else names.
TEST(ImportBidDoc, ReimportReplacesTheEntryAndDeletesOnlyWhatIsSafe)
{
  // An empty previousNrz runs a first import of a DOCX. The other rows write the previous entry by
  // hand, with a name of a kind the import must not delete.
  struct Row {
    const char* name;
    std::string previousNrz; // "" : the previous entry comes from a first import
    bool previousDeleted;
  } rows[] = {
      {"a previous import", "", true},
      {"a name leaving the work folder", "../victim.pdf", false},
      {"a tender document", "zbwj/招标文件.pdf", false},
      {"a file another item names", "resources/tb/K10.doc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Bench b(dir.path());
    // Lies next to the work folder, which is where ../victim.pdf leads from inside it.
    WriteBytes(dir.path() / "victim.pdf", "victim");
    WriteBytes(b.project.work / "zbwj/招标文件.pdf", testing::MakePdf({"Tender"}));
    fs::path previous;
    if (row.previousNrz.empty()) {
      b.prompts.files.push_back(Docx("first.docx")(dir.path()).string());
      ASSERT_EQ(b.import("dp", "pkg01"), 0);
      previous = b.project.work / b.content("dp").POSTDATA()[0].XXNRS()[0].NRZ();
    } else {
      const model::XMLPOST post = b.content("dp").POSTDATA().Add();
      post.setID("c2");
      post.setBBH("pkg01");
      const model::XMLXXNR item = post.XXNRS().Add();
      item.setNRLB("8");
      // K10.doc does lie in resources/tb, but content c4 names it as well, and that alone has to
      // keep the file from being deleted.
      item.setNRZ(row.previousNrz);
      previous = b.project.work / row.previousNrz;
    }
    // Filled only after a first import, whose DOCX brought a converted PDF; entries written by
    // hand have none.
    const std::string previousZhwj = b.content("dp").POSTDATA()[0].XXNRS()[0].ZHWJ();
    // Another package's entry stays.
    const model::XMLPOST other = b.content("dp").POSTDATA().Insert(0);
    // Placed in front, so the import has to find its own entry by package and not by position.
    // Afterwards pkg02 is still first and the new pkg01 entry second.
    other.setID("c2");
    other.setBBH("pkg02");
    other.XXNRS().Add().setNRLB("8");

    // A section the import has no business with keeps its elements as they are.
    const model::XMLDIRECTORY bare = b.project.session.CurProject.DIRECTORIES().Add();
    // Holds nothing but an ID; looking through the sections must not add missing children such as
    // CONTENTS to it.
    bare.setID("bare");
    b.prompts.files.push_back(Pdf("second.pdf")(dir.path()).string());
    ASSERT_EQ(b.import("dp", "pkg01"), 0);
    EXPECT_EQ(bare.Xml(), "<DIRECTORY><ID>bare</ID></DIRECTORY>");
    const model::XMLPOSTDATA posts = b.content("dp").POSTDATA();
    ASSERT_EQ(posts.Count(), 2);
    EXPECT_EQ(posts[0].BBH(), "pkg02");
    EXPECT_EQ(posts[1].BBH(), "pkg01") << "the new entry is appended";
    // The second file is a PDF, so the ZHWJ of the replaced entry must not be carried over.
    EXPECT_EQ(posts[1].XXNRS()[0].ZHWJ(), "");
    EXPECT_EQ(fs::exists(previous), !row.previousDeleted);
    EXPECT_TRUE(fs::exists(dir.path() / "victim.pdf"));
    if (!previousZhwj.empty()) {
      EXPECT_TRUE(fs::exists(b.project.work / previousZhwj)) << "the previous PDF stays";
    }
  }
}

// A copy that fails half way (a full disk) leaves the model, the previous entry and its file
// as they were, and no partial file behind.
TEST(ImportBidDoc, ACopyFailingAfterOneMegabyteChangesNothing)
{
  for (const int failingCopy : {1, 2}) { // the converted PDF, then the document itself
    SCOPED_TRACE(failingCopy);
    TempDir dir;
    Bench b(dir.path());
    // The earlier entry that has to survive: a PDF, stored with a single copy and under the first
    // name drawn.
    b.prompts.files.push_back(Pdf("first.pdf")(dir.path()).string());
    ASSERT_EQ(b.import("dc", ""), 0);
    const std::string before = b.project.session.CurProject.Xml();
    const std::set<std::string> files = b.stored();
    // Drops the messages of the first import, so that only those of the failing one are compared.
    b.prompts = FakePrompts();
    int copies = 0;
    b.services.copyFile = [&](const fs::path& from, const fs::path& to) {
      // A DOCX import copies twice. When the second copy fails, the converted PDF has already
      // arrived in full, so the clean-up has to remove it as well as the partial document.
      if (++copies == failingCopy) {
        // Leaves 1 << 20 = 1048576 bytes at the target before the error, as a disk that fills up
        // would.
        WriteBytes(to, std::string(1 << 20, 'x'));
        throw std::system_error(ENOSPC, std::generic_category(), "write " + to.string());
      }
      StreamCopyFile(from, to);
    };
    // Made again so that the routines work with the replaced copyFile; the host and its session
    // stay the same.
    b.docs = std::make_unique<DocSections>(b.host, b.services);
    // The first import has set the flag, so without this the check at the end would say nothing
    // about the second.
    b.host.changed = false;
    b.prompts.files.push_back(Docx("second.docx")(dir.path()).string());
    EXPECT_EQ(b.import("dc", ""), -1);
    EXPECT_EQ(b.prompts.shownTexts(), std::vector<std::string>{DocText::kCopyFailed});
    EXPECT_EQ(b.project.session.CurProject.Xml(), before);
    EXPECT_EQ(b.stored(), files);
    EXPECT_FALSE(b.host.changed);
  }
}

// The conversion pumps events: an import, or the bulk download, clicked meanwhile finds the
// lock set and does nothing.
TEST(ImportBidDoc, CommandsFiredInsideTheConversionDoNothing)
{
  TempDir dir;
  Bench b(dir.path());
  // Begins at 0, the value of success, so the -1 expected below can only come from the nested
  // call.
  int nestedResult = 0;
  std::size_t eventsBefore = 0;
  b.duringConversion = [&] {
    EXPECT_TRUE(b.host.locked);
    // The outer import's dialog is already among the events, so the nested commands are measured
    // from here.
    eventsBefore = b.prompts.events.size();
    std::string path;
    nestedResult = b.docs->ImportBidDoc("dc", "", path);
    b.docs->bjwj_btn_qbxzClick();
    // A preview would start a second conversion on the engine that is converting now.
    b.docs->PreviewTemplate("dc", "");
    b.docs->ViewBidDocPdf("dc", "");
    EXPECT_EQ(b.docs->DownloadTemplate("dc", ""), -1);
    EXPECT_EQ(b.prompts.events.size(), eventsBefore) << "no dialog, no message";
    EXPECT_TRUE(b.shown.empty());
  };
  b.prompts.files.push_back(Docx("a.docx")(dir.path()).string());
  EXPECT_EQ(b.import("dc", ""), 0);
  EXPECT_EQ(nestedResult, -1);
  EXPECT_EQ(b.content("dc").POSTDATA().Count(), 1);
  // A nested command that took and released the lock would leave further entries here and would
  // unlock the window in the middle of the import.
  EXPECT_EQ(b.host.lockChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(b.runner.calls.size(), 1u) << "one conversion only";
}

TEST(LooksLikeWordDocument, ByContentNotByName)
{
  TempDir dir;
  // The contents all go under the one name f.doc, so the name cannot decide. The OLE2 row is the
  // 8-byte signature and 504 zeros, 512 bytes in all.
  struct Row {
    const char* name;
    std::string bytes;
    bool word;
  } rows[] = {
      {"OLE2", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), true},
      {"RTF", "{\\rtf1 hello}", true},
      {"text", "hello", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "f.doc", row.bytes);
    EXPECT_EQ(LooksLikeWordDocument(dir / "f.doc"), row.word);
  }
  // A DOCX package still counts when it carries the old extension.
  testing::MakeDocx(dir / "w.doc", "x");
  EXPECT_TRUE(LooksLikeWordDocument(dir / "w.doc"));
  testing::MakeZip(dir / "z.docx", {{"xl/workbook.xml", "<x/>"}});
  EXPECT_FALSE(LooksLikeWordDocument(dir / "z.docx")) << "a package without word/document.xml";
}

// The single template download: kind "6" only, the name and filter by the template, the
// overwrite question answered by the person, not by Qt.
TEST(DownloadTemplate, TableOfTemplatesAndAnswers)
{
  using Edit = std::function<void(Bench&)>;
  // `shown` holds messages and questions alike, so a refused overwrite lists the question first
  // and then the failure.
  struct Row {
    const char* name;
    std::string dirId;
    Edit edit;
    bool existing;                 // the chosen file exists already
    std::vector<PromptAnswer> answers;
    bool chosen;                   // false: the dialog is cancelled
    std::vector<std::string> shown;
    int result;
    std::string proposed, filter; // of the one dialog; empty proposed: no dialog
    bool saved;                   // the chosen file holds the template afterwards
  } rows[] = {
      {"a Word template", "dc", {}, false, {}, true, {DocText::kDownloadDone}, 0, "投标函_r4nd.doc",
       "(*.doc) (*.doc)", true},
      {"cancelled", "dc", {}, false, {}, false, {}, -1, "投标函_r4nd.doc", "(*.doc) (*.doc)", false},
      {"a DOCX template of the technical section, its kind-10 content left alone", "two", {}, false, {}, true,
       {DocText::kDownloadDone}, 0, "技术文件_r4nd.docx", "Word 文档 (*.docx) (*.docx)", true},
      {"a PDF template", "dc", [](Bench& b) { b.content("dc").setNR("resources/mb/方案.pdf"); }, false, {}, true,
       {DocText::kDownloadDone}, 0, "投标函_r4nd.pdf", "PDF文档 (*.pdf)", true},
      {"a title with characters Windows refuses", "dc",
       [](Bench& b) { b.project.session.CurProject.DIRECTORIES()[0].setZLMC("函:第1/2部分\\“终稿”?.*<>|\x01."); },
       false, {}, true, {DocText::kDownloadDone}, 0, "函_第1_2部分__终稿”_.____._r4nd.doc", "(*.doc) (*.doc)",
       true},
      {"kind 8 is not offered", "dp", {}, false, {}, true, {}, -1, "", "", false},
      {"the template is missing", "dc", [](Bench& b) { fs::remove(b.project.work / "resources/mb/函.doc"); }, false,
       {}, true, {DocText::kMissingTemplate}, -1, "", "", false},
      {"a template name leaving the work folder", "dc", [](Bench& b) { b.content("dc").setNR("../outside.doc"); },
       false, {}, true, {DocText::kMissingTemplate}, -1, "", "", false},
      {"an existing file, No keeps it", "dc", {}, true, {PromptAnswer::No}, true,
       {DocText::kOverwrite, DocText::kDownloadFailed}, -1, "投标函_r4nd.doc", "(*.doc) (*.doc)", false},
      {"an existing file, Yes replaces it", "dc", {}, true, {PromptAnswer::Yes}, true,
       {DocText::kOverwrite, DocText::kDownloadDone}, 0, "投标函_r4nd.doc", "(*.doc) (*.doc)", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Bench b(dir.path());
    // Exists on purpose: ../outside.doc has to be refused for where it leads, not because nothing
    // is there.
    WriteBytes(dir.path() / "outside.doc", "{\\rtf1 outside}");
    if (row.edit)
      row.edit(b);
    // The dialog hands back this path whatever name was proposed, so a DOCX or PDF template is
    // written under this name too.
    const fs::path target = dir.path() / "保存" / "模板.doc";
    fs::create_directories(target.parent_path());
    if (row.existing)
      WriteBytes(target, "kept");
    if (row.chosen)
      b.prompts.files.push_back(target.string());
    b.prompts.answers.assign(row.answers.begin(), row.answers.end());
    // This is c4, the content beside the one downloaded; both it and its K10.doc have to be the
    // same at the end.
    const std::string kind10 = b.content("two", 1).Xml();
    int result = -2;
    // Uses the same wrapper as the import helper: when the command ends by an exception, the
    // result keeps the -1 set at the start of the body.
    RunDocCommand(b.prompts, b.services.logInfo, [&] {
      result = -1;
      result = b.docs->DownloadTemplate(row.dirId, "pkg01");
    });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(b.prompts.shownTexts(), row.shown);
    const auto dialogs = b.prompts.of("chooseSaveFile");
    if (row.proposed.empty()) {
      EXPECT_TRUE(dialogs.empty());
    } else {
      ASSERT_EQ(dialogs.size(), 1u);
      // The fake port records the proposed name as the event's text and the filter as its caption.
      EXPECT_EQ(dialogs[0].text, row.proposed);
      EXPECT_EQ(dialogs[0].caption, row.filter);
    }
    const model::XMLCONTENT c = b.content(row.dirId);
    // Looked up after the row's edit, so the comparison uses the template the section names now.
    const auto tmpl = c.NRExistingPath(b.project.work);
    if (row.saved) {
      ASSERT_TRUE(tmpl);
      EXPECT_EQ(ReadBytes(target), ReadBytes(*tmpl));
      EXPECT_EQ(c.SFXZ(), "1");
      EXPECT_TRUE(b.host.changed);
      // The form is saved for the section and package the command was called with, so even the
      // common section dc appears as "dc/pkg01".
      EXPECT_EQ(b.host.saves, std::vector<std::string>{row.dirId + "/pkg01"});
    } else {
      // The word "none" stands for no file, so one comparison covers both a file that was kept and
      // one that was not written.
      EXPECT_EQ(fs::exists(target) ? ReadBytes(target) : std::string("none"), row.existing ? "kept" : "none");
      EXPECT_EQ(c.SFXZ(), "");
      EXPECT_FALSE(b.host.changed);
      EXPECT_TRUE(b.host.saves.empty());
    }
    EXPECT_EQ(b.content("two", 1).Xml(), kind10);
    EXPECT_TRUE(fs::exists(b.project.work / "resources/tb/K10.doc"));
    for (const auto& e : fs::directory_iterator(target.parent_path()))
      EXPECT_EQ(e.path().filename(), target.filename()) << "no temporary file is left";
  }
}

TEST(BulkNames, FolderAndFileNames)
{
  // A title of blanks alone gives no usable folder name, so the second argument takes its place.
  EXPECT_EQ(BulkFolderName("  ", "P1"), "P1");
  EXPECT_EQ(BulkFolderName("江城:医院/采购?", "P1"), "江城_医院_采购_");
  EXPECT_EQ(BulkFolderName("..", "P1"), "P1") << "a dot name would leave the chosen folder";
  EXPECT_EQ(BulkFolderName(".", "P1"), "P1");
  // Windows reserves CON as a device name, with or without an extension, so the prefix is needed
  // to make a folder of it.
  EXPECT_EQ(BulkFolderName("CON", "P1"), "_CON");
  // Windows drops dots and spaces at the end of a name, so they are cut here and the name stays
  // the same on disk.
  EXPECT_EQ(BulkFolderName("项目. ", "P1"), "项目");
  // 40 CP936 bytes: 20 Chinese characters, then "_".
  EXPECT_EQ(BulkFolderName("一二三四五六七八九十一二三四五六七八九十甲乙", "P1"), "一二三四五六七八九十一二三四五六七八九十_");
  // The twelve-character title is cut to ten characters, 20 bytes in CP936, and marked with _.
  // Then follow a separating _, the package 包, another _ and the empty last part, which explains
  // the two underscores in a row.
  EXPECT_EQ(BulkFileName(3, "一二三四五六七八九十甲乙", "包", "", ".doc"), "3、一二三四五六七八九十__包_.doc");
  EXPECT_EQ(BulkFileName(12, "a:b", "c/d", "e\\f", ".pdf"), "12、a_b_c_d_e_f.pdf");
  // Counts characters and not UTF-8 bytes, of which this path has nine.
  EXPECT_EQ(PathLength("/a/中文"), 5u);
}

// The bulk download over the fixture's tree: dc, dp for each package, the technical section
// for pkg01 (its kind-6 and kind-10 templates).
TEST(BulkDownload, SavesEveryTemplateNumberedAcrossTheTree)
{
  using Edit = std::function<void(Bench&, fs::path& chosen)>;
  // The number in front runs on through the tree: dc is 1, dp takes 2 and 3 for its two packages,
  // and the two contents of the technical section take 4 and 5.
  struct Row {
    const char* name;
    Edit edit;
    std::vector<PromptAnswer> answers;
    std::vector<std::string> shown;
    std::vector<std::string> files; // in the target folder afterwards
    bool treeChanged;
  } rows[] = {
      {"every template", {}, {}, {DocText::kBulkDone},
       {"1、投标函__.doc", "2、服务方案_一包_.pdf", "3、服务方案_二包_.pdf", "4、技术文件_一包_.docx",
        "5、技术文件_一包_.doc"},
       true},
      {"a missing template stops with the section's title", [](Bench& b, fs::path&) {
         // dc comes before dp in the tree, so its template is already saved and stays when the run
         // stops.
         fs::remove(b.project.work / "resources/mb/方案.pdf");
       },
       {}, {std::string(DocText::kMissingTemplate) + "\r\n服务方案"}, {"1、投标函__.doc"}, false},
      {"No skips a file that exists", [](Bench&, fs::path& chosen) {
         // This is the file the run would write as number 2. A skipped file still uses up its
         // number, so the next one is 3.
         WriteBytes(chosen / "江城市医疗设备采购" / "2、服务方案_一包_.pdf", "kept");
       },
       {PromptAnswer::No}, {"?", DocText::kBulkDone},
       {"1、投标函__.doc", "2、服务方案_一包_.pdf", "3、服务方案_二包_.pdf", "4、技术文件_一包_.docx",
        "5、技术文件_一包_.doc"},
       true},
      {"a chosen folder too long", [](Bench&, fs::path& chosen) { chosen /= std::string(200, 'x'); }, {},
       {DocText::kPathTooLong}, {}, false},
      {"a file path of 256 characters", [](Bench& b, fs::path& chosen) {
         // For a chosen path of length L, a slash and 199 - L letters bring it to 200; another
         // slash and the nine characters of the project's name then make 210.
         chosen /= std::string(209 - PathLength(chosen) - 1 - 9, 'x'); // the folder just under 210
         b.project.session.CurProject.DIRECTORIES()[0].setZLMC(std::string(20, 'z'));
         // "1、" + 20 + "__" + an extension of 21: 45 characters after the folder's 210 and "/".
         const std::string name = "t." + std::string(20, 'n');
         b.project.session.CurProject.DIRECTORIES()[0].CONTENTS()[0].setNR("resources/mb/" + name);
         WriteBytes(b.project.work / "resources/mb" / name, "{\\rtf1 x}");
       },
       {}, {DocText::kPathTooLong}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Bench b(dir.path());
    fs::path chosen = dir.path() / "下载";
    // An edit may change the chosen path as well as the project, so it has to come before the
    // folder is made and queued for the dialog.
    if (row.edit)
      row.edit(b, chosen);
    fs::create_directories(chosen);
    b.prompts.files.push_back(chosen.string());
    b.prompts.answers.assign(row.answers.begin(), row.answers.end());
    b.docs->bjwj_btn_qbxzClick();
    std::vector<std::string> shown = b.prompts.shownTexts();
    // The question contains the case's temporary path, which the table cannot know. It is compared
    // here and then replaced by "?", so that the whole list can be compared below.
    if (!row.shown.empty() && row.shown[0] == "?") {
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown[0], "文件" + (chosen / "江城市医疗设备采购" / "2、服务方案_一包_.pdf").string() + "已经存在，要覆盖吗？");
      shown[0] = "?";
    }
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(b.prompts.of("chooseFolder").size(), 1u);
    EXPECT_EQ(b.prompts.of("chooseFolder")[0].text, DocText::kFolderTitle);
    std::vector<std::string> files;
    const fs::path folder = chosen / "江城市医疗设备采购";
    // A run refused for a path that is too long may have made no project folder, and iterating
    // over a missing one would throw.
    if (fs::exists(folder))
      for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path().filename().string());
    // A directory is listed in no fixed order; sorting brings the names back into the order of
    // their single-digit numbers.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, row.files);
    if (std::find(files.begin(), files.end(), "1、投标函__.doc") != files.end()) {
      EXPECT_EQ(ReadBytes(folder / "1、投标函__.doc"), ReadBytes(b.project.work / "resources/mb/函.doc"));
      EXPECT_EQ(b.content("dc").SFXZ(), "1");
    }
    if (row.answers == std::vector<PromptAnswer>{PromptAnswer::No}) {
      EXPECT_EQ(ReadBytes(folder / "2、服务方案_一包_.pdf"), "kept");
    }
    EXPECT_FALSE(b.host.locked);
    // Holds for the runs that stopped early as well, so a missing template or a long path does not
    // leave the window locked.
    EXPECT_EQ(b.host.lockChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(b.host.changed) << "the bulk download does not mark the project changed";
    // Only a run that reached its end reports a tree change, and for node 0, as nothing is
    // selected.
    EXPECT_EQ(b.host.treeChanges, row.treeChanged ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(b.log.front(), "全部下载 begin");
    EXPECT_EQ(b.log.back(), "全部下载 end");
  }
}

// Pins the trace line by line for three kinds of node. dc is saved and passes the steps up to con
// 12; dp logs only its number because it has children; its two package nodes stop after con 01,
// since their content is no longer of a document kind.
TEST(BulkDownload, LogLinesInOrder)
{
  TempDir dir;
  Bench b(dir.path());
  // One section only: the tree keeps a second node so that there is something to walk.
  b.project.session.CurProject.DIRECTORIES().Delete(2);
  // The bench filled the tree before the technical section was deleted, so it is built again from
  // the shortened project.
  b.host.tree.clear();
  project::FillDirectoryTree(b.host.tree, b.project.session.CurProject);
  b.project.session.CurProject.DIRECTORIES()[1].CONTENTS()[0].setNRLB("3"); // dp: not a document
  // A selection other than the first node, to show that the run reports the selected node at its
  // end and not simply node 0.
  b.host.selected = 2;
  fs::create_directories(dir.path() / "d");
  b.prompts.files.push_back((dir.path() / "d").string());
  b.docs->bjwj_btn_qbxzClick();
  const std::vector<std::string> expected = {
      "全部下载 begin", "QBXZ 01", "QBXZ 03",
      "QBXZ XH:0", "QBXZ XHTV 01", "QBXZ XHTV 02", "QBXZ XHTV con 01", "QBXZ XHTV con 02", "QBXZ XHTV con 03",
      "QBXZ XHTV con 04", "QBXZ XHTV con 05", "QBXZ XHTV con 06", "QBXZ XHTV con 11", "QBXZ XHTV con 12",
      "QBXZ XH:1", // dp has children
      "QBXZ XH:2", "QBXZ XHTV 01", "QBXZ XHTV 02", "QBXZ XHTV con 01",
      "QBXZ XH:3", "QBXZ XHTV 01", "QBXZ XHTV 02", "QBXZ XHTV con 01",
      "QBXZ XH:4", "QBXZ 10", "QBXZ 11", "QBXZ 12", "全部下载 end"};
  EXPECT_EQ(b.log, expected);
  EXPECT_EQ(b.host.treeChanges, std::vector<int>{2});
}

// The two refusals differ in the log: a locked window is turned away before the first line, while
// a tree of one node logs begin and end without opening a dialog.
TEST(BulkDownload, ALockedWindowOrATreeOfOneNodeDoesNothing)
{
  TempDir dir;
  Bench b(dir.path());
  b.host.locked = true;
  b.docs->bjwj_btn_qbxzClick();
  EXPECT_TRUE(b.prompts.events.empty());
  EXPECT_TRUE(b.log.empty());
  b.host.locked = false;
  b.host.tree.clear();
  b.host.tree.add(nullptr, "only");
  b.docs->bjwj_btn_qbxzClick();
  EXPECT_TRUE(b.prompts.events.empty());
  EXPECT_EQ(b.log, (std::vector<std::string>{"全部下载 begin", "全部下载 end"}));
  EXPECT_FALSE(b.host.locked);
}

// Previews and views open in Corvane's viewer from private copies; nothing is handed to the
// desktop.
TEST(PreviewAndView, TemplatesAndImportedDocuments)
{
  using Edit = std::function<void(Bench&)>;
  // An empty `shown` together with empty `pdfs` means that the command gave up without a message,
  // as it does for a template outside the work folder.
  struct Row {
    const char* name;
    bool view; // ViewBidDocPdf, else PreviewTemplate
    std::string dirId, pkgId;
    Edit edit;
    bool office;
    std::vector<std::string> shown;  // messages
    std::vector<std::string> pdfs;   // what the viewer got: "template", "converted", "ZHWJ", "NRZ"
    std::size_t conversions;
  } rows[] = {
      {"a PDF template as it is", false, "dp", "", {}, true, {}, {"template"}, 0},
      {"a Word template converted first", false, "dc", "", {}, true, {}, {"converted"}, 1},
      {"a Word template without Office", false, "dc", "", {}, false, {DocText::kCannotPreview}, {}, 0},
      {"a launcher named as template", false, "dc", "",
       [](Bench& b) {
         // The file exists and Office is usable, so it is the kind of file that has to stop the
         // preview before any conversion starts.
         WriteBytes(b.project.work / "resources/mb/x.desktop", "[Desktop Entry]\nExec=sh\n");
         b.content("dc").setNR("resources/mb/x.desktop");
       },
       true, {DocText::kCannotPreview}, {}, 0},
      {"a template outside the work folder", false, "dc", "",
       [](Bench& b) { b.content("dc").setNR("../x.pdf"); }, true, {}, {}, 0},
      {"view prefers ZHWJ", true, "dp", "pkg01",
       [](Bench& b) {
         const model::XMLXXNR item = b.content("dp").POSTDATA().Add().XXNRS().Add();
         b.content("dp").POSTDATA()[0].setBBH("pkg01");
         // Both files are written below, so taking ZHWJ is a true preference and not the result of
         // a missing NRZ.
         item.setNRZ("resources/tb/N.pdf");
         item.setZHWJ("resources/tb/Z.pdf");
         WriteBytes(b.project.work / "resources/tb/N.pdf", testing::MakePdf({"NRZ"}));
         WriteBytes(b.project.work / "resources/tb/Z.pdf", testing::MakePdf({"ZHWJ"}));
       },
       true, {}, {"ZHWJ"}, 0},
      {"view takes NRZ without ZHWJ", true, "dp", "pkg01",
       [](Bench& b) {
         const model::XMLXXNR item = b.content("dp").POSTDATA().Add().XXNRS().Add();
         b.content("dp").POSTDATA()[0].setBBH("pkg01");
         item.setNRZ("resources/tb/N.pdf");
         // Names a file that is not there, which has to send the view back to NRZ.
         item.setZHWJ("resources/tb/gone.pdf");
         WriteBytes(b.project.work / "resources/tb/N.pdf", testing::MakePdf({"NRZ"}));
       },
       true, {}, {"NRZ"}, 0},
      {"view of another package's entry finds nothing", true, "dp", "pkg02",
       [](Bench& b) {
         // The entry belongs to pkg01 and its file exists, so only the package asked for, pkg02,
         // can make the search fail.
         const model::XMLXXNR item = b.content("dp").POSTDATA().Add().XXNRS().Add();
         b.content("dp").POSTDATA()[0].setBBH("pkg01");
         item.setNRZ("resources/tb/N.pdf");
         WriteBytes(b.project.work / "resources/tb/N.pdf", testing::MakePdf({"NRZ"}));
       },
       true, {DocText::kNoPdf}, {}, 0},
      {"view without an import", true, "dc", "", {}, true, {DocText::kNoPdf}, {}, 0},
      {"view of a section with two contents", true, "two", "pkg01", {}, true, {DocText::kBadSection}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Bench b(dir.path());
    // A real PDF at the place ../x.pdf leads to, so the refusal cannot come from a missing file.
    WriteBytes(dir.path() / "x.pdf", testing::MakePdf({"outside"}));
    b.host.office = row.office;
    if (row.edit)
      row.edit(b);
    if (row.view)
      b.docs->ViewBidDocPdf(row.dirId, row.pkgId);
    else
      b.docs->PreviewTemplate(row.dirId, row.pkgId);
    EXPECT_EQ(b.prompts.shownTexts(), row.shown);
    EXPECT_EQ(b.runner.calls.size(), row.conversions);
    std::vector<std::string> got;
    for (const Bench::Shown& shown : b.shown) {
      // Exactly mode 0600: the owner may read and write the copy, and group and others have no
      // access.
      EXPECT_EQ(shown.perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      // An unchanged template is recognised by its bytes. The others are found by the text MakePdf
      // leaves uncompressed, as in "(ZHWJ)", where the parentheses belong to the PDF string.
      if (shown.bytes == ReadBytes(b.project.work / "resources/mb/方案.pdf"))
        got.push_back("template");
      else if (shown.bytes.find("(Converted .doc)") != std::string::npos)
        got.push_back("converted");
      else if (shown.bytes.find("(ZHWJ)") != std::string::npos)
        got.push_back("ZHWJ");
      else if (shown.bytes.find("(NRZ)") != std::string::npos)
        got.push_back("NRZ");
      else
        got.push_back("?");
    }
    EXPECT_EQ(got, row.pdfs);
  }
}

TEST(PreviewAndView, AFailureWhileViewingSaysSoInChinese)
{
  TempDir dir;
  Bench b(dir.path());
  const model::XMLPOST post = b.content("dc").POSTDATA().Add();
  // Points to a PDF that exists, so the lookup succeeds and the failure comes from the copy made
  // for the viewer.
  post.XXNRS().Add().setNRZ("resources/mb/方案.pdf");
  b.services.copyFile = [](const fs::path&, const fs::path& to) {
    throw std::system_error(EACCES, std::generic_category(), "create " + to.string());
  };
  b.docs = std::make_unique<DocSections>(b.host, b.services);
  // Called without RunDocCommand around it, so the routine itself has to catch the error, show its
  // own message and log the system's text.
  b.docs->ViewBidDocPdf("dc", "");
  EXPECT_EQ(b.prompts.shownTexts(), std::vector<std::string>{DocText::kViewFailed});
  EXPECT_TRUE(b.shown.empty());
  ASSERT_FALSE(b.log.empty());
  EXPECT_NE(b.log.back().find("Permission denied"), std::string::npos) << "the detail goes to the log";
}

TEST(StreamCopyFile, CopiesExactlyToANewFileOnly)
{
  TempDir dir;
  // 3 MiB and 17 bytes, 3145745 in all. The length is odd, so a copy in blocks of a power of two
  // has to end with a partial block.
  std::string bytes(3 * (1 << 20) + 17, '\0');
  // Fills in a varying pattern, as lost, repeated or swapped blocks could go unnoticed among equal
  // bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteBytes(dir / "source.bin", bytes);
  StreamCopyFile(dir / "source.bin", dir / "copy.bin");
  EXPECT_TRUE(ReadBytes(dir / "copy.bin") == bytes);
  WriteBytes(dir / "taken.bin", "mine");
  EXPECT_THROW(StreamCopyFile(dir / "source.bin", dir / "taken.bin"), std::system_error);
  EXPECT_EQ(ReadBytes(dir / "taken.bin"), "mine") << "an existing file is never written";
  // A source that cannot be opened must not leave an empty target behind.
  EXPECT_THROW(StreamCopyFile(dir / "missing.bin", dir / "new.bin"), std::system_error);
  EXPECT_FALSE(fs::exists(dir / "new.bin"));
  EXPECT_THROW(StreamCopyFile(dir.path(), dir / "fromfolder.bin"), std::system_error) << "a folder is no file";
  EXPECT_FALSE(fs::exists(dir / "fromfolder.bin"));
}

} // namespace
} // namespace corvane
