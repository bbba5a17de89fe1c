// Conversions with the LibreOffice installed on this machine, checked with poppler's tools.

#include "platform/office/officeconvert.h"
#include "platform/office/officesession.h"
#include "platform/office/worddocument.h"

#include "core/process.h"

#include "core/files.h"
#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace corvane::office {
namespace {

using corvane::testing::FakePrompts;
using corvane::testing::ReadBytes;
using corvane::testing::TempDir;
using corvane::testing::WriteBytes;

// Standard output of a command line made of our own test paths.
std::string Capture(const std::string& command)
{
  // The deleter runs pclose on every return, which also waits for the command to end. If popen
  // fails the pointer is null, the deleter is not called and the result is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) {
    return out;
  }
  char buffer[4096];
  std::size_t n;
  // Appending by count keeps zero bytes and needs no terminator. fread gives 0 at the end of
  // output or on an error, and either ends the loop.
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    out.append(buffer, n);
  }
  return out;
}

// Gives -1 when pdfinfo prints no "Pages:" line, as for a missing or broken PDF, so a comparison
// with an expected count fails instead of throwing. stoi skips the blanks after the label.
int PageCount(const fs::path& pdf)
{
  const std::string info = Capture("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The final "-" sends the text to standard output, where Capture collects it.
std::string PdfText(const fs::path& pdf) { return Capture("pdftotext -q '" + pdf.string() + "' -"); }

// Processes whose command line mentions `text` (our private folders appear in every
// LibreOffice process we start, through the profile URL and the staged file names).
std::vector<std::string> ProcessesMentioning(const std::string& text)
{
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc with all-digit names are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // The arguments in cmdline are separated by zero bytes, which are turned into blanks to keep
    // failure messages readable. A process that ended meanwhile, or a zombie, gives an empty
    // string and is not reported.
    std::string cmdline = ReadBytes(entry.path() / "cmdline");
    for (char& c : cmdline) {
      if (c == '\0') {
        c = ' ';
      }
    }
    if (cmdline.find(text) != std::string::npos) {
      found.push_back(name + ": " + cmdline);
    }
  }
  return found;
}

// Office files made once from the flat ODF sources beside the tests.
class RealOffice : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // Made by the setup test (make-fixtures); empty when soffice is not installed.
    if (FindProgram("soffice")) {
      // A null pointer doubles as the sign that soffice was not found; SetUp skips each test on
      // it.
      fixtures_ = new fs::path(OFFICE_FIXTURES_DIR);
    }
  }
  static void TearDownTestSuite()
  {
    delete fixtures_;
    fixtures_ = nullptr;
  }

  void SetUp() override
  {
    if (!fixtures_) {
      // Returns from this SetUp, and the test body does not run. A derived SetUp still goes on
      // after the call and has to ask IsSkipped itself.
      GTEST_SKIP() << "soffice is not installed";
    }
    for (const char* f : {"sample.docx", "sample.doc", "sample.xlsx", "sample.pptx"}) {
      ASSERT_TRUE(fs::is_regular_file(*fixtures_ / f)) << f << " was not made";
    }
    // The engine works inside the test's own folder, so its processes can be recognised by that
    // path in their command lines.
    LibreOfficeSettings s;
    s.workDir = dir.path();
    engine = std::make_unique<LibreOffice>(s, runner);
    ctx = std::make_unique<OfficeContext>(OfficeContext{*engine, &prompts, {}});
    // GetTempDir gives a folder one level below the program's private one. The tests look at the
    // parent, where converted files end up.
    tempDir = fs::path(GetTempDir()).parent_path();
    // Guards the later checks: outside the test's folder, "is empty" and "parent path" would be
    // asked of a directory shared with other programs.
    ASSERT_TRUE(tempDir.string().starts_with(dir.path().string()));
  }

  static fs::path Fixture(const char* name) { return *fixtures_ / name; }

  // Shared by all tests of the suite, set before the first and freed after the last.
  static fs::path* fixtures_;
  // The order of these members matters. tmpdir is initialised from dir, so dir must come first; on
  // destruction ctx and engine go before the prompts, runner and folders they were made with.
  TempDir dir;
  testing::ScopedTmpdir tmpdir{dir / "tmproot"};
  fs::path tempDir; // the program's private temporary folder, under dir
  ChildProcessRunner runner;
  FakePrompts prompts;
  std::unique_ptr<LibreOffice> engine;
  std::unique_ptr<OfficeContext> ctx;
};

fs::path* RealOffice::fixtures_ = nullptr;

