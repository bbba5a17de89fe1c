#pragma once
// Reading a workbook's first worksheet the way spreadsheet automation shows it: the cells'
// values as text and whether each holds a formula. Office Open XML workbooks (.xlsx, .xlsm)
// are read directly: the archive's entries through the ZIP component, each bounded in size,
// and their XML with pugixml. Nothing in a workbook runs: macros, external links and data
// connections are never looked at, and formulas are not evaluated (the value a cell shows is
// the one the writing program stored).
//
// Values as text (what a cell's Value reads as):
//   - shared and inline strings, and the stored text of a formula giving a string, as stored;
//   - numbers in the general format with at most 15 significant digits ("0.3" for a stored
//     0.30000000000000004, "12", "1E20", "1.5E-7"); a date is its serial number;
//   - booleans "True" and "False"; error values by their text ("#DIV/0!");
//   - a cell that is absent or holds no value: "".

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::office {

// A workbook that cannot be read: not an Office Open XML archive, an entry missing, too large
// or damaged, XML that does not parse. what() is technical detail for the log.
class WorkbookError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct SheetCell {
  std::string value;
  bool hasFormula = false;
};

// The first worksheet of a workbook, in tab order (chart and dialog sheets are not
// worksheets). Rows and columns are 1-based.
class Worksheet {
public:
  // The cell at (row, column); an empty cell without formula outside what the sheet holds.
  SheetCell cell(int row, int column) const;
  // The rows of the used range: from the first to the last row holding a cell (a cell counts
  // when the sheet lists it, even with neither value nor formula), as many as that range
  // spans; 0 for an empty sheet. The range begins at firstUsedRow().
  int usedRowCount() const;
  int firstUsedRow() const { return firstRow_; }

  // Used by the reader.
  void put(int row, int column, SheetCell cell);
  void markFormula(int row, int column);

private:
  std::map<std::pair<int, int>, SheetCell> cells_;
  int firstRow_ = 0;
  int lastRow_ = 0;
};

struct Workbook {
  // The number of worksheets; 0 leaves `first` empty.
  int worksheetCount = 0;
  Worksheet first;
};

// The largest entry the reader takes from a workbook archive.
inline constexpr std::size_t kWorkbookEntryLimit = 64u << 20;

// Reads an .xlsx or .xlsm file; throws WorkbookError when it cannot.
Workbook ReadXlsxWorkbook(const std::filesystem::path& file);

// The text of a number as a cell's value shows it: general format, 15 significant digits.
std::string GeneralNumberText(double value);

// True for the workbook kinds the reader or a conversion can read, by extension, ignoring
// case: ".xlsx", ".xlsm", ".xls", ".et", ".ods".
bool IsWorkbookFile(const std::filesystem::path& file);
// True for those among them that must be converted to .xlsx first (".xls", ".et", ".ods").
bool NeedsXlsxConversion(const std::filesystem::path& file);

} // namespace corvane::office
