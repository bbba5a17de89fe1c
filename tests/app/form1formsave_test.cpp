// The entry form end to end on the real main window (Qt offscreen) over the sample tender:
// edits made through the form's widgets, saved by leaving the section and by the save command,
// the project file unpacked by unzip, reopened, and the values there again.
#include "app/entryformview/entryformview.h"
#include "app/form1.h"
#include "app/form1formsave.h"
#include "app/form1open.h"
#include "app/form1save.h"

#include "core/formatting.h"
#include "core/process.h"
#include "core/programdir.h"
#include "core/settings.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using corvane::testing::FakePrompts;
using corvane::testing::TempDir;

// Drives a TForm1 over the generated sample tender and checks that what is typed or attached in an
// entry form reaches the data model, then the project file, then a second window. SetUp makes the
// sample, open() builds the window and loads the project, select() changes section through the
// tree's selection model, and items() reads posted values back. Both saves are plugged in, so
// leaving a section moves edits from the form to the model and the save command moves them on to
// the .eps file. A test may call open() again to read what the file now holds.
class FormSaveWindow : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetProgramDirForTesting(programDir_.path());
    ASSERT_TRUE(testing::MakeSampleTender(sample_.path()));
  }
  void TearDown() override
  {
    // The window is destroyed while the program directory still points at this test's temporary
    // directory, and before that setting is cleared.
    form_.reset();
    SetProgramDirForTesting({});
  }

  void open()
  {
    // Assigning the new window over the old one would build the second before destroying the
    // first; the reset keeps them from sharing temp_ and prompts_ at the same time.
    form_.reset();
    Form1Services services;
    services.prompts = &prompts_;
    services.makeTempDir = [this] { return temp_.path(); };
    services.exeVersion = [] { return std::string("1.0.0.0"); };
    services.saveProject = SaveProject;
    services.saveContentForm = SaveShownContentForm;
    // Runs when a section is shown, not here, so ProjectDir is read from the session after the
    // project is open. The changed callback raises FjdnrChange, the flag the tests read to tell an
    // edited form from an untouched one.
    services.makeBlockBody = [this](TForm1& form, QWidget* parent, const entryform::FormPlan& plan, std::size_t block,
                                    entryform::FormState& state) {
      entryformview::ViewOptions options;
      options.imagesDir = testing::BuildDir() / "src/app/corvane/images";
      options.readOnly = false;
      options.prompts = &prompts_;
      options.workDir = form.session().ProjectDir;
      options.openFile = [this](const fs::path& file) { opened_.push_back(file); };
      options.changed = [&form] { form.FjdnrChange = true; };
    return entryformview::MakeBlockBody(parent, plan, block, state, options);
    };
    Form1OpenServices openServices;
    openServices.readIdentifiers = [] { return model::PcIdentifiers{}; };
    openServices.clock = [] { return model::LocalDateTime{2026, 12, 19, 8, 0, 0}; };
    // Shared, because the lambda goes into a copyable std::function and the copies must refer to
    // one object.
    auto projectOpen = std::make_shared<Form1ProjectOpen>(openServices);
    services.openProject = [projectOpen](TForm1& form, const OpenRequest& request) { projectOpen->Run(form, request); };
    form_ = std::make_unique<TForm1>(services, std::vector<std::string>{"corvane"});
    // The path must be queued before the command runs, since the command asks for its file through
    // prompts_.
    prompts_.files.push_back(eps().string());
    form_->act_openfielExecute();
    ASSERT_TRUE(form_->session().ProjectOpened);
    // Shows the edit page, which fills the tree that find() searches.
    form_->act_tbnrExecute();
    prompts_.events.clear();
  }

  fs::path eps() const { return sample_ / "HNZC2026-0158.eps"; }

  // Depth first, a row before its children, and the first match wins. A package name can stand
  // under several sections, so pass the section's index as parent to get the right one.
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
  model::XMLDIRECTORY directory(const char* id) const
  {
    for (model::XMLDIRECTORY d : form_->session().CurProject.DIRECTORIES())
      if (d.ID() == id)
        return d;
    return {};
  }
  // Selects the section's node; a section per package: its node of the first package.
  void select(const char* id)
  {
    QModelIndex index = find(QString::fromStdString(directory(id).ZLMC()));
    ASSERT_TRUE(index.isValid()) << id;
    // A node with children is a section split by package. Package nodes appear only for ticked
    // packages, so the first package must be ticked and the tree refilled before such a section is
    // selected.
    if (form_->bjwj_mltreeModel->rowCount(index) > 0)
      index = find(QString::fromStdString(form_->session().CurProject.PACKAGES()[0].BMC()), index);
    ASSERT_TRUE(index.isValid()) << id;
    // Changing the current index runs the window's selection handling at once: the form being left
    // is saved if changed, and the new ids are in the session when this returns.
    form_->bjwj_mltree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(form_->session().CurrentDirId, id);
  }
  // Gives null when the shown form has no such widget. A pointer from here does not outlive the
  // window, so look the widget up again after open().
  template <class W> W* inForm(const QString& name) const { return form_->lcMainGroup_Root->findChild<W*>(name); }

  // The posted items of a section's first content as "kind:NRZ|NRMC".
  std::vector<std::string> items(const char* id) const
  {
    std::vector<std::string> out;
    for (model::XMLPOST post : directory(id).CONTENTS()[0].POSTDATA())
      for (model::XMLXXNR x : post.XXNRS())
        out.push_back(x.NRLB() + ":" + x.NRZ() + "|" + x.NRMC());
    return out;
  }

  // form_ is declared last and so destroyed first, while the prompts and directories it uses still
  // exist.
  TempDir programDir_, temp_, sample_;
  FakePrompts prompts_;
  std::vector<fs::path> opened_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(FormSaveWindow, EditsMadeInTheFormAreInTheProjectFileAndShowAfterReopening)
{
  open();
  const std::string untouched = directory("d01").Xml();
  TempDir outside;
  const fs::path chosen = outside / "业绩证明.pdf";
  testing::WriteBytes(chosen, "%PDF-1.4 业绩");

  // An attachment appended to the file group, then the section left: it is saved.
  select("d10");
  // Counted once d10 is shown, because formState() describes the current form. The widgets, the
  // model and the reopened form must each show one more than this.
  const int rowsBefore = static_cast<int>(form_->formState().blocks[0].entries.size());
  auto* upload = inForm<QToolButton>("detailed_upload");
  ASSERT_NE(upload, nullptr);
  prompts_.files.push_back(chosen.string());
  QTest::mouseClick(upload, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(form_->FjdnrChange);
  EXPECT_EQ(form_->lcMainGroup_Root->findChildren<QLineEdit*>("attachment").size(), rowsBefore + 1);
  select("d08");
  EXPECT_FALSE(form_->FjdnrChange);
  ASSERT_EQ(static_cast<int>(items("d10").size()), rowsBefore + 1);
  const std::string added = items("d10").back();
  // rfind with position 0 is a starts-with check: the item has kind 3 and its value is a path
  // below resources/tb/, while the chosen file's own name is kept after the bar.
  EXPECT_EQ(added.rfind("3:resources/tb/", 0), 0u) << added;
  EXPECT_NE(added.find("|业绩证明.pdf"), std::string::npos) << added;

  // A template amount of a package's section typed (the package ticked), then another section chosen.
  form_->xzbd_listb->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // Ticking does not rebuild the tree; without this call d07 would have no package node to select.
  form_->act_tbnrExecute();
  select("d07");
  const std::string pkg = form_->session().CurrentPkgId;
  auto* amount = inForm<QLineEdit>("C01");
  ASSERT_NE(amount, nullptr);
  amount->setFocus();
  // Typing replaces the old amount only if it is selected. Key events are used because setText
  // does not emit textEdited.
  amount->selectAll();
  QTest::keyClicks(amount, "9876.50");
  EXPECT_TRUE(form_->FjdnrChange);
  select("d08");

  // A text typed, then the project saved: the shown form goes in first.
  auto* memo = inForm<QPlainTextEdit>("memo");
  ASSERT_NE(memo, nullptr);
  memo->setPlainText(QString::fromUtf8("企业简介<甲&乙>"));
  EXPECT_TRUE(form_->FjdnrChange);
  form_->act_savefileExecute();
  EXPECT_FALSE(form_->FnrChanged) << (prompts_.shownTexts().empty() ? "" : prompts_.shownTexts().back());
  EXPECT_FALSE(form_->FisLocked());
  EXPECT_FALSE(form_->FjdnrChange);

  // The copy is inside the project file, read by unzip.
  TempDir unpacked;
  const RunResult unzip = RunProgram("unzip", {"-q", "-P", ArchivePassword(), eps().string(), "-d", unpacked.path().string()});
  ASSERT_EQ(unzip.exitCode, 0) << unzip.error;
  // Cuts the path out of the item: in "3:a/b|c" the bar is at 5, so substr(2, 3) gives "a/b".
  const std::string copyName = added.substr(2, added.find('|') - 2);
  EXPECT_EQ(testing::ReadBytes(unpacked / copyName), "%PDF-1.4 业绩");

  // Reopened: the values are in the model and the forms show them; what was not edited is as it was.
  open();
  EXPECT_EQ(directory("d01").Xml(), untouched);
  EXPECT_EQ(items("d10").back(), added);
  const std::vector<std::string> text = items("d08");
  ASSERT_FALSE(text.empty());
  // The model hands the value back still escaped, so it is unescaped before the comparison.
  EXPECT_EQ(XmlUnescape(text.front().substr(2, text.front().find('|') - 2)), "企业简介<甲&乙>");
  form_->act_tbnrExecute();
  std::string cell;
  // The section's posts are told apart by package in BBH; within the right one, the kind 2 item
  // holds the table, and its first row has the cell. No match leaves cell empty and fails the
  // check below.
  for (model::XMLPOST post : directory("d07").CONTENTS()[0].POSTDATA())
    if (post.BBH() == pkg)
      for (model::XMLXXNR x : post.XXNRS())
        if (x.NRLB() == "2")
          for (model::XMLCELL c : x.ROWDATA()[0])
            if (c.ID() == "col71")
              cell = c.ZDZ() + "/" + c.SJLX();
  // The typed "9876.50" is stored without its trailing zero.
  EXPECT_EQ(cell, "9876.5/A");
  select("d07");
  EXPECT_EQ(form_->formState().value(0, "C01"), "9876.5");
  select("d08");
  memo = inForm<QPlainTextEdit>("memo");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8("企业简介<甲&乙>"));
  select("d10");
  const auto shown = form_->lcMainGroup_Root->findChildren<QLineEdit*>("attachment");
  ASSERT_EQ(shown.size(), rowsBefore + 1);
  EXPECT_EQ(shown.back()->text(), QString::fromUtf8("业绩证明.pdf"));
  // Filling the widgets with saved values must not count as an edit.
  EXPECT_FALSE(form_->FjdnrChange);
}

