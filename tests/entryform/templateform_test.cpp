// Template forms: lines into labels and editors, the editors' settings by column kind, the
// numeric masks exactly, the currency texts and the saved values of the package.

#include "entryform/templateform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formatting.h"

namespace corvane::entryform {
namespace {

using model::XMLCOLUMN;
using model::XMLCONTENT;
using model::XMLPROJECT;

// One GRID column in text form. An empty CD or XSW leaves the element out, which differs from 0:
// the cases of text editors without CD depend on that.
struct Column {
  std::string ZDMC;
  std::string SJLX;
  std::string CD;
  std::string XSW;
  std::string ZDSM = "字段";
};

// The content lives inside project, and build reads both as they stand at that moment, so a test
// may add posts or switch the mode between two builds.
struct Fixture {
  XMLPROJECT project = model::ParseRoot<XMLPROJECT>("<PROJECT><DIRECTORIES/></PROJECT>");
  XMLCONTENT content;

  Fixture(const std::string& nr, const std::vector<Column>& columns)
  {
    content = project.DIRECTORIES().Add().CONTENTS().Add();
    content.setNRLB("2");
    content.setBGFS("1");
    content.setNR(nr);
    for (const Column& c : columns) {
      XMLCOLUMN col = content.GRID().Add();
      // Saved cells refer to a column by this ID, so a cell idC01 holds the value of C01.
      col.setID("id" + c.ZDMC);
      col.setZDMC(c.ZDMC);
      col.setSJLX(c.SJLX);
      if (!c.CD.empty())
        col.setCD(c.CD);
      if (!c.XSW.empty())
        col.setXSW(std::stoi(c.XSW));
      col.setZDSM(c.ZDSM);
    }
  }

  // Adds a POST of the package holding one XXNR of `kind` with one ROW of cells (ID, ZDZ).
  model::XMLROW post(const std::string& bbh, const std::string& kind,
                     const std::vector<std::pair<std::string, std::string>>& cells)
  {
    // Each call adds a new POST, even for a package that already has one; the test of saved values
    // uses this to place a second item for pkg01.
    model::XMLPOST p = content.POSTDATA().Add();
    p.setBBH(bbh);
    model::XMLXXNR item = p.XXNRS().Add();
    item.setNRLB(kind);
    model::XMLROW row = item.ROWDATA().Add();
    for (const auto& [id, zdz] : cells) {
      model::XMLCELL cell = row.Add();
      cell.setID(id);
      cell.setZDZ(zdz);
    }
    return row;
  }

