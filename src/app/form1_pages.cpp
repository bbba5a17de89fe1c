// The top button bar and the pages of the main window. The pages' contents are filled by
// the open step, the package page, the editor and the generation; here they get their
// frames, headers and the controls those parts place by name.
#include "app/form1.h"

#include "app/elidedlabel.h"
#include "app/glyphs.h"
#include "app/projectopen.h"
#include "app/titlebar.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The same blue is also written out in the style sheet strings as #1475FB and in the backdrop as
// 0x14, 0x75, 0xfb, so a new accent colour has to be entered there too.
const QColor kAccent(0x14, 0x75, 0xfb);
const QColor kInk(0x1f, 0x2d, 0x3d);
const QColor kMuted(0x5b, 0x6b, 0x7f);
constexpr int kInfoMargin = 40; // left margin of the information page's parts, under the title
// The header row's margins and gaps take the 80 pixels FitHeaderWidths keeps off the texts' room.
constexpr int kHeaderRightMargin = 16;
// The row holds three texts and so two gaps: 40 on the left, 16 on the right and 2 * 12 between
// them make 80. The assertion stops the build when one value changes without the others.
constexpr int kHeaderSpacing = 12;
static_assert(kInfoMargin + kHeaderRightMargin + 2 * kHeaderSpacing == 80);

// Holds the glyph at 40 logical pixels for normal and doubled pixel ratios, so Qt can pick the
// sharp one. The disabled picture is drawn in its own grey instead of leaving Qt to derive one
// from the normal picture.
QIcon BarIcon(BarGlyph glyph)
{
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) {
    icon.addPixmap(BarGlyphPixmap(glyph, 40, kAccent, dpr), QIcon::Normal);
    icon.addPixmap(BarGlyphPixmap(glyph, 40, QColor(0xb8, 0xc2, 0xcc), dpr), QIcon::Disabled);
  }
  return icon;
}

// The welcome page's picture, drawn to fit whatever room the page gives it.
class WelcomePicture : public QWidget {
public:
  explicit WelcomePicture(QWidget* parent) : QWidget(parent)
  {
    // A widget that only paints has no size hint of its own, so without this minimum a layout
    // could squeeze the picture to nothing.
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    PaintWelcomePicture(p, QRectF(rect()));
  }
};

// The welcome page's backdrop: a pale blue wash with a few soft rings.
class WelcomeBackdrop : public QWidget {
public:
  explicit WelcomeBackdrop(QWidget* parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from the top left to the bottom right corner and is built anew at each
    // paint, so it follows the page's size.
    QLinearGradient wash(0, 0, width(), height());
    wash.setColorAt(0, QColor(0xf7, 0xfa, 0xff));
    wash.setColorAt(1, QColor(0xe8, 0xf0, 0xfd));
    p.fillRect(rect(), wash);
    // Without a pen the circles have no outline, only their faint fill: an alpha of 14 out of 255
    // is about 5 percent.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x14, 0x75, 0xfb, 14));
    // The centre follows both sides of the page, but the two radii use the height alone, which
    // keeps the shape a circle. On a page of 1000 x 600 the centre is (920, 72) and the radius
    // 270, so the top and right edges cut it.
    p.drawEllipse(QPointF(width() * 0.92, height() * 0.12), height() * 0.45, height() * 0.45);
    p.setBrush(QColor(0x14, 0x75, 0xfb, 10));
    p.drawEllipse(QPointF(width() * 0.05, height() * 0.95), height() * 0.35, height() * 0.35);
  }
};

// A page header: a white strip with a blue marker and a title, and a hairline below. The title
// takes the strip's width from its place on; a name longer than that is elided.
class PageHeaderPanel : public QWidget {
public:
  explicit PageHeaderPanel(QWidget* parent) : QWidget(parent) {}
  // Null until PageHeader has made the label; resizeEvent checks for that. The label belongs to
  // the strip as its child, and this is a plain pointer to it.
  ElidedLabel* title = nullptr;

protected:
  void resizeEvent(QResizeEvent* e) override
  {
    QWidget::resizeEvent(e);
    // The label starts at its own x and stops 24 pixels before the right edge: in a strip of 1280
    // with the title at 65 it gets 1280 - 65 - 24 = 1191. A strip narrower than that start gives
    // 0, not a negative width.
    if (title != nullptr)
      title->resize(std::max(0, width() - title->x() - 24), title->height());
  }
};

