/*
 * Checks the conversions between UTF-8 and both CP936 and UTF-16. Encoding to CP936 replaces what
 * it cannot map, while decoding from CP936 or UTF-16 refuses bad input with nullopt.
 */
#include "core/encoding.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Encoding, AnsiCodePageIsCp936)
{
  struct Row {
    const char* name;
    std::string utf8;
    std::string ansi;
  } rows[] = {
      {"ascii", "abc 123", "abc 123"},
      {"chinese", "中文", "\xD6\xD0\xCE\xC4"},
      {"euro is one byte", "€", "\x80"},
      {"mixed", "标a书", "\xB1\xEA" "a" "\xCA\xE9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToAnsi(row.utf8), row.ansi);
    EXPECT_EQ(AnsiToUtf8(row.ansi), row.utf8);
  }
}

TEST(Encoding, UnmappableCharactersBecomeQuestionMarksAndNothingIsDropped)
{
  // One question mark stands for the whole character, not for each of its four UTF-8 bytes.
  EXPECT_EQ(Utf8ToAnsi("a😀b"), "a?b");
  EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");
  // The two bytes of a cut-off sequence also give a single question mark.
  EXPECT_EQ(Utf8ToAnsi("中\xE4\xB8"), "\xD6\xD0?");
}

TEST(Encoding, InvalidAnsiIsRefused)
{
  EXPECT_EQ(AnsiToUtf8("\xD6"), std::nullopt); // lead byte without its trail byte
  EXPECT_EQ(AnsiToUtf8("\xFF"), std::nullopt);
}

TEST(Encoding, Utf16RoundTripAndErrors)
{
  // The length is spelled out because the bytes hold a NUL, at which a plain literal would end.
  EXPECT_EQ(Utf8ToUtf16Le("A中"), std::string("A\0\x2D\x4E", 4));
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\0\x2D\x4E", 4)), "A中");
  // Three bytes cannot be whole 16-bit units, so the text is refused instead of losing its last
  // byte.
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\0\x2D", 3)), std::nullopt);
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x00\xD8", 2)), std::nullopt); // lone high surrogate
  EXPECT_EQ(Utf16LeToUtf8(Utf8ToUtf16Le("😀")), "😀");
}

TEST(Encoding, Utf16BigEndian)
{
  EXPECT_EQ(Utf8ToUtf16Be("A中"), std::string("\0A\x4E\x2D", 4));
  EXPECT_EQ(Utf16BeToUtf8(std::string("\0A\x4E\x2D", 4)), "A中");
  EXPECT_EQ(Utf8ToUtf16Be("😀"), std::string("\xD8\x3D\xDE\x00", 4)); // surrogate pair, each unit big endian
  EXPECT_EQ(Utf16BeToUtf8(std::string("\0A\x4E", 3)), std::nullopt);
  EXPECT_EQ(Utf16BeToUtf8(std::string("\xD8\x00", 2)), std::nullopt); // lone high surrogate
}

TEST(Encoding, Utf8Validity)
{
  EXPECT_TRUE(IsValidUtf8("中文 ok"));
  // C3 opens a two-byte sequence, but "(" is no continuation byte.
  EXPECT_FALSE(IsValidUtf8("\xC3("));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // encoded surrogate
}

} // namespace
} // namespace corvane
