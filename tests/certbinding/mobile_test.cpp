// The mobile QR-code login against the loopback fake of the service, on a scaled clock: the
// request schedule of the wait, the QR-code form's showing and the judging of the login.

#include "bindrig.h"

#include "forms/showewmnr.h"
#include "support/fakemobileservice.h"
#include "support/qtwidgetsapp.h"

#include <QTimer>

#include <map>
#include <system_error>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using mobilesign::MobileServiceState;
using testing::BindRig;
using testing::FakeMobileService;
using testing::ProjectValues;

const std::string kQRPath = "loginController/getQRCodeContent";
// The tid stands both inside the content address and in a field of its own. The tests expect the
// content to reach the form and the tid field to be kept as LoginTid.
const std::string kQRData = R"({"content":"https://qr.example.cn/l?tid=T-1","tid":"T-1"})";

// Joins the real MobileService to the loopback fake and replaces the two things that would make a
// test slow or inexact: the request thread and the QR-code form. The lambdas capture this, so a
// rig must stay where it was built.
struct MobileRig : BindRig {
  explicit MobileRig(const ProjectValues& values = {}, bool realThreads = false) : BindRig(values)
  {
    state = std::make_shared<MobileServiceState>();
    service = std::make_shared<mobilesign::MobileService>(
        state, [this](std::string_view line) { log.add(line); }, "PLAT", mobilesign::HttpTimeouts{1000ms, 2000ms});
    endpoint = std::make_shared<mobilesign::MobileEndpoint>(fake.BaseAddress(), "http://127.0.0.1:9/");
    services.mobileService = service;
    services.mobileEndpoint = endpoint;
    services.platformCode = "PLAT";
    services.startThread = [this, realThreads](std::function<void()> work) {
      // The wait sleeps five times in a cycle, so the count of sleeps gives the cycle: a request
      // started after 30 sleeps is recorded as cycle 6.
      threadCycles.push_back(sleeps / 5);
      if (realThreads)
        threads.emplace_back(std::move(work));
      else
        work(); // the request ends before the wait goes on: the schedule is exact
    };
    // Takes the place of the form: it records what would be shown, then delivers loginInfo as a
    // finished login would. With loginInfo unset it returns without a login, like a form that was
    // closed.
    services.showQRCodeForm = [this](int kind, const std::string& content, const std::string& prompt) {
      shown.push_back({kind, content, prompt});
      // The snapshot must be taken before loginInfo is written below, or the flag could not tell a
      // cleared state from a new login.
      const MobileServiceState::Values v = state->Snapshot();
      stateClearedWhenShown = v.ScanState.empty() && !v.LoginInfo;
      if (loginInfo)
        state->Update([this](MobileServiceState::Values& kept) { kept.LoginInfo = *loginInfo; });
    };
  }
  // Joins whatever the test has not joined itself. Destroying a joinable std::thread ends the
  // program, and the workers still use the members, which are destroyed only after this body.
  ~MobileRig()
  {
    for (std::thread& t : threads)
      t.join();
  }

  struct Showing {
    int kind;
    std::string content, prompt;
  };
  FakeMobileService fake;
  std::shared_ptr<MobileServiceState> state;
  std::shared_ptr<mobilesign::MobileService> service;
  std::shared_ptr<mobilesign::MobileEndpoint> endpoint;
  // The wait cycle in which each request was started, in order of starting.
  std::vector<int> threadCycles;
  // Filled only with realThreads; otherwise the work runs inside startThread and nothing needs
  // joining.
  std::vector<std::thread> threads;
  std::vector<Showing> shown;
  bool stateClearedWhenShown = false;
  std::optional<nlohmann::json> loginInfo; // what the QR-code form's poll delivers
};

