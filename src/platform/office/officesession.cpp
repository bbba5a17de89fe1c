/*
 * Runs one LibreOffice engine for a generation run and keeps what the run gathers on the way: its
 * open documents, the page setups read so far and the PDF jobs waiting for a start. The engine is
 * built on first use and then kept, so everything that converts goes through the same object. PDF
 * jobs collect in a queue until convertQueued takes them all at once. Quit ends children,
 * documents and profile in that order, and the destructor runs it too.
 */
#include "platform/office/officesession.h"

#include "platform/office/worddocument.h"

#include "core/files.h"
#include "core/log4me.h"
#include "core/process.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace corvane::office {
namespace fs = std::filesystem;

// ownRunner_ is declared before runner_, so it is already built when runner_ binds to it; swapping
// the two members would bind a reference through a null pointer.
OfficeSession::OfficeSession(LibreOfficeSettings settings, std::function<void()> pumpEvents)
    : settings_(std::move(settings)), ownRunner_(std::make_unique<ChildProcessRunner>(std::move(pumpEvents))),
      runner_(*ownRunner_) {}

OfficeSession::OfficeSession(LibreOfficeSettings settings, ConverterRunner& runner)
    : settings_(std::move(settings)), runner_(runner) {}

OfficeSession::~OfficeSession() { Quit(); }

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return out;
}

} // namespace

OfficeProgram OfficeSession::CreateOleObject(std::string_view progId) {
  const std::string id = Lower(progId);
  OfficeProgram program{};
  if (id == "word.application") {
    program = OfficeProgram::WordProcessor;
  } else if (id == "excel.application") {
    program = OfficeProgram::Spreadsheet;
  } else if (id == "powerpoint.application") {
    program = OfficeProgram::Presentation;
  } else {
    throw AutomationError("no automation server is registered as " + std::string(progId));
  }
  // Checked after the identifier, so an unknown name is reported as such even on a machine without
  // LibreOffice.
  if (!engine().available()) {
    throw AutomationError("LibreOffice (" + settings_.soffice.string() + ") is not installed");
  }
  return program;
}

void OfficeSession::setCaption(std::string caption) {
  caption_ = std::move(caption);
  if (ownRunner_) {
    ownRunner_->setTitle(caption_);
  }
}

LibreOffice& OfficeSession::engine() {
  if (!engine_) {
    engine_ = std::make_unique<LibreOffice>(settings_, runner_);
  }
  return *engine_;
}

void OfficeSession::CloseAllDocuments() {
  // Close() detaches the document, so walk a copy.
  const std::vector<WordDocument*> open(documents_.begin(), documents_.end());
  for (WordDocument* doc : open) {
    doc->Close(0);
  }
}

const std::string& OfficeSession::pageSetupSource(const fs::path& file) {
  const auto known = pageSetups_.find(file);
  if (known != pageSetups_.end()) {
    return known->second;
  }
  // The empty entry goes in before any reading, so a missing or unreadable file is remembered as
  // empty and not tried again this session. A std::map keeps its elements in place, so the
  // returned reference stays good as more files are added.
  std::string& text = pageSetups_[file];
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) {
    return text;
  }
  std::string ext = file.extension().string();
  for (auto& c : ext) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (ext == ".fodt") {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = in ? all.str() : std::string();
    return text;
  }
  const fs::path flat = NewTempFileName(".fodt");
  if (flat.empty()) {
    return text;
  }
  if (engine().convert(file, flat, std::string(kFlatTextFormat))) {
    std::ifstream in(flat, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  } else {
    LogInfo("the page setup of " + file.string() + " cannot be read; a new document is A4");
  }
  fs::remove(flat, ec);
  return text;
}

void OfficeSession::Quit() {
  // With no caption, or with a runner passed in from outside, no process is looked for by title.
  if (!caption_.empty() && ownRunner_) {
    KillProcessByWindowTitle(caption_);
  }
  CloseAllDocuments();
  // The engine object stays (contexts may hold it); its profile goes.
  if (engine_) {
    engine_->releaseProfile();
  }
}

std::size_t OfficeSession::queuePdf(ConvertJob job) {
  queue_.push_back(std::move(job));
  return queue_.size() - 1;
}

std::vector<bool> OfficeSession::convertQueued() {
  std::vector<ConvertJob> jobs;
  // The queue is empty before the engine starts, so positions handed out by queuePdf from here on
  // count from 0 again.
  jobs.swap(queue_);
  if (jobs.empty()) {
    return {};
  }
  std::vector<bool> done = engine().convertToPdf(jobs);
  // A lone job is not repeated, since the retry would be the same start. With three jobs of which
  // the second fails alone, done[0] becomes true, done[1] false, and done[2] keeps what the batch
  // gave.
  if (jobs.size() > 1 && engine().lastRun().status != RunStatus::Exited) {
    LogInfo("the batch of " + std::to_string(jobs.size()) + " documents failed (" + engine().lastRun().detail +
            "); they are tried one by one");
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      done[i] = engine().convertToPdf(jobs[i].source, jobs[i].target);
      if (!done[i]) {
        break;
      }
    }
  }
  return done;
}

} // namespace corvane::office
