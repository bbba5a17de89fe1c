/*
 * Checks how a MemTable behaves when seen through MemTableModel as a Qt item model. Each test
 * builds a fresh Grid, puts a model on its table, then changes one side and looks at the other:
 * table changes have to arrive as model resets, and cell edits have to pass through the table's
 * own edit and post events. Grid counts those events, so the tests can tell one edit from two.
 */
#include "forms/memtablemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

// Holds two rows and three fields, the first of them hidden, so column numbers differ from field
// numbers: NAME is the second field but column 0. The counting handlers are attached after the
// rows are posted, so both counters start at zero.
struct Grid {
  Grid() {
    FieldDef hidden = StringField("M_YTZS", 200);
    hidden.visible = false;
    table.addField(hidden);
    FieldDef name = StringField("NAME", 10);
    name.displayLabel = "名称";
    table.addField(name);
    table.addField(TypedField("QTY", FieldType::Integer));
    table.open();
    for (const char* n : {"甲", "乙"}) {
      table.append();
      table.setText("NAME", n);
      table.setText("M_YTZS", "hidden");
      table.setInteger("QTY", 1);
      table.post();
    }
    table.afterEdit = [this](MemTable&) { ++edits; };
    table.afterPost = [this](MemTable&) { ++posts; };
  }
  MemTable table{"grid"};
  int edits = 0, posts = 0;
};

TEST(MemTableModel, ShowsVisibleFieldsUnderTheirCaptions) {
  Grid g;
  MemTableModel model(g.table);
  // Watches the model during the whole test and aborts at the first signal or index that breaks
  // Qt's model rules.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString("名称"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString("QTY"));
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), QString("乙"));
  EXPECT_EQ(model.data(model.index(1, 1), Qt::EditRole).toLongLong(), 1);
  // The name is given in lower case on purpose: the lookup ignores case.
  EXPECT_EQ(model.columnOf("qty"), 1);
  EXPECT_EQ(model.columnOf("M_YTZS"), -1) << "hidden fields have no column";

  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  g.table.setFilter("NAME", "乙");
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString("乙"));
  g.table.clearFilter();
  g.table.append();
  g.table.setText("NAME", "丙");
  g.table.post();
  EXPECT_EQ(model.rowCount(), 3);
  // Setting the filter, clearing it and adding a row make three resets in all.
  EXPECT_EQ(resets.count(), 3);
}

TEST(MemTableModel, CellEditsGoThroughTheTableOnce) {
  struct Case {
    const char* name;
    int column;
    QVariant value;
    bool ok;
    QString shown;
    int posts;
  };
  // NAME has size 10 and the long text has 12 characters, yet it is kept whole. "2x" is not an
  // integer, so that edit is begun but not posted: one edit, no post, the old 1 still shown and
  // the table back in Browse.
  const std::vector<Case> cases = {
      {"text", 0, QString("丁"), true, "丁", 1},
      {"longer than the size is kept", 0, QString("一二三四五六七八九十十一"), true,
       "一二三四五六七八九十十一", 1},
      {"integer from text", 1, QString("25"), true, "25", 1},
      {"integer refused", 1, QString("2x"), false, "1", 0},
      {"null", 1, QVariant(), true, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g;
    MemTableModel model(g.table);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex cell = model.index(1, c.column);
    EXPECT_TRUE(model.flags(cell) & Qt::ItemIsEditable);
    EXPECT_EQ(model.setData(cell, c.value), c.ok);
    EXPECT_EQ(g.edits, 1);
    EXPECT_EQ(g.posts, c.posts);
    EXPECT_EQ(g.table.state(), TableState::Browse);
    EXPECT_EQ(model.data(cell).toString(), c.shown);
    EXPECT_EQ(model.data(model.index(0, c.column)).toString(), c.column == 0 ? "甲" : "1")
        << "the other row is untouched";
    if (c.ok) {
      EXPECT_GE(changed.count(), 1);
    }
  }
}

TEST(MemTableModel, ReadOnlyModelDoesNotStartEditing) {
  Grid g;
  MemTableModel model(g.table);
  model.setAutoEdit(false);
  const QModelIndex cell = model.index(0, 0);
  EXPECT_FALSE(model.flags(cell) & Qt::ItemIsEditable);
  // The refusal comes before the table is touched, so not even an edit is begun.
  EXPECT_FALSE(model.setData(cell, QString("x")));
  EXPECT_EQ(g.edits, 0);
  EXPECT_EQ(model.data(cell).toString(), QString("甲"));
}

TEST(MemTableModel, DisabledControlsHoldBackUpdatesUntilEnabled) {
  Grid g;
  MemTableModel model(g.table);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  // Emptying the table and posting five rows stays silent until enableControls, which answers with
  // a single reset.
  g.table.disableControls();
  g.table.emptyTable();
  for (int i = 0; i < 5; ++i) {
    g.table.append();
    g.table.post();
  }
  EXPECT_EQ(resets.count(), 0);
  g.table.enableControls();
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(model.rowCount(), 5);
}

} // namespace
} // namespace corvane
