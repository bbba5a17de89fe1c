// The reading rules of the catalogue, section, grid and posted-entry bindings: the Integer
// values and their empty-value rules, the text lists, and what reads create.

#include "model/project.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/testdirs.h"

namespace corvane::model {
namespace {

// Runs `f` and gives its result, or the name of the binding failure it raised.
std::string Outcome(const std::function<std::string()>& f)
{
  // Only these three binding failures become text that a row can expect. An exception of another
  // type passes through and fails the test, so a row cannot pass by accident on an unrelated
  // error.
  try {
    return f();
  } catch (const ConversionError&) {
    return "ConversionError";
  } catch (const NotSingleTextNodeError&) {
    return "NotSingleTextNodeError";
  } catch (const ListIndexError&) {
    return "ListIndexError";
  }
}

std::string Str(std::int32_t v) { return std::to_string(v); }

// Takes the first package. The helpers index with [0] and add nothing to a list, so a row's XML
// must already hold an item at each level. On an empty list the index raises ListIndexError, which
// Outcome would hand back as the row's result.
XMLPACKAGE Package(const XMLPROJECT& p) { return p.PACKAGES()[0]; }
XMLCONTENT Content(const XMLPROJECT& p) { return p.DIRECTORIES()[0].CONTENTS()[0]; }
XMLCOLUMN Column(const XMLPROJECT& p) { return Content(p).GRID()[0]; }
// Builds on Content, so an item row needs the whole chain down to the first XXNR. InItem writes
// exactly that chain.
XMLXXNR Item(const XMLPROJECT& p) { return Content(p).POSTDATA()[0].XXNRS()[0]; }
// The double index picks the first ROW and then the first CELL in it, matching what InCell
// produces.
XMLCELL Cell(const XMLPROJECT& p) { return Item(p).ROWDATA()[0][0]; }

// Wraps a CONTENT's inner XML in the section tree.
std::string InContent(const std::string& inner)
{
  // Rows pass both the input and the expected document through this wrapper, so the two can differ
  // only in the inner part. The path written here must match the one that Content walks.
  return "<PROJECT><DIRECTORIES><DIRECTORY><CONTENTS><CONTENT>" + inner +
         "</CONTENT></CONTENTS></DIRECTORY></DIRECTORIES></PROJECT>";
}
std::string InItem(const std::string& inner)
{
  // Nested in InContent, so the result is again a full PROJECT document that can be parsed on its
  // own.
  return InContent("<POSTDATA><POST><XXNRS><XXNR>" + inner + "</XXNR></XXNRS></POST></POSTDATA>");
}
std::string InCell(const std::string& inner) { return InItem("<ROWDATA><ROW><CELL>" + inner + "</CELL></ROW></ROWDATA>"); }
std::string InSheets(const std::string& inner) { return InContent("<DATA><GCLQD>" + inner + "</GCLQD></DATA>"); }

// Each row checks two things: what the read returns and what it leaves in the document. SFXY and
// XSW turn an empty value into 0. BZ of a MODEL raises ConversionError instead, but only after the
// missing element has been added, so its row expects both a failure and a changed document.
TEST(TreeRules, ValuesListsAndCreationOnRead)
{
  struct Row {
    const char* name;
    std::string xml;
    // The project is passed as const, yet the act may change the document: bindings are handles,
    // and their reads and setters work on the XML behind them.
    std::function<std::string(const XMLPROJECT&)> act;
    const char* result;
    std::string after; // the document after the act; empty: unchanged
  } rows[] = {
      // Integer values and their empty-value rules.
      {"SFXY missing reads 0 and is created", "<PROJECT><PACKAGES><PACKAGE><ID>p</ID></PACKAGE></PACKAGES></PROJECT>",
       [](const XMLPROJECT& p) { return Str(Package(p).SFXY()); }, "0",
       "<PROJECT><PACKAGES><PACKAGE><ID>p</ID><SFXY></SFXY></PACKAGE></PACKAGES></PROJECT>"},
      {"SFXY empty reads 0", "<PROJECT><PACKAGES><PACKAGE><SFXY/></PACKAGE></PACKAGES></PROJECT>",
       [](const XMLPROJECT& p) { return Str(Package(p).SFXY()); }, "0",
       "<PROJECT><PACKAGES><PACKAGE><SFXY></SFXY></PACKAGE></PACKAGES></PROJECT>"},
      {"SFXY 1", "<PROJECT><PACKAGES><PACKAGE><SFXY>1</SFXY></PACKAGE></PACKAGES></PROJECT>",
       [](const XMLPROJECT& p) { return Str(Package(p).SFXY()); }, "1", ""},
      {"SFXY not a number fails", "<PROJECT><PACKAGES><PACKAGE><SFXY>x</SFXY></PACKAGE></PACKAGES></PROJECT>",
       [](const XMLPROJECT& p) { return Str(Package(p).SFXY()); }, "ConversionError", ""},
      {"MODEL BZ empty fails",
       "<PROJECT><PRODUCTS><PTIME><TRADEMARKS><TRADEMARK><MODELS><MODEL><BZ/></MODEL></MODELS></TRADEMARK>"
       "</TRADEMARKS></PTIME></PRODUCTS></PROJECT>",
       [](const XMLPROJECT& p) { return Str(p.PRODUCTS()[0].TRADEMARKS()[0].MODELS()[0].BZ()); }, "ConversionError",
       "<PROJECT><PRODUCTS><PTIME><TRADEMARKS><TRADEMARK><MODELS><MODEL><BZ></BZ></MODEL></MODELS></TRADEMARK>"
       "</TRADEMARKS></PTIME></PRODUCTS></PROJECT>"},
      {"MODEL BZ missing fails after creating it",
       "<PROJECT><PRODUCTS><PTIME><TRADEMARKS><TRADEMARK><MODELS><MODEL/></MODELS></TRADEMARK></TRADEMARKS></PTIME>"
       "</PRODUCTS></PROJECT>",
       [](const XMLPROJECT& p) { return Str(p.PRODUCTS()[0].TRADEMARKS()[0].MODELS()[0].BZ()); }, "ConversionError",
       "<PROJECT><PRODUCTS><PTIME><TRADEMARKS><TRADEMARK><MODELS><MODEL><BZ></BZ></MODEL></MODELS></TRADEMARK>"
       "</TRADEMARKS></PTIME></PRODUCTS></PROJECT>"},
      {"MODEL BZ 2",
       "<PROJECT><PRODUCTS><PTIME><TRADEMARKS><TRADEMARK><MODELS><MODEL><BZ>2</BZ></MODEL></MODELS></TRADEMARK>"
       "</TRADEMARKS></PTIME></PRODUCTS></PROJECT>",
       [](const XMLPROJECT& p) { return Str(p.PRODUCTS()[0].TRADEMARKS()[0].MODELS()[0].BZ()); }, "2", ""},
      {"XSW missing reads 0", InContent("<GRID><COLUMN><ID>c</ID></COLUMN></GRID>"),
       [](const XMLPROJECT& p) { return Str(Column(p).XSW()); }, "0",
       InContent("<GRID><COLUMN><ID>c</ID><XSW></XSW></COLUMN></GRID>")},
      {"XSW 2", InContent("<GRID><COLUMN><XSW>2</XSW></COLUMN></GRID>"),
       [](const XMLPROJECT& p) { return Str(Column(p).XSW()); }, "2", ""},
      {"XSW 2.5 fails", InContent("<GRID><COLUMN><XSW>2.5</XSW></COLUMN></GRID>"),
       [](const XMLPROJECT& p) { return Str(Column(p).XSW()); }, "ConversionError", ""},
      {"the bill's Integers read empty as 0", InSheets("<YZQK/><FBFX HJLIE=\"\"><XH LIE=\"\"/></FBFX>"),
       [](const XMLPROJECT& p) {
         // Three zeros in a row give "000". Reading YZQK adds an empty text node, which is why
         // <YZQK/> is expected back as <YZQK></YZQK>. The FBFX and XH attributes already exist, so
         // that part stays as it was.
         XMLGCLQD q = Content(p).DATA().GCLQD();
         return Str(q.YZQK()) + Str(q.FBFX().HJLIE()) + Str(q.FBFX().XH().LIE());
       },
       "000", InSheets("<YZQK></YZQK><FBFX HJLIE=\"\"><XH LIE=\"\"/></FBFX>")},
      {"a missing sheet attribute is added", InSheets("<ZYCL><DJ LIE=\"7\"/></ZYCL>"),
       [](const XMLPROJECT& p) {
         // DJ has LIE but no JYGZ, and ZYCL has no HJLIE. The reads give 7, an empty text and 0,
         // hence "7||0", and both missing attributes appear empty in the expected document.
         XMLGCLQD_ZYCL z = Content(p).DATA().GCLQD().ZYCL();
         return Str(z.DJ().LIE()) + "|" + z.DJ().JYGZ() + "|" + Str(z.HJLIE());
       },
       "7||0", InSheets("<ZYCL HJLIE=\"\"><DJ LIE=\"7\" JYGZ=\"\"/></ZYCL>")},
      {"POSTFBXX WJLB is text", "<PROJECT><POSTFBXXS><POSTFBXX><WJLB>50</WJLB></POSTFBXX></POSTFBXXS></PROJECT>",
       [](const XMLPROJECT& p) { return p.POSTFBXXS()[0].WJLB(); }, "50", ""},
      // Text lists.
      {"MUSTRESPONEITEMS counts its items only; an empty one reads empty",
       "<PROJECT><PACKAGES><PACKAGE><MUSTRESPONEITEMS><RESPONEITEM>a</RESPONEITEM><X/><RESPONEITEM/>"
       "<RESPONEITEM>c</RESPONEITEM></MUSTRESPONEITEMS></PACKAGE></PACKAGES></PROJECT>",
       [](const XMLPROJECT& p) {
         // The X child is passed over by the count and by the indexes, so the items are a, empty
         // and c. Reading m[1] gives the empty item a text node, which changes how it is written
         // afterwards.
         XMLMUSTRESPONEITEMS m = Package(p).MUSTRESPONEITEMS();
         return Str(m.Count()) + "|" + m[0] + "|" + m[1] + "|" + m[2];
       },
       "3|a||c",
       "<PROJECT><PACKAGES><PACKAGE><MUSTRESPONEITEMS><RESPONEITEM>a</RESPONEITEM><X/><RESPONEITEM></RESPONEITEM>"
       "<RESPONEITEM>c</RESPONEITEM></MUSTRESPONEITEMS></PACKAGE></PACKAGES></PROJECT>"},
      {"MZDZS lists count their own tag", InCell("<MZDZS><MZDZ>a.png</MZDZ><ZDMC>z</ZDMC><MZDZ>b.png</MZDZ></MZDZS>"),
       [](const XMLPROJECT& p) {
         // Two lists share one parent element here. MZDZ counts 2 and ZDMC counts 1, giving "21",
         // and MZDZ index 1 is b.png although a ZDMC stands between the two.
         XMLMZDZS m = Cell(p).MZDZS();
         return Str(m.MZDZ().Count()) + Str(m.ZDMC().Count()) + "|" + m.MZDZ()[1] + "|" + m.ZDMC()[0];
       },
       "21|b.png|z", ""},
      {"an empty hosted string item reads empty", InCell("<GPPYHL><PMXH>p</PMXH><PPXH/><YHL></YHL></GPPYHL>"),
       [](const XMLPROJECT& p) {
         XMLGPPYHL g = Cell(p).GPPYHL();
         return g.PMXH()[0] + "|" + g.PPXH()[0] + "|" + g.YHL()[0];
       },
       "p||", InCell("<GPPYHL><PMXH>p</PMXH><PPXH></PPXH><YHL></YHL></GPPYHL>")},
      {"GPPYHL YHL Add appends after the last child whatever its tag",
       InCell("<GPPYHL><YHL>0.9</YHL><PMXH>p</PMXH><PPXH>t</PPXH></GPPYHL>"),
       [](const XMLPROJECT& p) {
         // The count is taken through a second, newly made chain of handles, which shows that the
         // added item lives in the document and not in the handle that added it.
         Cell(p).GPPYHL().YHL().Add("0.8");
         return Str(Cell(p).GPPYHL().YHL().Count());
       },
       "2", InCell("<GPPYHL><YHL>0.9</YHL><PMXH>p</PMXH><PPXH>t</PPXH><YHL>0.8</YHL></GPPYHL>")},
      {"GHXXS Insert(0) goes before the other list",
       InItem("<DLSMD><DLSXX><ID>a</ID><GHXXS><PMXH>p</PMXH><PPXH>t</PPXH></GHXXS></DLSXX></DLSMD>"),
       [](const XMLPROJECT& p) {
         // Insert takes a position among all children of GHXXS, not among the PPXH items. Position
         // 0 is therefore ahead of PMXH, and the new element also becomes item 0 of the PPXH list.
         Item(p).DLSMD()[0].GHXXS().PPXH().Insert(0, "t0");
         return Item(p).DLSMD()[0].GHXXS().PPXH()[0];
       },
       "t0", InItem("<DLSMD><DLSXX><ID>a</ID><GHXXS><PPXH>t0</PPXH><PMXH>p</PMXH><PPXH>t</PPXH></GHXXS></DLSXX></DLSMD>")},
      {"a hosted string item holding an element fails", InCell("<MZDZS><MZDZ><B/></MZDZ></MZDZS>"),
       [](const XMLPROJECT& p) { return Cell(p).MZDZS().MZDZ()[0]; }, "NotSingleTextNodeError", ""},
      {"SYBDS of BID texts", "<PROJECT><DIRECTORIES><DIRECTORY><ID>d</ID></DIRECTORY></DIRECTORIES></PROJECT>",
       [](const XMLPROJECT& p) {
         // The directory has no SYBDS, so this read appends one after ID. pkg02 is added first and
         // pkg01 then goes in at position 0, so the order read back is pkg01, pkg02.
         XMLSYBDS s = p.DIRECTORIES()[0].SYBDS();
         s.Add("pkg02");
         s.Insert(0, "pkg01");
         return Str(s.Count()) + s[0] + s[1];
       },
       "2pkg01pkg02",
       "<PROJECT><DIRECTORIES><DIRECTORY><ID>d</ID><SYBDS><BID>pkg01</BID><BID>pkg02</BID></SYBDS></DIRECTORY>"
       "</DIRECTORIES></PROJECT>"},
      // Creation on read.
      {"DLSMD of an item that lacks it is created empty", InItem("<NRLB>2</NRLB>"),
       [](const XMLPROJECT& p) { return Str(Item(p).DLSMD().Count()); }, "0", InItem("<NRLB>2</NRLB><DLSMD/>")},
      {"a content without GRID gets an empty one", InContent("<ID>c</ID>"),
       [](const XMLPROJECT& p) { return Str(Content(p).GRID().Count()); }, "0", InContent("<ID>c</ID><GRID/>")},
      {"SFXZ of a content that lacks it", InContent("<ID>c</ID>"),
       [](const XMLPROJECT& p) { return Content(p).SFXZ(); }, "", InContent("<ID>c</ID><SFXZ></SFXZ>")},
      {"DISCOUNTS stands under the posted item", InItem("<NRLB>2</NRLB>"),
       [](const XMLPROJECT& p) {
         // From the DISCOUNT element, one parent up is DISCOUNTS and two up is the element that
         // holds the list, whose tag is the result.
         XMLDISCOUNT d = Item(p).DISCOUNTS().Add();
         d.setID("r1");
         return std::string(d.raw().parent().parent().name());
       },
       "XXNR", InItem("<NRLB>2</NRLB><DISCOUNTS><DISCOUNT><ID>r1</ID></DISCOUNT></DISCOUNTS>")},
      {"a CELL's value is the ZDZ of the first CELL with the column's ID",
       InItem("<ROWDATA><ROW><CELL><ID>a</ID><ZDZ>1</ZDZ></CELL><CELL><ID>b</ID><ZDZ>2</ZDZ></CELL>"
              "<CELL><ID>b</ID><ZDZ>3</ZDZ></CELL></ROW></ROWDATA>"),
       [](const XMLPROJECT& p) {
         // The loop returns at the first match, so the third cell, which repeats the ID b with
         // value 3, is not reached. The cells visited have the children being read, so the
         // document stays unchanged.
         for (XMLCELL c : Item(p).ROWDATA()[0])
           if (c.ID() == "b")
             return c.ZDZ();
         // A separate word for "not found" keeps that case apart from a matching cell whose value
         // is empty.
         return std::string("none");
       },
       "2", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Parsing anew for each row matters because a read can add elements; with a shared document
    // one row would see what another had created.
    XMLPROJECT p = ParseRoot<XMLPROJECT>(row.xml);
    // The act must run before the document is compared below, since that comparison looks at what
    // the act left behind.
    EXPECT_EQ(Outcome([&] { return row.act(p); }), row.result);
    // With an empty `after`, the output must equal the input character for character, so such a
    // row has to write its XML in the same form that Xml() gives.
    EXPECT_EQ(p.Xml(), row.after.empty() ? row.xml : row.after);
  }
}

// File names held by the model reach the disk only through the work-folder resolver.
TEST(TreeRules, FileNamesResolveInsideTheWorkFolderOnly)
{
  testing::TempDir dir;
  // The file name mixes upper and lower case on purpose: the row with doc.pdf has to find this
  // file, and the existing path must come back spelled as on disk.
  testing::WriteBytes(dir / "resources" / "tb" / "Doc.PDF", "%PDF");
  struct Row {
    const char* name;
    const char* file;
    // The two flags differ for a name that is well formed but has no file yet: new.pdf has a full
    // path and no existing path. The names that do not resolve have neither.
    bool resolves;
    bool exists;
  } rows[] = {
      {"slash separated", "resources/tb/Doc.PDF", true, true},
      {"backslashes and another case", "Resources\\TB\\doc.pdf", true, true},
      {"not made yet", "resources/tb/new.pdf", true, false},
      {"climbing out", "resources/../../etc/passwd", false, false},
      {"absolute", "/etc/passwd", false, false},
      {"drive letter", "D:\\bid\\doc.pdf", false, false},
      {"empty", "", false, false},
  };
  // One project is built once and its handles are reused. Each row overwrites the stored names, so
  // the same fields of the posted item, post, directory, content and model are checked with each
  // name.
  XMLPROJECT p = NewDocument<XMLPROJECT>();
  XMLDIRECTORY d = p.DIRECTORIES().Add();
  XMLCONTENT c = d.CONTENTS().Add();
  XMLPOST post = c.POSTDATA().Add();
  XMLXXNR x = post.XXNRS().Add();
  // The first Add makes a row, the second a cell in it, and MZDZS is then created by being read.
  XMLMZDZS mz = x.ROWDATA().Add().Add().MZDZS();
  XMLMODEL m = p.PRODUCTS().Add().TRADEMARKS().Add().MODELS().Add();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    x.setNRZ(row.file);
    x.setPZWJ(row.file);
    x.setZHWJ(row.file);
    post.setZZHWJ(row.file);
    d.setZZHWJ(row.file);
    c.setNR(row.file);
    m.setCPTP(row.file);
    // MZDZ is a list, so adding alone would leave the name from the first row at index 0, the
    // index that the path calls below ask for.
    mz.MZDZ().Clear();
    mz.MZDZ().Add(row.file);
    // The paths are computed when this array is built, so it must come after the setters. An empty
    // optional means the name did not resolve; the first member of each pair only labels a
    // failure.
    const std::pair<const char*, std::optional<std::filesystem::path>> full[] = {
        {"NRZ", x.NRZFullPath(dir.path())},     {"PZWJ", x.PZWJFullPath(dir.path())},
        {"ZHWJ", x.ZHWJFullPath(dir.path())},   {"POST ZZHWJ", post.ZZHWJFullPath(dir.path())},
        {"DIRECTORY ZZHWJ", d.ZZHWJFullPath(dir.path())}, {"NR", c.NRFullPath(dir.path())},
        {"CPTP", m.CPTPFullPath(dir.path())},   {"MZDZ", mz.MZDZFullPath(0, dir.path())},
    };
    const std::pair<const char*, std::optional<std::filesystem::path>> existing[] = {
        {"NRZ", x.NRZExistingPath(dir.path())},     {"PZWJ", x.PZWJExistingPath(dir.path())},
        {"ZHWJ", x.ZHWJExistingPath(dir.path())},   {"POST ZZHWJ", post.ZZHWJExistingPath(dir.path())},
        {"DIRECTORY ZZHWJ", d.ZZHWJExistingPath(dir.path())}, {"NR", c.NRExistingPath(dir.path())},
        {"CPTP", m.CPTPExistingPath(dir.path())},   {"MZDZ", mz.MZDZExistingPath(0, dir.path())},
    };
    for (const auto& [what, path] : full) {
      EXPECT_EQ(path.has_value(), row.resolves) << what;
      if (path) {
        // The resolving names have three parts below the work folder, as in resources/tb/new.pdf,
        // so three steps up must end at that folder. A name with backslashes passes only if they
        // were taken as separators.
        EXPECT_EQ(path->parent_path().parent_path().parent_path(), dir.path()) << what;
      }
    }
    for (const auto& [what, path] : existing) {
      EXPECT_EQ(path.has_value(), row.exists) << what;
      if (path) {
        // Compared with the spelling on disk and not with the stored name, so Resources\TB\doc.pdf
        // must also yield resources/tb/Doc.PDF.
        EXPECT_EQ(*path, dir / "resources" / "tb" / "Doc.PDF") << what;
      }
    }
  }
  // The list holds one item after the loop, the empty name of the last row. Index 1 is past the
  // end and raises an error, unlike an unresolvable name, which gives an empty optional.
  EXPECT_THROW(mz.MZDZFullPath(1, dir.path()), ListIndexError);
}

} // namespace
} // namespace corvane::model