// What a converted PDF must show: its exact page count, texts that have to be found and texts that
// must not appear.
struct Expected {
  int pages;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The first check is fatal only for this function: if the file is missing, the remaining checks
// are skipped here but the calling test continues.
void ExpectPdf(const fs::path& pdf, const Expected& e)
{
  ASSERT_TRUE(fs::is_regular_file(pdf)) << pdf;
  EXPECT_EQ(ReadBytes(pdf).substr(0, 5), "%PDF-");
  EXPECT_EQ(PageCount(pdf), e.pages);
  const std::string text = PdfText(pdf);
  for (const auto& t : e.present) {
    EXPECT_NE(text.find(t), std::string::npos) << "missing '" << t << "' in:\n" << text;
  }
  for (const auto& t : e.absent) {
    EXPECT_EQ(text.find(t), std::string::npos) << "unexpected '" << t << "'";
  }
}

const Expected kDocument{2, {"投标文件第一页", "FIRST-PAGE-MARK", "货物名称", "TABLE-CELL-MARK", "SECOND-PAGE-MARK"}, {}};
// The hidden sheet between the two visible ones is not printed, so the workbook gives two pages.
const Expected kWorkbook{2, {"SHEET-ONE-MARK", "报价", "1234.5", "SHEET-THREE-MARK"}, {"HIDDEN-SHEET-MARK"}};
const Expected kPresentation{2, {"SLIDE-ONE-MARK", "幻灯片", "SLIDE-TWO-MARK"}, {}};

// All five files go into one convertToPdf call, so a single LibreOffice run has to cope with Word,
// WPS, Excel and PowerPoint input together.
TEST_F(RealOffice, OneStartConvertsEveryKind)
{
  const struct {
    const char* file;
    const Expected& expected;
  } rows[] = {{"sample.docx", kDocument},   {"sample.doc", kDocument},          {"sample.wps", kDocument},
              {"sample.xlsx", kWorkbook},   {"sample.pptx", kPresentation}};
  std::vector<PdfJob> jobs;
  for (const auto& row : rows) {
    // The target keeps the source's extension, as in sample.docx.pdf. Without it the samples,
    // which share one stem, would overwrite each other's PDF.
    jobs.push_back({Fixture(row.file), dir / (std::string(row.file) + ".pdf")});
  }
  // The results are in the order of the jobs: done[i] belongs to jobs[i] and rows[i].
  const std::vector<bool> done = engine->convertToPdf(jobs);
  EXPECT_EQ(engine->lastRun().status, RunStatus::Exited);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_TRUE(done[i]);
    ExpectPdf(jobs[i].target, rows[i].expected);
  }
  // "宋体" in the document is served by AR PL UMing, the face of the font rule.
  EXPECT_NE(Capture("pdffonts '" + jobs[0].target.string() + "'").find("UMingCN"), std::string::npos);
  // Checked after the call returns: a process that still mentions the test's folder would have
  // outlived its conversion.
  EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
}

// Takes the public routines one at a time. The row's name selects the routine, since their
// signatures and success values differ: most give 0, PptToPdf gives true.
TEST_F(RealOffice, RoutinesConvertEachKind)
{
  struct Row {
    const char* name;
    const char* file;
    const Expected& expected;
  } rows[] = {
      {"WordFileToPdf docx", "sample.docx", kDocument},
      {"WordFileToPdf wps", "sample.wps", kDocument},
      {"ExcelWorkbookToPdf", "sample.xlsx", kWorkbook},
      {"PptToPdf", "sample.pptx", kPresentation},
      {"ExportWordDocToPdf", "sample.fodt", kDocument},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    fs::path pdf;
    if (name.starts_with("WordFileToPdf")) {
      EXPECT_EQ(WordFileToPdf(*ctx, Fixture(row.file), pdf), 0);
    } else if (name == "ExcelWorkbookToPdf") {
      // A PDF per printed sheet; together they hold what the workbook prints.
      std::string list;
      EXPECT_EQ(ExcelWorkbookToPdf(*ctx, Fixture(row.file), list), 0);
      // Two printed sheets give two paths with one semicolon between them.
      const auto sep = list.find(';');
      ASSERT_NE(sep, std::string::npos) << list;
      // Each file must hold its own sheet only, so the marks of the other sheets are listed as
      // absent.
      ExpectPdf(list.substr(0, sep), {1, {"SHEET-ONE-MARK", "报价", "1234.5"}, {"HIDDEN-SHEET-MARK", "SHEET-THREE-MARK"}});
      pdf = list.substr(sep + 1);
      ExpectPdf(pdf, {1, {"SHEET-THREE-MARK"}, {"HIDDEN-SHEET-MARK", "SHEET-ONE-MARK"}});
      EXPECT_EQ(fs::path(list.substr(0, sep)).parent_path(), tempDir);
      EXPECT_EQ(pdf.parent_path(), tempDir);
      // The shared checks below expect one PDF with the whole content, which a workbook does not
      // give.
      continue;
    } else if (name == "PptToPdf") {
      EXPECT_TRUE(PptToPdf(*ctx, Fixture(row.file), pdf));
    } else {
      EXPECT_EQ(ExportWordDocToPdf(*ctx, Fixture(row.file), pdf), 0);
    }
    EXPECT_EQ(pdf.parent_path(), tempDir);
    ExpectPdf(pdf, row.expected);
  }
  // No successful conversion may put a message before the user.
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{});
}

