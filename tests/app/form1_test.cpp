// The main window on Qt's offscreen platform, with a scripted prompt port and recording
// stand-ins for the commands it hands on.
#include "app/form1.h"

#include "app/titlebar.h"
#include "core/programdir.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <QApplication>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;

// One application object for the test program, made before the first test and destroyed
// after the last, before the program's static objects go.
class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

private:
  // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
  // rather than locals of SetUp. They are declared before app_ and therefore outlive it even if
  // TearDown never runs.
  int argc_ = 1;
  // Ten characters plus the terminating zero; a longer name needs a larger array.
  char name_[11] = "form1_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Processes events until `done` holds or five seconds have passed; returns `done()`.
bool WaitUntil(const std::function<bool()>& done)
{
  // The condition is tested before the first wait, so one that already holds costs no time. qWait
  // runs the event loop, which lets timers, queued calls and idle work proceed between checks.
  for (int i = 0; i < 500 && !done(); ++i)
    QTest::qWait(10);
  // Evaluated once more after the loop, so the predicate must be repeatable and free of side
  // effects.
  return done();
}

// What the window asked of its services, in call order. Tests that build several windows in one
// body share a single record and must clear it between rows.
struct Calls {
  std::vector<OpenRequest> opens;
  std::vector<SaveSender> saves;
  std::vector<std::pair<std::string, std::string>> writeBacks;
  std::vector<std::filesystem::path> officeTests;
};

class MainWindow : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Has to come before make(), because a newly built window already reports this directory in
    // paths().
    SetProgramDirForTesting(programDir_.path());
  }
  // The setting is global and would otherwise carry this test's directory into the next one.
  // TearDown runs before programDir_ is destroyed, so the path is dropped first.
  void TearDown() override { SetProgramDirForTesting({}); }

  // The window with every service recording into calls_. `officeResult` < 0 leaves the
  // Office self-test unconnected.
  std::unique_ptr<TForm1> make(std::vector<std::string> args = {"corvane"}, int officeResult = 0)
  {
    // The callbacks capture the fixture, so a window must not outlive it. The tests keep the
    // returned pointer in a local, which is destroyed before the fixture.
    Form1Services s;
    s.prompts = &prompts_;
    s.exeVersion = [] { return std::string("9.8.7.6"); };
    s.openProject = [this](TForm1&, const OpenRequest& r) { calls_.opens.push_back(r); };
    s.saveProject = [this](TForm1& f, SaveSender sender) {
      calls_.saves.push_back(sender);
      if (!saveFails_)
        f.FnrChanged = false; // a failed save keeps the changes marked
    };
    // Clearing FjdnrChange marks the entry form as written back, as a completed write would.
    s.saveContentForm = [this](TForm1& f, const std::string& dir, const std::string& pkg) {
      calls_.writeBacks.emplace_back(dir, pkg);
      f.FjdnrChange = false;
    };
    if (officeResult >= 0) {
      // officeResult is captured by value because make() has returned by the time the self-test
      // runs. The callback runs on another thread, so it touches nothing but officeTests.
      s.testOfficeVba = [this, officeResult](std::string& message, const std::filesystem::path& doc) {
        calls_.officeTests.push_back(doc); // read by the test only after the thread ended
        message = "test message";
        return officeResult;
      };
    }
    return std::make_unique<TForm1>(std::move(s), std::move(args));
  }

  static void WaitForOfficeTest(TForm1& form)
  {
    // A failed ASSERT leaves only this helper, not the calling test, which carries on with its own
    // checks.
    ASSERT_TRUE(WaitUntil([&] { return form.OfficeTestDone(); }));
  }

  TempDir programDir_;
  FakePrompts prompts_;
  Calls calls_;
  // Read when a save happens, not when the window is built, so it also affects windows that
  // already exist.
  bool saveFails_ = false;
};

