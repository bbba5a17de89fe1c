// The edit page on the real main window (Qt offscreen) over the sample tender opened for real:
// the section tree and its marks, the package ticks with the bars, the pages a selection shows,
// the form's groups, the refusal during a build or save, the confirm with the check-result
// dialog, and the document page's buttons.
#include "app/form1.h"
#include "app/form1open.h"
#include "app/form1save.h"
#include "app/sectiontree.h"

#include "core/maindm.h"
#include "core/programdir.h"
#include "forms/contentjy.h"
#include "forms/maindmsources.h"
#include "forms/projecttreemodel.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QLabel>
#include <QTableView>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::TempDir;

// Runs `act` on the modal window as soon as one is up, so that a following exec() is answered
// (this program's application object is made by form1_test's environment). Gives up after
// about five seconds, so a missing dialog fails the test instead of hanging it.
void WhenModal(std::function<void(QWidget*)> act, int triesLeft = 500)
{
  QTimer::singleShot(10, [act = std::move(act), triesLeft]() mutable {
    if (QWidget* w = QApplication::activeModalWidget()) {
      act(w);
      return;
    }
    if (triesLeft > 0) {
      WhenModal(std::move(act), triesLeft - 1);
      return;
    }
    ADD_FAILURE() << "no modal window came up";
  });
}

class EditPage : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetProgramDirForTesting(programDir_.path());
    ASSERT_TRUE(testing::MakeSampleTender(sample_.path()));
  }
  void TearDown() override
  {
    form_.reset();
    SetProgramDirForTesting({});
  }

  // Opens the sample tender in a new window with the given services added.
  void open(Form1Services services = {})
  {
    services.prompts = &prompts_;
    services.makeTempDir = [this] { return temp_.path(); };
    services.exeVersion = [] { return std::string("1.0.0.0"); };
    services.saveContentForm = [this](TForm1& f, const std::string& dir, const std::string& pkg) {
      calls_.push_back("save " + dir + "/" + pkg);
      f.FjdnrChange = false;
    };
    Form1OpenServices openServices;
    openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
    openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
    auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
    services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
    form_ = std::make_unique<TForm1>(services, std::vector<std::string>{"corvane"});
    prompts_.files.push_back((sample_ / "HNZC2026-0158.eps").string());
    form_->act_openfielExecute();
    ASSERT_TRUE(form_->session().ProjectOpened);
    prompts_.events.clear();
  }

  // The row of the tree whose text is `text` (searched depth first), or an invalid index.
  QModelIndex find(const QString& text, const QModelIndex& parent = {}) const
  {
    const QStandardItemModel& model = *form_->bjwj_mltreeModel;
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const QModelIndex index = model.index(row, 0, parent);
      if (index.data().toString() == text)
        return index;
      if (QModelIndex inner = find(text, index); inner.isValid())
        return inner;
    }
    return {};
  }
  QModelIndex section(const char* id) const
  {
    return find(QString::fromStdString(testing_Directory(id).ZLMC()));
  }
  model::XMLDIRECTORY testing_Directory(const char* id) const
  {
    for (model::XMLDIRECTORY d : form_->session().CurProject.DIRECTORIES())
      if (d.ID() == id)
        return d;
    return {};
  }
  // What the person does: a click on the row.
  void click(const QModelIndex& index)
  {
    form_->bjwj_mltree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  void tick(int row, bool on)
  {
    form_->xzbd_listb->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }

  TempDir programDir_, temp_, sample_;
  FakePrompts prompts_;
  std::vector<std::string> calls_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(EditPage, TheTreeShowsTheSectionsWithTheirMarksAndTicksAddPackages)
{
  open();
  // The open recounted: of the common sections' ten entries all are made but the letter of
  // bid, a document not imported yet.
  EXPECT_EQ(form_->bjwj_prog_wcjd->text().toStdString(), "9/10 (90%)");
  EXPECT_EQ(form_->xzbd_prog_wcjd->text().toStdString(), "9/10 (90%)");
  EXPECT_EQ(form_->bjwj_lab_xmjd->text().toStdString(), "完成进度：");
  EXPECT_EQ(form_->bjwj_prog_wcjd->parentWidget(), form_->Panel7);
  form_->act_tbnrExecute();
  EXPECT_EQ(form_->page_main->currentWidget(), form_->tab_bjwj);
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tsWaiting);
  EXPECT_EQ(form_->bjwj_mltree->editTriggers(), QAbstractItemView::NoEditTriggers);

  struct Row {
    const char* id;
    int image, selected;
    bool incomplete;
  };
  const Row rows[] = {
      {"d01", 4, 5, false}, {"d02", 1, 2, false}, {"d0202", 4, 5, false},
      {"d05", 3, 5, true},  // a leaf without contents
      {"d06", 4, 5, false}, // its first content is optional
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const QModelIndex index = section(row.id);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data(ImageIndexRole).toInt(), row.image);
    EXPECT_EQ(index.data(SelectedImageIndexRole).toInt(), row.selected);
    EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(form_->bjwj_mltree->iconSize(), QSize(20, 20));
  }
  EXPECT_FALSE(section("d03").isValid()) << "no package is ticked yet";

  // Removing a posted list file marks its section once the state is computed again (after a
  // form save, an import or a tick, which recount).
  EXPECT_EQ(section("d04").data(ImageIndexRole).toInt(), 4);
  const std::string listFile = testing_Directory("d04").CONTENTS()[0].POSTDATA()[0].XXNRS()[0].NRZ();
  ASSERT_TRUE(std::filesystem::remove(form_->session().ProjectDir / listFile)) << listFile;
  form_->UpdateProgress();
  EXPECT_EQ(section("d04").data(ImageIndexRole).toInt(), 3);

  // Ticking pkg02 writes SFXY, marks the project changed and recounts; the tree shows the
  // package's nodes once the edit page is shown again.
  form_->FnrChanged = false;
  tick(1, true);
  EXPECT_EQ(form_->session().CurProject.PACKAGES()[1].SFXY(), 1);
  EXPECT_TRUE(form_->FnrChanged);
  EXPECT_TRUE(form_->FIsSelectPackage);
  EXPECT_EQ(form_->bjwj_prog_wcjd->text().toStdString(), "9/13 (69%)");
  const QString pkg02 = QString::fromStdString(form_->session().CurProject.PACKAGES()[1].BMC());
  EXPECT_FALSE(find(pkg02).isValid()) << "the tree is rebuilt by the edit page, not by the tick";
  form_->act_tbnrExecute();
  const QModelIndex node = find(pkg02, section("d0201"));
  ASSERT_TRUE(node.isValid());
  EXPECT_EQ(node.data(ImageIndexRole).toInt(), 3) << "nothing entered for pkg02 yet";
  EXPECT_EQ(section("d0201").data(ImageIndexRole).toInt(), 1);

  // Unticking the last package: 0 of 100, nothing recounted.
  tick(1, false);
  EXPECT_FALSE(form_->FIsSelectPackage);
  EXPECT_EQ(form_->session().CurProject.PACKAGES()[1].SFXY(), 0);
  EXPECT_EQ(form_->bjwj_prog_wcjd->text().toStdString(), "0/100 (0%)");
  EXPECT_EQ(form_->sectionTreeLogic().requiredCount(), 13);
}

