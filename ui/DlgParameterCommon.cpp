/*
 * Binds the General page's combo boxes to model parameters, and its rules show, hide or enable
 * controls from control states and parameter values. A change of the emergency lamps choice goes
 * to the model's own switch instead of the plain binding. Only when the model accepts it are the
 * emergency device type control, the rules and the tree's emergency lamp nodes refreshed.
 */
#include "ui/DlgParameterCommon.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/WaitCursor.h"

namespace {

enum : int
{
    IdEmergencyLamps = 555,
    IdEmergencyDeviceType = 561,
};

const BindingTable& Table()
{
    // Built once, on first use. Each Combo names a control, the control paired with it and the
    // parameter number, and each rule lists the controls it acts on.
    static const BindingTable table{
        {
            Combo(227, 226, 736),
            Combo(231, 230, 732),
            Combo(223, 222, param::kUseCentralObject, BindCheck | BindBuffered),
            Combo(225, 224, 726),
            Combo(IdEmergencyLamps, 554, param::kEmergencyLamps, BindCustom | BindBuffered),
            Combo(559, 558, param::kDaliDeviceTypeSetting, BindBuffered),
            Combo(IdEmergencyDeviceType, 560, param::kDaliEmergencyDeviceType, BindBuffered | BindDisabled),
        },
        {
            // One central group offers neither a central object nor emergency lamps.
            {"ShowHidePolarityCentralObject", {222, 223}, {ParamIsNot(param::kAddressingMode, 0)}},
            {"ShowHidePolarityCentralObject", {224, 225}, {ParamIsNot(param::kAddressingMode, 0), On(223)}},
            {"AddressingMode",
             {226, 227, 554, 555, 558, 559},
             {ParamIsNot(param::kAddressingMode, 0)},
             ShowRule::Enable},
            {"ShowHideEmergencyDeviceType",
             {560, 561},
             {Off(559), ParamOn(param::kEmergencyLamps), ParamIsNot(param::kEmergencyLampSystem, 0)}},
        },
    };
    return table;
}

} // namespace

CDlgParameterCommon::CDlgParameterCommon(IMainWindow& main) : CParameterDialog(216, main)
{
    SetBindingTable(Table());
}

void CDlgParameterCommon::OnSelChange(int idc)
{
    if (idc == IdEmergencyLamps)
        OnEmergencyLampsChange();
    else
        CParameterDialog::OnSelChange(idc);
}

void CDlgParameterCommon::OnEmergencyLampsChange()
{
    std::int32_t& cache = BoundRef(IdEmergencyLamps);
    const std::int32_t old = cache;
    // An unchanged choice returns here. Otherwise the cache already holds the new value, so a
    // refusal below must put the old value back in both the cache and the combo box.
    if (!ComboboxChanged(IdEmergencyLamps, 0, &cache))
        return;
    WaitCursor wait;
    if (!Model().SwitchEmergencyLamps(cache)) {
        cache = old;
        RestoreBoundValue(IdEmergencyLamps);
        return;
    }
    // The last rule tests the kEmergencyLamps parameter, so the device type is bound again and the
    // rules rerun once the model has switched.
    BindControl(IdEmergencyDeviceType);
    ApplyRules();
    if (CPluginTreeCtrlView* tree = Tree())
        tree->UpdateEmergencyLamps(nullptr);
}
