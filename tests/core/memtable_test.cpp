/*
 * Exercises MemTable, an in-memory table with a cursor, an edit buffer, an equality filter, events
 * and listeners. Fields are added while the table is closed, and rows only after open(). Both
 * edit() and append() start a buffer that setText fills; post() stores it and cancel() drops it,
 * while moving on, appending or filtering posts it first. The helpers Define, Fill and Ids set up
 * the fields, add rows and read back the keys of the visible rows.
 */
#include "core/memtable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// A table with a key, a name and a count, filled with the given (key, name) rows.
void Define(MemTable& t) {
  // Call this before open(), since an open table refuses new fields.
  t.addField(StringField("ID", 36));
  t.addField(StringField("NAME", 10));
  t.addField(TypedField("N", FieldType::Integer));
  t.addField(TypedField("RATE", FieldType::Float));
}

void Fill(MemTable& t, const std::vector<std::pair<std::string, std::string>>& rows) {
  // Leaves the cursor on the last row added; N and RATE are never set and stay null.
  for (const auto& [id, name] : rows) {
    t.append();
    t.setText("ID", id);
    t.setText("NAME", name);
    t.post();
  }
}

std::string Ids(MemTable& t) {
  std::string out;
  // Moves the cursor to the end, so a test that needs a certain row afterwards has to position
  // itself again.
  t.first();
  while (!t.eof()) {
    out += t.text("ID");
    t.next();
  }
  return out;
}

TEST(MemTable, WalksVisibleRowsAndStopsAtTheEnds) {
  MemTable t("t");
  Define(t);
  t.open();
  // An empty table is at both ends at once. Row numbers start at 1, which leaves 0 for "no row".
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.recNo(), 0);
  Fill(t, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  EXPECT_EQ(Ids(t), "abc");
  EXPECT_EQ(t.recordCount(), 3);
  t.last();
  EXPECT_EQ(t.text("ID"), "c");
  // The end is reached only by trying to go past the last row. If arriving on "c" already set
  // eof(), the loop in Ids would have stopped at "ab".
  t.next();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.text("ID"), "c") << "moving past the end stays on the last row";
  t.first();
  t.prior();
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.text("ID"), "a");
  EXPECT_TRUE(t.moveTo(2));
  EXPECT_EQ(t.text("ID"), "b");
  // There are three rows, so 4 is out of range; the move fails and the cursor stays on row 2.
  EXPECT_FALSE(t.moveTo(4));
  EXPECT_EQ(t.recNo(), 2);
}

TEST(MemTable, EditBufferIsWrittenByPostAndDroppedByCancel) {
  MemTable t("t");
  Define(t);
  t.open();
  Fill(t, {{"a", "old"}});
  t.edit();
  t.setText("NAME", "new");
  EXPECT_EQ(t.text("NAME"), "new") << "the current row shows its edit buffer";
  t.cancel();
  EXPECT_EQ(t.text("NAME"), "old");
  t.edit();
  t.setText("NAME", "new");
  t.next(); // moving on posts the pending edit
  EXPECT_EQ(t.state(), TableState::Browse);
  t.first();
  EXPECT_EQ(t.text("NAME"), "new");
}

TEST(MemTable, InsertGoesBeforeTheCurrentRowAppendAtTheEnd) {
  MemTable t("t");
  Define(t);
  t.open();
  Fill(t, {{"a", ""}, {"c", ""}});
  // Puts the cursor on "c", so the inserted "b" lands between "a" and "c".
  t.moveTo(2);
  t.insert();
  // A row being inserted has no place in the table yet, hence number 0.
  EXPECT_EQ(t.recNo(), 0);
  t.setText("ID", "b");
  t.post();
  EXPECT_EQ(t.text("ID"), "b") << "the posted row becomes current";
  t.append();
  t.setText("ID", "d");
  t.post();
  EXPECT_EQ(Ids(t), "abcd");
}

