// The document sections and the tender document page on the main window (offscreen): the
// plug of the four document calls, Panel7's bulk button, the tender page filled by the open,
// Corvane's PDF viewer.
#include "app/form1docs.h"

#include "app/form1.h"
#include "app/form1open.h"
#include "app/form1save.h"
#include "app/form1tenderdocs.h"
#include "app/tenderdocs.h"
#include "core/programdir.h"
#include "core/settings.h"
#include "docfixtures.h"
#include "forms/pdfviewer.h"
#include "platform/zip/ziparchive.h"
#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QApplication>
#include <QLabel>
#include <QPdfDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::FakePrompts;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Copies the fixture project's state into the window's session.
void Publish(ProjectSession& to, const ProjectSession& from)
{
  // Sets up an open project without running an open. ProjectOpened is set to true here whatever
  // the fixture holds, while ProjectFileName and CurrentDirId are not copied, so a test that needs
  // them sets them on the session after this call.
  to.ProjectDir = from.ProjectDir;
  to.CurProject = from.CurProject;
  to.ProjectModel = from.ProjectModel;
  to.CurTbWork = from.CurTbWork;
  to.CurWorkItem = from.CurWorkItem;
  to.ProjectOpened = true;
}

// The checks made during the import run inside the runner's pdfFor callback, at the moment of
// conversion. From there the test tries a save and a second import, then looks after the outer
// import returns at what was stored and whether the lock is free again.
TEST(Form1Docs, TheImportButtonImportsWithTheWindowsEngineAndReleasesTheLock)
{
  // Declared first so that the folders are destroyed last, after the form, the docs object and the
  // fixture that work in them.
  TempDir programDir, root;
  SetProgramDirForTesting(programDir.path());
  testing::DocProject fixture(root.path());
  FakePrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  services.makeTempDir = [&root] { return root.path() / "tmp"; };
  services.saveProject = SaveProject; // the real save: while the import converts it must do nothing
  office::testing::ScriptedRunner runner;
  Form1DocsServices docServices;
  docServices.runner = &runner;
  docServices.office.soffice = office::testing::MakeFakeProgram(root.path());
  docServices.office.workDir = root.path() / "office";
  fs::create_directories(docServices.office.workDir);
  int progress = 0;
  // Counts the calls. The total of 1 checked at the end also shows that the nested import made no
  // progress update of its own.
  docServices.updateProgress = [&progress](TForm1&) { ++progress; };
  Form1Docs docs(docServices);
  docs.Plug(services);
  ASSERT_TRUE(services.importBidDoc && services.previewTemplate && services.downloadTemplate && services.viewBidDocPdf);
  services.testOfficeVba = [](std::string&, const fs::path&) { return 0; };
  TForm1 form(services, {"corvane"});
  form.show(); // runs the Office self-test
  // The self-test ends some time after show(), so the loop keeps events running and polls. The
  // limit is 500 rounds of 10 ms, about five seconds, so a self-test that does not finish cannot
  // hang the test.
  for (int i = 0; i < 500 && !form.OfficeTestDone(); ++i)
    QTest::qWait(10);
  ASSERT_TRUE(form.OfficeUsable());
  Publish(form.session(), fixture.session);
  form.session().ProjectFileName = root.path() / "missing.eps";
  form.session().CurrentDirId = "dc";
  QAbstractButton* pdfButton = form.bjwj_word_btn_pdf;
  ASSERT_FALSE(pdfButton->isEnabled());

  std::vector<bool> lockedInside;
  // Runs while the outer import waits for its PDF. Calling importBidDoc again from here is the
  // re-entry under test: a lock taken any later than the conversion would let it through.
  runner.pdfFor = [&](const fs::path&) -> std::optional<std::string> {
    lockedInside.push_back(form.FisLocked());
    lockedInside.push_back(form.act_ckzbwj->isEnabled());
    // A message or a file question from either call would add an event, so an unchanged count
    // means both returned silently.
    const std::size_t before = prompts.events.size();
    form.FnrChanged = true;
    form.act_savefileExecute(); // skipped: the import holds the lock
    form.services().importBidDoc(form);
    EXPECT_EQ(prompts.events.size(), before) << "neither the save nor the import did anything";
    return testing::MakePdf({"Converted"});
  };
  testing::MakeDocx(root.path() / "标书.docx", "bid");
  prompts.files.push_back((root.path() / "标书.docx").string());
  form.services().importBidDoc(form);

  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{DocText::kUploadDone});
  // One pair is added per conversion: locked is true, the tender document action enabled is false.
  // Exactly two entries therefore also prove that the callback ran once.
  EXPECT_EQ(lockedInside, (std::vector<bool>{true, false}));
  EXPECT_FALSE(form.FisLocked());
  EXPECT_TRUE(form.act_ckzbwj->isEnabled());
  EXPECT_TRUE(pdfButton->isEnabled());
  EXPECT_EQ(progress, 1);
  const model::XMLXXNR item = form.session().CurProject.DIRECTORIES()[0].CONTENTS()[0].POSTDATA()[0].XXNRS()[0];
  // Both stored paths are relative to the work folder, and each must name a file that is really
  // there, not just a value written into the project.
  EXPECT_TRUE(fs::is_regular_file(fixture.work / item.NRZ()));
  EXPECT_TRUE(fs::is_regular_file(fixture.work / item.ZHWJ()));
  EXPECT_TRUE(form.session().LastWorkContent == form.session().CurWorkItem.CONTENTS()[0]);
  EXPECT_EQ(runner.calls.size(), 1u);
  SetProgramDirForTesting({});
}

