#pragma once
// Data grids (an entry form with BGFS "0"): one row per preset or saved entry under the
// content's GRID columns. The plan (fields, editors, the rows the grid starts from) is built
// from the model without widgets; GridData holds the grid's in-memory table while the form is
// shown and carries its rules: the required-field notice before a post, rows that may not be
// deleted, cells that may not be edited, the styles of cells, and the change flag.
//
// Fields of the table: "M_YTZS" first (the IDs of the columns whose value in the row was
// preset, joined by ","), then one string field per COLUMN named by its ID. A discount column
// ("R") keeps the row's product number in its own field and adds one field per SUBSECTION of
// the first CATALOG of the section's package, named ID + "|" + the SUBSECTION's ID. A product
// column ("P") keeps the product number in its own field.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/memtable.h"
#include "core/prompts.h"
#include "model/directories.h"
#include "model/packages.h"

namespace corvane::entryform {

inline constexpr const char* kPresetMarkField = "M_YTZS";
inline constexpr const char* kPresetMarkCaption = "YTSJ";
inline constexpr const char* kEmptyGridText = "请添加行";
inline constexpr const char* kRequiredNoticeHead = "存在为空的字段，请检查录入项:";
inline constexpr const char* kPresetRowDeleteRefused = "该行数据不允许删除！";
inline constexpr const char* kGridSaveCaption = "保存";
inline constexpr const char* kGridAddRowCaption = "添加行";
inline constexpr const char* kGridDeleteRowCaption = "删除行";

// The editor of a grid column, by SJLX.
enum class CellEditor {
  Text,     // any other kind: at most maxBytes bytes of CP936
  Memo,     // "C" (at most maxChars characters), "L" with fewer than two options
  Choice,   // "L" with two or more options: one of `choices`
  Currency, // "Q": a decimal number with `decimals` places, at most `maxChars` characters
  Mask,     // "N", "81", "82": text under `mask`
};

// How a cell is drawn.
enum class CellStyle {
  Text,   // an ordinary cell
  Amount, // a cell of a "Q" column (column tag 1)
  Preset, // a value preset from the model: not editable
};

// One field of the grid after "M_YTZS", in field order.
struct GridColumn {
  std::string field;    // the field's name: the column's ID, or ID + "|" + SUBSECTION ID
  std::string columnId; // the COLUMN's ID
  std::string kind;     // SJLX
  std::string caption;  // ZDSM; a discount field: the SUBSECTION's MC
  bool required = false; // SFWK "false" (the field's tag 1)
  bool visible = true;   // a discount column's own field (the product number) is not shown
  int tag = 0;           // 2 a preset column (SFYT 1), else 1 for "Q", else 0
  CellEditor editor = CellEditor::Text;
  std::vector<std::string> choices; // Choice: the options of SJXX
  int minWidth = 0;                 // Choice: (length of SJXX) × 15 + 15
  int maxChars = 0;                 // Memo of "C": CD div 2 (CD default 2); Currency: CD + 1; 0: none
  int maxBytes = 0;                 // Text: CD (default 1), bytes of CP936; 0: none
  int decimals = 0;                 // Currency and Mask: XSW
  std::string displayFormat;        // Currency: "￥,0" or "￥,0." + zeros
  std::string mask;                 // Mask: the numeric mask
};

// Whether `text` keeps within what the column's editor accepts: its length limit, and for a
// Currency or Mask column a number or the mask. A stored value that does not fit is shown as
// stored, marked, and saved back unless edited.
bool CellFits(const GridColumn& column, std::string_view text);

struct GridPlan {
  std::vector<GridColumn> columns;
  // The rows the grid starts from: "M_YTZS" first, then one value per column.
  std::vector<std::vector<std::string>> rows;
  bool rowButtons = true; // "添加行" and "删除行" beside "保存" (SFYXZJH not "1")
};

// The plan of the grid content `content` for `packageId`; `package` is the section's package
// (null in a common section: no discount fields).
//  - Preset rows: the first column whose SFYT reads 1 as an integer (a text that is no integer
//    reads 0) gives one row per YTSJ entry, its value unchanged and "M_YTZS" its ID; every later
//    such column sets its XmlUnescape'd entry at the row's position (a shorter list leaves the
//    cell empty) and adds "," + its ID to "M_YTZS" unless the text already holds it.
//  - Saved rows: the ROWs of the first XXNR with NRLB "2" of the package's POSTs in list order;
//    row i overwrites preset row i cell by cell and rows past the presets are appended. A cell
//    names its field by ID (XmlUnescape'd value); a cell naming no column is ignored.
//  - Discount fields of every row: the XXNR's DISCOUNT whose SPXH is the row's product number
//    (the discount column's own value) and whose ID is the SUBSECTION's.
GridPlan BuildGridPlan(const model::XMLCONTENT& content, const model::XMLPACKAGE& package,
                       const std::string& packageId);

// The grid's height for `rows` rows: rows × 20 + 20, within 300..600.
int GridHeight(int rows);
// The width of each column of a view `gridWidth` wide that has `columnCount` columns, the
// hidden "M_YTZS" among them: (gridWidth − 10) div (columnCount − 1); 0 for one column or none
// (the view keeps its own widths).
int GridColumnWidth(int gridWidth, int columnCount);

// The table of a shown grid and its rules.
class GridData {
public:
  // Defines the fields and fills the rows of `plan` (no notice, no change reported).
  explicit GridData(GridPlan plan);
  // The table may outlive the grid (a view still holds it): it keeps no rule of a gone grid.
  ~GridData();
  GridData(const GridData&) = delete;
  GridData& operator=(const GridData&) = delete;

  const GridPlan& plan() const { return plan_; }
  MemTable& table() { return *table_; }
  // The table, shared with the views that show it so that it outlives them.
  std::shared_ptr<MemTable> sharedTable() const { return table_; }

  // The prompt port of the notices and boxes; null: none are shown.
  Prompts* prompts = nullptr;
  // Called on every change of the grid (a row appended, deleted, posted): the form's change
  // flag. Empty while the grid is filled.
  std::function<void()> changed;

  // "添加行": a new row at the end, being edited.
  void addRow();
  // "删除行": deletes the current row unless its "M_YTZS" holds a preset mark, which shows
  // "该行数据不允许删除！" and keeps it. False when nothing was deleted.
  bool deleteRow();
  // "保存": posts the row being edited; nothing when none is.
  void save();
  // Whether the cell of visible row `row` in `field` may be edited: not when the row's
  // "M_YTZS", split at ",", names the field (letter case ignored).
  bool editable(int row, std::string_view field) const;
  CellStyle style(int row, std::string_view field) const;
  // The labels of the required fields that are empty in the row being edited, in field order.
  std::vector<std::string> missingRequired() const;
  // The same for visible row `row` as stored.
  std::vector<std::string> missingRequired(int row) const;
  // Shows the required-field notice for visible row `row` when it lacks a required value (a
  // view whose cell edits post at once checks a row when the person leaves it or saves).
  void checkRow(int row);
  // While set, posts run without the notice (a view's cell-by-cell posts).
  bool quietPosts = false;

private:
  void beforePost();
  void notify(const std::vector<std::string>& labels);

  GridPlan plan_;
  std::shared_ptr<MemTable> table_;
};

} // namespace corvane::entryform
