/*
 * Connects one SZCA key to the encryption server. sz_CaInit finds the key, logs it in where a
 * password is at hand and reads its certificates. The key it leaves in selKeyObj is what signing
 * and opening an envelope work with, while enveloping needs only a certificate and no key. FCaID
 * and FCaPassword steer the choice and can be rewritten by it. Exceptions derived from
 * std::exception end in a log line and an empty or zero result, so callers test the result.
 */
#include "lumerin/szcaunit_gz.h"

#include "core/certlist.h"
#include "core/log4me.h"
#include "platform/catoken/certinfo.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace corvane::lumerin {

namespace {

std::string Trim(const std::string& text)
{
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Form in which serial numbers are compared: " ab12 " and "AB12" both become "AB12".
std::string Key(const std::string& serial)
{
  std::string key = Trim(serial);
  // std::toupper is defined only for unsigned char values and EOF; the parameter type keeps a byte
  // above 0x7F from arriving as a negative number.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return key;
}

// Base64 of the text's UTF-8 bytes, without carriage returns and line feeds.
std::string Transport(const std::string& text)
{
  std::string base64 = catoken::ToBase64(catoken::Bytes(text.begin(), text.end()));
  base64.erase(std::remove_if(base64.begin(), base64.end(), [](char c) { return c == '\r' || c == '\n'; }),
               base64.end());
  return base64;
}

// Used as it stands when the key count is 0. sz_CaInit appends one mark when the only key cannot
// be fetched and two when several are counted but none can be, so the ending tells the cases
// apart.
const char* const kNoKey = "没有检测到CA，请确认CA是否已经插入到电脑上！";

} // namespace

TSZCAGZApp::TSZCAGZApp(Prompts& prompts, catoken::CertDialog& dialog,
                       std::function<std::unique_ptr<catoken::SzcaUKeyEngine>()> makeEngine)
    : prompts_(prompts), dialog_(dialog)
{
  FCaID.clear();
  try {
    keyEng = makeEngine ? makeEngine() : catoken::CreateSzcaUKeyEngine();
  } catch (const std::exception& e) {
    LogInfo(std::string("SZCA: the key engine cannot be made: ") + e.what());
    keyEng.reset();
  }
  FIsOk = keyEng != nullptr;
  if (FIsOk)
    keyEng->SetPinDialog(&dialog_);
  else
    message("调用CA出错，请确认是否安装了CA驱动");
}

TSZCAGZApp::~TSZCAGZApp()
{
  selKeyObj.reset();
  x509Obj.reset();
  pkObj.reset();
  keyEng.reset();
  WipeSecret(FCaPassword);
}

void TSZCAGZApp::message(const std::string& text) { prompts_.message(text, "提示", PromptIcon::None); }

void TSZCAGZApp::select(const std::shared_ptr<catoken::SzcaUKey>& key)
{
  selKeyObj = key;
  FContName = key->GetName();
}

void TSZCAGZApp::loginWithPassword()
{
  // Trimming serves only this blank test; the PIN goes to Login exactly as it was given.
  if (Trim(FCaPassword).empty() || selKeyObj->IsLogin())
    return;
  if (!selKeyObj->Login(FCaPassword))
    LogInfo("SZCA: the PIN for key " + selKeyObj->GetSerialNumber() + " was refused");
}

bool TSZCAGZApp::selectById(int count)
{
  const std::string wanted = Key(FCaID);
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<catoken::SzcaUKey> key = keyEng->GetUKey(i);
    if (key && Key(key->GetSerialNumber()) == wanted) {
      select(key);
      loginWithPassword();
      return true;
    }
  }
  return false;
}

