#pragma once
// Corvane's main window. It has no system frame: its own title bar, the top button bar and
// the page control `page_main`, whose tabs are hidden and whose page is chosen by the
// buttons. The window owns the program paths, the open project's session and the
// containers the generation and export fill, for the whole run.
//
// The constructor does the start-up work (program paths, temporary folder, version,
// command-line argument); the first show starts the Office self-test, shows the welcome
// page, lays out the bar, maximises the window and starts the one-shot start-up timer.

#include "app/actionrules.h"
#include "app/closegate.h"
#include "app/form1services.h"
#include "app/programpaths.h"
#include "app/projectsession.h"
#include "entryform/formplan.h"
#include "project/projecttree.h"
#include "project/zdyclass.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QProgressBar>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

class ElidedLabel;
class MainDM;
class TitleBar;
class SectionTree;
class SectionTreeWindow;
struct PackageListItem;
struct ProjectInfo;

class TForm1 : public QWidget {
  Q_OBJECT
public:
  inline static constexpr const char* kTitle = "投标文件制作工具";
  inline static constexpr const char* kOpenFilter = "招标文件(.eps)|*.eps|所有文件(*.*)|*.*";

  // FormCreate. `args` is the command line with Qt's own options removed (args[0] the
  // program). `services.prompts` must be set.
  TForm1(Form1Services services, std::vector<std::string> args, QWidget* parent = nullptr);
  // FormDestroy: waits for the Office self-test to end and frees the containers.
  ~TForm1() override;

  // --- state shared with open, save, the editor, generation and export ---
  bool FnrChanged = false;
  bool FjdnrChange = false;
  bool FIsSelectPackage = false;
  int FCreatePdfCount = 0;
  std::string certcode;
  int dbNo = -1;
  int dbz_dbNo = -1;

  // A save or a generation runs. Clearing it carries out a close that came in meanwhile.
  bool FisLocked() const { return locked_; }
  void setFisLocked(bool locked);

  ProgramPaths& paths() { return paths_; }
  const ProgramPaths& paths() const { return paths_; }
  ProjectSession& session() { return session_; }
  ProducedFileMaps& producedFiles() { return producedFiles_; }
  // Set by the Office self-test when Office can convert documents.
  bool OfficeUsable() const { return officeUsable_.load(); }
  // True once the Office self-test thread has ended (whatever its result).
  bool OfficeTestDone() const { return officeTestDone_.load(); }
  Form1Services& services() { return services_; }
  // The data module made at start-up (its tables: the check results, the agent lists ...);
  // null until it is made and after it went.
  MainDM* mainDM = nullptr;

  // The bid data check over the open project (Form1Services::checkBidData): empties and fills
  // mainDM's jyMemTable, true when it wrote a finding. AjyBZ 2 limits it to the section
  // AjyDidid and the package AjyBID. Failures are raised to the caller.
  bool checkBidData(const std::string& AjyDidid, const std::string& AjyBID, int AjyBZ);

  // Writes the shown entry form back when the editor page is shown with pending edits.
  void LeavePage();
  // Runs the enabling rules now (the window also runs them when idle).
  void refreshActions();
  ActionInputs actionInputs() const;

  // Maximises, or restores when maximised (the caption's double click and MaxButton).
  void toggleMaximized();
  bool isWindowMaximized() const;

  // --- pages and controls, named as the rest of Corvane refers to them ---
  QStackedWidget* page_main;
  QWidget* tab_sy;
  QWidget* tab_xx;
  QWidget* tab_zbwj2;
  QWidget* tab_zbwj;
  QWidget* tab_xzbd;
  QWidget* tab_bjwj;
  QWidget* tab_bjmlnr;
  QWidget* tab_tbwj;
  QWidget* tab_tbwj_2;
  QStackedWidget* pcContent;
  QWidget* tsWord;
  QWidget* tp_form;
  QWidget* tsWaiting;
  QStackedWidget* tbwj_dxlGroup_tabs;
  QWidget* dxlGroup_Blank;
  QWidget* tbwj_lowpnl2;
  QWidget* tbwj_panel2;
  QWidget* tbwj_jdt_panel;

