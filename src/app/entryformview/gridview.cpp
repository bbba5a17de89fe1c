/*
 * Builds the widgets for the table-like contents of an entry form: an editable data grid, an HTML
 * page, and a small amount-and-currency grid. Two entry points look up the block in the form state
 * and return null when it holds nothing of the wanted kind. A typed value goes from the delegate's
 * editor through the model's setData into a MemTable that the model shares with the state, while
 * row checks, saves, additions and deletions go from the buttons to GridData or QuoteData. View
 * rows count from 0 and table records from 1, and the view's current row drives the table's
 * cursor. The callbacks hold plain pointers and references into the state, so the state has to
 * outlive the widgets.
 */
#include "app/entryformview/gridview.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "entryform/templateform.h"
#include "forms/memtablemodel.h"

#ifdef CORVANE_HAVE_WEBENGINE
#include <QWebEngineView>

#include "platform/web/webengine.h"
#endif

namespace corvane::entryformview {

namespace {

using entryform::CellEditor;
using entryform::CellStyle;
using entryform::GridColumn;
using entryform::GridData;
using entryform::QuoteData;

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr const char* kPresetBackground = "#EEF1F6";
constexpr const char* kAmountBackground = "#FFF7E0";
constexpr const char* kOverLimitBackground = "#FDE2E2";

// Keeps the table alive as long as the model over it: the keeper is a base constructed before
// the model and destroyed after it (the model stops listening to the table as it goes).
struct TableKeeper {
  std::shared_ptr<MemTable> kept;
};

// The data grid's model: preset cells fixed, cells styled by kind, amounts shown in their
// display format, stored values that break their column's rule marked.
class GridModel : private TableKeeper, public MemTableModel {
public:
  // The base initialisers run in declaration order, so kept is already filled when MemTableModel
  // binds to it. It must bind to *kept and not to *table, because the parameter has been moved
  // from by then.
  GridModel(std::shared_ptr<MemTable> table, GridData& grid, bool readOnly, QObject* parent)
      : TableKeeper{std::move(table)}, MemTableModel(*kept, parent), grid_(grid), readOnly_(readOnly)
  {
  }

  // Matches the table's field at position c with the plan's column by field name, not by position,
  // so the two may be ordered differently. Null means there is no such field or the plan does not
  // describe it; callers then fall back to the base model's or the stock delegate's behaviour.
  const GridColumn* column(int c) const
  {
    const FieldDef* f = fieldAt(c);
    if (f == nullptr)
      return nullptr;
    for (const GridColumn& col : grid_.plan().columns)
      if (col.field == f->name)
        return &col;
    return nullptr;
  }

  // Takes the editable flag away and does not add it, so a cell the base model holds fixed stays
  // fixed. A field that cannot be found counts as fixed too.
  Qt::ItemFlags flags(const QModelIndex& index) const override
  {
    Qt::ItemFlags f = MemTableModel::flags(index);
    const FieldDef* field = fieldAt(index.column());
    if (readOnly_ || field == nullptr || !grid_.editable(index.row(), field->name))
      f &= ~Qt::ItemIsEditable;
    return f;
  }

