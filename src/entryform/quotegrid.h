#pragma once
// Multi-currency quote grids: the placeholder {Cnn} of a template form whose column has SJLX
// "B" is a small grid of quotes, one row per currency quoted ("DBZ_BJJE" the amount,
// "DBZ_BJBZ" the currency's name, "DBZ_BZDM" its code), in a box 350 × 200 with the buttons
// "添加行", "删除行" and "保存". The plan is built from the model; QuoteData holds the quotes'
// in-memory table while the form is shown.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memtable.h"
#include "core/prompts.h"
#include "model/directories.h"

namespace corvane::entryform {

inline constexpr const char* kQuoteAmountField = "DBZ_BJJE";
inline constexpr const char* kQuoteNameField = "DBZ_BJBZ";
inline constexpr const char* kQuoteCodeField = "DBZ_BZDM";
inline constexpr const char* kQuoteAmountCaption = "报价金额";
inline constexpr const char* kQuoteNameCaption = "报价币种";
inline constexpr const char* kQuoteSaveFailed = "保存多币种报价出错！";
inline constexpr int kQuoteBoxWidth = 350;
inline constexpr int kQuoteBoxHeight = 200;
inline constexpr int kQuoteColumnWidth = 80;

// The amount mask of a quote column of length `cd` with `d` decimals: the numeric masks' shape,
// except that a fraction must not end in 0 ("1.10" is refused, "1.1" taken).
std::string AmountMask(int cd, int d);

struct Currency {
  std::string name; // BZMC
  std::string code; // BZDM
  friend bool operator==(const Currency&, const Currency&) = default;
};

struct QuoteRow {
  std::string amount; // DBZ_BJJE
  std::string name;   // DBZ_BJBZ
  std::string code;   // DBZ_BZDM
  friend bool operator==(const QuoteRow&, const QuoteRow&) = default;
};

struct QuotePlan {
  std::string field;    // "C" + nn, the placeholder
  std::string columnId; // the COLUMN's ID (the CELL the quotes are saved to)
  std::string mask;     // AmountMask(CD, XSW)
  std::vector<Currency> currencies; // the column's BZS, in order
  bool readOnly = false; // the content's SFZDJS reads 1: amounts and currencies fixed
  // The quotes the grid starts from: the saved cell's DBZBJS when it holds any, else, when the
  // column's SFYT is "1", its YTSJ entries read as "amount;code;name".
  std::vector<QuoteRow> rows;
};

// The quote grids of a template content: one per "B" column that a placeholder of NR names,
// in the order of the columns. Saved quotes come from the cell of the column in the first ROW
// of the package's first entry-form XXNR.
std::vector<QuotePlan> BuildQuotePlans(const model::XMLCONTENT& content, const std::string& packageId);

// The table of a shown quote grid.
class QuoteData {
public:
  explicit QuoteData(QuotePlan plan);
  ~QuoteData(); // the table, which a view may still hold, keeps no rule of a gone grid
  QuoteData(const QuoteData&) = delete;
  QuoteData& operator=(const QuoteData&) = delete;

  const QuotePlan& plan() const { return plan_; }
  MemTable& table() { return *table_; }
  std::shared_ptr<MemTable> sharedTable() const { return table_; }

  Prompts* prompts = nullptr;
  std::function<void()> changed; // the form's change flag; empty while filled

  void addRow();    // "添加行"
  bool deleteRow(); // "删除行": the current row, when there is one
  void save();      // "保存": posts the row being edited
  // An edit of a cell began or changed (the form is changed).
  void edited();
  // The currency `index` of the plan chosen in the current row: its code into "DBZ_BZDM",
  // its name into "DBZ_BJBZ", posted. A failure (no row, an index outside the list) shows
  // "保存多币种报价出错！" and leaves the table as it was. False on failure.
  bool setCurrency(int index);
  // The current rows.
  std::vector<QuoteRow> rows() const;

private:
  QuotePlan plan_;
  std::shared_ptr<MemTable> table_;
};

} // namespace corvane::entryform
