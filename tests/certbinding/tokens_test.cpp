// The token kinds (BJCA, SXCA, HNCA, SZCA) on software tokens made at test time, with a
// scripted certificate dialog; a scripted control only where no token can give the answer.

#include "bindrig.h"
#include "testca.h"

#include "core/certlist.h"
#include "platform/catoken/certinfo.h"

#include <deque>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::BindRig;
using testing::ProjectValues;
using testing::TestCa;
using testing::TestCertRequest;
using testing::TestKeyKind;
using testing::WriteTestToken;
using catoken::CertUsage;

const std::string kPin = "123456";
// WriteBjcaToken stores the id under this OID, and the BJCA tests expect it back in the list, the
// session and certcode.
const char* kBjcaIdOid = "1.2.156.112562.2.1.1.1";

// The certificate dialog, scripted: each answer picks a row of the list (-1 none) with a PIN.
class ScriptedDialog : public catoken::CertDialog {
public:
  struct Answer {
    // 1 stands for OK and 2 for cancel, as the answer of an empty queue shows.
    int button = 1;
    int row = 0;
    std::string pin = kPin;
  };
  std::deque<Answer> answers; // empty: cancel
  // One entry for each showing, so the size also tells how often the dialog came up.
  std::vector<std::string> lists;
  std::function<void()> whileShown;

  // Uses up one answer for each showing. The list is recorded first, so a cancelled dialog is
  // counted as well.
  catoken::CertDialogAnswer choose(const std::string& list) override
  {
    lists.push_back(list);
    if (whileShown)
      whileShown();
    catoken::CertDialogAnswer answer;
    if (answers.empty()) {
      answer.seleButton = 2;
      return answer;
    }
    const Answer next = answers.front();
    answers.pop_front();
    answer.seleButton = next.button;
    std::vector<std::string> rows;
    // A list closes with &&&, so splitting it can leave an empty entry, which must not count as a
    // row.
    for (const std::string& entry : SplitCertList(list))
      if (!entry.empty())
        rows.push_back(entry);
    // A row outside the list leaves userCertID empty while the button still says OK. That is how
    // the tests press OK without a choice.
    if (next.row >= 0 && next.row < static_cast<int>(rows.size()))
      answer.userCertID = rows[static_cast<std::size_t>(next.row)];
    answer.certPW = next.pin;
    return answer;
  }
};

class ThrowingBackend : public catoken::TokenBackend {
public:
  // Raises only when the tokens are asked for, so creating the back-end succeeds and the error
  // appears at its first use.
  std::vector<std::shared_ptr<catoken::Token>> tokens() override { throw catoken::TokenError("the store is damaged"); }
};

// Prompts that run a hook when a message is shown (a key put in while a message is up).
class HookedPrompts : public testing::FakePrompts {
public:
  std::function<void(const std::string&)> onMessage;
  void message(const std::string& text, const std::string& caption, PromptIcon icon) override
  {
    // Recorded before the hook runs, so the message is on the list even if the hook changes the
    // rig.
    FakePrompts::message(text, caption, icon);
    if (onMessage)
      onMessage(text);
  }
};

// Adds a token store in the rig's folder and the scripted dialog. The store starts without a
// token; a test writes one before the run, or during it from a hook.
struct TokenRig : BindRig {
  explicit TokenRig(const ProjectValues& values = {}) : BindRig(values)
  {
    dialog = std::make_shared<ScriptedDialog>();
    services.certDialog = dialog;
    const fs::path folder = store;
    // The back-end is opened when the binding asks for it, not when the rig is built, so tokens
    // written after construction are found.
    services.tokenBackend = [folder] {
      return std::shared_ptr<catoken::TokenBackend>(catoken::OpenSoftwareBackend({folder}));
    };
  }
  // Runs the check with the hooked prompts in place of the rig's own. Its messages are therefore
  // found through hookedBoxes and not through boxes.
  BindingOutcome runHooked(std::int32_t kind)
  {
    BindingRequest request{project, kind, session, certcode, hooked};
    return BindCertificate(request, services);
  }
  std::vector<Box> hookedBoxes() const
  {
    std::vector<Box> out;
    for (const auto& e : hooked.of("message"))
      out.push_back({e.text, e.caption, e.icon});
    return out;
  }
  fs::path store = dir / "store";
  std::shared_ptr<ScriptedDialog> dialog;
  HookedPrompts hooked;
};

ProjectValues Values(const char* gysmc, const char* gysKeyid)
{
  ProjectValues values;
  values.gysmc = gysmc;
  values.gysKeyid = gysKeyid;
  return values;
}

