/*
 * Drives MobileService against a scripted HTTP service and checks what goes out on the wire, what
 * is kept in the shared MobileServiceState and what is logged. A test usually scripts a reply for
 * a path, makes one request and then reads the outcome from the state's Done flag and Snapshot.
 * The state also links the requests: the encryption QR code needs the login information and the
 * encryption information needs EncTid, so tests put these in with Update first. A new Client per
 * case keeps values and log lines apart, while the fake service is shared within a test. The base
 * address switch and the settings file are tested without a service.
 */
#include "mobilesign/httprequestmanager.h"

#include "support/fakemobileservice.h"
#include "support/testdirs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane::mobilesign {
namespace {

using corvane::testing::FakeMobileService;
using ::testing::HasSubstr;
using ::testing::Not;
using Values = MobileServiceState::Values;
using namespace std::chrono_literals;

// Time limits short enough that a slow reply fails in a fraction of a second.
constexpr HttpTimeouts kTestTimeouts{500ms, 150ms};
// Three times the 150ms limit yet below the 500ms one, so a call that returns before 450ms was
// ended by the shorter limit.
constexpr auto kSlowerThanTimeout = 450ms;

// Collects log lines in memory. The mutex is needed because one test runs a request on a second
// thread. The sink holds a pointer to this object, which must therefore outlive the service using
// it and stay where it is.
class LogLines {
public:
  LogSink Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  // Hands out a copy made under the lock, so the caller can walk through it while new lines
  // arrive.
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Joined() const {
    std::string all;
    // Goes through Lines() and takes no lock itself: std::mutex is not recursive, so locking here
    // as well would deadlock.
    for (const auto& l : Lines())
      all += l + "\n";
    return all;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The order of the members matters. The service is built last, from the state and the log, and
// destroyed first, so its sink does not outlive the log it writes to.
struct Client {
  std::shared_ptr<MobileServiceState> state = std::make_shared<MobileServiceState>();
  LogLines log;
  MobileService service{state, log.Sink(), "PLAT-7", kTestTimeouts};
};

// Serves both as a scripted reply and as login information put into the state, from which
// GetEncQRCodeInfo takes the two transaction codes and the user type.
const char* kLoginInfoData =
    R"({"accessToken":"tok-SECRET","unifiedTransactionCode":"91410100MA","personalTransactionCode":"410105199001011234","certBelongType":"1","legalName":"张三","loginUserType":"02"})";

// One row per request: how to call it, what must reach the service, what a success keeps.
struct RequestRow {
  const char* name;
  std::string path;
  // Null when the request needs nothing beforehand; the state is then left as constructed.
  std::function<void(Values&)> prepare; // state the request needs before it posts
  std::function<void(MobileService&, const std::string& base)> call;
  std::multimap<std::string, std::string> fields;
  // Checked beside the parsed fields because a multimap hides the order and the escaping of the
  // form.
  std::string rawBody;  // the body exactly as form-encoded
  std::string dataJson; // data of a successful reply
  std::function<void(const Values&)> expectKept;
  MobileRequest request;
};

std::vector<RequestRow> RequestRows() {
  // Picked to exercise the form encoding: the blank becomes +, & becomes %26, = becomes %3D and 中
  // its three UTF-8 bytes %E4%B8%AD. An & sent as it stands would split the field in two.
  const std::string tid = "T 1&2=中";
  const std::string tidBody = "tId=T+1%262%3D%E4%B8%AD";
  // In the GetEncInfo row the state holds EncTid "ENC-7" while the argument is another tid. The
  // body must carry the argument; the stored value merely has to be present for the request to go
  // out.
  return {
      {"GetLoginQRCode", "loginController/getQRCodeContent", nullptr,
       [](MobileService& s, const std::string& base) { s.GetLoginQRCode(base, "A B&C中"); },
       {{"platformCode", "A B&C中"}}, "platformCode=A+B%26C%E4%B8%AD",
       R"({"content":"qr://login/42","tid":"TID-42"})",
       [](const Values& v) {
         EXPECT_EQ(v.LoginQRContent, "qr://login/42");
         EXPECT_EQ(v.LoginTid, "TID-42");
         // ASSERT leaves just this lambda, which is enough to keep the next line from reading an
         // empty optional.
         ASSERT_TRUE(v.LoginQRData);
         EXPECT_EQ(v.LoginQRData->at("tid"), "TID-42");
       },
       MobileRequest::LoginQRCode},
      {"GetQRCodeIsScanned", "loginController/getQRCodeIsScaned", nullptr,
       [tid](MobileService& s, const std::string& base) { s.GetQRCodeIsScanned(base, tid); },
       {{"tId", tid}}, tidBody, R"({"isScaned":"01"})",
       [](const Values& v) { EXPECT_EQ(v.ScanState, "01"); }, MobileRequest::QRCodeIsScanned},
      {"GetLoginInfo", "loginController/getQRCodeLoginInfo", nullptr,
       [tid](MobileService& s, const std::string& base) { s.GetLoginInfo(base, tid); },
       {{"tId", tid}}, tidBody, kLoginInfoData,
       [](const Values& v) {
         ASSERT_TRUE(v.LoginInfo);
         EXPECT_EQ(v.LoginInfo->at("legalName"), "张三");
         // The state keeps the token in clear; masking applies to the log.
         EXPECT_EQ(v.LoginInfo->at("accessToken"), "tok-SECRET");
       },
       MobileRequest::LoginInfo},
      {"GetEncQRCodeInfo", "encryptionController/getEncryptionQRCodeContent",
       [](Values& v) { v.LoginInfo = nlohmann::json::parse(kLoginInfoData); },
       [](MobileService& s, const std::string& base) { s.GetEncQRCodeInfo(base, "P1"); },
       {{"platformCode", "P1"},
        {"unifiedTransactionCode", "91410100MA"},
        {"personalTransactionCode", "410105199001011234"},
        {"userType", "02"}},
       "platformCode=P1&unifiedTransactionCode=91410100MA&personalTransactionCode="
       "410105199001011234&userType=02",
       R"({"content":"qr://enc/7","tid":"ENC-7"})",
       [](const Values& v) {
         EXPECT_EQ(v.EncQRContent, "qr://enc/7");
         EXPECT_EQ(v.EncTid, "ENC-7");
       },
       MobileRequest::EncQRCodeInfo},
      {"GetEncInfo", "encryptionController/getEncSignInfo", [](Values& v) { v.EncTid = "ENC-7"; },
       [tid](MobileService& s, const std::string& base) { s.GetEncInfo(base, tid); },
       {{"tId", tid}}, tidBody, R"({"encPubCert":"MIIB","caOrgType":"3","encCertSn":"0A1B"})",
       [](const Values& v) {
         EXPECT_EQ(v.EncPubCert, "MIIB");
         EXPECT_EQ(v.EncCaOrgType, "3");
         EXPECT_EQ(v.EncCertSn, "0A1B");
         ASSERT_TRUE(v.EncInfoData);
       },
       MobileRequest::EncInfo},
      {"GetSignValue", "sweepcodeSignController/getSignatureValue", nullptr,
       [tid](MobileService& s, const std::string& base) { s.GetSignValue(base, tid); },
       {{"tId", tid}}, tidBody, R"({"pubCert":"SIGNCERT"})",
       [](const Values& v) { EXPECT_EQ(v.SignPubCert, "SIGNCERT"); }, MobileRequest::SignValue},
  };
}

// Replaces just the double quotes, enough to make JSON unreadable until the entities are decoded:
// {"a":1} becomes {&quot;a&quot;:1}.
std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// Crosses six requests with six replies. What is sent must be the same whatever comes back, so the
// wire checks are common to the scenarios and only the outcome checks branch.
TEST(MobileServiceRequests, WireContractAndReplyOutcomes) {
  struct Scenario {
    const char* name;
    std::function<FakeMobileService::Reply(const RequestRow&)> reply;
    bool done;
    const char* logged; // a text that must appear in the log
  };
  // The status 500 reply carries a good envelope with returnCode 0, so the status alone makes it
  // fail. The text that is not JSON still logs its status text, and the slow reply its URL, which
  // is logged although no answer arrives in time.
  const std::vector<Scenario> scenarios = {
      {"success", [](const RequestRow& r) { return FakeMobileService::Reply{200, FakeMobileService::Envelope("0", r.dataJson)}; },
       true, "StatusCode:200"},
      {"returnCode not 0", [](const RequestRow& r) { return FakeMobileService::Reply{200, FakeMobileService::Envelope("1", r.dataJson, "二维码已过期")}; },
       false, "二维码已过期"},
      {"status 500", [](const RequestRow& r) { return FakeMobileService::Reply{500, FakeMobileService::Envelope("0", r.dataJson)}; },
       false, "StatusCode:500"},
      {"not JSON", [](const RequestRow&) { return FakeMobileService::Reply{200, "<html>busy</html>"}; },
       false, "StatusText:OK"},
      {"entity-encoded JSON", [](const RequestRow& r) { return FakeMobileService::Reply{200, HtmlEscaped(FakeMobileService::Envelope("0", r.dataJson))}; },
       true, "StatusCode:200"},
      {"slower than the time-out", [](const RequestRow& r) { return FakeMobileService::Reply{200, FakeMobileService::Envelope("0", r.dataJson), kSlowerThanTimeout}; },
       false, "URL:"},
  };
  FakeMobileService fake;
  for (const RequestRow& row : RequestRows()) {
    for (const Scenario& sc : scenarios) {
      SCOPED_TRACE(std::string(row.name) + " / " + sc.name);
      Client client;
      if (row.prepare)
        client.state->Update(row.prepare);
      // Taken after prepare, so that a failed request is compared with the state it started from
      // and not with an empty one.
      const Values before = client.state->Snapshot();
      fake.Script(row.path, sc.reply(row));
      // The fake keeps its requests across the cases. Comparing with seen + 1 shows that this call
      // posted exactly once, without a retry after a failure.
      const std::size_t seen = fake.Requests().size();

      const auto started = std::chrono::steady_clock::now();
      row.call(client.service, fake.BaseAddress());
      const auto took = std::chrono::steady_clock::now() - started;

      const auto requests = fake.Requests();
      ASSERT_EQ(requests.size(), seen + 1);
      const auto& got = requests.back();
      EXPECT_EQ(got.method, "POST");
      // The fields travel in the body; the target still ends in a bare question mark with nothing
      // after it.
      EXPECT_EQ(got.target, "/" + row.path + "?");
      EXPECT_EQ(got.headers.at("Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(got.headers.at("Accept-Charset"), "utf-8");
      EXPECT_EQ(got.headers.at("Accept-Encoding"), "65001");
      EXPECT_EQ(got.headers.at("Accept-Language"), "zh-CN");
      EXPECT_EQ(got.body, row.rawBody);
      EXPECT_EQ(got.fields, row.fields);

      const Values after = client.state->Snapshot();
      EXPECT_EQ(client.state->Done(row.request), sc.done);
      if (sc.done) {
        row.expectKept(after);
      } else {
        // A failed reply must leave earlier values alone, even where its data was readable, as in
        // the returnCode 1 and status 500 scenarios.
        EXPECT_EQ(after.LoginQRContent, before.LoginQRContent);
        EXPECT_EQ(after.LoginTid, before.LoginTid);
        EXPECT_EQ(after.ScanState, before.ScanState);
        EXPECT_EQ(after.LoginInfo, before.LoginInfo);
        EXPECT_EQ(after.EncQRContent, before.EncQRContent);
        EXPECT_EQ(after.EncTid, before.EncTid);
        EXPECT_EQ(after.EncInfoData, before.EncInfoData);
        EXPECT_EQ(after.EncPubCert, before.EncPubCert);
        EXPECT_EQ(after.SignPubCert, before.SignPubCert);
      }
      EXPECT_THAT(client.log.Joined(), HasSubstr(sc.logged));
      if (std::string(sc.name) == "slower than the time-out") {
        // Returning before the reply was due proves that the limit ended the call; a failure
        // noticed after the full wait would not pass.
        EXPECT_LT(took, kSlowerThanTimeout);
      }
    }
  }
}

// The reply rules on one request: what counts as success and what is kept.
TEST(MobileServiceRequests, ReplyJudgement) {
  struct Case {
    const char* name;
    FakeMobileService::Reply reply;
    bool done;
    std::string scanState;
  };
  // returnCode must be the number 0 or exactly the text "0": "00" and " 0" fail, so it is not
  // converted to a number first. Missing data still counts as done, but a value of the wrong type
  // fails the whole reply. In the last row &#34; and &#x22; are both quotes and &#x31; is the
  // digit 1, so the value reads "01".
  const Case cases[] = {
      {"returnCode as the number 0", {200, R"({"header":{"returnCode":0,"msg":""},"data":{"isScaned":"01"}})"}, true, "01"},
      {"returnCode 00", {200, R"({"header":{"returnCode":"00"},"data":{"isScaned":"01"}})"}, false, "kept"},
      {"returnCode with a blank", {200, R"({"header":{"returnCode":" 0"},"data":{"isScaned":"01"}})"}, false, "kept"},
      {"no header", {200, R"({"data":{"isScaned":"01"}})"}, false, "kept"},
      {"header without returnCode", {200, R"({"header":{"msg":"x"},"data":{"isScaned":"01"}})"}, false, "kept"},
      {"a JSON array", {200, R"([{"header":{"returnCode":"0"}}])"}, false, "kept"},
      {"an empty body", {200, ""}, false, "kept"},
      {"data not an object", {200, R"({"header":{"returnCode":"0"},"data":"01"})"}, false, "kept"},
      {"value of the wrong type", {200, R"({"header":{"returnCode":"0"},"data":{"isScaned":["01"]}})"}, false, "kept"},
      {"no data: done, nothing kept", {200, R"({"header":{"returnCode":"0"}})"}, true, "kept"},
      {"a number value reads as its digits", {200, R"({"header":{"returnCode":"0"},"data":{"isScaned":2}})"}, true, "2"},
      {"null reads as null", {200, R"({"header":{"returnCode":"0"},"data":{"isScaned":null}})"}, true, "null"},
      {"numeric references", {200, "{&#34;header&#34;:{&#x22;returnCode&#x22;:&quot;0&quot;},&quot;data&quot;:{&quot;isScaned&quot;:&quot;0&#x31;&quot;}}"}, true, "01"},
  };
  FakeMobileService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    // A marker value tells an untouched field from one overwritten with an empty text.
    client.state->Update([](Values& v) { v.ScanState = "kept"; });
    fake.Script("loginController/getQRCodeIsScaned", c.reply);
    client.service.GetQRCodeIsScanned(fake.BaseAddress(), "T");
    EXPECT_EQ(client.state->Done(MobileRequest::QRCodeIsScanned), c.done);
    EXPECT_EQ(client.state->Snapshot().ScanState, c.scanState);
  }
}

// Done and tidArrived are different answers. Done is true in all these rows, even without data,
// because the reply itself succeeded; tidArrived tells whether there is a tid to go on with.
TEST(MobileServiceRequests, LoginQRCodeResult) {
  struct Case {
    const char* name;
    std::string data;
    bool tidArrived;
    // The data as JSON text, except that a tid which is present but empty or null gives "tid为空". A
    // tid missing altogether still gives the data text.
    std::string dataText;
    bool done;
    std::string tid, content; // kept as LoginTid, LoginQRContent
  };
  const Case cases[] = {
      {"a tid", R"({"content":"c","tid":"T9"})", true, R"({"content":"c","tid":"T9"})", true, "T9", "c"},
      {"an empty tid", R"({"content":"c","tid":""})", false, "tid为空", true, "", "c"},
      {"a JSON null tid is no tid", R"({"content":"c","tid":null})", false, "tid为空", true, "", "c"},
      {"a JSON null content is no content", R"({"content":null,"tid":"T9"})", true,
       R"({"content":null,"tid":"T9"})", true, "T9", ""},
      {"no tid", R"({"content":"c"})", false, R"({"content":"c"})", true, "", "c"},
      {"no data", "", false, "", true, "", ""},
  };
  FakeMobileService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    fake.Script("loginController/getQRCodeContent", {200, FakeMobileService::Envelope("0", c.data)});
    auto result = client.service.GetLoginQRCode(fake.BaseAddress(), "P");
    EXPECT_EQ(result.tidArrived, c.tidArrived);
    EXPECT_EQ(result.dataText, c.dataText);
    EXPECT_EQ(client.state->Done(MobileRequest::LoginQRCode), c.done);
    const Values v = client.state->Snapshot();
    EXPECT_EQ(v.LoginTid, c.tid);
    EXPECT_EQ(v.LoginQRContent, c.content);
  }
}

// A null tid or content is kept as an empty text, unlike the scan state above, where null reads as
// the text "null". The request counts as done all the same.
TEST(MobileServiceRequests, EncQRCodeNullCodesReadAsAbsent) {
  struct Case {
    const char* name;
    std::string data;
    std::string tid, content; // kept as EncTid, EncQRContent
  };
  const Case cases[] = {
      {"both given", R"({"content":"qr","tid":"E7"})", "E7", "qr"},
      {"a JSON null tid", R"({"content":"qr","tid":null})", "", "qr"},
      {"a JSON null content", R"({"content":null,"tid":"E7"})", "E7", ""},
  };
  FakeMobileService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    // Without login information the request would post nothing and the scripted reply would stay
    // unused.
    client.state->Update([](Values& v) { v.LoginInfo = nlohmann::json::parse(kLoginInfoData); });
    fake.Script("encryptionController/getEncryptionQRCodeContent",
                {200, FakeMobileService::Envelope("0", c.data)});
    client.service.GetEncQRCodeInfo(fake.BaseAddress(), "P");
    const Values v = client.state->Snapshot();
    EXPECT_TRUE(v.EncQRDone);
    EXPECT_EQ(v.EncTid, c.tid);
    EXPECT_EQ(v.EncQRContent, c.content);
  }
}

// The certificate, its kind and its serial are replaced together or not at all. If one is missing
// or empty, or the serial is null or the text NULL, the request is not done and the three old
// values stay, while the raw data is kept in EncInfoData.
TEST(MobileServiceRequests, EncInfoKeepsCertificateOnlyWhenComplete) {
  struct Case {
    const char* name;
    std::string data;
    bool done;
    bool dataKept;
  };
  const Case cases[] = {
      {"complete", R"({"encPubCert":"NEW","caOrgType":"3","encCertSn":"SN"})", true, true},
      {"serial is JSON null", R"({"encPubCert":"NEW","caOrgType":"3","encCertSn":null})", false, true},
      {"serial is the text NULL", R"({"encPubCert":"NEW","caOrgType":"3","encCertSn":"NULL"})", false, true},
      {"certificate empty", R"({"encPubCert":"","caOrgType":"3","encCertSn":"SN"})", false, true},
      {"kind missing", R"({"encPubCert":"NEW","encCertSn":"SN"})", false, true},
      {"no data", "", false, false},
  };
  FakeMobileService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    // Old values make a partial update visible: with a null serial, "NEW" beside "OLDSN" would
    // pair a certificate with the serial of another.
    client.state->Update([](Values& v) {
      v.EncTid = "E1";
      v.EncPubCert = "OLD";
      v.EncCaOrgType = "OLDKIND";
      v.EncCertSn = "OLDSN";
    });
    fake.Script("encryptionController/getEncSignInfo", {200, FakeMobileService::Envelope("0", c.data)});
    auto outs = client.service.GetEncInfo(fake.BaseAddress(), "E1");
    const Values v = client.state->Snapshot();
    EXPECT_EQ(v.EncInfoDone, c.done);
    EXPECT_EQ(v.EncInfoData.has_value(), c.dataKept);
    EXPECT_EQ(v.EncPubCert, c.done ? "NEW" : "OLD");
    EXPECT_EQ(v.EncCaOrgType, c.done ? "3" : "OLDKIND");
    EXPECT_EQ(v.EncCertSn, c.done ? "SN" : "OLDSN");
    if (c.dataKept) {
      // The returned text is the dump of the same object the state keeps; the condition guards the
      // empty optional of the row without data.
      EXPECT_EQ(outs.dataText, v.EncInfoData->dump());
    }
  }
}

// Requests that must not post at all.
TEST(MobileServiceRequests, PostsNothingWhenNotDue) {
  struct Case {
    const char* name;
    std::function<void(Values&)> prepare;
    std::function<void(MobileService&, const std::string&)> call;
    std::string path;
    // Zero lines mean that the request gave up before logging even its URL.
    std::size_t logLines;
  };
  const Case cases[] = {
      {"login QR code already done", [](Values& v) { v.LoginQRDone = true; },
       [](MobileService& s, const std::string& b) { s.GetLoginQRCode(b, "P"); },
       "loginController/getQRCodeContent", 0},
      {"scan already answered", [](Values& v) { v.ScanDone = true; },
       [](MobileService& s, const std::string& b) { s.GetQRCodeIsScanned(b, "T"); },
       "loginController/getQRCodeIsScaned", 0},
      {"encryption QR code before any login", [](Values&) {},
       [](MobileService& s, const std::string& b) { s.GetEncQRCodeInfo(b, "P"); },
       "encryptionController/getEncryptionQRCodeContent", 2}, // URL and platform code only
      {"encryption info without a tid", [](Values&) {},
       [](MobileService& s, const std::string& b) { s.GetEncInfo(b, "T"); },
       "encryptionController/getEncSignInfo", 0},
  };
  FakeMobileService fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good default reply is in place, so a request that did post would be answered and counted
    // in Hits.
    fake.SetDefault(c.path, {200, FakeMobileService::Envelope("0", "{}")});
    Client client;
    client.state->Update(c.prepare);
    c.call(client.service, fake.BaseAddress());
    EXPECT_EQ(fake.Hits(c.path), 0u);
    EXPECT_EQ(client.log.Lines().size(), c.logLines);
  }
}

