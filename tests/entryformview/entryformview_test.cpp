// The entry form's widgets on the offscreen platform: the sample's sections drawn and bound to
// the form state, the currency editor's two faces, the length guards, the masks, the arrows of
// file rows, undecodable pictures, failed contents and the drawn button pictures.

#include "app/entryformview/entryformview.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/qtwidgetsapp.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

namespace corvane::entryformview {
namespace {

using entryform::FormPlan;
using entryform::FormState;

// The button pictures come from the build tree, not the source tree, so they have to be built
// there before these tests run.
std::filesystem::path ImagesDir() { return testing::BuildDir() / "src/app/corvane/images"; }

// Goes through the directories project.DIRECTORIES() yields and returns the first whose ID
// matches. An unknown id gives a default-constructed XMLDIRECTORY instead of a failure, so a
// mistyped id only shows in the later checks on the form.
model::XMLDIRECTORY FindDirectory(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLDIRECTORY d : project.DIRECTORIES()) {
    if (d.ID() == id)
      return d;
  }
  return {};
}

// One section's form: its state and a window holding every block's body.
struct Shown {
  // Declared before the window on purpose: members are destroyed in reverse order, so the widgets,
  // which work on this state, go while it still exists.
  FormState state;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  // Not owned here: the window is their Qt parent. The index is the block's index in
  // state.plan.blocks, which is what find() relies on.
  std::vector<QWidget*> bodies;
  // Texts handed to ViewOptions::refused, in the order they arrived. Tests check the count as well
  // as the wording, so a notice given twice would be noticed.
  std::vector<QString> refusals;

  // Fills the state, then makes one body per block of the plan. The refused callback captures
  // this, so the object must stay where it was built. Forms are read-only unless the test passes
  // false, which those that type or paste need.
  Shown(const model::XMLPROJECT& project, const model::XMLDIRECTORY& dir, const std::string& pkg,
        const std::filesystem::path& work, bool readOnly = true)
  {
    state.CurrentDirId = dir.ID();
    state.CurrentPkgId = pkg;
    // The plan has to be in the state before the loop: MakeBlockBody receives both the plan and
    // the state, and the number of bodies comes from its blocks.
    state.plan = entryform::BuildFormPlan(project, dir, pkg, work);
    ViewOptions options;
    options.imagesDir = ImagesDir();
    options.readOnly = readOnly;
    options.refused = [this](const QString& text) { refusals.push_back(text); };
    auto* column = new QVBoxLayout(window.get());
    for (std::size_t i = 0; i < state.plan.blocks.size(); ++i) {
      bodies.push_back(MakeBlockBody(window.get(), state.plan, i, state, options));
      column->addWidget(bodies.back());
    }
    window->resize(1000, 700);
  }

  // The search goes through all descendants of one block's body, so the same object name may be
  // used in several blocks. A missing name or a wrong widget type gives null, while a block index
  // past the end throws from at().
  template <class W> W* find(std::size_t block, const QString& name) const
  {
    return bodies.at(block)->findChild<W*>(name);
  }
};

// The sample tender is written once for the suite and shared by its tests, which only read it.
// Each test parses the project file anew, so edits to one test's model cannot reach another.
class SampleForms : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    folder_ = new testing::TempDir;
    ASSERT_TRUE(testing::MakeSampleTender(folder_->path()));
  }
  static void TearDownTestSuite()
  {
    delete folder_;
    folder_ = nullptr;
  }
  // Runs when each test object is constructed, which is after SetUpTestSuite; the folder pointer
  // is therefore set by then.
  model::XMLPROJECT project_ = model::LoadPROJECT(folder_->path() / "HNZC2026-0158.xml");
  const std::filesystem::path& work() const { return folder_->path(); }
  static testing::TempDir* folder_;
};
testing::TempDir* SampleForms::folder_ = nullptr;

