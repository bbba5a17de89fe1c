// The browser control on Qt WebEngine: the field rule, priming a page, the script call's
// argument kept whole, the real page head's check with its alert caught, nothing reaching the
// network or files, and a page that never loads.

#include "platform/web/webengine.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/constfiles.h"
#include "entryform/htmlpage.h"
#include "app/entryformview/gridview.h"
#include "core/process.h"
#include "entryform/formplan.h"
#include "model/project.h"
#include "support/fakeprompts.h"
#include "support/sampletender.h"
#include "support/testdirs.h"

#include <filesystem>

namespace corvane::web {
namespace {

using namespace std::chrono_literals;

// Lets the browser's asynchronous work go on for the given time by running a nested event loop.
void Pump(std::chrono::milliseconds time)
{
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(time.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

// The charset declaration makes the browser decode the UTF-8 Chinese text of the tests correctly.
std::string Page(const std::string& body) { return "<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>"; }

// A name is looked up without regard to letter case, the first match wins, and INPUT, SELECT and
// TEXTAREA elements count as fields. Writing is narrower than reading: setInputValue changes an
// INPUT and refuses the other two.
TEST(WebEnginePage, FieldRule)
{
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  ASSERT_EQ(page.load(Page("<p><input name=\"dj\" value=\"1\"><input name=\"DJ\" value=\"2\">"
                           "<select name=\"sel\"><option value=\"a\" selected>a</option></select>"
                           "<textarea name=\"memo\">m</textarea><div name=\"div\"></div><span>价</span>"
                           "<input name=\"null\" value=\"n\"></p>")),
            PageLoad::Loaded);
  struct Case {
    const char* name;
    std::optional<HtmlField> field;
  };
  // "Dj" fits both inputs and must give the first one's value, "1"; the div has a name but is no
  // field.
  const std::vector<Case> cases = {{"Dj", HtmlField{"INPUT", "1"}},
                                   {"SEL", HtmlField{"SELECT", "a"}},
                                   {"memo", HtmlField{"TEXTAREA", "m"}},
                                   {"div", std::nullopt},
                                   {"none", std::nullopt}};
  for (const Case& c : cases) {
    const std::optional<HtmlField> f = page.findField(c.name);
    // This must be an ASSERT: once both sides agree, a found field implies an expected one, and
    // c.field can be dereferenced below.
    ASSERT_EQ(f.has_value(), c.field.has_value()) << c.name;
    if (f) {
      EXPECT_EQ(f->tag, c.field->tag) << c.name;
      EXPECT_EQ(f->value, c.field->value) << c.name;
    }
  }
  // Names and values reach the page as they are, even when they look like placeholders.
  EXPECT_EQ(page.findField("%3"), std::nullopt);
  // The page has a field named "null" but none named "%3", so a mix-up of the name with the value
  // would show in the next check.
  EXPECT_FALSE(page.setInputValue("%3", "null"));
  EXPECT_EQ(page.findField("null")->value, "n");
  // Written as "DJ" and read back as "dj": both spellings must reach the same first input.
  EXPECT_TRUE(page.setInputValue("DJ", "中文'\"\\\n%1%3"));
  EXPECT_EQ(page.findField("dj")->value, "中文'\"\\%1%3"); // an input's value has no line breaks
  EXPECT_FALSE(page.setInputValue("sel", "b"));
  EXPECT_FALSE(page.setInputValue("memo", "x"));
  EXPECT_EQ(page.findField("sel")->value, "a");
  EXPECT_EQ(page.findField("memo")->value, "m");
  EXPECT_NE(page.bodyHtml().find("<span>价</span>"), std::string::npos);
}

// Priming writes plan values into inputs, strips the table's width and reports names the page
// lacks as notices. Such a missing name is no failure: PrimePage still returns an empty string.
TEST(WebEnginePage, PrimesASavedPage)
{
  entryform::HtmlPagePlan plan;
  plan.page = entryform::EntryPageText("<html><head><meta charset=\"utf-8\"></head><body>",
                                       "<table width=\"600\"><tr><td><input name=\"dj\"><input name=\"dj\">"
                                       "<select name=\"bz\"><option>x</option></select><textarea name=\"sm\"></textarea>"
                                       "</td></tr></table>");
  plan.jsonstr = "[{}]";
  // DJ fits an input and is written. BZ and SM name a select and a textarea, which are found but
  // left as they are, without a notice. GONE and MISS match nothing and give one notice each, in
  // this order.
  plan.values = {{"DJ", "12.5"}, {"BZ", "y"}, {"SM", "z"}, {"GONE", "1"}, {"MISS", "2"}};
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  EXPECT_EQ(entryform::PrimePage(page, plan, &prompts), "");
  EXPECT_EQ(page.findField("dj")->value, "12.5");
  const std::string body = page.bodyHtml();
  EXPECT_EQ(body.find("width="), std::string::npos);
  // The second input of the name keeps its empty value.
  std::vector<std::string> notices;
  for (const auto& e : prompts.of("notice"))
    notices.push_back(e.text);
  EXPECT_EQ(notices, (std::vector<std::string>{"文件错误,查找输入框错误：GONE", "文件错误,查找输入框错误：MISS"}));
  EXPECT_EQ(page.findField("bz")->value, "x");
  EXPECT_EQ(page.findField("sm")->value, "");
  // Calling a function the page does not define yields no value, which differs from a function
  // that returns something.
  EXPECT_EQ(page.callFunction("nothingSuch", ""), std::nullopt);
}

// The argument gathers what could end a script string early: both quotes, a backslash, line
// breaks, a closing script tag, and U+2028 and U+2029 as their UTF-8 bytes. The function returns
// its argument, and callFunction hands results back as JSON, hence the comparison with dump().
TEST(WebEnginePage, ScriptArgumentArrivesWhole)
{
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  ASSERT_EQ(page.load(Page("<script>function initPage(a) { window.got = a; return a; }</script>")), PageLoad::Loaded);
  const std::string argument = "[{\"ZDSM\":\"单'价\\\"\\\\\"}]\n\r'\"\\</script><script>alert(1)</script>\xE2\x80\xA8\xE2\x80\xA9";
  const std::optional<std::string> result = page.callFunction("initPage", argument);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, nlohmann::json(argument).dump());
  // The argument contains a script that calls alert; no recorded prompt means it stayed text and
  // did not run.
  EXPECT_TRUE(prompts.events.empty());
}

// The column description sets CD to 4. The two-character value passes and the four-character one
// is refused, so the check is not simply "at most four characters".
TEST(WebEnginePage, RealHeadChecksTheFormAndItsAlertIsCaught)
{
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  ASSERT_EQ(page.load(entryform::EntryPageText(JSFiles(), "<input name=\"C01\" id=\"C01\">")), PageLoad::Loaded);
  EXPECT_EQ(page.callFunction("initPage", "[{\"COLUMN\":{\"ZDMC\":\"C01\",\"SJLX\":\"C\",\"CD\":\"4\",\"XSW\":\"0\","
                                          "\"ZDSM\":\"名称\"}}]"),
            "true");
  ASSERT_TRUE(page.setInputValue("C01", "名称"));
  EXPECT_EQ(page.callFunction("checkForm", ""), "true");
  ASSERT_TRUE(page.setInputValue("C01", "超长名称"));
  EXPECT_EQ(page.callFunction("checkForm", ""), "false");
  // The page's alert must arrive as exactly one message in the prompts; the earlier passing check
  // adds none.
  ASSERT_EQ(prompts.of("message").size(), 1u);
  EXPECT_NE(prompts.of("message")[0].text.find("超过最大长度"), std::string::npos) << prompts.of("message")[0].text;
}

// A local server counts the requests it gets. One direct probe brings the count to 1, then the
// page tries pictures, a stylesheet, script requests, links, a form and a change of location, and
// the count must still be 1.
TEST(WebEnginePage, NothingLeavesThePage)
{
  httplib::Server server;
  // Atomic because the handler runs on the server's threads while the test reads the count on its
  // own.
  std::atomic<int> requests{0};
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("<html><body>remote</body></html>", "text/html");
  });
  // Binding before the thread starts makes the port known here, and the wait below keeps the probe
  // from arriving before the server listens.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running())
    std::this_thread::sleep_for(1ms);
  // The server answers when asked directly.
  {
    httplib::Client probe("127.0.0.1", port);
    ASSERT_TRUE(probe.Get("/probe"));
    ASSERT_EQ(requests.load(), 1);
  }

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  // Taken before the load, so the difference checked later counts only requests blocked since
  // then.
  const int blockedBefore = page.blockedRequests();
  // Each script attempt has its own try block, so one that throws does not keep the following ones
  // from running. The data: picture carries its bytes inline and needs no network.
  ASSERT_EQ(page.load(Page("<img src=\"https://127.0.0.1:" + std::to_string(port) + "/tls.png\"><img src=\"" + base + "/img.png\"><link rel=\"stylesheet\" href=\"" + base +
                           "/a.css\"><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"
                           "<a id=\"f\" href=\"file:///etc/hostname\">f</a><a id=\"h\" href=\"" + base +
                           "/away\">h</a><form id=\"p\" method=\"post\" action=\"" + base + "/post\"></form>"
                           "<script>"
                           "try { fetch('" + base + "/fetch').catch(function(){}); } catch (e) {}"
                           "try { var x = new XMLHttpRequest(); x.open('GET', '" + base + "/xhr'); x.send(); } catch (e) {}"
                           "try { new WebSocket('ws://127.0.0.1:" + std::to_string(port) + "/ws'); } catch (e) {}"
                           "try { navigator.sendBeacon('" + base + "/beacon', 'price'); } catch (e) {}"
                           "</script>")),
            PageLoad::Loaded);
  const QUrl ours = page.page()->url();
  EXPECT_EQ(page.callFunction("eval", "window.open('" + base + "/popup') === null"), "true");
  page.callFunction("eval", "document.getElementById('f').click();");
  // Navigation starts after the script call has returned, so each attempt gets time to take effect
  // before the next one could replace it.
  Pump(300ms);
  page.callFunction("eval", "document.getElementById('h').click();");
  Pump(300ms);
  page.callFunction("eval", "document.getElementById('p').submit();");
  Pump(300ms);
  page.callFunction("eval", "location.href = '" + base + "/moved';");
  Pump(800ms);

