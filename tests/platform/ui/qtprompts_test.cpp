/*
 * Tests the Qt prompts by answering real windows from inside their modal loops. Message boxes,
 * questions and file dialogs block the caller, so a test first arms WhenModal with a callback and
 * then makes the call; the callback copies out what the window shows and answers it, and the
 * copies are checked after the call returns. Notices and the wait box do not block and are looked
 * at directly among the live widgets.
 */
#include "platform/ui/qtprompts.h"

#include "forms/frmmsg.h"
#include "support/qtwidgetsapp.h"
#include "support/testdirs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::WhenModal;
namespace fs = std::filesystem;

// Clicks the button with `label`; "Escape" presses Escape, "close" closes the window.
void Answer(QWidget* w, const QString& label)
{
  // Both words are handled before the buttons are searched. They leave the box without choosing a
  // button, which is how the rows reach the default answer.
  if (label == "Escape") {
    QTest::keyClick(w, Qt::Key_Escape);
    return;
  }
  if (label == "close") {
    w->close();
    return;
  }
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    if (b->text() == label) {
      b->click();
      return;
    }
  }
  // Closing after the failure ends the modal loop, so the blocked prompt call returns instead of
  // hanging the run.
  ADD_FAILURE() << "no button " << label.toStdString();
  w->close();
}

// Copied while the box is open, as it may be gone once the prompt call returns. The icon starts as
// NoIcon, so a box that was never seen fails the Question and Critical checks.
struct SeenBox {
  QString title, text;
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records the box that comes up, then answers it.
void SeeAndAnswer(SeenBox& seen, const QString& label)
{
  // This only arms the callback, so it must come before the prompt call. The label is captured by
  // value because this function returns before the callback runs; seen is captured by reference
  // and must outlive the prompt call.
  WhenModal([&seen, label](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      ADD_FAILURE() << "the modal window is not a message box";
      w->close();
      return;
    }
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons())
      seen.buttons << b->text();
    // Button order follows the platform's layout, so both sides are sorted and only the set of
    // buttons is compared.
    seen.buttons.sort();
    Answer(box, label);
  });
}

TEST(QtPrompts, BoxesCarryTheirCaptionsAndChineseButtons)
{
  QtPrompts prompts(nullptr, QStringLiteral("投标文件制作工具"));
  const QStringList yesNo = {QStringLiteral("否"), QStringLiteral("是")};
  QStringList yesNoCancel = {QStringLiteral("取消"), QStringLiteral("否"), QStringLiteral("是")};
  yesNoCancel.sort();
  QStringList yn = yesNo;
  yn.sort();
  // A row's click is a button's text or one of Answer's two special words. With "ask", Escape and
  // closing the window count as no; with "ync", Escape gives cancel, which keeps giving up apart
  // from 否.
  struct Row {
    const char* name;
    const char* caption;
    QString click;
    const char* answer; // "yes", "no", "cancel", or "" for a plain message
    const char* kind;   // "message", "ask", "ync"
  } rows[] = {
      {"ask yes", "提示", QStringLiteral("是"), "yes", "ask"},
      {"ask no", "提示", QStringLiteral("否"), "no", "ask"},
      {"ask escape is no", "提示", "Escape", "no", "ask"},
      {"ask closed is no", "", "close", "no", "ask"},
      {"three ways yes", "提示", QStringLiteral("是"), "yes", "ync"},
      {"three ways no", "提示", QStringLiteral("否"), "no", "ync"},
      {"three ways cancel", "提示", QStringLiteral("取消"), "cancel", "ync"},
      {"three ways escape is cancel", "提示", "Escape", "cancel", "ync"},
      {"message with caption", "错误", QStringLiteral("确定"), "", "message"},
      {"message with the program's title", "", "close", "", "message"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SeenBox seen;
    SeeAndAnswer(seen, row.click);
    const std::string text = "投标内容已经被改动，您确定要保存吗？";
    std::string answer;
    const std::string kind = row.kind;
    if (kind == "ask") {
      answer = prompts.ask(text, row.caption) ? "yes" : "no";
      EXPECT_EQ(seen.buttons, yn);
      EXPECT_EQ(seen.icon, QMessageBox::Question);
    } else if (kind == "ync") {
      const PromptAnswer a = prompts.askYesNoCancel(text, row.caption);
      answer = a == PromptAnswer::Yes ? "yes" : a == PromptAnswer::No ? "no" : "cancel";
      EXPECT_EQ(seen.buttons, yesNoCancel);
    } else {
      prompts.message(text, row.caption, PromptIcon::Error);
      EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")});
      EXPECT_EQ(seen.icon, QMessageBox::Critical);
    }
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(seen.text.toStdString(), text);
    // An empty caption falls back to the title given to the constructor: "ask closed is no" must
    // show 投标文件制作工具, while "ask yes" must show 提示.
    EXPECT_EQ(seen.title.toStdString(), *row.caption ? row.caption : "投标文件制作工具");
  }
}

TEST(QtPrompts, NoticeGoesAwayByItselfWithoutBlocking)
{
  QtPrompts prompts;
  prompts.setNoticeMilliseconds(100);
  prompts.notice("修改成功！");
  // notice() returned without anyone answering: it does not block.
  QLabel* shown = nullptr;
  // notice() hands back nothing, so its label is found by its text among the visible top-level
  // widgets.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* l = qobject_cast<QLabel*>(w); l && l->isVisible() && l->text() == "修改成功！")
      shown = l;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // QPointer turns null only when the label is destroyed, so a notice that merely hid itself would
  // fail. qWaitFor runs the event loop that the 100 ms timer needs.
  QPointer<QLabel> watch(shown);
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 3000));
}

