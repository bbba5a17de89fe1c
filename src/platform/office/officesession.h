#pragma once
// The office programs of one generation run. Word, Excel and PowerPoint are all served by one
// LibreOffice engine with a profile of the run's own; the run names the programs by their
// automation identifiers, and what they do is done by the document model of worddocument.h
// and the conversions of officeconvert.h on this engine.
//
// The caption the run gives its word processor (the project file's name) becomes the name of
// every LibreOffice child the session starts, so the run's closing KillProcessByWindowTitle
// with that name ends this session's children and no one else's.

#include "platform/office/converterrunner.h"
#include "platform/office/libreoffice.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::office {

// A call the office programs cannot carry out: an identifier that names no program here, no
// LibreOffice, a document that cannot be opened or written, a member called with a value it
// does not take. The callers catch it where a failed automation call is caught.
class AutomationError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class OfficeProgram { WordProcessor, Spreadsheet, Presentation };

class WordDocument;

class OfficeSession {
public:
  // The session's children are real processes; `pumpEvents` (may be empty) runs while one
  // works, so the window stays responsive.
  explicit OfficeSession(LibreOfficeSettings settings, std::function<void()> pumpEvents = {});
  // The session over another runner (the tests' scripted one); Caption then names nothing a
  // kill by title could find.
  OfficeSession(LibreOfficeSettings settings, ConverterRunner& runner);
  // Quits.
  ~OfficeSession();
  OfficeSession(const OfficeSession&) = delete;
  OfficeSession& operator=(const OfficeSession&) = delete;

  // The program behind an automation identifier, in any letter case: "Word.application",
  // "Excel.application", "PowerPoint.application". The WPS identifiers ("wps.application",
  // "ET.application", "WPP.application") and any other name raise AutomationError, as does a
  // machine without LibreOffice, so the callers' fallbacks and messages run as they would.
  OfficeProgram CreateOleObject(std::string_view progId);

  // The window caption: the name the session's children carry from now on.
  void setCaption(std::string caption);
  const std::string& Caption() const { return caption_; }
  // The version the word processor gives: "16.0" (the generation wants 12 or more).
  std::string Build() const { return "16.0"; }

  // The engine of the session, for as long as the session lives (after Quit it starts on a
  // fresh profile).
  LibreOffice& engine();

  // Documents.Count: the documents open now.
  int DocumentsCount() const { return static_cast<int>(documents_.size()); }
  // Documents.Close(0): closes every open document without saving.
  void CloseAllDocuments();

  // The page setup of the template a new document takes: the flat ODF text of `file`
  // (read as it is when it is a ".fodt" file, else converted once per session) and kept;
  // empty when it is missing or cannot be converted.
  const std::string& pageSetupSource(const std::filesystem::path& file);

  // The PDF queue: documents named now and converted later, all by one start of the engine.
  // queuePdf returns the job's position in the queue.
  std::size_t queuePdf(ConvertJob job);
  std::size_t queuedPdfs() const { return queue_.size(); }
  // Converts every queued job (LibreOffice::convertToPdf) and empties the queue; one entry
  // per job in queue order, true when its PDF was written. When the start itself fails
  // (crashed, ran too long, could not start) the jobs are tried again one start each, in
  // order, up to the first that fails; the later ones stay failed. An empty queue starts
  // nothing.
  std::vector<bool> convertQueued();
  // Drops the queued jobs without converting them (a run that stops before its conversion).
  void dropQueued() { queue_.clear(); }

  // Ends the session's children that still run (by the caption), closes its documents and
  // drops the engine's profile. Safe to call more than once.
  void Quit();

private:
  friend class WordDocument;
  void attach(WordDocument* doc) { documents_.insert(doc); }
  void detach(WordDocument* doc) { documents_.erase(doc); }

  LibreOfficeSettings settings_;
  std::unique_ptr<ChildProcessRunner> ownRunner_;
  ConverterRunner& runner_;
  std::unique_ptr<LibreOffice> engine_;
  std::string caption_;
  std::set<WordDocument*> documents_;
  std::map<std::filesystem::path, std::string> pageSetups_;
  std::vector<ConvertJob> queue_;
};

} // namespace corvane::office
