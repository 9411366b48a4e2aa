// The commissioning page's assignment rules without the page: found gear onto members and into
// groups, given back, and removed with the members after the delete questions.
#include "device/CommissioningAssignments.h"
#include "device/CommissioningEntries.h"
#include "model/tests/GatewayFixture.h"
#include "product/ParameterNumbers.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

// Gear found under gateway number n carries the random address 0x100000 + n, for example 10 gives
// 0x10000A. The tests compare member and slot addresses against this.
constexpr std::int32_t Address(int gatewayNr)
{
    return 0x100000 + gatewayNr;
}

// 32 groups and singles; groups 1, 2 and 17 and singles 1 to 3 are projected, so member 4 is the
// next free one. The line's gear is found under gateway numbers 10 and up, on members the project
// does not use.
struct Rig
{
    // Members are initialized in declaration order, and each one here uses the ones before it, so
    // the order of these fields must stay as it is.
    ComPtr<fake::Device> device = fixture::MakeGateway();
    ScriptedPrompt prompt;
    std::unique_ptr<CEtsDbManagement> model = fixture::LoadModel(*device, &prompt);
    CCommissioningEntries entries{*model};
    CCommissioningAssignments rules{entries, *model};

    // The addressing mode is set both as a parameter and on the model. The found types then fill
    // the slots from entry 10 upward, so the first type lands in entry 10 with Address(10). Slots
    // left at address 0 hold no gear when the search is applied.
    explicit Rig(std::initializer_list<int> foundTypes = {})
    {
        EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kAddressingMode, 4)));
        model->SetAddressingMode(4);
        for (int g : {1, 2, 17})
            model->CreateGroup(g);
        for (int s = 1; s <= 3; ++s)
            model->CreateSingle(s);
        std::array<std::int32_t, CCommissioningEntries::kCount> addresses{};
        std::array<std::uint8_t, CCommissioningEntries::kCount> types{};
        int n = 10;
        for (int type : foundTypes) {
            // The arrays are zero-based and the entries are numbered from 1, so index n - 1 is
            // entry n; index 9 is entry 10.
            addresses[static_cast<std::size_t>(n - 1)] = Address(n);
            types[static_cast<std::size_t>(n - 1)] = static_cast<std::uint8_t>(type);
            ++n;
        }
        entries.Load();
        entries.ApplySearch(addresses, types, false);
    }

    // Device-type checking is off until this turns the parameter on and reloads the buffered
    // parameters, so the type cases in the first test only bite when it is called.
    void CheckTypes()
    {
        EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kDaliDeviceTypeSetting, 1)));
        model->LoadBufferedParameters();
    }
    // Maps gateway numbers to the entry that now holds that gear. Once gear 11 has gone into group
    // 1 in the usual setup, Found({11}) gives {4}.
    std::vector<int> Found(std::initializer_list<int> gatewayNrs) const
    {
        std::vector<int> found;
        for (int g : gatewayNrs)
            found.push_back(entries.EntryOfGatewayNr(g));
        return found;
    }
    // Setting up a case: the gear goes onto a member, or into a group.
    void Assign(int gatewayNr, int memberNr) { ASSERT_TRUE(rules.Add(Found({gatewayNr}), {memberNr}, 0)); }
    void IntoGroup(int groupNr, std::initializer_list<int> gatewayNrs)
    {
        ASSERT_TRUE(rules.Add(Found(gatewayNrs), {}, groupNr));
    }
    int Singles() const
    {
        int count = 0;
        for (int s = 1; s <= kSingleCount; ++s)
            count += model->SingleExists(s) ? 1 : 0;
        return count;
    }
    // The project's values and the page's record, to see that a refusal or a No changed nothing.
    using State = std::pair<std::map<UniqueNr, std::string>,
                            std::vector<std::tuple<bool, std::int32_t, std::uint32_t, bool, int>>>;
    // The snapshot holds the device's values plus, for every entry, the flags assigned and single,
    // randomAddress, groups and gatewayNr. Flags such as numberChanged and groupsChanged are not
    // compared.
    State Now() const
    {
        State s{fixture::Values(*device), {}};
        for (int m = 1; m <= CCommissioningEntries::kCount; ++m) {
            const EvgEntry& e = entries[m];
            s.second.emplace_back(e.assigned, e.randomAddress, e.groups, e.single, e.gatewayNr);
        }
        return s;
    }
};

} // namespace