TEST_F(SampleForms, QuoteSectionShowsTheAmountFormattedWithItsCapitalAmount)
{
  Shown form(project_, FindDirectory(project_, "d0201"), "pkg01", work(), false);
  auto* amount = form.find<CurrencyEdit>(0, "C01");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->text(), QString::fromUtf8("￥1,780,000.00"));
  // text() is what is on screen and value() the plain number: ￥1,780,000.00 against 1780000.00.
  // Code that needs the number must not parse the display text.
  EXPECT_EQ(amount->value(), "1780000.00");
  auto* capital = form.find<QLineEdit>(0, "capital_C01");
  ASSERT_NE(capital, nullptr);
  EXPECT_EQ(capital->text(), QString::fromUtf8("壹佰柒拾捌万元整"));
  EXPECT_TRUE(capital->isReadOnly());
  EXPECT_EQ(form.find<QLineEdit>(0, "C02")->text(), "30");
  EXPECT_FALSE(form.state.FjdnrChange); // building changed nothing

  // While it has focus the plain number is edited; without, the display format is back.
  form.window->show();
  // Keyboard focus needs an exposed and active window. Without these two steps setFocus() would
  // not make hasFocus() true, and the switch to the plain number could not be tested.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window.get()));
  QApplication::setActiveWindow(form.window.get());
  amount->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(amount->hasFocus());
  EXPECT_EQ(amount->text(), "1780000.00");
  // Selecting everything makes the first key replace the old amount. The keys then build 1, 12, (a
  // refused), 123, 123., 123.4, 123.45, and the final 6 is refused as a third decimal.
  amount->selectAll();
  QTest::keyClicks(amount, "12a3.456"); // a letter and a third decimal are refused
  EXPECT_EQ(amount->text(), "123.45");
  EXPECT_EQ(form.state.value(0, "C01"), "123.45");
  EXPECT_TRUE(form.state.FjdnrChange);
  // The capital amount follows each accepted key, before the focus leaves: 123.45 reads
  // 壹佰贰拾叁元肆角伍分.
  EXPECT_EQ(capital->text(), QString::fromUtf8("壹佰贰拾叁元肆角伍分"));
  // Moving the focus to another editor is what brings the display format back, so the amount's
  // text is checked only after the events have run.
  form.find<QLineEdit>(0, "C02")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(amount->text(), QString::fromUtf8("￥123.45"));
}

TEST_F(SampleForms, QualificationSectionShowsTextPictureAndAttachment)
{
  Shown form(project_, FindDirectory(project_, "d01"), "", work());
  ASSERT_EQ(form.bodies.size(), 3u);
  auto* memo = form.find<QPlainTextEdit>(0, "memo");
  ASSERT_NE(memo, nullptr);
  // The angle brackets, ampersand and quotes must come out as plain characters, neither left
  // escaped nor taken for markup.
  EXPECT_EQ(memo->toPlainText(),
            QString::fromUtf8("本公司成立于2010年，注册资本<5000万元>，\"三甲医院\"服务经验&售后网点覆盖全省。"));
  EXPECT_TRUE(memo->isReadOnly()); // shown read-only until the form can be saved
  EXPECT_EQ(form.find<QLabel>(0, "headerCaption")->text(), QString::fromUtf8("追加内容"));
  EXPECT_EQ(form.find<QToolButton>(0, "detailed_text")->isEnabled(), false);

  auto* image = form.find<ImageBox>(1, "image");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->hasPicture());
  EXPECT_EQ(image->caption(), "6A3F0C9E1B2D4E7F8A9B0C1D2E3F4A5B.png");
  EXPECT_EQ(image->toolTip(), QString::fromUtf8("营业执照副本"));
  EXPECT_NE(form.find<QToolButton>(1, "detailed_load"), nullptr);

  auto* file = form.find<QLineEdit>(2, "attachment");
  ASSERT_NE(file, nullptr);
  // The editor shows the attachment's readable name, while the tooltip has the name of the stored
  // file.
  EXPECT_EQ(file->text(), QString::fromUtf8("2023-2025年度审计报告.pdf"));
  EXPECT_EQ(file->toolTip(), "965C163DCB8248808D046FA997E600BD.pdf"); // no temporary folder on screen
  EXPECT_EQ(form.find<QLabel>(2, "headerCaption")->text(), QString::fromUtf8("追加文件"));
  EXPECT_FALSE(form.state.FjdnrChange);
}

