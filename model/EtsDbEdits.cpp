// Editing with the configuration's rules: the changes that reach beyond one value, and the
// structural edits of the tree, each with its questions.
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

namespace {

// The feedback objects of the collective feedback cover 16 groups or singles each.
constexpr int kGroupFeedbackObjectCount = 2;
constexpr int kSingleFeedbackObjectCount = 4;
constexpr int kPerFeedbackObject = 16;

// Rounds up: 0 needs 0 objects, 16 need 1, 17 need 2.
int FeedbackObjectsFor(int count)
{
    return (count + kPerFeedbackObject - 1) / kPerFeedbackObject;
}

} // namespace

// ---- addressing mode ------------------------------------------------------------------------------

EditResult CEtsDbManagement::ChangeAddressingMode(std::int32_t mode)
{
    // The new mode is written before anything is asked and written back on refusal. The order is:
    // find what would be deleted, ask, collect the parameters to reset and ask about their
    // associations, then reset, delete and rebuild. A mode equal to the current one is refused
    // without writing.
    const std::int32_t old = m_nAddressingMode;
    if (mode == old)
        return EditResult::Refused();
    TRACE_MSG(TRACE_INFO, "Addressing mode %ld -> %ld", static_cast<long>(old), static_cast<long>(mode));
    if (FAILED(SetParameterLong(param::kAddressingMode, mode)))
        return EditResult::Refused();
    const int groups = GroupCountOf(mode), singles = SingleCountOf(mode);
    // Deletion means the central group 1 still has members when going to mode 0, or a group or
    // single beyond the new mode's counts exists. The loops stop at the first one found.
    bool deletion = mode == 0 && GetGroupMemberCount(1) > 0;
    for (int g = groups + 1; g <= kGroupCount && !deletion; ++g)
        deletion = GroupExists(g);
    for (int s = singles + 1; s <= kSingleCount && !deletion; ++s)
        deletion = SingleExists(s);
    // Refused only when something would be deleted and the user declines; with nothing to delete
    // no question is shown.
    bool refused = deletion && !ConfirmDeletingGroupsOrDevices();

    // Mode 0 drops the device-level acknowledgement, error status and central object settings, and
    // also the emergency settings when emergency lamps are in use.
    std::vector<UniqueNr> reset;
    if (mode == 0) {
        reset = {param::kAckDeviceState, param::kAckDeviceStateObjectValue, param::kGeneralErrorStatus,
                 param::kUseCentralObject};
        if (IsEmergencyLampsUsed())
            reset.insert(reset.end(), {param::kEmergencyLamps, param::kEmergencyLampFeedback,
                                       param::kEmergencyTotalFeedback});
    }
    // With collective feedback on, the objects beyond what the new counts need are reset, and all
    // of them for mode 0. Example: 20 singles need 2 objects, so single objects 2 and 3 are reset.
    if (GetParameterLong(param::kCollectiveFeedback, 0) != 0) {
        for (int k = mode == 0 ? 0 : FeedbackObjectsFor(groups); k < kGroupFeedbackObjectCount; ++k)
            reset.push_back(param::kGroupFeedbackObjects + k);
        for (int k = mode == 0 ? 0 : FeedbackObjectsFor(singles); k < kSingleFeedbackObjectCount; ++k)
            reset.push_back(param::kSingleFeedbackObjects + k);
    }
    // The associations are checked only when nothing was declined yet, so a user who said No is
    // not asked again.
    if (!refused && !reset.empty())
        refused = !CanChangeValueAfterCheckObjectAssociations(reset);
    if (refused) {
        WrittenThrough(SetParameterLong(param::kAddressingMode, old));
        return EditResult::Refused();
    }

    // Each collected parameter is zeroed; the emergency lamps and central object settings also
    // update the device context, so later checks see them off.
    for (UniqueNr n : reset) {
        WrittenThrough(SetParameterLong(n, 0));
        if (n == param::kEmergencyLamps || n == param::kUseCentralObject)
            SetDeviceContext(n, 0);
    }
    // Deleted while the old mode still counts them.
    for (int g = groups + 1; g <= kGroupCount; ++g)
        if (GroupExists(g))
            DeleteGroup(g);
    for (int s = singles + 1; s <= kSingleCount; ++s)
        if (SingleExists(s))
            DeleteGroup(SingleGroupNr(s));
    // The context takes the new mode only after the deletions above.
    SetDeviceContext(param::kAddressingMode, mode);
    const bool collective = GetParameterLong(param::kCollectiveFeedback, 0) != 0;
    // Mode 0 leaves only group 1, emptied of members and with no member assigned, or newly created
    // when it is missing.
    if (mode == 0) {
        for (UniqueNr n : {param::kAutoChangeDefect, param::kAckDeviceState,
                           param::kAckDeviceStateObjectValue, param::kGeneralErrorStatus})
            WrittenThrough(SetParameterLong(n, 0));
        if (collective)
            WrittenThrough(SetParameterLong(param::kCollectiveFeedback, 0));
        if (GetDaliDeviceTypeSetting() != 0) {
            WrittenThrough(SetParameterLong(param::kDaliDeviceTypeSetting, 0));
            SetDeviceContext(param::kDaliDeviceTypeSetting, 0);
        }
        for (int d = 1; d <= kMemberCount; ++d)
            if (IsMemberAssigned(d))
                SetMemberAssigned(d, false);
        if (GroupExists(1)) {
            for (int d = 1; d <= kMemberCount; ++d)
                if (IsGroupMember(1, d))
                    RemoveGroupMember(1, d);
            RefreshGroupObjectNames(1);
        } else {
            CreateGroup(1);
        }
    } else {
        // Leaving mode 0, group 1 keeps its objects but their names are refreshed for the new
        // mode.
        if (old == 0)
            RefreshGroupObjectNames(1);
        if (groups > 0 && !GroupExists(0))
            CreateGroup(1);
        if (singles > 0 && !SingleExists(0))
            CreateSingle(GetNextFreeSingleNr());
        if (collective) {
            // Feedback objects that were off take the collective feedback's kind.
            const std::int32_t value = GetParameterLong(param::kCollectiveActive, 0) + 1;
            // Only the objects the new counts need are set, and only those still at 0. Example:
            // collective active 1 gives value 2, the same kind SetCollectiveFeedback writes.
            for (int k = 0; k < FeedbackObjectsFor(groups); ++k)
                if (GetParameterLong(param::kGroupFeedbackObjects + k, 0) == 0)
                    WrittenThrough(SetParameterLong(param::kGroupFeedbackObjects + k, value));
            for (int k = 0; k < FeedbackObjectsFor(singles); ++k)
                if (GetParameterLong(param::kSingleFeedbackObjects + k, 0) == 0)
                    WrittenThrough(SetParameterLong(param::kSingleFeedbackObjects + k, value));
        }
    }
    // Emergency lamps are reported changed only when mode 0 is entered or left, because mode 0 may
    // have reset them above.
    return EditResult::Done(EditAddressing | EditValues |
                            (old == 0 || mode == 0 ? EditEmergencyLamps : EditNone));
}

