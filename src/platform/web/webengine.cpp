/*
 * Shows an HTML page held in memory and lets the program call its functions and read or set its
 * fields. load puts the bytes into PageStore under a fresh path, tells GuardedPage which URL may
 * be opened, and the store then answers the browser's request. The other calls build a script,
 * send it through Impl::run and decode the value that comes back. Loads and scripts both pass
 * through Impl::wait, which turns Qt's callbacks into a synchronous call and admits one caller at
 * a time. The pages share one profile, one store and one count of blocked requests.
 */
#include "platform/web/webengine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <atomic>
#include <map>

#include <nlohmann/json.hpp>

namespace corvane::web {

namespace {

// Counted for the whole process, so blockedRequests() of one page includes what other pages
// caused.
std::atomic<int> g_blocked{0};

bool AllowedScheme(const QString& scheme)
{
  // QUrl holds schemes in lower case, so "DATA:" in a page matches as well.
  return scheme == QLatin1String(kPageScheme) || scheme == QLatin1String("data");
}

// Passes only our scheme and data: URLs; everything else (http, https, ws, file, ftp...) is
// blocked before it leaves the browser.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override
  {
    if (!AllowedScheme(info.requestUrl().scheme())) {
      info.block(true);
      ++g_blocked;
    }
  }
};

// Serves the pages held in memory by their path.
class PageStore : public QWebEngineUrlSchemeHandler {
public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override
  {
    const auto it = pages_.find(job->requestUrl().path());
    // Covers pages already dropped or never stored, and form posts to a stored path.
    if (it == pages_.end() || job->requestMethod() != "GET") {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job owns the buffer, which must stay readable until the reply is sent. It shares the
    // bytes with the store, so dropping the page meanwhile does not take them away.
    auto* buffer = new QBuffer(job);
    buffer->setData(it->second);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
  }
  QString put(QByteArray bytes)
  {
    // The serial number is not reused, so each load gets a URL of its own: /page1.html, then
    // /page2.html. The leading slash matches what path() returns for the request.
    const QString path = QStringLiteral("/page%1.html").arg(++serial_);
    pages_[path] = std::move(bytes);
    return path;
  }
  void drop(const QString& path) { pages_.erase(path); }

private:
  std::map<QString, QByteArray> pages_;
  int serial_ = 0;
};

// Owns neither object: the application owns the profile, and the profile owns the store.
struct Profile {
  QWebEngineProfile* profile = nullptr;
  PageStore* store = nullptr;
};

// One off-the-record profile for every page: no cache, cookies or storage on disk.
Profile& SharedProfile()
{
  // Built on first use, when the application object must already exist to become the parent. Since
  // the profile goes with the application, pages have to be destroyed before it.
  static Profile shared = [] {
    Profile p;
    p.profile = new QWebEngineProfile(QCoreApplication::instance());
    p.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    p.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    p.profile->setUrlRequestInterceptor(new Interceptor(p.profile));
    p.store = new PageStore(p.profile);
    p.profile->installUrlSchemeHandler(kPageScheme, p.store);
    return p;
  }();
  return shared;
}

// A page that stays on the one URL it was told to show, refuses new windows and passes script
// dialogs to the prompt port.
class GuardedPage : public QWebEnginePage {
public:
  GuardedPage(QWebEngineProfile* profile, Prompts* prompts, QObject* parent)
      : QWebEnginePage(profile, parent), prompts_(prompts)
  {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  }

