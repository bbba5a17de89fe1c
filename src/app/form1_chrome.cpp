// The window's own frame: title bar, moving and resizing through the window system, the
// maximise/restore toggle and the active and inactive look.
#include "app/form1.h"

#include "app/titlebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace corvane {

namespace {
constexpr int kResizeMargin = 5;  // pixels at the window's edge that resize it
const QColor kFrameActive(0x2b, 0x57, 0x9a);
const QColor kFrameInactive(0x80, 0x80, 0x80);
const QColor kCaptionActive(Qt::white);
const QColor kCaptionInactive(0xc0, 0xc0, 0xc0);
} // namespace

void TForm1::buildChrome()
{
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  BorderPanel = new QWidget(this);
  BorderPanel->setObjectName("BorderPanel");
  BorderPanel->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(BorderPanel);
  auto* column = new QVBoxLayout(BorderPanel);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  scGPPanel2 = new TitleBar(BorderPanel);
  column->addWidget(scGPPanel2);
  connect(scGPPanel2->MinButton, &QAbstractButton::clicked, this, [this] { showMinimized(); });
  connect(scGPPanel2->MaxButton, &QAbstractButton::clicked, this, &TForm1::toggleMaximized);
  connect(scGPPanel2->CloseButton, &QAbstractButton::clicked, this, [this] { close(); });
  connect(scGPPanel2->mtitcaption, &CaptionLabel::doubleClicked, this, [this] {
    dragPending_ = false;
    dragging_ = false;
    toggleMaximized();
  });
  connect(scGPPanel2->mtitcaption, &CaptionLabel::pressed, this, &TForm1::startDrag);
  connect(scGPPanel2->mtitcaption, &CaptionLabel::dragged, this, &TForm1::continueDrag);
  connect(scGPPanel2->mtitcaption, &CaptionLabel::released, this, [this] {
    dragPending_ = false;
    dragging_ = false;
  });
  applyActiveLook(true);
}

bool TForm1::isWindowMaximized() const
{
  return maximized_;
}

void TForm1::toggleMaximized()
{
  if (maximized_) {
    maximized_ = false;
    showNormal();
    if (selfMaximized_) {
      // No window manager maximised us, so none restores us either.
      selfMaximized_ = false;
      if (normalGeometry_.isValid())
        setGeometry(normalGeometry_);
    }
  } else {
    normalGeometry_ = geometry();
    maximized_ = true;
    const QRect before = geometry();
    showMaximized();
    // Without a window manager (a kiosk or a virtual display) the request is not carried
    // out; take the screen's work area ourselves.
    QTimer::singleShot(250, this, [this, before] {
      if (!maximized_ || !screen())
        return;
      const QRect area = screen()->availableGeometry();
      if (geometry() == before && geometry() != area) {
        selfMaximized_ = true;
        setGeometry(area);
      }
    });
  }
  applyWindowState();
}

void TForm1::applyWindowState()
{
  // Maximised: the restore glyph and a frame that does not resize; restored: the maximise
  // glyph and a sizeable frame.
  scGPPanel2->MaxButton->setGlyph(maximized_ ? TitleGlyph::Restore : TitleGlyph::Maximize);
  scGPPanel2->MaxButton->setToolTip(maximized_ ? "向下还原" : "最大化");
  BorderPanel->layout()->setContentsMargins(maximized_ ? QMargins() : QMargins(1, 1, 1, 1));
  if (!maximized_)
    unsetCursor();
}

void TForm1::applyActiveLook(bool active)
{
  const QColor frame = active ? kFrameActive : kFrameInactive;
  BorderPanel->setStyleSheet(QString("#BorderPanel { background: %1; }").arg(frame.name()));
  scGPPanel2->setBackdrop(frame);
  scGPPanel2->mtitcaption->setStyleSheet(
      QString("color: %1; font-size: 10pt;").arg((active ? kCaptionActive : kCaptionInactive).name()));
  scGPPanel2->CloseButton->setGlyphAlpha(active ? 255 : 150);
  scGPPanel2->MinButton->setGlyphAlpha(active ? 190 : 120);
  scGPPanel2->MaxButton->setGlyphAlpha(active ? 190 : 120);
}

void TForm1::changeEvent(QEvent* e)
{
  if (e->type() == QEvent::ActivationChange) {
    applyActiveLook(isActiveWindow());
  } else if (e->type() == QEvent::WindowStateChange) {
    // The window system may maximise or restore us by itself (a double click handled by
    // it, a keyboard shortcut, dragging a maximised window away).
    const bool max = windowState() & Qt::WindowMaximized;
    if (!(windowState() & Qt::WindowMinimized) && max != maximized_ && !selfMaximized_) {
      maximized_ = max;
      applyWindowState();
    }
  }
  QWidget::changeEvent(e);
}

void TForm1::startDrag(QPoint globalPos)
{
  dragPending_ = true;
  dragging_ = false;
  dragStart_ = globalPos;
}

