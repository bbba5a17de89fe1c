#pragma once
// Starting and waiting for other programs (the seal tools, wkhtmltopdf, Office, the browser
// tool), and the few questions the suite asks about running processes.
//
// Programs are always started with an argument vector, never through a shell, so a file
// name holding blanks, quotes, "$(...)" or ";" reaches the program as it is. Each child gets
// a process group of its own, and the suite only ever ends processes it started itself.

#include "core/prompts.h"

#include <spawn.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Show modes: how the started program should show itself. The mode reaches the child as the
// environment variable CORVANE_SHOW_MODE; the suite's own tools read it with
// ShowModeFromEnvironment, so a tool started hidden stays hidden.
inline constexpr int kShowHidden = 0;
inline constexpr int kShowNormal = 1;
inline constexpr const char* kShowModeVariable = "CORVANE_SHOW_MODE";

// CORVANE_SHOW_MODE of this process as a strict integer; kShowNormal when it is unset or
// not a number.
int ShowModeFromEnvironment();

// The spawn attributes of every child we start: a process group of its own (so a time limit
// can end all it started), no signal blocked, and the signals a GUI parent may have changed
// back at their defaults.
class ChildSpawnAttributes {
public:
  ChildSpawnAttributes();
  ~ChildSpawnAttributes();
  ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
  ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

private:
  posix_spawnattr_t attr_;
};

struct RunOptions {
  int showMode = kShowNormal;
  // Called every time the child has not ended within 50 ms, so the user interface stays
  // responsive while the caller waits. May be empty.
  std::function<void()> pumpEvents;
  // When set and the child is still running after this long, its process group is sent
  // SIGTERM, and SIGKILL two seconds later if it has not ended by then.
  std::optional<std::chrono::milliseconds> timeLimit;
  // The name by which KillProcessByWindowTitle finds the child while it runs (callers give
  // the document's file name, as they gave it to Office as the window caption).
  std::string title;
  // The child's current folder; empty: ours. A relative program path still names the file
  // from our folder.
  std::filesystem::path workingDir;
  // A file the child reads as its standard input; empty: ours. A file that cannot be opened
  // fails the start.
  std::filesystem::path standardInput;
};

struct RunResult {
  bool started = false;  // false: it could not be started; `error` says why
  bool timedOut = false; // the time limit passed and the child was ended
  int exitCode = -1;     // its exit status when it exited by itself, otherwise -1
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string error;     // the system's text for a failed start ("No such file or directory")
};

// Starts `program` (a path, or a bare name looked up in PATH) with `arguments` (without the
// program's own name) in the current folder and waits until it ends or the time limit
// passes. Never throws for a failed start; the error is in the result.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});

// Starts the program and waits for it with no time limit, calling prompts.pumpEvents() every
// 50 ms. Returns 0 when it was started and has ended (its exit status is not looked at), 1
// when it could not be started, after showing the system's error text with prompts.message
// (caption "": the program's title).
int RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               int showMode, Prompts& prompts);

// Ends (SIGKILL to its process group) every child started by RunProgram or RunAndWait that
// is still running and whose title contains `text` (case-sensitive; an empty text matches
// nothing). Processes this program did not start are never touched. Returns false when the
// walk over the children completed, true when a signal could not be sent.
bool KillProcessByWindowTitle(std::string_view text);

// Ends the child with process id `pid` when it is one this program started and is still
// running; any other process is left alone. Always returns 1.
int KillProcessById(int pid);

// Returns once at least `ms` milliseconds have passed on the monotonic clock, calling
// `pumpEvents` (when not empty) repeatedly, about every 10 ms, while it waits.
void DelayMs(int ms, const std::function<void()>& pumpEvents);

// Asks the desktop to open a file or an address with the program the user chose for it
// (xdg-open). A name starting with '-' is passed as "./name" so it cannot be taken for an
// option. Waits for the opener's own verdict, at most three seconds (calling `pumpEvents`,
// when given, meanwhile), not for the application: true when the opener ended with status 0
// or is still running (it runs the application itself); false when it could not be started
// or ended otherwise (nothing opens that kind of file, the file is missing).
bool ShellOpen(std::string_view fileOrAddress, const std::function<void()>& pumpEvents = {});

// Opens a folder in the file manager ("\" is taken as "/") through ShellOpen. Does nothing
// for a missing folder. True when ShellOpen reports the folder opened.
bool OpenFolderInExplorer(std::string_view folder);

// The command ShellOpen runs in front of its one argument; empty goes back to xdg-open.
void SetShellOpenerForTesting(std::vector<std::string> command);

// The program file of process `pid` (/proc/<pid>/exe), "" when it cannot be read.
std::string GetProcessPath(int pid);
// The file name of that program without its folder, "" when it cannot be read.
std::string GetProcessBaseName(int pid);
// Sets `pid` to the process that thread `tid` belongs to, or 0 when there is no such thread.
// False only when the system's list of processes (/proc) cannot be read.
bool FindThreadOwnerProcess(int tid, int& pid);

} // namespace corvane
