// The commissioning page's rules for found gear: onto a projected member, into a group, back to the
// found list, and out of the project with its members; the page only selects, focuses and refreshes.
#pragma once

#include <set>
#include <vector>

class CCommissioningEntries;
class CEtsDbManagement;
struct DeleteQuestions;

// What an assignment operation changed, for the page to select and to warn.
struct AssignmentChange
{
    bool done = false;          // false: refused, or a question answered No; then nothing changed
    std::set<int> moved;        // members that took found gear
    std::set<int> holders;      // entries that hold the gear given back to the found list
    bool severalGroups = false; // gear in another group went into the group: its feedback is inconclusive

    explicit operator bool() const { return done; }
};

// Why found gear cannot go where it was meant to, for the page to say.
enum class AddRefusal
{
    None,
    NoGear,         // no found gear selected
    SeveralOntoOne, // one gear goes onto one member, not several
    GearAssigned,   // the gear belongs to another member
    TypeMismatch,   // the gear's type does not fit the member's
    MemberAssigned, // the member has its gear
    NoMember,       // no member and no group to go to
    InGroupAlready, // every gear is in the group already, or a single
    GroupFull,      // the group (above 16: two gear) or the project takes no further member
};

class CCommissioningAssignments
{
public:
    CCommissioningAssignments(CCommissioningEntries& entries, CEtsDbManagement& model)
        : m_entries(entries), m_model(model)
    {}

    // Found gear (entries) onto the selected members of the member list shown. One projected member
    // without gear selected: the one found gear selected goes onto it when the types fit. None
    // selected: the found gear goes into group groupNr (0: no group, as in the singles list); free
    // gear takes a new member named and typed after it. Asks nothing: severalGroups says when to warn.
    bool CanAdd(const std::vector<int>& found, const std::vector<int>& members, int groupNr) const
    {
        return WhyNotAdd(found, members, groupNr) == AddRefusal::None;
    }
    AddRefusal WhyNotAdd(const std::vector<int>& found, const std::vector<int>& members, int groupNr) const;
    AssignmentChange Add(const std::vector<int>& found, const std::vector<int>& members, int groupNr);

    // The selected members give their gear back to the found list; the project stays.
    bool CanUnassign(const std::vector<int>& members) const;
    AssignmentChange Unassign(const std::vector<int>& members);

    // The selected members leave group groupNr; gear left in no group goes back to the found list.
    // Asks the delete questions first.
    AssignmentChange RemoveFromGroup(int groupNr, const std::vector<int>& members);
    // The selected members of the singles list go: singles are deleted but the last one stays,
    // members lose their groups, and their gear goes back to the found list. Asks the delete
    // questions first.
    AssignmentChange RemoveMembers(const std::vector<int>& members);
    // The questions those two ask.
    DeleteQuestions GetRemoveQuestions(const std::vector<int>& members, bool fromGroup) const;

private:
    bool OntoMember(const std::vector<int>& members) const;
    bool CanAssign(int found, int memberNr) const;
    // The member the gear of entry t goes to in the group: itself when assigned, else the next free
    // one; kSkip when it stays out, kFull when no further gear fits.
    int GroupTarget(int groupNr, int t) const;
    AssignmentChange AddToGroup(int groupNr, const std::vector<int>& found);
    // The gateway numbers of the found gear: entries swap while gear is assigned.
    std::vector<int> GatewayNrs(const std::vector<int>& found) const;
    int ProjectedTypeOf(int foundType) const;
    bool ConfirmRemoving(const std::vector<int>& members, bool fromGroup);

    static constexpr int kSkip = 0;
    static constexpr int kFull = -1;

    CCommissioningEntries& m_entries;
    CEtsDbManagement& m_model;
};
