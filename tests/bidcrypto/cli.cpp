/*
 * Starts a program with its three standard streams on pipes, feeds it text, gathers what it prints
 * and waits for its exit status. RunCli does all of that around one poll loop and reaps the child
 * at the end. OpensslEcb and OpensslMd5 build an openssl command line, hand it to RunCli and judge
 * the run by its status. A run that fails before the child exists leaves the status at -1, which
 * both helpers take as failure.
 */
#include "cli.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>

extern char** environ;

namespace corvane::testing {

CliResult RunCli(const std::vector<std::string>& argv, const std::string& input)
{
  CliResult result;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies dup2 makes lack close-on-exec, so descriptors 0, 1 and 2 reach the program while
  // the pipe ends themselves do not. A child that kept in[1] would never see the end of its own
  // input.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (started != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    result.err = "cannot start " + argv[0];
    return result;
  }
  // Feed the input and read both outputs without blocking each other.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t fed = 0;
  int inFd = in[1];
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen)
      fds[n++] = {out[0], POLLIN, 0};
    if (errOpen)
      fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0)
      fds[n++] = {inFd, POLLOUT, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0)
      continue;
    for (int i = 0; i < n; ++i) {
      // Hang-ups and errors count too: once the writer is gone, poll may report POLLHUP without
      // POLLIN, and the read that then returns 0 is what ends the stream.
      if (fds[i].revents == 0)
        continue;
      if (fds[i].fd == inFd) {
        const ssize_t w = ::write(inFd, input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
        if (w > 0)
          fed += static_cast<std::size_t>(w);
        // Closing the pipe is what tells the child that its input has ended.
        if (w < 0 || fed == input.size()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& to = fds[i].fd == out[0] ? result.out : result.err;
      if (r > 0) {
        to.append(buffer, static_cast<std::size_t>(r));
      } else {
        (fds[i].fd == out[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (inFd >= 0)
    ::close(inFd);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool OpensslEcb(bool decrypt, const std::string& keyHex, const std::string& in, const std::string& out, bool nopad)
{
  std::vector<std::string> argv{"openssl", "enc", decrypt ? "-d" : "-e", "-aes-128-ecb", "-K", keyHex, "-in", in, "-out", out};
  if (nopad)
    argv.push_back("-nopad");
  return RunCli(argv).status == 0;
}

std::string OpensslMd5(const std::string& file)
{
  const CliResult r = RunCli({"openssl", "dgst", "-md5", "-r", file});
  // With -r the digest comes first, then a blank and the file name, so the cut at the first blank
  // keeps the digits.
  std::string hex = r.out.substr(0, r.out.find(' '));
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return r.status == 0 ? hex : std::string();
}

} // namespace corvane::testing
