/*
 * Stores rows in insertion order in `rows_` and shows them through `view_`, a list of storage
 * indexes of the rows that pass the filter; `cur_` is a position in that list, not in `rows_`.
 * Anything that shifts storage or changes the filter must therefore rebuild the view and then
 * place the cursor again. An edit copies the current row into `buffer_`, field writes go through
 * `convert()` into that buffer, and `post()` moves it back into storage. Handlers run
 * synchronously in the middle of these steps, so code after a handler call may find a changed
 * state. Views learn of changes through `notify()`, which stays silent while controls are
 * disabled.
 */
#include "core/memtable.h"

#include "core/strictint.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

// Folds only A to Z, so the bytes of non-ASCII names must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// A 64-bit strict integer: optional sign, digits, blanks around allowed.
std::optional<std::int64_t> ParseInt64(std::string_view s) {
  s = TrimBlanks(s);
  // `from_chars` accepts a leading minus but no plus, so the plus is taken off first.
  if (!s.empty() && s.front() == '+')
    s.remove_prefix(1);
  if (s.empty() || s.front() == '+')
    return std::nullopt;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, so "12x" is refused rather than read as 12; a
  // value beyond 64 bits fails through `ec`.
  if (ec != std::errc() || p != s.data() + s.size())
    return std::nullopt;
  return v;
}

std::optional<double> ParseDouble(std::string_view s) {
  s = TrimBlanks(s);
  if (!s.empty() && s.front() == '+')
    s.remove_prefix(1);
  if (s.empty())
    return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // `from_chars` also reads "inf" and "nan", which the finite test turns away. A decimal comma
  // stops the parse early, so "1,5" is refused too.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

} // namespace

FieldDef StringField(std::string name, int size) {
  FieldDef d;
  d.name = std::move(name);
  d.type = FieldType::String;
  d.size = size;
  return d;
}

FieldDef TypedField(std::string name, FieldType type) {
  FieldDef d;
  d.name = std::move(name);
  d.type = type;
  d.size = 0;
  return d;
}

std::string FieldValueText(const FieldValue& v) {
  if (const auto* s = std::get_if<std::string>(&v))
    return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    // Negative zero is replaced by plain zero so that it prints "0", not "-0"; filters and
    // `locate()` compare this text. Fifteen digits also hide binary rounding: 0.1 + 0.2 gives
    // "0.3".
    std::snprintf(buf, sizeof buf, "%.15g", *d == 0 ? 0.0 : *d);
    return buf;
  }
  return {};
}

MemTable::MemTable(std::string name) : name_(std::move(name)) {}

bool MemTable::clearFields() {
  if (active())
    return false;
  fields_.clear();
  notify(TableChange::Fields);
  return true;
}

bool MemTable::addField(FieldDef def) {
  // Fields are fixed while the table is open because each row holds its values by field index.
  if (active() || fieldIndex(def.name) >= 0)
    return false;
  fields_.push_back(std::move(def));
  notify(TableChange::Fields);
  return true;
}

int MemTable::fieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (EqualsNoCase(fields_[i].name, name))
      return static_cast<int>(i);
  return -1;
}

const FieldDef* MemTable::field(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? nullptr : &fields_[static_cast<std::size_t>(i)];
}

void MemTable::open() {
  if (active())
    return;
  state_ = TableState::Browse;
  rows_.clear();
  rebuildView();
  setCursorToView(view_.empty() ? -1 : 0);
  notify(TableChange::Reset);
}

void MemTable::close() {
  if (!active())
    return;
  // Cancelling comes before the rows go, so an afterCancel handler still finds an open table with
  // its stored rows.
  if (editing())
    cancel();
  rows_.clear();
  view_.clear();
  cur_ = -1;
  eof_ = bof_ = true;
  state_ = TableState::Inactive;
  notify(TableChange::Reset);
}

void MemTable::emptyTable() {
  if (!active())
    return;
  if (editing())
    cancel();
  rows_.clear();
  view_.clear();
  setCursorToView(-1);
  notify(TableChange::Reset);
}

int MemTable::recordCount() const { return static_cast<int>(view_.size()); }

int MemTable::recNo() const {
  // During an insert `cur_` still marks the row that was current before, so it must not be
  // reported as the new row's position.
  if (state_ == TableState::Insert || cur_ < 0)
    return 0;
  return cur_ + 1;
}

// Callers run this before they touch `cur_` or `view_`, because `post()` needs both to find the
// row being edited. It can fire beforePost and afterPost.
void MemTable::checkBrowseMode() {
  if (editing())
    post();
}

// Both flags end up true for an empty view and false otherwise; callers that need eof or bof on a
// non-empty view set it after this call.
void MemTable::setCursorToView(int pos) {
  cur_ = pos;
  eof_ = bof_ = view_.empty();
}

