/*
 * Connects the document routines of DocSections to the main window. A command builds a host that
 * presents the window and its session, makes a DocSections over that host, and runs one operation
 * through Run, which refreshes the window's actions afterwards. Host and DocSections last for one
 * command, while the conversion engine is made at the first conversion and kept by Form1Docs for
 * later ones. Because the callbacks capture this object and the window by reference, both must
 * stay alive while a command or the bulk button can run.
 */
#include "app/form1docs.h"

#include "app/form1.h"
#include "core/files.h"
#include "core/log4me.h"
#include "forms/pdfviewer.h"
#include "forms/projecttreemodel.h"
#include "platform/office/officeconvert.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The window as the document routines see it.
class WindowDocHost : public DocSectionHost {
public:
  // Keeps updateProgress by reference, so a temporary must not be passed; the commands here pass
  // the member of services_, which outlasts their stack-made host.
  WindowDocHost(TForm1& form, const std::function<void(TForm1&)>& updateProgress)
      : form_(form), updateProgress_(updateProgress)
  {
  }

  ProjectSession& session() override { return form_.session(); }
  bool OfficeUsable() const override { return form_.OfficeUsable(); }
  bool& FnrChanged() override { return form_.FnrChanged; }
  bool FisLocked() const override { return form_.FisLocked(); }
  void setFisLocked(bool locked) override
  {
    form_.setFisLocked(locked);
    // Run refreshes only after the command has ended, so a lock taken or released midway needs its
    // own refresh to show in the actions.
    form_.refreshActions();
  }
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override
  {
    if (form_.services().saveContentForm)
      form_.services().saveContentForm(form_, dirId, pkgId);
  }
  void UpdateProgress() override
  {
    if (updateProgress_)
      updateProgress_(form_);
    else
      form_.UpdateProgress();
  }
  void setPdfButtonEnabled(bool enabled) override { form_.SetBidDocPdfAvailable(enabled); }
  // bjwj_mltree holds the sections as FillDirectoryTree lays them out; the bulk download walks
  // the same tree made afresh from the project.
  int treeNodeCount() override
  {
    fill();
    return static_cast<int>(nodes_.size());
  }
  const project::TreeNode* treeNode(int index) override
  {
    fill();
    // The sign is tested before the cast to an unsigned type. With 5 nodes, indexes 0 to 4 give a
    // node, and -1 or 5 gives null.
    return index >= 0 && static_cast<std::size_t>(index) < nodes_.size() ? nodes_[static_cast<std::size_t>(index)]
                                                                           : nullptr;
  }
  // The selected node's place in the window's tree, which FillDirectoryTree laid out as the
  // fresh tree above.
  int selectedTreeNode() override
  {
    const project::TreeNode* current = TreeNodeOf(form_.bjwj_mltree->currentIndex());
    if (current == nullptr)
      return -1;
    // The window's nodes and those in nodes_ are different objects, so the pointer is looked up
    // among the window's own and only its position is returned. That position fits treeNode() only
    // while both trees have the same order; a change to how one is filled must be made to the
    // other.
    const std::vector<project::TreeNode*> shown = form_.sectionTree().nodes();
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (shown[i] == current)
        return static_cast<int>(i);
    return -1;
  }
  void bjwj_mltreeChange(int /*index*/) override
  {
    // The download saved the form first: the selected node's page is built again without
    // the leave.
    form_.RebuildSelectedSection();
  }
  void setLastWorkEntry(const model::XMLTBWORK_WORKITEM_CONTENTS_CONTENT& entry) override
  {
    form_.session().LastWorkContent = entry;
  }

private:
  void fill()
  {
    if (filled_)
      return;
    // Set before the work, so a session without a project gives an empty tree once and is not
    // tried again by this host. The pointers in nodes_ belong to tree_ and stay usable only as
    // long as the host.
    filled_ = true;
    if (form_.session().CurProject)
      project::FillDirectoryTree(tree_, form_.session().CurProject);
    nodes_ = tree_.nodes();
  }

