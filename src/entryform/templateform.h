#pragma once
// Template forms (an entry form with BGFS "1"): the content's NR is a text of lines, each line a
// row of labels and editors, "{Cnn}" marking the editor of the GRID column whose ZDMC is
// "C" + nn. The editors' settings by column kind, the numeric masks, the currency texts and the
// saved values, without widgets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entryform/formitems.h"
#include "model/directories.h"
#include "model/project.h"

namespace corvane::entryform {

// The numeric mask of a "N", "81" or "82" field of length `cd` with `d` decimals, character
// for character as the form has always had it (I := cd - d, at least 1; the D = 0 families
// accept cd + 1 digits).
std::string NumericMask(int cd, int d);

// The display format of a currency editor: "￥,0" or "￥,0." followed by d zeros.
std::string CurrencyDisplayFormat(int d);

// The largest value of a currency editor, as decimal text: (cd - d, at least 0) nines, 22 nines
// when that count is 0, then "." and d nines when d > 0.
std::string CurrencyMaxValue(int cd, int d);

// The width of a text or mask editor whose basis is CD × 8 on a form page `formWidth` wide:
// the room left beside the labels (formWidth - 400) when the basis does not fit in it, else
// the basis, at least 40. A page narrower than 440 still gives 40: a width below that would
// hide the editor.
int EditorWidth(int widthBasis, int formWidth);

// A number text as a plain decimal text: optional sign, digits, optional fraction, optional
// exponent ("1.5E3" → "1500"), blanks around it ignored; leading zeros and a "+" dropped,
// "-0" kept as typed. nullopt for anything else ("", "abc", "1,000", "1.2.3").
std::optional<std::string> DecimalText(std::string_view text);

// A decimal text in the display format with d decimals: "￥1,780,000.00", "-￥12" (d 0);
// rounded half away from zero at d decimals; "" for "" (an empty editor).
std::string FormatCurrency(std::string_view decimal, int d);

// The capital-money text of a decimal text (MoneyToChinese); "" from 10^15 on and for "".
std::string CapitalAmount(std::string_view decimal);

// The mean of brand-discount rates (each a number, else 0), rounded to 2 decimals with halves to
// the even neighbour, in the general number format ("0.18", "1"); "" without rows.
std::string DiscountMean(const std::vector<DiscountRow>& rows);

// The number of characters of a UTF-8 text (code points).
int TextLength(std::string_view text);

// The rows of a template content for the package, or the reason it cannot be built (Chinese,
// for the content's group): placeholder digits that are not digits, or a saved value that is
// not a number in a currency editor.
struct TemplateForm {
  std::vector<TemplateRow> rows;
  std::string error;
};
TemplateForm BuildTemplateForm(const model::XMLPROJECT& project, const model::XMLCONTENT& content,
                               const std::string& packageId);

// The saved values of an entry form: the first ROW of the ROWDATA of the first XXNR with NRLB
// "2" among the package's POSTs in list order; null when there is none.
model::XMLROW SavedRow(const model::XMLCONTENT& content, const std::string& packageId);

} // namespace corvane::entryform
