/*
 * Shows a table of check findings, read-only, under fixed captions. A proxy model stands between
 * the caller's source and the grid: captionOf() looks up a caption for each source column,
 * headerData() displays it, and showColumns() hides the columns that have none. The grid keeps the
 * proxy for its whole life, so setDataSource() only swaps what lies behind it.
 */
#include "forms/contentjy.h"

#include "forms/formlook.h"
#include "forms/memtablemodel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace corvane {

// Resolves the column's field name first, then searches kJyjgColumns for it. A header text
// "PKGNAME" matches "pkgname" and gives "位置"; a name not in the table gives an empty text, which
// showColumns() takes as the order to hide the column.
QString JyjgColumnsModel::captionOf(int sourceColumn) const
{
  QAbstractItemModel* source = sourceModel();
  if (!source)
    return {};
  QString field;
  if (auto* table = qobject_cast<MemTableModel*>(source)) {
    // A null field definition leaves the name empty, so it matches no entry and the column stays
    // hidden.
    if (const FieldDef* f = table->fieldAt(sourceColumn))
      field = QString::fromStdString(f->name);
  } else {
    field = source->headerData(sourceColumn, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  for (const JyjgColumn& c : kJyjgColumns) {
    if (field.compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0)
      return QString::fromUtf8(c.caption);
  }
  return {};
}

QVariant JyjgColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation == Qt::Horizontal) {
    // The identity proxy keeps column numbers unchanged, so the section can serve directly as the
    // source column.
    if (role == Qt::DisplayRole)
      return captionOf(section);
    if (role == Qt::TextAlignmentRole)
      return int(Qt::AlignCenter);
  }
  return QIdentityProxyModel::headerData(section, orientation, role);
}

QVariant JyjgColumnsModel::data(const QModelIndex& index, int role) const
{
  // The grid neither wraps nor shows more than fits, so the tool tip is where a long message can
  // be read in full.
  if (role == Qt::ToolTipRole)
    return QIdentityProxyModel::data(index, Qt::DisplayRole);
  return QIdentityProxyModel::data(index, role);
}

Qt::ItemFlags JyjgColumnsModel::flags(const QModelIndex& index) const
{
  // Clears only the editable bit; whether a cell is enabled or selectable is still up to the
  // source.
  return QIdentityProxyModel::flags(index) & ~Qt::ItemIsEditable;
}

TfrmJyjg::TfrmJyjg() : QDialog(nullptr)
{
  setObjectName(QStringLiteral("frmJyjg"));
  setWindowTitle(QStringLiteral("校验结果"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(610, 350);
  setFont(SongtiFont(12));

  columns_ = new JyjgColumnsModel(this);
  grid = new QTableView(this);
  grid->setObjectName(QStringLiteral("grid"));
  grid->setModel(columns_);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setFrameShape(QFrame::NoFrame);
  grid->setAlternatingRowColors(true);
  grid->setWordWrap(false);
  grid->setTextElideMode(Qt::ElideRight);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(24);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // The visible columns share the grid's width, so hiding one widens the others.
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid->horizontalHeader()->setHighlightSections(false);
  grid->horizontalHeader()->setFont(SongtiFont(12, true));
  // Hidden state belongs to the view and goes by column position, so it is worked out again when
  // the columns change. Connecting after setModel() lets the view's own handlers run first.
  connect(columns_, &QAbstractItemModel::modelReset, this, &TfrmJyjg::showColumns);
  connect(columns_, &QAbstractItemModel::columnsInserted, this, &TfrmJyjg::showColumns);
  connect(columns_, &QAbstractItemModel::columnsRemoved, this, &TfrmJyjg::showColumns);

  RzPanel1 = new QFrame(this);
  RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
  RzPanel1->setFixedHeight(46);
  // Needed for the palette's Window colour to be painted on this child widget.
  RzPanel1->setAutoFillBackground(true);
  QPalette bar = RzPanel1->palette();
  bar.setColor(QPalette::Window, QColor(243, 243, 243));
  RzPanel1->setPalette(bar);

  lbl_MSG = new QLabel(RzPanel1);
  lbl_MSG->setObjectName(QStringLiteral("lbl_MSG"));
  lbl_MSG->setFont(SongtiFont(15, true));
  QPalette maroon = lbl_MSG->palette();
  maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
  lbl_MSG->setPalette(maroon);

  RzBitBtn1 = new QPushButton(QStringLiteral("确定"), RzPanel1);
  RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
  RzBitBtn1->setDefault(true);
  RzBitBtn1->setMinimumSize(88, 30);
  connect(RzBitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  auto* barLayout = new QHBoxLayout(RzPanel1);
  barLayout->setContentsMargins(12, 6, 12, 6);
  barLayout->addWidget(lbl_MSG, 1);
  barLayout->addWidget(RzBitBtn1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(grid, 1);
  layout->addWidget(RzPanel1);
}

void TfrmJyjg::setDataSource(QAbstractItemModel* source)
{
  // The proxy does not take ownership of the source.
  columns_->setSourceModel(source);
  showColumns();
}

void TfrmJyjg::showColumns()
{
  // Sets the state both ways, so a column hidden for one source reappears if the next has a known
  // field there. With fields "id", "dirname", "nr", column 0 is hidden and 1 and 2 are shown.
  for (int c = 0; c < columns_->columnCount(); ++c)
    grid->setColumnHidden(c, columns_->captionOf(c).isEmpty());
}

TfrmJyjg& frmJyjg() { return SharedForm<TfrmJyjg>::instance(); }

} // namespace corvane