// The figures hang together: 16 cycles of 5 sleeps make 80, and 80 sleeps of 200 ms make 16000 ms.
// Requests come six cycles apart, so after cycle 12 the next would fall on 18, past the end of the
// wait.
TEST(MobileBinding, RequestsAtCyclesZeroSixAndTwelveThenTheMessageAfterSixteen)
{
  MobileRig rig;
  // A default reply answers each request alike, so the series never gets its content and runs to
  // the end.
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("1", "", "busy")});
  EXPECT_EQ(rig.run(8), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.threadCycles, (std::vector<int>{0, 6, 12}));
  EXPECT_EQ(rig.fake.Hits(kQRPath), 3u);
  EXPECT_EQ(rig.sleeps, 80);
  EXPECT_EQ(rig.sleptMs, 16000);
  // One round of events per cycle and one per sleep make 6 in each cycle, with one more besides,
  // so at least 97 in all.
  EXPECT_GE(rig.prompts.pumps, 16 * 6 + 1) << "events are processed in every cycle and step";
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{BindingText::kQRConnectFailed, "错误", PromptIcon::Error}}));
  EXPECT_TRUE(rig.shown.empty());
  for (const auto& request : rig.fake.Requests()) {
    EXPECT_EQ(request.fields.count("platformCode"), 1u);
    EXPECT_EQ(request.fields.find("platformCode")->second, "PLAT");
  }
}

// The scripted busy reply is used up by the first request, and the default then answers the second
// one at cycle 6.
TEST(MobileBinding, TheSecondRequestAnswersAndTheFormShowsItsCode)
{
  MobileRig rig;
  rig.fake.Script(kQRPath, {200, FakeMobileService::Envelope("1", "", "busy")});
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData)});
  // Leaves the traces of an earlier login in the state. If they survived until the form opened, an
  // old login could be taken for the new one.
  rig.state->Update([](MobileServiceState::Values& v) {
    v.ScanState = "01";
    v.LoginInfo = nlohmann::json{{"legalName", "an earlier login"}};
  });
  rig.loginInfo = nlohmann::json{{"legalName", "康达医疗"}, {"loginUserType", "02"}, {"unifiedTransactionCode", "U-9"}};
  EXPECT_EQ(rig.run(8), BindingOutcome::Passed);
  EXPECT_EQ(rig.threadCycles, (std::vector<int>{0, 6}));
  // The content arrives after 30 sleeps, and cycle 6 still finishes its own 5, which gives 35 and
  // not 30.
  EXPECT_EQ(rig.sleeps, 35) << "the wait stops after the cycle in which the content arrived";
  EXPECT_EQ(rig.fake.Hits(kQRPath), 2u);
  ASSERT_EQ(rig.shown.size(), 1u);
  // The form has its own numbering: binding kind 8 opens it with kind 11.
  EXPECT_EQ(rig.shown[0].kind, 11);
  EXPECT_EQ(rig.shown[0].content, "https://qr.example.cn/l?tid=T-1");
  EXPECT_EQ(rig.shown[0].prompt, "请扫描二维码完成登录！");
  EXPECT_TRUE(rig.stateClearedWhenShown) << "ScanState and LoginInfo are cleared before the showing";
  EXPECT_TRUE(rig.prompts.of("message").empty());
  EXPECT_EQ(rig.certcode, "U-9");
  // LoginInfo stays for the export.
  ASSERT_TRUE(rig.state->Snapshot().LoginInfo);
  EXPECT_EQ(rig.state->Snapshot().LoginInfo->at("unifiedTransactionCode"), "U-9");
  // The tid has to outlive the request, because the form asks for the login information with it.
  EXPECT_EQ(rig.state->Snapshot().LoginTid, "T-1");
}

