/*
 * Builds the tender document page on first use, fills its grid and answers clicks on its links.
 * ShowTenderFileList puts the rows into a RowStore owned by the grid and makes the labels from
 * them, so a grid row number is also an index into the store. A click goes by that number to
 * zbwj_asGridAnchorClick, which passes the stored row to SaveTenderFile. Column widths and row
 * heights are worked out in zbwj_pnl5Resize, run after a fill and whenever the grid is shown or
 * resized. ShowTenderDocuments just brings the page up and does not fill it.
 */
#include "app/form1tenderdocs.h"

#include "app/form1.h"
#include "app/tenderdocs.h"
#include "core/log4me.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include <exception>
#include <memory>
#include <vector>

namespace corvane {

namespace {

// The least height of a row in pixels; zbwj_pnl5Resize raises it where wrapped text needs more.
constexpr int kRowHeight = 35;
// Used as the object name of the grid's RowStore child, not as a Qt property.
const char* const kRowsProperty = "zbwj_asGrid_rows";

void Log(TForm1& form, const std::string& text)
{
  if (form.services().logInfo)
    form.services().logInfo(text);
  else
    LogInfo(text);
}

// The rows shown, kept with the grid so a link click finds its file.
struct RowStore : QObject {
  std::vector<TenderFileRow> rows;
};

RowStore* Store(QTableWidget* grid)
{
  // RowStore has no Q_OBJECT, so it is looked up as a plain QObject by name and cast. The cast
  // holds as long as no other direct child of the grid takes this name.
  auto* store = static_cast<RowStore*>(grid->findChild<QObject*>(kRowsProperty, Qt::FindDirectChildrenOnly));
  if (store == nullptr) {
    store = new RowStore;
    // The grid becomes the owner, so the rows are freed together with it.
    store->setParent(grid);
    store->setObjectName(kRowsProperty);
  }
  return store;
}

// Lays the grid's columns out whenever the panel changes size.
class ResizeWatch : public QObject {
public:
  explicit ResizeWatch(TForm1& form, QObject* parent) : QObject(parent), form_(form) {}
  bool eventFilter(QObject* watched, QEvent* e) override
  {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
      zbwj_pnl5Resize(form_);
    // The event is passed on after the layout, so the grid still handles its own resize and show.
    return QObject::eventFilter(watched, e);
  }

private:
  TForm1& form_;
};

QLabel* Cell(QTableWidget* grid, const std::string& html, bool heading)
{
  auto* label = new QLabel(QString::fromStdString(html), grid);
  label->setTextFormat(Qt::RichText);
  // With this off, a click emits linkActivated, which ShowTenderFileList connects to.
  label->setOpenExternalLinks(false); // the link's own address is never opened
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setWordWrap(true);
  label->setContentsMargins(6, 0, 6, 0);
  // Tahoma 16 px, as the grid's font; the heading on the inactive-border colour.
  QString style = "QLabel { font-family: Tahoma; font-size: 16px; color: #333333;";
  if (heading)
    style += " background: palette(window);";
  style += " } a { color: #1475FB; }";
  label->setStyleSheet(style);
  return label;
}

} // namespace

TenderDocsPage EnsureTenderDocsPage(TForm1& form)
{
  TenderDocsPage page;
  page.zbwj_pnl5 = form.tab_zbwj2->findChild<QWidget*>("zbwj_pnl5");
  // Later calls end here, which lets the other functions call this one freely to get at the
  // controls.
  if (page.zbwj_pnl5 != nullptr) {
    page.zbwj_asGrid = page.zbwj_pnl5->findChild<QTableWidget*>("zbwj_asGrid");
    return page;
  }
  auto* outer = qobject_cast<QVBoxLayout*>(form.tab_zbwj2->layout());
  // A widget holds one layout, so a box layout already on the tab is reused.
  if (outer == nullptr)
    outer = new QVBoxLayout(form.tab_zbwj2);
  outer->setContentsMargins(10, 10, 10, 10);
  page.zbwj_pnl5 = new QWidget(form.tab_zbwj2);
  page.zbwj_pnl5->setObjectName("zbwj_pnl5");
  page.zbwj_pnl5->setAttribute(Qt::WA_StyledBackground);
  page.zbwj_pnl5->setStyleSheet("#zbwj_pnl5 { background: white; }");
  outer->addWidget(page.zbwj_pnl5);
  auto* inner = new QVBoxLayout(page.zbwj_pnl5);
  inner->setContentsMargins(50, 50, 50, 50);

  // Columns 0 to 4 are shown; column 5 is hidden and holds the row's sixth text as a plain item.
  auto* grid = new QTableWidget(0, 6, page.zbwj_pnl5);
  grid->setObjectName("zbwj_asGrid");
  grid->horizontalHeader()->hide();
  grid->horizontalHeader()->setMinimumSectionSize(0); // the narrow column is 20 pixels at least, not the style's
  grid->verticalHeader()->hide();
  grid->setShowGrid(false);
  grid->setFrameShape(QFrame::NoFrame);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setFocusPolicy(Qt::NoFocus);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid->setColumnHidden(5, true);
  // Horizontal lines only, in RGB(243, 243, 243); hover highlight.
  grid->setStyleSheet("QTableWidget { background: white; border: none; }"
                      "QTableWidget::item { border-bottom: 1px solid rgb(243, 243, 243); }"
                      "QTableWidget::item:hover { background: #F5F9FF; }");
  inner->addWidget(grid);
  // By now panel and grid carry their names and parents. The filter installed next needs that: its
  // handler finds both by name and would otherwise start building a second page.
  page.zbwj_asGrid = grid;
  // The grid is laid out once its own size is known (after the panel's layout has placed it).
  grid->installEventFilter(new ResizeWatch(form, grid));
  return page;
}

void ShowTenderFileList(TForm1& form)
{
  const TenderDocsPage page = EnsureTenderDocsPage(form);
  QTableWidget* grid = page.zbwj_asGrid;
  grid->clearContents();
  // The old rows go before the store is cleared, so no link is left on show without its entry.
  grid->setRowCount(0);
  RowStore* store = Store(grid);
  store->rows.clear();
  const ProjectSession& s = form.session();
  try {
    store->rows = TenderFileRows(s.CurAnnex, s.CurProject, s.ProjectDir);
  } catch (const std::exception& e) {
    Log(form, std::string("the tender file list cannot be shown: ") + e.what());
    store->rows.clear();
  }
  grid->setRowCount(static_cast<int>(store->rows.size()));
  for (int r = 0; r < grid->rowCount(); ++r) {
    const TenderFileRow& row = store->rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < 5; ++c) {
      const std::string& text = row.cells[static_cast<std::size_t>(c)];
      // A heading gets labels in columns 0 and 1 alone; the span set below runs from column 1 over
      // four columns, 1 to 4.
      if (row.heading && c > 1)
        continue; // columns 0 and 1 carry the heading's colour; 1 spans to the end
      QLabel* label = Cell(grid, text, row.heading);
      // The row number is captured by value and the form by reference, so the form must outlive
      // the grid's connections.
      if (c == 4)
        QObject::connect(label, &QLabel::linkActivated, grid, [&form, r](const QString&) { zbwj_asGridAnchorClick(form, r); });
      grid->setCellWidget(r, c, label);
    }
    if (row.heading)
      grid->setSpan(r, 1, 1, 4);
    auto* hidden = new QTableWidgetItem(QString::fromStdString(row.cells[5]));
    grid->setItem(r, 5, hidden);
  }
  // Filling the grid does not resize it, so no event would lay out the new labels.
  zbwj_pnl5Resize(form);
}

