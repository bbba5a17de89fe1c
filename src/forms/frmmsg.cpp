/*
 * Runs a frameless, always-on-top message box that is shown without a modal loop. Showing a
 * message stops the timer, sets the text and forces a paint; the timed form then starts the same
 * single-shot timer, whose timeout closes the box. A show that the program asked for also places
 * the box through WaitBoxPosition.
 */
#include "forms/frmmsg.h"

#include "forms/formlook.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

TKestrumfmsg::TKestrumfmsg()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
  setObjectName(QStringLiteral("Kestrumfmsg"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(500, 200);
  setWindowOpacity(200.0 / 255.0);

  LabelMsg_back = new QFrame(this);
  LabelMsg_back->setObjectName(QStringLiteral("LabelMsg_back"));
  LabelMsg_back->setFrameShape(QFrame::NoFrame);
  LabelMsg_back->setAutoFillBackground(true);
  QPalette panel = LabelMsg_back->palette();
  panel.setColor(QPalette::Window, QColor(55, 149, 255));
  LabelMsg_back->setPalette(panel);

  LabelMsg = new QLabel(LabelMsg_back);
  LabelMsg->setObjectName(QStringLiteral("LabelMsg"));
  LabelMsg->setFont(YaheiFont(19));
  LabelMsg->setAlignment(Qt::AlignCenter);
  LabelMsg->setWordWrap(true);
  QPalette text = LabelMsg->palette();
  text.setColor(QPalette::WindowText, Qt::white);
  LabelMsg->setPalette(text);

  auto* inner = new QVBoxLayout(LabelMsg_back);
  inner->setContentsMargins(16, 12, 16, 12);
  inner->addWidget(LabelMsg);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(LabelMsg_back);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &TKestrumfmsg::Timer1Timer);
}

void TKestrumfmsg::showMessage(const QString& text)
{
  // A timer left running could fire inside the processEvents call below and close the box with the
  // new text in it.
  Timer1->stop();
  LabelMsg->setText(text);
  show();
  raise();
  repaint();
  // The caller goes on with its work at once: let the window system map and paint the box.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TKestrumfmsg::ShowPages(const QString& /*colour*/, const QString& msg, int milliseconds)
{
  showMessage(msg);
  // The value given to start also replaces the 2000 ms interval set in the constructor.
  Timer1->start(milliseconds > 0 ? milliseconds : 1);
}

QString TKestrumfmsg::message() const { return LabelMsg->text(); }

void TKestrumfmsg::Timer1Timer()
{
  Timer1->stop();
  close();
}

void TKestrumfmsg::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window; the box then stays where it is.
  if (event->spontaneous())
    return;
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s)
    return;
  move(WaitBoxPosition(s->geometry(), s->availableGeometry(), size()));
}

// On a 1920x1080 screen at (0, 0) with a 1920x1040 work area, the 500x200 box goes to ((1920 -
// 500) / 2, (1040 - 200) / 2) = (710, 420).
QPoint WaitBoxPosition(const QRect& screen, const QRect& workArea, const QSize& box)
{
  // Integer division truncates towards zero, as the box has always been placed.
  return screen.topLeft() + QPoint((workArea.width() - box.width()) / 2, (workArea.height() - box.height()) / 2);
}

TKestrumfmsg& Kestrumfmsg() { return SharedForm<TKestrumfmsg>::instance(); }

} // namespace corvane