// ---- lightness window -----------------------------------------------------------------------------

namespace {

// A group's lightness value and the selection that puts it to use.
struct WindowValue
{
    // Value and selection are parameter bases for GetGroupUniqueNr; the value is in use only while
    // the selection equals shownWhen.
    UniqueNr value, selection;
    std::int32_t shownWhen;
    std::int32_t additional; // the additional function it belongs to; 0 any
};

// The raising value is used when its selection is 0, the others when it is 1. The lock values
// count only under additional function 1, and the forced value only under 2.
constexpr WindowValue kWindowValues[] = {
    {param::kGroupRaisingValue, param::kGroupRaising, 0, 0},
    {param::kGroupDownloadValue, param::kGroupDownload, 1, 0},
    {param::kGroupFailureValue, param::kGroupFailure, 1, 0},
    {param::kGroupReturnValue, param::kGroupReturn, 1, 0},
    {param::kGroupBeginLockValue, param::kGroupBeginLock, 1, 1},
    {param::kGroupEndLockValue, param::kGroupEndLock, 1, 1},
    {param::kGroupForcedValue, param::kGroupForced, 1, 2},
};

// Values of other functions of the group that live in the window, and whether each is in use.
struct DependentValue
{
    UniqueNr uniqueNr;
    std::int32_t value;
    bool used;
};

// Holds each readable emergency or switch-off lightness with whether its function is on, and each
// scene value that is not 0 with whether the group is in that scene. Scene values of 0 are left
// out, so they are never checked or clamped.
std::vector<DependentValue> DependentValues(const CEtsDbManagement& m, int groupNr)
{
    std::vector<DependentValue> values;
    auto add = [&](UniqueNr base, bool used) {
        // A parameter the device does not have is neither checked nor written.
        const UniqueNr n = GetGroupUniqueNr(base, groupNr);
        std::int32_t value = 0;
        if (SUCCEEDED(m.GetParameterValue(n, value)))
            values.push_back({n, value, used});
    };
    auto on = [&](UniqueNr base) {
        return m.GetParameterLong(GetGroupUniqueNr(base, groupNr), 0) != 0;
    };
    add(param::kGroupSwitchOffBelow, on(param::kGroupAutoSwitchOff));
    add(param::kGroupAdvanceWarningLightness,
        on(param::kGroupTimeFunction) && on(param::kGroupAdvanceWarning));
    // Which emergency value counts depends on the feedback extent: the plain brightness unless it
    // is 2, the begin brightness only when it is 2. Both need central supply.
    const bool central = m.IsCentralEmergencySupply();
    const int extent = m.GetEmergencyFeedback();
    add(param::kGroupEmergencyBrightness, central && extent != 2 && on(param::kGroupEmergencyAssignment));
    add(param::kGroupEmergencyBeginBrightness, central && extent == 2 &&
                                                   on(param::kGroupEmergencyOperation) &&
                                                   on(param::kGroupEmergencyBeginBehaviour));
    for (int s = 1; s <= kSceneCount; ++s) {
        const UniqueNr n = GetSceneValueUniqueNr(s, groupNr);
        const std::int32_t value = m.GetParameterLong(n, 0);
        if (value != 0)
            values.push_back({n, value, m.IsGroupInScene(s, groupNr)});
    }
    return values;
}

} // namespace

