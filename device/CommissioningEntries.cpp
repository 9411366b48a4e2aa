/*
 * Keeps the 64 gear slots in step with the project: each slot holds the project's view of a member
 * (name, groups, single, type, assignment) and the found gear recorded there (random address,
 * found type, gateway number, display number). Assigning swaps only the gear fields between slots,
 * writes them to the project and flags the numbers and group masks a later download must send.
 * Searches and gateway resets overwrite the gear fields and clear the pending state.
 * NumberDownload and GroupDownload build their lists from the changed and pending flags, and
 * NumbersDownloaded records whether the numbers went.
 */
#include "device/CommissioningEntries.h"

#include "model/EtsDbManagement.h"
#include "trace/DebugTrace.h"

#include <algorithm>
#include <utility>

void CCommissioningEntries::Load()
{
    TRACE_ENTRY();
    // Each slot starts under its own gateway number: the gear read here counts as found under the
    // member's number.
    for (int m = 1; m <= kCount; ++m) {
        EvgEntry& e = (*this)[m];
        e = EvgEntry{};
        RefreshProjected(m);
        e.randomAddress = m_model.GetMemberRandomNr(m);
        e.foundType = m_model.GetMemberFoundType(m);
        e.gatewayNr = m;
    }
    // Free gear first, then the assigned ones.
    int next = 1;
    // Example: free gear at slots 2 and 5 and assigned gear at slot 3 give 2→1 and 5→2, then
    // NumberAssignedGear gives slot 3 the number 3; slots without gear keep 0.
    for (EvgEntry& e : m_entries)
        if (e.randomAddress != 0 && !e.assigned)
            e.displayNr = next++;
    NumberAssignedGear();
}

void CCommissioningEntries::RefreshProjected(int memberNr)
{
    // Only the project fields are read; gear fields and download flags stay, so a refresh after a
    // group change moves no gear.
    EvgEntry& e = (*this)[memberNr];
    e.name = m_model.GetMemberName(memberNr);
    e.groups = m_model.GetMemberGroupAssignment(memberNr);
    e.single = m_model.SingleExists(memberNr);
    e.projectedType = m_model.GetMemberType(memberNr);
    e.assigned = m_model.IsMemberAssigned(memberNr);
    e.numberPending = m_model.IsMemberNumberPending(memberNr);
}

int CCommissioningEntries::SingleCount() const
{
    return static_cast<int>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const EvgEntry& e) { return e.single; }));
}

void CCommissioningEntries::NumberAssignedGear()
{
    // Numbering goes on after the highest number in use, so gear already numbered keeps its
    // number; gaps are not filled.
    int next = NextDisplayNr();
    for (EvgEntry& e : m_entries)
        if (e.randomAddress != 0 && e.assigned && e.displayNr == 0)
            e.displayNr = next++;
}

int CCommissioningEntries::NextDisplayNr() const
{
    // With no number in use this gives 1.
    int highest = 0;
    for (const EvgEntry& e : m_entries)
        highest = std::max(highest, e.displayNr);
    return highest + 1;
}

void CCommissioningEntries::StoreGear(int memberNr)
{
    const EvgEntry& e = (*this)[memberNr];
    m_model.SetMemberRandomNr(memberNr, e.randomAddress);
    m_model.SetMemberFoundType(memberNr, e.foundType);
}

void CCommissioningEntries::SwapGear(int a, int b)
{
    EvgEntry& x = (*this)[a];
    EvgEntry& y = (*this)[b];
    // Only the gear fields move; name, groups, single, projectedType, assigned and numberPending
    // stay with the member. Both slots are written to the project and marked numberChanged, so the
    // next NumberDownload sends both numbers.
    std::swap(x.randomAddress, y.randomAddress);
    std::swap(x.foundType, y.foundType);
    std::swap(x.gatewayNr, y.gatewayNr);
    std::swap(x.displayNr, y.displayNr);
    std::swap(x.notFound, y.notFound);
    StoreGear(a);
    StoreGear(b);
    x.numberChanged = y.numberChanged = true;
}

void CCommissioningEntries::Assign(int t, int m)
{
    TRACE_MSG(TRACE_INFO, "Found = %d, MemberNr = %d", t, m);
    // t equal to m is gear already at its member, as for assigned gear joining a group; then
    // nothing is swapped.
    if (t != m)
        SwapGear(t, m);
    EvgEntry& e = (*this)[m];
    e.assigned = true;
    m_model.SetMemberAssigned(m, true);
    // The mask is read again from the project; a member in any group gets its mask downloaded.
    e.groups = m_model.GetMemberGroupAssignment(m);
    if (e.groups != 0)
        e.groupsChanged = true;
}

