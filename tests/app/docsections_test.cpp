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
  explicit FakeHost(ProjectSession& s) : s_(s) { project::FillDirectoryTree(tree, s.CurProject); }
  ProjectSession& session() override { return s_; }
  bool OfficeUsable() const override { return office; }
  bool& FnrChanged() override { return changed; }
  bool FisLocked() const override { return locked; }
  void setFisLocked(bool on) override
  {
    locked = on;
    lockChanges.push_back(on);
  }
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override
  {
    saves.push_back(dirId + "/" + pkgId);
  }
  void UpdateProgress() override { ++progress; }
  void setPdfButtonEnabled(bool on) override { pdfButton = on; }
  int treeNodeCount() override { return static_cast<int>(tree.nodes().size()); }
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
  std::optional<bool> pdfButton;
  project::ProjectTree tree{std::string(project::kSectionTreeName)};
  int selected = -1;
  std::vector<int> treeChanges;
  model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT last;

private:
  ProjectSession& s_;
};

// Everything one case needs: the project, the port, the host, a scripted LibreOffice and the
// routines over them. Files the viewer is handed are recorded (and removed, as it would).
struct Bench {
  explicit Bench(const fs::path& root)
      : project(root), host(project.session), tmp(root / "tmp")
  {
    office::LibreOfficeSettings settings;
    settings.soffice = office::testing::MakeFakeProgram(root);
    settings.workDir = root / "office";
    fs::create_directories(settings.workDir);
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
    services.wordFileToPdf = [this](const fs::path& file, fs::path& pdf) {
      office::OfficeContext ctx{*engine, &prompts, [](std::string_view) {}};
      return office::WordFileToPdf(ctx, file, pdf);
    };
    services.convertToPdf = [this](const fs::path& source, const fs::path& pdf) {
      return engine->convertToPdf(source, pdf);
    };
    services.checkPdf = CheckPdfFile;
    services.showPdf = [this](const fs::path& pdf, const std::string& title) {
      shown.push_back({ReadBytes(pdf), title, fs::status(pdf).permissions()});
      fs::remove(pdf);
    };
    services.newGuid = [this] {
      char text[33];
      std::snprintf(text, sizeof text, "%032d", ++guids);
      return std::string(text);
    };
    services.randomPart = [] { return std::string("r4nd"); };
    services.clock = [] { return model::LocalDateTime{2026, 12, 19, 10, 30, 5}; };
    docs = std::make_unique<DocSections>(host, services);
  }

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
  std::function<void()> duringConversion;
  DocSectionServices services;
  std::unique_ptr<DocSections> docs;
  std::vector<std::string> log;
  std::vector<Shown> shown;
  int guids = 0;
};

std::string Guid(int n)
{
  char text[33];
  std::snprintf(text, sizeof text, "%032d", n);
  return text;
}

// Chosen files, made in the case's folder.
using Maker = std::function<fs::path(const fs::path& dir)>;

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
    EXPECT_TRUE(testing::EncryptPdf(dir / "plain.pdf", dir / name, user, owner));
    return dir / name;
  };
}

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
    ASSERT_EQ(c.POSTDATA().Count(), 1);
    const model::XMLPOST post = c.POSTDATA()[0];
    EXPECT_EQ(post.ID(), c.ID());
    EXPECT_EQ(post.BBH(), row.dirId == "dp" ? row.pkgId : "");
    ASSERT_EQ(post.XXNRS().Count(), 1);
    const model::XMLXXNR item = post.XXNRS()[0];
    EXPECT_EQ(item.NRLB(), c.NRLB());
    // Stored under GUIDs: the conversion's first, then the document's; the chosen name never
    // reaches the project.
    const int documentGuid = row.zhwj ? 2 : 1;
    EXPECT_EQ(item.NRZ(), "resources/tb/" + Guid(documentGuid) + row.nrzSuffix);
    EXPECT_EQ(storedPath, (b.project.work / item.NRZ()).string());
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
      item.setNRZ(row.previousNrz);
      previous = b.project.work / row.previousNrz;
    }
    const std::string previousZhwj = b.content("dp").POSTDATA()[0].XXNRS()[0].ZHWJ();
    // Another package's entry stays.
    const model::XMLPOST other = b.content("dp").POSTDATA().Insert(0);
    other.setID("c2");
    other.setBBH("pkg02");
    other.XXNRS().Add().setNRLB("8");

    b.prompts.files.push_back(Pdf("second.pdf")(dir.path()).string());
    ASSERT_EQ(b.import("dp", "pkg01"), 0);
    const model::XMLPOSTDATA posts = b.content("dp").POSTDATA();
    ASSERT_EQ(posts.Count(), 2);
    EXPECT_EQ(posts[0].BBH(), "pkg02");
    EXPECT_EQ(posts[1].BBH(), "pkg01") << "the new entry is appended";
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
    b.prompts.files.push_back(Pdf("first.pdf")(dir.path()).string());
    ASSERT_EQ(b.import("dc", ""), 0);
    const std::string before = b.project.session.CurProject.Xml();
    const std::set<std::string> files = b.stored();
    b.prompts = FakePrompts();
    int copies = 0;
    b.services.copyFile = [&](const fs::path& from, const fs::path& to) {
      if (++copies == failingCopy) {
        WriteBytes(to, std::string(1 << 20, 'x'));
        throw std::system_error(ENOSPC, std::generic_category(), "write " + to.string());
      }
      StreamCopyFile(from, to);
    };
    b.docs = std::make_unique<DocSections>(b.host, b.services);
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
  int nestedResult = 0;
  std::size_t eventsBefore = 0;
  b.duringConversion = [&] {
    EXPECT_TRUE(b.host.locked);
    eventsBefore = b.prompts.events.size();
    std::string path;
    nestedResult = b.docs->ImportBidDoc("dc", "", path);
    b.docs->bjwj_btn_qbxzClick();
    EXPECT_EQ(b.prompts.events.size(), eventsBefore) << "no dialog, no message";
  };
  b.prompts.files.push_back(Docx("a.docx")(dir.path()).string());
  EXPECT_EQ(b.import("dc", ""), 0);
  EXPECT_EQ(nestedResult, -1);
  EXPECT_EQ(b.content("dc").POSTDATA().Count(), 1);
  EXPECT_EQ(b.host.lockChanges, (std::vector<bool>{true, false}));
}

TEST(LooksLikeWordDocument, ByContentNotByName)
{
  TempDir dir;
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
  testing::MakeDocx(dir / "w.doc", "x");
  EXPECT_TRUE(LooksLikeWordDocument(dir / "w.doc"));
  testing::MakeZip(dir / "z.docx", {{"xl/workbook.xml", "<x/>"}});
  EXPECT_FALSE(LooksLikeWordDocument(dir / "z.docx")) << "a package without word/document.xml";
}

} // namespace
} // namespace corvane
