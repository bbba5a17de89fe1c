// The HNCA key adapter: identifier, certificates and subject checks, the file digest's
// signature, envelopes; on SM2 software tokens under HNCA's issuer and on a scripted control.

#include "catoken/tokenfixture.h"
#include "dialogs.h"

#include "core/files.h"
#include "lumerin/caunit_hnn.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/certmaker.h"
#include "support/fakeprompts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::lumerin;
using namespace corvane::testing;

namespace {

// The tokens' certificates are made with this subject, and the tests expect it back whole from
// hnn_sm2SignGetDN, its O part as the organisation and its CN part in the dialog's list.
const char* const kSubject = "CN=河南用户,O=河南某某建设有限公司,L=郑州,S=河南,C=CN";

// Used on MD5 hex digits. The parameter is unsigned char because toupper is undefined for negative
// values, which a plain char may hold.
std::string Upper(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Each test gets a store with two software tokens: HN01 with an SM2 pair under HNCA's issuer, and
// HR01 with an RSA pair that is not given that issuer. Adapters from make() see both, so a test
// also shows that the RSA token does not get in the way.
class HncaKeys : public ::testing::Test {
protected:
  void SetUp() override
  {
    TestToken sm2;
    sm2.serial = "HN01";
    TestContainer c;
    c.name = "hn";
    c.algorithm = KeyAlgorithm::Sm2;
    c.subjectDn = kSubject;
    c.issuerDn = kHncaIssuer;
    sm2.containers = {c};
    // The conditional picks the member to assign to: the signing certificate goes to sign_, the
    // other to enc_. This fits one container; with more, the last would overwrite the earlier
    // ones.
    for (const MadeCert& m : MakeToken(store(), sm2))
      (m.usage == CertUsage::Signing ? sign_ : enc_) = m;
    TestToken rsa;
    rsa.serial = "HR01";
    TestContainer r;
    r.name = "r";
    r.subjectDn = "CN=RSA用户,O=某RSA公司,C=CN";
    // The result at index 1 is kept as the RSA encryption certificate, so this line depends on the
    // order in which MakeToken returns its certificates.
    rsaEnc_ = MakeToken(store(), {rsa.serial, "", "12345678", 10, -1, {r}})[1];
  }
  fs::path store() const { return dir_ / "store"; }
  std::unique_ptr<THNNCAApp> make()
  {
    const fs::path s = store();
    // The factory holds its own copy of the path, so it does not depend on this function's local
    // variable.
    return std::make_unique<THNNCAApp>(prompts_, dialog_, [s] {
      return CreateHncaCtrl(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({s})));
    });
  }
  TempDir dir_;
  FakePrompts prompts_;
  ScriptedDialog dialog_;
  MadeCert sign_, enc_, rsaEnc_;
};

TEST_F(HncaKeys, IdentifierCertificatesAndSubjectFromTheToken)
{
  auto app = make();
  EXPECT_TRUE(app->FIsOk);
  EXPECT_FALSE(app->FVersion.empty());
  // The identifier is the serial of the encryption certificate, not of the signing one.
  EXPECT_EQ(app->UsbKeyCaid(), SerialHex(enc_.cert));
  EXPECT_EQ(app->FCaID, SerialHex(enc_.cert));
  EXPECT_EQ(app->FCaOrgName, "河南某某建设有限公司");
  // This export fills the encryption fields checked below it; the signing field FCert_QM is
  // checked only after the utSign export.
  EXPECT_EQ(app->UsbExpCert(TCertUseType::utEnc), ToBase64(enc_.cert));
  EXPECT_EQ(app->FCert_JM, ToBase64(enc_.cert));
  EXPECT_EQ(app->FEncSN, SerialHex(enc_.cert));
  EXPECT_EQ(app->FGYSMC_ca, "河南某某建设有限公司");
  // 19 characters is the length of a date and time such as "2036-12-31 00:00:00".
  EXPECT_EQ(app->FCertJZRQ.size(), 19u);
  EXPECT_EQ(app->UsbExpCert(TCertUseType::utSign), ToBase64(sign_.cert));
  EXPECT_EQ(app->FCert_QM, ToBase64(sign_.cert));
  EXPECT_EQ(app->hnn_sm2SignGetDN(), kSubject);
  EXPECT_TRUE(prompts_.events.empty());
  EXPECT_TRUE(dialog_.shown.empty()) << "no private-key operation, no PIN";
}

// A control whose answers the test sets.
class ScriptedHnca : public THncaCtrl {
public:
  // 0 means that a certificate was selected. With 1 the adapter gives no identifier and shows the
  // text in error.
  int selectResult = 0;
  std::string error = "未找到证书";
  // The starting values describe a certificate the adapter accepts, so a test changes only what it
  // is about.
  std::string subject = "CN=张三,O=某公司,C=CN", issuer = kHncaIssuer, serial = "ABC123";
  std::vector<std::string> calls;

