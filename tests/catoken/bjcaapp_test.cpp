// The BJCA key record's routines: messages, outcomes, the PIN counter, GetDNValue.

#include "tokenfixture.h"

#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/certmaker.h"
#include "support/fakeprompts.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <tuple>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::testing;

namespace {

// A scripted certificate dialog: answers in order, records the lists it was shown.
class ScriptedDialog : public CertDialog {
public:
  // One scripted reply. The defaults stand for OK on the first entry; the tests use button 2 for
  // cancel. An empty pin models a user who confirms without typing one.
  struct Answer {
    int button = 1;
    int entry = 0;        // index of the list entry chosen; -1: none
    std::string pin;
  };
  std::deque<Answer> answers;
  std::vector<std::string> shown;

  // The list is recorded before anything else, so shown.size() counts every opening of the dialog,
  // even one for which no answer is left. In that case a default CertDialogAnswer goes back and
  // the caller sees no choice.
  CertDialogAnswer choose(const std::string& list) override
  {
    shown.push_back(list);
    CertDialogAnswer answer;
    if (answers.empty())
      return answer;
    const Answer a = answers.front();
    answers.pop_front();
    answer.seleButton = a.button;
    // The entry index refers to the pieces of the list just shown, so a script depends on the
    // order in which the control names its containers.
    const auto entries = SplitCertList(list);
    // An index of -1 or one past the end leaves userCertID as it was constructed, while button and
    // PIN are still handed over. The row "OK without entry" needs exactly that combination.
    if (a.entry >= 0 && static_cast<std::size_t>(a.entry) < entries.size())
      answer.userCertID = entries[static_cast<std::size_t>(a.entry)];
    answer.certPW = a.pin;
    return answer;
  }
};

// A scripted control for what no software token does (a count it cannot tell, a list with
// no entries).
class ScriptedXtx : public XTXAppCOM {
public:
  std::string list;
  // Handed back unchanged as the retry count. -1 stands for a count that is not known; a test that
  // wants the "tries left" path sets a positive number.
  int tries = -1;
  std::string SOF_GetUserList() override { return list; }
  // Refuses whatever it is given, so a test with this control always takes the failure path after
  // a login. The counter lets a test prove that no login was attempted at all.
  bool SOF_Login(const std::string&, const std::string&) override
  {
    ++logins;
    return false;
  }
  bool SOF_Logout(const std::string&) override { return true; }
  int SOF_GetPinRetryCount(const std::string&) override { return tries; }
  int logins = 0;
  std::string SOF_ExportUserCert(const std::string&) override { return {}; }
  std::string SOF_ExportExChangeUserCert(const std::string&) override { return {}; }
  // Each query is recorded before it is answered, which makes the order and the stopping point of
  // the search visible. With answerOid left empty, no real OID matches and all queries give "".
  std::string SOF_GetCertInfoByOid(const std::string&, const std::string& oid) override
  {
    oids.push_back(oid);
    return oid == answerOid ? "ANSWER" : "";
  }
  // The type number is put into the answer, so a test can tell that it arrived unchanged: 17 comes
  // back as "info17".
  std::string SOF_GetCertInfo(const std::string&, int type) override { return "info" + std::to_string(type); }
  std::string SOF_SignFile(const std::string&, const std::string&) override { return {}; }
  std::string SOF_EncryptDataEx(const std::string&, const std::string&) override { return {}; }
  std::string SOF_DecryptData(const std::string&, const std::string&) override { return {}; }
  std::string SOF_GetLastErrMsg() override { return {}; }
  std::vector<std::string> oids;
  std::string answerOid;
};

// What one row of the login table must leave behind: the return value, the boxes shown and the
// counter read back from the store.
struct Outcome {
  bool result;
  std::vector<std::string> messages; // texts, in order, all with caption "提示" and no icon
  int triesOnDisk;                   // -2: not checked
};

// Gives each test a temporary store with token BJ01. Container c1 has a signing and an encryption
// certificate plus an identifier; c2 has only an encryption certificate and no identifier.
class BjcaRoutines : public ::testing::Test {
protected:
  void SetUp() override
  {
    TestToken token;
    token.serial = "BJ01";
    token.maxTries = 6;
    TestContainer c;
    c.name = "c1";
    c.subjectDn = "CN=北京某公司,O=北京某公司,C=CN";
    c.idText = "JJ0099";
    token.containers = {c};
    TestContainer encOnly;
    encOnly.name = "c2";
    encOnly.subjectDn = "CN=仅加密,C=CN";
    // Without a signing certificate the entry can still be chosen and its PIN accepted, but the
    // export that follows has nothing to return.
    encOnly.sign = false;
    token.containers.push_back(encOnly);
    made_ = MakeToken(store(), token);
  }
  fs::path store() const { return dir_ / "store"; }
  void init(TBJCAApp& app)
  {
    const fs::path s = store();
    // The path is captured by value because the lambda stays in app after this helper returns.
    // Reading the local s by reference would then refer to a dead object.
    app.makeControl = [s] { return CreateXTXAppCOM(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({s}))); };
    InitXTXApp(app, prompts_);
    ASSERT_TRUE(app.ok);
  }
  // Compares every box since prompts_.events was last cleared, so a test that checks several cases
  // clears the events between them. An empty list asserts that nothing was shown. The function
  // returns void because the ASSERT_ macros require it.
  void expectMessages(const std::vector<std::string>& texts)
  {
    ASSERT_EQ(prompts_.shownTexts(), texts);
    for (const PromptEvent& e : prompts_.events) {
      EXPECT_EQ(e.caption, "提示");
      EXPECT_EQ(e.icon, PromptIcon::None);
    }
  }
  TempDir dir_;
  FakePrompts prompts_;
  std::vector<MadeCert> made_;
};