  QVariant data(const QModelIndex& index, int role) const override
  {
    const GridColumn* col = column(index.column());
    const FieldDef* field = fieldAt(index.column());
    if (col == nullptr || field == nullptr)
      return MemTableModel::data(index, role);
    // The rule is tested on the base model's text, before any currency formatting, so separators
    // or padding added for display cannot make a good value look bad.
    const QString text = MemTableModel::data(index, Qt::DisplayRole).toString();
    const bool fits = entryform::CellFits(*col, text.toStdString());
    // Formatting applies to the display role alone. The edit role falls through to the base model,
    // so an editor opens on the unformatted text. An empty amount stays empty, and one that breaks
    // its rule is shown as it is stored.
    if (role == Qt::DisplayRole && col->editor == CellEditor::Currency && fits && !text.isEmpty())
      return Q(entryform::FormatCurrency(text.toStdString(), col->decimals));
    if (role == Qt::BackgroundRole) {
      // This comes before the style colours, so a preset or amount cell whose value breaks its
      // rule shows the warning colour and not its usual one.
      if (!fits)
        return QColor(kOverLimitBackground);
      switch (grid_.style(index.row(), field->name)) {
      case CellStyle::Preset:
        return QColor(kPresetBackground);
      case CellStyle::Amount:
        return QColor(kAmountBackground);
      case CellStyle::Text:
        break;
      }
    }
    if (role == Qt::ToolTipRole && !fits)
      return QString::fromUtf8("已保存的内容不符合本列的录入要求，已按原样显示。");
    if (role == Qt::TextAlignmentRole && col->editor == CellEditor::Currency)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return MemTableModel::data(index, role);
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override
  {
    const GridColumn* col = column(index.column());
    // An edit that breaks the column's rule (a paste past its length) is refused; a stored
    // value that breaks it stays until edited.
    if (col != nullptr && role == Qt::EditRole && !entryform::CellFits(*col, value.toString().toStdString()))
      return false;
    // Each cell's edit posts at once; the row is checked when it is left or saved.
    grid_.quietPosts = true;
    const bool done = MemTableModel::setData(index, value, role);
    grid_.quietPosts = false;
    return done;
  }

private:
  GridData& grid_;
  bool readOnly_;
};

// Editors by column kind.
class GridDelegate : public QStyledItemDelegate {
public:
  GridDelegate(const GridModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    const GridColumn* col = model_.column(index.column());
    if (col == nullptr)
      return QStyledItemDelegate::createEditor(parent, option, index);
    // The combo box is not editable, so a person can pick from the plan's choices but cannot type
    // another value.
    if (col->editor == CellEditor::Choice) {
      auto* combo = new QComboBox(parent);
      for (const std::string& c : col->choices)
        combo->addItem(Q(c));
      return combo;
    }
    auto* edit = new QLineEdit(parent);
    // A maxChars of 0 or less means the column has no length limit, and the line edit keeps its
    // own default.
    if (col->maxChars > 0)
      edit->setMaxLength(col->maxChars);
    // The validator matches the pattern against the whole text, so the mask needs no anchors of
    // its own.
    if (col->editor == CellEditor::Mask)
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(Q(col->mask)), edit));
    if (col->editor == CellEditor::Currency) {
      // With decimals = 2 the whole pattern is -?[0-9]*(\.[0-9]{0,2})?, which takes "-12", "12."
      // and "12.34" but stops the third decimal of "12.345". With decimals = 0 the fraction part
      // is left out, so a point cannot be typed at all.
      const QString fraction = col->decimals > 0 ? QString("(\\.[0-9]{0,%1})?").arg(col->decimals) : QString();
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*" + fraction), edit));
    }
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override
  {
    const QString text = index.data(Qt::EditRole).toString();
    // findText gives -1 for a stored value that is not among the choices, and the combo box then
    // opens with nothing selected.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentIndex(combo->findText(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
  {
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      model->setData(index, combo->currentText());
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
      model->setData(index, edit->text());
  }

private:
  const GridModel& model_;
};

// A table view that says "请添加行" while it has no rows.
class GridView : public QTableView {
public:
  using QTableView::QTableView;

protected:
  void paintEvent(QPaintEvent* event) override
  {
    // The base class paints first so that the hint lands on top of the empty grid. The painter is
    // opened on the viewport because that is the surface a scroll area's paint event is for.
    QTableView::paintEvent(event);
    if (model() != nullptr && model()->rowCount() == 0) {
      QPainter p(viewport());
      p.setPen(QColor("#8A94A6"));
      p.drawText(viewport()->rect(), Qt::AlignCenter, QString::fromUtf8(entryform::kEmptyGridText));
    }
  }
};

QToolButton* Button(QWidget* parent, const char* name, const QString& text, bool enabled)
{
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setEnabled(enabled);
  return b;
}

// Shared by the data grid and the quote grid. Sorting stays off because the rest of the code takes
// view row r to be table record r + 1. Row heights follow their contents, so wrapped text is shown
// in full.
void ConfigureView(QTableView* view)
{
  view->setSortingEnabled(false);
  view->horizontalHeader()->setSectionsMovable(false);
  view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  view->setWordWrap(true);
  view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view->setSelectionBehavior(QAbstractItemView::SelectItems);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
}

// Moves the table's cursor with the view's current row, and the view's with the cursor.
void FollowCursor(QTableView* view, MemTableModel* model)
{
  // The view must already have its model, because setModel creates the selection model connected
  // here. Row 0 is record 1, hence the + 1. The recNo test skips a move to the record the table is
  // already on.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                   [model](const QModelIndex& current) {
                     if (current.isValid() && model->table().recNo() != current.row() + 1)
                       model->table().moveTo(current.row() + 1);
                   });
}

// Builds the bar of movement buttons and the "current / total" label. It needs a view whose model
// is set, since it connects to the selection model. The small lambdas capture by value because the
// button handlers use them long after this function has returned.
QWidget* Navigator(QWidget* parent, QTableView* view, MemTableModel* model)
{
  auto* nav = new QWidget(parent);
  nav->setObjectName("gridNavigator");
  auto* lay = new QHBoxLayout(nav);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(2);
  auto* info = new QLabel(nav);
  info->setObjectName("navInfo");
  // Rows per page is the visible height over the default row height: 300 pixels with 30-pixel rows
  // gives 10. Both inner and outer max calls matter, the first against division by zero and the
  // second so that a page move covers at least one row.
  const auto page = [view] { return std::max(1, view->viewport()->height() / std::max(1, view->verticalHeader()->defaultSectionSize())); };
  const auto go = [view, model](int row) {
    const int rows = model->rowCount();
    if (rows == 0)
      return;
    // Targets may run past either end and are clamped here: a page back from row 3 with 10 rows
    // per page asks for -7 and lands on row 0. The current column is kept, or column 0 is used
    // when nothing is current.
    view->setCurrentIndex(model->index(std::clamp(row, 0, rows - 1), std::max(0, view->currentIndex().column())));
  };
  const auto current = [view] { return view->currentIndex().isValid() ? view->currentIndex().row() : 0; };
  struct Move {
    const char* name;
    const char* text;
    std::function<int()> target;
  };
  const std::vector<Move> moves = {
      {"navFirst", "|◀", [] { return 0; }},
      {"navPriorPage", "◀◀", [=] { return current() - page(); }},
      {"navPrior", "◀", [=] { return current() - 1; }},
      {"navNext", "▶", [=] { return current() + 1; }},
      {"navNextPage", "▶▶", [=] { return current() + page(); }},
      {"navLast", "▶|", [model] { return model->rowCount() - 1; }},
  };
  for (const Move& m : moves) {
    QToolButton* b = Button(nav, m.name, QString::fromUtf8(m.text), true);
    QObject::connect(b, &QToolButton::clicked, nav, [go, target = m.target] { go(target()); });
    lay->addWidget(b);
  }
  lay->addWidget(info);
  lay->addStretch(1);
  const auto refresh = [info, view, model] {
    const int rows = model->rowCount();
    // With rows but no current cell the label reads 1, matching the row 0 that the movement
    // buttons start from. An empty table reads "0 / 0".
    const int at = view->currentIndex().isValid() ? view->currentIndex().row() + 1 : (rows > 0 ? 1 : 0);
    info->setText(QString("%1 / %2").arg(at).arg(rows));
  };
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, info, refresh);
  // The total can change while the current cell does not, so row insertions, removals and resets
  // refresh the label as well.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, info, refresh);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, info, refresh);
  QObject::connect(model, &QAbstractItemModel::modelReset, info, refresh);
  refresh();
  return nav;
}

