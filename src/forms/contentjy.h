#pragma once
// The check-result dialog: lists the findings of the bid-data check (the check-result table
// jyMemTable of the data module) under "内容", "位置", "错误信息" and "说明", read-only, and
// closes with "确定". The caller fills the table and shows the dialog modally with exec().

#include "forms/sharedform.h"

#include <QDialog>
#include <QIdentityProxyModel>

class QFrame;
class QLabel;
class QPushButton;
class QTableView;

namespace corvane {

// The grid's columns: which field each shows and under which caption. They appear in the
// source's order (jyMemTable's is the one listed here).
struct JyjgColumn {
  const char* field;
  const char* caption;
};
inline constexpr JyjgColumn kJyjgColumns[] = {
    {"dirname", "内容"}, {"pkgname", "位置"}, {"nr", "错误信息"}, {"SM", "说明"}};

// Shows a data source under the dialog's captions, read-only, with each cell's full text as
// its tool tip. A source column is matched by its field name (a MemTableModel's field, else
// the header text), ignoring ASCII case; columns of other fields are not shown.
class JyjgColumnsModel : public QIdentityProxyModel {
  Q_OBJECT
public:
  using QIdentityProxyModel::QIdentityProxyModel;
  // The caption of the source column, or an empty text when the column is not shown.
  QString captionOf(int sourceColumn) const;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class TfrmJyjg : public QDialog {
  Q_OBJECT
public:
  // Binds the grid to the check-result data source (the data module's jyDataSource). Until
  // then, and after the source is destroyed, the grid is empty. The source must outlive the
  // binding or be destroyed (which unbinds it).
  void setDataSource(QAbstractItemModel* source);

  QTableView* grid;
  QFrame* RzPanel1;       // the bottom bar
  QLabel* lbl_MSG;        // a note on the bar, empty unless a caller sets it
  QPushButton* RzBitBtn1; // "确定"

private:
  friend class SharedForm<TfrmJyjg>;
  TfrmJyjg();
  void showColumns();

  JyjgColumnsModel* columns_;
};

// The check-result dialog.
TfrmJyjg& frmJyjg();

} // namespace corvane