void TForm1::continueDrag(QPoint globalPos)
{
  if (dragging_) {
    move(globalPos - dragOffset_);
    return;
  }
  if (!dragPending_ || (globalPos - dragStart_).manhattanLength() < QApplication::startDragDistance())
    return;
  dragPending_ = false;
  if (maximized_) {
    // Dragging a maximised window restores it under the pointer, at the same place along
    // the caption.
    const double along = width() > 0 ? double(globalPos.x() - x()) / width() : 0.5;
    const int grabY = globalPos.y() - y();
    QRect normal = normalGeometry_.isValid() ? normalGeometry_ : QRect(0, 0, 1200, 760);
    toggleMaximized();
    normal.moveTopLeft(QPoint(globalPos.x() - int(along * normal.width()), globalPos.y() - grabY));
    setGeometry(normal);
  }
  if (windowHandle() && windowHandle()->startSystemMove())
    return;
  dragging_ = true; // no window manager to move us: follow the pointer ourselves
  dragOffset_ = globalPos - pos();
}

void TForm1::dxLayoutControl1Resize()
{
  // The header row across the top, under it the information page's two column groups, which
  // share the width equally.
  const int width = dxLayoutControl1->width();
  const int rowHeight = cxlab_row->sizeHint().height();
  cxlab_row->setGeometry(0, 0, width, rowHeight);
  fitHeaderRow();
  const int half = width / 2;
  const int below = std::max(0, dxLayoutControl1->height() - rowHeight);
  dxLayoutGroup8->setGeometry(0, rowHeight, half, below);
  dxLayoutGroup11->setGeometry(half, rowHeight, half, below);
  xx_lab_empty->setGeometry(dxLayoutControl1->rect());
}

void TForm1::dxLayoutControl5Resize()
{
  // The package page's left panel takes half of its parent's width.
  xzbd_pnl4->setGeometry(0, 0, xzbd_pnl3->width() / 2, xzbd_pnl3->height());
}

Qt::Edges TForm1::edgesAt(QPoint p) const
{
  Qt::Edges edges;
  if (maximized_ || isMinimized())
    return edges;
  if (p.x() < kResizeMargin)
    edges |= Qt::LeftEdge;
  if (p.x() >= width() - kResizeMargin)
    edges |= Qt::RightEdge;
  if (p.y() < kResizeMargin)
    edges |= Qt::TopEdge;
  if (p.y() >= height() - kResizeMargin)
    edges |= Qt::BottomEdge;
  return edges;
}

namespace {
Qt::CursorShape CursorFor(Qt::Edges edges)
{
  const bool h = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool v = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (h && v) {
    const bool mainDiagonal = (edges & Qt::LeftEdge && edges & Qt::TopEdge) ||
                              (edges & Qt::RightEdge && edges & Qt::BottomEdge);
    return mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}
} // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
  const auto type = e->type();
  if (type == QEvent::Resize && watched == dxLayoutControl1)
    dxLayoutControl1Resize();
  else if (type == QEvent::Resize && watched == xzbd_pnl3)
    dxLayoutControl5Resize();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, e);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this)
    return QWidget::eventFilter(watched, e);
  auto* me = static_cast<QMouseEvent*>(e);
  const QPoint global = me->globalPosition().toPoint();

  // Resizing at the edges of the restored window.
  if (resizing_) {
    if (type == QEvent::MouseMove) {
      QRect g = geometry();
      if (resizeEdges_ & Qt::LeftEdge)
        g.setLeft(std::min(global.x(), g.right() - minimumWidth()));
      if (resizeEdges_ & Qt::RightEdge)
        g.setRight(std::max(global.x(), g.left() + minimumWidth()));
      if (resizeEdges_ & Qt::TopEdge)
        g.setTop(std::min(global.y(), g.bottom() - minimumHeight()));
      if (resizeEdges_ & Qt::BottomEdge)
        g.setBottom(std::max(global.y(), g.top() + minimumHeight()));
      setGeometry(g);
    } else if (type == QEvent::MouseButtonRelease) {
      resizing_ = false;
    }
    return true;
  }
  const Qt::Edges edges = edgesAt(mapFromGlobal(global));
  if (type == QEvent::MouseMove && me->buttons() == Qt::NoButton) {
    if (edges)
      setCursor(CursorFor(edges));
    else
      unsetCursor();
  } else if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && edges) {
    if (!(windowHandle() && windowHandle()->startSystemResize(edges))) {
      resizing_ = true; // no window manager: resize by hand
      resizeEdges_ = edges;
    }
    return true;
  }

  // Dragging the window by the empty part of the button bar.
  if (watched == scGPPanel3) {
    if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      startDrag(global);
      return true;
    }
    if (type == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
      continueDrag(global);
      return true;
    }
    if (type == QEvent::MouseButtonRelease) {
      dragPending_ = false;
      dragging_ = false;
    }
  }
  return QWidget::eventFilter(watched, e);
}

} // namespace corvane
