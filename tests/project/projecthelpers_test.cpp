// Preparing the data file at open (MBTG, the grid column order) and the progress counts.

#include "project/projecthelpers.h"

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "core/textfile.h"
#include "sample.h"

namespace corvane::project {
namespace {

using model::XMLCOLUMN;
using model::XMLPROJECT;

// A null field leaves the element out, while "" writes an empty one. The sort treats the two
// differently for XSW, so the layouts need both.
struct ColumnLayout {
  const char* id;   // "#X": an element of another name between the columns
  const char* XSSX; // nullptr: no such element
  const char* SJLX;
  const char* SJXX;
  const char* XSW;
};

// The three expected texts are space-separated lists as Join builds them, read from the file after
// the sort.
struct SortCase {
  const char* name;
  std::vector<ColumnLayout> columns;
  const char* order; // children of the grid after the sort
  const char* SJLX;  // SJLX of the columns in their new order, "-" for none
  const char* XSW;   // XSW of the columns in their new order, "-" for none
};

// Fills the sample's first entry form (d0201) with the columns; each also carries the fields a
// rebuild from the listed ones would lose.
void SetColumns(const XMLPROJECT& project, const std::vector<ColumnLayout>& columns)
{
  model::XMLGRID grid = testing::Directory(project, "d0201").CONTENTS()[0].GRID();
  grid.Clear();
  for (const ColumnLayout& c : columns) {
    // The element is added through the raw node because Add() would make another column.
    if (std::string(c.id) == "#X") {
      grid.raw().append_child("NOTE");
      continue;
    }
    XMLCOLUMN col = grid.Add();
    col.setID(c.id);
    col.setZDSM(std::string("说明") + c.id);
    if (c.XSSX)
      col.setXSSX(c.XSSX);
    if (c.SJLX)
      col.setSJLX(c.SJLX);
    if (c.SJXX)
      col.setSJXX(c.SJXX);
    // Writing through the raw node lets texts that are no integers, such as 2.5, reach the file as
    // they stand.
    if (c.XSW)
      col.raw().append_child("XSW").text().set(c.XSW);
    col.setKTBZ(std::string("k") + c.id);
    col.setSFXS("0");
    col.setBJBJ("1");
    col.setLBJ("2");
    col.YTSJ().Add("预填1");
    col.YTSJ().Add("预填2");
    model::XMLCOLUMN_BZ bz = col.BZS().Add();
    bz.setBZMC("人民币");
    bz.setBZDM("CNY");
  }
}

// An empty part after the first still gets its separator, so "2", "" and "-" give "2  -" with two
// spaces. That is how an empty XSW shows up in the expected texts. An empty first part would leave
// no trace.
std::string Join(const std::vector<std::string>& parts)
{
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : " ") + p;
  return out;
}

// Tells a missing element, "-", from one that is present but empty.
std::string ValueOrDash(pugi::xml_node column, const char* tag)
{
  pugi::xml_node v = column.child(tag);
  return v ? std::string(v.text().get()) : std::string("-");
}

TEST(SortGridColumns, OrdersByDisplayOrderStablyAndKeepsEveryField)
{
  // In the case of orders that are not integers, x and 1.5 count as 0 and " 2 " as 2. The keys are
  // a=0, b=1, c=-1, d=2, e=0, which gives c a e b d, with a before e because equal keys keep their
  // order. In the options case a non-empty SJXX turns SJLX into L, even where c had no SJLX at
  // all. In the last case the columns swap places around NOTE, which stays second.
  const SortCase cases[] = {
      {"3, 1, 2", {{"a", "3", "N", "", "0"}, {"b", "1", "N", "", "0"}, {"c", "2", "N", "", "0"}},
       "b c a", "N N N", "0 0 0"},
      {"equal orders keep the document order",
       {{"a", "2", "N", "", "0"}, {"b", "1", "N", "", "0"}, {"c", "2", "N", "", "0"}, {"d", "1", "N", "", "0"}},
       "b d a c", "N N N N", "0 0 0 0"},
      {"no display order at all", {{"a", nullptr, "C", "", "0"}, {"b", nullptr, "C", "", "0"}, {"c", nullptr, "C", "", "0"}},
       "a b c", "C C C", "0 0 0"},
      {"orders that are not integers count as 0",
       {{"a", "x", "N", "", "0"}, {"b", "1", "N", "", "0"}, {"c", "-1", "N", "", "0"}, {"d", " 2 ", "N", "", "0"},
        {"e", "1.5", "N", "", "0"}},
       "c a e b d", "N N N N N", "0 0 0 0 0"},
      {"options make a choice field",
       {{"a", "2", "C", "是|否", "0"}, {"b", "1", "N", "", "0"}, {"c", "3", nullptr, "甲|乙", "0"}},
       "b a c", "N L L", "0 0 0"},
      {"decimal places that are not integers are dropped",
       {{"a", "1", "Q", "", "2"}, {"b", "2", "Q", "", ""}, {"c", "3", "Q", "", "2.5"}, {"d", "4", "Q", "", "两位"},
        {"e", "5", "Q", "", nullptr}},
       "a b c d e", "Q Q Q Q Q", "2  - - -"},
      {"other elements keep their place among the columns",
       {{"a", "2", "N", "", "0"}, {"#X", nullptr, nullptr, nullptr, nullptr}, {"b", "1", "N", "", "0"}},
       "b NOTE a", "N N", "0 0"},
  };
  testing::SampleFolder sample;
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetColumns empties the grid first, so what the previous case left in the file does not
    // matter.
    XMLPROJECT before = sample.LoadProject();
    SetColumns(before, c.columns);
    ASSERT_EQ(model::SaveXmlFile(sample.dataFile(), before), "");
    // Taken from a fresh load of the saved file, so the comparison below covers the sort alone and
    // not the first save.
    std::map<std::string, std::string> columnXml; // each column as the file holds it
    for (XMLCOLUMN col : testing::Directory(sample.LoadProject(), "d0201").CONTENTS()[0].GRID())
      columnXml[col.ID()] = col.Xml();

    ASSERT_TRUE(SortGridColumns(sample.dataFile()));

    XMLPROJECT after = sample.LoadProject();
    pugi::xml_node grid = testing::Directory(after, "d0201").CONTENTS()[0].GRID().raw();
    std::vector<std::string> order, kinds, places;
    for (pugi::xml_node child : grid.children()) {
      // Anything that is not a column is listed by its element name, which makes its place in the
      // order visible.
      order.push_back(std::string(child.name()) == "COLUMN" ? child.child_value("ID") : child.name());
      if (std::string(child.name()) != "COLUMN")
        continue;
      kinds.push_back(ValueOrDash(child, "SJLX"));
      places.push_back(ValueOrDash(child, "XSW"));
      // A column the two rewrite rules leave alone comes out exactly as it went in.
      const bool rewritten = !std::string(child.child_value("SJXX")).empty() || places.back() == "-";
      // A missing XSW counts as rewritten even where the layout never had one, because the result
      // alone cannot tell the two apart. Such columns are still covered by the checks of the kept
      // fields below.
      if (!rewritten) {
        // The raw node is wrapped only to reuse Xml(). It belongs to the document held by after,
        // which has to outlive the wrapper.
        XMLCOLUMN col(model::detail::Bound{nullptr, child});
        EXPECT_EQ(col.Xml(), columnXml[child.child_value("ID")]) << child.child_value("ID");
      }
      // These fields must survive in rewritten columns as well, so the check runs for every
      // column.
      for (const char* kept : {"KTBZ", "SFXS", "BJBJ", "LBJ", "YTSJ", "BZS", "ZDSM"})
        EXPECT_TRUE(child.child(kept)) << child.child_value("ID") << " lost " << kept;
    }
    EXPECT_EQ(Join(order), c.order);
    EXPECT_EQ(Join(kinds), c.SJLX);
    EXPECT_EQ(Join(places), c.XSW);
  }
}