TEST_F(SampleForms, TemplateSectionShowsEveryEditorKindAndItsAppends)
{
  Shown form(project_, FindDirectory(project_, "d07"), "pkg01", work());
  ASSERT_EQ(form.bodies.size(), 1u);
  struct Field {
    const char* name;
    const char* shown;
  };
  // Currencies in their display format, masks and texts as stored (unescaped), the brand
  // discount as the mean of its rows (0.925 to the even neighbour).
  const std::vector<Field> fields = {
      {"C01", "￥856,000.00"}, {"C02", "￥12,000.00"}, {"C03", "￥3,500.00"}, {"C04", "￥8,000"},
      {"C05", "￥4,200.50"},   {"C06", "￥0.00"},      {"C07", "￥883,700.50"}, {"C08", "30"},
      {"C09", "5"},            {"C10", "24"},          {"C11", "7×24小时响应，<2小时>到场"}, {"C12", "0.92"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    auto* edit = form.find<QLineEdit>(0, f.name);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QString::fromUtf8(f.shown));
    EXPECT_TRUE(edit->isReadOnly());
  }
  // Both lookups ask for a QLineEdit, which also finds a CurrencyEdit because it derives from it;
  // the cast tells the two apart. C06 is a currency although it holds zero, C08 is a plain number.
  EXPECT_NE(qobject_cast<CurrencyEdit*>(form.find<QLineEdit>(0, "C06")), nullptr);
  EXPECT_EQ(qobject_cast<CurrencyEdit*>(form.find<QLineEdit>(0, "C08")), nullptr);
  EXPECT_EQ(form.find<QLineEdit>(0, "capital_C07")->text(), QString::fromUtf8("捌拾捌万叁仟柒佰元零伍角整"));
  // The mean in C12 hides the rows behind it, so the tooltip has to name the brands.
  EXPECT_TRUE(form.find<QLineEdit>(0, "C12")->toolTip().contains(QString::fromUtf8("迈瑞")));
  EXPECT_EQ(form.bodies[0]->findChildren<QWidget*>("templateRow").size(), 7);
  auto* toolbar = form.find<QToolBar>(0, "contentToolbar");
  ASSERT_NE(toolbar, nullptr);
  QStringList captions;
  for (QAction* a : toolbar->actions())
    captions << a->text();
  EXPECT_EQ(captions, QStringList({"删除内容", "追加文字", "追加图片", "追加附件"}));
  // The appends: a picture, a text, an attachment with its "打开附件".
  EXPECT_TRUE(form.find<ImageBox>(0, "image")->hasPicture());
  EXPECT_EQ(form.find<QPlainTextEdit>(0, "memo")->toPlainText(), QString::fromUtf8("补充说明：报价含三年原厂质保。"));
  EXPECT_EQ(form.find<QLineEdit>(0, "attachment")->text(), QString::fromUtf8("报价说明.pdf"));
  EXPECT_EQ(form.find<QToolButton>(0, "openAttachment")->text(), QString::fromUtf8("打开附件"));
  // Counts the appended entries only: one picture, one text and one attachment, not the template
  // itself.
  EXPECT_EQ(form.state.blocks[0].ZJNR_GS, 3);
  EXPECT_FALSE(form.state.FjdnrChange);
}

