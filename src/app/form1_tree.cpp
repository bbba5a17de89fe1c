// The edit page of the main window: the section tree bjwj_mltree with its state icons, the
// entry form's frame on tp_form (the confirm button and lcMain with one group per content),
// the document page tsWord with its four buttons, the completion bars and the package check
// list's ticks. The rules live in SectionTree (sectiontree.h); this file draws and forwards.
#include "app/form1.h"

#include "app/glyphs.h"
#include "app/projectopen.h"
#include "app/sectiontree.h"
#include "core/log4me.h"
#include "forms/contentjy.h"
#include "forms/projecttreemodel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

// Whether a node's section is marked incomplete (drawn grey, bold italic), as bool.
constexpr int IncompleteRole = Qt::UserRole + 20;
// The last check state xzbd_listb reported for a node, to tell ticks from other changes.
constexpr int KnownCheckRole = Qt::UserRole + 21;

const QColor kIncompleteText(153, 153, 153);
const QColor kSelectedText(Qt::red);
// The same colour as #DDEBFF in the tree's style sheet; the two should be changed together.
const QColor kSelectedBackground(0xdd, 0xeb, 0xff);

// Text when a section's form could not be built; the detail goes to the log.
constexpr const char* kBuildFailed = "录入页面打开失败，请检查招标文件！";
// Text when a document button's command failed without a message of its own.
constexpr const char* kCommandFailed = "操作失败，详细信息已写入日志。";

// One picture of the tree's image list, 20 x 20 at the given pixel ratio.
QPixmap TreeImagePixmap(int index, qreal dpr)
{
  // The pixmap has 20 * dpr device pixels a side, 40 at a ratio of 2. Setting the ratio before the
  // painter starts lets the drawing below use coordinates from 0 to 20 in either size.
  QPixmap pixmap(QSize(20, 20) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Draws a sheet with a folded corner and three text lines. The half coordinates put the one
  // pixel wide outline on whole pixels, where it stays crisp.
  auto page = [&p](QColor paper, QColor edge, QColor lines) {
    QPainterPath sheet;
    sheet.moveTo(4.5, 2.5);
    sheet.lineTo(12.5, 2.5);
    sheet.lineTo(16.5, 6.5);
    sheet.lineTo(16.5, 17.5);
    sheet.lineTo(4.5, 17.5);
    sheet.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(paper);
    p.drawPath(sheet);
    p.drawLine(QPointF(12.5, 2.5), QPointF(12.5, 6.5));
    p.drawLine(QPointF(12.5, 6.5), QPointF(16.5, 6.5));
    p.setPen(QPen(lines, 1.2));
    for (double y : {9.5, 12.0, 14.5})
      p.drawLine(QPointF(7, y), QPointF(14, y));
  };
  // The back with its tab is drawn first and the front over it. For an open folder the front's
  // upper edge is moved to the right, which makes it look tilted.
  auto folder = [&p](bool open) {
    const QColor edge(0xc2, 0x8a, 0x1e);
    p.setPen(QPen(edge, 1));
    p.setBrush(QColor(0xf6, 0xc3, 0x5b));
    QPainterPath back;
    back.moveTo(2.5, 5.5);
    back.lineTo(7.5, 5.5);
    back.lineTo(9, 7);
    back.lineTo(17.5, 7);
    back.lineTo(17.5, 16.5);
    back.lineTo(2.5, 16.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(0xfb, 0xd8, 0x85));
    QPainterPath front;
    if (open) {
      front.moveTo(4.5, 9.5);
      front.lineTo(19, 9.5);
      front.lineTo(16.5, 16.5);
      front.lineTo(2.5, 16.5);
    } else {
      front.moveTo(2.5, 9);
      front.lineTo(17.5, 9);
      front.lineTo(17.5, 16.5);
      front.lineTo(2.5, 16.5);
    }
    front.closeSubpath();
    p.drawPath(front);
  };
  switch (index) {
  case TreeImage::kFolder:
    folder(false);
    break;
  case TreeImage::kFolderSelected:
    folder(true);
    break;
  case TreeImage::kIncompleteLeaf:
    page(QColor(0xf2, 0xf2, 0xf2), QColor(0x99, 0x99, 0x99), QColor(0xbb, 0xbb, 0xbb));
    // The red badge goes over the finished grey sheet: a filled circle, then a short line and a
    // dot in white that form an exclamation mark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x3c, 0x31));
    p.drawEllipse(QPointF(14.5, 15), 4, 4);
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(QPointF(14.5, 12.8), QPointF(14.5, 15.4));
    p.drawPoint(QPointF(14.5, 17));
    break;
  case TreeImage::kLeaf:
    page(Qt::white, QColor(0x5b, 0x8d, 0xd6), QColor(0x9d, 0xbd, 0xea));
    break;
  case TreeImage::kLeafSelected:
    page(QColor(0xe4, 0xef, 0xff), QColor(0x14, 0x75, 0xfb), QColor(0x14, 0x75, 0xfb));
    break;
  default:
    break; // image 0 is empty
  }
  return pixmap;
}

// A node's icon: its image, and its selected image for the selected state.
QIcon NodeIcon(int image, int selectedImage)
{
  // Paints four pixmaps, two images at two pixel ratios. The view asks for the Selected mode on
  // the selected row, so the change of image needs no code in the selection handler.
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) {
    icon.addPixmap(TreeImagePixmap(image, dpr), QIcon::Normal);
    icon.addPixmap(TreeImagePixmap(selectedImage, dpr), QIcon::Selected);
  }
  return icon;
}

