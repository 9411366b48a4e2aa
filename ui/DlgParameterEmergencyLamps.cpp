/*
 * Pages for the emergency lamp system, its supply, the operation extents and the lamp feedback.
 * The lamp system choice goes through the model, and on success the rules and the tree's emergency
 * lamp nodes are refreshed. On the extent page the detection choice drives the internal and
 * external detection and the minimum of failed members. Those parameters are written only when
 * they differ, after any object associations they would lose have been confirmed. The feedback
 * page binds its deferred delay and cycle controls only while feedback is on and not active. Each
 * page reruns its rules after such changes.
 */
#include "ui/DlgParameterEmergencyLamps.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/WaitCursor.h"

#include <vector>

// ---- emergency lamp system ------------------------------------------------------------------------

namespace {

enum : int
{
    IdLampSystem = 576,
    IdTotalFeedback = 578,
    IdTotalActive = 580,
    IdTotalCyclic = 584,
};

} // namespace

CDlgParameterEmergencyLamps::CDlgParameterEmergencyLamps(IMainWindow& main) : CParameterDialog(249, main)
{
    // The lamp system is BindCustom, so its changes take the OnSelChange path below.
    static const BindingTable table{
        {
            Combo(IdLampSystem, 575, param::kEmergencyLampSystem, BindCustom | BindBuffered),
            Combo(IdTotalFeedback, 577, param::kEmergencyTotalFeedback, BindCheck),
            Combo(IdTotalActive, 579, 65035, BindCheck),
            Combo(582, 581, 65036),
            Combo(IdTotalCyclic, 583, 65037),
            Time(586, 585, kMs, 0, 65038, 65039, -1, 587, 881, 0, 15),
        },
        {
            {"ShowHideEmergencyLampsFeedbackParameters", {579, 580}, {On(IdTotalFeedback)}},
            {"ShowHideEmergencyLampsActiveFeedbackParameters",
             {581, 582, 583, 584},
             {On(IdTotalFeedback), Off(IdTotalActive)}},
            {"ShowHideEmergencyLampTotalFeedbackCycleTime",
             {585, 586, 587},
             {On(IdTotalFeedback), Off(IdTotalActive), On(IdTotalCyclic)}},
        },
    };
    SetBindingTable(table);
}

void CDlgParameterEmergencyLamps::OnSelChange(int idc)
{
    if (idc == IdLampSystem)
        OnEmergencyLampSystemChange();
    else
        CParameterDialog::OnSelChange(idc);
}

void CDlgParameterEmergencyLamps::OnEmergencyLampSystemChange()
{
    std::int32_t& cache = BoundRef(IdLampSystem);
    const std::int32_t old = cache;
    // No change returns here; on a change the cache already holds the new system, so a refusal
    // below must restore it.
    if (!ComboboxChanged(IdLampSystem, 0, &cache))
        return;
    WaitCursor wait;
    // The model decides whether the system may change; a refusal puts the old value back in the
    // cache and the combo box.
    if (!Model().ChangeEmergencyLampSystem(cache)) {
        cache = old;
        RestoreBoundValue(IdLampSystem);
        return;
    }
    ApplyRules();
    if (CPluginTreeCtrlView* tree = Tree())
        tree->UpdateEmergencyLamps(nullptr);
}

// ---- supply ---------------------------------------------------------------------------------------

CDlgParameterEmergencySupplyCentral::CDlgParameterEmergencySupplyCentral(IMainWindow& main)
    : CParameterDialog(250, main)
{
    static const BindingTable table{{Combo(589, 588, param::kEmergencyFeedback, BindBuffered)}, {}};
    SetBindingTable(table);
}

void CDlgParameterEmergencySupplyCentral::OnBindingChanged(int idc)
{
    // Any bound change on this page refreshes the tree, since the page binds only the feedback
    // combo.
    Q_UNUSED(idc);
    // The extent's node changes its type.
    if (CPluginTreeCtrlView* tree = Tree())
        tree->UpdateEmergencyLamps(nullptr);
}