// Assembles the button bar, the view and the navigator, then wires them to the block's GridData.
// The order matters: the model is set before anything touches the selection model or the column
// widths.
QWidget* GridBody(QWidget* parent, entryform::FormState& state, GridData& grid, const TableViewOptions& options)
{
  auto* body = new QWidget(parent);
  body->setObjectName("gridBody");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* bar = new QWidget(body);
  bar->setObjectName("gridBar");
  auto* barLay = new QHBoxLayout(bar);
  barLay->setContentsMargins(0, 0, 0, 0);
  const bool editable = !options.readOnly;
  QToolButton* save = Button(bar, "gridSave", QString::fromUtf8(entryform::kGridSaveCaption), editable);
  barLay->addWidget(save);
  // These stay null when the plan has no row buttons, and the connections further down test for
  // that.
  QToolButton* add = nullptr;
  QToolButton* remove = nullptr;
  if (grid.plan().rowButtons) {
    add = Button(bar, "gridAddRow", QString::fromUtf8(entryform::kGridAddRowCaption), editable);
    remove = Button(bar, "gridDeleteRow", QString::fromUtf8(entryform::kGridDeleteRowCaption), editable);
    barLay->addWidget(add);
    barLay->addWidget(remove);
  }
  barLay->addStretch(1);
  column->addWidget(bar);

  auto* view = new GridView(body);
  view->setObjectName("grid");
  // The view takes ownership of neither its model nor its delegate, so both are given the view as
  // parent and go when it goes.
  auto* model = new GridModel(grid.sharedTable(), grid, options.readOnly, view);
  view->setModel(model);
  view->setItemDelegate(new GridDelegate(*model, view));
  ConfigureView(view);
  // A form width of 1000 gives a grid 940 wide, and narrow forms stop at 300.
  const int width = std::max(300, options.formWidth - 60);
  view->setFixedWidth(width);
  // The height comes from the record count at this moment and is not set again here, so rows added
  // later scroll inside the same height.
  view->setFixedHeight(entryform::GridHeight(grid.table().recordCount()));
  const int shown = model->columnCount();
  // The hidden "M_YTZS" counts; the row numbers take their own room.
  const int each = entryform::GridColumnWidth(width - view->verticalHeader()->sizeHint().width(), shown + 1);
  for (int c = 0; c < shown; ++c) {
    const GridColumn* col = model->column(c);
    // A width of 0 or less from the rule is replaced by 100. Choice columns may then be widened to
    // their own minimum, so the columns together can exceed the view.
    int w = each > 0 ? each : 100;
    if (col != nullptr && col->editor == CellEditor::Choice)
      w = std::max(w, col->minWidth);
    view->setColumnWidth(c, w);
  }
  // Connected before the row check below. Qt calls slots in connection order, so the table's
  // cursor has already moved to the new row when the row that was left is checked.
  FollowCursor(view, model);
  // The row last worked on is checked when another row becomes current (a reset of the
  // model clears the view's current index in between, so it is remembered here).
  auto lastRow = std::make_shared<int>(-1);
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                   [g = &grid, lastRow](const QModelIndex& current) {
                     if (!current.isValid())
                       return;
                     // Moving from row 2 to row 5 checks row 2 and then remembers 5. Changing
                     // columns within a row does not raise this signal, and returning to the same
                     // row after a reset checks nothing.
                     if (*lastRow >= 0 && *lastRow != current.row())
                       g->checkRow(*lastRow);
                     *lastRow = current.row();
                   });
  // A removal shifts the rows below it, so the remembered number could point at another record.
  // Forgetting it avoids checking the wrong row.
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, [lastRow] { *lastRow = -1; });
  column->addWidget(view);
  column->addWidget(Navigator(body, view, model));

  // The rules live in GridData; the buttons forward.
  GridData* g = &grid;
  g->prompts = options.prompts;
  // The lambda keeps a reference to the state, which must therefore outlive any call GridData
  // makes to it.
  g->changed = [&state] { state.FjdnrChange = true; };
  // With an edit pending the button saves it. Otherwise it still checks the current row, so
  // pressing it on a row that was already posted is not without effect.
  QObject::connect(save, &QToolButton::clicked, view, [g, view] {
    if (g->table().editing())
      g->save();
    else if (view->currentIndex().isValid())
      g->checkRow(view->currentIndex().row());
  });
  if (add)
    QObject::connect(add, &QToolButton::clicked, view, [g, view, model] {
      g->addRow();
      g->quietPosts = true; // the new, empty row shows as a row of the view, ready for typing
      g->save();
      g->quietPosts = false;
      // Making the last row current also fires the handlers above, so the row worked on before is
      // checked and the cursor moves to the new one.
      view->setCurrentIndex(model->index(model->rowCount() - 1, 0));
    });
  if (remove)
    QObject::connect(remove, &QToolButton::clicked, view, [g] { g->deleteRow(); });
  return body;
}

