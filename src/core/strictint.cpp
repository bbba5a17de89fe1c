/*
 * Parses decimal text into a 32-bit integer by trimming, taking one sign, then checking the range
 * digit by digit.
 */
#include "core/strictint.h"

#include <limits>

namespace corvane {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

std::optional<std::int32_t> ParseStrictInt(std::string_view text)
{
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  // Accumulate as a negative magnitude so that INT32_MIN fits.
  constexpr std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked after each digit, so the value before the next step is at most 2147483648 and ten
    // times that still fits in 64 bits, however long the text.
    if (magnitude > limit)
      return std::nullopt;
  }
  // "-2147483648" passes, while "2147483648" is one too large without its minus sign.
  if (!negative && magnitude == limit)
    return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback)
{
  return ParseStrictInt(text).value_or(fallback);
}

} // namespace corvane
