/*
 * Opens projects in the main window by giving ProjectOpener a host that turns its requests into
 * widget and flag changes. The first Run for a window builds the host, the task-bar record and the
 * opener, and later runs for that window reuse them; a different window replaces the whole set.
 * The information page's widgets are created when first needed and found again by object name or
 * pointer, so opening another project updates them instead of adding more.
 */
#include "app/form1open.h"

#include "app/elidedlabel.h"
#include "app/form1.h"
#include "app/form1tenderdocs.h"
#include "core/log4me.h"
#include "core/machineid.h"
#include "core/process.h"
#include "core/settings.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvane {

// Serves as the default identifier reader in Run when the services bring none of their own.
model::PcIdentifiers ReadPcIdentifiers()
{
  const MachineIdentity id = ReadMachineIdentity(MachineSources{}, IpEchoUrl());
  model::PcIdentifiers pc;
  pc.CpuText = id.cpu;
  pc.DiskText = id.disks;
  pc.LocalIpList = id.localIps;
  pc.PublicIp = id.publicIp;
  pc.MacList = id.macs;
  pc.WindowsVersion = id.systemName;
  pc.MachineGuid = id.machineGuid;
  pc.BoardUuid = id.boardUuid;
  return pc;
}

namespace {

// Linux desktops have no common task-bar progress; the value is kept for whoever shows it.
class KeptTaskbarProgress : public TaskbarProgress {
public:
  void setState(State state) override { state_ = state; }
  void setValue(int value) override { value_ = value; }

private:
  State state_ = State::None;
  int value_ = 0;
};

// Looks the label up by object name, so a repeated call returns the same one and its caption
// argument is then ignored. A new label gets its own row in the parent's form layout, which is
// created if absent.
QLabel* EnsureLabel(QWidget* parent, const char* name, const char* caption)
{
  if (auto* existing = parent->findChild<QLabel*>(name))
    return existing;
  auto* form = qobject_cast<QFormLayout*>(parent->layout());
  if (form == nullptr)
    form = new QFormLayout(parent);
  auto* label = new ElidedLabel(parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QString::fromUtf8(caption), label);
  return label;
}

class WindowHost : public OpenHost {
public:
  explicit WindowHost(TForm1& form) : form_(form) {}

  bool& FnrChanged() override { return form_.FnrChanged; }
  bool& FjdnrChange() override { return form_.FjdnrChange; }
  bool& FIsSelectPackage() override { return form_.FIsSelectPackage; }
  int& FCreatePdfCount() override { return form_.FCreatePdfCount; }
  std::string& certcode() override { return form_.certcode; }
  void setFisLocked(bool locked) override { form_.setFisLocked(locked); }
  void saveProject() override { form_.act_savefileExecute(); }
  void LeavePage() override { form_.LeavePage(); }
  void showInfoPage() override { form_.page_main->setCurrentWidget(form_.tab_xx); }
  void pressHomeButton() override { form_.bt_btn_sy->setChecked(true); }
  void setBusyCursor(bool busy) override
  {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Acting only on
    // a change keeps them paired: true, true, false sets once and restores once.
    if (busy && !busy_)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && busy_)
      QApplication::restoreOverrideCursor();
    busy_ = busy;
  }
  void closeMainWindow() override { form_.close(); }
  void clearSectionTree() override { form_.ClearSectionTree(); }
  void setPackageHintVisible(bool visible) override
  {
    QLabel* hint = form_.xzbd_pnl4->findChild<QLabel*>("dxLayoutGroup113");
    if (hint == nullptr) {
      hint = new QLabel(QString::fromUtf8(OpenText::kPackageHint), form_.xzbd_pnl4);
      hint->setObjectName("dxLayoutGroup113");
      hint->setWordWrap(true);
      // Index 0 keeps the hint above the facts and the package list, whichever of them was made
      // first.
      PackageLayout()->insertWidget(0, hint);
    }
    hint->setVisible(visible);
  }
  void ShowProjectInfo(const ProjectInfo& info) override
  {
    form_.ShowInformation(info);
    form_.xzbd_lab_xmmc->setText(QString::fromStdString(info.xx_top_lab_xmmc));

    QWidget* facts = form_.xzbd_pnl4->findChild<QWidget*>("xzbd_facts");
    if (facts == nullptr) {
      facts = new QWidget(form_.xzbd_pnl4);
      facts->setObjectName("xzbd_facts");
      PackageLayout()->addWidget(facts);
    }
    EnsureLabel(facts, "xzbd_zbbh", "项目编号")->setText(QString::fromStdString(info.xzbd_zbbh));
    EnsureLabel(facts, "xzbd_xmmc", "项目名称")->setText(QString::fromStdString(info.xzbd_xmmc));
    EnsureLabel(facts, "xzbd_cgfs", "采购方式")->setText(QString::fromStdString(info.xzbd_cgfs));
    EnsureLabel(facts, "xzbd_kbsj", "开标日期")->setText(QString::fromStdString(info.xzbd_kbsj));

    // Created before ShowPackageList is called, so the list is in place to be filled. Its stretch
    // of 1 gives it the spare height, while the facts, added without a stretch, keep to what they
    // need.
    if (form_.xzbd_listb == nullptr) {
      form_.xzbd_listb = new QTreeWidget(form_.xzbd_pnl4);
      form_.xzbd_listb->setObjectName("xzbd_listb");
      form_.xzbd_listb->setHeaderHidden(true);
      PackageLayout()->addWidget(form_.xzbd_listb, 1);
    }
    form_.ShowPackageList(info.xzbd_listb);
  }
  void ShowTenderFileList() override { corvane::ShowTenderFileList(form_); }
  void UpdateProgress() override { form_.UpdateProgress(); }

private:
  // A layout constructed with the panel as parent is installed on it and owned by it, so the next
  // call finds the same one.
  QVBoxLayout* PackageLayout()
  {
    auto* layout = qobject_cast<QVBoxLayout*>(form_.xzbd_pnl4->layout());
    if (layout == nullptr)
      layout = new QVBoxLayout(form_.xzbd_pnl4);
    return layout;
  }