// ---- BJCA ------------------------------------------------------------------------------------

// A BJCA token: one container whose signing certificate names 康达医疗 with the id ID-777.
void WriteBjcaToken(const fs::path& store, const TestCa& ca, int triesLeft = -1)
{
  TestCertRequest sign;
  sign.subject = {{"C", "CN"}, {"O", "康达医疗"}, {"CN", "康达医疗"}};
  sign.extensions[kBjcaIdOid] = "ID-777";
  sign.serial = 0x51;
  // The encryption certificate copies the subject and the id; only its usage and serial number
  // differ.
  TestCertRequest enc = sign;
  enc.usage = CertUsage::Encryption;
  enc.serial = 0x52;
  WriteTestToken(store, "TK01", "BJCA Key", kPin, "c1", {ca.Issue(sign), ca.Issue(enc)}, 10, triesLeft);
}

// Follows the check from the list through the dialog and the PIN to the acceptance rule. Each row
// also reads the stored tries afterwards, which shows whether the PIN really reached the token.
TEST(BjcaBinding, Table)
{
  const std::string mismatch = "您所使用的数字证书编号为：ID-777与下载本招标文件的证书编号不一致,不能打开此文件！";
  struct Row {
    const char* name;
    ProjectValues values;
    std::vector<ScriptedDialog::Answer> answers;
    int triesLeft;          // of the token before the check (-1: the maximum, 10)
    bool passed;
    std::vector<BindRig::Box> boxes;
    std::size_t dialogs;    // how often the dialog came up
    int triesAfter;         // the token's stored count afterwards
  };
  const ScriptedDialog::Answer right{1, 0, kPin};
  const ScriptedDialog::Answer wrong{1, 0, "654321"};
  auto hint = [](const std::string& text) { return BindRig::Box{text, "提示", PromptIcon::None}; };
  // With 6 tries left a wrong PIN leaves 5, and the dialog comes up once more; with 5 left it
  // leaves 4, and the check closes. The right PIN sets the counter back to 10. Two wrong PINs end
  // the check even with 8 tries left, so the third answer is never used. A PIN of 3 or 17
  // characters is turned down before the token counts it, so 6 stays 6.
  const Row rows[] = {
      {"id and name", Values("康达医疗", "ID-777"), {right}, -1, true, {}, 1, 10},
      {"the name alone", Values("康达医疗", "OTHER"), {right}, -1, true, {}, 1, 10},
      {"the id alone, trimmed", Values("别家", " ID-777 "), {right}, -1, true, {}, 1, 10},
      {"GysKeyid empty", Values("别家", ""), {right}, -1, true, {}, 1, 10},
      {"neither", Values("别家", "OTHER"), {right}, -1, false, {{mismatch, "", PromptIcon::None}}, 1, 10},
      {"cancelled", Values("康达医疗", "ID-777"), {}, -1, false, {}, 1, 10},
      {"OK without a choice", Values("康达医疗", "ID-777"), {{1, -1, kPin}}, -1, false, {}, 1, 10},
      {"wrong PIN, 5 left: the dialog once more", Values("康达医疗", "ID-777"), {wrong, right}, 6, true,
       {hint("校验证书密码失败!您还有5次机会重试!")}, 2, 10},
      {"wrong PIN, 4 left: closed", Values("康达医疗", "ID-777"), {wrong, right}, 5, false,
       {hint("校验证书密码失败!您还有4次机会重试!")}, 1, 4},
      {"wrong twice: closed after the second", Values("康达医疗", "ID-777"), {wrong, wrong, right}, -1, false,
       {hint("校验证书密码失败!您还有9次机会重试!"), hint("校验证书密码失败!您还有8次机会重试!")}, 2, 8},
      {"the last try wrong: locked", Values("康达医疗", "ID-777"), {wrong}, 1, false,
       {hint("您的证书密码已被锁死,请联系BJCA进行解锁!")}, 1, 0},
      {"locked before: even the right PIN", Values("康达医疗", "ID-777"), {right}, 0, false,
       {hint("您的证书密码已被锁死,请联系BJCA进行解锁!")}, 1, 0},
      {"a 3-character PIN keeps the counter", Values("康达医疗", "ID-777"), {{1, 0, "123"}}, 6, false,
       {hint("密码长度应该在4-16位之间")}, 1, 6},
      {"a 17-character PIN keeps the counter", Values("康达医疗", "ID-777"), {{1, 0, "12345678901234567"}}, 6, false,
       {hint("密码长度应该在4-16位之间")}, 1, 6},
  };
  const TestCa ca(TestCa::BjcaName());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a rig and a token of its own, because the count of tries is stored in the
    // token and would carry over to the next row.
    TokenRig rig(row.values);
    WriteBjcaToken(rig.store, ca, row.triesLeft);
    rig.dialog->answers.assign(row.answers.begin(), row.answers.end());
    const BindingOutcome outcome = rig.run(5);
    EXPECT_EQ(outcome, row.passed ? BindingOutcome::Passed : BindingOutcome::CloseWindow);
    EXPECT_EQ(rig.boxes(), row.boxes);
    EXPECT_EQ(rig.dialog->lists.size(), row.dialogs);
    ASSERT_FALSE(rig.dialog->lists.empty());
    // The token holds two certificates but fills one row: the holder's name, then the token's
    // serial and the certificate's id joined by a slash.
    EXPECT_EQ(rig.dialog->lists[0], "康达医疗||TK01/ID-777&&&");
    EXPECT_EQ(catoken::StoredTriesLeft(rig.store / "TK01"), row.triesAfter);
    if (row.passed) {
      EXPECT_EQ(rig.session.BjcaContainerName, "TK01/ID-777");
      EXPECT_EQ(rig.session.BjcaPin, kPin);
      EXPECT_EQ(rig.session.BjcaCertId, "ID-777");
      EXPECT_EQ(rig.certcode, "ID-777");
    } else {
      // The session receives the PIN and the container only when the check passes. In the row that
      // matches neither name nor id the PIN was right, and still nothing is kept.
      EXPECT_TRUE(rig.session.BjcaPin.empty());
      EXPECT_TRUE(rig.session.BjcaContainerName.empty());
    }
    EXPECT_FALSE(rig.log.mentions(kPin));
  }
}