TEST(SortGridColumns, SortsLargeGridsAndEveryGridAndRewritesTheFileIndented)
{
  testing::SampleFolder sample;
  XMLPROJECT before = sample.LoadProject();
  std::vector<ColumnLayout> many;
  // ColumnLayout stores bare pointers, so these vectors own the texts. Both are filled completely
  // before a c_str() is taken, since a later push_back could move the strings and leave the
  // pointers dangling.
  std::vector<std::string> ids, orders;
  // The display orders run backwards: c0 gets 120 and c119 gets 1. After the sort, position i
  // therefore holds c(119 - i).
  for (int i = 0; i < 120; ++i) {
    ids.push_back("c" + std::to_string(i));
    orders.push_back(std::to_string(120 - i));
  }
  for (int i = 0; i < 120; ++i)
    many.push_back({ids[size_t(i)].c_str(), orders[size_t(i)].c_str(), "N", "", "0"});
  SetColumns(before, many);
  // The second entry form gets its two columns the wrong way round.
  model::XMLGRID other = testing::Directory(before, "d0202").CONTENTS()[0].GRID();
  other[0].setXSSX("9");
  ASSERT_EQ(model::SaveXmlFile(sample.dataFile(), before), "");
  // The saved file must not be indented yet, or the check for indentation after the sort would
  // prove nothing.
  ASSERT_EQ(testing::ReadBytes(sample.dataFile()).find("\n  <ID>"), std::string::npos);

  ASSERT_TRUE(SortGridColumns(sample.dataFile()));

  const std::string text = testing::ReadBytes(sample.dataFile());
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // file begins with the declaration.
  EXPECT_EQ(text.rfind(std::string(kXmlDeclaration), 0), 0u);
  EXPECT_NE(text.find("\n  <ID>8a8f4c2e7d9b4e51a3c6f0d2b1e4a795</ID>"), std::string::npos);
  XMLPROJECT after = sample.LoadProject();
  model::XMLGRID grid = testing::Directory(after, "d0201").CONTENTS()[0].GRID();
  // The count is asserted before the loop indexes the grid.
  ASSERT_EQ(grid.Count(), 120);
  for (int i = 0; i < 120; ++i)
    EXPECT_EQ(grid[i].ID(), "c" + std::to_string(119 - i));
  model::XMLGRID sorted = testing::Directory(after, "d0202").CONTENTS()[0].GRID();
  EXPECT_EQ(sorted[0].ID(), "col04");
  EXPECT_EQ(sorted[1].ID(), "col03");
}

