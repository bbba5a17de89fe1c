#pragma once
// A small in-memory dataset: typed fields, rows, a current row with an edit buffer, and the
// events the entry forms and the data module hang their rules on. It behaves like the
// cursor-style datasets the forms were written against:
//   - the table is closed or open; closing it discards its rows, so close + open empties it;
//   - edit()/append()/insert() put the current row into an edit buffer, post() writes it,
//     cancel() drops it; moving the cursor or changing the filter posts a pending edit first;
//   - a filter is a plain equality test of one field's text, never an expression, so nothing
//     in a value can change what is matched;
//   - disableControls()/enableControls() nest and hold back the notifications to views.
// Field sizes are metadata for the grids (column widths, editor limits): values are never
// cut to them. Index definitions are kept as metadata too; rows stay in the order they were
// added in.
// Single-threaded: every call comes from the UI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

enum class FieldType { String, Integer, SmallInt, Float };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 20;            // characters of a string field; 0 for the other types
  std::string displayLabel; // caption of a grid column; the name when empty
  int tag = 0;              // free for the form that defines the field
  bool required = false;
  bool visible = true;      // a view shows only the visible fields

  // The caption a view shows: the display label, or the name when it has none.
  const std::string& caption() const { return displayLabel.empty() ? name : displayLabel; }
};

// A string field of the given size.
FieldDef StringField(std::string name, int size = 20);
// A field of another type (size 0).
FieldDef TypedField(std::string name, FieldType type);

// A field value: null, text, integer or floating-point number.
using FieldValue = std::variant<std::monostate, std::string, std::int64_t, double>;

// The text of a value: "" for null, decimal digits for an integer, the shortest text with up
// to 15 significant digits for a float ("0.5", "12").
std::string FieldValueText(const FieldValue& v);

struct IndexDef {
  std::string name;
  std::vector<std::string> fields;
  bool primary = false;
};

enum class TableState { Inactive, Browse, Edit, Insert };

// What a view is told. `row` is the position among the visible rows (0-based) for
// RowChanged, RowInserted and RowRemoved; -1 otherwise.
enum class TableChange { Reset, RowChanged, RowInserted, RowRemoved, CurrentRow, Fields };

class MemTable {
public:
  using Handler = std::function<void(MemTable&)>;
  using Listener = std::function<void(TableChange, int row)>;

  explicit MemTable(std::string name = {});
  MemTable(const MemTable&) = delete;
  MemTable& operator=(const MemTable&) = delete;

  const std::string& name() const { return name_; }

  // --- Definitions (change them only while the table is closed; false when it is open) ---
  bool clearFields();
  // False when the table is open or a field of that name (ignoring ASCII case) exists.
  bool addField(FieldDef def);
  const std::vector<FieldDef>& fields() const { return fields_; }
  // Index of a field by name, ignoring ASCII case as the forms' field lookups do; -1 if none.
  int fieldIndex(std::string_view name) const;
  const FieldDef* field(std::string_view name) const;
  void addIndex(IndexDef def) { indexes_.push_back(std::move(def)); }
  const std::vector<IndexDef>& indexes() const { return indexes_; }

  // --- Open and close ---
  void open();  // no effect when open; the cursor is on the first row (none: empty)
  void close(); // cancels a pending edit and discards all rows
  bool active() const { return state_ != TableState::Inactive; }
  TableState state() const { return state_; }
  bool editing() const { return state_ == TableState::Edit || state_ == TableState::Insert; }
  // Discards all rows (a pending edit is cancelled); the table stays open.
  void emptyTable();

  // --- Rows seen through the filter ---
  int recordCount() const;
  bool isEmpty() const { return recordCount() == 0; }
  // 1-based position of the current row among the visible rows; 0 when there is none
  // (and while a new row is being inserted).
  int recNo() const;
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  // Cursor moves post a pending edit first.
  void first();
  void last();
  void next();  // past the last row sets eof and stays on the last row
  void prior(); // before the first row sets bof and stays on the first row
  // Moves to the 1-based visible row; false (cursor unchanged) when out of range.
  bool moveTo(int recNo);
  // Moves to the first visible row whose field text equals `value` exactly; false (cursor
  // unchanged) when there is none or the field does not exist.
  bool locate(std::string_view field, std::string_view value);

