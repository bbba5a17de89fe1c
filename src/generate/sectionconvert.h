#pragma once
// Section contents to PDF: one section's CONTENTS (a DIRECTORY of a parsed copy of the
// project) becomes an ordered list of PDF files that a generation driver merges.
//
// A conversion is planned first and converted later, so a driver can plan all its sections
// and convert them together: the plan walks the contents and puts, in document order, copies
// of PDFs already there (converted imports, fixed documents), HTML pages (texts and pictures
// gathered, one page per table) when Office cannot convert, section documents written
// through WordDocument when it can, and Office attachments. Pending text and pictures are
// flushed before every piece that is its own PDF. convertPlanned() then starts wkhtmltopdf
// once for every page planned so far (one line of arguments per page on its standard input)
// and LibreOffice once for every document (workbooks add one import start before it).
//
// Every file a name in the bid points at is found in the work folder through the resolver.
// A name that finds no regular file, a copy that is no PDF, a document that gives no PDF or
// is not of its type, a number that is none: a box titled "错误" naming the section and the
// stored name, OutputPdfPath cleared, office::SilentAbort. The other messages are shown
// through the prompt port and end in SilentAbort too. Automation errors (AutomationError)
// pass to the caller.
//
// A run's files live in a private run folder (0700, files 0600) that goes with the run
// object, however the run ends; the drivers merge the listed PDFs before that.

#include "core/maindm.h"
#include "core/process.h"
#include "core/prompts.h"
#include "platform/office/officeconvert.h"
#include "platform/office/officesession.h"

#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::generate {

inline constexpr std::string_view kNoWkhtmltopdfMessage = "wkhtmltopdf文件不存在！";
inline constexpr std::string_view kWkhtmltopdfErrorMessage = "wkhtmltopdf转换PDF文件出错！";
inline constexpr std::string_view kUnsupportedTableMessage = "不支持的表格方式，不能转换PDF文件！";
inline constexpr std::string_view kSectionPdfErrorSuffix = ":转换PDF文件出错！";
inline constexpr std::string_view kSectionErrorCaption = "错误";
inline constexpr std::string_view kFileMissingLine = "文件不存在：";
inline constexpr std::string_view kFileCannotConvertLine = "文件不能转换：";
inline constexpr std::string_view kNumberErrorLine = "数值有误：";
inline constexpr std::string_view kAgentListNoOfficeMessage = "因本机office环境问题不能生成投标PDF文件！\r\n";
inline constexpr std::string_view kWordNoOfficeMessage = "不能使用office转换PDF文件，请导入PDF格式的文件！\r\n";
inline constexpr std::string_view kOfficeEnvironmentMessage =
    "因本机office环境问题不能生成投标PDF文件，请导入PDF格式的文件！\r\n";
inline constexpr std::string_view kUnsupportedKindMessage = "不支持的类型：ruvOVE！\r\n";
inline constexpr std::string_view kNoExcelMessage = "您可能没有安装Excel！建议您安装Office2007及以上版本！安装后重新执行！";
inline constexpr std::string_view kNoPowerPointMessage =
    "您可能没有安装PowerPoint！建议您安装Office2007及以上版本！安装后重新执行！";

// Where the conversion finds its programs and files.
struct SectionConversionPaths {
  std::filesystem::path workDir;         // the open project's work folder (ProjectDir)
  std::filesystem::path wkhtmltopdfFile; // the program folder's tool/wkhtmltopdf/bin/wkhtmltopdf
  // Used when wkhtmltopdfFile is no executable file: "[wkhtmltopdf] program" (a bare name is
  // looked up in PATH).
  std::filesystem::path wkhtmltopdfProgram = "wkhtmltopdf";
  // plugs/kwd.doc; its page setup is read from kwd.fodt beside it (A4 without it).
  std::filesystem::path kwdDocFile;
  // No new page PDF for this long ends a wkhtmltopdf start ("[wkhtmltopdf] idle_seconds").
  std::chrono::milliseconds pageIdleLimit = std::chrono::seconds(60);
};

// wkhtmltopdfProgram and pageIdleLimit from corvane.ini.
void ReadWkhtmltopdfSettings(SectionConversionPaths& paths);

// How wkhtmltopdf is started (core's RunProgram; tests script it and the benchmark counts).
class PageRunner {
public:
  virtual ~PageRunner() = default;
  virtual RunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        const RunOptions& options) = 0;
};

class ChildPageRunner : public PageRunner {
public:
  RunResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const RunOptions& options) override {
    return RunProgram(program, arguments, options);
  }
};