int TSZCAGZApp::sz_CaInit()
{
  if (!keyEng)
    return 0;
  try {
    // The last run's selection and certificates go first, so an early return cannot leave them
    // looking current.
    FContName.clear();
    selKeyObj.reset();
    FCert_jm.clear();
    FCert_qm.clear();
    const int n = keyEng->GetUKeyCount();
    if (n < 0) {
      message("调用CA出错，请确认是否安装了CA驱动或者CA是否已经插入到电脑上！");
      return 0;
    }
    if (n == 0) {
      message(kNoKey);
      return 0;
    }
    const bool haveId = !Trim(FCaID).empty();
    if (n == 1) {
      std::shared_ptr<catoken::SzcaUKey> key = keyEng->GetUKey(0);
      if (!key) {
        message(std::string(kNoKey) + "！");
        return 0;
      }
      if (haveId) {
        if (Key(key->GetSerialNumber()) != Key(FCaID)) {
          message("请插入UKEY ID为：" + FCaID + "的电子钥匙后重新生成文件！");
          return 0;
        }
        select(key);
        loginWithPassword();
      } else {
        // With no identifier given, the single key is adopted without a login. FCaID is now set,
        // so a later call insists on this same key until FCaID changes.
        FCaID = key->GetSerialNumber();
        select(key);
      }
    } else if (haveId) {
      if (!selectById(n)) {
        message("请插入UKEY ID为：" + FCaID + "的电子钥匙！");
        return 0;
      }
    } else {
      std::string list;
      for (int i = 0; i < n; ++i) {
        std::shared_ptr<catoken::SzcaUKey> key = keyEng->GetUKey(i);
        if (!key)
          continue;
        const std::string serial = key->GetSerialNumber();
        list += key->GetName() + ":" + serial + "||" + serial + "&&&";
      }
      keyList = list;
      if (list.empty()) {
        message(std::string(kNoKey) + "！！");
        return 0;
      }
      catoken::CertDialogAnswer answer = dialog_.choose(list);
      if (answer.accepted()) {
        // Wiped before the assignment, which might otherwise free the old buffer with the PIN
        // still in it.
        WipeSecret(FCaPassword);
        FCaPassword = answer.certPW;
        FCaID = CertEntryIdentifier(answer.userCertID);
        // If the dialog is cancelled or no serial number matches, selKeyObj stays null, the
        // certificate step is skipped and the result is 0.
        selectById(n);
      }
    }

    if (selKeyObj) {
      const int count = selKeyObj->GetCertificateCount();
      for (int i = 0; i < count; ++i) {
        const std::string data = selKeyObj->GetCertificateData(i);
        x509Obj = makeReader ? makeReader() : catoken::CreateSzcaX509Reader();
        if (!x509Obj) {
          message("获取证书信息失败！！！");
          selKeyObj.reset();
          FContName.clear();
          return 0;
        }
        if (!x509Obj->Decode(data))
          continue;
        const int usage = x509Obj->GetUsage();
        // Other usages are ignored, and of two certificates with the same usage the later one is
        // kept.
        if (usage == 1)
          FCert_jm = data;
        else if (usage == 2)
          FCert_qm = data;
      }
    }
    // Only the signing certificate counts: a key with just an encryption certificate gives 0 yet
    // stays selected.
    return FCert_qm.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    LogInfo(std::string("SZCA: the key cannot be read: ") + e.what());
    selKeyObj.reset();
    FContName.clear();
    message("调用CA出错，请确认是否安装了CA驱动或者是否已经插入到电脑上！");
    return 0;
  }
}

std::string TSZCAGZApp::sz_AxSign(const std::string& text)
{
  try {
    // The return value is not needed, because the test of selKeyObj below decides. As FCaID is set
    // here, sz_CaInit cannot reach its key choice dialog.
    if (!selKeyObj && !Trim(FCaID).empty())
      sz_CaInit();
    if (!selKeyObj || text.empty())
      return {};
    return selKeyObj->SignData(Transport(text), 0);
  } catch (const std::exception& e) {
    LogInfo(std::string("SZCA: signing failed: ") + e.what());
    return {};
  }
}

std::string TSZCAGZApp::sz_AxSM2Envelop(const std::string& data, const std::string& cert)
{
  if (data.empty() || cert.empty())
    return {};
  try {
    pkObj = makePKCrypto ? makePKCrypto() : catoken::CreateSzcaPKCrypto();
    if (!pkObj)
      return {};
    return pkObj->EnvelopeData(Transport(data), cert);
  } catch (const std::exception& e) {
    LogInfo(std::string("SZCA: enveloping failed: ") + e.what());
    return {};
  }
}

std::string TSZCAGZApp::sz_AxSM2DecEnvelop(const std::string& envelope)
{
  if (!selKeyObj || envelope.empty())
    return {};
  try {
    // The key hands back Base64, the counterpart of Transport; text that does not decode gives the
    // same empty result as a failed call.
    std::optional<catoken::Bytes> plain = catoken::FromBase64(selKeyObj->DecryptEnvelope(envelope));
    if (!plain)
      return {};
    std::string text(plain->begin(), plain->end());
    std::fill(plain->begin(), plain->end(), 0);
    return text;
  } catch (const std::exception& e) {
    LogInfo(std::string("SZCA: opening the envelope failed: ") + e.what());
    return {};
  }
}

} // namespace corvane::lumerin
