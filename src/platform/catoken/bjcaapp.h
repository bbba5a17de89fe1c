#pragma once
// The BJCA key adapter: the key record and its routines over the XTXAppCOM control. Make the
// control, let the supplier choose a certificate and log in (or log in with a container name
// and PIN handed in), export the certificates, read their fields, envelope and open data,
// sign a file, free the control. The certificate binding at open makes one record per check;
// the encryption server holds one for its run.
//
// The routines talk to the person through two ports: Prompts (core/prompts.h) for their
// message boxes (no icon, an OK button; the caption "提示" unless said) and CertDialog for
// the certificate dialog (TBJCA_LogFrom on the Qt side, captioned "CA登录" in the encryption
// server; tests script one).
//
// Messages:
//   InitXTXApp, no control     "调用北京CA出错，请确认是否安装了北京CA驱动"
//   BJCAKeyLogin, empty input  "证书登录失败！登录信息不能为空！"
//   empty user list            "没有发现北京CA证书！"
//   PIN not 4 to 16 characters "密码长度应该在4-16位之间" (no login, the tries stay)
//   wrong PIN, tries >= 1      "校验证书密码失败!您还有" + tries + "次机会重试!"
//   wrong PIN, tries 0         "您的证书密码已被锁死,请联系BJCA进行解锁!"
//   wrong PIN, tries unknown   "登录失败!" (tries -1: a token that reports no count)
//   empty signing certificate  "导出用户证书失败!"
//   BJCAEncryptData            "待加密的数据不能为空！", "无效的加密证书！" (empty caption)
//   BJCASignFile, no signature the control's SOF_GetLastErrMsg
// PIN length counts characters (UTF-8 code points), not bytes.
//
// TokenError from the control passes through to the caller (the control raised), except
// from BJCASignFile, which gives "".

#include "core/certlist.h"
#include "core/prompts.h"
#include "platform/catoken/bjcasof.h"
#include "platform/catoken/certdialog.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::catoken {

// The BJCA key record. All fields start empty, false or 0; the PIN is wiped when the record
// goes.
struct TBJCAApp {
  std::string containerName; // the container logged in to (or set by BJCASetContainerName)
  std::string idPart;  // the key identifier: the container name's part after its first "/"
  std::string pin;     // the PIN of the last successful login; wiped by FreeXTXApp
  bool ok = false;        // ready: the control was created
  bool failedPin = false; // the last login failed on the PIN
  int tries = 0;          // the PIN tries left after that failure
  std::unique_ptr<XTXAppCOM> control;
  // How InitXTXApp makes the control; empty: CreateXTXAppCOM() over corvane.ini's back-end.
  std::function<std::unique_ptr<XTXAppCOM>()> makeControl;

  TBJCAApp() = default;
  TBJCAApp(const TBJCAApp&) = delete;
  TBJCAApp& operator=(const TBJCAApp&) = delete;
  ~TBJCAApp() { WipeSecret(pin); }
};

// Empties the container name, sets ok and makes the control; when that fails (no control, or
// making it raised), clears ok and shows "调用北京CA出错，请确认是否安装了北京CA驱动".
void InitXTXApp(TBJCAApp& app, Prompts& prompts);

// Logs in to container `containerName` with `pin`: empty input shows its message; success
// keeps both in the record; a refused PIN shows the tries message (see above). False without
// a control.
bool BJCAKeyLogin(TBJCAApp& app, Prompts& prompts, const std::string& containerName, const std::string& pin);

// The user list, the dialog, the PIN rules, the login and the export check (see above);
// true when logged in with the container's signing certificate exported. The key identifier
// is set from the chosen entry's container ("" when it holds no "/") before the login.
bool BJCAChooseAndLogin(TBJCAApp& app, Prompts& prompts, CertDialog& dialog);

// The container name set from outside (the encryption server's ContainerName): the record's
// container name, and as key identifier the part after the first "/" (the whole name when it
// has none).
void BJCASetContainerName(TBJCAApp& app, const std::string& containerName);

// Kind 0: the container's signing certificate (Base64); kind 1: the signing certificate
// when it differs from the exchange certificate, else ""; kind 2: the exchange certificate;
// other kinds, or no control: "".
std::string BJCAExportCert(TBJCAApp& app, const std::string& containerName, int kind);

// Kind 1 (BJCAGetSignCert) or 2 (BJCAGetEncCert) of the record's container; with no
// container yet, BJCAChooseAndLogin first ("" when it fails).
std::string BJCAGetSignCert(TBJCAApp& app, Prompts& prompts, CertDialog& dialog);
std::string BJCAGetEncCert(TBJCAApp& app, Prompts& prompts, CertDialog& dialog);

// `data` (its UTF-8 bytes) enveloped for `cert` (Base64 DER or PEM), Base64; empty data or
// certificate show their message and give "".
std::string BJCAEncryptData(TBJCAApp& app, Prompts& prompts, const std::string& data, const std::string& cert);

// The envelope opened with the container's key (SOF_DecryptData); "" when it cannot be.
std::string BJCADecryptData(TBJCAApp& app, const std::string& containerName, const std::string& envelope);

// The signature (Base64) of the file with the record's container, choosing and logging in
// first when there is no container yet; an empty signature shows SOF_GetLastErrMsg;
// anything raised gives "".
std::string BJCASignFile(TBJCAApp& app, Prompts& prompts, CertDialog& dialog, const std::string& fileName);

// Appends the pieces of `text` between `separator`s to `list`, the last piece included; ""
// adds nothing. Gives the list's count.
int BJCASplitList(const std::string& text, const std::string& separator, std::vector<std::string>& list);

// Type 35: the first non-empty of the extensions 1.2.86.11.7.1.8, 2.16.840.1.113732.2 and
// 1.2.156.112562.2.1.1.1 (the third's answer when the first two are empty); other types:
// SOF_GetCertInfo. "" without a control.
std::string BJCAGetCertInfo(TBJCAApp& app, const std::string& certBase64, int type);

// Frees the control and wipes the PIN.
void FreeXTXApp(TBJCAApp& app);

// The part of `dn` after the first occurrence of `key` up to the next comma (to the end when
// no comma follows; "" when a comma follows the key at once or the key does not occur).
// Never throws.
std::string GetDNValue(std::string_view dn, std::string_view key);

} // namespace corvane::catoken