TEST_F(BjcaRoutines, ChooseAndLoginTable)
{
  struct Row {
    const char* what;
    std::vector<ScriptedDialog::Answer> answers; // one call per answer
    int triesBefore;                             // written into the store first
    Outcome last;
  };
  // The rows separate failures that cost a try from those that do not. A wrong PIN at 6 leaves 5
  // and the message names 5; at 1 it leaves 0 and the message changes to the locked one. Length
  // errors, cancel and missing input are settled before the token is asked, so 6 stays 6. A good
  // login puts 3 back to 6.
  const std::vector<Row> table = {
      {"right PIN", {{1, 0, "12345678"}}, 6, {true, {}, 6}},
      {"right PIN resets the count", {{1, 0, "12345678"}}, 3, {true, {}, 6}},
      {"wrong PIN, 5 left", {{1, 0, "wrongpin"}}, 6, {false, {"校验证书密码失败!您还有5次机会重试!"}, 5}},
      {"wrong PIN, last try", {{1, 0, "wrongpin"}}, 1, {false, {"您的证书密码已被锁死,请联系BJCA进行解锁!"}, 0}},
      {"locked: even the right PIN", {{1, 0, "12345678"}}, 0, {false, {"您的证书密码已被锁死,请联系BJCA进行解锁!"}, 0}},
      {"PIN of 3 keeps the count", {{1, 0, "123"}}, 6, {false, {"密码长度应该在4-16位之间"}, 6}},
      {"PIN of 17 keeps the count", {{1, 0, "12345678901234567"}}, 6, {false, {"密码长度应该在4-16位之间"}, 6}},
      {"PIN of 4 Chinese characters counts 4", {{1, 0, "密码密码"}}, 6, {false, {"校验证书密码失败!您还有5次机会重试!"}, 5}},
      {"PIN of 16 is tried", {{1, 0, "1234567890123456"}}, 6, {false, {"校验证书密码失败!您还有5次机会重试!"}, 5}},
      {"cancel", {{2, 0, "12345678"}}, 6, {false, {}, 6}},
      {"OK without PIN", {{1, 0, ""}}, 6, {false, {}, 6}},
      {"OK without entry", {{1, -1, "12345678"}}, 6, {false, {}, 6}},
      {"no signing certificate to export", {{1, 1, "12345678"}}, 6, {false, {"导出用户证书失败!"}, 6}},
  };
  // Each row rebuilds the token and uses its own app and dialog, so neither a counter nor a stored
  // login can carry over to the next row.
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    prompts_.events.clear();
    {
      // The counter as the row needs it, through a fresh token of the same serial.
      TestToken token;
      token.serial = "BJ01";
      token.maxTries = 6;
      // Sets the remaining tries independently of maxTries. A row can therefore begin one step
      // before the lock, or already locked with 0, without spending tries first.
      token.triesLeft = row.triesBefore;
      TestContainer c;
      c.subjectDn = "CN=北京某公司,O=北京某公司,C=CN";
      c.idText = "JJ0099";
      TestContainer encOnly;
      encOnly.name = "c2";
      encOnly.subjectDn = "CN=仅加密,C=CN";
      encOnly.sign = false;
      token.containers = {c, encOnly};
      // made_ is replaced together with the token, because the expected list below takes the
      // second container's serial number from it.
      made_ = MakeToken(store(), token);
    }
    // A new app starts without container, PIN or failure mark, so the checks on those fields speak
    // for this row alone.
    TBJCAApp app;
    init(app);
    ScriptedDialog dialog;
    for (const auto& a : row.answers)
      dialog.answers.push_back(a);
    const bool result = BJCAChooseAndLogin(app, prompts_, dialog);
    EXPECT_EQ(result, row.last.result);
    expectMessages(row.last.messages);
    // One opening per row: a wrong PIN does not bring the dialog back for a second attempt, and a
    // locked token is still listed and offered.
    ASSERT_EQ(dialog.shown.size(), 1u);
    // Each entry is name, "||", token serial, "/", key identifier, closed by "&&&". The second
    // container has no identifier, so its certificate serial takes that place. Index 2 is right
    // because c1 contributes certificates 0 and 1.
    EXPECT_EQ(dialog.shown[0], "北京某公司||BJ01/JJ0099&&&仅加密||BJ01/" + SerialHex(made_[2].cert) + "&&&");
    // The counter is read from the store and not from the app, so a message that names the right
    // number cannot hide a count that was never written.
    EXPECT_EQ(StoredTriesLeft(store() / "BJ01"), row.last.triesOnDisk);
    if (result) {
      // The container name is kept whole, and the identifier is the part after the slash:
      // "BJ01/JJ0099" gives "JJ0099".
      EXPECT_EQ(app.containerName, "BJ01/JJ0099");
      EXPECT_EQ(app.idPart, "JJ0099");
      EXPECT_EQ(app.pin, "12345678");
      EXPECT_FALSE(app.failedPin);
      // The app's field stays 0 after a good login although the store then holds 6, so it must not
      // be read as the number of tries left on the token.
      EXPECT_EQ(app.tries, 0);
      // The exported certificate feeds the three information queries: 17 gives the subject's
      // common name, 35 the identifier and 34 the issuer's full name.
      const std::string cert = BJCAExportCert(app, app.containerName, 0);
      EXPECT_EQ(BJCAGetCertInfo(app, cert, 17), "北京某公司");
      EXPECT_EQ(BJCAGetCertInfo(app, cert, 35), "JJ0099");
      EXPECT_EQ(BJCAGetCertInfo(app, cert, 34), kTestIssuer);
    } else if (!row.last.messages.empty() && row.last.messages[0].find("密码失败") != std::string::npos) {
      // Only rows whose message contains "密码失败" come here, which leaves out the locked and length
      // messages. All of them start from 6, hence the fixed 5.
      EXPECT_TRUE(app.failedPin);
      EXPECT_EQ(app.tries, 5);
    }
    // The container is kept once the login succeeded, even when the export then fails.
    if (!result && row.last.messages != std::vector<std::string>{"导出用户证书失败!"}) {
      EXPECT_EQ(app.containerName, "");
    }
    // Freeing releases the control and leaves the pointer empty, which the next check relies on.
    FreeXTXApp(app);
    EXPECT_FALSE(app.control);
  }
}

