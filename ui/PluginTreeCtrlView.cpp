/*
 * Builds and maintains the plugin window's navigation tree, whose nodes each carry a type and a
 * number packed by MakeNodeData into their user-role data; making a node current asks the main
 * window to show that node's parameter page. InitTreeCtrlView creates the fixed top-level nodes,
 * and UpdateAll, UpdateAddressing, UpdateMembers and UpdateEmergencyLamps rebuild the model-driven
 * parts (groups, devices, members, scenes, effects with their steps, emergency lamps) from
 * CEtsDbManagement. The shared m_building flag suppresses page loading while nodes are added or
 * removed; each rebuild saves and restores it, so nested rebuilds keep the outer value. Copy,
 * paste, delete, rename, new and help come from the context menu or from keys, pass through
 * OnCommand, check the node type's command flags, call the model and then patch the affected nodes
 * instead of rebuilding the whole tree.
 */
#include "ui/PluginTreeCtrlView.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/DlgEditName.h"
#include "ui/NodeTypes.h"
#include "ui/TreeIcons.h"
#include "ui/WaitCursor.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

namespace {

// Role under which each node stores the value MakeNodeData builds from its type and number;
// ItemData reads it back, and AddNode sorts siblings by it.
constexpr int kRole = Qt::UserRole;

} // namespace

CPluginTreeCtrlView::CPluginTreeCtrlView(IMainWindow& main, QWidget* parent)
    : QTreeWidget(parent), m_main(main), m_model(*main.GetModel())
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    // Labels are never edited in place; renaming goes through OnCommandRename and its name dialog.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShadow(QFrame::Sunken);
    setStyleSheet(QStringLiteral("QTreeView::item { height: 18px; }"));
    // A label wider than the tree is never cut: the column grows to it and the tree scrolls across.
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column is refitted whenever the shown rows or their texts change: on expand, collapse,
    // row insertion and data change here, and on resize in resizeEvent.
    for (auto signal : {&QTreeWidget::itemExpanded, &QTreeWidget::itemCollapsed})
        connect(this, signal, this, &CPluginTreeCtrlView::FitColumn);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &CPluginTreeCtrlView::FitColumn);
    connect(model(), &QAbstractItemModel::dataChanged, this, &CPluginTreeCtrlView::FitColumn);
    // A new current node shows its page, except while m_building is set, so that a rebuild adding
    // and removing nodes does not load pages for passing selections. Focus is set back to the tree
    // afterwards so keys keep reaching keyPressEvent.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        if (!m_building && now) {
            m_main.ShowParameterDialog();
            setFocus();
        }
    });
}

void CPluginTreeCtrlView::FitColumn()
{
    // Never narrower than the viewport, so rows fill the view, and wider when a shown label needs
    // it, which the horizontal scroll bar then covers; for example, a 200-pixel viewport and
    // labels needing 260 give a width of 260.
    setColumnWidth(0, std::max(viewport()->width(), sizeHintForColumn(0)));
}

int CPluginTreeCtrlView::WidestLabel()
{
    // sizeHintForColumn only measures rows that are shown, so every node is expanded for the
    // measurement; the nodes that had children and were closed are recorded first and closed again
    // afterwards.
    std::vector<QTreeWidgetItem*> closed;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        if ((*it)->childCount() > 0 && !(*it)->isExpanded())
            closed.push_back(*it);
    expandAll();
    const int widest = sizeHintForColumn(0);
    for (QTreeWidgetItem* item : closed)
        item->setExpanded(false);
    return widest;
}

void CPluginTreeCtrlView::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first, so FitColumn sees the new viewport width.
    QTreeWidget::resizeEvent(event);
    FitColumn();
}

unsigned CPluginTreeCtrlView::ItemData(const QTreeWidgetItem* item)
{
    // A null item gives 0, which sorts before any node data in AddNode.
    return item ? item->data(0, kRole).toUInt() : 0;
}

QString CPluginTreeCtrlView::Text(int number, const char* fallback) const
{
    return QString::fromStdString(m_model.GetParameterText(number, fallback));
}

QString CPluginTreeCtrlView::Numbered(int number, const std::string& name) const
{
    // For example, 5 and "Hall" give "[5] Hall"; LabelName and SetLabelName rely on the "] "
    // separator.
    return QStringLiteral("[%1] %2").arg(number).arg(QString::fromStdString(name));
}

QIcon CPluginTreeCtrlView::NodeIcon(int icon)
{
    // One icon per icon id, drawn by DrawTreeIcon on first use and then shared by all nodes and
    // all later rebuilds for the rest of the program.
    static QMap<int, QIcon> icons;
    auto it = icons.find(icon);
    if (it == icons.end())
        it = icons.insert(icon, QIcon(DrawTreeIcon(icon)));
    return *it;
}