void ShowTenderDocuments(TForm1& form)
{
  // The wait box is hidden first, ahead of the notice that may follow.
  form.services().prompts->hideWait();
  if (!form.session().ProjectOpened) {
    form.services().prompts->message(TenderText::kNoProject, TenderText::kHint, PromptIcon::None);
    return;
  }
  form.LeavePage();
  EnsureTenderDocsPage(form);
  form.page_main->setCurrentWidget(form.tab_zbwj2);
}

void zbwj_asGridAnchorClick(TForm1& form, int row)
{
  const TenderDocsPage page = EnsureTenderDocsPage(form);
  RowStore* store = Store(page.zbwj_asGrid);
  // Rows outside the store and headings are ignored. The sign is tested first because a negative
  // number cast to size_t would become huge.
  if (row < 0 || static_cast<std::size_t>(row) >= store->rows.size() || store->rows[static_cast<std::size_t>(row)].heading)
    return;
  // A copy keeps the row valid even if the store is refilled while SaveTenderFile is running.
  const TenderFileRow copy = store->rows[static_cast<std::size_t>(row)];
  SaveTenderFile(copy, form.session().ProjectDir, *form.services().prompts,
                 [&form](std::string_view text) { Log(form, std::string(text)); });
}

void zbwj_pnl5Resize(TForm1& form)
{
  const TenderDocsPage page = EnsureTenderDocsPage(form);
  const std::array<int, 5> widths = TenderColumnWidths(page.zbwj_asGrid->viewport()->width());
  QTableWidget* grid = page.zbwj_asGrid;
  for (int c = 0; c < 5; ++c)
    grid->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  // Each row as high as its wrapped texts in their new widths, with 10 pixels of spacing.
  for (int r = 0; r < grid->rowCount(); ++r) {
    // A label that needs 42 pixels gives a row of 52, while one that needs 20 gives 30 and the row
    // stays at 35. A heading's label is measured over columns 1 to 4 together, and cells without a
    // label are skipped.
    int height = kRowHeight;
    for (int c = 0; c < 5; ++c)
      if (auto* label = qobject_cast<QLabel*>(grid->cellWidget(r, c)))
        height = std::max(height, label->heightForWidth(grid->columnSpan(r, c) > 1
                                                            ? widths[1] + widths[2] + widths[3] + widths[4]
                                                            : widths[static_cast<std::size_t>(c)]) +
                                      10);
    grid->setRowHeight(r, height);
  }
}

} // namespace corvane