// Separates three situations: no usable control, which is reported by InitXTXApp; a control with
// an empty list, reported when choosing; and a list that has text but no entries, which is refused
// silently.
TEST_F(BjcaRoutines, NoDriverEmptyListAndAListWithoutEntries)
{
  {
    TBJCAApp app;
    app.makeControl = [] { return CreateXTXAppCOM(nullptr); };
    InitXTXApp(app, prompts_);
    EXPECT_FALSE(app.ok);
    expectMessages({"调用北京CA出错，请确认是否安装了北京CA驱动"});
    ScriptedDialog dialog;
    // With ok false the routine refuses before it asks for a list, so it must cope with an app
    // that has no control behind it.
    EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
    EXPECT_TRUE(dialog.shown.empty());
  }
  {
    prompts_.events.clear();
    TBJCAApp app;
    // The return type is spelled out because a body that only throws would be deduced as void and
    // could not serve as a factory. The exception must end inside InitXTXApp, with the same
    // message as a null control.
    app.makeControl = []() -> std::unique_ptr<XTXAppCOM> { throw TokenError("no module"); };
    InitXTXApp(app, prompts_);
    EXPECT_FALSE(app.ok);
    expectMessages({"调用北京CA出错，请确认是否安装了北京CA驱动"});
  }
  {
    // The default control follows [catoken]: a back-end that is absent is a missing driver.
    prompts_.events.clear();
    ConfigFile config(dir_.path(), "[catoken]\nbackend=none\n");
    TBJCAApp app;
    InitXTXApp(app, prompts_);
    EXPECT_FALSE(app.ok);
    expectMessages({"调用北京CA出错，请确认是否安装了北京CA驱动"});
  }
  {
    prompts_.events.clear();
    // A configured store directory that does not exist is not a driver error: initialisation
    // succeeds, and the token list is simply empty.
    ConfigFile config(dir_.path(), "[catoken]\nstore=" + (dir_ / "nothing").string() + "\n");
    TBJCAApp app;
    InitXTXApp(app, prompts_);
    ASSERT_TRUE(app.ok);
    ScriptedDialog dialog;
    EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
    expectMessages({"没有发现北京CA证书！"});
    EXPECT_TRUE(dialog.shown.empty());
  }
  {
    prompts_.events.clear();
    TBJCAApp app;
    app.makeControl = [] {
      auto control = std::make_unique<ScriptedXtx>();
      // Two separators and no name: the text is not empty, so the "no certificate" message does
      // not apply, yet splitting it leaves nothing to show. Neither a box nor the dialog may
      // appear.
      control->list = "&&&&&&";
      return control;
    };
    InitXTXApp(app, prompts_);
    ScriptedDialog dialog;
    EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
    EXPECT_TRUE(prompts_.events.empty());
    EXPECT_TRUE(dialog.shown.empty());
  }
}