// Red text for the selected node; grey, bold italic text for an incomplete leaf (which stays
// grey when selected, as it was always drawn).
class SectionTreeDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
  {
    // The base class has to come first: it fills the option from the index and would overwrite the
    // colours and fonts set below.
    QStyledItemDelegate::initStyleOption(option, index);
    QColor text = option->palette.color(QPalette::Text);
    if (option->state & QStyle::State_Selected)
      text = kSelectedText;
    // Tested after the selection, so the grey replaces the red for a node that is both selected
    // and incomplete.
    if (index.data(IncompleteRole).toBool()) {
      option->font.setBold(true);
      option->font.setItalic(true);
      text = kIncompleteText;
    }
    // The style takes Text for ordinary rows and HighlightedText for selected ones. Setting both
    // to the same colour makes the choice above hold in either case.
    option->palette.setColor(QPalette::Text, text);
    option->palette.setColor(QPalette::HighlightedText, text);
    option->palette.setColor(QPalette::Highlight, kSelectedBackground);
  }
};

// The counterpart of the button bar's icons at 48 pixels, for the four buttons on the document
// page.
QIcon ButtonIcon(BarGlyph glyph)
{
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) {
    icon.addPixmap(BarGlyphPixmap(glyph, 48, QColor(0x14, 0x75, 0xfb), dpr), QIcon::Normal);
    icon.addPixmap(BarGlyphPixmap(glyph, 48, QColor(0xb8, 0xc2, 0xcc), dpr), QIcon::Disabled);
  }
  return icon;
}

// Tells which contents get a group on the form; showForm passes over blocks of other kinds.
bool IsFormKind(const std::string& kind)
{
  namespace Kind = model::ContentKind;
  return kind == Kind::Text || kind == Kind::Picture || kind == Kind::EntryForm || kind == Kind::Attachment;
}

// Translates Qt's check state into the one SectionTree works with. Unchecked falls under the
// default branch.
TickState TickOf(Qt::CheckState state)
{
  switch (state) {
  case Qt::Checked:
    return TickState::Ticked;
  case Qt::PartiallyChecked:
    return TickState::Grayed;
  default:
    return TickState::Unticked;
  }
}

} // namespace

// What the section tree's rules ask of the window.
class Form1TreeWindow : public SectionTreeWindow {
public:
  // Keeps a reference to the form that owns this object through treeWindow_, so it must not be
  // used after the form is gone.
  explicit Form1TreeWindow(TForm1& form) : form_(form) {}
  bool FisLocked() const override { return form_.FisLocked(); }
  // This and the next two return references to the form's own flags, so SectionTree can read and
  // set them without a second copy that could differ.
  bool& FjdnrChange() override { return form_.FjdnrChange; }
  bool& FnrChanged() override { return form_.FnrChanged; }
  bool& FIsSelectPackage() override { return form_.FIsSelectPackage; }
  void showWaitingPage() override { form_.pcContent->setCurrentWidget(form_.tsWaiting); }
  void BuildContentForm(const std::string& packageId, const model::XMLDIRECTORY& directory) override
  {
    form_.BuildContentForm(packageId, directory);
  }
  void SaveContentForm(const std::string& dirId, const std::string& pkgId) override
  {
    // Without a plugged-in command nothing is saved and no error is raised.
    if (form_.services().saveContentForm)
      form_.services().saveContentForm(form_, dirId, pkgId);
  }
  void showCheckResults() override { frmJyjg().exec(); }
  // Passes the counts on to setBars, which keeps the bars of both pages in step.
  void setProgress(int done, int total) override { form_.setBars(done, total); }

private:
  TForm1& form_;
};