// Hands back the strip for the caller's layout and sets marker and title through the reference
// parameters. Both are children of the strip and die with it, so the caller's pointers must not
// outlive the page.
QWidget* PageHeader(QWidget* parent, QWidget*& marker, QLabel*& title, const char* markerName,
                    const char* titleName, QRect markerGeometry, QPoint titlePos)
{
  auto* header = new PageHeaderPanel(parent);
  header->setObjectName(QString(titleName) + "_panel");
  // A QWidget subclass does not paint the background and border of its style sheet by itself; this
  // attribute makes it do so.
  header->setAttribute(Qt::WA_StyledBackground);
  // The selector names the strip alone. Without it the white background and the bottom border
  // would also fall on the marker and the title inside.
  header->setStyleSheet(QString("#%1 { background: white; border-bottom: 1px solid #DDDDDD; }")
                            .arg(header->objectName()));
  header->setFixedHeight(62);
  marker = new QWidget(header);
  marker->setObjectName(markerName);
  marker->setAttribute(Qt::WA_StyledBackground);
  marker->setStyleSheet(QString("background: %1; border-radius: 2px;").arg(kAccent.name()));
  // Marker and title stand in no layout; they keep the coordinates given here, whatever the
  // strip's width.
  marker->setGeometry(markerGeometry);
  auto* label = new ElidedLabel(header);
  label->setObjectName(titleName);
  label->setStyleSheet(QString("color: %1; font-size: 16pt; font-weight: bold;").arg(kInk.name()));
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->move(titlePos);
  // The 900 is just a starting width. Once title is set below, the strip's resizeEvent replaces it
  // at the next change of size; the height of 36 stays.
  label->resize(900, 36);
  header->title = label;
  title = label;
  return header;
}

// A caption and its value on the information page; the value is elided when its column is
// too narrow for it.
ElidedLabel* InfoRow(QFormLayout* form, QWidget* parent, const char* name, const char* caption)
{
  auto* label = new ElidedLabel(parent);
  label->setObjectName(name);
  // Lets the user mark a value, such as a project number, with the mouse and copy it.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setStyleSheet(QString("color: %1; font-size: 11pt;").arg(kInk.name()));
  auto* captionLabel = new QLabel(QString::fromUtf8(caption), parent);
  captionLabel->setObjectName(QString(name) + "_caption");
  captionLabel->setStyleSheet(QString("color: %1; font-size: 11pt;").arg(kMuted.name()));
  // Both widgets go into one form row, so the captions of a column share one width and their
  // values start at the same x.
  form->addRow(captionLabel, label);
  return label;
}

// Makes a bar that starts at 0 of 100; setBars later replaces the range by the number of sections.
// The caller places the bar, by coordinates or by a layout.
QProgressBar* ProgressBar(QWidget* parent, const char* name)
{
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setFixedSize(260, 16);
  bar->setTextVisible(true);
  // Shows value, maximum and percentage: 3 of 12 reads "3/12 (25%)". The last percent sign is
  // printed as it stands.
  bar->setFormat("%v/%m (%p%)");
  bar->setStyleSheet(
      "QProgressBar { border: 1px solid #C9D6E8; border-radius: 8px; background: #EEF3FA;"
      " color: #1F2D3D; font-size: 8pt; text-align: center; }"
      "QProgressBar::chunk { border-radius: 7px; background: #1475FB; }");
  return bar;
}

// Makes a page and appends it to the stack, so the order of the calls decides the page indexes.
// The name serves as object name and as style sheet selector and must therefore be a valid
// identifier.
QWidget* Page(QStackedWidget* stack, const char* name, const char* caption)
{
  auto* page = new QWidget(stack);
  page->setObjectName(name);
  // An embedded widget does not display its window title; it merely carries the page's caption
  // here.
  page->setWindowTitle(QString::fromUtf8(caption));
  page->setAttribute(Qt::WA_StyledBackground);
  page->setStyleSheet(QString("#%1 { background: #F5F7FA; }").arg(name));
  stack->addWidget(page);
  return page;
}

} // namespace