// The quote grid's model: both columns fixed when the content says so.
class QuoteModel : private TableKeeper, public MemTableModel {
public:
  QuoteModel(std::shared_ptr<MemTable> table, bool fixed, QObject* parent)
      : TableKeeper{std::move(table)}, MemTableModel(*kept, parent), fixed_(fixed)
  {
  }
  // A fixed grid loses the editable flag in both columns; otherwise the base model's flags stand.
  Qt::ItemFlags flags(const QModelIndex& index) const override
  {
    Qt::ItemFlags f = MemTableModel::flags(index);
    if (fixed_)
      f &= ~Qt::ItemIsEditable;
    return f;
  }

private:
  bool fixed_;
};

// The amount under the amount mask; the currency one of the column's list, whose choice
// writes its code and name (QuoteData::setCurrency).
class QuoteDelegate : public QStyledItemDelegate {
public:
  QuoteDelegate(QuoteData& quote, QObject* parent) : QStyledItemDelegate(parent), quote_(quote) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
  {
    // Column 1 is the currency and any other column is treated as the amount.
    if (index.column() == 1) {
      auto* combo = new QComboBox(parent);
      combo->setObjectName("quoteCurrency");
      // Items are added in the plan's order, so the combo box index is also the position in the
      // currency list that setCurrency is given later.
      for (const entryform::Currency& c : quote_.plan().currencies)
        combo->addItem(Q(c.name), Q(c.code));
      return combo;
    }
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("quoteAmount");
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(Q(quote_.plan().mask)), edit));
    QuoteData* quote = &quote_;
    // textEdited fires for the person's typing but not for setText, so loading the stored amount
    // into the editor does not count as an edit. The lambda holds the quote itself and not the
    // delegate.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [quote] { quote->edited(); });
    return edit;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override
  {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentIndex(combo->findText(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setText(text);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
  {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // The choice goes to QuoteData and not through the model's setData, because it concerns both
      // the code and the name. An index of -1, as when the stored name is not in the list, writes
      // nothing and leaves the stored currency alone.
      if (combo->currentIndex() >= 0)
        quote_.setCurrency(combo->currentIndex());
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      model->setData(index, edit->text());
    }
  }

private:
  QuoteData& quote_;
};

// Shows the content's HTML page, or a red label with the reason when it cannot be shown. The
// caller must have checked that the block has an html part, because it is dereferenced here
// without a test.
QWidget* HtmlBody(QWidget* parent, entryform::FormState& state, std::size_t block, const TableViewOptions& options)
{
  const entryform::ContentBlock& b = state.plan.blocks[block];
  // Records the reason under the block's index as well as showing it, so code that holds just the
  // state can tell that this page failed.
  const auto failed = [&](const std::string& why) -> QWidget* {
    state.tables.pageErrors[block] = why;
    auto* label = new QLabel(Q(why), parent);
    label->setObjectName("htmlPageError");
    label->setWordWrap(true);
    label->setStyleSheet("color: #C00000;");
    return label;
  };
#ifdef CORVANE_HAVE_WEBENGINE
  auto holder = std::make_shared<web::WebEnginePage>(options.prompts, parent);
  QWidget* view = holder->view();
  view->setObjectName("htmlPage");
  view->setMinimumHeight(500);
  view->setMinimumWidth(std::max(300, options.formWidth - 60));
  const std::string error = entryform::PrimePage(*holder, *b.table.html, options.prompts);
  // A page that could not be primed has its view removed and is not entered in the state's pages;
  // the label takes its place.
  if (!error.empty()) {
    delete view;
    return failed(error);
  }
  // The state's copy of the shared pointer keeps the page object alive after this function
  // returns. Without it the holder would be destroyed here while its view was still in use.
  state.tables.pages[block] = holder;
  return view;
#else
  (void)b;
  (void)options;
  return failed("本程序没有网页组件，本项内容不能录入。");
#endif
}

} // namespace