// With smaller set, looks for values below limit, as for a new minimum; otherwise for values above
// it, as for a new maximum. Returns at the first value found, in this order: window values,
// dependent values, effect steps.
bool CEtsDbManagement::AreLightnessValuesBeyond(int groupNr, std::int32_t limit, bool smaller) const
{
    auto beyond = [&](std::int32_t v) {
        return smaller ? v < limit : v > limit;
    };
    const std::int32_t additional =
        GetParameterLong(GetGroupUniqueNr(param::kGroupAdditionalFunction, groupNr), 0);
    for (const WindowValue& w : kWindowValues) {
        // A window value tied to another additional function is not in use here and cannot break
        // the window.
        if (w.additional != 0 && w.additional != additional)
            continue;
        if (GetParameterLong(GetGroupUniqueNr(w.selection, groupNr), 0) == w.shownWhen &&
            beyond(GetParameterLong(GetGroupUniqueNr(w.value, groupNr), 0)))
            return true;
    }
    for (const DependentValue& d : DependentValues(*this, groupNr)) {
        if (d.used && beyond(d.value)) {
            TRACE_MSG(TRACE_INFO, "UniqueNr = %ld", static_cast<long>(d.uniqueNr));
            return true;
        }
    }
    // Each effect is scanned over its current steps only, from step 1 to GetEffectStepCount.
    for (int e = 1; e <= kEffectCount; ++e) {
        for (int k = 1; k <= GetEffectStepCount(e); ++k) {
            const int v = GetEffectValue(e, k, groupNr);
            // 255: the group is not in the step; 0 switches off and is never raised.
            if (v == 255 || (smaller && v == 0) || !beyond(v))
                continue;
            TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d: %d %c %d", e, k, v, smaller ? '<' : '>',
                      static_cast<int>(limit));
            return true;
        }
    }
    return false;
}

// Unlike the check, clamps every readable window value and every dependent value, whether in use
// or not, so that values not in use also fit the window. Example: limit 50 with smaller set
// changes 30 to 50 and leaves 70.
void CEtsDbManagement::ClampLightnessValues(int groupNr, std::int32_t limit, bool smaller)
{
    auto change = [&](UniqueNr n, std::int32_t value) {
        // Values already within the window are not written.
        if (smaller ? value >= limit : value <= limit)
            return;
        TRACE_MSG(TRACE_INFO, "UniqueNr = %ld, Value = %ld -> %ld", static_cast<long>(n),
                  static_cast<long>(value), static_cast<long>(limit));
        WrittenThrough(SetParameterLong(n, limit));
    };
    for (const WindowValue& w : kWindowValues) {
        const UniqueNr n = GetGroupUniqueNr(w.value, groupNr);
        std::int32_t value = 0;
        if (SUCCEEDED(GetParameterValue(n, value)))
            change(n, value);
    }
    for (const DependentValue& d : DependentValues(*this, groupNr))
        change(d.uniqueNr, d.value);
    for (int e = 1; e <= kEffectCount; ++e) {
        for (int k = 1; k <= GetEffectStepCount(e); ++k) {
            const int v = GetEffectValue(e, k, groupNr);
            // As in the check, 255 and, when raising, 0 are kept in effect steps.
            if (v == 255 || (smaller ? v == 0 || v >= limit : v <= limit))
                continue;
            TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d: Fixing value %d -> %d", e, k, v,
                      static_cast<int>(limit));
            SetEffectValue(e, k, groupNr, static_cast<std::uint8_t>(limit));
        }
    }
}