QTreeWidgetItem* CPluginTreeCtrlView::AddNode(QTreeWidgetItem* parent, const QString& text, int type,
                                              int number)
{
    TRACE_MSG(TRACE_INFO, "Type = %d, Nr = %d '%s'", type, number, text.toUtf8().constData());
    // The packed type and number decide the node's place among its siblings and are what NodeType
    // and NodeNumber read back.
    const unsigned data = MakeNodeData(type, number);
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kRole, data);
    if (const NodeTypeInfo* info = FindNodeType(type))
        item->setIcon(0, NodeIcon(info->icon));
    // Siblings stay sorted by type and number, whatever the order of creation.
    const int count = parent ? parent->childCount() : topLevelItemCount();
    // The node goes after the last sibling whose data is not greater, so equal data keeps creation
    // order; for example, siblings with data 3, 5 and 9 and a new 5 give at = 2, between the old 5
    // and the 9.
    int at = 0;
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* sibling = parent ? parent->child(i) : topLevelItem(i);
        if (ItemData(sibling) <= data)
            at = i + 1;
    }
    if (parent)
        parent->insertChild(at, item);
    else
        insertTopLevelItem(at, item);
    return item;
}

void CPluginTreeCtrlView::DeleteAllChildren(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // takeChildren detaches every child before deletion, so the loop does not walk a list that
    // shrinks under it; the node itself stays.
    for (QTreeWidgetItem* child : node->takeChildren())
        delete child;
}

QTreeWidgetItem* CPluginTreeCtrlView::FindNode(int type, int number) const
{
    QTreeWidgetItemIterator it(const_cast<CPluginTreeCtrlView*>(this));
    // Pre-order walk over the whole tree; a negative number matches any node of the type, so the
    // first one in tree order is returned.
    for (; *it; ++it)
        if (NodeType(*it) == type && (number < 0 || NodeNumber(*it) == number))
            return *it;
    return nullptr;
}

void CPluginTreeCtrlView::Select(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Only the direct parent is expanded; a node deeper down stays hidden if a higher ancestor is
    // closed.
    if (item->parent())
        item->parent()->setExpanded(true);
    scrollToItem(item);
    // Emits currentItemChanged, which shows the node's page unless m_building is set.
    setCurrentItem(item);
}

void CPluginTreeCtrlView::InitTreeCtrlView()
{
    TRACE_ENTRY();
    // Set for the whole build so that the many node insertions do not show pages; cleared before
    // the final setCurrentItem so that the root's page is shown.
    m_building = true;
    clear();
    const QString lamps = QString::fromStdString(m_model.GetLabel(LabelEmergencyLamps));
    // Built once per build and used by every group node's emergency child and by
    // UpdateEmergencyLamps.
    m_centralEmergencyLabel = lamps + ' ' + QString::fromStdString(m_model.GetLabel(LabelCentrallySupplied));
    m_individualEmergencyLabel =
        lamps + ' ' + QString::fromStdString(m_model.GetLabel(LabelIndividuallySupplied));
    auto label = [this](ELabel l) {
        return QString::fromStdString(m_model.GetLabel(l));
    };
    const QString modifier = Text(892, "Ctrl"), del = Text(893, "Del");
    // The shortcut follows a tab, which QMenu shows right-aligned; with the default texts this
    // gives "Copy\tCtrl+C".
    m_textNew = Text(883, "New") + '\t' + modifier + QStringLiteral("+N");
    m_textPaste = Text(884, "Paste") + '\t' + modifier + QStringLiteral("+V");
    m_textCopy = Text(885, "Copy") + '\t' + modifier + QStringLiteral("+C");
    m_textDelete = Text(886, "Delete") + '\t' + del;
    m_textRename = Text(887, "Rename") + QStringLiteral("\tF2");

    // m_root, m_addressing, m_scenes and m_effects are kept because the later updates rebuild
    // below these nodes.
    m_root = AddNode(nullptr, label(LabelGeneral), NodeGeneral, 0);
    AddNode(m_root, Text(712, "DALI communication"), NodeDaliCommunication, 0);
    AddNode(m_root, Text(713, "DALI error messages"), NodeDaliErrors, 0);
    AddNode(m_root, Text(714, "DALI status messages"), NodeDaliStatus, 0);
    AddNode(m_root, Text(717, "DALI standby shutdown"), NodeDaliStandby, 0);
    AddNode(nullptr, label(LabelManualControl), NodeManualControl, 0);
    m_addressing = AddNode(nullptr, label(LabelAddressing), NodeAddressing, 0);
    m_scenes = AddNode(nullptr, label(LabelScenes), NodeScenesFolder, 0);
    m_effects = AddNode(nullptr, label(LabelEffects), NodeEffectsFolder, 0);
    AddNode(nullptr, label(LabelExportImport), NodeExportImport, 0);
    // Mode 0 has no commissioning node; UpdateAddressing adds or removes it when the mode changes
    // later.
    if (m_model.GetAddressingMode() != 0)
        AddNode(nullptr, label(LabelCommissioning), NodeCommissioning, 0);
    AddNode(nullptr, label(LabelTest), NodeTest, 0);
    UpdateAll();
    m_root->setExpanded(true);
    m_building = false;
    // Runs after m_building is cleared, so the general page is the first page shown.
    setCurrentItem(m_root);
}