TEST_F(EditPage, ASelectionShowsItsPageAndTheFormLeftIsSavedFirst)
{
  Form1Services services;
  std::vector<std::string>* calls = &calls_;
  services.makeBlockBody = [calls](TForm1& f, QWidget* parent, const entryform::FormPlan& plan, std::size_t block,
                                   entryform::FormState& state) -> QWidget* {
    calls->push_back("body " + state.CurrentDirId + " " + plan.blocks.at(block).caption +
                     (f.FisLocked() ? " locked" : ""));
    auto* body = new QLabel("正文", parent);
    body->setObjectName("test_body");
    return body;
  };
  open(services);
  tick(0, true); // pkg01: d03 shows
  form_->act_tbnrExecute();
  prompts_.events.clear();

  // d06: one group, built inside the wait box and the lock; the confirm is enabled.
  click(section("d06"));
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tp_form);
  EXPECT_EQ(form_->session().CurrentDirId, "d06");
  EXPECT_EQ(form_->session().CurrentPkgId, "");
  EXPECT_EQ(form_->lcMainGroupCount(), 1);
  EXPECT_EQ(calls_, (std::vector<std::string>{"body d06 补充说明 locked"}));
  EXPECT_FALSE(form_->FisLocked());
  EXPECT_EQ(prompts_.of("waitBox").size(), 1u);
  EXPECT_EQ(prompts_.of("waitBox")[0].text, "正在准备打开，请稍候...");
  EXPECT_EQ(prompts_.of("hideWait").size(), 1u);
  form_->refreshActions();
  EXPECT_TRUE(form_->act_bjwj_qrxg->isEnabled());
  EXPECT_FALSE(form_->lcMain->isHidden());
  auto* group = form_->lcMainGroup_Root->findChild<QWidget*>("lcMain_group_0");
  ASSERT_NE(group, nullptr);
  EXPECT_NE(group->findChild<QLabel*>("test_body"), nullptr);

  // The form was changed: leaving saves it under d06 before d01's form is built.
  calls_.clear();
  form_->FjdnrChange = true;
  click(section("d01"));
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], "save d06/");
  EXPECT_EQ(calls_[1], "body d01 投标人基本情况说明 locked");
  EXPECT_EQ(form_->lcMainGroupCount(), 3);

  // A selection while a save runs is refused: the tree stays on d01, the ids too.
  calls_.clear();
  form_->setFisLocked(true);
  click(section("d06"));
  EXPECT_EQ(form_->bjwj_mltree->currentIndex(), section("d01"));
  EXPECT_EQ(form_->session().CurrentDirId, "d01");
  EXPECT_TRUE(calls_.empty());
  form_->setFisLocked(false);

  // d04: the boxes of its list and source-file contents, one each; the build goes on.
  prompts_.events.clear();
  click(section("d04"));
  const auto boxes = prompts_.of("message");
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "招标文件错误！");
    EXPECT_EQ(box.caption, "错误提示");
  }
  EXPECT_EQ(form_->session().CurrentDirId, "d04");
  EXPECT_FALSE(form_->FisLocked());

  // d05 has no contents: the empty page. A node with children: the empty page, no build.
  calls_.clear();
  click(section("d05"));
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tsWaiting);
  click(section("d02"));
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tsWaiting);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(form_->session().CurrentDirId, "");

  // d03 for pkg01: the document page, its buttons disabled until their commands are plugged in.
  const QModelIndex d03 = find(QString::fromStdString(form_->session().CurProject.PACKAGES()[0].BMC()), section("d03"));
  ASSERT_TRUE(d03.isValid());
  click(d03);
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tsWord);
  EXPECT_EQ(form_->session().CurrentPkgId, "pkg01");
  for (QToolButton* b : {form_->bjwj_word_btn_yl, form_->bjwj_word_btn_xz, form_->bjwj_word_btn_sc,
                         form_->bjwj_word_btn_pdf})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  auto* label = form_->tsWord->findChild<QLabel*>("bjwj_word_btn_sc_label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "投标文件上传");

  // An empty section built directly: a visible empty form and no lock left.
  form_->BuildContentForm("", testing_Directory("d05"));
  EXPECT_EQ(form_->lcMainGroupCount(), 0);
  EXPECT_FALSE(form_->lcMain->isHidden());
  EXPECT_FALSE(form_->FisLocked());

  // Two contents with the same group number get two groups.
  model::XMLCONTENT second = testing_Directory("d06").CONTENTS().Add();
  second.setNRLB("0");
  second.setSXH("1");
  second.setNRMC("第二段");
  click(section("d01"));
  click(section("d06"));
  EXPECT_EQ(form_->lcMainGroupCount(), 2);
  EXPECT_NE(form_->lcMainGroup_Root->findChild<QWidget*>("lcMain_group_1"), nullptr);

  // The edit page again: the tree is refilled and d06 selected and built again.
  calls_.clear();
  form_->act_tbnrExecute();
  EXPECT_EQ(form_->bjwj_mltree->currentIndex(), section("d06"));
  EXPECT_EQ(form_->session().CurrentDirId, "d06");
  EXPECT_EQ(calls_.size(), 2u) << "both groups built again";

  // A refill that no longer shows the node: the empty page, no form, no section shown.
  const QString pkg01 = QString::fromStdString(form_->session().CurProject.PACKAGES()[0].BMC());
  click(find(pkg01, section("d0201")));
  ASSERT_EQ(form_->session().CurrentPkgId, "pkg01");
  ASSERT_GT(form_->lcMainGroupCount(), 0);
  tick(0, false);
  form_->act_tbnrExecute();
  EXPECT_FALSE(find(pkg01, section("d0201")).isValid());
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tsWaiting);
  EXPECT_EQ(form_->lcMainGroupCount(), 0);
  EXPECT_EQ(form_->session().CurrentDirId, "");
  EXPECT_EQ(form_->session().CurrentPkgId, "");
}

