/*
 * Checks two text helpers with tables of input and exact expected output: one decodes HTML
 * character references in a single pass, the other masks sensitive JSON values before text is
 * logged.
 */
#include "mobilesign/servicereply.h"

#include <gtest/gtest.h>

namespace corvane::mobilesign {
namespace {

TEST(HtmlEntityDecodeTest, References) {
  struct Case {
    const char* in;
    const char* out;
  };
  // References that are unknown, unterminated, zero or in the surrogate range (D800) must come
  // back unchanged.
  const Case cases[] = {
      {"&quot;a&quot;", "\"a\""},
      {"&lt;b&gt; &amp; &apos;", "<b> & '"},
      {"&amp;quot;", "&quot;"}, // decoded once only
      {"&#20013;&#x6587;", "中文"},
      {"&#X1F600;", "\xF0\x9F\x98\x80"},
      {"a&nbsp;b", "a\xC2\xA0" "b"},
      {"&copy2; &unknown; &#xD800; &#0; &#;", "&copy2; &unknown; &#xD800; &#0; &#;"},
      {"tail &amp", "tail &amp"},
      {"%22 + %20", "%22 + %20"}, // no URL decoding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HtmlEntityDecode(c.in), c.out);
  }
}

TEST(RedactForLogTest, HidesTokensAndLoginData) {
  struct Case {
    const char* name;
    const char* in;
    bool maskData;
    const char* out;
  };
  // Complete JSON is written out again, so its keys come back sorted, with data before header. The
  // cut-short login text is replaced whole by its size: 22 ASCII bytes plus 3 for 张 make 25.
  const Case cases[] = {
      {"nested token", R"({"a":{"accessToken":"x1"},"b":[{"accessToken":7}]})", false,
       R"({"a":{"accessToken":"***"},"b":[{"accessToken":"***"}]})"},
      {"data masked, header kept", R"({"header":{"returnCode":"0"},"data":{"n":"张三","k":[1]}})", true,
       R"({"data":{"k":["***"],"n":"***"},"header":{"returnCode":"0"}})"},
      {"cut-short text", R"({"data":{"accessToken":"abc","x":)", false, R"({"data":{"accessToken":"***","x":)"},
      {"cut-short login text", R"({"data":{"legalName":"张)", true, "*** (25 bytes)"},
      {"plain text", "busy", false, "busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RedactForLog(c.in, c.maskData), c.out);
  }
}

} // namespace
} // namespace corvane::mobilesign
