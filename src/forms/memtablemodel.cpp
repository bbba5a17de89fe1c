/*
 * Adapts a MemTable to Qt's table model interface. Values are read from the table on request and
 * not cached; what the model keeps is columns_, the map from shown column to field index. Edits go
 * out through the table's own edit and post calls, and changes come in through a listener, which
 * onChange turns into model signals.
 */
#include "forms/memtablemodel.h"

namespace corvane {

MemTableModel::MemTableModel(MemTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  rebuildColumns();
  // The listener captures this, so the destructor has to remove it by the kept handle; the table
  // outlives the model and would otherwise call into a destroyed object.
  listener_ = table_.addListener([this](TableChange c, int row) { onChange(c, row); });
}

MemTableModel::~MemTableModel() { table_.removeListener(listener_); }

// With fields 0 and 2 visible and field 1 hidden, columns_ becomes {0, 2}, so column 1 shows field
// 2.
void MemTableModel::rebuildColumns() {
  columns_.clear();
  const auto& fields = table_.fields();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].visible)
      columns_.push_back(static_cast<int>(i));
}

const FieldDef* MemTableModel::fieldAt(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size()))
    return nullptr;
  return &table_.fields()[static_cast<std::size_t>(columns_[static_cast<std::size_t>(column)])];
}

// A field that exists but is hidden has no entry in columns_ and gives -1 too.
int MemTableModel::columnOf(const QString& fieldName) const {
  const int f = table_.fieldIndex(fieldName.toStdString());
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c] == f)
      return static_cast<int>(c);
  return -1;
}

int MemTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.recordCount();
}

int MemTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant MemTableModel::data(const QModelIndex& index, int role) const {
  const FieldDef* f = fieldAt(index.column());
  if (!index.isValid() || !f || index.row() >= table_.recordCount())
    return {};
  const FieldValue v = table_.valueAt(index.row(), columns_[static_cast<std::size_t>(index.column())]);
  if (role == Qt::DisplayRole)
    return QString::fromStdString(FieldValueText(v));
  if (role != Qt::EditRole)
    return {};
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return QVariant::fromValue(static_cast<qlonglong>(*i));
  if (const auto* d = std::get_if<double>(&v))
    return *d;
  if (const auto* s = std::get_if<std::string>(&v))
    return QString::fromStdString(*s);
  return {};
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole)
    return {};
  if (orientation == Qt::Vertical)
    return section + 1;
  const FieldDef* f = fieldAt(section);
  return f ? QString::fromStdString(f->caption()) : QVariant();
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (autoEdit_ && table_.active())
    fl |= Qt::ItemIsEditable;
  return fl;
}

bool MemTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const FieldDef* f = fieldAt(index.column());
  if (!autoEdit_ || role != Qt::EditRole || !index.isValid() || !f || !table_.active())
    return false;
  const std::string name = f->name; // the definitions stay while the table is open
  // Table records count from 1 and model rows from 0, so row 0 is record 1; onChange takes the 1
  // off again.
  if (!table_.moveTo(index.row() + 1) || !table_.edit())
    return false;
  FieldValue v;
  if (!value.isNull() && value.isValid())
    v = value.toString().toStdString();
  // Whatever the field's type, a value arrives here as text and the table converts it; a null
  // leaves v default-constructed.
  if (!table_.setValue(name, std::move(v))) {
    table_.cancel();
    return false;
  }
  return table_.post();
}

void MemTableModel::onChange(TableChange change, int row) {
  switch (change) {
  case TableChange::RowChanged:
    if (row >= 0 && row < rowCount() && !columns_.empty())
      emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    break;
  case TableChange::CurrentRow:
    emit currentRowChanged(table_.recNo() - 1);
    break;
  case TableChange::Fields:
  case TableChange::Reset:
  case TableChange::RowInserted:
  case TableChange::RowRemoved:
    // The table tells after the fact; a reset is the honest way to pass that on.
    beginResetModel();
    // The column map may change only between the begin and end of the reset, when views expect
    // their indexes to become void.
    rebuildColumns();
    endResetModel();
    break;
  }
}

} // namespace corvane