// The user type picks the code that serves as the id, and the name or that id then decides. Each
// row gets a new rig, so no state passes from one login to the next.
TEST(MobileBinding, TheLoginIsJudgedByUserTypeNameAndId)
{
  const std::string mismatchHead = "您所使用的数字证书编号为：";
  const std::string mismatchTail = "与下载本招标文件的证书编号不一致,不能打开此文件！";
  struct Row {
    const char* name;
    nlohmann::json info;
    const char* gysmc;
    const char* gysKeyid;
    bool passed;
    const char* certcode;
  };
  // Both codes are present and differ, so a pick of the wrong one shows in certcode. The other
  // logins are copies of this one with one or two fields changed.
  const nlohmann::json personal = {{"loginUserType", "01"},          {"personalTransactionCode", "P-1"},
                                   {"unifiedTransactionCode", "U-1"}, {"legalName", "别家"},
                                   {"accessToken", "tok-secret"}};
  nlohmann::json unified = personal;
  unified["loginUserType"] = "02";
  nlohmann::json other = personal;
  other["loginUserType"] = "03";
  nlohmann::json untyped = personal;
  untyped.erase("loginUserType");
  // Built on type 03, which yields no code, so this login can pass only through its name.
  nlohmann::json named = other;
  named["legalName"] = "康达医疗";
  nlohmann::json nameless = personal;
  nameless["legalName"] = "";
  // Here the code is a JSON number and not a string. It must be compared and reported as the text
  // 91410100.
  nlohmann::json numeric = unified;
  numeric["unifiedTransactionCode"] = 91410100;
  const Row rows[] = {
      {"01 takes the personal code", personal, "康达医疗", " P-1 ", true, "P-1"},
      {"02 takes the unified code", unified, "康达医疗", "U-1", true, "U-1"},
      {"02 against the personal code", unified, "康达医疗", "P-1", false, "U-1"},
      {"another type has no code", other, "康达医疗", "P-1", false, ""},
      {"no type has no code", untyped, "康达医疗", "P-1", false, ""},
      {"another type passes by name", named, "康达医疗", "P-1", true, ""},
      {"another type passes when the tender names no id", other, "康达医疗", "", true, ""},
      {"an empty name does not match an empty GYSMC", nameless, "", "X-9", false, "P-1"},
      {"a number's digits are its text", numeric, "康达医疗", "91410100", true, "91410100"},
      {"a LoginInfo that is not an object has no values", nlohmann::json::array({1}), "康达医疗", "P-1", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProjectValues values;
    values.gysmc = row.gysmc;
    values.gysKeyid = row.gysKeyid;
    MobileRig rig(values);
    rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData)});
    rig.loginInfo = row.info;
    EXPECT_EQ(rig.run(8), row.passed ? BindingOutcome::Passed : BindingOutcome::CloseWindow);
    // The code is reported for refused logins too: type 02 against P-1 ends in CloseWindow, yet
    // certcode holds U-1.
    EXPECT_EQ(rig.certcode, row.certcode);
    if (row.passed) {
      EXPECT_TRUE(rig.prompts.of("message").empty());
    } else {
      // The message carries the code that was read. Where the type gives none, head and tail
      // simply meet.
      EXPECT_EQ(rig.boxes(),
                (std::vector<BindRig::Box>{{mismatchHead + row.certcode + mismatchTail, "", PromptIcon::None}}));
    }
    // The login information contains the access token, which must not reach the log whether the
    // login passes or not.
    EXPECT_FALSE(rig.log.mentions("tok-secret"));
  }
}

// loginInfo stays unset, so the form returns with nothing in the state. That has a message of its
// own and is not reported as a mismatch.
TEST(MobileBinding, NoLoginInformationAfterTheForm)
{
  MobileRig rig;
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData)});
  EXPECT_EQ(rig.run(8), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.shown.size(), 1u);
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{"扫描登录出错！！未成功获得用户信息！", "错误", PromptIcon::Error}}));
}

// An exception from the form must not leave the binding; it becomes a message and CloseWindow.
TEST(MobileBinding, AnErrorInsideShowsTheLoginFailure)
{
  MobileRig rig;
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData)});
  rig.services.showQRCodeForm = [](int, const std::string&, const std::string&) {
    throw std::runtime_error("the form broke");
  };
  EXPECT_EQ(rig.run(8), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{"登录证书失败！", "错误", PromptIcon::None}}));
}

TEST(MobileBinding, NoThreadForTheRequestEndsItsSeries)
{
  MobileRig rig;
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData)});
  std::function<void()> kept;
  // Fails the way std::thread does when the system has no thread to give. The work is moved out
  // before the throw, so that the test can still run it later.
  rig.services.startThread = [&kept](std::function<void()> work) {
    kept = std::move(work);
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_EQ(rig.run(8), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{"登录证书失败！", "错误", PromptIcon::None}}));
  // Had the thread started after all, its answer would belong to an ended series.
  ASSERT_TRUE(kept);
  kept();
  // The late work does send its request, but LoginQRDone stays false because the series it belongs
  // to is over.
  EXPECT_EQ(rig.fake.Hits(kQRPath), 1u);
  EXPECT_FALSE(rig.state->Snapshot().LoginQRDone);
}