// After a refused login the retry count decides the message. -1 fits neither the "tries left" nor
// the "locked" text, so the general failure text is shown and -1 is kept in app.tries.
TEST_F(BjcaRoutines, ACountTheTokenCannotTellSaysLoginFailed)
{
  TBJCAApp app;
  app.makeControl = [] {
    auto control = std::make_unique<ScriptedXtx>();
    control->list = "甲||T/1&&&";
    control->tries = -1;
    return control;
  };
  InitXTXApp(app, prompts_);
  ScriptedDialog dialog;
  // Six characters pass the length check of 4 to 16, so the refusal really comes from the login
  // and not from the check before it.
  dialog.answers.push_back({1, 0, "123456"});
  EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
  expectMessages({"登录失败!"});
  EXPECT_TRUE(app.failedPin);
  EXPECT_EQ(app.tries, -1);
  // The identifier is already set from "T/1" before the login is tried, and it stays set after the
  // refusal.
  EXPECT_EQ(app.idPart, "1");
}

// The last value, "", makes no OID answer, which proves that the search ends after the third one
// with an empty result.
TEST_F(BjcaRoutines, Type35AsksTheThreeOidsInOrderUntilOneAnswers)
{
  for (const std::string answerOid : {"1.2.86.11.7.1.8", "2.16.840.1.113732.2", "1.2.156.112562.2.1.1.1", ""}) {
    TBJCAApp app;
    // A borrowed pointer to the control that app owns. It may be read only after InitXTXApp has
    // run the factory and while app still holds the control.
    ScriptedXtx* raw = nullptr;
    app.makeControl = [&raw, answerOid] {
      auto control = std::make_unique<ScriptedXtx>();
      control->answerOid = answerOid;
      raw = control.get();
      return control;
    };
    InitXTXApp(app, prompts_);
    EXPECT_EQ(BJCAGetCertInfo(app, "cert", 35), answerOid.empty() ? "" : "ANSWER");
    std::vector<std::string> expected = {"1.2.86.11.7.1.8", "2.16.840.1.113732.2", "1.2.156.112562.2.1.1.1"};
    // Cuts the expected list right after the OID that answers. For "2.16.840.1.113732.2" find
    // gives position 1, so the list is resized to 2 and the third OID must not be asked.
    if (!answerOid.empty())
      expected.resize(static_cast<std::size_t>(std::find(expected.begin(), expected.end(), answerOid) - expected.begin()) + 1);
    EXPECT_EQ(raw->oids, expected);
    // Other types bypass the OID search and go to the control with their own number.
    EXPECT_EQ(BJCAGetCertInfo(app, "cert", 17), "info17");
  }
}

// The key is passed with its "=" sign. The value begins right behind the first match and ends
// before the next comma, or at the end of the text. A missing key and an empty value both give "",
// so a caller cannot tell them apart.
TEST(GetDNValue, ValueUpToTheNextComma)
{
  struct Row {
    std::string dn, key, value;
  };
  const std::vector<Row> table = {
      {"CN=张三,O=河南某某公司,C=CN", "O=", "河南某某公司"},
      {"CN=张三,C=CN,O=河南某某公司", "O=", "河南某某公司"}, // to the end
      {"CN=张三,O=,C=CN", "O=", ""},                          // a comma right after the key
      {"CN=张三,C=CN", "O=", ""},                             // no key
      {"", "O=", ""},
      {"O=甲,O=乙", "O=", "甲"},                              // the first occurrence
      {"CN=a,O= 空格 ,C=CN", "O=", " 空格 "},                 // not trimmed here
  };
  for (const Row& row : table)
    EXPECT_EQ(GetDNValue(row.dn, row.key), row.value) << row.dn;
}


// ---- The encryption server's routines ------------------------------------------------------

// A store with one token per algorithm: BJR (RSA) and BJS (SM2), each with a container "c1"
// (signing and exchange certificates, identifier JJ0099) and "c3" (one certificate for both
// uses, identifier ONE).
class BjcaKeys : public ::testing::Test {
protected:
  // Files every certificate under token serial, container and usage, so that a test asks for the
  // one it means and does not depend on the order in which MakeToken returns them.
  void SetUp() override
  {
    for (KeyAlgorithm algorithm : {KeyAlgorithm::Rsa, KeyAlgorithm::Sm2}) {
      TestToken token;
      token.serial = serialOf(algorithm);
      // Four tries keep the path to the lock short: the counts seen are 3, 2, 1 and 0.
      token.maxTries = 4;
      TestContainer c;
      c.algorithm = algorithm;
      c.subjectDn = "CN=北京某公司,O=北京某公司,C=CN";
      c.idText = "JJ0099";
      // Copied after the shared fields are set, so both containers agree in algorithm and subject
      // and differ in name, identifier and number of certificates.
      TestContainer one = c;
      one.name = "c3";
      one.idText = "ONE";
      one.oneCert = true;
      token.containers = {c, one};
      for (MadeCert& m : MakeToken(store(), token))
        made_[{token.serial, m.container, m.usage}] = m;
    }
  }
  static std::string serialOf(KeyAlgorithm algorithm) { return algorithm == KeyAlgorithm::Rsa ? "BJR" : "BJS"; }
  fs::path store() const { return dir_ / "store"; }
  // at() throws for a combination that was not made, where operator[] would quietly add an empty
  // certificate and let a comparison run against it.
  const MadeCert& made(const std::string& serial, const std::string& container, CertUsage usage)
  {
    return made_.at({serial, container, usage});
  }
  void init(TBJCAApp& app)
  {
    const fs::path s = store();
    app.makeControl = [s] { return CreateXTXAppCOM(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({s}))); };
    InitXTXApp(app, prompts_);
    ASSERT_TRUE(app.ok);
  }
  TempDir dir_;
  FakePrompts prompts_;
  std::map<std::tuple<std::string, std::string, CertUsage>, MadeCert> made_;
};

