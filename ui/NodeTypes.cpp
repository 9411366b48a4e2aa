/*
 * Maps each tree node type to one fixed table entry holding its icon, help anchor, page factory,
 * folder flag, edit item and command mask, and answers lookups from that table. The table is
 * indexed by type minus NodeGeneral, and a compile-time check enforces this, so FindNodeType is
 * only a range check and an array index. Page factories are plain function pointers. Template
 * helpers build a page from the main window alone or with the node's number, while the member and
 * step factories also read the parent node's number. RegisterConfigurationPages passes every entry
 * that has a page to a registrar supplied by the caller.
 */
#include "ui/NodeTypes.h"

#include "ui/ConfigurationPages.h"
#include "ui/DlgParameterAddressing.h"
#include "ui/DlgParameterCommissioning.h"
#include "ui/DlgParameterCommon.h"
#include "ui/DlgParameterDaliPages.h"
#include "ui/DlgParameterEffect.h"
#include "ui/DlgParameterEffectStep.h"
#include "ui/DlgParameterEmergencyLamps.h"
#include "ui/DlgParameterExportImport.h"
#include "ui/DlgParameterFolders.h"
#include "ui/DlgParameterGroupCommon.h"
#include "ui/DlgParameterGroupEmergencySupply.h"
#include "ui/DlgParameterGroupFunctions.h"
#include "ui/DlgParameterGroupMember.h"
#include "ui/DlgParameterGroupTimeFunction.h"
#include "ui/DlgParameterGroupTimeswitchFunction.h"
#include "ui/DlgParameterManualOperation.h"
#include "ui/DlgParameterScene.h"
#include "ui/DlgParameterTest.h"
#include "ui/PluginTreeCtrlView.h"

#include <array>

