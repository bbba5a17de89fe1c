/*
 * Shows one line of text, cut with an ellipsis when it is wider than the label. The shown form is
 * worked out afresh from the text, font and contents width on each request, so no cached copy can
 * go stale. Resizing, painting and setFullText all end in updateToolTip, which compares that form
 * with the whole text.
 */
#include "app/elidedlabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace corvane {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
  // Elision works on plain characters; markup would have its tags measured and cut as text.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const
{
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::setFullText(const QString& text)
{
  setText(text);
  updateToolTip();
}

QSize ElidedLabel::minimumSizeHint() const
{
  const QSize full = QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(), full.height()};
}

void ElidedLabel::updateToolTip()
{
  const QString tip = isElided() ? text() : QString();
  // Painting comes through here too, so the property is written only when it differs.
  if (toolTip() != tip)
    setToolTip(tip);
}

void ElidedLabel::resizeEvent(QResizeEvent* e)
{
  QLabel::resizeEvent(e);
  updateToolTip();
}

void ElidedLabel::paintEvent(QPaintEvent* e)
{
  updateToolTip(); // a text set through QLabel::setText since the last resize
  if (!isElided()) {
    QLabel::paintEvent(e); // the whole text, selectable where the label allows it
    return;
  }
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this); // style-sheet background
  style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(),
                        isEnabled(), shownText(), foregroundRole());
}

} // namespace corvane
