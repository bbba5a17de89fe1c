// The entry form's handlers through its widgets (Qt offscreen): the bar and toolbar buttons,
// the rows drawn again after an append, delete or move, the selection by click, the opens, the
// currency range and the mask that keeps the focus while incomplete, and the window told of
// every change.

#include "app/entryformview/entryformview.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fakeprompts.h"
#include "support/qtwidgetsapp.h"
#include "support/testdirs.h"

namespace corvane::entryformview {
namespace {

namespace fs = std::filesystem;
using entryform::FormState;

// A test first adds its contents, then calls Show() once, then works through the widgets. The
// bodies in bodies_ stay the same while their rows are drawn again, so a child found before an
// append, delete or move has to be looked up anew afterwards.
class EditableForm : public ::testing::Test {
protected:
  model::XMLCONTENT Content(const std::string& kind)
  {
    model::XMLCONTENT c = dir_.CONTENTS().Add();
    c.setNRLB(kind);
    c.setNRMC("内容");
    c.setSXH(std::to_string(dir_.CONTENTS().Count()));
    return c;
  }
  // Has to be called before Show(), since the plan is made there from the columns present at that
  // moment.
  void Column(const model::XMLCONTENT& c, const std::string& zdmc, const std::string& kind, const std::string& cd,
              int xsw)
  {
    model::XMLCOLUMN col = c.GRID().Add();
    col.setID("id" + zdmc);
    col.setZDMC(zdmc);
    col.setSJLX(kind);
    col.setCD(cd);
    col.setXSW(xsw);
    col.setZDSM("名称");
  }

  // Builds the plan from the contents added so far and makes an editable body for each block. The
  // callbacks only record what they are told, so no dialog opens and no outside program is
  // started.
  void Show()
  {
    state_.plan = entryform::BuildFormPlan(project_, dir_, "", work_.path());
    ViewOptions options;
    options.imagesDir = testing::BuildDir() / "src/app/corvane/images";
    options.readOnly = false;
    options.prompts = &prompts_;
    options.workDir = work_.path();
    options.refused = [this](const QString& text) { refusals_.push_back(text.toStdString()); };
    options.openFile = [this](const fs::path& file) { opened_.push_back(file); };
    options.changed = [this] { ++changes_; };
    auto* column = new QVBoxLayout(window_.get());
    for (std::size_t i = 0; i < state_.plan.blocks.size(); ++i) {
      bodies_.push_back(MakeBlockBody(window_.get(), state_.plan, i, state_, options));
      column->addWidget(bodies_.back());
    }
    window_->resize(1000, 700);
    window_->show();
  }

  // Writes the file to a folder outside the work folder. A path that is opened later and lies
  // inside the work folder therefore proves that the form made its own copy.
  fs::path Source(const std::string& name, const std::string& bytes = "%PDF")
  {
    const fs::path file = outside_.path() / name;
    testing::WriteBytes(file, bytes);
    return file;
  }

  template <class W> W* Find(std::size_t block, const QString& name) const { return bodies_.at(block)->findChild<W*>(name); }
  template <class W> QList<W*> All(std::size_t block, const QString& name) const
  {
    return bodies_.at(block)->findChildren<W*>(name);
  }

  // Clicks a button and lets the body be drawn again.
  static void Click(QToolButton* button)
  {
    // A failed assertion leaves only this helper, not the test that called it, but it does keep
    // the click from using a null button.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
  }

