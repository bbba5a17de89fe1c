/*
 * Carries out the prompt calls with Qt widgets. Message and question boxes, as well as the file
 * dialogs, run their own modal loop and return when the user has answered, while notices and the
 * wait box are only shown and control returns at once. The calls share the owner window and the
 * default title, both of which may be replaced between calls. Text crosses the port as UTF-8
 * std::string and is converted on the way in and out.
 */
#include "platform/ui/qtprompts.h"

#include "forms/formlook.h"
#include "forms/frmmsg.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace corvane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// PromptIcon::None leaves the switch and gives a box without an icon.
QMessageBox::Icon BoxIcon(PromptIcon icon)
{
  switch (icon) {
  case PromptIcon::Information:
    return QMessageBox::Information;
  case PromptIcon::Warning:
    return QMessageBox::Warning;
  case PromptIcon::Error:
    return QMessageBox::Critical;
  case PromptIcon::Question:
    return QMessageBox::Question;
  case PromptIcon::None:
    break;
  }
  return QMessageBox::NoIcon;
}

} // namespace

QtPrompts::QtPrompts(QWidget* window, QString title) : window_(window), title_(std::move(title))
{
}

// The title is read at each call, so setTitle affects the boxes opened after it.
QString QtPrompts::captionOr(const std::string& caption) const
{
  return caption.empty() ? title_ : Q(caption);
}

void QtPrompts::message(const std::string& text, const std::string& caption, PromptIcon icon)
{
  // Created with NoButton so that the box holds just the button added below, with its Chinese
  // label.
  QMessageBox box(BoxIcon(icon), captionOr(caption), Q(text), QMessageBox::NoButton, window_);
  QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // Names the button that Escape and the close button stand for, whatever its role.
  box.setEscapeButton(ok);
  box.exec();
}

bool QtPrompts::ask(const std::string& text, const std::string& caption)
{
  QMessageBox box(QMessageBox::Question, captionOr(caption), Q(text), QMessageBox::NoButton,
                  window_);
  QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  // Enter answers yes here, while Escape answers no.
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  // Closing the box reports the escape button as clicked, so anything but an explicit yes comes
  // back as false.
  return box.clickedButton() == yes;
}

PromptAnswer QtPrompts::askYesNoCancel(const std::string& text, const std::string& caption)
{
  QMessageBox box(QMessageBox::Question, captionOr(caption), Q(text), QMessageBox::NoButton,
                  window_);
  QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == yes)
    return PromptAnswer::Yes;
  if (box.clickedButton() == no)
    return PromptAnswer::No;
  // Reached by the cancel button and by closing the box, which counts as pressing it.
  return PromptAnswer::Cancel;
}

void QtPrompts::notice(const std::string& text)
{
  // Has no parent, so nothing else frees it; WA_DeleteOnClose below deletes it when the timer
  // closes it.
  auto* label = new QLabel(Q(text), nullptr,
                           Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  label->setObjectName(QStringLiteral("notice"));
  label->setAttribute(Qt::WA_DeleteOnClose);
  // Keeps the keyboard focus where the user is typing.
  label->setAttribute(Qt::WA_ShowWithoutActivating);
  label->setFont(YaheiFont(16));
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(14);
  label->setStyleSheet(QStringLiteral(
      "QLabel { background: #3a3a3a; color: white; border: 1px solid #2b2b2b; }"));
  label->adjustSize();
  // The first adjustSize measures the text and the second applies the minimum, so a label 120 wide
  // ends up 200 wide. The size must be final before the centring below uses it.
  label->setMinimumWidth(std::max(label->width(), 200));
  label->adjustSize();
  // Over the middle of the window, or of the screen before there is one.
  QRect over;
  // The QPointer turns null when the window is destroyed, and a hidden window is passed over as
  // well; both cases fall back to the screen.
  if (QWidget* w = window_.data(); w && w->isVisible())
    over = w->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen())
    over = s->availableGeometry();
  // With neither window nor screen the rectangle stays invalid and the system places the label.
  // Otherwise half the label's size is taken off the centre: a label of 200 by 60 over (500, 400)
  // goes to (400, 370).
  if (over.isValid())
    label->move(over.center() - QPoint(label->width() / 2, label->height() / 2));
  label->show();
  // With the label as context, the timer is dropped if the label is gone before the time is up.
  QTimer::singleShot(noticeMs_, label, &QWidget::close);
}

void QtPrompts::waitBox(const std::string& text) { Kestrumfmsg().showMessage(Q(text)); }

void QtPrompts::hideWait()
{
  // Without a wait box there is nothing to hide, and the call does nothing.
  if (SharedForm<TKestrumfmsg>::exists())
    Kestrumfmsg().hide();
}

std::optional<std::string> QtPrompts::chooseOpenFile(const std::string& filter)
{
  // Qt's own dialog, whose labels and buttons the program's Qt translation puts in Chinese (a
  // desktop's native dialog speaks the desktop's language). Each filter is shown by its name
  // only, so "招标文件(.eps) (*.eps)" reads "招标文件(.eps)".
  QFileDialog dialog(window_, QString::fromUtf8(kOpenDialogTitle), QString(), Q(filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  // An accepted dialog with no selection is treated like a cancelled one, which also keeps front()
  // off an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtPrompts::chooseSaveFile(const std::string& name, const std::string& filter)
{
  QFileDialog dialog(window_, QString::fromUtf8(kSaveDialogTitle), QString(), Q(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Lets the user type the name of a file that does not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  // The callers ask "该文件已经存在，要覆盖吗？" themselves; Qt's own question would come first.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails |
                    QFileDialog::DontConfirmOverwrite);
  // An empty name proposes nothing.
  if (!name.empty())
    dialog.selectFile(Q(name));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtPrompts::chooseFolder(const std::string& title)
{
  QFileDialog dialog(window_, Q(title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Makes the selection a folder, so the path returned is that of a directory.
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

// Handlers run inside this call and may re-enter the caller, which should have its state in order
// first.
void QtPrompts::pumpEvents() { QCoreApplication::processEvents(); }

} // namespace corvane