TEST_F(EditPage, TheSaveBuildsTheSelectedFormAgainOnlyWhenNoneIsShown)
{
  int bodies = 0;
  Form1Services services;
  services.saveProject = SaveProject;
  services.makeBlockBody = [&bodies](TForm1&, QWidget* parent, const entryform::FormPlan&, std::size_t,
                                     entryform::FormState&) -> QWidget* {
    ++bodies;
    return new QLabel("正文", parent);
  };
  open(services);
  form_->act_tbnrExecute();
  click(section("d06"));
  ASSERT_EQ(bodies, 1);

  form_->FnrChanged = true;
  form_->act_savefileExecute();
  EXPECT_FALSE(form_->FnrChanged) << (prompts_.shownTexts().empty() ? "" : prompts_.shownTexts().back());
  EXPECT_EQ(bodies, 1) << "the form is up: nothing is built again";

  form_->pcContent->setCurrentWidget(form_->tsWaiting); // as when the shown form went
  form_->FnrChanged = true;
  form_->act_savefileExecute();
  EXPECT_EQ(bodies, 2);
  EXPECT_EQ(form_->pcContent->currentWidget(), form_->tp_form);
  EXPECT_EQ(form_->session().CurrentDirId, "d06");
  EXPECT_FALSE(form_->FisLocked());

  // The bulk template download's return: built again although the form is up.
  form_->RebuildSelectedSection();
  EXPECT_EQ(bodies, 3);
}

