/*
 * Runs the QR code dialog modally against a loopback fake of the mobile service and checks what it
 * paints, which requests it sends, what it prompts and how it closes. A form test builds a
 * FormRig, seeds the shared state and scripts the fake's replies where it needs them, sets FYWBZ
 * and the QR content, then calls ExecFor, which runs the dialog's event loop under a time limit.
 * Outcomes are read back afterwards from the form, the state snapshot, the recorded requests and
 * prompts, and the log. The final test checks the QR image routine on its own; reading a code back
 * needs the external zbarimg program.
 */
#include "forms/showewmnr.h"

#include "forms/qrcodeimage.h"
#include "support/fakemobileservice.h"
#include "support/fakeprompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace corvane {
namespace {

using corvane::testing::FakeMobileService;
using corvane::testing::FakePrompts;
using mobilesign::MobileServiceState;
using namespace std::chrono_literals;

// Qt allows one application object per process, so an existing one is reused and otherwise a
// single static one is made on first use.
QApplication& App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    return *app;
  // QApplication keeps references to argc and argv for its whole life, so these must be static and
  // not locals that end with the call.
  static int argc = 1;
  static char name[] = "forms_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Decodes the QR codes in `image` with zbarimg; the texts, one a line.
std::string DecodeQR(const QImage& image) {
  // The directory and the picture in it are deleted on return, so zbarimg has to finish inside
  // this function.
  QTemporaryDir dir;
  const QString file = dir.filePath("code.png");
  if (!image.save(file))
    return "cannot write " + file.toStdString();
  QProcess zbar;
  zbar.start("zbarimg", {"--raw", "-q", file});
  // A program that fails to start also ends here. The failure texts never equal an expected code,
  // so the caller's comparison fails and shows the reason.
  if (!zbar.waitForFinished(20000))
    return "zbarimg did not finish";
  return zbar.readAllStandardOutput().toStdString();
}

// A form against the loopback fake, with a fast clock: 100 ms to the poll, 2 ms a poll step.
struct FormRig {
  // Members are built in declaration order: the application, then the fake, state, service and
  // endpoint, and last the form that takes them. Moving the form up would hand it members not yet
  // constructed.
  QApplication& app = App(); // before any widget
  FakeMobileService fake;
  std::shared_ptr<MobileServiceState> state = std::make_shared<MobileServiceState>();
  // Shared with the request threads, which may outlive the rig (abandoned ones do).
  struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Log> logged = std::make_shared<Log>();
  // The sink holds its own shared pointer to the log, so a late request thread still writes to
  // live memory. The view is copied into a string because its text may not outlast the call.
  mobilesign::LogSink log = [logged = logged](std::string_view line) {
    std::lock_guard lock(logged->mutex);
    logged->lines.emplace_back(line);
  };
  std::shared_ptr<mobilesign::MobileService> service =
      std::make_shared<mobilesign::MobileService>(state, log, "P", mobilesign::HttpTimeouts{1000ms, 1000ms});
  std::shared_ptr<mobilesign::MobileEndpoint> endpoint =
      std::make_shared<mobilesign::MobileEndpoint>(fake.BaseAddress(), "http://127.0.0.1:9/");
  FakePrompts prompts;
  TfrmShowEwmnr form{service, endpoint, &prompts, log, ShowEwmnrTiming{100ms, 2ms}};