int CCommissioningEntries::Unassign(int m)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d", m);
    EvgEntry& e = (*this)[m];
    if (e.groups != 0)
        e.groupsChanged = true;
    e.assigned = false;
    m_model.SetMemberAssigned(m, false);
    // Gear left without a display number, such as assigned gear after a search with hideAssigned,
    // gets the next one on returning to the found list.
    if (e.displayNr == 0 && e.randomAddress != 0)
        e.displayNr = NextDisplayNr();
    // The gear goes back to the slot it was found under when that slot still holds this one's.
    const int g = e.gatewayNr;
    // Example: Assign(7, 3) swapped slot 3's own gear to slot 7, so slot 3 has gatewayNr 7 and
    // slot 7 has gatewayNr 3. Unassign(3) finds slot 7 free and holding 3, swaps back and returns
    // 7. When slot 7 is assigned or holds other gear by then, the gear stays at 3 and 3 is
    // returned.
    if (g != m && g >= 1 && g <= kCount) {
        const EvgEntry& other = (*this)[g];
        if (other.gatewayNr == m && !other.assigned) {
            SwapGear(m, g);
            return g;
        }
    }
    return m;
}

std::vector<int> CCommissioningEntries::LostBySearch(const std::array<std::int32_t, kCount>& addresses) const
{
    std::vector<int> lost;
    for (int m = 1; m <= kCount; ++m) {
        const EvgEntry& e = (*this)[m];
        // Free or unprojected gear and slots without gear are never reported; each address is
        // looked up among all 64 found ones.
        if (e.assigned && e.IsProjected() && e.randomAddress != 0 &&
            std::find(addresses.begin(), addresses.end(), e.randomAddress) == addresses.end())
            lost.push_back(m);
    }
    return lost;
}

void CCommissioningEntries::ApplySearch(const std::array<std::int32_t, kCount>& addresses,
                                        const std::array<std::uint8_t, kCount>& types, bool hideAssigned,
                                        const std::set<int>& keep)
{
    TRACE_ENTRY();
    int next = 1;
    for (int n = 1; n <= kCount; ++n) {
        EvgEntry& e = (*this)[n];
        // The search arrays are indexed from 0 by gateway number minus one.
        const std::int32_t a = addresses[static_cast<std::size_t>(n - 1)];
        const std::uint8_t type = types[static_cast<std::size_t>(n - 1)];
        // What the gateway holds under each number is known again.
        SetNumberPending(n, false);
        // Kept gear stays where it is, unless the number now holds other gear.
        e.notFound = keep.contains(n) && a == 0 && e.assigned && e.randomAddress != 0;
        // A kept slot keeps its address, type and assignment; only gatewayNr is set back to n and
        // its display number cleared, and it takes no place in the running numbering.
        if (e.notFound) {
            TRACE_MSG(TRACE_INFO, "MemberNr = %d: kept, not found", n);
            e.gatewayNr = n;
            e.displayNr = 0;
            continue;
        }
        // The assignment survives only when the same gear came back under the same number and the
        // member is still in a group or a single.
        const bool stillAssigned = a != 0 && e.IsProjected() && e.assigned && e.randomAddress == a;
        if ((e.assigned != stillAssigned || e.randomAddress != a) && e.groups != 0)
            e.groupsChanged = true;
        // Only values that differ are written to the project.
        if (e.randomAddress != a)
            m_model.SetMemberRandomNr(n, a);
        if (e.foundType != type)
            m_model.SetMemberFoundType(n, type);
        if (e.assigned != stillAssigned)
            m_model.SetMemberAssigned(n, stillAssigned);
        e.randomAddress = a;
        e.foundType = type;
        e.assigned = stillAssigned;
        e.gatewayNr = n;
        // Free found gear is numbered 1, 2, … in gateway-number order; assigned gear gets 0 here
        // and is numbered after the free gear unless hideAssigned leaves it unnumbered.
        e.displayNr = a != 0 && !stillAssigned ? next++ : 0;
    }
    if (!hideAssigned)
        NumberAssignedGear();
}

bool CCommissioningEntries::UnassignAll()
{
    bool any = false;
    for (int m = 1; m <= kCount; ++m) {
        if ((*this)[m].assigned) {
            Unassign(m);
            any = true;
        }
    }
    // Unassign flags groupsChanged for members with groups; these flags are cleared because the
    // gateway already forgot the masks, so they no longer put any slot into GroupDownload.
    for (EvgEntry& e : m_entries)
        e.groupsChanged = false;
    return any;
}

