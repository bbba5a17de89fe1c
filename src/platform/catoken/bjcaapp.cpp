/*
 * Runs certificate login, export, encryption and signing against a token control, with one record
 * carrying the state from call to call. InitXTXApp has to fill the record's control first; the
 * routines that need the control fail or give an empty result while it is null. A successful login
 * stores the container name and PIN, and the signing and certificate getters open the dialog only
 * while the container name is empty. Message boxes and the certificate choice go through the ports
 * passed in.
 */
#include "platform/catoken/bjcaapp.h"

#include <exception>

namespace corvane::catoken {

namespace {
const char* const kCaption = "提示";

// The box after a refused PIN, by the tries the control reports.
void ShowTriesMessage(Prompts& prompts, int tries)
{
  if (tries >= 1)
    prompts.message("校验证书密码失败!您还有" + std::to_string(tries) + "次机会重试!", kCaption,
                    PromptIcon::None);
  else if (tries == 0)
    prompts.message("您的证书密码已被锁死,请联系BJCA进行解锁!", kCaption, PromptIcon::None);
  else
    prompts.message("登录失败!", kCaption, PromptIcon::None);
}

// Characters (UTF-8 code points) of a text; a stray byte counts as one.
std::size_t CharCount(std::string_view text)
{
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "a中" (61 E4 B8 AD) counts
  // 2, not 4.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80)
      ++count;
  return count;
}
} // namespace

// A moved-from string may still hold its characters, short ones above all as they sit inside the
// string object, so the source PIN is wiped explicitly.
CertDialogAnswer::CertDialogAnswer(CertDialogAnswer&& other) noexcept
    : seleButton(other.seleButton), userCertID(std::move(other.userCertID)),
      certPW(std::move(other.certPW))
{
  WipeSecret(other.certPW);
}

CertDialogAnswer& CertDialogAnswer::operator=(CertDialogAnswer&& other) noexcept
{
  // Without the self check, assigning an answer to itself would wipe its own PIN.
  if (this != &other) {
    // The old PIN is wiped before the move, which may release or replace its buffer without
    // clearing it.
    WipeSecret(certPW);
    seleButton = other.seleButton;
    userCertID = std::move(other.userCertID);
    certPW = std::move(other.certPW);
    WipeSecret(other.certPW);
  }
  return *this;
}

void InitXTXApp(TBJCAApp& app, Prompts& prompts)
{
  app.containerName.clear();
  app.ok = true;
  try {
    app.control = app.makeControl ? app.makeControl() : CreateXTXAppCOM();
  } catch (const std::exception&) {
    // When making the control throws, the assignment never happens and a control from an earlier
    // call would still be in place; the reset makes a throw look the same as a null result.
    app.control.reset();
  }
  if (!app.control) {
    app.ok = false;
    prompts.message("调用北京CA出错，请确认是否安装了北京CA驱动", kCaption, PromptIcon::None);
  }
}

bool BJCAChooseAndLogin(TBJCAApp& app, Prompts& prompts, CertDialog& dialog)
{
  if (!app.control)
    return false;
  const std::string list = app.control->SOF_GetUserList();
  if (list.empty()) {
    prompts.message("没有发现北京CA证书！", kCaption, PromptIcon::None);
    return false;
  }
  bool anyEntry = false;
  // A list that is not empty but splits into empty entries only ends here, with no message and no
  // dialog.
  for (const std::string& entry : SplitCertList(list))
    anyEntry = anyEntry || !entry.empty();
  if (!anyEntry)
    return false;

  CertDialogAnswer answer = dialog.choose(list);
  if (!answer.accepted())
    return false;

  // The chosen text must equal a whole entry. The first match decides, since every path below it
  // returns; an answer that matches none gives false without a message.
  for (const std::string& entry : SplitCertList(list)) {
    if (entry != answer.userCertID)
      continue;
    // The check comes before SOF_Login so that a PIN of the wrong length is never sent to the
    // control. Four Chinese characters are 12 bytes but count as 4 and pass.
    const std::size_t length = CharCount(answer.certPW);
    if (length < 4 || length > 16) {
      prompts.message("密码长度应该在4-16位之间", kCaption, PromptIcon::None);
      return false;
    }
    const std::string container = CertEntryIdentifier(entry);
    const std::size_t slash = container.find('/');
    // "ab/cd/ef" gives "cd/ef". The field is already overwritten when the login below is refused.
    app.idPart = slash == std::string::npos ? std::string() : container.substr(slash + 1);
    if (container.empty())
      return false;
    if (app.control->SOF_Login(container, answer.certPW)) {
      // The record is filled before the export check, so a failed export returns false with the
      // container name and PIN already stored.
      app.failedPin = false;
      app.tries = 0;
      app.containerName = container;
      WipeSecret(app.pin);
      app.pin = answer.certPW;
      if (BJCAExportCert(app, container, 0).empty()) {
        prompts.message("导出用户证书失败!", kCaption, PromptIcon::None);
        return false;
      }
      return true;
    }
    // A refusal leaves the container name and PIN of an earlier login as they were.
    app.failedPin = true;
    app.tries = app.control->SOF_GetPinRetryCount(container);
    ShowTriesMessage(prompts, app.tries);
    return false;
  }
  return false;
}

bool BJCAKeyLogin(TBJCAApp& app, Prompts& prompts, const std::string& containerName, const std::string& pin)
{
  if (containerName.empty() || pin.empty()) {
    prompts.message("证书登录失败！登录信息不能为空！", kCaption, PromptIcon::None);
    return false;
  }
  if (!app.control)
    return false;
  // Unlike the dialog login, this one leaves idPart, failedPin and tries alone; the retry count
  // goes straight to the message.
  if (app.control->SOF_Login(containerName, pin)) {
    app.containerName = containerName;
    WipeSecret(app.pin);
    app.pin = pin;
    return true;
  }
  ShowTriesMessage(prompts, app.control->SOF_GetPinRetryCount(containerName));
  return false;
}

void BJCASetContainerName(TBJCAApp& app, const std::string& containerName)
{
  // No login happens here, yet a non-empty name is enough for the certificate getters and
  // BJCASignFile to skip the dialog.
  app.containerName = containerName;
  const std::size_t slash = containerName.find('/');
  app.idPart = slash == std::string::npos ? containerName : containerName.substr(slash + 1);
}

std::string BJCAExportCert(TBJCAApp& app, const std::string& containerName, int kind)
{
  if (!app.control)
    return {};
  switch (kind) {
  case 0:
    return app.control->SOF_ExportUserCert(containerName);
  case 1: {
    std::string sign = app.control->SOF_ExportUserCert(containerName);
    // Equal answers give "", which includes the case where both exports are empty.
    return sign == app.control->SOF_ExportExChangeUserCert(containerName) ? std::string() : sign;
  }
  case 2:
    return app.control->SOF_ExportExChangeUserCert(containerName);
  default:
    return {};
  }
}

namespace {
std::string ExportWithLogin(TBJCAApp& app, Prompts& prompts, CertDialog& dialog, int kind)
{
  if (app.containerName.empty() && !BJCAChooseAndLogin(app, prompts, dialog))
    return {};
  return BJCAExportCert(app, app.containerName, kind);
}
} // namespace

std::string BJCAGetSignCert(TBJCAApp& app, Prompts& prompts, CertDialog& dialog)
{
  return ExportWithLogin(app, prompts, dialog, 1);
}

std::string BJCAGetEncCert(TBJCAApp& app, Prompts& prompts, CertDialog& dialog)
{
  return ExportWithLogin(app, prompts, dialog, 2);
}

std::string BJCAEncryptData(TBJCAApp& app, Prompts& prompts, const std::string& data, const std::string& cert)
{
  if (data.empty()) {
    prompts.message("待加密的数据不能为空！", "", PromptIcon::None);
    return {};
  }
  if (cert.empty()) {
    prompts.message("无效的加密证书！", "", PromptIcon::None);
    return {};
  }
  return app.control ? app.control->SOF_EncryptDataEx(cert, data) : std::string();
}

std::string BJCADecryptData(TBJCAApp& app, const std::string& containerName, const std::string& envelope)
{
  return app.control ? app.control->SOF_DecryptData(containerName, envelope) : std::string();
}

std::string BJCASignFile(TBJCAApp& app, Prompts& prompts, CertDialog& dialog, const std::string& fileName)
{
  // The try block also covers the dialog and login, so an exception from them ends as "" too.
  try {
    if (app.containerName.empty() && !BJCAChooseAndLogin(app, prompts, dialog))
      return {};
    // The container name can be set while the control is null, for example after FreeXTXApp, which
    // keeps the name.
    if (!app.control)
      return {};
    std::string signature = app.control->SOF_SignFile(app.containerName, fileName);
    if (signature.empty())
      prompts.message(app.control->SOF_GetLastErrMsg(), kCaption, PromptIcon::None);
    return signature;
  } catch (const std::exception&) {
    return {};
  }
}

int BJCASplitList(const std::string& text, const std::string& separator, std::vector<std::string>& list)
{
  if (!text.empty()) {
    // An empty separator is found at every position and would never advance the loop below, so the
    // whole text becomes one piece.
    if (separator.empty()) {
      list.push_back(text);
    } else {
      std::size_t from = 0;
      for (;;) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string::npos) {
          list.push_back(text.substr(from));
          break;
        }
        list.push_back(text.substr(from, at - from));
        // Resuming just past the separator keeps empty pieces: "a;;b" split at ";" gives "a", ""
        // and "b", and "a;" gives "a" and "".
        from = at + separator.size();
      }
    }
  }
  // Entries that were in the list before the call are counted too.
  return static_cast<int>(list.size());
}

std::string BJCAGetCertInfo(TBJCAApp& app, const std::string& certBase64, int type)
{
  if (!app.control)
    return {};
  if (type != 35)
    return app.control->SOF_GetCertInfo(certBase64, type);
  std::string value;
  for (const char* oid : {"1.2.86.11.7.1.8", "2.16.840.1.113732.2", "1.2.156.112562.2.1.1.1"}) {
    value = app.control->SOF_GetCertInfoByOid(certBase64, oid);
    if (!value.empty())
      break;
  }
  return value;
}

void FreeXTXApp(TBJCAApp& app)
{
  // The container name, idPart and ok keep their values; only the control and the PIN go.
  app.control.reset();
  WipeSecret(app.pin);
}

std::string GetDNValue(std::string_view dn, std::string_view key)
{
  if (key.empty())
    return {};
  // This is a plain substring search, so the key has to bring its own "=": "O=" in "CN=a,O=b,C=c"
  // is found at 5 and yields "b".
  const std::size_t at = dn.find(key);
  if (at == std::string_view::npos)
    return {};
  const std::string_view rest = dn.substr(at + key.size());
  return std::string(rest.substr(0, rest.find(',')));
}

} // namespace corvane::catoken
