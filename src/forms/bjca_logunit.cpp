/*
 * Lets a person pick a certificate and type its password, then carries both back through one
 * shared dialog. showEvent() hands the text in FuserCertstrs to choice_ and fills the combo box
 * from the rows it returns; a button click reports to choice_ before the dialog closes through
 * done(). As the instance is reused, each new showing has to reset what the last one left.
 * choose() runs the sequence: list in, exec(), answer out, password cleared.
 */
#include "forms/bjca_logunit.h"

#include "forms/formlook.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane {

TBJCA_LogFrom::TBJCA_LogFrom() : QDialog(nullptr)
{
  setObjectName(QStringLiteral("BJCA_LogFrom"));
  setWindowTitle(QStringLiteral("BJCA登录"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(474, 243);
  setModal(true);

  auto* certLabel = new QLabel(QStringLiteral("选择证书："), this);
  auto* passwordLabel = new QLabel(QStringLiteral("输入密码："), this);
  for (QLabel* l : {certLabel, passwordLabel})
    l->setFont(SongtiFont(16, true));

  userCert = new QComboBox(this);
  userCert->setObjectName(QStringLiteral("userCert"));
  userCert->setEditable(false);
  userCert->setMinimumHeight(30);
  userCert->setFont(SongtiFont(14));

  certPassword = new QLineEdit(this);
  certPassword->setObjectName(QStringLiteral("certPassword"));
  certPassword->setEchoMode(QLineEdit::Password);
  certPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
  certPassword->setMinimumHeight(30);
  certPassword->setFont(SongtiFont(14));
  // No length limit of our own: the token decides what a PIN may be.
  certLabel->setBuddy(userCert);
  passwordLabel->setBuddy(certPassword);

  RzButton1 = new QPushButton(QStringLiteral("确定"), this);
  RzButton1->setObjectName(QStringLiteral("RzButton1"));
  // Enter in the password field therefore confirms like a click on this button.
  RzButton1->setDefault(true);
  RzButton2 = new QPushButton(QStringLiteral("取消"), this);
  RzButton2->setObjectName(QStringLiteral("RzButton2"));
  for (QPushButton* b : {RzButton1, RzButton2}) {
    b->setFont(SongtiFont(14));
    b->setMinimumSize(96, 32);
  }
  connect(RzButton1, &QPushButton::clicked, this, &TBJCA_LogFrom::RzButton1Click);
  connect(RzButton2, &QPushButton::clicked, this, &TBJCA_LogFrom::RzButton2Click);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(24);
  grid->addWidget(certLabel, 0, 0);
  grid->addWidget(userCert, 0, 1);
  grid->addWidget(passwordLabel, 1, 0);
  grid->addWidget(certPassword, 1, 1);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(RzButton1);
  buttons->addSpacing(24);
  buttons->addWidget(RzButton2);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 36, 40, 28);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

void TBJCA_LogFrom::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  if (event->spontaneous())
    return; // back from minimised: the person's choice stays
  // Must come before rows() and firstRow() below, which are read for the list handed over here.
  choice_.show(FuserCertstrs);
  certPassword->clear();
  // Without this the shared dialog would add the new rows beneath those of the previous showing.
  userCert->clear();
  for (const std::string& row : choice_.rows())
    userCert->addItem(QString::fromStdString(row));
  userCert->setCurrentIndex(choice_.firstRow());
  // Replaces the caption set in the constructor.
  setWindowTitle(shownCaption_);
  certPassword->setFocus();
}

void TBJCA_LogFrom::RzButton1Click()
{
  // Read the field before accept(), since that leads to done(), which empties it.
  std::string typed = certPassword->text().toStdString();
  // The index is -1 when the combo box holds no rows; it is passed on unchanged.
  choice_.confirm(userCert->currentIndex(), typed);
  accept();
}

void TBJCA_LogFrom::RzButton2Click()
{
  choice_.cancel();
  reject();
}

void TBJCA_LogFrom::done(int result)
{
  // Every way out (the buttons, the close button, Escape) empties the password field.
  certPassword->clear();
  // After a click, confirm() or cancel() has already run; after Escape or the close button, this
  // is the only call choice_ gets.
  choice_.close();
  QDialog::done(result);
}

TBJCA_LogFrom& BJCA_LogFrom() { return SharedForm<TBJCA_LogFrom>::instance(); }

catoken::CertDialogAnswer BjcaLogFromDialog::choose(const std::string& userCertstrs)
{
  TBJCA_LogFrom& form = BJCA_LogFrom();
  form.FuserCertstrs = userCertstrs;
  form.exec();
  catoken::CertDialogAnswer answer;
  // The result of exec() is not used: the button number from choice_ tells the caller how the
  // dialog ended.
  answer.seleButton = form.FseleButton();
  answer.userCertID = form.FuserCertID();
  answer.certPW = form.FcertPW();
  // Has to stay after the read of FcertPW(), which returns a reference into choice_.
  form.choice().clearPassword();
  return answer;
}

} // namespace corvane
