/*
 * Drives the page for one group or one single device, whose controls are declared in a shared
 * binding table of combos and visibility rules. The constructor registers that table with the
 * group number. OnInitDialog then fills the name, shows the device number and type only for a
 * single device, and reads the lightness limits. It sizes the base and max combos against each
 * other and binds the controls of the chosen additional function. A new base or max goes to the
 * model with a confirmation callback and is reverted if refused; on success the affected values
 * are reread and the other combo's range is rebuilt. Name and device-number edits take effect on
 * focus loss and update the tree.
 */
#include "ui/DlgParameterGroupCommon.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UiServices.h"
#include "ui/WaitCursor.h"

#include <QComboBox>
#include <QLineEdit>
#include <limits>

namespace {

// Dialog control ids; labels pair with their controls in the binding table.
enum : int
{
    IdName = 202,
    IdNameLabel = 206,
    IdNumberLabel = 571,
    IdNumber = 572,
    IdTypeLabel = 573,
    IdType = 574,
    IdBase = 208,
    IdBaseLabel = 209,
    IdMax = 210,
    IdMaxLabel = 211,
    IdRaisingLabel = 213,
    IdRaising = 239,
    IdRaisingValue = 212,
    IdDownloadLabel = 224,
    IdDownload = 225,
    IdDownloadValue = 214,
    IdFailureLabel = 226,
    IdFailure = 227,
    IdFailureValue = 215,
    IdReturnLabel = 228,
    IdReturn = 229,
    IdReturnValue = 216,
    IdAdditionalLabel = 231,
    IdAdditional = 232,
    IdPolarityLabel = 233,
    IdPolarity = 234,
    IdBeginLockLabel = 235,
    IdBeginLock = 236,
    IdBeginLockValue = 217,
    IdEndLockLabel = 237,
    IdEndLock = 238,
    IdEndLockValue = 218,
    IdForcedReturnLabel = 564,
    IdForcedReturn = 565,
    IdForcedLabel = 566,
    IdForced = 567,
    IdForcedValue = 568,
    IdEndForcedLabel = 569,
    IdEndForced = 570,
};

// Upper bound for the max combo, so it has no cap of its own.
constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();

// The values kept inside the group's lightness window.
constexpr unsigned kValue = BindGroup | BindLightnessWindow;

// Built once on first use and shared by every group page. Entries flagged BindDeferred are not
// bound at registration; InitAdditionalFunctionRoutines binds them once the additional function
// selects them. Each rule lists controls and the conditions on bound values that govern their
// visibility. For example, the begin-lock value needs both IdAdditional == 1 and IdBeginLock == 1.
const BindingTable& Table()
{
    static const BindingTable table{
        {
            Combo(IdRaising, IdRaisingLabel, 111, BindGroup),
            ComboWindow(IdRaisingValue, 0, 104, 0, 173, kValue, 173),
            Combo(IdDownload, IdDownloadLabel, 112, BindGroup, 3),
            ComboWindow(IdDownloadValue, 0, 105, 0, 173, kValue, 173),
            Combo(IdFailure, IdFailureLabel, 113, BindGroup, 3),
            ComboWindow(IdFailureValue, 0, 106, 0, 173, kValue, 173),
            Combo(IdReturn, IdReturnLabel, 115, BindGroup, 2),
            ComboWindow(IdReturnValue, 0, 107, 0, 173, kValue, 173),
            Combo(IdAdditional, IdAdditionalLabel, param::kGroupAdditionalFunction, BindGroup | BindCheck),
            // lock function
            Combo(IdPolarity, IdPolarityLabel, 122, BindGroup | BindDeferred),
            Combo(IdBeginLock, IdBeginLockLabel, 114, BindGroup | BindDeferred),
            ComboWindow(IdBeginLockValue, 0, 108, 0, 173, kValue | BindDeferred, 173),
            Combo(IdEndLock, IdEndLockLabel, 116, BindGroup | BindDeferred),
            ComboWindow(IdEndLockValue, 0, 109, 0, 173, kValue | BindDeferred, 173),
            // forced position
            Combo(IdForcedReturn, IdForcedReturnLabel, 119, BindGroup | BindDeferred),
            Combo(IdForced, IdForcedLabel, 117, BindGroup | BindDeferred, 1),
            ComboWindow(IdForcedValue, 0, 110, 0, 173, kValue | BindDeferred, 173),
            Combo(IdEndForced, IdEndForcedLabel, 120, BindGroup | BindDeferred),
        },
        {
            {"ShowHideRaisingLightnessValue", {IdRaisingValue}, {Is(IdRaising, 0)}},
            {"ShowHideLightnessValueAfterEtsDownload", {IdDownloadValue}, {Is(IdDownload, 1)}},
            {"ShowHideLightnessValueAfterBusPowerFailure", {IdFailureValue}, {Is(IdFailure, 1)}},
            {"ShowHideLightnessValueAfterReturnBusPower", {IdReturnValue}, {Is(IdReturn, 1)}},
            {"ShowHideTypeOfAdditionalFunctionDependentElements",
             {IdPolarityLabel, IdPolarity, IdBeginLockLabel, IdBeginLock, IdEndLockLabel, IdEndLock},
             {Is(IdAdditional, 1)}},
            {"ShowHideTypeOfAdditionalFunctionDependentElements",
             {IdBeginLockValue},
             {Is(IdAdditional, 1), Is(IdBeginLock, 1)}},
            {"ShowHideTypeOfAdditionalFunctionDependentElements",
             {IdEndLockValue},
             {Is(IdAdditional, 1), Is(IdEndLock, 1)}},
            {"ShowHideTypeOfAdditionalFunctionDependentElements",
             {IdForcedReturnLabel, IdForcedReturn, IdForcedLabel, IdForced, IdEndForcedLabel, IdEndForced},
             {Is(IdAdditional, 2)}},
            {"ShowHideTypeOfAdditionalFunctionDependentElements",
             {IdForcedValue},
             {Is(IdAdditional, 2), Is(IdForced, 1)}},
        },
    };
    return table;
}

} // namespace