// Base selects the minimum, whose default is 0; otherwise the maximum, whose default is -1.
// Setting the current value is refused. Values are clamped before the limit is written, so a
// refused question leaves both unchanged. Example: minimum 10 to 30 with a value of 20 asks, then
// sets it to 30.
EditResult CEtsDbManagement::SetGroupLightnessLimit(int groupNr, bool base, std::int32_t limit,
                                                    const std::function<bool()>& confirm)
{
    const UniqueNr n =
        GetGroupUniqueNr(base ? param::kGroupMinLightness : param::kGroupMaxLightness, groupNr);
    const std::int32_t current = GetParameterLong(n, base ? 0 : -1);
    if (limit == current)
        return EditResult::Refused();
    // Only a narrower window can push values out of it.
    if (base ? limit >= current : limit <= current) {
        if (AreLightnessValuesBeyond(groupNr, limit, base) && confirm && !confirm())
            return EditResult::Refused();
        ClampLightnessValues(groupNr, limit, base);
    }
    WrittenThrough(SetParameterLong(n, limit));
    return EditResult::Done(EditValues);
}

// ---- emergency lamps and feedback -----------------------------------------------------------------

EditResult CEtsDbManagement::SwitchEmergencyLamps(std::int32_t value)
{
    // The context takes the new value first and is set back on refusal. All questions come before
    // the write, and scene removals only after it, so a No or a failed write leaves scenes and
    // associations as they were.
    const std::int32_t old = m_nEmergencyLamps;
    if (value == old)
        return EditResult::Refused();
    // Which groups hold emergency lamps is judged as if they were in use already.
    SetDeviceContext(param::kEmergencyLamps, value);
    auto refuse = [&] {
        SetDeviceContext(param::kEmergencyLamps, old);
        return EditResult::Refused();
    };
    std::vector<int> leaveScenes;
    // Switching on asks about scenes only when emergency groups may not be in scenes; switching
    // off asks about the associations of the two emergency objects instead.
    if (value != 0) {
        if (GetParameterLong(param::kEmergencyInScenesAllowed, 0) == 0) {
            std::vector<int> used;
            // Covers every group number up to kGroupCount + kSingleCount, judged as emergency
            // groups under the new value.
            for (int g = 1; g <= kGroupCount + kSingleCount; ++g)
                if (IsEmergencyGroup(g) && IsGroupUsedInScenesOrEffects(g))
                    used.push_back(g);
            if (!used.empty()) {
                if (!ConfirmDeletingSceneAssignments())
                    return refuse();
                leaveScenes = std::move(used);
            }
        }
    } else if ((CheckParameterDependentObjectAssociations(param::kEmergencyLamps) ||
                CheckParameterDependentObjectAssociations(param::kEmergencyTotalFeedback)) &&
               !ConfirmDeletingAssociations()) {
        return refuse();
    }
    if (FAILED(SetParameterLong(param::kEmergencyLamps, value)))
        return refuse();
    if (value != 0) {
        UseDaliEmergencyDeviceType();
        // Emergency lamps keep the gear powered.
        if (GetParameterLong(param::kGlobalFeedback, 0) != 0) {
            WrittenThrough(SetParameterLong(param::kGlobalPowerOffDelayed, 0));
            WrittenThrough(SetParameterLong(param::kGlobalPowerOnDelayed, 0));
        }
        for (int g : leaveScenes)
            RemoveGroupFromScenesAndEffects(g);
    } else {
        // Switching off also clears both emergency feedback parameters, whose objects the
        // association question above covered.
        WrittenThrough(SetParameterLong(param::kEmergencyLampFeedback, 0));
        WrittenThrough(SetParameterLong(param::kEmergencyTotalFeedback, 0));
    }
    // Called with true after the write to apply the device flags; ChangeEmergencyLampSystem uses
    // the call with false to learn whether flags would change.
    UpdateEmergencyLampFlag(0, true);
    return EditResult::Done(EditEmergencyLamps | EditValues);
}