void CPluginTreeCtrlView::UpdateAll()
{
    // The caller's value is restored at the end, so a rebuild started inside another rebuild keeps
    // pages suppressed until the outer one ends.
    const bool building = m_building;
    m_building = true;
    UpdateAddressing();
    DeleteAllChildren(m_scenes);
    // Scene and effect numbers 1 to 16 are probed; only those the model reports as existing get a
    // node.
    for (int s = 1; s <= 16; ++s)
        if (m_model.SceneExists(s))
            AddNodeScene(s);
    DeleteAllChildren(m_effects);
    for (int e = 1; e <= 16; ++e)
        if (m_model.EffectExists(e))
            AddNodeEffect(e);
    // With no node given, the emergency folder is updated and then every group and device node in
    // turn.
    UpdateEmergencyLamps(nullptr);
    m_building = building;
}

void CPluginTreeCtrlView::UpdateAddressing()
{
    const bool building = m_building;
    m_building = true;
    // Removes both folders with all their groups and devices, then the central group node that
    // sits directly under the addressing node; the loop runs backwards so that takeChild does not
    // shift indices still to be visited.
    for (int type : {NodeGroupsFolder, NodeDevicesFolder})
        delete FindNode(type);
    for (int i = m_addressing->childCount() - 1; i >= 0; --i)
        if (NodeType(m_addressing->child(i)) == NodeGroup)
            delete m_addressing->takeChild(i);
    const int mode = m_model.GetAddressingMode();
    QTreeWidgetItem* commissioning = FindNode(NodeCommissioning);
    // Mode 0 shows only the central group; modes 1 to 4 add the groups folder, modes 3 to 5 the
    // devices folder, so modes 3 and 4 have both.
    if (mode == 0) {
        AddNodeGroup(0);
        delete commissioning;
    } else {
        if (mode >= 1 && mode <= 4) {
            // Modes 1 and 3 label the groups folder "(1-16)", modes 2 and 4 "(1-32)".
            const QString range =
                mode == 1 || mode == 3 ? QStringLiteral(" (1-16)") : QStringLiteral(" (1-32)");
            AddNode(m_addressing, QString::fromStdString(m_model.GetLabel(LabelGroups)) + range,
                    NodeGroupsFolder, 0);
            AddAllGroups(0);
        }
        if (mode >= 3 && mode <= 5) {
            AddNode(m_addressing,
                    QString::fromStdString(m_model.GetLabel(LabelDevices)) + QStringLiteral(" (1-64)"),
                    NodeDevicesFolder, 0);
            AddAllSingles(0);
        }
        // An existing commissioning node is kept rather than duplicated; a mode above 5 adds no
        // folders and neither adds nor removes this node.
        if (mode <= 5 && !commissioning)
            AddNode(nullptr, QString::fromStdString(m_model.GetLabel(LabelCommissioning)), NodeCommissioning,
                    0);
    }
    m_addressing->setExpanded(true);
    m_building = building;
}

QTreeWidgetItem* CPluginTreeCtrlView::AddAllGroups(int number)
{
    QTreeWidgetItem* found = nullptr;
    // Returns the node of the given number, or null when that group does not exist; the caller
    // above passes 0, which matches none.
    for (int g = 1; g <= m_model.GetGroupCount(); ++g) {
        if (!m_model.GroupExists(g))
            continue;
        QTreeWidgetItem* node = AddNodeGroup(g);
        if (g == number)
            found = node;
    }
    return found;
}

QTreeWidgetItem* CPluginTreeCtrlView::AddAllSingles(int number)
{
    QTreeWidgetItem* found = nullptr;
    for (int s = 1; s <= 64; ++s) {
        if (!m_model.SingleExists(s))
            continue;
        QTreeWidgetItem* node = AddNodeSingle(s);
        if (s == number)
            found = node;
    }
    return found;
}

QTreeWidgetItem* CPluginTreeCtrlView::AddNodeGroup(int number)
{
    // Group number 0 is the central group: its node takes number 1 and hangs directly under the
    // addressing node instead of a folder.
    const bool central = number == 0;
    const int n = central ? 1 : number;
    // Returns null without adding anything when the folder is missing, for example a number for
    // which IsSingle holds while the mode shows no devices folder.
    QTreeWidgetItem* parent =
        central ? m_addressing : FindNode(IsSingle(n) ? NodeDevicesFolder : NodeGroupsFolder);
    if (!parent)
        return nullptr;
    const QString text = central ? QString::fromStdString(m_model.GetLabel(LabelCentral))
                                 : QString::fromStdString(m_model.GetGroupDisplayName(n));
    QTreeWidgetItem* node = AddNode(parent, text, NodeGroup, n);
    auto label = [this](ELabel l) {
        return QString::fromStdString(m_model.GetLabel(l));
    };
    AddNode(node, label(LabelSwitching), NodeSwitching, n);
    AddNode(node, label(LabelDimming), NodeDimming, n);
    AddNode(node, label(LabelSwitchStyle), NodeSwitchStyle, n);
    AddNode(node, label(LabelStaircaseFunction), NodeStaircase, n);
    AddNode(node, label(LabelHourmeter), NodeHourmeter, n);
    // Supply 0 gives only the central child, 1 only the individual one, 2 both; the individual
    // child is further limited to single nodes, and to member type 1 while the DALI emergency type
    // is in use.
    if (m_model.IsEmergencyLampsUsed()) {
        const int supply = m_model.GetEmergencyLampSystem();
        if (supply == 0 || supply == 2)
            AddNode(node, m_centralEmergencyLabel, NodeEmergencyCentral, n);
        if ((supply == 1 || supply == 2) && IsSingle(n) &&
            (!m_model.IsDaliEmergencyTypeInUse() || m_model.GetMemberType(SingleNrOf(n)) == 1))
            AddNode(node, m_individualEmergencyLabel, NodeEmergencyIndividual, n);
    }
    // Only true groups list their members; the central group and single nodes get no members
    // folder.
    if (!central && !IsSingle(n)) {
        QTreeWidgetItem* members =
            AddNode(node, QString::fromStdString(m_model.GetLabel(LabelDevices)), NodeMembersFolder, n);
        for (int m = 1; m <= 64; ++m)
            if (m_model.IsGroupMember(n, m))
                AddNodeMember(members, m);
    }
    return node;
}

