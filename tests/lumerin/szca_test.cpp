// The SZCA key adapter: the key choice of sz_CaInit by the count of keys and the identifier,
// the logins, the certificates by usage, signatures and envelopes read back by openssl.

#include "catoken/tokenfixture.h"
#include "dialogs.h"

#include "lumerin/szcaunit_gz.h"
#include "platform/catoken/certinfo.h"
#include "platform/catoken/certmaker.h"
#include "support/fakeprompts.h"

#include <gtest/gtest.h>

#include <optional>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::catoken;
using namespace corvane::lumerin;
using namespace corvane::testing;

namespace {

// One software token to make. The serial is the identifier sz_CaInit is asked for, and the label
// becomes the CN of the certificate subject, which the tests later expect in FContName. With sign
// false the token carries just an encryption certificate.
struct KeyMaking {
  std::string serial, label;
  bool sign = true;
};

// The tokens of `keys` (SM2 by default), PIN "12345678", in a fresh store.
std::vector<MadeCert> MakeKeys(const fs::path& store, const std::vector<KeyMaking>& keys,
                               KeyAlgorithm algorithm = KeyAlgorithm::Sm2)
{
  std::vector<MadeCert> all;
  for (const KeyMaking& key : keys) {
    TestToken token;
    token.serial = key.serial;
    token.label = key.label;
    TestContainer c;
    c.name = "k";
    c.algorithm = algorithm;
    c.subjectDn = "CN=" + key.label + ",O=深圳某公司,C=CN";
    c.sign = key.sign;
    token.containers = {c};
    // The order of the result matters: SzcaKeyWork takes made[0] as the signing certificate and
    // made[1] as the encryption one with its key.
    for (MadeCert& m : MakeToken(store, token))
      all.push_back(std::move(m));
  }
  return all;
}

// The path is captured by value because callers pass a temporary such as dir / "store", which is
// gone before the factory runs. The backend is opened when the factory is called, not here.
std::function<std::unique_ptr<SzcaUKeyEngine>()> EngineOver(const fs::path& store)
{
  return [store] { return CreateSzcaUKeyEngine(std::shared_ptr<TokenBackend>(OpenSoftwareBackend({store}))); };
}

// An engine whose count and keys the test sets (what no store does).
class ScriptedEngine : public SzcaUKeyEngine {
public:
  int count = 0;
  int GetUKeyCount() override { return count; }
  // Null whatever the index, so a count of 1 or 2 promises a key that then cannot be fetched.
  std::shared_ptr<SzcaUKey> GetUKey(int) override { return nullptr; }
};

// The order fixes the index in the selection dialog: 0 is SZ0001 and 1 is SZ0002.
const std::vector<KeyMaking> kTwo = {{"SZ0001", "深圳钥匙一"}, {"SZ0002", "深圳钥匙二"}};

// Runs sz_CaInit over software tokens, with a store and an app per row. The result and the login
// are separate matters: a refused PIN still gives 1 with the key logged out, while a key with just
// an encryption certificate gives 0 though it stays selected and logged in.
TEST(SzcaCaInit, KeyChoiceByCountAndIdentifier)
{
  struct Row {
    const char* what;
    std::vector<KeyMaking> keys;
    std::string id, pin;
    std::optional<ScriptedDialog::Answer> answer;
    int result;
    std::string message; // "" none
    // FCaID works both ways. A given identifier stays as typed, so " sz0001 " keeps its blanks and
    // case although it matched SZ0001; an empty one is filled with the serial of the chosen key,
    // or stays empty after a cancel.
    std::string contName, idAfter;
    bool loggedIn;
  };
  // An identifier that matches nothing gives a longer message with one key than with two. In a
  // dialog answer the first number is 1 for OK and 2 for cancel, the second the index from zero,
  // so {1, 1, ...} takes the second key.
  const std::vector<Row> table = {
      {"no key", {}, "", "", {}, 0, "没有检测到CA，请确认CA是否已经插入到电脑上！", "", "", false},
      {"one key, its id in other case with blanks", {kTwo[0]}, " sz0001 ", "12345678", {}, 1, "", "深圳钥匙一",
       " sz0001 ", true},
      {"one key, another id", {kTwo[0]}, "SZ0009", "12345678", {}, 0,
       "请插入UKEY ID为：SZ0009的电子钥匙后重新生成文件！", "", "SZ0009", false},
      {"one key without id: taken, no login", {kTwo[0]}, "", "", {}, 1, "", "深圳钥匙一", "SZ0001", false},
      {"one key, a refused PIN: still 1, logged out", {kTwo[0]}, "SZ0001", "wrong-pin", {}, 1, "", "深圳钥匙一",
       "SZ0001", false},
      {"two keys, the second's id", kTwo, "SZ0002", "12345678", {}, 1, "", "深圳钥匙二", "SZ0002", true},
      {"two keys, an id of neither", kTwo, "SZ0009", "12345678", {}, 0, "请插入UKEY ID为：SZ0009的电子钥匙！", "",
       "SZ0009", false},
      {"two keys without id, OK on the second", kTwo, "", "", ScriptedDialog::Answer{1, 1, "12345678"}, 1, "",
       "深圳钥匙二", "SZ0002", true},
      {"two keys without id, cancel", kTwo, "", "", ScriptedDialog::Answer{2, 1, "12345678"}, 0, "", "", "", false},
      {"only an encryption certificate", {{"SZ0003", "仅加密", false}}, "SZ0003", "12345678", {}, 0, "", "仅加密",
       "SZ0003", true},
  };
  int n = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const fs::path store = dir / ("store" + std::to_string(++n));
    const auto made = MakeKeys(store, row.keys);
    FakePrompts prompts;
    ScriptedDialog dialog;
    if (row.answer)
      dialog.answers.push_back(*row.answer);
    TSZCAGZApp app(prompts, dialog, EngineOver(store));
    // FIsOk is settled by the constructor; the identifier and PIN can follow, since sz_CaInit
    // takes them from the fields when called.
    ASSERT_TRUE(app.FIsOk);
    app.FCaID = row.id;
    app.FCaPassword = row.pin;
    EXPECT_EQ(app.sz_CaInit(), row.result);
    if (row.message.empty()) {
      EXPECT_TRUE(prompts.events.empty());
    } else {
      // ASSERT, because the next line reads events[0], which must exist.
      ASSERT_EQ(prompts.shownTexts(), std::vector<std::string>{row.message});
      EXPECT_EQ(prompts.events[0].caption, "提示");
    }
    EXPECT_EQ(app.FContName, row.contName);
    EXPECT_EQ(app.FCaID, row.idAfter);
    // A selected key and its name go together, even where the result is 0 as for the
    // encryption-only key.
    EXPECT_EQ(static_cast<bool>(app.selKeyObj), !row.contName.empty());
    if (app.selKeyObj) {
      EXPECT_EQ(app.selKeyObj->IsLogin(), row.loggedIn);
    }
    if (row.keys.size() == 2 && row.id.empty()) {
      ASSERT_EQ(dialog.shown.size(), 1u);
      // An entry is label:serial||serial followed by &&&, and the last entry has the &&& too.
      EXPECT_EQ(dialog.shown[0], "深圳钥匙一:SZ0001||SZ0001&&&深圳钥匙二:SZ0002||SZ0002&&&");
      // The PIN typed in the dialog is handed back in FCaPassword on OK and dropped on cancel.
      EXPECT_EQ(app.FCaPassword, row.result == 1 ? "12345678" : "");
    } else {
      EXPECT_TRUE(dialog.shown.empty());
    }
    // The certificates by usage.
    if (!row.contName.empty()) {
      std::string sign, enc;
      for (const MadeCert& m : made) {
        // With two tokens made, the CN picks out the certificates of the chosen key. For the
        // encryption-only key sign stays empty, so FCert_qm must be empty as well.
        if (SubjectCn(m.cert) != row.contName)
          continue;
        (m.usage == CertUsage::Signing ? sign : enc) = ToBase64(m.cert);
      }
      EXPECT_EQ(app.FCert_qm, sign);
      EXPECT_EQ(app.FCert_jm, enc);
      EXPECT_FALSE(app.FCert_jm.empty());
    } else {
      EXPECT_EQ(app.FCert_qm, "");
      EXPECT_EQ(app.FCert_jm, "");
    }
  }
}

