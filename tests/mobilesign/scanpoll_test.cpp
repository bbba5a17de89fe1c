#include "mobilesign/scanpoll.h"

#include <gtest/gtest.h>

#include <map>
#include <system_error>

namespace corvane::mobilesign {
namespace {

using Values = MobileServiceState::Values;
constexpr int kSteps = ScanPoll::kStepsPerCycle;

// Ports on a tick the test drives: every sleep returns at once after calling the test's hook,
// threads either run at once (a request that fails or succeeds quickly) or are held until the
// test releases them (a request still in flight).
class TickPorts : public ScanPollPorts {
public:
  void Sleep(std::chrono::milliseconds step) override {
    EXPECT_EQ(step, ScanPoll::kStep);
    ++steps;
    if (onSleep)
      onSleep(steps);
  }
  void StartThread(std::function<void()> work) override {
    if (failStart)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    startCycles.push_back(steps / kSteps);
    if (hold)
      held.push_back(std::move(work));
    else
      work();
  }
  void Post(ScanUiAction action, const std::string& text) override {
    posted.emplace_back(action, text);
    postedAtStep.push_back(steps);
  }
  void Log(std::string_view line) override { logs.emplace_back(line); }

  void ReleaseHeld() {
    auto work = std::move(held);
    held.clear();
    for (auto& w : work)
      w();
  }

  std::function<void(int)> onSleep;
  bool hold = false;
  bool failStart = false;
  int steps = 0;
  std::vector<int> startCycles;
  std::vector<std::function<void()>> held;
  std::vector<std::pair<ScanUiAction, std::string>> posted;
  std::vector<int> postedAtStep;
  std::vector<std::string> logs;
};

// The requests, answering from a script: a request with an entry succeeds with it, others fail.
struct FakeRequests {
  std::shared_ptr<MobileServiceState> state = std::make_shared<MobileServiceState>();
  std::map<MobileRequest, std::function<void(Values&)>> succeed;
  std::vector<std::pair<MobileRequest, std::string>> calls;

