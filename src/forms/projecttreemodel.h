#pragma once
// Shows a section tree filled by the project routines (project/projecttree.h) in a Qt item
// model: one QStandardItem per node, in the same order, with the node's text. The view's
// handlers find the node, and through it the model element, again with TreeNodeOf.

#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QStandardItemModel>
#include <QTreeView>

#include "project/projecttree.h"

namespace corvane {

enum ProjectTreeRole {
  TreeNodeRole = Qt::UserRole + 1, // the project::TreeNode shown, as quintptr
  ImageIndexRole,                  // int
  SelectedImageIndexRole,          // int
  ExpandedRole,                    // bool
};

// Replaces the content of `model` with the tree's nodes. The items are not editable. When
// `images` is given, each item's decoration is the image at its node's image index (none when
// the index lies outside the list). The tree must outlive the model's content: the items point
// at its nodes, which are not owned.
void FillItemModel(const project::ProjectTree& tree, QStandardItemModel& model,
                   const QList<QIcon>* images = nullptr);

// The node behind an index of a model filled by FillItemModel; nullptr for an invalid index or
// an item that carries none.
const project::TreeNode* TreeNodeOf(const QModelIndex& index);

// Expands in `view` (which shows `model`) every row whose node is expanded and collapses the
// others.
void ApplyExpansion(const QStandardItemModel& model, QTreeView& view);

} // namespace corvane