TEST(QtPrompts, WaitBoxIsTheSharedMessageForm)
{
  QtPrompts prompts;
  prompts.hideWait(); // nothing shown yet: no form is made for it
  EXPECT_FALSE(SharedForm<TKestrumfmsg>::exists());
  prompts.waitBox("正在打包，请稍候...");
  ASSERT_TRUE(SharedForm<TKestrumfmsg>::exists());
  EXPECT_TRUE(Kestrumfmsg().isVisible());
  EXPECT_EQ(Kestrumfmsg().message(), QStringLiteral("正在打包，请稍候..."));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // A second call while the box is up replaces its text; no hideWait() is needed in between.
  prompts.waitBox("正在转换为PDF文件，请稍候...");
  EXPECT_EQ(Kestrumfmsg().message(), QStringLiteral("正在转换为PDF文件，请稍候..."));
  prompts.hideWait();
  EXPECT_FALSE(Kestrumfmsg().isVisible());
  // The form outlives prompts. Left in place, it would fail the first exists() check when the test
  // is repeated in the same process.
  SharedForm<TKestrumfmsg>::destroy();
}

TEST(QtPrompts, FileDialogsGiveThePathOrNothing)
{
  testing::TempDir dir;
  testing::WriteBytes(dir / "招标.eps", "x");
  const QString existing = QString::fromStdString((dir / "招标.eps").string());
  // Only a path, with no file behind it: the save rows pass it as the proposed name, and one of
  // them then picks the existing file instead.
  const QString fresh = QString::fromStdString((dir / "投标文件.zip").string());
  QtPrompts prompts;
  struct Row {
    const char* name;
    bool save;
    bool accept;
    bool overExisting = false; // saving onto a file that exists: Qt asks no question of its own
  } rows[] = {
      {"open, chosen", false, true},
      {"open, cancelled", false, false},
      {"save, chosen", true, true},
      {"save, cancelled", true, false},
      {"save onto an existing file", true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QString seenSelection;
    WhenModal([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog) {
        ADD_FAILURE() << "the modal window is not a file dialog";
        w->close();
        return;
      }
      // Read before the dialog is touched, so this is the name the save dialog proposed; it is
      // checked for cancelled rows too.
      if (!dialog->selectedFiles().isEmpty())
        seenSelection = dialog->selectedFiles().front();
      if (!row.accept) {
        dialog->reject();
        return;
      }
      if (row.overExisting) {
        // Typed, as a person would: selecting waits for the folder to be read in the background.
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(existing);
      } else {
        dialog->selectFile(row.save ? fresh : existing);
      }
      static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the public slot
    });
    const auto got = row.save ? prompts.chooseSaveFile(fresh.toStdString(), "所有文件 (*)")
                              : prompts.chooseOpenFile("招标文件 (*.eps);;所有文件 (*)");
    if (row.accept) {
      ASSERT_TRUE(got);
      // "open, chosen" expects existing and "save, chosen" expects fresh; "save onto an existing
      // file" was offered fresh but expects existing, because the typed name wins.
      EXPECT_EQ(*got, (row.save && !row.overExisting ? fresh : existing).toStdString());
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
    if (row.save) {
      EXPECT_TRUE(seenSelection.endsWith(QStringLiteral("投标文件.zip")))
          << seenSelection.toStdString();
    }
  }
}

TEST(QtPrompts, TheFolderDialogHasItsTitleAndGivesTheFolderOrNothing)
{
  testing::TempDir dir;
  fs::create_directories(dir / "下载");
  const QString folder = QString::fromStdString((dir / "下载").string());
  QtPrompts prompts;
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    QString title;
    // Starts as another mode, so Directory can only have been read from the dialog.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    WhenModal([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog) {
        ADD_FAILURE() << "the modal window is not a file dialog";
        w->close();
        return;
      }
      title = dialog->windowTitle();
      mode = dialog->fileMode();
      if (!accept) {
        dialog->reject();
        return;
      }
      // Nothing inside the folder is selected, so accepting gives the folder itself.
      dialog->setDirectory(folder);
      static_cast<QDialog*>(dialog)->accept();
    });
    const auto got = prompts.chooseFolder("请选择文件保存路径：");
    EXPECT_EQ(title.toStdString(), "请选择文件保存路径：");
    EXPECT_EQ(mode, QFileDialog::Directory);
    if (accept) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, folder.toStdString());
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