// Chooses the body by what the block holds, with a data grid taking precedence over an HTML page.
// Null means the index is outside the plan or the block has neither, so the caller must test the
// result.
QWidget* MakeTableBody(QWidget* parent, entryform::FormState& state, std::size_t block,
                       const TableViewOptions& options)
{
  if (block >= state.plan.blocks.size())
    return nullptr;
  if (GridData* grid = state.tables.grid(block))
    return GridBody(parent, state, *grid, options);
  if (state.plan.blocks[block].table.html)
    return HtmlBody(parent, state, block, options);
  return nullptr;
}

// Builds the quote grid of one field, found by block and field name together. Returns null when
// the state has no quote data for that pair.
QWidget* MakeQuoteBox(QWidget* parent, entryform::FormState& state, std::size_t block, const std::string& field,
                      const TableViewOptions& options)
{
  QuoteData* quote = state.tables.quote(block, field);
  if (quote == nullptr)
    return nullptr;
  auto* box = new QGroupBox(parent);
  box->setObjectName(Q("quote_" + field));
  box->setFixedSize(entryform::kQuoteBoxWidth, entryform::kQuoteBoxHeight);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(2, 2, 2, 2);
  auto* view = new QTableView(box);
  view->setObjectName("quoteGrid");
  // Either the whole form or this quote's own plan can close the cells to typing.
  const bool fixed = options.readOnly || quote->plan().readOnly;
  auto* model = new QuoteModel(quote->sharedTable(), fixed, view);
  view->setModel(model);
  ConfigureView(view);
  // Column widths take effect only once the model is set, since the header has no columns to size
  // before that.
  view->setColumnWidth(0, entryform::kQuoteColumnWidth);
  view->setColumnWidth(1, entryform::kQuoteColumnWidth);
  view->setItemDelegate(new QuoteDelegate(*quote, view));
  FollowCursor(view, model);
  column->addWidget(view, 1);
  auto* bar = new QWidget(box);
  auto* lay = new QHBoxLayout(bar);
  lay->setContentsMargins(0, 0, 0, 0);
  // The buttons follow the form's read-only setting alone, while the cells also follow the plan's.
  const bool buttons = !options.readOnly;
  QToolButton* add = Button(bar, "quoteAddRow", QString::fromUtf8(entryform::kGridAddRowCaption), buttons);
  QToolButton* remove = Button(bar, "quoteDeleteRow", QString::fromUtf8(entryform::kGridDeleteRowCaption), buttons);
  QToolButton* save = Button(bar, "quoteSave", QString::fromUtf8(entryform::kGridSaveCaption), buttons);
  lay->addWidget(add);
  lay->addWidget(remove);
  lay->addWidget(save);
  lay->addStretch(1);
  column->addWidget(bar);
  quote->prompts = options.prompts;
  quote->changed = [&state] { state.FjdnrChange = true; };
  // The row is saved before it is selected, so the row count used for the index already includes
  // it.
  QObject::connect(add, &QToolButton::clicked, view, [quote, view, model] {
    quote->addRow();
    quote->save();
    view->setCurrentIndex(model->index(model->rowCount() - 1, 0));
  });
  QObject::connect(remove, &QToolButton::clicked, view, [quote] { quote->deleteRow(); });
  QObject::connect(save, &QToolButton::clicked, view, [quote] { quote->save(); });
  return box;
}

} // namespace corvane::entryformview