// Goes through failures from the engine down to a damaged certificate file. Different messages
// show which step failed, and in the cases that check it no key stays selected.
TEST(SzcaCaInit, DriverMissingFailingOrObjectsNotAnswering)
{
  {
    FakePrompts prompts;
    ScriptedDialog dialog;
    TSZCAGZApp app(prompts, dialog, [] { return CreateSzcaUKeyEngine(nullptr); });
    EXPECT_FALSE(app.FIsOk);
    EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{"调用CA出错，请确认是否安装了CA驱动"});
    // The later calls return 0 and "" without a second message; the one event counted below came
    // from the constructor.
    EXPECT_EQ(app.sz_CaInit(), 0);
    EXPECT_EQ(app.sz_AxSign("文本"), "");
    EXPECT_EQ(prompts.events.size(), 1u) << "nothing happens without the key engine";
  }
  {
    FakePrompts prompts;
    ScriptedDialog dialog;
    TSZCAGZApp app(prompts, dialog, []() -> std::unique_ptr<SzcaUKeyEngine> { throw TokenError("raised"); });
    EXPECT_FALSE(app.FIsOk);
    EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{"调用CA出错，请确认是否安装了CA驱动"});
  }
  struct Row {
    int count;
    std::string id, message;
  };
  // The closing exclamation marks tell the paths apart: two when a single key cannot be fetched,
  // with or without an identifier, and three when there are two keys.
  const std::vector<Row> table = {
      {-1, "", "调用CA出错，请确认是否安装了CA驱动或者CA是否已经插入到电脑上！"},
      {1, "SZ0001", "没有检测到CA，请确认CA是否已经插入到电脑上！！"},
      {1, "", "没有检测到CA，请确认CA是否已经插入到电脑上！！"},
      {2, "", "没有检测到CA，请确认CA是否已经插入到电脑上！！！"},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.message);
    FakePrompts prompts;
    ScriptedDialog dialog;
    TSZCAGZApp app(prompts, dialog, [&row] {
      auto engine = std::make_unique<ScriptedEngine>();
      engine->count = row.count;
      return engine;
    });
    app.FCaID = row.id;
    EXPECT_EQ(app.sz_CaInit(), 0);
    EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{row.message});
    EXPECT_TRUE(dialog.shown.empty());
  }
  {
    // No certificate reader: its message, no key stays selected.
    TempDir dir;
    MakeKeys(dir / "store", {kTwo[0]});
    FakePrompts prompts;
    ScriptedDialog dialog;
    TSZCAGZApp app(prompts, dialog, EngineOver(dir / "store"));
    // Replaced after construction and still effective, because sz_CaInit makes its reader when it
    // needs one.
    app.makeReader = [] { return nullptr; };
    EXPECT_EQ(app.sz_CaInit(), 0);
    EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{"获取证书信息失败！！！"});
    EXPECT_FALSE(app.selKeyObj);
  }
  {
    // A store that breaks after the engine was made: the key cannot be read.
    TempDir dir;
    MakeKeys(dir / "store", {kTwo[0]});
    FakePrompts prompts;
    ScriptedDialog dialog;
    TSZCAGZApp app(prompts, dialog, EngineOver(dir / "store"));
    // The path is serial, container name, file. Damaging it after the constructor leaves the
    // engine in place, so the failure has to surface in sz_CaInit.
    WriteBytes(dir / "store" / "SZ0001" / "k" / "sign.cer", "damaged");
    app.FCaID = "SZ0001";
    EXPECT_EQ(app.sz_CaInit(), 0);
    EXPECT_EQ(prompts.shownTexts(), std::vector<std::string>{"调用CA出错，请确认是否安装了CA驱动或者是否已经插入到电脑上！"});
    EXPECT_FALSE(app.selKeyObj);
  }
}