// Tells three failures apart: a null back-end means no driver, an empty store means no
// certificate, and an exception gives the general login failure. In none of them does the dialog
// appear.
TEST(BjcaBinding, NoDriverNoCertificateAndARaisingControl)
{
  struct Row {
    const char* name;
    std::function<std::shared_ptr<catoken::TokenBackend>(const fs::path&)> backend;
    BindRig::Box box;
  };
  const Row rows[] = {
      {"no token back-end: no driver", [](const fs::path&) { return std::shared_ptr<catoken::TokenBackend>(); },
       {"调用北京CA出错，请确认是否安装了北京CA驱动", "提示", PromptIcon::None}},
      {"no token", [](const fs::path& store) {
         return std::shared_ptr<catoken::TokenBackend>(catoken::OpenSoftwareBackend({store}));
       },
       {"没有发现北京CA证书！", "提示", PromptIcon::None}},
      {"an unreadable store", [](const fs::path&) { return std::make_shared<ThrowingBackend>(); },
       {"登录证书失败！", "错误", PromptIcon::None}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Kinds 5 and 9 must give the same messages here, although kind 9 checks the issuer as well.
    for (const std::int32_t kind : {5, 9}) {
      TokenRig rig;
      const fs::path store = rig.store;
      rig.services.tokenBackend = [&row, store] { return row.backend(store); };
      EXPECT_EQ(rig.run(kind), BindingOutcome::CloseWindow);
      EXPECT_EQ(rig.boxes(), std::vector<BindRig::Box>{row.box});
      EXPECT_TRUE(rig.dialog->lists.empty());
    }
  }
}

// A control over a token that reports no count of tries (PKCS#11 without the final-try or
// locked flag): a wrong PIN gives -1.
class NoCountControl : public catoken::XTXAppCOM {
public:
  std::string SOF_GetUserList() override { return "康达医疗||TK01/ID-777&&&"; }
  bool SOF_Login(const std::string&, const std::string&) override { return false; }
  bool SOF_Logout(const std::string&) override { return true; }
  // A count of -1 must not be read as a number of tries, neither as zero left nor as enough for
  // another attempt.
  int SOF_GetPinRetryCount(const std::string&) override { return -1; }
  std::string SOF_ExportUserCert(const std::string&) override { return {}; }
  std::string SOF_ExportExChangeUserCert(const std::string&) override { return {}; }
  std::string SOF_GetCertInfoByOid(const std::string&, const std::string&) override { return {}; }
  std::string SOF_GetCertInfo(const std::string&, int) override { return {}; }
  std::string SOF_SignFile(const std::string&, const std::string&) override { return {}; }
  std::string SOF_EncryptDataEx(const std::string&, const std::string&) override { return {}; }
  std::string SOF_DecryptData(const std::string&, const std::string&) override { return {}; }
  std::string SOF_GetLastErrMsg() override { return {}; }
};

// The second answer holds the right PIN, so a second dialog would be noticed. The message is the
// plain failure without a number, since there is no count to report.
TEST(BjcaBinding, AWrongPinOnATokenWithoutACountBringsNoSecondDialog)
{
  TokenRig rig(Values("康达医疗", "ID-777"));
  rig.services.makeXtxControl = [] { return std::make_unique<NoCountControl>(); };
  rig.dialog->answers.push_back({1, 0, "654321"});
  rig.dialog->answers.push_back({1, 0, kPin});
  EXPECT_EQ(rig.run(5), BindingOutcome::CloseWindow);
  EXPECT_EQ(rig.dialog->lists.size(), 1u);
  EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{"登录失败!", "提示", PromptIcon::None}}));
}

