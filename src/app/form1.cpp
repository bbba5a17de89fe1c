/*
 * Drives the main window from construction to close. The constructor fills the paths and session,
 * builds the widgets, wires buttons to actions and installs an application-wide event filter; the
 * first show then starts the Office test thread and a one-second timer that may open a project
 * named on the command line. Commands mostly hand their work to optional callbacks in `services_`
 * and then recompute which actions are enabled from the session and the change flags. Closing goes
 * through `closeGate_`, which `setFisLocked` also consults when an operation ends.
 */
#include "app/form1.h"

#include "app/sectiontree.h"

#include "app/titlebar.h"
#include "core/programdir.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>

#include <filesystem>

namespace corvane {

TForm1::TForm1(Form1Services services, std::vector<std::string> args, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
  setObjectName("Form1");
  // FormCreate, in this order.
  session_.CurrentDirId.clear();
  session_.CurrentPkgId.clear();
  dbNo = -1;
  dbz_dbNo = -1;
  session_.TreeFillCount = 0;
  // A missing callback and an empty result end the same way: `TempDir` stays empty, the fact is
  // logged, and start-up goes on.
  if (services_.makeTempDir)
    paths_.TempDir = services_.makeTempDir();
  if (paths_.TempDir.empty())
    logInfo("the private temporary folder is not available");
  producedFiles_.clear();
  // The work-folder state object joins here with the open step.
  ComposeProgramPaths(paths_, ProgramDir());
  session_.EqbAppId.clear();
  session_.EqbAppSecret.clear();
  session_.EqbInitInfo.clear();
  paths_.ExeVersion = services_.exeVersion ? services_.exeVersion() : std::string();
  paths_.CmdLineFile = CommandLineFile(args);

  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint);
  // A close only hides the window; the object lives on until its owner destroys it, so the
  // destructor can still join the Office thread.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setMinimumSize(880, 450);
  // The builders must run before the wiring below, which dereferences the bar buttons and
  // `bjwj_btn_qrxg`.
  buildChrome();
  buildButtonBar();
  buildPages();

  act_openfiel = new QAction("打开", this);
  act_savefile = new QAction("保存", this);
  act_ckzbwj = new QAction("招标文件", this);
  act_xzbd = new QAction("选择标段", this);
  act_tbnr = new QAction("编辑文件", this);
  act_tbwj = new QAction("投标文件", this);
  act_openfiel->setObjectName("act_openfiel");
  act_savefile->setObjectName("act_savefile");
  act_ckzbwj->setObjectName("act_ckzbwj");
  act_xzbd->setObjectName("act_xzbd");
  act_tbnr->setObjectName("act_tbnr");
  act_tbwj->setObjectName("act_tbwj");
  act_openfiel->setShortcut(QKeySequence::Open);
  act_savefile->setShortcut(QKeySequence::Save);
  // The actions sit in no menu, so the window itself must hold them for the Open and Save
  // shortcuts to work.
  addActions({act_openfiel, act_savefile, act_ckzbwj, act_xzbd, act_tbnr, act_tbwj});
  connect(act_openfiel, &QAction::triggered, this, &TForm1::act_openfielExecute);
  connect(act_savefile, &QAction::triggered, this, &TForm1::act_savefileExecute);
  connect(act_ckzbwj, &QAction::triggered, this, &TForm1::act_ckzbwjExecute);
  connect(act_xzbd, &QAction::triggered, this, &TForm1::act_xzbdExecute);
  connect(act_tbnr, &QAction::triggered, this, &TForm1::act_tbnrExecute);
  connect(act_tbwj, &QAction::triggered, this, &TForm1::act_tbwjExecute);

  // These buttons only trigger their action and do not adopt it as default action, so they keep
  // their own look. The price is that their enabled state does not follow by itself;
  // `refreshActions` copies it using the same pairs.
  const std::pair<QToolButton*, QAction*> bound[] = {
      {bt_btn_dk, act_openfiel}, {bt_btn_bc, act_savefile}, {bt_btn_ckwj, act_ckzbwj},
      {bt_btn_xzbd, act_xzbd},   {bt_btn_bjwj, act_tbnr},   {bt_btn_dcwj, act_tbwj}};
  for (auto [button, action] : bound)
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
  act_bjwj_qrxg = new QAction("确认修改", this);
  act_bjwj_qrxg->setObjectName("act_bjwj_qrxg");
  connect(act_bjwj_qrxg, &QAction::triggered, this, &TForm1::act_bjwj_qrxgExecute);
  // As default action it passes its text and enabled state to the button, so this pair is absent
  // from the table in `refreshActions`.
  bjwj_btn_qrxg->setDefaultAction(act_bjwj_qrxg);
  connect(bt_btn_sy, &QToolButton::clicked, this, &TForm1::bt_btn_syClick);
  connect(bt_btn_tc, &QToolButton::clicked, this, &TForm1::bt_btn_tcClick);