void MemTable::first() {
  if (!active())
    return;
  checkBrowseMode();
  setCursorToView(view_.empty() ? -1 : 0);
  bof_ = true;
  fire(afterScroll);
  notify(TableChange::CurrentRow);
}

void MemTable::last() {
  if (!active())
    return;
  checkBrowseMode();
  setCursorToView(view_.empty() ? -1 : static_cast<int>(view_.size()) - 1);
  eof_ = true;
  fire(afterScroll);
  notify(TableChange::CurrentRow);
}

void MemTable::next() {
  if (!active())
    return;
  checkBrowseMode();
  bof_ = false;
  // At the last row only eof changes: the cursor stays and no scroll event fires. With two rows,
  // the first call moves from position 0 to 1 and the second sets eof, so a loop until eof visits
  // each row once.
  if (cur_ < 0 || cur_ + 1 >= static_cast<int>(view_.size())) {
    eof_ = true;
    return;
  }
  ++cur_;
  eof_ = false;
  fire(afterScroll);
  notify(TableChange::CurrentRow);
}

void MemTable::prior() {
  if (!active())
    return;
  checkBrowseMode();
  eof_ = false;
  if (cur_ <= 0) {
    bof_ = true;
    return;
  }
  --cur_;
  bof_ = false;
  fire(afterScroll);
  notify(TableChange::CurrentRow);
}

bool MemTable::moveTo(int recNo) {
  if (!active() || recNo < 1 || recNo > static_cast<int>(view_.size()))
    return false;
  checkBrowseMode();
  setCursorToView(recNo - 1);
  fire(afterScroll);
  notify(TableChange::CurrentRow);
  return true;
}

// Compares the text form, so "5" finds an integer 5 and "" finds a null. The value is
// case-sensitive, unlike the field name, and rows hidden by the filter are not searched. A pending
// edit is posted even when nothing is found.
bool MemTable::locate(std::string_view fieldName, std::string_view value) {
  int f = fieldIndex(fieldName);
  if (!active() || f < 0)
    return false;
  checkBrowseMode();
  for (std::size_t i = 0; i < view_.size(); ++i) {
    if (FieldValueText(rows_[view_[i]].values[static_cast<std::size_t>(f)]) == value) {
      setCursorToView(static_cast<int>(i));
      fire(afterScroll);
      notify(TableChange::CurrentRow);
      return true;
    }
  }
  return false;
}

bool MemTable::visible(const Row& r) const {
  if (!filter_)
    return true;
  if (filter_->first < 0)
    return false;
  return FieldValueText(r.values[static_cast<std::size_t>(filter_->first)]) == filter_->second;
}

void MemTable::rebuildView() {
  view_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (visible(rows_[i]))
      view_.push_back(i);
}

int MemTable::viewPos(std::size_t storageIndex) const {
  auto it = std::find(view_.begin(), view_.end(), storageIndex);
  return it == view_.end() ? -1 : static_cast<int>(it - view_.begin());
}

void MemTable::setFilter(std::string fieldName, std::string value) {
  checkBrowseMode();
  // A filter on a field the table does not have (index -1) matches nothing.
  filter_ = std::make_pair(fieldIndex(fieldName), std::move(value));
  rebuildView();
  setCursorToView(view_.empty() ? -1 : 0);
  notify(TableChange::Reset);
}

void MemTable::clearFilter() {
  checkBrowseMode();
  // Remembers the current row by storage index, since its view position changes with the filter.
  // If the filter shows storage rows 1 and 3 and the cursor is at position 1, `keep` is 3 and the
  // cursor ends at position 3. `rows_.size()` stands for no row, as no storage index reaches it.
  std::size_t keep = (cur_ >= 0) ? view_[static_cast<std::size_t>(cur_)] : rows_.size();
  filter_.reset();
  rebuildView();
  int pos = viewPos(keep);
  setCursorToView(pos >= 0 ? pos : (view_.empty() ? -1 : 0));
  notify(TableChange::Reset);
}

void MemTable::fire(const Handler& h) {
  if (h)
    h(*this);
}

bool MemTable::edit() {
  if (!active())
    return false;
  if (editing())
    return true;
  // This also applies when the table has rows but the filter hides them all.
  if (view_.empty())
    return append();
  // The state is still Browse here, so a beforeEdit handler reads the stored row and cannot set
  // values; an afterEdit handler can, because the buffer is filled by then.
  fire(beforeEdit);
  buffer_ = rows_[view_[static_cast<std::size_t>(cur_)]];
  state_ = TableState::Edit;
  fire(afterEdit);
  return true;
}

