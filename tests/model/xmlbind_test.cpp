/*
 * Exercises the XML binding engine through small node, collection and text-list types declared
 * here, so its rules are checked apart from the real project model. Most tests parse a short
 * document, read or edit it through a handle, and compare both the result and the document's XML
 * text, because a read may itself add elements or attributes. Handles share the document they came
 * from: an edit through one is seen by the others, and a removed item keeps working while
 * detached. Later tests compare indexed access with a direct walk of the document during long
 * series of edits.
 */
#include "model/xmlbind.h"

#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/log4me.h"
#include "core/programdir.h"
#include "support/testdirs.h"

namespace corvane::model {
namespace {

// Small bindings that use every kind of property the engine offers.
class TItem : public Node {
  // NAME is a child element and not the item's own text. In <ITEM>b</ITEM> it is missing, so
  // reading it appends an empty NAME after the b.
  CORVANE_ELEMENT(TItem, "ITEM")
  CORVANE_TEXT(NAME)
};

class TItems : public Collection<TItem> {
  CORVANE_COLLECTION(TItems, "ITEMS", "ITEM")
};

// A list whose items are plain texts: indexing it gives a string, while Add and Insert return the
// node they made.
class TTexts : public TextList {
  CORVANE_TEXTLIST(TTexts, "TEXTS", "T")
};

// An element hosting a list of its own, for walks of many lists at once.
class TBox : public Node {
  CORVANE_ELEMENT(TBox, "BOX")
  CORVANE_HOSTED(TItem, ITEM)
};

class TBoxes : public Collection<TBox> {
  CORVANE_COLLECTION(TBoxes, "BOXES", "BOX")
};

// Offers the variants side by side. STRICT and n raise ConversionError on an empty value, where
// ZERO and z give 0. ITEMS, TEXTS and BOXES are wrapper elements with their own children, while
// ITEM and S are lists standing directly among the root's other children.
class TRoot : public Node {
  CORVANE_ELEMENT(TRoot, "ROOT")
  CORVANE_TEXT(V)
  CORVANE_TEXT(W)
  CORVANE_INT(STRICT)
  CORVANE_INT_OR(ZERO, 0)
  CORVANE_ATTR(a)
  CORVANE_ATTR_INT(n)
  CORVANE_ATTR_INT_OR(z, 0)
  CORVANE_CHILD(TItems, ITEMS)
  CORVANE_CHILD(TTexts, TEXTS)
  CORVANE_CHILD(TBoxes, BOXES)
  CORVANE_HOSTED(TItem, ITEM)
  CORVANE_STRINGS(S)
  TextList StrictStrings() const { return TextList(bound(), "S", EmptyItem::Fails); }
  // The first ITEM as a child node: a read that adds an item when there is none.
  TItem FirstITEM() const { return childNode<TItem>("ITEM"); }
};

TRoot Parse(const std::string& xml) { return ParseRoot<TRoot>(xml); }

// Covers the failures the tables expect. Classify catches nothing else, so a different exception
// ends the test as a failure.
enum class Outcome { Ok, NotSingleText, Conversion, ListIndex };

// Runs `f` and tells which of the binding's failures it raised.
Outcome Classify(const std::function<void()>& f)
{
  try {
    f();
    return Outcome::Ok;
  } catch (const NotSingleTextNodeError&) {
    return Outcome::NotSingleText;
  } catch (const ConversionError&) {
    return Outcome::Conversion;
  } catch (const ListIndexError&) {
    return Outcome::ListIndex;
  }
}

// A row that reads successfully may still change the document: a missing V is appended, and an
// empty one gets a text node, so <V/> is written back as <V></V>. The failing rows hold an
// element, or text next to a comment or CDATA, and must leave the XML as it was.
TEST(XmlBind, ReadingAValueFindsTheFirstMatchAndCreatesWhatIsMissing)
{
  struct Row {
    const char* name;
    const char* xml;
    Outcome outcome;
    const char* value;
    const char* after; // the root's XML text after the read
  } rows[] = {
      {"missing element is appended empty at the end", "<ROOT><X>1</X></ROOT>", Outcome::Ok, "",
       "<ROOT><X>1</X><V></V></ROOT>"},
      {"empty element gains an empty text node", "<ROOT><V/><X/></ROOT>", Outcome::Ok, "",
       "<ROOT><V></V><X/></ROOT>"},
      {"first of two wins", "<ROOT><V>one</V><V>two</V></ROOT>", Outcome::Ok, "one",
       "<ROOT><V>one</V><V>two</V></ROOT>"},
      {"names are case-sensitive", "<ROOT><v>low</v></ROOT>", Outcome::Ok, "",
       "<ROOT><v>low</v><V></V></ROOT>"},
      {"only direct children count", "<ROOT><X><V>deep</V></X></ROOT>", Outcome::Ok, "",
       "<ROOT><X><V>deep</V></X><V></V></ROOT>"},
      {"text is not trimmed", "<ROOT><V>  a b  </V></ROOT>", Outcome::Ok, "  a b  ",
       "<ROOT><V>  a b  </V></ROOT>"},
      {"CDATA is read as text", "<ROOT><V><![CDATA[<p>&amp;</p>]]></V></ROOT>", Outcome::Ok, "<p>&amp;</p>",
       "<ROOT><V><![CDATA[<p>&amp;</p>]]></V></ROOT>"},
      {"escapes are undone once", "<ROOT><V>&amp;lt;b&amp;gt;</V></ROOT>", Outcome::Ok, "&lt;b&gt;",
       "<ROOT><V>&amp;lt;b&amp;gt;</V></ROOT>"},
      {"Chinese text", "<ROOT><V>招标文件</V></ROOT>", Outcome::Ok, "招标文件", "<ROOT><V>招标文件</V></ROOT>"},
      {"child element fails", "<ROOT><V><X/></V></ROOT>", Outcome::NotSingleText, "",
       "<ROOT><V><X/></V></ROOT>"},
      {"text and comment fail", "<ROOT><V>a<!--c--></V></ROOT>", Outcome::NotSingleText, "",
       "<ROOT><V>a<!--c--></V></ROOT>"},
      {"text and CDATA fail", "<ROOT><V>a<![CDATA[b]]></V></ROOT>", Outcome::NotSingleText, "",
       "<ROOT><V>a<![CDATA[b]]></V></ROOT>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TRoot root = Parse(row.xml);
    // Stays empty when the read throws, because the assignment then does not happen. That is why
    // the failing rows expect an empty value.
    std::string value;
    EXPECT_EQ(Classify([&] { value = root.V(); }), row.outcome);
    EXPECT_EQ(value, row.value);
    // Checked after the read, as the read is what may have added something.
    EXPECT_EQ(root.Xml(), row.after);
  }
}

// Writing keeps the kind of node that is there, so CDATA stays CDATA. The exception is a value
// with ]]>, which would end the section early: it is stored as ordinary text and written as
// a]]&gt;b. An element with children is refused before it is changed.
TEST(XmlBind, WritingAValueReplacesTheTextOfTheFirstMatch)
{
  struct Row {
    const char* name;
    const char* xml;
    const char* value;
    Outcome outcome;
    const char* after;
  } rows[] = {
      {"missing element is appended", "<ROOT><X/></ROOT>", "v", Outcome::Ok, "<ROOT><X/><V>v</V></ROOT>"},
      {"first of two is written", "<ROOT><V>1</V><V>2</V></ROOT>", "x", Outcome::Ok,
       "<ROOT><V>x</V><V>2</V></ROOT>"},
      {"empty text leaves an empty text node", "<ROOT><V>1</V></ROOT>", "", Outcome::Ok, "<ROOT><V></V></ROOT>"},
      {"markup is escaped on output", "<ROOT/>", "a<b&c", Outcome::Ok, "<ROOT><V>a&lt;b&amp;c</V></ROOT>"},
      {"CDATA stays CDATA", "<ROOT><V><![CDATA[old]]></V></ROOT>", "<b>new</b>", Outcome::Ok,
       "<ROOT><V><![CDATA[<b>new</b>]]></V></ROOT>"},
      {"CDATA that cannot hold ]]> becomes text", "<ROOT><V><![CDATA[old]]></V></ROOT>", "a]]>b", Outcome::Ok,
       "<ROOT><V>a]]&gt;b</V></ROOT>"},
      {"element with children fails unchanged", "<ROOT><V><X/></V></ROOT>", "v", Outcome::NotSingleText,
       "<ROOT><V><X/></V></ROOT>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TRoot root = Parse(row.xml);
    // The outcome is checked for failing rows too, and the XML comparison that follows then proves
    // that the refused write changed nothing.
    EXPECT_EQ(Classify([&] { root.setV(row.value); }), row.outcome);
    EXPECT_EQ(root.Xml(), row.after);
    if (row.outcome == Outcome::Ok) {
      // The next read, also after a reparse, finds the single text node with the new text.
      EXPECT_EQ(root.V(), row.value);
      EXPECT_EQ(Parse(root.Xml()).V(), row.value);
    }
  }
}

TEST(XmlBind, WritingTwiceLeavesOneElement)
{
  TRoot root = Parse("<ROOT><X/></ROOT>");
  // The first write appends W and the second must find that element again. If it appended as well,
  // the document would hold two W elements and reads would keep giving "first".
  root.setW("first");
  root.setW("second");
  EXPECT_EQ(root.Xml(), "<ROOT><X/><W>second</W></ROOT>");
}

TEST(XmlBind, IntegersFollowTheStrictReaderAndTheEmptyValueRule)
{
  // INT32_MIN itself cannot serve as the marker because the "smallest" row expects it as a real
  // value. The next number up is used by no row.
  constexpr std::int32_t kFails = INT32_MIN + 1; // marks "conversion error" in the table
  struct Row {
    const char* name;
    const char* text; // nullptr: the element or attribute is missing
    std::int32_t strict;
    // Differs from the strict result only for the missing and the empty row. The empty-value rule
    // does not rescue bad text: 1.0 or an overflow fails for both kinds.
    std::int32_t emptyIsZero;
  } rows[] = {
      {"missing", nullptr, kFails, 0},
      {"empty", "", kFails, 0},
      {"zero", "0", 0, 0},
      {"seven", "7", 7, 7},
      {"negative", "-1", -1, -1},
      {"plus sign", "+7", 7, 7},
      {"blanks around", " 7 ", 7, 7},
      {"largest", "2147483647", 2147483647, 2147483647},
      {"smallest", "-2147483648", INT32_MIN, INT32_MIN},
      {"overflow", "2147483648", kFails, kFails},
      {"decimal point", "1.0", kFails, kFails},
      {"letters", "x", kFails, kFails},
      {"hexadecimal", "0x10", kFails, kFails},
      {"trailing garbage", "12abc", kFails, kFails},
  };
  // Turns a conversion failure into the marker, so one EXPECT_EQ per property covers values and
  // failures alike.
  auto read = [](const std::function<std::int32_t()>& f) {
    try {
      return f();
    } catch (const ConversionError&) {
      return kFails;
    }
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string elements = "<ROOT>", attrs = "<ROOT";
    // For the text 7 this builds <STRICT>7</STRICT><ZERO>7</ZERO> and n="7" z="7". With a null
    // text both documents are an empty ROOT, which is the missing case.
    if (row.text) {
      elements += std::string("<STRICT>") + row.text + "</STRICT><ZERO>" + row.text + "</ZERO>";
      attrs += std::string(" n=\"") + row.text + "\" z=\"" + row.text + "\"";
    }
    // Elements and attributes are kept in separate documents, so each of the four properties is
    // read from its own source with the same text.
    TRoot e = Parse(elements + "</ROOT>");
    TRoot a = Parse(attrs + "/>");
    EXPECT_EQ(read([&] { return e.STRICT(); }), row.strict);
    EXPECT_EQ(read([&] { return e.ZERO(); }), row.emptyIsZero);
    EXPECT_EQ(read([&] { return a.n(); }), row.strict);
    EXPECT_EQ(read([&] { return a.z(); }), row.emptyIsZero);
  }
}

TEST(XmlBind, BlankValuesKeepTheirBlanksAndAreNoNumber)
{
  // A value of blanks only is kept as it is, in an element as in an attribute. Blanks are not
  // a number; an element of white space only takes its Integer's empty-value rule, as the
  // readers that wrote tender files saw no text there.
  TRoot root = Parse("<ROOT n=\" \" z=\" \"><STRICT> </STRICT><ZERO>\t</ZERO><V>  </V><W/></ROOT>");
  EXPECT_THROW(root.n(), ConversionError);
  // z has an empty-value rule, but a blank in an attribute is a stored character and so not an
  // empty value. ZERO below gives 0 because its element holds only white space.
  EXPECT_THROW(root.z(), ConversionError);
  EXPECT_THROW(root.STRICT(), ConversionError);
  EXPECT_EQ(root.ZERO(), 0);
  // Reading as text keeps both blanks, unlike the Integer reads above, which do not accept blanks
  // as a number.
  EXPECT_EQ(root.V(), "  ");
  EXPECT_EQ(root.W(), "");
}

TEST(XmlBind, ValuesAreStoredAsXmlTextAndEachMendedValueIsLoggedOnce)
{
  testing::TempDir dir;
  // The settings file must exist before the log starts, so that the log is written under the
  // temporary folder where the test looks for it.
  testing::WriteBytes(dir / "log4me.ini", "[log4me]\r\npath=logs\r\nlevel=info\r\n");
  SetProgramDirForTesting(dir.path());
  // A fixed clock makes the name of the log file known in advance.
  log4me::SetClockForTesting([] { return log4me::LocalTime{2026, 12, 19, 8, 0, 0, 0}; });
  log4me::Start();
  TRoot root = Parse("<ROOT><TEXTS/></ROOT>");
  root.setV("bad\xFF\x01text\x02");   // two kinds of mending, one value
  root.setW("fine \t\r\n");           // nothing to mend
  root.seta("\x01");                   // an attribute
  root.TEXTS().Add("x\xC0\xAF");        // a text list item
  root.ITEM().Add().setNAME("\x1F ok");
  // The log is stopped before its file is read below, and the clock and program folder are put
  // back so that later tests do not run with these settings.
  log4me::Stop();
  log4me::SetClockForTesting({});
  SetProgramDirForTesting({});
  // The invalid byte became the replacement character U+FFFD, while the two control characters
  // were dropped without a trace.
  EXPECT_EQ(root.V(), "bad\xEF\xBF\xBDtext");
  EXPECT_EQ(root.W(), "fine \t\r\n");
  EXPECT_EQ(root.a(), "");
  // Each of the two invalid bytes is replaced on its own, so two replacement characters follow the
  // x.
  EXPECT_EQ(root.TEXTS()[0], "x\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(root.ITEM()[0].NAME(), " ok");
  const std::string log = testing::ReadBytes(dir / "logs" / "2026-12-19.log");
  std::vector<std::string> mended;
  // The searched phrase is 20 characters long, so at + 20 is where the name starts, and it runs up
  // to the next blank. Searching again from at + 1 moves on to the next message.
  for (size_t at = log.find("model: the value of "); at != std::string::npos; at = log.find("model: the value of ", at + 1))
    mended.push_back(log.substr(at + 20, log.find(' ', at + 20) - at - 20));
  // The names come in the order of the writes. V appears once although two kinds of mending
  // applied to it, and W is absent because tabs and line breaks needed none. The text list item is
  // logged under its tag, T.
  EXPECT_EQ(mended, (std::vector<std::string>{"V", "a", "T", "NAME"}));
}

TEST(XmlBind, IntegersAreWrittenAsDecimalText)
{
  // The old contents are not numbers. The setters replace them without reading them first, so no
  // conversion error arises, and the missing z is added after n.
  TRoot root = Parse("<ROOT n=\"x\"><ZERO>old</ZERO></ROOT>");
  root.setZERO(-42);
  root.setn(2147483647);
  root.setz(0);
  EXPECT_EQ(root.Xml(), "<ROOT n=\"2147483647\" z=\"0\"><ZERO>-42</ZERO></ROOT>");
  EXPECT_EQ(root.ZERO(), -42);
}

TEST(XmlBind, AttributesAreCreatedOnReadAndWrittenInPlace)
{
  struct Row {
    const char* name;
    const char* xml;
    // The root is const here although some acts call seta: setters change the document behind the
    // handle and not the handle itself.
    std::function<std::string(const TRoot&)> act;
    const char* result;
    const char* after;
  } rows[] = {
      {"missing attribute is added empty", "<ROOT b=\"1\"/>", [](const TRoot& r) { return r.a(); }, "",
       "<ROOT b=\"1\" a=\"\"/>"},
      {"present attribute is read as stored", "<ROOT a=\" 中 &amp; \"/>", [](const TRoot& r) { return r.a(); },
       " 中 & ", "<ROOT a=\" 中 &amp; \"/>"},
      {"writing keeps the attribute's place", "<ROOT a=\"1\" b=\"2\"/>",
       [](const TRoot& r) {
         r.seta("x\"y");
         return r.a();
       },
       "x\"y", "<ROOT a=\"x&quot;y\" b=\"2\"/>"},
      {"writing a missing attribute appends it", "<ROOT b=\"2\"/>",
       [](const TRoot& r) {
         r.seta("v");
         return r.a();
       },
       "v", "<ROOT b=\"2\" a=\"v\"/>"},
      {"names are case-sensitive", "<ROOT A=\"up\"/>", [](const TRoot& r) { return r.a(); }, "",
       "<ROOT A=\"up\" a=\"\"/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TRoot root = Parse(row.xml);
    EXPECT_EQ(row.act(root), row.result);
    // Attribute order is part of the comparison: a written attribute keeps its place, and a new
    // one goes after those already there.
    EXPECT_EQ(root.Xml(), row.after);
  }
}

TEST(XmlBind, ReadingAnEmptyIntegerAttributeAddsItThenFails)
{
  TRoot root = Parse("<ROOT/>");
  // The attribute is added before its text is converted, so the failed read still leaves n="" in
  // the document.
  EXPECT_THROW(root.n(), ConversionError);
  EXPECT_EQ(root.Xml(), "<ROOT n=\"\"/>");
}

TEST(XmlBind, ChildNodesAreCreatedOnReadAndTyped)
{
  TRoot root = Parse("<ROOT><V>1</V></ROOT>");
  TItems items = root.ITEMS();
  EXPECT_EQ(items.NodeName(), "ITEMS");
  EXPECT_EQ(items.Count(), 0);
  // A wrapper created by a read gets no text node, so it is written as <ITEMS/>, unlike a missing
  // text element, which is written with an opening and a closing tag.
  EXPECT_EQ(root.Xml(), "<ROOT><V>1</V><ITEMS/></ROOT>");
  // A second read binds the same element; nothing more is created.
  EXPECT_TRUE(root.ITEMS() == items);
  EXPECT_EQ(root.Xml(), "<ROOT><V>1</V><ITEMS/></ROOT>");
}

// Collection and hosted-list operations: Item/Delete/Remove take item indexes, Insert a child
// position among all children. Each row starts from its own document.
TEST(XmlBind, CollectionOperationsSeparateItemIndexFromChildPosition)
{
  // The five children are a, a comment, OTHER, b and c. Item 1 is therefore b, which stands at
  // child position 3, while Insert(2) lands between the comment and OTHER.
  const char* wrapped = "<ROOT><ITEMS><ITEM>a</ITEM><!--note--><OTHER/><ITEM>b</ITEM><ITEM>c</ITEM></ITEMS></ROOT>";
  // Here the items stand among V and W in the root itself, so Insert(0) goes before V and Clear
  // must leave V and W in place.
  const char* hosted = "<ROOT><V>1</V><ITEM>a</ITEM><W>2</W><ITEM>b</ITEM></ROOT>";
  struct Row {
    const char* name;
    const char* xml;
    std::function<std::string(const TRoot&)> act; // returns what the operation returned
    Outcome outcome;
    const char* result;
    // A null text means the document is not compared, which the count rows and the failing index
    // rows use.
    const char* after;
  } rows[] = {
      {"count skips comments and other tags", wrapped, [](const TRoot& r) { return std::to_string(r.ITEMS().Count()); },
       Outcome::Ok, "3", nullptr},
      {"item by index skips other children", wrapped, [](const TRoot& r) { return r.ITEMS()[1].NAME(); },
       Outcome::Ok, "", "<ROOT><ITEMS><ITEM>a</ITEM><!--note--><OTHER/><ITEM>b<NAME></NAME></ITEM><ITEM>c</ITEM></ITEMS></ROOT>"},
      {"item index past the end", wrapped, [](const TRoot& r) { return r.ITEMS()[3].NodeName(); },
       Outcome::ListIndex, "", nullptr},
      {"negative item index", wrapped, [](const TRoot& r) { return r.ITEMS()[-1].NodeName(); },
       Outcome::ListIndex, "", nullptr},
      {"add appends after the last child", "<ROOT><ITEMS><ITEM/><OTHER/></ITEMS></ROOT>",
       [](const TRoot& r) {
         r.ITEMS().Add().setNAME("n");
         return std::to_string(r.ITEMS().Count());
       },
       Outcome::Ok, "2", "<ROOT><ITEMS><ITEM/><OTHER/><ITEM><NAME>n</NAME></ITEM></ITEMS></ROOT>"},
      {"insert at child position 2 lands after the comment", wrapped,
       [](const TRoot& r) { return r.ITEMS().Insert(2).NodeName(); }, Outcome::Ok, "ITEM",
       "<ROOT><ITEMS><ITEM>a</ITEM><!--note--><ITEM/><OTHER/><ITEM>b</ITEM><ITEM>c</ITEM></ITEMS></ROOT>"},
      {"insert at the child count appends", "<ROOT><ITEMS><OTHER/></ITEMS></ROOT>",
       [](const TRoot& r) { return r.ITEMS().Insert(1).NodeName(); }, Outcome::Ok, "ITEM",
       "<ROOT><ITEMS><OTHER/><ITEM/></ITEMS></ROOT>"},
      {"insert past the child count fails unchanged", "<ROOT><ITEMS><OTHER/></ITEMS></ROOT>",
       [](const TRoot& r) { return r.ITEMS().Insert(2).NodeName(); }, Outcome::ListIndex, "",
       "<ROOT><ITEMS><OTHER/></ITEMS></ROOT>"},
      {"delete takes an item index", wrapped,
       [](const TRoot& r) {
         // Item 1 is b. Taken as a child position, 1 would have been the comment.
         r.ITEMS().Delete(1);
         return std::to_string(r.ITEMS().Count());
       },
       Outcome::Ok, "2", "<ROOT><ITEMS><ITEM>a</ITEM><!--note--><OTHER/><ITEM>c</ITEM></ITEMS></ROOT>"},
      {"delete out of range fails unchanged", wrapped, [](const TRoot& r) { r.ITEMS().Delete(3); return ""; },
       Outcome::ListIndex, "", "<ROOT><ITEMS><ITEM>a</ITEM><!--note--><OTHER/><ITEM>b</ITEM><ITEM>c</ITEM></ITEMS></ROOT>"},
      {"remove returns the item index", wrapped,
       [](const TRoot& r) { return std::to_string(r.ITEMS().Remove(r.ITEMS()[2])); }, Outcome::Ok, "2",
       "<ROOT><ITEMS><ITEM>a</ITEM><!--note--><OTHER/><ITEM>b</ITEM></ITEMS></ROOT>"},
      {"remove of an item of another list returns -1", "<ROOT><ITEMS><ITEM>a</ITEM></ITEMS><ITEM>h</ITEM></ROOT>",
       [](const TRoot& r) { return std::to_string(r.ITEMS().Remove(r.ITEM()[0])); }, Outcome::Ok, "-1",
       "<ROOT><ITEMS><ITEM>a</ITEM></ITEMS><ITEM>h</ITEM></ROOT>"},
      {"clear removes the items only", wrapped,
       [](const TRoot& r) {
         r.ITEMS().Clear();
         return std::to_string(r.ITEMS().Count());
       },
       Outcome::Ok, "0", "<ROOT><ITEMS><!--note--><OTHER/></ITEMS></ROOT>"},
      {"hosted: count among the host's other children", hosted,
       [](const TRoot& r) { return std::to_string(r.ITEM().Count()); }, Outcome::Ok, "2", nullptr},
      {"hosted: insert 0 goes before the first child", hosted,
       [](const TRoot& r) {
         r.ITEM().Insert(0).setNAME("new");
         return r.ITEM()[0].NAME();
       },
       Outcome::Ok, "new", "<ROOT><ITEM><NAME>new</NAME></ITEM><V>1</V><ITEM>a</ITEM><W>2</W><ITEM>b</ITEM></ROOT>"},
      {"hosted: insert 2 counts the host's other children", hosted,
       [](const TRoot& r) { return r.ITEM().Insert(2).NodeName(); }, Outcome::Ok, "ITEM",
       "<ROOT><V>1</V><ITEM>a</ITEM><ITEM/><W>2</W><ITEM>b</ITEM></ROOT>"},
      {"hosted: add appends after the host's last child", hosted,
       [](const TRoot& r) { return r.ITEM().Add().NodeName(); }, Outcome::Ok, "ITEM",
       "<ROOT><V>1</V><ITEM>a</ITEM><W>2</W><ITEM>b</ITEM><ITEM/></ROOT>"},
      {"hosted: delete and clear leave other children", hosted,
       [](const TRoot& r) {
         r.ITEM().Delete(0);
         // Counted between Delete and Clear, so the result shows that the delete took one item,
         // while the document shows the state after both.
         const int left = r.ITEM().Count();
         r.ITEM().Clear();
         return std::to_string(left);
       },
       Outcome::Ok, "1", "<ROOT><V>1</V><W>2</W></ROOT>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TRoot root = Parse(row.xml);
    std::string result;
    // The result stays empty when the act throws, which is what the ListIndex rows expect next to
    // their outcome.
    EXPECT_EQ(Classify([&] { result = row.act(root); }), row.outcome);
    EXPECT_EQ(result, row.result);
    if (row.after) {
      EXPECT_EQ(root.Xml(), row.after);
    }
  }
}

TEST(XmlBind, IterationWalksTheItemsInDocumentOrder)
{
  // The root has ITEM elements both inside ITEMS and directly below itself. The two walks must not
  // mix them: one gives a and b, the other h1 and h2.
  TRoot root = Parse("<ROOT><ITEMS><ITEM><NAME>a</NAME></ITEM><OTHER/><!--x--><ITEM><NAME>b</NAME></ITEM></ITEMS>"
                     "<ITEM><NAME>h1</NAME></ITEM><V/><ITEM><NAME>h2</NAME></ITEM></ROOT>");
  std::string wrapped, hosted;
  for (TItem item : root.ITEMS())
    wrapped += item.NAME() + ";";
  for (TItem item : root.ITEM())
    hosted += item.NAME() + ";";
  EXPECT_EQ(wrapped, "a;b;");
  EXPECT_EQ(hosted, "h1;h2;");
  int none = 0;
  // A default-made collection is bound to no element. Walking it must end at once and not fail.
  for ([[maybe_unused]] TItem item : TItems())
    ++none;
  EXPECT_EQ(none, 0);
}

// The items of `host` named ITEM, walked on the document itself.
std::vector<pugi::xml_node> ItemsOf(pugi::xml_node host)
{
  std::vector<pugi::xml_node> out;
  // Uses pugixml's own sibling links and none of the binding's indexing, so the result can serve
  // as the reference that the lists are compared with.
  for (pugi::xml_node c = host.child("ITEM"); c; c = c.next_sibling("ITEM"))
    out.push_back(c);
  return out;
}

TEST(XmlBind, IndexedAccessAgreesWithTheDocumentThroughEveryEdit)
{
  // A hosted list among other children, driven by a fixed series of random reads and edits
  // through two handles of the same list, through reads that create an item, and through
  // handles of items already removed; after every step Count and every Item are checked
  // against the document's own children.
  TRoot root = Parse("<ROOT><V>v</V><ITEM><NAME>0</NAME></ITEM><W>w</W><ITEM><NAME>1</NAME></ITEM><!--c--></ROOT>");
  // Both handles are bound to the same root, so an edit through one must not leave the other with
  // an outdated count or position.
  const HostedList<TItem> lists[] = {root.ITEM(), root.ITEM()};
  // Collects the items taken out by the single deletes and removes below. Those dropped by Clear
  // or during the backward walk are not kept.
  std::vector<TItem> removed;
  auto nth = [&](int i) { // a handle of item i that leaves the list's cursor where it is
    // Counts down the copied index while iterating, so nth(2) passes two items and returns the
    // third. Past the end it gives a null item.
    for (TItem item : root.ITEM())
      if (i-- == 0)
        return item;
    return TItem();
  };
  // A fixed seed makes the run repeatable, so a step number reported by a failure points to the
  // same edit next time.
  std::mt19937 rng(20261219);
  // Gives a number from 0 to n - 1. For n of 0 or less it returns 0 without drawing, which avoids
  // a division by zero.
  auto pick = [&](int n) { return n <= 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Starts at 2 because the parsed document already holds the names 0 and 1.
  int made = 2;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const HostedList<TItem>& list = lists[pick(2)];
    const std::vector<pugi::xml_node> before = ItemsOf(root.raw());
    const int n = static_cast<int>(before.size());
    // Cases 0 to 6 each have one chance in ten. The walk by index takes the remaining three, so
    // reads are more frequent than each kind of edit.
    switch (pick(10)) {
    case 0:
      list.Add().setNAME(std::to_string(made++));
      break;
    case 1: {
      int children = 0;
      for (pugi::xml_node c = root.raw().first_child(); c; c = c.next_sibling())
        ++children;
      // Insert takes a child position, so V, W and the comment count too. With n children there
      // are n + 1 valid places, the last one being an append.
      list.Insert(pick(children + 1)).setNAME(std::to_string(made++));
      break;
    }
    case 2:
      if (n > 0) {
        const int i = pick(n);
        // The handle is taken before the delete, since afterwards index i means the following item
        // or none.
        removed.push_back(list[i]);
        list.Delete(i);
      }
      break;
    case 3:
      if (n > 0) {
        const int i = pick(n);
        TItem target = pick(2) ? nth(i) : list[i]; // with the cursor elsewhere, or on it
        EXPECT_EQ(list.Remove(target), i);
        removed.push_back(target);
      }
      break;
    case 4:
      if (!removed.empty()) {
        // The chosen item was detached in an earlier step. Removing it again must give -1, and
        // renaming it must not show up in the document.
        TItem gone = removed[static_cast<size_t>(pick(static_cast<int>(removed.size())))];
        EXPECT_EQ(list.Remove(gone), -1);
        gone.setNAME("detached");
      }
      break;
    case 5:
      // Clearing needs a second draw of one in twenty, about one step in 200, so that the list has
      // time to grow between clears.
      if (pick(20) == 0)
        list.Clear();
      else if (n == 0)
        root.FirstITEM().setNAME(std::to_string(made++)); // the read adds the list's only item
      break;
    case 6: { // a walk from the last to the first, deleting some items on the way
      // Going backwards keeps the indexes still to be visited valid, as a delete at i moves only
      // the items after it.
      for (int i = list.Count() - 1; i >= 0; --i)
        if (pick(8) == 0)
          list.Delete(i);
        else
          list[i].NAME();
      break;
    }
    default: { // a walk by index, reading at random places too
      for (int i = 0; i < list.Count(); ++i)
        list[pick(3) == 0 ? pick(list.Count()) : i].NAME();
      // Tries one of the first three indexes past the end. On an empty list the loop above does
      // nothing, and these two checks still run.
      EXPECT_THROW(list[list.Count() + pick(3)], ListIndexError);
      EXPECT_THROW(list[-1 - pick(3)], ListIndexError);
      break;
    }
    }
    const std::vector<pugi::xml_node> after = ItemsOf(root.raw());
    // Drawn anew, so the handle that is checked is often not the one that made the edit.
    const HostedList<TItem>& check = lists[pick(2)];
    // An assertion and not an expectation: with a wrong count the index checks below would mean
    // little, and later steps would only repeat the failure.
    ASSERT_EQ(check.Count(), static_cast<int>(after.size()));
    for (int k = 0; k < 3 && !after.empty(); ++k) {
      const int i = pick(static_cast<int>(after.size()));
      // Compares the elements themselves and not their names, so an item that merely looks the
      // same does not pass. Up to three random indexes are tried per step.
      ASSERT_EQ(check[i].raw(), after[static_cast<size_t>(i)]) << "item " << i;
    }
  }
  // Every removed item is detached, none is in the document.
  for (const TItem& gone : removed)
    EXPECT_NE(gone.raw().parent(), root.raw());
}

TEST(XmlBind, ManyListsWalkedTogetherEachKeepTheirItems)
{
  // More lists walked in step than the cursors kept per document: each still reads right.
  constexpr int kBoxes = 12, kItems = 40;
  // Item i of box b is named b * 1000 + i, for example 3005 for item 5 of box 3. With 40 items per
  // box no name repeats across boxes. The V after each item makes item indexes differ from child
  // positions.
  std::string xml = "<ROOT><BOXES>";
  for (int b = 0; b < kBoxes; ++b) {
    xml += "<BOX>";
    for (int i = 0; i < kItems; ++i)
      xml += "<ITEM><NAME>" + std::to_string(b * 1000 + i) + "</NAME></ITEM><V/>";
    xml += "</BOX>";
  }
  TRoot root = Parse(xml + "</BOXES></ROOT>");
  TBoxes boxes = root.BOXES();
  ASSERT_EQ(boxes.Count(), kBoxes);
  // The index is the outer loop, so each step visits a different box from the one before and the
  // lists are walked side by side.
  for (int i = kItems - 1; i >= 0; --i)
    for (int b = 0; b < kBoxes; ++b) {
      HostedList<TItem> items = boxes[b].ITEM();
      // A box of the first half has already lost the items above i, so its count is i + 1: at i =
      // 37 two are gone and 38 remain. The other boxes keep 40.
      ASSERT_EQ(items.Count(), kItems - (b < kBoxes / 2 ? kItems - 1 - i : 0));
      ASSERT_EQ(items[i].NAME(), std::to_string(b * 1000 + i));
      // Deletes the item just read, which is the last one left, so the lower items keep their
      // indexes for the next round.
      if (b < kBoxes / 2)
        items.Delete(i); // the first half of the lists shrinks as it is walked
    }
}

TEST(XmlBind, TextListsReadEmptyItemsByTheirRule)
{
  // TEXTS holds three T items, namely a text, an empty one and one with an element inside, and an
  // X that does not count. The root also hosts two S items, the second empty, which S() reads as
  // an empty text and StrictStrings() refuses.
  const char* xml = "<ROOT><TEXTS><T>one</T><X/><T/><T><B/></T></TEXTS><S>s1</S><V/><S></S></ROOT>";
  struct Row {
    const char* name;
    std::function<std::string(const TRoot&)> act;
    Outcome outcome;
    const char* result;
  } rows[] = {
      {"wrapper count", [](const TRoot& r) { return std::to_string(r.TEXTS().Count()); }, Outcome::Ok, "3"},
      {"wrapper item", [](const TRoot& r) { return r.TEXTS()[0]; }, Outcome::Ok, "one"},
      {"wrapper empty item reads empty", [](const TRoot& r) { return r.TEXTS()[1]; }, Outcome::Ok, ""},
      {"wrapper item with an element fails", [](const TRoot& r) { return r.TEXTS()[2]; }, Outcome::NotSingleText, ""},
      {"wrapper item out of range", [](const TRoot& r) { return r.TEXTS()[3]; }, Outcome::ListIndex, ""},
      {"hosted count", [](const TRoot& r) { return std::to_string(r.S().Count()); }, Outcome::Ok, "2"},
      {"hosted empty item reads empty", [](const TRoot& r) { return r.S()[1]; }, Outcome::Ok, ""},
      {"strict hosted item", [](const TRoot& r) { return r.StrictStrings()[0]; }, Outcome::Ok, "s1"},
      {"strict hosted empty item fails", [](const TRoot& r) { return r.StrictStrings()[1]; }, Outcome::Conversion, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Parsed again for each row, because reading an empty item can add a text node to it.
    TRoot root = Parse(xml);
    std::string result;
    EXPECT_EQ(Classify([&] { result = row.act(root); }), row.outcome);
    EXPECT_EQ(result, row.result);
  }
}

TEST(XmlBind, TextListAddAndInsertSetTheTextAndReturnTheItem)
{
  TRoot root = Parse("<ROOT><TEXTS><X/><T>b</T></TEXTS><V/><S>x</S></ROOT>");
  Node added = root.TEXTS().Add("c<d");
  // Position 0 is before X, which is a child but not an item, so the new text becomes both the
  // first child and item 0.
  Node inserted = root.TEXTS().Insert(0, "a");
  // The root's children at this point are TEXTS, V and S, so position 1 puts the new S between
  // TEXTS and V.
  Node hosted = root.S().Insert(1, "前");
  EXPECT_EQ(added.Xml(), "<T>c&lt;d</T>");
  EXPECT_EQ(inserted.NodeName(), "T");
  EXPECT_EQ(hosted.NodeName(), "S");
  EXPECT_EQ(root.Xml(), "<ROOT><TEXTS><T>a</T><X/><T>b</T><T>c&lt;d</T></TEXTS><S>前</S><V/><S>x</S></ROOT>");
  EXPECT_EQ(root.TEXTS()[2], "c<d");
  // The node returned by Insert identifies the item for Remove, which answers with the index it
  // had. Two of the three items remain.
  EXPECT_EQ(root.TEXTS().Remove(inserted), 0);
  EXPECT_EQ(root.TEXTS().Count(), 2);
}

TEST(XmlBind, HandlesOfRemovedItemsStayUsableAndLeaveTheDocument)
{
  TRoot root = Parse("<ROOT><ITEMS><ITEM><NAME>a</NAME></ITEM><ITEM><NAME>b</NAME></ITEM></ITEMS></ROOT>");
  TItems items = root.ITEMS();
  TItem first = items[0];
  TItem second = items[1];
  items.Delete(0);
  // Deleting the first item moved the second to index 0, and Remove reports the index at the time
  // of the call. A second Remove of the same handle below gives -1.
  EXPECT_EQ(items.Remove(second), 0);
  // Both handles still work on their detached elements; the document no longer shows them.
  EXPECT_EQ(first.NAME(), "a");
  second.setNAME("changed");
  EXPECT_EQ(second.NAME(), "changed");
  EXPECT_EQ(items.Remove(second), -1);
  EXPECT_EQ(root.Xml(), "<ROOT><ITEMS/></ROOT>");
  // A cleared list, and a root XPath query relative to the root, see none of them.
  TItem third = items.Add();
  items.Clear();
  // Written after the clear, so the new name goes to a detached element and must not bring it back
  // into the document.
  third.setNAME("gone");
  EXPECT_EQ(root.Xml(), "<ROOT><ITEMS/></ROOT>");
  // The query starts with a dot and so searches below the root only. A removed item still hanging
  // there would be found through its NAME.
  EXPECT_TRUE(root.raw().select_nodes(".//NAME").empty());
  // Re-parsing the saved text shows the same: nothing of the removed items is written.
  EXPECT_EQ(Parse(root.Xml()).ITEMS().Count(), 0);
}

TEST(XmlBind, BindingsKeepTheirDocumentAlive)
{
  // Declared outside the block so that it outlives the root it is taken from. Once the root handle
  // is gone, this item alone must keep the document usable for the read and the write below.
  TItem item;
  {
    TRoot root = Parse("<ROOT><ITEM><NAME>kept</NAME></ITEM></ROOT>");
    item = root.ITEM()[0];
  }
  EXPECT_EQ(item.NAME(), "kept");
  item.setNAME("still here");
  EXPECT_EQ(item.Xml(), "<ITEM><NAME>still here</NAME></ITEM>");
}

TEST(XmlBind, NullHandlesReadEmptyAndWriteNothing)
{
  // A handle made without a document. Reads give empty text, writes are ignored, and asking it for
  // children or new items gives further null handles in place of creating something.
  TRoot null;
  EXPECT_FALSE(null);
  EXPECT_EQ(null.V(), "");
  null.setV("x");
  EXPECT_EQ(null.a(), "");
  EXPECT_EQ(null.Xml(), "");
  EXPECT_EQ(null.NodeName(), "");
  EXPECT_FALSE(null.ITEMS());
  EXPECT_EQ(null.ITEMS().Count(), 0);
  EXPECT_FALSE(null.ITEMS().Add());
  EXPECT_FALSE(null.ITEM().Insert(0));
  // Indexing is stricter than the other calls: a null list has no items, so index 0 raises an
  // error, whereas Remove just answers -1.
  EXPECT_THROW(null.ITEMS()[0], ListIndexError);
  EXPECT_EQ(null.ITEMS().Remove(TItem()), -1);
  null.ITEMS().Clear();
  // The null handle reads as empty text, and STRICT has no value for empty text, so the ordinary
  // conversion failure applies here as well.
  EXPECT_THROW(null.STRICT(), ConversionError);
}

} // namespace
} // namespace corvane::model
