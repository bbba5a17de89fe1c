/*
 * Draws a custom title bar and turns mouse input on its caption into signals. The buttons keep
 * their hover state and glyph settings and repaint after each change, while the caption label only
 * reports presses, drags, releases and double clicks of the left button and moves nothing itself.
 * The bar lays these children out in one row and owns them as their Qt parent.
 */
#include "app/titlebar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace corvane {

TitleButton::TitleButton(TitleGlyph glyph, bool closeStyle, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), closeStyle_(closeStyle)
{
  setFixedSize(50, 30);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

void TitleButton::setGlyph(TitleGlyph glyph)
{
  glyph_ = glyph;
  update();
}

void TitleButton::setGlyphAlpha(int alpha)
{
  // Applies only while the pointer is away; paintEvent draws a hovered glyph fully opaque.
  alpha_ = alpha;
  update();
}

void TitleButton::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  // Pressed is tested first because a pressed button is normally hovered too. The close style
  // fills with solid reds, the others with translucent white that lets the bar show through.
  if (isDown())
    p.fillRect(rect(), closeStyle_ ? QColor(0xf1, 0x70, 0x7a) : QColor(255, 255, 255, 70));
  else if (hover_)
    p.fillRect(rect(), closeStyle_ ? QColor(0xe8, 0x11, 0x23) : QColor(255, 255, 255, 45));
  QColor c(Qt::white);
  c.setAlpha(hover_ ? 255 : alpha_);
  PaintTitleGlyph(p, QRectF(rect()), glyph_, c);
}

void TitleButton::enterEvent(QEnterEvent*)
{
  hover_ = true;
  update();
}

void TitleButton::leaveEvent(QEvent*)
{
  hover_ = false;
  update();
}

CaptionLabel::CaptionLabel(QWidget* parent) : QLabel(parent)
{
  setAlignment(Qt::AlignCenter);
}

void CaptionLabel::mousePressEvent(QMouseEvent* e)
{
  // Global coordinates keep their meaning even if the window moves under the pointer during a
  // drag.
  if (e->button() == Qt::LeftButton)
    emit pressed(e->globalPosition().toPoint());
}

void CaptionLabel::mouseMoveEvent(QMouseEvent* e)
{
  // A move event has no single causing button, so the set of held buttons is tested here instead
  // of button().
  if (e->buttons() & Qt::LeftButton)
    emit dragged(e->globalPosition().toPoint());
}

void CaptionLabel::mouseReleaseEvent(QMouseEvent* e)
{
  if (e->button() == Qt::LeftButton)
    emit released();
}

void CaptionLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
  if (e->button() == Qt::LeftButton)
    emit doubleClicked();
}

TitleBar::TitleBar(QWidget* parent) : QWidget(parent), backdrop_(0x2b, 0x57, 0x9a)
{
  setObjectName("scGPPanel2");
  setFixedHeight(31);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 0, 0);
  row->setSpacing(0);
  icon_ = new QLabel(this);
  icon_->setPixmap(ProgramIcon().pixmap(18, 18));
  icon_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  icon_->setFixedWidth(150); // balances the three buttons so the caption sits in the middle
  // Mouse events pass through the icon to the bar behind it.
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(icon_);
  mtitcaption = new CaptionLabel(this);
  mtitcaption->setObjectName("mtitcaption");
  // The stretch of 1 gives the caption all width left over by the icon and buttons.
  row->addWidget(mtitcaption, 1);
  MinButton = new TitleButton(TitleGlyph::Minimize, false, this);
  MinButton->setObjectName("MinButton");
  MaxButton = new TitleButton(TitleGlyph::Maximize, false, this);
  MaxButton->setObjectName("MaxButton");
  CloseButton = new TitleButton(TitleGlyph::Close, true, this);
  CloseButton->setObjectName("CloseButton");
  MinButton->setToolTip("最小化");
  CloseButton->setToolTip("关闭");
  row->addWidget(MinButton);
  row->addWidget(MaxButton);
  row->addWidget(CloseButton);
}

void TitleBar::setBackdrop(const QColor& frameColor)
{
  backdrop_ = frameColor;
  update();
}

void TitleBar::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), backdrop_);
  // Lays a translucent blue over the backdrop. Alpha 150 of 255 is about 59 percent, so the
  // default backdrop's red of 43 mixes with 20 to about 29, and a new frame colour still shows
  // through.
  p.fillRect(rect(), QColor(0x14, 0x75, 0xfb, 150));
}

} // namespace corvane