TEST_F(SampleForms, GroupSectionsShowTheirPostedEntries)
{
  // A text content whose LX is 0 shows what was posted for it, not its NR.
  Shown text(project_, FindDirectory(project_, "d08"), "", work());
  QStringList rows;
  for (const entryform::Entry& e : text.state.blocks[0].entries)
    rows << QString::fromStdString(e.caption);
  EXPECT_EQ(rows, QStringList({"文字内容：", "追加文字：", "追加图片："}));
  EXPECT_EQ(text.bodies[0]->findChildren<QPlainTextEdit*>("memo").size(), 2);
  // Three entries but a count of two: the content's own text comes first and is not an append.
  EXPECT_EQ(text.state.blocks[0].ZJNR_GS, 2);

  // Three pictures, the first a JPEG in the main picture.
  Shown pictures(project_, FindDirectory(project_, "d09"), "", work());
  const QList<ImageBox*> images = pictures.bodies[0]->findChildren<ImageBox*>("image");
  ASSERT_EQ(images.size(), 3);
  EXPECT_EQ(images[0]->caption(), "9A1B2C3D4E5F60718293A4B5C6D7E8F9.jpg");
  for (ImageBox* image : images)
    EXPECT_TRUE(image->hasPicture()) << image->caption().toStdString();
  // Three pictures but two delete buttons: the main picture belongs to the content and cannot be
  // deleted, the two appended ones can.
  EXPECT_EQ(pictures.bodies[0]->findChildren<QToolButton*>("detailed_delete").size(), 2);

  // Three files: the arrows by the rule.
  Shown files(project_, FindDirectory(project_, "d10"), "", work());
  EXPECT_EQ(files.bodies[0]->findChildren<QLineEdit*>("attachment").size(), 3);
  // isVisibleTo() is used because this window is never shown; isVisible() would be false for every
  // arrow and prove nothing.
  EXPECT_FALSE(files.find<QWidget>(0, "row_1")->findChild<QWidget*>("up")->isVisibleTo(files.bodies[0]));
  EXPECT_TRUE(files.find<QWidget>(0, "row_2")->findChild<QWidget*>("up")->isVisibleTo(files.bodies[0]));
  EXPECT_FALSE(files.find<QWidget>(0, "row_3")->findChild<QWidget*>("down")->isVisibleTo(files.bodies[0]));
  EXPECT_FALSE(text.state.FjdnrChange || pictures.state.FjdnrChange || files.state.FjdnrChange);
}

// A small section of our own: the editors' guards and the rows' details.
class OwnForms : public ::testing::Test {
protected:
  // Adds a content to dir_ and returns a handle to it; what a test sets through the handle later
  // is seen when the plan is built. SXH is the count after the add, so contents are numbered 1, 2
  // and so on in the order they are made.
  model::XMLCONTENT Content(const std::string& kind)
  {
    model::XMLCONTENT c = dir_.CONTENTS().Add();
    c.setNRLB(kind);
    c.setNRMC("内容");
    c.setSXH(std::to_string(dir_.CONTENTS().Count()));
    return c;
  }
  // The column's ID is "id" plus its ZDMC, so a cell for C01 must carry "idC01". The fixed ZDSM 名称
  // is the name that turns up at the start of the length refusal.
  model::XMLCOLUMN Column(const model::XMLCONTENT& c, const std::string& zdmc, const std::string& kind,
                          const std::string& cd, int xsw)
  {
    model::XMLCOLUMN col = c.GRID().Add();
    col.setID("id" + zdmc);
    col.setZDMC(zdmc);
    col.setSJLX(kind);
    col.setCD(cd);
    col.setXSW(xsw);
    col.setZDSM("名称");
    return col;
  }
  void Post(const model::XMLCONTENT& c, const std::string& kind, const std::string& nrz, const std::string& nrmc = "")
  {
    // The first call adds the POST and later calls go on with it, so several posted entries end up
    // in one POST in call order. Its BBH p1 matches the package id these tests open the form with.
    model::XMLPOST post = c.POSTDATA().Count() > 0 ? c.POSTDATA()[0] : c.POSTDATA().Add();
    post.setBBH("p1");
    model::XMLXXNR x = post.XXNRS().Add();
    x.setNRLB(kind);
    x.setNRZ(nrz);
    x.setNRMC(nrmc);
  }

