/*
 * Checks that a ProjectTree copied into a QStandardItemModel by FillItemModel keeps its shape,
 * texts, images and expansion state. One test builds a small tree over parsed project elements,
 * fills the item model and compares each item with its node. It then goes back from an item to the
 * node and the model elements behind it, and lets ApplyExpansion pass the stored expansion on to a
 * real view.
 */
#include "forms/projecttreemodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPixmap>

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr const char* kProject = R"(<PROJECT><PACKAGES><PACKAGE><ID>p1</ID><BMC>一包</BMC></PACKAGE></PACKAGES>
<DIRECTORIES><DIRECTORY><ID>d1</ID><ZLMC>商务文件</ZLMC></DIRECTORY>
<DIRECTORY><ID>d2</ID><ZLMC>报价表</ZLMC></DIRECTORY></DIRECTORIES></PROJECT>)";

// Pixmaps and views need a QApplication, so one is made on first use unless the process already
// has one. argc and argv are static because Qt keeps referring to them for as long as the
// application object lives, and it is not deleted here.
QApplication& App()
{
  static int argc = 1;
  static char name[] = "forms_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app)
    app = new QApplication(argc, argv);
  return *app;
}

TEST(ProjectTreeModel, ShowsEveryNodeWithItsImageAndExpansionAndLeadsBackToIt)
{
  App();
  auto project = model::ParseRoot<model::XMLPROJECT>(kProject);
  project::ProjectTree tree{"bjwj_mltree"};
  project::TreeNode* business = tree.add(nullptr, "商务文件", project.DIRECTORIES()[0]);
  project::TreeNode* prices = tree.add(business, "报价表", project.DIRECTORIES()[1]);
  project::TreeNode* part = tree.add(prices, "一包", project.PACKAGES()[0]);
  part->imageIndex = part->selectedIndex = project::kPackageImage;
  business->expanded = true;
  project::TreeNode* other = tree.add(nullptr, "其他");

  QList<QIcon> images;
  // Five images, because the package node uses index 4. Each has its own red value, 0 to 160 in
  // steps of 40, so one pixel is enough to tell which icon an item got.
  for (int i = 0; i < 5; ++i) {
    QPixmap pixmap(8, 8);
    pixmap.fill(QColor(i * 40, 0, 0));
    images.append(QIcon(pixmap));
  }
  QStandardItemModel itemModel;
  // A leftover row: the row count of 2 further down holds only if FillItemModel clears the model
  // first.
  itemModel.appendRow(new QStandardItem("left from before"));
  QAbstractItemModelTester tester(&itemModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
  FillItemModel(tree, itemModel, &images);

  ASSERT_EQ(itemModel.rowCount(), 2);
  const QModelIndex top = itemModel.index(0, 0);
  const QModelIndex mid = itemModel.index(0, 0, top);
  const QModelIndex leaf = itemModel.index(0, 0, mid);
  struct Case {
    QModelIndex index;
    const project::TreeNode* node;
    const char* text;
    int image;
    bool expanded;
  };
  const Case cases[] = {
      {top, business, "商务文件", 0, true},
      {mid, prices, "报价表", 0, false},
      {leaf, part, "一包", 4, false},
      {itemModel.index(1, 0), other, "其他", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TreeNodeOf(c.index), c.node);
    EXPECT_EQ(c.index.data().toString().toStdString(), c.text);
    EXPECT_EQ(c.index.data(ImageIndexRole).toInt(), c.image);
    EXPECT_EQ(c.index.data(ExpandedRole).toBool(), c.expanded);
    EXPECT_FALSE(itemModel.itemFromIndex(c.index)->isEditable());
    EXPECT_EQ(itemModel.itemFromIndex(c.index)->icon().pixmap(8, 8).toImage().pixelColor(0, 0),
              images[c.image].pixmap(8, 8).toImage().pixelColor(0, 0));
  }
  EXPECT_EQ(itemModel.rowCount(leaf), 0);
  EXPECT_EQ(TreeNodeOf(QModelIndex()), nullptr);

  // The node found from an item resolves to its model elements as the tree's own node does.
  model::XMLPACKAGE package;
  model::XMLDIRECTORY directory;
  // The leaf is a package node, so its directory has to come from the node above it: d2, not the
  // top node's d1.
  ASSERT_TRUE(project::GetNodeDirAndPackage(TreeNodeOf(leaf), package, directory));
  EXPECT_EQ(package.ID(), "p1");
  EXPECT_EQ(directory.ID(), "d2");

  QTreeView view;
  view.setModel(&itemModel);
  // Expanded by hand against the tree's own state, to show that ApplyExpansion also collapses
  // nodes and does not merely open them.
  view.setExpanded(mid, true);
  ApplyExpansion(itemModel, view);
  EXPECT_TRUE(view.isExpanded(top));
  EXPECT_FALSE(view.isExpanded(mid));
}

} // namespace
} // namespace corvane
