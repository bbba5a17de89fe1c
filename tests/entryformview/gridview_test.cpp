// The table parts' widgets: the data grid's view, bar and navigator over the grid's table, the
// styles and fixed preset cells, refused edits, and the quote box with its currency choice.

#include "app/entryformview/gridview.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#include "model/project.h"
#include "support/fakeprompts.h"
#include "support/qtwidgetsapp.h"

namespace corvane::entryformview {
namespace {

// A form with a single content in block 0. The project and the state are declared before the
// parent widget, so they outlive the widgets made on it.
struct Form {
  model::XMLPROJECT project;
  entryform::FormState state;
  testing::FakePrompts prompts;
  std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();

  // Takes the inner XML of one content and puts the package, the directory and NRLB 2 around it.
  // The plan must be built before Fill(), which takes the block values from it. The work folder
  // does not exist, as these tests use no files.
  explicit Form(const std::string& content)
  {
    project = model::ParseRoot<model::XMLPROJECT>(
        "<PROJECT><PACKAGES><PACKAGE><ID>pk1</ID></PACKAGE></PACKAGES><DIRECTORIES><DIRECTORY><ID>d</ID>"
        "<MBTG>1</MBTG><CONTENTS><CONTENT><NRLB>2</NRLB>" + content +
        "</CONTENT></CONTENTS></DIRECTORY></DIRECTORIES></PROJECT>");
    state.plan = entryform::BuildFormPlan(project, project.DIRECTORIES()[0], "pk1", "/nonexistent");
    state.Fill(state.plan);
  }
  // Returns null when block 0 has no table. Otherwise the body is a child of parent and must not
  // be deleted by the test.
  QWidget* table(bool readOnly = false)
  {
    return MakeTableBody(parent.get(), state, 0, TableViewOptions{&prompts, 1000, readOnly});
  }
};

// Three rows for three cases: the first has only an amount, the second is empty, and the third has
// five characters where CD 8 leaves room for four. The two preset values 甲 and 乙 belong to the
// first two rows of c1.
const char* kGrid = "<BGFS>0</BGFS><GRID>"
                    "<COLUMN><ID>c1</ID><ZDSM>名称</ZDSM><SJLX>C</SJLX><CD>8</CD><SFYT>1</SFYT>"
                    "<YTSJ><YTZ>甲</YTZ><YTZ>乙</YTZ></YTSJ></COLUMN>"
                    "<COLUMN><ID>c2</ID><ZDSM>金额</ZDSM><SJLX>Q</SJLX><CD>10</CD><XSW>2</XSW></COLUMN>"
                    "</GRID><POSTDATA><POST><BBH>pk1</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA>"
                    "<ROW><CELL><ID>c2</ID><ZDZ>1234.5</ZDZ></CELL></ROW><ROW/>"
                    "<ROW><CELL><ID>c1</ID><ZDZ>一二三四五</ZDZ></CELL></ROW>"
                    "</ROWDATA></XXNR></XXNRS></POST></POSTDATA>";

TEST(GridView, ShowsTheRowsWithTheirStylesAndRules)
{
  Form form(kGrid);
  QWidget* body = form.table();
  ASSERT_NE(body, nullptr);
  auto* view = body->findChild<QTableView*>("grid");
  ASSERT_NE(view, nullptr);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->rowCount(), 3);
  ASSERT_EQ(model->columnCount(), 2); // "M_YTZS" is not shown
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("名称"));
  EXPECT_EQ(view->height(), 300);
  EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromUtf8("￥1,234.50"));
  // There are two preset values, so the first column is fixed in rows 0 and 1; row 2 lies beyond
  // them and can be edited.
  EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable); // preset
  EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_TRUE(model->flags(model->index(2, 0)) & Qt::ItemIsEditable);
  EXPECT_EQ(model->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#EEF1F6"));
  EXPECT_EQ(model->index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor("#FFF7E0"));
  // A stored text longer than the column takes is shown whole and marked; a longer edit is
  // refused, a shorter one taken.
  EXPECT_EQ(model->index(2, 0).data().toString(), QString::fromUtf8("一二三四五"));
  EXPECT_EQ(model->index(2, 0).data(Qt::BackgroundRole).value<QColor>(), QColor("#FDE2E2"));
  EXPECT_FALSE(form.state.FjdnrChange);
  // Six characters are over the limit of four even though five are already stored. The refused
  // edit must not mark the form as changed, whereas the two characters below do.
  EXPECT_FALSE(model->setData(model->index(2, 0), QString::fromUtf8("一二三四五六")));
  EXPECT_FALSE(form.state.FjdnrChange);
  EXPECT_TRUE(model->setData(model->index(2, 0), QString::fromUtf8("一二")));
  EXPECT_TRUE(form.state.FjdnrChange);

  auto* info = body->findChild<QLabel*>("navInfo");
  ASSERT_NE(info, nullptr);
  // Going to the last row first gives the other buttons somewhere to go: 3, then 2, then 1.
  body->findChild<QToolButton*>("navLast")->click();
  EXPECT_EQ(info->text(), "3 / 3");
  body->findChild<QToolButton*>("navPrior")->click();
  EXPECT_EQ(info->text(), "2 / 3");
  body->findChild<QToolButton*>("navFirst")->click();
  EXPECT_EQ(info->text(), "1 / 3");
  // The table counts its records from 1, while the model's rows start at 0.
  EXPECT_EQ(form.state.tables.grid(0)->table().recNo(), 1);

  // Cleared because the accepted edit above has set it; otherwise the check after the refused
  // delete would say nothing.
  form.state.FjdnrChange = false;
  // The navigator stands on row 1, which has a preset value, so the delete is refused with a
  // notice.
  body->findChild<QToolButton*>("gridDeleteRow")->click();
  EXPECT_EQ(form.prompts.shownTexts(), std::vector<std::string>{"该行数据不允许删除！"});
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_FALSE(form.state.FjdnrChange);
  // The new row goes to the end and becomes the current one. It has no preset value, so the next
  // delete removes it without a refusal.
  body->findChild<QToolButton*>("gridAddRow")->click();
  EXPECT_EQ(model->rowCount(), 4);
  EXPECT_EQ(info->text(), "4 / 4");
  EXPECT_TRUE(form.state.FjdnrChange);
  body->findChild<QToolButton*>("gridDeleteRow")->click();
  EXPECT_EQ(model->rowCount(), 3);
}

