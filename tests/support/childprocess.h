#pragma once
// A test's own child process whose standard output the test reads line by line: the crash
// tests start a program, wait for the line that says it is at work, then kill it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace corvane::testing {

struct Child {
  pid_t pid = -1;
  int out = -1; // its standard output; the test closes it
};

// Starts argv[0] (a path, not looked up) with the test's environment; pid −1 when it could
// not be started.
Child StartChild(const std::vector<std::string>& argv);

// Reads the child's output up to the first line `line`; false at its end.
bool WaitForLine(int fd, const std::string& line);

} // namespace corvane::testing