CDlgParameterEmergencySupplyIndividual::CDlgParameterEmergencySupplyIndividual(IMainWindow& main)
    : CParameterDialog(251, main)
{
    static const BindingTable table{{Combo(591, 590, 775), Combo(593, 592, 776), Combo(595, 594, 777)}, {}};
    SetBindingTable(table);
}

// ---- operation extents ----------------------------------------------------------------------------

bool CDlgParameterEmergencyOpExtentElamps::OnInitDialog()
{
    CParameterDialog::OnInitDialog();
    QString text;
    // The text is set only if the lookup finds it; otherwise the control keeps its template text.
    if (GetTextByNumber(956, text))
        SetDlgItemText(596, text);
    return true;
}

bool CDlgParameterEmergencyOpExtentElampsAndKnx::OnInitDialog()
{
    // The base page fills control 596 first, and this page then adds control 598.
    CDlgParameterEmergencyOpExtentElamps::OnInitDialog();
    QString text;
    if (GetTextByNumber(957, text))
        SetDlgItemText(598, text);
    return true;
}

namespace {

enum : int
{
    IdDetection = 607,
    IdInternal = 601,
    IdMinFailed = 603,
    IdExternal = 605,
};

} // namespace

CDlgParameterEmergencyOpExtentElampsAndKnxAndDali::CDlgParameterEmergencyOpExtentElampsAndKnxAndDali(
    IMainWindow& main)
    : CParameterDialog(255, main)
{
    // Internal and external detection are BindDisabled and follow the detection choice. The
    // minimum of failed members ranges from 1 to 64.
    static const BindingTable table{
        {
            Combo(IdDetection, 606, param::kEmergencyDetection, BindCustom),
            Combo(IdInternal, 600, param::kInternalDetection, BindCustom | BindDisabled),
            NumberBox(IdMinFailed, 602, param::kMinFailedMembers, 1, 64, BindStepping | BindDeferred, 64),
            Combo(IdExternal, 604, param::kExternalDetection, BindCustom | BindDisabled),
            Combo(609, 608, param::kSendEmergencyMessage, BindCheck),
            Combo(611, 610, param::kAcceptEmergencyMessage),
            Combo(613, 612, 773),
            Combo(696, 0, 778),
            Time(615, 614, kMs, 0, 766, 767, -1, 616, 881),
        },
        {
            {"ShowHideEmergencyDetectionParameters", {600, 601, 602, 603}, {IsNot(IdDetection, 1)}},
            {"ShowHideEmergencyDetectionParameters", {604, 605}, {On(IdDetection)}},
            {"ShowHideEmergencyEndValue", {696}, {Is(613, 1)}},
        },
    };
    SetBindingTable(table);
}

bool CDlgParameterEmergencyOpExtentElampsAndKnxAndDali::OnInitDialog()
{
    CParameterDialog::OnInitDialog();
    ShowHideEmergencyDetectionParameters();
    return true;
}

void CDlgParameterEmergencyOpExtentElampsAndKnxAndDali::ShowHideEmergencyDetectionParameters()
{
    CEtsDbManagement& m = Model();
    // Detection 0 turns internal on and external off. Detection 1 turns internal off and external
    // on. Any other value turns both on.
    const std::int32_t detection = BoundValue(IdDetection);
    // Each detection follows the choice; written only when it changes.
    auto follow = [&](UniqueNr number, int idc, std::int32_t value) {
        if (m.GetParameterLong(number, -1) != value)
            WrittenThrough(m.SetParameterLong(number, value));
        BoundRef(idc) = value;
        // The display shows the detection as used wherever it is shown.
        SelectComboboxEnumValue(idc, 1);
    };
    follow(param::kInternalDetection, IdInternal, detection != 1 ? 1 : 0);
    // With internal detection off, the minimum of failed members is fixed at 64 in the model and
    // the cache, and the control is not bound.
    if (detection == 1) {
        if (m.GetParameterLong(param::kMinFailedMembers, -1) != 64)
            WrittenThrough(m.SetParameterLong(param::kMinFailedMembers, 64));
        BoundRef(IdMinFailed) = 64;
    } else {
        BindControl(IdMinFailed);
    }
    // Internal is handled before the minimum of failed members, and external after it; ApplyRules
    // then shows the controls that fit the new detection.
    follow(param::kExternalDetection, IdExternal, detection != 0 ? 1 : 0);
    ApplyRules();
}

