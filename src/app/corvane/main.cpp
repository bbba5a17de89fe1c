// Corvane: puts the program together and runs it. Each service the start-up and the main
// window call on is plugged in here, once.
#include "app/seams.h"
#include "app/startup.h"
#include "core/log4me.h"

int main(int argc, char** argv)
{
  using namespace corvane;
  StartupServices services;
  services.startLogger = [] { log4me::Start(); };
  services.stopLogger = [] { log4me::Stop(); };
  services.window.logInfo = [](std::string_view text) { LogInfo(text); };
  services.makePrompts = [] { return MakeUnconnectedPrompts([](std::string_view t) { LogInfo(t); }); };
  services.window.exeVersion = [] { return std::string(CORVANE_VERSION_TEXT); };
  ConnectPendingSeams(services.window);
  return RunCorvane(argc, argv, std::move(services));
}
