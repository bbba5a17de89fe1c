/*
 * Builds the form's input widgets and holds their typing rules. The validators judge an edit
 * against both the limit and the text shown before it, which they follow through textChanged, so a
 * text already too long can still shrink. The memo applies the same rule itself at key presses,
 * input-method commits and pastes. CurrencyEdit keeps its value apart from the displayed text and
 * swaps the display as focus comes and goes. Length refusals leave through Report, which defers
 * them to the event loop.
 */
#include "app/entryformview/editors.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "entryform/templateform.h"

namespace corvane::entryformview {

namespace {

// Characters as the supplier counts them (code points, so a character outside the BMP is one).
int Characters(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// Joins folder, stem and state suffix: "detailed_delete" with "_press.png" gives
// "detailed_delete_press.png" inside imagesDir.
QString Url(const std::filesystem::path& imagesDir, const QString& stem, const char* state)
{
  return QString::fromStdString((imagesDir / (stem.toStdString() + state)).string());
}

// Reports a refusal once control is back in the event loop (not inside a validator or an
// input event).
void Report(const RefusalSink& refused, const QString& text)
{
  // The sink and the text are copied into the timer's lambda, so the call does not depend on the
  // widget that refused. An empty sink drops the report.
  if (refused)
    QTimer::singleShot(0, [refused, text] { refused(text); });
}

// The typing rule of a currency editor: sign, digits, decimals, length.
class AmountValidator : public QValidator {
public:
  // With 2 decimals the pattern admits "-", "12.", ".5" and "1.25" but not "1.234"; with 0
  // decimals no point can be typed at all.
  AmountValidator(QLineEdit* edit, int decimals, int maxLength)
      : QValidator(edit), maxLength_(maxLength), shown_(edit->text()),
        pattern_(QRegularExpression::anchoredPattern(
            decimals > 0 ? QString("-?[0-9]*(\\.[0-9]{0,%1})?").arg(decimals) : QString("-?[0-9]*")))
  {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text; });
  }
  State validate(QString& input, int&) const override
  {
    if (!pattern_.match(input).hasMatch())
      return Invalid;
    // The sign and the point count towards the length. With a maximum of 5, a stored text of 7
    // characters may become 6 but not 8.
    if (maxLength_ > 0 && input.size() > maxLength_ && input.size() > shown_.size())
      return Invalid;
    // These are steps on the way to a number: they may be typed through, but do not count as
    // finished input.
    return input.isEmpty() || input == "-" || input.endsWith('.') ? Intermediate : Acceptable;
  }

private:
  int maxLength_;
  QString shown_; // the text before the edit being judged
  QRegularExpression pattern_;
};

} // namespace

QString LengthRefusal(const QString& caption, int limit)
{
  return caption + QString::fromUtf8("超过最大长度，最多") + QString::number(limit) + QString::fromUtf8("个字！");
}

// ---- CurrencyEdit ---------------------------------------------------------------------------

CurrencyEdit::CurrencyEdit(int decimals, int maxLength, QWidget* parent)
    : QLineEdit(parent), decimals_(decimals)
{
  setValidator(new AmountValidator(this, decimals, maxLength));
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // textEdited comes from the person's edits only, not from setText, so setValue and the focus
  // changes never emit valueEdited.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    const std::optional<std::string> number = entryform::DecimalText(text.toStdString());
    const QString next = number ? QString::fromStdString(*number) : QString();
    // A different spelling that DecimalText turns into the same number text is no change and is
    // not signalled.
    if (next != value_) {
      value_ = next;
      emit valueEdited(value_);
    }
  });
  showValue();
}

void CurrencyEdit::setValue(const QString& decimal)
{
  value_ = decimal;
  showValue();
}

void CurrencyEdit::showValue()
{
  // Shown without the validator: QLineEdit stops undoing refused edits once it holds a text its
  // validator refuses (the display format, or a stored value with more decimals than allowed).
  const QValidator* typing = validator();
  setValidator(nullptr);
  if (hasFocus() && !isReadOnly())
    setText(value_);
  else
    setText(QString::fromStdString(entryform::FormatCurrency(value_.toStdString(), decimals_)));
  // setValidator does not delete the validator it replaces, and the edit is its parent, so the
  // same object can be put back.
  setValidator(typing);
}

void CurrencyEdit::focusInEvent(QFocusEvent* event)
{
  QLineEdit::focusInEvent(event);
  showValue();
}

void CurrencyEdit::focusOutEvent(QFocusEvent* event)
{
  QLineEdit::focusOutEvent(event);
  showValue();
}

// ---- length guards --------------------------------------------------------------------------

LengthValidator::LengthValidator(QLineEdit* edit, int limit, QString caption, RefusalSink refused)
    : QValidator(edit), limit_(limit), caption_(std::move(caption)), refused_(std::move(refused)),
      shown_(edit->text())
{
  // The line edit changes its text before it asks the validator, so the text to compare with
  // is the last one it showed.
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text; });
}

// With a limit of 10, pasting 3 characters after 9 gives 12 and is refused with a report; typing
// one character after 10 is refused silently. A stored text of 12 may go to 11 but not to 13. A
// limit of 0 or less turns the rule off.
QValidator::State LengthValidator::validate(QString& input, int&) const
{
  const int now = Characters(shown_);
  const int next = Characters(input);
  if (limit_ <= 0 || next <= limit_ || next <= now)
    return Acceptable;
  if (next - now > 1)
    Report(refused_, LengthRefusal(caption_, limit_));
  return Invalid;
}

