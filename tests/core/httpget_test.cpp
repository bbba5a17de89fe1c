/*
 * Checks what HttpGet reports for good pages, HTTP errors, redirects, bodies over the limit, slow
 * answers and addresses it must refuse, all on the loopback address. HttpGetTest registers its
 * routes on a PageServer, then starts it, and one table walks through them. A second test runs a
 * TLS server beside a plain one to show which changes of scheme a redirect may make. The last two
 * tests separate BadUrl, for an address that is refused, from Failed, for a request that got no
 * usable answer.
 */
#include "core/httpget.h"

#include "pageserver.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvane {
namespace {

using testing::PageServer;

class HttpGetTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    server_.server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>203.0.113.9</html>", "text/html");
    });
    server_.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    server_.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/page");
    });
    server_.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    // Four times the 1024 bytes that the table test allows.
    server_.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    // Sleeps past both the 500 ms the request is given and the 1400 ms ceiling on each row, so a
    // call that waited for this answer would fail.
    server_.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content("late", "text/plain");
    });
    server_.start();
  }
  PageServer server_;
};

TEST_F(HttpGetTest, ReportsWhatTheServerAnswered)
{
  HttpGetOptions small;
  small.maxBodyBytes = 1024;
  small.totalTimeoutMs = 500;
  struct Row {
    const char* path;
    HttpGetStatus status;
    long code;
    const char* body; // nullptr: not checked
  } rows[] = {
      {"/page", HttpGetStatus::Ok, 200, "<html>203.0.113.9</html>"},
      {"/moved", HttpGetStatus::Ok, 200, "<html>203.0.113.9</html>"},
      {"/missing", HttpGetStatus::HttpError, 404, nullptr},
      {"/to-file", HttpGetStatus::Failed, 0, nullptr}, // never follows to a local file
      {"/big", HttpGetStatus::Failed, 0, nullptr},     // longer than the limit
      {"/slow", HttpGetStatus::Failed, 0, nullptr},    // past the time limit
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto started = std::chrono::steady_clock::now();
    const HttpGetResult got = HttpGet(server_.url(row.path), small);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(got.status, row.status) << got.error;
    // A failed request has to give only its status and an error text, so the 0 in those rows is
    // never compared.
    if (row.status != HttpGetStatus::Failed) {
      EXPECT_EQ(got.httpCode, row.code);
    }
    if (row.body) {
      EXPECT_EQ(got.body, row.body);
    }
    EXPECT_EQ(got.body.find("root:"), std::string::npos);
    EXPECT_LT(took, std::chrono::milliseconds(1400));
    if (row.status == HttpGetStatus::Failed) {
      EXPECT_FALSE(got.error.empty());
    }
  }
}

// An HTTPS server on 127.0.0.1 with a certificate made for the test, beside a plain one.
TEST(HttpGet, ARequestBegunOverHttpsNeverFollowsARedirectToHttp)
{
  testing::TempDir dir;
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  // The URLs use the bare IP, so the certificate names it in subjectAltName. -nodes leaves the key
  // without a passphrase, and the quotes keep paths with spaces in one piece.
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                           key + "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);

  httplib::SSLServer tls(cert.c_str(), key.c_str());
  // The port is settled before anything is served, because the plain server's redirect needs it in
  // base.
  const int port = tls.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  // Atomic because the handler runs on a server thread.
  std::atomic<int> plainHits{0};
  PageServer plain;
  plain.server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    ++plainHits;
    res.set_content("198.51.100.7", "text/plain");
  });
  plain.server.Get("/to-https", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(base + "/page");
  });
  plain.start();

  tls.Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("203.0.113.9", "text/plain");
  });
  tls.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
  const std::string plainPage = plain.url("/page");
  tls.Get("/to-http", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainPage); });
  // listen_after_bind() blocks until stop(), hence the thread. Checks from here to join() must not
  // be ASSERTs: an early return would destroy a joinable thread, which ends the process.
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  HttpGetOptions trusting;
  // The certificate is self-signed, so it serves as its own authority.
  trusting.caFile = cert;
  // The two failing rows differ only in the case of the scheme, so the rule must not depend on how
  // https is written. Going from http up to https is allowed.
  struct Row {
    const char* name;
    std::string url;
    HttpGetStatus status;
    const char* body;
  } rows[] = {
      {"https page", base + "/page", HttpGetStatus::Ok, "203.0.113.9"},
      {"redirect within https", base + "/moved", HttpGetStatus::Ok, "203.0.113.9"},
      {"redirect from https to http", base + "/to-http", HttpGetStatus::Failed, ""},
      {"the same in capitals", "HTTPS://127.0.0.1:" + std::to_string(port) + "/to-http", HttpGetStatus::Failed, ""},
      {"redirect from http on to https", plain.url("/to-https"), HttpGetStatus::Ok, "203.0.113.9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HttpGetResult got = HttpGet(row.url, trusting);
    EXPECT_EQ(got.status, row.status) << got.error;
    EXPECT_EQ(got.body, row.body);
  }
  // Only the plain /page counts hits; the http row asks for /to-https, which does not.
  EXPECT_EQ(plainHits, 0); // nothing was asked of the plain page

  tls.stop();
  serving.join();
}

TEST(HttpGet, RefusesAddressesThatAreNotHttp)
{
  for (const char* url : {"", "file:///etc/passwd", "ftp://127.0.0.1/", "127.0.0.1/page",
                          "http://", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    const HttpGetResult got = HttpGet(url);
    EXPECT_EQ(got.status, HttpGetStatus::BadUrl);
    EXPECT_TRUE(got.body.empty());
  }
}

TEST(HttpGet, NothingListeningFailsQuickly)
{
  const std::string url =
      "http://127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + "/";
  const HttpGetResult got = HttpGet(url);
  EXPECT_EQ(got.status, HttpGetStatus::Failed);
  EXPECT_EQ(got.httpCode, 0);
}

} // namespace
} // namespace corvane
