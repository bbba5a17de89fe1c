#pragma once
// A Qt item model over an in-memory table, so that grids show and edit its rows. Rows are
// the table's visible rows (through its filter), columns its visible fields, headers their
// captions; a row being appended or inserted shows once it is posted. An edit through the model moves the table's cursor to the row, edits, sets the
// value and posts, so the table's edit and post events fire once per edited cell. While the
// table's controls are disabled the model hears nothing; it resets when they are enabled.

#include "core/memtable.h"

#include <QAbstractTableModel>

namespace corvane {

class MemTableModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The table must outlive the model.
  explicit MemTableModel(MemTable& table, QObject* parent = nullptr);
  ~MemTableModel() override;

  MemTable& table() const { return table_; }

  // False: the view shows the rows read-only (a data source that does not start editing by
  // itself). True by default.
  void setAutoEdit(bool on) { autoEdit_ = on; }
  bool autoEdit() const { return autoEdit_; }

  // The field shown in `column`, or nullptr.
  const FieldDef* fieldAt(int column) const;
  // The column showing the named field (ASCII case ignored), -1 when it is not shown.
  int columnOf(const QString& fieldName) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the value's text. EditRole: text for string fields, qlonglong for integer
  // fields, double for floats, an invalid QVariant for null.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes through the table (edit, set, post). False, with the edit cancelled, when the
  // value does not convert to the field's type; false on a read-only model.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
  // The table's current row moved (0-based visible row, -1 when none).
  void currentRowChanged(int row);

private:
  void onChange(TableChange change, int row);
  void rebuildColumns();

  MemTable& table_;
  int listener_ = 0;
  bool autoEdit_ = true;
  std::vector<int> columns_; // field index per shown column
};

} // namespace corvane