// Needs services_ filled beforehand, prompts included, because its contents are used and tested
// here while the page is being built. bjwj_prog_wcjd must exist as well.
void TForm1::buildSectionEditor(QWidget* page)
{
  treeWindow_ = std::make_unique<Form1TreeWindow>(*this);
  // SectionTree is given the session, the window object and the prompts, so treeWindow_ is made
  // first. The logic must also exist before the tree can report a selection to it.
  treeLogic_ = std::make_unique<SectionTree>(session_, *treeWindow_, *services_.prompts,
                                             [this](std::string_view text) { logInfo(std::string(text)); });

  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* split = new QSplitter(Qt::Horizontal, page);
  split->setObjectName("bjwj_split");
  // Keeps either side from being dragged down to nothing.
  split->setChildrenCollapsible(false);

  bjwj_mltree = new QTreeView(split);
  bjwj_mltree->setObjectName("bjwj_mltree");
  bjwj_mltree->setHeaderHidden(true);
  bjwj_mltree->setMinimumWidth(260);
  bjwj_mltree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  bjwj_mltree->setSelectionMode(QAbstractItemView::SingleSelection);
  bjwj_mltree->setSelectionBehavior(QAbstractItemView::SelectRows);
  bjwj_mltree->setIconSize(QSize(20, 20));
  // Lets the view take one row's height for the others, which speeds up long trees. It relies on
  // the rows being equally high, as the 26 pixels in the style sheet make them.
  bjwj_mltree->setUniformRowHeights(true);
  bjwj_mltree->setItemDelegate(new SectionTreeDelegate(bjwj_mltree));
  bjwj_mltree->setStyleSheet("QTreeView { background: white; border: none; border-right: 1px solid #DDDDDD;"
                             " font-size: 10pt; selection-background-color: #DDEBFF; selection-color: red; }"
                             " QTreeView::item { height: 26px; }");
  bjwj_mltreeModel = new QStandardItemModel(bjwj_mltree);
  bjwj_mltree->setModel(bjwj_mltreeModel);
  // Connected after setModel because setting a model gives the view a new selection model. Another
  // setModel call would silently leave this connection on the old one.
  connect(bjwj_mltree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { sectionTreeCurrentChanged(current); });

  pcContent = new QStackedWidget(split);
  pcContent->setObjectName("pcContent");
  tsWord = new QWidget(pcContent);
  tsWord->setObjectName("tsWord");
  tp_form = new QWidget(pcContent);
  tp_form->setObjectName("tp_form");
  tsWaiting = new QWidget(pcContent);
  tsWaiting->setObjectName("tsWaiting");
  pcContent->addWidget(tsWord);
  pcContent->addWidget(tp_form);
  pcContent->addWidget(tsWaiting);
  // No section is selected yet, so the waiting page is shown although tsWord was added first.
  pcContent->setCurrentWidget(tsWaiting);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  col->addWidget(split, 1);

  // tp_form: the top bar with the confirm, then the scrolling groups.
  {
    auto* form = new QVBoxLayout(tp_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    tp_form_top = new QWidget(tp_form);
    tp_form_top->setObjectName("tp_form_top");
    tp_form_top->setAttribute(Qt::WA_StyledBackground);
    tp_form_top->setStyleSheet("#tp_form_top { background: white; border-bottom: 1px solid #DDDDDD; }");
    tp_form_top->setFixedHeight(44);
    auto* bar = new QHBoxLayout(tp_form_top);
    bar->setContentsMargins(12, 6, 12, 6);
    bjwj_btn_qrxg = new QToolButton(tp_form_top);
    bjwj_btn_qrxg->setObjectName("bjwj_btn_qrxg");
    bjwj_btn_qrxg->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bjwj_btn_qrxg->setStyleSheet(
        "QToolButton { background: #1475FB; color: white; border: none; border-radius: 4px; padding: 5px 18px;"
        " font-size: 10pt; } QToolButton:hover { background: #2F86FF; }"
        " QToolButton:disabled { background: #B8C8E0; }");
    bar->addWidget(bjwj_btn_qrxg);
    bar->addStretch(1);
    form->addWidget(tp_form_top);
    lcMain = new QScrollArea(tp_form);
    lcMain->setObjectName("lcMain");
    // The root widget follows the width of the visible area, so the groups fill it, and only its
    // height leads to scrolling when they need more.
    lcMain->setWidgetResizable(true);
    lcMain->setFrameShape(QFrame::NoFrame);
    lcMainGroup_Root = new QWidget(lcMain);
    lcMainGroup_Root->setObjectName("lcMainGroup_Root");
    auto* groups = new QVBoxLayout(lcMainGroup_Root);
    groups->setContentsMargins(12, 12, 12, 12);
    groups->setSpacing(10);
    // This closing stretch keeps the groups at the top. It must remain the last item: clearForm
    // spares it, showForm inserts before it and lcMainGroupCount subtracts it.
    groups->addStretch(1);
    lcMain->setWidget(lcMainGroup_Root);
    form->addWidget(lcMain, 1);
  }

  // tsWord: four buttons, each under its label; each waits for its command to be plugged in.
  {
    auto* grid = new QGridLayout(tsWord);
    grid->setContentsMargins(40, 40, 40, 40);
    grid->setHorizontalSpacing(48);
    grid->setVerticalSpacing(10);
    // One row of the table below: where the form keeps the button, how it looks, whether its
    // command is there and which method a click calls.
    struct Button {
      QToolButton** button;
      const char* name;
      const char* label;
      BarGlyph glyph;
      bool plugged;
      void (TForm1::*click)();
    };
    // The plugged flags are taken once, here, so a command put into services_ later does not
    // enable its button. The PDF button starts disabled and is switched by SetBidDocPdfAvailable.
    const Button buttons[] = {
        {&bjwj_word_btn_yl, "bjwj_word_btn_yl", "投标文件格式预览", BarGlyph::TenderDocs,
         static_cast<bool>(services_.previewTemplate), &TForm1::bjwj_word_btn_ylClick},
        {&bjwj_word_btn_xz, "bjwj_word_btn_xz", "投标文件格式下载", BarGlyph::Save,
         static_cast<bool>(services_.downloadTemplate), &TForm1::bjwj_word_btn_xzClick},
        {&bjwj_word_btn_sc, "bjwj_word_btn_sc", "投标文件上传", BarGlyph::Open,
         static_cast<bool>(services_.importBidDoc), &TForm1::bjwj_word_btn_scClick},
        {&bjwj_word_btn_pdf, "bjwj_word_btn_pdf", "投标文件预览", BarGlyph::Export, false,
         &TForm1::bjwj_word_btn_pdfClick},
    };
    int column = 0;
    for (const Button& b : buttons) {
      auto* label = new QLabel(QString::fromUtf8(b.label), tsWord);
      label->setObjectName(QString(b.name) + "_label");
      label->setAlignment(Qt::AlignCenter);
      label->setStyleSheet("color: #1F2D3D; font-size: 11pt;");
      auto* button = new QToolButton(tsWord);
      button->setObjectName(b.name);
      button->setIcon(ButtonIcon(b.glyph));
      button->setIconSize(QSize(48, 48));
      button->setFixedSize(96, 80);
      button->setToolTip(QString::fromUtf8(b.label));
      button->setStyleSheet("QToolButton { background: white; border: 1px solid #C9D6E8; border-radius: 8px; }"
                            " QToolButton:hover { background: #EAF2FF; }"
                            " QToolButton:disabled { background: #F3F5F8; border-color: #E1E6EC; }");
      button->setEnabled(b.plugged);
      connect(button, &QToolButton::clicked, this, b.click);
      grid->addWidget(label, 0, column, Qt::AlignHCenter | Qt::AlignBottom);
      grid->addWidget(button, 1, column, Qt::AlignHCenter | Qt::AlignTop);
      *b.button = button;
      ++column;
    }
    // The empty row 2 and the empty column after the last button take the spare room. The counter
    // is 4 at this point, so the buttons in columns 0 to 3 stay together at the top left.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(column, 1);
  }

  // Panel7: the completion bar at the bottom of the page.
  Panel7 = new QWidget(page);
  Panel7->setObjectName("Panel7");
  Panel7->setAttribute(Qt::WA_StyledBackground);
  Panel7->setStyleSheet("#Panel7 { background: white; border-top: 1px solid #DDDDDD; }");
  Panel7->setFixedHeight(40);
  auto* bottom = new QHBoxLayout(Panel7);
  bottom->setContentsMargins(20, 0, 20, 0);
  bottom->setSpacing(10);
  bjwj_lab_xmjd = new QLabel(QString::fromUtf8("完成进度："), Panel7);
  bjwj_lab_xmjd->setObjectName("bjwj_lab_xmjd");
  bjwj_lab_xmjd->setStyleSheet("color: #5B6B7F; font-size: 10pt;");
  bottom->addWidget(bjwj_lab_xmjd);
  // The bar was made in buildPages as a child of the page; from here on it belongs to Panel7,
  // whose layout places it.
  bjwj_prog_wcjd->setParent(Panel7);
  bottom->addWidget(bjwj_prog_wcjd);
  bottom->addStretch(1);
  col->addWidget(Panel7);
}

// ---- the tree ------------------------------------------------------------------------------

void TForm1::ClearSectionTree()
{
  // Clearing the model changes the view's current index. The flag makes sectionTreeCurrentChanged
  // ignore that, so it does not look like a person's selection.
  programSelecting_ = true;
  bjwj_mltreeModel->clear();
  programSelecting_ = false;
  // Emptied after the item model, because the items lead to these nodes through TreeNodeOf.
  sectionTree_.clear();
  shownIndex_ = QPersistentModelIndex();
  // The form of a node that is gone goes with it.
  clearForm();
  // Reset once the widgets are deleted, since the block bodies were made with a reference to this
  // state.
  formState_ = entryform::FormState{};
  pcContent->setCurrentWidget(tsWaiting);
}

void TForm1::RefillSectionTree()
{
  // Copies of the session's ids, used after the rebuild to find the same section again. Indexes
  // cannot serve for that, as the old model is emptied.
  const std::string dirId = session_.CurrentDirId;
  const std::string pkgId = session_.CurrentPkgId;
  ClearSectionTree();
  if (session_.CurProject) {
    try {
      project::FillDirectoryTree(sectionTree_, session_.CurProject);
    } catch (const std::exception& e) {
      logInfo(std::string("section tree fill failed: ") + e.what());
      // Drops a half-filled tree, so the view ends up empty rather than showing part of a project.
      sectionTree_.clear();
    }
  }
  programSelecting_ = true;
  FillItemModel(sectionTree_, *bjwj_mltreeModel);
  ApplyExpansion(*bjwj_mltreeModel, *bjwj_mltree);
  programSelecting_ = false;
  // Comes after the filling because it walks the item model and gives the nodes their images.
  RefreshSectionTreeState();

  QModelIndex shown;
  if (!dirId.empty()) {
    // Searches the tree with an explicit stack instead of recursion. The invalid index stands for
    // the invisible root, so the first pass covers the top-level rows.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty() && !shown.isValid()) {
      const QModelIndex parent = pending.back();
      pending.pop_back();
      for (int row = 0; row < bjwj_mltreeModel->rowCount(parent) && !shown.isValid(); ++row) {
        const QModelIndex index = bjwj_mltreeModel->index(row, 0, parent);
        const project::TreeNode* node = TreeNodeOf(index);
        // The directory id alone does not settle the match, as it may occur under several
        // packages. A node with a package must also carry the wanted package id, and a node
        // without one matches only when that id was empty.
        model::XMLPACKAGE package;
        model::XMLDIRECTORY directory;
        if (node && project::GetNodeDirAndPackage(node, package, directory) && directory &&
            directory.ID() == dirId && (node->package() ? package.ID() == pkgId : pkgId.empty()))
          shown = index;
        pending.push_back(index);
      }
    }
  }
  if (shown.isValid()) {
    // Selects the node again and has its form built anew from the refilled tree.
    selectByProgram(shown);
  } else {
    // With no matching node the ids are cleared, so the session does not go on naming a section
    // that is not shown.
    session_.CurrentDirId.clear();
    session_.CurrentPkgId.clear();
  }
}

