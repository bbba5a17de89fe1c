/*
 * Shows a QR code in a modal dialog while a worker thread polls the service for what follows the
 * scan. showEvent begins a showing: it raises the showing number, makes a fresh ScanPoll and
 * starts the timer, whose timeout launches the worker. What the worker reports passes through the
 * Bridge, which queues it to RunUiAction on the form's thread. Closing raises the number again, so
 * reports from the ended showing are dropped.
 */
#include "forms/showewmnr.h"

#include "forms/qrcodeimage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <mutex>
#include <thread>

namespace corvane {

using mobilesign::MobileRequest;
using mobilesign::ScanPoll;
using mobilesign::ScanUiAction;

namespace {

constexpr int kClientWidth = 536;
constexpr int kClientHeight = 482;
constexpr int kModuleWidth = 5;
const QColor kMarkColour(59, 99, 176);

} // namespace

// Holds the only way from a worker thread to the form: the form's address and the number of
// the showing now running, both under a lock. The form clears its address when destroyed, and a
// new showing makes every action of an earlier one void, so a poll that outlives its showing
// (or the form) reaches nothing.
struct TfrmShowEwmnr::Bridge {
  std::mutex mutex;
  TfrmShowEwmnr* form = nullptr;
  std::uint64_t showing = 0;

  void Post(std::uint64_t from, ScanUiAction action, const std::string& text) {
    // The lock is held until the call is queued, so the destructor cannot clear the address and
    // let the form go between the check and the use of it.
    std::lock_guard lock(mutex);
    if (!form || from != showing)
      return;
    TfrmShowEwmnr* target = form;
    // Queued to the form's thread; Qt drops the call if the form is gone by then.
    QMetaObject::invokeMethod(
        target, [target, from, action, text] { target->RunUiAction(from, action, text); },
        Qt::QueuedConnection);
  }
};

namespace {

// Gives ScanPoll its waiting, threads, posting and log. It shares ownership of the bridge and
// keeps the showing number it was made with, so a worker can still post through it after the form
// has closed or gone.
class FormPollPorts : public mobilesign::ScanPollPorts {
public:
  FormPollPorts(std::shared_ptr<TfrmShowEwmnr::Bridge> bridge, std::uint64_t showing,
                std::chrono::milliseconds step, mobilesign::LogSink log)
      : bridge_(std::move(bridge)), showing_(showing), step_(step), log_(std::move(log)) {}

  void Sleep(std::chrono::milliseconds step) override {
    // Scales the wait: a request of kStep sleeps for step_, and one of twice kStep for twice
    // step_. Multiplying before dividing keeps the integer arithmetic from losing the fraction
    // early.
    std::this_thread::sleep_for(step_ * step.count() / ScanPoll::kStep.count());
  }
  // Nobody joins the thread, so the work must itself keep alive what it uses.
  void StartThread(std::function<void()> work) override { std::thread(std::move(work)).detach(); }
  void Post(ScanUiAction action, const std::string& text) override {
    bridge_->Post(showing_, action, text);
  }
  void Log(std::string_view line) override {
    if (log_)
      log_(line);
  }

private:
  std::shared_ptr<TfrmShowEwmnr::Bridge> bridge_;
  std::uint64_t showing_;
  std::chrono::milliseconds step_;
  mobilesign::LogSink log_;
};

} // namespace

TfrmShowEwmnr::TfrmShowEwmnr(std::shared_ptr<mobilesign::MobileService> service,
                             std::shared_ptr<mobilesign::MobileEndpoint> endpoint, Prompts* prompts,
                             mobilesign::LogSink log, ShowEwmnrTiming timing, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      service_(std::move(service)), endpoint_(std::move(endpoint)), prompts_(prompts),
      log_(std::move(log)), timing_(timing), bridge_(std::make_shared<Bridge>()) {
  bridge_->form = this;
  setWindowTitle(QStringLiteral("扫描二维码"));
  setFixedSize(kClientWidth, kClientHeight);
  setFont(QFont(QStringLiteral("Tahoma")));
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);

  pnl_top_xx = new QWidget(this);
  pnl_top_xx->setObjectName(QStringLiteral("pnl_top_xx"));
  pnl_top_xx->setGeometry(0, 0, kClientWidth, 37);
  QFont panelFont(QStringLiteral("宋体"));
  panelFont.setPixelSize(14);
  pnl_top_xx->setFont(panelFont);
  SetPrompt(QStringLiteral("  请扫描二维码加密！"));

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 37, kClientWidth, 33);
  Image1->setAlignment(Qt::AlignCenter);