TEST(Form1Docs, Panel7CarriesTheBulkButtonThirtyPixelsFromItsRightEdge)
{
  TempDir programDir, root;
  SetProgramDirForTesting(programDir.path());
  FakePrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  Form1Docs docs;
  docs.Plug(services);
  TForm1 form(services, {"corvane"});
  docs.Attach(form);
  docs.Attach(form); // once per window
  auto* panel = form.tab_bjwj->findChild<QWidget*>("Panel7");
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->findChildren<QPushButton*>("bjwj_btn_qbxz").size(), 1);
  auto* button = panel->findChild<QPushButton*>("bjwj_btn_qbxz");
  EXPECT_EQ(button->text().toStdString(), "全部下载");
  for (const QSize size : {QSize(800, 52), QSize(1213, 52)}) {
    panel->resize(size);
    // Called by hand because the form is not shown here and Qt holds back resize events for hidden
    // widgets. For example, in a panel of 800 by 52 a button of 100 by 32 lands at x = 800 - 100 -
    // 30 = 670 and y = (52 - 32) / 2 = 10.
    Form1Docs::Panel7Resize(panel, button);
    EXPECT_EQ(button->x(), panel->width() - button->width() - 30);
    EXPECT_EQ(button->y(), (panel->height() - button->height()) / 2);
  }
  // Nothing open: the tree has no nodes, so the click asks nothing.
  button->click();
  EXPECT_TRUE(prompts.events.empty());
  EXPECT_FALSE(form.FisLocked());
  SetProgramDirForTesting({});
}