QTreeWidgetItem* CPluginTreeCtrlView::AddNodeMember(QTreeWidgetItem* folder, int device)
{
    return AddNode(folder, QString::fromStdString(m_model.GetMemberDisplayName(device)), NodeMember, device);
}

QTreeWidgetItem* CPluginTreeCtrlView::AddNodeScene(int scene)
{
    return AddNode(m_scenes, QString::fromStdString(m_model.GetSceneDisplayName(scene)), NodeScene, scene);
}

QTreeWidgetItem* CPluginTreeCtrlView::AddNodeEffect(int effect)
{
    QTreeWidgetItem* node =
        AddNode(m_effects, QString::fromStdString(m_model.GetEffectDisplayName(effect)), NodeEffect, effect);
    AddEffectSteps(node, m_model.GetEffectStepCount(effect));
    return node;
}

QTreeWidgetItem* CPluginTreeCtrlView::AddEffectStep(QTreeWidgetItem* effectNode, int step)
{
    // Step 0 means the next free position: the current child count, or 16 for an effect without
    // steps; for example, an effect with three step nodes gives step 3.
    if (step == 0)
        step = effectNode->childCount() > 0 ? effectNode->childCount() : 16;
    return AddNode(effectNode, QString::fromStdString(m_model.GetStepDisplayName(step)), NodeEffectStep,
                   step);
}

void CPluginTreeCtrlView::AddEffectSteps(QTreeWidgetItem* effectNode, int count)
{
    // The count is capped at 16 and the final step is always numbered 16, so a count of 4 gives
    // steps 1, 2, 3 and 16, and a count of 1 gives only step 16.
    count = std::min(count, 16);
    if (count <= 0)
        return;
    for (int k = 1; k < count; ++k)
        AddEffectStep(effectNode, k);
    AddEffectStep(effectNode, 16);
}

void CPluginTreeCtrlView::UpdateMembers(int device, int group)
{
    const bool building = m_building;
    m_building = true;
    // The node to select after the rebuild; it stays null when the device appears nowhere, and
    // Select then does nothing.
    QTreeWidgetItem* remembered = nullptr;
    if (QTreeWidgetItem* groups = FindNode(NodeGroupsFolder)) {
        for (int i = 0; i < groups->childCount(); ++i) {
            QTreeWidgetItem* groupNode = groups->child(i);
            const int g = NodeNumber(groupNode);
            for (int j = 0; j < groupNode->childCount(); ++j) {
                QTreeWidgetItem* folder = groupNode->child(j);
                if (NodeType(folder) != NodeMembersFolder)
                    continue;
                DeleteAllChildren(folder);
                for (int m = 1; m <= 64; ++m) {
                    if (!m_model.IsGroupMember(g, m))
                        continue;
                    QTreeWidgetItem* node = AddNodeMember(folder, m);
                    // The first member node of the device in the named group is kept, or in any
                    // group when group is 0.
                    if (m == device && (group == 0 || group == g) && !remembered)
                        remembered = node;
                }
            }
        }
    }
    if (QTreeWidgetItem* devices = FindNode(NodeDevicesFolder)) {
        DeleteAllChildren(devices);
        // When a devices folder exists, the device's own node there takes precedence over any
        // member node.
        if (QTreeWidgetItem* single = AddAllSingles(device))
            remembered = single;
    }
    m_building = building;
    // Selection happens after m_building is restored, so the remembered node's page is shown
    // unless an outer rebuild is still running.
    Select(remembered);
}

void CPluginTreeCtrlView::UpdateMemberName(int device, const QString& name)
{
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it) {
        const int type = NodeType(*it), number = NodeNumber(*it);
        // Besides every member node of the device, the device's own group node (numbered
        // SingleGroupNr(device)) gets the "[device] name" text.
        if ((type == NodeMember && number == device) ||
            (type == NodeGroup && number == SingleGroupNr(device)))
            (*it)->setText(0, QStringLiteral("[%1] %2").arg(device).arg(name));
    }
}

QTreeWidgetItem* CPluginTreeCtrlView::EnsureChild(QTreeWidgetItem* parent, int type, int number,
                                                  const QString& text)
{
    // Matches on type alone; the number is only used when a new child has to be added.
    for (int i = 0; i < parent->childCount(); ++i)
        if (NodeType(parent->child(i)) == type)
            return parent->child(i);
    return AddNode(parent, text, type, number);
}