LimitedMemo::LimitedMemo(int limit, QString caption, RefusalSink refused, QWidget* parent)
    : QPlainTextEdit(parent), limit_(limit), caption_(std::move(caption)), refused_(std::move(refused))
{
}

// The selection is subtracted because the insertion replaces it. With a limit of 10, a full memo
// with 3 characters selected takes 3 new ones (10 - 3 + 3 = 10) but not 4 (11).
bool LimitedMemo::fits(const QString& inserted) const
{
  const int now = Characters(toPlainText());
  const int next = now - Characters(textCursor().selectedText()) + Characters(inserted);
  return limit_ <= 0 || next <= limit_ || next <= now;
}

void LimitedMemo::keyPressEvent(QKeyEvent* event)
{
  QString typed = event->text();
  // The key's own text is a carriage return, which is not printable and would slip past the first
  // test; as "\n" it counts as one character.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    typed = "\n";
  if (!typed.isEmpty() && typed.at(0).isPrint() && !fits(typed))
    return; // typing does not lengthen a full memo
  if (typed == "\n" && !fits(typed))
    return;
  QPlainTextEdit::keyPressEvent(event);
}

void LimitedMemo::inputMethodEvent(QInputMethodEvent* event)
{
  if (!event->commitString().isEmpty() && !fits(event->commitString())) {
    Report(refused_, LengthRefusal(caption_, limit_));
    // Only the commit string is left out. The preedit text and attributes still reach the editor,
    // so its composition display stays in step with the input method.
    QInputMethodEvent dropped(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&dropped);
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void LimitedMemo::insertFromMimeData(const QMimeData* source)
{
  // Pasted and dropped text both arrive here. A refused insertion is dropped whole, not cut to the
  // room left.
  if (source != nullptr && source->hasText() && !fits(source->text())) {
    Report(refused_, LengthRefusal(caption_, limit_));
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

// ---- ImageBox -------------------------------------------------------------------------------

ImageBox::ImageBox(QWidget* parent) : QWidget(parent)
{
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  picture_ = new QLabel(this);
  picture_->setObjectName("picture");
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(120, 80);
  picture_->setStyleSheet("QLabel#picture { background: #F7F7F7; border: 1px solid #DDDDDD; color: #888888; }");
  caption_ = new QLabel(this);
  caption_->setObjectName("caption");
  caption_->setAlignment(Qt::AlignCenter);
  column->addWidget(picture_, 1);
  column->addWidget(caption_);
}

void ImageBox::load(const std::filesystem::path& file, const QString& fileName)
{
  // Cleared first, so an empty path or a failed read leaves no trace of the previous picture.
  hasPicture_ = false;
  picture_->clear();
  caption_->setText(fileName);
  if (file.empty())
    return;
  QImageReader reader(QString::fromStdString(file.string()));
  // Applies the orientation stored in the file while reading, so the width and height compared
  // below are those of the upright picture.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) {
    picture_->setText(QString::fromUtf8("图片无法显示"));
    return;
  }
  hasPicture_ = true;
  constexpr int kWidth = 320;
  constexpr int kHeight = 220;
  // Pictures are only ever scaled down: 640 × 220 becomes 320 × 110, while 100 × 50 stays as it
  // is.
  const QImage shown = image.width() > kWidth || image.height() > kHeight
                           ? image.scaled(kWidth, kHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : image;
  picture_->setPixmap(QPixmap::fromImage(shown));
}

QString ImageBox::caption() const { return caption_->text(); }

void ImageBox::mousePressEvent(QMouseEvent* event)
{
  QWidget::mousePressEvent(event);
  emit clicked();
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent* event)
{
  // The default implementation calls mousePressEvent, so clicked is emitted again before
  // doubleClicked.
  QWidget::mouseDoubleClickEvent(event);
  emit doubleClicked();
}

// ---- shape buttons --------------------------------------------------------------------------

QToolButton* MakeShapeButton(const std::filesystem::path& imagesDir, const QString& stem,
                             const QString& caption, int width, int height, QWidget* parent)
{
  auto* button = new QToolButton(parent);
  button->setObjectName(stem);
  button->setFixedSize(width, height);
  button->setAccessibleName(caption);
  button->setToolTip(caption);
  button->setCursor(Qt::PointingHandCursor);
  // All four paths go into one arg() call, which substitutes in a single pass; chained calls would
  // also replace a "%2" that happened to stand in a path.
  button->setStyleSheet(QString("QToolButton { border: none; border-image: url(\"%1\"); }"
                                "QToolButton:hover { border-image: url(\"%2\"); }"
                                "QToolButton:pressed { border-image: url(\"%3\"); }"
                                "QToolButton:disabled { border-image: url(\"%4\"); }")
                            .arg(Url(imagesDir, stem, "_normal.png"), Url(imagesDir, stem, "_press.png"),
                                 Url(imagesDir, stem, "_select.png"), Url(imagesDir, stem, "_disable.png")));
  return button;
}

} // namespace corvane::entryformview
