/*
 * Keeps a tree of owned nodes and fills it in two ways from a project's directories and packages.
 * Children are held by unique_ptr, while parent, tree and selection are plain pointers, so nodes
 * are deleted through ProjectTree, which drops an affected selection first. Both fills look up a
 * directory's parent among the nodes added so far, so a parent has to come earlier in the document
 * than its children. The data stored in a node is what the lookup functions later turn back into a
 * directory, package or bid section.
 */
#include "project/projecttree.h"

#include <algorithm>
#include <map>
#include <optional>

namespace corvane::project {

namespace {

using model::XMLDIRECTORY;
using model::XMLPACKAGE;
using model::XMLPROJECT;
using model::XMLPROJECT_BDS_BD;

std::string WithoutLineBreaks(std::string text)
{
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
  return text;
}

// A node is pushed before its children; FillContentTree walks the result backwards and relies on
// that to meet children before their parent.
void Collect(const std::vector<std::unique_ptr<TreeNode>>& level, std::vector<TreeNode*>& out)
{
  for (const auto& n : level) {
    out.push_back(n.get());
    Collect(n->children(), out);
  }
}

// A node counts as its own ancestor, so remove also catches the case where the deleted node itself
// is the selected one.
bool Contains(const TreeNode* ancestor, const TreeNode* node)
{
  for (; node; node = node->parent())
    if (node == ancestor)
      return true;
  return false;
}

std::optional<XMLPACKAGE> FirstPackage(const XMLPROJECT& project, const std::string& id)
{
  for (XMLPACKAGE p : project.PACKAGES())
    if (p.ID() == id)
      return p;
  return std::nullopt;
}

bool IsSelectedPackageId(const XMLPROJECT& project, const std::string& id)
{
  // Only the first package of the ID decides. If ID 7 is carried by an unselected package and then
  // by a selected one, this gives false, while IsIdOfASelectedPackage gives true.
  std::optional<XMLPACKAGE> p = FirstPackage(project, id);
  return p && p->SFXY() == 1;
}

// Whether any selected package carries the ID: a project may list one ID under several
// packages, and the section is the selected one's as much as the first one's.
bool IsIdOfASelectedPackage(const XMLPROJECT& project, const std::string& id)
{
  for (XMLPACKAGE p : project.PACKAGES())
    if (p.ID() == id && p.SFXY() == 1)
      return true;
  return false;
}

bool AnySelected(const XMLPROJECT& project)
{
  for (XMLPACKAGE p : project.PACKAGES())
    if (p.SFXY() == 1)
      return true;
  return false;
}

std::string PackageText(const XMLPROJECT& project, const XMLPACKAGE& package)
{
  // The count takes in unselected packages too: with two packages of which one is selected, the
  // text is still the BMC.
  return project.PACKAGES().Count() == 1 ? std::string("内容") : package.BMC();
}

TreeNode* AddPartNode(ProjectTree& tree, TreeNode* parent, std::string text, TreeData data)
{
  TreeNode* node = tree.add(parent, std::move(text), std::move(data));
  node->imageIndex = kPackageImage;
  node->selectedIndex = kPackageImage;
  return node;
}

} // namespace

int TreeNode::level() const
{
  int level = 0;
  for (const TreeNode* p = parent_; p; p = p->parent_)
    ++level;
  return level;
}

TreeNode* ProjectTree::add(TreeNode* parent, std::string text, TreeData data)
{
  // The constructor is private and open only to ProjectTree as a friend, so std::make_unique could
  // not call it.
  std::unique_ptr<TreeNode> node(new TreeNode(this, parent));
  node->text = std::move(text);
  node->data = std::move(data);
  // The address stays good after the move, because a growing vector moves the unique_ptr and not
  // the node it owns.
  TreeNode* raw = node.get();
  (parent ? parent->children_ : top_).push_back(std::move(node));
  return raw;
}

void ProjectTree::remove(TreeNode* node)
{
  if (!node || &node->tree() != this)
    return;
  // The selection is tested before the erase, while the parent links it climbs still exist.
  if (Contains(node, selected_))
    selected_ = nullptr;
  auto& siblings = node->parent() ? node->parent()->children_ : top_;
  // Erasing the owner destroys the whole subtree, so pointers to the node or to its descendants
  // dangle afterwards.
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](const auto& n) { return n.get() == node; }),
                 siblings.end());
}

