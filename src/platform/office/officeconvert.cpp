#include "platform/office/officeconvert.h"

#include "core/files.h"
#include "core/log4me.h"
#include "core/strictint.h"

#include "platform/office/sheetpages.h"
#include "platform/office/worddocument.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace corvane::office {
namespace fs = std::filesystem;

namespace {

// A fresh name in the private temporary folder; empty when that folder cannot be had.
fs::path TempName(std::string_view extension) { return fs::path(NewTempFileName(extension)); }

void Log(const LogSink& sink, std::string_view line) {
  if (sink) {
    sink(line);
  } else {
    LogInfo(line);
  }
}

void Log(const OfficeContext& ctx, std::string_view line) { Log(ctx.log, line); }

void Show(const OfficeContext& ctx, std::string_view text) {
  if (ctx.prompts != nullptr) {
    ctx.prompts->message(std::string(text), "", PromptIcon::None);
  }
}

// Hides the wait box on every way out of a routine.
class WaitBox {
public:
  WaitBox(Prompts* prompts, std::string_view text) : prompts_(prompts) {
    show(text);
  }
  ~WaitBox() { hide(); }
  WaitBox(const WaitBox&) = delete;
  WaitBox& operator=(const WaitBox&) = delete;
  void show(std::string_view text) {
    if (prompts_ != nullptr) {
      prompts_->waitBox(std::string(text));
      prompts_->pumpEvents();
      shown_ = true;
    }
  }
  void hide() {
    if (prompts_ != nullptr && shown_) {
      prompts_->hideWait();
      shown_ = false;
    }
  }

private:
  Prompts* prompts_;
  bool shown_ = false;
};

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// True when the part of a version text before its first "." (all of it when it has none) is an
// integer, as a word processor's build number must be.
bool VersionLooksRight(const std::string& version) {
  return ParseStrictInt(std::string_view(version).substr(0, version.find('.'))).has_value();
}

// The smallest word-processor document LibreOffice opens: a blank page, as a new document in
// Word would be.
constexpr std::string_view kBlankDocument =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text><text:p/></office:text></office:body>
</office:document>
)";

} // namespace

int ExportWordDocToPdf(OfficeContext& ctx, const fs::path& document, fs::path& pdfName) {
  pdfName.clear();
  const fs::path target = TempName(".tmp");
  if (target.empty() || !ctx.engine.available() || !ctx.engine.convertToPdf(document, target)) {
    Show(ctx, kCannotExportMessage);
    throw SilentAbort();
  }
  pdfName = target;
  return 0;
}

int ExportWordDocToPdf(OfficeContext& ctx, WordDocument& document, fs::path& pdfName) {
  pdfName.clear();
  const fs::path target = TempName(".tmp");
  bool done = false;
  try {
    done = !target.empty() && document.exportPdf(target);
  } catch (const AutomationError& e) {
    Log(ctx, std::string("the document cannot be exported: ") + e.what());
  }
  if (!done) {
    std::error_code ec;
    fs::remove(target, ec);
    Show(ctx, kCannotExportMessage);
    throw SilentAbort();
  }
  pdfName = target;
  return 0;
}

int ExcelWorkbookToPdf(OfficeContext& ctx, const fs::path& workbook, std::string& list) {
  list.clear();
  if (!ctx.engine.available()) {
    return 1;
  }
  // The workbook as flat ODF (from a private copy, so the file itself is never opened), then
  // one workbook per printable sheet with the others hidden, all exported by one start.
  const fs::path flat = TempName(".fods");
  if (flat.empty()) {
    return 1;
  }
  std::vector<fs::path> scratch{flat};
  struct Cleanup {
    std::vector<fs::path>& files;
    ~Cleanup() {
      std::error_code ec;
      for (const auto& f : files) {
        fs::remove(f, ec);
      }
    }
  } cleanup{scratch};
  if (!ctx.engine.convert(workbook, flat, "fods")) {
    Log(ctx, "the workbook " + workbook.string() + " cannot be read: " + ctx.engine.lastRun().detail);
    return 1;
  }
  std::ifstream in(flat, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<PrintableSheet> sheets;
  try {
    sheets = PrintableSheets(text.str());
  } catch (const std::exception& e) {
    Log(ctx, "the workbook " + workbook.string() + " cannot be read: " + e.what());
    return 1;
  }
  std::vector<ConvertJob> jobs;
  for (const auto& sheet : sheets) {
    const fs::path one = TempName(".fods");
    const fs::path pdf = TempName(".pdf");
    if (one.empty() || pdf.empty()) {
      return 1;
    }
    scratch.push_back(one);
    std::ofstream out(one, std::ios::binary | std::ios::trunc);
    out << sheet.document;
    out.close();
    if (!out) {
      return 1;
    }
    jobs.push_back({one, pdf});
  }
  const std::vector<bool> done = ctx.engine.convert(jobs, "pdf");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (done[i] && Exists(jobs[i].target)) {
      list += (list.empty() ? "" : ";") + jobs[i].target.string();
    }
  }
  return list.empty() ? 1 : 0;
}

