/*
 * Checks that an integer is taken only when the whole text, apart from surrounding blanks, is a
 * decimal number that fits 32 bits, and that StrToIntDef gives the caller's default otherwise.
 */
#include "core/strictint.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(StrictInt, AcceptsOnlyDecimalIntegersInRange)
{
  // The range ends are tested from both sides: 2147483647 is accepted, while 2147483648 gives
  // nullopt instead of wrapping to a negative number.
  struct Row {
    const char* text;
    std::optional<std::int32_t> expected;
  } rows[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-13", -13},
      {"  12 ", 12},
      {"\t5\r\n", 5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt}, // full-width digit one
  };
  for (const auto& row : rows) {
    // The quotes make blank and empty texts visible in a failure message.
    SCOPED_TRACE(std::string("text '") + row.text + "'");
    EXPECT_EQ(ParseStrictInt(row.text), row.expected);
  }
}

TEST(StrictInt, DefaultStandsInForAnythingElse)
{
  EXPECT_EQ(StrToIntDef("3", 1), 3);
  EXPECT_EQ(StrToIntDef("", 1), 1);
  EXPECT_EQ(StrToIntDef("x", -1), -1);
}

} // namespace
} // namespace corvane