  std::string GetHCTVersion() override { return "scripted 1"; }
  void SetCertChooseType(int type) override { calls.push_back("choose " + std::to_string(type)); }
  int SetCertEx(const std::string& type, const std::string& dn, const std::string& sn, const std::string& email,
                const std::string& dnIssuer, const std::string& cert, const std::string& alg) override
  {
    // All seven arguments are joined with "|", so empty ones stay visible: "EC||||" is the type
    // followed by an empty dn, sn and email.
    calls.push_back("select " + type + "|" + dn + "|" + sn + "|" + email + "|" + dnIssuer + "|" + cert + "|" + alg);
    return selectResult;
  }
  std::string GetErrorMessage() override { return error; }
  std::string GetCertInfo(int type, const std::string&) override
  {
    switch (type) {
    case 0: return subject;
    case 1: return issuer;
    case 2: return serial;
    case 6: return "2036-12-31 00:00:00";
    // The exported text carries the serial, so a test can tell which certificate it was given.
    case 8: return "CERT-" + serial;
    default: return {};
    }
  }
  int SM2EncryptInit() override { return 0; }
  // Raised on purpose, as in SM2Sign below, to show that the adapter turns an exception into an
  // empty result.
  std::string SM2EncryptEnvelop(const std::string&, const std::string&) override { throw TokenError("raised"); }
  int SM2EncryptFinal() override { return 0; }
  int SM2DecryptInit() override { return 1; }
  // SM2DecryptInit answers 1, so the adapter must stop before this call; if it went on, "never"
  // would turn up in the result.
  std::string SM2DecryptEnvelop(const std::string&) override { return "never"; }
  int SM2DecryptFinal() override { return 0; }
  std::string SM2Sign(const std::string&, const std::string&) override { throw TokenError("raised"); }
  LoginStatus Login(const std::string&) override { return LoginStatus::Failed; }
};

// An adapter over a ScriptedHnca that the test can still reach. The app owns the control and the
// control member only points to it. The factory captures this, so the struct must not be moved.
struct Scripted {
  FakePrompts prompts;
  ScriptedDialog dialog;
  ScriptedHnca* control = nullptr;
  std::unique_ptr<THNNCAApp> app;
  Scripted()
  {
    app = std::make_unique<THNNCAApp>(prompts, dialog, [this] {
      auto c = std::make_unique<ScriptedHnca>();
      // Taken before ownership passes on. The factory runs while the app is constructed, so
      // control can be used as soon as Scripted exists.
      control = c.get();
      return c;
    });
  }
};

TEST(HncaScripted, IdentifierFromSerialOrCommonNameAndTheIssuerCheck)
{
  struct Row {
    const char* what;
    int selectResult;
    std::string serial, issuer;
    std::string id, org, message; // message "" none
  };
  // The rows also fix finer points: XACA is refused even when the name contains HNCA, the
  // lower-case "hcca sm2 ca" is accepted, so letter case does not matter, and the refusal shows
  // the issuer's CN in upper case, "Other CA" as "OTHER CA".
  const std::vector<Row> table = {
      {"serial", 0, "ABC123", kHncaIssuer, "ABC123", "某公司", ""},
      {"blank serial: the CN", 0, "  ", kHncaIssuer, "张三", "某公司", ""},
      {"XACA refused though it names HNCA", 0, "ABC123", "CN=XACA HNCA,O=x,C=CN", "", "", "选择证书有误：XACA HNCA"},
      {"HCCA accepted", 0, "ABC123", "CN=hcca sm2 ca,C=CN", "ABC123", "某公司", ""},
      {"another issuer refused", 0, "ABC123", "CN=Other CA,C=CN", "", "", "选择证书有误：OTHER CA"},
      {"no certificate", 1, "ABC123", kHncaIssuer, "", "", "未找到证书"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    Scripted s;
    ASSERT_TRUE(s.app->FIsOk);
    EXPECT_EQ(s.app->FVersion, "scripted 1");
    // The answers can be set after construction because the adapter asks for them only in
    // UsbKeyCaid.
    s.control->selectResult = row.selectResult;
    s.control->serial = row.serial;
    s.control->issuer = row.issuer;
    EXPECT_EQ(s.app->UsbKeyCaid(), row.id);
    EXPECT_EQ(s.app->FCaID, row.id);
    EXPECT_EQ(s.app->FCaOrgName, row.org);
    // The calls are read by index next, so the test has to stop here if there are fewer than two.
    ASSERT_GE(s.control->calls.size(), 2u);
    // The choice type has to be set before the selection, which then filters by HNCA's issuer and
    // SM2 only.
    EXPECT_EQ(s.control->calls[0], "choose 1");
    EXPECT_EQ(s.control->calls[1], std::string("select EC||||") + kHncaIssuer + "||SM2");
    if (row.message.empty()) {
      EXPECT_TRUE(s.prompts.events.empty());
      continue;
    }
    ASSERT_EQ(s.prompts.shownTexts(), std::vector<std::string>{row.message});
    EXPECT_EQ(s.prompts.events[0].caption, "错误");
    EXPECT_EQ(s.prompts.events[0].icon, PromptIcon::Error);
  }
}

TEST(HncaScripted, SubjectChecksOfTheExportAndOfTheSigner)
{
  {
    // The export's serial is empty: its subject must be the one read with the identifier.
    Scripted s;
    // This call stores the subject that the later exports are compared with.
    s.app->UsbKeyCaid();
    s.control->serial = "";
    s.control->subject = "CN=李四,O=别的公司,C=CN";
    EXPECT_EQ(s.app->UsbExpCert(TCertUseType::utSign), "");
    EXPECT_EQ(s.prompts.shownTexts(), std::vector<std::string>{"选择证书出错(1)"});
    EXPECT_EQ(s.prompts.events[0].caption, "错误");
    // Blanks around the subject do not count: it matches the stored one, and FCertDN holds it
    // trimmed.
    s.control->subject = " CN=张三,O=某公司,C=CN ";
    // Only "CERT-" comes back because the scripted serial is empty at this point.
    EXPECT_EQ(s.app->UsbExpCert(TCertUseType::utSign), "CERT-");
    EXPECT_EQ(s.app->FCertDN, "CN=张三,O=某公司,C=CN");
  }
  {
    // The signer: by the serial of the signing certificate exported before.
    Scripted s;
    // The export stores the serial in FSignSN, and hnn_sm2SignGetDN compares the selected
    // certificate with it.
    EXPECT_EQ(s.app->UsbExpCert(TCertUseType::utSign), "CERT-ABC123");
    EXPECT_EQ(s.app->FSignSN, "ABC123");
    EXPECT_EQ(s.app->hnn_sm2SignGetDN(), "CN=张三,O=某公司,C=CN");
    // The subject is still the same, so the serial alone causes the refusal.
    s.control->serial = "OTHER";
    EXPECT_EQ(s.app->hnn_sm2SignGetDN(), "");
    EXPECT_EQ(s.prompts.shownTexts(), std::vector<std::string>{"选择证书出错(1)"});
  }
  {
    // No subject: the control's message follows the text.
    Scripted s;
    s.control->subject = "";
    s.control->error = "证书无主题";
    EXPECT_EQ(s.app->UsbExpCert(TCertUseType::utEnc), "");
    EXPECT_EQ(s.prompts.shownTexts(), std::vector<std::string>{"获取证书主题失败，失败信息：证书无主题"});
  }
  {
    // What the control raises in an envelope or a signature gives "" or false.
    Scripted s;
    // The "x" makes it visible that a failed signature clears the output.
    std::string signature = "x";
    EXPECT_FALSE(s.app->hnn_sm2SignData_A("data", "CN=张三", signature));
    EXPECT_EQ(signature, "");
    EXPECT_EQ(s.app->hnn_sm2EncryptEnvelop("data", "cert"), "");
    EXPECT_EQ(s.app->hnn_sm2DecryptEnvelop2("envelope"), "") << "SM2DecryptInit did not answer 0";
  }
}

TEST(HncaNoBackend, TheDriverMessageAndNothingRaised)
{
  TempDir dir;
  // With backend=none there is no control to create. The app below is given no factory, so it
  // follows this setting.
  ConfigFile config(dir.path(), "[catoken]\nbackend=none\n");
  FakePrompts prompts;
  ScriptedDialog dialog;
  THNNCAApp app(prompts, dialog);
  EXPECT_FALSE(app.FIsOk);
  ASSERT_EQ(prompts.shownTexts(), std::vector<std::string>{"调用CA出错，请确认是否安装了CA驱动"});
  EXPECT_EQ(prompts.events[0].caption, "提示");
  EXPECT_EQ(app.UsbKeyCaid(), "");
  // Without a control each operation answers with an empty text or false and does not throw.
  EXPECT_EQ(app.hnn_sm2EncryptEnvelop("data", "cert"), "");
  EXPECT_EQ(app.hnn_sm2DecryptEnvelop2("envelope"), "");
  EXPECT_FALSE(app.sm2SignUseFileMD5(dir / "corvane.ini", dir / "out.sign", "CN=x"));
}

TEST_F(HncaKeys, FileDigestSignatureIsOneCrLfLineThatOpensslVerifies)
{
  auto app = make();
  const fs::path source = dir_ / "bid.unc", output = dir_ / "sign";
  WriteBytes(source, "投标文件 内容\r\n第二行");
  // An existing file shows that the signature replaces the content and is not appended to it.
  WriteBytes(output, "old signature that is replaced");
  const std::string signer = app->hnn_sm2SignGetDN();
  // Button 1 confirms, entry 0 takes the first certificate listed, and the PIN is the one the
  // token was made with.
  dialog_.answers.push_back({1, 0, "12345678"});
  ASSERT_TRUE(app->sm2SignUseFileMD5(source, output, signer));
  ASSERT_EQ(dialog_.shown.size(), 1u);
  // The expected entry is the CN, an empty field, the serial and the closing "&&&". A second
  // entry, for instance from the RSA token, would break the equality.
  EXPECT_EQ(dialog_.shown[0], "河南用户||" + SerialHex(sign_.cert) + "&&&") << "the one certificate";
  const std::string written = ReadBytes(output);
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  const std::string line = written.substr(0, written.size() - 2);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  // What is signed is the text of the MD5 in upper-case hex digits, neither the file's bytes nor
  // the raw digest.
  const std::string md5 = Upper(FileMD5(source));
  EXPECT_TRUE(OpensslVerifies(dir_.path(), sign_.cert, md5, *FromBase64(line)));
  // This can fail to verify only if the digest contains a letter, so a new content for source
  // needs a digest with one.
  EXPECT_FALSE(OpensslVerifies(dir_.path(), sign_.cert, FileMD5(source), *FromBase64(line)))
      << "the upper-case digits are what is signed";

  // Logged in until Destroy: no further dialog; the envelope opens.
  const std::string envelope = app->hnn_sm2EncryptEnvelop("第二份", app->UsbExpCert(TCertUseType::utEnc));
  // The dialog's queue is empty and would answer cancel, so opening the envelope proves that the
  // login made for the signature is still in use.
  EXPECT_EQ(app->hnn_sm2DecryptEnvelop2(envelope), "第二份");
  EXPECT_EQ(dialog_.shown.size(), 1u);

  struct Row {
    const char* what;
    fs::path source;
    std::string signer;
  };
  const std::vector<Row> refused = {
      {"missing source", dir_ / "missing", signer},
      {"no signer", source, ""},
      {"a signer no certificate has", source, "CN=别人"},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(app->sm2SignUseFileMD5(row.source, dir_ / "refused.sign", row.signer));
    // A refused signature must not leave an empty or partial output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "refused.sign"));
  }
}

TEST_F(HncaKeys, EnvelopesOpenWithOpensslAndTheAdapterAndEmptyInputsGiveNothing)
{
  auto app = make();
  const std::string text = "投标密钥分量 0123456789ABCDEF";
  const std::string cert = app->UsbExpCert(TCertUseType::utEnc);
  const std::string pem = ToPem(enc_.cert, "CERTIFICATE");
  // The certificate may be handed over as plain Base64 or as PEM text.
  for (const std::string& handed : {cert, pem}) {
    const std::string envelope = app->hnn_sm2EncryptEnvelop(text, handed);
    ASSERT_FALSE(envelope.empty());
    // OpenSSL opens the envelope with the private key, so the check does not rest on the adapter's
    // own decryption.
    EXPECT_EQ(OpensslOpens(dir_.path(), enc_.key, *FromBase64(envelope), KeyAlgorithm::Sm2), text);
  }
  const std::string envelope = app->hnn_sm2EncryptEnvelop(text, cert);
  // Cancel: nothing opened; the next opening asks again.
  EXPECT_EQ(app->hnn_sm2DecryptEnvelop2(envelope), "");
  // Each answer serves one opening. With the cancel before it, this makes three dialogs in all:
  // cancelled, wrong PIN, right PIN.
  dialog_.answers.push_back({1, 0, "wrong-pin"});
  EXPECT_EQ(app->hnn_sm2DecryptEnvelop2(envelope), "") << "a refused PIN";
  dialog_.answers.push_back({1, 0, "12345678"});
  EXPECT_EQ(app->hnn_sm2DecryptEnvelop2(envelope), text);
  EXPECT_EQ(dialog_.shown.size(), 3u);
  EXPECT_EQ(StoredTriesLeft(store() / "HN01"), 10) << "the right PIN resets the count";

  // Not SM2, empty inputs, damaged envelopes: "".
  EXPECT_EQ(app->hnn_sm2EncryptEnvelop(text, ToBase64(rsaEnc_.cert)), "");
  EXPECT_EQ(app->hnn_sm2EncryptEnvelop("", cert), "");
  EXPECT_EQ(app->hnn_sm2EncryptEnvelop(text, ""), "");
  EXPECT_EQ(app->hnn_sm2EncryptEnvelop(text, "not a certificate"), "");
  EXPECT_EQ(app->hnn_sm2DecryptEnvelop2(""), "");
  // "AAAA" is valid Base64 for three zero bytes, so it is refused as an envelope and not for its
  // encoding.
  EXPECT_EQ(app->hnn_sm2DecryptEnvelop2("AAAA"), "");
  std::string signature = "x";
  EXPECT_FALSE(app->hnn_sm2SignData_A("", kSubject, signature));
  EXPECT_FALSE(app->hnn_sm2SignData_A("data", "", signature));
  // The count is still three, so none of the refused calls above opened a dialog.
  EXPECT_EQ(dialog_.shown.size(), 3u);
}

} // namespace