TEST(QtPrompts, TheOpenDialogHasItsTitleAndShowsTheFiltersByName)
{
  testing::TempDir dir;
  testing::WriteBytes(dir / "招标.eps", "x");
  testing::WriteBytes(dir / "说明.txt", "x");
  QtPrompts prompts;
  QString title;
  QStringList shownFilters, listed;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    if (!dialog) {
      ADD_FAILURE() << "the modal window is not a file dialog";
      w->close();
      return;
    }
    title = dialog->windowTitle();
    // fileTypeCombo and listView are object names inside Qt's own file dialog. If findChild gives
    // null, the lists stay empty and the comparisons below fail.
    if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
      for (int i = 0; i < types->count(); ++i)
        shownFilters << types->itemText(i);
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    QTest::qWait(300); // the folder is read in the background
    if (auto* view = dialog->findChild<QAbstractItemView*>("listView")) {
      // The model reaches beyond this folder, so rows are counted under the view's root index.
      const QModelIndex root = view->rootIndex();
      for (int row = 0; row < view->model()->rowCount(root); ++row)
        listed << view->model()->index(row, 0, root).data().toString();
    }
    dialog->reject();
  });
  // The filter as the open step hands it over.
  EXPECT_EQ(prompts.chooseOpenFile("招标文件(.eps) (*.eps);;所有文件(*.*) (*.*)"), std::nullopt);
  EXPECT_EQ(title.toStdString(), "打开");
  // Only the last bracket of each filter, the pattern to match, is hidden: "招标文件(.eps) (*.eps)"
  // shows as "招标文件(.eps)".
  EXPECT_EQ(shownFilters, (QStringList{QStringLiteral("招标文件(.eps)"), QStringLiteral("所有文件(*.*)")}));
  // 说明.txt is in the folder too, so its absence shows that *.eps is applied and not just
  // displayed.
  EXPECT_EQ(listed, QStringList{QStringLiteral("招标.eps")}) << "the first filter is in force";
}

TEST(QtPrompts, PumpEventsRunsWhatIsPending)
{
  QtPrompts prompts;
  bool ran = false;
  // A zero timer fires only when events are processed, so ran stays false until pumpEvents() does
  // that.
  QTimer::singleShot(0, [&] { ran = true; });
  prompts.pumpEvents();
  EXPECT_TRUE(ran);
}

} // namespace
} // namespace corvane