  // Shows the form modally; `during` runs 50 ms after it appeared. Gives up after 10 s.
  bool ExecFor(const std::function<void()>& during = {}) {
    // exec() blocks in a nested event loop, so both timers must be armed before it. Only the guard
    // sets timedOut; a form that closes by itself returns true.
    bool timedOut = false;
    if (during)
      QTimer::singleShot(50, &form, during);
    QTimer guard;
    guard.setSingleShot(true);
    // The guard ends the loop through done() and not close(), because a first close request leaves
    // the form open.
    QObject::connect(&guard, &QTimer::timeout, &form, [&] {
      timedOut = true;
      form.done(QDialog::Rejected);
    });
    guard.start(10000);
    form.exec();
    return !timedOut;
  }
};

const char* kLoginData = R"({"accessToken":"tok","legalName":"某公司","loginUserType":"02","unifiedTransactionCode":"91X"})";

TEST(ShowEwmnrForm, LoginEndToEndAgainstTheService) {
  FormRig rig;
  const std::string content = "https://qr.example.cn/login?tid=TID-77&p=PLAT";
  // The tid is the link to the requests: it must come back as the body "tId=TID-77" in both of
  // them.
  rig.state->Update([](MobileServiceState::Values& v) { v.LoginTid = "TID-77"; });
  rig.fake.SetDefault("loginController/getQRCodeIsScaned",
                      {200, FakeMobileService::Envelope("0", R"({"isScaned":"01"})")});
  rig.fake.SetDefault("loginController/getQRCodeLoginInfo", {200, FakeMobileService::Envelope("0", kLoginData)});
  rig.form.FYWBZ = 11;
  rig.form.SetQRContent(content);
  rig.form.SetPrompt(QStringLiteral("请扫描二维码完成登录！"));

  QImage shown;
  QElapsedTimer clock;
  clock.start();
  // The picture is taken at 50 ms, before the poll starts at 100 ms, so the form is still open and
  // unchanged by any reply.
  ASSERT_TRUE(rig.ExecFor([&] { shown = rig.form.grab().toImage(); }));
  const qint64 took = clock.elapsed();

  // What the supplier saw: the code in the form's middle, decodable to the content.
  EXPECT_EQ(rig.form.windowTitle(), QStringLiteral("扫描二维码"));
  EXPECT_EQ(rig.form.Prompt(), QStringLiteral("请扫描二维码完成登录！"));
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.size(), QSize(536, 482));
  // The code is centred across and sits 30 pixels below the vertical centre. A code 165 wide, for
  // example, gives left (536 - 165) / 2 = 185 and top 158 + 30 = 188, halves being dropped.
  const QRect code = rig.form.CodeRect();
  EXPECT_EQ(code.left(), (536 - code.width()) / 2);
  EXPECT_EQ(code.top(), (482 - code.height()) / 2 + 30);
  EXPECT_EQ(code.width() % 5, 0);
  EXPECT_EQ(DecodeQR(shown), content + "\n");
  // The corner marks around the code.
  EXPECT_EQ(shown.pixelColor(code.left() - 4, code.top() - 4), QColor(59, 99, 176));
  EXPECT_EQ(shown.pixelColor(code.left() + code.width() + 4, code.top() + code.height() + 4),
            QColor(59, 99, 176));
  // Halfway down the left side the mark colour must be absent, which tells corner marks from a
  // full frame.
  EXPECT_NE(shown.pixelColor(code.left() - 4, code.top() + code.height() / 2), QColor(59, 99, 176));

  // The login went through: scan, then login information, both for the login tid; the form
  // closed by itself two poll cycles after its timer.
  const MobileServiceState::Values v = rig.state->Snapshot();
  ASSERT_TRUE(v.LoginInfo);
  EXPECT_EQ(v.LoginInfo->at("legalName"), "某公司");
  EXPECT_EQ(v.ScanState, "01");
  const auto requests = rig.fake.Requests();
  // Exactly two requests also shows that polling stops once the scan is reported.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "loginController/getQRCodeIsScaned");
  EXPECT_EQ(requests[1].path, "loginController/getQRCodeLoginInfo");
  for (const auto& r : requests)
    EXPECT_EQ(r.body, "tId=TID-77");
  EXPECT_TRUE(rig.prompts.events.empty());
  EXPECT_LT(took, 3000);
  EXPECT_FALSE(rig.form.isVisible());
  {
    // A request thread may still be logging, so the lines are read under the same mutex the sink
    // uses.
    std::lock_guard lock(rig.logged->mutex);
    const auto& lines = rig.logged->lines;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "gj_isScaned:01"), lines.end());
  }
}

TEST(ShowEwmnrForm, ScanStateOtherThanScannedShowsTheErrorAndCloses) {
  FormRig rig;
  rig.state->Update([](MobileServiceState::Values& v) { v.EncTid = "ENC-1"; });
  rig.fake.SetDefault("loginController/getQRCodeIsScaned",
                      {200, FakeMobileService::Envelope("0", R"({"isScaned":"02"})")});
  rig.form.FYWBZ = 13;
  rig.form.SetQRContent("enc");
  ASSERT_TRUE(rig.ExecFor());
  ASSERT_EQ(rig.prompts.events.size(), 1u);
  EXPECT_EQ(rig.prompts.events[0].text, "读取数据有误！(isScaned：02)");
  EXPECT_EQ(rig.prompts.events[0].caption, "错误");
  EXPECT_EQ(rig.prompts.events[0].icon, PromptIcon::Error);
  // The bad scan state must end the sequence before the follow-up request, so this endpoint is
  // never reached.
  EXPECT_EQ(rig.fake.Hits("encryptionController/getEncSignInfo"), 0u);
  EXPECT_FALSE(rig.state->Snapshot().EncInfoData);
}

