// Runs EncFile once through the registered server, as the export does, for the crash test:
//   seltane_encfilerun <bid file> <package> <T> <key-share JSON>
// Exit status: the ErrCode; 100 when the object could not be made.
#include "lumerinclient/seltaneclient.h"

#include "../lumerin/dialogs.h"
#include "support/fakeprompts.h"

#include <cstdio>

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 5) return 2;
  corvane::testing::FakePrompts prompts;
  corvane::testing::ScriptedDialog dialog;
  try {
    lumerin::SeltaneClient client(prompts, dialog);
    client.Init(11);
    client.setJMLX("1");
    client.setSFQM("1");
    client.setKHDVERSION("1.0.0.0");
    client.SetInfo(55, "", "", argv[4]);
    client.SetInfo(56, "", "", "MIIBsupplier", "1", "0A1B2C3D");
    client.setProjectTempPath(argv[3]);
    client.setGYSBH("GYS0001");
    client.setXMBH("HNZC2026-0158");
    client.EncFile(argv[1], argv[2], "", 11);
    const int code = client.ErrCode();
    client.UnInit(11);
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 100;
  }
}
