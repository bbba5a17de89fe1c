#pragma once
// The HTTP transport of the mobile service: one form POST, one fresh libcurl handle per call.
// Shared by every client of the service (the sealing tool's requests use the same wire form).

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvane::mobilesign {

// Time limits of one request. The service's clients use 5000 ms to connect and 7000 ms for
// the whole reply once connected; tests inject short values.
struct HttpTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds response{7000};
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The outcome of one POST. `transportOk` is false when no HTTP reply arrived (refused, not
// resolved, TLS failure, time-out); `error` then says why and the other members are empty.
struct HttpReply {
  bool transportOk = false;
  long status = 0;
  std::string statusText; // the reason phrase of the status line; empty for HTTP/2
  std::string body;       // the raw bytes of the body
  std::string error;
};

// Encodes fields as an HTML form (application/x-www-form-urlencoded): names and values as UTF-8,
// space as "+", every byte outside A-Z a-z 0-9 "*-._" as %XX (upper-case hex), pairs joined by "&".
std::string FormEncode(const FormFields& fields);

// Posts `fields` form-encoded to `url` with the service's request headers (Accept-Charset
// "utf-8", Accept-Encoding "65001", Accept-Language "zh-CN"). Only http and https are allowed;
// https verifies the peer's certificate and host name against the system store. Redirects are
// not followed. Safe to call from several threads at once; never throws.
HttpReply PostForm(const std::string& url, const FormFields& fields, const HttpTimeouts& timeouts);

} // namespace corvane::mobilesign