// Needs BorderPanel with its QVBoxLayout in place, and has to run before buildPages, which puts
// the pages below this bar in the same layout and uses scGPPanel3.
void TForm1::buildButtonBar()
{
  scGPPanel3 = new QWidget(BorderPanel);
  scGPPanel3->setObjectName("scGPPanel3");
  scGPPanel3->setAttribute(Qt::WA_StyledBackground);
  scGPPanel3->setFixedHeight(110);
  // The buttons reach from y 13 to 113, past the bar's height of 110. The bottom margin of 10 in
  // this sheet ends their painted face at 103, inside the bar.
  scGPPanel3->setStyleSheet(
      "#scGPPanel3 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFFFFF,"
      " stop:1 #F1F5FB); border-bottom: 1px solid #DDDDDD; }"
      "QToolButton { border: none; border-radius: 6px; background: transparent; color: #2E3A48;"
      " font-size: 10pt; margin-bottom: 10px; padding-top: 6px; padding-bottom: 6px; }"
      "QToolButton:hover { background: #EAF2FF; }"
      "QToolButton:pressed { background: #D6E6FE; }"
      "QToolButton:checked { background: #DDEBFF; color: #0F5BD0; }"
      "QToolButton:disabled { color: #A9B3BF; background: transparent; }");
  static_cast<QVBoxLayout*>(BorderPanel->layout())->addWidget(scGPPanel3);

  barGroup = new QButtonGroup(this);
  // Checking one button unchecks the one checked before. The buttons for saving and leaving are in
  // the group as well, so a click on them also takes the check away from a page's button.
  barGroup->setExclusive(true);
  // The helper gives the buttons their common settings and enters them in barGroup; their places
  // come from layOutButtonBar, since the bar has no layout.
  auto make = [this](const char* name, const char* text, BarGlyph glyph) {
    auto* b = new QToolButton(scGPPanel3);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    b->setIcon(BarIcon(glyph));
    b->setIconSize(QSize(40, 40));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setCheckable(true);
    // A click leaves the keyboard focus where it is, for example in a field of the page below.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    barGroup->addButton(b);
    return b;
  };
  bt_btn_sy = make("bt_btn_sy", "首页", BarGlyph::Home);
  bt_btn_dk = make("bt_btn_dk", "打开", BarGlyph::Open);
  bt_btn_bc = make("bt_btn_bc", "保存", BarGlyph::Save);
  bt_btn_fgx1 = new QWidget(scGPPanel3);
  bt_btn_fgx1->setObjectName("bt_btn_fgx1");
  // The visible line is one pixel wide inside the 8 pixel separator. With the separator at (300,
  // 13) it stands at x 303 and runs down 56 pixels from y 27.
  auto* rule = new QFrame(bt_btn_fgx1);
  rule->setStyleSheet("background: #D5DCE6;");
  rule->setGeometry(3, 14, 1, 56);
  bt_btn_ckwj = make("bt_btn_ckwj", "招标文件", BarGlyph::TenderDocs);
  bt_btn_xzbd = make("bt_btn_xzbd", "选择标段", BarGlyph::Packages);
  bt_btn_bjwj = make("bt_btn_bjwj", "编辑文件", BarGlyph::Edit);
  bt_btn_dcwj = make("bt_btn_dcwj", "投标文件", BarGlyph::Export);
  bt_btn_tc = make("bt_btn_tc", "退出", BarGlyph::Exit);
  // Lets the form's event filter see what happens to the bar, such as a change of its size.
  scGPPanel3->installEventFilter(this);
  layOutButtonBar();
}

// Sets fixed coordinates without regard to the bar's width, so it can be called again at any time
// once buildButtonBar has made the widgets.
void TForm1::layOutButtonBar()
{
  struct Place {
    QWidget* widget;
    QRect geometry;
  };
  // A button is 88 wide with a gap of 8, which makes steps of 96: 20, 116, 212. The separator
  // fills the gap from 300 to 308, and the steps go on from there to 404, 500, 596 and 692.
  const Place places[] = {
      {bt_btn_sy, {20, 13, 88, 100}},   {bt_btn_dk, {116, 13, 88, 100}},
      {bt_btn_bc, {212, 13, 88, 100}},  {bt_btn_fgx1, {300, 13, 8, 80}},
      {bt_btn_ckwj, {308, 13, 88, 100}}, {bt_btn_xzbd, {404, 13, 88, 100}},
      {bt_btn_bjwj, {500, 13, 88, 100}}, {bt_btn_dcwj, {596, 13, 88, 100}},
      {bt_btn_tc, {692, 13, 88, 100}},
  };
  for (const Place& place : places)
    place.widget->setGeometry(place.geometry);
}