  TemplateForm build(const std::string& pkg = "pkg01") { return BuildTemplateForm(project, content, pkg); }
};

// A row as "E:C01|L:单价|K:C02" (editor, label, capital-amount box).
std::string Shape(const TemplateRow& row)
{
  // A row without items gives an empty string, which the cases tell apart from having no row at
  // all.
  std::string out;
  for (const TemplateItem& item : row.items) {
    if (!out.empty())
      out += "|";
    switch (item.kind) {
    case TemplateItem::Kind::Label: out += "L:" + item.text; break;
    case TemplateItem::Kind::Editor: out += "E:" + item.editor.field; break;
    case TemplateItem::Kind::CapitalAmount: out += "K:" + item.editor.field; break;
    }
  }
  return out;
}

TEST(TemplateForm, LinesBecomeRowsOfLabelsAndEditors)
{
  struct Case {
    const char* name;
    std::string NR;
    std::string kindOfC02;
    std::vector<std::string> rows;
  };
  // Kind Q adds a capital-amount box after the editor. If text stands before the placeholder and 元
  // follows it, that one character is split off and goes ahead of the box: 元整 becomes 元, box, 整.
  // At the start of a line 元整 stays whole behind the box. A placeholder without a column
  // disappears, but its row remains, even when empty.
  const std::vector<Case> cases = {
      {"amount then unit", "{C01}单价{C02}元", "A", {"E:C01|L:单价|E:C02|L:元"}},
      {"capital amount after the unit", "{C01}单价{C02}元", "Q", {"E:C01|L:单价|E:C02|L:元|K:C02"}},
      {"unit rule keeps the rest of the label", "单价{C02}元整", "Q", {"L:单价|E:C02|L:元|K:C02|L:整"}},
      {"no unit rule at the start of a line", "{C02}元整", "Q", {"E:C02|K:C02|L:元整"}},
      {"capital box without a unit", "合计{C02}", "Q", {"L:合计|E:C02|K:C02"}},
      {"line without placeholders", "投标总价", "A", {"L:投标总价"}},
      {"placeholder without a column", "{C99}", "A", {""}},
      {"missing column keeps the labels", "前{C99}后", "A", {"L:前|L:后"}},
      {"text before the first placeholder", "交货期：{C01}", "A", {"L:交货期：|E:C01"}},
      {"two placeholders side by side", "{C01}{C02}", "A", {"E:C01|E:C02"}},
      {"empty lines are skipped, CR LF and LF", "a\r\n\r\n{C01}\nb\n", "A", {"L:a", "E:C01", "L:b"}},
      {"repeated placeholder, one field", "{C01}与{C01}", "A", {"E:C01|L:与|E:C01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.NR, {{"C01", "C", "20", ""}, {"C02", c.kindOfC02, "12", "2"}});
    const TemplateForm form = f.build();
    EXPECT_EQ(form.error, "");
    std::vector<std::string> rows;
    for (const TemplateRow& row : form.rows)
      rows.push_back(Shape(row));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(TemplateForm, PlaceholderDigitsThatAreNotDigitsFailTheContent)
{
  // None of these has two digits between C and a closing brace. C99 is well formed and merely has
  // no column; these fail the whole content instead, so in the last one the good first line is
  // dropped too.
  for (const char* nr : {"{Cx1}", "单价{Cx1}元", "{C1}", "单价{C1", "正常\n{C0a}"}) {
    SCOPED_TRACE(nr);
    Fixture f(nr, {{"C01", "A", "5", "0"}});
    const TemplateForm form = f.build();
    EXPECT_NE(form.error, "");
    EXPECT_TRUE(form.rows.empty());
  }
}

TEST(TemplateForm, NumericMasksExactly)
{
  struct Case {
    int cd;
    int d;
    std::string mask;
  };
  // The whole part gets CD - D digits, at least 1: 10 and 2 give 8, hence {0,8} and then [1-9]
  // with {0,7}. The last decimal may be 0, so 1.10 passes. For 2 and 1 the single whole digit may
  // be 0 in the second and third branches as well.
  const std::vector<Case> cases = {
      {10, 2, R"(-?[1-9]{0,8}|-?[1-9][0-9]{0,7}|-?[1-9][0-9]{0,7}\.[0-9]{0,1}[0-9]|-?0|-?[0-9]\.[0-9]{0,1}[0-9])"},
      {5, 1, R"(-?[1-9]{0,4}|-?[1-9][0-9]{0,3}|-?[1-9][0-9]{0,3}\.[0-9]|-?0|-?[0-9]\.[0-9])"},
      {4, 0, R"(-?[1-9]|[1-9][0-9]{0,4}|0)"},
      {3, 2, R"(-?[1-9]{0,1}|-?[1-9]|-?[1-9]\.[0-9]{0,1}[0-9]|-?0|-?[0-9]\.[0-9]{0,1}[0-9])"},
      {1, 3, R"(-?[1-9]{0,1}|-?[1-9]|-?[1-9]\.[0-9]{0,2}[0-9]|-?0|-?[0-9]\.[0-9]{0,2}[0-9])"}, // I at least 1
      {2, 1, R"(-?[1-9]{0,1}|-?[0-9]|-?[0-9]\.[0-9]|-?0|-?[0-9]\.[0-9])"},
      {1, 0, R"(-?[1-9][0-9]{0,1}|0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cd) + "/" + std::to_string(c.d));
    EXPECT_EQ(NumericMask(c.cd, c.d), c.mask);
  }

  struct Sample {
    int cd;
    int d;
    const char* text;
    PatternMatch match;
  };
  // 12345678.05 fits the third branch: eight whole digits, the optional decimal 0 and the closing
  // 5. In the mask for 4 and 0 the minus sign stands only in the one-digit branch, so -12 matches
  // nothing.
  const std::vector<Sample> samples = {
      {10, 2, "12345678.05", PatternMatch::Complete},
      {10, 2, "-0", PatternMatch::Complete},
      {10, 2, "1.234", PatternMatch::None},
      {10, 2, "123456789", PatternMatch::None}, // nine whole digits in a length of 10 with 2 decimals
      {10, 2, "12.", PatternMatch::Partial},    // typing goes on
      {4, 0, "12345", PatternMatch::Complete},  // the D = 0 family takes CD + 1 digits
      {4, 0, "123456", PatternMatch::None},
      {4, 0, "-12", PatternMatch::None},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(MatchEntryPattern(NumericMask(s.cd, s.d), s.text), s.match);
  }
}

TEST(TemplateForm, EditorSettingsByKind)
{
  struct Case {
    const char* name;
    std::string NR;
    Column column;
    EditorKind editor;
    int maxLength;
    std::string format;
    std::string maxValue;
    std::string hint;
    int widthBasis;
  };
  // The whole part of the upper limit when CD - D leaves no digits, as with 0 and 0 or 2 and 2.
  // Otherwise it has CD - D nines, 8 of them for 10 and 2.
  const std::string nines22(22, '9');
  // Text editors take half of CD as their limit, rounded down: 40 gives 20, 1 gives 0. Without a
  // CD the limit is 0 at the start of a line and 1 after a label. Text and mask editors base their
  // width on 8 per unit of CD, 320 for 40, and on 8 when CD is missing; currency and quote editors
  // leave it at 0.
  const std::vector<Case> cases = {
      {"CD 5 D 0", "{C01}", {"C01", "A", "5", "0", "单价"}, EditorKind::Currency, 5, "￥,0", "99999", "单价", 0},
      {"CD 0 D 0", "{C01}", {"C01", "S", "0", "0", "单价"}, EditorKind::Currency, 0, "￥,0", nines22, "单价", 0},
      {"CD 10 D 2", "{C01}", {"C01", "G", "10", "2", "单价"}, EditorKind::Currency, 10, "￥,0.00", "99999999.99", "单价", 0},
      {"all decimals", "{C01}", {"C01", "J", "2", "2", "率"}, EditorKind::Currency, 2, "￥,0.00", nines22 + ".99", "率", 0},
      {"Q is a currency", "x{C01}", {"C01", "Q", "12", "2", "总价"}, EditorKind::Currency, 12, "￥,0.00", "9999999999.99", "总价", 0},
      {"mask, XSW missing", "{C01}", {"C01", "N", "4", "", "交货期"}, EditorKind::Mask, 0, "", "",
       "交货期(请输入数值,长度:4,小数位数:0)", 32},
      {"mask 82", "{C01}", {"C01", "82", "10", "2", "数量"}, EditorKind::Mask, 0, "", "",
       "数量(请输入数值,长度:10,小数位数:2)", 80},
      {"text CD 1", "{C01}", {"C01", "C", "1", "", "名称"}, EditorKind::Text, 0, "", "", "名称(字符型，限制长度0个字)", 8},
      {"text CD 40", "{C01}", {"C01", "C", "40", "", "名称"}, EditorKind::Text, 20, "", "", "名称(字符型，限制长度20个字)", 320},
      {"text without CD at line start", "{C01}", {"C01", "C", "", "", "名称"}, EditorKind::Text, 0, "", "",
       "名称(字符型，限制长度0个字)", 8},
      {"text without CD later", "名称{C01}", {"C01", "C", "", "", "名称"}, EditorKind::Text, 1, "", "",
       "名称(字符型，限制长度1个字)", 8},
      {"Y outside brand mode", "{C01}", {"C01", "Y", "10", "", "折扣"}, EditorKind::Text, 5, "", "",
       "折扣(字符型，限制长度5个字)", 80},
      {"B is the quote grid", "{C01}", {"C01", "B", "10", "2", "报价"}, EditorKind::QuoteGrid, 0, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.NR, {c.column});
    const TemplateForm form = f.build();
    ASSERT_EQ(form.error, "");
    ASSERT_EQ(form.rows.size(), 1u);
    const TemplateItem* editor = nullptr;
    for (const TemplateItem& item : form.rows[0].items) {
      if (item.kind == TemplateItem::Kind::Editor)
        editor = &item;
    }
    ASSERT_NE(editor, nullptr);
    const EditorPlan& e = editor->editor;
    EXPECT_EQ(e.editor, c.editor);
    EXPECT_EQ(e.maxLength, c.maxLength);
    EXPECT_EQ(e.displayFormat, c.format);
    EXPECT_EQ(e.maxValue, c.maxValue);
    EXPECT_EQ(e.hint, c.hint);
    EXPECT_EQ(e.widthBasis, c.widthBasis);
    EXPECT_EQ(e.columnId, "idC01");
    // Q shares the currency editor with the other amount kinds; this flag sets it apart.
    EXPECT_EQ(e.capitalAmount, c.column.SJLX == "Q");
  }
}

TEST(TemplateForm, EditorWidthAgainstTheFormPage)
{
  struct Case {
    int basis;
    int formWidth;
    int width;
  };
  // The basis is cut to the room the page leaves, and the result is raised to 40 if it is less.
  // 320 in 500 gives 100, while 48 in 420 ends at 40 although the basis alone is wider.
  const std::vector<Case> cases = {
      {320, 300, 40},   // a page too narrow for any room still shows the editor
      {320, 500, 100},  // the room beside the labels
      {320, 1000, 320}, // the basis fits
      {8, 1000, 40},    // at least 40
      {40, 1000, 40},
      {48, 1000, 48},
      {48, 420, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.basis) + " in " + std::to_string(c.formWidth));
    EXPECT_EQ(EditorWidth(c.basis, c.formWidth), c.width);
  }
}

TEST(TemplateForm, DecimalTexts)
{
  struct Case {
    const char* text;
    std::optional<std::string> decimal;
  };
  // Surrounding blanks, a plus sign and leading zeros go, but trailing zeros stay. An exponent
  // shifts the point, so 12345e-3 becomes 12.345. 1e999 is well formed and still refused. nullopt
  // keeps a text that is no usable number apart from zero.
  const std::vector<Case> cases = {
      {"1780000.00", "1780000.00"},
      {" +0012.50 ", "12.50"},
      {"-0", "-0"},
      {".5", "0.5"},
      {"5.", "5"},
      {"1.5E3", "1500"},
      {"1E15", "1000000000000000"},
      {"12345e-3", "12.345"},
      {"9999999999999999999999.99", "9999999999999999999999.99"}, // beyond a double, exact
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,000", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e", std::nullopt},
      {"1e999", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecimalText(c.text), c.decimal);
  }
}

TEST(TemplateForm, CurrencyAndCapitalTexts)
{
  struct Case {
    const char* decimal;
    int d;
    const char* shown;
  };
  // Halves round away from zero: -1234.5 becomes -1,235, where rounding to even would give -1,234.
  // 999.995 carries into a new group of digits. A value that rounds to zero loses its minus sign,
  // and an empty text stays empty.
  const std::vector<Case> cases = {
      {"1780000.00", 2, "￥1,780,000.00"},
      {"1780000", 2, "￥1,780,000.00"},
      {"-1234.5", 0, "-￥1,235"},
      {"0.005", 2, "￥0.01"},
      {"999.995", 2, "￥1,000.00"},
      {"-0.001", 2, "￥0.00"},
      {"123", 0, "￥123"},
      {"9999999999999999.99", 2, "￥9,999,999,999,999,999.99"}, // 16 digits stay exact
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimal);
    EXPECT_EQ(FormatCurrency(c.decimal, c.d), c.shown);
  }
  EXPECT_EQ(CapitalAmount("1234.5"), "壹仟贰佰叁拾肆元伍角整");
  // Amounts with 15 whole digits still get a capital text; 1000000000000000 has 16 and gives an
  // empty one.
  EXPECT_EQ(CapitalAmount("999999999999999.99"), MoneyToChinese(999999999999999.99));
  EXPECT_EQ(CapitalAmount("1000000000000000"), "");
  EXPECT_EQ(CapitalAmount(""), "");
}

TEST(TemplateForm, SavedValuesOfThePackage)
{
  Fixture f("{C01}{C02}{C03}{C04}", {{"C01", "Q", "12", "2"}, {"C02", "C", "40", ""}, {"C03", "N", "4", "0"},
                                     {"C04", "A", "8", "0"}});
  f.post("pkg02", "2", {{"idC01", "1"}, {"idC02", "别的包"}}); // another package is not read
  // Built by hand because post adds one item per POST, and this package needs an unrelated item
  // ahead of the real one.
  model::XMLPOST first = f.content.POSTDATA().Add();
  first.setBBH("pkg01");
  first.XXNRS().Add().setNRLB("0"); // not an entry-form item
  model::XMLROW row = first.XXNRS().Add().ROWDATA().Add();
  // Index 1 is the item added just before, whose kind is still unset.
  first.XXNRS()[1].setNRLB("2");
  for (const auto& [id, zdz] : std::vector<std::pair<std::string, std::string>>{
           {"idC01", "1234.5"}, {"idC02", "&lt;A&amp;B&gt;"}, {"idC03", "30"}, {"idC04", ""}}) {
    model::XMLCELL cell = row.Add();
    cell.setID(id);
    cell.setZDZ(zdz);
  }
  f.post("pkg01", "2", {{"idC01", "1"}}); // a later item of the package: the first one wins

  const TemplateForm form = f.build();
  ASSERT_EQ(form.error, "");
  ASSERT_EQ(form.rows.size(), 1u);
  std::map<std::string, std::optional<std::string>> saved;
  std::string capital;
  for (const TemplateItem& item : form.rows[0].items) {
    if (item.kind == TemplateItem::Kind::Editor)
      saved[item.editor.field] = item.editor.saved;
    // The capital box is an item of its own and carries the text derived from the saved 1234.5 of
    // C01.
    if (item.kind == TemplateItem::Kind::CapitalAmount)
      capital = item.editor.capital;
  }
  EXPECT_EQ(saved["C01"], "1234.5");
  EXPECT_EQ(capital, "壹仟贰佰叁拾肆元伍角整");
  // The saved text carries entities, which the form decodes for the editor.
  EXPECT_EQ(saved["C02"], "<A&B>");
  EXPECT_EQ(saved["C03"], "30");
  EXPECT_EQ(saved["C04"], std::nullopt); // an empty ZDZ fills nothing

  // Without a POST of the package nothing is filled.
  const TemplateForm other = f.build("pkg03");
  for (const TemplateItem& item : other.rows[0].items)
    EXPECT_FALSE(item.editor.saved.has_value());
}

TEST(TemplateForm, ANonNumberInACurrencyEditorFailsTheContentWhereverItStands)
{
  // The unit rule and the text limits treat the start of a line differently, so the number check
  // is tried in both positions.
  for (const char* nr : {"{C01}元", "总价{C01}元"}) {
    SCOPED_TRACE(nr);
    Fixture f(nr, {{"C01", "A", "12", "2", "总价"}});
    f.post("pkg01", "2", {{"idC01", "一百"}});
    const TemplateForm form = f.build();
    // The message has to contain both the column's ZDSM and the saved text, so that the bad value
    // can be found.
    EXPECT_NE(form.error.find("总价"), std::string::npos) << form.error;
    EXPECT_NE(form.error.find("一百"), std::string::npos) << form.error;
    EXPECT_TRUE(form.rows.empty());
  }
}

TEST(TemplateForm, LongerStoredTextIsKeptWholeAndMarked)
{
  // Half of CD gives limits of 2 and 3. The saved text is counted as three characters, not as its
  // nine UTF-8 bytes, so it exceeds the first limit and exactly meets the second.
  Fixture f("{C01}{C02}", {{"C01", "C", "4", ""}, {"C02", "C", "6", ""}});
  f.post("pkg01", "2", {{"idC01", "三个字"}, {"idC02", "三个字"}});
  const TemplateForm form = f.build();
  ASSERT_EQ(form.rows.size(), 1u);
  const EditorPlan& over = form.rows[0].items[0].editor;
  const EditorPlan& fits = form.rows[0].items[1].editor;
  EXPECT_EQ(over.maxLength, 2);
  EXPECT_EQ(over.saved, "三个字");
  EXPECT_TRUE(over.overLimit);
  EXPECT_EQ(fits.maxLength, 3);
  EXPECT_FALSE(fits.overLimit);
}

TEST(TemplateForm, BrandDiscountRowsBelongToTheCell)
{
  Fixture f("{C01}", {{"C01", "Y", "10", "", "折扣率"}});
  // Gives tm01 a name to look up. tm09 has none, and its discount row gets an empty name instead
  // of being dropped.
  model::XMLTRADEMARK brand = f.project.PRODUCTS().Add().TRADEMARKS().Add();
  brand.setID("tm01");
  brand.setPPMC("迈瑞");
  model::XMLROW row = f.post("pkg01", "2", {{"idC01", "p1"}});
  model::XMLGPPYHL rates = row[0].GPPYHL();
  // PMXH, PPXH and YHL are parallel lists: entry i of each makes up discount row i, so they are
  // filled together.
  for (const auto& [pmxh, ppxh, yhl] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"p1", "tm01", "0.9"}, {"p2", "tm09", "0.95"}}) {
    rates.PMXH().Add(pmxh);
    rates.PPXH().Add(ppxh);
    rates.YHL().Add(yhl);
  }
  struct Case {
    const char* mode;
    EditorKind editor;
    std::optional<std::string> shown;
  };
  // 0.925 goes to the even neighbour; outside brand mode ZDZ is the editor's text.
  for (const Case& c : std::vector<Case>{{"2", EditorKind::Discount, "0.92"},
                                         {"3", EditorKind::Discount, "0.92"},
                                         {"1", EditorKind::Text, "p1"}}) {
    SCOPED_TRACE(c.mode);
    f.project.setZBJGBZ(c.mode);
    for (int build = 0; build < 2; ++build) { // rows do not pile up across builds
      const TemplateForm form = f.build();
      ASSERT_EQ(form.rows.size(), 1u);
      const EditorPlan& e = form.rows[0].items[0].editor;
      EXPECT_EQ(e.editor, c.editor);
      // In modes 2 and 3 the editor shows the mean of the rates, (0.9 + 0.95) / 2 = 0.925, rounded
      // to two decimals; the cell's own ZDZ p1 is not shown.
      EXPECT_EQ(e.saved, c.shown);
      if (c.editor == EditorKind::Discount) {
        const std::vector<DiscountRow> expected = {{"p1", "tm01", "0.9", "迈瑞"}, {"p2", "tm09", "0.95", ""}};
        EXPECT_EQ(e.discounts, expected);
      } else {
        EXPECT_TRUE(e.discounts.empty());
      }
    }
  }
  // A rate that is not a number counts as 0; without rows the editor is a plain text editor.
  rates.YHL().Add("x");
  // p3 gets no PPXH, so the lists now differ in length, yet its row still counts in the mean.
  rates.PMXH().Add("p3");
  // Needed again because the loop above ends in mode 1.
  f.project.setZBJGBZ("2");
  EXPECT_EQ(f.build().rows[0].items[0].editor.saved, "0.62"); // (0.9 + 0.95 + 0) / 3 = 0.6166…
  Fixture bare("{C01}", {{"C01", "Y", "10", ""}});
  bare.project.setZBJGBZ("2");
  bare.post("pkg01", "2", {{"idC01", "p1"}});
  const EditorPlan plain = bare.build().rows[0].items[0].editor;
  EXPECT_EQ(plain.editor, EditorKind::Text);
  // In mode 2 the text editor stays empty although the cell has ZDZ p1, which mode 1 would show.
  EXPECT_FALSE(plain.saved.has_value());
}

} // namespace
} // namespace corvane::entryform
