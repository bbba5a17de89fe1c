// The BJCA key record's routines: messages, outcomes, the PIN counter, GetDNValue.

#include "tokenfixture.h"

#include "platform/catoken/bjcaapp.h"
#include "platform/catoken/certinfo.h"
#include "support/fakeprompts.h"

#include <gtest/gtest.h>

#include <deque>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::testing;

namespace {

// A scripted certificate dialog: answers in order, records the lists it was shown.
class ScriptedDialog : public CertDialog {
public:
  struct Answer {
    int button = 1;
    int entry = 0;        // index of the list entry chosen; -1: none
    std::string pin;
  };
  std::deque<Answer> answers;
  std::vector<std::string> shown;

  CertDialogAnswer choose(const std::string& list) override
  {
    shown.push_back(list);
    CertDialogAnswer answer;
    if (answers.empty())
      return answer;
    const Answer a = answers.front();
    answers.pop_front();
    answer.seleButton = a.button;
    const auto entries = SplitCertList(list);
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
  int tries = -1;
  std::string SOF_GetUserList() override { return list; }
  bool SOF_Login(const std::string&, const std::string&) override { return false; }
  bool SOF_Logout(const std::string&) override { return true; }
  int SOF_GetPinRetryCount(const std::string&) override { return tries; }
  std::string SOF_ExportUserCert(const std::string&) override { return {}; }
  std::string SOF_ExportExChangeUserCert(const std::string&) override { return {}; }
  std::string SOF_GetCertInfoByOid(const std::string&, const std::string& oid) override
  {
    oids.push_back(oid);
    return oid == answerOid ? "ANSWER" : "";
  }
  std::string SOF_GetCertInfo(const std::string&, int type) override { return "info" + std::to_string(type); }
  std::string SOF_SignFile(const std::string&, const std::string&) override { return {}; }
  std::string SOF_EncryptDataEx(const std::string&, const std::string&) override { return {}; }
  std::string SOF_DecryptData(const std::string&, const std::string&) override { return {}; }
  std::string SOF_GetLastErrMsg() override { return {}; }
  std::vector<std::string> oids;
  std::string answerOid;
};

struct Outcome {
  bool result;
  std::vector<std::string> messages; // texts, in order, all with caption "提示" and no icon
  int triesOnDisk;                   // -2: not checked
};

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
    encOnly.sign = false;
    token.containers.push_back(encOnly);
    made_ = MakeToken(store(), token);
  }
  fs::path store() const { return dir_ / "store"; }
  void init(TBJCAApp& app)
  {
    const fs::path s = store();
    app.makeControl = [s] { return CreateXTXAppCOM(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({s}))); };
    InitXTXApp(app, prompts_);
    ASSERT_TRUE(app.ok);
  }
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
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    prompts_.events.clear();
    {
      // The counter as the row needs it, through a fresh token of the same serial.
      TestToken token;
      token.serial = "BJ01";
      token.maxTries = 6;
      token.triesLeft = row.triesBefore;
      TestContainer c;
      c.subjectDn = "CN=北京某公司,O=北京某公司,C=CN";
      c.idText = "JJ0099";
      TestContainer encOnly;
      encOnly.name = "c2";
      encOnly.subjectDn = "CN=仅加密,C=CN";
      encOnly.sign = false;
      token.containers = {c, encOnly};
      made_ = MakeToken(store(), token);
    }
    TBJCAApp app;
    init(app);
    ScriptedDialog dialog;
    for (const auto& a : row.answers)
      dialog.answers.push_back(a);
    const bool result = BJCAChooseAndLogin(app, prompts_, dialog);
    EXPECT_EQ(result, row.last.result);
    expectMessages(row.last.messages);
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], "北京某公司||BJ01/JJ0099&&&仅加密||BJ01/" + SerialHex(made_[2].cert) + "&&&");
    EXPECT_EQ(StoredTriesLeft(store() / "BJ01"), row.last.triesOnDisk);
    if (result) {
      EXPECT_EQ(app.containerName, "BJ01/JJ0099");
      EXPECT_EQ(app.idPart, "JJ0099");
      EXPECT_EQ(app.pin, "12345678");
      EXPECT_FALSE(app.failedPin);
      EXPECT_EQ(app.tries, 0);
      const std::string cert = BJCAExportCert(app, app.containerName, 0);
      EXPECT_EQ(BJCAGetCertInfo(app, cert, 17), "北京某公司");
      EXPECT_EQ(BJCAGetCertInfo(app, cert, 35), "JJ0099");
      EXPECT_EQ(BJCAGetCertInfo(app, cert, 34), kTestIssuer);
    } else if (!row.last.messages.empty() && row.last.messages[0].find("密码失败") != std::string::npos) {
      EXPECT_TRUE(app.failedPin);
      EXPECT_EQ(app.tries, 5);
    }
    // The container is kept once the login succeeded, even when the export then fails.
    if (!result && row.last.messages != std::vector<std::string>{"导出用户证书失败!"}) {
      EXPECT_EQ(app.containerName, "");
    }
    FreeXTXApp(app);
    EXPECT_FALSE(app.control);
  }
}

TEST_F(BjcaRoutines, NoDriverEmptyListAndAListWithoutEntries)
{
  {
    TBJCAApp app;
    app.makeControl = [] { return CreateXTXAppCOM(nullptr); };
    InitXTXApp(app, prompts_);
    EXPECT_FALSE(app.ok);
    expectMessages({"调用北京CA出错，请确认是否安装了北京CA驱动"});
    ScriptedDialog dialog;
    EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
    EXPECT_TRUE(dialog.shown.empty());
  }
  {
    prompts_.events.clear();
    TBJCAApp app;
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
  dialog.answers.push_back({1, 0, "123456"});
  EXPECT_FALSE(BJCAChooseAndLogin(app, prompts_, dialog));
  expectMessages({"登录失败!"});
  EXPECT_TRUE(app.failedPin);
  EXPECT_EQ(app.tries, -1);
  EXPECT_EQ(app.idPart, "1");
}

TEST_F(BjcaRoutines, Type35AsksTheThreeOidsInOrderUntilOneAnswers)
{
  for (const std::string answerOid : {"1.2.86.11.7.1.8", "2.16.840.1.113732.2", "1.2.156.112562.2.1.1.1", ""}) {
    TBJCAApp app;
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
    if (!answerOid.empty())
      expected.resize(static_cast<std::size_t>(std::find(expected.begin(), expected.end(), answerOid) - expected.begin()) + 1);
    EXPECT_EQ(raw->oids, expected);
    EXPECT_EQ(BJCAGetCertInfo(app, "cert", 17), "info17");
  }
}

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

} // namespace