TEST(CommissioningAssignments, OneGearGoesOntoOneMemberWhenTheTypesFit)
{
    struct Case
    {
        bool checked; // device types are checked
        int projected, found;
        bool done;
    };
    const Case cases[] = {
        {false, 0, 6, true},   // unchecked: anything fits
        {true, 0, 0, true},    // the same type
        {true, 0, 6, false},   // another type
        {true, 0, 0x86, true}, // gear of several types fits anything but emergency lighting,
        {true, 1, 0x86, false}, {true, 1, 0x81, true}, // unless emergency lighting is among them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.projected << " <- " << c.found);
        // Each case builds a fresh rig with one found gear in entry 10, then gives member 1 the
        // projected type and refreshes its entry before asking.
        Rig rig({c.found});
        rig.model->SetMemberType(1, c.projected);
        rig.entries.RefreshProjected(1);
        if (c.checked)
            rig.CheckTypes();
        const Rig::State before = rig.Now();

        // CanAdd, WhyNotAdd and Add must agree on every case.
        EXPECT_EQ(rig.rules.CanAdd({10}, {1}, 0), c.done);
        EXPECT_EQ(rig.rules.WhyNotAdd({10}, {1}, 0), c.done ? AddRefusal::None : AddRefusal::TypeMismatch);
        const AssignmentChange change = rig.rules.Add({10}, {1}, 0);
        EXPECT_EQ(change.done, c.done);
        if (!c.done) {
            EXPECT_EQ(rig.Now(), before);
            continue;
        }
        // moved lists the member numbers that received gear, and only member 1 here.
        EXPECT_EQ(change.moved, std::set<int>{1});
        EXPECT_TRUE(rig.entries[1].assigned && rig.model->IsMemberAssigned(1));
        EXPECT_EQ(rig.model->GetMemberRandomNr(1), Address(10));
        EXPECT_EQ(rig.model->GetMemberFoundType(1), c.found);
        EXPECT_EQ(rig.entries[1].gatewayNr, 10) << "the gateway number follows the gear";
        EXPECT_EQ(rig.entries[10].randomAddress, 0) << "the gear left its slot in the found list";
        EXPECT_TRUE(rig.entries[1].numberChanged && rig.entries[10].numberChanged);
        EXPECT_FALSE(change.severalGroups);
    }
}