// A load error has to surface as an exception before anything is written. The unclosed XML must
// still be there byte for byte, and a missing file raises the same exception type.
TEST(SortGridColumns, AFileThatDoesNotLoadIsLeftAsItWas)
{
  testing::TempDir dir;
  testing::WriteBytes(dir / "data.xml", "<PROJECT><DIRECTORIES>");
  EXPECT_THROW(SortGridColumns(dir / "data.xml"), model::XmlLoadError);
  EXPECT_EQ(testing::ReadBytes(dir / "data.xml"), "<PROJECT><DIRECTORIES>");
  EXPECT_THROW(SortGridColumns(dir / "missing.xml"), model::XmlLoadError);
}

TEST(UpdateDirectoryMBTG, MarksTheSectionsThatNamePackages)
{
  testing::SampleFolder sample;
  XMLPROJECT project = sample.LoadProject();
  testing::KeepSectionsThrough(project, "d04");
  // Starting from 2, a value not expected in any section below, shows that both the 0 and the 1
  // were written by the call and are not left over.
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    d.setMBTG("2");
  // The mark depends on whether there are entries, not on what they say, so d02 is expected to
  // become 1.
  testing::Directory(project, "d02").SYBDS().Add(""); // an entry, though empty
  UpdateDirectoryMBTG(project);
  std::vector<std::string> marks;
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    marks.push_back(d.ID() + "=" + d.MBTG());
  EXPECT_EQ(Join(marks), "d01=0 d02=1 d0201=1 d0202=0 d03=1 d04=0");
}