void CDlgParameterEmergencyOpExtentElampsAndKnxAndDali::OnSelChange(int idc)
{
    if (idc != IdDetection)
        return CParameterDialog::OnSelChange(idc);
    std::int32_t& cache = BoundRef(IdDetection);
    const std::int32_t old = cache;
    if (!ComboboxChanged(IdDetection, 0, &cache))
        return;
    WaitCursor wait;
    CEtsDbManagement& m = Model();
    // CanChangeEmergencyDetection: a detection that goes takes its associations along.
    auto loses = [&](UniqueNr number, std::int32_t value) {
        return m.GetParameterLong(number, 0) != value && m.CheckParameterDependentObjectAssociations(number);
    };
    const bool associated = loses(param::kInternalDetection, cache != 1 ? 1 : 0) ||
                            loses(param::kExternalDetection, cache != 0 ? 1 : 0);
    if (associated && !m.ConfirmDeletingAssociations()) {
        cache = old;
        RestoreBoundValue(IdDetection);
        return;
    }
    // The choice is written first; the dependent detections and the minimum follow from it in the
    // call below.
    WrittenThrough(m.SetParameterLong(param::kEmergencyDetection, cache));
    ShowHideEmergencyDetectionParameters();
}

// ---- emergency feedback ---------------------------------------------------------------------------

namespace {

enum : int
{
    IdFeedback = 618,
    IdActive = 620,
    IdDelay = 622,
    IdCyclic = 624,
    IdCycle = 626,
};

} // namespace

CDlgParameterEmergencyLampFeedback::CDlgParameterEmergencyLampFeedback(IMainWindow& main)
    : CParameterDialog(256, main)
{
    static const BindingTable table{
        {
            Combo(IdFeedback, 617, param::kEmergencyLampFeedback, BindCheck),
            Combo(IdActive, 619, 768, BindCheck),
            Combo(IdDelay, 621, 769, BindDeferred),
            Combo(IdCyclic, 623, 770, BindDeferred),
            Time(IdCycle, 625, kMs, 0, 65040, 65041, -1, 627, 881, BindDeferred, 15),
        },
        {
            {"ShowHideEmergencyLampsFeedbackParameters", {619, 620}, {On(IdFeedback)}},
            {"ShowHideEmergencyLampsActiveFeedbackParameters",
             {621, 622, 623, 624},
             {On(IdFeedback), Off(IdActive)}},
            {"ShowHideEmergencyLampFeedbackCycleTime",
             {625, 626, 627},
             {On(IdFeedback), Off(IdActive), On(IdCyclic)}},
        },
    };
    SetBindingTable(table);
}

bool CDlgParameterEmergencyLampFeedback::OnInitDialog()
{
    CParameterDialog::OnInitDialog();
    ShowHideEmergencyLampsActiveFeedbackParameters();
    return true;
}

void CDlgParameterEmergencyLampFeedback::ShowHideEmergencyLampsActiveFeedbackParameters()
{
    // The delay, cyclic and cycle controls are deferred and are bound only while they can be
    // shown: feedback on and active off.
    if (BoundValue(IdFeedback) != 0 && BoundValue(IdActive) == 0)
        for (int idc : {IdDelay, IdCyclic, IdCycle})
            BindControl(idc);
    ApplyRules();
}

void CDlgParameterEmergencyLampFeedback::OnBindingChanged(int idc)
{
    // Only these two controls decide whether the deferred controls are bound, so other changes
    // skip the rebinding.
    if (idc == IdFeedback || idc == IdActive)
        ShowHideEmergencyLampsActiveFeedbackParameters();
}
