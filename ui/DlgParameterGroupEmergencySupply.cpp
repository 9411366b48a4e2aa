/*
 * Builds two emergency-supply pages for a group, each from a static binding table. On the central
 * page the extent is only displayed. Rules show the lamp-assignment parameters when the extent is
 * not 2, and the emergency-operation parameters when it is 2. Lamp assignment and emergency
 * operation are handled here, because making a group an emergency group may first require removing
 * it from scenes and effects. The individual page has eight group combos and no rules.
 */
#include "ui/DlgParameterGroupEmergencySupply.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "ui/WaitCursor.h"

namespace {

enum : int
{
    IdExtent = 589,
    IdLampAssignment = 629,
    IdEmergencyOperation = 633,
    IdBehavior = 637,
};

// Short flag name that keeps the table rows readable.
constexpr unsigned G = BindGroup;
constexpr unsigned kLightness = BindGroup | BindLightnessWindow;

} // namespace

CDlgParameterGroupEmergencySupplyCentral::CDlgParameterGroupEmergencySupplyCentral(IMainWindow& main,
                                                                                   int groupNr)
    : CParameterDialog(257, main)
{
    // Built once and shared by all central pages; the group number is applied per page by
    // SetBindingTable.
    static const BindingTable table{
        {
            // The extent is chosen on the central supply's page; shown here only.
            Combo(IdExtent, 588, param::kEmergencyFeedback, BindCustom | BindDisabled),
            Combo(IdLampAssignment, 628, 235, G | BindCustom),
            ComboWindow(631, 630, 230, 0, 255, kLightness, 25),
            Combo(IdEmergencyOperation, 632, 234, G | BindCustom),
            Combo(IdBehavior, 636, 236, G),
            ComboWindow(635, 634, 231, 0, 255, kLightness, 25),
        },
        {
            {"ShowHideEmergencyLampParameters", {628, 629}, {IsNot(IdExtent, 2)}},
            {"ShowHideEmergencyLampParameters", {630, 631}, {IsNot(IdExtent, 2), On(IdLampAssignment)}},
            {"ShowHideEmergencyOpParameters", {632, 633}, {Is(IdExtent, 2)}},
            {"ShowHideEmergencyOpParameters", {636, 637}, {Is(IdExtent, 2), On(IdEmergencyOperation)}},
            {"ShowHideEmergencyOpBeginBehaviorParameters",
             {634, 635},
             {Is(IdExtent, 2), On(IdEmergencyOperation), On(IdBehavior)}},
        },
    };
    SetBindingTable(table, groupNr);
}

void CDlgParameterGroupEmergencySupplyCentral::OnSelChange(int idc)
{
    // Only the two custom-bound combos take this path; every other selection is handled by the
    // base dialog.
    if (idc != IdLampAssignment && idc != IdEmergencyOperation)
        return CParameterDialog::OnSelChange(idc);
    std::int32_t& cache = BoundRef(idc);
    // cache is the bound value itself; ComboboxChanged updates it, and old is kept so it can be
    // restored.
    const std::int32_t old = cache;
    if (!ComboboxChanged(idc, 0, &cache))
        return;
    WaitCursor wait;
    CEtsDbManagement& m = Model();
    const int group = BindGroupNr();
    // Only a group that becomes an emergency group has to leave its scenes and effects.
    const bool leaveScenes = cache != 0 && m.GetParameterLong(param::kEmergencyInScenesAllowed, 0) == 0 &&
                             m.IsGroupUsedInScenesOrEffects(group);
    // Declining restores both the bound value and the control, and writes nothing.
    if (leaveScenes && !m.ConfirmDeletingSceneAssignments()) {
        cache = old;
        RestoreBoundValue(idc);
        return;
    }
    // The parameter is written before the group is removed from scenes and effects.
    WrittenThrough(m.SetParameterLong(BoundNumber(idc), cache));
    if (leaveScenes)
        m.RemoveGroupFromScenesAndEffects(group);
    // Visibility depends on these two values, so the rules are reapplied after every accepted
    // change.
    ApplyRules();
}

CDlgParameterGroupEmergencySupplyIndividual::CDlgParameterGroupEmergencySupplyIndividual(IMainWindow& main,
                                                                                         int groupNr)
    : CParameterDialog(258, main)
{
    // Eight plain group-bound combos with no visibility rules and no custom handling.
    static const BindingTable table{
        {
            Combo(641, 640, 232, G, 25),
            Combo(643, 642, 237, G, 2),
            Combo(645, 644, 239, G, 255),
            Combo(647, 646, 233, G, 255),
            Combo(649, 648, 240, G),
            Combo(651, 650, 241, G),
            Combo(653, 652, 242, G),
            Combo(655, 654, 243, G),
        },
        {},
    };
    SetBindingTable(table, groupNr);
}