TEST(CommissioningAssignments, SelectionsThatAddNothing)
{
    struct Case
    {
        const char* what;
        std::vector<int> found, members;
        int groupNr;
        AddRefusal why;
    };
    const Case cases[] = {
        {"two gear onto one member", {10, 11}, {1}, 0, AddRefusal::MemberAssigned},
        {"two gear onto a free member", {1, 11}, {2}, 0, AddRefusal::SeveralOntoOne},
        {"found gear that is assigned already", {1}, {2}, 0, AddRefusal::GearAssigned},
        {"onto a member with gear, no group", {11}, {1}, 0, AddRefusal::MemberAssigned},
        {"no found gear into a group", {}, {}, 1, AddRefusal::NoGear},
        {"into no group", {11}, {}, 0, AddRefusal::NoMember},
        {"into a group with members selected", {11}, {1, 2}, 1, AddRefusal::SeveralOntoOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gear 10 goes onto member 1, leaving entry 10 empty and gear 11 free. The case lists use
        // entry numbers, so {1} means the entry that now holds gear and {10} means an empty slot.
        Rig rig({0, 0});
        rig.Assign(10, 1);
        const Rig::State before = rig.Now();
        EXPECT_EQ(rig.rules.WhyNotAdd(c.found, c.members, c.groupNr), c.why);
        EXPECT_FALSE(rig.rules.CanAdd(c.found, c.members, c.groupNr));
        EXPECT_FALSE(rig.rules.Add(c.found, c.members, c.groupNr));
        EXPECT_EQ(rig.Now(), before);
    }
}

TEST(CommissioningAssignments, FreeGearIntoAGroupTakesNewMembersNamedAndTypedAfterIt)
{
    Rig rig({6, 0x81, 0x86, 2});
    rig.model->SetMemberName(4, "Old name");
    // The group takes the next free members in order from 4, so the four gear go to members 4 to
    // 7.
    const AssignmentChange change = rig.rules.Add(rig.Found({10, 11, 12, 13}), {}, 1);
    ASSERT_TRUE(change);
    EXPECT_EQ(change.moved, (std::set<int>{4, 5, 6, 7}));
    EXPECT_FALSE(change.severalGroups);
    // Known types stay; emergency gear of several types is emergency lighting; the rest is unknown.
    const std::pair<int, int> typeOf[] = {{4, 6}, {5, 1}, {6, 255}, {7, 255}};
    for (auto [m, type] : typeOf) {
        SCOPED_TRACE(m);
        EXPECT_EQ(rig.model->GetMemberType(m), type);
        EXPECT_EQ(rig.entries[m].projectedType, type);
        // The name "Old name" set on member 4 beforehand is replaced by the member label.
        EXPECT_EQ(rig.model->GetMemberName(m), rig.model->GetLabel(LabelMember));
        EXPECT_EQ(rig.entries[m].name, rig.model->GetLabel(LabelMember));
        EXPECT_TRUE(rig.model->IsGroupMember(1, m) && rig.model->IsMemberAssigned(m));
        // Member m gets the gear of entry m + 6: member 4 holds gear 10's Address(10), and member
        // 7 holds Address(13).
        EXPECT_EQ(rig.model->GetMemberRandomNr(m), Address(m + 6));
        EXPECT_TRUE(rig.entries[m].groupsChanged);
    }
}

TEST(CommissioningAssignments, AssignedGearJoinsAnotherGroupWithTheWarning)
{
    // Gear 10 becomes single 1, and gear 11 joins group 1 as member 4.
    Rig rig({0, 0, 0});
    rig.Assign(10, 1); // a single
    rig.IntoGroup(1, {11});
    EXPECT_EQ(rig.entries.EntryOfGatewayNr(11), 4);

    // A single's gear and gear already in the group stay where they are.
    EXPECT_EQ(rig.rules.WhyNotAdd({1, 4}, {}, 1), AddRefusal::InGroupAlready);
    EXPECT_FALSE(rig.rules.Add({1, 4}, {}, 1));
    EXPECT_FALSE(rig.model->IsGroupMember(1, 1));

    // Only member 4 moves into group 2, while single 1 stays as it is. Its mask 0b11 has the bits
    // of groups 1 and 2, which sets severalGroups.
    const AssignmentChange change = rig.rules.Add({1, 4}, {}, 2);
    ASSERT_TRUE(change);
    EXPECT_EQ(change.moved, std::set<int>{4});
    EXPECT_TRUE(change.severalGroups);
    EXPECT_EQ(rig.model->GetMemberGroupAssignment(4), 0b11u);
    EXPECT_EQ(rig.entries[4].groups, 0b11u);
    EXPECT_TRUE(rig.entries.AnyFoundInSeveralGroups());
}

TEST(CommissioningAssignments, GroupsAboveSixteenTakeTwoGear)
{
    Rig rig({0, 0, 0, 0});
    // Group 17 takes only two gear, so the first two found go to members 4 and 5 and gear 12 stays
    // unassigned in the found list.
    const AssignmentChange change = rig.rules.Add(rig.Found({10, 11, 12}), {}, 17);
    ASSERT_TRUE(change);
    EXPECT_EQ(change.moved, (std::set<int>{4, 5}));
    EXPECT_EQ(rig.model->GetGroupMemberCount(17), 2);
    EXPECT_FALSE(rig.entries[rig.entries.EntryOfGatewayNr(12)].assigned);
    EXPECT_EQ(rig.rules.WhyNotAdd(rig.Found({12, 13}), {}, 17), AddRefusal::GroupFull);
    EXPECT_FALSE(rig.rules.Add(rig.Found({12, 13}), {}, 17));
    // The gear refused by group 17 still fits group 2.
    EXPECT_TRUE(rig.rules.CanAdd(rig.Found({12}), {}, 2));
}

TEST(CommissioningAssignments, UnassignGivesTheGearBackAndKeepsTheProject)
{
    Rig rig({0, 0});
    rig.Assign(10, 1);
    rig.IntoGroup(1, {11});
    // Singles 2 and 3 hold no gear, so there is nothing to give back.
    EXPECT_FALSE(rig.rules.CanUnassign({2, 3}));
    EXPECT_FALSE(rig.rules.Unassign({2, 3}));

    ASSERT_TRUE(rig.rules.CanUnassign({1, 2, 4}));
    const AssignmentChange change = rig.rules.Unassign({1, 2, 4});
    ASSERT_TRUE(change);
    // The gear goes back to the slots it was found under.
    EXPECT_EQ(change.holders, (std::set<int>{10, 11}));
    EXPECT_EQ(rig.entries[10].randomAddress, Address(10));
    for (int m : {1, 4})
        EXPECT_FALSE(rig.entries[m].assigned || rig.model->IsMemberAssigned(m)) << m;
    EXPECT_TRUE(rig.model->SingleExists(1));
    EXPECT_TRUE(rig.model->IsGroupMember(1, 4));
    // Unassigning shows no prompt, and the single and the group membership stay.
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

TEST(CommissioningAssignments, RemovingAsksTheDeleteQuestionsAndANoChangesNothing)
{
    // Single 1 holds gear and is in a scene; member 4 holds gear in group 1; member 5 is in
    // groups 1 and 2 without gear.
    struct Case
    {
        const char* what;
        bool fromGroup;
        std::vector<int> members;
        std::vector<PromptAnswer> answers;
        std::size_t asked;
        bool done;
    };
    const Case cases[] = {
        {"single: scenes, gear, then objects",
         false,
         {1},
         {PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::Yes},
         3,
         true},
        {"single: No to the scenes", false, {1}, {PromptAnswer::No}, 1, false},
        {"single: No to the gear", false, {1}, {PromptAnswer::Yes, PromptAnswer::No}, 2, false},
        {"single: No to the objects, though none is associated",
         false,
         {1},
         {PromptAnswer::Yes, PromptAnswer::Yes, PromptAnswer::No},
         3,
         false},
        {"members: groups, then gear", false, {4, 5}, {PromptAnswer::Ok, PromptAnswer::Yes}, 2, true},
        {"members: Cancel to the groups", false, {4, 5}, {PromptAnswer::Cancel}, 1, false},
        {"from the group: gear", true, {4, 5}, {PromptAnswer::Yes}, 1, true},
        {"from the group: No to the gear", true, {4, 5}, {PromptAnswer::No}, 1, false},
        {"from the group without gear", true, {5}, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({0, 0});
        rig.Assign(10, 1);
        rig.IntoGroup(1, {11});
        EXPECT_TRUE(rig.model->AddGroupMember(1, 5));
        EXPECT_TRUE(rig.model->AddGroupMember(2, 5));
        rig.entries.RefreshProjected(5);
        rig.model->CreateScene(1);
        rig.model->AddGroupToScene(1, SingleGroupNr(1), 100);
        // The answers are given out in order, one for each box shown; asked is the number of boxes
        // the call opened.
        rig.prompt.answers = {c.answers.begin(), c.answers.end()};
        const Rig::State before = rig.Now();

        const AssignmentChange change =
            c.fromGroup ? rig.rules.RemoveFromGroup(1, c.members) : rig.rules.RemoveMembers(c.members);
        EXPECT_EQ(change.done, c.done);
        EXPECT_EQ(rig.prompt.boxes.size(), c.asked);
        if (!c.done) {
            EXPECT_EQ(rig.Now(), before);
            continue;
        }
        if (c.fromGroup) {
            EXPECT_FALSE(rig.model->IsGroupMember(1, 5));
            EXPECT_EQ(rig.entries[5].groups, 0b10u);
        } else {
            for (int m : c.members)
                EXPECT_FALSE(rig.model->IsMemberUsed(m) || rig.entries[m].IsProjected()) << m;
        }
        // The holder check depends on which member comes first: single 1's gear returns to entry
        // 10, and member 4's gear returns to entry 11.
        if (c.members.front() == 1) {
            EXPECT_FALSE(rig.model->IsGroupInScene(1, SingleGroupNr(1)));
            EXPECT_EQ(change.holders, std::set<int>{10});
        } else if (c.members.front() == 4) {
            EXPECT_FALSE(rig.model->IsGroupMember(1, 4));
            EXPECT_EQ(change.holders, std::set<int>{11});
            EXPECT_EQ(rig.entries[11].randomAddress, Address(11));
            EXPECT_FALSE(rig.model->IsMemberAssigned(4));
        }
    }
}

TEST(CommissioningAssignments, GearInOtherGroupsStaysAssignedWhenItLeavesOne)
{
    Rig rig({0});
    // The same gear 10 goes into group 1 as member 4 and then into group 2. groupsChanged is
    // cleared so the removal has to set it again.
    rig.IntoGroup(1, {10});
    rig.IntoGroup(2, {10});
    rig.entries[4].groupsChanged = false;
    rig.prompt.answers = {PromptAnswer::Yes};
    const AssignmentChange change = rig.rules.RemoveFromGroup(1, {4});
    ASSERT_TRUE(change);
    EXPECT_TRUE(change.holders.empty());
    EXPECT_TRUE(rig.entries[4].assigned && rig.model->IsMemberAssigned(4));
    EXPECT_EQ(rig.entries[4].groups, 0b10u);
    EXPECT_TRUE(rig.entries[4].groupsChanged) << "the new mask is downloaded";
}

TEST(CommissioningAssignments, RemovingSinglesKeepsTheLastOne)
{
    // Without found gear there is only the objects question, asked once for all three singles.
    Rig rig;
    rig.prompt.answers = {PromptAnswer::Yes}; // once, for the objects of the singles
    ASSERT_TRUE(rig.rules.RemoveMembers({1, 2, 3}));
    EXPECT_EQ(rig.prompt.boxes.size(), 1u);
    rig.prompt.boxes.clear();
    EXPECT_EQ(rig.Singles(), 1);
    EXPECT_TRUE(rig.model->SingleExists(3));
    EXPECT_TRUE(rig.entries[3].single);
    EXPECT_EQ(rig.entries.SingleCount(), 1);

    // The last one alone: nothing to ask, nothing goes.
    const AssignmentChange change = rig.rules.RemoveMembers({3});
    EXPECT_TRUE(change);
    EXPECT_TRUE(rig.model->SingleExists(3));
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

// Member 1's gear is gone from the line; member 4's too, and its number now holds other gear.
// Kept, member 1 stays assigned to its gear, marked not found; member 4 cannot keep a number that
// another gear holds. Removed, both are free as the search says.
TEST(CommissioningEntries, ASearchThatLosesAssignedGearKeepsItOnlyWhenAsked)
{
    // The search below puts an address that no projected gear has into entry 4 (index 3) and
    // Address(12) into entry 12 (index 11). Neither Address(10) nor Address(11) is present, so
    // members 1 and 4 lose their gear.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "removed");
        Rig rig({0, 0, 0});
        rig.Assign(10, 1);
        rig.IntoGroup(1, {11});
        std::array<std::int32_t, CCommissioningEntries::kCount> addresses{};
        std::array<std::uint8_t, CCommissioningEntries::kCount> types{};
        addresses[3] = 0x0F0F0F;
        addresses[11] = Address(12);
        const std::vector<int> lost = rig.entries.LostBySearch(addresses);
        EXPECT_EQ(lost, (std::vector<int>{1, 4}));

        // The kept set decides which lost entries stay assigned; an empty set gives up all of
        // them.
        rig.entries.ApplySearch(addresses, types, false,
                                keep ? std::set<int>(lost.begin(), lost.end()) : std::set<int>{});
        EXPECT_EQ(rig.entries[1].assigned, keep);
        EXPECT_EQ(rig.model->IsMemberAssigned(1), keep);
        EXPECT_EQ(rig.entries[1].notFound, keep);
        EXPECT_EQ(rig.model->GetMemberRandomNr(1), keep ? Address(10) : 0);
        EXPECT_FALSE(rig.entries[4].assigned || rig.entries[4].notFound);
        EXPECT_EQ(rig.entries[4].randomAddress, 0x0F0F0F);
        EXPECT_TRUE(rig.entries[12].randomAddress == Address(12) && !rig.entries[12].notFound);
    }
}

// A download of the numbers failed: the entries stay pending in the project, go again with every
// download, and their gear counts as assigned once a download or a search confirms them.
TEST(CommissioningEntries, ANumberThatDidNotGoGoesAgainUntilConfirmed)
{
    Rig rig({0, 0});
    rig.Assign(10, 1);
    // The failed download leaves the numbers pending in the model, which the reopened entries read
    // back.
    rig.entries.NumbersDownloaded(false);

    CCommissioningEntries reopened{*rig.model};
    reopened.Load();
    EXPECT_TRUE(reopened[1].assigned);
    EXPECT_FALSE(reopened[1].AssignedAndConfirmed());
    EXPECT_TRUE(reopened[10].numberPending);
    CEtsLifeDeviceConnection::NumberList numbers;
    CEtsLifeDeviceConnection::TypeList types;
    reopened.NumberDownload(numbers, types);
    // Member 1 gets Address(10), and slot 10 is sent 0 to clear the gear from its old place.
    EXPECT_EQ(numbers, (CEtsLifeDeviceConnection::NumberList{{1, Address(10)}, {10, 0}}));
    const auto groups = reopened.GroupDownload(false);
    EXPECT_TRUE(groups.contains(1) && groups.contains(10));

    reopened.NumbersDownloaded(true);
    EXPECT_TRUE(reopened[1].AssignedAndConfirmed());
    EXPECT_FALSE(rig.model->IsMemberNumberPending(1) || rig.model->IsMemberNumberPending(10));

    // A search tells what the gateway holds: nothing is pending after it.
    reopened.NumbersDownloaded(false);
    // Even with a pending failure, an empty search result clears the pending marks in the model
    // and in the entries.
    reopened.ApplySearch({}, {}, false);
    EXPECT_FALSE(rig.model->IsMemberNumberPending(1) || reopened[10].numberPending);
}
