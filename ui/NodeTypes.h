// The tree's node types in one table: icon, help anchor, page, and what the tree's commands edit.
#pragma once

#include "model/ModelEdit.h"
#include "ui/MainWindow.h"

#include <memory>

class CParameterDialog;
class QTreeWidgetItem;

// The commands of the context menu and the keys a node offers.
enum NodeCommand : unsigned
{
    NodeNoCommand = 0,
    NodeNew = 1u << 0,   // a folder: a new item in it
    NodePaste = 1u << 1, // a folder: a new item from the clipboard; an item: over it
    NodeCopy = 1u << 2,
    NodeDelete = 1u << 3,
    NodeRename = 1u << 4,
    NodeNewStep = 1u << 5, // an effect or step: a new step after it
};

using PageMaker = std::unique_ptr<CParameterDialog> (*)(IMainWindow& main, QTreeWidgetItem* node);

struct NodeTypeInfo
{
    ENodeType type;
    int icon;               // CPluginTreeCtrlView::Icon
    const char* helpAnchor; // the manual's section
    PageMaker page;         // null: the node shows no page of its own
    bool folder;            // New and Paste make an item of `item` in it
    EditItem item;          // what the commands edit, with `commands` not empty
    unsigned commands;
};

// The entry of a node type; null for a type that is none of the tree's.
const NodeTypeInfo* FindNodeType(int type);
// The manual's anchor of a node type; empty for any other.
const char* NodeHelpAnchor(int type);