  model::XMLPROJECT project_ = model::ParseRoot<model::XMLPROJECT>("<PROJECT><DIRECTORIES/></PROJECT>");
  model::XMLDIRECTORY dir_ = project_.DIRECTORIES().Add();
  testing::TempDir work_, outside_;
  testing::FakePrompts prompts_;
  FormState state_;
  // The state and the prompts are declared above it and so are destroyed after it, which keeps
  // them alive for the widgets that use them.
  std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
  std::vector<QWidget*> bodies_;
  std::vector<std::string> refusals_;
  std::vector<fs::path> opened_;
  int changes_ = 0;
};

TEST_F(EditableForm, BarButtonsAppendRowsThatTheirDeleteButtonsTakeAway)
{
  model::XMLCONTENT text = Content("0");
  text.setZJWZ("1");
  text.setZJFJ("1");
  // At most two appends. The content's own text does not count, so a new text and an attachment,
  // three entries in all, just reach the limit.
  text.setZJNRS("2");
  Show();
  Click(Find<QToolButton>(0, "detailed_text"));
  ASSERT_EQ(All<QPlainTextEdit>(0, "memo").size(), 2);
  EXPECT_EQ(changes_, 0); // an empty new text is no change yet
  QTest::keyClicks(All<QPlainTextEdit>(0, "memo").at(1), "new");
  EXPECT_GT(changes_, 0);
  EXPECT_EQ(state_.blocks[0].entries[1].text, "new");

  // The answer to the file question has to be queued before the click, because the button's
  // handler asks for it at once.
  prompts_.files.push_back(Source("附件.pdf").string());
  Click(Find<QToolButton>(0, "detailed_upload"));
  ASSERT_EQ(All<QLineEdit>(0, "attachment").size(), 1);
  EXPECT_EQ(All<QLineEdit>(0, "attachment").at(0)->text(), QString::fromUtf8("附件.pdf"));
  // The third append is refused by the limit.
  Click(Find<QToolButton>(0, "detailed_text"));
  EXPECT_EQ(prompts_.shownTexts().back(), "本节点最多允许追加个数为2，不能在追加!");
  EXPECT_EQ(All<QPlainTextEdit>(0, "memo").size(), 2);

  // The id is read now because the entry is gone after the delete. The row's object name is made
  // from it, which lets the test check that this very row has vanished.
  const int textRow = state_.blocks[0].entries[1].id;
  Click(Find<QWidget>(0, QString("row_%1").arg(textRow))->findChild<QToolButton*>("detailed_delete"));
  EXPECT_EQ(All<QPlainTextEdit>(0, "memo").size(), 1);
  EXPECT_EQ(Find<QWidget>(0, QString("row_%1").arg(textRow)), nullptr);
  // The delete gave its place back: with the attachment alone the count is one, so a further text
  // is accepted.
  Click(Find<QToolButton>(0, "detailed_text"));
  EXPECT_EQ(All<QPlainTextEdit>(0, "memo").size(), 2);
}

TEST_F(EditableForm, FileRowsMoveWithTheirArrowsAndOpenTheirCopy)
{
  Content("3");
  model::XMLCONTENT pictures = Content("1");
  Show();
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    prompts_.files.push_back(Source(name).string());
    Click(Find<QToolButton>(0, "detailed_upload"));
  }
  // Reads the names from the widgets at each call, so it reports the order on screen after a
  // redraw and not the one in the state.
  auto names = [this] {
    std::vector<std::string> out;
    for (QLineEdit* e : All<QLineEdit>(0, "attachment"))
      out.push_back(e->text().toStdString());
    return out;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  // The id stays with the entry when it moves. b.pdf is still found under the same row name after
  // it has become the first row.
  const int second = state_.blocks[0].entries[1].id;
  Click(Find<QWidget>(0, QString("row_%1").arg(second))->findChild<QWidget*>("up")->findChild<QToolButton*>());
  EXPECT_EQ(names(), (std::vector<std::string>{"b.pdf", "a.pdf", "c.pdf"}));
  QWidget* first = Find<QWidget>(0, QString("row_%1").arg(second));
  EXPECT_FALSE(first->findChild<QWidget*>("up")->isVisibleTo(bodies_[0]));
  EXPECT_TRUE(first->findChild<QWidget*>("down")->isVisibleTo(bodies_[0]));
  // The entry now in second place is a.pdf, which had no up arrow while it was first; the arrows
  // are worked out again after a move.
  EXPECT_TRUE(Find<QWidget>(0, QString("row_%1").arg(state_.blocks[0].entries[1].id))
                  ->findChild<QWidget*>("up")
                  ->isVisibleTo(bodies_[0]));

  // The main picture: a double click on the empty one opens nothing; replaced, it opens its copy.
  auto* image = Find<ImageBox>(1, "image");
  QTest::mouseDClick(image, Qt::LeftButton);
  EXPECT_TRUE(opened_.empty());
  // A file that is no picture is refused with a message; the next choice is a real JPEG, and only
  // that one fills the box.
  prompts_.files.push_back(Source("照片.jpg", "not decoded").string());
  Click(Find<QToolButton>(1, "detailed_load"));
  EXPECT_EQ(prompts_.shownTexts().back(), "追加失败，图片文件无法读取！");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const fs::path jpg = outside_.path() / "红.jpg";
  ASSERT_TRUE(picture.save(QString::fromStdString(jpg.string()), "JPG"));
  prompts_.files.push_back(jpg.string());
  Click(Find<QToolButton>(1, "detailed_load"));
  // Looked up again because the row was redrawn after the picture was replaced; the earlier
  // pointer must not be used.
  image = Find<ImageBox>(1, "image");
  EXPECT_TRUE(image->hasPicture());
  QTest::mouseDClick(image, Qt::LeftButton);
  ASSERT_EQ(opened_.size(), 1u);
  // The expected folder is made canonical because a temporary folder can be reached through a
  // symbolic link, and the paths would then differ in spelling only.
  EXPECT_EQ(opened_[0].parent_path(), fs::weakly_canonical(work_.path() / "resources/tb"));
}

TEST_F(EditableForm, TheToolbarDeletesTheEntryClickedLast)
{
  model::XMLCONTENT form = Content("2");
  form.setBGFS("1");
  form.setNR("{C01}");
  Column(form, "C01", "C", "20", 0);
  form.setZJWZ("1");
  form.setZJFJ("1");
  Show();
  // The toolbar's entries are QActions, which Click() does not take, so they are found and
  // triggered directly. As there, the events are run afterwards so that the rows are up to date.
  auto trigger = [this](const char* name) {
    QAction* act = Find<QAction>(0, name);
    ASSERT_NE(act, nullptr) << name;
    ASSERT_TRUE(act->isEnabled());
    act->trigger();
    QApplication::processEvents();
  };
  trigger("tool_text");
  trigger("tool_text");
  ASSERT_EQ(All<QPlainTextEdit>(0, "memo").size(), 2);
  // Appending does not select: with two new texts but no click yet, the delete asks for a choice
  // and removes nothing.
  trigger("tool_delete");
  EXPECT_EQ(prompts_.shownTexts().back(), "请先选择需要删除的内容！");
  QPlainTextEdit* second = All<QPlainTextEdit>(0, "memo").at(1);
  // The click goes to the viewport, since that is the child which receives the mouse in a
  // scrolling editor.
  QTest::mouseClick(second->viewport(), Qt::LeftButton);
  EXPECT_EQ(state_.selnrFlowNo, state_.blocks[0].entries[1].id);
  trigger("tool_delete");
  EXPECT_EQ(All<QPlainTextEdit>(0, "memo").size(), 1);
  // -1 stands for no selection. It has to be reset with the delete, or the next delete would refer
  // to an entry that no longer exists.
  EXPECT_EQ(state_.selnrFlowNo, -1);
  EXPECT_GT(changes_, 0);
  // The toolbar's attachment has an open button that opens its copy.
  prompts_.files.push_back(Source("说明.doc").string());
  trigger("tool_upload");
  QToolButton* open = Find<QToolButton>(0, "openAttachment");
  ASSERT_NE(open, nullptr);
  Click(open);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].extension(), ".doc");
}