CDlgParameterGroupCommon::CDlgParameterGroupCommon(IMainWindow& main, int groupNr)
    : CParameterDialog(218, main), m_nGroupNr(groupNr)
{
    // m_nGroupNr is already set, so the table binds to this group's parameters.
    SetBindingTable(Table(), groupNr);
}

QTreeWidgetItem* CDlgParameterGroupCommon::Node() const
{
    // Looked up each time: the tree may have been rebuilt since the page opened.
    return Tree() ? Tree()->FindNode(NodeGroup, m_nGroupNr) : nullptr;
}

UniqueNr CDlgParameterGroupCommon::P(UniqueNr base) const
{
    // Maps a base parameter number to this group's own copy of that parameter.
    return GetGroupUniqueNr(base, m_nGroupNr);
}

bool CDlgParameterGroupCommon::OnInitDialog()
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", m_nGroupNr);
    CParameterDialog::OnInitDialog();
    CEtsDbManagement& m = Model();
    SetLabelText(IdNameLabel, P(param::kGroupName));
    if (auto* name = Item<QLineEdit>(IdName))
        name->setMaxLength(28);
    RefreshGroupName();
    // A single device gets its number and type controls. For a group in addressing mode 0, the
    // name is disabled, because RefreshGroupName then shows the central label.
    if (IsSingle()) {
        m_nDeviceNr = SingleNrOf(m_nGroupNr);
        SetLabelText(IdNumberLabel, GetMemberBlockUniqueNr(param::kMemberNumberCaption, 1));
        SetDlgItemText(IdNumber, QString::number(m_nDeviceNr));
        InitMemberTypeCombobox(IdType, IdTypeLabel, m_nDeviceNr, &m_nDeviceType);
    } else {
        if (m.GetAddressingMode() == 0)
            EnableControl(IdName, false);
        for (int id : {IdNumberLabel, IdNumber, IdTypeLabel, IdType})
            ShowControl(id, false);
    }
    // Both limits are read before either combo is built, because each combo's range depends on the
    // other limit.
    m.GetParameterValue(P(param::kGroupMinLightness), m_nBase);
    m.GetParameterValue(P(param::kGroupMaxLightness), m_nMax);
    // Values of functions not chosen yet are still kept inside the window.
    m.GetParameterValue(P(param::kGroupForcedValue), BoundRef(IdForcedValue));
    m.GetParameterValue(P(param::kGroupBeginLockValue), BoundRef(IdBeginLockValue));
    m.GetParameterValue(P(param::kGroupEndLockValue), BoundRef(IdEndLockValue));
    // The order matters: base before max, and the additional-function setup last, since it ends
    // with ApplyRules.
    InitParamBaseLightnessValue();
    InitParamMaxLightnessValue();
    InitParamLightnessAfterReturnBusPower();
    InitAdditionalFunctionRoutines();
    return true;
}