EditResult CEtsDbManagement::ChangeEmergencyLampSystem(std::int32_t value)
{
    // Works like SwitchEmergencyLamps: context first, scene question, association question, then
    // the write. The scene removals come last of all.
    const std::int32_t old = m_nEmergencyLampSystem;
    if (value == old)
        return EditResult::Refused();
    // Emergency groups and device flags are judged under the new supply.
    SetDeviceContext(param::kEmergencyLampSystem, value);
    auto refuse = [&] {
        SetDeviceContext(param::kEmergencyLampSystem, old);
        return EditResult::Refused();
    };
    std::vector<int> leaveScenes;
    // Emergency groups are judged under the new supply, because the context was already changed.
    if (GetParameterLong(param::kEmergencyInScenesAllowed, 0) == 0)
        for (int g = 1; g <= kGroupCount + kSingleCount; ++g)
            if (IsEmergencyGroup(g) && IsGroupUsedInScenesOrEffects(g))
                leaveScenes.push_back(g);
    if (!leaveScenes.empty() && !ConfirmDeletingSceneAssignments())
        return refuse();
    // The central detection objects go with individual supply; their associations are asked about
    // on every change of the supply, as are device flags that would change.
    constexpr UniqueNr kCentralObjects[] = {param::kExternalDetection, param::kSendEmergencyMessage,
                                            param::kAcceptEmergencyMessage, param::kEmergencyLampFeedback};
    // The flag check runs first; the object checks are skipped once any association is found, so
    // one question covers all of them.
    bool associated = UpdateEmergencyLampFlag(0, false);
    for (UniqueNr n : kCentralObjects)
        associated = associated || CheckParameterDependentObjectAssociations(n);
    if (associated && !ConfirmDeletingAssociations())
        return refuse();
    if (FAILED(SetParameterLong(param::kEmergencyLampSystem, value)))
        return refuse();
    if (value != 0)
        UseDaliEmergencyDeviceType();
    // The central objects are cleared only for lamp system 1; the flags follow after the clearing.
    if (value == 1)
        for (UniqueNr n : kCentralObjects)
            WrittenThrough(SetParameterLong(n, 0));
    UpdateEmergencyLampFlag(0, true);
    for (int g : leaveScenes)
        RemoveGroupFromScenesAndEffects(g);
    return EditResult::Done(EditEmergencyLamps | EditValues);
}

EditResult CEtsDbManagement::SetCollectiveFeedback(UniqueNr uniqueNr, std::int32_t value)
{
    // Only the on/off and active parameters are accepted; any other number is refused unwritten.
    if (uniqueNr != param::kCollectiveFeedback && uniqueNr != param::kCollectiveActive)
        return EditResult::Refused();
    // Objects of the collective feedback exist only while it is on.
    if (GetParameterLong(param::kCollectiveFeedback, 0) != 0) {
        // All six objects are checked before the change, whether they go or only change kind.
        std::vector<UniqueNr> objects;
        for (int k = 0; k < kGroupFeedbackObjectCount; ++k)
            objects.push_back(param::kGroupFeedbackObjects + k);
        for (int k = 0; k < kSingleFeedbackObjectCount; ++k)
            objects.push_back(param::kSingleFeedbackObjects + k);
        if (!CanChangeValueAfterCheckObjectAssociations(objects))
            return EditResult::Refused();
    }
    if (FAILED(SetParameterLong(uniqueNr, value)))
        return EditResult::Refused();
    // Kind 0 while collective feedback is off, 1 while it is on and the active setting is 0, and 2
    // otherwise.
    const std::int32_t kind = GetParameterLong(param::kCollectiveFeedback, 0) == 0 ? 0
                              : GetParameterLong(param::kCollectiveActive, 0) == 0 ? 1
                                                                                   : 2;
    // Only objects the current counts need are rewritten. Example: 20 groups set group objects 0
    // and 1.
    for (int k = 0; k < FeedbackObjectsFor(GetGroupCount()); ++k)
        WrittenThrough(SetParameterLong(param::kGroupFeedbackObjects + k, kind));
    for (int k = 0; k < FeedbackObjectsFor(GetSingleCount()); ++k)
        WrittenThrough(SetParameterLong(param::kSingleFeedbackObjects + k, kind));
    return EditResult::Done(EditValues);
}

// ---- member type ----------------------------------------------------------------------------------

