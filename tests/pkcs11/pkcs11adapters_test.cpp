// The encryption server's key adapters over the PKCS#11 back-end, on SoftHSM2 tokens: the
// BJCA routines and the SZCA adapter on an RSA token (login, a signature openssl verifies,
// an envelope opened by the adapter and by openssl), and an SM2 private-key operation, which
// PKCS#11 cannot do: "" and its log line.

#include "lumerin/caunit_hnn.h"
#include "lumerin/szcaunit_gz.h"
#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/hncactrl.h"
#include "platform/catoken/szcaengine.h"

#include "core/log4me.h"
#include "core/programdir.h"
#include "softhsmtokens.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <deque>

namespace corvane::catoken {
namespace {

namespace fs = std::filesystem;
using testing::FakePrompts;
using testing::kBjcaIdentifier;
using testing::kPin;
using testing::ReadBytes;
using testing::RunTool;
using testing::SoftHsmTokens;
using testing::ToolOutput;
using testing::WriteBytes;

// Answers every PIN question with OK on the first entry and the PIN; records the lists.
class PinDialog : public CertDialog {
public:
  // An entry's ID ends at "&&&". When the separator is absent, find gives npos and the whole list
  // is returned as the ID.
  CertDialogAnswer choose(const std::string& list) override
  {
    shown.push_back(list);
    CertDialogAnswer answer;
    answer.seleButton = 1;
    answer.userCertID = list.substr(0, list.find("&&&"));
    answer.certPW = kPin;
    return answer;
  }
  // One element per question, so its size tells a test how often the user was asked.
  std::vector<std::string> shown;
};

// openssl: the signature (Base64) of the file verifies with the public key PEM.
void ExpectVerified(const fs::path& dir, const fs::path& data, const std::string& signature, const fs::path& pub)
{
  const std::optional<Bytes> der = FromBase64(signature);
  // ASSERT leaves only this helper; the calling test goes on after the recorded failure.
  ASSERT_TRUE(der && !der->empty());
  // openssl reads a binary signature from a file. The fixed name is overwritten by each call in
  // the same folder.
  WriteBytes(dir / "check.sig", std::string(der->begin(), der->end()));
  ToolOutput r = RunTool({"openssl", "dgst", "-sha256", "-verify", pub.string(), "-signature",
                          (dir / "check.sig").string(), data.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// openssl cms: the envelope (Base64) opened with the private key file.
std::string OpenedByOpenssl(const fs::path& dir, const std::string& envelope, const fs::path& key)
{
  const std::optional<Bytes> der = FromBase64(envelope);
  // ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by an
  // early return.
  EXPECT_TRUE(der && !der->empty());
  if (!der)
    return {};
  WriteBytes(dir / "check.env", std::string(der->begin(), der->end()));
  ToolOutput r = RunTool({"openssl", "cms", "-decrypt", "-inform", "DER", "-inkey", key.string(), "-in",
                          (dir / "check.env").string(), "-out", (dir / "check.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return ReadBytes(dir / "check.txt");
}

TEST_F(SoftHsmTokens, BjcaKeyLoginSignatureAndEnvelopeOnAnRsaToken)
{
  std::shared_ptr<TokenBackend> backend = Open(moduleFile, serialA);
  ASSERT_TRUE(backend);
  TBJCAApp app;
  // The factory has to be in place before InitXTXApp runs. The lambda holds its own shared_ptr,
  // which keeps the backend alive as long as the app keeps the factory.
  app.makeControl = [backend] { return CreateXTXAppCOM(backend); };
  FakePrompts prompts;
  InitXTXApp(app, prompts);
  ASSERT_TRUE(app.ok);
  // A container is named by the token's serial, a slash and the identifier.
  const std::string container = serialA + "/" + kBjcaIdentifier;
  ASSERT_TRUE(BJCAKeyLogin(app, prompts, container, kPin));
  EXPECT_TRUE(prompts.events.empty());

  const fs::path file = hsm.dir() / "bid.unc";
  std::string contents;
  // Builds at least 153600 bytes. Each line carries its own offset (the first holds 0 and is 15
  // bytes long, so the second holds 15), so no two lines are equal and a lost or swapped block
  // would change the digest.
  while (contents.size() < 150 * 1024)
    contents += "投标文件 " + std::to_string(contents.size()) + "\n";
  WriteBytes(file, contents);
  PinDialog dialog;
  // Checked against the signing key; the envelope below uses the separate encryption key.
  ExpectVerified(hsm.dir(), file, BJCASignFile(app, prompts, dialog, file.string()), signKey.pub);

  const std::string text = "密钥分量 0123456789ABCDEF";
  const std::string envelope = BJCAEncryptData(app, prompts, text, BJCAGetEncCert(app, prompts, dialog));
  ASSERT_FALSE(envelope.empty());
  EXPECT_EQ(BJCADecryptData(app, container, envelope), text);
  // openssl opens it with the key file, which shows that the envelope is standard CMS and not just
  // readable by the code that made it.
  EXPECT_EQ(OpenedByOpenssl(hsm.dir(), envelope, encKey.key), text);
  EXPECT_TRUE(prompts.events.empty());
  // The login above already gave the PIN, so neither signing nor opening may ask for it again.
  EXPECT_TRUE(dialog.shown.empty());
  FreeXTXApp(app);
}

TEST_F(SoftHsmTokens, SzcaAdapterLoginSignatureAndEnvelopeOnAnRsaToken)
{
  std::shared_ptr<TokenBackend> backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  FakePrompts prompts;
  PinDialog dialog;
  lumerin::TSZCAGZApp app(prompts, dialog, [backend] { return CreateSzcaUKeyEngine(backend); });
  ASSERT_TRUE(app.FIsOk);
  // The ID and the PIN must be set before sz_CaInit, which takes no arguments and logs in with
  // them.
  app.FCaID = serialA;
  app.FCaPassword = kPin;
  ASSERT_EQ(app.sz_CaInit(), 1);
  EXPECT_EQ(app.FContName, "Supplier A");
  EXPECT_TRUE(app.selKeyObj->IsLogin());
  // FCert_qm must hold the signing certificate and FCert_jm the encryption one. Decoding first
  // compares the certificates' bytes, and text that fails to decode compares unequal.
  EXPECT_EQ(FromBase64(app.FCert_qm), signKey.certDer);
  EXPECT_EQ(FromBase64(app.FCert_jm), encKey.certDer);

  const std::string text = "深圳 投标摘要";
  // The adapter signs the string in memory while openssl needs a file, so both are given the same
  // bytes.
  WriteBytes(hsm.dir() / "text", text);
  ExpectVerified(hsm.dir(), hsm.dir() / "text", app.sz_AxSign(text), signKey.pub);
  // The certificate passed in is the RSA token's encryption certificate, so despite the method's
  // name openssl cms can open the result with that key.
  const std::string envelope = app.sz_AxSM2Envelop(text, app.FCert_jm);
  EXPECT_EQ(app.sz_AxSM2DecEnvelop(envelope), text);
  EXPECT_EQ(OpenedByOpenssl(hsm.dir(), envelope, encKey.key), text);
  EXPECT_TRUE(prompts.events.empty());
  EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(SoftHsmTokens, AnSm2PrivateKeyOperationGivesNothingAndALogLine)
{
  ASSERT_TRUE(sm2KeyOnToken) << "SoftHSM2 refused the SM2 key objects";
  testing::TempDir logs;
  // The configuration has to exist and the program folder has to be set before Start, so that the
  // log lands in this test's own folder.
  WriteBytes(logs / "log4me.ini", "[log4me]\npath=logs\nlevel=debug\n");
  SetProgramDirForTesting(logs.path());
  log4me::Start();
  // The starting value differs from "", so an empty result at the end shows that the call ran and
  // returned nothing.
  std::string envelope, opened = "not run";
  {
    // The block ends the app, the dialog and the backend while logging is still running, before
    // Stop.
    std::shared_ptr<TokenBackend> backend = Open(moduleFile);
    ASSERT_TRUE(backend);
    FakePrompts prompts;
    PinDialog dialog;
    lumerin::THNNCAApp app(prompts, dialog, [backend] { return CreateHncaCtrl(backend); });
    ASSERT_TRUE(app.FIsOk);
    const std::string cert = app.UsbExpCert(lumerin::TCertUseType::utEnc);
    EXPECT_EQ(FromBase64(cert), sm2Key.certDer);
    // Enveloping needs only the public key: it works; openssl opens it.
    envelope = app.hnn_sm2EncryptEnvelop("投标测试", cert);
    ASSERT_FALSE(envelope.empty());
    const Bytes der = FromBase64(envelope).value_or(Bytes{});
    WriteBytes(hsm.dir() / "sm2.env", std::string(der.begin(), der.end()));
    // Uses pkeyutl and not cms as in the RSA tests: the data is a bare SM2 ciphertext.
    ToolOutput r = RunTool({"openssl", "pkeyutl", "-decrypt", "-inkey", sm2Key.key.string(), "-in",
                            (hsm.dir() / "sm2.env").string(), "-out", (hsm.dir() / "sm2.txt").string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadBytes(hsm.dir() / "sm2.txt"), "投标测试");
    // Opening needs the private key: the key logs in, the token has no mechanism.
    opened = app.hnn_sm2DecryptEnvelop2(envelope);
    // No PIN was set beforehand, so opening asks exactly once. The empty prompts show that the
    // failure reaches the log and not the user.
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_TRUE(prompts.events.empty());
  }
  // Logging stops before the files are read, and the program folder is reset so that later tests
  // do not inherit it.
  log4me::Stop();
  SetProgramDirForTesting({});
  EXPECT_EQ(opened, "");
  std::string log;
  // Gathers every file under the log folder, so the check does not depend on how log files are
  // named or nested.
  for (const auto& entry : fs::recursive_directory_iterator(logs / "logs"))
    if (entry.is_regular_file())
      log += ReadBytes(entry.path());
  // The line must name the SM2 token's serial, so a maintainer can tell which token lacks the
  // mechanism.
  EXPECT_NE(log.find("PKCS#11 token " + serialB + ": no mechanism for the key of sm2"), std::string::npos) << log;
}

} // namespace
} // namespace corvane::catoken
