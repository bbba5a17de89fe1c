#include "platform/office/officesession.h"

#include "platform/office/worddocument.h"

#include "core/files.h"
#include "core/log4me.h"
#include "core/process.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace corvane::office {
namespace fs = std::filesystem;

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
  std::string& text = pageSetups_[file];
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) {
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
  if (!caption_.empty() && ownRunner_) {
    KillProcessByWindowTitle(caption_);
  }
  CloseAllDocuments();
  // The engine object stays (contexts may hold it); its profile goes.
  if (engine_) {
    engine_->releaseProfile();
  }
}

} // namespace corvane::office
