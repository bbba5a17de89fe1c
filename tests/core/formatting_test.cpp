#include "core/formatting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(Formatting, SplitTextKeepsEveryPieceInOrder) {
  struct Case {
    std::string text, sep;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a,,b", ",", {"a", "", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {",", ",", {"", ""}},
      {"", ",", {}},
      {"a,b", "", {"a,b"}},
      {"abc", ",", {"abc"}},
      {"a||b||", "||", {"a", "b", ""}},
      {"aXbxc", "x", {"aXb", "c"}}, // case-sensitive
      {"aaa", "aa", {"", "a"}},      // occurrences do not overlap
      {"中，文，", "，", {"中", "文", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' at '" + c.sep + "'");
    std::vector<std::string> list = {"left over"};
    EXPECT_EQ(SplitText(c.text, c.sep, list), static_cast<int>(c.pieces.size()));
    EXPECT_EQ(list, c.pieces);
  }
}

TEST(Formatting, XmlEscapeAndUnescape) {
  struct Case {
    std::string in, escaped;
  };
  const std::vector<Case> escapes = {
      {"a&b", "a&amp;b"},
      {"<x y='1'>\"q\"</x>", "&lt;x y=&apos;1&apos;&gt;&quot;q&quot;&lt;/x&gt;"},
      {"&lt;", "&amp;lt;"},
      {"中文", "中文"},
      {"", ""},
  };
  for (const auto& c : escapes) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XmlEscape(c.in), c.escaped);
  }
  // HTML pages take the same escapes but for the apostrophe, which HTML 4 only knows by number.
  EXPECT_EQ(HtmlEscape("<x y='1'>\"q\"&</x>"), "&lt;x y=&#39;1&#39;&gt;&quot;q&quot;&amp;&lt;/x&gt;");
  const std::vector<Case> unescapes = { // {stored text, read back}
      {"&amp;lt;", "<"},
      {"&LT;", "<"},
      {"&Amp;Quot;", "\""},
      {"&amp;amp;", "&"},
      {"&amp;amp;amp;", "&amp;"},
      {"&apos;&quot;&gt;", "'\">"},
      {"a &amp b", "a &amp b"}, // no semicolon, no entity
      {"&lt;&lt", "<&lt"},
      {"&#39;", "&#39;"},       // numeric references are not ours
  };
  for (const auto& c : unescapes) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XmlUnescape(c.in), c.escaped);
  }
  // Round trips: a text without ampersands comes back; a literal "&lt;" does not.
  const std::vector<Case> trips = {
      {"<tag attr=\"v\">it's</tag>", "<tag attr=\"v\">it's</tag>"},
      {"x &lt; y", "x < y"},
      {"R&D", "R&D"},
  };
  for (const auto& c : trips) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XmlUnescape(XmlEscape(c.in)), c.escaped);
  }
  // Values are stored escaped twice (once by the form, once by the XML writer) and read
  // back with one unescape after the XML reader undid the writer's escaping.
  EXPECT_EQ(XmlUnescape(XmlEscape("a<b")), "a<b");
}

