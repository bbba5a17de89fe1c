#pragma once
// The certificate dialog: the person picks one certificate of the key and types its password.
// The caller puts the key's certificate list ("name||id&&&...") into FuserCertstrs, shows the
// dialog modally with exec() and afterwards reads FseleButton(), FuserCertID() and FcertPW();
// it accepts the choice only when choice().accepted(). The rules live in CertChoice
// (core/certlist.h); this widget draws them.
//
// The password is never logged; the field is emptied whenever the dialog closes, and the
// caller calls choice().clearPassword() once it has used FcertPW().

#include "core/certlist.h"
#include "forms/sharedform.h"
#include "platform/catoken/bjcaapp.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class TBJCA_LogFrom : public QDialog {
  Q_OBJECT
public:
  // Input: the certificate list, set before the dialog is shown.
  std::string FuserCertstrs;

  // The caption the dialog takes whenever it is shown ("证书登录"; the encryption server's
  // build says "CA登录").
  void setShownCaption(const QString& caption) { shownCaption_ = caption; }

  // Outputs, valid after the dialog has closed.
  int FseleButton() const { return choice_.seleButton(); } // 0 none, 1 "确定", 2 "取消"
  const std::string& FuserCertID() const { return choice_.userCertID(); }
  const std::string& FcertPW() const { return choice_.certPW(); }
  CertChoice& choice() { return choice_; }

  QComboBox* userCert;
  QLineEdit* certPassword;
  QPushButton* RzButton1; // "确定"
  QPushButton* RzButton2; // "取消"

  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  friend class SharedForm<TBJCA_LogFrom>;
  TBJCA_LogFrom();
  void RzButton1Click();
  void RzButton2Click();

  CertChoice choice_;
  QString shownCaption_ = QStringLiteral("证书登录");
};

// The certificate dialog.
TBJCA_LogFrom& BJCA_LogFrom();

// The certificate dialog as the key routines' dialog port: fills FuserCertstrs, shows the
// shared dialog modally and hands back its answer; the dialog's own copy of the password is
// wiped once the answer holds it.
class BjcaLogFromDialog : public catoken::CertDialog {
public:
  catoken::CertDialogAnswer choose(const std::string& userCertstrs) override;
};

} // namespace corvane