bool PptToPdf(OfficeContext& ctx, const fs::path& presentation, fs::path& pdfName) {
  pdfName.clear();
  if (!ctx.engine.available()) {
    return false;
  }
  const fs::path target = TempName(".pdf");
  if (!target.empty() && ctx.engine.convertToPdf(presentation, target) && Exists(target)) {
    pdfName = target;
    return true;
  }
  return false;
}

int WordFileToPdf(OfficeContext& ctx, const fs::path& file, fs::path& pdfName) {
  pdfName.clear();
  WaitBox wait(ctx.prompts, kConvertingMessage);
  if (!Exists(file)) {
    return 1;
  }
  if (!ctx.engine.available()) {
    wait.hide();
    Show(ctx, kNoOfficeMessage);
    return 1;
  }
  wait.show(kConvertingMessage);
  // The engine converts a private copy of the file, so the file itself is never opened by
  // the office suite.
  const fs::path target = TempName(".pdf");
  if (target.empty() || !ctx.engine.convertToPdf(file, target)) {
    wait.hide();
    Show(ctx, kCannotExportMessage);
    throw SilentAbort();
  }
  pdfName = target;
  return 0;
}

int RepairWordAutomationRegistration(const LogSink& log) {
  Log(log, "Word.Application: no automation registration to repair");
  return 0;
}

int RepairExcelAutomationRegistration(const LogSink& log) {
  Log(log, "Excel.Application: no automation registration to repair");
  return 0;
}

bool IsWindows64() { return false; }

namespace {

// The spreadsheet check of the self-test; its outcome only shows in the log.
void CheckSpreadsheet(OfficeContext& ctx) {
  Log(ctx, "create excel!");
  if (ctx.engine.available()) {
    Log(ctx, "Excel APP CreateOle Acc!");
    Log(ctx, "Excel APP quit.");
    return;
  }
  Log(ctx, "create ET!"); // there is no WPS Spreadsheets to fall back on
  RepairExcelAutomationRegistration(ctx.log);
  if (ctx.engine.available()) {
    Log(ctx, "Excel APP CreateOle Acc!");
    Log(ctx, "Excel APP quit.");
  }
}

// The word-processor check: true when the word processor can be started and gives a version
// whose first part is an integer.
bool CheckWordProcessor(OfficeContext& ctx) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto program = FindProgram(ctx.engine.settings().soffice);
    if (program) {
      Log(ctx, "Word APP CreateOle Acc!");
      Log(ctx, "Word VBA Test Options!");
      const std::string version = ctx.engine.versionText();
      if (VersionLooksRight(version)) {
        Log(ctx, "Word APP Build: " + version);
        Log(ctx, "APP process Name: " + program->string());
        return true;
      }
      Log(ctx, "Word APP Build unreadable: \"" + version + "\"");
    }
    if (attempt == 0) {
      // No WPS Writer here either; repair (nothing to do) and try once more, as on a machine
      // whose registration was broken.
      RepairWordAutomationRegistration(ctx.log);
    }
  }
  return false;
}

int RunSelfTest(OfficeContext& ctx, std::string& message, const fs::path& testDocument) {
  CheckSpreadsheet(ctx);
  if (!CheckWordProcessor(ctx)) {
    message = kInstallOfficeMessage;
    return 1;
  }

  fs::path document = testDocument;
  fs::path blank;
  if (!Exists(document)) {
    blank = TempName(".fodt");
    if (!blank.empty()) {
      std::ofstream(blank, std::ios::binary) << kBlankDocument;
    }
    document = blank;
  }

  int result = 1;
  fs::path pdf;
  try {
    ExportWordDocToPdf(ctx, document, pdf);
    Log(ctx, pdf.string());
    const auto size = FileSizeByName(pdf);
    if (size > 10) {
      result = 0;
    } else if (size >= 0) {
      message = kEmptyPdfMessage;
    } else {
      message = kPdfErrorMessage;
    }
  } catch (const SilentAbort&) {
    message = kPdfErrorMessage;
  }
  std::error_code ec;
  if (!pdf.empty()) {
    fs::remove(pdf, ec);
  }
  if (!blank.empty()) {
    fs::remove(blank, ec);
  }
  Log(ctx, "APP Quit! ");
  return result;
}

} // namespace

int TestOfficeVba(OfficeContext& ctx, std::string& message, const fs::path& testDocument) {
  message.clear();
  Log(ctx, "Start Test Office VBA...");
  int result = 1;
  try {
    result = RunSelfTest(ctx, message, testDocument);
  } catch (const std::exception& e) {
    Log(ctx, std::string("Get process name except! ") + e.what());
    result = 1;
    if (message.empty()) {
      message = kPdfErrorMessage;
    }
  } catch (...) {
    Log(ctx, "Get process name except!");
    result = 1;
    if (message.empty()) {
      message = kPdfErrorMessage;
    }
  }
  Log(ctx, "End Test Office VBA...");
  return result;
}

void RunOfficeSelfTest(OfficeContext& ctx, const fs::path& programDir, std::atomic<bool>& OfficeUsable) {
  OfficeUsable.store(false);
  std::string message;
  const bool ok = TestOfficeVba(ctx, message, programDir / "plugs" / "temphjjc.doc") == 0;
  OfficeUsable.store(ok);
}

} // namespace corvane::office