TEST_F(EditableForm, CurrencyOutOfRangeIsClearedAndAnIncompleteMaskKeepsTheFocus)
{
  model::XMLCONTENT form = Content("2");
  form.setBGFS("1");
  form.setNR("{C01}{C02}{C03}");
  Column(form, "C01", "A", "5", 2); // at most 999.99
  Column(form, "C02", "N", "10", 2);
  Column(form, "C03", "C", "20", 0);
  Show();
  QApplication::setActiveWindow(window_.get());
  auto* amount = Find<CurrencyEdit>(0, "C01");
  ASSERT_NE(amount, nullptr);
  amount->setFocus();
  // 1, 10 and 100 are within the range; the fourth key makes 1000, which is over 999.99, so the
  // whole field is emptied and one refusal is given.
  QTest::keyClicks(amount, "1000");
  EXPECT_EQ(refusals_, std::vector<std::string>{"所填的值超出范围！"});
  EXPECT_EQ(amount->value(), "");
  EXPECT_EQ(state_.value(0, "C01"), "");
  EXPECT_TRUE(amount->hasFocus());
  // No click or setFocus() in between: the cleared field kept the focus, so a new amount can be
  // typed straight away.
  QTest::keyClicks(amount, "999");
  EXPECT_EQ(state_.value(0, "C01"), "999");

  auto* mask = Find<QLineEdit>(0, "C02");
  auto* text = Find<QLineEdit>(0, "C03");
  mask->setFocus();
  // "1." is a number begun but not finished, so the mask lets it be typed but not be left.
  QTest::keyClicks(mask, "1.");
  text->setFocus();
  // The focus is checked only after the events have run, so that its return to the unfinished
  // field has taken place.
  QApplication::processEvents();
  EXPECT_TRUE(mask->hasFocus());
  EXPECT_TRUE(mask->property("incomplete").toBool());
  // The 5 goes behind the point that is already there and gives 1.5. The field is then complete,
  // and the same move to the text editor succeeds.
  QTest::keyClicks(mask, "5");
  text->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(text->hasFocus());
  EXPECT_FALSE(mask->property("incomplete").toBool());
  EXPECT_EQ(state_.value(0, "C02"), "1.5");
}

} // namespace
} // namespace corvane::entryformview
