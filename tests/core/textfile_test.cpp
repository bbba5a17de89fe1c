/*
 * Checks writing and reading text files in UTF-8, both UTF-16 byte orders and Ansi, and then the
 * XML writer built for data files. The plain writer and reader are first compared with exact
 * bytes, each on its own, and then run one after the other, so an error shared by both cannot hide
 * in the round trip. The XML tests cover indentation, replacement of an existing file, and
 * characters that XML cannot carry or that a parser would alter. The tests work in temporary
 * directories and share no state beyond the constant declaration.
 */
#include "core/textfile.h"

#include "support/testdirs.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// It holds no line break. The plain writer puts the text straight behind it, while an indented XML
// file has a line break in between.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The declaration in UTF-16, little and big endian.
std::string Wide(const std::string& ascii, bool bigEndian)
{
  // This works for ASCII alone, where a UTF-16 unit is the character's byte and a zero byte: '<'
  // (3C) becomes 3C 00 in little endian and 00 3C in big endian.
  std::string out;
  for (char c : ascii) {
    out.push_back(bigEndian ? '\0' : c);
    out.push_back(bigEndian ? c : '\0');
  }
  return out;
}

TEST(TextFile, WriterBytesPerEncodingHeadAndMark)
{
  TempDir dir;
  // With hasHead false the declaration is added in the target encoding, behind the mark if there
  // is one. U+4E2D, for example, is written as 2D 4E in little endian and 4E 2D in big endian.
  // Ansi gets no mark even when one is asked for, and a character it lacks becomes a question
  // mark.
  struct Row {
    const char* name;
    std::string source;
    TextEncoding encoding;
    bool hasHead;
    bool bom;
    std::string bytes;
  } rows[] = {
      {"utf-8, declaration added, blanks kept", "  中文 ", TextEncoding::Utf8, false, false, kDecl + "  中文 "},
      {"utf-8 with mark", "  x", TextEncoding::Utf8, false, true, "\xEF\xBB\xBF" + kDecl + "  x"},
      {"utf-8, own head", "<a/>\r\n", TextEncoding::Utf8, true, false, "<a/>\r\n"},
      {"utf-16le with mark", "中", TextEncoding::Utf16Le, false, true, "\xFF\xFE" + Wide(kDecl, false) + "\x2D\x4E"},
      {"utf-16le, own head", "A", TextEncoding::Utf16Le, true, false, std::string("A\0", 2)},
      {"utf-16be with mark", "中", TextEncoding::Utf16Be, true, true, "\xFE\xFF\x4E\x2D"},
      {"ansi", "中文", TextEncoding::Ansi, true, false, "\xD6\xD0\xCE\xC4"},
      {"ansi has no mark", "中文", TextEncoding::Ansi, false, true, kDecl + "\xD6\xD0\xCE\xC4"},
      {"ansi, unmappable", "a😀", TextEncoding::Ansi, true, false, "a?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The old content matters for short rows such as "a?": a writer that did not truncate would
    // leave its tail behind the new bytes.
    WriteBytes(dir / "out.txt", "old content that is longer than the new");
    EXPECT_TRUE(StringToFile_Enc(dir / "out.txt", row.source, row.encoding, row.hasHead, row.bom));
    EXPECT_EQ(ReadBytes(dir / "out.txt"), row.bytes);
  }
}

TEST(TextFile, BlankTextWritesNothing)
{
  TempDir dir;
  const char* blanks[] = {"", " ", " \r\n\t "};
  for (const char* blank : blanks) {
    SCOPED_TRACE(std::string("'") + blank + "'");
    WriteBytes(dir / "kept.txt", "kept");
    // The mark and the declaration are asked for here, yet text made only of blanks must not
    // produce a file that holds just those two.
    EXPECT_FALSE(StringToFile_Enc(dir / "kept.txt", blank, TextEncoding::Utf8, false, true));
    EXPECT_EQ(ReadBytes(dir / "kept.txt"), "kept");
    EXPECT_FALSE(StringToFile_Enc(dir / "new.txt", blank, TextEncoding::Utf8, false, true));
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
  }
  // The text is not blank this time, so the refusal comes from the missing folder, which is not
  // created.
  EXPECT_FALSE(StringToFile_Enc(dir / "no/such/folder.txt", "x", TextEncoding::Utf8, true, false));
}

TEST(TextFile, ReaderDecodesAllBytesAndKeepsTheMark)
{
  TempDir dir;
  fs::create_directories(dir / "folder");
  // Rows that leave out the last value get skipBOM false. When it is true, only a mark at the very
  // start that fits the encoding is dropped: in the first "skipped" row the second EF BB BF stays,
  // and FF FE read as big endian is kept as U+FFFE.
  struct Row {
    const char* name;
    std::optional<std::string> bytes; // nullopt: no such file
    TextEncoding encoding;
    bool ok;
    std::string text;
    bool skipBOM = false;
  } rows[] = {
      {"utf-8", "中文\r\n", TextEncoding::Utf8, true, "中文\r\n"},
      {"utf-8 mark kept", "\xEF\xBB\xBF" "a", TextEncoding::Utf8, true, "\xEF\xBB\xBF" "a"},
      {"utf-8, broken bytes", "a\xC3(", TextEncoding::Utf8, false, ""},
      {"utf-16le mark kept", std::string("\xFF\xFE" "A\0\x2D\x4E", 6), TextEncoding::Utf16Le, true, "\uFEFFA中"},
      {"utf-16le, odd length", std::string("A\0B", 3), TextEncoding::Utf16Le, false, ""},
      {"utf-16be mark kept", std::string("\xFE\xFF\0A", 4), TextEncoding::Utf16Be, true, "\uFEFFA"},
      {"ansi", "\xD6\xD0\xCE\xC4", TextEncoding::Ansi, true, "中文"},
      {"ansi, cut in a character", "a\xD6", TextEncoding::Ansi, false, ""},
      {"utf-8 mark read as ansi", "\xEF\xBB\xBF", TextEncoding::Ansi, false, ""},
      {"empty file", "", TextEncoding::Utf8, true, ""},
      {"missing file", std::nullopt, TextEncoding::Utf8, false, ""},
      {"utf-8 mark skipped", "\xEF\xBB\xBF" "a\xEF\xBB\xBF", TextEncoding::Utf8, true, "a\xEF\xBB\xBF", true},
      {"utf-16le mark skipped", std::string("\xFF\xFE" "A\0\x2D\x4E", 6), TextEncoding::Utf16Le, true, "A中", true},
      {"utf-16be mark skipped", std::string("\xFE\xFF\0A", 4), TextEncoding::Utf16Be, true, "A", true},
      {"utf-16le mark read as utf-16be stays", std::string("\xFF\xFE\0A", 4), TextEncoding::Utf16Be, true,
       "\uFFFE" "A", true},
      {"only a mark", "\xEF\xBB\xBF", TextEncoding::Utf8, true, "", true},
      {"no mark to skip", "ab", TextEncoding::Utf8, true, "ab", true},
      {"ansi has no mark", "\xD6\xD0", TextEncoding::Ansi, true, "中", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without the removal, the "missing file" row would read what the row before it had written.
    fs::remove(dir / "in.txt");
    if (row.bytes)
      WriteBytes(dir / "in.txt", *row.bytes);
    // The text starts non-empty to prove that a failed read clears it instead of leaving the old
    // value with the caller.
    std::string text = "left over from before";
    EXPECT_EQ(FileToString_Enc(dir / "in.txt", text, row.encoding, row.skipBOM), row.ok);
    EXPECT_EQ(text, row.text);
  }
  std::string text = "x";
  EXPECT_FALSE(FileToString_Enc(dir / "folder", text, TextEncoding::Utf8));
  EXPECT_EQ(text, "");
}

TEST(TextFile, WhatIsWrittenReadsBack)
{
  TempDir dir;
  // The leading blanks, the CR LF and the euro sign are the parts a trimming, line-converting or
  // lossy writer would change.
  const std::string source = "  标书 ok €\r\n";
  for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be, TextEncoding::Ansi})
    for (bool bom : {false, true}) {
      // Doubling the encoding's number and adding the flag gives each pair its own trace number:
      // encoding 1 with a mark is 3.
      SCOPED_TRACE(static_cast<int>(e) * 2 + bom);
      ASSERT_TRUE(StringToFile_Enc(dir / "t.txt", source, e, false, bom));
      std::string text;
      ASSERT_TRUE(FileToString_Enc(dir / "t.txt", text, e));
      // The reader was not asked to skip the mark, so it comes back as U+FEFF ahead of the
      // declaration, except for Ansi, where none was written.
      EXPECT_EQ(text, (bom && e != TextEncoding::Ansi ? "\uFEFF" : "") + kDecl + source);
    }
}