  timer_qdyx = new QTimer(this);
  timer_qdyx->setObjectName("timer_qdyx");
  timer_qdyx->setInterval(1000);
  connect(timer_qdyx, &QTimer::timeout, this, &TForm1::timer_qdyxTimer);

  // The actions' enabling rules run when the program is idle; a short timer stands in for
  // the idle notification, and every command runs them again at its end.
  idleTimer = new QTimer(this);
  idleTimer->setInterval(150);
  connect(idleTimer, &QTimer::timeout, this, &TForm1::refreshActions);
  idleTimer->start();
  refreshActions();

  // Installed last because `eventFilter` compares against widget pointers that have no initial
  // value in the class.
  qApp->installEventFilter(this);
}

TForm1::~TForm1()
{
  qApp->removeEventFilter(this);
  // FormDestroy. The self-test has its own time limit; wait for it so that it never
  // outlives the window whose flag it writes.
  if (officeThread_.joinable())
    officeThread_.join();
  producedFiles_.clear();
}

void TForm1::logInfo(const std::string& text) const
{
  if (services_.logInfo)
    services_.logInfo(text);
}

void TForm1::setFisLocked(bool locked)
{
  locked_ = locked;
  // `locked_` is already cleared here, so the repeated close finds the window unlocked. The zero
  // timer lets the caller of `setFisLocked` return before `closeEvent` runs.
  if (!locked && closeGate_.OperationEnded()) {
    // The close that came in during the operation, carried out now with the usual question.
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void TForm1::showEvent(QShowEvent* e)
{
  QWidget::showEvent(e);
  if (!shown_) {
    // Set before the call, because `FormShow` maximises the window and that can bring another show
    // event. Later shows, such as after minimising, skip the start-up work.
    shown_ = true;
    FormShow();
  }
}

void TForm1::FormShow()
{
  startOfficeSelfTest();
  showPage(tab_sy);
  pcContent->setCurrentWidget(tsWaiting);
  tbwj_dxlGroup_tabs->setCurrentWidget(dxlGroup_Blank);
  openDialogFilter = kOpenFilter;
  // This is a toggle: it maximises only because `maximized_` starts out false.
  toggleMaximized(); // the first show maximises the window
  layOutButtonBar();
  timer_qdyx->start();
  QGuiApplication::setApplicationDisplayName(kTitle);
  setWindowTitle(kTitle);
  scGPPanel2->mtitcaption->setText(
      QString::fromUtf8("投标文件制作工具 (V") + QString::fromStdString(paths_.ExeVersion) + ")");
}

void TForm1::startOfficeSelfTest()
{
  officeUsable_ = false;
  officeTestDone_ = false;
  if (!services_.testOfficeVba) {
    logInfo("the Office self-test is not available; documents are not converted by Office");
    // Done is reported without a test too, so code waiting on `OfficeTestDone()` is not held up.
    officeTestDone_ = true;
    return;
  }
  auto test = services_.testOfficeVba;
  auto log = services_.logInfo; // the logger is safe from any thread
  const std::filesystem::path document = paths_.OfficeTestDocument;
  // The callbacks and the path are captured as copies; through `this` the thread touches only the
  // two atomic flags.
  officeThread_ = std::thread([this, test, log, document] {
    std::string message; // for the log only; nothing is shown
    const int result = test(message, document);
    if (result == 0)
      officeUsable_ = true;
    // Written after `officeUsable_`, so whoever sees done as true also reads the final result.
    officeTestDone_ = true;
    if (log)
      log(result == 0 ? std::string("Office can convert documents")
                      : "Office cannot convert documents: " + message);
  });
}

void TForm1::timer_qdyxTimer()
{
  // A QTimer repeats by default; without the stop this would fire again every second.
  timer_qdyx->stop(); // runs once
  const std::string file = StartupProjectFile(paths_.CmdLineFile);
  if (file.empty())
    return;
  // The tag makes `act_openfielExecute` build a `CommandLine` request with `CmdLineFile`.
  openDialogTag = -1;
  act_openfiel->trigger();
}

ActionInputs TForm1::actionInputs() const
{
  ActionInputs in;
  in.ProjectOpened = session_.ProjectOpened;
  in.FisLocked = locked_;
  in.FnrChanged = FnrChanged;
  in.FjdnrChange = FjdnrChange;
  in.FIsSelectPackage = FIsSelectPackage;
  return in;
}

void TForm1::refreshActions()
{
  const ActionEnabling on = ActionRules(actionInputs());
  act_openfiel->setEnabled(on.act_openfiel);
  act_savefile->setEnabled(on.act_savefile);
  act_xzbd->setEnabled(on.act_xzbd);
  act_tbnr->setEnabled(on.act_tbnr);
  act_tbwj->setEnabled(on.act_tbwj);
  act_bjwj_qrxg->setEnabled(lcMainGroupCount() > 0);
  act_ckzbwj->setEnabled(on.act_ckzbwj);
  const std::pair<QToolButton*, QAction*> bound[] = {
      {bt_btn_dk, act_openfiel}, {bt_btn_bc, act_savefile}, {bt_btn_ckwj, act_ckzbwj},
      {bt_btn_xzbd, act_xzbd},   {bt_btn_bjwj, act_tbnr},   {bt_btn_dcwj, act_tbwj}};
  for (auto [button, action] : bound)
    button->setEnabled(action->isEnabled());
  xx_lab_empty->setVisible(!session_.ProjectOpened);
}

void TForm1::showPage(QWidget* page)
{
  page_main->setCurrentWidget(page);
}

void TForm1::LeavePage()
{
  // Tests the page still showing, so callers must call this before `showPage`; afterwards the
  // editor would no longer be current and its edits would not be written back.
  if (page_main->currentWidget() == tab_bjwj && FjdnrChange && services_.saveContentForm)
    services_.saveContentForm(*this, session_.CurrentDirId, session_.CurrentPkgId);
}

void TForm1::bt_btn_syClick()
{
  LeavePage();
  showPage(tab_xx);
}

void TForm1::bt_btn_tcClick()
{
  close();
}

void TForm1::act_openfielExecute()
{
  OpenRequest request;
  if (openDialogTag == -1) {
    request.source = OpenSource::CommandLine;
    request.file = paths_.CmdLineFile;
  }
  if (services_.openProject)
    services_.openProject(*this, request);
  // Back to 0 so that the next open, from the button or shortcut, is not taken for the
  // command-line one.
  openDialogTag = 0;
  refreshActions();
}

void TForm1::act_savefileExecute()
{
  if (services_.saveProject)
    services_.saveProject(*this, SaveSender::Command);
  refreshActions();
}

void TForm1::act_ckzbwjExecute()
{
  if (services_.showTenderDocuments)
    services_.showTenderDocuments(*this);
  refreshActions();
}

void TForm1::act_xzbdExecute()
{
  services_.prompts->hideWait();
  LeavePage();
  showPage(tab_xzbd);
  refreshActions();
}

void TForm1::act_tbnrExecute()
{
  services_.prompts->hideWait();
  LeavePage();
  showPage(tab_bjwj);
  // Rebuilds the tree from the open project on each visit, after `LeavePage` has written back
  // pending edits.
  RefillSectionTree();
  refreshActions();
}

void TForm1::act_tbwjExecute()
{
  if (!session_.ProjectOpened)
    return;
  if (FnrChanged && services_.saveProject)
    services_.saveProject(*this, SaveSender::None);
  showPage(tab_tbwj);
  tbwj_dxlGroup_tabs->setCurrentWidget(dxlGroup_Blank);
  refreshActions();
}

void TForm1::closeEvent(QCloseEvent* e)
{
  // A save that fails keeps FnrChanged set (and has said so); the window then stays open.
  const CloseGate::Outcome outcome = closeGate_.Request(FnrChanged, locked_, *services_.prompts, [this] {
    act_savefileExecute();
    // Success is judged by the flag alone: the save callback returns nothing used here, and with
    // no callback set `FnrChanged` stays true.
    return !FnrChanged;
  });
  if (outcome == CloseGate::Outcome::CloseNow) {
    // The window object outlives the close, so its timers would otherwise keep firing on a hidden
    // window.
    timer_qdyx->stop();
    idleTimer->stop();
    e->accept();
    emit closed();
  } else {
    e->ignore();
  }
}

} // namespace corvane
