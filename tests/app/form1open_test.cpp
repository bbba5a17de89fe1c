// The open command on the real main window (Qt offscreen): the sample tender made by
// make-sample, opened through the window's adapter, fills the pages it shows.
#include "app/form1.h"
#include "app/form1open.h"
#include "app/projectopen.h"

#include "core/programdir.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include "app/elidedlabel.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

// Opens the sample tender through TForm1's own open command and checks what the information and
// package pages then show. Fake prompts supply the file path, fixed identifiers and a fixed clock
// replace the machine's, and Form1ProjectOpen is plugged in as the openProject service. The first
// test compares widget texts in a window that is never shown; the others use ShownWindow to lay
// the page out at given sizes and measure its labels with ShownInsideTheWindow and WholeOrElided.
// The last one skips the open and hands its own texts to ShowInformation. The program directory is
// set before a window is built and cleared at the end.
extern char** environ;

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;

TEST(Form1ProjectOpen, TheSampleFillsTheInformationAndPackagePages)
{
  // Declared before the prompts, services and window, so the directories are removed after the
  // window is gone.
  TempDir programDir, temp, sample;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  FakePrompts prompts;
  Form1Services services;
  services.prompts = &prompts;
  services.makeTempDir = [&temp] { return temp.path(); };
  services.exeVersion = [] { return std::string("1.0.0.0"); };
  Form1OpenServices openServices;
  openServices.readIdentifiers = [] { return model::PcIdentifiers{}; }; // no network in tests
  openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
  auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
  services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
  TForm1 form(services, {"corvane"});

  // Queued first, because the command takes its file path from the prompts.
  prompts.files.push_back((sample / "HNZC2026-0158.eps").string());
  form.act_openfielExecute();

  // A failed open stops the test here, with the last text shown to the user as the reason; the
  // checks below need a loaded project.
  ASSERT_TRUE(form.session().ProjectOpened) << (prompts.shownTexts().empty() ? "" : prompts.shownTexts().back());
  EXPECT_EQ(form.page_main->currentWidget(), form.tab_xx);
  EXPECT_TRUE(form.bt_btn_sy->isChecked());
  // Once a project is loaded the open command is no longer offered.
  EXPECT_FALSE(form.act_openfiel->isEnabled());
  EXPECT_FALSE(form.FisLocked());
  EXPECT_EQ(form.xx_top_lab_xmmc->text().toStdString(), "江城市人民医院医疗设备采购项目");
  // Looked up by object name below the panel, so the check also covers that the list really sits
  // on that panel.
  auto* list = form.xzbd_pnl4->findChild<QTreeWidget*>("xzbd_listb");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "01[彩色多普勒超声诊断仪]");
  EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
  auto* hint = form.xzbd_pnl4->findChild<QLabel*>("dxLayoutGroup113");
  ASSERT_NE(hint, nullptr);
  // The window is never shown in this test, so isVisible() would be false for any widget;
  // isHidden() tells whether the hint itself was hidden.
  EXPECT_FALSE(hint->isHidden());
  auto* number = form.dxLayoutGroup8->findChild<QLabel*>("xx_xmbh");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text().toStdString(), form.session().CurProject.ZBBH());
  auto* header = form.dxLayoutControl1->findChild<QLabel*>("cxlab_gys"); // the row across the page
  ASSERT_NE(header, nullptr);
  // The window puts the caption in front of the model's value, so the expected text is built the
  // same way.
  EXPECT_EQ(header->text().toStdString(), "供应商：" + form.session().CurProject.GYSMC());
  auto* method = form.xzbd_pnl4->findChild<QLabel*>("xzbd_cgfs");
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->text().toStdString(), form.session().CurProject.CGFS());
  SetProgramDirForTesting({});
}

// ---- the information page as a shown window lays it out --------------------------------------

// What a label draws: its elided form for an ElidedLabel, else its text.
QString ShownText(const QLabel* label)
{
  // text() of an ElidedLabel keeps the whole text even when less is drawn, so what is on screen
  // must be asked for separately.
  if (const auto* elided = qobject_cast<const ElidedLabel*>(label))
    return elided->shownText();
  return label->text();
}

// The label is on screen, with a size, and no ancestor up to the window cuts any of it off.
::testing::AssertionResult ShownInsideTheWindow(const QWidget* widget, const QWidget* window)
{
  const std::string name = widget->objectName().toStdString();
  if (!widget->isVisible())
    return ::testing::AssertionFailure() << name << " is not visible";
  if (widget->width() <= 0 || widget->height() <= 0)
    return ::testing::AssertionFailure() << name << " has no size";
  // Climbs one parent at a time, since any ancestor on the way can clip the label, not just the
  // nearest one.
  for (const QWidget* p = widget; p != window; p = p->parentWidget()) {
    const QWidget* parent = p->parentWidget();
    // The top was reached without meeting the window, so the label belongs to some other widget
    // tree.
    if (parent == nullptr)
      return ::testing::AssertionFailure() << name << " is not in the window";
    // The label's own rectangle in this ancestor's coordinates: a label 200 wide at x 700 ends at
    // 900 and fails in a parent 800 wide. mapTo requires an ancestor, which the climb guarantees.
    const QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
    if (!parent->rect().contains(inParent))
      return ::testing::AssertionFailure()
             << name << " reaches out of " << parent->objectName().toStdString() << ": (" << inParent.x() << ","
             << inParent.y() << " " << inParent.width() << "x" << inParent.height() << ") in " << parent->width()
             << "x" << parent->height();
  }
  return ::testing::AssertionSuccess();
}

