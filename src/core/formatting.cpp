#include "core/formatting.h"

#include "core/encoding.h"
#include "core/strictint.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

namespace corvane {

int SplitText(std::string_view text, std::string_view separator, std::vector<std::string>& list) {
  list.clear();
  if (text.empty())
    return 0;
  if (separator.empty()) {
    list.emplace_back(text);
    return 1;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      list.emplace_back(text.substr(start));
      break;
    }
    list.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  return static_cast<int>(list.size());
}

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Replaces every occurrence of `from` (ASCII, matched ignoring case), left to right; the
// replacement is not searched again.
std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool hit = i + from.size() <= text.size();
    for (std::size_t k = 0; hit && k < from.size(); ++k)
      hit = AsciiLower(text[i + k]) == AsciiLower(from[k]);
    if (hit) {
      out.append(to);
      i += from.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

} // namespace

namespace {

std::string EscapeMarkup(std::string_view text, const char* apostrophe)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '\'': out += apostrophe; break;
    case '"': out += "&quot;"; break;
    default: out.push_back(c);
    }
  }
  return out;
}

} // namespace

std::string XmlEscape(std::string_view text) {
  return EscapeMarkup(text, "&apos;");
}

std::string HtmlEscape(std::string_view text) {
  return EscapeMarkup(text, "&#39;");
}

std::string XmlUnescape(std::string_view text) {
  std::string s = ReplaceAllNoCase(text, "&amp;", "&");
  s = ReplaceAllNoCase(s, "&lt;", "<");
  s = ReplaceAllNoCase(s, "&gt;", ">");
  s = ReplaceAllNoCase(s, "&apos;", "'");
  s = ReplaceAllNoCase(s, "&quot;", "\"");
  return ReplaceAllNoCase(s, "&amp;", "&");
}

std::string ValidFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
    case '<': case '>': case '\\': case '/': case '"': case '?': case '|': case ':': case '*':
      c = '_';
      break;
    default:
      break;
    }
  }
  return out;
}

namespace {

struct CodePoint {
  std::size_t offset; // byte offset in the UTF-8 text
  std::size_t bytes;  // its UTF-8 length
  int units;          // UTF-16 units: 2 above U+FFFF, else 1 (an invalid byte counts 1)
};

std::vector<CodePoint> CodePoints(std::string_view s) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (b >= 0xC2 && b <= 0xDF)
      len = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3;
    else if (b >= 0xF0 && b <= 0xF4)
      len = 4;
    bool ok = len == 1 || i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok)
      len = 1;
    out.push_back({i, len, len == 4 ? 2 : 1});
    i += len;
  }
  return out;
}

} // namespace

std::string TruncateAnsi(std::string_view text, int limit, std::string_view suffix) {
  if (limit <= 0)
    return std::string(text);
  const auto budget = static_cast<std::size_t>(limit);
  std::size_t bytes = Utf8ToAnsi(text).size();
  if (bytes <= budget)
    return std::string(text);

  const std::vector<CodePoint> cps = CodePoints(text);
  // Keep at most `limit` UTF-16 units, never half of a surrogate pair.
  std::size_t n = 0;
  int units = 0;
  while (n < cps.size() && units + cps[n].units <= limit)
    units += cps[n++].units;
  auto prefixEnd = [&](std::size_t count) { return count == 0 ? 0 : cps[count - 1].offset + cps[count - 1].bytes; };
  bytes = Utf8ToAnsi(text.substr(0, prefixEnd(n))).size();
  while (n > 0 && bytes > budget) {
    --n;
    bytes -= Utf8ToAnsi(text.substr(cps[n].offset, cps[n].bytes)).size();
  }
  std::string out(text.substr(0, prefixEnd(n)));
  out.append(suffix);
  return out;
}

namespace {

// A version part as an integer. The split is strict, so blanks belong to the part: " 2" and
// "2 " are not integers (the integer reader itself would allow blanks around the digits).
std::optional<std::int32_t> VersionPart(std::string_view part) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  if (part.empty() || blank(part.front()) || blank(part.back()))
    return std::nullopt;
  return ParseStrictInt(part);
}

} // namespace

