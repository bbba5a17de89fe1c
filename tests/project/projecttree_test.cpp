// The section trees over the sample tender, and recovering the model element behind a node.

#include "project/projecttree.h"

#include <functional>

#include <gtest/gtest.h>

#include "sample.h"

namespace corvane::project {
namespace {

using model::XMLDIRECTORY;
using model::XMLPACKAGE;
using model::XMLPROJECT;
using model::XMLPROJECT_BDS_BD;

// One line per node: indentation by level, the text, what the node shows (D a directory, P a
// package, B a bid section, - nothing) with its image index, and "+" when it is expanded.
std::string Dump(const ProjectTree& tree)
{
  std::string out;
  for (const TreeNode* n : tree.nodes()) {
    // The first match wins, so a node showing a directory is D whatever else it might answer.
    const char kind = n->directory() ? 'D' : n->package() ? 'P' : n->bidSection() ? 'B' : '-';
    // The selected index is printed only when it differs from the image index: P4 means 4 for
    // both, and P4/5 would mean 5 when selected.
    out += std::string(size_t(n->level()) * 2, ' ') + n->text + " " + kind + std::to_string(n->imageIndex) +
           (n->imageIndex != n->selectedIndex ? "/" + std::to_string(n->selectedIndex) : "") +
           (n->expanded ? "+" : "") + "\n";
  }
  return out;
}

using Edit = std::function<void(const XMLPROJECT&)>;

// The IDs are copied into the edit, which runs only when its case does.
Edit Select(std::vector<std::string> ids)
{
  return [ids](const XMLPROJECT& p) { testing::SelectPackages(p, ids); };
}

// The order counts: the second edit sees the project as the first one left it.
Edit Then(Edit first, Edit second)
{
  return [first, second](const XMLPROJECT& p) {
    first(p);
    second(p);
  };
}

// Leaves pkg01 as the single package. The trees then label its part node 内容 in place of the
// package name.
void OnlyOnePackage(const XMLPROJECT& p)
{
  p.PACKAGES().Delete(1);
}

TEST(FillDirectoryTree, ShowsTheSectionsOfTheSelectedPackagesWithAPartNodePerPackage)
{
  struct Case {
    const char* name;
    Edit edit;
    const char* tree;
  };
  // Sections that name packages appear only when one of those is selected, so the first case lacks
  // 投标报价表 and 技术文件. The latter names pkg01 alone and gets one part node even when both packages
  // are selected. In the last case d0202 is moved under d03, which is hidden without a package, so
  // it rises to the top level and 商务文件 is left without children.
  const Case cases[] = {
      {"no package selected; line breaks leave the titles",
       Then(Select({}), [](const XMLPROJECT& p) { testing::Directory(p, "d01").setZLMC("资格\r\n证明\n文件"); }),
       "资格证明文件 D0\n"
       "商务文件 D0+\n"
       "  售后服务承诺 D0\n"
       "清单及客户端文件 D0\n"},
      {"one package of two", Select({"pkg01"}),
       "资格证明文件 D0\n"
       "商务文件 D0+\n"
       "  投标报价表 D0+\n"
       "    彩色多普勒超声诊断仪 P4\n"
       "  售后服务承诺 D0\n"
       "技术文件 D0+\n"
       "  彩色多普勒超声诊断仪 P4\n"
       "清单及客户端文件 D0\n"},
      {"both packages", Select({"pkg01", "pkg02"}),
       "资格证明文件 D0\n"
       "商务文件 D0+\n"
       "  投标报价表 D0+\n"
       "    彩色多普勒超声诊断仪 P4\n"
       "    全自动生化分析仪 P4\n"
       "  售后服务承诺 D0\n"
       "技术文件 D0+\n"
       "  彩色多普勒超声诊断仪 P4\n"
       "清单及客户端文件 D0\n"},
      {"the only package of the project", Then(OnlyOnePackage, Select({"pkg01"})),
       "资格证明文件 D0\n"
       "商务文件 D0+\n"
       "  投标报价表 D0+\n"
       "    内容 P4\n"
       "  售后服务承诺 D0\n"
       "技术文件 D0+\n"
       "  内容 P4\n"
       "清单及客户端文件 D0\n"},
      {"a section without contents gets no part node",
       Then(Select({"pkg01"}), [](const XMLPROJECT& p) { testing::Directory(p, "d03").CONTENTS().Clear(); }),
       "资格证明文件 D0\n"
       "商务文件 D0+\n"
       "  投标报价表 D0+\n"
       "    彩色多普勒超声诊断仪 P4\n"
       "  售后服务承诺 D0\n"
       "技术文件 D0\n"
       "清单及客户端文件 D0\n"},
      {"a parent that is not shown puts the section at the top",
       Then(Select({}), [](const XMLPROJECT& p) { testing::Directory(p, "d0202").setFBH("d03"); }),
       "资格证明文件 D0\n"
       "商务文件 D0\n"
       "售后服务承诺 D0\n"
       "清单及客户端文件 D0\n"},
  };
  testing::SampleFolder sample;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLPROJECT project = sample.LoadProject();
    testing::KeepSectionsThrough(project, "d04"); // later sections have tests of their own
    c.edit(project);
    ProjectTree tree{std::string(kSectionTreeName)};
    // The fill has to clear the tree first, or this node would show up in the dump.
    tree.add(nullptr, "left from before");
    FillDirectoryTree(tree, project);
    EXPECT_EQ(Dump(tree), c.tree);
  }
}

TEST(FillContentTree, ShowsThePartsUnderOneRootAndPrunesEmptySections)
{
  struct Case {
    const char* name;
    Edit edit;
    // Passed by reference as the number of fills so far; it decides whether sections with a single
    // part node open expanded.
    int fillsBefore;
    const char* tree;
    int fillsAfter;
  };
  // Shared by the cases in which a first or a later fill, or a pruned section, must end in the
  // same tree.
  const char* onePackage = "所有内容 -0+\n"
                           "  资格证明文件 D0\n"
                           "  商务文件 D0+\n"
                           "    投标报价表 D0+\n"
                           "      彩色多普勒超声诊断仪 P4\n"
                           "    售后服务承诺 D0\n"
                           "  技术文件 D0+\n"
                           "    彩色多普勒超声诊断仪 P4\n"
                           "  清单及客户端文件 D0\n";
  // The new section has neither contents nor children, so it must vanish and leave the tree as it
  // is without it.
  auto addEmptySection = [](const XMLPROJECT& p) {
    XMLDIRECTORY d = p.DIRECTORIES().Add();
    d.setID("d09");
    d.setZLMC("附录");
    d.setMBTG("0");
  };
  // With no package selected only the bare root remains and the counter stays at 0; in the other
  // cases it goes up by one. The fill that starts at 1 is the exception in expansion: 投标报价表 and
  // 技术文件, each with one part node, stay collapsed, while 商务文件 with its two children opens. From 2
  // on they open again.
  const Case cases[] = {
      {"no package selected", Select({}), 0, "所有内容 -0\n", 0},
      {"one package of two", Select({"pkg01"}), 0, onePackage, 1},
      {"the second fill leaves single leaves collapsed", Select({"pkg01"}), 1,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0\n"
       "      彩色多普勒超声诊断仪 P4\n"
       "    售后服务承诺 D0\n"
       "  技术文件 D0\n"
       "    彩色多普勒超声诊断仪 P4\n"
       "  清单及客户端文件 D0\n",
       2},
      {"later fills expand again", Select({"pkg01"}), 2, onePackage, 3},
      {"both packages", Select({"pkg01", "pkg02"}), 0,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0+\n"
       "      彩色多普勒超声诊断仪 P4\n"
       "      全自动生化分析仪 P4\n"
       "    售后服务承诺 D0\n"
       "  技术文件 D0+\n"
       "    彩色多普勒超声诊断仪 P4\n"
       "  清单及客户端文件 D0\n",
       1},
      {"the only package of the project", Then(OnlyOnePackage, Select({"pkg01"})), 0,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0+\n"
       "      内容 P4\n"
       "    售后服务承诺 D0\n"
       "  技术文件 D0+\n"
       "    内容 P4\n"
       "  清单及客户端文件 D0\n",
       1},
      {"a top-level section without contents or children goes", Then(Select({"pkg01"}), addEmptySection), 0,
       onePackage, 1},
      {"per bid section",
       Then(Select({"pkg01"}),
            [](const XMLPROJECT& p) {
              // With mark 2 the entries of SYBDS are read as bid-section IDs, so d03 gets a part
              // node for bd01 instead of one for a package.
              XMLDIRECTORY d = testing::Directory(p, "d03");
              d.setMBTG("2");
              d.SYBDS().Clear();
              d.SYBDS().Add("bd01");
            }),
       0,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0+\n"
       "      彩色多普勒超声诊断仪 P4\n"
       "    售后服务承诺 D0\n"
       "  技术文件 D0+\n"
       "    医疗设备标段 B4\n"
       "  清单及客户端文件 D0\n",
       1},
      {"per bid section that no selected package belongs to",
       Then(Select({"pkg01"}),
            [](const XMLPROJECT& p) {
              // pkg01 now belongs to bd02, which leaves bd01 without a selected package. d03 ends
              // up without a part node and drops out of the tree altogether.
              p.PACKAGES()[0].setBDBH("bd02");
              XMLDIRECTORY d = testing::Directory(p, "d03");
              d.setMBTG("2");
              d.SYBDS().Clear();
              d.SYBDS().Add("bd01");
            }),
       0,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0+\n"
       "      彩色多普勒超声诊断仪 P4\n"
       "    售后服务承诺 D0\n"
       "  清单及客户端文件 D0\n",
       1},
      {"two packages of one ID, the second selected",
       [](const XMLPROJECT& p) {
         // Both packages answer to pkg01, and the part nodes must show the selected one rather
         // than the first match. The progress counts behave differently: there the first package
         // of an ID decides.
         p.PACKAGES()[1].setID("pkg01");
         p.PACKAGES()[0].setSFXY(0);
         p.PACKAGES()[1].setSFXY(1);
       },
       0,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0+\n"
       "      全自动生化分析仪 P4\n"
       "    售后服务承诺 D0\n"
       "  技术文件 D0+\n"
       "    全自动生化分析仪 P4\n"
       "  清单及客户端文件 D0\n",
       1},
      {"another mark shows the section without parts",
       Then(Select({"pkg01"}),
            [](const XMLPROJECT& p) {
              // With mark 0 the SYBDS entry has no effect: d03 stays although pkg02 is not
              // selected, but it gets no part nodes.
              XMLDIRECTORY d = testing::Directory(p, "d03");
              d.setMBTG("0");
              d.SYBDS().Clear();
              d.SYBDS().Add("pkg02");
            }),
       0,
       "所有内容 -0+\n"
       "  资格证明文件 D0\n"
       "  商务文件 D0+\n"
       "    投标报价表 D0+\n"
       "      彩色多普勒超声诊断仪 P4\n"
       "    售后服务承诺 D0\n"
       "  技术文件 D0\n"
       "  清单及客户端文件 D0\n",
       1},
  };
  testing::SampleFolder sample;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XMLPROJECT project = sample.LoadProject();
    testing::KeepSectionsThrough(project, "d04"); // later sections have tests of their own
    c.edit(project);
    ProjectTree tree("tvContent");
    int fills = c.fillsBefore;
    FillContentTree(tree, project, fills);
    EXPECT_EQ(Dump(tree), c.tree);
    EXPECT_EQ(fills, c.fillsAfter);
  }
}