// Recomputes image, selected image and incomplete mark for the whole tree. It changes item data
// only, so selection and expansion stay as they are.
void TForm1::RefreshSectionTreeState()
{
  std::vector<QModelIndex> pending{QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    for (int row = 0; row < bjwj_mltreeModel->rowCount(parent); ++row) {
      const QModelIndex index = bjwj_mltreeModel->index(row, 0, parent);
      QStandardItem* item = bjwj_mltreeModel->itemFromIndex(index);
      const project::TreeNode* node = TreeNodeOf(index);
      // Remains at its default values when an item has no node or its state cannot be worked out.
      // Such a failure is logged and the walk goes on with the other nodes.
      NodeState state;
      if (node) {
        try {
          state = SectionNodeState(*node, session_.ProjectDir);
        } catch (const std::exception& e) {
          logInfo(std::string("section state failed: ") + e.what());
        }
      }
      item->setData(state.imageIndex, ImageIndexRole);
      item->setData(state.selectedIndex, SelectedImageIndexRole);
      // Read by SectionTreeDelegate, which draws the node grey, bold and italic when this is true.
      item->setData(state.incomplete, IncompleteRole);
      item->setIcon(NodeIcon(state.imageIndex, state.selectedIndex));
      pending.push_back(index);
    }
  }
}