// The label shows its whole text, which fits, or an elided form that fits, with the whole text
// as its tool tip: never a text cut in the middle of a character.
::testing::AssertionResult WholeOrElided(const QLabel* label, const std::string& whole)
{
  const std::string name = label->objectName().toStdString();
  const QString shown = ShownText(label);
  // The contents rectangle leaves out frame and margins, so this is the width the text can really
  // use.
  const int room = label->contentsRect().width();
  const int needed = label->fontMetrics().horizontalAdvance(shown);
  // The label must hold the full text even when it draws a shortened one; otherwise it could not
  // show it whole again after growing.
  if (label->text().toStdString() != whole)
    return ::testing::AssertionFailure() << name << " holds \"" << label->text().toStdString() << "\"";
  // Compared for the text as drawn, so an elided form must fit too. Needing 120 pixels with 100
  // available fails; needing exactly 100 passes.
  if (needed > room)
    return ::testing::AssertionFailure() << name << " needs " << needed << " pixels and has " << room
                                         << ": it is cut off";
  if (shown == label->text())
    return ::testing::AssertionSuccess();
  if (!shown.endsWith(QStringLiteral("…")))
    return ::testing::AssertionFailure() << name << " shows \"" << shown.toStdString() << "\", neither whole nor elided";
  if (label->toolTip().toStdString() != whole)
    return ::testing::AssertionFailure() << name << " is elided without the whole text as tool tip";
  return ::testing::AssertionSuccess();
}

// The main window with the real open, shown restored at `size`.
struct ShownWindow {
  // temp and prompts come before form, so they outlive the window whose services point at them.
  // Those pointers also mean the struct must stay where it was built.
  TempDir temp;
  FakePrompts prompts;
  std::unique_ptr<TForm1> form;

  explicit ShownWindow(QSize size)
  {
    Form1Services services;
    services.prompts = &prompts;
    services.makeTempDir = [this] { return temp.path(); };
    services.exeVersion = [] { return std::string("1.0.0.0"); };
    Form1OpenServices openServices;
    openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
    openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
    auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
    services.openProject = [projectOpen](TForm1& f, const OpenRequest& request) { projectOpen->Run(f, request); };
    form = std::make_unique<TForm1>(services, std::vector<std::string>{"corvane"});
    form->show();
    // The size is set after leaving the maximised state, because a maximised window takes its size
    // from the screen.
    form->toggleMaximized(); // the first show maximised it
    form->setGeometry(QRect(QPoint(0, 0), size));
    // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->size() == size; }, 3000));
    // A late resize would lay the pages out again and could hide a label that the open itself had
    // left in the wrong place.
    QTest::qWait(300); // the maximise of the first show has settled
  }
};

