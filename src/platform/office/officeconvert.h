#pragma once
// Office documents, workbooks and presentations to PDF, and the start-up self-test that finds
// out whether this machine can convert documents at all.
//
// The routines keep the names and results the rest of the program calls. The office suite
// behind them is LibreOffice (libreoffice.h); Word, Excel, PowerPoint and their WPS
// counterparts are all served by it, so "can Word be automated" means "can LibreOffice be
// started". Output files get fresh names in the private temporary folder (NewTempFileName)
// and are left there for the caller; when that folder cannot be had, nothing is converted.

#include "core/prompts.h"
#include "platform/office/libreoffice.h"


#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::office {

class WordDocument;

// Ends the current command after its message has been shown; the command's top level catches
// it and shows nothing more.
class SilentAbort : public std::exception {
public:
  const char* what() const noexcept override { return "silent abort"; }
};

// Receives the info lines of the self-test and the registration repair.
using LogSink = std::function<void(std::string_view)>;

struct OfficeContext {
  LibreOffice& engine;
  // Where message boxes and the wait box go. May be null (the self-test on its worker thread
  // when nobody is to be told); then nothing is shown.
  Prompts* prompts = nullptr;
  // Info lines; empty: the program's log (LogInfo).
  LogSink log;
};

// The messages the routines show or return, as the user reads them.
inline constexpr std::string_view kCannotExportMessage = "该文档不能另存为PDF文档！请重新填写该文档！";
inline constexpr std::string_view kNoOfficeMessage =
    "您可能没有安装Office！建议您安装Office2007及以上版本！安装后重新执行！";
inline constexpr std::string_view kConvertingMessage = "正在转换为PDF文件，请稍候...";
inline constexpr std::string_view kInstallOfficeMessage = "请您安装Office2007或者以上版本！";
inline constexpr std::string_view kEmptyPdfMessage = "Word转换PDF文件为空，请您重新安装Office专业版！";
inline constexpr std::string_view kPdfErrorMessage = "Word转换PDF文件出错，请您重新安装Office专业版！";

// Exports a document that the program has written out (a word-processor file, for instance
// the flat ODF text of a generated section) to PDF under a new temporary name with the
// extension ".tmp", given in pdfName; returns 0. When no PDF results (LibreOffice missing, the
// document unreadable, the start failed or ran too long) it shows kCannotExportMessage and
// throws SilentAbort; pdfName is then empty.
int ExportWordDocToPdf(OfficeContext& ctx, const std::filesystem::path& document, std::filesystem::path& pdfName);

// Exports a document of the office session the same way (the PDF its last page count made,
// when it has not changed since); the same messages and abort.
int ExportWordDocToPdf(OfficeContext& ctx, WordDocument& document, std::filesystem::path& pdfName);

// Converts a workbook file sheet by sheet: every visible, printable sheet with something to
// print gives a PDF of its own under a new temporary ".pdf" name, one page wide (as many pages
// tall as needed), upright when its own page setup would cut it more than twice across
// (sheetpages.h). The workbook file itself is never modified. On success `list` holds the PDF
// names in sheet order joined by ";" (no trailing separator) and the result is 0; when no PDF
// was made (nothing prints, the workbook cannot be read) `list` is empty and the result is 1.
int ExcelWorkbookToPdf(OfficeContext& ctx, const std::filesystem::path& workbook, std::string& list);

// Converts a presentation to a PDF under a new temporary ".pdf" name. True when that PDF exists
// afterwards (pdfName names it); false otherwise (pdfName empty).
bool PptToPdf(OfficeContext& ctx, const std::filesystem::path& presentation, std::filesystem::path& pdfName);

// Converts a word-processor file (".doc", ".docx", ".wps", anything LibreOffice Writer reads)
// to a PDF under a new temporary ".pdf" name, with the wait box kConvertingMessage shown
// meanwhile. Returns 0 with pdfName set on success. A missing file returns 1 at once; a
// machine without LibreOffice shows kNoOfficeMessage and returns 1. A file that cannot be
// converted shows kCannotExportMessage and throws SilentAbort. The wait box is hidden on
// every way out.
int WordFileToPdf(OfficeContext& ctx, const std::filesystem::path& file, std::filesystem::path& pdfName);

// The start-up self-test: checks that the spreadsheet and the word processor can be driven
// and converts `testDocument` (a blank document when that file is missing) to PDF. Returns 0
// when the PDF is larger than 10 bytes; otherwise 1, with `message` set to
// kInstallOfficeMessage (no office suite), kEmptyPdfMessage (a PDF of 10 bytes or fewer) or
// kPdfErrorMessage (no PDF). Every step is logged. Never throws. Safe to run on a worker
// thread; the context's prompts (when set) must then accept calls from that thread.
int TestOfficeVba(OfficeContext& ctx, std::string& message, const std::filesystem::path& testDocument);

// Runs the self-test on "plugs/temphjjc.doc" under the program folder (ProgramDir()): sets OfficeUsable to
// false first and to true at the end when the test succeeded. The caller owns the flag and
// chooses the thread; the message text is dropped.
void RunOfficeSelfTest(OfficeContext& ctx, const std::filesystem::path& programDir, std::atomic<bool>& OfficeUsable);

// The automation registration of 64-bit Windows has no counterpart here: these log that there
// is nothing to repair (to `log`, or LogInfo when it is empty) and return 0.
int RepairWordAutomationRegistration(const LogSink& log);
int RepairExcelAutomationRegistration(const LogSink& log);

// Never true here: there is no 32-bit layer under a 64-bit registry to repair.
bool IsWindows64();

} // namespace corvane::office