  QWidget* xx_top_img1;
  QLabel* xx_top_lab_xmmc;
  QWidget* dxLayoutControl1;
  QWidget* cxlab_row; // the header row: supplier, tender number, tender name
  ElidedLabel* cxlab_gys;
  ElidedLabel* cxlab_xmbh;
  ElidedLabel* cxlab_xmmc;
  QWidget* dxLayoutGroup8;  // left column: tender number, opening date
  QWidget* dxLayoutGroup11; // right column: agency, opening place
  ElidedLabel* xx_xmbh;
  ElidedLabel* xx_kbsj;
  ElidedLabel* xx_zbjg;
  ElidedLabel* xx_kbdd;
  QLabel* xx_lab_empty; // "请先打开招标文件" until a project is open

  QWidget* xzbd_img_top;
  QLabel* xzbd_lab_xmmc;
  QLabel* xzbd_lab_xmjd;
  QProgressBar* xzbd_prog_wcjd;
  QPushButton* xzbd_btn_xyb;
  QWidget* xzbd_pnl3;
  QWidget* xzbd_pnl4;

  QTreeWidget* xzbd_listb = nullptr; // the package check list (made by the open's first fill)

  QLabel* bjwj_lab_xmjd;        // "完成进度：" on Panel7
  QProgressBar* bjwj_prog_wcjd; // on Panel7
  QWidget* Panel7;              // the edit page's bottom bar
  // The section tree: a read-only view over bjwj_mltreeModel, which shows sectionTree().
  QTreeView* bjwj_mltree;
  QStandardItemModel* bjwj_mltreeModel;
  // tp_form: its top bar with the confirm button, and lcMain with one group per content.
  QWidget* tp_form_top;
  QToolButton* bjwj_btn_qrxg;
  QScrollArea* lcMain;
  QWidget* lcMainGroup_Root;
  // tsWord: the four document buttons, each under its label.
  QToolButton* bjwj_word_btn_yl;
  QToolButton* bjwj_word_btn_xz;
  QToolButton* bjwj_word_btn_sc;
  QToolButton* bjwj_word_btn_pdf;

  QWidget* BorderPanel;
  TitleBar* scGPPanel2;
  QWidget* scGPPanel3;
  QToolButton* bt_btn_sy;
  QToolButton* bt_btn_dk;
  QToolButton* bt_btn_bc;
  QWidget* bt_btn_fgx1;
  QToolButton* bt_btn_ckwj;
  QToolButton* bt_btn_xzbd;
  QToolButton* bt_btn_bjwj;
  QToolButton* bt_btn_dcwj;
  QToolButton* bt_btn_tc;
  QButtonGroup* barGroup;
  QWidget* RzSeparator_ztl;

  QAction* act_openfiel;
  QAction* act_savefile;
  QAction* act_ckzbwj;
  QAction* act_xzbd;
  QAction* act_tbnr;
  QAction* act_tbwj;
  QAction* act_bjwj_qrxg;

  QTimer* timer_qdyx;
  QTimer* idleTimer;

  // The open dialog's filter and tag: -1 tells the open step to take CmdLineFile.
  std::string openDialogFilter;
  int openDialogTag = 0;

  // --- handlers ---
  void bt_btn_syClick();
  void bt_btn_tcClick();
  void act_openfielExecute();
  void act_savefileExecute();
  void act_ckzbwjExecute();
  void act_xzbdExecute();
  void act_tbnrExecute();
  void act_tbwjExecute();
  void timer_qdyxTimer();
  void dxLayoutControl1Resize();
  void dxLayoutControl5Resize();
  void act_bjwj_qrxgExecute();
  void bjwj_word_btn_ylClick();
  void bjwj_word_btn_xzClick();
  void bjwj_word_btn_scClick();
  void bjwj_word_btn_pdfClick();