TEST_F(MainWindow, FirstShowPreparesTheWelcomePageAndTheStartUpWork)
{
  auto form = make();
  EXPECT_EQ(form->paths().ProgramDir, programDir_.path());
  EXPECT_EQ(form->paths().ExeVersion, "9.8.7.6");
  EXPECT_EQ(form->dbNo, -1);
  EXPECT_EQ(form->dbz_dbNo, -1);
  form->show();
  EXPECT_EQ(form->page_main->currentWidget(), form->tab_sy);
  EXPECT_EQ(form->pcContent->currentWidget(), form->tsWaiting);
  EXPECT_EQ(form->tbwj_dxlGroup_tabs->currentWidget(), form->dxlGroup_Blank);
  EXPECT_EQ(form->openDialogFilter, "招标文件(.eps)|*.eps|所有文件(*.*)|*.*");
  EXPECT_TRUE(form->isWindowMaximized()) << "the first show maximises the window";
  EXPECT_EQ(form->scGPPanel2->MaxButton->glyph(), TitleGlyph::Restore);
  EXPECT_EQ(form->windowTitle().toStdString(), "投标文件制作工具");
  EXPECT_EQ(form->scGPPanel2->mtitcaption->text().toStdString(), "投标文件制作工具 (V9.8.7.6)");
  EXPECT_TRUE(form->timer_qdyx->isActive());
  EXPECT_EQ(form->timer_qdyx->interval(), 1000);
  // The top bar as laid out at show.
  EXPECT_EQ(form->scGPPanel3->height(), 110);
  EXPECT_EQ(form->bt_btn_sy->geometry(), QRect(20, 13, 88, 100));
  EXPECT_EQ(form->bt_btn_fgx1->geometry(), QRect(300, 13, 8, 80));
  EXPECT_EQ(form->bt_btn_tc->geometry(), QRect(692, 13, 88, 100));
  // Comes after the timer checks because waiting processes events, and a wait of more than a
  // second could let the one-shot start-up timer fire and stop.
  WaitForOfficeTest(*form);
  // An ASSERT, since the next line indexes the first element.
  ASSERT_EQ(calls_.officeTests.size(), 1u);
  EXPECT_EQ(calls_.officeTests[0], programDir_ / "plugs/temphjjc.doc");
}