// Handles a change of the current node made by a person; changes made by the program return at the
// first test. The view has already moved when this runs, so a refusal means moving it back.
void TForm1::sectionTreeCurrentChanged(const QModelIndex& current)
{
  if (programSelecting_ || !current.isValid())
    return;
  // Persistent, because the selection may lead to a change of the model meanwhile. The index then
  // follows its node, or becomes invalid when the node is gone.
  const QPersistentModelIndex previous = shownIndex_;
  shownIndex_ = current; // a selection refused meanwhile comes back here
  bool accepted = false;
  try {
    accepted = treeLogic_->Select(TreeNodeOf(current), SelectionSender::Person);
  } catch (const std::exception& e) {
    logInfo(std::string("section form build failed: ") + e.what());
    pcContent->setCurrentWidget(tsWaiting);
    services_.prompts->message(kBuildFailed, "", PromptIcon::Error);
    // A form that failed to build does not count as a refusal: the new node stays selected, with
    // the waiting page beside it.
    accepted = true;
  }
  if (!accepted) {
    shownIndex_ = previous;
    // The flag keeps the way back from being handled as another selection, which would ask
    // SectionTree again.
    programSelecting_ = true;
    if (previous.isValid())
      bjwj_mltree->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
    else
      bjwj_mltree->selectionModel()->clearCurrentIndex();
    programSelecting_ = false;
  }
  refreshActions();
}