  // --- the section tree, the package list and the progress bars (form1_tree.cpp) ---
  // Fills bjwj_mltree from the open project (FillDirectoryTree), expands it, computes every
  // node's state and selects again the node of the section and package shown, rebuilding its
  // form; when that node is gone, tsWaiting and no section shown.
  void RefillSectionTree();
  // Empties the tree and the form shown, and shows tsWaiting (the open does, before another
  // project's pages are filled).
  void ClearSectionTree();
  // Recomputes the images and marks of every node (after a form save, an import, a tick).
  void RefreshSectionTreeState();
  // Recounts and sets both progress bars, then refreshes the tree's marks. SaveContentForm and
  // ImportBidDoc call it after they changed the model.
  void UpdateProgress();
  // The selected node's form built again, when a node is selected and no entry form is up
  // (the save's rebuild).
  void ReselectShownSection();
  // The selected node's form built again whatever is shown (the bulk template download's
  // return to the section); without the leave: the caller saved the form first.
  void RebuildSelectedSection();
  // Fills xzbd_listb with the packages, tickable; a tick runs xzbd_listbNodeCheckChanged.
  void ShowPackageList(const std::vector<PackageListItem>& packages);
  // BuildContentForm: the entry form of `directory` for `packageId` in lcMain, or tsWord for
  // a document section, inside the wait box and the build lock.
  void BuildContentForm(const std::string& packageId, const model::XMLDIRECTORY& directory);
  // Sets the PDF button of tsWord: enabled when `available` and the PDF viewer is plugged in.
  void SetBidDocPdfAvailable(bool available);
  // The number of content groups in lcMain (act_bjwj_qrxg is enabled when it is not 0).
  int lcMainGroupCount() const;

  const project::ProjectTree& sectionTree() const { return sectionTree_; }
  SectionTree& sectionTreeLogic() { return *treeLogic_; }
  // The form shown: its plan and state, shared with the blocks' bodies.
  entryform::FormState& formState() { return formState_; }

  // Fills the information page (title, header row, the four facts) and places it in the page's
  // present size; texts too long for their room are elided, the whole text as tool tip.
  void ShowInformation(const ProjectInfo& info);

signals:
  // The window accepted a close; the program ends.
  void closed();

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  friend class Form1TreeWindow;
  void FormShow();
  void buildChrome();
  void buildButtonBar();
  void buildPages();
  void layOutButtonBar();
  void applyActiveLook(bool active);
  void applyWindowState();
  void startOfficeSelfTest();
  void logInfo(const std::string& text) const;
  void startDrag(QPoint globalPos);
  void continueDrag(QPoint globalPos);
  Qt::Edges edgesAt(QPoint windowPos) const;
  void showPage(QWidget* page);
  void fitHeaderRow();
  void buildSectionEditor(QWidget* page);
  void showForm(const entryform::FormPlan& plan);
  void clearForm();
  void sectionTreeCurrentChanged(const QModelIndex& current);
  void selectByProgram(const QModelIndex& index);
  void packageItemChanged(QTreeWidgetItem* item);
  void setBars(int done, int total);

  Form1Services services_;
  ProgramPaths paths_;
  ProjectSession session_;
  ProducedFileMaps producedFiles_;
  std::atomic<bool> officeUsable_{false};
  std::atomic<bool> officeTestDone_{false};
  std::thread officeThread_;
  CloseGate closeGate_;
  bool locked_ = false;
  project::ProjectTree sectionTree_{std::string(project::kSectionTreeName)};
  std::unique_ptr<SectionTreeWindow> treeWindow_;
  std::unique_ptr<SectionTree> treeLogic_;
  entryform::FormState formState_;
  QPersistentModelIndex shownIndex_; // the node whose selection was last carried out
  bool programSelecting_ = false;    // the program moves the current index itself
  std::vector<project::TCheckPkg> packageChecks_; // xzbd_listb's nodes' data, by row
  bool fillingPackages_ = false;
  bool shown_ = false;
  bool maximized_ = false;     // what we asked the window system for
  QRect normalGeometry_;       // to restore to when no window manager does it
  bool selfMaximized_ = false; // we took the screen's work area ourselves
  bool dragPending_ = false;   // pressed on the caption, not yet moved far enough
  bool dragging_ = false;      // moving the window ourselves (no window manager)
  QPoint dragStart_;
  QPoint dragOffset_;
  bool resizing_ = false;      // resizing the window ourselves (no window manager)
  Qt::Edges resizeEdges_;
};

} // namespace corvane
