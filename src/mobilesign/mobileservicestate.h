#pragma once
// The done flags and kept values of the mobile service's requests, shared by the request
// threads and the UI thread. Every access goes through one lock.
//
// Requests come in series: a caller clears a request's done flag, then starts request threads
// until one succeeds or it gives up. Each series has a number; a request commits its result only
// while the series it was started in is still the current one, so a thread that is still running
// after its caller gave up (or after a new series began) cannot change the state.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::mobilesign {

enum class MobileRequest {
  LoginQRCode,     // GetLoginQRCode
  QRCodeIsScanned, // GetQRCodeIsScanned
  LoginInfo,       // GetLoginInfo
  EncQRCodeInfo,   // GetEncQRCodeInfo
  EncInfo,         // GetEncInfo
  SignValue,       // GetSignValue
};
inline constexpr std::size_t kMobileRequestCount = 6;

// The series a request thread belongs to.
struct Series {
  MobileRequest request = MobileRequest::LoginQRCode;
  std::uint64_t number = 0;
};

class MobileServiceState {
public:
  struct Values {
    bool LoginQRDone = false;
    std::string LoginQRContent;
    std::string LoginTid;
    std::optional<nlohmann::json> LoginQRData;
    bool ScanDone = false;
    std::string ScanState; // "01" = scanned
    bool LoginInfoDone = false;
    std::optional<nlohmann::json> LoginInfo;
    bool EncQRDone = false;
    std::string EncQRContent;
    std::string EncTid;
    bool EncInfoDone = false;
    std::optional<nlohmann::json> EncInfoData;
    std::string EncPubCert;
    std::string EncCertSn;
    std::string EncCaOrgType;
    std::string SignTid;
    bool SignValueDone = false;
    std::string SignPubCert;
  };

  // A copy of every kept value, taken under the lock.
  Values Snapshot() const;
  bool Done(MobileRequest request) const;

  // Clears the done flag of `request` and begins its next series; results of requests still
  // running from earlier series are discarded from now on. Returns the new series.
  Series BeginSeries(MobileRequest request);
  // Ends the current series of `request` without clearing anything: requests still running
  // discard their results. Called when the caller gives up or the showing that waited ends.
  void EndSeries(MobileRequest request);
  // The series now current for `request`.
  Series Current(MobileRequest request) const;

  // Edits kept values under the lock (a caller resetting what a showing will fill).
  void Update(const std::function<void(Values&)>& edit);

  // For the requests: runs `commit` under the lock when `series` is still the current series
  // of its request; returns whether it ran. A stale series changes nothing.
  bool Commit(const Series& series, const std::function<void(Values&)>& commit);

  // The done flag of `request` inside `values`.
  static bool& DoneFlag(Values& values, MobileRequest request);

private:
  mutable std::mutex mutex_;
  Values values_;
  std::array<std::uint64_t, kMobileRequestCount> series_{};
};

} // namespace corvane::mobilesign
