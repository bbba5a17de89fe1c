// The certificate authorities' controls over the PKCS#11 back-end, on SoftHSM2 tokens: the
// BJCA key routines and the SZCA key engine on an RSA token, the HNCA control on an SM2
// certificate. What the tokens sign or envelope is checked by openssl.

#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/hncactrl.h"
#include "platform/catoken/szcaengine.h"

#include "softhsmtokens.h"
#include "support/fakeprompts.h"
#include "support/testdirs.h"

#include <gtest/gtest.h>

#include <deque>

namespace corvane::catoken {
namespace {

using testing::FakePrompts;
using testing::kBjcaIdentifier;
using testing::kPin;
using testing::ReadBytes;
using testing::RunTool;
using testing::SoftHsmTokens;
using testing::ToBytes;
using testing::ToolOutput;
using testing::WriteBytes;

// The certificate dialog: chooses the entry that holds `pick` and types the next PIN.
class ScriptedDialog : public CertDialog {
public:
  // Splits the list at "&&&" and keeps the last entry that contains `pick`, handed back whole as
  // the test expects it: "Supplier A||serial/identifier". With no match `userCertID` stays as
  // constructed. The raw list is recorded first, so a test can check what was offered.
  CertDialogAnswer choose(const std::string& userCertstrs) override
  {
    lists.push_back(userCertstrs);
    CertDialogAnswer answer;
    answer.seleButton = 1;
    std::size_t from = 0;
    while (from < userCertstrs.size()) {
      std::size_t end = userCertstrs.find("&&&", from);
      if (end == std::string::npos)
        end = userCertstrs.size();
      const std::string entry = userCertstrs.substr(from, end - from);
      if (entry.find(pick) != std::string::npos)
        answer.userCertID = entry;
      // Steps over the three-character separator. When no separator was found, `end` is the text's
      // size, so `from` passes it and the loop ends.
      from = end + 3;
    }
    // Each call uses up one PIN, so a test refills `pins` before the next login. With the queue
    // empty `certPW` is left untouched.
    if (!pins.empty()) {
      answer.certPW = pins.front();
      pins.pop_front();
    }
    return answer;
  }
  std::string pick;
  std::deque<std::string> pins;
  std::vector<std::string> lists;
};

// The serial number as openssl prints it.
std::string OpensslSerial(const std::filesystem::path& dir, const Bytes& der)
{
  WriteBytes(dir / "serial.der", std::string(der.begin(), der.end()));
  ToolOutput r = RunTool({"openssl", "x509", "-inform", "DER", "-in", (dir / "serial.der").string(), "-noout", "-serial"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // openssl prints "serial=0A1B" and a newline, which becomes "0A1B". If there is no '=', npos + 1
  // wraps to 0 and the whole output is returned, so a failed comparison shows openssl's message.
  std::string serial = r.out.substr(r.out.find('=') + 1);
  while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r'))
    serial.pop_back();
  return serial;
}

TEST_F(SoftHsmTokens, BjcaRoutinesOnAnRsaToken)
{
  // Narrowed to one token, so supplier B's certificates cannot get into the dialog's list.
  std::shared_ptr<TokenBackend> backend = Open(moduleFile, serialA);
  ASSERT_TRUE(backend);
  TBJCAApp app;
  // The factory is in place before InitXTXApp runs. The lambda holds the shared pointer, which
  // keeps the back-end alive as long as `app` may make controls from it.
  app.makeControl = [backend] { return CreateXTXAppCOM(backend); };
  FakePrompts prompts;
  InitXTXApp(app, prompts);
  ASSERT_TRUE(app.ok);
  EXPECT_TRUE(prompts.events.empty());

  // a wrong PIN: PKCS#11 gives no count, so the box has no number in it
  ScriptedDialog dialog;
  // The "||" that ends the name is part of the match, so a longer name such as "Supplier AB" would
  // not be picked.
  dialog.pick = "Supplier A||";
  dialog.pins = {"000000"};
  EXPECT_FALSE(BJCAChooseAndLogin(app, prompts, dialog));
  ASSERT_EQ(dialog.lists.size(), 1u);
  EXPECT_NE(dialog.lists[0].find("Supplier A||" + serialA + "/" + kBjcaIdentifier + "&&&"), std::string::npos)
      << dialog.lists[0];
  ASSERT_EQ(prompts.of("message").size(), 1u);
  EXPECT_EQ(prompts.of("message")[0].text, "登录失败!");
  EXPECT_EQ(prompts.of("message")[0].caption, "提示");
  EXPECT_TRUE(app.failedPin);
  EXPECT_EQ(app.tries, -1);

  // the right PIN
  dialog.pins = {kPin};
  ASSERT_TRUE(BJCAChooseAndLogin(app, prompts, dialog));
  // The prompts keep their events from one login to the next, so the count of 1 is still the box
  // of the failed attempt.
  EXPECT_EQ(prompts.of("message").size(), 1u) << "no box after a good login";
  EXPECT_FALSE(app.failedPin);
  EXPECT_EQ(app.containerName, serialA + "/" + kBjcaIdentifier);
  EXPECT_EQ(app.idPart, kBjcaIdentifier);
  EXPECT_EQ(app.pin, kPin);

  // The last argument selects the certificate within one container: 0 and 1 both give the signing
  // certificate here, 2 the encryption one.
  const std::string cert = BJCAExportCert(app, app.containerName, 0);
  EXPECT_EQ(FromBase64(cert), signKey.certDer);
  EXPECT_EQ(FromBase64(BJCAExportCert(app, app.containerName, 1)), signKey.certDer) << "differs from the exchange one";
  EXPECT_EQ(FromBase64(BJCAExportCert(app, app.containerName, 2)), encKey.certDer);
  EXPECT_EQ(BJCAGetCertInfo(app, cert, 17), "Supplier A");
  EXPECT_EQ(BJCAGetCertInfo(app, cert, 35), kBjcaIdentifier);
  FreeXTXApp(app);
}

TEST_F(SoftHsmTokens, SzcaEngineOnAnRsaToken)
{
  std::shared_ptr<TokenBackend> backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  std::unique_ptr<SzcaUKeyEngine> engine = CreateSzcaUKeyEngine(backend);
  ASSERT_TRUE(engine);
  ASSERT_EQ(engine->GetUKeyCount(), 2);
  std::shared_ptr<SzcaUKey> key;
  // The test does not choose the serials, so either token may come first. The key is therefore
  // looked up by serial and not by a fixed index.
  for (int i = 0; i < 2; ++i)
    if (auto k = engine->GetUKey(i); k && k->GetSerialNumber() == serialA)
      key = k;
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetName(), "Supplier A");
  EXPECT_FALSE(key->IsLogin());
  EXPECT_FALSE(key->Login("000000"));
  EXPECT_FALSE(key->IsLogin());
  ASSERT_TRUE(key->Login(kPin));
  EXPECT_TRUE(key->IsLogin());

  ASSERT_EQ(key->GetCertificateCount(), 3);
  std::unique_ptr<SzcaX509Reader> reader = CreateSzcaX509Reader();
  // The certificates come in the back-end's order: index 0 is the signing certificate, whose usage
  // reads 2, and index 1 the encryption one, whose usage reads 1.
  ASSERT_TRUE(reader->Decode(key->GetCertificateData(0)));
  EXPECT_EQ(reader->GetUsage(), 2);
  EXPECT_EQ(reader->GetName(0), "Supplier A");
  ASSERT_TRUE(reader->Decode(key->GetCertificateData(1)));
  EXPECT_EQ(reader->GetUsage(), 1);

  // the key's signature verifies with the certificate's public key
  const std::string data = "bid digest";
  // The key gets the data itself, not a digest: openssl hashes the same bytes with SHA-256 when it
  // verifies. Text and signature both travel as Base64.
  const std::optional<Bytes> signature = FromBase64(key->SignData(ToBase64(ToBytes(data)), 0));
  ASSERT_TRUE(signature && !signature->empty());
  WriteBytes(hsm.dir() / "szca.data", data);
  WriteBytes(hsm.dir() / "szca.sig", std::string(signature->begin(), signature->end()));
  ToolOutput verify = RunTool({"openssl", "dgst", "-sha256", "-verify", signKey.pub.string(), "-signature",
                               (hsm.dir() / "szca.sig").string(), (hsm.dir() / "szca.data").string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.out;
}

TEST_F(SoftHsmTokens, HncaControlOnAnSm2Certificate)
{
  // The back-end's pairing test allows for a token that took no SM2 key. This one depends on the
  // key, so it stops here with a clear reason.
  ASSERT_TRUE(sm2KeyOnToken) << "SoftHSM2 refused the SM2 key objects";
  std::shared_ptr<TokenBackend> backend = Open(moduleFile);
  ASSERT_TRUE(backend);
  std::unique_ptr<THncaCtrl> control = CreateHncaCtrl(backend);
  ASSERT_TRUE(control);
  ASSERT_EQ(control->SetCertEx("EC", "", "", "", "CN=HNCA,O=HeNan Certificate Authority,L=ZhengZhou,S=HeNan,C=CN",
                               "", "SM2"),
            0)
      << control->GetErrorMessage();
  // Here `GetCertInfo` reads the certificate that the successful SetCertEx selected, so these
  // checks come before the next SetCertEx. The serial must have openssl's form, upper-case hex
  // without separators.
  EXPECT_EQ(control->GetCertInfo(2, ""), OpensslSerial(hsm.dir(), sm2Key.certDer));
  EXPECT_EQ(GetDNValue(control->GetCertInfo(0, ""), "O="), "某某建设有限公司");
  const std::string certBase64 = control->GetCertInfo(8, "");
  EXPECT_EQ(FromBase64(certBase64), sm2Key.certDer);
  // no RSA encryption certificate under that issuer
  EXPECT_NE(control->SetCertEx("EC", "", "", "", "CN=HNCA", "", "RSA"), 0);

  // the trial envelope opens with the SM2 key, read by openssl
  const std::optional<Bytes> envelope = FromBase64(control->SM2EncryptEnvelop("投标测试", certBase64));
  ASSERT_TRUE(envelope && !envelope->empty());
  WriteBytes(hsm.dir() / "env.bin", std::string(envelope->begin(), envelope->end()));
  // openssl reads SM2 ciphertext as a DER structure, so this also checks the envelope's encoding.
  // The private key comes from its PEM file, and the token takes no part.
  ToolOutput open = RunTool({"openssl", "pkeyutl", "-decrypt", "-inkey", sm2Key.key.string(), "-in",
                             (hsm.dir() / "env.bin").string(), "-out", (hsm.dir() / "env.txt").string()});
  ASSERT_EQ(open.exitCode, 0) << open.out;
  EXPECT_EQ(ReadBytes(hsm.dir() / "env.txt"), "投标测试");
}

} // namespace
} // namespace corvane::catoken