void CPluginTreeCtrlView::UpdateEmergencyLamps(QTreeWidgetItem* node)
{
    const bool used = m_model.IsEmergencyLampsUsed();
    const int supply = m_model.GetEmergencyLampSystem();
    // For one group or device node: its central and individual emergency children are added or
    // removed to match the model, and nothing else changes.
    if (node) {
        const int n = NodeNumber(node);
        TRACE_MSG(TRACE_INFO, "GroupNr = %d", n);
        const bool central = used && supply != 1;
        // Supply 0 gives only central, 1 only individual, 2 both; individual also needs a single
        // node and either both DALI type settings at 0 or member type 1.
        const bool individual =
            IsSingle(n) && used && supply != 0 &&
            ((m_model.GetDaliDeviceTypeSetting() == 0 && m_model.GetDaliEmergencyDeviceType() == 0) ||
             m_model.GetMemberType(SingleNrOf(n)) == 1);
        for (auto [type, wanted, text] :
             {std::tuple{NodeEmergencyCentral, central, m_centralEmergencyLabel},
              std::tuple{NodeEmergencyIndividual, individual, m_individualEmergencyLabel}}) {
            QTreeWidgetItem* existing = nullptr;
            for (int i = 0; i < node->childCount(); ++i)
                if (NodeType(node->child(i)) == type)
                    existing = node->child(i);
            // With more than one child of the type, only the last one found is considered.
            if (wanted && !existing)
                AddNode(node, text, type, n);
            else if (!wanted && existing)
                delete existing;
        }
        return;
    }
    // Folder level: the top-level emergency folder is removed entirely when lamps are unused,
    // otherwise created if missing and its two supply nodes are matched to the supply value.
    QTreeWidgetItem* folder = FindNode(NodeEmergencyFolder);
    if (!used) {
        delete folder;
    } else {
        auto label = [this](ELabel l) {
            return QString::fromStdString(m_model.GetLabel(l));
        };
        if (!folder)
            folder = AddNode(nullptr, label(LabelEmergencyLamps), NodeEmergencyFolder, 0);
        QTreeWidgetItem* central = nullptr;
        for (int i = 0; i < folder->childCount(); ++i)
            if (NodeType(folder->child(i)) == NodeCentrallySupplied)
                central = folder->child(i);
        if (supply == 0 || supply == 2) {
            if (!central)
                central = AddNode(folder, label(LabelCentrallySupplied), NodeCentrallySupplied, 0);
            // The feedback value is clamped to 0..2 and selects both node type and label, so 5
            // gives the same node as 2.
            const int extent = std::clamp(m_model.GetEmergencyFeedback(), 0, 2);
            const int type = NodeExtentEL + extent;
            const QString text = label(static_cast<ELabel>(LabelEL + extent));
            // The first child of the centrally supplied node is reused and retyped in place rather
            // than replaced, keeping its position and expansion.
            QTreeWidgetItem* extentNode = central->childCount() > 0 ? central->child(0) : nullptr;
            if (!extentNode)
                extentNode = AddNode(central, text, type, 0);
            extentNode->setData(0, Qt::UserRole, MakeNodeData(type, 0));
            extentNode->setText(0, text);
            // Only extent 2 carries the feedback child; switching to 0 or 1 removes it.
            if (extent == 2 && extentNode->childCount() == 0)
                AddNode(extentNode, label(LabelEmergencyFeedback), NodeEmergencyFeedback, 0);
            else if (extent != 2)
                DeleteAllChildren(extentNode);
        } else {
            delete central;
        }
        QTreeWidgetItem* individual = nullptr;
        for (int i = 0; i < folder->childCount(); ++i)
            if (NodeType(folder->child(i)) == NodeIndividuallySupplied)
                individual = folder->child(i);
        if (supply == 1 || supply == 2) {
            if (!individual)
                AddNode(folder, label(LabelIndividuallySupplied), NodeIndividuallySupplied, 0);
        } else {
            delete individual;
        }
    }
    // Each group and device node is then updated through the node path above; central group nodes
    // under the addressing node are not reached by this loop.
    for (int type : {NodeGroupsFolder, NodeDevicesFolder})
        if (QTreeWidgetItem* f = FindNode(type))
            for (int i = 0; i < f->childCount(); ++i)
                UpdateEmergencyLamps(f->child(i));
}

// ---- commands --------------------------------------------------------------------------------

QString CPluginTreeCtrlView::LabelName(const QTreeWidgetItem* item)
{
    const QString text = item ? item->text(0) : QString();
    // Drops the "[n] " prefix, so "[5] Hall" gives "Hall"; text without "] " is returned whole.
    const qsizetype at = text.indexOf(QStringLiteral("] "));
    return at < 0 ? text : text.mid(at + 2);
}

void CPluginTreeCtrlView::SetLabelName(QTreeWidgetItem* item, const QString& name)
{
    if (!item)
        return;
    const QString text = item->text(0);
    const qsizetype at = text.indexOf(QStringLiteral("] "));
    // Keeps the prefix, so "[5] Hall" renamed to "Stairs" gives "[5] Stairs".
    item->setText(0, at < 0 ? name : text.left(at + 2) + name);
}

void CPluginTreeCtrlView::SelectAndFocus(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Expands the node itself, unlike Select, which only expands its parent.
    item->setExpanded(true);
    Select(item);
    setFocus();
}

