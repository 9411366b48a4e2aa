// The commissioning page's record of the 64 gear slots: what the project holds of each member and
// which found gear is recorded where, with the rules that move found gear between members.
#pragma once

#include "device/EtsLifeDeviceConnection.h"

#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CEtsDbManagement;

struct EvgEntry
{
    std::string name;
    std::uint32_t groups = 0; // bit g-1 = group g
    bool single = false;
    bool assigned = false;          // a found gear is assigned to this member
    std::int32_t randomAddress = 0; // of the found gear recorded here; 0 = none
    std::uint8_t projectedType = 0;
    std::uint8_t foundType = 0;
    int gatewayNr = 0; // the gateway's gear number the recorded gear was found under
    int displayNr = 0; // running number in the found list; 0 = none
    bool groupsChanged = false;
    bool numberChanged = false;
    bool notFound = false; // the last search did not find the gear; its member kept it at the user's word
    // A download of this gear number failed: the gateway may hold other gear under it. The number
    // goes again with the next download, and the gear counts as assigned only once it is confirmed.
    bool numberPending = false;

    bool AssignedAndConfirmed() const { return assigned && !numberPending; }

    bool InSeveralGroups() const { return std::popcount(groups) > 1; }
    bool IsProjected() const { return groups != 0 || single; }
};

class CCommissioningEntries
{
public:
    static constexpr int kCount = 64;

    explicit CCommissioningEntries(CEtsDbManagement& model) : m_model(model) {}

    // Reads every member from the project and numbers the found gear for display.
    void Load();
    // The project's view of a member again after a structural change: name, groups, single, type,
    // assignment.
    void RefreshProjected(int memberNr);
    int SingleCount() const;
    EvgEntry& operator[](int memberNr) { return m_entries[static_cast<std::size_t>(memberNr - 1)]; }
    const EvgEntry& operator[](int memberNr) const
    {
        return m_entries[static_cast<std::size_t>(memberNr - 1)];
    }

    // The found gear recorded at entry t goes to member m (t may be m).
    void Assign(int t, int m);
    // Member m gives its gear back; returns the entry that holds the gear afterwards.
    int Unassign(int m);
    // Projected members whose assigned gear a search did not find under any gateway number.
    std::vector<int> LostBySearch(const std::array<std::int32_t, kCount>& addresses) const;
    // A successful search: the gear found under each gateway number. Members of keep (from
    // LostBySearch) stay assigned to their gear, marked not found, while their number came back empty.
    void ApplySearch(const std::array<std::int32_t, kCount>& addresses,
                     const std::array<std::uint8_t, kCount>& types, bool hideAssigned,
                     const std::set<int>& keep = {});
    // The gateway forgot every group assignment; true when an entry was assigned.
    bool UnassignAll();
    // The gateway reset every gear; true when something changed.
    bool ResetAll();
    // The entry that records the gear found under a gateway number; 0 if none does.
    int EntryOfGatewayNr(int gatewayNr) const;
    // Some found gear is in more than one group.
    bool AnyFoundInSeveralGroups() const;
    // Entries that have found gear but no display number get the next ones (assigned ones only).
    void NumberAssignedGear();

    // The mask of gateway numbers the test commands take, for the gear recorded at the entries; with
    // assignedOnly entries without assigned gear are left out, with emergencyOnly gear other than
    // emergency lamps; gear whose number is not confirmed never. count (may be null) gets how many are
    // in it.
    std::array<std::uint8_t, 8> TestMask(const std::vector<int>& entries, bool assignedOnly,
                                         bool emergencyOnly, int* count = nullptr) const;

    // What leaving the page downloads: changed numbers, and changed (or, with all, every) group masks.
    void NumberDownload(CEtsLifeDeviceConnection::NumberList& numbers,
                        CEtsLifeDeviceConnection::TypeList& types) const;
    CEtsLifeDeviceConnection::GroupList GroupDownload(bool all) const;
    // The numbers of NumberDownload went (ok) or not: pending until a download confirms them.
    void NumbersDownloaded(bool ok);

private:
    int NextDisplayNr() const;
    void SwapGear(int a, int b);
    void StoreGear(int memberNr);
    void SetNumberPending(int memberNr, bool pending);

    CEtsDbManagement& m_model;
    std::array<EvgEntry, kCount> m_entries{};
};