TEST_F(RealOffice, MissingOrBrokenInputsFailAndLeaveNoLibreOfficeBehind)
{
  // A ZIP that ends after its first header: LibreOffice cannot load it under any filter.
  const std::string truncatedZip("PK\x03\x04\x14\x00\x00\x00\x08\x00garbage", 18);
  // The same truncated bytes under three extensions, so each routine meets a file that exists but
  // cannot be loaded.
  WriteBytes(dir / "broken.docx", truncatedZip);
  WriteBytes(dir / "broken.xlsx", truncatedZip);
  WriteBytes(dir / "broken.pptx", truncatedZip);
  const std::string cannot(kCannotExportMessage);
  struct Row {
    const char* name;
    const char* file;
    int expected; // -1: the command is ended with a silent abort
    std::vector<std::string> shown;
  } rows[] = {
      {"WordFileToPdf broken", "broken.docx", -1, {cannot}},
      {"WordFileToPdf missing", "missing.docx", 1, {}},
      {"ExcelWorkbookToPdf broken", "broken.xlsx", 1, {}},
      {"PptToPdf broken", "broken.pptx", 1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The prompts object is shared by the rows, so messages of the row before have to go first.
    prompts.events.clear();
    const std::string name = row.name;
    const fs::path file = dir / row.file;
    // A value no row expects, so it cannot be mistaken for a result.
    int result = -2;
    fs::path pdf;
    try {
      if (name.starts_with("WordFileToPdf")) {
        result = WordFileToPdf(*ctx, file, pdf);
      } else if (name.starts_with("ExcelWorkbookToPdf")) {
        std::string list;
        result = ExcelWorkbookToPdf(*ctx, file, list);
        // A failed export must not hand out a partial list.
        EXPECT_EQ(list, "");
      } else {
        result = PptToPdf(*ctx, file, pdf) ? 0 : 1;
      }
    } catch (const SilentAbort&) {
      // A broken Word file shows the message and then throws SilentAbort, whereas a missing one
      // just returns 1 with nothing shown.
      result = -1;
    }
    EXPECT_EQ(result, row.expected);
    EXPECT_TRUE(pdf.empty());
    EXPECT_EQ(prompts.shownTexts(), row.shown);
    EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
  }
  // Failed conversions have to clear away their staged and partial files as well.
  EXPECT_TRUE(fs::is_empty(tempDir));
}

// A web server on loopback that records every request ("GET /path") and answers it.
class RecordingServer {
public:
  RecordingServer()
  {
    // Handles each request before routing, so no paths need registering and even an unexpected one
    // is recorded. It runs on the server's threads, hence the lock around the list.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path);
      }
      res.set_content("no picture here", "image/png");
      return httplib::Server::HandlerResponse::Handled;
    });
    // Binding happens before the thread starts, so the port is known when the constructor returns
    // and url() can be used at once. The system picks a free port.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) {
      std::this_thread::sleep_for(1ms);
    }
  }
  // stop() makes the accept loop return, which lets join() finish. Destroying a thread that is
  // still joinable would end the program.
  ~RecordingServer()
  {
    server_.stop();
    thread_.join();
  }
  // The handler holds this and the thread uses server_, so the object must stay where it was
  // built.
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Gives a copy made under the lock, so the caller can compare it while the server is still
  // running.
  std::vector<std::string> requests() const
  {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void clear()
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards requests_ between the server's threads and the test; mutable so that requests() can
  // lock it while const.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A word-processor document that, as soon as it is loaded, runs a Basic macro (which writes
// `marker` and ends LibreOffice) and shows a picture linked from `pictureUrl`.
std::string MacroAndLinkDocument(const fs::path& marker, const std::string& pictureUrl)
{
  // The marker path and picture address are put in as they stand, so neither may hold characters
  // that XML treats specially. The listener for dom:load is what starts Main when the document
  // opens. A marker file therefore proves that the macro ran, whatever happened to the process
  // afterwards.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"
 xmlns:ooo="http://openoffice.org/2004/office" xmlns:dom="http://www.w3.org/2001/xml-events"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:scripts>
  <office:script script:language="ooo:Basic">
   <ooo:libraries>
    <ooo:library-embedded ooo:name="Standard">
     <ooo:module ooo:name="Module1">
      <ooo:source-code>Sub Main
  Dim n As Integer
  n = FreeFile
  Open &quot;)" + marker.string() + R"(&quot; For Output As #n
  Print #n, &quot;ran&quot;
  Close #n
  StarDesktop.terminate()
End Sub
</ooo:source-code>
     </ooo:module>
    </ooo:library-embedded>
   </ooo:libraries>
  </office:script>
  <office:event-listeners>
   <script:event-listener script:language="ooo:script" script:event-name="dom:load" xlink:type="simple"
    xlink:href="vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document"/>
  </office:event-listeners>
 </office:scripts>
 <office:body><office:text>
  <text:p>LINK-AND-MACRO-MARK</text:p>
  <text:p><draw:frame draw:name="picture" svg:width="2cm" svg:height="2cm" text:anchor-type="as-char"><draw:image xlink:href=")" +
         pictureUrl + R"(" xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p>
 </office:text></office:body>
</office:document>
)";
}