TEST(MemTable, EventsFireInTheOrderOfTheOperations) {
  struct Case {
    const char* name;
    std::function<void(MemTable&)> run;
    std::vector<std::string> events;
  };
  // Removing during an insert only drops the buffer, so it logs afterCancel and no delete events.
  // A second edit() keeps the running edit and fires nothing.
  const std::vector<Case> cases = {
      {"edit then post", [](MemTable& t) { t.edit(); t.post(); },
       {"beforeEdit", "afterEdit", "beforePost", "afterPost"}},
      {"edit twice fires once", [](MemTable& t) { t.edit(); t.edit(); t.cancel(); },
       {"beforeEdit", "afterEdit", "afterCancel"}},
      {"append then post", [](MemTable& t) { t.append(); t.post(); },
       {"beforeInsert", "afterInsert", "beforePost", "afterPost"}},
      {"edit then append posts first", [](MemTable& t) { t.edit(); t.append(); t.cancel(); },
       {"beforeEdit", "afterEdit", "beforePost", "afterPost", "beforeInsert", "afterInsert",
        "afterCancel"}},
      {"delete", [](MemTable& t) { t.remove(); }, {"beforeDelete", "afterDelete"}},
      {"delete while inserting cancels", [](MemTable& t) { t.append(); t.remove(); },
       {"beforeInsert", "afterInsert", "afterCancel"}},
      {"post without edit does nothing", [](MemTable& t) { t.post(); }, {}},
      {"filter posts a pending edit", [](MemTable& t) { t.edit(); t.setFilter("ID", "a"); },
       {"beforeEdit", "afterEdit", "beforePost", "afterPost"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemTable t("t");
    Define(t);
    t.open();
    Fill(t, {{"a", "1"}, {"b", "2"}});
    t.first();
    std::vector<std::string> log;
    // The name is captured by value because it is a parameter that is gone once rec returns; the
    // log is captured by reference so that all handlers append to the same list.
    auto rec = [&log](const char* n) { return [&log, n](MemTable&) { log.push_back(n); }; };
    // Handlers are attached only after Fill, which keeps its inserts and posts out of the log.
    t.beforeEdit = rec("beforeEdit");
    t.afterEdit = rec("afterEdit");
    t.beforeInsert = rec("beforeInsert");
    t.afterInsert = rec("afterInsert");
    t.beforePost = rec("beforePost");
    t.afterPost = rec("afterPost");
    t.afterCancel = rec("afterCancel");
    t.beforeDelete = rec("beforeDelete");
    t.afterDelete = rec("afterDelete");
    c.run(t);
    EXPECT_EQ(log, c.events);
  }
}

TEST(MemTable, ValuesConvertToTheFieldType) {
  struct Case {
    const char* field;
    FieldValue in;
    bool ok;
    std::string text;
  };
  // Text is trimmed and must be a whole number for N, so " -7 " passes while "12abc" and "1.5"
  // fail. 99999999999 would fit in 64 bits but is refused, so the range of Integer is narrower.
  // The double 0.1 + 0.2 is slightly above 0.3, and its text is rounded to "0.3".
  const std::vector<Case> cases = {
      {"N", std::string("42"), true, "42"},
      {"N", std::string(" -7 "), true, "-7"},
      {"N", std::string(""), true, ""}, // empty text is null
      {"N", std::string("12abc"), false, ""},
      {"N", std::string("1.5"), false, ""},
      {"N", std::string("99999999999"), false, ""},
      {"N", 3.0, true, "3"},
      {"RATE", std::string("0.25"), true, "0.25"},
      {"RATE", std::string("1e3"), true, "1000"},
      {"RATE", std::string("x"), false, ""},
      {"RATE", std::int64_t{5}, true, "5"},
      {"NAME", std::int64_t{12}, true, "12"},
      {"NAME", 0.1 + 0.2, true, "0.3"},
      {"MISSING", std::string("x"), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + FieldValueText(c.in));
    MemTable t("t");
    Define(t);
    t.open();
    t.append();
    // A refused value leaves the field null, so its text is empty, and the row can still be
    // posted. Reading an unknown field also gives empty text.
    EXPECT_EQ(t.setValue(c.field, c.in), c.ok);
    t.post();
    EXPECT_EQ(t.text(c.field), c.text);
  }
}

TEST(MemTable, SizesAreMetadataAndValuesAreNeverCut) {
  MemTable t("t");
  Define(t);
  t.open();
  const std::string longName(300, 'x');
  Fill(t, {{"a", longName}});
  EXPECT_EQ(t.field("NAME")->size, 10);
  EXPECT_EQ(t.text("NAME"), longName);
}

TEST(MemTable, FilterIsAPlainEqualityTest) {
  MemTable t("t");
  Define(t);
  t.open();
  Fill(t, {{"a", ""}, {"x' OR '1'='1", ""}, {"b", ""}, {"a", "second"}});
  struct Case {
    std::string field, value;
    int count;
  };
  // The value is compared as it stands and never parsed: the quoted text finds the one row holding
  // those very characters, and a part of it finds none. An unknown field matches no row.
  const std::vector<Case> cases = {
      {"ID", "a", 2},
      {"ID", "x' OR '1'='1", 1},
      {"ID", "' OR '1'='1", 0},
      {"ID", "A", 0}, // values compare exactly
      {"ID", "", 0},
      {"NOSUCH", "a", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + "=" + c.value);
    // Each filter replaces the one before; if they added up, the second case would count 0 instead
    // of 1.
    t.setFilter(c.field, c.value);
    EXPECT_TRUE(t.filtered());
    EXPECT_EQ(t.recordCount(), c.count);
  }
  t.setFilter("ID", "b");
  EXPECT_EQ(t.text("ID"), "b");
  t.clearFilter();
  EXPECT_EQ(t.recordCount(), 4);
  EXPECT_EQ(t.text("ID"), "b") << "clearing the filter keeps the current row";
  // "b" is the third of all four rows, so the number is counted anew once the filter is gone.
  EXPECT_EQ(t.recNo(), 3);
}

TEST(MemTable, AnEditThatLeavesTheFilterHidesTheRow) {
  MemTable t("t");
  Define(t);
  t.open();
  Fill(t, {{"a", "1"}, {"a", "2"}});
  t.setFilter("ID", "a");
  t.edit();
  t.setText("ID", "z");
  // The row now holds "z" and drops out of the filter, so the cursor goes to the row still
  // visible, "2". The hidden row keeps its place, which gives "za" below.
  t.post();
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.text("NAME"), "2");
  t.clearFilter();
  EXPECT_EQ(Ids(t), "za");
}

TEST(MemTable, DeleteWalkRemovesEveryMatchIncludingNeighbours) {
  MemTable t("t");
  Define(t);
  t.open();
  Fill(t, {{"k", ""}, {"k", ""}, {"b", ""}, {"k", ""}, {"c", ""}, {"k", ""}, {"k", ""}});
  t.first();
  // Bounds the walk, so a cursor that fails to advance ends in a failed test and not an endless
  // loop.
  int guard = 0;
  while (!t.eof() && ++guard < 100) {
    // Removing puts the cursor on the following row, so next() is called only when nothing was
    // removed. Calling it in both cases would leave the second of two neighbouring "k" rows
    // behind.
    if (t.text("ID") == "k")
      t.remove();
    else
      t.next();
  }
  EXPECT_LT(guard, 100);
  EXPECT_EQ(Ids(t), "bc");
  // Removing the last row "c" moves the cursor back to "b", which is why a second remove succeeds
  // without positioning.
  t.last();
  EXPECT_TRUE(t.remove());
  EXPECT_TRUE(t.remove());
  EXPECT_FALSE(t.remove()) << "no row left to delete";
  EXPECT_TRUE(t.isEmpty());
}

TEST(MemTable, EditOnAnEmptyTableAppends) {
  MemTable t("t");
  Define(t);
  t.open();
  // With no row to edit, the call starts an insert and still returns true, so the caller's post
  // creates a row.
  EXPECT_TRUE(t.edit());
  EXPECT_EQ(t.state(), TableState::Insert);
  t.setText("ID", "n");
  t.post();
  EXPECT_EQ(t.recordCount(), 1);
}

TEST(MemTable, CloseDiscardsRowsAndDefinitionsChangeOnlyWhileClosed) {
  MemTable t("t");
  Define(t);
  EXPECT_FALSE(t.edit()) << "a closed table cannot be edited";
  t.open();
  Fill(t, {{"a", ""}});
  EXPECT_FALSE(t.addField(StringField("LATE")));
  EXPECT_FALSE(t.clearFields());
  // Closing drops the rows but keeps the fields: further down "id" is refused because "ID" is
  // still defined.
  t.close();
  t.open();
  EXPECT_TRUE(t.isEmpty());
  t.close();
  EXPECT_FALSE(t.addField(StringField("id"))) << "names are unique ignoring case";
  EXPECT_TRUE(t.clearFields());
  EXPECT_TRUE(t.fields().empty());
}

TEST(MemTable, ViewsHearNothingWhileControlsAreDisabledThenOneReset) {
  MemTable t("t");
  Define(t);
  t.open();
  std::vector<TableChange> heard;
  int id = t.addListener([&heard](TableChange c, int) { heard.push_back(c); });
  // Each disable needs its own enable. The changes made by Fill in between are not queued but
  // replaced by a single Reset at the last enable.
  t.disableControls();
  t.disableControls();
  Fill(t, {{"a", ""}, {"b", ""}});
  t.enableControls();
  EXPECT_TRUE(heard.empty()) << "disabling nests";
  t.enableControls();
  EXPECT_EQ(heard, std::vector<TableChange>{TableChange::Reset});
  heard.clear();
  // The cursor was on "b", so this move is heard as CurrentRow. The removal then reports
  // RowRemoved alone, without a second CurrentRow for the row that takes its place.
  t.first();
  t.remove();
  EXPECT_EQ(heard, (std::vector<TableChange>{TableChange::CurrentRow, TableChange::RowRemoved}));
  t.removeListener(id);
  heard.clear();
  t.remove();
  EXPECT_TRUE(heard.empty());
}

TEST(MemTable, LocateFindsTheFirstEqualValue) {
  MemTable t("t");
  Define(t);
  t.open();
  Fill(t, {{"a", "x"}, {"b", "y"}, {"c", "y"}});
  // The cursor stands on "c", which also has "y"; finding "b" shows that the search starts at the
  // first row and not at the cursor.
  EXPECT_TRUE(t.locate("NAME", "y"));
  EXPECT_EQ(t.text("ID"), "b");
  EXPECT_FALSE(t.locate("NAME", "z"));
  EXPECT_EQ(t.text("ID"), "b") << "a failed locate leaves the cursor";
  EXPECT_FALSE(t.locate("NOSUCH", "y"));
}

} // namespace
} // namespace corvane
