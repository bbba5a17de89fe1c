#pragma once
// A stand-in for the mobile QR-code service: an HTTP server on 127.0.0.1 at an ephemeral port,
// scripted per path. Each path has a queue of replies (status, body, delay) and a default reply
// used when the queue is empty; a path without either answers 404. Every request is recorded.
// Delays end early when the server stops, so a test never waits for a hanging reply at teardown.
// Link PkgConfig::CPPHTTPLIB to use it.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

class FakeMobileService {
public:
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };
  struct Received {
    std::string method;
    std::string target; // path with the query part, as sent
    std::string path;   // without the leading "/" and the query part
    std::map<std::string, std::string> headers;
    std::string body; // raw, as posted
    std::multimap<std::string, std::string> fields;
  };

  FakeMobileService() {
    server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Handle(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      throw std::runtime_error("the fake service cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeMobileService() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }
  FakeMobileService(const FakeMobileService&) = delete;
  FakeMobileService& operator=(const FakeMobileService&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Queues one reply for `path` (the request path without "/" and "?").
  void Script(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    queues_[path].push_back(std::move(reply));
  }
  // The reply for `path` whenever its queue is empty.
  void SetDefault(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    defaults_[path] = std::move(reply);
  }

  std::vector<Received> Requests() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::size_t Hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& r : received_)
      n += r.path == path ? 1 : 0;
    return n;
  }

  // A reply body of the service's envelope.
  static std::string Envelope(const std::string& returnCode, const std::string& dataJson,
                              const std::string& msg = "ok") {
    std::string body = "{\"header\":{\"returnCode\":\"" + returnCode + "\",\"msg\":\"" + msg + "\"}";
    if (!dataJson.empty())
      body += ",\"data\":" + dataJson;
    return body + "}";
  }

private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    Received r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path.size() > 1 ? req.path.substr(1) : std::string();
    for (const auto& [k, v] : req.headers)
      r.headers[k] = v;
    r.body = req.body;
    for (const auto& [k, v] : req.params)
      r.fields.emplace(k, v);
    std::optional<Reply> reply;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(r);
      auto q = queues_.find(r.path);
      if (q != queues_.end() && !q->second.empty()) {
        reply = q->second.front();
        q->second.pop_front();
      } else if (auto d = defaults_.find(r.path); d != defaults_.end()) {
        reply = d->second;
      }
    }
    if (!reply) {
      res.status = 404;
      return;
    }
    if (reply->delay.count() > 0) {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, reply->delay, [this] { return stopping_; });
    }
    res.status = reply->status;
    res.set_content(reply->body, "application/json;charset=UTF-8");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, std::deque<Reply>> queues_;
  std::map<std::string, Reply> defaults_;
  std::vector<Received> received_;
};

} // namespace corvane::testing