// Openssl serves as an independent reader, so a signature or envelope that just the adapter itself
// could read back would fail. The text mixes Chinese, ASCII and CRLF to show that its bytes pass
// unchanged.
TEST(SzcaKeyWork, SignaturesAndEnvelopesReadBackByOpensslRsaAndSm2)
{
  const std::string text = "深圳投标文件摘要 ABC 123\r\n第二行";
  for (KeyAlgorithm algorithm : {KeyAlgorithm::Rsa, KeyAlgorithm::Sm2}) {
    SCOPED_TRACE(algorithm == KeyAlgorithm::Rsa ? "RSA" : "SM2");
    TempDir dir;
    const auto made = MakeKeys(dir / "store", {kTwo[0]}, algorithm);
    FakePrompts prompts;
    ScriptedDialog dialog;
    TSZCAGZApp app(prompts, dialog, EngineOver(dir / "store"));
    app.FCaID = "SZ0001";
    app.FCaPassword = "12345678";
    // sz_AxSign selects the key itself when none is.
    const std::string signature = app.sz_AxSign(text);
    ASSERT_FALSE(signature.empty());
    // The Base64 has to be one unbroken line.
    EXPECT_EQ(signature.find_first_of("\r\n "), std::string::npos);
    EXPECT_TRUE(OpensslVerifies(dir.path(), made[0].cert, text, *FromBase64(signature)));
    // One added blank must spoil the signature, which shows that the check above depends on the
    // text.
    EXPECT_FALSE(OpensslVerifies(dir.path(), made[0].cert, text + " ", *FromBase64(signature)));

    // FCert_jm was filled when sz_AxSign selected the key, so this has to come after the
    // signature.
    const std::string envelope = app.sz_AxSM2Envelop(text, app.FCert_jm);
    ASSERT_FALSE(envelope.empty());
    EXPECT_EQ(OpensslOpens(dir.path(), made[1].key, *FromBase64(envelope), algorithm), text);
    EXPECT_EQ(app.sz_AxSM2DecEnvelop(envelope), text);
    // The recipient's certificate is taken as PEM as well as in the bare Base64 of FCert_jm.
    const std::string fromPem = app.sz_AxSM2Envelop(text, ToPem(made[1].cert, "CERTIFICATE"));
    EXPECT_EQ(OpensslOpens(dir.path(), made[1].key, *FromBase64(fromPem), algorithm), text);
    EXPECT_TRUE(dialog.shown.empty()) << "logged in with the PIN handed in";

    // Empty inputs, a text that is no certificate, an envelope object that does not answer.
    EXPECT_EQ(app.sz_AxSign(""), "");
    EXPECT_EQ(app.sz_AxSM2Envelop("", app.FCert_jm), "");
    EXPECT_EQ(app.sz_AxSM2Envelop(text, ""), "");
    EXPECT_EQ(app.sz_AxSM2Envelop(text, "not a certificate"), "");
    EXPECT_EQ(app.sz_AxSM2DecEnvelop(""), "");
    // "AAAA" is valid Base64, three zero bytes, but no envelope.
    EXPECT_EQ(app.sz_AxSM2DecEnvelop("AAAA"), "");
    // Comes last because the replacement stays in force for this app.
    app.makePKCrypto = [] { return nullptr; };
    EXPECT_EQ(app.sz_AxSM2Envelop(text, app.FCert_jm), "");
    EXPECT_TRUE(prompts.events.empty());
  }
}

