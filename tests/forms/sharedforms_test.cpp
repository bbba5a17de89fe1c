/*
 * Checks the forms that exist once per process and are reached through accessor functions such as
 * frmJyjg(). Forms are made on first access and destroyed after each test, so no test sees
 * another's leftovers. Modal dialogs are driven from a WhenModal callback set up before exec(),
 * since exec() returns only when the dialog closes. The callback reads what the dialog shows and
 * presses a button, and the test then checks the answer the form has kept.
 */
#include "forms/bjca_logunit.h"
#include "forms/contentjy.h"
#include "forms/frmmsg.h"
#include "forms/maindmsources.h"
#include "forms/uniteqb.h"
#include "support/qtwidgetsapp.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::WhenModal;

// Each test starts without shared forms and ends by removing the ones it made.
class SharedFormsTest : public ::testing::Test {
protected:
  // No test makes all four forms, and one destroys a form itself, so destroy() has to accept a
  // form that does not exist.
  void TearDown() override
  {
    SharedForm<TKestrumfmsg>::destroy();
    SharedForm<TfrmJyjg>::destroy();
    SharedForm<TBJCA_LogFrom>::destroy();
    SharedForm<Tfrm_EQB>::destroy();
  }
};

TEST_F(SharedFormsTest, EachFormHasOneInstance)
{
  // Asking exists() does not create the form; the accessor on the next line does.
  EXPECT_FALSE(SharedForm<TfrmJyjg>::exists());
  TfrmJyjg* first = &frmJyjg();
  EXPECT_EQ(&frmJyjg(), first);
  EXPECT_EQ(&Kestrumfmsg(), &Kestrumfmsg());
  EXPECT_EQ(&BJCA_LogFrom(), &BJCA_LogFrom());
  EXPECT_EQ(&frm_EQB(), &frm_EQB());
  SharedForm<TfrmJyjg>::destroy();
  EXPECT_FALSE(SharedForm<TfrmJyjg>::exists());
  EXPECT_TRUE(SharedForm<TKestrumfmsg>::exists()); // the others stay
}

// One way through the certificate dialog: what is offered, what the user does, and what the dialog
// must answer afterwards.
struct LoginRow {
  const char* name;
  const char* list;
  QStringList items;   // what the combo offers
  int pick;            // row chosen in the combo
  const char* password;
  const char* press;   // "确定", "取消", "close", "Escape"
  int button;          // FseleButton afterwards
  const char* certId;  // FuserCertID afterwards
  bool accepted;
};

