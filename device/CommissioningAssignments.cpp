/*
 * Checks and carries out the page's moves of found gear: onto one projected member, into a group,
 * back to the found list, or out of the project with its members. Each move has a query
 * (WhyNotAdd, CanUnassign, GetRemoveQuestions) that follows the same branches as the move, so what
 * the page shows first matches what the move does. Moves reach the gear slots through
 * CCommissioningEntries and the project through CEtsDbManagement. They report in an
 * AssignmentChange, which stays done false when nothing changed.
 */
#include "device/CommissioningAssignments.h"

#include "device/CommissioningEntries.h"
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <algorithm>

namespace {

// Found types: the low bits are the DALI device type, this bit says the gear reports several.
constexpr int kSeveralTypes = 0x80;
constexpr int kEmergencyType = 1;
// The projected type given to found gear whose type is not among the project's member types.
constexpr int kUnknownType = 255;

// Bit groupNr-1 of the mask, so groups count from 1: group 1 is bit 0, group 3 is bit 2.
bool InGroup(const EvgEntry& e, int groupNr)
{
    return (e.groups >> (groupNr - 1)) & 1u;
}

} // namespace

// Exactly one member selected and it has no gear yet; this is the only case where gear goes onto a
// member instead of into a group.
bool CCommissioningAssignments::OntoMember(const std::vector<int>& members) const
{
    return members.size() == 1 && !m_entries[members[0]].assigned;
}

// found and memberNr are both entry numbers; neither may hold assigned gear, and the model decides
// whether the member's projected type takes the found type.
bool CCommissioningAssignments::CanAssign(int found, int memberNr) const
{
    return !m_entries[found].assigned && !m_entries[memberNr].assigned &&
           m_model.IsMemberTypeCompatible(m_entries[memberNr].projectedType, m_entries[found].foundType);
}

// Example: type 6 listed among the member types stays 6; 0x81 not listed becomes 1; 0x86 not
// listed becomes kUnknownType.
int CCommissioningAssignments::ProjectedTypeOf(int foundType) const
{
    if (m_model.GetMemberTypes().count(foundType))
        return foundType;
    // Emergency gear that reports more types is projected as emergency lighting.
    return foundType == (kSeveralTypes | kEmergencyType) ? kEmergencyType : kUnknownType;
}

std::vector<int> CCommissioningAssignments::GatewayNrs(const std::vector<int>& found) const
{
    std::vector<int> gatewayNrs;
    for (int t : found)
        gatewayNrs.push_back(m_entries[t].gatewayNr);
    return gatewayNrs;
}

// Assigned gear stays on its own entry t and is skipped when that member is a single or already in
// the group; free gear takes a new member from the model, where 0 means none is left. In both
// cases the model must still accept another member in groupNr.
int CCommissioningAssignments::GroupTarget(int groupNr, int t) const
{
    const EvgEntry& gear = m_entries[t];
    int m = t;
    if (gear.assigned) {
        if (gear.single || InGroup(gear, groupNr))
            return kSkip;
    } else {
        m = m_model.GetNextFreeMemberNr();
        if (m == 0)
            return kFull;
    }
    // Groups above 16 take two gear only.
    return m_model.CanAddGroupMember(groupNr) ? m : kFull;
}

AddRefusal CCommissioningAssignments::WhyNotAdd(const std::vector<int>& found,
                                                const std::vector<int>& members, int groupNr) const
{
    if (found.empty())
        return AddRefusal::NoGear;
    // The onto-member branch checks the gear count, then the gear's own assignment, then the
    // types, in that order.
    if (OntoMember(members)) {
        if (found.size() != 1)
            return AddRefusal::SeveralOntoOne;
        if (m_entries[found[0]].assigned)
            return AddRefusal::GearAssigned;
        return CanAssign(found[0], members[0]) ? AddRefusal::None : AddRefusal::TypeMismatch;
    }
    // One selected member with gear gives MemberAssigned; two or more give SeveralOntoOne whatever
    // their gear.
    if (!members.empty())
        return members.size() > 1 ? AddRefusal::SeveralOntoOne : AddRefusal::MemberAssigned;
    if (groupNr == 0)
        return AddRefusal::NoMember;
    // The first gear that is not skipped decides the answer; when every gear is skipped, or no
    // entry holds it, the answer is InGroupAlready.
    for (int gatewayNr : GatewayNrs(found)) {
        const int t = m_entries.EntryOfGatewayNr(gatewayNr);
        if (t == 0)
            continue;
        const int m = GroupTarget(groupNr, t);
        if (m != kSkip)
            return m != kFull ? AddRefusal::None : AddRefusal::GroupFull;
    }
    return AddRefusal::InGroupAlready;
}

AssignmentChange CCommissioningAssignments::Add(const std::vector<int>& found,
                                                const std::vector<int>& members, int groupNr)
{
    AssignmentChange change;
    // Refused cases return before Assign, so nothing changes and done stays false.
    if (OntoMember(members)) {
        if (found.size() != 1 || !CanAssign(found[0], members[0]))
            return change;
        m_entries.Assign(found[0], members[0]);
        change.moved.insert(members[0]);
        change.done = true;
        return change;
    }
    // Selected members other than one free member, or no group, leave nothing to do; WhyNotAdd
    // names the reason.
    if (groupNr == 0 || !members.empty())
        return change;
    return AddToGroup(groupNr, found);
}