// The user's close requests on the real form: the first only ends the poll, the second closes.
TEST(ShowEwmnrForm, CloseRequests) {
  struct Case {
    const char* name;
    int kind;
    std::function<void(TfrmShowEwmnr&)> request;
  };
  const Case cases[] = {
      {"close button, no poll", 0, [](TfrmShowEwmnr& f) { f.close(); }},
      {"Esc key, no poll", 0, [](TfrmShowEwmnr& f) { f.reject(); }},
      {"close button while a request hangs", 11, [](TfrmShowEwmnr& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormRig rig;
    // The reply is held back for 5000 ms, far beyond the close requests, so the scan cannot
    // complete and ScanDone has to stay false.
    rig.fake.SetDefault("loginController/getQRCodeIsScaned",
                        {200, FakeMobileService::Envelope("0", R"({"isScaned":"01"})"), 5000ms});
    rig.form.FYWBZ = c.kind;
    rig.form.SetQRContent("x");
    bool openAfterFirst = false;
    bool closingAfterFirst = false;
    // The requests come at about 50 + 150 = 200 ms, some 100 ms after the poll timer. Both are
    // made in one handler, so the flags read between them show the state after the first alone.
    ASSERT_TRUE(rig.ExecFor([&] {
      // Let the poll (if any) start its request first.
      QTimer::singleShot(150, &rig.form, [&] {
        c.request(rig.form);
        openAfterFirst = rig.form.isVisible();
        closingAfterFirst = rig.form.IsClosing();
        c.request(rig.form);
      });
    }));
    EXPECT_TRUE(openAfterFirst);
    EXPECT_TRUE(closingAfterFirst);
    EXPECT_FALSE(rig.form.isVisible());
    EXPECT_FALSE(rig.state->Snapshot().ScanDone);
  }
}

TEST(ShowEwmnrForm, SecondShowingStartsAfresh) {
  FormRig rig;
  rig.form.FYWBZ = 0;
  rig.form.SetQRContent("again");
  ASSERT_TRUE(rig.ExecFor([&] {
    rig.form.close();
    rig.form.close();
  }));
  // Both start values are the opposite of what is expected, so the test also fails if the lambda
  // never runs.
  bool closingAtStart = true;
  std::size_t registeredAtStart = 1;
  ASSERT_TRUE(rig.ExecFor([&] {
    closingAtStart = rig.form.IsClosing();
    registeredAtStart = rig.form.RegisteredThreads();
    rig.form.close();
    rig.form.close();
  }));
  EXPECT_FALSE(closingAtStart);
  EXPECT_EQ(registeredAtStart, 0u);
}

TEST(DrawQRCodeTest, ModulesAndLimits) {
  App();
  struct Case {
    int quiet;
    int side;
  };
  // The quiet zone is counted in modules on each side: 21 + 2 * 4 = 29 modules, at 5 pixels each
  // 145 pixels.
  for (const Case& c : {Case{0, 21 * 5}, Case{4, 29 * 5}}) {
    SCOPED_TRACE(c.quiet);
    const QImage code = DrawQRCode("HELLO", 5, c.quiet);
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), c.side); // version 1: 21 modules
    EXPECT_EQ(code.height(), c.side);
    const int at = c.quiet * 5;
    if (at > 0) {
      EXPECT_EQ(code.pixelColor(at - 1, at - 1), QColor(Qt::white));
    }
    EXPECT_EQ(code.pixelColor(at, at), QColor(Qt::black));            // finder pattern corner
    // With no quiet zone this is pixel 7, the middle of module 1; the next check takes pixel 17,
    // the middle of module 3.
    EXPECT_EQ(code.pixelColor(at + 5 + 2, at + 5 + 2), QColor(Qt::white)); // its inner ring
    EXPECT_EQ(code.pixelColor(at + 3 * 5 + 2, at + 3 * 5 + 2), QColor(Qt::black)); // its centre
    if (c.quiet == 4) { // readable as it stands
      EXPECT_EQ(DecodeQR(code), "HELLO\n");
    }
  }
  // A null image is the answer to empty text, to text beyond the 2953 bytes the largest QR code
  // can hold, and to a module size of 0.
  EXPECT_TRUE(DrawQRCode("", 5).isNull());
  EXPECT_TRUE(DrawQRCode(std::string(4000, 'x'), 5).isNull());
  EXPECT_TRUE(DrawQRCode("x", 0).isNull());
}

} // namespace
} // namespace corvane
