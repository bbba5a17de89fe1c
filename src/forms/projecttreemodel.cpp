/*
 * Copies a project tree depth first into a Qt item model and stores each node's address in its
 * item, which is how TreeNodeOf gets back to the node. Expansion is a state of the view and not of
 * the model, so the node's flag is kept under a role and applied in a second walk once the view
 * shows the model.
 */
#include "forms/projecttreemodel.h"

#include <cstdint>

namespace corvane {

namespace {

void AddChildren(const std::vector<std::unique_ptr<project::TreeNode>>& nodes, QStandardItem* parent,
                 const QList<QIcon>* images)
{
  for (const auto& node : nodes) {
    auto* item = new QStandardItem(QString::fromStdString(node->text));
    item->setEditable(false);
    item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(node.get())), TreeNodeRole);
    item->setData(node->imageIndex, ImageIndexRole);
    item->setData(node->selectedIndex, SelectedImageIndexRole);
    item->setData(node->expanded, ExpandedRole);
    if (images && node->imageIndex >= 0 && node->imageIndex < images->size())
      item->setIcon(images->at(node->imageIndex));
    // The parent takes ownership of the item, so clearing the model frees the items while the
    // nodes stay with the tree.
    parent->appendRow(item);
    AddChildren(node->children(), item, images);
  }
}

void Expand(const QStandardItemModel& model, QTreeView& view, const QModelIndex& parent)
{
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    view.setExpanded(index, index.data(ExpandedRole).toBool());
    Expand(model, view, index);
  }
}

} // namespace

void FillItemModel(const project::ProjectTree& tree, QStandardItemModel& model, const QList<QIcon>* images)
{
  model.clear();
  AddChildren(tree.topNodes(), model.invisibleRootItem(), images);
}

const project::TreeNode* TreeNodeOf(const QModelIndex& index)
{
  if (!index.isValid())
    return nullptr;
  const QVariant v = index.data(TreeNodeRole);
  if (!v.isValid())
    return nullptr;
  return reinterpret_cast<const project::TreeNode*>(v.value<quintptr>());
}

void ApplyExpansion(const QStandardItemModel& model, QTreeView& view)
{
  Expand(model, view, QModelIndex());
}

} // namespace corvane