  TForm1& form_;
  const std::function<void(TForm1&)>& updateProgress_;
  project::ProjectTree tree_{std::string(project::kSectionTreeName)};
  std::vector<project::TreeNode*> nodes_;
  bool filled_ = false;
};

// Keeps bjwj_btn_qbxz in its place on Panel7.
class Panel7Watch : public QObject {
public:
  // The panel becomes the QObject parent, so the filter is deleted together with the widget it
  // watches.
  Panel7Watch(QWidget* panel, QPushButton* button) : QObject(panel), panel_(panel), button_(button) {}
  bool eventFilter(QObject* watched, QEvent* e) override
  {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
      Form1Docs::Panel7Resize(panel_, button_);
    // The base class returns false, which lets the panel still handle the event itself.
    return QObject::eventFilter(watched, e);
  }

private:
  QWidget* panel_;
  QPushButton* button_;
};

} // namespace

Form1Docs::Form1Docs(Form1DocsServices services) : services_(std::move(services)) {}

Form1Docs::~Form1Docs() = default;

office::LibreOffice& Form1Docs::engine(TForm1& form)
{
  // Settings, runner and prompts are read on the first call only; later calls return the same
  // engine, whatever form they pass. An own runner is stored in ownRunner_, declared before
  // engine_, so the engine that refers to it is destroyed first.
  if (!engine_) {
    office::ConverterRunner* runner = services_.runner;
    if (runner == nullptr) {
      Prompts* prompts = form.services().prompts;
      ownRunner_ = std::make_unique<office::ChildProcessRunner>([prompts] { prompts->pumpEvents(); });
      runner = ownRunner_.get();
    }
    office::LibreOfficeSettings settings = services_.office;
    if (settings.workDir.empty())
      settings.workDir = GetLongTempPath();
    engine_ = std::make_unique<office::LibreOffice>(settings, *runner);
  }
  return *engine_;
}

DocSections Form1Docs::sections(TForm1& form, DocSectionHost& host)
{
  DocSectionServices s;
  s.prompts = form.services().prompts;
  s.logInfo = form.services().logInfo;
  // The engine is asked for inside the callback, so a command that converts nothing never creates
  // it.
  s.wordFileToPdf = [this, &form](const fs::path& file, fs::path& pdf) {
    office::OfficeContext ctx{engine(form), form.services().prompts, {}};
    return office::WordFileToPdf(ctx, file, pdf);
  };
  s.convertToPdf = [this, &form](const fs::path& source, const fs::path& pdf) {
    return engine(form).convertToPdf(source, pdf);
  };
  s.checkPdf = services_.checkPdf ? services_.checkPdf : CheckPdfFile;
  s.showPdf = services_.showPdf ? services_.showPdf : [&form](const fs::path& pdf, const std::string& title) {
    ShowPdfViewer(pdf, title, &form);
  };
  // Unlike checkPdf and showPdf, these two get no fallback here and may reach DocSections empty.
  s.copyFile = services_.copyFile;
  s.newGuid = services_.newGuid;
  return DocSections(host, std::move(s));
}

void Form1Docs::Plug(Form1Services& services)
{
  services.previewTemplate = [this](TForm1& form) { PreviewTemplate(form); };
  services.downloadTemplate = [this](TForm1& form) { DownloadTemplate(form); };
  services.importBidDoc = [this](TForm1& form) { ImportBidDoc(form); };
  services.viewBidDocPdf = [this](TForm1& form) { ViewBidDocPdf(form); };
}

