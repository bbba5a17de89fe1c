/*
 * Spawns a program whose standard output feeds a pipe and scans that pipe for an expected line.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace corvane::testing {

Child StartChild(const std::vector<std::string>& argv)
{
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the dup2 copy on descriptor 1 lacks the
  // flag and survives.
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  Child c;
  if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ) != 0)
    c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  c.out = fds[0];
  return c;
}

bool WaitForLine(int fd, const std::string& line)
{
  std::string got;
  char ch;
  // Reading single bytes takes nothing past the matching newline, so a later call starts on the
  // next line.
  while (::read(fd, &ch, 1) == 1) {
    if (ch != '\n') {
      got += ch;
      continue;
    }
    if (got == line)
      return true;
    got.clear();
  }
  return false;
}

} // namespace corvane::testing