EditTarget CPluginTreeCtrlView::TargetOf(QTreeWidgetItem* node)
{
    const NodeTypeInfo* info = FindNodeType(NodeType(node));
    // A node type missing from the table is treated as a group; the member and step owners are
    // filled in below.
    EditTarget target{info ? info->item : EditItem::Group, NodeNumber(node), 0};
    // A member is edited in the group its folder belongs to, a step in its effect.
    if (target.kind == EditItem::Member && node->parent())
        target.owner = NodeNumber(node->parent()->parent());
    else if (target.kind == EditItem::Step)
        target.owner = NodeNumber(node->parent());
    return target;
}

std::unique_ptr<QMenu> CPluginTreeCtrlView::ContextMenu(QTreeWidgetItem* node)
{
    const NodeTypeInfo* info = node ? FindNodeType(NodeType(node)) : nullptr;
    // Node types without a table entry or without commands get no menu at all.
    if (!info || info->commands == NodeNoCommand)
        return nullptr;
    WaitCursor wait;
    const CEtsDbManagement& m = m_model;
    // The menu is parented to the tree but owned by the returned pointer, which deletes it after
    // exec; every action calls OnCommand with its command id.
    auto menu = std::make_unique<QMenu>(this);
    auto item = [&](int command, const QString& text, bool enabled) {
        QAction* a = menu->addAction(text);
        a->setData(command);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, command] { OnCommand(command); });
    };
    // A folder only offers creating or pasting a new item, checked against the folder's own number
    // as owner.
    if (info->folder) {
        const int owner = NodeNumber(node);
        item(CommandNew, m_textNew, m.CanCreate(info->item, owner));
        item(CommandPaste, m_textPaste, m.CanPasteNew(info->item, owner));
        return menu;
    }
    const EditTarget target = TargetOf(node);
    // Copy is offered enabled on every item node; OnCommandCopy still checks the node's copy flag.
    item(CommandCopy, m_textCopy, true);
    item(CommandPaste, m_textPaste, m.CanPaste(target));
    menu->addSeparator();
    item(CommandDelete, m_textDelete, m.CanDelete(target));
    if (info->commands & NodeRename)
        item(CommandRename, m_textRename, m.CanRename(target));
    if (info->commands & NodeNewStep) {
        menu->addSeparator();
        // New on an effect or step adds a step to the effect that StepEffectNr finds.
        item(CommandNew, m_textNew, m.CanCreate(EditItem::Step, StepEffectNr(node)));
    }
    return menu;
}

int CPluginTreeCtrlView::StepEffectNr(QTreeWidgetItem* node)
{
    // On an effect node its own number, on a step node its parent effect's number.
    return NodeType(node) == NodeEffect ? NodeNumber(node) : NodeNumber(node->parent());
}

void CPluginTreeCtrlView::OnContextMenu(const QPoint& globalPos, bool keyboard)
{
    QTreeWidgetItem* node = nullptr;
    QPoint at = globalPos;
    // Keyboard menus open at the top-left corner of the viewport for the current node.
    if (keyboard) {
        node = SelectedNode();
        at = viewport()->mapToGlobal(QPoint(0, 0));
    } else {
        const QPoint local = viewport()->mapFromGlobal(globalPos);
        QTreeWidgetItem* hit = itemAt(local);
        if (!hit)
            return;
        // Only the icon and the label count, not the empty rest of the row.
        const QRect row = visualItemRect(hit);
        // The hit area ends 8 pixels after the icon plus the label width; with a 16-pixel icon and
        // a 60-pixel label, x from row.left() to row.left() + 84 counts.
        const int right = row.left() + iconSize().width() + 8 + fontMetrics().horizontalAdvance(hit->text(0));
        if (local.x() < row.left() || local.x() > right)
            return;
        // Selecting first matters because every command handler works on SelectedNode; it also
        // shows the node's page.
        Select(hit);
        node = hit;
    }
    if (std::unique_ptr<QMenu> menu = ContextMenu(node))
        menu->exec(at);
}

