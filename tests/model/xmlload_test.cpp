/*
 * Checks how XML text becomes a typed document and goes back to disk. Byte strings go through
 * ParseRoot, files through LoadRoot, and both give a TDoc whose text is read with T() and whose
 * markup is read with Xml(). Input that cannot be read raises XmlLoadError, while well-formed XML
 * under another root raises RootMismatchError. SaveXmlFile reports by its return value instead, an
 * empty string meaning success. The disk tests work in their own temporary folder and count its
 * entries to see that saving leaves nothing extra.
 */
#include "model/xmlbind.h"

#include <gtest/gtest.h>

#include "support/testdirs.h"

namespace corvane::model {
namespace {

// The smallest document the tests need: a root element DOC with one text child T, read by T() and
// written by setT().
class TDoc : public Node {
  CORVANE_ELEMENT(TDoc, "DOC")
  CORVANE_TEXT(T)
};

// What a table row expects from loading. The two failures stay apart because callers get a
// different exception for each.
enum class Load { Ok, LoadError, WrongRoot };

TEST(XmlLoad, DocumentsLoadOnlyWithTheirRootAndAReadableEncoding)
{
  struct Row {
    const char* name;
    // A std::string rather than a char pointer, because the UTF-16LE row holds zero bytes. Its
    // length is given as 40: 2 bytes of mark, 36 for the tags and 2 for the character, 2D 4E being
    // U+4E2D.
    std::string bytes;
    Load outcome;
    const char* text; // T of the loaded document
  } rows[] = {
      {"plain UTF-8", "<DOC><T>中文</T></DOC>", Load::Ok, "中文"},
      {"UTF-8 declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOC><T>中文</T></DOC>", Load::Ok, "中文"},
      {"lower-case utf-8 with single quotes", "<?xml version='1.0' encoding='utf-8'?><DOC><T>a</T></DOC>", Load::Ok, "a"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF<DOC><T>中</T></DOC>", Load::Ok, "中"},
      {"UTF-16LE with byte-order mark", std::string("\xFF\xFE<\0D\0O\0C\0>\0<\0T\0>\0-N<\0/\0T\0>\0<\0/\0D\0O\0C\0>\0", 40),
       Load::Ok, "中"},
      {"GBK declared", "<?xml version=\"1.0\" encoding=\"GBK\"?><DOC><T>\xD6\xD0\xCE\xC4</T></DOC>", Load::Ok, "中文"},
      {"gb2312 declared", "<?xml version=\"1.0\" encoding=\"gb2312\"?><DOC><T>\xD6\xD0</T></DOC>", Load::Ok, "中"},
      {"GB18030 four-byte character", "<?xml version=\"1.0\" encoding=\"GB18030\"?><DOC><T>\x95\x32\x82\x36</T></DOC>",
       Load::Ok, "\xF0\xA0\x80\x80"},
      {"ASCII declared", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><DOC><T>a</T></DOC>", Load::Ok, "a"},
      {"DTD entities are not expanded",
       "<!DOCTYPE DOC [<!ENTITY x \"boom\">]><DOC><T>&x;</T></DOC>", Load::Ok, "&x;"},
      {"character references are expanded", "<DOC><T>&#20013;&#x6587;&lt;</T></DOC>", Load::Ok, "中文<"},
      {"GBK declared but not GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><DOC><T>\xFF\xFF</T></DOC>",
       Load::LoadError, ""},
      {"GBK bytes without declaration", "<DOC><T>\xD6\xD0\xCE\xC4</T></DOC>", Load::LoadError, ""},
      {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DOC><T>a</T></DOC>", Load::LoadError, ""},
      {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><DOC/>", Load::LoadError, ""},
      {"ASCII declared with other bytes", "<?xml version=\"1.0\" encoding=\"ascii\"?><DOC><T>\xC3\xA9</T></DOC>",
       Load::LoadError, ""},
      {"empty file", "", Load::LoadError, ""},
      {"blanks only", " \r\n\t", Load::LoadError, ""},
      {"declaration and comment but no root", "<?xml version=\"1.0\"?><!-- nothing -->", Load::LoadError, ""},
      {"not XML", "投标文件", Load::LoadError, ""},
      {"unclosed element", "<DOC><T>a</T>", Load::LoadError, ""},
      {"mismatched tags", "<DOC><T>a</X></DOC>", Load::LoadError, ""},
      {"another root", "<ANNEX><T>a</T></ANNEX>", Load::WrongRoot, ""},
      {"root differs only in case", "<doc/>", Load::WrongRoot, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both start at the values of a plain success with no text. If ParseRoot throws, the
    // assignment to text never happens, so failing rows expect an empty string.
    Load outcome = Load::Ok;
    std::string text;
    try {
      text = ParseRoot<TDoc>(row.bytes).T();
    } catch (const XmlLoadError&) {
      outcome = Load::LoadError;
    } catch (const RootMismatchError&) {
      outcome = Load::WrongRoot;
    }
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(text, row.text);
  }
}

TEST(XmlLoad, CommentsAndProcessingInstructionsAreKept)
{
  TDoc doc = ParseRoot<TDoc>("<DOC><!-- c --><?pi data?><T>a</T></DOC>");
  // The markup must come back unchanged, with the comment and the processing instruction still in
  // place before T.
  EXPECT_EQ(doc.Xml(), "<DOC><!-- c --><?pi data?><T>a</T></DOC>");
}

TEST(XmlLoad, FilesAreReadFromDiskAndMissingOnesFail)
{
  testing::TempDir dir;
  // The declared encoding covers the file path too: D6 D0 is GBK for the expected character. Line
  // breaks and indentation around T must not get into its text.
  testing::WriteBytes(dir / "doc.xml", "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<DOC>\r\n  <T>\xD6\xD0</T>\r\n</DOC>\r\n");
  EXPECT_EQ(LoadRoot<TDoc>(dir / "doc.xml").T(), "中");
  EXPECT_THROW(LoadRoot<TDoc>(dir / "missing.xml"), XmlLoadError);
  EXPECT_THROW(LoadRoot<TDoc>(dir.path()), XmlLoadError); // a folder is not a file
}

TEST(XmlLoad, NewDocumentsHoldOnlyTheirRoot)
{
  TDoc doc = NewDocument<TDoc>();
  // An untouched T has no element at all; the first setT creates it.
  EXPECT_EQ(doc.Xml(), "<DOC/>");
  doc.setT("x");
  EXPECT_EQ(doc.Xml(), "<DOC><T>x</T></DOC>");
}

TEST(XmlSave, WritesTheDeclarationAndTheRootThroughATemporaryName)
{
  testing::TempDir dir;
  // An existing file makes the save replace something, so stale content would show in the
  // comparison.
  testing::WriteBytes(dir / "doc.xml", "old content");
  TDoc doc = ParseRoot<TDoc>("<?xml version=\"1.0\" encoding=\"GBK\"?><DOC><T>\xD6\xD0</T></DOC>");
  ASSERT_EQ(SaveXmlFile(dir / "doc.xml", doc), "");
  // The output is UTF-8 whatever the source declared: the GBK bytes D6 D0 are written as E4 B8 AD,
  // under a new declaration.
  EXPECT_EQ(testing::ReadBytes(dir / "doc.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOC><T>中</T></DOC>");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 1); // no temporary file left behind
  EXPECT_EQ(LoadRoot<TDoc>(dir / "doc.xml").T(), "中");
}

TEST(XmlSave, FailuresAreReportedAndLeaveNothingBehind)
{
  testing::TempDir dir;
  TDoc doc = ParseRoot<TDoc>("<DOC/>");
  // A missing parent folder is an error and must not be created on the way.
  EXPECT_NE(SaveXmlFile(dir / "no-such-folder" / "doc.xml", doc), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
  // The target is a folder: the rename fails and the temporary file is removed.
  std::filesystem::create_directory(dir / "taken");
  testing::WriteBytes(dir / "taken" / "inside", "x");
  EXPECT_NE(SaveXmlFile(dir / "taken", doc), "");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  // The one entry is the folder "taken" itself. The iterator does not descend, so "inside" is not
  // counted.
  EXPECT_EQ(entries, 1);
  // A default-constructed TDoc was neither parsed nor made by NewDocument, and saving it must
  // report an error.
  EXPECT_NE(SaveXmlFile(dir / "x.xml", TDoc()), "");
}

} // namespace
} // namespace corvane::model
