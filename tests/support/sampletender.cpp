#include "support/sampletender.h"

#include "support/testdirs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace corvane::testing {

bool MakeSampleTender(const std::filesystem::path& folder)
{
  const std::string script = (SourceDir() / "scripts" / "make-sample").string();
  const std::string target = folder.string();
  char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(target.c_str()), nullptr};
  // The packer and the token writer are those of the build this test belongs to, whatever
  // folder ctest runs in and whether or not CORVANE_BUILD_DIR is set; only an explicit
  // CORVANE_EPSPACK or CORVANE_CATOKEN_MAKE overrides them.
  const std::pair<std::string, const char*> tools[] = {
      {"CORVANE_EPSPACK", CORVANE_EPSPACK_DEFAULT},
      {"CORVANE_CATOKEN_MAKE", CORVANE_CATOKEN_MAKE_DEFAULT},
  };
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string_view entry(*v);
    bool ours = false;
    for (const auto& [name, path] : tools)
      ours = ours || entry.substr(0, name.size() + 1) == name + "=";
    if (!ours)
      variables.emplace_back(entry);
  }
  for (const auto& [name, path] : tools) {
    const char* named = std::getenv(name.c_str());
    variables.push_back(name + "=" + (named && *named ? named : path));
  }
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