// Works in two steps. First the document is opened where macros are allowed, to show that its
// macro works; then the engine converts it, and neither the marker file nor any request to the
// local server may appear.
TEST_F(RealOffice, DocumentsRunNoMacroAndReachNoServer)
{
  RecordingServer server;
  const fs::path marker = dir / "macro-ran";
  WriteBytes(dir / "macro.fodt", MacroAndLinkDocument(marker, server.url("/linked-picture.png")));
  // The page asks for a stylesheet and a picture, two further ways in which a conversion might
  // contact a server.
  WriteBytes(dir / "page.html", "<html><head><link rel=\"stylesheet\" href=\"" + server.url("/style.css") +
                                    "\"></head><body><p>HTML-PAGE-MARK</p><img src=\"" +
                                    server.url("/page-picture.png") + "\"></body></html>");

  // The document's macro is live: LibreOffice opening it on a profile that allows macros runs
  // it (and the macro ends LibreOffice).
  const fs::path permissive = dir / "permissive-profile";
  WriteBytes(permissive / "user" / "registrymodifications.xcu",
             R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
  // The result is not looked at, because the macro ends LibreOffice itself. What counts is the
  // marker file checked next.
  runner.run({"soffice", "--headless", "--norestore", "-env:UserInstallation=" + FileUrl(permissive),
              (dir / "macro.fodt").string()},
             1min);
  // Fatal, because without a working macro the checks for its absence below would prove nothing.
  ASSERT_TRUE(fs::exists(marker)) << "the macro of the test document does not run even where macros are allowed";
  // The permissive run may have left both a marker and requests. They must be gone before the
  // conversion, or they would be counted against it.
  fs::remove(marker);
  server.clear();

  const std::vector<bool> done =
      engine->convertToPdf({{dir / "macro.fodt", dir / "macro.pdf"}, {dir / "page.html", dir / "page.pdf"}});
  ASSERT_EQ(engine->lastRun().status, RunStatus::Exited);
  EXPECT_TRUE(done[0]);
  // The text must have arrived, so the absence of the macro's traces does not come from a document
  // that failed to load.
  EXPECT_NE(PdfText(dir / "macro.pdf").find("LINK-AND-MACRO-MARK"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker)) << "the document's macro ran during the conversion";
  EXPECT_EQ(server.requests(), std::vector<std::string>{});
  EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
}

TEST_F(RealOffice, TimeLimitEndsLibreOfficeWithItsHelpers)
{
  LibreOfficeSettings s;
  s.workDir = dir.path();
  // Chosen to be shorter than starting LibreOffice and converting takes, so the run has to be cut
  // off.
  s.timeLimit = 700ms;
  LibreOffice hurried(s, runner);
  EXPECT_FALSE(hurried.convertToPdf(Fixture("sample.docx"), dir / "late.pdf"));
  EXPECT_EQ(hurried.lastRun().status, RunStatus::TimedOut);
  // A run that was cut off must leave no PDF at the target, not even a partial one.
  EXPECT_FALSE(fs::exists(dir / "late.pdf"));
  EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
}

TEST_F(RealOffice, SelfTestPassesWithThePlugsMadeFromTheTree)
{
  const fs::path programDir = dir / "program";
  // The plug documents are built by the project's own script into a program folder of the test, so
  // the self-test sees the layout it expects. Two minutes bound the whole script.
  const RunResult made = runner.run({"bash", (fs::path(OFFICE_SOURCE_DIR) / "scripts/make-plugs").string(), programDir.string()}, 2min);
  ASSERT_EQ(made.status, RunStatus::Exited);
  ASSERT_EQ(made.exitCode, 0);
  for (const char* plug : {"temphjjc.doc", "kwd.doc"}) {
    SCOPED_TRACE(plug);
    // Word 97 documents are OLE compound files.
    EXPECT_EQ(ReadBytes(programDir / "plugs" / plug).substr(0, 4), "\xD0\xCF\x11\xE0");
  }

  std::vector<std::string> log;
  // Collects the log lines so that the self-test's line can be looked for below.
  ctx->log = [&](std::string_view l) { log.emplace_back(l); };
  // Success has to empty the message, not just leave it alone.
  std::string message = "left over";
  EXPECT_EQ(TestOfficeVba(*ctx, message, programDir / "plugs" / "temphjjc.doc"), 0);
  EXPECT_EQ(message, "");
  EXPECT_NE(std::find(log.begin(), log.end(), "Word APP CreateOle Acc!"), log.end());

  // Starts as false, so the true seen below can only come from the self-test.
  std::atomic<bool> OfficeUsable{false};
  RunOfficeSelfTest(*ctx, programDir, OfficeUsable);
  EXPECT_TRUE(OfficeUsable.load());
  EXPECT_TRUE(fs::is_empty(tempDir));
}

// ---- the office session and its documents on the real LibreOffice ----

// The text without blanks and line breaks: pdftotext puts blanks where glyphs of two fonts
// meet and breaks lines where the layout does; the values compared here hold neither.
std::string Compact(std::string text)
{
  // pdftotext ends each page with a form feed, so that goes as well; otherwise text running over a
  // page end would not match.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return text;
}

// A template as a tender's cover would hold it: "{XMMC}" split over a plain and a bold run,
// and once more in a table cell.
constexpr const char* kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:p>项目名称：{XM<text:span text:style-name="B">MC}</text:span>（正本）</text:p>
  <table:table table:name="T"><table:table-column/>
   <table:table-row><table:table-cell office:value-type="string"><text:p>格内{XMMC}</text:p></table:table-cell></table:table-row>
  </table:table>
  <text:p>TEMPLATE-END-MARK</text:p>
 </office:text></office:body>
</office:document>
)";

// Adds an OfficeSession with an engine and working folder of its own to the RealOffice fixture.
// sessionCtx uses the session's engine, while ctx and engine from the base remain usable beside
// it.
class RealSession : public RealOffice {
protected:
  void SetUp() override
  {
    RealOffice::SetUp();
    // A skip leaves only the base SetUp, so without this check a session would be set up on a
    // machine without LibreOffice.
    if (IsSkipped()) {
      return;
    }
    LibreOfficeSettings s;
    // A folder apart from the base engine's, so the process checks can tell the session's
    // LibreOffice from others. It must exist before the session is constructed, which is why
    // session is an optional filled here.
    s.workDir = dir / "session";
    fs::create_directories(s.workDir);
    session.emplace(s);
    // The title by which the kill test later finds this session.
    session->setCaption("某项目.eps");
    sessionCtx = std::make_unique<OfficeContext>(OfficeContext{session->engine(), &prompts, {}});
  }
  void TearDown() override
  {
    // TearDown also runs after a skipped SetUp, when there is no session to quit.
    if (session) {
      // A test may have called Quit already, so the call has to be harmless when repeated.
      // Afterwards no process of the session may remain.
      session->Quit();
      EXPECT_EQ(ProcessesMentioning((dir / "session").string()), std::vector<std::string>{});
    }
  }
  // Exports with the session's own context. A failure is recorded without stopping the test, and
  // the path comes back as the export left it.
  fs::path Export(WordDocument& doc)
  {
    fs::path pdf;
    EXPECT_EQ(ExportWordDocToPdf(*sessionCtx, doc, pdf), 0);
    return pdf;
  }
  std::optional<OfficeSession> session;
  std::unique_ptr<OfficeContext> sessionCtx;
};