void CPluginTreeCtrlView::mousePressEvent(QMouseEvent* event)
{
    // Only hits on items count: a click on empty space keeps the node and its page.
    if (!itemAt(event->position().toPoint())) {
        // Accepted without reaching the base class, so the click neither clears nor changes the
        // current node.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CPluginTreeCtrlView::contextMenuEvent(QContextMenuEvent* event)
{
    OnContextMenu(event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
}

void CPluginTreeCtrlView::keyPressEvent(QKeyEvent* event)
{
    // Only Ctrl, Shift and Alt are compared, so for example a keypad modifier does not stop a
    // shortcut from matching.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    int command = 0;
    switch (event->key()) {
    case Qt::Key_C:
        command = mods == Qt::ControlModifier ? CommandCopy : 0;
        break;
    case Qt::Key_V:
        command = mods == Qt::ControlModifier ? CommandPaste : 0;
        break;
    case Qt::Key_Delete:
        command = mods == Qt::NoModifier ? CommandDelete : 0;
        break;
    case Qt::Key_F2:
        command = mods == Qt::NoModifier ? CommandRename : 0;
        break;
    case Qt::Key_F1:
        command = mods == Qt::NoModifier ? CommandHelp : 0;
        break;
    case Qt::Key_N:
        // Ctrl+N creates one item and Ctrl+Shift+N repeats creation until the model refuses.
        command = mods == Qt::ControlModifier                         ? CommandNew
                  : mods == (Qt::ControlModifier | Qt::ShiftModifier) ? CommandMultiNew
                                                                      : 0;
        break;
    default:
        break;
    }
    // Shift+F10 opens the keyboard context menu for the current node.
    if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        OnContextMenu(QPoint(), true);
        event->accept();
        return;
    }
    if (command) {
        OnCommand(command);
        event->accept();
        return;
    }
    // Keys without a command, such as the arrows, keep the base class's navigation.
    QTreeWidget::keyPressEvent(event);
}

bool CPluginTreeCtrlView::OnCommand(int id)
{
    // Returns false for an unknown id, true once a handler ran, whether or not it did anything.
    switch (id) {
    case CommandCopy:
        OnCommandCopy();
        return true;
    case CommandPaste:
        OnCommandPaste();
        return true;
    case CommandRename:
        OnCommandRename();
        return true;
    case CommandDelete:
        OnCommandDelete();
        return true;
    case CommandNew:
        OnCommandNew();
        return true;
    case CommandMultiNew:
        OnCommandMultiNew();
        return true;
    case CommandHelp:
        OnCommandHelp();
        return true;
    default:
        return false;
    }
}

void CPluginTreeCtrlView::OnCommandCopy()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = SelectedNode();
    const NodeTypeInfo* info = node ? FindNodeType(NodeType(node)) : nullptr;
    // Nodes whose type lacks the copy flag are ignored silently.
    if (!info || !(info->commands & NodeCopy))
        return;
    WaitCursor wait;
    m_model.Copy(TargetOf(node));
}

void CPluginTreeCtrlView::RefreshNode(QTreeWidgetItem* node, const std::string& label)
{
    // The page is shown again before the label changes, so it reads the pasted values; the caption
    // follows the new label last.
    m_main.ShowParameterDialog();
    node->setText(0, QString::fromStdString(label));
    m_main.ChangeLabelActiveTreeNode();
}

QTreeWidgetItem* CPluginTreeCtrlView::AddItemNode(QTreeWidgetItem* folder, EditItem kind, int number)
{
    switch (kind) {
    case EditItem::Group:
        return AddNodeGroup(number);
    case EditItem::Single:
        return AddNodeSingle(number);
    case EditItem::Member:
        return AddNodeMember(folder, number);
    case EditItem::Scene:
        return AddNodeScene(number);
    case EditItem::Effect:
        return AddNodeEffect(number);
    case EditItem::Step:
        // Steps get no node here; step nodes are only added through AddEffectStep.
        break;
    }
    return nullptr;
}

void CPluginTreeCtrlView::OnCommandPaste()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = SelectedNode();
    const NodeTypeInfo* info = node ? FindNodeType(NodeType(node)) : nullptr;
    if (!info || !(info->commands & NodePaste))
        return;
    WaitCursor wait;
    CEtsDbManagement& m = m_model;
    // On a folder the clipboard item becomes a new item in the model; its node is added and
    // selected when the paste succeeded.
    if (info->folder) {
        if (const EditResult made = m.PasteNew(info->item, NodeNumber(node)))
            SelectAndFocus(AddItemNode(node, info->item, made.number));
        return;
    }
    const EditTarget target = TargetOf(node);
    const EditResult pasted = m.Paste(target);
    if (!pasted)
        return;
    const int number = target.number;
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        // A paste that changed emergency-lamp settings also adds or removes the node's emergency
        // children.
        if (pasted.changes & EditEmergencyLamps)
            UpdateEmergencyLamps(node);
        // In mode 0 the node is the central group and keeps the central label.
        RefreshNode(node,
                    m.GetAddressingMode() == 0 ? m.GetLabel(LabelCentral) : m.GetGroupDisplayName(number));
        break;
    case EditItem::Member:
        m_main.ShowParameterDialog();
        // A member's name appears in every group it belongs to, so all its nodes are relabelled.
        UpdateMemberName(number, QString::fromStdString(m.GetMemberName(number)));
        m_main.ChangeLabelActiveTreeNode();
        break;
    case EditItem::Scene:
        RefreshNode(node, m.GetSceneDisplayName(number));
        break;
    // The effect's step nodes are rebuilt from the pasted step count without showing pages for the
    // interim selections.
    case EditItem::Effect: {
        const bool building = m_building;
        m_building = true;
        DeleteAllChildren(node);
        AddEffectSteps(node, m.GetEffectStepCount(number));
        m_building = building;
        RefreshNode(node, m.GetEffectDisplayName(number));
        break;
    }
    case EditItem::Step:
        m_main.ShowParameterDialog();
        break;
    }
}

