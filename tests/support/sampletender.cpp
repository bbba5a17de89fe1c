#include "support/sampletender.h"

#include "support/testdirs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::testing {

bool MakeSampleTender(const std::filesystem::path& folder)
{
  const std::string script = (SourceDir() / "scripts" / "make-sample").string();
  const std::string target = folder.string();
  char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(target.c_str()), nullptr};
  // The packer is the one of the build this test belongs to, whatever folder ctest runs in and
  // whether or not CORVANE_BUILD_DIR is set; only an explicit CORVANE_EPSPACK overrides it.
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v)
    if (std::strncmp(*v, "CORVANE_EPSPACK=", 16) != 0)
      variables.emplace_back(*v);
  const char* named = std::getenv("CORVANE_EPSPACK");
  variables.push_back(std::string("CORVANE_EPSPACK=") + (named && *named ? named : CORVANE_EPSPACK_DEFAULT));
  std::vector<char*> env;
  for (std::string& v : variables)
    env.push_back(v.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, script.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace corvane::testing