// Fills the same template twice, once with characters that mean something in XML or in Word's
// replace field and once with a very long text, and looks for both unchanged in the PDF.
TEST_F(RealSession, PlaceholdersOverRunsAndInCellsAreFilledLiterally)
{
  WriteBytes(dir / "cover.fodt", kTemplate);
  std::string longName;
  // 100 times three characters gives 300, more than the 255 that Word's own replace field accepts.
  for (int i = 0; i < 100; ++i) {
    longName += "项目名";
  }
  // "&", "<" and ">" must be escaped in the flat XML, and "^p" must stay two characters instead of
  // becoming a paragraph mark.
  const std::string values[] = {"甲&乙<丙>^p丁", longName};
  for (const auto& value : values) {
    // 30 bytes are ten of the three-byte characters of the long name, so the cut does not split
    // one. The first value has 17 bytes and is shown whole.
    SCOPED_TRACE(value.substr(0, 30));
    auto doc = WordDocument::Open(*session, dir / "cover.fodt");
    int replaced = 0;
    // Paragraphs are numbered from 1, and those inside table cells are counted too; the second
    // placeholder is reached that way.
    for (int n = 1; n <= doc->ParagraphsCount(); ++n) {
      replaced += doc->Paragraph(n).FindReplaceAll("{XMMC}", value);
    }
    // One in the body, where the placeholder is split over two runs, and one in the cell.
    EXPECT_EQ(replaced, 2);
    const fs::path pdf = Export(*doc);
    const std::string text = Compact(PdfText(pdf));
    EXPECT_NE(text.find("项目名称：" + value + "（正本）"), std::string::npos) << text;
    EXPECT_NE(text.find("格内" + value), std::string::npos) << text;
    // Either half alone would mean that only one of the two runs was replaced.
    EXPECT_EQ(text.find("{XM"), std::string::npos);
    EXPECT_EQ(text.find("MC}"), std::string::npos);
    doc->Close(0);
  }
  // The filled text went to the PDFs only; closing with 0 must leave the template file as it was.
  EXPECT_EQ(ReadBytes(dir / "cover.fodt"), kTemplate);
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{});
}

// Like Capture, but with error output included. The redirection is added at the end of the line,
// so in "qpdf ...; echo $?" it applies to the echo alone.
std::string Shell(const std::string& command) { return Capture(command + " 2>&1"); }

// Builds a document step by step as typing in Word would: a heading, a table, a picture and a
// contents page. Then it compares the page count from three sources and inspects the PDF's text,
// picture and shading.
TEST_F(RealSession, TypedDocumentWithTablePictureAndContentsCountsItsPages)
{
  // The picture's size is looked up again in the finished PDF, so 240x120 here and in the check
  // below belong together.
  ASSERT_EQ(std::system(("convert -size 240x120 xc:'#3366cc' '" + (dir / "p.png").string() + "'").c_str()), 0);
  auto doc = WordDocument::Add(*session);
  doc->ClearParagraphAllFormatting();
  doc->TypeParagraph();
  // The last paragraph is the one just typed. Selecting it makes the formatting calls that follow
  // apply to the place where the text goes.
  doc->Paragraph(doc->ParagraphsCount()).Select();
  doc->Paragraph(doc->ParagraphsCount()).setStyle(wdStyleBodyText);
  doc->setAlignment(wdAlignParagraphCenter);
  doc->setFontName("宋体");
  doc->setFontSize(22);
  doc->setBold(1);
  doc->TypeText("第一章 商务部分");
  doc->TypeParagraph();
  doc->setFontSize(11);
  doc->setBold(0);
  WordTable table = doc->AddTable(doc->Paragraph(doc->ParagraphsCount()), 3, 3);
  // The shading call acts on the selection, so the header row must be selected first.
  table.SelectRow(1);
  doc->setSelectionCellShading(wdGreyHeaderShading);
  const char* heads[] = {"序号", "货物名称", "单价"};
  // Cells are numbered from 1 but the array from 0, hence heads[c - 1]. The third row stays empty.
  for (int c = 1; c <= 3; ++c) {
    table.Cell(1, c).setAlignment(wdAlignParagraphCenter);
    table.Cell(1, c).setVerticalAlignment(wdCellAlignVerticalCenter);
    table.Cell(1, c).setText(heads[c - 1]);
    table.Cell(2, c).setText("GRID-" + std::to_string(c));
  }
  doc->TypeParagraph();
  doc->setAlignment(wdAlignParagraphCenter);
  doc->Paragraph(doc->ParagraphsCount()).Select();
  doc->AddPicture(dir / "p.png");
  // A contents page typed after a section break, long enough for a second page.
  doc->EndKey(wdStory);
  doc->InsertBreak(wdSectionBreakNextPage);
  doc->Paragraph(doc->ParagraphsCount()).Select();
  doc->setAlignment(wdAlignParagraphCenter);
  doc->setFontSize(18);
  doc->setBold(wdToggle);
  doc->TypeText("目  录");
  for (int i = 1; i <= 60; ++i) {
    doc->TypeParagraph();
    doc->Paragraph(doc->ParagraphsCount()).Select();
    // Alignment, bold and size are set for each entry again, so it does not depend on what the
    // heading or the entry before left behind.
    doc->setAlignment(wdAlignParagraphJustify);
    doc->setBold(0);
    doc->setFontSize(12);
    // A tab parts the title from its page number; the last entry is number 60 with page 61.
    doc->TypeText("    条目" + std::to_string(i) + "\t" + std::to_string(i + 1));
    // Cleared first so that each entry has exactly one stop, the right-aligned one with dots
    // leading to the number.
    doc->ClearTabStops();
    doc->AddTabStop(416, wdAlignTabRight, wdTabLeaderDots);
  }
  const int pages = doc->ComputeStatistics(wdStatisticPages);
  // At least one page before the section break and two for the contents.
  EXPECT_GE(pages, 3);
  // Both ways of asking must agree, and the exported PDF must have the same number of pages.
  EXPECT_EQ(doc->Information(wdNumberOfPagesInDocument), pages);
  const fs::path pdf = Export(*doc);
  EXPECT_EQ(PageCount(pdf), pages);
  // Blanks are gone from the compared text, so the heading typed with a blank and the contents
  // title typed with two are searched without them.
  const std::string text = Compact(PdfText(pdf));
  for (const char* t : {"第一章商务部分", "货物名称", "GRID-3", "目录", "条目60"}) {
    EXPECT_NE(text.find(t), std::string::npos) << t << " in:\n" << text;
  }
  // qpdf's own output is dropped and only its exit code is printed; 0 means that it found no error
  // in the file's structure.
  EXPECT_EQ(Shell("qpdf --check '" + pdf.string() + "' >/dev/null; echo $?"), "0\n");
  // The picture is in the PDF at its pixel size.
  const std::string images = Shell("pdfimages -list '" + pdf.string() + "'");
  EXPECT_NE(images.find(" 240   120 "), std::string::npos) << images;
  // The header's grey is a fill of the page: RGB 230/255 each.
  const std::string qdf = (dir / "qdf.pdf").string();
  // The QDF form stores page contents uncompressed, so the colour operator can be found by a plain
  // search.
  Shell("qpdf --qdf --object-streams=disable '" + pdf.string() + "' '" + qdf + "'");
  EXPECT_NE(ReadBytes(qdf).find("0.9019607843 0.9019607843 0.9019607843 rg"), std::string::npos);
}