void ProjectTree::clear()
{
  selected_ = nullptr;
  top_.clear();
}

std::vector<TreeNode*> ProjectTree::nodes() const
{
  // The result is a snapshot: nodes added later are missing from it, and pointers to removed ones
  // are dead.
  std::vector<TreeNode*> out;
  Collect(top_, out);
  return out;
}

TreeNode* GetRootNode(TreeNode* node)
{
  while (node && node->parent())
    node = node->parent();
  return node;
}

TreeNode* FindDirectoryNode(const ProjectTree& tree, std::string_view id)
{
  // The selected node wins when several nodes share the ID. During a fill nothing is selected,
  // since clear has reset it, so there the first match in tree order is taken.
  if (const TreeNode* s = tree.selected(); s && s->directory() && s->directory()->ID() == id)
    return tree.selected();
  for (TreeNode* n : tree.nodes())
    if (n->directory() && n->directory()->ID() == id)
      return n;
  return nullptr;
}

bool GetNodeDirAndPackage(const TreeNode* node, XMLPACKAGE& package, XMLDIRECTORY& directory)
{
  if (!node)
    return false;
  const bool sectionTree = node->tree().name() == kSectionTreeName;
  if (const XMLDIRECTORY* d = node->directory()) {
    directory = *d;
    if (sectionTree)
      package = XMLPACKAGE();
    return true;
  }
  if (const XMLPACKAGE* p = node->package()) {
    package = *p;
    if (sectionTree) {
      const XMLDIRECTORY* parent = node->parent() ? node->parent()->directory() : nullptr;
      directory = parent ? *parent : XMLDIRECTORY();
    }
    return true;
  }
  return false;
}

bool GetNodeDirPackageBD(const TreeNode* node, XMLPACKAGE& package, XMLDIRECTORY& directory,
                         XMLPROJECT_BDS_BD& bidSection)
{
  package = XMLPACKAGE();
  // The outputs are emptied before the null test, so a caller that gets false sees no leftovers
  // from an earlier call.
  directory = XMLDIRECTORY();
  bidSection = XMLPROJECT_BDS_BD();
  if (!node)
    return false;
  auto parentDirectory = [&] {
    const XMLDIRECTORY* d = node->parent() ? node->parent()->directory() : nullptr;
    return d ? *d : XMLDIRECTORY();
  };
  if (const XMLDIRECTORY* d = node->directory()) {
    directory = *d;
    return true;
  }
  if (const XMLPACKAGE* p = node->package()) {
    package = *p;
    directory = parentDirectory();
    return true;
  }
  if (const XMLPROJECT_BDS_BD* b = node->bidSection()) {
    bidSection = *b;
    directory = parentDirectory();
    return true;
  }
  return false;
}

void FillDirectoryTree(ProjectTree& tree, const XMLPROJECT& project)
{
  tree.clear();
  for (XMLDIRECTORY directory : project.DIRECTORIES()) {
    model::XMLSYBDS packages = directory.SYBDS();
    bool shown = packages.Count() == 0;
    for (int i = 0; !shown && i < packages.Count(); ++i)
      shown = IsSelectedPackageId(project, packages[i]);
    if (!shown)
      continue;
    const std::string fbh = directory.FBH();
    // A directory whose parent was not shown is not hidden with it; the lookup finds nothing and
    // the node goes to the top level.
    TreeNode* parent = fbh.empty() ? nullptr : FindDirectoryNode(tree, fbh);
    TreeNode* node = tree.add(parent, WithoutLineBreaks(directory.ZLMC()), directory);
    if (directory.CONTENTS().Count() == 0)
      continue;
    for (int i = 0; i < packages.Count(); ++i) {
      const std::string id = packages[i];
      // There is no break here, so two selected packages with the same ID both get a node, whereas
      // FillContentTree stops at the first.
      for (XMLPACKAGE package : project.PACKAGES())
        if (package.ID() == id && package.SFXY() == 1)
          AddPartNode(tree, node, PackageText(project, package), package);
    }
  }
  // Expansion waits until the end because a later directory can still hang itself under an earlier
  // node.
  for (TreeNode* n : tree.nodes())
    if (n->hasChildren())
      n->expanded = true;
}

