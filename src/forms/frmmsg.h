#pragma once
// The transient box that tells what a long operation is doing ("正在打包，请稍候..."). It is
// shown without blocking: the main window stays usable and the operation keeps processing
// events while it runs.

#include "forms/sharedform.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QFrame;
class QLabel;
class QTimer;

namespace corvane {

class TKestrumfmsg : public QWidget {
  Q_OBJECT
public:
  // Shows `text` at once, painted before the call returns, without taking the focus from
  // the window the person works in. A pending timed close (ShowPages) is cancelled.
  void showMessage(const QString& text);

  // The timed form: shows `msg` and closes the box after `milliseconds` (at least 1). The
  // colour text is accepted and not used.
  void ShowPages(const QString& colour, const QString& msg, int milliseconds);

  // The message shown.
  QString message() const;

  QFrame* LabelMsg_back;  // the blue panel filling the box
  QLabel* LabelMsg;       // the caller's text, centred, wrapped
  QTimer* Timer1;         // the timed close

protected:
  void showEvent(QShowEvent* event) override;

private:
  friend class SharedForm<TKestrumfmsg>;
  TKestrumfmsg();
  void Timer1Timer();
};

// The wait box.
TKestrumfmsg& Kestrumfmsg();

// Where the wait box stands on a screen: half of what the work area's width and height leave
// beside the box, measured from the screen's origin. The work area's size decides, not its
// position, so a task bar at the top or left moves the box by half its own size only.
QPoint WaitBoxPosition(const QRect& screen, const QRect& workArea, const QSize& box);

} // namespace corvane