TEST(MobileServiceRequests, RefusedConnectionFailsQuickly) {
  std::string base;
  {
    // The inner scope destroys the service but keeps its address, leaving a port where nothing
    // listens, so connections are refused.
    FakeMobileService gone;
    base = gone.BaseAddress();
  }
  Client client;
  const auto started = std::chrono::steady_clock::now();
  client.service.GetLoginQRCode(base, "P");
  client.service.GetEncQRCodeInfo(base, "P");
  // GetEncInfo returns without posting or logging while EncTid is empty, and the error line
  // checked below would then be missing.
  client.state->Update([](Values& v) { v.EncTid = "E"; });
  client.service.GetEncInfo(base, "E");
  // Less than the 500ms limit of the client, so the refusals have to end the calls and not a
  // time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms);
  EXPECT_FALSE(client.state->Done(MobileRequest::LoginQRCode));
  EXPECT_FALSE(client.state->Done(MobileRequest::EncInfo));
  // The encryption request logs why it ended; the others end silently.
  EXPECT_THAT(client.log.Joined(), HasSubstr("GetEncInfo error:"));
  EXPECT_THAT(client.log.Joined(), Not(HasSubstr("StatusCode:")));
}

// A request started with a series may commit its reply only while that series is running. Once the
// caller has ended it, neither the Done flag nor the login information may change.
TEST(MobileServiceRequests, LateSuccessOfAnEndedSeriesIsDiscarded) {
  FakeMobileService fake;
  fake.Script("loginController/getQRCodeLoginInfo",
              {200, FakeMobileService::Envelope("0", kLoginInfoData), 150ms});
  Client client;
  const Series series = client.state->BeginSeries(MobileRequest::LoginInfo);
  std::thread late([&] { client.service.GetLoginInfo(fake.BaseAddress(), "T", series); });
  // Waits until the request has reached the service, so that the series ends with the request
  // under way and not before it was sent.
  while (fake.Hits("loginController/getQRCodeLoginInfo") == 0)
    std::this_thread::sleep_for(5ms);
  client.state->EndSeries(MobileRequest::LoginInfo); // the caller gave up
  // Joined before the state is read; the thread also uses the client, the fake and the series by
  // reference, so it must not outlive them.
  late.join();
  EXPECT_FALSE(client.state->Done(MobileRequest::LoginInfo));
  EXPECT_FALSE(client.state->Snapshot().LoginInfo);

  // A thread of the next series commits as usual.
  fake.Script("loginController/getQRCodeLoginInfo", {200, FakeMobileService::Envelope("0", kLoginInfoData)});
  const Series next = client.state->BeginSeries(MobileRequest::LoginInfo);
  client.service.GetLoginInfo(fake.BaseAddress(), "T", next);
  EXPECT_TRUE(client.state->Done(MobileRequest::LoginInfo));
}