TEST(Formatting, ValidFileNameReplacesTheNineReservedCharacters) {
  EXPECT_EQ(ValidFileName("a<b>c\\d/e\"f?g|h:i*j"), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(ValidFileName("标书:第1包?.pdf"), "标书_第1包_.pdf");
  EXPECT_EQ(ValidFileName("plain name (1).doc"), "plain name (1).doc");
}

TEST(Formatting, TruncateAnsiCountsCp936Bytes) {
  std::string forty;
  for (int i = 0; i < 40; ++i)
    forty += "标";
  struct Case {
    const char* name;
    std::string text;
    int limit;
    std::string suffix, result;
  };
  const std::vector<Case> cases = {
      {"40 CJK at 60 keep 30", forty, 60, "", forty.substr(0, 30 * 3)},
      {"40 CJK at 80 fit, no suffix", forty, 80, "...", forty},
      {"fits exactly", "中文", 4, "...", "中文"},
      {"cut with suffix", "中文中文", 5, "...", "中文..."},
      {"half a character is dropped", "ab中", 3, "", "ab"},
      {"euro is one byte", "€€€€", 3, "", "€€€"},
      {"mixed widths", "中a€中", 4, "", "中a€"},
      {"unmappable counts as ?", "a한b", 2, "", "a한"},
      {"surrogate pair kept whole", "😀😀😀😀", 3, "", "😀"},
      {"surrogate pair not split at the unit limit", "a😀b", 2, "", "a"},
      {"limit 0 leaves it", "中文中文", 0, "...", "中文中文"},
      {"negative limit leaves it", "中文中文", -5, "...", "中文中文"},
      {"ascii", "abcdef", 3, "..", "abc.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TruncateAnsi(c.text, c.limit, c.suffix), c.result);
  }
}

TEST(Formatting, CompareVersion) {
  struct Case {
    const char *a, *b;
    int result;
  };
  const std::vector<Case> cases = {
      {"1.0.10", "1.0.9", 1},
      {"1.0.9", "1.0.10", -1},
      {"1.2", "1.2.0.5", 0},
      {"1.a", "1.0", 0},
      {"2.0.0.1", "2.0.0.2", -1},
      {"1.-1", "1.0", 0},
      {"1.-2", "1.0", -1}, // only "-1" stops the comparison
      {"1.0.0.0.9", "1.0.0.0.1", 0}, // a fifth part is ignored
      {"3.1", "2.9.9.9", 1},
      {"1.2.3.4", "1.2.3.4", 0},
      {"", "1.0", 0},
      {"1..2", "1.0.1", 0},
      {"10", "9", 1},
      // blanks belong to the parts: such a part is not an integer
      {"1.2 ", "1.1", 0},
      {" 2", "1", 0},
      {"1.1", "1.\t2", 0},
      {"2.1 ", "1.0", 1}, // the first part decides before the blank one is reached
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersion(c.a, c.b), c.result);
  }
}

TEST(Formatting, NumberRegexAndEntryPatternMatching) {
  EXPECT_EQ(NumberRegex("N", "10", "2"), "\\-?\\d{1,10}(\\.\\d{1,2})");
  EXPECT_EQ(NumberRegex("C", "10", "2"), "");
  EXPECT_EQ(NumberRegex("n", "10", "2"), "");

  struct Case {
    std::string text;
    PatternMatch match;
  };
  const std::string pattern = NumberRegex("N", "3", "2");
  const std::vector<Case> cases = {
      {"", PatternMatch::Partial},
      {"12.5", PatternMatch::Complete},
      {"-123.45", PatternMatch::Complete},
      {"12", PatternMatch::Partial}, // the decimal group is required
      {"12.", PatternMatch::Partial},
      {"-", PatternMatch::Partial},
      {"12.345", PatternMatch::None},
      {"1234.5", PatternMatch::None},
      {"1a", PatternMatch::None},
      {"x12.5", PatternMatch::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = MatchEntryPattern(pattern, c.text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, c.match);
  }
  EXPECT_FALSE(MatchEntryPattern("(\\d", "1").has_value());

  // Alternatives: an earlier one matching a prefix does not hide a later one's partial match.
  const std::string alternatives = "-?[1-9]{0,8}|-?[1-9][0-9]{0,7}\\.[0-9]{0,1}[0-9]|-?0";
  const std::vector<Case> alternativeCases = {
      {"12.", PatternMatch::Partial},
      {"12", PatternMatch::Complete},
      {"12.05", PatternMatch::Complete},
      {"-", PatternMatch::Complete}, // the first alternative takes no digit at all
      {"1.234", PatternMatch::None},
      {"0.5", PatternMatch::None},
  };
  for (const auto& c : alternativeCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MatchEntryPattern(alternatives, c.text), c.match);
  }
}

TEST(Formatting, MoneyToChinese) {
  struct Case {
    double amount;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1234.5, "壹仟贰佰叁拾肆元伍角整"},
      {100000, "壹拾万元整"},
      {10001, "壹万零壹元整"},
      {100000001, "壹亿零壹元整"},
      {10.05, "壹拾元零伍分"},
      {0.05, "零伍分"},
      {0, "零整"},
      {-5, "负伍元整"},
      {1.005, "壹元零零分伍厘整"},
      {0.5, "零伍角整"},
      {10.5, "壹拾元零伍角整"},
      {20.3, "贰拾元零叁角整"},
      {1.1, "壹元壹角整"},
      {0.01, "零壹分"},
      {12.34, "壹拾贰元叁角肆分"},
      {1010, "壹仟零壹拾元整"},
      {10100, "壹万零壹佰元整"},
      {100010, "壹拾万零壹拾元整"},
      {101000, "壹拾万壹仟元整"},
      {1000000, "壹佰万元整"},
      {10000010, "壹仟万零壹拾元整"},
      {123456789.12, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖元壹角贰分"},
      {1000000000000, "壹兆元整"},
      {1.015, "壹元零壹分伍厘"}, // 101.5 分 rounds half to even: 102, not a multiple of 10
      {0.1 + 0.2, "零叁角整"},
      {1.0001, "壹元零零分零厘壹整"}, // the fourth decimal has no unit
      // across the group and place boundaries
      {9999.99, "玖仟玖佰玖拾玖元玖角玖分"},
      {10000, "壹万元整"},
      {99999999, "玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元整"},
      {100000000, "壹亿元整"},
      {100010000, "壹亿零壹万元整"},
      {999999999999999, "玖佰玖拾玖兆玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元整"},
      // at and above 10^11 S keeps fewer than four decimals: "整" is judged on V, not on S
      {100000000000, "壹仟亿元整"},
      {123456789012.0949, "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰元零玖分伍厘"}, // S: .095
      {123456789012.0950, "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰元零玖分伍厘整"},
      {123456789012.1051, "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰元壹角零分伍厘"}, // S: .105
      {9876543210123.4, "玖兆捌仟柒佰陆拾伍亿肆仟叁佰贰拾壹万零壹佰贰拾叁元肆角整"},
      {123456789012345.67, "壹佰贰拾叁兆肆仟伍佰陆拾柒亿捌仟玖佰零壹万贰仟叁佰肆拾陆元"}, // S: no fraction
      {-123456789012.0949, "负壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰元零玖分伍厘"},
      {-0.05, "负零伍分"},
      {0.00005, "零整"},   // 0.5 of the last place rounds to the even 0
      {-0.00004, "零整"},  // rounds to zero: no sign
      // amounts that cannot be written
      {1e15, ""},
      {-1e15, ""},
      {999999999999999.9, ""}, // rounds to 10^15 at 15 significant digits
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
      {std::nan(""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(MoneyToChinese(c.amount), c.text);
  }
}

TEST(Formatting, ChineseOrdinalsAtTheirLimits) {
  struct Case {
    int n;
    std::string numeral, paren, list;
  };
  const std::vector<Case> cases = {
      {0, "", "", ""},
      {-1, "", "", ""},
      {1, "一", "（一）", "一、"},
      {9, "九", "（九）", "九、"},
      {10, "十", "（十）", "十、"},
      {11, "十一", "（十一）", "十一、"},
      {19, "十九", "（十九）", "十九、"},
      {20, "二十", "（二十）", "二十、"},
      {25, "二十五", "（二十五）", "二十五、"},
      {30, "三十", "（三十）", "三十、"},
      {34, "三十四", "（三十四）", "三十四、"},
      {35, "三十五", "（三十五）", ""},
      {36, "三十六", "（三十六）", ""},
      {37, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(ChineseNumeral(c.n), c.numeral);
    EXPECT_EQ(ChineseParenNumber(c.n), c.paren);
    EXPECT_EQ(ChineseListNumber(c.n), c.list);
  }
  // Full-width parentheses and the ideographic comma, byte for byte.
  EXPECT_EQ(ChineseParenNumber(1), "\xEF\xBC\x88\xE4\xB8\x80\xEF\xBC\x89");
  EXPECT_EQ(ChineseListNumber(1), "\xE4\xB8\x80\xE3\x80\x81");
}

} // namespace
} // namespace corvane