TEST_F(EditPage, TheConfirmShowsTheCheckResultsModally)
{
  MainDM dm;
  MainDMSources sources(dm);
  frmJyjg().setDataSource(&sources.jyDataSource);
  std::vector<std::string> asked;
  bool findings = true;
  Form1Services services;
  services.checkBidData = [&](TForm1&, const std::string& dir, const std::string& pkg, int mode) {
    asked.push_back(dir + "/" + pkg + "/" + std::to_string(mode));
    MemTable& t = dm.jyMemTable;
    t.close();
    t.open();
    if (!findings)
      return false;
    t.append();
    t.setText("dirname", "补充说明");
    t.setText("nr", "未填写");
    t.post();
    return true;
  };
  open(services);
  form_->act_tbnrExecute();
  click(section("d06"));
  calls_.clear();

  int rowsShown = -1;
  QString cell;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<TfrmJyjg*>(w);
    if (dialog != nullptr) {
      rowsShown = dialog->grid->model()->rowCount();
      cell = dialog->grid->model()->index(0, 0).data().toString();
    }
    w->close();
  });
  form_->act_bjwj_qrxgExecute();
  EXPECT_EQ(calls_, (std::vector<std::string>{"save d06/"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"d06//2"}));
  ASSERT_EQ(prompts_.of("notice").size(), 1u);
  EXPECT_EQ(prompts_.of("notice")[0].text, "录入的内容不完整！");
  EXPECT_EQ(rowsShown, 1);
  EXPECT_EQ(cell.toStdString(), "补充说明");

  findings = false;
  prompts_.events.clear();
  form_->act_bjwj_qrxgExecute();
  ASSERT_EQ(prompts_.of("notice").size(), 1u);
  EXPECT_EQ(prompts_.of("notice")[0].text, "修改成功！");
  frmJyjg().setDataSource(nullptr);
}

TEST_F(EditPage, TheDocumentButtonsCallTheirCommandsOncePluggedIn)
{
  std::vector<std::string> commands;
  Form1Services services;
  auto record = [&commands](const char* name) {
    return [&commands, name](TForm1& f) {
      commands.push_back(std::string(name) + " " + f.session().CurrentDirId + "/" + f.session().CurrentPkgId);
    };
  };
  services.previewTemplate = record("preview");
  services.downloadTemplate = record("download");
  services.importBidDoc = record("import");
  services.viewBidDocPdf = record("pdf");
  open(services);
  tick(0, true);
  form_->act_tbnrExecute();
  const QModelIndex d03 = find(QString::fromStdString(form_->session().CurProject.PACKAGES()[0].BMC()), section("d03"));
  ASSERT_TRUE(d03.isValid());
  click(d03);
  ASSERT_EQ(form_->pcContent->currentWidget(), form_->tsWord);
  // d03's last document content (kind 10) has a Word file and no converted PDF.
  EXPECT_FALSE(form_->bjwj_word_btn_pdf->isEnabled());
  form_->SetBidDocPdfAvailable(true);
  for (QToolButton* b : {form_->bjwj_word_btn_yl, form_->bjwj_word_btn_xz, form_->bjwj_word_btn_sc,
                         form_->bjwj_word_btn_pdf}) {
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    b->click();
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"preview d03/pkg01", "download d03/pkg01", "import d03/pkg01",
                                                "pdf d03/pkg01"}));
}

} // namespace
} // namespace corvane
