// Quote grids (amount masks, preset and saved quotes, the currency choice) and HTML pages
// (the body's clean-ups, the tail, the columns as JSON, priming through the page port).

#include "entryform/htmlpage.h"
#include "entryform/quotegrid.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/formatting.h"
#include "model/project.h"
#include "support/fakeprompts.h"

namespace corvane::entryform {
namespace {

// Parses inner as the one CONTENT of the one directory of a project. The document goes into the
// caller's project, and the fixed wrapper gives both [0] lookups something to find.
model::XMLCONTENT Content(model::XMLPROJECT& project, const std::string& inner)
{
  project = model::ParseRoot<model::XMLPROJECT>("<PROJECT><DIRECTORIES><DIRECTORY><CONTENTS><CONTENT>" + inner +
                                                "</CONTENT></CONTENTS></DIRECTORY></DIRECTORIES></PROJECT>");
  return project.DIRECTORIES()[0].CONTENTS()[0];
}

// The presets in YTSJ are written amount;code;name, whereas QuoteRow lists amount, name, code. The
// second preset has an amount only. BZS fixes the order of the currency choice: index 0 is CNY,
// index 1 is USD.
const char* kQuoteColumn = "<COLUMN><ID>q1</ID><ZDMC>C02</ZDMC><SJLX>B</SJLX><CD>12</CD><XSW>2</XSW>"
                           "<SFYT>1</SFYT><YTSJ><YTZ>100;USD;美元</YTZ><YTZ>5</YTZ></YTSJ>"
                           "<BZS><BZ><BZMC>人民币</BZMC><BZDM>CNY</BZDM></BZ><BZ><BZMC>美元</BZMC><BZDM>USD</BZDM></BZ></BZS>"
                           "</COLUMN>";

TEST(QuoteGrid, AmountMasks)
{
  // The whole part gets length minus decimals digits: 12 and 2 leave 10, so the first branch
  // allows {0,10} and the second, whose leading digit is spelled out, {0,9}. Each fraction here
  // ends in [1-9], so a trailing zero is refused.
  EXPECT_EQ(AmountMask(12, 2), "-?[1-9]{0,10}|-?[1-9][0-9]{0,9}|-?[1-9][0-9]{0,9}\\.[0-9]{0,1}[1-9]|-?0|"
                               "-?[0-9]\\.[0-9]{0,1}[1-9]");
  // 1 minus 1 would leave no whole digit, but the mask still grants one.
  EXPECT_EQ(AmountMask(1, 1), "-?[1-9]{0,1}|-?[1-9]|-?[1-9]\\.[0-9]|-?0|-?[0-9]\\.[1-9]");
  // Without decimals the mask takes a shorter form: length 4 accepts a leading digit plus {0,4},
  // five digits in all.
  EXPECT_EQ(AmountMask(4, 0), "-?[1-9]|[1-9][0-9]{0,4}|0");
  EXPECT_EQ(AmountMask(1, 0), "-?[1-9][0-9]{0,1}|0");
  EXPECT_EQ(AmountMask(3, 2), "-?[1-9]{0,1}|-?[1-9]|-?[1-9]\\.[0-9]{0,1}[1-9]|-?0|-?[0-9]\\.[0-9]{0,1}[1-9]");
  EXPECT_EQ(AmountMask(5, 1), "-?[1-9]{0,4}|-?[1-9][0-9]{0,3}|-?[1-9][0-9]{0,3}\\.[0-9]|-?0|-?[0-9]\\.[1-9]");

  struct Sample {
    std::string text;
    PatternMatch match;
  };
  const std::string mask = AmountMask(12, 2);
  // 1.1 matches with the optional [0-9] left out and 1 as the closing [1-9]; 1.01 uses both. 1.10
  // is None rather than Partial, because its two decimals are used up and no further typing could
  // complete it.
  const std::vector<Sample> samples = {{"1.1", PatternMatch::Complete},  {"1.10", PatternMatch::None},
                                       {"1.01", PatternMatch::Complete}, {"0.5", PatternMatch::Complete},
                                       {"-12", PatternMatch::Complete},
                                       {"1.123", PatternMatch::None},    {"a", PatternMatch::None}};
  for (const Sample& s : samples)
    EXPECT_EQ(MatchEntryPattern(mask, s.text), s.match) << s.text;
}

TEST(QuoteGrid, PresetAndSavedQuotes)
{
  struct Case {
    const char* name;
    std::string extra; // more of the CONTENT
    std::vector<QuoteRow> rows;
    bool readOnly;
  };
  // The cell is tied to the column by ID q1 and to the package by BBH pk1. ZDZ holds amount and
  // name in one text, but the expected row has them apart, as the DBZBJ entry does.
  const std::string saved = "<POSTDATA><POST><BBH>pk1</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW><CELL><ID>q1</ID>"
                            "<ZDZ>7(人民币)</ZDZ><DBZBJS><DBZBJ><BZMC>人民币</BZMC><BZDM>CNY</BZDM><BJ>7</BJ></DBZBJ>"
                            "</DBZBJS></CELL></ROW></ROWDATA></XXNR></XXNRS></POST></POSTDATA>";
  const std::vector<Case> cases = {
      {"presets as amount;code;name, a short entry leaves the rest empty", "",
       {{"100", "美元", "USD"}, {"5", "", ""}}, false},
      {"saved quotes win over the presets", saved, {{"7", "人民币", "CNY"}}, false},
      {"SFZDJS 1 makes the grid read-only", "<SFZDJS>1</SFZDJS>", {{"100", "美元", "USD"}, {"5", "", ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::XMLPROJECT project;
    const model::XMLCONTENT content =
        Content(project, "<NRLB>2</NRLB><BGFS>1</BGFS><NR>报价{C02}元</NR>" + c.extra + "<GRID>" + kQuoteColumn +
                             "<COLUMN><ID>x</ID><ZDMC>C03</ZDMC><SJLX>B</SJLX></COLUMN></GRID>");
    const std::vector<QuotePlan> plans = BuildQuotePlans(content, "pk1");
    ASSERT_EQ(plans.size(), 1u); // C03 is named by no placeholder
    EXPECT_EQ(plans[0].field, "C02");
    EXPECT_EQ(plans[0].columnId, "q1");
    EXPECT_EQ(plans[0].rows, c.rows);
    EXPECT_EQ(plans[0].readOnly, c.readOnly);
    // Currency lists name before code, in the order of the BZ elements; setCurrency picks by this
    // index.
    EXPECT_EQ(plans[0].currencies, (std::vector<Currency>{{"人民币", "CNY"}, {"美元", "USD"}}));
    QuoteData data(plans[0]);
    EXPECT_EQ(data.rows(), c.rows);
  }
}

TEST(QuoteGrid, CurrencyChoiceAndHandlers)
{
  model::XMLPROJECT project;
  const model::XMLCONTENT content =
      Content(project, std::string("<NRLB>2</NRLB><BGFS>1</BGFS><NR>{C02}</NR><GRID>") + kQuoteColumn + "</GRID>");
  QuoteData data(BuildQuotePlans(content, "pk1").at(0));
  testing::FakePrompts prompts;
  data.prompts = &prompts;
  int changes = 0;
  data.changed = [&] { ++changes; };

  // setCurrency works on the table's current row, so moving to the last one makes the preset with
  // amount 5 the target. The amount stays; only name and code are filled in.
  data.table().last();
  EXPECT_TRUE(data.setCurrency(0));
  EXPECT_EQ(data.rows()[1], (QuoteRow{"5", "人民币", "CNY"}));
  EXPECT_EQ(changes, 1);
  // With two currencies, index 2 is one past the end: the call returns false, shows the message
  // and leaves the row alone.
  EXPECT_FALSE(data.setCurrency(2));
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{"保存多币种报价出错！"});
  EXPECT_EQ(data.rows()[1], (QuoteRow{"5", "人民币", "CNY"}));

  data.addRow();
  data.table().setText(kQuoteAmountField, "3.5");
  data.save();
  EXPECT_EQ(data.rows().size(), 3u);
  // The two presets and the added row make three, so three deletions empty the grid and the fourth
  // finds nothing to delete.
  EXPECT_TRUE(data.deleteRow());
  EXPECT_TRUE(data.deleteRow());
  EXPECT_TRUE(data.deleteRow());
  EXPECT_FALSE(data.deleteRow());
  // Only a lower bound: an exact count would tie the test to how often addRow, setText, save and
  // deleteRow each notify.
  EXPECT_GE(changes, 5);
}

TEST(HtmlPage, BodyCleanUps)
{
  struct Case {
    const char* name;
    std::string nr;
    std::string body;
  };
  // The cut runs from the space before width to its closing quote, so the space before border
  // survives as the separator. The match is case-sensitive and wants width right after the table
  // tag's name. A CDATA end is dropped only if the start was there too.
  const std::vector<Case> cases = {
      {"wrapped in CDATA", "<![CDATA[<p>a</p>]]>", "<p>a</p>"},
      {"only begun as CDATA: the start goes, the end stays", "<![CDATA[<p>a</p>", "<p>a</p>"},
      {"ends as CDATA only", "<p>a</p>]]>", "<p>a</p>]]>"},
      {"width first: removed up to its closing quote", "<table width=\"600\" border=\"1\"><tr></tr></table>",
       "<table border=\"1\"><tr></tr></table>"},
      {"two tables", "<table width=\"1\">x<table width=\"20%\" a=\"b\">", "<table>x<table a=\"b\">"},
      {"width not first: kept", "<table border=\"1\" width=\"600\">", "<table border=\"1\" width=\"600\">"},
      {"upper case: kept", "<TABLE WIDTH=\"600\">", "<TABLE WIDTH=\"600\">"},
      {"no match", "<p>价格</p>", "<p>价格</p>"},
      {"CDATA and width", "<![CDATA[<table width=\"5\">]]>", "<table>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanPageBody(c.nr), c.body) << c.name;
  // The tail uses LF followed by CR, and the comparison is exact, so swapping the two would fail
  // here.
  EXPECT_EQ(EntryPageText("HEAD", "<p/>"), "HEAD<p/>\n\r</BODY>\n\r</html>\n\r");
}

TEST(HtmlPage, ColumnsAsJson)
{
  model::XMLPROJECT project;
  const model::XMLCONTENT one = Content(
      project, "<GRID><COLUMN><ID>1</ID><ZDMC>DJ</ZDMC><SJLX>Q</SJLX><CD>10</CD><ZDSM>单价'\"\\</ZDSM><YTSJ/></COLUMN></GRID>");
  EXPECT_EQ(InitPageArgument(one.GRID()),
            R"([{"COLUMN":{"ID":"1","ZDMC":"DJ","SJLX":"Q","CD":"10","ZDSM":"单价'\"\\","YTSJ":""}}])");

  model::XMLPROJECT project2;
  const model::XMLCONTENT two =
      Content(project2, "<GRID><COLUMN><ZDMC>A</ZDMC><YTSJ><YTZ>x</YTZ><YTZ>y</YTZ></YTSJ></COLUMN>"
                        "<COLUMN><ZDMC>B</ZDMC><XSW>2</XSW></COLUMN></GRID>");
  // Repeated elements turn into an array, so COLUMN is an object for one column and an array for
  // two. YTZ inside YTSJ follows the same rule, and numbers such as XSW stay strings.
  const nlohmann::json parsed = nlohmann::json::parse(InitPageArgument(two.GRID()));
  ASSERT_TRUE(parsed[0]["COLUMN"].is_array());
  EXPECT_EQ(parsed[0]["COLUMN"].size(), 2u);
  EXPECT_EQ(parsed[0]["COLUMN"][0]["YTSJ"]["YTZ"], nlohmann::json::array({"x", "y"}));
  EXPECT_EQ(parsed[0]["COLUMN"][1]["XSW"], "2");

  model::XMLPROJECT project3;
  EXPECT_EQ(InitPageArgument(Content(project3, "<GRID/>").GRID()), "[{}]");
}

// A page port that answers from a table of fields.
class ScriptedPage : public WebPage {
public:
  PageLoad loadResult = PageLoad::Loaded;
  bool body = true;
  std::map<std::string, HtmlField> fields; // by upper-case name
  // Records loads, script calls and value settings in order. findField leaves no entry, so a
  // lookup cannot be seen here.
  std::vector<std::string> calls;

  PageLoad load(const std::string& html) override
  {
    calls.push_back("load " + std::to_string(html.size()));
    return loadResult;
  }
  std::optional<std::string> callFunction(const std::string& name, const std::string& argument) override
  {
    calls.push_back(name + " " + argument);
    return "true";
  }
  std::optional<HtmlField> findField(const std::string& name) override
  {
    if (!body)
      throw WebPageError(kNoBodyElement);
    std::string upper = name;
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& ch : upper)
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto it = fields.find(upper);
    return it == fields.end() ? std::nullopt : std::optional<HtmlField>(it->second);
  }
  bool setInputValue(const std::string& name, const std::string& value) override
  {
    calls.push_back("set " + name + "=" + value);
    return true;
  }
  std::string bodyHtml() override { return {}; }
};

TEST(HtmlPage, Priming)
{
  model::XMLPROJECT project;
  const model::XMLCONTENT content = Content(
      project, "<NRLB>2</NRLB><BGFS>2</BGFS><NR>&lt;input name=\"dj\"&gt;</NR><GRID>"
               "<COLUMN><ID>1</ID><ZDMC>DJ</ZDMC></COLUMN><COLUMN><ID>2</ID><ZDMC>SM</ZDMC></COLUMN>"
               "<COLUMN><ID>3</ID><ZDMC>GONE</ZDMC></COLUMN><COLUMN><ID>4</ID><ZDMC>EMPTY</ZDMC></COLUMN></GRID>"
               "<POSTDATA><POST><BBH>pk1</BBH><XXNRS><XXNR><NRLB>2</NRLB><ROWDATA><ROW>"
               "<CELL><ID>1</ID><ZDZ>12&amp;amp;3</ZDZ></CELL><CELL><ID>2</ID><ZDZ>备注</ZDZ></CELL>"
               "<CELL><ID>3</ID><ZDZ>x</ZDZ></CELL><CELL><ID>4</ID><ZDZ></ZDZ></CELL>"
               "</ROW></ROWDATA></XXNR></XXNRS></POST></POSTDATA>");
  const HtmlPagePlan plan = BuildHtmlPagePlan(content, "pk1", "<head>");
  EXPECT_EQ(plan.page, std::string("<head><input name=\"dj\">") + std::string(kPageTail));
  // The ampersand of the first cell is escaped twice: the XML parser undoes one level and the plan
  // the other, leaving 12&3. GONE keeps its value because the plan does not consult the page,
  // while EMPTY has an empty ZDZ and is left out.
  EXPECT_EQ(plan.values, (std::vector<std::pair<std::string, std::string>>{{"DJ", "12&3"}, {"SM", "备注"}, {"GONE", "x"}}));

  ScriptedPage page;
  page.fields["DJ"] = {"INPUT", ""};
  page.fields["SM"] = {"TEXTAREA", ""};
  testing::FakePrompts prompts;
  EXPECT_EQ(PrimePage(page, plan, &prompts), "");
  // The page has to be loaded before initPage receives the columns, and the values follow. SM is
  // found but is a TEXTAREA, so no set call appears for it. GONE is not found: it gives a notice,
  // yet the result stays empty.
  EXPECT_EQ(page.calls, (std::vector<std::string>{"load " + std::to_string(plan.page.size()),
                                                  "initPage " + plan.jsonstr, "set DJ=12&3"}));
  ASSERT_EQ(prompts.of("notice").size(), 1u);
  EXPECT_EQ(prompts.of("notice")[0].text, "文件错误,查找输入框错误：GONE");

  struct Failure {
    const char* name;
    PageLoad load;
    bool body;
    std::string error;
  };
  // Both cases stop after load. For the missing body, PrimePage must meet findField's exception
  // before it calls initPage, which would otherwise be recorded as a second call.
  for (const Failure& f : std::vector<Failure>{{"not loaded in time", PageLoad::TimedOut, true, kPageNotLoaded},
                                               {"no body", PageLoad::Loaded, false, kPageWithoutBody}}) {
    ScriptedPage failing;
    failing.loadResult = f.load;
    failing.body = f.body;
    testing::FakePrompts none;
    EXPECT_EQ(PrimePage(failing, plan, &none), f.error) << f.name;
    EXPECT_EQ(failing.calls.size(), 1u) << f.name << ": nothing primed";
    EXPECT_TRUE(none.events.empty()) << f.name;
  }
}

} // namespace
} // namespace corvane::entryform
