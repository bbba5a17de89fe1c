#pragma once
// The entry form's own widgets: the currency editor, the length guards of text editors and
// memos (a stored text longer than the limit is shown whole; typing cannot lengthen it and a
// paste past it is refused), the image box and the shape buttons with their state pictures.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QToolButton>
#include <QValidator>

#include <filesystem>
#include <functional>

namespace corvane::entryformview {

// Says why an input was refused (the view shows it in a box).
using RefusalSink = std::function<void(const QString&)>;

// The refusal of a paste past a length limit: caption + "超过最大长度，最多" + limit + "个字！".
QString LengthRefusal(const QString& caption, int limit);

// An optional decimal amount. While it has focus it shows the plain number for typing
// (optional "-", digits, at most `decimals` decimals, at most `maxLength` characters, 0 for no
// limit); without focus the display format ("￥1,780,000.00"). The value is a decimal text,
// "" when empty; it is never a double, so 16-digit amounts and the 22-nine maximum stay exact.
class CurrencyEdit : public QLineEdit {
  Q_OBJECT
public:
  CurrencyEdit(int decimals, int maxLength, QWidget* parent = nullptr);
  int decimals() const { return decimals_; }
  QString value() const { return value_; }
  // Sets the value without signalling (the build's fill).
  void setValue(const QString& decimal);

signals:
  // The person changed the value (a decimal text, "" for none).
  void valueEdited(const QString& decimal);

protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void showValue();
  int decimals_;
  QString value_;
};

// Refuses an edit that makes the text longer than `limit` characters and longer than it was;
// a stored text beyond the limit may still be shortened. An insertion of several characters at
// once (a paste) past the limit is reported to `refused`.
class LengthValidator : public QValidator {
public:
  LengthValidator(QLineEdit* edit, int limit, QString caption, RefusalSink refused);
  State validate(QString& input, int& pos) const override;

private:
  int limit_;
  QString caption_;
  RefusalSink refused_;
  QString shown_; // the text before the edit being judged
};

// A multi-line text box of at most `limit` characters under the same rule.
class LimitedMemo : public QPlainTextEdit {
  Q_OBJECT
public:
  LimitedMemo(int limit, QString caption, RefusalSink refused, QWidget* parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

private:
  // Whether replacing the selection by `inserted` keeps the text within the limit (or does not
  // lengthen it).
  bool fits(const QString& inserted) const;
  int limit_;
  QString caption_;
  RefusalSink refused_;
};

// A picture read with QImageReader and scaled into the box, its file name as caption and the
// hint as tool tip. A file that does not decode shows its name and "图片无法显示".
class ImageBox : public QWidget {
  Q_OBJECT
public:
  explicit ImageBox(QWidget* parent = nullptr);
  // Loads `file` (empty: no picture) under the caption `fileName`.
  void load(const std::filesystem::path& file, const QString& fileName);
  bool hasPicture() const { return hasPicture_; }
  QString caption() const;

signals:
  void clicked();
  void doubleClicked();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  QLabel* picture_;
  QLabel* caption_;
  bool hasPicture_ = false;
};

// A shape button: a QToolButton of `width` × `height` drawn by the four pictures
// "<stem>_normal.png", "_disable.png", "_press.png" (hovered) and "_select.png" (pressed) of
// `imagesDir`; its caption is the accessible name and tool tip (the pictures carry the text).
QToolButton* MakeShapeButton(const std::filesystem::path& imagesDir, const QString& stem,
                             const QString& caption, int width, int height, QWidget* parent);

} // namespace corvane::entryformview
