// Conversions with the LibreOffice installed on this machine, checked with poppler's tools.

#include "platform/office/officeconvert.h"

#include "core/files.h"
#include "scriptedrunner.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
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
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) {
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
    out.append(buffer, n);
  }
  return out;
}

int PageCount(const fs::path& pdf)
{
  const std::string info = Capture("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

std::string PdfText(const fs::path& pdf) { return Capture("pdftotext -q '" + pdf.string() + "' -"); }

// Processes whose command line mentions `text` (our private folders appear in every
// LibreOffice process we start, through the profile URL and the staged file names).
std::vector<std::string> ProcessesMentioning(const std::string& text)
{
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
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
      GTEST_SKIP() << "soffice is not installed";
    }
    for (const char* f : {"sample.docx", "sample.doc", "sample.xlsx", "sample.pptx"}) {
      ASSERT_TRUE(fs::is_regular_file(*fixtures_ / f)) << f << " was not made";
    }
    LibreOfficeSettings s;
    s.workDir = dir.path();
    engine = std::make_unique<LibreOffice>(s, runner);
    ctx = std::make_unique<OfficeContext>(OfficeContext{*engine, &prompts, {}});
    tempDir = fs::path(GetTempDir()).parent_path();
    ASSERT_TRUE(tempDir.string().starts_with(dir.path().string()));
  }

  static fs::path Fixture(const char* name) { return *fixtures_ / name; }

  static fs::path* fixtures_;
  TempDir dir;
  testing::ScopedTmpdir tmpdir{dir / "tmproot"};
  fs::path tempDir; // the program's private temporary folder, under dir
  ChildProcessRunner runner;
  FakePrompts prompts;
  std::unique_ptr<LibreOffice> engine;
  std::unique_ptr<OfficeContext> ctx;
};

fs::path* RealOffice::fixtures_ = nullptr;

struct Expected {
  int pages;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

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
const Expected kWorkbook{2, {"SHEET-ONE-MARK", "报价", "1234.5", "SHEET-THREE-MARK"}, {"HIDDEN-SHEET-MARK"}};
const Expected kPresentation{2, {"SLIDE-ONE-MARK", "幻灯片", "SLIDE-TWO-MARK"}, {}};

TEST_F(RealOffice, OneStartConvertsEveryKind)
{
  const struct {
    const char* file;
    const Expected& expected;
  } rows[] = {{"sample.docx", kDocument},   {"sample.doc", kDocument},          {"sample.wps", kDocument},
              {"sample.xlsx", kWorkbook},   {"sample.pptx", kPresentation}};
  std::vector<PdfJob> jobs;
  for (const auto& row : rows) {
    jobs.push_back({Fixture(row.file), dir / (std::string(row.file) + ".pdf")});
  }
  const std::vector<bool> done = engine->convertToPdf(jobs);
  EXPECT_EQ(engine->lastRun().status, RunStatus::Exited);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_TRUE(done[i]);
    ExpectPdf(jobs[i].target, rows[i].expected);
  }
  // "宋体" in the document is served by AR PL UMing, the face of the font rule.
  EXPECT_NE(Capture("pdffonts '" + jobs[0].target.string() + "'").find("UMingCN"), std::string::npos);
  EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
}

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
      std::string list;
      EXPECT_EQ(ExcelWorkbookToPdf(*ctx, Fixture(row.file), list), 0);
      pdf = list;
    } else if (name == "PptToPdf") {
      EXPECT_TRUE(PptToPdf(*ctx, Fixture(row.file), pdf));
    } else {
      EXPECT_EQ(ExportWordDocToPdf(*ctx, Fixture(row.file), pdf), 0);
    }
    EXPECT_EQ(pdf.parent_path(), tempDir);
    ExpectPdf(pdf, row.expected);
  }
  EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{});
}

TEST_F(RealOffice, MissingOrBrokenInputsFailAndLeaveNoLibreOfficeBehind)
{
  // A ZIP that ends after its first header: LibreOffice cannot load it under any filter.
  const std::string truncatedZip("PK\x03\x04\x14\x00\x00\x00\x08\x00garbage", 18);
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
    prompts.events.clear();
    const std::string name = row.name;
    const fs::path file = dir / row.file;
    int result = -2;
    fs::path pdf;
    try {
      if (name.starts_with("WordFileToPdf")) {
        result = WordFileToPdf(*ctx, file, pdf);
      } else if (name.starts_with("ExcelWorkbookToPdf")) {
        std::string list;
        result = ExcelWorkbookToPdf(*ctx, file, list);
        EXPECT_EQ(list, "");
      } else {
        result = PptToPdf(*ctx, file, pdf) ? 0 : 1;
      }
    } catch (const SilentAbort&) {
      result = -1;
    }
    EXPECT_EQ(result, row.expected);
    EXPECT_TRUE(pdf.empty());
    EXPECT_EQ(prompts.shownTexts(), row.shown);
    EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
  }
  EXPECT_TRUE(fs::is_empty(tempDir));
}