TEST_F(SharedFormsTest, CertificateDialogAnswersWithTheEntryPicked)
{
  // 103 characters. The string is declared before rows because the first row keeps a pointer to
  // its characters.
  const std::string longPin = std::string(100, '7') + "Ab#"; // the token decides, not the dialog
  // All rows run on the same dialog, so the cancelled and closed ones also show that the answers
  // of earlier rows are gone. In the row with the empty element, splitting at &&& gives three
  // parts with nothing in the second. The combo offers only two, and pick 1 must still lead to
  // 李四||c2, so the choice cannot be looked up by its position in the raw list. Confirming without
  // a password gives button 1 and the id, but is not accepted.
  const LoginRow rows[] = {
      {"a password longer than 64 characters", "张三||c1&&&", {"张三"}, 0, longPin.c_str(), "确定", 1,
       "张三||c1", true},
      {"well-formed list, second entry", "张三||c1&&&李四||c2&&&",
       {"张三", "李四"}, 1, "12345678", "确定", 1, "李四||c2", true},
      {"unterminated list, last entry", "张三||c1&&&李四||c2",
       {"张三", "李四"}, 1, "12345678", "确定", 1, "李四||c2", true},
      {"empty element in the middle", "张三||c1&&&&&&李四||c2&&&",
       {"张三", "李四"}, 1, "12345678", "确定", 1, "李四||c2", true},
      {"no password typed", "张三||c1&&&", {"张三"}, 0, "", "确定", 1, "张三||c1", false},
      {"cancelled", "张三||c1&&&", {"张三"}, 0, "12345678", "取消", 2, "", false},
      {"window closed", "张三||c1&&&", {"张三"}, 0, "12345678", "close", 0, "", false},
      {"Escape", "张三||c1&&&", {"张三"}, 0, "12345678", "Escape", 0, "", false},
  };
  TBJCA_LogFrom& dialog = BJCA_LogFrom();
  // The title before the dialog is first shown; while it runs, the title is the shown caption,
  // 证书登录.
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("BJCA登录"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dialog.FuserCertstrs = row.list;
    QStringList items;
    QString title;
    // Starts with a value the field never shows, so an empty string afterwards proves that the
    // callback ran and read the field.
    QString fieldAfterShow = "unset";
    // Set up before exec(), which blocks until the dialog is closed; the callback runs inside that
    // wait and has to end it on each path.
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<TBJCA_LogFrom*>(w);
      if (!d) {
        ADD_FAILURE() << "the modal window is not the certificate dialog";
        // Closing the unexpected window lets exec() return, so the test fails instead of hanging.
        w->close();
        return;
      }
      title = d->windowTitle();
      fieldAfterShow = d->certPassword->text();
      for (int i = 0; i < d->userCert->count(); ++i)
        items << d->userCert->itemText(i);
      d->userCert->setCurrentIndex(row.pick);
      QTest::keyClicks(d->certPassword, QString::fromUtf8(row.password));
      const QString press = QString::fromUtf8(row.press);
      // Closing the window and pressing Escape both leave button 0, while 取消 gives 2, so a caller
      // can tell the two apart.
      if (press == "close")
        d->close();
      else if (press == "Escape")
        QTest::keyClick(d, Qt::Key_Escape);
      else if (press == QStringLiteral("确定"))
        d->RzButton1->click();
      else
        d->RzButton2->click();
    });
    dialog.exec();
    EXPECT_EQ(title, QStringLiteral("证书登录"));
    EXPECT_EQ(items, row.items);
    EXPECT_EQ(fieldAfterShow, QString()); // the last password is not offered again
    EXPECT_EQ(dialog.FseleButton(), row.button);
    EXPECT_EQ(dialog.FuserCertID(), row.certId);
    // The password is kept only for an accepted answer; on the other ways out it is empty.
    EXPECT_EQ(dialog.FcertPW(), row.accepted ? row.password : "");
    EXPECT_EQ(dialog.choice().accepted(), row.accepted);
    EXPECT_TRUE(dialog.certPassword->text().isEmpty()); // emptied on every way out
    EXPECT_FALSE(dialog.isVisible());
    // Typing the password in the field once more would start from nothing.
    dialog.certPassword->setText("leftover");
  }
  dialog.setShownCaption(QStringLiteral("CA登录"));
  QString title;
  WhenModal([&](QWidget* w) {
    title = w->windowTitle();
    w->close();
  });
  dialog.exec();
  EXPECT_EQ(title, QStringLiteral("CA登录"));
}

// The dialog as the token routines' port: the list goes in, the answer comes out, and the
// dialog keeps no copy of the password.
TEST_F(SharedFormsTest, CertificateDialogPortHandsBackTheAnswer)
{
  // press is the button clicked; the other fields are what the port must return for it.
  struct Row {
    const char* press;
    int button;
    const char* certId;
    const char* pin;
    bool accepted;
  };
  const Row rows[] = {{"确定", 1, "李四||T1/c2", "12345678", true},
                      {"取消", 2, "", "", false}};
  // The port works on the shared dialog, which is why its leftovers can be looked up through
  // BJCA_LogFrom() at the end of the loop.
  BjcaLogFromDialog port;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.press);
    QStringList items;
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<TBJCA_LogFrom*>(w);
      ASSERT_TRUE(d);
      for (int i = 0; i < d->userCert->count(); ++i)
        items << d->userCert->itemText(i);
      d->userCert->setCurrentIndex(1);
      QTest::keyClicks(d->certPassword, QStringLiteral("12345678"));
      if (QString::fromUtf8(row.press) == QStringLiteral("确定"))
        d->RzButton1->click();
      else
        d->RzButton2->click();
    });
    // The whole list element comes back as the id, name included: 李四||T1/c2, not just the part
    // after the bars.
    const catoken::CertDialogAnswer answer = port.choose("张三||T1/c1&&&李四||T1/c2&&&");
    EXPECT_EQ(items, (QStringList{"张三", "李四"}));
    EXPECT_EQ(answer.seleButton, row.button);
    EXPECT_EQ(answer.userCertID, row.certId);
    EXPECT_EQ(answer.certPW, row.pin);
    EXPECT_EQ(answer.accepted(), row.accepted);
    // After a plain exec() an accepted password stays in the dialog. Through the port it is in the
    // answer only, and the dialog's copy is empty.
    EXPECT_EQ(BJCA_LogFrom().FcertPW(), "");
  }
}

