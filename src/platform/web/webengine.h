#pragma once
// The browser control of the HTML entry pages, on Qt WebEngine, behind the page port of
// core/webpage.h. A page is served from memory under our own scheme ("corvane-page:") and
// reaches nothing else: a request interceptor passes only that scheme and data: URLs (no
// remote or file URLs), navigation away from the page is refused, new windows are never made,
// plugins are off and no web channel is offered. The tender's scripts run, but a bid price
// cannot leave the machine. alert() and confirm() reach the prompt port.
//
// RegisterPageScheme must run before the application object is made. Calls are synchronous:
// each waits in a nested event loop with a time limit; a call made while another waits fails.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/prompts.h"
#include "core/webpage.h"

class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace corvane::web {

inline constexpr const char* kPageScheme = "corvane-page";

// Registers our scheme with Qt WebEngine. Call once, before QApplication is made.
void RegisterPageScheme();

struct PageLimits {
  std::chrono::milliseconds load{10000};  // a page not loaded by then fails
  std::chrono::milliseconds script{5000}; // a script call not answered by then fails
};

class WebEnginePage : public WebPage {
public:
  // `prompts` shows the page's alert and confirm boxes (null: alert is dropped, confirm is
  // answered No). `parent` owns the view, which shows the page.
  explicit WebEnginePage(Prompts* prompts, QWidget* parent = nullptr, PageLimits limits = {});
  ~WebEnginePage() override;
  WebEnginePage(const WebEnginePage&) = delete;
  WebEnginePage& operator=(const WebEnginePage&) = delete;

  PageLoad load(const std::string& html) override;
  std::optional<std::string> callFunction(const std::string& name, const std::string& argument) override;
  std::optional<HtmlField> findField(const std::string& name) override;
  bool setInputValue(const std::string& name, const std::string& value) override;
  std::string bodyHtml() override;

  // The view showing the page (owned by the parent given, or by this object without one).
  QWebEngineView* view() const;
  QWebEnginePage* page() const;
  // How many requests the interceptor blocked and how many windows the page asked for.
  int blockedRequests() const;
  int refusedWindows() const;

private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

} // namespace corvane::web