// Without an identifier sz_CaInit selects the key but leaves it logged out, so the PIN is asked
// for at the first signature. A cancel keeps the key selected and the next signature asks again;
// after the login, opening an envelope asks nothing.
TEST(SzcaKeyWork, AKeyTakenWithoutIdAsksForItsPinOnceWhenItFirstSigns)
{
  TempDir dir;
  const auto made = MakeKeys(dir / "store", {kTwo[0]});
  FakePrompts prompts;
  ScriptedDialog dialog;
  TSZCAGZApp app(prompts, dialog, EngineOver(dir / "store"));
  ASSERT_EQ(app.sz_CaInit(), 1);
  ASSERT_FALSE(app.selKeyObj->IsLogin());
  // No answer is queued yet, which the scripted dialog treats as a cancel.
  EXPECT_EQ(app.sz_AxSign("文本"), "") << "cancelled";
  dialog.answers.push_back({1, 0, "12345678"});
  const std::string signature = app.sz_AxSign("文本");
  EXPECT_TRUE(OpensslVerifies(dir.path(), made[0].cert, "文本", *FromBase64(signature)));
  const std::string envelope = app.sz_AxSM2Envelop("分量", app.FCert_jm);
  EXPECT_EQ(app.sz_AxSM2DecEnvelop(envelope), "分量");
  ASSERT_EQ(dialog.shown.size(), 2u) << "asked at the cancel and once more, not again";
  EXPECT_EQ(dialog.shown[1], "深圳钥匙一:SZ0001||SZ0001&&&");
}

} // namespace