TEST(FillContentTree, TwoSectionsWithOneIdFail)
{
  testing::SampleFolder sample;
  XMLPROJECT project = sample.LoadProject();
  // The selection is needed because without one the tree holds nothing but its root.
  testing::SelectPackages(project, {"pkg01"});
  // An ID must identify one section; the fill throws instead of choosing between the two.
  testing::Directory(project, "d03").setID("d01");
  ProjectTree tree("tvContent");
  int fills = 0;
  EXPECT_THROW(FillContentTree(tree, project, fills), model::ModelError);
}

// A small tree: directory d01 with a package node and a bid-section node beneath it, and a
// root without data.
struct NodeFixture {
  explicit NodeFixture(const char* name) : tree(name)
  {
    project = sample.LoadProject();
    d01 = testing::Directory(project, "d01");
    d02 = testing::Directory(project, "d02");
    pkg01 = project.PACKAGES()[0];
    pkg02 = project.PACKAGES()[1];
    bd01 = project.BDS()[0];
    directory = tree.add(nullptr, "资格证明文件", d01);
    package = tree.add(directory, "彩色多普勒超声诊断仪", pkg01);
    bidSection = tree.add(directory, "医疗设备标段", bd01);
    none = tree.add(nullptr, "所有内容");
  }
  // Members are destroyed in reverse order, so the tree goes before the project its nodes show,
  // and the sample folder goes last.
  testing::SampleFolder sample;
  XMLPROJECT project;
  XMLDIRECTORY d01, d02;
  XMLPACKAGE pkg01, pkg02;
  XMLPROJECT_BDS_BD bd01;
  ProjectTree tree;
  // These point at nodes held by the tree and are valid only while it keeps them.
  TreeNode *directory, *package, *bidSection, *none;
};