// The first page's width and height in points.
std::pair<double, double> PageSize(const fs::path& pdf)
{
  const std::string info = Capture("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const auto at = info.find("Page size:");
  double w = 0;
  double h = 0;
  // Without a "Page size:" line both values stay 0, which matches no expected size. The label has
  // ten characters, so scanning starts right after it.
  if (at != std::string::npos) {
    std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h);
  }
  return {w, h};
}

// Adds a new document from each kind of template and from two that cannot be used, then reads the
// page size from the exported PDF. Only the page setup may be taken over, none of the text.
TEST_F(RealSession, NewDocumentsTakeTheTemplatesPageSetupElseA4)
{
  // A template whose first page is landscape A5 (a page style of its own), with text that must
  // not come along.
  WriteBytes(dir / "kwd.fodt", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles><style:page-layout style:name="L"><style:page-layout-properties fo:page-width="21cm"
  fo:page-height="14.8cm" style:print-orientation="landscape" fo:margin="2cm"/></style:page-layout>
  <style:page-layout style:name="A4"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"/></style:page-layout>
  <style:style style:name="P1" style:family="paragraph" style:master-page-name="Wide"/></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="A4"/>
  <style:master-page style:name="Wide" style:page-layout-name="L"/></office:master-styles>
 <office:body><office:text><text:p text:style-name="P1">TEMPLATE-TEXT-MARK</text:p></office:text></office:body>
</office:document>
)");
  // The Word version is made from the flat one by the session's engine, so both rows describe the
  // same page.
  ASSERT_TRUE(session->engine().convert(dir / "kwd.fodt", dir / "kwd.doc", "doc:MS Word 97"));
  struct Row {
    const char* name;
    fs::path templ;
    // In points, 72 to the inch: 21 cm / 2.54 * 72 is 595.3, 14.8 cm gives 419.5 and 29.7 cm gives
    // 841.9.
    double width;
    double height;
  } rows[] = {
      {"kwd.doc", dir / "kwd.doc", 595.3, 419.5},
      {"flat ODF template", dir / "kwd.fodt", 595.3, 419.5},
      {"no template", dir / "missing.doc", 595.3, 841.9},
      {"unreadable template", dir / "broken.doc", 595.3, 841.9},
  };
  // The table holds only the path, so the file may be written after it but before the loop.
  // missing.doc is never created.
  WriteBytes(dir / "broken.doc", "not a document");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto doc = WordDocument::Add(*session, row.templ);
    // A new document has a single paragraph even if its template had text.
    EXPECT_EQ(doc->ParagraphsCount(), 1);
    doc->TypeText("NEW-DOCUMENT-MARK");
    const fs::path pdf = Export(*doc);
    const auto [width, height] = PageSize(pdf);
    // Half a point allows for the rounding of centimetres in the file formats and in pdfinfo's
    // output.
    EXPECT_NEAR(width, row.width, 0.5);
    EXPECT_NEAR(height, row.height, 0.5);
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("NEW-DOCUMENT-MARK"), std::string::npos);
    EXPECT_EQ(text.find("TEMPLATE-TEXT-MARK"), std::string::npos);
  }
}