void Form1Docs::Attach(TForm1& form)
{
  if (form.tab_bjwj->findChild<QPushButton*>("bjwj_btn_qbxz") != nullptr)
    return;
  QWidget* panel = form.tab_bjwj->findChild<QWidget*>("Panel7");
  if (panel == nullptr) {
    panel = new QWidget(form.tab_bjwj);
    panel->setObjectName("Panel7");
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet("#Panel7 { background: white; border-top: 1px solid #DDDDDD; }");
    panel->setFixedHeight(52);
    if (auto* col = qobject_cast<QVBoxLayout*>(form.tab_bjwj->layout()))
      col->addWidget(panel);
  }
  auto* button = new QPushButton(QString::fromUtf8("全部下载"), panel);
  button->setObjectName("bjwj_btn_qbxz");
  button->setFixedSize(110, 32);
  button->setStyleSheet(
      "QPushButton { background: #1475FB; color: white; border: none; border-radius: 4px; font-size: 10pt; }"
      "QPushButton:hover { background: #2F86FF; } QPushButton:disabled { background: #B8C8E0; }");
  // With the form as context object, Qt drops the connection when the window is destroyed. It does
  // not watch this object, which must therefore outlive the last click.
  QObject::connect(button, &QPushButton::clicked, &form, [this, &form] { bjwj_btn_qbxzClick(form); });
  panel->installEventFilter(new Panel7Watch(panel, button));
  // Places the button once by hand, since the filter acts only on later resize and show events.
  Panel7Resize(panel, button);
}

void Form1Docs::Panel7Resize(QWidget* Panel7, QPushButton* bjwj_btn_qbxz)
{
  // For a panel 1000 wide and 52 high with the 110 by 32 button, x is 1000 - 110 - 30 = 860 and y
  // is (52 - 32) / 2 = 10.
  bjwj_btn_qbxz->move(Panel7->width() - bjwj_btn_qbxz->width() - 30, (Panel7->height() - bjwj_btn_qbxz->height()) / 2);
}

namespace {

// Prompts must be set, as the pointer is dereferenced unchecked. The refresh comes after
// RunDocCommand returns, so it sees the state the command left behind.
template <class Command> void Run(TForm1& form, Command command)
{
  RunDocCommand(*form.services().prompts, form.services().logInfo, command);
  form.refreshActions();
}

} // namespace

void Form1Docs::PreviewTemplate(TForm1& form)
{
  // Declared before docs, which works through it, and so destroyed after it.
  WindowDocHost host(form, services_.updateProgress);
  DocSections docs = sections(form, host);
  const ProjectSession& s = form.session();
  Run(form, [&] { docs.PreviewTemplate(s.CurrentDirId, s.CurrentPkgId); });
}

void Form1Docs::DownloadTemplate(TForm1& form)
{
  WindowDocHost host(form, services_.updateProgress);
  DocSections docs = sections(form, host);
  const ProjectSession& s = form.session();
  Run(form, [&] { docs.DownloadTemplate(s.CurrentDirId, s.CurrentPkgId); });
}

void Form1Docs::ImportBidDoc(TForm1& form)
{
  WindowDocHost host(form, services_.updateProgress);
  DocSections docs = sections(form, host);
  const ProjectSession& s = form.session();
  Run(form, [&] {
    // Receives the call's third argument, for which the window has no use; it is dropped when the
    // command ends.
    std::string stored;
    docs.ImportBidDoc(s.CurrentDirId, s.CurrentPkgId, stored);
  });
}

void Form1Docs::ViewBidDocPdf(TForm1& form)
{
  WindowDocHost host(form, services_.updateProgress);
  DocSections docs = sections(form, host);
  const ProjectSession& s = form.session();
  Run(form, [&] { docs.ViewBidDocPdf(s.CurrentDirId, s.CurrentPkgId); });
}

void Form1Docs::bjwj_btn_qbxzClick(TForm1& form)
{
  // A new host for each click means a new tree, so the download follows the project as it stands
  // now.
  WindowDocHost host(form, services_.updateProgress);
  DocSections docs = sections(form, host);
  Run(form, [&] { docs.bjwj_btn_qbxzClick(); });
}

} // namespace corvane