bool MemTable::startNewRow(bool atEnd) {
  if (!active())
    return false;
  checkBrowseMode();
  fire(beforeInsert);
  // One null per field keeps the buffer the same length as the field list, which the indexing in
  // `setValue()` relies on.
  buffer_.values.assign(fields_.size(), FieldValue{});
  // Translates the view position into a storage index, as hidden rows may lie between visible
  // ones. With storage rows 2 and 5 visible and the cursor on the second, the new row takes index
  // 5 and the old one moves to 6.
  insertAt_ = (atEnd || cur_ < 0) ? -1 : static_cast<int>(view_[static_cast<std::size_t>(cur_)]);
  state_ = TableState::Insert;
  fire(afterInsert);
  return true;
}

bool MemTable::append() { return startNewRow(true); }
bool MemTable::insert() { return startNewRow(false); }

bool MemTable::post() {
  if (!active())
    return false;
  if (!editing())
    return true;
  // The table is still editing here, so the handler can fill in or correct fields before the
  // write.
  fire(beforePost);
  if (!editing()) // the handler cancelled
    return true;
  std::size_t at;
  if (state_ == TableState::Insert) {
    if (insertAt_ < 0) {
      at = rows_.size();
      rows_.push_back(std::move(buffer_));
    } else {
      at = static_cast<std::size_t>(insertAt_);
      rows_.insert(rows_.begin() + insertAt_, std::move(buffer_));
    }
    const bool atEnd = insertAt_ < 0;
    state_ = TableState::Browse;
    insertAt_ = -1;
    if (atEnd) { // appending keeps the view in order: no rebuild needed
      if (visible(rows_[at]))
        view_.push_back(at);
    } else {
      // Inserting in the middle moves the later rows up by one, which makes the indexes held in
      // `view_` stale.
      rebuildView();
    }
    // After an append, the new row is visible exactly when its index is the last one in the view.
    int pos = atEnd ? (view_.empty() || view_.back() != at ? -1 : static_cast<int>(view_.size()) - 1)
                    : viewPos(at);
    if (pos >= 0) {
      setCursorToView(pos);
      notify(TableChange::RowInserted, pos);
    } else {
      // The filter hides the new row, so views are not told of it and the cursor keeps its
      // position.
      setCursorToView(view_.empty() ? -1 : std::min(cur_ < 0 ? 0 : cur_, static_cast<int>(view_.size()) - 1));
    }
  } else {
    at = view_[static_cast<std::size_t>(cur_)];
    rows_[at] = std::move(buffer_);
    state_ = TableState::Browse;
    int old = cur_;
    if (visible(rows_[at])) {
      setCursorToView(old);
      notify(TableChange::RowChanged, old);
    } else {
      // The edited row no longer passes the filter. The row after it slides into its position and
      // becomes current; if it was the last of five, `old` is 4 and the cursor goes to 3. Views
      // see this as a removal although the row stays in storage.
      rebuildView();
      setCursorToView(view_.empty() ? -1 : std::min(old, static_cast<int>(view_.size()) - 1));
      notify(TableChange::RowRemoved, old);
    }
  }
  // Cleared before afterPost, so that a handler which starts a new edit there keeps its buffer.
  buffer_ = Row{};
  fire(afterPost);
  return true;
}

void MemTable::cancel() {
  if (!editing())
    return;
  bool wasEdit = state_ == TableState::Edit;
  state_ = TableState::Browse;
  insertAt_ = -1;
  buffer_ = Row{};
  // Views may have drawn buffer values during the edit, so they are told to read the stored row
  // again. A cancelled insert was never in the view and needs no such notice.
  if (wasEdit && cur_ >= 0)
    notify(TableChange::RowChanged, cur_);
  fire(afterCancel);
}

bool MemTable::remove() {
  if (!active())
    return false;
  if (state_ == TableState::Insert) {
    cancel();
    return true;
  }
  if (cur_ < 0 || view_.empty())
    return false;
  // Fired before a pending edit is dropped, so the handler's field reads still return the buffer's
  // values.
  fire(beforeDelete);
  if (cur_ < 0 || view_.empty()) // the handler emptied the table
    return false;
  // The pending edit is dropped directly, without firing afterCancel.
  if (editing()) {
    state_ = TableState::Browse;
    buffer_ = Row{};
  }
  int pos = cur_;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(view_[static_cast<std::size_t>(pos)]));
  // The erase shifts every later storage index down by one, so the view has to be rebuilt even
  // without a filter.
  rebuildView();
  int n = static_cast<int>(view_.size());
  // Keeping the position makes the next row current. Deleting position 2 of three rows leaves n at
  // 2, so the cursor goes to 1 and, as 2 >= 2, eof is set below.
  setCursorToView(n == 0 ? -1 : std::min(pos, n - 1));
  // Deleting the last row leaves the cursor past the end, so that a walk of the form
  // "while not eof: delete a match, else next" stops there.
  if (pos >= n)
    eof_ = true;
  notify(TableChange::RowRemoved, pos);
  fire(afterDelete);
  return true;
}