TEST_F(MainWindow, OfficeUsableFollowsTheSelfTest)
{
  struct Row {
    const char* name;
    int result; // < 0: no self-test in this build
    bool usable;
  };
  const Row rows[] = {{"conversion worked", 0, true}, {"conversion failed", 1, false}, {"no self-test", -1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto form = make({"corvane"}, row.result);
    // Until the self-test has reported, Office counts as unusable, even in the row where the
    // conversion goes on to succeed.
    EXPECT_FALSE(form->OfficeUsable());
    form->show();
    // The row without a self-test also passes through here, so OfficeTestDone() has to become true
    // when nothing is connected; otherwise the wait would run out.
    WaitForOfficeTest(*form);
    EXPECT_EQ(form->OfficeUsable(), row.usable);
    EXPECT_TRUE(prompts_.events.empty()) << "the self-test shows nothing";
  }
}

TEST_F(MainWindow, StartUpTimerHandsOnlyAnExistingCommandLineFileToTheOpenStep)
{
  const auto project = programDir_ / "项目.eps";
  // Two bytes are enough: the open step is a recorder that never reads the file, so only its
  // existence matters. The non-ASCII name also checks that the path arrives unchanged.
  corvane::testing::WriteBytes(project, "PK");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool opened;
  };
  const Row rows[] = {
      {"no argument", {"corvane"}, false},
      {"missing file", {"corvane", (programDir_ / "missing.eps").string()}, false},
      {"existing file", {"corvane", project.string()}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_.opens.clear();
    auto form = make(row.args);
    form->show();
    // Calls the handler directly instead of waiting out the one-second interval. The timer is
    // still running at this point, so the next check shows that the handler itself stops it.
    form->timer_qdyxTimer();
    EXPECT_FALSE(form->timer_qdyx->isActive()) << "the timer runs once";
    ASSERT_EQ(calls_.opens.size(), row.opened ? 1u : 0u);
    if (row.opened) {
      EXPECT_EQ(calls_.opens[0].source, OpenSource::CommandLine);
      EXPECT_EQ(calls_.opens[0].file, project.string());
    }
    EXPECT_EQ(form->openDialogTag, 0) << "the next open shows the dialog again";
    EXPECT_TRUE(prompts_.events.empty());
    EXPECT_EQ(form->page_main->currentWidget(), form->tab_sy);
  }
}

TEST_F(MainWindow, NavigationWritesBackTheEntryFormAndShowsItsPage)
{
  struct Row {
    const char* name;
    const char* startPage;
    bool opened, changed, pendingEdits;
    // A plain function pointer, which works because the command lambdas below capture nothing.
    void (*command)(TForm1&);
    const char* expectedPage;
    std::vector<SaveSender> saves;
    size_t writeBacks;
    size_t waitHidden;
  };
  auto home = [](TForm1& f) { f.bt_btn_sy->click(); };
  auto xzbd = [](TForm1& f) { f.act_xzbdExecute(); };
  auto tbnr = [](TForm1& f) { f.act_tbnrExecute(); };
  auto tbwj = [](TForm1& f) { f.act_tbwjExecute(); };
  // A write-back takes both pending edits and the editor as the page being left. With pendingEdits
  // true, home from tab_bjwj gives one write-back, while home from tab_xzbd gives none. The
  // generate page depends on opened and changed instead: closed and changed stays on tab_xzbd
  // without saving, open and changed saves once and moves on.
  const Row rows[] = {
      {"home shows the information page", "tab_sy", false, false, false, home, "tab_xx", {}, 0, 0},
      {"home from the editor writes the form back", "tab_bjwj", true, false, true, home, "tab_xx", {}, 1, 0},
      {"home from the editor without edits", "tab_bjwj", true, false, false, home, "tab_xx", {}, 0, 0},
      {"pending edits elsewhere are not the editor's", "tab_xzbd", true, false, true, home, "tab_xx", {}, 0, 0},
      {"package page", "tab_bjwj", true, false, true, xzbd, "tab_xzbd", {}, 1, 1},
      {"editor page refills the tree", "tab_xzbd", true, false, false, tbnr, "tab_bjwj", {}, 0, 1},
      {"generate page needs an open project", "tab_xzbd", false, true, false, tbwj, "tab_xzbd", {}, 0, 0},
      {"generate page saves changes first, quietly", "tab_xzbd", true, true, false, tbwj, "tab_tbwj",
       {SaveSender::None}, 0, 0},
      {"generate page without changes", "tab_xzbd", true, false, false, tbwj, "tab_tbwj", {}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_ = {};
    prompts_.events.clear();
    auto form = make();
    form->show();
    form->session().ProjectOpened = row.opened;
    // Distinct ids, so that the write-back check below can tell whether the directory and package
    // were passed in the right order.
    form->session().CurrentDirId = "D7";
    form->session().CurrentPkgId = "P2";
    form->FnrChanged = row.changed;
    form->FjdnrChange = row.pendingEdits;
    form->FIsSelectPackage = true;
    // Puts the window on the start page without going through a navigation command. The names in
    // the table must match the pages' object names, or the lookup returns null.
    form->page_main->setCurrentWidget(form->page_main->findChild<QWidget*>(row.startPage));
    row.command(*form);
    EXPECT_EQ(form->page_main->currentWidget()->objectName().toStdString(), row.expectedPage);
    EXPECT_EQ(calls_.saves, row.saves);
    ASSERT_EQ(calls_.writeBacks.size(), row.writeBacks);
    for (const auto& wb : calls_.writeBacks)
      EXPECT_EQ(wb, (std::pair<std::string, std::string>("D7", "P2")));
    EXPECT_EQ(prompts_.of("hideWait").size(), row.waitHidden);
    // One side is wrapped in std::string so that the texts are compared, not the pointers.
    if (row.expectedPage == std::string("tab_bjwj")) {
      EXPECT_EQ(form->pcContent->currentWidget(), form->tsWaiting);
    }
    if (row.expectedPage == std::string("tab_tbwj")) {
      EXPECT_EQ(form->tbwj_dxlGroup_tabs->currentWidget(), form->dxlGroup_Blank);
    }
  }
}

TEST_F(MainWindow, ButtonsFollowTheEnablingRules)
{
  struct Row {
    const char* name;
    bool opened, locked, changed, package;
    bool dk, bc, xzbd, bjwj, dcwj;
  };
  // Each row differs from the one before in dk or bc: (true, false), then (false, true), then
  // (false, false). The wait below watches just these two, so a new row that repeats the previous
  // pair could pass on stale states. While saving, xzbd stays enabled but the editor and dcwj
  // buttons do not.
  const Row rows[] = {
      {"nothing open", false, false, false, false, true, false, false, false, false},
      {"opened and changed", true, false, true, true, false, true, true, true, true},
      {"saving", true, true, true, true, false, false, true, false, false},
  };
  // One window serves every row, so the buttons must also follow changes from one state to the
  // next.
  auto form = make();
  form->show();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form->session().ProjectOpened = row.opened;
    form->setFisLocked(row.locked);
    form->FnrChanged = row.changed;
    form->FIsSelectPackage = row.package;
    // The rules run by themselves when the program is idle.
    ASSERT_TRUE(WaitUntil([&] { return form->bt_btn_bc->isEnabled() == row.bc && form->bt_btn_dk->isEnabled() == row.dk; }));
    // The remaining buttons are read without a wait of their own, which relies on one idle pass
    // updating them all.
    EXPECT_EQ(form->bt_btn_dk->isEnabled(), row.dk);
    EXPECT_EQ(form->bt_btn_bc->isEnabled(), row.bc);
    EXPECT_EQ(form->bt_btn_xzbd->isEnabled(), row.xzbd);
    EXPECT_EQ(form->bt_btn_bjwj->isEnabled(), row.bjwj);
    EXPECT_EQ(form->bt_btn_dcwj->isEnabled(), row.dcwj);
    EXPECT_EQ(form->act_savefile->isEnabled(), row.bc);
    EXPECT_TRUE(form->bt_btn_sy->isEnabled());
    EXPECT_TRUE(form->bt_btn_tc->isEnabled());
  }
}

TEST_F(MainWindow, ClosingAsksWhenChangedAndClosesUnlessTheSaveFails)
{
  struct Row {
    const char* name;
    bool changed;
    bool saveFails;
    std::vector<PromptAnswer> answers; // one per close, in order
    std::vector<bool> closes;          // whether each close closed the window
    std::vector<SaveSender> saves;
  };
  // In the fourth row the first close asks, gets Yes and records a save, but FnrChanged stays set,
  // so close() returns false. The second close asks again, gets No and closes without another
  // save, leaving one save for two questions.
  const Row rows[] = {
      {"unchanged", false, false, {}, {true}, {}},
      {"changed, Yes", true, false, {PromptAnswer::Yes}, {true}, {SaveSender::Command}},
      {"changed, No", true, false, {PromptAnswer::No}, {true}, {}},
      {"changed, Yes, the save fails: the window stays; the next close asks again, No closes", true, true,
       {PromptAnswer::Yes, PromptAnswer::No}, {false, true}, {SaveSender::Command}},
      {"the save fails twice", true, true, {PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::No},
       {false, false, true}, {SaveSender::Command, SaveSender::Command}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_ = {};
    prompts_ = {};
    saveFails_ = row.saveFails;
    prompts_.answers.assign(row.answers.begin(), row.answers.end());
    auto form = make();
    form->show();
    form->session().ProjectOpened = true;
    form->FnrChanged = row.changed;
    QSignalSpy closed(form.get(), &TForm1::closed);
    for (size_t attempt = 0; attempt < row.closes.size(); ++attempt) {
      SCOPED_TRACE("close " + std::to_string(attempt + 1));
      EXPECT_EQ(form->close(), row.closes[attempt]);
      QTest::qWait(20); // a close carried out later would show here
      EXPECT_EQ(form->isVisible(), !row.closes[attempt]);
      // At most the last attempt of a row closes the window, so the count is zero until then and
      // one afterwards.
      EXPECT_EQ(closed.count(), row.closes[attempt] ? 1 : 0);
      if (!row.closes[attempt]) {
        EXPECT_TRUE(form->FnrChanged) << "the changes are still to be saved";
      }
      // The prompt record is not cleared between attempts, so after attempt index 1 a changed
      // project has two questions in total.
      EXPECT_EQ(prompts_.of("ask").size(), row.changed ? attempt + 1 : 0u) << "every close asks";
    }
    for (const auto& q : prompts_.of("ask")) {
      EXPECT_EQ(q.text, "投标内容已经被改动，您确定要保存吗？");
      EXPECT_EQ(q.caption, "提示");
    }
    EXPECT_EQ(calls_.saves, row.saves);
  }
  saveFails_ = false;
}

TEST_F(MainWindow, CloseDuringASaveIsCarriedOutWhenTheSaveEnds)
{
  auto form = make();
  form->show();
  form->session().ProjectOpened = true;
  form->FnrChanged = true;
  form->setFisLocked(true);
  QSignalSpy closed(form.get(), &TForm1::closed);
  EXPECT_FALSE(form->close());
  // Gives a wrongly queued close time to run before the window is checked for still being visible.
  QTest::qWait(50);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(prompts_.events.empty()) << "nothing is asked while the save runs";
  // Ending the lock is what releases the remembered close; close() is not called again. The close
  // arrives through the event loop, hence the wait that follows.
  form->setFisLocked(false);
  ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }));
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(prompts_.of("ask").size(), 1u);
  EXPECT_EQ(calls_.saves, std::vector<SaveSender>{SaveSender::Command});
}