  // Only rows whose `field` text equals `value` exactly are visible; a pending edit is posted
  // first and the cursor goes to the first visible row.
  void setFilter(std::string field, std::string value);
  void clearFilter();
  bool filtered() const { return filter_.has_value(); }

  // --- Editing ---
  // Edit puts the current row into the edit buffer (beforeEdit, afterEdit); on an empty
  // table it appends instead. No effect while already editing. False when the table is closed.
  bool edit();
  // Starts a new row at the end (append) or before the current row (insert): beforeInsert,
  // then all fields null, then afterInsert. A pending edit is posted first.
  bool append();
  bool insert();
  // Writes the edit buffer (beforePost, write, afterPost); no effect, and true, when not
  // editing. False when the table is closed.
  bool post();
  // Drops the edit buffer (afterCancel when there was one).
  void cancel();
  // Deletes the current row: a new row being inserted is cancelled instead; otherwise
  // beforeDelete (seeing the edit buffer, if any), the row goes, afterDelete, and the next
  // row becomes current (the previous one when it was the last). False when there is no row.
  bool remove();

  // --- Values of the current row (the edit buffer while editing) ---
  // Null when the field does not exist or there is no current row.
  FieldValue value(std::string_view field) const;
  std::string text(std::string_view field) const { return FieldValueText(value(field)); }
  // The value as an integer: an integer field's value, a float truncated toward zero, or a
  // string holding a strict decimal integer; nullopt otherwise (null included).
  std::optional<std::int64_t> integer(std::string_view field) const;
  // The value as a number; a string is read as a decimal number in the C locale.
  std::optional<double> number(std::string_view field) const;
  bool isNull(std::string_view field) const;

  // Sets a field of the edit buffer, converting to the field's type: text into an integer
  // field must be a strict integer (or empty, which gives null), into a float field a
  // decimal number. False, and nothing changed, when not editing, the field does not exist
  // or the value does not convert.
  bool setValue(std::string_view field, FieldValue v);
  bool setText(std::string_view field, std::string_view text) {
    return setValue(field, std::string(text));
  }
  bool setInteger(std::string_view field, std::int64_t n) { return setValue(field, n); }

  // Value of visible row `row` (0-based) without moving the cursor; null when out of range.
  // The current row shows its edit buffer.
  FieldValue valueAt(int row, int fieldIndex) const;

  // --- Views ---
  void disableControls() { ++disabled_; }
  // Resumes notifications when the last disableControls is undone; views get one Reset.
  void enableControls();
  bool controlsDisabled() const { return disabled_ > 0; }
  // Returns an id for removeListener.
  int addListener(Listener l);
  void removeListener(int id);

  // --- Events ---
  Handler beforeEdit, afterEdit, beforeInsert, afterInsert, beforePost, afterPost;
  Handler afterCancel, beforeDelete, afterDelete, afterScroll;

private:
  struct Row {
    std::vector<FieldValue> values;
  };
  bool visible(const Row& r) const;
  void rebuildView();
  int viewPos(std::size_t storageIndex) const; // -1 when not visible
  void notify(TableChange c, int row = -1);
  void setCursorToView(int pos); // pos in view_; -1: none
  void checkBrowseMode();
  bool startNewRow(bool atEnd);
  void fire(const Handler& h);
  bool convert(const FieldDef& def, const FieldValue& v, FieldValue& out) const;

  std::string name_;
  std::vector<FieldDef> fields_;
  std::vector<IndexDef> indexes_;
  std::vector<Row> rows_;
  std::vector<std::size_t> view_; // storage indexes of the visible rows, in order
  std::optional<std::pair<int, std::string>> filter_;
  TableState state_ = TableState::Inactive;
  int cur_ = -1;         // position in view_ of the current row, -1 when none
  int insertAt_ = -1;    // storage index where a row being inserted goes; -1 = at the end
  Row buffer_;
  bool eof_ = true;
  bool bof_ = true;
  int disabled_ = 0;
  int nextListenerId_ = 1;
  std::vector<std::pair<int, Listener>> listeners_;
};

} // namespace corvane