AssignmentChange CCommissioningAssignments::AddToGroup(int groupNr, const std::vector<int>& found)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d, Found = %d", groupNr, static_cast<int>(found.size()));
    AssignmentChange change;
    // Gear is taken in the order of found. At the first gear with no room the loop stops; gear
    // added before it stays added and done is true.
    for (int gatewayNr : GatewayNrs(found)) {
        const int t = m_entries.EntryOfGatewayNr(gatewayNr);
        if (t == 0)
            continue;
        const EvgEntry& gear = m_entries[t];
        const int m = GroupTarget(groupNr, t);
        if (m == kSkip)
            continue;
        // Assigned gear in a group already ends up in several; this is noted before the group's room
        // is checked.
        change.severalGroups = change.severalGroups || (gear.assigned && gear.groups != 0);
        if (m == kFull)
            break;
        // Both are read before Assign, which swaps the gear fields of entries t and m, so gear's
        // found type would then be the other entry's.
        const bool newMember = !gear.assigned;
        const int type = ProjectedTypeOf(gear.foundType);
        ExpectDone(m_model.AddGroupMember(groupNr, m));
        if (newMember) {
            // A member taken for found gear is named and typed after it; an assigned one keeps its own.
            EvgEntry& e = m_entries[m];
            e.name = m_model.GetLabel(LabelMember);
            e.projectedType = static_cast<std::uint8_t>(type);
            m_model.SetMemberName(m, e.name);
            m_model.SetMemberType(m, type);
        }
        // For assigned gear m equals t and nothing is swapped; free gear moves from entry t onto
        // the new member m.
        m_entries.Assign(t, m);
        change.moved.insert(m);
        change.done = true;
    }
    return change;
}

bool CCommissioningAssignments::CanUnassign(const std::vector<int>& members) const
{
    return std::any_of(members.begin(), members.end(), [this](int m) { return m_entries[m].assigned; });
}

AssignmentChange CCommissioningAssignments::Unassign(const std::vector<int>& members)
{
    // Members with gear are picked before any Unassign runs, as Unassign can swap gear between
    // entries.
    std::vector<int> assigned;
    for (int m : members)
        if (m_entries[m].assigned)
            assigned.push_back(m);
    AssignmentChange change;
    for (int m : assigned)
        change.holders.insert(m_entries.Unassign(m));
    change.done = !assigned.empty();
    return change;
}

DeleteQuestions CCommissioningAssignments::GetRemoveQuestions(const std::vector<int>& members,
                                                              bool fromGroup) const
{
    DeleteQuestions q;
    // Counts singles not yet marked for deletion; a single is marked only while another would
    // remain, so with two singles both selected, the first is marked and the second stays.
    int remaining = m_entries.SingleCount();
    for (int m : members) {
        const EvgEntry& e = m_entries[m];
        // Set for any selected member with gear, also when leaving a group; with fromGroup nothing
        // else is asked.
        q.assignments = q.assignments || e.assigned;
        if (fromGroup)
            continue;
        if (e.single) {
            // The last single stays, and so do its scenes and objects.
            if (remaining > 1) {
                --remaining;
                const UniqueNr exists = GetGroupUniqueNr(param::kGroupExists, SingleGroupNr(m));
                // The Delete key always asks before a single's objects go, as long as it exists.
                if (q.objects.empty() && m_model.GetParameterLong(exists, 0) != 0)
                    q.associations = true;
                // Every deleted single's exists parameter goes into objects whatever its value;
                // associations depends on the first one only.
                q.objects.push_back(exists);
                q.sceneAssignments =
                    q.sceneAssignments || m_model.IsGroupUsedInScenesOrEffects(SingleGroupNr(m));
            }
        } else if (e.groups != 0) {
            q.groupsOrDevices = true;
        }
    }
    return q;
}

bool CCommissioningAssignments::ConfirmRemoving(const std::vector<int>& members, bool fromGroup)
{
    return m_model.ConfirmDeleting(GetRemoveQuestions(members, fromGroup));
}

AssignmentChange CCommissioningAssignments::RemoveFromGroup(int groupNr, const std::vector<int>& members)
{
    AssignmentChange change;
    // A refusal or a No answer returns before anything changes.
    if (groupNr == 0 || members.empty() || !ConfirmRemoving(members, true))
        return change;
    for (int m : members) {
        EvgEntry& e = m_entries[m];
        const std::uint32_t before = e.groups;
        // Gear goes back only when this is the member's one group, or it has none; InSeveralGroups
        // needs the mask from before removal, so this check comes before RemoveGroupMember.
        if (e.assigned && !e.InSeveralGroups())
            change.holders.insert(m_entries.Unassign(m));
        m_model.RemoveGroupMember(groupNr, m);
        // Reads groups and assigned back from the model, so the comparison below sees the new
        // mask.
        m_entries.RefreshProjected(m);
        // Gear that stays assigned in other groups gets its new mask downloaded.
        if (e.assigned && e.groups != before)
            e.groupsChanged = true;
    }
    change.done = true;
    return change;
}

AssignmentChange CCommissioningAssignments::RemoveMembers(const std::vector<int>& members)
{
    AssignmentChange change;
    if (members.empty() || !ConfirmRemoving(members, false))
        return change;
    // Counted as in GetRemoveQuestions, so the single that its questions spared is the one kept
    // here.
    int singles = m_entries.SingleCount();
    for (int m : members) {
        const EvgEntry& e = m_entries[m];
        if (e.assigned)
            change.holders.insert(m_entries.Unassign(m));
        if (e.single) {
            if (singles > 1) {
                m_model.DeleteGroup(SingleGroupNr(m));
                --singles;
            }
        } else if (e.groups != 0) {
            // A non-single member in groups has its parameters reset by the model; a member in no
            // group and not single only loses its gear.
            m_model.ResetMemberParameters(m, false);
        }
        m_entries.RefreshProjected(m);
    }
    change.done = true;
    return change;
}
