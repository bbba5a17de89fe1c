// Data grids: preset and saved rows, discount fields by product number and subsection, the
// heights, the required-field notice and the grid handlers' rules.

#include "entryform/gridblock.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/project.h"
#include "support/fakeprompts.h"

namespace corvane::entryform {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A one-package project built from XML snippets, whose plan() runs the real parser and
// BuildGridPlan, so a test states only the columns, saved rows and subsections it cares about.
// Column, Preset and Post produce the snippets; the tests then check the resulting GridPlan
// directly or load it into a GridData to exercise its table and handlers.
struct Tender {
  model::XMLPROJECT project;
  model::XMLCONTENT content;
  model::XMLPACKAGE package;

  // `grid`: the COLUMN elements; `posts`: POST elements of the content; `catalog`: the
  // package's first CATALOG's SUBSECTIONS.
  Tender(const std::string& grid, const std::string& posts = "", const std::string& catalog = "",
         const std::string& contentExtra = "")
  {
    // The arguments are pasted in as raw XML, so callers escape their own text. NRLB is 2 here and
    // in the XXNR that Post writes; keep the two alike when changing either.
    project = model::ParseRoot<model::XMLPROJECT>(
        "<PROJECT><PACKAGES><PACKAGE><ID>pk1</ID><CATALOGS><CATALOG><ID>cat</ID><SUBSECTIONS>" + catalog +
        "</SUBSECTIONS></CATALOG></CATALOGS></PACKAGE></PACKAGES><DIRECTORIES><DIRECTORY><MBTG>1</MBTG>"
        "<CONTENTS><CONTENT><NRLB>2</NRLB><BGFS>0</BGFS>" + contentExtra + "<GRID>" + grid + "</GRID><POSTDATA>" +
        posts + "</POSTDATA></CONTENT></CONTENTS></DIRECTORY></DIRECTORIES></PROJECT>");
    content = project.DIRECTORIES()[0].CONTENTS()[0];
    package = project.PACKAGES()[0];
  }
  // The ID passed is the one Post uses by default, so posts written for another BBH stand for a
  // foreign package.
  GridPlan plan() const { return BuildGridPlan(content, package, "pk1"); }
};

// The id serves as both ID and ZDMC, so field names in a plan equal the ids given here. The
// caption is the id after 列, which is the text the required-field notice shows. CD is fixed at 20,
// and `more` adds further elements unescaped.
std::string Column(const std::string& id, const std::string& kind, const std::string& more = "")
{
  return "<COLUMN><ID>" + id + "</ID><ZDMC>" + id + "</ZDMC><ZDSM>列" + id + "</ZDSM><SJLX>" + kind +
         "</SJLX><CD>20</CD>" + more + "</COLUMN>";
}
// Returns the elements that Column takes as `more`. Entries are raw XML: "&amp;amp;" leaves
// "&amp;" after parsing, which lets a test see whether the plan unescapes the value a second time.
std::string Preset(const std::vector<std::string>& entries, const std::string& sfyt = "1")
{
  std::string s = "<SFYT>" + sfyt + "</SFYT><YTSJ>";
  for (const std::string& e : entries)
    s += "<YTZ>" + e + "</YTZ>";
  return s + "</YTSJ>";
}
// A POST of package pk1 with an entry-form item holding `rows` (each a list of ID, ZDZ) and
// `discounts` (SPXH, ID, YHL).
std::string Post(const std::vector<std::vector<std::pair<std::string, std::string>>>& rows,
                 const std::vector<std::vector<std::string>>& discounts = {}, const std::string& bbh = "pk1")
{
  std::string s = "<POST><BBH>" + bbh + "</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA>";
  for (const auto& row : rows) {
    s += "<ROW>";
    for (const auto& [id, zdz] : row)
      s += "<CELL><ID>" + id + "</ID><ZDZ>" + zdz + "</ZDZ></CELL>";
    s += "</ROW>";
  }
  s += "</ROWDATA><DISCOUNTS>";
  // Each discount needs all three strings, since they are read by index.
  for (const auto& d : discounts)
    s += "<DISCOUNT><SPXH>" + d[0] + "</SPXH><ID>" + d[1] + "</ID><YHL>" + d[2] + "</YHL></DISCOUNT>";
  return s + "</DISCOUNTS></XXNR></XXNRS></POST>";
}

// Each case is checked twice: as the rows of the plan, and again after GridData has loaded them
// into its table.
TEST(GridPlan, PresetAndSavedRows)
{
  struct Case {
    const char* name;
    std::string grid;
    std::string posts;
    // The mark comes first, so cell f of a row belongs to column f - 1 of the plan. An empty mark
    // means that no column of the row is preset.
    Rows rows; // M_YTZS, then the columns
  };
  const std::vector<Case> cases = {
      {"one preset column: a row per entry, its ID marks it, its text unchanged",
       Column("c1", "C", Preset({"a", "b&amp;amp;x", "c"})) + Column("c2", "C"),
       "",
       {{"c1", "a", ""}, {"c1", "b&amp;x", ""}, {"c1", "c", ""}}},
      {"a second preset column is unescaped and named once",
       Column("c1", "C", Preset({"a", "b"})) + Column("c2", "C", Preset({"x&amp;amp;y", "z"})) +
           Column("c3", "C", Preset({"1", "2"})),
       "",
       {{"c1,c2,c3", "a", "x&y", "1"}, {"c1,c2,c3", "b", "z", "2"}}},
      {"a shorter second list leaves its cells empty",
       Column("c1", "C", Preset({"a", "b", "c"})) + Column("c2", "C", Preset({"x"})),
       "",
       {{"c1,c2", "a", "x"}, {"c1,c2", "b", ""}, {"c1,c2", "c", ""}}},
      {"an SFYT that is no integer presets nothing", Column("c1", "C", Preset({"a"}, "yes")), "", {}},
      {"saved rows overwrite presets cell by cell and append past them",
       Column("c1", "C", Preset({"a", "b"})) + Column("c2", "C"),
       Post({{{"c2", "x&amp;amp;1"}}, {{"c1", "B"}, {"c2", "y"}}, {{"c1", "new"}, {"c2", "z"}}}),
       {{"c1", "a", "x&1"}, {"c1", "B", "y"}, {"", "new", "z"}}},
      {"a saved cell naming no column is ignored", Column("c1", "C"),
       Post({{{"nope", "x"}, {"c1", "v"}}}),
       {{"", "v"}}},
      {"another package's rows are not read", Column("c1", "C"), Post({{{"c1", "other"}}}, {}, "pk2"), {}},
      {"the first package entry's item wins", Column("c1", "C"),
       Post({{{"c1", "first"}}}) + Post({{{"c1", "second"}}}),
       {{"", "first"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is returned by value, so it stays valid after the temporary Tender is gone.
    const GridPlan plan = Tender(c.grid, c.posts).plan();
    EXPECT_EQ(plan.rows, c.rows);
    GridData data(plan);
    // The counts must agree before the loop below indexes the table by the expected rows; a
    // mismatch ends the whole test, later cases included.
    ASSERT_EQ(data.table().recordCount(), static_cast<int>(c.rows.size()));
    ASSERT_EQ(data.table().fields()[0].name, kPresetMarkField);
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      for (std::size_t f = 0; f < c.rows[r].size(); ++f)
        EXPECT_EQ(FieldValueText(data.table().valueAt(static_cast<int>(r), static_cast<int>(f))), c.rows[r][f]);
  }
}

TEST(GridPlan, DiscountFieldsBySubsectionAndProduct)
{
  const std::string catalog = "<SUBSECTION><ID>s1</ID><MC>一标段</MC></SUBSECTION>"
                              "<SUBSECTION><ID>s2</ID><MC>二标段</MC></SUBSECTION>";
  // P1 is preset in the first row only, so P3 can come only from the saved rows and its row
  // carries no mark.
  const std::string grid = Column("p", "P", Preset({"P1"})) + Column("r", "R");
  // Row 1 (P2) was empty when saved and left out: the DISCOUNTs of P3 follow P1's, listed
  // subsection 2 first; a stale one of P2 stays unread.
  const std::string posts = Post({{{"p", "P1"}, {"r", "P1"}}, {{"p", "P3"}, {"r", "P3"}}},
                                 {{"P3", "s2", "0.6"}, {"P1", "s2", "0.8"}, {"P2", "s1", "0.5"},
                                  {"P1", "s1", "0.9"}, {"P3", "s1", "0.7&amp;amp;"}});
  const GridPlan plan = Tender(grid, posts, catalog).plan();
  // The field lists below are read by index, so a wrong count has to stop the test here. The four
  // columns are p, the hidden r, and one discount field for each of the two subsections.
  ASSERT_EQ(plan.columns.size(), 4u);
  EXPECT_EQ(plan.columns[1].field, "r");
  EXPECT_FALSE(plan.columns[1].visible);
  EXPECT_EQ(plan.columns[2].field, "r|s1");
  EXPECT_EQ(plan.columns[2].caption, "一标段");
  EXPECT_EQ(plan.columns[3].field, "r|s2");
  EXPECT_EQ(plan.columns[3].caption, "二标段");
  // The mark leads, then p, r, r|s1 and r|s2. P1 gets 0.9 and 0.8 although its s2 entry was saved
  // first, because values are placed by product number and subsection, not by position. The 0.5 of
  // P2 appears nowhere, and "0.7&amp;" from the parsed XML ends as "0.7&".
  const Rows expected = {{"p", "P1", "P1", "0.9", "0.8"}, {"", "P3", "P3", "0.7&", "0.6"}};
  EXPECT_EQ(plan.rows, expected);

  // Without subsections (a common section has no package) the discount column has no fields.
  Tender common(grid, posts, catalog);
  const GridPlan bare = BuildGridPlan(common.content, model::XMLPACKAGE(), "pk1");
  EXPECT_EQ(bare.columns.size(), 2u);
}

TEST(GridPlan, HeightsAndWidths)
{
  // From 15 to 29 rows the expected height is 20 per row plus 20, so 15 gives 320 and 29 gives
  // 600. Fewer rows stay at 300, and 30, which would give 620, is held at 600. The pairs sit on
  // both sides of each limit.
  const std::vector<std::pair<int, int>> heights = {{0, 300}, {10, 300}, {14, 300}, {15, 320},
                                                    {20, 420}, {29, 600}, {30, 600}, {1000, 600}};
  for (const auto& [rows, height] : heights)
    EXPECT_EQ(GridHeight(rows), height) << rows << " rows";
  // The result is a third of 600, not a quarter of 610. A single column must give 0.
  EXPECT_EQ(GridColumnWidth(610, 4), 200);
  EXPECT_EQ(GridColumnWidth(610, 1), 0);
}

TEST(GridPlan, ColumnEditorsAndLimits)
{
  // Two L columns differ only in their SJXX: a list split by | becomes a choice, while a lone
  // entry becomes a memo. The last column is written by hand because Column would always add a CD.
  const GridPlan plan = Tender(Column("l", "L", "<SJXX>是|否</SJXX>") + Column("m", "L", "<SJXX>单项</SJXX>") +
                               Column("q", "Q", "<XSW>2</XSW>") + Column("n", "N", "<XSW>1</XSW>") +
                               Column("c", "C") + Column("t", "X") + "<COLUMN><ID>d</ID><SJLX>C</SJLX></COLUMN>")
                               .plan();
  ASSERT_EQ(plan.columns.size(), 7u);
  EXPECT_EQ(plan.columns[0].editor, CellEditor::Choice);
  EXPECT_EQ(plan.columns[0].choices, (std::vector<std::string>{"是", "否"}));
  EXPECT_EQ(plan.columns[0].minWidth, 3 * 15 + 15);
  EXPECT_EQ(plan.columns[1].editor, CellEditor::Memo);
  EXPECT_EQ(plan.columns[2].editor, CellEditor::Currency);
  EXPECT_EQ(plan.columns[2].tag, 1);
  EXPECT_EQ(plan.columns[2].displayFormat, "￥,0.00");
  EXPECT_EQ(plan.columns[3].editor, CellEditor::Mask);
  // The same CD of 20 counts as ten characters for kind C but as 20 bytes for kind X.
  EXPECT_EQ(plan.columns[4].maxChars, 10);
  EXPECT_EQ(plan.columns[5].maxBytes, 20);
  EXPECT_EQ(plan.columns[6].maxChars, 1); // CD missing: 2 here, so one character

  struct Fit {
    std::size_t column;
    std::string text;
    bool fits;
  };
  // Pairs straddle each limit: ten characters pass and eleven fail in column 4, and in column 5
  // one ASCII letter after ten Chinese characters makes 21 bytes. XSW bounds the decimals, so
  // 12.345 fails at 2 and 12.55 at 1. A choice accepts its listed entries, and empty text fits
  // column 4.
  const std::vector<Fit> fits = {
      {4, "一二三四五六七八九十", true}, {4, "一二三四五六七八九十壹", false},
      {5, "一二三四五六七八九十", true}, {5, "一二三四五六七八九十a", false}, // 20 bytes of CP936
      {2, "12.34", true},           {2, "12.345", false}, {2, "abc", false},
      {3, "12.5", true},            {3, "12.55", false},  {0, "否", true}, {0, "也许", false},
      {4, "", true},
  };
  for (const Fit& f : fits)
    EXPECT_EQ(CellFits(plan.columns[f.column], f.text), f.fits) << plan.columns[f.column].field << " " << f.text;
}

TEST(GridData, RequiredNoticeBeforeThePostWhichGoesOn)
{
  // Columns a and c are required through an SFWK of false and stay empty at the first save, while
  // b is filled.
  GridData data(Tender(Column("a", "C", "<SFWK>false</SFWK>") + Column("b", "C") +
                       Column("c", "C", "<SFWK>false</SFWK>"))
                    .plan());
  testing::FakePrompts prompts;
  data.prompts = &prompts;
  bool changed = false;
  data.changed = [&] { changed = true; };
  data.addRow();
  data.table().setText("b", "x");
  data.save();
  ASSERT_EQ(prompts.of("notice").size(), 1u);
  // The notice names the empty required columns by caption, in column order and separated by tabs.
  EXPECT_EQ(prompts.of("notice")[0].text, "存在为空的字段，请检查录入项:\n列a\t列c");
  // The notice only informs: the row is posted all the same, editing ends and the change is
  // reported.
  EXPECT_EQ(data.table().recordCount(), 1);
  EXPECT_FALSE(data.table().editing());
  EXPECT_TRUE(changed);

  // All required values given: no notice.
  data.table().edit();
  data.table().setText("a", "1");
  data.table().setText("c", "2");
  data.save();
  // The fake keeps earlier prompts, so a count still at one means that the second save raised
  // none.
  EXPECT_EQ(prompts.of("notice").size(), 1u);
}

TEST(GridData, HandlersKeepPresetsAndFlagChanges)
{
  // The empty first saved row leaves the preset "a" in place, and the second lies past the
  // presets. Row 0 is therefore marked for c1, and row 1 has no mark.
  GridData data(Tender(Column("c1", "C", Preset({"a"})) + Column("c2", "Q"), Post({{}, {{"c1", "free"}}})).plan());
  testing::FakePrompts prompts;
  data.prompts = &prompts;
  int changes = 0;
  data.changed = [&] { ++changes; };

  ASSERT_EQ(data.table().recordCount(), 2);
  EXPECT_FALSE(data.editable(0, "C1")); // letter case ignored
  EXPECT_TRUE(data.editable(0, "c2"));
  EXPECT_TRUE(data.editable(1, "c1"));
  EXPECT_EQ(data.style(0, "c1"), CellStyle::Preset);
  // The mark covers c1 alone, so c2 in the same row stays editable and is styled by its own kind.
  EXPECT_EQ(data.style(0, "c2"), CellStyle::Amount);
  EXPECT_EQ(data.style(1, "c1"), CellStyle::Text);

  data.table().first();
  // Deletion acts on the current row, hence the move to the first one. A preset row is refused
  // with a notice, and neither the table nor the change count moves.
  EXPECT_FALSE(data.deleteRow());
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{"该行数据不允许删除！"});
  EXPECT_EQ(data.table().recordCount(), 2);
  EXPECT_EQ(changes, 0);

  data.table().last();
  EXPECT_TRUE(data.deleteRow());
  EXPECT_EQ(changes, 1);
  data.addRow();
  // Adding a row reports a change at once, before anything is typed or posted; the save below
  // reports another.
  EXPECT_EQ(changes, 2);
  data.table().setText("c1", "typed");
  data.save();
  EXPECT_EQ(changes, 3);
  data.save(); // nothing being edited
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(data.table().recordCount(), 2);
  // Field 0 is the preset mark, so field 1 is c1.
  EXPECT_EQ(FieldValueText(data.table().valueAt(1, 1)), "typed");
}

TEST(GridData, ATableOutlivingItsGridKeepsNoRuleOfIt)
{
  // The prompts and the flag are declared outside the block so that they outlive the grid and can
  // record a late call.
  testing::FakePrompts prompts;
  bool changed = false;
  std::shared_ptr<MemTable> table;
  {
    GridData data(Tender(Column("a", "C", "<SFWK>false</SFWK>")).plan());
    data.prompts = &prompts;
    data.changed = [&] { changed = true; };
    table = data.sharedTable(); // as a view holds it
  }
  // The required column is left empty, so a rule still attached to the table would show its notice
  // or set the flag on this append and post.
  ASSERT_TRUE(table->append());
  EXPECT_TRUE(table->post());
  EXPECT_EQ(table->recordCount(), 1);
  EXPECT_TRUE(prompts.events.empty());
  EXPECT_FALSE(changed);
}

} // namespace
} // namespace corvane::entryform