TEST_F(RealSession, SavedAsWordReopensAndHtmlOpensAsADocument)
{
  auto doc = WordDocument::Add(*session);
  doc->setFontName("宋体");
  doc->TypeText("保存的文档 SAVED-MARK");
  WordTable table = doc->AddTable(doc->Paragraph(1), 1, 2);
  table.Cell(1, 1).setShading(wdGreyHeaderShading);
  table.Cell(1, 2).setText("CELL-MARK");
  doc->SaveAs(dir / "saved.doc", wdFormatDocument);
  doc->Close(0);
  EXPECT_EQ(ReadBytes(dir / "saved.doc").substr(0, 4), "\xD0\xCF\x11\xE0");
  auto again = WordDocument::Open(*session, dir / "saved.doc");
  bool sawSaved = false;
  bool sawCell = false;
  for (int n = 1; n <= again->ParagraphsCount(); ++n) {
    // The whole text is compared, so Text() may not carry a paragraph or cell mark at its end.
    sawSaved = sawSaved || again->Paragraph(n).Text() == "保存的文档 SAVED-MARK";
    sawCell = sawCell || again->Paragraph(n).Text() == "CELL-MARK";
  }
  EXPECT_TRUE(sawSaved);
  EXPECT_TRUE(sawCell);
  // The header grey is 230 in each channel, which is e6 in hexadecimal.
  EXPECT_NE(again->flatText().find("#e6e6e6"), std::string::npos) << "the shading did not survive the Word file";
  again->Close(0);

  WriteBytes(dir / "page.html", "<html><head><meta charset=\"utf-8\"></head><body><p>网页{XMMC}段</p>"
                                "<table border=\"1\"><tr><td>HTML-CELL-MARK</td></tr></table></body></html>");
  // Opened explicitly as a web page. The result has to behave like any other document, with
  // paragraphs that can be searched and filled.
  auto page = WordDocument::Open(*session, dir / "page.html", wdOpenFormatWebPages);
  int replaced = 0;
  for (int n = 1; n <= page->ParagraphsCount(); ++n) {
    replaced += page->Paragraph(n).FindReplaceAll("{XMMC}", "填入");
  }
  EXPECT_EQ(replaced, 1);
  const std::string text = PdfText(Export(*page));
  EXPECT_NE(text.find("网页填入段"), std::string::npos) << text;
  EXPECT_NE(text.find("HTML-CELL-MARK"), std::string::npos) << text;
}

