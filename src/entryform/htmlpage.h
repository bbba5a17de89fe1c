#pragma once
// HTML entry pages (an entry form with BGFS "2"): the tender's page body in the content's NR,
// wrapped in the page head that carries the page's scripts (JSFiles) and the page tail, shown
// in the browser control and primed: initPage gets the content's GRID as JSON, and the values
// the supplier saved go into the page's INPUT fields.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/prompts.h"
#include "core/webpage.h"
#include "model/directories.h"

namespace corvane::entryform {

// LF CR "</BODY>" LF CR "</html>" LF CR.
inline constexpr std::string_view kPageTail = "\n\r</BODY>\n\r</html>\n\r";
inline constexpr const char* kMissingFieldNotice = "文件错误,查找输入框错误：";
inline constexpr const char* kPageNotLoaded = "网页内容未能在10秒内打开，本项内容不能录入。";
inline constexpr const char* kPageWithoutBody = "网页内容没有正文，本项内容不能录入。";

// The body after its two clean-ups: every `<table width="` + digits + ... + `"` (ungreedy: up
// to the first double quote after the width's digits; case-sensitive) becomes "<table"; then a
// leading "<![CDATA[" is dropped, and after it a trailing "]]>".
std::string CleanPageBody(std::string_view nr);

// The page: head + cleaned body + tail.
std::string EntryPageText(std::string_view head, std::string_view nr);

// The GRID element as JSON text in the shape initPage reads: {"COLUMN": ...} with one object
// for one column and an array for several; an element's children become members named by
// their tags (repeated tags an array, in order), text elements strings, empty ones "".
std::string GridJson(const model::XMLGRID& grid);

// initPage's argument: "[" + GridJson + "]".
std::string InitPageArgument(const model::XMLGRID& grid);

struct HtmlPagePlan {
  std::string page;     // the page text
  std::string jsonstr;  // initPage's argument
  // The saved values, in GRID order: the column's ZDMC and the XmlUnescape'd ZDZ of its cell in
  // the package's saved row; columns without a value are left out.
  std::vector<std::pair<std::string, std::string>> values;
};

// The plan of the HTML content `content` for `packageId` with the page head `head`.
HtmlPagePlan BuildHtmlPagePlan(const model::XMLCONTENT& content, const std::string& packageId,
                               std::string_view head);

// Loads and primes the page: load (a page not loaded in time, or without a body, fails: the
// reason comes back, Chinese, and nothing is primed), initPage with the plan's JSON, then each
// saved value into its INPUT; a value whose field is missing shows the notice
// "文件错误,查找输入框错误：" + ZDMC and the next goes on; SELECT and TEXTAREA fields are left as
// the page has them. Returns "" when primed.
std::string PrimePage(WebPage& page, const HtmlPagePlan& plan, Prompts* prompts);

} // namespace corvane::entryform
