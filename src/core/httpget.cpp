#include "core/httpget.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvane {

namespace {

void GlobalInitOnce()
{
  // curl_global_init is not thread-safe; every request passes here first.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  std::string* body;
  std::size_t limit;
  bool overflow = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0; // makes curl stop with a write error
  }
  sink->body->append(data, n);
  return n;
}

// True when `url` begins with `prefix` (lower case, compared without regard to ASCII case)
// and has something after it.
bool StartsWithNoCase(const std::string& url, const char* prefix)
{
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= url.size())
      return false;
    char c = url[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i])
      return false;
  }
  return url.size() > i;
}

bool IsHttpUrl(const std::string& url)
{
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

} // namespace

HttpGetResult HttpGet(const std::string& url, const HttpGetOptions& options)
{
  HttpGetResult result;
  if (!IsHttpUrl(url)) {
    result.status = HttpGetStatus::BadUrl;
    result.error = "not an http or https address";
    return result;
  }
  GlobalInitOnce();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "curl_easy_init failed";
    return result;
  }
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  Sink sink{&result.body, options.maxBodyBytes};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A request that began over HTTPS stays on HTTPS: a redirect to plain HTTP would hand the
  // answer to whoever sits on the way.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, StartsWithNoCase(url, "https://") ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // time-outs without SIGALRM, safe in threads
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // whatever curl can decode
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode rc = curl_easy_perform(c);
  // The scheme was checked above; an unsupported protocol can only come from a redirect,
  // which is a failed request, not a bad address.
  if (rc == CURLE_URL_MALFORMAT) {
    result.status = HttpGetStatus::BadUrl;
    result.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return result;
  }
  if (rc != CURLE_OK) {
    result.status = HttpGetStatus::Failed;
    result.error = sink.overflow ? "response longer than the limit"
                                 : (errbuf[0] ? errbuf : curl_easy_strerror(rc));
    return result;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.httpCode);
  result.status = (result.httpCode >= 200 && result.httpCode < 300) ? HttpGetStatus::Ok
                                                                     : HttpGetStatus::HttpError;
  return result;
}

} // namespace corvane
