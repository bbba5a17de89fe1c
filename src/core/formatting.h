#pragma once
// Text, number and amount formatting: splitting, XML escaping of typed values, file-name
// cleaning, cutting to a byte budget in the ANSI code page (CP936), version comparison, the
// numeric entry pattern and the Chinese capital-money and ordinal texts.
// Pure functions of their arguments; text is UTF-8.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Clears `list` and fills it with the pieces of `text` between occurrences of `separator`
// (case-sensitive, may be several characters), empty pieces included; returns their number
// (occurrences + 1). An empty text gives 0 pieces; an empty separator gives the whole text
// as the one piece.
int SplitText(std::string_view text, std::string_view separator, std::vector<std::string>& list);

// Replaces "&", "<", ">", "'" and '"' by "&amp;", "&lt;", "&gt;", "&apos;" and "&quot;".
std::string XmlEscape(std::string_view text);

// The same for HTML pages, where "'" is "&#39;" (HTML 4 has no "&apos;").
std::string HtmlEscape(std::string_view text);

// Undoes XmlEscape in passes, ignoring letter case: "&amp;", "&lt;", "&gt;", "&apos;",
// "&quot;", then "&amp;" once more. Because the passes follow each other, "&amp;lt;" gives
// "<" and a text holding "&lt;" literally comes back as "<". Typed values are stored after
// XmlEscape (so the XML file holds them escaped twice); readers call this once on the text
// the XML reader gives them.
std::string XmlUnescape(std::string_view text);

// Replaces each of < > \ / " ? | : * by "_".
std::string ValidFileName(std::string_view name);

// Cuts `text` so that its CP936 form holds at most `limit` bytes and appends `suffix` (not
// counted) when it had to cut. A limit of 0 or less, or a text that fits, comes back
// unchanged without the suffix. At most `limit` UTF-16 units are kept, and whole characters
// are dropped from the end until the bytes fit; a character is never split.
std::string TruncateAnsi(std::string_view text, int limit, std::string_view suffix);

// Compares dotted versions part by part (at most four parts, while both have one): 1 when A
// is newer, -1 when B is, 0 when equal so far, when a part is not an integer, or when a part
// is "-1". Parts are taken as split, blanks included.
int CompareVersion(std::string_view a, std::string_view b);

// The entry pattern of a numeric field: for kind "N", \-?\d{1,L}(\.\d{1,D}) with L and D the
// texts given (the decimal group is not optional); "" for any other kind.
std::string NumberRegex(std::string_view kind, std::string_view length, std::string_view decimals);

// How a text stands against an entry pattern (a PCRE2 regular expression, UTF-8).
enum class PatternMatch {
  None,     // no continuation of the text can match
  Partial,  // the text is the start of a match: typing may go on
  Complete, // the whole text matches
};
// Matches the whole text against `pattern`; nullopt when the pattern does not compile.
std::optional<PatternMatch> MatchEntryPattern(std::string_view pattern, std::string_view text);

inline int IntMax(int a, int b) { return a > b ? a : b; }
inline int IntMin(int a, int b) { return a < b ? a : b; }

// The capital-number money text of an amount ("壹仟贰佰叁拾肆元伍角整"), to 1/10000 (厘 and one
// further digit without unit), rounding halves to the even neighbour; the rounding is made on
// the amount's shortest decimal digits, so 0.00005 is the half it looks like. "整" stands when
// the amount so rounded has no 分, judged in integers at every magnitude. An amount whose
// magnitude is 10^15 or more, NaN or infinity gives "".
std::string MoneyToChinese(double amount);

// The Chinese numeral of 1..36 ("一" … "三十六"); "" otherwise.
std::string ChineseNumeral(int n);
// "（" + numeral + "）" with full-width parentheses for 1..36; "" otherwise.
std::string ChineseParenNumber(int n);
// numeral + "、" for 1..34; "" otherwise.
std::string ChineseListNumber(int n);

} // namespace corvane