// A web server on loopback that records every request ("GET /path") and answers it.
class RecordingServer {
public:
  RecordingServer()
  {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.method + " " + req.path);
      }
      res.set_content("no picture here", "image/png");
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) {
      std::this_thread::sleep_for(1ms);
    }
  }
  ~RecordingServer()
  {
    server_.stop();
    thread_.join();
  }
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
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
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A word-processor document that, as soon as it is loaded, runs a Basic macro (which writes
// `marker` and ends LibreOffice) and shows a picture linked from `pictureUrl`.
std::string MacroAndLinkDocument(const fs::path& marker, const std::string& pictureUrl)
{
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

TEST_F(RealOffice, DocumentsRunNoMacroAndReachNoServer)
{
  RecordingServer server;
  const fs::path marker = dir / "macro-ran";
  WriteBytes(dir / "macro.fodt", MacroAndLinkDocument(marker, server.url("/linked-picture.png")));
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
  runner.run({"soffice", "--headless", "--norestore", "-env:UserInstallation=" + FileUrl(permissive),
              (dir / "macro.fodt").string()},
             1min);
  ASSERT_TRUE(fs::exists(marker)) << "the macro of the test document does not run even where macros are allowed";
  fs::remove(marker);
  server.clear();

  const std::vector<bool> done =
      engine->convertToPdf({{dir / "macro.fodt", dir / "macro.pdf"}, {dir / "page.html", dir / "page.pdf"}});
  ASSERT_EQ(engine->lastRun().status, RunStatus::Exited);
  EXPECT_TRUE(done[0]);
  EXPECT_NE(PdfText(dir / "macro.pdf").find("LINK-AND-MACRO-MARK"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker)) << "the document's macro ran during the conversion";
  EXPECT_EQ(server.requests(), std::vector<std::string>{});
  EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
}

TEST_F(RealOffice, TimeLimitEndsLibreOfficeWithItsHelpers)
{
  LibreOfficeSettings s;
  s.workDir = dir.path();
  s.timeLimit = 700ms;
  LibreOffice hurried(s, runner);
  EXPECT_FALSE(hurried.convertToPdf(Fixture("sample.docx"), dir / "late.pdf"));
  EXPECT_EQ(hurried.lastRun().status, RunStatus::TimedOut);
  EXPECT_FALSE(fs::exists(dir / "late.pdf"));
  EXPECT_EQ(ProcessesMentioning(dir.path().string()), std::vector<std::string>{});
}

TEST_F(RealOffice, SelfTestPassesWithThePlugsMadeFromTheTree)
{
  const fs::path programDir = dir / "program";
  const RunResult made = runner.run({"bash", (fs::path(OFFICE_SOURCE_DIR) / "scripts/make-plugs").string(), programDir.string()}, 2min);
  ASSERT_EQ(made.status, RunStatus::Exited);
  ASSERT_EQ(made.exitCode, 0);
  for (const char* plug : {"temphjjc.doc", "kwd.doc"}) {
    SCOPED_TRACE(plug);
    // Word 97 documents are OLE compound files.
    EXPECT_EQ(ReadBytes(programDir / "plugs" / plug).substr(0, 4), "\xD0\xCF\x11\xE0");
  }

  std::vector<std::string> log;
  ctx->log = [&](std::string_view l) { log.emplace_back(l); };
  std::string message = "left over";
  EXPECT_EQ(TestOfficeVba(*ctx, message, programDir / "plugs" / "temphjjc.doc"), 0);
  EXPECT_EQ(message, "");
  EXPECT_NE(std::find(log.begin(), log.end(), "Word APP CreateOle Acc!"), log.end());

  std::atomic<bool> OfficeUsable{false};
  RunOfficeSelfTest(*ctx, programDir, OfficeUsable);
  EXPECT_TRUE(OfficeUsable.load());
  EXPECT_TRUE(fs::is_empty(tempDir));
}

} // namespace
} // namespace corvane::office
