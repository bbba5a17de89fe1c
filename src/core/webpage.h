#pragma once
// The port of the browser control that shows an HTML entry page: load a page from memory, call
// one of its global script functions, find its fields by name and read or set their values.
// The Qt WebEngine side lives in src/platform/web; tests of the logic use a scripted stand-in.
// Every call is synchronous: it returns when the page has answered or the time limit ran out.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// The page is not an HTML document ("Invalid HTML document") or has no body element ("Can't
// find <body> element").
class WebPageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidHtmlDocument = "Invalid HTML document";
inline constexpr const char* kNoBodyElement = "Can't find <body> element";

enum class PageLoad {
  Loaded,
  TimedOut, // not loaded within the limit
  Failed,   // the page could not be loaded
};

// A page field found by name.
struct HtmlField {
  std::string tag;   // the element's tag name in upper case: "INPUT", "SELECT" or "TEXTAREA"
  std::string value; // its value
};

class WebPage {
public:
  virtual ~WebPage() = default;

  // Loads `html` (UTF-8) as the page's document and waits until it has loaded, at most the
  // page's time limit (10 seconds in the program).
  virtual PageLoad load(const std::string& html) = 0;
  // Calls the page's global function `name` with the one text `argument` and returns its
  // result as JSON text ("true", "\"abc\"", "null" for undefined); nullopt when the page has
  // no function of that name, or the call threw or did not answer in time.
  virtual std::optional<std::string> callFunction(const std::string& name, const std::string& argument) = 0;
  // The first element under the body, in document order, that is an INPUT, a SELECT or a
  // TEXTAREA (tested in that order per element) whose name attribute equals `name` without
  // regard to case; nullopt when none. Throws WebPageError when the page is no HTML document or
  // has no body.
  virtual std::optional<HtmlField> findField(const std::string& name) = 0;
  // Sets the value of the field `name` finds when it is an INPUT; false otherwise (nothing set).
  virtual bool setInputValue(const std::string& name, const std::string& value) = 0;
  // The inner HTML of the page's body ("" without one).
  virtual std::string bodyHtml() = 0;
};

} // namespace corvane