// Pins the six log lines of a login request and their order. The reply is entity-encoded, so the
// plain quotes in the ResultText line show that decoding comes before logging.
TEST(MobileServiceRequests, LogLinesInOrderWithoutSecrets) {
  FakeMobileService fake;
  fake.Script("loginController/getQRCodeLoginInfo",
              {200, HtmlEscaped(FakeMobileService::Envelope("0", kLoginInfoData))});
  Client client;
  client.service.GetLoginInfo(fake.BaseAddress(), "T5");
  const auto lines = client.log.Lines();
  // ASSERT, as the lines are read by index from here on.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "URL:" + fake.BaseAddress() + "loginController/getQRCodeLoginInfo?");
  EXPECT_EQ(lines[1], "tId:T5");
  EXPECT_EQ(lines[2], "StatusCode:200");
  EXPECT_EQ(lines[3], "StatusText:OK");
  // The values in data are masked, the type codes included, while the header stays readable. The
  // keys stand in alphabetical order because nlohmann::json sorts them, whatever order the service
  // sent.
  EXPECT_EQ(lines[4],
            R"(ResultText:{"data":{"accessToken":"***","certBelongType":"***","legalName":"***",)"
            R"("loginUserType":"***","personalTransactionCode":"***","unifiedTransactionCode":"***"},)"
            R"("header":{"msg":"ok","returnCode":"0"}})");
  EXPECT_EQ(lines[5],
            R"(GetLoginInfo data:{"accessToken":"***","certBelongType":"***","legalName":"***",)"
            R"("loginUserType":"***","personalTransactionCode":"***","unifiedTransactionCode":"***"})");
  for (const char* secret : {"tok-SECRET", "410105199001011234", "张三"})
    EXPECT_THAT(client.log.Joined(), Not(HasSubstr(secret)));
  // The caller still gets the whole login information.
  EXPECT_EQ(client.state->Snapshot().LoginInfo->at("accessToken"), "tok-SECRET");
}

