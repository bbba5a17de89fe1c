#pragma once
// A converter runner that starts nothing: it records every argument vector and answers with
// what the test scripted, writing the "PDFs" a converter would have written.

#include "platform/office/converterrunner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::office::testing {

// What one start of a real soffice would have been asked to do.
struct ConvertCall {
  std::vector<std::string> argv;
  std::filesystem::path outDir;             // the value of --outdir
  std::vector<std::filesystem::path> inputs; // the files after the options
  std::string profileUrl;                   // the value of -env:UserInstallation=
  std::string format;                       // the value of --convert-to
};

ConvertCall ParseConvertCall(const std::vector<std::string>& argv);

class ScriptedRunner : public ConverterRunner {
public:
  // Called for each input while the run is "going on"; returns the bytes of its PDF, or
  // nullopt-like empty optional when this input yields no PDF. Default: "%PDF-" followed by
  // the input's own bytes, so a test can tell which source a PDF came from.
  std::function<std::optional<std::string>(const std::filesystem::path& input)> pdfFor;
  // The outcome reported after the PDFs were written. Default: exited with 0.
  RunResult outcome{RunStatus::Exited, 0, ""};

  std::vector<ConvertCall> calls;
  // Whether each staged input existed while the run was going on, per call.
  std::vector<std::vector<bool>> inputsPresent;
  std::vector<std::chrono::milliseconds> limits;

  RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override;

  // What a start that only asks for output ("soffice --version") prints and how it ends;
  // such starts are recorded apart from the conversions.
  std::string output = "LibreOffice 7.4.7.2 40(Build:2)\n";
  RunResult outputOutcome{RunStatus::Exited, 0, ""};
  std::vector<std::vector<std::string>> outputCalls;
  RunResult runForOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         std::string& out) override;
};

// Points TMPDIR, and with it the program's private temporary folder, at `root` for as long
// as the object lives.
class ScopedTmpdir {
public:
  explicit ScopedTmpdir(const std::filesystem::path& root);
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

private:
  std::optional<std::string> saved_;
};

// An executable file standing in for soffice where only its presence matters.
std::filesystem::path MakeFakeProgram(const std::filesystem::path& dir, const std::string& name = "soffice");

} // namespace corvane::office::testing
