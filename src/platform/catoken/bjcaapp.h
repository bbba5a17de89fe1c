#pragma once
// The BJCA key record and its routines: make the control, let the supplier choose a
// certificate and log in, export the certificate, read its fields, free the control. The
// certificate binding at open makes one record per check; the encryption server extends it.
//
// The routines talk to the person through two ports: Prompts (core/prompts.h) for their
// message boxes (all with the caption "提示", no icon, an OK button) and CertDialog for the
// certificate dialog (TBJCA_LogFrom on the Qt side; tests script one).
//
// Messages:
//   InitXTXApp, no control     "调用北京CA出错，请确认是否安装了北京CA驱动"
//   empty user list            "没有发现北京CA证书！"
//   PIN not 4 to 16 characters "密码长度应该在4-16位之间" (no login, the tries stay)
//   wrong PIN, tries >= 1      "校验证书密码失败!您还有" + tries + "次机会重试!"
//   wrong PIN, tries 0         "您的证书密码已被锁死,请联系BJCA进行解锁!"
//   wrong PIN, tries unknown   "登录失败!" (tries -1: a token that reports no count)
//   empty signing certificate  "导出用户证书失败!"
// PIN length counts characters (UTF-8 code points), not bytes.
//
// TokenError from the control passes through to the caller (the control raised).

#include "core/certlist.h"
#include "core/prompts.h"
#include "platform/catoken/bjcasof.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::catoken {

// What the certificate dialog answered. The PIN is wiped when the answer goes.
struct CertDialogAnswer {
  int seleButton = 0;     // 0 none, 1 "确定", 2 "取消"
  std::string userCertID; // the chosen entry, whole, without "&&&"
  std::string certPW;     // the typed PIN
  CertDialogAnswer() = default;
  CertDialogAnswer(const CertDialogAnswer&) = delete;
  CertDialogAnswer& operator=(const CertDialogAnswer&) = delete;
  CertDialogAnswer(CertDialogAnswer&& other) noexcept;
  CertDialogAnswer& operator=(CertDialogAnswer&& other) noexcept;
  ~CertDialogAnswer() { WipeSecret(certPW); }
  // OK pressed, an entry chosen and a PIN typed.
  bool accepted() const { return seleButton == 1 && !userCertID.empty() && !certPW.empty(); }
};

// The certificate dialog: shown modally over a certificate list ("name||id&&&...").
class CertDialog {
public:
  virtual ~CertDialog() = default;
  virtual CertDialogAnswer choose(const std::string& userCertstrs) = 0;
};

// The BJCA key record. All fields start empty, false or 0; the PIN is wiped when the record
// goes.
struct TBJCAApp {
  std::string containerName;
  std::string idPart;  // the container name's part after its first "/"
  std::string pin;
  bool ok = false;        // the control was created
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

// The user list, the dialog, the PIN rules, the login and the export check (see above);
// true when logged in with the container's signing certificate exported.
bool BJCAChooseAndLogin(TBJCAApp& app, Prompts& prompts, CertDialog& dialog);

// Kind 0: the container's signing certificate (Base64); kind 1: its encryption
// certificate; other kinds, or no control: "".
std::string BJCAExportCert(TBJCAApp& app, const std::string& containerName, int kind);

// Type 35: the first non-empty of the extensions 1.2.86.11.7.1.8, 2.16.840.1.113732.2 and
// 1.2.156.112562.2.1.1.1 (the third's answer when the first two are empty); other types:
// SOF_GetCertInfo. "" without a control.
std::string BJCAGetCertInfo(TBJCAApp& app, const std::string& certBase64, int type);

// Frees the control.
void FreeXTXApp(TBJCAApp& app);

// The part of `dn` after the first occurrence of `key` up to the next comma (to the end when
// no comma follows; "" when a comma follows the key at once or the key does not occur).
// Never throws.
std::string GetDNValue(std::string_view dn, std::string_view key);

} // namespace corvane::catoken
