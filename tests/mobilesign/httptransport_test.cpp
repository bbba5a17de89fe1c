/*
 * Exercises PostForm against live servers on loopback: which URLs it agrees to talk to, and how
 * large a reply it accepts. The address test sets a plain HTTP fake beside a TLS server whose
 * certificate no authority signed, and expects either a full reply or an error with an empty body.
 * The TLS server counts the requests that reach its handler, so a refused connection can be told
 * from a request that was sent and whose reply was then dropped.
 */
#include "mobilesign/httptransport.h"

#include "support/fakemobileservice.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace corvane::mobilesign {
namespace {

using namespace std::chrono_literals;

// An HTTPS server on 127.0.0.1 with a self-signed certificate made for the test.
class SelfSignedServer {
public:
  // Needs the openssl command-line tool, because a shell command makes the key and certificate. If
  // that command fails, server_ stays null and Made() returns false.
  explicit SelfSignedServer(const std::filesystem::path& dir) {
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                             "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                             key + "' -out '" + cert + "' >/dev/null 2>&1";
    made_ = std::system(make.c_str()) == 0;
    if (!made_)
      return;
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    server_->Post(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("{}", "application/json");
    });
    // Binding comes before the thread starts, so port_ is already set when Url() is asked for it.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
      std::this_thread::sleep_for(1ms);
  }
  // stop() makes listen_after_bind() return, which lets join() finish; destroying a thread that is
  // still joinable would terminate the process.
  ~SelfSignedServer() {
    if (server_) {
      server_->stop();
      thread_.join();
    }
  }
  bool Made() const { return made_ && port_ > 0; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/x?"; }
  // Atomic because the handler increments it on the server's threads while the test reads it.
  std::atomic<int> hits{0};

private:
  bool made_ = false;
  int port_ = 0;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
};

TEST(PostFormTest, OnlyVerifiedWebAddressesAreReached) {
  corvane::testing::TempDir dir;
  SelfSignedServer tls(dir.path());
  ASSERT_TRUE(tls.Made());
  corvane::testing::FakeMobileService plain;
  plain.SetDefault("x", {200, "{}"});
  corvane::testing::WriteBytes(dir / "local.txt", "local file");

  struct Case {
    const char* name;
    std::string url;
    bool reached;
  };
  const Case cases[] = {
      {"plain http on loopback", plain.BaseAddress() + "x?", true},
      {"https with a certificate nobody vouches for", tls.Url(), false},
      {"a local file", "file://" + (dir / "local.txt").string(), false},
      {"another scheme", "ftp://127.0.0.1:1/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply reply = PostForm(c.url, {{"a", "b"}}, HttpTimeouts{1000ms, 1000ms});
    EXPECT_EQ(reply.transportOk, c.reached);
    if (c.reached) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, "{}");
    } else {
      EXPECT_FALSE(reply.error.empty());
      EXPECT_TRUE(reply.body.empty());
    }
  }
  EXPECT_EQ(tls.hits, 0); // the handshake failed before any request was sent
}

TEST(PostFormTest, AReplyFarLargerThanAnyAnswerOfTheServiceFailsTheRequest) {
  corvane::testing::FakeMobileService service;
  // 3 << 20 is 3,145,728 bytes and 64 << 10 is 65,536, so the two replies bracket the size limit
  // without fixing its exact value.
  service.Script("big", {200, std::string(3 << 20, 'x')});
  service.Script("small", {200, std::string(64 << 10, 'y')});
  HttpReply big = PostForm(service.BaseAddress() + "big", {{"a", "b"}}, HttpTimeouts{1000ms, 5000ms});
  EXPECT_FALSE(big.transportOk);
  EXPECT_FALSE(big.error.empty());
  HttpReply small = PostForm(service.BaseAddress() + "small", {{"a", "b"}}, HttpTimeouts{1000ms, 5000ms});
  EXPECT_TRUE(small.transportOk);
  EXPECT_EQ(small.body.size(), size_t{64 << 10});
}

} // namespace
} // namespace corvane::mobilesign