int CompareVersion(std::string_view a, std::string_view b) {
  std::vector<std::string> pa, pb;
  SplitText(a, ".", pa);
  SplitText(b, ".", pb);
  for (std::size_t i = 0; i < 4 && i < pa.size() && i < pb.size(); ++i) {
    const auto x = VersionPart(pa[i]);
    const auto y = VersionPart(pb[i]);
    if (!x || !y || *x == -1 || *y == -1)
      return 0;
    if (*x != *y)
      return *x > *y ? 1 : -1;
  }
  return 0;
}

std::string NumberRegex(std::string_view kind, std::string_view length, std::string_view decimals) {
  if (kind != "N")
    return {};
  std::string out = "\\-?\\d{1,";
  out.append(length);
  out += "}(\\.\\d{1,";
  out.append(decimals);
  out += "})";
  return out;
}

std::optional<PatternMatch> MatchEntryPattern(std::string_view pattern, std::string_view text) {
  int err = 0;
  PCRE2_SIZE errOffset = 0;
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_ANCHORED, &err, &errOffset, nullptr),
      &pcre2_code_free);
  if (!code)
    return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  if (!md)
    return std::nullopt;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  int rc = pcre2_match(code.get(), subject, text.size(), 0, PCRE2_ENDANCHORED, md.get(), nullptr);
  if (rc >= 0)
    return PatternMatch::Complete;
  // A hard partial match reports a text that ran out before the pattern did (PCRE2 refuses
  // end anchoring together with partial matching; a match that stops short of the end is
  // no match here). The pattern is closed by \z for it: otherwise an alternative that matches
  // a prefix ("12" of "12." under "\d+|\d+\.\d") ends the search before a later alternative
  // can report the partial match.
  const std::string closed = "(?:" + std::string(pattern) + ")\\z";
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> partial(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(closed.data()), closed.size(), PCRE2_UTF | PCRE2_ANCHORED,
                    &err, &errOffset, nullptr),
      &pcre2_code_free);
  pcre2_code* partialCode = partial ? partial.get() : code.get();
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> partialData(
      pcre2_match_data_create_from_pattern(partialCode, nullptr), &pcre2_match_data_free);
  if (!partialData)
    return std::nullopt;
  rc = pcre2_match(partialCode, subject, text.size(), 0, PCRE2_PARTIAL_HARD, partialData.get(), nullptr);
  if (rc == PCRE2_ERROR_PARTIAL || text.empty()) // nothing typed yet is a start of anything
    return PatternMatch::Partial;
  return PatternMatch::None;
}

namespace {

constexpr const char* kDigits[10] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};

// Half-to-even division of a non-negative integer.
std::uint64_t DivRoundEven(std::uint64_t v, std::uint64_t d) {
  std::uint64_t q = v / d, r = v % d;
  if (r * 2 > d || (r * 2 == d && (q & 1) != 0))
    ++q;
  return q;
}

// |V| for V = the amount × 10000 rounded half to even. Worked out in integers on the
// amount's shortest decimal text (the digits it was typed with, which read back as the same
// double), so that a half looks like the decimal half it was typed as and no place is lost to
// binary rounding at any magnitude (a double holds V exactly only below 2^53). The amount is
// finite and below 10^15 in magnitude, so |V| < 10^19 < 2^64.
std::uint64_t TenThousandths(double amount) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, std::fabs(amount));
  const std::string_view t(text, static_cast<std::size_t>(written.ptr - text));
  // "123.0949", "5e-05", "1e+14": digits, an optional point, an optional exponent.
  const std::size_t e = std::min(t.find('e'), t.size());
  const std::string_view mantissa = t.substr(0, e);
  const std::size_t point = mantissa.find('.');
  std::string digits;
  int exponent = 0; // the value is digits × 10^exponent
  for (char c : mantissa)
    if (c != '.')
      digits.push_back(c);
  if (point != std::string_view::npos)
    exponent -= static_cast<int>(mantissa.size() - point - 1);
  if (e < t.size())
    exponent += std::stoi(std::string(t.substr(e + 1)));
  exponent += 4; // × 10000
  std::uint64_t v = 0;
  if (exponent >= 0) {
    for (char c : digits)
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    for (int k = 0; k < exponent; ++k)
      v *= 10;
    return v;
  }
  // Drop the last -exponent digits, rounding half to even.
  const auto drop = static_cast<std::size_t>(-exponent);
  const std::size_t keep = digits.size() > drop ? digits.size() - drop : 0;
  for (std::size_t k = 0; k < keep; ++k)
    v = v * 10 + static_cast<std::uint64_t>(digits[k] - '0');
  const std::string rest = digits.size() >= drop ? digits.substr(keep) : std::string(drop - digits.size(), '0') + digits;
  const bool half = rest.front() == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
  if (rest.front() > '5' || (rest.front() == '5' && !half) || (half && (v & 1) != 0))
    ++v;
  return v;
}

} // namespace