// Selects a node and builds its form even if it is already current. In that case the view sends no
// signal, which is why Select is called directly. Unlike a person's selection, its result is not
// looked at and nothing is moved back.
void TForm1::selectByProgram(const QModelIndex& index)
{
  programSelecting_ = true;
  bjwj_mltree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  programSelecting_ = false;
  shownIndex_ = index;
  try {
    treeLogic_->Select(TreeNodeOf(index), SelectionSender::Program);
  } catch (const std::exception& e) {
    logInfo(std::string("section form build failed: ") + e.what());
    pcContent->setCurrentWidget(tsWaiting);
    services_.prompts->message(kBuildFailed, "", PromptIcon::Error);
  }
  refreshActions();
}

void TForm1::ReselectShownSection()
{
  // While the form page is open nothing is rebuilt, so what has been typed there stays. On the
  // document or waiting page the current section is selected again.
  if (pcContent->currentWidget() != tp_form)
    RebuildSelectedSection();
}

void TForm1::RebuildSelectedSection()
{
  const QModelIndex current = bjwj_mltree->currentIndex();
  // With no current node there is nothing to rebuild and the call has no effect.
  if (current.isValid())
    selectByProgram(current);
}

// ---- the form's frame ----------------------------------------------------------------------

void TForm1::BuildContentForm(const std::string& packageId, const model::XMLDIRECTORY& directory)
{
  // BuildFrame gets the present lock state, a way to change it and the actual work as a function.
  // That function refers to directory and packageId of this call and so must not be kept beyond
  // it.
  BuildFrame(
      directory, locked_, [this](bool locked) { setFisLocked(locked); }, *services_.prompts, [&] {
        // The plan is made before formState_ is touched, so if this throws, the previous state is
        // still whole.
        entryform::FormPlan plan =
            entryform::BuildFormPlan(session_.CurProject, directory, packageId, session_.ProjectDir);
        for (const entryform::FormMessage& m : plan.messages)
          services_.prompts->message(m.text, m.caption, PromptIcon::Error);
        formState_ = entryform::FormState{};
        formState_.CurrentDirId = directory.ID();
        formState_.CurrentPkgId = packageId;
        // The plan is moved into the form's state first and shown from there. Bodies made by
        // showForm can thus refer to an object that outlives this function, unlike the local plan.
        formState_.plan = std::move(plan);
        showForm(formState_.plan);
      });
}

void TForm1::clearForm()
{
  auto* groups = static_cast<QVBoxLayout*>(lcMainGroup_Root->layout());
  // Everything but the closing stretch.
  while (groups->count() > 1) {
    // takeAt hands the item over to the caller, so both the widget and the item are deleted here.
    // Deleting the group takes its caption and body with it at once, so this must not be called
    // from a signal of a widget inside a group.
    QLayoutItem* item = groups->takeAt(0);
    if (QWidget* w = item->widget())
      delete w;
    delete item;
  }
}

