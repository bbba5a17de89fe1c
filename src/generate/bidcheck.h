#pragma once
// The bid data check: before anything is generated from a bid, and when a section's entries
// are confirmed, the entered bid is walked section by section, package by package and content
// by content, and every gap or format fault becomes a row of the check-result table
// (jyMemTable of the data module: dirname, pkgname, nr, SM), which the check-result form shows.
//
// The walk reads a copy of the project: the XML text of the open project (edits not yet saved
// included) parsed afresh, element names looked up among direct children ignoring letter case,
// values compared exactly. Nothing here changes the project. Files named by entries are found
// inside the work folder through the resolver (a refused name is a missing file).
//
// Failures: a value read as an integer that is not one (LX, NRLB, the agent list's NRZ, the
// quote column's XSSX), or an element a rule reads that is absent, ends the call with
// model::ConversionError; a workbook that cannot be read ends it with BidCheckError, whose text
// is for the person at the screen. A workbook that needs a spreadsheet program on a machine
// without one shows kInstallSpreadsheetMessage and ends the call with office::SilentAbort. On
// every way out the table's display updates are resumed.

#include "core/memtable.h"
#include "core/prompts.h"
#include "platform/office/workbook.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_node;
}

namespace corvane::office {
class LibreOffice;
}

namespace corvane::generate {

// What the callers of the check show.
inline constexpr std::string_view kIncompleteBidMessage = "录入的投标内容不完整，不能生成投标文件。"; // generate
inline constexpr std::string_view kIncompleteEntryNotice = "录入的内容不完整！";                    // section confirm
inline constexpr std::string_view kEntrySavedNotice = "修改成功！";                                  // section confirm
inline constexpr std::string_view kEntrySaveFailedNotice = "修改失败，请检查录入内容！";             // section confirm
// Shown when a workbook must be converted and no spreadsheet program can be started.
inline constexpr std::string_view kInstallSpreadsheetMessage = "请您安装Office2007或者以上版本！！";

// A workbook of an entry cannot be read or converted. what() is Chinese and names the entry's
// file as the tender names it (never a path of the private temporary folder).
class BidCheckError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The workbooks of the spreadsheet contents. The check names every workbook it will open
// (resolved paths, in walk order) in one prepare() call before it opens the first, so that
// all the conversions of one call share one start of the spreadsheet program.
class CheckWorkbooks {
public:
  virtual ~CheckWorkbooks() = default;
  virtual void prepare(const std::vector<std::filesystem::path>& files) = 0;
  // The workbook's sheets; throws (office::WorkbookError or another std::exception) when it
  // cannot be read.
  virtual office::Workbook open(const std::filesystem::path& file) = 0;
};

// The workbooks through the reader of platform/office: .xlsx and .xlsm are read directly;
// .xls, .et and .ods are converted to .xlsx first, all in one conversion, into the private
// temporary folder (the converted copies go with this object). Without an engine that can run,
// a workbook that needs converting shows kInstallSpreadsheetMessage (caption "提示") through
// `prompts` and throws office::SilentAbort; one that does not need it is read all the same.
class OfficeCheckWorkbooks : public CheckWorkbooks {
public:
  // `engine` and `prompts` may be null; both must outlive this object.
  OfficeCheckWorkbooks(office::LibreOffice* engine, Prompts* prompts);
  ~OfficeCheckWorkbooks() override;
  void prepare(const std::vector<std::filesystem::path>& files) override;
  office::Workbook open(const std::filesystem::path& file) override;

private:
  struct Converted;
  office::LibreOffice* engine_;
  Prompts* prompts_;
  std::vector<std::unique_ptr<Converted>> converted_;
};

// The walk state the rules share for one call.
struct TBidCheckState {
  int findings = 0;
  bool quoteSeen = false; // set by the first quote column met anywhere in the call
  std::string sectionName; // ZLMC
  std::string packageId;   // BID; empty in a section without packages
  std::string packageName; // BMC; empty in a section without packages
  std::string contentName; // NRMC
  bool hasPackages = false;
  std::string AjyDidid;
  std::string AjyBID;
  int AjyBZ = 0;

  MemTable* table = nullptr; // null: rows are only counted
  std::filesystem::path workDir;
  CheckWorkbooks* workbooks = nullptr;
  // Set while the check looks for the workbooks it will open: checkSheetContent then adds
  // each to this list instead of opening it.
  std::vector<std::filesystem::path>* collecting = nullptr;
};

// Appends one row (an empty text leaves its field empty) and counts the finding.
void addCheckRow(TBidCheckState& state, std::string_view dirname, std::string_view pkgname, std::string_view nr,
                 std::string_view SM);

// The grid rules for one entered CONTENT of kind 2, given its POST elements in order.
void checkGridContent(TBidCheckState& state, const pugi::xml_node& content, const std::vector<pugi::xml_node>& posts);
// The spreadsheet rules for one entered CONTENT of kind 8, given all its POST elements.
void checkSheetContent(TBidCheckState& state, const pugi::xml_node& content, const std::vector<pugi::xml_node>& posts);

// The whole check over `projectXml` (a PROJECT element's XML text): empties `jyMemTable`,
// writes the findings into it and returns true when it wrote at least one. AjyBZ 2 limits the
// walk to the section whose ID is AjyDidid and, in sections with packages, to the package
// AjyBID (an empty text does not limit); the attachment-file rule always covers the whole
// project. `workbooks` may be null when no spreadsheet is to be read (a spreadsheet entry then
// fails the call as an unreadable workbook).
bool checkBidData(const std::string& projectXml, const std::filesystem::path& workDir, MemTable& jyMemTable,
                  CheckWorkbooks* workbooks, const std::string& AjyDidid, const std::string& AjyBID, int AjyBZ);

// The number tests of the check. A quote value of a grid: optional blanks and sign, digits with
// an optional "." fraction and an optional exponent; nothing else (no separators, inf, nan,
// hex; the empty text is no number).
bool IsQuoteNumber(std::string_view text);
// A spreadsheet cell against a column of `length` digits and `decimals` decimals: passes when
// the text is the start of a number of that size (the NumberRegex pattern's partial or whole
// match): "-", "100." and "-5" pass with 10/2. nullopt when the sizes give no valid pattern
// (not integers, or below 1).
std::optional<bool> FitsNumberColumn(std::string_view text, std::string_view length, std::string_view decimals);
// A text's length in bytes in the ANSI code page (two for each Chinese character).
std::size_t AnsiLength(std::string_view text);

} // namespace corvane::generate
