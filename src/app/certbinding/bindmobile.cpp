// The mobile QR-code login (kind 8): the login QR content is fetched by up to three request
// threads while the UI keeps processing events, the QR-code form waits for the phone's scan
// and login, and the login information is compared with the project.

#include "app/certbinding/certbinding_p.h"
#include "mobilesign/servicereply.h"

#include <exception>
#include <optional>

namespace corvane::binding {

namespace {

using mobilesign::MobileRequest;

constexpr int kWaitCycles = 16;
constexpr int kStepsPerCycle = 5;
constexpr std::chrono::milliseconds kStep{200};

bool StartsRequestAt(int cycle) { return cycle == 0 || cycle == 6 || cycle == 12; }

// A member of LoginInfo as text; missing members, members of another kind and a LoginInfo
// that is not an object read as empty.
std::string LoginText(const nlohmann::json& info, const char* name)
{
  if (!info.is_object())
    return {};
  return mobilesign::MemberText(info, name).value_or(std::string());
}

// myGetLoginQRCode: one request for the login QR content at the endpoint chosen at open. The
// thread owns what it touches (the service and the series); a result that comes after the wait
// ended commits nothing.
std::function<void()> myGetLoginQRCode(const CertBindingServices& services, const mobilesign::Series& series)
{
  return [service = services.mobileService, endpoint = services.mobileEndpoint,
          platformCode = services.platformCode, series] {
    try {
      service->GetLoginQRCode(endpoint->BaseAddress(), platformCode, series);
    } catch (...) {
      // The requests report nothing; an unexpected failure leaves the done flag unset.
    }
  };
}

BindingOutcome Login(Check& check)
{
  const CertBindingServices& services = check.services;
  BindingRequest& request = check.request;
  if (!services.mobileService || !services.mobileEndpoint) {
    check.log("mobile login: no mobile service is configured");
    check.box(BindingText::kQRConnectFailed, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }
  mobilesign::MobileServiceState& state = services.mobileService->State();

  // 1. The login QR content, in up to 16 cycles of five 200 ms steps. The series ends on every
  // way out of the wait, an error included.
  const mobilesign::Series series = state.BeginSeries(MobileRequest::LoginQRCode);
  class SeriesEnd {
  public:
    explicit SeriesEnd(mobilesign::MobileServiceState& s) : state_(s) {}
    SeriesEnd(const SeriesEnd&) = delete;
    SeriesEnd& operator=(const SeriesEnd&) = delete;
    ~SeriesEnd() { state_.EndSeries(MobileRequest::LoginQRCode); }

  private:
    mobilesign::MobileServiceState& state_;
  };
  std::optional<SeriesEnd> seriesEnd;
  seriesEnd.emplace(state);
  state.Update([](mobilesign::MobileServiceState::Values& v) { v.LoginQRData.reset(); });
  for (int cycle = 0; cycle < kWaitCycles; ++cycle) {
    check.pump();
    if (StartsRequestAt(cycle))
      services.startThread(myGetLoginQRCode(services, series));
    for (int step = 0; step < kStepsPerCycle; ++step) {
      check.pump();
      check.sleep(kStep);
    }
    if (state.Done(MobileRequest::LoginQRCode))
      break;
  }
  check.pump();
  // Requests still running are abandoned: their late results commit nothing.
  seriesEnd.reset();
  const mobilesign::MobileServiceState::Values qr = state.Snapshot();

  // 2.
  if (!qr.LoginQRDone) {
    check.box(BindingText::kQRConnectFailed, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }

  // 3. The QR-code form, business kind 11.
  state.Update([](mobilesign::MobileServiceState::Values& v) {
    v.ScanState.clear();
    v.LoginInfo.reset();
  });
  if (services.showQRCodeForm)
    services.showQRCodeForm(BindingText::kQRLoginKind, qr.LoginQRContent, BindingText::kQRLoginPrompt);

  // 4.
  const mobilesign::MobileServiceState::Values login = state.Snapshot();
  if (!login.LoginInfo) {
    check.box(BindingText::kQRNoLoginInfo, PromptIcon::Error);
    return BindingOutcome::CloseWindow;
  }

  // 5. LoginInfo stays set for the export.
  const nlohmann::json& info = *login.LoginInfo;
  const std::string unifiedTransactionCode = LoginText(info, "unifiedTransactionCode");
  const std::string personalTransactionCode = LoginText(info, "personalTransactionCode");
  const std::string legalName = LoginText(info, "legalName");
  const std::string loginUserType = LoginText(info, "loginUserType");
  if (loginUserType == "01")
    request.certcode = personalTransactionCode;
  else if (loginUserType == "02")
    request.certcode = unifiedTransactionCode;
  else
    request.certcode.clear();

  // 6.
  if (!AcceptCertificate(legalName, request.certcode, request.project.GYSMC(), request.project.GysKeyid())) {
    check.plain(BindingText::kIdMismatchHead + request.certcode + BindingText::kIdMismatchTail);
    return BindingOutcome::CloseWindow;
  }
  return BindingOutcome::Passed;
}

} // namespace

BindingOutcome BindMobile(Check& check)
{
  try {
    return Login(check);
  } catch (const std::exception& e) {
    check.log(std::string("mobile login: ") + e.what());
  } catch (...) {
    check.log("mobile login: an unexpected error");
  }
  check.box(BindingText::kLoginFailed);
  return BindingOutcome::CloseWindow;
}

} // namespace corvane::binding
