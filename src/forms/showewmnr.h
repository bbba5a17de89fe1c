#pragma once
// The QR-code scan form: shows a QR code of the mobile certificate service and waits, modally,
// until the supplier has scanned it with the phone application and the service has delivered
// the result, which the caller then reads from the MobileServiceState. The form knows nothing
// of its callers.
//
// Use, on the UI thread: reset the kept state the showing fills (for login ScanState and
// LoginInfo; for encryption ScanState and EncInfoData), set FYWBZ, SetQRContent and SetPrompt,
// then exec(). 3 s after the form appears, a worker thread starts polling (see ScanPoll); every
// action of that thread on the form is handed to the UI thread and dropped once the showing
// has ended. The first close request ends the poll and keeps the form open while its request
// threads finish (at most 16 cycles); a second one closes it at once.
//
// The class keeps the T name of the form it replaces although it is a QDialog.

#include "core/prompts.h"
#include "mobilesign/httprequestmanager.h"
#include "mobilesign/scanpoll.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QTimer;

namespace corvane {

struct ShowEwmnrTiming {
  std::chrono::milliseconds timerInterval{3000}; // from showing to the start of the poll
  std::chrono::milliseconds pollStep{200};       // the real length of one poll step
};

class TfrmShowEwmnr : public QDialog {
  Q_OBJECT

public:
  // `prompts` shows the form's message boxes (Qt's own boxes when null); `log` receives the
  // poll's log lines. The requests go to the endpoint's base address at the time they start.
  TfrmShowEwmnr(std::shared_ptr<mobilesign::MobileService> service,
                std::shared_ptr<mobilesign::MobileEndpoint> endpoint, Prompts* prompts = nullptr,
                mobilesign::LogSink log = {}, ShowEwmnrTiming timing = {}, QWidget* parent = nullptr);
  ~TfrmShowEwmnr() override;

  // Business kind: 11 login, 12 signature value, 13 encryption; any other polls nothing.
  int FYWBZ = 0;
  // The QR text, also drawn as the code.
  std::string FEwmnr;

  // Stores `content` in FEwmnr and draws it as the QR code (5 pixels a module, no border).
  void SetQRContent(const std::string& content);
  // The caption of the top panel (the panel does not draw it).
  void SetPrompt(const QString& prompt);
  QString Prompt() const;

  // Where the code stands in the form, and the code as drawn.
  QRect CodeRect() const;
  QImage CodeImage() const { return codeImage_; }

  // Whether the closing flag of the current showing is set (FisClosing).
  bool IsClosing() const;
  // Request threads of the current showing still registered (FThreadList).
  std::size_t RegisteredThreads() const;

  // Esc (and any reject) goes through the same close rules as the close button.
  void reject() override;
  // Every way out ends the showing: the poll's later actions are dropped and its late results
  // discarded.
  void done(int result) override;

  struct Bridge; // hands the poll's actions to the UI thread

protected:
  void showEvent(QShowEvent* event) override;   // FormShow
  void paintEvent(QPaintEvent* event) override; // FormPaint
  void closeEvent(QCloseEvent* event) override; // FormCloseQuery and FormClose

private:
  void Timer1Timer();
  void FormClose();
  void PlaceCode();
  void RunUiAction(std::uint64_t showing, mobilesign::ScanUiAction action, const std::string& text);
  void ShowMessage(const std::string& text, const std::string& caption, PromptIcon icon);

  std::shared_ptr<mobilesign::MobileService> service_;
  std::shared_ptr<mobilesign::MobileEndpoint> endpoint_;
  Prompts* prompts_;
  mobilesign::LogSink log_;
  ShowEwmnrTiming timing_;
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<mobilesign::ScanPoll> poll_; // of the current showing
  std::uint64_t showing_ = 0;
  bool open_ = false;
  QImage codeImage_;

  QWidget* pnl_top_xx;
  QLabel* Image1;
  QLabel* dxBarCode1;
  QTimer* Timer1;
};

// A caller's showing: sets the business kind, the QR content and the top prompt, then shows
// the form modally and returns when it has closed (the result is in the service's state).
void ShowQRCodeForm(TfrmShowEwmnr& form, int kind, const std::string& content, const std::string& prompt);

} // namespace corvane
