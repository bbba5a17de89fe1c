#pragma once
// A small blocking HTTP GET over libcurl, for the few places that read one page from the
// network (the public-address echo page). HTTPS peers are verified; only http and https are
// followed, and a request that began over https follows https only; every request is bounded
// in time and size.

#include <cstddef>
#include <string>

namespace corvane {

struct HttpGetOptions {
  long connectTimeoutMs = 5000;  // time to reach the server
  long totalTimeoutMs = 10000;   // whole request, redirects included
  long maxRedirects = 3;         // 0 refuses redirects
  std::size_t maxBodyBytes = 1 << 20; // a longer body fails the request
  std::string caFile;            // PEM certificates trusted instead of the system's ("": the system's)
};

enum class HttpGetStatus {
  Ok,          // the server answered 2xx; body holds the response
  HttpError,   // the server answered with another status; httpCode says which
  Failed,      // no answer: refused, unreachable, timed out, TLS failure, body too long
  BadUrl,      // empty, malformed, or not http/https
};

struct HttpGetResult {
  HttpGetStatus status = HttpGetStatus::Failed;
  long httpCode = 0;   // 0 when no answer arrived
  std::string body;    // the bytes received (only complete for Ok)
  std::string error;   // curl's description when status is Failed or BadUrl, for the log
};

// Fetches `url`. Never throws for network conditions; returns BadUrl without any traffic
// when the scheme is not http or https. Safe to call from several threads at once.
HttpGetResult HttpGet(const std::string& url, const HttpGetOptions& options = {});

} // namespace corvane
