#pragma once
// Corvane's requests to the mobile QR-code certificate service. Each request is a plain,
// blocking routine meant for a worker thread: it posts a form to the base address followed by
// its path, judges the JSON reply and leaves its outcome in the shared MobileServiceState (a
// done flag and kept values). Failures are never reported or thrown: they leave the done flag
// unset, and the caller starts another request thread or gives up.
//
// Every request:
//   - returns at once, posting and logging nothing, when its done flag is already set;
//   - commits only while its series is current (see MobileServiceState); a stale result is
//     dropped and the request returns what it would have returned on failure;
//   - logs "URL:", the argument line, "StatusCode:", "StatusText:", "ResultText:" and, on
//     success, its data label with the JSON of `data`. `accessToken` values never reach the log,
//     and the values of a login reply's data are logged as "***".

#include "mobilesign/httptransport.h"
#include "mobilesign/mobileservicestate.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::mobilesign {

inline constexpr std::string_view kLoginQRCodePath = "loginController/getQRCodeContent?";
inline constexpr std::string_view kQRCodeIsScannedPath = "loginController/getQRCodeIsScaned?";
inline constexpr std::string_view kLoginInfoPath = "loginController/getQRCodeLoginInfo?";
inline constexpr std::string_view kEncQRCodeInfoPath = "encryptionController/getEncryptionQRCodeContent?";
inline constexpr std::string_view kEncInfoPath = "encryptionController/getEncSignInfo?";
inline constexpr std::string_view kSignValuePath = "sweepcodeSignController/getSignatureValue?";

// The service's settings, each with the built-in value as its default.
struct MobileServiceSettings {
  std::string zzhlBaseAddress = "https://zzhl.mobilesign.corvane.cn/api/";
  std::string nmzzhlBaseAddress = "https://nmzzhl.mobilesign.corvane.cn/api/";
  std::string platformCode = "CORVANE";
  HttpTimeouts timeouts;
};

// Reads the settings file, section [mobilesign]: keys "zzhl" and "nmzzhl" (the two base
// addresses; a missing final "/" is added) and "platformCode". Missing or empty keys keep the
// built-in values. The time-outs are the service's own and not settings.
MobileServiceSettings ReadMobileServiceSettings();

// The base address in use: the "zzhl" endpoint at first, switched by the certificate kind words.
// Thread-safe.
class MobileEndpoint {
public:
  MobileEndpoint(std::string zzhlBaseAddress, std::string nmzzhlBaseAddress);
  // "zzhl" or "nmzzhl", compared without regard to case, selects that endpoint and returns
  // true; any other word changes nothing and returns false.
  bool Select(std::string_view kindWord);
  std::string BaseAddress() const;

private:
  mutable std::mutex mutex_;
  std::string zzhl_;
  std::string nmzzhl_;
  bool nmzzhl_selected_ = false;
};

// Receives one log line.
using LogSink = std::function<void(std::string_view)>;
// The program's sink: log4me's LogInfo.
LogSink ProgramLog();

class MobileService {
public:
  // `platformCode` is the one logged (and, by GetEncInfo only, not sent); the routines that
  // send a platform code take it as an argument, as their callers pass the setting.
  MobileService(std::shared_ptr<MobileServiceState> state, LogSink log, std::string platformCode,
                HttpTimeouts timeouts = {});

  MobileServiceState& State() const { return *state_; }
  const std::shared_ptr<MobileServiceState>& SharedState() const { return state_; }

  struct LoginQRResult {
    bool tidArrived = false; // a non-empty tid was kept
    std::string dataText;    // JSON of data; "tid为空" when the tid came empty
  };
  // Asks for the login QR code: keeps data as LoginQRData, content as LoginQRContent, tid as
  // LoginTid and sets LoginQRDone. A content or tid of JSON null is kept as empty (no code).
  LoginQRResult GetLoginQRCode(const std::string& baseAddress, const std::string& platformCode,
                               std::optional<Series> series = {}) const;
  // Asks whether the code of `tId` was scanned: keeps isScaned as ScanState, sets ScanDone.
  // Returns the JSON of data (empty on failure).
  std::string GetQRCodeIsScanned(const std::string& baseAddress, const std::string& tId,
                                 std::optional<Series> series = {}) const;
  // Fetches the scanning user's login information: keeps data as LoginInfo, sets LoginInfoDone.
  std::string GetLoginInfo(const std::string& baseAddress, const std::string& tId,
                           std::optional<Series> series = {}) const;
  // Asks for the encryption QR code of the logged-in user (fields from LoginInfo; nothing is
  // posted before a login): keeps content as EncQRContent, tid as EncTid (JSON null as
  // empty), sets EncQRDone.
  std::string GetEncQRCodeInfo(const std::string& baseAddress, const std::string& platformCode,
                               std::optional<Series> series = {}) const;

  struct EncInfoResult {
    std::string encPubCert;
    std::string dataText;
    std::string caOrgType;
    std::string encCertSn;
  };
  // Fetches the phone's encryption certificate (does nothing at all for an empty tId): keeps data
  // as EncInfoData; only when encPubCert, caOrgType and encCertSn are all present, non-empty and
  // not "null" (any case) are they kept as EncPubCert, EncCaOrgType, EncCertSn and EncInfoDone set.
  EncInfoResult GetEncInfo(const std::string& baseAddress, const std::string& tId,
                           std::optional<Series> series = {}) const;
  // Fetches a signature value: keeps pubCert as SignPubCert, sets SignValueDone; returns pubCert.
  std::string GetSignValue(const std::string& baseAddress, const std::string& tId,
                           std::optional<Series> series = {}) const;

private:
  struct Call;
  std::optional<nlohmann::json> Post(const std::string& baseAddress, const Call& call,
                                     bool& succeeded) const;
  void Log(const std::string& line) const;
  Series SeriesOf(MobileRequest request, const std::optional<Series>& series) const;

  std::shared_ptr<MobileServiceState> state_;
  LogSink log_;
  std::string platformCode_;
  HttpTimeouts timeouts_;
};

} // namespace corvane::mobilesign
