// Corvane: puts the program together and runs it. Each service the start-up and the main
// window call on is plugged in here, once; what has no real implementation yet is a named
// stand-in from app/seams.h.
#include "app/form1.h"
#include "app/seams.h"
#include "app/startup.h"
#include "core/constfiles.h"
#include "core/files.h"
#include "core/log4me.h"
#include "core/maindm.h"
#include "platform/office/officeconvert.h"

#include <memory>

int main(int argc, char** argv)
{
  using namespace corvane;
  StartupServices services;
  services.startLogger = [] { log4me::Start(); };
  services.stopLogger = [] { log4me::Stop(); };
  services.window.logInfo = [](std::string_view text) { LogInfo(text); };
  // The Qt message boxes come with the shared forms; until then texts go to the log.
  services.makePrompts = [] { return MakeUnconnectedPrompts([](std::string_view t) { LogInfo(t); }); };
  services.window.makeTempDir = [] { return std::filesystem::path(GetLongTempPath()); };
  services.window.exeVersion = [] { return GetFileVersionText("/proc/self/exe"); };

  // The Office self-test runs on its own worker thread with an engine of its own (its own
  // LibreOffice profile), so it never waits for or pumps the user interface.
  office::ChildProcessRunner selfTestRunner;
  office::LibreOfficeSettings selfTestSettings;
  selfTestSettings.workDir = GetLongTempPath();
  office::LibreOffice selfTestEngine(selfTestSettings, selfTestRunner);
  office::OfficeContext selfTestContext{selfTestEngine, nullptr, GetLongTempPath(), {}};
  services.window.testOfficeVba = [&selfTestContext](std::string& message, const std::filesystem::path& document) {
    return office::TestOfficeVba(selfTestContext, message, document);
  };

  services.forms["TConstFiles"] = [](TForm1&) {
    // The head of the HTML entry pages, made once for the run.
    return std::make_shared<std::string>(JSFiles(BuildTreeEntryPageScripts()));
  };
  services.forms["TMainDM"] = [](TForm1& main) {
    auto dm = std::make_shared<MainDM>();
    dm->onContentChanged = [&main] { main.FnrChanged = true; };
    return dm;
  };
  ConnectPendingSeams(services.window);
  return RunCorvane(argc, argv, std::move(services));
}