FieldValue MemTable::value(std::string_view fieldName) const {
  int f = fieldIndex(fieldName);
  if (f < 0 || !active())
    return {};
  const auto i = static_cast<std::size_t>(f);
  if (editing())
    return i < buffer_.values.size() ? buffer_.values[i] : FieldValue{};
  if (cur_ < 0)
    return {};
  return rows_[view_[static_cast<std::size_t>(cur_)]].values[i];
}

std::optional<std::int64_t> MemTable::integer(std::string_view fieldName) const {
  FieldValue v = value(fieldName);
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return *i;
  if (const auto* d = std::get_if<double>(&v)) {
    // The bound lies just under the 64-bit limit of about 9.22e18, beyond which the cast would be
    // undefined.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18)
      return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*d));
  }
  if (const auto* s = std::get_if<std::string>(&v))
    return ParseInt64(*s);
  return std::nullopt;
}

std::optional<double> MemTable::number(std::string_view fieldName) const {
  FieldValue v = value(fieldName);
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v))
    return *d;
  if (const auto* s = std::get_if<std::string>(&v))
    return ParseDouble(*s);
  return std::nullopt;
}

bool MemTable::isNull(std::string_view fieldName) const {
  return std::holds_alternative<std::monostate>(value(fieldName));
}

bool MemTable::convert(const FieldDef& def, const FieldValue& v, FieldValue& out) const {
  const auto* s = std::get_if<std::string>(&v);
  const auto* i = std::get_if<std::int64_t>(&v);
  const auto* d = std::get_if<double>(&v);
  if (!s && !i && !d) {
    out = std::monostate{};
    return true;
  }
  if (def.type == FieldType::String) {
    out = FieldValueText(v);
    return true;
  }
  if (s && TrimBlanks(*s).empty()) {
    out = std::monostate{}; // an empty text in a number field is null
    return true;
  }
  if (def.type == FieldType::Float) {
    std::optional<double> x;
    if (i)
      x = static_cast<double>(*i);
    else if (d && std::isfinite(*d))
      x = *d;
    else if (s)
      x = ParseDouble(*s);
    if (!x)
      return false;
    out = *x;
    return true;
  }
  // Integer and small integer fields.
  std::optional<std::int64_t> n;
  if (i)
    n = *i;
  else if (s)
    n = ParseInt64(*s);
  else if (d && std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 9.2e18)
    n = static_cast<std::int64_t>(*d);
  const std::int64_t lo = def.type == FieldType::SmallInt ? -32768 : INT32_MIN;
  const std::int64_t hi = def.type == FieldType::SmallInt ? 32767 : INT32_MAX;
  // Integer fields hold the 32-bit range although values are kept in 64 bits; 40000 fits an
  // Integer field but not a SmallInt one.
  if (!n || *n < lo || *n > hi)
    return false;
  out = *n;
  return true;
}

bool MemTable::setValue(std::string_view fieldName, FieldValue v) {
  int f = fieldIndex(fieldName);
  if (f < 0 || !editing())
    return false;
  FieldValue converted;
  if (!convert(fields_[static_cast<std::size_t>(f)], v, converted))
    return false;
  buffer_.values[static_cast<std::size_t>(f)] = std::move(converted);
  // A row being inserted has no view position yet, so only edits of an existing row are announced.
  if (state_ == TableState::Edit && cur_ >= 0)
    notify(TableChange::RowChanged, cur_);
  return true;
}

FieldValue MemTable::valueAt(int row, int fieldIdx) const {
  if (!active() || row < 0 || row >= static_cast<int>(view_.size()) || fieldIdx < 0 ||
      fieldIdx >= static_cast<int>(fields_.size()))
    return {};
  const auto fi = static_cast<std::size_t>(fieldIdx);
  // During an insert the buffer belongs to a row outside the view, so stored values are returned
  // for every position.
  if (state_ == TableState::Edit && row == cur_)
    return buffer_.values[fi];
  return rows_[view_[static_cast<std::size_t>(row)]].values[fi];
}

void MemTable::enableControls() {
  // An unmatched call is ignored, which keeps the nesting count from going below zero.
  if (disabled_ == 0)
    return;
  if (--disabled_ == 0)
    notify(TableChange::Reset);
}

int MemTable::addListener(Listener l) {
  int id = nextListenerId_++;
  listeners_.emplace_back(id, std::move(l));
  return id;
}

void MemTable::removeListener(int id) {
  std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

void MemTable::notify(TableChange c, int row) {
  // Changes made while disabled are not queued; the single Reset from `enableControls()` makes
  // views read everything again.
  if (disabled_ > 0)
    return;
  // A listener may remove itself; walk a copy.
  auto copy = listeners_;
  for (auto& [id, l] : copy)
    if (l)
      l(c, row);
}

} // namespace corvane