// Opens each format, looks for a known mark in its paragraphs and closes it again, with the source
// file compared before and after.
TEST_F(RealSession, OpensWordWpsAndRtfFiles)
{
  WriteBytes(dir / "letter.rtf", "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard RTF-MARK\\par}");
  struct Row {
    const char* name;
    fs::path file;
    const char* mark;
  } rows[] = {
      {"docx", Fixture("sample.docx"), "FIRST-PAGE-MARK"},
      {"doc", Fixture("sample.doc"), "FIRST-PAGE-MARK"},
      {"wps", Fixture("sample.wps"), "FIRST-PAGE-MARK"},
      {"rtf", dir / "letter.rtf", "RTF-MARK"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string before = ReadBytes(row.file);
    auto doc = WordDocument::Open(*session, row.file);
    // Exactly one on each turn, so every Close has to take its document off the session's count.
    EXPECT_EQ(session->DocumentsCount(), 1);
    bool found = false;
    for (int n = 1; n <= doc->ParagraphsCount(); ++n) {
      found = found || doc->Paragraph(n).Text().find(row.mark) != std::string::npos;
    }
    EXPECT_TRUE(found);
    doc->Close(0);
    EXPECT_EQ(ReadBytes(row.file), before);
  }
  EXPECT_EQ(session->DocumentsCount(), 0);
}

// The session opens documents by another route than a plain PDF conversion, so the macro is
// checked again here. The mark in the PDF shows that the document did load.
TEST_F(RealSession, AnOpenedDocumentRunsNoMacro)
{
  const fs::path marker = dir / "macro-ran";
  WriteBytes(dir / "macro.fodt", MacroAndLinkDocument(marker, "http://127.0.0.1:9/none.png"));
  auto doc = WordDocument::Open(*session, dir / "macro.fodt");
  const fs::path pdf = Export(*doc);
  EXPECT_NE(PdfText(pdf).find("LINK-AND-MACRO-MARK"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker)) << "the document's macro ran";
  // What the session writes back carries no macro either.
  EXPECT_EQ(doc->flatText().find("StarDesktop"), std::string::npos);
}

TEST_F(RealSession, QuitOrATimeLimitLeavesNoLibreOfficeOfTheSession)
{
  auto doc = WordDocument::Open(*session, Fixture("sample.docx"));
  // Asking for the page count gives LibreOffice work to do before the session quits.
  EXPECT_GE(doc->ComputeStatistics(wdStatisticPages), 1);
  session->Quit();
  // Quit closes documents that are still open. The object itself stays valid and only reports that
  // it is closed.
  EXPECT_TRUE(doc->closed());
  EXPECT_EQ(ProcessesMentioning((dir / "session").string()), std::vector<std::string>{});

  LibreOfficeSettings s;
  s.workDir = dir / "hurried";
  fs::create_directories(s.workDir);
  s.timeLimit = 700ms;
  OfficeSession hurried(s);
  hurried.setCaption("赶时间.eps");
  // Opening needs LibreOffice to read the file, which does not finish within 700 ms; the time-out
  // reaches the caller as an AutomationError.
  EXPECT_THROW(WordDocument::Open(hurried, Fixture("sample.docx")), AutomationError);
  EXPECT_EQ(hurried.engine().lastRun().status, RunStatus::TimedOut);
  EXPECT_EQ(ProcessesMentioning((dir / "hurried").string()), std::vector<std::string>{});
}

// Runs two sessions side by side, kills one by its caption in the middle of a conversion and
// checks that the other still delivers its PDF.
TEST_F(RealSession, KillByCaptionSparesAnotherSessionsLibreOffice)
{
  LibreOfficeSettings s;
  s.workDir = dir / "other";
  fs::create_directories(s.workDir);
  OfficeSession other(s);
  other.setCaption("另一项目.eps");
  // Both start at the opposite of the expected result, so the checks below pass only if each
  // conversion has stored its own.
  std::atomic<bool> mine{true};
  std::atomic<bool> theirs{false};
  std::thread a([&] { mine = session->engine().convertToPdf(Fixture("sample.docx"), dir / "mine.pdf"); });
  std::thread b([&] { theirs = other.engine().convertToPdf(Fixture("sample.docx"), dir / "theirs.pdf"); });
  // Both are running once each has a LibreOffice process of its own.
  for (int i = 0; i < 500; ++i) {
    // Tries up to 500 times with 10 ms between, about five seconds. The kill has to come while
    // both are converting, or it would show nothing.
    if (!ProcessesMentioning((dir / "session").string()).empty() && !ProcessesMentioning(s.workDir.string()).empty()) {
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(ProcessesMentioning((dir / "session").string()).empty());
  ASSERT_FALSE(ProcessesMentioning(s.workDir.string()).empty());
  KillProcessByWindowTitle("某项目.eps");
  // Both results are stored by the threads, so they are read only after the joins.
  a.join();
  b.join();
  EXPECT_FALSE(mine.load());
  EXPECT_FALSE(fs::exists(dir / "mine.pdf"));
  EXPECT_TRUE(theirs.load());
  EXPECT_NE(PdfText(dir / "theirs.pdf").find("FIRST-PAGE-MARK"), std::string::npos);
  EXPECT_EQ(ProcessesMentioning((dir / "session").string()), std::vector<std::string>{});
}

// A flat ODF workbook of `sheets` sheets, each a `columns` x `rows` block of marked cells.
std::string MarkedWorkbook(const std::vector<std::string>& names, int columns, int rows)
{
  std::string tables;
  for (const auto& name : names) {
    std::string table = "<table:table table:name=\"" + name + "\">";
    for (int r = 0; r < rows; ++r) {
      table += "<table:table-row>";
      for (int c = 0; c < columns; ++c) {
        // Every row repeats the same texts, such as SHEETA-C0 to SHEETA-C2, so a mark names the
        // sheet and the column. With 0 columns the rows hold no cells and the sheet has nothing to
        // print.
        table += "<table:table-cell office:value-type=\"string\"><text:p>" + name + "-C" + std::to_string(c) +
                 "</text:p></table:table-cell>";
      }
      table += "</table:table-row>";
    }
    tables += table + "</table:table>";
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>)" +
         tables + "</office:spreadsheet></office:body></office:document>";
}

// Exports workbooks to one PDF per sheet and checks the order of the list, the fit on one page,
// the separation of the sheets and the unchanged source.
TEST_F(RealOffice, WorkbooksExportSheetBySheet)
{
  struct Row {
    const char* name;
    std::string workbook;
    std::vector<std::string> sheets; // in the list, in order; empty: result 1
  } rows[] = {
      {"three sheets", MarkedWorkbook({"SHEETA", "SHEETB", "SHEETC"}, 3, 2), {"SHEETA", "SHEETB", "SHEETC"}},
      {"40 columns by 3 rows", MarkedWorkbook({"WIDE"}, 40, 3), {"WIDE"}},
      {"empty workbook", MarkedWorkbook({"EMPTY"}, 0, 1), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path fods = dir / "book.fods";
    WriteBytes(fods, row.workbook);
    // The same workbook as Excel writes it, the kind suppliers attach.
    ASSERT_TRUE(engine->convert(fods, dir / "book.xlsx", "xlsx"));
    // Taken after the conversion to xlsx, so the comparison covers only what the export does.
    const std::string before = ReadBytes(dir / "book.xlsx");
    std::string list = "left over";
    const int result = ExcelWorkbookToPdf(*ctx, dir / "book.xlsx", list);
    EXPECT_EQ(ReadBytes(dir / "book.xlsx"), before) << "the workbook was changed";
    if (row.sheets.empty()) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(list, "");
      continue;
    }
    ASSERT_EQ(result, 0);
    std::vector<fs::path> pdfs;
    // Splits the list at the semicolons. For "a.pdf;b.pdf" the first turn takes 5 characters from
    // 0, and the second starts at 6 and finds no separator. end - start is then a huge count,
    // which substr cuts at the end of the string.
    for (std::size_t start = 0;;) {
      const auto end = list.find(';', start);
      pdfs.emplace_back(list.substr(start, end - start));
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(pdfs.size(), row.sheets.size()) << list;
    for (std::size_t i = 0; i < pdfs.size(); ++i) {
      SCOPED_TRACE(row.sheets[i]);
      // One page wide: the last column is on the first (and only) page.
      EXPECT_EQ(PageCount(pdfs[i]), 1);
      const std::string text = PdfText(pdfs[i]);
      EXPECT_NE(text.find(row.sheets[i] + "-C0"), std::string::npos) << text;
      // The number of the last column is one less: C39 for the wide sheet, C2 for the others.
      const int columns = row.sheets[i] == "WIDE" ? 40 : 3;
      EXPECT_NE(text.find(row.sheets[i] + "-C" + std::to_string(columns - 1)), std::string::npos) << text;
      // A sheet's PDF may not show the cells of its neighbours.
      for (const auto& otherName : row.sheets) {
        if (otherName != row.sheets[i]) {
          EXPECT_EQ(text.find(otherName + "-C0"), std::string::npos) << otherName;
        }
      }
      EXPECT_EQ(Shell("qpdf --check '" + pdfs[i].string() + "' >/dev/null; echo $?"), "0\n");
    }
  }
}

} // namespace
} // namespace corvane::office
