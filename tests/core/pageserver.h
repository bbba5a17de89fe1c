#pragma once
// A web server on 127.0.0.1 with an ephemeral port, for tests of the HTTP readers. Routes are
// added before start(); the server stops with the object.

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvane::testing {

class PageServer {
public:
  httplib::Server server;

  void start()
  {
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PageServer()
  {
    server.stop();
    if (thread_.joinable())
      thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const
  {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

private:
  int port_ = 0;
  std::thread thread_;
};

// A loopback port that nothing listens on (bound, then released).
inline int ClosedLoopbackPort()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot probe a loopback port");
  ::close(fd);
  return ntohs(addr.sin_port);
}

} // namespace corvane::testing