void CDlgParameterGroupCommon::InitParamBaseLightnessValue()
{
    // The base stays below the max and at most 160: for example, with m_nMax 173 the range is
    // 0..160, and with m_nMax 150 it is 0..149.
    InitComboBox(IdBase, IdBaseLabel, P(param::kGroupMinLightness), &m_nBase, 0, std::min(m_nMax - 1, 160));
}

void CDlgParameterGroupCommon::InitParamMaxLightnessValue()
{
    // The max starts above the base but never below 129: a base of 1 gives 129 upward, and a base
    // of 140 gives 141 upward.
    InitComboBox(IdMax, IdMaxLabel, P(param::kGroupMaxLightness), &m_nMax, m_nBase >= 128 ? m_nBase + 1 : 129,
                 kNoLimit);
}

void CDlgParameterGroupCommon::InitParamLightnessAfterReturnBusPower()
{
    // Without the staircase function its choice is not offered.
    if (Model().GetParameterLong(P(param::kGroupTimeFunction), 0) == 0)
        if (auto* combo = Item<QComboBox>(IdReturn); combo && combo->count() > 4) {
            const bool wasSelected = combo->currentIndex() == 4;
            combo->removeItem(4);
            if (wasSelected)
                combo->setCurrentIndex(-1);
        }
}

void CDlgParameterGroupCommon::InitAdditionalFunctionRoutines()
{
    // Only the controls of additional function 1 or 2 are bound; any other value binds none.
    // ApplyRules then updates which controls are visible.
    const std::int32_t additional = BoundValue(IdAdditional);
    if (additional == 1)
        for (int idc : {IdPolarity, IdBeginLock, IdBeginLockValue, IdEndLock, IdEndLockValue})
            BindControl(idc);
    else if (additional == 2)
        for (int idc : {IdForcedReturn, IdForced, IdForcedValue, IdEndForced})
            BindControl(idc);
    ApplyRules();
}

void CDlgParameterGroupCommon::RefreshGroupName()
{
    CEtsDbManagement& m = Model();
    // In addressing mode 0, the central label is shown instead of a stored group name.
    m_strName = QString::fromStdString(m.GetAddressingMode() != 0 ? m.GetGroupName(m_nGroupNr)
                                                                  : m.GetLabel(LabelCentral));
    SetDlgItemText(IdName, m_strName);
}

void CDlgParameterGroupCommon::RefreshAllComboboxLightnessValues()
{
    // Rebinding rereads the value combos after the window has changed; only the value combos of
    // the chosen additional function are included.
    for (int idc : {IdRaisingValue, IdDownloadValue, IdFailureValue, IdReturnValue})
        BindControl(idc);
    const std::int32_t additional = BoundValue(IdAdditional);
    if (additional == 1) {
        BindControl(IdBeginLockValue);
        BindControl(IdEndLockValue);
    } else if (additional == 2) {
        BindControl(IdForcedValue);
    }
    ApplyRules();
}

// ---- lightness window -------------------------------------------------------------------------

bool CDlgParameterGroupCommon::AskRange(UniqueNr textNr, const char* englishDefault, const QString& limitText)
{
    // The message is the formatted first line, the acceptance line, a blank line, then the yes and
    // no explanations. The function returns true only for Yes.
    QString first, accept, yes, no;
    GetTextByNumber(textNr, first, englishDefault);
    GetTextByNumber(940, accept, "New value will be accepted");
    GetTextByNumber(937, yes, "[Yes] Accept new value");
    GetTextByNumber(936, no, "[No] Restore old value");
    // The host's text is a format: only its one text conversion is filled.
    first = FormatHostText(first, QString::fromUtf8(englishDefault), "s", {limitText});
    const QString text = first + '\n' + accept + QStringLiteral("\n\n") + yes + '\n' + no;
    return UiServices::Prompt().Ask("Veltrona", text.toStdString(), PromptButtons::YesNo,
                                    PromptIcon::Question) == PromptAnswer::Yes;
}

// ---- handlers ----------------------------------------------------------------------------------