  // Set by load before it navigates; until then it is empty and matches no stored page.
  QUrl expected;
  int refusedWindows = 0;

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
  {
    // The main frame must match the whole URL, so a script or link cannot move it even to another
    // stored page. Frames inside the page may use the permitted schemes and about:blank, the
    // address of an empty iframe.
    if (isMainFrame)
      return url == expected;
    return AllowedScheme(url.scheme()) || url.toString() == QLatin1String("about:blank");
  }
  QWebEnginePage* createWindow(WebWindowType) override
  {
    ++refusedWindows;
    // A null page makes the browser drop the request for a window.
    return nullptr;
  }
  void javaScriptAlert(const QUrl&, const QString& text) override
  {
    // The empty caption leaves the choice of title to the prompt port.
    if (prompts_)
      prompts_->message(text.toStdString(), "", PromptIcon::Warning);
  }
  bool javaScriptConfirm(const QUrl&, const QString& text) override
  {
    return prompts_ != nullptr && prompts_->ask(text.toStdString(), "");
  }
  // Returning false is a cancelled prompt, which the script sees as null.
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

private:
  Prompts* prompts_;
};

// Bytes that are not valid UTF-8 become U+FFFD instead of raising an exception.
QString Literal(const std::string& text)
{
  // JSON text with every non-ASCII character escaped: a valid script literal whatever it holds
  // (quotes, backslashes, line breaks, U+2028, "</script>").
  return QString::fromStdString(nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

// The field rule, run in the application's own script world so the page cannot shadow it.
QString FieldScript(const std::string& name, const char* action, const QString& valueLiteral)
{
  // Names are compared without regard to case, so "price" finds name="PRICE", and the first input,
  // select or textarea in document order wins. A match on another kind of element is skipped. For
  // "set", a select or textarea ends the search with set: false instead of trying later elements.
  // The action goes between quotes unescaped, so it must remain a plain word from this code; name
  // and value arrive as finished literals.
  return QStringLiteral(
             "(function(wanted, action, value) {"
             "  if (!(document instanceof HTMLDocument)) return {error: 'invalid'};"
             "  var body = document.body;"
             "  if (!body || body.nodeType !== 1) return {error: 'body'};"
             "  var w = String(wanted).toUpperCase();"
             "  var all = body.getElementsByTagName('*');"
             "  for (var i = 0; i < all.length; i++) {"
             "    var e = all[i], t = String(e.tagName).toUpperCase(), n = e.getAttribute('name');"
             "    if (n === null || n.toUpperCase() !== w) continue;"
             "    if (t !== 'INPUT' && t !== 'SELECT' && t !== 'TEXTAREA') continue;"
             "    if (action === 'set') { if (t !== 'INPUT') return {found: true, set: false};"
             "      e.value = value; return {found: true, set: true}; }"
             "    return {found: true, tag: t, value: String(e.value)};"
             "  }"
             "  return {found: false};"
             "})(%1, '%2', %3)")
      .arg(Literal(name), QLatin1String(action), valueLiteral); // one pass: no text is substituted twice
}

} // namespace

void RegisterPageScheme()
{
  QWebEngineUrlScheme scheme(kPageScheme);
  // URLs of this scheme have a path and no host, as in corvane-page:/page1.html.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

// The view and page are held by QPointer because a parent widget may delete the view, and the page
// with it, before this object goes. ownedView is filled only when there is no parent. path names
// the stored page to drop later.
struct WebEnginePage::Impl {
  PageLimits limits;
  QPointer<QWebEngineView> view;
  std::unique_ptr<QWebEngineView> ownedView;
  QPointer<GuardedPage> page;
  QString path;
  bool busy = false;

  // Waits for `start` to report through `finish` (given to it), at most `limit`; false on time
  // out or while another call waits.
  template <class Start> bool wait(std::chrono::milliseconds limit, Start start)
  {
    // The nested loop below still delivers events, and a handler may call in again; such a call is
    // refused here instead of starting a second loop inside the first.
    if (busy || !page)
      return false;
    busy = true;
    // Shared with the callback, which may fire after a time-out when this frame is gone. It then
    // sets a flag nobody reads and finds guard null.
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    auto finish = [done, guard] {
      *done = true;
      if (guard)
        guard->quit();
    };
    start(finish);
    // start may report before it returns. A quit sent before exec has no effect, so entering the
    // loop then would wait out the full limit.
    if (!*done) {
      QTimer timer;
      timer.setSingleShot(true);
      timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end up to 5 % early
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(static_cast<int>(limit.count()));
      // Clicks and keys are held back while waiting; timers, painting and the browser's messages
      // go on.
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    busy = false;
    return *done;
  }

  std::optional<QVariant> run(const QString& script, quint32 world)
  {
    // Kept alive by the callback too, so an answer after the time limit still has somewhere to go.
    auto result = std::make_shared<QVariant>();
    const bool ok = wait(limits.script, [&](auto finish) {
      page->runJavaScript(script, world, [result, finish](const QVariant& v) {
        *result = v;
        finish();
      });
    });
    // An empty optional means no answer came, which differs from a script that answered with an
    // empty value.
    if (!ok)
      return std::nullopt;
    return *result;
  }
};

WebEnginePage::WebEnginePage(Prompts* prompts, QWidget* parent, PageLimits limits) : d_(std::make_unique<Impl>())
{
  d_->limits = limits;
  Profile& profile = SharedProfile();
  auto* view = new QWebEngineView(parent);
  if (parent == nullptr)
    d_->ownedView.reset(view);
  d_->view = view;
  // The view is the page's parent, so both go together whoever owns the view.
  d_->page = new GuardedPage(profile.profile, prompts, view);
  view->setPage(d_->page);
  // The browser's own menu (back, reload, view source, save page...) is not ours to offer.
  view->setContextMenuPolicy(Qt::NoContextMenu);
}

WebEnginePage::~WebEnginePage()
{
  // The store outlives the page object and would otherwise keep the HTML.
  if (!d_->path.isEmpty())
    SharedProfile().store->drop(d_->path);
}

PageLoad WebEnginePage::load(const std::string& html)
{
  if (!d_->page)
    return PageLoad::Failed;
  PageStore* store = SharedProfile().store;
  // Each page object keeps at most one document in the store, the latest.
  if (!d_->path.isEmpty())
    store->drop(d_->path);
  d_->path = store->put(QByteArray::fromStdString(html));
  QUrl url;
  url.setScheme(kPageScheme);
  url.setPath(d_->path);
  // Must come before the load call, whose navigation is checked against it.
  d_->page->expected = url;
  auto ok = std::make_shared<bool>(false);
  QMetaObject::Connection connection;
  const bool finished = d_->wait(d_->limits.load, [&](auto finish) {
    // Connected before loading starts, so the signal cannot be missed.
    connection = QObject::connect(d_->page, &QWebEnginePage::loadFinished, d_->page, [ok, finish](bool success) {
      *ok = success;
      finish();
    });
    d_->page->load(url);
  });
  // Without this a late signal from a load that timed out, or from the next one, would still reach
  // this handler.
  QObject::disconnect(connection);
  if (!finished) {
    if (d_->page)
      d_->page->triggerAction(QWebEnginePage::Stop);
    return PageLoad::TimedOut;
  }
  return *ok ? PageLoad::Loaded : PageLoad::Failed;
}

std::optional<std::string> WebEnginePage::callFunction(const std::string& name, const std::string& argument)
{
  // The result travels as JSON text: a function returning 7 gives "7", one returning the string x
  // gives it with its quotes, and one returning undefined gives "null". A missing function or an
  // exception gives a map without "result".
  const QString script = QStringLiteral(
                             "(function(n, a) {"
                             "  var f = window[n];"
                             "  if (typeof f !== 'function') return {missing: true};"
                             "  try { var r = JSON.stringify(f(a)); return {result: r === undefined ? 'null' : r}; }"
                             "  catch (e) { return {thrown: String(e)}; }"
                             "})(%1, %2)")
                             .arg(Literal(name), Literal(argument));
  // The page's functions are visible only in the main world, unlike the field scripts, which run
  // apart from the page's own.
  const std::optional<QVariant> v = d_->run(script, QWebEngineScript::MainWorld);
  if (!v)
    return std::nullopt;
  const QVariantMap map = v->toMap();
  const auto it = map.find(QStringLiteral("result"));
  // An absent function and one that threw end here, looking the same to the caller as a time-out.
  if (it == map.end() || it->typeId() != QMetaType::QString)
    return std::nullopt;
  return it->toString().toStdString();
}

std::optional<HtmlField> WebEnginePage::findField(const std::string& name)
{
  const std::optional<QVariant> v =
      d_->run(FieldScript(name, "find", QStringLiteral("null")), QWebEngineScript::ApplicationWorld);
  const QVariantMap map = v ? v->toMap() : QVariantMap();
  // No answer in time and an answer that is not a map are both reported as an invalid document, so
  // an empty optional is left to mean that no such field exists.
  if (!v || map.isEmpty() || map.value("error").toString() == "invalid")
    throw WebPageError(kInvalidHtmlDocument);
  if (map.contains("error"))
    throw WebPageError(kNoBodyElement);
  if (!map.value("found").toBool())
    return std::nullopt;
  return HtmlField{map.value("tag").toString().toStdString(), map.value("value").toString().toStdString()};
}

bool WebEnginePage::setInputValue(const std::string& name, const std::string& value)
{
  const std::optional<QVariant> v =
      d_->run(FieldScript(name, "set", Literal(value)), QWebEngineScript::ApplicationWorld);
  // False covers a missing field, one that is not an input, and no answer. Assigning value from a
  // script raises no input or change event in the page.
  return v && v->toMap().value("set").toBool();
}

std::string WebEnginePage::bodyHtml()
{
  const std::optional<QVariant> v =
      d_->run(QStringLiteral("document.body ? document.body.innerHTML : ''"), QWebEngineScript::ApplicationWorld);
  // The empty string stands for an empty body, no body and no answer alike.
  return v ? v->toString().toStdString() : std::string();
}

QWebEngineView* WebEnginePage::view() const { return d_->view; }
QWebEnginePage* WebEnginePage::page() const { return d_->page; }
int WebEnginePage::blockedRequests() const { return g_blocked.load(); }
int WebEnginePage::refusedWindows() const
{
  // The page may already be gone with its parent widget; the count is then 0.
  const GuardedPage* p = d_->page.data();
  return p != nullptr ? p->refusedWindows : 0;
}

} // namespace corvane::web
