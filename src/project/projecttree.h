#pragma once
// The section trees of the main window as a neutral tree: nodes with a text, an image index,
// an expanded flag, children, and as data a handle to the model element they show (a DIRECTORY,
// a PACKAGE or a BD of BDS). A handle shares its project's document, so a node never points at
// freed memory, but it shows the element of the project it was filled from: refill the tree
// when another project is opened. The fills run headless; src/forms shows the tree in a Qt
// item model.
//
// A package is selected when its SFXY is 1. Reading the model follows the binding's rules, and
// the fills raise the model's errors (a SFXY that is not an integer ...) to their callers.

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/project.h"

namespace corvane::project {

// The name of the editing page's section tree, which changes how package nodes resolve.
inline constexpr std::string_view kSectionTreeName = "bjwj_mltree";
// The image of a package node and of a BD node.
inline constexpr int kPackageImage = 4;

using TreeData = std::variant<std::monostate, model::XMLDIRECTORY, model::XMLPACKAGE, model::XMLPROJECT_BDS_BD>;

class ProjectTree;

class TreeNode {
public:
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  std::string text;
  TreeData data;
  int imageIndex = 0;    // nodes the fills give no image show the first one, as the tree control does
  int selectedIndex = 0;
  bool expanded = false;

  TreeNode* parent() const { return parent_; }
  ProjectTree& tree() const { return *tree_; }
  const std::vector<std::unique_ptr<TreeNode>>& children() const { return children_; }
  bool hasChildren() const { return !children_.empty(); }
  // 0 for a top-level node.
  int level() const;

  const model::XMLDIRECTORY* directory() const { return std::get_if<model::XMLDIRECTORY>(&data); }
  const model::XMLPACKAGE* package() const { return std::get_if<model::XMLPACKAGE>(&data); }
  const model::XMLPROJECT_BDS_BD* bidSection() const { return std::get_if<model::XMLPROJECT_BDS_BD>(&data); }

private:
  friend class ProjectTree;
  TreeNode(ProjectTree* tree, TreeNode* parent) : tree_(tree), parent_(parent) {}
  ProjectTree* tree_;
  TreeNode* parent_;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

// A tree with a name and at most one selected node. Nodes live until they are deleted or the
// tree is cleared; pointers to other nodes stay valid meanwhile.
class ProjectTree {
public:
  explicit ProjectTree(std::string name = {}) : name_(std::move(name)) {}
  ProjectTree(const ProjectTree&) = delete;
  ProjectTree& operator=(const ProjectTree&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<std::unique_ptr<TreeNode>>& topNodes() const { return top_; }
  // Appends a node as the last child of `parent` (nullptr: the last top-level node).
  TreeNode* add(TreeNode* parent, std::string text, TreeData data = {});
  // Deletes the node and everything under it (a selected node among them unselects).
  void remove(TreeNode* node);
  void clear();

  TreeNode* selected() const { return selected_; }
  void select(TreeNode* node) { selected_ = node; }

  // Every node in tree order: each node before its children, children in order.
  std::vector<TreeNode*> nodes() const;

private:
  std::string name_;
  std::vector<std::unique_ptr<TreeNode>> top_;
  TreeNode* selected_ = nullptr;
};

// The top-level ancestor of `node` (the node itself at the top level); nullptr for nullptr.
TreeNode* GetRootNode(TreeNode* node);

// The node showing the DIRECTORY whose ID equals `id`: the tree's selected node when it is
// one, otherwise the first such node in tree order; nullptr when there is none.
TreeNode* FindDirectoryNode(const ProjectTree& tree, std::string_view id);

// For a directory node: `directory` is its directory, and in the editing page's tree
// (kSectionTreeName) `package` is emptied. For a package node: `package` is its package, and in
// the editing page's tree `directory` is its parent's directory (empty when the parent shows
// none). True in these two cases; false for any other node (outputs other than those named keep
// their values).
bool GetNodeDirAndPackage(const TreeNode* node, model::XMLPACKAGE& package, model::XMLDIRECTORY& directory);

// Empties all three outputs, then: a directory node gives its directory; a package node its
// package and its parent's directory; a BD node its bid section and its parent's directory.
// True in these three cases, false otherwise.
bool GetNodeDirPackageBD(const TreeNode* node, model::XMLPACKAGE& package, model::XMLDIRECTORY& directory,
                         model::XMLPROJECT_BDS_BD& bidSection);

// Fills the editing page's section tree: clears it; every DIRECTORY, in document order, that
// applies to the whole project (empty SYBDS) or to a selected package (an SYBDS entry whose
// first PACKAGE of that ID is selected) gets a node with its ZLMC without carriage returns and
// line feeds, under the node of the directory its FBH names (at the top level when FBH is empty
// or names no directory shown before it). Under it, when it has at least one CONTENT, one node
// per SYBDS entry and selected package of that ID: "内容" when the project has exactly one
// PACKAGE, else the package's BMC; image kPackageImage. Every node with children is expanded.
void FillDirectoryTree(ProjectTree& tree, const model::XMLPROJECT& project);

// Fills the generation driver's tree of price and non-price parts: clears it and adds the root
// "所有内容" (no data); with no selected package nothing else. A DIRECTORY is shown when its
// SYBDS is empty, or for an SYBDS entry when MBTG is neither "1" nor "2", or is "1" and the
// entry is the ID of a selected package (of any of the packages that carry it), or is "2" and
// the entry is the ID of a BD and the BDBH of a selected package. A shown directory's node (ZLMC without line breaks) goes under the node of
// its FBH (the root when FBH is empty or names no directory shown before it). Under it, when it
// has a CONTENT, per SYBDS entry: with MBTG "1" a node for the first selected package of that
// ID ("内容" with one PACKAGE in the project, else BMC); with MBTG "2", when a selected package's
// BDBH equals the entry, a node for the first BD of that ID (its MC); both with image
// kPackageImage. Then, from the last node to the first, a childless top-level directory node
// whose directory has no CONTENT is deleted, and every other node with children is expanded;
// on the second fill of a run (`fills` is 1 before it) a node with exactly one child is
// expanded only when that child has children. A fill that found a selected package adds 1 to
// `fills` (which the main window sets to 0 when it is created). Two DIRECTORY elements with
// the same ID throw model::ModelError ("Duplicates not allowed") and leave the tree partly
// filled.
void FillContentTree(ProjectTree& tree, const model::XMLPROJECT& project, int& fills);

} // namespace corvane::project