EditResult CEtsDbManagement::ChangeMemberType(int memberNr, int type)
{
    // Member numbers run from 1 to kMemberCount; others are refused, as is setting the current
    // type.
    if (memberNr < 1 || memberNr > kMemberCount)
        return EditResult::Refused();
    const int old = GetMemberType(memberNr);
    if (type == old)
        return EditResult::Refused();
    TRACE_MSG(TRACE_INFO, "MemberNr = %d: Type = %d -> %d", memberNr, old, type);
    const bool single = GetMember(memberNr).single;
    const int groupNr = SingleGroupNr(memberNr);
    // Every question first, so that a No leaves the type, the assignment and the scenes as they were.
    bool leaveScenes = false;
    // The scene question applies only when a single becomes type 1 under individual supply and
    // emergency groups may not be in scenes.
    if (single && type == 1 && IsIndividualEmergencySupply() &&
        GetParameterLong(param::kEmergencyInScenesAllowed, 0) == 0 && IsGroupUsedInScenesOrEffects(groupNr)) {
        if (!ConfirmDeletingSceneAssignments())
            return EditResult::Refused();
        leaveScenes = true;
    }
    // The found gear must fit the new type, or its assignment goes.
    const bool unassign = !CheckAssignedMemberType(memberNr, type);
    if (unassign && !ConfirmDeletingAssignments())
        return EditResult::Refused();
    // An individually supplied emergency lamp is kept as a flag of the single.
    const bool bookkeeping =
        single && IsEmergencyLampsUsed() && IsIndividualEmergencySupply() && IsDaliEmergencyTypeInUse();
    const UniqueNr flag = GetMemberBlockUniqueNr(param::kMemberEmergencyLamp, memberNr);
    // Leaving type 1 must first pass the association check of the single's emergency lamp flag.
    if (bookkeeping && old == 1 && !CanChangeValueAfterCheckObjectAssociations(flag))
        return EditResult::Refused();
    // Changes start only after every question has passed: unassigning, then scene removal, then
    // the type.
    if (unassign) {
        SetMemberAssigned(memberNr, false);
        InvalidateGateway();
    }
    if (leaveScenes)
        RemoveGroupFromScenesAndEffects(groupNr);
    SetMemberType(memberNr, type);
    unsigned changes = EditValues;
    // The flag is written only when type 1 is entered or left. Example: 1 to 3 writes 0, while 2
    // to 3 writes nothing.
    if (bookkeeping && (old == 1) != (type == 1)) {
        WrittenThrough(SetParameterLong(flag, type == 1 ? 1 : 0));
        changes |= EditEmergencyLamps;
    }
    return EditResult::Done(changes);
}

// ---- structural edits -----------------------------------------------------------------------------

int CEtsDbManagement::CountExistingGroups(bool singles) const
{
    // Counts only numbers up to the current mode's counts, so groups or singles beyond them are
    // not included.
    int count = 0;
    if (singles) {
        for (int s = 1; s <= GetSingleCount(); ++s)
            count += SingleExists(s) ? 1 : 0;
    } else {
        for (int g = 1; g <= GetGroupCount(); ++g)
            count += GroupExists(g) ? 1 : 0;
    }
    return count;
}

// A free number of 0 means none is left. A member also needs the owner to accept another member; a
// step needs its effect to exist and fewer than kStepSlots steps.
bool CEtsDbManagement::CanCreate(EditItem kind, int owner) const
{
    switch (kind) {
    case EditItem::Group:
        return GetNextFreeGroupNr() != 0;
    case EditItem::Single:
        return GetNextFreeSingleNr() != 0;
    case EditItem::Member:
        return CanAddGroupMember(owner) && GetNextFreeMemberNr() != 0;
    case EditItem::Scene:
        return GetNextFreeSceneNr() != 0;
    case EditItem::Effect:
        return GetNextFreeEffectNr() != 0;
    case EditItem::Step:
        return EffectExists(owner) && GetEffectStepCount(owner) < kStepSlots;
    }
    return false;
}

// On success the result carries the new number; after only matters for steps.
EditResult CEtsDbManagement::Create(EditItem kind, int owner, int after)
{
    switch (kind) {
    case EditItem::Group:
        if (const int g = GetNextFreeGroupNr()) {
            CreateGroup(g);
            return EditResult::Done(EditNone, g);
        }
        break;
    case EditItem::Single:
        if (const int s = GetNextFreeSingleNr()) {
            CreateSingle(s);
            return EditResult::Done(EditNone, s);
        }
        break;
    case EditItem::Member:
        // A free member number counts only when the owner takes the member.
        if (const int d = GetNextFreeMemberNr(); d && AddGroupMember(owner, d))
            return EditResult::Done(EditMembers, d);
        break;
    case EditItem::Scene:
        if (const int s = GetNextFreeSceneNr()) {
            CreateScene(s);
            return EditResult::Done(EditNone, s);
        }
        break;
    case EditItem::Effect:
        if (const int e = GetNextFreeEffectNr()) {
            CreateEffect(e);
            return EditResult::Done(EditNone, e);
        }
        break;
    case EditItem::Step:
        // Nothing follows the last step.
        if (after == kStepSlots)
            break;
        // A step number of 0 counts as failure.
        if (const int fresh = CreateEffectStep(owner, after))
            return EditResult::Done(EditSteps, fresh);
        break;
    }
    return EditResult::Refused();
}

