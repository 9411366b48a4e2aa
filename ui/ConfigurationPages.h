// Registers the configuration pages of the tree's node types with the main window.
#pragma once

#include "ui/ParameterDialog.h"

#include <functional>
#include <memory>

class QTreeWidgetItem;

using PageFactory =
    std::function<std::unique_ptr<CParameterDialog>(IMainWindow& main, QTreeWidgetItem* node)>;
using PageRegistrar = std::function<void(int nodeType, PageFactory factory)>;

// Hands the page of every node type (ui/NodeTypes.cpp) to the registrar, once per call.
void RegisterConfigurationPages(const PageRegistrar& registrar);