TEST(MobileBinding, ALateReplyChangesNothing)
{
  // Every reply takes far longer than the whole wait; the replies arrive after it gave up.
  MobileRig rig({}, /*realThreads=*/true);
  rig.realSleep = 1ms;
  // 700 ms lies below both timeouts the rig gives, so the replies really arrive and are not cut
  // off. The whole wait must be over before the first of them comes, or the form would open
  // instead of the message.
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData), 700ms});
  EXPECT_EQ(rig.run(8), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.threadCycles, (std::vector<int>{0, 6, 12}));
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{BindingText::kQRConnectFailed, "错误", PromptIcon::Error}}));
  // Joined here and not left to the destructor, so that the checks below see the state after the
  // last reply has been handled.
  for (std::thread& t : rig.threads)
    t.join();
  // The destructor joins what is still listed, and joining a thread a second time throws.
  rig.threads.clear();
  EXPECT_EQ(rig.fake.Hits(kQRPath), 3u);
  const MobileServiceState::Values after = rig.state->Snapshot();
  EXPECT_FALSE(after.LoginQRDone);
  EXPECT_TRUE(after.LoginQRContent.empty());
  EXPECT_TRUE(after.LoginTid.empty());
  EXPECT_FALSE(after.LoginQRData);
  EXPECT_TRUE(rig.shown.empty());
}

// The plain rig sets up neither service nor endpoint; the user sees the same message as after a
// wait without an answer.
TEST(MobileBinding, NoServiceCountsAsUnreachable)
{
  BindRig rig;
  EXPECT_EQ(rig.run(8), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{BindingText::kQRConnectFailed, "错误", PromptIcon::Error}}));
}

// Runs the binding with the real form, which polls the fake for the scan and then for the login
// information, so the form and the check are tested together through the shared state.
TEST(MobileBinding, TheRealQRCodeFormCompletesALogin)
{
  MobileRig rig;
  rig.fake.SetDefault(kQRPath, {200, FakeMobileService::Envelope("0", kQRData)});
  rig.fake.SetDefault("loginController/getQRCodeIsScaned",
                      {200, FakeMobileService::Envelope("0", R"({"isScaned":"01"})")});
  rig.fake.SetDefault("loginController/getQRCodeLoginInfo",
                      {200, FakeMobileService::Envelope(
                                "0", R"({"accessToken":"tok-secret","legalName":"康达医疗","loginUserType":"01",)"
                                     R"("personalTransactionCode":"P-77"})")});
  TfrmShowEwmnr form{rig.service, rig.endpoint, &rig.prompts, [&rig](std::string_view line) { rig.log.add(line); },
                     ShowEwmnrTiming{100ms, 2ms}};
  bool timedOut = false;
  // Ends the form if its polling never completes, so that a broken login fails the test through
  // timedOut instead of hanging it.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &form, [&] {
    timedOut = true;
    form.done(QDialog::Rejected);
  });
  rig.services.showQRCodeForm = [&](int kind, const std::string& content, const std::string& prompt) {
    // Started only when the form opens, so the wait for the QR code does not use up the ten
    // seconds.
    guard.start(10000);
    ShowQRCodeForm(form, kind, content, prompt);
  };
  EXPECT_EQ(rig.run(8), BindingOutcome::Passed);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(form.FYWBZ, 11);
  EXPECT_EQ(form.FEwmnr, "https://qr.example.cn/l?tid=T-1");
  EXPECT_EQ(form.Prompt(), QStringLiteral("请扫描二维码完成登录！"));
  // User type 01 selects the personal code, which here has come all the way from the fake's reply
  // through the form and the state.
  EXPECT_EQ(rig.certcode, "P-77");
  // The form asked about the tid the login QR request kept.
  bool askedForTid = false;
  for (const auto& request : rig.fake.Requests())
    askedForTid = askedForTid || (request.path == "loginController/getQRCodeLoginInfo" &&
                                  request.fields.count("tId") == 1 && request.fields.find("tId")->second == "T-1");
  EXPECT_TRUE(askedForTid);
  EXPECT_FALSE(rig.log.mentions("tok-secret"));
}

} // namespace
} // namespace corvane
