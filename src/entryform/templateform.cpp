/*
 * Parses a template form's text into rows of labels and editors and converts the numbers those
 * editors show. BuildTemplateForm runs a TemplateBuilder: it splits NR into lines, looks up the
 * GRID column of a {Cnn}, picks an editor by the column's SJLX and fills in the value from the
 * package's saved ROW. One unreadable placeholder, setting or currency value gives up the whole
 * form with an error text. Currency values and rates first pass through DecimalText, whose plain
 * decimal form is what SplitDecimal, FormatCurrency and CapitalAmount expect.
 */
#include "entryform/templateform.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <exception>

#include "core/formatting.h"
#include "core/strictint.h"

namespace corvane::entryform {

namespace {

// These kinds get the currency editor, and of them only "Q" also gets a box with the amount in
// capitals. A kind in neither this list nor IsMaskKind's, other than "B", ends as a text or
// discount editor.
bool IsCurrencyKind(const std::string& kind)
{
  return kind == "A" || kind == "S" || kind == "G" || kind == "F" || kind == "Z" || kind == "J" ||
         kind == "Q";
}

bool IsMaskKind(const std::string& kind) { return kind == "N" || kind == "81" || kind == "82"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Nines(int count) { return std::string(static_cast<std::size_t>(count), '9'); }

// Splits a decimal text into sign, integer digits and fraction digits.
struct Decimal {
  bool negative = false;
  std::string whole; // no leading zeros; "" for zero
  std::string fraction;
};

// Expects DecimalText's output: no plus sign, blanks or exponent, and nothing is checked here.
// "-007.50" gives negative, whole 7 and fraction 50; trailing zeros of the fraction stay.
Decimal SplitDecimal(std::string_view text)
{
  Decimal d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t dot = text.find('.');
  d.whole = std::string(text.substr(0, dot));
  if (dot != std::string_view::npos)
    d.fraction = std::string(text.substr(dot + 1));
  d.whole.erase(0, d.whole.find_first_not_of('0') == std::string::npos ? d.whole.size()
                                                                        : d.whole.find_first_not_of('0'));
  return d;
}

// Adds one unit in the last place of a digit string ("199" → "200", "99" → "100").
std::string Increment(std::string digits)
{
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// Expects bare digits. A comma goes in where the digits left are a multiple of 3: in 1234567
// before i 1 (6 left) and i 4 (3 left), giving 1,234,567.
std::string GroupThousands(const std::string& whole)
{
  std::string out;
  const std::size_t n = whole.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0)
      out += ',';
    out += whole[i];
  }
  return out;
}

// The brand's name for a PPXH: the first TRADEMARK of the catalogue with that ID.
std::string BrandName(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLPTIME product : project.PRODUCTS()) {
    for (model::XMLTRADEMARK brand : product.TRADEMARKS()) {
      if (brand.ID() == id)
        return brand.PPMC();
    }
  }
  return {};
}

// The mean of the rates, each a number or 0, rounded to 2 decimals with halves to even, in the
// general number format ("0.93", "1"); "" without rows. Worked in integers of 10^-8, so the
// half that decides the rounding is the one written.
std::string MeanRate(const std::vector<DiscountRow>& rows)
{
  if (rows.empty())
    return {};
  constexpr int kScale = 8;
  std::int64_t sum = 0;
  std::size_t taken = 0;
  for (const DiscountRow& row : rows) {
    // With at most six integer digits a value stays below 10^14, so 9000 of them add up to less
    // than 9×10^17 and fit 64 bits.
    if (++taken > 9000)
      break;
    const std::optional<std::string> text = DecimalText(row.YHL);
    // An unreadable rate adds nothing to the sum but is still counted in the divisor, which is how
    // it counts as 0.
    if (!text)
      continue;
    Decimal d = SplitDecimal(*text);
    if (d.whole.size() > 6)
      continue; // beyond any rate; counts as 0 (and keeps the sum in 64 bits)
    // Pads or cuts the fraction to 8 digits, so 0.93 becomes 93000000.
    d.fraction.resize(kScale, '0');
    std::int64_t v = 0;
    for (char c : d.whole + d.fraction)
      v = v * 10 + (c - '0');
    sum += d.negative ? -v : v;
  }
  const bool negative = sum < 0;
  const std::int64_t magnitude = negative ? -sum : sum;
  // cents = magnitude / (count × 10^6), half to even.
  std::int64_t divisor = static_cast<std::int64_t>(rows.size());
  if (divisor > 9000) // more rows than the sum can hold at 10^-8; the mean of the first ones
    divisor = 9000;
  // The sum is in units of 10^-8, so dividing by count × 10^6 leaves hundredths. Rates 0.92 and
  // 0.93 sum to 185000000; over 2000000 that is 92 with rest 1000000, an exact half, and 92 is
  // even, so the result is 0.92. For 0.93 and 0.94 the quotient 93 is odd and goes up to 0.94.
  for (int i = 0; i < kScale - 2; ++i)
    divisor *= 10;
  std::int64_t cents = magnitude / divisor;
  const std::int64_t rest = magnitude % divisor;
  if (rest * 2 > divisor || (rest * 2 == divisor && cents % 2 == 1))
    ++cents;
  std::string digits;
  for (std::int64_t c = cents; c > 0; c /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
  // Three digits guarantee one before the point: 5 hundredths become 005 and then 0.05.
  while (digits.size() < 3)
    digits.insert(digits.begin(), '0');
  std::string whole = digits.substr(0, digits.size() - 2);
  std::string fraction = digits.substr(digits.size() - 2);
  while (!fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  std::string out = (negative && cents != 0 ? "-" : "") + whole;
  if (!fraction.empty())
    out += "." + fraction;
  return out;
}

// CR LF counts as one break, a lone CR or LF as one each. The text after the last break is added
// too, so the result has at least one entry.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

// Builds one TemplateForm. It keeps references to the project and the content, so both must
// outlive it; the saved row is looked up once, in the constructor. The steps report trouble by
// returning false after fail() has set error_, and build() turns that into the form's error.
class TemplateBuilder {
public:
  TemplateBuilder(const model::XMLPROJECT& project, const model::XMLCONTENT& content,
                  const std::string& packageId)
      : project_(project), content_(content), row_(SavedRow(content, packageId))
  {
  }

  TemplateForm build()
  {
    TemplateForm form;
    for (const std::string& line : Lines(content_.NR())) {
      if (line.empty())
        continue;
      TemplateRow row;
      if (!buildLine(line, row)) {
        // Rows already built are dropped, so a form with an error carries no rows.
        form.rows.clear();
        form.error = error_;
        return form;
      }
      form.rows.push_back(std::move(row));
    }
    return form;
  }

private:
  bool fail(std::string text)
  {
    error_ = std::move(text);
    return false;
  }

  // The two placeholder digits at the start of `text` followed by "}"; false when they are not.
  bool placeholderDigits(std::string_view text, std::string& nn)
  {
    if (text.size() < 3 || !IsDigit(text[0]) || !IsDigit(text[1]) || text[2] != '}')
      return fail("模板中的占位符“{C" + std::string(text.substr(0, 3)) + "”不是两位数字的字段编号。");
    nn = std::string(text.substr(0, 2));
    return true;
  }

  // A placeholder at the start of the line is handled apart, because its position affects the
  // default length and the place of the "元" label. In the rest, a part after the first begins with
  // the two digits and "}" that followed "{C", and the text behind them becomes a label:
  // "报价：{C05}元" splits into "报价：" and "05}元".
  bool buildLine(const std::string& line, TemplateRow& row)
  {
    std::string rest = line;
    if (line.rfind("{C", 0) == 0) {
      std::string nn;
      if (!placeholderDigits(std::string_view(line).substr(2), nn))
        return false;
      std::string following = line.substr(5);
      if (!addEditor(row, nn, true, following))
        return false;
      rest = following;
    }
    std::vector<std::string> parts;
    SplitText(rest, "{C", parts);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::string label = parts[i];
      if (i > 0) {
        std::string nn;
        if (!placeholderDigits(parts[i], nn))
          return false;
        label = parts[i].substr(3);
        if (!addEditor(row, nn, false, label))
          return false;
      }
      if (!label.empty())
        row.items.push_back({TemplateItem::Kind::Label, label, {}});
    }
    return true;
  }

  // Adds the editor of {Cnn} (and for "Q" its capital box, with the "元" label moved in front
  // of the box when the placeholder stands later in the line and "元" follows it).
  bool addEditor(TemplateRow& row, const std::string& nn, bool atLineStart, std::string& following)
  {
    model::XMLCOLUMN column;
    for (model::XMLCOLUMN c : content_.GRID()) {
      if (c.ZDMC() == "C" + nn) {
        column = c;
        break;
      }
    }
    // A placeholder without a column gets no editor and is no error; the text around it stays.
    if (!column)
      return true;
    EditorPlan editor;
    try {
      if (!makeEditor(column, nn, atLineStart, editor))
        return false;
    } catch (const std::exception&) {
      return fail("字段“" + column.ZDSM() + "”的设置无法读取。");
    }
    row.items.push_back({TemplateItem::Kind::Editor, {}, editor});
    if (editor.capitalAmount) {
      static const std::string yuan = "元";
      // With "{C05}元整" later in a line the order becomes editor, "元", capital box, and following
      // keeps "整", which buildLine then adds as a label.
      if (!atLineStart && following.rfind(yuan, 0) == 0) {
        row.items.push_back({TemplateItem::Kind::Label, yuan, {}});
        following.erase(0, yuan.size());
      }
      row.items.push_back({TemplateItem::Kind::CapitalAmount, {}, editor});
    }
    return true;
  }

  bool makeEditor(const model::XMLCOLUMN& column, const std::string& nn, bool atLineStart,
                  EditorPlan& e)
  {
    e.field = "C" + nn;
    e.columnId = column.ID();
    e.kind = column.SJLX();
    e.caption = column.ZDSM();
    e.length = StrToIntDef(column.CD(), 1);
    e.decimals = column.XSW();
    if (e.decimals < 0)
      e.decimals = 0;
    const std::optional<std::string> saved = savedText(column);

    if (IsCurrencyKind(e.kind)) {
      e.editor = EditorKind::Currency;
      e.maxLength = e.length;
      e.displayFormat = CurrencyDisplayFormat(e.decimals);
      e.maxValue = CurrencyMaxValue(e.length, e.decimals);
      e.hint = e.caption;
      e.capitalAmount = e.kind == "Q";
      if (saved) {
        // A saved currency value must be a number; otherwise the whole form is given up, with the
        // field and the value named in the error.
        const std::optional<std::string> number = DecimalText(*saved);
        if (!number)
          return fail("字段“" + e.caption + "”已保存的值“" + *saved + "”不是数值。");
        e.saved = number;
        if (e.capitalAmount)
          e.capital = CapitalAmount(*number);
        e.overLimit = e.maxLength > 0 && TextLength(*number) > e.maxLength;
      }
      return true;
    }
    if (e.kind == "B") {
      e.editor = EditorKind::QuoteGrid;
      return true;
    }
    // Currency and quote editors have returned by now, so widthBasis keeps its default for them.
    e.widthBasis = e.length * 8;
    if (IsMaskKind(e.kind)) {
      e.editor = EditorKind::Mask;
      e.mask = NumericMask(e.length, e.decimals);
      e.hint = e.caption + "(请输入数值,长度:" + std::to_string(e.length) + ",小数位数:" +
               std::to_string(e.decimals) + ")";
      e.saved = saved;
      return true;
    }
    e.editor = EditorKind::Text;
    // CD is read again because its default differs here: 1 at the start of a line, 2 elsewhere.
    // Half of CD is the limit in characters, so 20 allows 10; a maxLength of 0 switches the
    // over-limit test off.
    const int c = StrToIntDef(column.CD(), atLineStart ? 1 : 2);
    const int limit = c / 2;
    e.maxLength = limit > 0 ? limit : 0;
    e.hint = e.caption + "(字符型，限制长度" + std::to_string(limit) + "个字)";
    const int brandMode = StrToIntDef(project_.ZBJGBZ(), 0);
    // Only with saved rows does a "Y" column become a discount editor showing the mean rate.
    // Without them it stays a text editor with no saved value.
    if (e.kind == "Y" && (brandMode == 2 || brandMode == 3)) {
      e.discounts = discountRows(column);
      if (!e.discounts.empty()) {
        e.editor = EditorKind::Discount;
        e.saved = MeanRate(e.discounts);
      }
      return true; // the rows hold the value; ZDZ is not shown
    }
    e.saved = saved;
    e.overLimit = saved && e.maxLength > 0 && TextLength(*saved) > e.maxLength;
    return true;
  }

  model::XMLCELL cell(const model::XMLCOLUMN& column) const
  {
    if (!row_)
      return {};
    const std::string id = column.ID();
    for (model::XMLCELL c : row_) {
      if (c.ID() == id)
        return c;
    }
    return {};
  }

  // A missing cell and an empty ZDZ are treated alike, as nothing saved.
  std::optional<std::string> savedText(const model::XMLCOLUMN& column) const
  {
    const model::XMLCELL c = cell(column);
    if (!c)
      return std::nullopt;
    const std::string value = c.ZDZ();
    if (value.empty())
      return std::nullopt;
    return XmlUnescape(value);
  }

  // PMXH sets the number of rows; a shorter PPXH or YHL list is filled up with empty strings.
  std::vector<DiscountRow> discountRows(const model::XMLCOLUMN& column) const
  {
    std::vector<DiscountRow> rows;
    const model::XMLCELL c = cell(column);
    if (!c)
      return rows;
    const model::XMLGPPYHL rates = c.GPPYHL();
    const model::TextList products = rates.PMXH();
    const model::TextList brands = rates.PPXH();
    const model::TextList values = rates.YHL();
    for (int i = 0; i < products.Count(); ++i) {
      DiscountRow row;
      row.PMXH = products[i];
      row.PPXH = i < brands.Count() ? brands[i] : std::string();
      row.YHL = i < values.Count() ? values[i] : std::string();
      row.PPMC = BrandName(project_, row.PPXH);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  const model::XMLPROJECT& project_;
  const model::XMLCONTENT& content_;
  model::XMLROW row_;
  std::string error_;
};

} // namespace

std::string DiscountMean(const std::vector<DiscountRow>& rows) { return MeanRate(rows); }

// For cd 8 and d 2, i is 6 and the third alternative is -?[1-9][0-9]{0,5}\.[0-9]{0,1}[0-9]: up to
// six integer digits and one or two decimals. i is kept at 1 or more, so that J does not go
// negative when d reaches cd.
std::string NumericMask(int cd, int d)
{
  const int i = cd - d < 1 ? 1 : cd - d;
  const std::string I = std::to_string(i);
  const std::string J = std::to_string(i - 1);
  const std::string E = std::to_string(d - 1);
  if (i == 1) {
    if (d > 1)
      return "-?[1-9]{0," + I + "}|-?[1-9]|-?[1-9]\\.[0-9]{0," + E + "}[0-9]|-?0|-?[0-9]\\.[0-9]{0," + E +
             "}[0-9]";
    if (d == 1)
      return "-?[1-9]{0," + I + "}|-?[0-9]|-?[0-9]\\.[0-9]|-?0|-?[0-9]\\.[0-9]";
    return "-?[1-9][0-9]{0," + I + "}|0";
  }
  if (d > 1)
    return "-?[1-9]{0," + I + "}|-?[1-9][0-9]{0," + J + "}|-?[1-9][0-9]{0," + J + "}\\.[0-9]{0," + E +
           "}[0-9]|-?0|-?[0-9]\\.[0-9]{0," + E + "}[0-9]";
  if (d == 1)
    return "-?[1-9]{0," + I + "}|-?[1-9][0-9]{0," + J + "}|-?[1-9][0-9]{0," + J + "}\\.[0-9]|-?0|-?[0-9]\\.[0-9]";
  return "-?[1-9]|[1-9][0-9]{0," + I + "}|0";
}

std::string CurrencyDisplayFormat(int d)
{
  return d > 0 ? "￥,0." + std::string(static_cast<std::size_t>(d), '0') : "￥,0";
}

// cd counts integer and fraction digits together: 10 and 2 give 99999999.99. When no integer
// digits remain, as with 2 and 2, the integer part is 22 nines.
std::string CurrencyMaxValue(int cd, int d)
{
  const int count = cd - d < 0 ? 0 : cd - d;
  std::string value = count == 0 ? Nines(22) : Nines(count);
  if (d > 0)
    value += "." + Nines(d);
  return value;
}

// The room is the form's width less 400, and 40 is the lowest result. A basis of 80 gives 80 in a
// form 1000 wide, 60 in one of 460 and 40 in one of 430.
int EditorWidth(int widthBasis, int formWidth)
{
  const int room = formWidth - 400;
  if (room < widthBasis)
    return room < 40 ? 40 : room;
  return widthBasis > 39 ? widthBasis : 40;
}

// Reads a number with optional blanks, sign, point and exponent and returns it in plain decimals,
// or nullopt. "1.5e2" gives 150, "5e-3" gives 0.005 and ".5" gives 0.5.
std::optional<std::string> DecimalText(std::string_view text)
{
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string whole;
  std::string fraction;
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i]))
    whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i]))
      fraction += text[i++];
  }
  if (whole.empty() && fraction.empty())
    return std::nullopt;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
      expNegative = text[i++] == '-';
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i]) && i - start < 4)
      exponent = exponent * 10 + (text[i++] - '0');
    if (i == start || exponent > 64)
      return std::nullopt; // no digits, or a number no editor holds
    if (expNegative)
      exponent = -exponent;
  }
  if (i != text.size())
    return std::nullopt;
  // Move the point by the exponent.
  std::string digits = whole + fraction;
  long point = static_cast<long>(whole.size()) + exponent;
  // For 5e-3 the point would stand at -2, so two zeros go in front and it moves to 0.
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (point > static_cast<long>(digits.size()))
    digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  whole = digits.substr(0, static_cast<std::size_t>(point));
  fraction = digits.substr(static_cast<std::size_t>(point));
  whole.erase(0, whole.find_first_not_of('0') == std::string::npos ? whole.size() : whole.find_first_not_of('0'));
  if (whole.empty())
    whole = "0";
  // Trailing zeros go only when an exponent was given; 1.50 keeps its written form.
  if (exponent != 0) {
    while (!fraction.empty() && fraction.back() == '0')
      fraction.pop_back();
  }
  std::string out = negative ? "-" : "";
  out += whole;
  if (!fraction.empty())
    out += "." + fraction;
  return out;
}