  dxBarCode1 = new QLabel(this);
  dxBarCode1->setObjectName(QStringLiteral("dxBarCode1"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(static_cast<int>(timing_.timerInterval.count()));
  connect(Timer1, &QTimer::timeout, this, &TfrmShowEwmnr::Timer1Timer);
}

TfrmShowEwmnr::~TfrmShowEwmnr() {
  {
    // The address goes before the poll is ended: a worker inside Post finishes queuing first, and
    // a later one finds null.
    std::lock_guard lock(bridge_->mutex);
    bridge_->form = nullptr;
  }
  if (poll_)
    poll_->End();
}

void TfrmShowEwmnr::SetQRContent(const std::string& content) {
  FEwmnr = content;
  codeImage_ = DrawQRCode(content, kModuleWidth);
  dxBarCode1->setPixmap(QPixmap::fromImage(codeImage_));
  dxBarCode1->resize(codeImage_.size());
  PlaceCode();
}

// The prompt is kept as the panel's accessible name, from which Prompt reads it back.
void TfrmShowEwmnr::SetPrompt(const QString& prompt) { pnl_top_xx->setAccessibleName(prompt); }

QString TfrmShowEwmnr::Prompt() const { return pnl_top_xx->accessibleName(); }

QRect TfrmShowEwmnr::CodeRect() const { return dxBarCode1->geometry(); }

bool TfrmShowEwmnr::IsClosing() const { return poll_ && poll_->Closing(); }

std::size_t TfrmShowEwmnr::RegisteredThreads() const {
  return poll_ ? poll_->Registry().size() : 0;
}

// Centres the code and shifts it 30 pixels down. A 185-pixel code in the 536x482 form goes to x =
// 351 / 2 = 175 and y = 297 / 2 + 30 = 178. A null image counts as size zero.
void TfrmShowEwmnr::PlaceCode() {
  const QSize code = codeImage_.isNull() ? QSize(0, 0) : codeImage_.size();
  dxBarCode1->move((width() - code.width()) / 2, (height() - code.height()) / 2 + 30);
}

void TfrmShowEwmnr::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A restore by the window system, or a second show while open, must not replace the running
  // poll.
  if (event->spontaneous() || open_)
    return;
  QCoreApplication::processEvents();
  open_ = true;
  // A new showing: a fresh registry and closing flag, and every action of an older poll void.
  {
    std::lock_guard lock(bridge_->mutex);
    // showing_ is the form thread's own copy, which RunUiAction can compare without taking the
    // lock.
    showing_ = ++bridge_->showing;
  }
  // The request runs on the worker, so it captures shared pointers to the service and endpoint
  // instead of this.
  auto service = service_;
  auto endpoint = endpoint_;
  mobilesign::StageRequest request = [service, endpoint](MobileRequest r, const std::string& tId,
                                                          const mobilesign::Series& series) {
    const std::string base = endpoint->BaseAddress();
    switch (r) {
    case MobileRequest::QRCodeIsScanned:
      service->GetQRCodeIsScanned(base, tId, series);
      break;
    case MobileRequest::LoginInfo:
      service->GetLoginInfo(base, tId, series);
      break;
    case MobileRequest::EncInfo:
      service->GetEncInfo(base, tId, series);
      break;
    case MobileRequest::SignValue:
      service->GetSignValue(base, tId, series);
      break;
    case MobileRequest::LoginQRCode:
    case MobileRequest::EncQRCodeInfo:
      break; // not polled by the form
    }
  };
  poll_ = std::make_shared<ScanPoll>(
      FYWBZ, service_->SharedState(), std::move(request),
      std::make_shared<FormPollPorts>(bridge_, showing_, timing_.pollStep, log_));
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  PlaceCode();
  Timer1->start();
}

void TfrmShowEwmnr::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  const QRect code = CodeRect();
  const int L = code.left();
  const int T = code.top();
  const int R = L + code.width();
  const int B = T + code.height();
  // Corner marks as (left, top, right, bottom), right and bottom exclusive.
  const int marks[8][4] = {
      {L - 8, T - 8, L + 70, T},     {L - 8, T - 8, L, T + 70},     {R - 70, T - 8, R + 8, T},
      {R, T, R + 8, T + 70},         {L - 8, B - 70, L, B + 8},     {L - 8, B, L + 70, B + 8},
      {R - 70, B, R + 8, B + 8},     {R, B - 70, R + 8, B + 8},
  };
  QPainter painter(this);
  // A QRect made from two points includes both corners, hence the -1. The first mark covers L - 8
  // to L + 69, 78 pixels wide and 8 high.
  for (const auto& m : marks)
    painter.fillRect(QRect(QPoint(m[0], m[1]), QPoint(m[2] - 1, m[3] - 1)), kMarkColour);
}

