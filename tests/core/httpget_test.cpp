#include "core/httpget.h"

#include "pageserver.h"

#include <gtest/gtest.h>

#include <chrono>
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
    server_.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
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