TEST_F(MainWindow, MaximiseAndRestoreSwapTheGlyphAndTheFrame)
{
  auto form = make();
  form->show(); // maximised by the first show
  struct Step {
    bool maximized;
    TitleGlyph glyph;
    QMargins frame;
  };
  // The window starts maximised, so the first click restores it. The one-pixel frame is present
  // only in the restored state; maximised, the content reaches the edges.
  const Step steps[] = {
      {false, TitleGlyph::Maximize, QMargins(1, 1, 1, 1)},
      {true, TitleGlyph::Restore, QMargins()},
      {false, TitleGlyph::Maximize, QMargins(1, 1, 1, 1)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.maximized ? "maximised" : "restored");
    form->scGPPanel2->MaxButton->click();
    EXPECT_EQ(form->isWindowMaximized(), step.maximized);
    EXPECT_EQ(form->scGPPanel2->MaxButton->glyph(), step.glyph);
    EXPECT_EQ(form->BorderPanel->layout()->contentsMargins(), step.frame);
  }
  EXPECT_GE(form->minimumWidth(), 880);
  EXPECT_GE(form->minimumHeight(), 450);
}

TEST_F(MainWindow, CaptionDoubleClickTogglesAndDraggingAMaximisedWindowRestoresItUnderThePointer)
{
  auto form = make();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::qWait(300); // the maximise settles
  ASSERT_TRUE(form->isWindowMaximized());
  QWidget* caption = form->scGPPanel2->mtitcaption;

  QTest::mouseDClick(caption, Qt::LeftButton, {}, QPoint(caption->width() / 2, 10));
  EXPECT_FALSE(form->isWindowMaximized());
  EXPECT_EQ(form->scGPPanel2->MaxButton->glyph(), TitleGlyph::Maximize);
  QTest::qWait(300);
  // Taken while the window is restored and settled; the drag at the end must bring back exactly
  // this size.
  const QSize normalSize = form->size();
  QTest::mouseDClick(caption, Qt::LeftButton, {}, QPoint(caption->width() / 2, 10));
  EXPECT_TRUE(form->isWindowMaximized());
  QTest::qWait(300);

  // Press on the caption of the maximised window and drag it down and to the right.
  const QPoint press(caption->width() * 3 / 4, 10);
  QTest::mousePress(caption, Qt::LeftButton, {}, press);
  // mapToGlobal depends on where the window is now. The drag moves and resizes it, so the same
  // local point would map to a different screen position afterwards.
  const QPoint pointer = caption->mapToGlobal(press + QPoint(40, 60)); // before anything moves
  QTest::mouseMove(caption, press + QPoint(40, 60));
  EXPECT_FALSE(form->isWindowMaximized()) << "the drag restores the window";
  EXPECT_EQ(form->scGPPanel2->MaxButton->glyph(), TitleGlyph::Maximize);
  QTest::mouseRelease(caption, Qt::LeftButton, {}, press + QPoint(40, 60));
  const QRect restored = form->frameGeometry();
  EXPECT_EQ(restored.size(), normalSize) << "restored to its size before maximising";
  // Only the bottom edge gets 40 pixels of slack. Horizontally the pointer must lie within the
  // restored frame, although the press was three quarters across the much wider maximised caption.
  EXPECT_TRUE(restored.adjusted(0, 0, 0, 40).contains(pointer))
      << "the restored window stays under the pointer";
}