TEST_F(SharedFormsTest, WaitBoxShowsWithoutBlockingAndClosesWhenTimed)
{
  TKestrumfmsg& box = Kestrumfmsg();
  box.showMessage(QStringLiteral("正在准备打开，请稍候..."));
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(box.LabelMsg->text(), QStringLiteral("正在准备打开，请稍候..."));
  EXPECT_EQ(box.size(), QSize(500, 200));
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
  // About 0.784; the tolerance leaves room for rounding in how the window's opacity is stored.
  EXPECT_NEAR(box.windowOpacity(), 200.0 / 255.0, 0.01);
  const QRect area = box.screen()->availableGeometry();
  // Placed by the work area's size, from the screen's origin.
  EXPECT_EQ(box.geometry().topLeft(),
            box.screen()->geometry().topLeft() + QPoint((area.width() - 500) / 2, (area.height() - 200) / 2));

  // The last argument is the time in milliseconds until the box hides itself. The wait below ends
  // as soon as it is hidden and gives up after three seconds.
  box.ShowPages(QStringLiteral("red"), QStringLiteral("保存成功"), 60);
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(box.message(), QStringLiteral("保存成功"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, 3000));

  // A wait message after a timed one is not closed by the old timer.
  box.ShowPages(QString(), QStringLiteral("保存成功"), 60);
  box.showMessage(QStringLiteral("正在打包，请稍候..."));
  // Well past the 60 ms of the timed message, so a timer that was still running would have hidden
  // the box by now.
  QTest::qWait(200);
  EXPECT_TRUE(box.isVisible());
  box.hide();
}

// The box is centred by the work area's size but placed from the screen's origin. With the task
// bar at the left that gives x = (1860 - 500) / 2 = 680, without adding the 60 the work area
// starts at. On the second screen x = 1920 + (1280 - 500) / 2 = 2310 and y = (994 - 200) / 2 =
// 397, without the 30. Halves are dropped: 525 / 2 gives 262. A screen smaller than the box gives
// negative places, (400 - 500) / 2 = -50.
TEST(WaitBoxPlace, TheWorkAreasSizeDecidesNotItsPosition)
{
  const QSize box(500, 200);
  struct Row {
    const char* name;
    QRect screen, workArea;
    QPoint at;
  } rows[] = {
      {"task bar at the bottom", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {710, 420}},
      {"task bar at the top", {0, 0, 1920, 1080}, {0, 40, 1920, 1040}, {710, 420}},
      {"task bar at the left", {0, 0, 1920, 1080}, {60, 0, 1860, 1080}, {680, 440}},
      {"task bar at the right", {0, 0, 1920, 1080}, {0, 0, 1860, 1080}, {680, 440}},
      {"odd leftovers are cut", {0, 0, 1025, 769}, {0, 0, 1025, 769}, {262, 284}},
      {"a second screen", {1920, 0, 1280, 1024}, {1920, 30, 1280, 994}, {2310, 397}},
      {"a screen smaller than the box", {0, 0, 400, 150}, {0, 0, 400, 150}, {-50, -25}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WaitBoxPosition(row.screen, row.workArea, box), row.at);
  }
}