// Follows one token from a full counter to the lock through a single app, then shows that a second
// token in the same store still logs in, since each token counts for itself.
TEST_F(BjcaKeys, KeyLoginCountsDownLocksAndKeepsOnlyAGoodLogin)
{
  struct Row {
    const char* what;
    std::string container, pin;
    bool result;
    std::string message; // "" none
    int triesOnDisk;
  };
  // One token, the rows in order: the counter carries from row to row.
  const std::vector<Row> table = {
      {"empty container", "", "12345678", false, "证书登录失败！登录信息不能为空！", 4},
      {"empty PIN", "BJR/JJ0099", "", false, "证书登录失败！登录信息不能为空！", 4},
      {"wrong, 3 left", "BJR/JJ0099", "wrong-1", false, "校验证书密码失败!您还有3次机会重试!", 3},
      {"wrong, 2 left", "BJR/JJ0099", "wrong-2", false, "校验证书密码失败!您还有2次机会重试!", 2},
      {"wrong, 1 left", "BJR/JJ0099", "wrong-3", false, "校验证书密码失败!您还有1次机会重试!", 1},
      {"wrong, locked", "BJR/JJ0099", "wrong-4", false, "您的证书密码已被锁死,请联系BJCA进行解锁!", 0},
      {"locked: the right PIN fails too", "BJR/JJ0099", "12345678", false,
       "您的证书密码已被锁死,请联系BJCA进行解锁!", 0},
  };
  // Declared outside the loop on purpose: the control stays open across the rows, and the later
  // rows depend on the tries that the earlier ones used up.
  TBJCAApp app;
  init(app);
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    prompts_.events.clear();
    EXPECT_EQ(BJCAKeyLogin(app, prompts_, row.container, row.pin), row.result);
    // Every row must show exactly one box. ASSERT stops here otherwise, so reading events[0] below
    // cannot go past the end.
    ASSERT_EQ(prompts_.shownTexts(), std::vector<std::string>{row.message});
    EXPECT_EQ(prompts_.events[0].caption, "提示");
    EXPECT_EQ(StoredTriesLeft(store() / "BJR"), row.triesOnDisk);
    // A refused login must leave neither container nor PIN in the app, because a container name
    // that is set makes the certificate and signing routines skip the dialog.
    EXPECT_EQ(app.containerName, "");
    EXPECT_EQ(app.pin, "");
  }
  // The other token: a good login keeps container and PIN, and shows nothing.
  prompts_.events.clear();
  EXPECT_TRUE(BJCAKeyLogin(app, prompts_, "BJS/JJ0099", "12345678"));
  EXPECT_TRUE(prompts_.events.empty());
  EXPECT_EQ(app.containerName, "BJS/JJ0099");
  EXPECT_EQ(app.pin, "12345678");
  FreeXTXApp(app);
  EXPECT_EQ(app.pin, "") << "freeing the control wipes the PIN";
  EXPECT_FALSE(app.control);

  // A control that tells no count: -1.
  TBJCAApp scripted;
  scripted.makeControl = [] {
    auto control = std::make_unique<ScriptedXtx>();
    control->tries = -1;
    return control;
  };
  InitXTXApp(scripted, prompts_);
  prompts_.events.clear();
  EXPECT_FALSE(BJCAKeyLogin(scripted, prompts_, "T/1", "123456"));
  EXPECT_EQ(prompts_.shownTexts(), std::vector<std::string>{"登录失败!"});
}