void TForm1::showForm(const entryform::FormPlan& plan)
{
  // The area is hidden and its updates are off while groups are deleted and made, so half-built
  // states are not painted.
  lcMain->hide();
  lcMainGroup_Root->setUpdatesEnabled(false);
  clearForm();
  auto* groups = static_cast<QVBoxLayout*>(lcMainGroup_Root->layout());
  struct Shown {
    TForm1& form;
    ~Shown()
    {
      // Shown again on every way out, a failing body included.
      form.lcMainGroup_Root->setUpdatesEnabled(true);
      form.lcMain->show();
    }
  } shown{*this};
  for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
    const entryform::ContentBlock& block = plan.blocks[i];
    // Skipped blocks still count in i, so the position passed to makeBlockBody is the one in
    // plan.blocks, not the number of the group on screen.
    if (!IsFormKind(block.kind))
      continue;
    auto* group = new QFrame(lcMainGroup_Root);
    group->setObjectName(QString("lcMain_group_%1").arg(block.index));
    // Ties the widget to its block, so the block can be found from the group without taking its
    // object name apart.
    group->setProperty("blockIndex", block.index);
    group->setStyleSheet(QString("#%1 { background: white; border: 1px solid #DCE5F2; border-radius: 6px; }")
                             .arg(group->objectName()));
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(10, 6, 10, 10);
    column->setSpacing(6);
    auto* caption = new QToolButton(group);
    caption->setObjectName("lcMain_caption");
    caption->setText(QString::fromStdString(block.caption));
    caption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    caption->setStyleSheet("QToolButton { border: none; color: #1F2D3D; font-size: 11pt; font-weight: bold; }");
    column->addWidget(caption, 0, Qt::AlignLeft);
    // Inserted before the closing stretch: with two groups already there the layout counts three
    // items, and the new group goes to position 2.
    groups->insertWidget(groups->count() - 1, group);
    // The body may be null, because no maker is plugged in or because the maker returned none. The
    // group then shows its caption alone, without an arrow and not collapsible.
    QWidget* body = services_.makeBlockBody ? services_.makeBlockBody(*this, group, plan, i, formState_) : nullptr;
    if (body == nullptr) {
      caption->setArrowType(Qt::NoArrow);
      continue;
    }
    // Keeps a name the maker has given and fills in a common one otherwise.
    body->setObjectName(body->objectName().isEmpty() ? QString("lcMain_body") : body->objectName());
    column->addWidget(body);
    caption->setCheckable(true);
    caption->setArrowType(Qt::DownArrow);
    // The button's checked state means collapsed, so a new group starts unchecked and open. With
    // body as the context object the connection ends when the body is deleted, and the lambda
    // cannot run with a dead pointer.
    connect(caption, &QToolButton::toggled, body, [caption, body](bool collapsed) {
      body->setVisible(!collapsed);
      caption->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
    });
  }
  // A plan for neither of these two pages leaves the current page as it is.
  if (plan.page == entryform::FormPage::Form)
    pcContent->setCurrentWidget(tp_form);
  else if (plan.page == entryform::FormPage::Document)
    pcContent->setCurrentWidget(tsWord);
  SetBidDocPdfAvailable(plan.pdfEnabled);
}

// Leaves out the closing stretch, so a layout of four items means three groups. Blocks that
// showForm skipped are not counted.
int TForm1::lcMainGroupCount() const
{
  return std::max(0, lcMainGroup_Root->layout()->count() - 1);
}

void TForm1::SetBidDocPdfAvailable(bool available)
{
  // Both conditions must hold: the section has a document to view and a command for viewing is
  // plugged in.
  bjwj_word_btn_pdf->setEnabled(available && static_cast<bool>(services_.viewBidDocPdf));
}

// ---- commands ------------------------------------------------------------------------------

void TForm1::act_bjwj_qrxgExecute()
{
  // Stays an empty function when no check is plugged in. Otherwise the lambda adds this form as
  // the first argument, which SectionTree does not know about.
  BidDataCheck check;
  if (services_.checkBidData) {
    check = [this](const std::string& dirId, const std::string& pkgId, int mode) {
      return services_.checkBidData(*this, dirId, pkgId, mode);
    };
  }
  treeLogic_->act_bjwj_qrxgExecute(check);
  // Confirming can change whether a section is complete, so images and actions are brought up to
  // date afterwards.
  RefreshSectionTreeState();
  refreshActions();
}

