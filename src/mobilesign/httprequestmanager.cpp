/*
 * Turns six service queries into blocking calls that share one path: skip if already done, log,
 * post a form, judge the JSON reply, then commit values and a done flag to the shared state. The
 * routines feed one another through that state: the login information kept by one supplies form
 * fields for the encryption QR code, and the tid kept with that code is what lets the certificate
 * request run. A routine takes its series before posting, so a result that has gone stale
 * meanwhile is dropped at the commit. The done flag tells an accepted reply from a failure, since
 * several outcomes return the same empty text.
 */
#include "mobilesign/httprequestmanager.h"

#include "mobilesign/servicereply.h"

#include "core/log4me.h"
#include "core/settings.h"

#include <algorithm>
#include <cctype>

namespace corvane::mobilesign {

namespace {

// The size test comes first because this form of std::equal takes no end for b and would read past
// a shorter one. The casts matter too: tolower is undefined for a negative char, which a UTF-8
// byte can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Rejects the word as text as well as an absent or empty value: "NULL" and "Null" both fail.
bool UsableCertValue(const std::optional<std::string>& v) {
  return v && !v->empty() && !EqualsNoCase(*v, "null");
}

// A code the service hands out (a tid, a QR content): its text, where JSON null reads as
// absent, as an empty code, never as the code "null". nullopt for an object or an array.
std::optional<std::string> CodeText(const nlohmann::json& object, const char* name) {
  // On a value that is not a JSON object, find gives end(), so the null test is skipped and
  // MemberText decides.
  auto it = object.find(name);
  if (it != object.end() && it->is_null())
    return std::string();
  return MemberText(object, name);
}

// Compact, on one line. With the replace handler, invalid UTF-8 becomes U+FFFD; the default
// handler would throw from dump, and these routines are meant not to throw.
std::string DumpData(const nlohmann::json& data) {
  return data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

MobileServiceSettings ReadMobileServiceSettings() {
  MobileServiceSettings settings;
  // Empty text leaves the built-in value standing, so neither base address can be empty when
  // back() is called on it below.
  auto read = [](const char* key, std::string& value) {
    std::string text = SettingText("mobilesign", key, value);
    if (!text.empty())
      value = std::move(text);
  };
  read("zzhl", settings.zzhlBaseAddress);
  read("nmzzhl", settings.nmzzhlBaseAddress);
  read("platformCode", settings.platformCode);
  // Paths are appended with no separator and do not begin with one, so a base ending in "/api" has
  // to become "/api/" before "loginController/..." follows it.
  for (std::string* base : {&settings.zzhlBaseAddress, &settings.nmzzhlBaseAddress})
    if (base->back() != '/')
      *base += '/';
  return settings;
}

LogSink ProgramLog() {
  return [](std::string_view line) { LogInfo(line); };
}

// ---- MobileEndpoint ----

MobileEndpoint::MobileEndpoint(std::string zzhlBaseAddress, std::string nmzzhlBaseAddress)
    : zzhl_(std::move(zzhlBaseAddress)), nmzzhl_(std::move(nmzzhlBaseAddress)) {}

// Moves just the flag, under the lock; both addresses stay as constructed. "NMZZHL" selects the
// second one, and an unknown word leaves the earlier choice in force.
bool MobileEndpoint::Select(std::string_view kindWord) {
  std::lock_guard lock(mutex_);
  if (EqualsNoCase(kindWord, "zzhl")) {
    nmzzhl_selected_ = false;
    return true;
  }
  if (EqualsNoCase(kindWord, "nmzzhl")) {
    nmzzhl_selected_ = true;
    return true;
  }
  return false;
}

// Returns a copy, so a request already holding its address keeps it when Select switches the
// endpoint.
std::string MobileEndpoint::BaseAddress() const {
  std::lock_guard lock(mutex_);
  return nmzzhl_selected_ ? nmzzhl_ : zzhl_;
}

// ---- MobileService ----

struct MobileService::Call {
  // A view, not a copy: the text must outlive the call, as the path constants do.
  std::string_view path;
  std::string argLine;            // "tId:..." or "platformCode:..."
  std::string extraArgLine;       // GetEncInfo also logs the platform code
  // What is really sent; the argument lines above are for the log alone.
  FormFields fields;
  const char* resultLabel = "ResultText:";
  // Not used by Post: the routine itself writes this line, once it has accepted the members of
  // data.
  const char* dataLabel = "";
  const char* errorLabel = nullptr; // set when a transport failure is logged
  bool maskData = false;            // the values of data never reach the log
};

MobileService::MobileService(std::shared_ptr<MobileServiceState> state, LogSink log,
                             std::string platformCode, HttpTimeouts timeouts)
    : state_(std::move(state)), log_(std::move(log)), platformCode_(std::move(platformCode)),
      timeouts_(timeouts) {}

// A service may be built with an empty sink, which silences it; calling an empty std::function
// would throw.
void MobileService::Log(const std::string& line) const {
  if (log_)
    log_(line);
}

// Chooses the token that Commit will check. Without one from the caller, the series current at the
// start is used. A token of another request does not stop the post; it just ensures that the
// result is dropped.
Series MobileService::SeriesOf(MobileRequest request, const std::optional<Series>& series) const {
  if (series && series->request == request)
    return *series;
  if (series) // a token of another request can never commit here
    return Series{request, ~std::uint64_t{0}};
  return state_->Current(request);
}

// Steps common to every request once it has decided to post: log, post, log the reply, judge
// it. Returns the reply's data (nullopt when the reply has none) with `succeeded` set when the
// reply counts as a success.
std::optional<nlohmann::json> MobileService::Post(const std::string& baseAddress, const Call& call,
                                                  bool& succeeded) const {
  // Cleared first, so each early return below reads as a failure.
  succeeded = false;
  const std::string url = baseAddress + std::string(call.path);
  HttpReply reply = PostForm(url, call.fields, timeouts_);
  // No status or text is logged here, because PostForm hands back an otherwise blank reply with
  // the error text.
  if (!reply.transportOk) {
    if (call.errorLabel)
      Log(std::string(call.errorLabel) + reply.error);
    return std::nullopt;
  }
  // The log and the parser both get the decoded text, not the raw body.
  const std::string decoded = HtmlEntityDecode(reply.body);
  Log("StatusCode:" + std::to_string(reply.status));
  Log("StatusText:" + reply.statusText);
  Log(std::string(call.resultLabel) + RedactForLog(decoded, call.maskData));
  // Redirects are not followed by the transport, so a 302 ends here as a failure, after its lines
  // are logged.
  if (reply.status != 200 || decoded.empty())
    return std::nullopt;
  ServiceReply judged = ParseServiceReply(decoded);
  if (judged.status != ReplyStatus::Success)
    return std::nullopt;
  // Success does not imply data: a successful reply without it returns nullopt with this flag
  // true. Callers therefore test the flag first and the data separately.
  succeeded = true;
  return judged.data;
}

MobileService::LoginQRResult MobileService::GetLoginQRCode(const std::string& baseAddress,
                                                           const std::string& platformCode,
                                                           std::optional<Series> series) const {
  LoginQRResult result;
  // Taken before the post, so a series that ends while the request is under way makes this token
  // stale. Taken after the reply, it would pass an outdated result as current.
  const Series s = SeriesOf(MobileRequest::LoginQRCode, series);
  if (state_->Done(MobileRequest::LoginQRCode))
    return result;
  Call call{kLoginQRCodePath, "platformCode:" + platformCode, "", {{"platformCode", platformCode}}};
  call.dataLabel = "GetQRCodeInfoCancelSign data:";
  Log("URL:" + baseAddress + std::string(call.path));
  Log(call.argLine);
  bool ok = false;
  auto data = Post(baseAddress, call, ok);
  if (!ok)
    return result;
  // Both must be readable before anything is committed. If either is an object or an array, the
  // routine leaves with the done flag unset, and the request can be made again.
  std::optional<std::string> content, tid;
  if (data) {
    content = CodeText(*data, "content");
    tid = CodeText(*data, "tid");
    if (!content || !tid)
      return result;
  }
  // Built apart from result, which stays blank, so a dropped commit returns the same as a failure.
  LoginQRResult candidate;
  if (data) {
    Log(call.dataLabel + DataForLog(*data, false));
    candidate.dataText = DumpData(*data);
    // With content "Q" and tid null, CodeText gives an empty tid, so tidArrived is false and the
    // text is "tid为空". When data has no tid key at all, the JSON stays as the text.
    if (data->contains("tid") && tid->empty())
      candidate.dataText = "tid为空";
    candidate.tidArrived = !tid->empty();
  }
  // Values and flag go through one Commit, so a stale series changes neither. A success without
  // data sets the flag and leaves earlier values alone.
  bool kept = state_->Commit(s, [&](MobileServiceState::Values& v) {
    if (data) {
      v.LoginQRData = *data;
      v.LoginQRContent = *content;
      v.LoginTid = *tid;
    }
    v.LoginQRDone = true;
  });
  return kept ? candidate : result;
}

// Empty text can mean already done, failed, stale, or successful without data; ScanDone in the
// state separates these better than the return value does.
std::string MobileService::GetQRCodeIsScanned(const std::string& baseAddress, const std::string& tId,
                                              std::optional<Series> series) const {
  const Series s = SeriesOf(MobileRequest::QRCodeIsScanned, series);
  if (state_->Done(MobileRequest::QRCodeIsScanned))
    return {};
  Call call{kQRCodeIsScannedPath, "tId:" + tId, "", {{"tId", tId}}};
  call.dataLabel = "GetQRCodeIsScanned data:";
  Log("URL:" + baseAddress + std::string(call.path));
  Log(call.argLine);
  bool ok = false;
  auto data = Post(baseAddress, call, ok);
  if (!ok)
    return {};
  std::optional<std::string> scanned;
  if (data) {
    // The key is spelled as the service spells it, like the path; correcting it would break the
    // lookup.
    scanned = MemberText(*data, "isScaned");
    if (!scanned)
      return {};
    Log(call.dataLabel + DataForLog(*data, false));
  }
  bool kept = state_->Commit(s, [&](MobileServiceState::Values& v) {
    if (data)
      v.ScanState = *scanned;
    // Set whatever isScaned says: the flag means that an answer was kept, and the answer itself is
    // in ScanState.
    v.ScanDone = true;
  });
  return kept && data ? DumpData(*data) : std::string();
}

std::string MobileService::GetLoginInfo(const std::string& baseAddress, const std::string& tId,
                                        std::optional<Series> series) const {
  const Series s = SeriesOf(MobileRequest::LoginInfo, series);
  if (state_->Done(MobileRequest::LoginInfo))
    return {};
  Call call{kLoginInfoPath, "tId:" + tId, "", {{"tId", tId}}};
  call.dataLabel = "GetLoginInfo data:";
  // Masks the reply line that Post writes; the true given to DataForLog below masks the data line.
  // Both are needed to keep the login's values out of the log. The returned JSON is not masked.
  call.maskData = true;
  Log("URL:" + baseAddress + std::string(call.path));
  Log(call.argLine);
  bool ok = false;
  auto data = Post(baseAddress, call, ok);
  if (!ok)
    return {};
  if (data)
    Log(call.dataLabel + DataForLog(*data, true));
  // Data is kept whole because GetEncQRCodeInfo later picks its form fields out of it.
  bool kept = state_->Commit(s, [&](MobileServiceState::Values& v) {
    if (data)
      v.LoginInfo = *data;
    v.LoginInfoDone = true;
  });
  return kept && data ? DumpData(*data) : std::string();
}

std::string MobileService::GetEncQRCodeInfo(const std::string& baseAddress,
                                            const std::string& platformCode,
                                            std::optional<Series> series) const {
  const Series s = SeriesOf(MobileRequest::EncQRCodeInfo, series);
  if (state_->Done(MobileRequest::EncQRCodeInfo))
    return {};
  Call call{kEncQRCodeInfoPath, "platformCode:" + platformCode, "", {}};
  call.dataLabel = "GetQRCodeInfoUnlimitedSign data:";
  call.errorLabel = "GetEncQRCodeInfo error:";
  Log("URL:" + baseAddress + std::string(call.path));
  Log(call.argLine);
  // A copy of its own, so the fields below come from one login even if the state changes
  // meanwhile. Without a login the routine stops here, with the URL and argument lines already
  // logged but the flag unset.
  std::optional<nlohmann::json> login = state_->Snapshot().LoginInfo;
  if (!login)
    return {}; // no login in this run
  // A member that cannot be read goes out as an empty field; it does not hold back the request.
  auto field = [&](const char* name) { return MemberText(*login, name).value_or(std::string()); };
  call.fields = {{"platformCode", platformCode},
                 {"unifiedTransactionCode", field("unifiedTransactionCode")},
                 {"personalTransactionCode", field("personalTransactionCode")},
                 {"userType", field("loginUserType")}};
  bool ok = false;
  auto data = Post(baseAddress, call, ok);
  if (!ok)
    return {};
  std::optional<std::string> content, tid;
  if (data) {
    content = CodeText(*data, "content");
    tid = CodeText(*data, "tid");
    if (!content || !tid)
      return {};
    Log(call.dataLabel + DataForLog(*data, false));
  }
  // The EncTid stored here opens the way for GetEncInfo, which posts nothing while it is empty.
  bool kept = state_->Commit(s, [&](MobileServiceState::Values& v) {
    if (data) {
      v.EncQRContent = *content;
      v.EncTid = *tid;
    }
    v.EncQRDone = true;
  });
  return kept && data ? DumpData(*data) : std::string();
}

MobileService::EncInfoResult MobileService::GetEncInfo(const std::string& baseAddress,
                                                       const std::string& tId,
                                                       std::optional<Series> series) const {
  EncInfoResult result;
  const Series s = SeriesOf(MobileRequest::EncInfo, series);
  // Needs the tid kept by GetEncQRCodeInfo; before that, or after an empty tid, it returns without
  // logging.
  if (state_->Done(MobileRequest::EncInfo) || state_->Snapshot().EncTid.empty())
    return result;
  Call call{kEncInfoPath, "tId:" + tId, "platformCode:" + platformCode_, {{"tId", tId}}};
  call.resultLabel = "GetEncInfo ResultText:";
  call.dataLabel = "GetEncInfo data:";
  call.errorLabel = "GetEncInfo error:";
  Log("URL:" + baseAddress + std::string(call.path));
  Log(call.argLine);
  Log(call.extraArgLine);
  bool ok = false;
  auto data = Post(baseAddress, call, ok);
  if (!ok || !data)
    return result; // without data there is no certificate: the done flag stays unset
  auto pubCert = MemberText(*data, "encPubCert");
  auto orgType = MemberText(*data, "caOrgType");
  auto certSn = MemberText(*data, "encCertSn");
  if (!pubCert || !orgType || !certSn)
    return result;
  Log(call.dataLabel + DataForLog(*data, false));
  // Present is not yet usable. If encCertSn is "null" while the other two are filled, EncInfoData
  // is still stored, but the three certificate values and the done flag are not, so a later call
  // posts again.
  const bool complete = UsableCertValue(pubCert) && UsableCertValue(orgType) && UsableCertValue(certSn);
  bool kept = state_->Commit(s, [&](MobileServiceState::Values& v) {
    v.EncInfoData = *data;
    if (complete) {
      v.EncPubCert = *pubCert;
      v.EncCaOrgType = *orgType;
      v.EncCertSn = *certSn;
      v.EncInfoDone = true;
    }
  });
  // Filled even when the certificate is incomplete, so a caller has to look at EncInfoDone, not at
  // a non-empty result.
  if (kept)
    result = EncInfoResult{*pubCert, DumpData(*data), *orgType, *certSn};
  return result;
}

// Unlike its neighbours it returns one member, pubCert, not the JSON of data; the rest of data is
// logged and not kept.
std::string MobileService::GetSignValue(const std::string& baseAddress, const std::string& tId,
                                        std::optional<Series> series) const {
  const Series s = SeriesOf(MobileRequest::SignValue, series);
  if (state_->Done(MobileRequest::SignValue))
    return {};
  Call call{kSignValuePath, "tId:" + tId, "", {{"tId", tId}}};
  call.dataLabel = "GetSignValue data:";
  Log("URL:" + baseAddress + std::string(call.path));
  Log(call.argLine);
  bool ok = false;
  auto data = Post(baseAddress, call, ok);
  if (!ok)
    return {};
  std::optional<std::string> pubCert;
  if (data) {
    pubCert = MemberText(*data, "pubCert");
    if (!pubCert)
      return {};
    Log(call.dataLabel + DataForLog(*data, false));
  }
  bool kept = state_->Commit(s, [&](MobileServiceState::Values& v) {
    if (data)
      v.SignPubCert = *pubCert;
    v.SignValueDone = true;
  });
  // Testing pubCert also covers a success without data, where the flag is set but there is no
  // certificate to return.
  return kept && pubCert ? *pubCert : std::string();
}

} // namespace corvane::mobilesign