TEST_F(SharedFormsTest, CheckResultsShowTheTableUnderTheirCaptions)
{
  MainDM dm;
  MainDMSources sources(dm);
  TfrmJyjg& dialog = frmJyjg();
  // The grid has a model even before a source is set, so asking it for rows is allowed at this
  // point.
  EXPECT_EQ(dialog.grid->model()->rowCount(), 0); // not bound yet: empty
  dialog.setDataSource(&sources.jyDataSource);
  // Collects the captions of the visible columns only, left to right, as the user would read them.
  auto headers = [&] {
    QStringList out;
    for (int c = 0; c < dialog.grid->model()->columnCount(); ++c)
      if (!dialog.grid->isColumnHidden(c))
        out << dialog.grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
  };
  const QStringList captions = {"内容", "位置", "错误信息", "说明"};
  EXPECT_EQ(headers(), captions);
  EXPECT_EQ(dialog.grid->model()->rowCount(), 0);

  struct Finding {
    const char* dirname;
    const char* pkgname;
    const char* nr;
    const char* sm;
  } findings[] = {{"投标函", "第一包", "未填写投标报价", "必填项"},
                  {"资格证明", "第二包", "缺少营业执照", ""}};
  for (const auto& f : findings) {
    dm.jyMemTable.append();
    dm.jyMemTable.setText("dirname", f.dirname);
    dm.jyMemTable.setText("pkgname", f.pkgname);
    dm.jyMemTable.setText("nr", f.nr);
    dm.jyMemTable.setText("SM", f.sm);
    dm.jyMemTable.post();
  }
  // Fetched after binding and used to the end of the test: the same model object has to follow
  // when the table is emptied.
  QAbstractItemModel* shown = dialog.grid->model();
  ASSERT_EQ(shown->rowCount(), 2);
  EXPECT_EQ(shown->data(shown->index(1, 2)).toString(), QStringLiteral("缺少营业执照"));
  EXPECT_EQ(shown->data(shown->index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("投标函"));
  EXPECT_FALSE(shown->flags(shown->index(0, 3)) & Qt::ItemIsEditable);

  bool closedWithOk = false;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<TfrmJyjg*>(w);
    // Noted here and checked after exec(), because the button can only be looked at while the
    // callback holds the dialog. Another kind of window is closed, so that exec() still returns.
    closedWithOk = d && d->RzBitBtn1->text() == QStringLiteral("确定");
    if (d)
      d->RzBitBtn1->click();
    else
      w->close();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(closedWithOk);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("校验结果"));

  // Emptied by the next check (close and reopen): the grid follows.
  dm.jyMemTable.close();
  dm.jyMemTable.open();
  EXPECT_EQ(shown->rowCount(), 0);
}

TEST_F(SharedFormsTest, CheckResultsPickTheirFieldsFromAnySource)
{
  // The source has its columns in another order, in other case and with one unknown name. Fields
  // are found by name, ignoring case, and keep the source's order: NR becomes 错误信息 in column 0,
  // extra is hidden, and pkgname, which this source lacks, simply gets no column.
  QStandardItemModel other(1, 4);
  other.setHorizontalHeaderLabels({"NR", "extra", "dirname", "sm"});
  other.setItem(0, 0, new QStandardItem("错"));
  TfrmJyjg& dialog = frmJyjg();
  dialog.setDataSource(&other);
  QStringList shown;
  for (int c = 0; c < 4; ++c)
    shown << (dialog.grid->isColumnHidden(c)
                  ? QString("-")
                  : dialog.grid->model()->headerData(c, Qt::Horizontal).toString());
  EXPECT_EQ(shown, QStringList({"错误信息", "-", "内容", "说明"}));
  // A null source unbinds the grid and leaves it empty; it is done here while other, a local of
  // this test, still exists.
  dialog.setDataSource(nullptr);
  EXPECT_EQ(dialog.grid->model()->rowCount(), 0);
}

TEST_F(SharedFormsTest, SigningKitFormIsMadeButNotShown)
{
  Tfrm_EQB& form = frm_EQB();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("E签宝签名加密"));
  EXPECT_EQ(form.size(), QSize(1076, 507));
  form.show(); // it would open and close like any window
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The browser area fills the whole form, with no margin around it.
  EXPECT_EQ(form.eqb_webBrowser->size(), form.size());
  form.close();
  EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace corvane