enum class PieceKind {
  Copy,            // a PDF in the work folder, copied
  Page,            // an HTML page for wkhtmltopdf
  SectionDocument, // the section document (flat ODF) for LibreOffice
  WordFile,        // a Word or WPS document or RTF attachment
  Workbook,        // a workbook attachment, sheet by sheet
  Presentation,    // a presentation attachment
};

// One piece of a planned conversion, in document order.
struct PlannedPiece {
  PieceKind kind = PieceKind::Copy;
  int content = -1;   // position of the CONTENT, from 0
  int entry = -1;     // position of the POST, -1 when the piece is not an entry's
  int item = -1;      // position of the XXNR in its entry, -1 when the piece is not an item's
  std::string source; // the name the bid stores (NR, ZZHWJ, ZHWJ, NRZ); empty for pages and documents
  std::filesystem::path input;             // the file converted or copied
  std::vector<std::string> pageOptions;    // a page's own wkhtmltopdf options
  std::vector<std::filesystem::path> pdfs; // what it gave, once converted
};

class SectionConversionRun {
public:
  // `project` (a PROJECT element of a parsed copy), `prompts`, `dm` and `outputPdfPath`
  // must outlive the run; `session` may be null only when !officeUsable (nothing then
  // converts documents). `pages` null: real wkhtmltopdf starts.
  SectionConversionRun(pugi::xml_node project, SectionConversionPaths paths, bool officeUsable, Prompts& prompts,
                       office::OfficeSession* session, MainDM& dm, std::string& outputPdfPath,
                       PageRunner* pages = nullptr);
  // Removes the run folder and everything in it.
  ~SectionConversionRun();
  SectionConversionRun(const SectionConversionRun&) = delete;
  SectionConversionRun& operator=(const SectionConversionRun&) = delete;

  // Plans, converts and gives the result of one section: 0 with the PDFs joined by ";" in
  // `pdfList`, or 1 with `pdfList` unchanged when nothing was produced.
  int ContentToPdf(pugi::xml_node contents, const std::string& title, std::string& pdfList);

  // Plans one section (nothing is converted yet); returns its handle.
  int planContentToPdf(pugi::xml_node contents, const std::string& title);
  // Adds a page of the caller's at the end of a planned section not yet converted, turned into
  // PDF with the other pages; `pageOptions` are wkhtmltopdf's options for this page only
  // ("--page-width", "297mm" ...), letters, digits, "." and "-" only (others raise
  // std::invalid_argument).
  void planPage(int section, std::string_view html, const std::vector<std::string>& pageOptions = {});
  // Converts every piece planned and not yet converted.
  void convertPlanned();
  // A converted section's result, as ContentToPdf gives it.
  int result(int section, std::string& pdfList);
  // The planned pieces of a section.
  const std::vector<PlannedPiece>& plan(int section) const;

  // What the run started so far.
  int wkhtmltopdfStarts() const { return wkhtmltopdfStarts_; }
  const std::filesystem::path& runFolder() const { return runDir_; }

private:
  struct Section;
  struct Walk;
  friend struct Walk;
  [[noreturn]] void fileError(const Section& s, std::string_view line, std::string_view name);
  [[noreturn]] void abortWith(std::string text, const std::string& title);
  std::string titleOf(const PlannedPiece* piece) const;
  std::filesystem::path newRunFile(const std::string& ext);
  void writeRunFile(const std::filesystem::path& file, std::string_view bytes);
  void convertPages(std::vector<PlannedPiece*>& pages);
  bool runPageBatch(const std::filesystem::path& program, const std::vector<PlannedPiece*>& pages);
  void convertDocuments(std::vector<std::pair<Section*, PlannedPiece*>>& documents);

  pugi::xml_node project_;
  SectionConversionPaths paths_;
  bool officeUsable_;
  Prompts& prompts_;
  office::OfficeSession* session_;
  MainDM& dm_;
  std::string& outputPdfPath_;
  ChildPageRunner ownPages_;
  PageRunner& pages_;
  std::filesystem::path runDir_;
  int proxySocket_ = -1;
  int proxyPort_ = 0;
  std::vector<std::unique_ptr<Section>> sections_;
  int wkhtmltopdfStarts_ = 0;
};

// The money text of a template: `value` with `decimals` decimals (none when ≤ 0), rounded
// half away from zero, "," between thousands and "." before the decimals, after "￥" ("-￥"
// for a negative amount). False when `value` is no decimal number.
bool FormatMoney(std::string_view value, int decimals, std::string& text);

} // namespace corvane::generate
