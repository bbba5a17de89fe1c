#pragma once
// The office suite that turns documents, workbooks and presentations into PDF: LibreOffice
// started headless as our own child, one start per batch of files.
//
// Every start runs as
//   soffice --headless --norestore -env:UserInstallation=file:///<profile> --convert-to pdf
//           --outdir <private folder> <staged copy>...
// with an argument vector, a time limit and a user profile that belongs to this object alone,
// so a LibreOffice the user runs is never disturbed and never disturbs us. Tender and bid
// documents are not ours to trust, so the profile is made locked down before the first start:
// the highest macro security with macro execution switched off and no trusted location; links
// to other documents and files (sections, OLE and DDE objects, linked sheets) are never
// updated; linked pictures and other resources from outside the document are blocked; and
// every HTTP, HTTPS and FTP request goes to a proxy on a loopback port that serves nothing, so
// a conversion runs no code from the document and reaches no other machine.
// Sources are never handed to LibreOffice themselves: each is copied under a fresh
// name into a private staging folder first, which keeps the source untouched, keeps names
// that look like options (a leading "-") off the command line, and lets the WPS kinds travel
// under the matching Office extension so LibreOffice picks the right import filter.

#include "platform/office/converterrunner.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::office {

struct LibreOfficeSettings {
  // The program to start; a bare name is looked up in PATH.
  std::filesystem::path soffice = "soffice";
  // The longest one start of a single file may run; each further file of the same start adds
  // timePerExtraFile.
  std::chrono::milliseconds timeLimit = std::chrono::minutes(2);
  std::chrono::milliseconds timePerExtraFile = std::chrono::seconds(30);
  // A private folder (mode 0700) under which the profile and the staging folders are made.
  // Empty: the program's private temporary folder (GetTempDir).
  std::filesystem::path workDir;
};

// One document to convert: the source and the file to write. The target name is the caller's.
struct ConvertJob {
  std::filesystem::path source;
  std::filesystem::path target;
};
using PdfJob = ConvertJob;

// The extension LibreOffice gives what it writes for a format argument of "--convert-to":
// the part before the first ':' ("xlsx:Calc MS Excel 2007 XML" → ".xlsx", "pdf" → ".pdf").
std::string ConvertedExtension(const std::string& format);

// The extension under which a source is handed to LibreOffice, lower case with the dot:
// ".wps" → ".doc", ".et" → ".xls", ".dps" → ".ppt" (WPS Writer, Spreadsheets and
// Presentation files are Office files under another name); any other extension is kept as is,
// lower-cased.
std::string ImportExtension(const std::filesystem::path& source);

// The program the settings name, as an absolute path, when it exists and is executable;
// nullopt otherwise (a bare name is looked up in PATH as the runner would).
std::optional<std::filesystem::path> FindProgram(const std::filesystem::path& program);

class LibreOffice {
public:
  // The runner must outlive this object.
  LibreOffice(LibreOfficeSettings settings, ConverterRunner& runner);
  // Removes the private profile.
  ~LibreOffice();
  LibreOffice(const LibreOffice&) = delete;
  LibreOffice& operator=(const LibreOffice&) = delete;

  const LibreOfficeSettings& settings() const { return settings_; }

  // True when the configured program exists and is executable. Starts nothing.
  bool available() const;

  // Converts every job's source with one start of LibreOffice and moves each PDF LibreOffice
  // wrote to the job's pdf name (replacing a file there). The result has one entry per job, in
  // order: true when that job's PDF was written now (a file already at the pdf name does not
  // count). A missing source, or one that cannot be copied, fails only its own job; when no
  // source can be staged LibreOffice is not started. A start that fails, crashes or runs past
  // the time limit fails every job of the batch, even those whose PDF was already written (it
  // may be incomplete). When the private folders cannot be made under the work folder, nothing
  // is started and every job fails (lastRun() says why). Calls are serialised: one start at a
  // time per object (the profile allows no more). An empty list starts nothing.
  std::vector<bool> convertToPdf(const std::vector<PdfJob>& jobs);

  // The same for another format: `format` is LibreOffice's "--convert-to" argument, an
  // extension optionally followed by ':' and a filter name ("xlsx", "fods", "fodt",
  // "xlsx:Calc MS Excel 2007 XML"). One format per start; the rules are those of convertToPdf.
  // An empty format, or one holding anything but letters, digits, blanks and "_-:().,", fails
  // every job without a start.
  std::vector<bool> convert(const std::vector<ConvertJob>& jobs, const std::string& format);
  bool convert(const std::filesystem::path& source, const std::filesystem::path& target,
               const std::string& format);

  // One job on its own; the result of convertToPdf for it.
  bool convertToPdf(const std::filesystem::path& source, const std::filesystem::path& pdf);

  // The version LibreOffice gives of itself ("soffice --version" prints "LibreOffice 7.4.7.2
  // 40(Build:2)"): the first word of its first line that begins with a digit ("7.4.7.2");
  // empty when the program cannot be started, does not end within 30 seconds (or the time
  // limit, when shorter) or prints no such word. Starts the program once, without the profile.
  std::string versionText();

  // How the last start ended (StartFailed before any start).
  RunResult lastRun() const;

  // Removes the private profile now (after a start in progress has ended); the next start
  // makes a fresh one.
  void releaseProfile();

private:
  std::filesystem::path makePrivateDir(const std::string& prefix) const;
  void dropProfile();
  // Writes the locked-down settings into the fresh profile; throws std::system_error.
  void writeProfileSettings() const;

  LibreOfficeSettings settings_;
  ConverterRunner& runner_;
  mutable std::mutex mutex_;
  std::filesystem::path profile_; // empty until the first start
  RunResult lastRun_;
};

} // namespace corvane::office