std::string MoneyToChinese(double amount) {
  // 10^15 keeps V = amount × 10000 below 2^64 and S within 15 significant digits.
  if (!std::isfinite(amount) || std::fabs(amount) >= 1e15)
    return {};
  const std::uint64_t magnitude = TenThousandths(amount);
  // S, the decimal text of V / 10000; an amount that rounds to zero has no "负". The 64-bit
  // mantissa of long double holds V exactly.
  static_assert(std::numeric_limits<long double>::digits >= 64, "V needs 64 bits of mantissa");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%.15Lg", amount < 0 && magnitude != 0 ? "-" : "",
                static_cast<long double>(magnitude) / 10000.0L);
  std::string s = buf;
  if (s.find('e') != std::string::npos)
    return {}; // rounded up to 10^15 at 15 significant digits

  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.erase(0, 1);
  }
  const std::size_t dot = s.find('.');
  const std::string intPart = s.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  const std::string r(intPart.rbegin(), intPart.rend());

  static constexpr const char* kPlace[5] = {"", "", "拾", "佰", "仟"};
  static constexpr const char* kGroup[4] = {"", "万", "亿", "兆"};
  bool zeroPending = true;
  bool unitsZero = false;
  std::string res;
  const std::size_t groups = r.empty() ? 1 : (r.size() + 3) / 4;
  for (std::size_t g = 0; g < groups; ++g) {
    std::string t;
    for (std::size_t j = 1; j <= 4 && g * 4 + j - 1 < r.size(); ++j) {
      const int d = r[g * 4 + j - 1] - '0';
      if (d == 0) {
        if (g == 0 && j == 1)
          unitsZero = true;
        if (!zeroPending && j != 1)
          t.insert(0, "零");
        zeroPending = true;
      } else {
        t.insert(0, kPlace[j]);
        t.insert(0, kDigits[d]);
        zeroPending = false;
      }
    }
    if (t.empty()) {
      if (!res.empty() && res.rfind("零", 0) != 0)
        res.insert(0, "零");
    } else {
      res.insert(0, t + (g < 4 ? kGroup[g] : ""));
    }
  }
  if (!res.empty())
    res += "元";
  if (!fraction.empty()) {
    if (unitsZero)
      res += "零";
    for (std::size_t k = 1; k <= fraction.size(); ++k) {
      const int d = fraction[k - 1] - '0';
      if (!(d == 0 && unitsZero))
        res += kDigits[d];
      if (k == 1 && d > 0)
        res += "角";
      else if (k == 2)
        res += "分";
      else if (k == 3)
        res += "厘";
    }
  }
  if (res.empty())
    res = "零";
  if (negative)
    res.insert(0, "负");
  // No 分 part: V × 100 / 10000 = V / 100, rounded half to even, is a multiple of 10. Made on
  // V in integers, not on S: S rounds V to 15 significant digits, which above 10^11 loses the
  // places that decide it (…012.0949 is written …012.095 but has 9 分). The sign does not
  // change how the rounding falls.
  if (DivRoundEven(magnitude, 100) % 10 == 0)
    res += "整";
  return res;
}

std::string ChineseNumeral(int n) {
  static constexpr const char* kUnit[10] = {"", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (n < 1 || n > 36)
    return {};
  if (n < 10)
    return kUnit[n];
  std::string out = n >= 20 ? kUnit[n / 10] : "";
  out += "十";
  out += kUnit[n % 10];
  return out;
}

std::string ChineseParenNumber(int n) {
  if (n < 1 || n > 36)
    return {};
  return "（" + ChineseNumeral(n) + "）";
}

std::string ChineseListNumber(int n) {
  if (n < 1 || n > 34)
    return {};
  return ChineseNumeral(n) + "、";
}

} // namespace corvane