  model::XMLPROJECT project_ = model::ParseRoot<model::XMLPROJECT>("<PROJECT><DIRECTORIES/></PROJECT>");
  // Has to come after project_, because members are initialised in the order they are declared and
  // this one is added to that project.
  model::XMLDIRECTORY dir_ = project_.DIRECTORIES().Add();
  testing::TempDir work_;
};

TEST_F(OwnForms, TextEditorsKeepLongerStoredTextsAndRefusePastesPastTheLimit)
{
  model::XMLCONTENT c = Content("2");
  c.setBGFS("1");
  c.setNR("{C01}{C02}{C03}");
  Column(c, "C01", "C", "4", 0);  // two characters
  Column(c, "C02", "N", "10", 2);
  Column(c, "C03", "C", "20", 0); // ten characters
  // Built by hand because Post() writes one text into NRZ, while a template's values are cells of
  // a row in ROWDATA.
  model::XMLPOST post = c.POSTDATA().Add();
  post.setBBH("p1");
  model::XMLXXNR x = post.XXNRS().Add();
  x.setNRLB("2");
  // The first Add() makes the row and the second a cell in it. The loop below reaches the same row
  // through ROWDATA()[0], so all three values belong to one row.
  model::XMLCELL cell = x.ROWDATA().Add().Add();
  cell.setID("idC01");
  cell.setZDZ("三个字");
  // Stored values the editors' own rules refuse are shown as they are; typing is still judged.
  c.setNR("{C01}{C02}{C03}{C04}");
  Column(c, "C04", "A", "10", 2);
  // Neither value fits its column: 12a is not a number and 1.234 has three decimals where two are
  // allowed.
  for (const auto& [id, zdz] : std::vector<std::pair<const char*, const char*>>{{"idC02", "12a"}, {"idC04", "1.234"}}) {
    model::XMLCELL more = x.ROWDATA()[0].Add();
    more.setID(id);
    more.setZDZ(zdz);
  }

  Shown form(project_, dir_, "p1", work_.path(), false);
  auto* name = form.find<QLineEdit>(0, "C01");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QString::fromUtf8("三个字")); // shown whole, not cut to two
  EXPECT_TRUE(name->property("overLimit").toBool());
  // The caret goes to the end, so that the typed x would be a fourth character and the backspace
  // takes off the last one.
  name->setCursorPosition(3);
  QTest::keyClicks(name, "x");
  EXPECT_EQ(name->text(), QString::fromUtf8("三个字")); // typing cannot lengthen it
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(name->text(), QString::fromUtf8("三个"));   // shortening is fine
  EXPECT_EQ(form.state.value(0, "C01"), "三个");

  auto* longer = form.find<QLineEdit>(0, "C03");
  // Eleven characters for a limit of ten. The paste is refused as a whole: the editor stays empty
  // instead of keeping the first ten.
  QApplication::clipboard()->setText(QString::fromUtf8("一二三四五六七八九十零"));
  longer->paste();
  QApplication::processEvents();
  EXPECT_EQ(longer->text(), "");
  // Exactly one: the x typed past the limit in C01 was dropped without a notice, and only the
  // refused paste is reported.
  ASSERT_EQ(form.refusals.size(), 1u);
  EXPECT_EQ(form.refusals[0], QString::fromUtf8("名称超过最大长度，最多10个字！"));
  QApplication::clipboard()->setText(QString::fromUtf8("一二三"));
  longer->paste();
  EXPECT_EQ(longer->text(), QString::fromUtf8("一二三"));

  // The mask editor: Qt anchors the mask; partial input stays Intermediate while typing.
  auto* number = form.find<QLineEdit>(0, "C02");
  EXPECT_EQ(number->text(), "12a");
  number->setCursorPosition(3);
  // The stored 12a was let in when the form was filled, but a key is judged by the text it would
  // produce, and 12ab is refused.
  QTest::keyClicks(number, "b");
  EXPECT_EQ(number->text(), "12a");
  auto* amount = form.find<CurrencyEdit>(0, "C04");
  form.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.window.get()));
  QApplication::setActiveWindow(form.window.get());
  amount->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(amount->text(), "1.234");
  amount->setCursorPosition(5);
  // Both keys fail: the 5 would give a fourth decimal and x is no digit. The state keeps the
  // stored value, so visiting the field does not alter it.
  QTest::keyClicks(amount, "5x");
  EXPECT_EQ(amount->text(), "1.234");
  EXPECT_EQ(form.state.value(0, "C04"), "1.234");
  struct Sample {
    const char* text;
    QValidator::State state;
  };
  // With CD 10 and two decimals, 12345678.05 uses all ten digits and still fits. A trailing point
  // is only unfinished, so typing may go on, while a third decimal can never become valid.
  for (const Sample& s : {Sample{"12345678.05", QValidator::Acceptable}, Sample{"-0", QValidator::Acceptable},
                          Sample{"12.", QValidator::Intermediate}, Sample{"1.234", QValidator::Invalid}}) {
    SCOPED_TRACE(s.text);
    QString text = s.text;
    // validate() takes the text and the position by reference, so both have to be variables and
    // not literals.
    int pos = 0;
    EXPECT_EQ(number->validator()->validate(text, pos), s.state);
  }
}

