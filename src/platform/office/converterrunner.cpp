#include "platform/office/converterrunner.h"

#include "core/process.h"

namespace corvane::office {

RunResult ChildProcessRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
  RunResult result;
  if (argv.empty() || argv.front().empty()) {
    result.detail = "no program named";
    return result;
  }
  RunOptions options;
  options.showMode = kShowHidden;
  options.timeLimit = limit;
  options.pumpEvents = pumpEvents_;
  const corvane::RunResult ran = RunProgram(argv.front(), {argv.begin() + 1, argv.end()}, options);
  if (!ran.started) {
    result.detail = ran.error.empty() ? "cannot be started" : ran.error;
  } else if (ran.timedOut) {
    result.status = RunStatus::TimedOut;
  } else if (ran.signal != 0) {
    result.status = RunStatus::Signalled;
  } else {
    result.status = RunStatus::Exited;
    result.exitCode = ran.exitCode;
  }
  return result;
}

} // namespace corvane::office