void CPluginTreeCtrlView::OnCommandDelete()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = SelectedNode();
    const NodeTypeInfo* info = node ? FindNodeType(NodeType(node)) : nullptr;
    if (!info || !(info->commands & NodeDelete))
        return;
    WaitCursor wait;
    const EditTarget target = TargetOf(node);
    // A refused delete leaves the tree untouched.
    if (!m_model.Delete(target))
        return;
    // Deleting the current node moves the selection, which shows the new current node's page.
    if (target.kind != EditItem::Step) {
        delete node;
        return;
    }
    // The model closes the gap: the last normal step's node goes, the positions stay.
    QTreeWidgetItem* effect = node->parent();
    // Step nodes stay numbered 1..n-1 plus 16, so the second-to-last child is the last normal
    // step; for example, deleting step 2 of 1, 2, 3, 16 removes the node of step 3.
    const int count = CountChildren(effect);
    if (count < 2)
        return;
    QTreeWidgetItem* last = effect->child(count - 2);
    // When that is the deleted node itself, selection moves to the final step before the node
    // goes.
    if (last == node) {
        Select(effect->child(count - 1));
        delete last;
    } else {
        const bool building = m_building;
        m_building = true;
        delete last;
        m_building = building;
        m_main.ShowParameterDialog();
    }
}

bool CPluginTreeCtrlView::AskName(QTreeWidgetItem* node, QString& name)
{
    // The dialog starts from the label without its "[n] " prefix.
    name = LabelName(node);
    CDlgEditName dialog(this, name);
    return dialog.Run() == QDialog::Accepted;
}

void CPluginTreeCtrlView::OnCommandRename()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = SelectedNode();
    const NodeTypeInfo* info = node ? FindNodeType(NodeType(node)) : nullptr;
    if (!info || !(info->commands & NodeRename))
        return;
    WaitCursor wait;
    const EditTarget target = TargetOf(node);
    QString name;
    // The model's permission is checked before the dialog is shown, so a refused rename asks
    // nothing.
    if (!m_model.CanRename(target) || !AskName(node, name))
        return;
    if (!m_model.Rename(target, name.toStdString()))
        return;
    // A member's name shows in every group it is in, and a single's as its member's.
    if (target.kind == EditItem::Member)
        UpdateMemberName(target.number, name);
    else if (IsSingle(target.number) && target.kind == EditItem::Group)
        UpdateMemberName(SingleNrOf(target.number), name);
    else
        SetLabelName(node, name);
    // The caption and the open page are updated after the tree so both show the new name.
    m_main.ChangeLabelActiveTreeNode();
    m_main.ChangeNameClientDialog();
}

bool CPluginTreeCtrlView::NewOnce(QTreeWidgetItem* node, int* stepAfter)
{
    // Returns true only when something was created and creation may go on, which drives the loops
    // in OnCommandMultiNew.
    const NodeTypeInfo* info = FindNodeType(NodeType(node));
    if (!info)
        return false;
    if (info->folder) {
        // The result tested as a bool decides whether a node is added, while done decides the
        // return value.
        const EditResult made = m_model.Create(info->item, NodeNumber(node));
        if (made)
            SelectAndFocus(AddItemNode(node, info->item, made.number));
        return made.done;
    }
    if (!(info->commands & NodeNewStep))
        return false;
    const bool onEffect = NodeType(node) == NodeEffect;
    QTreeWidgetItem* effect = onEffect ? node : node->parent();
    // The new step goes after *stepAfter when given, at the start on an effect node, otherwise
    // after the selected step.
    const int after = stepAfter ? *stepAfter : onEffect ? 0 : NodeNumber(node);
    const EditResult fresh = m_model.Create(EditItem::Step, NodeNumber(effect), after);
    if (!fresh)
        return false;
    // Passing back the new number makes the next step go after this one.
    if (stepAfter)
        *stepAfter = fresh.number;
    const bool building = m_building;
    m_building = true;
    // The new node takes the next position number, so an effect with steps 1, 2 and 16 gets step 3
    // before 16.
    AddEffectStep(effect, CountChildren(effect));
    m_building = building;
    // During repeated creation nothing is selected, so pages are not shown for each step.
    if (!stepAfter) {
        if (onEffect) {
            SelectAndFocus(effect->child(0));
        } else {
            const int at = effect->indexOfChild(node);
            // The node after the selected step is chosen, capped at the last child.
            SelectAndFocus(effect->child(std::min(at + 1, CountChildren(effect) - 1)));
        }
    }
    return true;
}

void CPluginTreeCtrlView::OnCommandNew()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = SelectedNode();
    if (!node)
        return;
    WaitCursor wait;
    // The result is not needed for a single creation.
    NewOnce(node, nullptr);
}

void CPluginTreeCtrlView::OnCommandMultiNew()
{
    TRACE_ENTRY();
    QTreeWidgetItem* node = SelectedNode();
    if (!node)
        return;
    WaitCursor wait;
    const int type = NodeType(node);
    // Steps are created one after another, each after the previous new one, until the model
    // refuses.
    if (type == NodeEffect || type == NodeEffectStep) {
        int after = type == NodeEffect ? 0 : NodeNumber(node);
        while (NewOnce(node, &after)) {
        }
        // Expands the selected node so the new children are visible.
        node->setExpanded(true);
        return;
    }
    // The folder stays the node that new items go into, whatever each New selects.
    while (NewOnce(node, nullptr)) {
    }
    // Expands the folder so the created items are visible.
    node->setExpanded(true);
}

void CPluginTreeCtrlView::OnCommandHelp()
{
    TRACE_ENTRY();
    // F1 on the tree opens the model's help.
    m_model.LoadHelpFile();
}