  EXPECT_EQ(requests.load(), 1) << "a request reached the server";
  EXPECT_GE(page.blockedRequests() - blockedBefore, 1); // the https picture, which no mixed-content rule stops
  EXPECT_EQ(page.page()->url(), ours);
  EXPECT_EQ(page.findField("none"), std::nullopt); // still our page, with its body
  EXPECT_EQ(page.refusedWindows(), 0); // no window was even asked for
  // The thread sits in listen_after_bind until the server is stopped; joining first would wait
  // forever.
  server.stop();
  thread.join();
}

// An endless script keeps the page from finishing its load. With the default limits load must give
// up after about ten seconds, not early and not much later.
TEST(WebEnginePage, APageThatNeverLoadsFailsAfterItsLimit)
{
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(page.load(Page("<script>for (;;) {}</script>")), PageLoad::TimedOut);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 9900ms);
  EXPECT_LT(took, 20s);
  entryform::HtmlPagePlan plan;
  plan.page = Page("<script>for (;;) {}</script>");
  // Limits of 500 ms spare the test a second long wait; here the timeout must come out of
  // PrimePage as its own error text.
  WebEnginePage second(&prompts, nullptr, PageLimits{std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
  EXPECT_EQ(entryform::PrimePage(second, plan, &prompts), entryform::kPageNotLoaded);
}


TEST(WebEnginePage, TheSamplePageIsPrimedWithTheRealHead)
{
  corvane::testing::TempDir folder;
  ASSERT_TRUE(corvane::testing::MakeSampleTender(folder.path()));
  const model::XMLPROJECT project = model::LoadPROJECT(folder.path() / "HNZC2026-0158.xml");
  model::XMLDIRECTORY section;
  // If the sample had no d16, section would stay default-constructed; at(0) below then throws on
  // an empty plan instead of reading past its end.
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    if (d.ID() == "d16")
      section = d;
  const entryform::FormPlan plan = entryform::BuildFormPlan(project, section, "pkg01", folder.path());
  ASSERT_TRUE(plan.blocks.at(0).table.html);
  testing::FakePrompts prompts;
  WebEnginePage page(&prompts);
  EXPECT_EQ(entryform::PrimePage(page, *plan.blocks[0].table.html, &prompts), "");
  // The message after the stream operator is evaluated only when the expectation fails, that is
  // when there is an event, so front() is not called on an empty list.
  EXPECT_TRUE(prompts.events.empty()) << prompts.events.front().text;
  EXPECT_EQ(page.findField("C01")->value, "迈瑞");
  EXPECT_EQ(page.findField("C02")->value, "95.5");
  // initPage empties the selects; the saved value is not written into a SELECT.
  EXPECT_EQ(page.findField("C03")->value, "");
  EXPECT_EQ(page.findField("C04")->value, "无偏离");
  EXPECT_EQ(page.callFunction("checkForm", ""), "true");
}

// The page head and its scripts are inside the program: a copy of it, away from the source and
// build trees, primes the sample page.
TEST(WebEnginePage, ACopiedProgramPrimesThePage)
{
  // The copy inherits this variable from the process that starts it, and skipping here keeps a
  // copy from copying and starting itself again.
  if (std::getenv("CORVANE_WEB_COPY") != nullptr)
    GTEST_SKIP() << "the copy itself";
  corvane::testing::TempDir away;
  const std::filesystem::path copy = away.path() / "web_tests";
  // The link in /proc leads to the running executable, and copy_file follows it, so the copy holds
  // the program itself.
  std::filesystem::copy_file("/proc/self/exe", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  ::setenv("CORVANE_WEB_COPY", "1", 1);
  RunOptions options;
  options.timeLimit = std::chrono::seconds(90);
  const RunResult r = RunProgram(copy, {"--gtest_filter=WebEnginePage.TheSamplePageIsPrimedWithTheRealHead"}, options);
  ::unsetenv("CORVANE_WEB_COPY");
  EXPECT_TRUE(r.started) << r.error;
  // The copy runs only the sample-page test, and its exit code is nonzero when an expectation
  // there fails.
  EXPECT_EQ(r.exitCode, 0);
}

// The entry form's table body shows the page in the browser control, primed.
TEST(WebEnginePage, TheEntryFormShowsTheSamplePage)
{
  corvane::testing::TempDir folder;
  ASSERT_TRUE(corvane::testing::MakeSampleTender(folder.path()));
  const model::XMLPROJECT project = model::LoadPROJECT(folder.path() / "HNZC2026-0158.xml");
  model::XMLDIRECTORY section;
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    if (d.ID() == "d16")
      section = d;
  entryform::FormState state;
  state.plan = entryform::BuildFormPlan(project, section, "pkg01", folder.path());
  state.Fill(state.plan);
  testing::FakePrompts prompts;
  // Declared after state and prompts, so the parent widget is destroyed before them.
  QWidget parent;
  QWidget* body = entryformview::MakeTableBody(&parent, state, 0, entryformview::TableViewOptions{&prompts, 1000, false});
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->objectName(), "htmlPage");
  EXPECT_TRUE(state.tables.pageErrors.empty());
  // An ASSERT because operator[] on the next line would add an empty entry for a missing key, and
  // that would then be dereferenced.
  ASSERT_EQ(state.tables.pages.count(0), 1u);
  EXPECT_EQ(state.tables.pages[0]->findField("C01")->value, "迈瑞");
}

} // namespace
} // namespace corvane::web

// The scheme is registered before the application object, as the program does.
int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has parsed the flags by now, so a request for the list is known before Qt is
  // set up.
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS(); // listing needs no browser
  corvane::web::RegisterPageScheme();
  // Like the scheme, this has an effect only when set before the application object is
  // constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
