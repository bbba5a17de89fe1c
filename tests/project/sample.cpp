#include "sample.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace corvane::testing {

SampleFolder::SampleFolder()
{
  const std::string script = (SourceDir() / "scripts" / "make-sample").string();
  const std::string target = dir_.path().string();
  char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, script.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("scripts/make-sample failed");
}

void SelectPackages(const model::XMLPROJECT& project, const std::vector<std::string>& ids)
{
  for (model::XMLPACKAGE p : project.PACKAGES()) {
    bool on = false;
    for (const std::string& id : ids)
      on = on || p.ID() == id;
    p.setSFXY(on ? 1 : 0);
  }
}

model::XMLDIRECTORY Directory(const model::XMLPROJECT& project, const std::string& id)
{
  for (model::XMLDIRECTORY d : project.DIRECTORIES())
    if (d.ID() == id)
      return d;
  throw std::runtime_error("no section " + id);
}

} // namespace corvane::testing