TEST_F(MainWindow, TitleBarShowsWhetherTheWindowIsActive)
{
  auto form = make();
  form->show();
  QWidget other;
  other.show();
  struct Step {
    const char* name;
    QWidget* activate;
    int closeAlpha, otherAlpha;
    const char* caption;
  };
  // The last step repeats the first to show that the dimming is undone when the window becomes
  // active again. The close button has its own alpha; the minimise and maximise buttons share the
  // other.
  const Step steps[] = {
      {"active", form.get(), 255, 190, "#ffffff"},
      {"another window active", &other, 150, 120, "#c0c0c0"},
      {"active again", form.get(), 255, 190, "#ffffff"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.activate->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(step.activate));
    // Lets the title bar handle the activation change before its colours are read.
    QTest::qWait(20);
    EXPECT_EQ(form->scGPPanel2->CloseButton->glyphAlpha(), step.closeAlpha);
    EXPECT_EQ(form->scGPPanel2->MinButton->glyphAlpha(), step.otherAlpha);
    EXPECT_EQ(form->scGPPanel2->MaxButton->glyphAlpha(), step.otherAlpha);
    // Looks for the colour anywhere in the style sheet, so other style rules may change without
    // breaking the test.
    EXPECT_NE(form->scGPPanel2->mtitcaption->styleSheet().indexOf(step.caption), -1);
  }
}

} // namespace
} // namespace corvane