// The identifier is what follows the first slash, so "TK/a/b" gives "a/b". The two ways of setting
// it differ only for a name without a slash, and code that reads idPart has to allow for both
// results.
TEST_F(BjcaKeys, KeyIdentifierFromTheDialogAndFromTheContainerName)
{
  struct Row {
    std::string container;
    std::string fromDialog, fromName;
  };
  const std::vector<Row> table = {
      {"TK/ID-1", "ID-1", "ID-1"},
      {"NOSLASH", "", "NOSLASH"}, // the dialog leaves it empty, the name setter takes it whole
      {"TK/a/b", "a/b", "a/b"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.container);
    TBJCAApp app;
    const std::string list = "甲||" + row.container + "&&&";
    app.makeControl = [list] {
      auto control = std::make_unique<ScriptedXtx>();
      control->list = list;
      // A positive count sends the refused login down the "tries left" path; the identifier must
      // be filled in all the same.
      control->tries = 2;
      return control;
    };
    InitXTXApp(app, prompts_);
    ScriptedDialog dialog;
    dialog.answers.push_back({1, 0, "123456"});
    EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog)); // the scripted control refuses
    EXPECT_EQ(app.idPart, row.fromDialog);
    // Called after the dialog has already set idPart, so the row without a slash also shows that
    // the setter writes a new value over the empty one.
    BJCASetContainerName(app, row.container);
    EXPECT_EQ(app.containerName, row.container);
    EXPECT_EQ(app.idPart, row.fromName);
  }
  // An entry without a container: no login is tried and no box is shown.
  TBJCAApp app;
  ScriptedXtx* raw = nullptr;
  app.makeControl = [&raw] {
    auto control = std::make_unique<ScriptedXtx>();
    control->list = "甲&&&";
    raw = control.get();
    return control;
  };
  InitXTXApp(app, prompts_);
  prompts_.events.clear();
  ScriptedDialog dialog;
  dialog.answers.push_back({1, 0, "123456"});
  EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
  // The count on the control proves that the routine stopped before the login. The false result
  // alone would look the same after a refused PIN.
  EXPECT_EQ(raw->logins, 0);
  EXPECT_TRUE(prompts_.events.empty());
}

// Kinds 0 and 1 both give the signing certificate of a container with two, and kind 2 gives the
// exchange certificate. With one certificate for both uses, 0 and 2 return it and 1 returns "". An
// unknown kind such as 3 gives "".
TEST_F(BjcaKeys, ExportKindsAndTheCertificatesAskedForWithoutAContainer)
{
  for (KeyAlgorithm algorithm : {KeyAlgorithm::Rsa, KeyAlgorithm::Sm2}) {
    const std::string serial = serialOf(algorithm);
    SCOPED_TRACE(serial);
    TBJCAApp app;
    init(app);
    const std::string sign = ToBase64(made(serial, "c1", CertUsage::Signing).cert);
    const std::string enc = ToBase64(made(serial, "c1", CertUsage::Encryption).cert);
    const std::string one = ToBase64(made(serial, "c3", CertUsage::Signing).cert);
    const std::string c1 = serial + "/JJ0099", c3 = serial + "/ONE";
    EXPECT_EQ(BJCAExportCert(app, c1, 0), sign);
    EXPECT_EQ(BJCAExportCert(app, c1, 1), sign);
    EXPECT_EQ(BJCAExportCert(app, c1, 2), enc);
    EXPECT_EQ(BJCAExportCert(app, c3, 0), one);
    EXPECT_EQ(BJCAExportCert(app, c3, 1), "") << "one certificate for both uses";
    EXPECT_EQ(BJCAExportCert(app, c3, 2), one);
    EXPECT_EQ(BJCAExportCert(app, c1, 3), "");

    // Without a container the dialog comes first; cancel gives "".
    ScriptedDialog dialog;
    dialog.answers.push_back({2, 0, "12345678"});
    EXPECT_EQ(BJCAGetSignCert(app, prompts_, dialog), "");
    EXPECT_EQ(dialog.shown.size(), 1u);
    // The list runs BJR/JJ0099, BJR/ONE, BJS/JJ0099, BJS/ONE, so the wanted container is entry 0
    // for RSA and entry 2 for SM2.
    dialog.answers.push_back({1, algorithm == KeyAlgorithm::Rsa ? 0 : 2, "12345678"}); // BJR/c1 or BJS/c1
    EXPECT_EQ(BJCAGetEncCert(app, prompts_, dialog), enc);
    EXPECT_EQ(app.containerName, c1);
    // No scripted answer is left at this point, so the call can succeed only through the container
    // that the previous login stored.
    EXPECT_EQ(BJCAGetSignCert(app, prompts_, dialog), sign);
    EXPECT_EQ(dialog.shown.size(), 2u) << "no dialog once a container is set";
  }
}

TEST_F(BjcaKeys, Type35ReadsTheIdentifierFromEachOidOnARealCertificate)
{
  struct Row {
    std::string oid, text, expected;
  };
  const std::vector<Row> table = {
      {"1.2.86.11.7.1.8", "ID-A", "ID-A"},
      {"2.16.840.1.113732.2", "ID-B", "ID-B"},
      {"1.2.156.112562.2.1.1.1", "ID-C", "ID-C"},
      {"1.2.3.4.5", "ID-D", ""}, // none of the three
  };
  int n = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.oid);
    TestToken token;
    // A new serial per row adds a token to the store instead of replacing the one before it.
    token.serial = "OID" + std::to_string(++n);
    TestContainer c;
    c.subjectDn = "CN=标识,C=CN";
    c.idText = row.text;
    c.idOid = row.oid;
    // With the encryption certificate left out, made[0] is the only certificate and surely the one
    // that carries the identifier.
    c.enc = false;
    token.containers.push_back(c);
    const auto made = MakeToken(store(), token);
    TBJCAApp app;
    init(app);
    EXPECT_EQ(BJCAGetCertInfo(app, ToBase64(made[0].cert), 35), row.expected);
  }
}

