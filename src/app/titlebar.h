#pragma once
// The main window's own title bar (the window has no system frame): the program icon, the
// centred caption and the minimise, maximise/restore and close buttons. Dragging the
// caption moves the window and a double click maximises or restores it; the window
// connects the signals.

#include "app/glyphs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

namespace corvane {

// A 50 x 30 window button that paints its glyph with a given opacity.
class TitleButton : public QAbstractButton {
  Q_OBJECT
public:
  TitleButton(TitleGlyph glyph, bool closeStyle, QWidget* parent);
  void setGlyph(TitleGlyph glyph);
  TitleGlyph glyph() const { return glyph_; }
  void setGlyphAlpha(int alpha);
  int glyphAlpha() const { return alpha_; }
  QSize sizeHint() const override { return {50, 30}; }

protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

private:
  TitleGlyph glyph_;
  bool closeStyle_;
  bool hover_ = false;
  int alpha_ = 255;
};

// The caption label: reports presses, drags and double clicks to the window.
class CaptionLabel : public QLabel {
  Q_OBJECT
public:
  explicit CaptionLabel(QWidget* parent);
signals:
  void pressed(QPoint globalPos);
  void dragged(QPoint globalPos);
  void released();
  void doubleClicked();

protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

// scGPPanel2: 31 pixels high, filled with #1475FB at alpha 150 over the frame colour.
class TitleBar : public QWidget {
  Q_OBJECT
public:
  explicit TitleBar(QWidget* parent);
  void setBackdrop(const QColor& frameColor);

  CaptionLabel* mtitcaption;
  TitleButton* MinButton;
  TitleButton* MaxButton;
  TitleButton* CloseButton;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QLabel* icon_;
  QColor backdrop_;
};

} // namespace corvane