namespace {

// Runs one of the document page's commands and keeps its exceptions from reaching Qt's event loop,
// which must not see them. The name is used for the log only; the user gets the general message.
void RunDocumentCommand(TForm1& form, const std::function<void(TForm1&)>& command, const char* name)
{
  if (!command)
    return;
  try {
    command(form);
  } catch (const std::exception& e) {
    LogInfo(std::string(name) + " failed: " + e.what());
    form.services().prompts->message(kCommandFailed, "", PromptIcon::Error);
  }
}

} // namespace

void TForm1::bjwj_word_btn_ylClick() { RunDocumentCommand(*this, services_.previewTemplate, "PreviewTemplate"); }
void TForm1::bjwj_word_btn_xzClick() { RunDocumentCommand(*this, services_.downloadTemplate, "DownloadTemplate"); }
void TForm1::bjwj_word_btn_scClick() { RunDocumentCommand(*this, services_.importBidDoc, "ImportBidDoc"); }
void TForm1::bjwj_word_btn_pdfClick() { RunDocumentCommand(*this, services_.viewBidDocPdf, "ViewBidDocPdf"); }

// ---- packages and progress -------------------------------------------------------------------

void TForm1::ShowPackageList(const std::vector<PackageListItem>& packages)
{
  // From the second call on, the handler is already connected and the new nodes would look like
  // ticks made by a person. The flag holds it back until the list is complete.
  fillingPackages_ = true;
  xzbd_listb->clear();
  // Kept parallel to the top-level nodes: the package in row i is packageChecks_[i]. Nodes and
  // entries must therefore be added together and in the same order.
  packageChecks_.clear();
  for (const PackageListItem& package : packages) {
    auto* node = new QTreeWidgetItem(xzbd_listb, QStringList(QString::fromStdString(package.text)));
    // Automatic tristate is taken off, so a node's tick does not follow the ticks of its children.
    node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    const Qt::CheckState state = package.checked ? Qt::Checked : Qt::Unchecked;
    node->setCheckState(0, state);
    node->setData(0, KnownCheckRole, static_cast<int>(state));
    packageChecks_.push_back(package.pkg);
  }
  // The list may be filled many times; the unique connection keeps one tick from being handled
  // more than once.
  connect(xzbd_listb, &QTreeWidget::itemChanged, this, &TForm1::packageItemChanged, Qt::UniqueConnection);
  fillingPackages_ = false;
}

void TForm1::packageItemChanged(QTreeWidgetItem* item)
{
  // Only top-level nodes stand for packages, so changes of child nodes are passed over, as are
  // changes during the filling.
  if (fillingPackages_ || item == nullptr || item->parent() != nullptr)
    return;
  const Qt::CheckState state = item->checkState(0);
  if (item->data(0, KnownCheckRole).toInt() == static_cast<int>(state))
    return; // another change of the node, not its tick
  // This call sends itemChanged again. The nested call finds the stored state equal to the present
  // one and returns, so the tick is handled once.
  item->setData(0, KnownCheckRole, static_cast<int>(state));
  const int row = xzbd_listb->indexOfTopLevelItem(item);
  if (row < 0 || static_cast<std::size_t>(row) >= packageChecks_.size())
    return;
  // Collects the ticks of the whole list in row order, because SectionTree is given both the full
  // picture and the package that has just changed.
  std::vector<TickState> states;
  for (int i = 0; i < xzbd_listb->topLevelItemCount(); ++i)
    states.push_back(TickOf(xzbd_listb->topLevelItem(i)->checkState(0)));
  treeLogic_->xzbd_listbNodeCheckChanged(states, packageChecks_[static_cast<std::size_t>(row)], TickOf(state));
  refreshActions();
}

void TForm1::UpdateProgress()
{
  // The progress is counted first and the tree's images are refreshed after it, so bars and nodes
  // agree when this returns.
  treeLogic_->UpdateProgress();
  RefreshSectionTreeState();
}

void TForm1::setBars(int done, int total)
{
  for (QProgressBar* bar : {xzbd_prog_wcjd, bjwj_prog_wcjd}) {
    // The maximum is at least 1, because a range from 0 to 0 turns a QProgressBar into a busy
    // indicator. The range goes before the value, since the bar ignores values outside it.
    bar->setRange(0, std::max(total, 1));
    // Keeps the value within the range: 7 done of 5 shows as 5, and with a total of 0 nothing done
    // shows as 0 of 1.
    bar->setValue(std::clamp(done, 0, std::max(total, 1)));
  }
}

} // namespace corvane