// The row with both arguments empty fixes the order of the checks: the data comes first, so its
// message wins and only one box appears.
TEST_F(BjcaKeys, EncryptDataRefusesEmptyInputWithItsMessages)
{
  struct Row {
    std::string data, cert, message;
  };
  TBJCAApp app;
  init(app);
  const std::string cert = ToBase64(made("BJR", "c1", CertUsage::Encryption).cert);
  const std::vector<Row> table = {
      {"", cert, "待加密的数据不能为空！"},
      {"数据", "", "无效的加密证书！"},
      {"", "", "待加密的数据不能为空！"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.message);
    prompts_.events.clear();
    EXPECT_EQ(BJCAEncryptData(app, prompts_, row.data, row.cert), "");
    ASSERT_EQ(prompts_.shownTexts(), std::vector<std::string>{row.message});
    // These boxes have an empty caption, unlike the "提示" of the login and signing messages.
    EXPECT_EQ(prompts_.events[0].caption, "");
  }
  // A text that is no certificate: no envelope, the control says why, no box.
  prompts_.events.clear();
  EXPECT_EQ(BJCAEncryptData(app, prompts_, "数据", "bm90IGEgY2VydGlmaWNhdGU="), "");
  EXPECT_TRUE(prompts_.events.empty());
  // The reason is not shown by the routine itself; a caller that wants to report it must fetch it
  // from the control.
  EXPECT_EQ(app.control->SOF_GetLastErrMsg(), "无效的加密证书");
}

// Base64 in lines of 64 with blanks, as a certificate may be handed in.
std::string Folded(const std::string& base64)
{
  // Puts two blanks before and CR LF after each piece. 130 characters become pieces of 64, 64 and
  // 2, and an empty text stays empty.
  std::string out;
  for (std::size_t i = 0; i < base64.size(); i += 64)
    out += "  " + base64.substr(i, 64) + "\r\n";
  return out;
}

// Encrypts with the exported certificate and opens the result in two independent ways, so an error
// shared by the adapter's own encryption and decryption would still be noticed.
TEST_F(BjcaKeys, EnvelopesOpenWithTheAdapterAndWithOpenssl)
{
  const std::string text = "投标密钥分量 share-1\n第二行 ABC";
  for (KeyAlgorithm algorithm : {KeyAlgorithm::Rsa, KeyAlgorithm::Sm2}) {
    const std::string serial = serialOf(algorithm);
    SCOPED_TRACE(serial);
    TBJCAApp app;
    init(app);
    ASSERT_TRUE(BJCAKeyLogin(app, prompts_, serial + "/JJ0099", "12345678"));
    // Needs no answers: the login above has set the container, so fetching the certificate does
    // not open the dialog.
    ScriptedDialog dialog;
    const std::string cert = BJCAGetEncCert(app, prompts_, dialog);
    const MadeCert& enc = made(serial, "c1", CertUsage::Encryption);
    const std::string pem = ToPem(enc.cert, "CERTIFICATE");
    // Plain, folded and PEM text must all be accepted as the same certificate, while the envelope
    // itself is always written without line breaks.
    for (const std::string& handed : {cert, Folded(cert), pem}) {
      const std::string envelope = BJCAEncryptData(app, prompts_, text, handed);
      ASSERT_FALSE(envelope.empty());
      EXPECT_EQ(envelope.find_first_of("\r\n "), std::string::npos) << "Base64 on one line";
      EXPECT_EQ(BJCADecryptData(app, app.containerName, envelope), text);
      EXPECT_EQ(OpensslOpens(dir_.path(), enc.key, *FromBase64(envelope), algorithm), text);
      // Not for the signing key: openssl cannot open it with that one.
      EXPECT_FALSE(OpensslOpens(dir_.path(), made(serial, "c1", CertUsage::Signing).key, *FromBase64(envelope),
                                algorithm));
    }
    // An envelope for another certificate, a damaged one, and a logged-out key: "".
    const std::string other = BJCAEncryptData(app, prompts_, text, ToBase64(made(serial, "c3", CertUsage::Signing).cert));
    EXPECT_EQ(BJCADecryptData(app, app.containerName, other), "");
    std::string damaged = BJCAEncryptData(app, prompts_, text, cert);
    // Replaces the middle character by one that is certain to differ and is still valid Base64.
    // The text therefore decodes, and the refusal has to come from the damaged contents.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(BJCADecryptData(app, app.containerName, damaged), "");
    // A second app with its own control over the same store. Knowing the container name is not
    // enough: the login made through app does not carry over to this control.
    TBJCAApp loggedOut;
    init(loggedOut);
    BJCASetContainerName(loggedOut, serial + "/JJ0099");
    EXPECT_EQ(BJCADecryptData(loggedOut, loggedOut.containerName, BJCAEncryptData(app, prompts_, text, cert)), "");
    EXPECT_EQ(loggedOut.control->SOF_GetLastErrMsg(), "证书未登录");
    // One certificate for both uses: the envelope opens with that one key.
    ASSERT_TRUE(BJCAKeyLogin(app, prompts_, serial + "/ONE", "12345678"));
    // Kind 2 is used because it returns the shared certificate as well; kind 1 would give "" for
    // this container.
    const std::string both = BJCAEncryptData(app, prompts_, text, BJCAExportCert(app, serial + "/ONE", 2));
    EXPECT_EQ(BJCADecryptData(app, serial + "/ONE", both), text);
  }
}

