// With logging at debug, the PINs the adapters are given or asked for, right and wrong,
// appear in no log line and in no file the run leaves (tokens, logs, signatures).

#include "catoken/tokenfixture.h"
#include "dialogs.h"

#include "core/log4me.h"
#include "core/programdir.h"
#include "lumerin/caunit_hnn.h"
#include "lumerin/szcaunit_gz.h"
#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/certinfo.h"
#include "support/fakeprompts.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::lumerin;
using namespace corvane::testing;

namespace {

// Both PINs are unusual strings, so finding one in any file at the end means it was written there
// and is no chance match.
const std::string kRight = "Kp#7731zx";
const std::string kWrong = "Wq#9920yy";

TEST(AdapterLogs, NoPinInAnyLogLineOrFileLeft)
{
  TempDir dir;
  // The settings file has to be in place before logging starts. The logs end up below dir, where
  // the walk at the end finds them.
  WriteBytes(dir / "prog" / "log4me.ini", "[log4me]\npath=logs\nlevel=debug\n");
  SetProgramDirForTesting(dir / "prog");
  log4me::Start();
  const fs::path store = dir / "store";
  // LB01 serves the BJCA and the SZCA part, LH01 the HNCA part.
  for (const auto& [serial, algorithm, issuer] :
       {std::tuple{"LB01", KeyAlgorithm::Rsa, std::string(kTestIssuer)},
        std::tuple{"LH01", KeyAlgorithm::Sm2, std::string(kHncaIssuer)}}) {
    TestToken token;
    token.serial = serial;
    token.pin = kRight;
    TestContainer c;
    c.algorithm = algorithm;
    c.subjectDn = "CN=日志用户,O=日志公司,C=CN";
    c.issuerDn = issuer;
    c.idText = "LOGID";
    token.containers = {c};
    MakeToken(store, token);
  }
  const fs::path file = dir / "bid.unc";
  WriteBytes(file, "投标文件");
  FakePrompts prompts;
  {
    // BJCA: a wrong and a right PIN, a signature, an envelope.
    TBJCAApp app;
    // Set before InitXTXApp so that the control works on this test's store.
    app.makeControl = [store] { return CreateXTXAppCOM(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({store}))); };
    InitXTXApp(app, prompts);
    EXPECT_FALSE(BJCAKeyLogin(app, prompts, "LB01/LOGID", kWrong));
    ASSERT_TRUE(BJCAKeyLogin(app, prompts, "LB01/LOGID", kRight));
    // This dialog has no answers and would cancel, so the signature rests on the login made above.
    ScriptedDialog dialog;
    EXPECT_FALSE(BJCASignFile(app, prompts, dialog, file.string()).empty());
    const std::string envelope = BJCAEncryptData(app, prompts, "分量", BJCAGetEncCert(app, prompts, dialog));
    EXPECT_EQ(BJCADecryptData(app, app.containerName, envelope), "分量");
    FreeXTXApp(app);
  }
  {
    // HNCA: the dialog's PIN, wrong then right.
    ScriptedDialog dialog;
    // The first signature takes the wrong PIN and fails, the second takes the right one; reading
    // the signer before them uses up no answer.
    dialog.answers.push_back({1, 0, kWrong});
    dialog.answers.push_back({1, 0, kRight});
    THNNCAApp app(prompts, dialog, [store] {
      return CreateHncaCtrl(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({store})));
    });
    const std::string signer = app.hnn_sm2SignGetDN();
    EXPECT_FALSE(app.sm2SignUseFileMD5(file, dir / "sign1", signer));
    EXPECT_TRUE(app.sm2SignUseFileMD5(file, dir / "sign2", signer));
  }
  {
    // SZCA: a PIN handed in that is refused, then the dialog's.
    ScriptedDialog dialog;
    dialog.answers.push_back({1, 0, kRight});
    TSZCAGZApp app(prompts, dialog, [store] {
      return CreateSzcaUKeyEngine(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({store})));
    });
    app.FCaID = "LB01";
    app.FCaPassword = kWrong;
    // Starting succeeds although FCaPassword is wrong; the PIN is refused only later, and the
    // single dialog then supplies the right one.
    ASSERT_EQ(app.sz_CaInit(), 1);
    EXPECT_FALSE(app.sz_AxSign("文本").empty());
    EXPECT_EQ(dialog.shown.size(), 1u);
  }
  // Logging is stopped before the files are read, and the program folder is reset so that later
  // tests do not inherit it.
  log4me::Stop();
  SetProgramDirForTesting({});

  std::string everything, log;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file())
      continue;
    const std::string bytes = ReadBytes(entry.path());
    everything += bytes;
    if (entry.path().extension() == ".log")
      log += bytes;
  }
  // These two lines prove that the refusals were logged and the logs were read. Without them the
  // searches below would also succeed on an empty log.
  EXPECT_NE(log.find("SZCA: the PIN for key LB01 was refused"), std::string::npos) << log;
  EXPECT_NE(log.find("HNCA: the PIN for key LH01 was refused"), std::string::npos) << log;
  // The search covers the token files as well, so a PIN stored there in plain text would fail the
  // test too.
  EXPECT_EQ(everything.find(kRight), std::string::npos);
  EXPECT_EQ(everything.find(kWrong), std::string::npos);
}

} // namespace