TEST_F(FormSaveWindow, LeavingThePageSavesOnlyAChangedForm)
{
  open();
  select("d09");
  // The baseline is taken after the selection, so that only what LeavePage logs is measured.
  const int logged = form_->session().CurWorkItem.CONTENTS().Count();
  form_->LeavePage();
  EXPECT_EQ(form_->session().CurWorkItem.CONTENTS().Count(), logged) << "nothing changed, nothing saved";

  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  TempDir outside;
  const fs::path jpg = outside / "新照片.jpg";
  ASSERT_TRUE(picture.save(QString::fromStdString(jpg.string()), "JPG"));
  prompts_.files.push_back(jpg.string());
  auto* load = inForm<QToolButton>("detailed_load");
  ASSERT_NE(load, nullptr);
  QTest::mouseClick(load, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(form_->FjdnrChange) << (prompts_.shownTexts().empty() ? "" : prompts_.shownTexts().back());
  form_->LeavePage();
  EXPECT_FALSE(form_->FjdnrChange);
  // The save logs one entry per content of the section: from 3 logged, a section with two contents
  // gives 5.
  EXPECT_EQ(form_->session().CurWorkItem.CONTENTS().Count(), logged + directory("d09").CONTENTS().Count());
  const std::string first = items("d09").front();
  EXPECT_EQ(first.rfind("1:resources/tb/", 0), 0u) << first;
  EXPECT_NE(first.find("|新照片.jpg"), std::string::npos) << first;
  // The picture is copied into the project directory by the form save itself; no project save has
  // run here.
  EXPECT_TRUE(fs::is_regular_file(form_->session().ProjectDir / first.substr(2, first.find('|') - 2)));
}

} // namespace
} // namespace corvane
