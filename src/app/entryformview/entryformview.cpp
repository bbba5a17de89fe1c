/*
 * Turns one block of a form plan into widgets bound to the shared FormState. MakeBlockBody fills
 * the state if needed and returns a BlockHolder, which has a BodyBuilder create the rows first and
 * connect their signals last. Edits in a field write straight into the state, update other widgets
 * of the same field and notify the window. Buttons instead run a handler that changes the block's
 * entries, after which the holder deletes the body and builds a new one from the state. The plan
 * and the state are held by reference throughout, so both must outlive the widgets.
 */
#include "app/entryformview/entryformview.h"

#include "app/entryformview/gridview.h"

#include <QFont>
#include <QAction>
#include <QEvent>
#include <QGroupBox>
#include <QImageReader>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolBar>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <vector>

#include "core/formatting.h"
#include "entryform/formhandlers.h"
#include "entryform/templateform.h"

namespace corvane::entryformview {

namespace {

using entryform::BarButton;
using entryform::EditorKind;
using entryform::EditorPlan;
using entryform::Entry;
using entryform::EntryKind;
using entryform::FormState;
using entryform::TemplateItem;

// Plan and state hold UTF-8 std::string, the widgets QString; the way back is toStdString().
QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kMemoLimit = 1024;
const char* const kOverLimitStyle = "border: 1px solid #E08000; background: #FFF6E8;";
const char* const kIncompleteStyle = "QLineEdit { border: 1px solid #C00000; background: #FFF0F0; }";

// Calls `act` when the watched widget is pressed or takes the focus.
class ClickFilter : public QObject {
public:
  // The filter only observes: it returns the base class's result, false, so the widget still
  // handles the press or focus change itself.
  ClickFilter(QObject* parent, std::function<void()> act) : QObject(parent), act_(std::move(act)) {}
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
      act_();
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> act_;
};

// Keeps the focus on a mask editor whose text is only the start of a value ("-", "1."), marked,
// until it is completed or emptied.
class IncompleteGuard : public QObject {
public:
  // The edit is parent as well as target, so the filter goes when the edit does and edit_ cannot
  // dangle.
  IncompleteGuard(QLineEdit* edit, std::string mask) : QObject(edit), edit_(edit), mask_(std::move(mask)) {}
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::FocusOut) {
      const std::string text = edit_->text().toStdString();
      // An empty text is let go, so the person can always leave by clearing the field. The state
      // is judged only when focus is lost, so the mark stays while the text is being completed and
      // goes at the next departure.
      const bool incomplete = !text.empty() && MatchEntryPattern(mask_, text) == PatternMatch::Partial;
      edit_->setProperty("incomplete", incomplete);
      edit_->setStyleSheet(incomplete ? kIncompleteStyle : "");
      if (incomplete) {
        QPointer<QLineEdit> edit = edit_;
        // The focus is still on its way to another widget during FocusOut, so it is taken back
        // from the event loop, once that move is over.
        QTimer::singleShot(0, edit_, [edit] {
          if (edit)
            edit->setFocus(Qt::OtherFocusReason);
        });
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QLineEdit* edit_;
  std::string mask_;
};

// Tells the window that the form changed.
void Notify(const FormState& state, const std::function<void()>& notify)
{
  // The flag is read and not cleared here, so while it stays set each later call notifies again.
  if (state.FjdnrChange && notify)
    notify();
}

// Whether the decimal text `value` is greater in magnitude than `max` (both plain decimals).
bool BeyondMaximum(const std::string& value, const std::string& max)
{
  // Drops the sign and the leading zeros and parts the text at the point: "-0012.5" becomes "12"
  // and "5". For a whole part of zeros only, find_first_not_of gives npos, which min turns into
  // the full length, so "0.5" becomes "" and "5".
  auto split = [](std::string t) {
    if (!t.empty() && t.front() == '-')
      t.erase(0, 1);
    const std::size_t dot = t.find('.');
    std::string whole = dot == std::string::npos ? t : t.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    return std::pair<std::string, std::string>(whole, fraction);
  };
  // Without a maximum nothing is out of range, and neither is an empty value.
  if (max.empty() || value.empty())
    return false;
  auto [vw, vf] = split(value);
  auto [mw, mf] = split(max);
  // With leading zeros gone, the longer whole part is the larger number, and parts of equal length
  // compare as text just as they do as numbers. No double is involved, so long amounts are
  // compared exactly.
  if (vw.size() != mw.size())
    return vw.size() > mw.size();
  if (vw != mw)
    return vw > mw;
  // Padding makes the fractions equally long: "12.5" against a maximum of "12.50" compares "50"
  // with "50" and is not beyond it, while "12.51" is.
  const std::size_t n = std::max(vf.size(), mf.size());
  vf.resize(n, '0');
  mf.resize(n, '0');
  return vf > mf;
}

// Puts `widget` into an item of `w` × `h`, centred (the shape buttons' and spacers' items).
QWidget* Item(QWidget* widget, int w, int h, QWidget* parent)
{
  // A null widget gives an empty item of the same size, which holds the place in a row. Otherwise
  // the item takes over the widget as its child.
  auto* item = new QWidget(parent);
  item->setFixedSize(w, h);
  auto* lay = new QHBoxLayout(item);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setAlignment(Qt::AlignCenter);
  if (widget != nullptr) {
    widget->setParent(item);
    lay->addWidget(widget, 0, Qt::AlignCenter);
  }
  return item;
}

// Lives as long as the body it draws (a child of it): the buttons' handlers reach it.
class BodyBuilder : public QObject {
public:
  BodyBuilder(QWidget* parent, const entryform::FormPlan& plan, std::size_t block, FormState& state,
              const ViewOptions& options, std::function<void()> redraw)
      : plan_(plan), block_(block), state_(state), options_(options), body_(new QWidget(parent)),
        redraw_(std::move(redraw))
  {
    body_->setObjectName("blockContent");
    // The body owns its builder, so deleting the body ends the builder, the widgets and their
    // connections together. Nobody else needs to delete a builder.
    setParent(body_);
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(8, 4, 8, 8);
    column_->setSpacing(4);
    // Report calls the sink later, from the event loop, when a redraw may already have deleted
    // this body; the QPointer is then null and the box opens without a parent.
    refused_ = options.refused ? options.refused : RefusalSink([body = QPointer<QWidget>(body_)](const QString& text) {
      QMessageBox::warning(body, QString::fromUtf8("提示"), text);
    });
  }

  QWidget* build()
  {
    // The index must be valid in both the plan and the state, as the rows below read from both.
    // Otherwise the body stays empty.
    if (block_ >= plan_.blocks.size() || block_ >= state_.blocks.size())
      return body_;
    const entryform::ContentBlock& b = plan_.blocks[block_];
    // A failed block shows its error alone; no editors exist, so there is nothing to connect.
    if (b.failed()) {
      auto* error = new QLabel(Q(b.error), body_);
      error->setObjectName("blockError");
      error->setWordWrap(true);
      error->setStyleSheet("color: #C00000;");
      column_->addWidget(error);
      return body_;
    }
    // These kinds share a header, a button bar and the entry rows; entryRow adds the arrows for
    // "3" alone. Kind "2" has template rows and a table first, then a toolbar above its entries.
    // Another kind leaves the body blank.
    if (b.kind == "0" || b.kind == "1" || b.kind == "3") {
      header(b.header);
      bar(b.buttons);
      for (const Entry& e : state_.blocks[block_].entries)
        column_->addWidget(entryRow(e));
    } else if (b.kind == "2") {
      for (const entryform::TemplateRow& row : b.rows)
        column_->addWidget(templateRow(row));
      // A null result means no table for this block, and nothing is added.
      if (QWidget* table = MakeTableBody(body_, state_, block_, tableOptions()))
        column_->addWidget(table);
      toolbar(b.buttons);
      for (const Entry& e : state_.blocks[block_].entries)
        column_->addWidget(entryRow(e));
    }
    // Must come after all rows, since it reads the lists that the editors joined while they were
    // created.
    connectAll();
    return body_;
  }

private:
  // ---- groups -------------------------------------------------------------------------------

  void header(const std::string& caption)
  {
    auto* row = new QWidget(body_);
    row->setObjectName("groupHeader");
    row->setFixedHeight(42);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    auto* line = new QLabel(row);
    line->setPixmap(QPixmap(Q((options_.imagesDir / "desktop_titleline.png").string())));
    auto* text = new QLabel(Q(caption), row);
    text->setObjectName("headerCaption");
    text->setStyleSheet("font-weight: bold; color: #333333;");
    lay->addWidget(line);
    lay->addWidget(text);
    lay->addStretch(1);
    column_->addWidget(row);
  }

  void bar(const std::vector<BarButton>& buttons)
  {
    if (buttons.empty())
      return;
    auto* row = new QWidget(body_);
    row->setObjectName("buttonBar");
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (const BarButton& b : buttons) {
      QToolButton* button = MakeShapeButton(options_.imagesDir, Q(b.stem), Q(b.caption), 140, 38, row);
      button->setEnabled(editable());
      const entryform::ButtonAction action = b.action;
      // The action is captured by value, as the loop's button is gone when the click comes. The
      // false tells run() that the click came from the bar; the toolbar passes true.
      QObject::connect(button, &QToolButton::clicked, body_, [this, action] { run(action, false); });
      lay->addWidget(Item(button, 150, 42, row));
    }
    lay->addStretch(1);
    column_->addWidget(row);
  }

  void toolbar(const std::vector<BarButton>& buttons)
  {
    if (buttons.empty())
      return;
    auto* bar = new QToolBar(body_);
    bar->setObjectName("contentToolbar");
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const BarButton& b : buttons) {
      QAction* act = bar->addAction(Q(b.caption));
      act->setObjectName(ToolName(b.action));
      act->setEnabled(editable());
      const entryform::ButtonAction action = b.action;
      QObject::connect(act, &QAction::triggered, body_, [this, action] { run(action, true); });
    }
    column_->addWidget(bar);
  }

  QWidget* entryRow(const Entry& e)
  {
    auto* row = new QWidget(body_);
    // The entry's id, not its position, names the row.
    row->setObjectName(QString("row_%1").arg(e.id));
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    if (!e.caption.empty()) {
      auto* caption = new QLabel(Q(e.caption), row);
      caption->setObjectName("caption");
      caption->setMinimumWidth(84);
      caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
      lay->addWidget(caption, 0, Qt::AlignTop);
    }
    lay->addWidget(entryControl(e, row), 1);
    const std::string& kind = plan_.blocks[block_].kind;
    if (kind == "3") {
      // The state decides which arrows a row gets. All four items are created in any case and the
      // unwanted ones merely hidden.
      const entryform::Arrows arrows = state_.arrows(block_, e.id);
      QWidget* up = Item(MakeShapeButton(options_.imagesDir, "detailed_moveup", QString::fromUtf8("上移"), 50, 20, row), 52, 22, row);
      QWidget* upSpacer = spacer(row, "uphimg");
      QWidget* down = Item(MakeShapeButton(options_.imagesDir, "detailed_movedown", QString::fromUtf8("下移"), 50, 20, row), 52, 22, row);
      QWidget* downSpacer = spacer(row, "downhimg");
      up->setObjectName("up");
      down->setObjectName("down");
      for (QWidget* w : {up, upSpacer, down, downSpacer}) {
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true); // the arrows of all rows stay in their columns
        w->setSizePolicy(keep);
      }
      for (QWidget* w : {up, upSpacer})
        w->setVisible(arrows.up);
      for (QWidget* w : {down, downSpacer})
        w->setVisible(arrows.down);
      for (QWidget* w : {up, upSpacer, down, downSpacer})
        lay->addWidget(w, 0, Qt::AlignVCenter);
      // The search covers the whole row, so it also meets an attachment's open button, which
      // already has this same state. The delete button is created further down and is set there.
      for (QToolButton* b : row->findChildren<QToolButton*>())
        b->setEnabled(editable());
      // The handlers keep the id and not the reference e, because moving or deleting rows changes
      // the entries that e refers to.
      const int id = e.id;
      QObject::connect(up->findChild<QToolButton*>(), &QToolButton::clicked, body_, [this, id] {
        changed(entryform::MoveRow(state_, block_, id, true));
      });
      QObject::connect(down->findChild<QToolButton*>(), &QToolButton::clicked, body_, [this, id] {
        changed(entryform::MoveRow(state_, block_, id, false));
      });
    }
    if (e.deletable) {
      QToolButton* del = MakeShapeButton(options_.imagesDir, "detailed_delete", QString::fromUtf8("删除"), 50, 20, row);
      del->setEnabled(editable());
      const int id = e.id;
      QObject::connect(del, &QToolButton::clicked, body_, [this, id] { changed(entryform::DeleteRow(state_, block_, id)); });
      lay->addWidget(Item(del, 52, 22, row), 0, Qt::AlignRight | Qt::AlignVCenter);
    } else if (kind != "2") {
      // As wide as the delete button's item, so the contents of rows with and without that button
      // end at the same edge. Kind "2" rows do without it.
      auto* place = Item(nullptr, 52, 22, row);
      place->setObjectName("placeholder");
      lay->addWidget(place, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return row;
  }

  QWidget* spacer(QWidget* row, const char* name)
  {
    auto* line = new QLabel(row);
    line->setFixedSize(3, 20);
    line->setScaledContents(true);
    line->setPixmap(QPixmap(Q((options_.imagesDir / "detailed_moveline.png").string())));
    QWidget* item = Item(line, 5, 20, row);
    item->setObjectName(name);
    return item;
  }

  QWidget* entryControl(const Entry& e, QWidget* row)
  {
    // Each case creates the control and ties it to the entry by id. Only memos are remembered for
    // connectAll; pictures and attachments cannot be edited in place and connect their clicks
    // here.
    switch (e.kind) {
    case EntryKind::Text: {
      auto* memo = new LimitedMemo(kMemoLimit, Q(plan_.blocks[block_].caption), refused_, row);
      memo->setObjectName("memo");
      // setPlainText does not pass through the memo's key and paste guards, so a stored text over
      // the limit comes in whole.
      memo->setPlainText(Q(e.text));
      memo->setReadOnly(options_.readOnly);
      memo->setMinimumHeight(e.defaultText ? 120 : 72);
      memo->setMaximumHeight(e.defaultText ? 200 : 140);
      if (e.defaultText)
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      if (e.overLimit)
        markOverLimit(memo, kMemoLimit, memo->toolTip());
      memos_.push_back({memo, e.id});
      selects(memo, e.id);
      // Mouse presses go to the viewport and focus to the memo itself, so both are watched. Either
      // one selects the entry.
      selects(memo->viewport(), e.id);
      return memo;
    }
    case EntryKind::Picture: {
      auto* image = new ImageBox(row);
      image->setObjectName("image");
      // An entry without a file passes an empty path, which leaves the picture area clear and
      // shows only the name.
      image->load(e.file ? *e.file : std::filesystem::path(), Q(e.fileName));
      if (e.file)
        image->setToolTip(Q(e.hint));
      const int id = e.id;
      // A double click also emits clicked, so the entry has been selected by the time open() runs.
      QObject::connect(image, &ImageBox::clicked, body_, [this, id] { entryform::EntryClick(state_, block_, id); });
      QObject::connect(image, &ImageBox::doubleClicked, body_, [this, id] { open(id); });
      return image;
    }
    case EntryKind::Attachment: {
      auto* holder = new QWidget(row);
      auto* lay = new QHBoxLayout(holder);
      lay->setContentsMargins(0, 0, 0, 0);
      auto* edit = new QLineEdit(Q(e.text), holder);
      edit->setObjectName("attachment");
      edit->setReadOnly(true);
      edit->setFrame(false);
      // The field never takes the focus, so its entry is selected by a mouse press alone.
      edit->setFocusPolicy(Qt::NoFocus);
      edit->setCursor(Qt::ArrowCursor);
      QFont font;
      font.setFamilies({QString::fromUtf8("仿宋"), "FangSong", "Noto Serif CJK SC"});
      font.setPointSize(12);
      edit->setFont(font);
      // The file's name only: the work folder lies in the private temporary folder.
      if (e.file)
        edit->setToolTip(Q(e.file->filename().string()));
      lay->addWidget(edit, 1);
      selects(edit, e.id);
      if (e.openButton) {
        auto* open = new QToolButton(holder);
        open->setObjectName("openAttachment");
        open->setText(QString::fromUtf8("打开附件"));
        open->setEnabled(editable());
        const int id = e.id;
        // The local button is also called open and hides the method, hence the explicit this.
        QObject::connect(open, &QToolButton::clicked, body_, [this, id] { this->open(id); });
        lay->addWidget(open);
      }
      return holder;
    }
    }
    return new QWidget(row);
  }

  // ---- template rows ------------------------------------------------------------------------

  QWidget* templateRow(const entryform::TemplateRow& row)
  {
    auto* w = new QWidget(body_);
    w->setObjectName("templateRow");
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    for (const TemplateItem& item : row.items) {
      switch (item.kind) {
      case TemplateItem::Kind::Label:
        lay->addWidget(new QLabel(Q(item.text), w), 0, Qt::AlignVCenter);
        break;
      case TemplateItem::Kind::Editor:
        lay->addWidget(editor(item.editor, w), 0, Qt::AlignVCenter);
        break;
      case TemplateItem::Kind::CapitalAmount: {
        auto* box = new QLineEdit(w);
        box->setObjectName("capital_" + Q(item.editor.field));
        box->setReadOnly(true);
        box->setFixedWidth(200);
        box->setText(Q(entryform::CapitalAmount(state_.value(block_, item.editor.field))));
        // Boxes are grouped by field, since one amount may be spelled out in several places;
        // connectAll refreshes them all when the amount changes.
        capitals_[item.editor.field].push_back(box);
        lay->addWidget(box, 0, Qt::AlignVCenter);
        break;
      }
      }
    }
    lay->addStretch(1);
    return w;
  }

  // Creates the editor for one field and fills it from the state before any validator or signal is
  // attached. Editors that can be changed are listed with their field name, which later links
  // those showing the same field. Text is the case that leaves the switch and is built below it.
  QWidget* editor(const EditorPlan& e, QWidget* row)
  {
    const QString name = Q(e.field);
    const QString value = Q(state_.value(block_, e.field));
    const int width = entryform::EditorWidth(e.widthBasis, options_.formWidth);
    switch (e.editor) {
    case EditorKind::Currency: {
      auto* edit = new CurrencyEdit(e.decimals, e.maxLength, row);
      edit->setObjectName(name);
      edit->setToolTip(Q(e.hint));
      // Currency editors have a fixed width; the width worked out from the plan serves the line
      // editors.
      edit->setFixedWidth(180);
      edit->setReadOnly(options_.readOnly);
      edit->setValue(value);
      if (e.overLimit)
        markOverLimit(edit, e.maxLength, edit->toolTip());
      currencies_.push_back({edit, e.field});
      // Kept by widget and not by field, so two editors of one field can each have a maximum of
      // their own.
      maxima_[edit] = e.maxValue;
      return edit;
    }
    case EditorKind::Mask: {
      auto* edit = new QLineEdit(row);
      edit->setObjectName(name);
      edit->setToolTip(Q(e.hint));
      edit->setFixedWidth(width);
      edit->setReadOnly(options_.readOnly);
      edit->setText(value);
      // After the fill, as for text editors: a stored text is shown as it is; edits are judged.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(Q(e.mask)), edit));
      // A read-only editor gets no guard: its text could not be completed, so holding the focus
      // there would trap the person.
      if (!options_.readOnly)
        edit->installEventFilter(new IncompleteGuard(edit, e.mask));
      // Mask and text editors share this list, so connectAll binds both in the same way and keeps
      // them in step when they show the same field.
      lines_.push_back({edit, e.field});
      return edit;
    }
    case EditorKind::Discount: {
      auto* edit = new QLineEdit(value, row);
      edit->setObjectName(name);
      edit->setReadOnly(true);
      edit->setFixedWidth(width);
      QString tip = Q(e.hint);
      // One line for each discount: PPMC, or PPXH where that is empty, then PMXH and YHL. With
      // PPMC empty, PPXH "A1", PMXH "B2" and YHL "5" the line reads "A1 B2：5".
      for (const entryform::DiscountRow& d : e.discounts)
        tip += "\n" + Q(d.PPMC.empty() ? d.PPXH : d.PPMC) + " " + Q(d.PMXH) + "：" + Q(d.YHL);
      edit->setToolTip(tip);
      return edit;
    }
    case EditorKind::QuoteGrid: {
      // Where no quote box can be made, an empty titled frame takes its place in the row.
      if (QWidget* quote = MakeQuoteBox(row, state_, block_, e.field, tableOptions()))
        return quote;
      auto* box = new QGroupBox(Q(e.caption), row);
      box->setObjectName("quote_" + name);
      box->setMinimumSize(240, 60);
      return box;
    }
    case EditorKind::Text:
      break;
    }
    auto* edit = new QLineEdit(row);
    edit->setObjectName(name);
    edit->setToolTip(Q(e.hint));
    edit->setFixedWidth(width);
    edit->setReadOnly(options_.readOnly);
    edit->setText(value);
    // After the fill: a stored text longer than the limit is not judged, only later edits are.
    edit->setValidator(new LengthValidator(edit, e.maxLength, Q(e.caption), refused_));
    if (e.overLimit)
      markOverLimit(edit, e.maxLength, edit->toolTip());
    lines_.push_back({edit, e.field});
    return edit;
  }

  static void markOverLimit(QWidget* w, int limit, const QString& tip)
  {
    w->setProperty("overLimit", true);
    w->setStyleSheet(QString("%1 { %2 }").arg(w->metaObject()->className(), kOverLimitStyle));
    // Callers set the hint first and pass it in, so it is kept and the notice follows on a line of
    // its own; without a hint the notice stands alone.
    w->setToolTip(tip + (tip.isEmpty() ? "" : "\n") +
                  QString::fromUtf8("已保存的内容超过最多%1个字的限制，已完整显示，只能删减。").arg(limit));
  }

  TableViewOptions tableOptions() const { return {options_.prompts, options_.formWidth, options_.readOnly}; }

  // ---- binding ------------------------------------------------------------------------------

  // Connected after every value is in: the build itself changes nothing.
  void connectAll()
  {
    // The lambdas capture the state's address and the block index, not the builder, and use the
    // edit itself as context, so they end with that edit.
    FormState* state = &state_;
    const std::size_t block = block_;
    // One shared list serves all the lambdas and lives until the last of them is gone. The
    // QPointers make an already deleted box read as null.
    auto capitals = std::make_shared<std::map<std::string, std::vector<QPointer<QLineEdit>>>>();
    for (auto& [field, boxes] : capitals_)
      for (QLineEdit* box : boxes)
        (*capitals)[field].push_back(box);
    auto siblings = std::make_shared<std::vector<std::pair<QPointer<CurrencyEdit>, std::string>>>();
    for (auto& [edit, field] : currencies_)
      siblings->push_back({edit, field});
    for (auto& [edit, field] : currencies_) {
      QObject::connect(edit, &CurrencyEdit::valueEdited, edit,
                       [state, block, field = field, capitals, siblings, self = QPointer<CurrencyEdit>(edit),
                        max = maxima_[edit], refused = refused_, notify = options_.changed](const QString& entered) {
                         QString v = entered;
                         if (BeyondMaximum(v.toStdString(), max)) {
                           // Out of the editor's range: said, cleared, the focus kept.
                           if (refused)
                             refused(QString::fromUtf8("所填的值超出范围！"));
                           v.clear();
                           if (self) {
                             // setValue emits no valueEdited, so this does not re-enter the
                             // handler. The cleared value then goes on below like any other entry
                             // and empties the state, the capital boxes and the siblings.
                             self->setValue(v);
                             self->setFocus(Qt::OtherFocusReason);
                           }
                         }
                         // Stored before Notify, so that a listener reading the state finds the
                         // new value.
                         state->setValue(block, field, v.toStdString());
                         Notify(*state, notify);
                         // For a field without capital boxes the [] adds an empty list, and the
                         // loop does nothing.
                         for (const QPointer<QLineEdit>& box : (*capitals)[field])
                           if (box)
                             box->setText(Q(entryform::CapitalAmount(v.toStdString())));
                         // The siblings are set without signalling, so two editors of one field do
                         // not answer each other for ever. The edit being typed in is skipped,
                         // which leaves its cursor alone.
                         for (auto& [other, otherField] : *siblings)
                           if (other && other != self && otherField == field)
                             other->setValue(v);
                       });
    }
    auto lineSiblings = std::make_shared<std::vector<std::pair<QPointer<QLineEdit>, std::string>>>();
    for (auto& [edit, field] : lines_)
      lineSiblings->push_back({edit, field});
    for (auto& [edit, field] : lines_) {
      // textEdited is not emitted by setText, so updating the siblings below starts no further
      // round.
      QObject::connect(edit, &QLineEdit::textEdited, edit,
                       [state, block, field = field, lineSiblings, self = QPointer<QLineEdit>(edit),
                        notify = options_.changed](const QString& v) {
                         state->setValue(block, field, v.toStdString());
                         Notify(*state, notify);
                         for (auto& [other, otherField] : *lineSiblings)
                           if (other && other != self && otherField == field)
                             other->setText(v);
                       });
    }
    for (auto& [memo, id] : memos_) {
      QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [state, block, id = id, memo = QPointer<LimitedMemo>(memo),
                                                                  notify = options_.changed] {
        if (!memo || block >= state->blocks.size())
          return;
        // The entry is looked up by id on each change, because the entries may have been moved,
        // added or removed since the memo was connected.
        for (Entry& e : state->blocks[block].entries) {
          // textChanged is also emitted when only formatting changes, so the texts are compared
          // before the form is marked as changed. The text is written directly into the entry,
          // which is why the flag is set here by hand.
          if (e.id == id && e.text != memo->toPlainText().toStdString()) {
            e.text = memo->toPlainText().toStdString();
            state->FjdnrChange = true;
            Notify(*state, notify);
          }
        }
      });
    }
  }

  // Prompts are required as well as write access, because the handlers' context dereferences that
  // pointer. Buttons take their enabled state from this same test.
  bool editable() const { return !options_.readOnly && options_.prompts != nullptr; }

  // Gives the toolbar's actions fixed object names that do not depend on their captions. A value
  // outside the list gives an empty name.
  static QString ToolName(entryform::ButtonAction action)
  {
    switch (action) {
    case entryform::ButtonAction::DeleteContent:
      return "tool_delete";
    case entryform::ButtonAction::AppendText:
      return "tool_text";
    case entryform::ButtonAction::AppendPicture:
      return "tool_image";
    case entryform::ButtonAction::AppendAttachment:
      return "tool_upload";
    case entryform::ButtonAction::LoadMainPicture:
      return "tool_load";
    case entryform::ButtonAction::AddFile:
      return "tool_file";
    }
    return {};
  }

  // Call only after editable() has returned true: prompts is dereferenced without a test. A
  // context is made for each action and not kept.
  entryform::HandlerContext context() const
  {
    entryform::HandlerContext c{*options_.prompts, options_.workDir, {}, options_.log};
    c.pictureReadable = [](const std::filesystem::path& file) {
      QImageReader reader(Q(file.string()));
      // canRead is a quick test of the file and does not decode it. A file that passes can still
      // fail in ImageBox::load, which then shows its message.
      return reader.canRead();
    };
    return c;
  }

  // A bar or toolbar button.
  void run(entryform::ButtonAction action, bool toolbar)
  {
    if (!editable())
      return;
    using entryform::ButtonAction;
    using entryform::FileAppend;
    entryform::HandlerContext c = context();
    switch (action) {
    case ButtonAction::DeleteContent:
      changed(entryform::ToolDeleteContent(state_, block_, *options_.prompts));
      return;
    case ButtonAction::AppendText:
      changed(entryform::AppendText(state_, block_, toolbar, *options_.prompts));
      return;
    case ButtonAction::AppendPicture:
      changed(entryform::AppendFile(state_, block_, toolbar ? FileAppend::ToolAddPicture : FileAppend::AppendPicture, c));
      return;
    case ButtonAction::AppendAttachment:
      changed(entryform::AppendFile(state_, block_,
                                    toolbar ? FileAppend::ToolAddAttachment : FileAppend::AppendAttachment, c));
      return;
    case ButtonAction::LoadMainPicture:
      changed(entryform::AppendFile(state_, block_, FileAppend::LoadMainPicture, c));
      return;
    case ButtonAction::AddFile:
      changed(entryform::AppendFile(state_, block_, FileAppend::AddFile, c));
      return;
    }
  }

  void changed(entryform::HandlerOutcome outcome)
  {
    // An outcome other than Done ends here: no notice and no redraw, so the widgets, the focus and
    // the cursor stay as they are.
    if (outcome != entryform::HandlerOutcome::Done)
      return;
    Notify(state_, options_.changed);
    // The redraw is only queued by the holder, so the clicked button and this builder still exist
    // when the call returns.
    if (redraw_)
      redraw_();
  }

  // Opens an entry's file if the handler yields one and the window supplied openFile. No redraw
  // follows, so the body stays in place.
  void open(int id)
  {
    if (!editable())
      return;
    entryform::HandlerContext c = context();
    if (const auto file = entryform::FileToOpen(state_, block_, id, c); file && options_.openFile)
      options_.openFile(*file);
  }

  void selects(QWidget* w, int id)
  {
    FormState* state = &state_;
    const std::size_t block = block_;
    // The watched widget owns the filter, and the lambda holds no pointer to the builder.
    w->installEventFilter(new ClickFilter(w, [state, block, id] { entryform::EntryClick(*state, block, id); }));
  }

  // References, not copies: the plan and the state belong to the caller, and the options are the
  // holder's own copy, which outlives each body.
  const entryform::FormPlan& plan_;
  std::size_t block_;
  FormState& state_;
  const ViewOptions& options_;
  QWidget* body_;
  std::function<void()> redraw_;
  QVBoxLayout* column_ = nullptr;
  RefusalSink refused_;
  // The lists from here on are filled while the rows are built and read once by connectAll. Their
  // raw pointers are not used after that; the handlers work with QPointer copies.
  std::map<std::string, std::vector<QLineEdit*>> capitals_;
  std::vector<std::pair<CurrencyEdit*, std::string>> currencies_;
  std::map<CurrencyEdit*, std::string> maxima_;
  std::vector<std::pair<QLineEdit*, std::string>> lines_;
  std::vector<std::pair<LimitedMemo*, int>> memos_;
};

// The body of one block: drawn again, whole, after a handler changed its entries (the rows,
// their arrows and counts all follow the state).
class BlockHolder : public QWidget {
public:
  BlockHolder(QWidget* parent, const entryform::FormPlan& plan, std::size_t block, FormState& state,
              const ViewOptions& options)
      : QWidget(parent), plan_(plan), block_(block), state_(state), options_(options)
  {
    setObjectName("blockBody");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    draw();
  }

private:
  void draw()
  {
    // Deletes the old body with its builder and every connection; on the first call inner_ is null
    // and nothing happens. Edits are not lost, since they were written to the state as they were
    // made.
    delete inner_;
    auto* builder = new BodyBuilder(this, plan_, block_, state_, options_, [this] {
      // After the click that asked for it has been handled: its button goes too.
      QTimer::singleShot(0, this, [this] { draw(); });
    });
    inner_ = builder->build();
    layout()->addWidget(inner_);
    inner_->show(); // at once, not when the layout's queued show comes

  }

  const entryform::FormPlan& plan_;
  std::size_t block_;
  FormState& state_;
  // A copy, because the caller's options may be gone by the time a later redraw needs them; the
  // builders refer to this member.
  ViewOptions options_;
  QWidget* inner_ = nullptr;
};

} // namespace

// Returns a body owned by parent. The Filled test keeps a state that already holds the person's
// edits from being filled again when a further block is shown. Filling comes before the holder is
// made, as the holder draws in its constructor and reads the state's entries and values there. The
// window hears of the filling only if that set the change flag.
QWidget* MakeBlockBody(QWidget* parent, const entryform::FormPlan& plan, std::size_t block,
                       entryform::FormState& state, const ViewOptions& options)
{
  if (!state.Filled(plan)) {
    state.Fill(plan);
    Notify(state, options.changed); // the build changed the model
  }
  return new BlockHolder(parent, plan, block, state, options);
}

} // namespace corvane::entryformview