  StageRequest Fn() {
    return [this](MobileRequest request, const std::string& tId, const Series& series) {
      calls.emplace_back(request, tId);
      auto it = succeed.find(request);
      if (it == succeed.end())
        return;
      state->Commit(series, [&](Values& v) {
        it->second(v);
        MobileServiceState::DoneFlag(v, request) = true;
      });
    };
  }
};

struct Rig {
  FakeRequests requests;
  std::shared_ptr<TickPorts> ports = std::make_shared<TickPorts>();
  std::shared_ptr<ScanPoll> poll;
  explicit Rig(int kind) {
    requests.state->Update([](Values& v) {
      v.LoginTid = "LOGIN-T";
      v.EncTid = "ENC-T";
      v.SignTid = "SIGN-T";
    });
    poll = std::make_shared<ScanPoll>(kind, requests.state, requests.Fn(), ports);
  }
  // Held threads own the poll, which owns the ports that hold them: threads that never ended.
  ~Rig() { ports->held.clear(); }
  // The user's close click at the first step of poll cycle `cycle`.
  void CloseAtCycle(int cycle) {
    ports->onSleep = [this, cycle](int step) {
      if (step == cycle * kSteps + 1) {
        EXPECT_FALSE(poll->CloseQuery());
      }
    };
  }
};

TEST(ScanPollSchedule, WhenRequestThreadsStart) {
  struct Case {
    const char* name;
    bool requestsHang;
    int closeAtCycle;
    std::vector<int> startCycles;
    int graceCycles;
  };
  const Case cases[] = {
      {"hanging requests: every tenth cycle", true, 25, {0, 10, 20}, 16},
      {"hanging requests, closed at a restart cycle", true, 10, {0, 10}, 16},
      {"fast failures: every cycle", false, 5, {0, 1, 2, 3, 4, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(11);
    rig.ports->hold = c.requestsHang;
    rig.CloseAtCycle(c.closeAtCycle);
    rig.poll->Run();
    EXPECT_EQ(rig.ports->startCycles, c.startCycles);
    EXPECT_EQ(rig.ports->steps, (c.closeAtCycle + 1 + c.graceCycles) * kSteps);
    ASSERT_EQ(rig.ports->posted.size(), 1u);
    EXPECT_EQ(rig.ports->posted[0].first, ScanUiAction::Close);
    EXPECT_TRUE(rig.ports->logs.empty()); // the scan was never answered
    for (const auto& [request, tid] : rig.requests.calls)
      EXPECT_EQ(request, MobileRequest::QRCodeIsScanned);
  }
}

// A request thread left from the scan stage keeps the login stage from restarting every cycle:
// only threads of this showing that are alive count, whatever stage started them.
TEST(ScanPollSchedule, RegistryCoversTheWholeShowing) {
  Rig rig(11);
  rig.requests.succeed[MobileRequest::QRCodeIsScanned] = [](Values& v) { v.ScanState = "01"; };
  rig.ports->hold = true;
  // The scan answers in cycle 0 through a second thread, while the first never returns.
  rig.ports->onSleep = [&](int step) {
    if (step == 1) {
      rig.ports->hold = false;
      auto series = rig.requests.state->Current(MobileRequest::QRCodeIsScanned);
      rig.requests.Fn()(MobileRequest::QRCodeIsScanned, "LOGIN-T", series);
    }
    if (step == (1 + 16 + 12) * kSteps + 1) // in the login stage's cycle 12
      rig.poll->CloseQuery();
  };
  rig.poll->Run();
  // Scan stage: one start; grace 16 cycles (the held thread); login stage fails fast but a
  // scan thread is still registered, so it restarts only at cycles 0 and 10.
  EXPECT_EQ(rig.ports->startCycles, (std::vector<int>{0, 17, 27}));
  EXPECT_EQ(rig.poll->Registry().size(), 1u);
}

TEST(ScanPollKinds, RequestsAndOutcomeOfEachKind) {
  struct Case {
    int kind;
    MobileRequest second;
    std::string tid;
    std::function<void(Values&)> secondSucceeds;
    std::function<bool(const Values&)> result;
  };
  const Case cases[] = {
      {11, MobileRequest::LoginInfo, "LOGIN-T",
       [](Values& v) { v.LoginInfo = nlohmann::json{{"legalName", "x"}}; },
       [](const Values& v) { return v.LoginInfo.has_value(); }},
      {13, MobileRequest::EncInfo, "ENC-T",
       [](Values& v) {
         v.EncInfoData = nlohmann::json::object();
         v.EncPubCert = "C";
       },
       [](const Values& v) { return v.EncInfoDone && v.EncPubCert == "C"; }},
      {12, MobileRequest::SignValue, "SIGN-T", [](Values& v) { v.SignPubCert = "S"; },
       [](const Values& v) { return v.SignValueDone && v.SignPubCert == "S"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Rig rig(c.kind);
    // Left over from an earlier showing: must be cleared, not taken as this showing's answer.
    rig.requests.state->Update([](Values& v) {
      v.ScanDone = true;
      v.ScanState = "01";
      v.EncInfoDone = true;
      v.EncPubCert = "OLD";
    });
    rig.requests.succeed[MobileRequest::QRCodeIsScanned] = [](Values& v) { v.ScanState = "01"; };
    rig.requests.succeed[c.second] = c.secondSucceeds;
    rig.poll->Run();
    const std::vector<std::pair<MobileRequest, std::string>> expected = {
        {MobileRequest::QRCodeIsScanned, c.tid}, {c.second, c.tid}};
    EXPECT_EQ(rig.requests.calls, expected);
    // Both answers at once: the form closes after two cycles (2 s).
    EXPECT_EQ(rig.ports->steps, 2 * kSteps);
    ASSERT_EQ(rig.ports->posted.size(), 1u);
    EXPECT_EQ(rig.ports->posted[0].first, ScanUiAction::Close);
    EXPECT_EQ(rig.ports->logs, std::vector<std::string>{"gj_isScaned:01"});
    EXPECT_TRUE(c.result(rig.requests.state->Snapshot()));
  }
}

TEST(ScanPollKinds, OtherKindsDoNotPoll) {
  for (int kind : {0, 10, 14, -11}) {
    SCOPED_TRACE(kind);
    Rig rig(kind);
    rig.poll->Run();
    EXPECT_TRUE(rig.ports->startCycles.empty());
    EXPECT_TRUE(rig.ports->posted.empty());
    // With no poll the form closes on the second click only.
    EXPECT_FALSE(rig.poll->CloseQuery());
    EXPECT_TRUE(rig.poll->CloseQuery());
  }
}

TEST(ScanPollScanState, AnythingButScannedIsAnError) {
  struct Case {
    const char* state;
    const char* message;
  };
  const Case cases[] = {
      {"02", "读取数据有误！(isScaned：02)"},
      {"", "读取数据有误！(isScaned：)"},
      {"1", "读取数据有误！(isScaned：1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Rig rig(11);
    const std::string state = c.state;
    rig.requests.succeed[MobileRequest::QRCodeIsScanned] = [state](Values& v) { v.ScanState = state; };
    rig.requests.succeed[MobileRequest::LoginInfo] = [](Values& v) { v.LoginInfo = nlohmann::json::object(); };
    rig.poll->Run();
    ASSERT_EQ(rig.ports->posted.size(), 1u);
    EXPECT_EQ(rig.ports->posted[0].first, ScanUiAction::ScanError);
    EXPECT_EQ(rig.ports->posted[0].second, c.message);
    EXPECT_EQ(rig.ports->logs, std::vector<std::string>{std::string("gj_isScaned:") + c.state});
    EXPECT_EQ(rig.requests.calls.size(), 1u); // no login information asked
    EXPECT_FALSE(rig.requests.state->Snapshot().LoginInfo);
  }
}

TEST(ScanPollClosing, CloseWhileARequestIsInFlight) {
  struct Case {
    const char* name;
    int releaseAtGraceCycle; // -1: never
    int closedAfterGraceCycles;
  };
  const Case cases[] = {
      {"request ends in the fourth grace cycle", 3, 4},
      {"request never ends", -1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(11);
    rig.ports->hold = true;
    const int closeCycle = 2;
    rig.ports->onSleep = [&](int step) {
      if (step == closeCycle * kSteps + 1) {
        EXPECT_FALSE(rig.poll->CloseQuery());
      }
      if (c.releaseAtGraceCycle >= 0 && step == (closeCycle + 1 + c.releaseAtGraceCycle) * kSteps + 2)
        rig.ports->ReleaseHeld();
    };
    rig.poll->Run();
    ASSERT_EQ(rig.ports->posted.size(), 1u);
    EXPECT_EQ(rig.ports->posted[0].first, ScanUiAction::Close);
    EXPECT_EQ(rig.ports->postedAtStep[0], (closeCycle + 1 + c.closedAfterGraceCycles) * kSteps);
    // The poll's own close (and a second click) go through at once.
    EXPECT_TRUE(rig.poll->CloseQuery());
  }
}

TEST(ScanPollClosing, LateReplyAfterTheFormClosedChangesNothing) {
  Rig rig(11);
  rig.ports->hold = true;
  rig.requests.succeed[MobileRequest::QRCodeIsScanned] = [](Values& v) { v.ScanState = "01"; };
  rig.CloseAtCycle(0);
  rig.poll->Run();
  ASSERT_EQ(rig.ports->posted.size(), 1u);
  EXPECT_TRUE(rig.poll->CloseQuery());
  rig.poll->End(); // the form has closed
  EXPECT_TRUE(rig.poll->Registry().empty());

  ASSERT_EQ(rig.ports->held.size(), 1u);
  rig.ports->ReleaseHeld(); // the abandoned thread's success arrives now
  const Values v = rig.requests.state->Snapshot();
  EXPECT_FALSE(v.ScanDone);
  EXPECT_EQ(v.ScanState, "");
  EXPECT_TRUE(rig.poll->Registry().empty());
  EXPECT_EQ(rig.ports->posted.size(), 1u);

  // A poll that runs again after the close neither starts requests nor touches the form.
  rig.poll->Run();
  EXPECT_EQ(rig.ports->startCycles.size(), 1u);
  EXPECT_EQ(rig.ports->posted.size(), 1u);
}

TEST(ScanPollFailure, UnstartableThreadReenablesTheTimer) {
  Rig rig(11);
  rig.ports->failStart = true;
  rig.poll->Run();
  ASSERT_EQ(rig.ports->posted.size(), 1u);
  EXPECT_EQ(rig.ports->posted[0].first, ScanUiAction::ReenableTimer);
  EXPECT_TRUE(rig.poll->Registry().empty());
  EXPECT_FALSE(rig.poll->Closing());

  // The timer's next poll, with threads available again, completes the login.
  rig.ports->failStart = false;
  rig.ports->posted.clear();
  rig.requests.succeed[MobileRequest::QRCodeIsScanned] = [](Values& v) { v.ScanState = "01"; };
  rig.requests.succeed[MobileRequest::LoginInfo] = [](Values& v) { v.LoginInfo = nlohmann::json::object(); };
  rig.poll->Run();
  ASSERT_EQ(rig.ports->posted.size(), 1u);
  EXPECT_EQ(rig.ports->posted[0].first, ScanUiAction::Close);
  EXPECT_TRUE(rig.requests.state->Snapshot().LoginInfo);
}

} // namespace
} // namespace corvane::mobilesign