// Expects BorderPanel, scGPPanel2 and the button bar to exist. Pages, hairline and status line are
// added below the bar in that order, and the order of the Page calls fixes the page indexes.
void TForm1::buildPages()
{
  auto* column = static_cast<QVBoxLayout*>(BorderPanel->layout());
  page_main = new QStackedWidget(BorderPanel);
  page_main->setObjectName("page_main");
  // The stretch of 1 gives the pages the height that is left over by the parts of fixed height.
  column->addWidget(page_main, 1);

  RzSeparator_ztl = new QWidget(BorderPanel);
  RzSeparator_ztl->setObjectName("RzSeparator_ztl");
  RzSeparator_ztl->setAttribute(Qt::WA_StyledBackground);
  RzSeparator_ztl->setFixedHeight(1);
  RzSeparator_ztl->setStyleSheet("background: #DDDDDD;");
  column->addWidget(RzSeparator_ztl);
  auto* status = new QLabel(BorderPanel);
  status->setObjectName("ztl_status");
  status->setFixedHeight(24);
  status->setContentsMargins(12, 0, 12, 0);
  status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status->setStyleSheet("background: #FAFBFD; color: #7A8796; font-size: 9pt;");
  // The V is put only before a known version, so "1.2" becomes "V1.2" and an empty one leaves the
  // line blank instead of showing a lone V.
  status->setText(QString::fromStdString(paths_.ExeVersion.empty() ? "" : "V" + paths_.ExeVersion));
  column->addWidget(status);

  // Welcome page.
  tab_sy = Page(page_main, "tab_sy", "首页");
  {
    auto* stackLayout = new QVBoxLayout(tab_sy);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    // The backdrop fills the whole page without margins; the card lies on it as a child and covers
    // its middle.
    auto* backdrop = new WelcomeBackdrop(tab_sy);
    stackLayout->addWidget(backdrop);
    auto* centre = new QHBoxLayout(backdrop);
    centre->setContentsMargins(40, 30, 40, 30);
    centre->addStretch(1);
    auto* card = new QWidget(backdrop);
    card->setObjectName("sy_card");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#sy_card { background: white; border: 1px solid #DCE5F2; border-radius: 14px; }");
    card->setMaximumSize(1040, 520);
    card->setMinimumSize(760, 360);
    // The card takes 8 of 10 parts of the width, within its limits of 760 and 1040. In a page of
    // 1280 the margins leave 1200, so the card gets about 960; in wider pages it stops at 1040 and
    // stays centred.
    centre->addWidget(card, 8);
    centre->addStretch(1);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(36, 28, 48, 28);
    row->setSpacing(36);
    // Picture and text have the same stretch of 5, so they share the card's spare width evenly.
    row->addWidget(new WelcomePicture(card), 5);
    auto* text = new QVBoxLayout();
    text->setSpacing(14);
    text->addStretch(1);
    auto* welcome = new QLabel(QString::fromUtf8("欢迎使用投标文件制作系统"), card);
    welcome->setObjectName("sy_lab_welcome");
    welcome->setStyleSheet(QString("color: %1; font-size: 24pt; font-weight: bold;").arg(kInk.name()));
    text->addWidget(welcome);
    auto* accent = new QWidget(card);
    accent->setAttribute(Qt::WA_StyledBackground);
    accent->setFixedSize(56, 4);
    accent->setStyleSheet(QString("background: %1; border-radius: 2px;").arg(kAccent.name()));
    text->addWidget(accent);
    text->addSpacing(10);
    const char* requirements[] = {"操作系统：win7 及以上版本", "办公软件：Office 2007及以上版本",
                                  "PDF阅读软件：Adobe Reader 10 及以上版本"};
    int n = 0;
    for (const char* line : requirements) {
      // The line is put into rich text as it is, so a requirement containing a less-than sign or
      // an ampersand would have to be escaped first.
      auto* item = new QLabel(QString::fromUtf8("<span style='color:#1475FB;'>●</span>&nbsp;&nbsp;") +
                                  QString::fromUtf8(line),
                              card);
      // The counter goes up before it is used, which names the labels sy_lab_req1 to sy_lab_req3.
      item->setObjectName(QString("sy_lab_req%1").arg(++n));
      item->setTextFormat(Qt::RichText);
      item->setStyleSheet(QString("color: %1; font-size: 12pt;").arg(kMuted.name()));
      text->addWidget(item);
    }
    text->addStretch(1);
    row->addLayout(text, 5);
  }

  // Project information (filled by the open step). Its parts are made here, before anything is
  // shown, and stay hidden behind the empty-page text until a project is open; the layout
  // control places them (dxLayoutControl1Resize).
  tab_xx = Page(page_main, "tab_xx", "信息");
  {
    auto* col = new QVBoxLayout(tab_xx);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(PageHeader(tab_xx, xx_top_img1, xx_top_lab_xmmc, "xx_top_img1", "xx_top_lab_xmmc",
                              QRect(40, 22, 4, 24), QPoint(65, 13)));
    // This widget has no layout of its own, so the parts made in it have no useful place until
    // dxLayoutControl1Resize has run.
    dxLayoutControl1 = new QWidget(tab_xx);
    dxLayoutControl1->setObjectName("dxLayoutControl1");

    cxlab_row = new QWidget(dxLayoutControl1);
    cxlab_row->setObjectName("cxlab_row");
    auto* line = new QHBoxLayout(cxlab_row);
    line->setContentsMargins(kInfoMargin, 16, kHeaderRightMargin, 8);
    line->setSpacing(kHeaderSpacing);
    // The list pairs the address of a form member with its object name, and the loop fills the
    // member. Its order is the order on screen and also the order in which fitHeaderRow measures
    // the texts.
    for (auto [label, name] : {std::pair{&cxlab_gys, "cxlab_gys"}, std::pair{&cxlab_xmbh, "cxlab_xmbh"},
                               std::pair{&cxlab_xmmc, "cxlab_xmmc"}}) {
      *label = new ElidedLabel(cxlab_row);
      (*label)->setObjectName(name);
      (*label)->setStyleSheet(QString("color: %1; font-size: 11pt;").arg(kInk.name()));
      line->addWidget(*label);
    }
    // Takes up the spare room on the right, so short texts stay together at the left.
    line->addStretch(1);

    dxLayoutGroup8 = new QWidget(dxLayoutControl1);
    dxLayoutGroup8->setObjectName("dxLayoutGroup8");
    auto* left = new QFormLayout(dxLayoutGroup8);
    dxLayoutGroup11 = new QWidget(dxLayoutControl1);
    dxLayoutGroup11->setObjectName("dxLayoutGroup11");
    auto* right = new QFormLayout(dxLayoutGroup11);
    // Both forms get the same margins and spacing, so the rows of the left and right columns line
    // up.
    for (QFormLayout* form : {left, right}) {
      form->setContentsMargins(kInfoMargin, 12, kInfoMargin, 12);
      form->setHorizontalSpacing(18);
      form->setVerticalSpacing(14);
      form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
      form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    }
    xx_xmbh = InfoRow(left, dxLayoutGroup8, "xx_xmbh", "招标项目编号");
    xx_kbsj = InfoRow(left, dxLayoutGroup8, "xx_kbsj", "开标日期");
    xx_zbjg = InfoRow(right, dxLayoutGroup11, "xx_zbjg", "招标代理机构");
    xx_kbdd = InfoRow(right, dxLayoutGroup11, "xx_kbdd", "开标地点");
    // An explicit hide survives the showing of the window; without it these parts would appear
    // together with their parent. ShowInformation shows them.
    for (QWidget* part : {cxlab_row, dxLayoutGroup8, dxLayoutGroup11})
      part->hide();

    xx_lab_empty = new QLabel(QString::fromUtf8("请先打开招标文件"), dxLayoutControl1);
    xx_lab_empty->setObjectName("xx_lab_empty");
    xx_lab_empty->setAlignment(Qt::AlignCenter);
    xx_lab_empty->setStyleSheet("color: #9AA6B2; font-size: 14pt;");
    dxLayoutControl1->installEventFilter(this);
    col->addWidget(dxLayoutControl1, 1);
  }

  tab_zbwj2 = Page(page_main, "tab_zbwj2", "招标文件");
  tab_zbwj = Page(page_main, "tab_zbwj", "招标文件");

  // Package selection.
  tab_xzbd = Page(page_main, "tab_xzbd", "选择标段");
  {
    auto* col = new QVBoxLayout(tab_xzbd);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(PageHeader(tab_xzbd, xzbd_img_top, xzbd_lab_xmmc, "xzbd_img_top", "xzbd_lab_xmmc",
                              QRect(30, 23, 4, 24), QPoint(54, 14)));
    // This strip has no layout; the label and the bar keep the coordinates given to them below.
    auto* progress = new QWidget(tab_xzbd);
    progress->setFixedHeight(48);
    xzbd_lab_xmjd = new QLabel(QString::fromUtf8("项目进度"), progress);
    xzbd_lab_xmjd->setObjectName("xzbd_lab_xmjd");
    xzbd_lab_xmjd->setStyleSheet(QString("color: %1; font-size: 10pt;").arg(kMuted.name()));
    xzbd_lab_xmjd->move(20, 15);
    xzbd_prog_wcjd = ProgressBar(progress, "xzbd_prog_wcjd");
    xzbd_prog_wcjd->move(130, 18);
    col->addWidget(progress);
    xzbd_pnl3 = new QWidget(tab_xzbd);
    xzbd_pnl3->setObjectName("xzbd_pnl3");
    // xzbd_pnl4 is not in a layout, so its place has to be set by code. The form watches xzbd_pnl3
    // through its event filter.
    xzbd_pnl4 = new QWidget(xzbd_pnl3);
    xzbd_pnl4->setObjectName("xzbd_pnl4");
    xzbd_pnl3->installEventFilter(this);
    col->addWidget(xzbd_pnl3, 1);
    auto* foot = new QWidget(tab_xzbd);
    foot->setFixedHeight(56);
    xzbd_btn_xyb = new QPushButton(QString::fromUtf8("下一步"), foot);
    xzbd_btn_xyb->setObjectName("xzbd_btn_xyb");
    xzbd_btn_xyb->setFixedSize(120, 34);
    xzbd_btn_xyb->move(50, 10);
    xzbd_btn_xyb->setStyleSheet(
        "QPushButton { background: #1475FB; color: white; border: none; border-radius: 4px; font-size: 10pt; }"
        "QPushButton:hover { background: #2F86FF; } QPushButton:disabled { background: #B8C8E0; }");
    col->addWidget(foot);
  }

  // Section editor (form1_tree.cpp).
  tab_bjwj = Page(page_main, "tab_bjwj", "编辑文件");
  // Has to exist before the next call: buildSectionEditor moves the bar from the page into its
  // bottom panel and does not create one itself.
  bjwj_prog_wcjd = ProgressBar(tab_bjwj, "bjwj_prog_wcjd");
  buildSectionEditor(tab_bjwj);

  tab_bjmlnr = Page(page_main, "tab_bjmlnr", "编辑目录内容");

  // Generation and export.
  tab_tbwj = Page(page_main, "tab_tbwj", "投标文件");
  {
    auto* col = new QVBoxLayout(tab_tbwj);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    tbwj_panel2 = new QWidget(tab_tbwj);
    tbwj_panel2->setObjectName("tbwj_panel2");
    tbwj_dxlGroup_tabs = new QStackedWidget(tab_tbwj);
    tbwj_dxlGroup_tabs->setObjectName("tbwj_dxlGroup_tabs");
    dxlGroup_Blank = new QWidget(tbwj_dxlGroup_tabs);
    dxlGroup_Blank->setObjectName("dxlGroup_Blank");
    // The first page added to a stack becomes the current one, so the group starts blank.
    tbwj_dxlGroup_tabs->addWidget(dxlGroup_Blank);
    tbwj_jdt_panel = new QWidget(tab_tbwj);
    tbwj_jdt_panel->setObjectName("tbwj_jdt_panel");
    tbwj_lowpnl2 = new QWidget(tab_tbwj);
    tbwj_lowpnl2->setObjectName("tbwj_lowpnl2");
    // The object names must be set before this loop, because the style sheet selectors are made
    // from them.
    for (QWidget* w : {tbwj_panel2, tbwj_jdt_panel, tbwj_lowpnl2}) {
      w->setAttribute(Qt::WA_StyledBackground);
      w->setStyleSheet(QString("#%1 { background: white; }").arg(w->objectName()));
    }
    col->addWidget(tbwj_panel2);
    col->addWidget(tbwj_dxlGroup_tabs, 1);
    col->addWidget(tbwj_jdt_panel);
    col->addWidget(tbwj_lowpnl2);
  }
  tab_tbwj_2 = Page(page_main, "tab_tbwj_2", "投标文件");

  // Mouse moves reach the window's edge handling only through widgets that track them.
  for (QWidget* w : {static_cast<QWidget*>(this), BorderPanel, static_cast<QWidget*>(scGPPanel2),
                     scGPPanel3, static_cast<QWidget*>(page_main)})
    w->setMouseTracking(true);
  // Mouse tracking is not inherited by child widgets, so the pages need it as well. A page added
  // to the stack after this loop would have to be given it separately.
  for (int i = 0; i < page_main->count(); ++i)
    page_main->widget(i)->setMouseTracking(true);

  // A restored window starts at a comfortable size in the middle of the screen.
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // On an available area of 1920 x 1040 the window becomes 1280 x 800 and starts 320 from the
    // left and 120 from the top. A smaller screen limits it to the available area, which leaves
    // out the taskbar.
    const QSize size(std::min(1280, area.width()), std::min(800, area.height()));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
  }
}