bool CEtsDbManagement::CanPasteNew(EditItem kind, int owner) const
{
    switch (kind) {
    case EditItem::Group:
    case EditItem::Single:
        // Groups and singles share one clipboard; steps cannot be pasted as new items.
        return CanCreate(kind, owner) && IsGroupClipboardValid();
    case EditItem::Member:
        return CanCreate(kind, owner) && IsMemberClipboardValid();
    case EditItem::Scene:
        return CanCreate(kind, owner) && IsSceneClipboardValid();
    case EditItem::Effect:
        return CanCreate(kind, owner) && IsEffectClipboardValid();
    case EditItem::Step:
        return false;
    }
    return false;
}

EditResult CEtsDbManagement::PasteNew(EditItem kind, int owner)
{
    if (!CanPasteNew(kind, owner))
        return EditResult::Refused();
    // Creating first marks the configuration changed, so that OK renews the project identity.
    switch (kind) {
    case EditItem::Group:
    case EditItem::Single: {
        const EditResult made = Create(kind, owner);
        // A single is pasted through its group number, and the result returned is the creation's,
        // not the paste's.
        if (made)
            ExpectDone(PasteGroup(kind == EditItem::Single ? SingleGroupNr(made.number) : made.number));
        return made;
    }
    case EditItem::Member:
        // Follows Create's member branch directly, so the member is pasted only once it is in the
        // owner.
        if (const int d = GetNextFreeMemberNr(); d && AddGroupMember(owner, d)) {
            ExpectDone(PasteMember(d));
            return EditResult::Done(EditMembers, d);
        }
        break;
    case EditItem::Scene: {
        const EditResult made = Create(kind, owner);
        if (made)
            ExpectDone(PasteScene(made.number));
        return made;
    }
    case EditItem::Effect: {
        const EditResult made = Create(kind, owner);
        if (made)
            ReportedToUser(PasteEffect(made.number));
        return made;
    }
    case EditItem::Step:
        break;
    }
    return EditResult::Refused();
}

void CEtsDbManagement::Copy(const EditTarget& target)
{
    // Groups and singles copy alike; a step is named by its effect and its number.
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        CopyGroup(target.number);
        break;
    case EditItem::Member:
        CopyMember(target.number);
        break;
    case EditItem::Scene:
        CopyScene(target.number);
        break;
    case EditItem::Effect:
        CopyEffect(target.number);
        break;
    case EditItem::Step:
        CopyEffectStep(target.owner, target.number);
        break;
    }
}

bool CEtsDbManagement::CanPaste(const EditTarget& target) const
{
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        return IsGroupClipboardValid();
    case EditItem::Member:
        return IsMemberClipboardValid();
    case EditItem::Scene:
        return IsSceneClipboardValid();
    case EditItem::Effect:
        return IsEffectClipboardValid();
    case EditItem::Step:
        return IsStepClipboardValid();
    }
    return false;
}

// Pastes over an existing item. Pasting over a single also reports emergency lamps changed, since
// its member's settings may be replaced.
EditResult CEtsDbManagement::Paste(const EditTarget& target)
{
    const int n = target.number;
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        if (PasteGroup(n))
            return EditResult::Done(EditValues | (IsSingle(n) ? EditEmergencyLamps : EditNone), n);
        break;
    case EditItem::Member:
        // The member clipboard is checked here again, unlike the other kinds.
        if (IsMemberClipboardValid() && PasteMember(n))
            return EditResult::Done(EditValues, n);
        break;
    case EditItem::Scene:
        if (PasteScene(n))
            return EditResult::Done(EditValues, n);
        break;
    case EditItem::Effect:
        if (PasteEffect(n))
            return EditResult::Done(EditValues | EditSteps, n);
        break;
    case EditItem::Step:
        if (PasteEffectStep(target.owner, n))
            return EditResult::Done(EditValues, n);
        break;
    }
    return EditResult::Refused();
}