// This request logs seven lines where the login information logs six: the platform code comes in
// after the tid and shifts the rest by one, and the ResultText line carries the name of the
// request.
TEST(MobileServiceRequests, EncInfoLogsItsOwnLabels) {
  FakeMobileService fake;
  fake.Script("encryptionController/getEncSignInfo",
              {200, FakeMobileService::Envelope("0", R"({"encPubCert":"C","caOrgType":"3","encCertSn":"S","accessToken":"tok"})")});
  Client client;
  client.state->Update([](Values& v) { v.EncTid = "E1"; });
  client.service.GetEncInfo(fake.BaseAddress(), "E1");
  const auto lines = client.log.Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "tId:E1");
  EXPECT_EQ(lines[2], "platformCode:PLAT-7");
  EXPECT_THAT(lines[5], ::testing::StartsWith("GetEncInfo ResultText:{"));
  // Here just the access token is masked; the certificate, its kind and its serial are logged as
  // received.
  EXPECT_EQ(lines[6], R"(GetEncInfo data:{"accessToken":"***","caOrgType":"3","encCertSn":"S","encPubCert":"C"})");
  EXPECT_THAT(client.log.Joined(), Not(HasSubstr("tok\"")));
}

// One endpoint goes through the steps in order, so the expected address depends on the steps
// before. Case is ignored, but blanks are not trimmed: "zzhl " is unknown, gives false and leaves
// the second address in force.
TEST(MobileEndpointTest, KindWordsSwitchTheBaseAddress) {
  struct Step {
    const char* word;
    bool switched;
    const char* base;
  };
  const Step steps[] = {
      {"", false, "https://a/"},       {"NMZZHL", true, "https://b/"}, {"bjca", false, "https://b/"},
      {"zzhl ", false, "https://b/"},  {"Zzhl", true, "https://a/"},   {"nmzzhl", true, "https://b/"},
  };
  MobileEndpoint endpoint("https://a/", "https://b/");
  EXPECT_EQ(endpoint.BaseAddress(), "https://a/");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.word);
    EXPECT_EQ(endpoint.Select(s.word), s.switched);
    EXPECT_EQ(endpoint.BaseAddress(), s.base);
  }
}

} // namespace
} // namespace corvane::mobilesign

