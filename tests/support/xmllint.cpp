/*
 * Runs the external xmllint program on one file and turns its outcome into text, where an empty
 * string means success. The child's standard error goes into a temporary file, which is read and
 * removed after the child has been waited for.
 */
#include "support/xmllint.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace corvane::testing {

std::string XmllintErrors(const std::filesystem::path& file)
{
  // mkstemp overwrites the six X's in place, so the path lives in a string that can be modified.
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-xmllint-XXXXXX").string();
  char* report = pattern.data();
  const int fd = mkstemp(report);
  if (fd < 0)
    return "cannot make a file for xmllint's report";
  close(fd);
  const std::string name = file.string();
  char* argv[] = {const_cast<char*>("xmllint"), const_cast<char*>("--noout"), const_cast<char*>(name.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // mkstemp has already created the file, so no O_CREAT is passed and the mode 0 goes unused.
  posix_spawn_file_actions_addopen(&actions, 2, report, O_WRONLY | O_TRUNC, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  const bool ran = rc == 0 && waitpid(pid, &status, 0) == pid;
  std::ostringstream said;
  said << std::ifstream(report).rdbuf();
  unlink(report);
  if (!ran)
    return "xmllint could not be started";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return {};
  const std::string text = said.str();
  // An empty result would read as success, so a silent failure gets words of its own.
  return text.empty() ? "xmllint failed without a word" : text;
}

} // namespace corvane::testing