TEST(SxcaBinding, TheIssuerMustBeShanxiOrBjca)
{
  struct Row {
    std::vector<std::pair<std::string, std::string>> issuer;
    bool passed;
  };
  // The rows vary the issuer's organisation: BJCA itself, or one that names Shanxi in Latin or in
  // Chinese letters, is accepted. The common name does not decide, as it differs among the
  // accepted rows.
  const Row rows[] = {
      {{{"C", "CN"}, {"O", "BJCA"}, {"CN", "BJCA Test"}}, true},
      {{{"C", "CN"}, {"O", "Shanxi Digital Certificate Authority"}, {"CN", "SXCA"}}, true},
      {{{"C", "CN"}, {"O", "山西省数字证书认证中心"}, {"CN", "SXCA"}}, true},
      {{{"C", "CN"}, {"O", "Elsewhere CA"}, {"CN", "Other"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.issuer[1].second);
    TokenRig rig(Values("康达医疗", "ID-777"));
    const TestCa ca(row.issuer);
    WriteBjcaToken(rig.store, ca);
    rig.dialog->answers.push_back({1, 0, kPin});
    // The holder and the id match the project in every row, so the issuer alone makes the
    // difference.
    EXPECT_EQ(rig.run(9), row.passed ? BindingOutcome::Passed : BindingOutcome::CloseWindow);
    if (row.passed) {
      EXPECT_TRUE(rig.prompts.of("message").empty());
      EXPECT_EQ(rig.session.BjcaContainerName, "TK01/ID-777");
      EXPECT_EQ(rig.session.BjcaPin, kPin);
    } else {
      EXPECT_EQ(rig.boxes(), (std::vector<BindRig::Box>{{"您所使用的数字证书不对或者安装的驱动程序不对！", "", PromptIcon::None}}));
      EXPECT_TRUE(rig.session.BjcaPin.empty());
    }
    // The id is reported even when the issuer is refused, whereas the PIN is kept only on a pass.
    EXPECT_EQ(rig.certcode, "ID-777");
    EXPECT_EQ(rig.session.BjcaCertId, "ID-777");
  }
}

// ---- HNCA ------------------------------------------------------------------------------------

TEST(HncaBinding, TokensUnderHncasIssuer)
{
  const std::string mismatch = "您所使用的数字证书供应商名称与下载本招标文件的供应商名称不一致,不能打开此文件！";
  const BindRig::Box noCertificate{"未检测到可用的数字证书，请确认是否已插入Key，并正确安装HNCA的驱动！", "错误",
                                   PromptIcon::Error};
  struct Row {
    const char* name;
    bool hncaIssuer;
    TestKeyKind key;
    CertUsage usage;
    std::vector<std::pair<std::string, std::string>> subject;
    const char* gysmc;
    bool passed;
    std::vector<BindRig::Box> boxes;
  };
  const std::vector<std::pair<std::string, std::string>> kangda = {{"C", "CN"}, {"O", "康达医疗"}, {"CN", "张三"}};
  // Each of the last three rows breaks one condition and keeps the other two. An empty GYSMC
  // passes, but a certificate without an organisation is refused with a message of its own.
  const Row rows[] = {
      {"the organisation matches", true, TestKeyKind::Sm2, CertUsage::Encryption, kangda, "康达医疗", true, {}},
      {"trimmed", true, TestKeyKind::Sm2, CertUsage::Encryption, kangda, " 康达医疗 ", true, {}},
      {"GYSMC empty", true, TestKeyKind::Sm2, CertUsage::Encryption, kangda, "", true, {}},
      {"another organisation", true, TestKeyKind::Sm2, CertUsage::Encryption, kangda, "别家", false,
       {{mismatch, "", PromptIcon::None}}},
      {"no organisation", true, TestKeyKind::Sm2, CertUsage::Encryption, {{"C", "CN"}, {"CN", "张三"}}, "康达医疗", false,
       {{"您所使用的数字证书未取到供应商名称,不可用于本系统！", "错误", PromptIcon::Error}}},
      {"another issuer", false, TestKeyKind::Sm2, CertUsage::Encryption, kangda, "康达医疗", false, {noCertificate}},
      {"an RSA certificate", true, TestKeyKind::Rsa, CertUsage::Encryption, kangda, "康达医疗", false, {noCertificate}},
      {"a signing certificate only", true, TestKeyKind::Sm2, CertUsage::Signing, kangda, "康达医疗", false,
       {noCertificate}},
  };
  const TestCa hnca(TestCa::HncaName());
  const TestCa other(TestCa::BjcaName());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The id differs from the certificate's in every row, so the passing rows show that this kind
    // compares the name only.
    ProjectValues values = Values(row.gysmc, "NOT-COMPARED");
    TokenRig rig(values);
    TestCertRequest wanted;
    wanted.key = row.key;
    wanted.usage = row.usage;
    wanted.subject = row.subject;
    // The serial number is reported as upper-case hexadecimal without a prefix, so 0x1234AB must
    // come back as 1234AB.
    wanted.serial = 0x1234AB;
    WriteTestToken(rig.store, "HN01", "HNCA Key", kPin, "c1", {(row.hncaIssuer ? hnca : other).Issue(wanted)});
    EXPECT_EQ(rig.run(1), row.passed ? BindingOutcome::Passed : BindingOutcome::CloseWindow);
    EXPECT_EQ(rig.boxes(), row.boxes);
    // Once a certificate has been found its serial is kept, even when the organisation is then
    // refused. The rows without a certificate are left out.
    if (row.boxes.empty() || row.boxes[0].text != noCertificate.text) {
      EXPECT_EQ(rig.certcode, "1234AB");
      EXPECT_EQ(rig.session.CaCertId, "1234AB");
    }
  }
}

// A control scripted where no token gives the answer: an empty trial envelope, a raise.
class ScriptedHnca : public catoken::THncaCtrl {
public:
  bool raise = false;
  std::string GetHCTVersion() override { return "1"; }
  void SetCertChooseType(int) override {}
  int SetCertEx(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
                const std::string&, const std::string&) override
  {
    return 0;
  }
  std::string GetErrorMessage() override { return {}; }
  std::string GetCertInfo(int type, const std::string&) override
  {
    if (raise)
      throw catoken::TokenError("pulled out");
    // The subject has a blank at each end, and its organisation matches the project, so the check
    // gets past the name and on to the trial envelope.
    return type == 0 ? " CN=张三,O=康达医疗,C=CN " : type == 2 ? "77" : "MIIB";
  }
  int SM2EncryptInit() override { return 0; }
  // The empty result is the point of this class: a certificate that can be read but not used for
  // encryption has to be refused.
  std::string SM2EncryptEnvelop(const std::string&, const std::string&) override { return {}; }
  int SM2EncryptFinal() override { return 0; }
  int SM2DecryptInit() override { return 0; }
  std::string SM2DecryptEnvelop(const std::string&) override { return {}; }
  int SM2DecryptFinal() override { return 0; }
  std::string SM2Sign(const std::string&, const std::string&) override { return {}; }
  catoken::LoginStatus Login(const std::string&) override { return catoken::LoginStatus::Ok; }
};

// Each row breaks off at another stage: no control can be made, the trial envelope comes back
// empty, or reading the certificate raises.
TEST(HncaBinding, NoControlAnEmptyEnvelopeAndARaise)
{
  struct Row {
    const char* name;
    std::function<std::unique_ptr<catoken::THncaCtrl>()> make; // empty: the control over no back-end
    BindRig::Box box;
  };
  const Row rows[] = {
      {"no control", {}, {"未检测到华测数字证书(电子钥匙)，请确认是否已正确安装数字证书的驱动！", "错误", PromptIcon::Error}},
      {"an empty envelope", [] { return std::make_unique<ScriptedHnca>(); },
       {"您所选择的数字证书不能使用,请检查证书管理工具是否打开或者数字证书是否插好！", "", PromptIcon::None}},
      {"a raise", [] {
         auto control = std::make_unique<ScriptedHnca>();
         control->raise = true;
         return control;
       },
       {"校验证书失败,不能打开文件！", "错误", PromptIcon::None}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TokenRig rig(Values("康达医疗", ""));
    // The null back-end matters for the row without a factory, where the usual control finds no
    // driver. The other rows bring a control that does not ask for tokens.
    rig.services.tokenBackend = [] { return std::shared_ptr<catoken::TokenBackend>(); };
    rig.services.makeHncaCtrl = row.make;
    EXPECT_EQ(rig.run(1), BindingOutcome::CloseWindow);
    EXPECT_EQ(rig.boxes(), std::vector<BindRig::Box>{row.box});
  }
}

// ---- SZCA ------------------------------------------------------------------------------------

void WriteSzcaToken(const fs::path& store, const TestCa& ca, const std::string& serial, const std::string& cn,
                    bool withSigning = true)
{
  TestCertRequest sign;
  sign.subject = {{"C", "CN"}, {"O", "康达医疗"}, {"CN", cn}};
  sign.serial = 0x71;
  TestCertRequest enc = sign;
  enc.usage = CertUsage::Encryption;
  enc.serial = 0x72;
  std::vector<catoken::SoftCertContents> certs;
  if (withSigning)
    certs.push_back(ca.Issue(sign));
  certs.push_back(ca.Issue(enc));
  WriteTestToken(store, serial, "深圳Key-" + serial, kPin, "c1", std::move(certs));
}

TEST(SzcaBinding, Table)
{
  // The blank after sz01 comes from the project's GysKeyid, which the message quotes untrimmed.
  // The comparison does trim it.
  const std::string notFound = "没有找到数字证书ID为：sz01 的电子钥匙,不能打开此文件！";
  struct Row {
    const char* name;
    const char* gysKeyid;
    const char* cn;
    std::vector<ScriptedDialog::Answer> answers;
    BindingOutcome outcome;
    std::vector<BindRig::Box> boxes;
  };
  auto plain = [](const std::string& text) { return BindRig::Box{text, "", PromptIcon::None}; };
  // The serial matches without regard to letter case or outer blanks, so "sz01 " accepts SZ01. The
  // name A||B gives the row A||B||SZ01; split at the first ||, the serial reads B||SZ01 and the
  // right key is refused. OK without a PIN ends like a cancel.
  const Row rows[] = {
      {"chosen, serial in another letter case", "sz01 ", "康达医疗", {{1, 0, kPin}}, BindingOutcome::Passed, {}},
      {"another serial", "SZ02", "康达医疗", {{1, 0, kPin}}, BindingOutcome::CloseWindow,
       {plain("您所使用的数字证书与下载本招标文件的供应商绑定的证书不一致,不能打开此文件！")}},
      {"a name holding ||: split at the first", "SZ01", "A||B", {{1, 0, kPin}}, BindingOutcome::CloseWindow,
       {plain("您所使用的数字证书与下载本招标文件的供应商绑定的证书不一致,不能打开此文件！")}},
      {"a wrong PIN", "sz01 ", "康达医疗", {{1, 0, "000000"}}, BindingOutcome::CloseWindow,
       {plain("输入的证书密码不正确，不能打开此文件！")}},
      {"cancelled", "sz01 ", "康达医疗", {}, BindingOutcome::CloseWindow, {plain(notFound)}},
      {"OK without a PIN", "sz01 ", "康达医疗", {{1, 0, ""}}, BindingOutcome::CloseWindow, {plain(notFound)}},
  };
  const TestCa ca(TestCa::BjcaName());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TokenRig rig(Values("康达医疗", row.gysKeyid));
    WriteSzcaToken(rig.store, ca, "SZ01", row.cn);
    rig.dialog->answers.assign(row.answers.begin(), row.answers.end());
    EXPECT_EQ(rig.run(4), row.outcome);
    EXPECT_EQ(rig.boxes(), row.boxes);
    // The dialog comes up once whatever happens: unlike the BJCA check, a wrong PIN gets no second
    // attempt.
    ASSERT_EQ(rig.dialog->lists.size(), 1u);
    EXPECT_EQ(rig.dialog->lists[0], std::string(row.cn) + "||SZ01&&&");
    if (row.outcome == BindingOutcome::Passed) {
      EXPECT_EQ(rig.certcode, "SZ01");
      EXPECT_EQ(rig.session.CaCertId, "SZ01");
      EXPECT_EQ(rig.session.SzcaKeyName, "深圳Key-SZ01");
      EXPECT_EQ(rig.session.SzcaPin, kPin);
      // The log is compared line by line, trailing blanks included, so a changed text or order
      // fails here. The signing certificate, usage 2, has its name read, and the encryption
      // certificate, usage 1, does not. The caName line near the end gives the key's label and not
      // the holder.
      const std::vector<std::string> expected = {
          "SZCA:准备校验证书！", "SZCA:SZCA_CRYPTO.UKeyEngines.1", "SZCA:Create Ole Acc", "SZCA:GetUKeyCount 1",
          "SZCA:GetUKey ", "SZCA: SN= SZ01  Certificate Count=2", "SZCA: GetCertificateData ",
          "SZCA: SZCA_CRYPTO.X509Reader ", "SZCA: QueryInterface ", "SZCA: Decode ", "SZCA: GetUsage =2",
          "SZCA: caName =康达医疗", "SZCA: GetCertificateData ", "SZCA: SZCA_CRYPTO.X509Reader ",
          "SZCA: QueryInterface ", "SZCA: Decode ", "SZCA: GetUsage =1", "SZCA: caInfo =康达医疗||SZ01&&&",
          "SZCA: caInfo =康达医疗||SZ01&&&", "SZCA: seleButton = 1", "SZCA: s_casn =SZ01", "SZCA: GysKeyid =sz01 ",
          "SZCA: caName =深圳Key-SZ01", "SZCA: Login acc", "SZCA: certcode =SZ01"};
      EXPECT_EQ(rig.log.lines(), expected);
    } else {
      // Neither the PIN nor the serial may stay in the session after a refusal, not even when the
      // key itself was found.
      EXPECT_TRUE(rig.session.SzcaPin.empty());
      EXPECT_TRUE(rig.session.CaCertId.empty());
    }
    EXPECT_FALSE(rig.log.mentions(kPin));
  }
}

TEST(SzcaBinding, KeysAbsentUnusableOrUnreadable)
{
  const TestCa ca(TestCa::BjcaName());
  struct Row {
    const char* name;
    // Called with the finished rig just before the run; it puts in a token, sets a hook or
    // replaces the back-end.
    std::function<void(TokenRig&)> arrange;
    BindingOutcome outcome;
    std::vector<BindRig::Box> boxes;
    bool dialog;
  };
  const BindRig::Box noKey{"没有检测到数字证书,请插入正确的电子钥匙后再打开程序！", "", PromptIcon::None};
  // Only the key without a signing certificate gives Refused, which leaves the program open; the
  // other failures close the window. A null back-end and one that raises must also be told apart
  // by their messages.
  const Row rows[] = {
      {"no key, none put in", [](TokenRig&) {}, BindingOutcome::CloseWindow, {noKey}, false},
      {"a key put in while the message is up",
       [&ca](TokenRig& rig) {
         // The hook writes the token while the message is still up, so the key is there when the
         // check looks again after the message. The message stays on the record although the run
         // passes.
         rig.hooked.onMessage = [&ca, &rig](const std::string& text) {
           if (text == "没有检测到数字证书,请插入正确的电子钥匙后再打开程序！")
             WriteSzcaToken(rig.store, ca, "SZ01", "康达医疗");
         };
         rig.dialog->answers.push_back({1, 0, kPin});
       },
       BindingOutcome::Passed, {noKey}, true},
      {"only an encryption certificate: refused, the program stays",
       [&ca](TokenRig& rig) { WriteSzcaToken(rig.store, ca, "SZ01", "康达医疗", false); }, BindingOutcome::Refused,
       {{"没有检测到CA，请确认CA是否已经插入到电脑上！！！", "提示", PromptIcon::None}}, false},
      {"no token back-end: no driver",
       [](TokenRig& rig) { rig.services.tokenBackend = [] { return std::shared_ptr<catoken::TokenBackend>(); }; },
       BindingOutcome::CloseWindow, {{"没有安装CA驱动程序!请先安装数字证书的驱动！", "", PromptIcon::None}}, false},
      {"an unreadable store: creating raises",
       [](TokenRig& rig) { rig.services.tokenBackend = [] { return std::make_shared<ThrowingBackend>(); }; },
       BindingOutcome::CloseWindow,
       {{"未检测到深圳CA数字证书(电子钥匙)，请确认是否已插入电子钥匙，并正确安装数字证书的驱动！", "错误",
         PromptIcon::Error}},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TokenRig rig(Values("康达医疗", "SZ01"));
    row.arrange(rig);
    // The hooked prompts are needed in all rows because one of them reacts to the message; in the
    // others the hook is empty and they only record.
    EXPECT_EQ(rig.runHooked(4), row.outcome);
    EXPECT_EQ(rig.hookedBoxes(), row.boxes);
    EXPECT_EQ(!rig.dialog->lists.empty(), row.dialog);
    if (row.outcome == BindingOutcome::Passed) {
      EXPECT_EQ(rig.session.SzcaKeyName, "深圳Key-SZ01");
      EXPECT_EQ(rig.session.CaCertId, "SZ01");
    }
  }
}

// Without an id in the project this kind has nothing to compare and passes without a dialog. It
// must still clear the session, or a PIN and serial from an earlier check would be taken as
// belonging to this project.
TEST(SzcaBinding, AnEmptyGysKeyidSkipsTheCheck)
{
  TokenRig rig(Values("康达医疗", ""));
  rig.session.SzcaPin = "left over";
  rig.session.CaCertId = "left over";
  EXPECT_EQ(rig.run(4), BindingOutcome::Passed);
  EXPECT_TRUE(rig.prompts.of("message").empty());
  EXPECT_TRUE(rig.dialog->lists.empty());
  EXPECT_TRUE(rig.session.SzcaPin.empty());
  EXPECT_TRUE(rig.session.CaCertId.empty());
  EXPECT_TRUE(rig.certcode.empty());
}

// Engines scripted where no token gives the answer: a negative count, a key gone between the
// listing and the search.
class ScriptedKey : public catoken::SzcaUKey {
public:
  explicit ScriptedKey(std::string certificate) : certificate_(std::move(certificate)) {}
  std::string GetSerialNumber() override { return "SZ01"; }
  std::string GetName() override { return "key"; }
  bool IsLogin() override { return false; }
  // Accepts whatever PIN it gets, so a failure in these tests cannot come from the login.
  bool Login(const std::string&) override { return true; }
  int GetCertificateCount() override { return 1; }
  std::string GetCertificateData(int) override { return certificate_; }
  std::string SignData(const std::string&, int) override { return {}; }
  std::string DecryptEnvelope(const std::string&) override { return {}; }

private:
  std::string certificate_;
};

class ScriptedEngine : public catoken::SzcaUKeyEngine {
public:
  int count = 1;
  // Counts calls across the whole run and ignores the index, so a key can vanish between two
  // passes over the same engine.
  int keysHandedOut = 0;
  int keysAvailable = 1;
  std::string certificate;
  int GetUKeyCount() override { return count; }
  std::shared_ptr<catoken::SzcaUKey> GetUKey(int) override
  {
    // With one key available the first call compares 0 with 1 and hands it out; the second
    // compares 1 with 1 and returns null. The listing thus sees the key and the search after the
    // dialog does not.
    if (keysHandedOut++ >= keysAvailable)
      return nullptr;
    return std::make_shared<ScriptedKey>(certificate);
  }
};

TEST(SzcaBinding, ANegativeCountAndAKeyGoneBeforeItIsFound)
{
  TestCertRequest sign;
  sign.subject = {{"CN", "康达医疗"}};
  const TestCa ca(TestCa::BjcaName());
  // The scripted key returns real certificate data in Base64, because the check decodes it to
  // build the list.
  const std::string certificate = catoken::ToBase64(ca.Issue(sign).certDer);
  struct Row {
    const char* name;
    int count;
    BindRig::Box box;
  };
  const Row rows[] = {
      {"a negative count", -1, {"获取数字证书出错,不能打开此文件！", "", PromptIcon::None}},
      {"the key gone", 1, {"没有找到数字证书ID为：SZ01的电子钥匙,不能打开此文件！", "", PromptIcon::None}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TokenRig rig(Values("康达医疗", "SZ01"));
    // The factory captures the row and the certificate by reference, which holds because the rig
    // ends with the loop's iteration.
    rig.services.makeSzcaEngine = [&] {
      auto engine = std::make_unique<ScriptedEngine>();
      engine->count = row.count;
      engine->certificate = certificate;
      return engine;
    };
    // Serves the row in which the key disappears: it is listed and chosen first, and only the
    // search that follows fails.
    rig.dialog->answers.push_back({1, 0, kPin});
    EXPECT_EQ(rig.run(4), BindingOutcome::CloseWindow);
    EXPECT_EQ(rig.boxes(), std::vector<BindRig::Box>{row.box});
    // The PIN was typed before the key was missed, and it must not be left in the session.
    EXPECT_TRUE(rig.session.SzcaPin.empty());
  }
}

} // namespace
} // namespace corvane