void CDlgParameterGroupCommon::OnBaseOrMaxChange(bool base)
{
    // The wait cursor stays for the whole handler, including any question asked.
    WaitCursor wait;
    const int idc = base ? IdBase : IdMax;
    // cache refers to m_nBase or m_nMax directly, so assigning it updates the member.
    std::int32_t& cache = base ? m_nBase : m_nMax;
    QString text;
    const std::int32_t now = GetComboboxEnumValue(idc, &text);
    // Nothing happens if the combo is missing, has no selection, or still holds the cached value.
    if (!Item<QComboBox>(idc) || Item<QComboBox>(idc)->currentIndex() < 0 || now == cache)
        return;
    // Handed to the model rather than called here; text holds the selected entry's text, which
    // fills the question.
    const auto confirm = [&] {
        return base ? AskRange(939, "Smaller than min value (%s)", text)
                    : AskRange(938, "Larger than max value (%s)", text);
    };
    if (!Model().SetGroupLightnessLimit(m_nGroupNr, base, now, confirm)) {
        // On refusal, the combo is set back to the cached value and nothing else changes.
        SelectComboboxEnumValue(idc, cache);
        return;
    }
    // The cache is updated only after the model accepted the new limit.
    cache = now;
    // Values of functions not chosen yet were moved into the window too.
    CEtsDbManagement& m = Model();
    m.GetParameterValue(P(param::kGroupForcedValue), BoundRef(IdForcedValue));
    m.GetParameterValue(P(param::kGroupBeginLockValue), BoundRef(IdBeginLockValue));
    m.GetParameterValue(P(param::kGroupEndLockValue), BoundRef(IdEndLockValue));
    // A new base moves the max combo's lower bound, and a new max moves the base combo's upper
    // bound, so the other combo is rebuilt.
    if (base)
        InitParamMaxLightnessValue();
    else
        InitParamBaseLightnessValue();
    RefreshAllComboboxLightnessValues();
}

void CDlgParameterGroupCommon::OnSelChange(int idc)
{
    // Base, max and type need their own handling; every other selection goes to the base dialog.
    switch (idc) {
    case IdBase:
    case IdMax:
        OnBaseOrMaxChange(idc == IdBase);
        break;
    case IdType:
        OnDeviceTypeChange();
        break;
    default:
        CParameterDialog::OnSelChange(idc);
        break;
    }
}

void CDlgParameterGroupCommon::OnBindingChanged(int idc)
{
    // A new additional function changes which deferred controls are bound and visible.
    if (idc == IdAdditional)
        InitAdditionalFunctionRoutines();
}

void CDlgParameterGroupCommon::OnKillFocus(int idc)
{
    if (idc == IdName) {
        // EditBoxChanged returns false when the text is unchanged; otherwise it leaves the new
        // text in m_strName.
        if (!EditBoxChanged(IdName, 0, m_strName))
            return;
        Model().SetGroupName(m_nGroupNr, m_strName.toStdString());
        // A single device renames its member entry in the tree; a group renames its own node,
        // which is looked up fresh.
        if (IsSingle() && Tree())
            Tree()->UpdateMemberName(SingleNrOf(m_nGroupNr), m_strName);
        else
            CPluginTreeCtrlView::SetLabelName(Node(), m_strName);
        Main().ChangeLabelActiveTreeNode();
    } else if (idc == IdNumber && IsSingle()) {
        OnDeviceNumberChange();
    }
}

bool CDlgParameterGroupCommon::PreTranslateMessage(const QKeyEvent& key)
{
    // Key filtering applies only to a single device's number box, limited to 1..64.
    return IsSingle() && TranslateNumberBoxMessage(key, IdNumber, 1, 64);
}

void CDlgParameterGroupCommon::OnDeviceNumberChange()
{
    // The old number is kept because the model needs both numbers to move the member.
    const std::int32_t old = m_nDeviceNr;
    if (!MemberNumberChanged(IdNumber, &m_nDeviceNr))
        return;
    // The group number is recomputed so later lookups use the device's new group.
    m_nGroupNr = SingleGroupNr(m_nDeviceNr);
    Model().ChangeMemberNr(old, m_nDeviceNr);
    // Rebuilding selects the device's node, which replaces this page: nothing of it is used after.
    IMainWindow& main = Main();
    const int device = m_nDeviceNr;
    if (CPluginTreeCtrlView* tree = Tree())
        tree->UpdateMembers(device, 0);
    main.ChangeLabelActiveTreeNode();
}

void CDlgParameterGroupCommon::OnDeviceTypeChange()
{
    // Kept so a refused change can restore both the member and the combo.
    const std::int32_t old = m_nDeviceType;
    if (!ComboboxChanged(IdType, 0, &m_nDeviceType))
        return;
    const EditResult result = Model().ChangeMemberType(m_nDeviceNr, m_nDeviceType);
    if (!result) {
        m_nDeviceType = old;
        SelectComboboxEnumValue(IdType, old);
        return;
    }
    // The emergency-lamp entries in the tree are refreshed only when the model reports that they
    // changed.
    if (CPluginTreeCtrlView* tree = Tree(); tree && (result.changes & EditEmergencyLamps))
        tree->UpdateEmergencyLamps(tree->SelectedNode());
}