  TForm1& form_;
  bool busy_ = false;
};

} // namespace

// Member order matters: the opener comes last and is destroyed first, while the host and task-bar
// object it was given still exist. The struct is held on the heap, so the address of taskbar stays
// fixed.
struct Form1ProjectOpen::Attached {
  TForm1* form = nullptr;
  KeptTaskbarProgress taskbar;
  std::unique_ptr<WindowHost> host;
  std::unique_ptr<ProjectOpener> opener;
};

Form1ProjectOpen::Form1ProjectOpen(Form1OpenServices services) : services_(std::move(services)) {}

Form1ProjectOpen::~Form1ProjectOpen() = default;

ArchiveHandlers* Form1ProjectOpen::handlers()
{
  // Null until the first Run. The pointer belongs to the current opener and becomes invalid when
  // Run is called for another window.
  return attached_ && attached_->opener ? &attached_->opener->handlers() : nullptr;
}

void Form1ProjectOpen::Run(TForm1& form, const OpenRequest& request)
{
  // Windows are told apart by address. The prompts, data module, paths and other services are read
  // only when the set is built, so they must be in place before a window's first Run; later
  // changes to them do not reach its opener.
  if (!attached_ || attached_->form != &form) {
    attached_ = std::make_unique<Attached>();
    attached_->form = &form;
    attached_->host = std::make_unique<WindowHost>(form);
    OpenServices services;
    services.prompts = form.services().prompts;
    services.mainDM = form.mainDM;
    services.tempDir = form.paths().TempDir;
    services.exeVersion = form.paths().ExeVersion;
    // A password given in the services takes precedence; an empty one selects the program's
    // ArchivePassword().
    services.archivePassword = services_.archivePassword.empty() ? ArchivePassword() : services_.archivePassword;
    services.clock = services_.clock;
    services.readIdentifiers = services_.readIdentifiers ? services_.readIdentifiers : ReadPcIdentifiers;
    services.bindCertificate = services_.bindCertificate;
    services.selectMobileEndpoint = services_.selectMobileEndpoint;
    services.killByTitle = [](std::string_view title) { KillProcessByWindowTitle(title); };
    services.taskbar = &attached_->taskbar;
    services.logInfo = [](std::string_view text) { LogInfo(text); };
    services.logError = [](std::string_view text) { LogInfo(text); };
    attached_->opener = std::make_unique<ProjectOpener>(form.session(), *attached_->host, std::move(services));
  }
  // Tested on every run and after the set is built, so handlers() is already non-null even when
  // the request is turned away here.
  if (form.paths().TempDir.empty()) {
    form.services().prompts->message("临时文件夹不可用，无法打开招标文件。", "", PromptIcon::Error);
    return;
  }
  attached_->opener->act_openfielExecute(request);
}

} // namespace corvane
