#pragma once
// How the Office stand-in starts its converter program: an argument vector (never a shell
// command line), a time limit, and a verdict that says whether the program ran to its end.
// The LibreOffice engine talks only to this interface, so tests can put a scripted runner in
// its place and the engine never needs to know how processes are made.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::office {

enum class RunStatus {
  Exited,      // the program ended by itself; exitCode holds its exit status
  StartFailed, // the program could not be started (not found, not executable)
  TimedOut,    // still running at the time limit; it was ended with its process group
  Signalled,   // ended by a signal that we did not send
};

struct RunResult {
  RunStatus status = RunStatus::StartFailed;
  int exitCode = -1;  // meaningful for Exited only
  std::string detail; // why a start failed, in the system's words; empty otherwise
};

class ConverterRunner {
public:
  virtual ~ConverterRunner() = default;
  // Runs argv[0] (looked up in PATH when it holds no "/") with the arguments argv[1..] and
  // waits at most `limit`; a child still running then is ended with its process group
  // (SIGTERM, SIGKILL after a grace period) and the result is TimedOut. An empty argv gives
  // StartFailed.
  virtual RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) = 0;
  // Runs argv as run() does, with standard input empty, and gives what the program wrote to
  // its standard output (at most the first 64 KiB) in `output`.
  virtual RunResult runForOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                 std::string& output) = 0;
};

// The runner over real child processes (the suite's RunProgram): each child has a process
// group of its own, started hidden, with this process's standard streams.
class ChildProcessRunner : public ConverterRunner {
public:
  // `pumpEvents` (may be empty) is called about every 50 ms while the child runs, so a user
  // interface stays responsive during a conversion.
  explicit ChildProcessRunner(std::function<void()> pumpEvents = {}) : pumpEvents_(std::move(pumpEvents)) {}
  // The name every later child of run() carries for KillProcessByWindowTitle (empty: none).
  void setTitle(std::string title);
  std::string title() const;
  RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override;
  // Without pumping events: meant for short runs such as "--version".
  RunResult runForOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         std::string& output) override;

private:
  std::function<void()> pumpEvents_;
  mutable std::mutex titleMutex_;
  std::string title_;
};

} // namespace corvane::office
