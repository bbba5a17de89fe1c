/*
 * Runs outside programs for the tests by argument vector, with no shell between. One helper
 * converts a page and looks at the start of the result, one turns a column count into page options
 * for that conversion, and one collects what a reader program prints.
 */
#include "wkhtmltopdf.h"

#include <chrono>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/process.h"
#include "support/testdirs.h"

extern char** environ;

namespace corvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ConvertWithWkhtmltopdf(const fs::path& html, const fs::path& pdf, const fs::path& allowed,
                            const std::vector<std::string>& pageOptions)
{
  std::vector<std::string> arguments{"--quiet", "--disable-local-file-access", "--allow", allowed.string()};
  arguments.insert(arguments.end(), pageOptions.begin(), pageOptions.end());
  arguments.push_back(html.string());
  arguments.push_back(pdf.string());
  RunOptions options;
  options.showMode = kShowHidden;
  options.timeLimit = 120s;
  const RunResult run = RunProgram("wkhtmltopdf", arguments, options);
  if (!run.started || run.timedOut)
    return false;
  // Searching from position 0 only accepts a match at the very start of the file.
  return ReadBytes(pdf).rfind("%PDF", 0) == 0;
}

std::vector<std::string> TablePageOptions(int shownColumns)
{
  // Each column over 25 adds 10 mm: 60 columns give 210 + 10 × 35 = 560 mm.
  if (shownColumns > 50)
    return {"--page-width", std::to_string(210 + 10 * (shownColumns - 25)) + "mm", "--page-height", "297mm"};
  if (shownColumns >= 7)
    return {"--page-width", "297mm", "--page-height", "210mm"};
  return {};
}

std::string ReaderOutput(const std::string& program, const std::vector<std::string>& arguments)
{
  int out[2];
  if (pipe(out) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  // The pointers are taken once argv is complete, as a later insertion could move the strings.
  for (std::string& a : argv)
    pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report the end of
  // the output.
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    // Waiting comes after the reading, so a child with more output than the pipe holds cannot
    // block for ever.
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  return text;
}

} // namespace corvane::testing
