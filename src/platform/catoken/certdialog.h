#pragma once
// The certificate dialog port: the person picks one certificate of a list and types its PIN.
// The key routines (bjcaapp.h) and the controls that ask for a PIN themselves, as a key's
// middleware does (hncactrl.h, szcaengine.h), show it through this port; the Qt side is
// TBJCA_LogFrom (forms/bjca_logunit.h), tests script one.

#include "core/certlist.h"

#include <string>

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

} // namespace corvane::catoken
