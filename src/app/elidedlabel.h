#pragma once
// A one-line label that never shows a text cut in the middle of a character: when its text is
// wider than the room the label is given, it shows the text elided at the end ("…") and offers
// the whole text as its tool tip. text() is always the whole text; the label may be laid out
// narrower than its text (its minimum width is that of the ellipsis).

#include <QLabel>

namespace corvane {

class ElidedLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  // The text as drawn in the label's present width: text() when it fits, else its elided form.
  QString shownText() const;
  // True when the label shows less than its whole text.
  bool isElided() const { return shownText() != text(); }
  // Sets the text and keeps the tool tip in step (QLabel::setText works too; the tool tip then
  // follows at the next resize or paint).
  void setFullText(const QString& text);

  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void updateToolTip();
};

} // namespace corvane