TEST(GridView, EmptyReadOnlyAndWithoutRowButtons)
{
  // No posted rows, SFYXZJH 1 and read-only together: the grid keeps its height, the navigator
  // reads 0 / 0, the add and delete buttons are absent and the save button is there but disabled.
  Form form("<BGFS>0</BGFS><SFYXZJH>1</SFYXZJH><GRID><COLUMN><ID>c1</ID><SJLX>C</SJLX></COLUMN></GRID>");
  QWidget* body = form.table(true);
  ASSERT_NE(body, nullptr);
  auto* view = body->findChild<QTableView*>("grid");
  EXPECT_EQ(view->model()->rowCount(), 0);
  EXPECT_EQ(view->height(), 300);
  EXPECT_EQ(body->findChild<QLabel*>("navInfo")->text(), "0 / 0");
  EXPECT_NE(body->findChild<QToolButton*>("gridSave"), nullptr);
  EXPECT_EQ(body->findChild<QToolButton*>("gridAddRow"), nullptr);
  EXPECT_EQ(body->findChild<QToolButton*>("gridDeleteRow"), nullptr);
  EXPECT_FALSE(body->findChild<QToolButton*>("gridSave")->isEnabled());
  // A template content has no table body.
  Form plain("<BGFS>1</BGFS><NR>text</NR>");
  EXPECT_EQ(plain.table(), nullptr);
}