TEST(GetNodeDirAndPackage, TheSectionTreeTakesTheDirectoryOfAPackageFromItsParent)
{
  struct Case {
    const char* name;
    const char* treeName;
    // A pointer to member, because each case builds its own fixture and the nodes do not exist yet
    // when the table is written.
    TreeNode* NodeFixture::*node;
    bool result;
    const char* package;   // ID after the call ("" emptied); both start as pkg02 and d02
    const char* directory;
  };
  // In the section tree a directory node empties the package, and a package node fetches its
  // directory from the parent. In other trees the argument that the node does not supply keeps its
  // old value, as pkg02 and d02 show. A false result leaves both arguments untouched.
  const Case cases[] = {
      {"directory, section tree", "bjwj_mltree", &NodeFixture::directory, true, "", "d01"},
      {"directory, other tree", "tvContent", &NodeFixture::directory, true, "pkg02", "d01"},
      {"package, section tree", "bjwj_mltree", &NodeFixture::package, true, "pkg01", "d01"},
      {"package, other tree", "tvContent", &NodeFixture::package, true, "pkg01", "d02"},
      {"bid section", "bjwj_mltree", &NodeFixture::bidSection, false, "pkg02", "d02"},
      {"no data", "bjwj_mltree", &NodeFixture::none, false, "pkg02", "d02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeFixture f(c.treeName);
    // Both start out set, so that an emptied argument can be told from an untouched one.
    XMLPACKAGE package = f.pkg02;
    XMLDIRECTORY directory = f.d02;
    EXPECT_EQ(GetNodeDirAndPackage(f.*c.node, package, directory), c.result);
    EXPECT_EQ(package ? package.ID() : "", c.package);
    EXPECT_EQ(directory ? directory.ID() : "", c.directory);
  }
}

// Unlike GetNodeDirAndPackage, this one gives the parent's directory in tvContent too, and it
// resets the arguments the node does not supply. Even a false result empties all three, so callers
// cannot rely on old values surviving.
TEST(GetNodeDirPackageBD, GivesTheElementAndItsParentsDirectory)
{
  struct Case {
    TreeNode* NodeFixture::*node;
    bool result;
    const char* package;
    const char* directory;
    const char* bidSection;
  };
  const Case cases[] = {
      {&NodeFixture::directory, true, "", "d01", ""},
      {&NodeFixture::package, true, "pkg01", "d01", ""},
      {&NodeFixture::bidSection, true, "", "d01", "bd01"},
      {&NodeFixture::none, false, "", "", ""},
  };
  // One fixture serves all cases because the tree name does not vary here.
  NodeFixture f("tvContent");
  for (const Case& c : cases) {
    SCOPED_TRACE((f.*c.node)->text);
    XMLPACKAGE package = f.pkg02;
    XMLDIRECTORY directory = f.d02;
    XMLPROJECT_BDS_BD bidSection = f.bd01;
    EXPECT_EQ(GetNodeDirPackageBD(f.*c.node, package, directory, bidSection), c.result);
    EXPECT_EQ(package ? package.ID() : "", c.package);
    EXPECT_EQ(directory ? directory.ID() : "", c.directory);
    EXPECT_EQ(bidSection ? bidSection.ID() : "", c.bidSection);
  }
}

TEST(TreeHelpers, RootNodeAndDirectoryLookupPreferTheSelection)
{
  NodeFixture f("bjwj_mltree");
  // A node without a parent is its own root, and null is answered with null.
  EXPECT_EQ(GetRootNode(f.package), f.directory);
  EXPECT_EQ(GetRootNode(f.directory), f.directory);
  EXPECT_EQ(GetRootNode(nullptr), nullptr);

  TreeNode* again = f.tree.add(f.none, "资格证明文件", f.d01); // a second node showing d01
  // With nothing selected the first node showing d01 is found, not the one just added.
  EXPECT_EQ(FindDirectoryNode(f.tree, "d01"), f.directory);
  f.tree.select(again);
  EXPECT_EQ(FindDirectoryNode(f.tree, "d01"), again);
  // The selected node shows a package and not d01 itself, so the search falls back to the first
  // match.
  f.tree.select(f.package);
  EXPECT_EQ(FindDirectoryNode(f.tree, "d01"), f.directory);
  EXPECT_EQ(FindDirectoryNode(f.tree, "d02"), nullptr);

  f.tree.select(f.package);
  // Removing the directory node takes the package node beneath it along, and the selection with
  // it. The fixture's pointers to the removed nodes must not be used after this; the lookup then
  // finds the remaining node for d01.
  f.tree.remove(f.directory);
  EXPECT_EQ(f.tree.selected(), nullptr);
  EXPECT_EQ(FindDirectoryNode(f.tree, "d01"), again);
}

} // namespace
} // namespace corvane::project