void TfrmShowEwmnr::Timer1Timer() {
  Timer1->stop();
  // For a kind that is not polled, the form just stays up with its code.
  if (!open_ || !ScanPoll::PollsKind(FYWBZ))
    return;
  // The worker holds its own reference, so the ScanPoll survives even when a later showing
  // replaces poll_.
  auto poll = poll_;
  try {
    std::thread([poll] { poll->Run(); }).detach();
  } catch (const std::exception&) {
    ShowMessage("取数据出错!", "", PromptIcon::None);
    // Marked before close(), since closeEvent puts the question to this same poll through
    // CloseQuery.
    poll_->SetClosing();
    close();
  }
}

void TfrmShowEwmnr::closeEvent(QCloseEvent* event) {
  if (!open_) {
    event->accept();
    return;
  }
  if (poll_ && !poll_->CloseQuery()) {
    event->ignore(); // the first request only ends the poll
    return;
  }
  event->accept();
  // Ends the showing through FormClose and makes exec return.
  done(QDialog::Rejected);
}

// QDialog sends Escape here. Going through close() lets closeEvent ask the poll first, where the
// base version would end the dialog at once.
void TfrmShowEwmnr::reject() { close(); }

void TfrmShowEwmnr::done(int result) {
  // FormClose clears open_, so the clean-up runs once per showing.
  if (open_)
    FormClose();
  QDialog::done(result);
}

void TfrmShowEwmnr::FormClose() {
  open_ = false;
  Timer1->stop();
  {
    std::lock_guard lock(bridge_->mutex);
    ++bridge_->showing; // drops whatever the poll still hands over
  }
  if (poll_)
    poll_->End();
}

void TfrmShowEwmnr::RunUiAction(std::uint64_t showing, ScanUiAction action, const std::string& text) {
  // Checked again because the call may have waited in the queue while the showing ended. FormClose
  // raises only the bridge's number and leaves showing_ as it was, so open_ has to be tested as
  // well.
  if (showing != showing_ || !open_)
    return;
  switch (action) {
  case ScanUiAction::ScanError:
    ShowMessage(text, "错误", PromptIcon::Error);
    if (showing != showing_ || !open_)
      return; // closed while the box was up
    poll_->SetClosing();
    close();
    break;
  case ScanUiAction::Close:
    poll_->SetClosing();
    close();
    break;
  case ScanUiAction::ReenableTimer:
    // The timeout runs the same poll_ again on a new worker thread.
    Timer1->start();
    break;
  }
}

void TfrmShowEwmnr::ShowMessage(const std::string& text, const std::string& caption, PromptIcon icon) {
  if (prompts_) {
    prompts_->message(text, caption, icon);
    return;
  }
  const QString title = caption.empty() ? QCoreApplication::applicationName() : QString::fromStdString(caption);
  QMessageBox box(icon == PromptIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, title,
                  QString::fromStdString(text), QMessageBox::Ok, this);
  box.exec();
}

// The kind must be set before exec, because showEvent hands FYWBZ to the new ScanPoll. The call
// returns once the dialog is done.
void ShowQRCodeForm(TfrmShowEwmnr& form, int kind, const std::string& content, const std::string& prompt) {
  form.FYWBZ = kind;
  form.SetQRContent(content);
  form.SetPrompt(QString::fromStdString(prompt));
  form.exec();
}

} // namespace corvane