TEST(TextFile, XmlFilesAreWrittenWholeAndIndented)
{
  TempDir dir;
  // Escapes must survive at their own level: &amp;lt; in the source means the text &lt;, so it has
  // to be written as &amp;lt; again and not as &lt;. An element that holds only blanks keeps them,
  // without added line breaks.
  struct Row {
    const char* name;
    std::string xml;
    bool ok;
    std::optional<std::string> bytes; // nullopt: the old file stays
  } rows[] = {
      {"indented, blanks and CDATA kept",
       "<ROOT><A x=\"1 &amp; 2\"><NRZ>   </NRZ><B>t&amp;lt;中</B><!-- note --><C><![CDATA[<c>]]></C></A></ROOT>", true,
       kDecl + "\n<ROOT>\n  <A x=\"1 &amp; 2\">\n    <NRZ>   </NRZ>\n    <B>t&amp;lt;中</B>\n    <!-- note -->\n"
               "    <C><![CDATA[<c>]]></C>\n  </A>\n</ROOT>\n"},
      {"unparsable is written as given", "<A><B></A> ", true, kDecl + "<A><B></A> "},
      {"blank writes nothing", " \r\n", false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(dir / "data.xml", "old");
    // The mode is narrowed before saving, so a save that put a fresh file with default permissions
    // in its place would show up below.
    chmod((dir / "data.xml").c_str(), 0600);
    EXPECT_EQ(SaveXmlToFile(row.xml, dir / "data.xml"), row.ok);
    EXPECT_EQ(ReadBytes(dir / "data.xml"), row.bytes.value_or("old"));
    struct stat st{};
    ASSERT_EQ(stat((dir / "data.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // the file keeps its permissions
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
      left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"data.xml"}); // no temporary file stays behind
  }
  // There is no old file at this path, so saving must also work when nothing is there to replace.
  EXPECT_TRUE(SaveXmlToFile("<R/>", dir / "new.xml"));
  EXPECT_EQ(ReadBytes(dir / "new.xml"), kDecl + "\n<R />\n");
  EXPECT_FALSE(SaveXmlToFile("<R/>", dir / "no/such/folder.xml"));
}

TEST(TextFile, XmlSafeTextKeepsWhatXmlCarriesAndMendsTheRest)
{
  const std::string fffd = "\xEF\xBF\xBD";
  // Some literals are split, as in "a\x01" "b", because a hex escape would otherwise swallow the
  // following b as one more digit. A valid start that is cut short becomes one U+FFFD (E4 B8 gives
  // one), while bytes that can form no valid sequence get one each (C0 AF E0 80 AF gives five).
  struct Row {
    const char* name;
    std::string text;
    std::string safe;
  } rows[] = {
      {"plain, Chinese and the CJK extension plane", "ab 投标 \xF0\xA0\x80\x80", "ab 投标 \xF0\xA0\x80\x80"},
      {"tab, LF and CR stay", "a\tb\nc\r\nd", "a\tb\nc\r\nd"},
      {"C0 controls go", std::string("a\x01" "b\x1F\x0B\x0C") + '\0' + "c", "abc"},
      {"C1 controls and U+FFFD stay", "\xC2\x85\xEF\xBF\xBD", "\xC2\x85\xEF\xBF\xBD"},
      {"U+FFFE and U+FFFF go", "a\xEF\xBF\xBE\xEF\xBF\xBF" "b", "ab"},
      {"a stray byte", "bad\xFFtext", "bad" + fffd + "text"},
      {"a lone continuation byte", "a\x80" "b", "a" + fffd + "b"},
      {"a sequence cut by the end", "a\xE4\xB8", "a" + fffd},
      {"a sequence cut by an ASCII byte", "\xE4\xB8z", fffd + "z"},
      {"overlong forms, one per byte", "\xC0\xAF\xE0\x80\xAF", fffd + fffd + fffd + fffd + fffd},
      {"a surrogate, one per byte", "\xED\xA0\x80", fffd + fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"a four-byte start cut short", "\xF0\x9F\x98 ", fffd + " "},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool changed = false;
    EXPECT_EQ(XmlSafeText(row.text, &changed), row.safe);
    // The flag must be true exactly when the text differs, so a U+FFFD already in the input does
    // not count as a change.
    EXPECT_EQ(changed, row.safe != row.text);
  }
}

TEST(TextFile, XmlFilesHoldOnlyTextThatReadsBackExactly)
{
  // What the writer makes of values that a plain print would lose or that XML 1.0 refuses.
  TempDir dir;
  // An XML parser turns a raw CR LF into LF, so a real CR survives only as &#13; and must be
  // written that way. Inside CDATA references are not expanded: there &#13; is five plain
  // characters and stays, while the raw CR LF still becomes LF.
  struct Row {
    const char* name;
    std::string xml;
    std::string written; // the file's bytes after the declaration and its line break
  } rows[] = {
      {"a CR given as a reference is a CR", "<R><A>a&#13;&#10;b&#13;</A></R>", "<R>\n  <A>a&#13;\nb&#13;</A>\n</R>\n"},
      {"a CR LF given as it is, is a line break", "<R><A>a\r\nb</A></R>", "<R>\n  <A>a\nb</A>\n</R>\n"},
      {"CR in an attribute", "<R a=\"x&#13;&#10;y\"/>", "<R a=\"x&#13;&#10;y\" />\n"},
      {"CDATA stays", "<R><A><![CDATA[<p>&#13;\r\n</p>]]></A></R>", "<R>\n  <A><![CDATA[<p>&#13;\n</p>]]></A>\n</R>\n"},
      {"control characters are dropped", "<R x=\"&#1;y\"><A>a&#1;&#x1F;b</A></R>", "<R x=\"y\">\n  <A>ab</A>\n</R>\n"},
      {"U+FFFE is dropped", "<R><A>a&#xFFFE;b</A></R>", "<R>\n  <A>ab</A>\n</R>\n"},
      {"blanks, leading and trailing blanks stay", "<R><A>   </A><B> a </B><C>\t</C></R>",
       "<R>\n  <A>   </A>\n  <B> a </B>\n  <C>\t</C>\n</R>\n"},
      {"a comment's CR LF is a line break", "<R><!-- a\r\nb --></R>", "<R>\n  <!-- a\nb -->\n</R>\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(SaveXmlToFile(row.xml, dir / "data.xml"));
    EXPECT_EQ(ReadBytes(dir / "data.xml"), kDecl + "\n" + row.written);
    // A second parser has to accept the file too, even for rows whose input held references that
    // XML 1.0 forbids, such as &#1;.
    EXPECT_EQ(testing::XmllintErrors(dir / "data.xml"), "");
  }
}

} // namespace
} // namespace corvane