TEST(GridView, RequiredValuesAreCheckedWhenTheRowIsLeftOrSaved)
{
  // SFWK false makes a column required. Both columns have it, so a row is complete only when 甲 and
  // 乙 are filled.
  Form form("<BGFS>0</BGFS><GRID><COLUMN><ID>a</ID><ZDSM>甲</ZDSM><SJLX>X</SJLX><SFWK>false</SFWK></COLUMN>"
            "<COLUMN><ID>b</ID><ZDSM>乙</ZDSM><SJLX>X</SJLX><SFWK>false</SFWK></COLUMN></GRID>");
  QWidget* body = form.table();
  auto* view = body->findChild<QTableView*>("grid");
  QAbstractItemModel* model = view->model();
  // A function and not a stored number, because the count has to be read again after each step.
  const auto notices = [&] { return form.prompts.of("notice").size(); };
  body->findChild<QToolButton*>("gridAddRow")->click();
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_TRUE(model->setData(model->index(0, 0), "x"));
  EXPECT_EQ(notices(), 0u) << "no notice while the row is typed";
  // Saving checks the row although it has not been left. 甲 already holds x, so the notice names 乙
  // alone.
  body->findChild<QToolButton*>("gridSave")->click();
  ASSERT_EQ(notices(), 1u);
  EXPECT_EQ(form.prompts.of("notice")[0].text, "存在为空的字段，请检查录入项:\n乙");
  body->findChild<QToolButton*>("gridAddRow")->click(); // leaves row 1, still lacking 乙
  EXPECT_EQ(notices(), 2u);
  EXPECT_TRUE(model->setData(model->index(1, 0), "y"));
  EXPECT_TRUE(model->setData(model->index(1, 1), "z"));
  // Leaving the complete row 2 gives no notice, and neither does arriving at row 1, which still
  // lacks 乙: the check belongs to the row being left.
  view->setCurrentIndex(model->index(0, 0)); // row 2 is complete
  EXPECT_EQ(notices(), 2u);
  EXPECT_EQ(model->rowCount(), 2);
}

TEST(QuoteBox, CurrencyChoiceWritesItsCode)
{
  // The preset value holds amount, code and name, separated by semicolons: 100;USD;美元 gives one
  // row with 100 and 美元. BZS lists the currencies to choose from, 人民币 first.
  const std::string column = "<COLUMN><ID>q</ID><ZDMC>C01</ZDMC><SJLX>B</SJLX><CD>12</CD><XSW>2</XSW><SFYT>1</SFYT>"
                             "<YTSJ><YTZ>100;USD;美元</YTZ></YTSJ><BZS><BZ><BZMC>人民币</BZMC><BZDM>CNY</BZDM></BZ>"
                             "<BZ><BZMC>美元</BZMC><BZDM>USD</BZDM></BZ></BZS></COLUMN>";
  // The same column runs twice, with and without SFZDJS 1. Both boxes show the row and the
  // buttons; only the editing of the cells differs.
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "SFZDJS 1" : "editable");
    Form form("<BGFS>1</BGFS><NR>{C01}</NR>" + std::string(fixed ? "<SFZDJS>1</SFZDJS>" : "") + "<GRID>" + column +
              "</GRID>");
    QWidget* box = MakeQuoteBox(form.parent.get(), form.state, 0, "C01", TableViewOptions{&form.prompts, 1000, false});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "quote_C01");
    EXPECT_EQ(box->size(), QSize(350, 200));
    auto* view = box->findChild<QTableView*>("quoteGrid");
    QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("报价金额"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("报价币种"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromUtf8("美元"));
    // The cast turns the flag test into a plain bool, so that it can be compared with !fixed.
    EXPECT_EQ(static_cast<bool>(model->flags(model->index(0, 0)) & Qt::ItemIsEditable), !fixed);
    EXPECT_EQ(static_cast<bool>(model->flags(model->index(0, 1)) & Qt::ItemIsEditable), !fixed);
    for (const char* name : {"quoteAddRow", "quoteDeleteRow", "quoteSave"})
      EXPECT_NE(box->findChild<QToolButton*>(name), nullptr) << name;
    // A fixed box has no editable currency cell, so the rest applies to the other case only.
    if (fixed)
      continue;
    // The currency editor: choosing 人民币 writes its code.
    view->setCurrentIndex(model->index(0, 1));
    QAbstractItemDelegate* delegate = view->itemDelegate();
    QStyleOptionViewItem option;
    // The editor is made through the delegate directly, which gives the test the combo box without
    // opening it in the view. The unique_ptr deletes it before the form and its view go.
    std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), option, model->index(0, 1)));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    combo->setCurrentIndex(0);
    // Choosing in the combo box alone writes nothing; this call does what the view would do when
    // the editor is closed.
    delegate->setModelData(combo, model, model->index(0, 1));
    const auto rows = form.state.tables.quote(0, "C01")->rows();
    ASSERT_EQ(rows.size(), 1u);
    // The fields are amount, name and code. Choosing 人民币 replaced USD by CNY together with the
    // name and left the amount of 100 alone.
    EXPECT_EQ(rows[0], (entryform::QuoteRow{"100", "人民币", "CNY"}));
    EXPECT_TRUE(form.state.FjdnrChange);
    box->findChild<QToolButton*>("quoteAddRow")->click();
    EXPECT_EQ(model->rowCount(), 2);
  }
}

} // namespace
} // namespace corvane::entryformview