bool CEtsDbManagement::CanDelete(const EditTarget& target) const
{
    // Members, scenes and effects can always be deleted; the step in the last slot cannot.
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        // The last group or single of its folder, and the central group, stay.
        return m_nAddressingMode != 0 && CountExistingGroups(IsSingle(target.number)) > 1;
    case EditItem::Member:
    case EditItem::Scene:
    case EditItem::Effect:
        return true;
    case EditItem::Step:
        return target.number != kStepSlots;
    }
    return false;
}

// Collects the questions without asking any of them. Groups ask about members and singles about
// assignments, and both ask about scenes and the group's object. A scene or effect asks about the
// common object only when it is the last one.
DeleteQuestions CEtsDbManagement::GetDeleteQuestions(const EditTarget& target) const
{
    DeleteQuestions q;
    const int n = target.number;
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        q.sceneAssignments = IsGroupUsedInScenesOrEffects(n);
        q.groupsOrDevices = !IsSingle(n) && GetGroupMemberCount(n) > 0;
        q.assignments = IsSingle(n) && IsMemberAssigned(SingleNrOf(n));
        q.objects.push_back(GetGroupUniqueNr(param::kGroupExists, n));
        break;
    case EditItem::Member:
        q.assignments = IsMemberAssigned(n);
        break;
    case EditItem::Scene: {
        int existing = 0;
        for (int s = 1; s <= kSceneCount; ++s)
            existing += SceneExists(s) ? 1 : 0;
        // The scene object goes with the last scene.
        if (SceneExists(n) && existing == 1)
            q.objects.push_back(param::kSceneObjectDisabled);
        break;
    }
    case EditItem::Effect:
        if (EffectExists(n)) {
            int existing = 0;
            for (int e = 1; e <= kEffectCount; ++e)
                existing += EffectExists(e) ? 1 : 0;
            q.objects.push_back(GetEffectUniqueNr(param::kEffectExists, n));
            if (existing == 1)
                q.objects.push_back(param::kEffectObjectDisabled);
        }
        break;
    case EditItem::Step:
        break;
    }
    return q;
}

bool CEtsDbManagement::ConfirmDeleting(const DeleteQuestions& questions)
{
    // Asks in a fixed order and stops at the first No. When associations is set, its answer
    // decides and the object check is skipped.
    if (questions.sceneAssignments && !ConfirmDeletingSceneAssignments())
        return false;
    if (questions.groupsOrDevices && !ConfirmDeletingGroupsOrDevices())
        return false;
    if (questions.assignments && !ConfirmDeletingAssignments())
        return false;
    if (questions.associations)
        return ConfirmDeletingAssociations();
    return questions.objects.empty() || CanChangeValueAfterCheckObjectAssociations(questions.objects);
}

EditResult CEtsDbManagement::Delete(const EditTarget& target)
{
    // Whether the target may go is checked before any question is shown.
    if (!CanDelete(target) || !ConfirmDeleting(GetDeleteQuestions(target)))
        return EditResult::Refused();
    const int n = target.number;
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        DeleteGroup(n);
        return EditResult::Done(EditNone, n);
    case EditItem::Member:
        RemoveGroupMember(target.owner, n);
        return EditResult::Done(EditMembers, n);
    case EditItem::Scene:
        DeleteScene(n);
        return EditResult::Done(EditNone, n);
    case EditItem::Effect:
        // With save, so that the step table is packed again and its value count stays right.
        DeleteEffect(n, true);
        return EditResult::Done(EditNone, n);
    case EditItem::Step:
        DeleteEffectStep(target.owner, n);
        return EditResult::Done(EditSteps, n);
    }
    return EditResult::Refused();
}

bool CEtsDbManagement::CanRename(const EditTarget& target) const
{
    // Groups and singles can be renamed only outside mode 0; steps never can.
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        return m_nAddressingMode != 0;
    case EditItem::Member:
    case EditItem::Scene:
    case EditItem::Effect:
        return true;
    case EditItem::Step:
        return false;
    }
    return false;
}

EditResult CEtsDbManagement::Rename(const EditTarget& target, const std::string& name)
{
    if (!CanRename(target))
        return EditResult::Refused();
    const int n = target.number;
    switch (target.kind) {
    case EditItem::Group:
    case EditItem::Single:
        // Groups and singles share one name setter, taking the group number.
        SetGroupName(n, name);
        break;
    case EditItem::Member:
        SetMemberName(n, name);
        break;
    case EditItem::Scene:
        SetSceneName(n, name);
        break;
    case EditItem::Effect:
        SetEffectName(n, name);
        break;
    case EditItem::Step:
        return EditResult::Refused();
    }
    return EditResult::Done(EditNone, n);
}
