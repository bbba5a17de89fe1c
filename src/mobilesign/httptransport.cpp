#include "mobilesign/httptransport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace corvane::mobilesign {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The service answers with a few kilobytes of JSON; a reply past this is not one of its
// answers, and taking it in would let a misbehaving peer fill the memory.
constexpr size_t kMaxReplyBytes = 1 << 20;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<std::string*>(user);
  if (body.size() + size * count > kMaxReplyBytes)
    return 0; // curl ends the transfer with a write error: a failed request
  body.append(data, size * count);
  return size * count;
}

// Keeps the reason phrase of the last status line (a redirect or 100 Continue comes first).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    auto& text = *static_cast<std::string*>(user);
    text.clear();
    auto first = line.find(' ');
    auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second != std::string::npos) {
      text = line.substr(second + 1);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    }
  }
  return size * count;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void AppendEncoded(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
}

} // namespace

std::string FormEncode(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty())
      out += '&';
    AppendEncoded(out, name);
    out += '=';
    AppendEncoded(out, value);
  }
  return out;
}

HttpReply PostForm(const std::string& url, const FormFields& fields, const HttpTimeouts& timeouts) {
  GlobalInit();
  HttpReply reply;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    reply.error = "cannot create an HTTP client";
    return reply;
  }
  const std::string body = FormEncode(fields);
  curl_slist* list = nullptr;
  for (const char* line : {"Content-Type: application/x-www-form-urlencoded", "Accept-Charset: utf-8",
                           "Accept-Encoding: 65001", "Accept-Language: zh-CN", "Expect:"}) {
    curl_slist* next = curl_slist_append(list, line);
    if (!next) {
      curl_slist_free_all(list);
      reply.error = "out of memory";
      return reply;
    }
    list = next;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);
  std::string statusText;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 as the service's clients always spoke it; HTTP/2 replies carry no status text.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  // A hard cap in case the connected moment is never observed below.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(timeouts.connect.count() + timeouts.response.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &statusText);
  curl_multi_add_handle(multi.get(), h);

  // Driven through the multi interface so that the reply's own limit counts from the moment the
  // connection (TLS included) stands, with a granularity far finer than libcurl's speed checks.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> replyDeadline;
  bool timedOut = false;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
      break;
    if (!running)
      break;
    if (!replyDeadline) {
      curl_off_t ready = 0;
      if (curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &ready) == CURLE_OK && ready > 0)
        replyDeadline = Clock::now() + timeouts.response;
    } else if (Clock::now() >= *replyDeadline) {
      timedOut = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 10, nullptr);
  }

  CURLcode result = CURLE_OK;
  if (timedOut) {
    result = CURLE_OPERATION_TIMEDOUT;
  } else {
    int left = 0;
    result = CURLE_RECV_ERROR;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
        result = msg->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), h);
  if (result != CURLE_OK) {
    reply = HttpReply{};
    reply.error = timedOut ? "the reply did not arrive in time" : curl_easy_strerror(result);
    return reply;
  }
  reply.transportOk = true;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.statusText = statusText;
  return reply;
}

} // namespace corvane::mobilesign