// The sample expects from everyone three entries of d01, one of d0202 and three of d04, all
// made; two of d0201 per package and two of d03 (its kind-10 item aside) for pkg01, all made for
// pkg01 and none for pkg02.
TEST(ProgressCounts, CountExpectedAndMadeEntriesPerSelectedPackage)
{
  using Edit = std::function<void(const XMLPROJECT&)>;
  struct Case {
    const char* name;
    Edit edit;
    std::int32_t required;
    std::int32_t posted;
  };
  // The IDs are captured by value because the edit runs long after the list passed to select is
  // gone.
  auto select = [](std::vector<std::string> ids) {
    return [ids](const XMLPROJECT& p) { testing::SelectPackages(p, ids); };
  };
  // Entries for everyone make 3 + 1 + 3 = 7. Selecting pkg01 adds 2 + 2 = 4 to both counts, and
  // pkg02 adds 2 to the expected ones only, hence 13 and 11 for both. The edits then subtract: the
  // kind-10 item takes one from each count, giving 12 and 10, and the unknown package takes the
  // two entries of d03 from 11, giving 9. With twin IDs the unselected first package decides, so
  // the count stays at 7.
  const Case cases[] = {
      {"no package selected", select({}), 7, 7},
      {"the first package", select({"pkg01"}), 11, 11},
      {"the second package: entries made for the first do not count", select({"pkg02"}), 9, 7},
      {"both packages: d0201 is expected twice", select({"pkg01", "pkg02"}), 13, 11},
      {"kind 10 is never expected",
       [](const XMLPROJECT& p) {
         testing::SelectPackages(p, {"pkg01", "pkg02"});
         testing::Directory(p, "d01").CONTENTS()[2].setNRLB("10");
       },
       12, 10},
      {"an item that is not an entry",
       [](const XMLPROJECT& p) {
         testing::SelectPackages(p, {"pkg01"});
         testing::Directory(p, "d01").CONTENTS()[0].setLX("0");
       },
       10, 10},
      {"an entry not made yet",
       [](const XMLPROJECT& p) {
         testing::SelectPackages(p, {"pkg01"});
         testing::Directory(p, "d04").CONTENTS()[0].POSTDATA().Clear();
       },
       11, 10},
      {"a section naming an unknown package",
       [](const XMLPROJECT& p) {
         testing::SelectPackages(p, {"pkg01"});
         model::XMLSYBDS ids = testing::Directory(p, "d03").SYBDS();
         ids.Clear();
         ids.Add("pkg99");
       },
       9, 9},
      {"the first package of an ID decides",
       [](const XMLPROJECT& p) {
         testing::SelectPackages(p, {});
         model::XMLPACKAGE twin = p.PACKAGES().Add();
         twin.setID("pkg02");
         twin.setSFXY(1);
       },
       7, 7},
      {"a package ID with an apostrophe and a quote",
       [](const XMLPROJECT& p) {
         // With both kinds of quote in the ID, a lookup that puts it between either kind inside an
         // expression would break.
         const char* id = "pkg'01\"";
         p.PACKAGES()[0].setID(id);
         testing::SelectPackages(p, {id});
         // The ID is also replaced in the two sections that name pkg01, at the same position in
         // the list, so that the link from section to package holds.
         for (const char* section : {"d0201", "d03"}) {
           model::XMLDIRECTORY d = testing::Directory(p, section);
           model::XMLSYBDS ids = d.SYBDS();
           ids.Delete(0);
           ids.Insert(0, id);
           // Made entries carry the package ID in BBH. If they kept the old one, they would no
           // longer belong to the renamed package, and the posted count would miss its 4 entries.
           for (model::XMLCONTENT content : d.CONTENTS())
             for (model::XMLPOST post : content.POSTDATA())
               if (post.BBH() == "pkg01")
                 post.setBBH(id);
         }
       },
       11, 11},
  };
  testing::SampleFolder sample;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLPROJECT project = sample.LoadProject();
    // The expected totals cover the sections up to d04 only.
    testing::KeepSectionsThrough(project, "d04");
    c.edit(project);
    EXPECT_EQ(CountRequiredContents(project), c.required);
    EXPECT_EQ(CountPostedContents(project), c.posted);
  }
}

TEST(ProgressCounts, AnEntryFlagOrSelectionThatIsNotANumberFails)
{
  using Edit = std::function<void(const XMLPROJECT&)>;
  struct Case {
    const char* name;
    Edit edit;
  };
  // An empty LX fails too and is not read as 0. The two LX edits are in sections that apply to
  // everyone, so the flag is read whichever packages are selected. The SFXY text goes in through
  // the raw node because the tests' setter calls pass numbers.
  const Case cases[] = {
      {"LX not a number", [](const XMLPROJECT& p) { testing::Directory(p, "d01").CONTENTS()[1].setLX("是"); }},
      {"LX empty", [](const XMLPROJECT& p) { testing::Directory(p, "d0202").CONTENTS()[0].setLX(""); }},
      {"SFXY not a number", [](const XMLPROJECT& p) { p.PACKAGES()[1].raw().child("SFXY").text().set("yes"); }},
  };
  testing::SampleFolder sample;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLPROJECT project = sample.LoadProject();
    c.edit(project);
    EXPECT_THROW(CountRequiredContents(project), model::ConversionError);
    EXPECT_THROW(CountPostedContents(project), model::ConversionError);
  }
}

} // namespace
} // namespace corvane::project