TEST(Form1ProjectOpen, AfterTheOpenEveryInformationLabelIsShownInsideTheWindow)
{
  TempDir programDir, sample;
  SetProgramDirForTesting(programDir.path());
  ASSERT_TRUE(testing::MakeSampleTender(sample.path()));
  struct Row {
    const char* name;
    QSize size;
    const char* pageBefore; // the page shown when the open starts
  };
  // Two sizes times three starting pages. The starting page matters because the information page
  // may or may not have been laid out before the open fills it. Each row gets a new window over
  // the same sample.
  const Row rows[] = {
      {"1280x800 from the welcome page", {1280, 800}, "tab_sy"},
      {"1280x800 from the information page", {1280, 800}, "tab_xx"},
      {"1280x800 from the package page", {1280, 800}, "tab_xzbd"},
      {"1600x900 from the welcome page", {1600, 900}, "tab_sy"},
      {"1600x900 from the information page", {1600, 900}, "tab_xx"},
      {"1600x900 from the package page", {1600, 900}, "tab_xzbd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShownWindow shown(row.size);
    TForm1& form = *shown.form;
    // The button brings up the information page in its state without a project, with the empty
    // hint in place; the check after the open expects that hint gone.
    if (row.pageBefore == std::string("tab_xx"))
      form.bt_btn_sy->click(); // "请先打开招标文件"
    else
      form.page_main->setCurrentWidget(form.page_main->findChild<QWidget*>(row.pageBefore));
    QTest::qWait(50);

    shown.prompts.files.push_back((sample / "HNZC2026-0158.eps").string());
    form.act_openfielExecute();
    ASSERT_TRUE(form.session().ProjectOpened);
    QTest::qWait(50); // what the open left for the event loop, and no resize

    ASSERT_EQ(form.page_main->currentWidget(), form.tab_xx);
    EXPECT_FALSE(form.xx_lab_empty->isVisible());
    const model::XMLPROJECT& project = form.session().CurProject;
    // Label names with the text each must hold, taken from the loaded project so that the sample's
    // wording is not repeated here.
    const std::pair<const char*, std::string> texts[] = {
        {"xx_top_lab_xmmc", project.XMMC()},
        {"cxlab_gys", "供应商：" + project.GYSMC()},
        {"cxlab_xmbh", "招标项目编号：" + project.ZBBH()},
        {"cxlab_xmmc", "招标项目名称：" + project.XMMC()},
        {"xx_xmbh", project.ZBBH()},
        {"xx_kbsj", project.KBSJ()},
        {"xx_zbjg", project.DLJGMC()},
        {"xx_kbdd", project.KBDD()},
    };
    for (const auto& [name, text] : texts) {
      SCOPED_TRACE(name);
      auto* label = form.tab_xx->findChild<QLabel*>(name);
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(ShownInsideTheWindow(label, &form));
      EXPECT_TRUE(WholeOrElided(label, text));
    }
    for (auto* caption : form.dxLayoutControl1->findChildren<QLabel*>()) {
      // Captions are picked by their name's ending, so one added later is checked without a change
      // here.
      if (caption->objectName().endsWith("_caption")) {
        SCOPED_TRACE(caption->objectName().toStdString());
        EXPECT_TRUE(ShownInsideTheWindow(caption, &form));
      }
    }
  }
  SetProgramDirForTesting({});
}

TEST(Form1ProjectOpen, TextsTooLongForTheirRoomAreElidedWithTheWholeTextAsToolTip)
{
  TempDir programDir;
  SetProgramDirForTesting(programDir.path());
  ShownWindow shown({1280, 800});
  TForm1& form = *shown.form;
  form.bt_btn_sy->click();
  const std::string name(60, 'X');
  // 7 characters, 60 X and 8 characters make 75; the title below gets it twice, 150 characters.
  const std::string longName = "江城市人民医院" + name + "医疗设备采购项目";
  // Filled by hand, so no tender has to be opened and the texts can be longer than the sample's.
  ProjectInfo info;
  info.cxlab_gys = "供应商：江城康达医疗器械有限公司第" + std::string(30, '9') + "分公司";
  info.cxlab_xmbh = "招标项目编号：HNZC2026-0158";
  info.cxlab_xmmc = "招标项目名称：" + longName;
  info.xx_top_lab_xmmc = longName + longName; // wider than the title strip
  info.xx_xmbh = "HNZC2026-0158";
  info.xx_kbsj = "20261215093000";
  info.xx_zbjg = "江城市政府采购中心";
  info.xx_kbdd = "江城市公共资源交易中心" + std::string(80, 'K') + "开标三室"; // wider than its column
  form.ShowInformation(info);
  QTest::qWait(50);

  struct Step {
    const char* name;
    QSize size;
  };
  // The same window goes through the sizes and the texts are set only once, so each label has to
  // work out its elision again on a resize, both growing and shrinking.
  const Step steps[] = {{"1280x800", {1280, 800}}, {"1600x900", {1600, 900}}, {"the smallest window", {880, 450}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    form.resize(step.size);
    // The resize is waited for and the layout given a moment, since widths measured earlier would
    // belong to the previous size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == step.size; }, 3000));
    QTest::qWait(20);
    const std::pair<QLabel*, std::string> labels[] = {
        {form.xx_top_lab_xmmc, info.xx_top_lab_xmmc}, {form.cxlab_gys, info.cxlab_gys},
        {form.cxlab_xmbh, info.cxlab_xmbh},           {form.cxlab_xmmc, info.cxlab_xmmc},
        {form.xx_kbdd, info.xx_kbdd},
    };
    for (const auto& [label, text] : labels) {
      SCOPED_TRACE(label->objectName().toStdString());
      EXPECT_TRUE(ShownInsideTheWindow(label, &form));
      EXPECT_TRUE(WholeOrElided(label, text));
    }
    // The row is too narrow for all three at every size: the name is the one elided.
    EXPECT_TRUE(form.cxlab_xmmc->isElided());
    // This member is held as a plain QLabel, hence the cast before asking whether it is elided.
    EXPECT_TRUE(qobject_cast<ElidedLabel*>(form.xx_top_lab_xmmc)->isElided());
    EXPECT_TRUE(form.xx_kbdd->isElided());
  }
  // A text that fits again is shown whole, without a tool tip.
  info.cxlab_xmmc = "招标项目名称：短名称";
  // The window still has the smallest size from the last step. No events are processed before the
  // checks, so the label must update as soon as its text is set.
  form.ShowInformation(info);
  EXPECT_FALSE(form.cxlab_xmmc->isElided());
  EXPECT_TRUE(form.cxlab_xmmc->toolTip().isEmpty());
  EXPECT_TRUE(WholeOrElided(form.cxlab_xmmc, info.cxlab_xmmc));
  SetProgramDirForTesting({});
}

} // namespace
} // namespace corvane