std::string FormatCurrency(std::string_view decimal, int d)
{
  if (decimal.empty())
    return {};
  Decimal n = SplitDecimal(decimal);
  if (d < 0)
    d = 0;
  const std::size_t places = static_cast<std::size_t>(d);
  std::string digits = n.whole + n.fraction.substr(0, std::min(places, n.fraction.size()));
  digits.append(places - std::min(places, n.fraction.size()), '0');
  const bool roundUp = n.fraction.size() > places && n.fraction[places] >= '5';
  if (digits.empty())
    digits = "0";
  if (roundUp)
    digits = Increment(digits);
  // Leaves at least one digit before the point: 0.05 with 2 places arrives as 05 and becomes 005.
  while (digits.size() < places + 1)
    digits.insert(digits.begin(), '0');
  std::string whole = digits.substr(0, digits.size() - places);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  const std::string fraction = digits.substr(digits.size() - places);
  // An amount that rounds to zero loses its minus: -0.001 with 2 places shows as ￥0.00.
  const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  std::string out = n.negative && !zero ? "-￥" : "￥";
  out += GroupThousands(whole);
  if (d > 0)
    out += "." + fraction;
  return out;
}

std::string CapitalAmount(std::string_view decimal)
{
  if (decimal.empty())
    return {};
  const Decimal n = SplitDecimal(decimal);
  if (n.whole.size() > 15)
    return {}; // 10^15 and more have no capital text
  double value = 0;
  const auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (ec != std::errc() || end != decimal.data() + decimal.size())
    return {};
  return MoneyToChinese(value);
}

// Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "元" with its
// three bytes counts as 1.
int TextLength(std::string_view text)
{
  int n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++n;
  }
  return n;
}

// The first entry-form item found under the package decides: if it has no rows the answer is an
// empty row, and later items are not searched. Callers test the row before using it.
model::XMLROW SavedRow(const model::XMLCONTENT& content, const std::string& packageId)
{
  for (model::XMLPOST post : content.POSTDATA()) {
    if (post.BBH() != packageId)
      continue;
    for (model::XMLXXNR item : post.XXNRS()) {
      if (item.NRLB() == model::ContentKind::EntryForm) {
        const model::XMLROWDATA rows = item.ROWDATA();
        return rows.Count() > 0 ? rows[0] : model::XMLROW();
      }
    }
  }
  return {};
}

TemplateForm BuildTemplateForm(const model::XMLPROJECT& project, const model::XMLCONTENT& content,
                               const std::string& packageId)
{
  return TemplateBuilder(project, content, packageId).build();
}

} // namespace corvane::entryform