TEST_F(BjcaKeys, SignFileIsVerifiedByOpensslAndAnEmptySignatureShowsTheControlsMessage)
{
  // More than one piece of reading, with Chinese text in it.
  std::string contents;
  // Grows the text to at least 204800 bytes. The running size goes into each line, so no two lines
  // are equal and a piece read twice or left out would change the signature check.
  while (contents.size() < 200 * 1024)
    contents += "投标文件内容 line " + std::to_string(contents.size()) + "\r\n";
  const fs::path file = dir_ / "bid.unc";
  WriteBytes(file, contents);
  for (KeyAlgorithm algorithm : {KeyAlgorithm::Rsa, KeyAlgorithm::Sm2}) {
    const std::string serial = serialOf(algorithm);
    SCOPED_TRACE(serial);
    prompts_.events.clear();
    TBJCAApp app;
    init(app);
    // No container yet: the dialog first.
    ScriptedDialog dialog;
    // The list is ordered by token, with two containers each, so the first SM2 container is entry
    // 2.
    const std::size_t entry = algorithm == KeyAlgorithm::Rsa ? 0 : 2; // BJR/c1, BJR/c3, BJS/c1, BJS/c3
    dialog.answers.push_back({1, static_cast<int>(entry), "12345678"});
    const std::string signature = BJCASignFile(app, prompts_, dialog, file.string());
    ASSERT_FALSE(signature.empty());
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(app.containerName, serial + "/JJ0099");
    EXPECT_EQ(signature.find_first_of("\r\n "), std::string::npos);
    const Bytes der = *FromBase64(signature);
    const Bytes& signCert = made(serial, "c1", CertUsage::Signing).cert;
    EXPECT_TRUE(OpensslVerifies(dir_.path(), signCert, contents, der));
    // Guards the check itself: the same signature over text that is one character longer must be
    // rejected.
    EXPECT_FALSE(OpensslVerifies(dir_.path(), signCert, contents + "x", der)) << "the check can fail";
    EXPECT_TRUE(prompts_.events.empty());

    // A missing file, and a key not logged in: "", and the control's message in a box.
    EXPECT_EQ(BJCASignFile(app, prompts_, dialog, (dir_ / "missing").string()), "");
    TBJCAApp loggedOut;
    init(loggedOut);
    BJCASetContainerName(loggedOut, serial + "/JJ0099");
    EXPECT_EQ(BJCASignFile(loggedOut, prompts_, dialog, file.string()), "");
    // Both messages are expected together because the events are not cleared between the two
    // failures; their order is that of the calls.
    EXPECT_EQ(prompts_.shownTexts(), (std::vector<std::string>{"读取待签名文件失败", "证书未登录"}));
    for (const PromptEvent& e : prompts_.events)
      EXPECT_EQ(e.caption, "提示");
  }
  // What the control raises gives "".
  TBJCAApp app;
  // Overrides only the signing call, so the exception arises there and not during initialisation.
  // The container is set by hand below because this control refuses every login.
  app.makeControl = [] {
    struct Raising : ScriptedXtx {
      std::string SOF_SignFile(const std::string&, const std::string&) override { throw TokenError("gone"); }
    };
    return std::make_unique<Raising>();
  };
  InitXTXApp(app, prompts_);
  BJCASetContainerName(app, "T/1");
  ScriptedDialog dialog;
  EXPECT_EQ(BJCASignFile(app, prompts_, dialog, file.string()), "");
}

// A separator at the end yields one more empty piece, so "a&&&b&&&" gives three. Empty text gives
// no piece at all, while a lone separator gives two empty ones.
TEST(BJCASplitList, PiecesBetweenSeparatorsTheLastIncluded)
{
  struct Row {
    std::string text, separator;
    std::vector<std::string> pieces;
  };
  const std::vector<Row> table = {
      {"", "&&&", {}},
      {"a", "&&&", {"a"}},
      {"a&&&b&&&", "&&&", {"a", "b", ""}},
      {"&&&", "&&&", {"", ""}},
      {"名称||c1&&&名称2||c2", "&&&", {"名称||c1", "名称2||c2"}},
      {"a,b", ",", {"a", "b"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.text);
    // Starts with an entry in the list to show that pieces are appended and nothing is cleared.
    // The return value is the size of the whole list: two pieces behind "kept" give 3.
    std::vector<std::string> list = {"kept"};
    EXPECT_EQ(BJCASplitList(row.text, row.separator, list), static_cast<int>(row.pieces.size()) + 1);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), row.pieces.begin(), row.pieces.end());
    EXPECT_EQ(list, expected);
  }
}

} // namespace