namespace corvane::mobilesign {
namespace {

// Reads the same file path again for each row with new content, so settings remembered from an
// earlier call would fail the later rows.
TEST(MobileServiceSettingsTest, ReadFromTheSettingsFile) {
  struct Row {
    const char* name;
    std::string file;
    std::string zzhl;
    std::string nmzzhl;
    std::string platformCode;
  };
  // The expected defaults come from a default-constructed object, so the test holds when the
  // built-in addresses change.
  const MobileServiceSettings builtIn;
  // A missing slash at the end is added and one already there is not doubled; the request paths
  // are appended directly to the base address. An empty value counts as not set.
  const Row rows[] = {
      {"no section", "[other]\nzzhl=x\n", builtIn.zzhlBaseAddress, builtIn.nmzzhlBaseAddress,
       builtIn.platformCode},
      {"all set, slashes added", "[mobilesign]\nzzhl=https://a.cn/m\nnmzzhl=https://b.cn/n/\nplatformCode=HN01\n",
       "https://a.cn/m/", "https://b.cn/n/", "HN01"},
      {"empty values keep the built-in ones", "[mobilesign]\nzzhl=\nplatformCode=\n",
       builtIn.zzhlBaseAddress, builtIn.nmzzhlBaseAddress, builtIn.platformCode},
  };
  corvane::testing::TempDir dir;
  // The optional tells a variable that was not set from one set to an empty text, so both can be
  // put back as they were. The value is copied because setenv may invalidate the pointer from
  // getenv.
  std::optional<std::string> saved;
  if (const char* old = std::getenv("CORVANE_CONFIG"))
    saved = old;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    corvane::testing::WriteBytes(dir / "corvane.ini", row.file);
    setenv("CORVANE_CONFIG", (dir / "corvane.ini").c_str(), 1);
    const MobileServiceSettings read = ReadMobileServiceSettings();
    EXPECT_EQ(read.zzhlBaseAddress, row.zzhl);
    EXPECT_EQ(read.nmzzhlBaseAddress, row.nmzzhl);
    EXPECT_EQ(read.platformCode, row.platformCode);
    // No row sets the time limits, so they must come out as 5 and 7 seconds whatever else the file
    // holds.
    EXPECT_EQ(read.timeouts.connect, std::chrono::milliseconds(5000));
    EXPECT_EQ(read.timeouts.response, std::chrono::milliseconds(7000));
  }
  // The environment belongs to the whole process, so other tests would see the temporary path. The
  // loop uses EXPECT and not ASSERT, so a failed check still reaches this point.
  if (saved)
    setenv("CORVANE_CONFIG", saved->c_str(), 1);
  else
    unsetenv("CORVANE_CONFIG");
}

} // namespace
} // namespace corvane::mobilesign