bool CCommissioningEntries::ResetAll()
{
    bool changed = false;
    for (int m = 1; m <= kCount; ++m) {
        EvgEntry& e = (*this)[m];
        // The project is written only where a value was set, so a second ResetAll returns false.
        if (e.randomAddress != 0) {
            m_model.SetMemberRandomNr(m, 0);
            changed = true;
        }
        if (e.foundType != 0) {
            m_model.SetMemberFoundType(m, 0);
            changed = true;
        }
        if (e.assigned) {
            m_model.SetMemberAssigned(m, false);
            changed = true;
        }
        e.randomAddress = 0;
        e.foundType = 0;
        e.assigned = false;
        e.gatewayNr = m;
        e.displayNr = 0;
        // The project fields (name, groups, single, projectedType) are left as they are.
        e.groupsChanged = e.numberChanged = e.notFound = false;
        SetNumberPending(m, false);
    }
    return changed;
}

int CCommissioningEntries::EntryOfGatewayNr(int gatewayNr) const
{
    // Slots without gear are passed over; of several matching slots the lowest wins.
    for (int m = 1; m <= kCount; ++m)
        if ((*this)[m].gatewayNr == gatewayNr && (*this)[m].randomAddress != 0)
            return m;
    return 0;
}

bool CCommissioningEntries::AnyFoundInSeveralGroups() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const EvgEntry& e) { return e.randomAddress != 0 && e.InSeveralGroups(); });
}

void CCommissioningEntries::NumberDownload(CEtsLifeDeviceConnection::NumberList& numbers,
                                           CEtsLifeDeviceConnection::TypeList& types) const
{
    for (int m = 1; m <= kCount; ++m) {
        const EvgEntry& e = (*this)[m];
        if (!e.numberChanged && !e.numberPending)
            continue;
        // Indexed by member number, and only slots with a changed or pending number are filled in;
        // the caller's other elements stay as they were.
        numbers[m] = e.randomAddress;
        types[m] = e.foundType;
    }
}

CEtsLifeDeviceConnection::GroupList CCommissioningEntries::GroupDownload(bool all) const
{
    CEtsLifeDeviceConnection::GroupList list;
    for (int m = 1; m <= kCount; ++m) {
        const EvgEntry& e = (*this)[m];
        if (all || e.groupsChanged || e.numberChanged || e.numberPending)
            list[m] = {e.assigned ? e.groups : 0u, e.randomAddress != 0};
    }
    return list;
}

std::array<std::uint8_t, 8> CCommissioningEntries::TestMask(const std::vector<int>& entries,
                                                            bool assignedOnly, bool emergencyOnly,
                                                            int* count) const
{
    std::array<std::uint8_t, 8> mask{};
    int n = 0;
    for (int m : entries) {
        const EvgEntry& e = (*this)[m];
        // Under a number not yet confirmed, the gateway may reach another lamp.
        if (e.numberPending || (assignedOnly && !e.assigned))
            continue;
        // 0x7F drops the several-types bit, so both 0x01 and 0x81 count as emergency.
        if (emergencyOnly && (e.foundType & 0x7F) != 1)
            continue;
        if (e.gatewayNr < 1 || e.gatewayNr > kCount)
            continue;
        // Gateway number g sets bit (g-1)%8 of byte (g-1)/8: number 10 sets bit 1 of byte 1.
        mask[static_cast<std::size_t>((e.gatewayNr - 1) / 8)] |=
            static_cast<std::uint8_t>(1u << ((e.gatewayNr - 1) % 8));
        ++n;
    }
    if (count)
        *count = n;
    return mask;
}

void CCommissioningEntries::NumbersDownloaded(bool ok)
{
    for (int m = 1; m <= kCount; ++m) {
        EvgEntry& e = (*this)[m];
        // Only the numbers just sent change: ok clears their pending flag, a failure sets it so
        // they go again with the next download.
        if (e.numberChanged || e.numberPending)
            SetNumberPending(m, !ok);
    }
}

void CCommissioningEntries::SetNumberPending(int memberNr, bool pending)
{
    EvgEntry& e = (*this)[memberNr];
    // The project is written only when the flag changes.
    if (e.numberPending != pending)
        m_model.SetMemberNumberPending(memberNr, pending);
    e.numberPending = pending;
}