TEST_F(OwnForms, MemosHoldAtMost1024Characters)
{
  model::XMLCONTENT c = Content("0");
  // The first memo is filled exactly to the limit, so a single further character is already too
  // many.
  Post(c, "0", std::string(1024, 'a'));
  Post(c, "0", std::string(1030, 'b')); // stored longer: shown whole
  Shown form(project_, dir_, "p1", work_.path(), false);
  const QList<QPlainTextEdit*> memos = form.bodies[0]->findChildren<QPlainTextEdit*>("memo");
  ASSERT_EQ(memos.size(), 2);
  EXPECT_EQ(memos[1]->toPlainText().size(), 1030);
  EXPECT_TRUE(memos[1]->property("overLimit").toBool());
  memos[0]->moveCursor(QTextCursor::End);
  // As with the line editors, a key past the limit is dropped silently; the one refusal counted
  // below comes from the paste.
  QTest::keyClicks(memos[0], "c");
  EXPECT_EQ(memos[0]->toPlainText().size(), 1024);
  QApplication::clipboard()->setText("xyz");
  memos[0]->paste();
  QApplication::processEvents();
  EXPECT_EQ(memos[0]->toPlainText().size(), 1024);
  ASSERT_EQ(form.refusals.size(), 1u);
  EXPECT_EQ(form.refusals[0], QString::fromUtf8("内容超过最大长度，最多1024个字！"));
  // The backspace brings the memo down to 1023 characters and makes room for one: the d is taken
  // and the text is back at 1024. This shows that a full memo can still be edited.
  QTest::keyClick(memos[0], Qt::Key_Backspace);
  QTest::keyClicks(memos[0], "d");
  EXPECT_TRUE(memos[0]->toPlainText().endsWith("ad"));
  EXPECT_EQ(form.state.blocks[0].entries[0].text, std::string(1023, 'a') + "d");
}

TEST_F(OwnForms, FileRowsFollowTheArrowRule)
{
  model::XMLCONTENT c = Content("3");
  for (const char* name : {"f1.pdf", "f2.pdf", "f3.pdf"}) {
    // The file is written where the posted relative path points, seen from the work folder that
    // the form is given.
    testing::WriteBytes(work_.path() / "resources/tb" / name, "%PDF");
    Post(c, "3", std::string("resources/tb/") + name, name);
  }
  Shown form(project_, dir_, "p1", work_.path());
  // One pair per row, up first and then down: the first of the three rows cannot go up, the last
  // cannot go down and the middle one can do both.
  const std::vector<std::pair<bool, bool>> arrows = {{false, true}, {true, true}, {true, false}};
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    // Rows are named after their entry's id, and the ids in this block start at 1, so arrows needs
    // id - 1.
    QWidget* row = form.find<QWidget>(0, QString("row_%1").arg(id));
    ASSERT_NE(row, nullptr);
    // Each arrow comes with a second widget whose name ends in himg; the two have to be shown and
    // hidden together.
    for (const char* up : {"up", "uphimg"})
      EXPECT_EQ(row->findChild<QWidget*>(up)->isVisibleTo(form.bodies[0]), arrows[id - 1].first) << up;
    for (const char* down : {"down", "downhimg"})
      EXPECT_EQ(row->findChild<QWidget*>(down)->isVisibleTo(form.bodies[0]), arrows[id - 1].second) << down;
    EXPECT_NE(row->findChild<QToolButton*>("detailed_delete"), nullptr);
  }
}