// The preview button opens Corvane's viewer on a private copy of the PDF template, and a
// launcher named as template gets its message; nothing goes to the desktop.
TEST(Form1Docs, PreviewOpensTheViewerOnAPrivateCopy)
{
  TempDir programDir, root;
  SetProgramDirForTesting(programDir.path());
  testing::DocProject fixture(root.path());
  WriteBytes(fixture.work / "resources/mb/x.desktop", "[Desktop Entry]\nExec=sh -c true\n");
  // Changed before Publish, so that the window's session gets the launcher as the template of this
  // content.
  fixture.session.CurProject.DIRECTORIES()[0].CONTENTS()[0].setNR("resources/mb/x.desktop");
  FakePrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  Form1Docs docs;
  docs.Plug(services);
  TForm1 form(services, {"corvane"});
  Publish(form.session(), fixture.session);

  form.session().CurrentDirId = "dp";
  form.services().previewTemplate(form);
  PdfViewer* viewer = nullptr;
  // previewTemplate hands back no window, so the viewer is looked up by type among the top-level
  // widgets. The visibility test passes over one that is closed but not yet deleted.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* v = qobject_cast<PdfViewer*>(w); v && v->isVisible())
      viewer = v;
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->document()->pageCount(), 1);
  // Kept as a value because the viewer must not be used once it is closed and deleted below.
  const fs::path copy = viewer->file();
  EXPECT_NE(copy.parent_path(), fixture.work / "resources/mb") << "a copy, not the template";
  EXPECT_EQ(ReadBytes(copy), ReadBytes(fixture.work / "resources/mb/方案.pdf"));
  // Read and write for the owner and nothing for group or others, which is mode 0600. The mask
  // leaves the set-id and sticky bits out of the comparison.
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  viewer->close();
  // No event loop runs in this test body, so the deferred delete has to be delivered explicitly
  // before the copy is looked for.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(prompts.events.empty());

  form.session().CurrentDirId = "dc";
  form.services().previewTemplate(form);
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{DocText::kCannotPreview});
  SetProgramDirForTesting({});
}

TEST(TenderDocsPage, TheOpenFillsTheGridAndALinkSavesTheTendersOwnDocument)
{
  TempDir programDir, temp, sample, out;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  FakePrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  services.makeTempDir = [&temp] { return temp.path(); };
  services.showTenderDocuments = ShowTenderDocuments;
  Form1OpenServices openServices;
  openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
  // The lambda shares ownership, so the opener lives as long as any copy of the openProject
  // function does.
  auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
  services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
  TForm1 form(services, {"corvane"});

  // Before an open the command says so and the page stays hidden.
  form.act_ckzbwjExecute();
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{TenderText::kNoProject});
  EXPECT_NE(form.page_main->currentWidget(), form.tab_zbwj2);
  EXPECT_FALSE(form.act_ckzbwj->isEnabled());

  // Assigns in place, so the pointer in services stays valid while the recorded messages and
  // queued files are cleared.
  prompts = FakePrompts();
  prompts.files.push_back((sample / "HNZC2026-0158.eps").string());
  form.act_openfielExecute();
  ASSERT_TRUE(form.session().ProjectOpened);
  EXPECT_TRUE(form.act_ckzbwj->isEnabled());
  form.act_ckzbwjExecute();
  EXPECT_EQ(form.page_main->currentWidget(), form.tab_zbwj2);

  const TenderDocsPage page = EnsureTenderDocsPage(form);
  QTableWidget* grid = page.zbwj_asGrid;
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_TRUE(grid->isColumnHidden(5));
  // Visible cells are label widgets, not table items. A cell without a label gives "-", so the
  // comparison fails instead of dereferencing null. The hidden column 5 is a plain item and is
  // read through item().
  const auto text = [grid](int r, int c) {
    auto* label = qobject_cast<QLabel*>(grid->cellWidget(r, c));
    return label ? label->text().toStdString() : std::string("-");
  };
  EXPECT_EQ(text(0, 1), "<b>招标文件列表：</b>");
  EXPECT_EQ(text(1, 1), "江城市人民医院医疗设备采购项目招标文件");
  EXPECT_EQ(text(1, 3), "项目相关");
  EXPECT_EQ(text(2, 1), "<b>招标附件列表：</b>");
  EXPECT_EQ(text(3, 3), "彩色多普勒超声诊断仪");
  EXPECT_EQ(grid->item(1, 5)->text().toStdString(), "zbwj/招标文件.pdf");
  auto* link = qobject_cast<QLabel*>(grid->cellWidget(1, 4));
  ASSERT_NE(link, nullptr);
  // With external links on, Qt would hand the link to the desktop instead of emitting
  // linkActivated, and the save below would not run.
  EXPECT_FALSE(link->openExternalLinks());

  // The link saves the document, byte for byte as the tender file carries it.
  const fs::path target = out / "招标文件.pdf";
  prompts = FakePrompts();
  prompts.files.push_back(target.string());
  emit link->linkActivated(link->text());
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{TenderText::kDone});
  ASSERT_EQ(prompts.of("chooseSaveFile").size(), 1u);
  // The suggested name is the title shown in row 1 plus .pdf, not the entry name 招标文件.pdf held in
  // the hidden column.
  EXPECT_EQ(prompts.of("chooseSaveFile")[0].text, "江城市人民医院医疗设备采购项目招标文件.pdf");
  std::string entry;
  ASSERT_TRUE(ReadZipEntry(sample / "HNZC2026-0158.eps", ArchivePassword(), "zbwj/招标文件.pdf", entry).ok());
  EXPECT_EQ(ReadBytes(target), entry);

  // Column widths follow the grid.
  grid->resize(1000, 400);
  zbwj_pnl5Resize(form);
  // Computed from the viewport, which leaves out the frame and any scroll bar, so the widths are
  // compared for the space the columns really have.
  const std::array<int, 5> widths = TenderColumnWidths(grid->viewport()->width());
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(grid->columnWidth(c), widths[static_cast<std::size_t>(c)]);
  SetProgramDirForTesting({});
}