namespace {

using Tree = CPluginTreeCtrlView;

// A page made from the main window alone, or with the node's number (its group or single device).
template <class Page> std::unique_ptr<CParameterDialog> Plain(IMainWindow& main, QTreeWidgetItem*)
{
    // The node is ignored here, so the page takes everything it needs from the main window.
    return std::make_unique<Page>(main);
}

template <class Page> std::unique_ptr<CParameterDialog> OfNode(IMainWindow& main, QTreeWidgetItem* node)
{
    // The node's number comes from the tree view. Per the comment above, it is the number of the
    // group or single device the page edits.
    return std::make_unique<Page>(main, Tree::NodeNumber(node));
}

// A member node lies in its group's members folder; a step node below its effect.
std::unique_ptr<CParameterDialog> MemberPage(IMainWindow& main, QTreeWidgetItem* node)
{
    // The member's own number is passed first and its parent node's number second. The node must
    // have a parent here.
    return std::make_unique<CDlgParameterGroupMember>(main, Tree::NodeNumber(node),
                                                      Tree::NodeNumber(node->parent()));
}

// The order is the reverse of MemberPage: the parent (the effect) comes first and the step's own
// number second.
std::unique_ptr<CParameterDialog> StepPage(IMainWindow& main, QTreeWidgetItem* node)
{
    return std::make_unique<CDlgParameterEffectStep>(main, Tree::NodeNumber(node->parent()),
                                                     Tree::NodeNumber(node));
}

// The connection is taken from the main window when the page is created, not when it is later
// used.
std::unique_ptr<CParameterDialog> CommissioningPage(IMainWindow& main, QTreeWidgetItem*)
{
    return std::make_unique<CDlgParameterCommissioning>(main, main.VerifiedConnection());
}

std::unique_ptr<CParameterDialog> TestPage(IMainWindow& main, QTreeWidgetItem*)
{
    // The test page comes from its own factory and not from a constructor.
    return CDlgParameterTest::CreatePage(main);
}

// Folders offer only New and Paste. Items offer Copy, Paste, Delete and Rename. The effect entry
// adds NodeNewStep to kItem, and the step entry has no Rename.
constexpr unsigned kFolder = NodeNew | NodePaste;
constexpr unsigned kItem = NodeCopy | NodePaste | NodeDelete | NodeRename;
// G fills the edit-item field of entries whose command mask is 0. The header ties that field to a
// non-empty command mask.
constexpr auto G = EditItem::Group;

// By node type; the order is the types' order.
constexpr std::array<NodeTypeInfo, NodeEmergencyFeedback> kNodeTypes{{
    {NodeGeneral, Tree::IconSettings, "general", Plain<CDlgParameterCommon>, false, G, 0},
    {NodeDaliCommunication, Tree::IconSettings, "dali-communication", Plain<CDlgParameterCommon2>, false, G,
     0},
    {NodeDaliErrors, Tree::IconSettings, "dali-error-messages", Plain<CDlgParameterCommon3>, false, G, 0},
    {NodeDaliStatus, Tree::IconSettings, "dali-status-messages", Plain<CDlgParameterCommon4>, false, G, 0},
    {NodeDaliStandby, Tree::IconSettings, "dali-standby-shutdown", Plain<CDlgParameterCommon5>, false, G, 0},
    {NodeManualControl, Tree::IconHand, "manual-control", Plain<CDlgParameterManualOperation>, false, G, 0},
    {NodeAddressing, Tree::IconStructure, "addressing", Plain<CDlgParameterAddressing>, false, G, 0},
    {NodeGroupsFolder, Tree::IconStructure, "groups", Plain<CDlgParameterFolderGroups>, true, EditItem::Group,
     kFolder},
    {NodeDevicesFolder, Tree::IconStructure, "devices", Plain<CDlgParameterFolderSingles>, true,
     EditItem::Single, kFolder},
    {NodeGroup, Tree::IconDevice, "group", OfNode<CDlgParameterGroupCommon>, false, EditItem::Group, kItem},
    {NodeSwitching, Tree::IconTools, "switching", OfNode<CDlgParameterGroupSwitch>, false, G, 0},
    {NodeDimming, Tree::IconTools, "dimming", OfNode<CDlgParameterGroupDimmer>, false, G, 0},
    {NodeSwitchStyle, Tree::IconTools, "switch-style", OfNode<CDlgParameterGroupTimeFunction>, false, G, 0},
    {NodeStaircase, Tree::IconTools, "staircase-function", OfNode<CDlgParameterGroupTimeswitchFunction>,
     false, G, 0},
    {NodeHourmeter, Tree::IconTools, "hourmeter", OfNode<CDlgParameterGroupHourmeter>, false, G, 0},
    {NodeEmergencyCentral, Tree::IconTools, "group-emergency-central",
     OfNode<CDlgParameterGroupEmergencySupplyCentral>, false, G, 0},
    {NodeEmergencyIndividual, Tree::IconTools, "single-emergency-individual",
     OfNode<CDlgParameterGroupEmergencySupplyIndividual>, false, G, 0},
    {NodeMembersFolder, Tree::IconDevice, "members", OfNode<CDlgParameterGroupMembers>, true,
     EditItem::Member, kFolder},
    {NodeMember, Tree::IconDevice, "member", MemberPage, false, EditItem::Member, kItem},
    {NodeScenesFolder, Tree::IconBulbOff, "scenes", Plain<CDlgParameterFolderScenes>, true, EditItem::Scene,
     kFolder},
    {NodeScene, Tree::IconBulbOn, "scene", OfNode<CDlgParameterScene>, false, EditItem::Scene, kItem},
    {NodeEffectsFolder, Tree::IconBulbOff, "effects", Plain<CDlgParameterFolderEffects>, true,
     EditItem::Effect, kFolder},
    {NodeEffect, Tree::IconBulbOn, "effect", OfNode<CDlgParameterEffect>, false, EditItem::Effect,
     kItem | NodeNewStep},
    {NodeEffectStep, Tree::IconTools, "effect-step", StepPage, false, EditItem::Step,
     NodeCopy | NodePaste | NodeDelete | NodeNewStep},
    {NodeExportImport, Tree::IconExport, "export-import", Plain<CDlgParameterExportImport>, false, G, 0},
    {NodeCommissioning, Tree::IconWrench, "commissioning", CommissioningPage, false, G, 0},
    {NodeTest, Tree::IconGear, "test", TestPage, false, G, 0},
    {NodeEmergencyFolder, Tree::IconExit, "emergency-lamps", Plain<CDlgParameterEmergencyLamps>, false, G, 0},
    {NodeCentrallySupplied, Tree::IconTools, "emergency-central", Plain<CDlgParameterEmergencySupplyCentral>,
     false, G, 0},
    {NodeIndividuallySupplied, Tree::IconTools, "emergency-individual",
     Plain<CDlgParameterEmergencySupplyIndividual>, false, G, 0},
    {NodeExtentEL, Tree::IconTools, "operation-extent-el", Plain<CDlgParameterEmergencyOpExtentElamps>, false,
     G, 0},
    {NodeExtentELKnx, Tree::IconTools, "operation-extent-el-knx",
     Plain<CDlgParameterEmergencyOpExtentElampsAndKnx>, false, G, 0},
    {NodeExtentELKnxDali, Tree::IconTools, "operation-extent-el-knx-dali",
     Plain<CDlgParameterEmergencyOpExtentElampsAndKnxAndDali>, false, G, 0},
    {NodeEmergencyFeedback, Tree::IconTools, "emergency-feedback", Plain<CDlgParameterEmergencyLampFeedback>,
     false, G, 0},
}};

// Fails the build if an entry is missing or out of place, so FindNodeType never indexes a wrong
// entry. The array's size is NodeEmergencyFeedback, and its last entry must equal size - 1 +
// NodeGeneral, so this holds only when NodeGeneral is 1.
constexpr bool InTypeOrder()
{
    for (std::size_t i = 0; i < kNodeTypes.size(); ++i)
        if (kNodeTypes[i].type != static_cast<int>(i) + NodeGeneral)
            return false;
    return true;
}
static_assert(InTypeOrder(), "one entry per node type, in the types' order");

} // namespace

// Both ends are checked, so any other type gives null. For example, NodeGeneral + 2 returns
// kNodeTypes[2], the NodeDaliErrors entry.
const NodeTypeInfo* FindNodeType(int type)
{
    if (type < NodeGeneral || type > NodeEmergencyFeedback)
        return nullptr;
    return &kNodeTypes[static_cast<std::size_t>(type - NodeGeneral)];
}

// Unknown types give an empty string, never null, so callers can use the result directly.
const char* NodeHelpAnchor(int type)
{
    const NodeTypeInfo* info = FindNodeType(type);
    return info ? info->helpAnchor : "";
}

// Entries with a null page are skipped, because the header lets a node show no page of its own.
// Registration follows the table order.
void RegisterConfigurationPages(const PageRegistrar& registrar)
{
    for (const NodeTypeInfo& info : kNodeTypes)
        if (info.page)
            registrar(info.type, info.page);
}
