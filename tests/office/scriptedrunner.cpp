/*
 * Plays the converter for the office tests without starting a process. run() parses the command
 * line, writes the scripted bytes for each input into the output folder, records the call and then
 * reports the scripted outcome. The other helpers set up the surroundings: a TMPDIR that is
 * restored on destruction and a program file that can be found.
 */
#include "scriptedrunner.h"

#include "platform/office/libreoffice.h"
#include "support/testdirs.h"

#include <cstdlib>

namespace corvane::office::testing {
namespace fs = std::filesystem;

ConvertCall ParseConvertCall(const std::vector<std::string>& argv)
{
  ConvertCall call;
  call.argv = argv;
  const std::string envPrefix = "-env:UserInstallation=";
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // An option in last place has no value; it falls through to the branches below and is skipped
    // like any other unknown option.
    if (a == "--outdir" && i + 1 < argv.size()) {
      call.outDir = argv[++i];
    } else if (a == "--convert-to" && i + 1 < argv.size()) {
      call.format = argv[++i];
    } else if (a.rfind(envPrefix, 0) == 0) {
      call.profileUrl = a.substr(envPrefix.size());
    } else if (!a.starts_with("-")) {
      call.inputs.emplace_back(a);
    }
  }
  return call;
}

RunResult ScriptedRunner::run(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
  ConvertCall call = ParseConvertCall(argv);
  limits.push_back(limit);
  std::vector<bool> present;
  for (const auto& input : call.inputs) {
    // Noted during the run, because staged files may be gone by the time a test looks.
    present.push_back(fs::is_regular_file(input));
    std::optional<std::string> pdf = pdfFor ? pdfFor(input)
                                            : std::optional<std::string>("%PDF-" + corvane::testing::ReadBytes(input));
    if (pdf && !call.outDir.empty()) {
      corvane::testing::WriteBytes(call.outDir / (input.stem().string() + ConvertedExtension(call.format)), *pdf);
    }
  }
  // Each run adds one entry to `limits`, `inputsPresent` and `calls`, so one index fits all three.
  inputsPresent.push_back(present);
  calls.push_back(std::move(call));
  return outcome;
}

RunResult ScriptedRunner::runForOutput(const std::vector<std::string>& argv, std::chrono::milliseconds,
                                      std::string& out)
{
  outputCalls.push_back(argv);
  out = outputOutcome.status == RunStatus::Exited ? output : "";
  return outputOutcome;
}

ScopedTmpdir::ScopedTmpdir(const fs::path& root)
{
  // Copied at once, since setenv may invalidate the pointer. An empty optional means the variable
  // was not set, and the destructor then removes it.
  if (const char* old = std::getenv("TMPDIR")) {
    saved_ = old;
  }
  fs::create_directories(root);
  setenv("TMPDIR", root.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir()
{
  if (saved_) {
    setenv("TMPDIR", saved_->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

fs::path MakeFakeProgram(const fs::path& dir, const std::string& name)
{
  const fs::path program = dir / name;
  corvane::testing::WriteBytes(program, "#!/bin/sh\nexit 0\n");
  // Adds the execute permission, which a plainly written file lacks.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

} // namespace corvane::office::testing