TEST(PdfViewer, ShowsThePagesAndRemovesItsCopyWhenClosed)
{
  TempDir dir;
  const fs::path copy = dir / "copy.pdf";
  WriteBytes(copy, testing::MakePdf({"Page"}, 3));
  PdfViewer* viewer = ShowPdfViewer(copy, "投标函");
  // Becomes null when the viewer is deleted, which lets the test check the deletion without
  // touching the dangling raw pointer.
  QPointer<PdfViewer> alive(viewer);
  EXPECT_EQ(viewer->document()->status(), QPdfDocument::Status::Ready);
  EXPECT_EQ(viewer->document()->pageCount(), 3);
  EXPECT_EQ(viewer->windowTitle().toStdString(), "投标文件预览 - 投标函");
  EXPECT_TRUE(viewer->isVisible());
  viewer->close();
  QTest::qWait(20); // deleted later
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_FALSE(fs::exists(copy));
}

TEST(CheckPdfFile, TableOfFiles)
{
  TempDir dir;
  WriteBytes(dir / "good.pdf", testing::MakePdf({"x"}));
  // Begins as a PDF but is cut after 200 bytes, so a check of the header alone would wrongly
  // accept it.
  WriteBytes(dir / "truncated.pdf", testing::MakePdf({"x"}).substr(0, 200));
  WriteBytes(dir / "png.pdf", "\x89PNG\r\n\x1a\n");
  WriteBytes(dir / "empty.pdf", "");
  ASSERT_TRUE(testing::EncryptPdf(dir / "good.pdf", dir / "user.pdf", "u", "o"));
  // An empty user password means the file opens without asking, so it counts as Usable although it
  // is encrypted. With user password "u" the same document gives NeedsPassword.
  ASSERT_TRUE(testing::EncryptPdf(dir / "good.pdf", dir / "owner.pdf", "", "o"));
  // missing.pdf is not written above: a file that does not exist gives NotPdf, the same result as
  // an empty one, and no exception.
  const std::pair<const char*, PdfCheck> rows[] = {
      {"good.pdf", PdfCheck::Usable},      {"truncated.pdf", PdfCheck::NotPdf}, {"png.pdf", PdfCheck::NotPdf},
      {"empty.pdf", PdfCheck::NotPdf},     {"missing.pdf", PdfCheck::NotPdf},   {"user.pdf", PdfCheck::NeedsPassword},
      {"owner.pdf", PdfCheck::Usable},
  };
  for (const auto& [name, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CheckPdfFile(dir / name), expected);
  }
}

} // namespace
} // namespace corvane