TEST_F(OwnForms, APictureThatDoesNotDecodeKeepsItsRowAndAFailedContentShowsWhy)
{
  // The file exists and has a picture's extension, but its bytes are no image, so the lookup
  // succeeds and only the decoding fails.
  testing::WriteBytes(work_.path() / "resources/tb/bad.jpg", "not a picture");
  model::XMLCONTENT pictures = Content("1");
  Post(pictures, "1", "resources/tb/bad.jpg", "坏图");
  model::XMLCONTENT broken = Content("2");
  broken.setBGFS("1");
  // The template refers to {Cx1}, but this content has no columns at all, so its form cannot be
  // built.
  broken.setNR("{Cx1}");
  Shown form(project_, dir_, "p1", work_.path());
  auto* image = form.find<ImageBox>(0, "image");
  ASSERT_NE(image, nullptr);
  EXPECT_FALSE(image->hasPicture());
  EXPECT_EQ(image->caption(), "bad.jpg");
  // The failure stays within its own block: block 1 shows a reason in place of template rows,
  // while block 0 still has its picture row.
  auto* error = form.find<QLabel>(1, "blockError");
  ASSERT_NE(error, nullptr);
  EXPECT_FALSE(error->text().isEmpty());
  EXPECT_EQ(form.find<QWidget>(1, "templateRow"), nullptr);
}

TEST(EntryFormPictures, EveryShapeButtonHasFourDistinctStatePictures)
{
  struct Stem {
    const char* name;
    QSize size;
  };
  const std::vector<Stem> stems = {{"detailed_text", {140, 38}},   {"detailed_image", {140, 38}},
                                   {"detailed_upload", {140, 38}}, {"detailed_load", {140, 38}},
                                   {"detailed_delete", {50, 20}},  {"detailed_moveup", {50, 20}},
                                   {"detailed_movedown", {50, 20}}};
  for (const Stem& stem : stems) {
    std::vector<QImage> states;
    for (const char* suffix : {"_normal.png", "_disable.png", "_press.png", "_select.png"}) {
      const std::string file = (ImagesDir() / (std::string(stem.name) + suffix)).string();
      SCOPED_TRACE(file);
      QImageReader reader(QString::fromStdString(file));
      EXPECT_EQ(reader.format(), "png");
      states.push_back(reader.read());
      // Stops here on a file that is missing or cannot be read, before an empty image gets into
      // the comparisons.
      ASSERT_FALSE(states.back().isNull());
      EXPECT_EQ(states.back().size(), stem.size);
    }
    // j starts after i, so each pair is compared once: six comparisons for four states. QImage
    // compares the content, so one picture saved under two names is caught.
    for (std::size_t i = 0; i < states.size(); ++i)
      for (std::size_t j = i + 1; j < states.size(); ++j)
        EXPECT_NE(states[i], states[j]) << stem.name << " states " << i << " and " << j;
  }
  for (const auto& [name, size] : std::vector<std::pair<const char*, QSize>>{{"detailed_moveline.png", {3, 20}},
                                                                               {"desktop_titleline.png", {6, 22}}}) {
    const QImage image(QString::fromStdString((ImagesDir() / name).string()));
    // An image that failed to load has size 0 by 0, so a missing file fails this check too.
    EXPECT_EQ(image.size(), size) << name;
  }
}

} // namespace
} // namespace corvane::entryformview