// Needs the widgets from buildPages. It can be called again for another project, since it
// overwrites the texts and repeats the same hiding and showing; an empty field simply shows as
// blank.
void TForm1::ShowInformation(const ProjectInfo& info)
{
  xx_top_lab_xmmc->setText(QString::fromStdString(info.xx_top_lab_xmmc));
  cxlab_gys->setFullText(QString::fromStdString(info.cxlab_gys));
  cxlab_xmbh->setFullText(QString::fromStdString(info.cxlab_xmbh));
  cxlab_xmmc->setFullText(QString::fromStdString(info.cxlab_xmmc));
  xx_xmbh->setFullText(QString::fromStdString(info.xx_xmbh));
  xx_kbsj->setFullText(QString::fromStdString(info.xx_kbsj));
  xx_zbjg->setFullText(QString::fromStdString(info.xx_zbjg));
  xx_kbdd->setFullText(QString::fromStdString(info.xx_kbdd));
  xx_lab_empty->hide();
  for (QWidget* part : {cxlab_row, dxLayoutGroup8, dxLayoutGroup11})
    part->show();
  // Placed now, in the page's present size, not at the next resize.
  dxLayoutControl1Resize();
}

void TForm1::fitHeaderRow()
{
  // Each text as wide as it is, unless the three together need more than the row has: then
  // the first two are limited and the third takes the rest, and what does not fit is elided.
  const QFontMetrics metrics(cxlab_gys->font());
  // One font serves for measuring because the three labels share one style sheet. The row's full
  // width is passed in, and the function itself takes off the 80 pixels of margins and gaps: a row
  // of 1000 leaves 920 for the texts.
  const HeaderWidths widths =
      FitHeaderWidths({metrics.horizontalAdvance(cxlab_gys->text()), metrics.horizontalAdvance(cxlab_xmbh->text()),
                       metrics.horizontalAdvance(cxlab_xmmc->text())},
                      cxlab_row->width());
  // Fixed widths keep the layout from sharing out the room in its own way. They do not follow
  // later changes, so this has to run again when a text or the row's width changes.
  cxlab_gys->setFixedWidth(widths.gys);
  cxlab_xmbh->setFixedWidth(widths.xmbh);
  cxlab_xmmc->setFixedWidth(widths.xmmc);
}

} // namespace corvane