void FillContentTree(ProjectTree& tree, const XMLPROJECT& project, int& fills)
{
  tree.clear();
  std::map<std::string, TreeNode*> byId;
  // The root is added before the selection check, so the tree is never empty. The early return
  // leaves `fills` as it was, and the next fill still counts as the first.
  TreeNode* root = tree.add(nullptr, "所有内容");
  if (!AnySelected(project))
    return;

  auto isBidSectionOfSelected = [&](const std::string& entry) {
    bool isBd = false;
    for (XMLPROJECT_BDS_BD bd : project.BDS())
      if (bd.ID() == entry) {
        isBd = true;
        break;
      }
    if (!isBd)
      return false;
    for (XMLPACKAGE p : project.PACKAGES())
      if (p.SFXY() == 1 && p.BDBH() == entry)
        return true;
    return false;
  };

  for (XMLDIRECTORY directory : project.DIRECTORIES()) {
    model::XMLSYBDS packages = directory.SYBDS();
    const std::string mbtg = directory.MBTG();
    bool shown = packages.Count() == 0;
    for (int i = 0; !shown && i < packages.Count(); ++i) {
      const std::string entry = packages[i];
      // Each MBTG value gives the entries another meaning: package IDs for "1", bid section IDs
      // for "2". With other values the first entry is enough to show the directory, but no part
      // nodes are added for it below.
      if (mbtg == "1")
        shown = IsIdOfASelectedPackage(project, entry);
      else if (mbtg == "2")
        shown = isBidSectionOfSelected(entry);
      else
        shown = true;
    }
    if (!shown)
      continue;

    const std::string fbh = directory.FBH();
    TreeNode* parent = root;
    if (!fbh.empty()) {
      if (auto it = byId.find(fbh); it != byId.end())
        parent = it->second;
      else if (TreeNode* found = FindDirectoryNode(tree, fbh))
        parent = found;
    }
    TreeNode* node = tree.add(parent, WithoutLineBreaks(directory.ZLMC()), directory);
    // The node is already in the tree when a repeated ID throws. Hidden directories do not get
    // this far, so an ID repeated on one of them raises nothing.
    if (!byId.emplace(directory.ID(), node).second)
      throw model::ModelError("Duplicates not allowed");

    if (directory.CONTENTS().Count() == 0)
      continue;
    for (int i = 0; i < packages.Count(); ++i) {
      const std::string entry = packages[i];
      if (mbtg == "1") {
        for (XMLPACKAGE package : project.PACKAGES())
          if (package.ID() == entry && package.SFXY() == 1) {
            AddPartNode(tree, node, PackageText(project, package), package);
            break;
          }
      } else if (mbtg == "2") {
        // The check runs over packages but the node is made per bid section, so two selected
        // packages with BDBH 5 give one node for entry 5.
        bool forSelected = false;
        for (XMLPACKAGE package : project.PACKAGES())
          if (package.SFXY() == 1 && package.BDBH() == entry) {
            forSelected = true;
            break;
          }
        if (!forSelected)
          continue;
        for (XMLPROJECT_BDS_BD bd : project.BDS())
          if (bd.ID() == entry) {
            AddPartNode(tree, node, bd.MC(), bd);
            break;
          }
      }
    }
  }

  const bool secondFill = fills == 1;
  // Going backwards over a snapshot is what makes the deletions work: only childless nodes are
  // removed, so no pointer still to be visited dies. The root comes last and sees which children
  // are left.
  std::vector<TreeNode*> all = tree.nodes();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    TreeNode* n = *it;
    // Level 1 is directly under the root. Directories without content that sit deeper stay in the
    // tree.
    if (n->level() == 1 && !n->hasChildren()) {
      XMLPACKAGE package;
      XMLDIRECTORY directory;
      const bool found = GetNodeDirAndPackage(n, package, directory) && directory;
      if (!found || directory.CONTENTS().Count() == 0) {
        tree.remove(n);
        continue;
      }
    }
    if (!n->hasChildren())
      continue;
    // On the second fill, a directory with a single package leaf stays collapsed, while a node
    // whose only child has children of its own is opened.
    if (secondFill && n->children().size() == 1)
      n->expanded = n->children().front()->hasChildren();
    else
      n->expanded = true;
  }
  ++fills;
}

} // namespace corvane::project
