/*
 * Tests groups, singles, scenes and member data of CEtsDbManagement against a fake gateway, with a
 * prompt stub that records message boxes and plays back scripted answers. Each test gets a fresh
 * device and a model loaded from it. Model calls write through to the device parameters, which the
 * tests read as raw integers with Value or compare in full against a Snapshot taken before the
 * calls. Reload builds a second model from the same device, and comparing its Tables with the
 * first model's shows that nothing lives only in memory. Singles appear as keys 32 + n, so single
 * 5 is group 37.
 */
#include "model/tests/GatewayFixture.h"
#include "model/tests/ModelTables.h"
#include "trace/TraceCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using modeltest::Tables;

class ModelTest : public ::testing::Test
{
protected:
    ComPtr<fake::Device> device = fixture::MakeGateway();
    ScriptedPrompt prompt;
    std::unique_ptr<CEtsDbManagement> model = fixture::LoadModel(*device, &prompt);

    std::unique_ptr<CEtsDbManagement> Reload() { return fixture::LoadModel(*device); }
    std::int32_t Value(UniqueNr n) { return (*device)[n].value.IntPart(); }
};

} // namespace

TEST_F(ModelTest, AnEmptyDeviceLoadsAsNothingConfigured)
{
    // Number 0 asks whether any group, single, scene or effect exists.
    EXPECT_FALSE(model->GroupExists(0));
    EXPECT_FALSE(model->SingleExists(0));
    EXPECT_FALSE(model->SceneExists(0));
    EXPECT_FALSE(model->EffectExists(0));
    EXPECT_EQ(model->GetGroupName(3), "Group");
    EXPECT_EQ(model->GetMemberName(64), "Member");
    EXPECT_EQ(model->GetSceneDisplayName(2), "[2] Scene");
    EXPECT_EQ(model->GetLabel(LabelCentral), "Central");
    EXPECT_EQ(model->GetLabel(LabelMultitype), "Multitype") << "no type 255: the default stays, not \"255\"";
    // The default addressing mode offers 16 groups and 64 singles.
    EXPECT_EQ(model->GetGroupCount(), 16);
    EXPECT_EQ(model->GetSingleCount(), 64);
    // Loading alone does not mark the configuration as changed.
    EXPECT_FALSE(model->IsConfigChanged());
}

TEST_F(ModelTest, EveryOperationWritesThroughSoThatAReloadSeesTheSameTables)
{
    model->CreateGroup(1);
    model->SetGroupName(1, "Hall");
    model->CreateGroup(3);
    model->CreateGroup(8);
    model->CreateGroup(17);
    model->CreateSingle(5);
    model->SetMemberName(5, "Desk lamp");
    model->SetMemberType(5, 6);
    EXPECT_TRUE(model->AddGroupMember(8, 2)) << "group 8 lands in bit 31 of the stored mask";
    // Member 2 is now in groups 1 and 8, so its assignment mask becomes 0x81, bits 0 and 7.
    EXPECT_TRUE(model->AddGroupMember(1, 2));
    EXPECT_TRUE(model->AddGroupMember(17, 3));
    EXPECT_TRUE(model->AddGroupMember(17, 4));
    EXPECT_FALSE(model->AddGroupMember(17, 6)) << "a group above 16 takes two gear";
    for (int m = 6; m <= 9; ++m)
        EXPECT_TRUE(model->AddGroupMember(16, m));
    model->SetMemberRandomNr(6, 0x123456);
    model->SetMemberFoundType(6, 0x81);
    model->SetMemberAssigned(6, true);
    model->CreateScene(1);
    model->CreateScene(2);
    model->SetSceneName(2, "Evening");
    model->AddGroupToScene(2, 1, 0x364);
    model->AddGroupToScene(2, 37, 0x150);
    // Group 1's copy is pasted into the new group 4, which takes over the name Hall.
    model->CopyGroup(1);
    model->CreateGroup(4);
    EXPECT_TRUE(model->PasteGroup(4));
    model->RemoveGroupMember(16, 7);
    model->DeleteScene(1);
    // Creates, pastes, removals and deletions all count as changes.
    EXPECT_TRUE(model->IsConfigChanged());

    auto reloaded = Reload();
    // Equal tables after a reload show that each step above reached the device.
    EXPECT_EQ(Tables(*reloaded), Tables(*model));
    EXPECT_EQ(reloaded->GetMemberGroupAssignment(2), 0x81u);
    EXPECT_EQ(reloaded->GetGroupName(4), "Hall");
    EXPECT_FALSE(reloaded->IsGroupMember(16, 7));
}

TEST_F(ModelTest, CreatingSingleFiveWritesItsExistsParameterAndRenamesItsObjects)
{
    model->CreateSingle(5);
    // 5163 is single 5's exists word and 405 its name. The 17 objects 485..501 get the numbered
    // name, while their neighbours 484 and 502 stay untouched.
    EXPECT_EQ(Value(5163), 1);
    EXPECT_EQ((*device)[405].value, Variant::String("Member"));
    for (int o = 485; o <= 501; ++o)
        EXPECT_EQ(fixture::ObjectText(*device, o), "[5] Member") << o;
    EXPECT_EQ(fixture::ObjectText(*device, 484), "");
    EXPECT_EQ(fixture::ObjectText(*device, 502), "");
    // Single 5 shows up as group 37, and 65 lies beyond the 64 singles.
    EXPECT_TRUE(model->GroupExists(37));
    EXPECT_FALSE(model->SingleExists(65));
}

// A walk over the objects that ends early goes on with what it has and says so where it was made.
TEST_F(ModelTest, AnObjectWalkThatEndsEarlyIsTracedAtItsCaller)
{
    // The fake object list fails at object 490. Object 489 is the last one renamed, and 491 keeps
    // its empty text.
    device->objects->failAt = 490;
    TraceCapture trace;
    model->CreateSingle(5);
    EXPECT_EQ(fixture::ObjectText(*device, 489), "[5] Member");
    EXPECT_EQ(fixture::ObjectText(*device, 491), "");
    model->CollectVisibleNonStandardObjects();
    // Each caller of the walk logs exactly one error line naming itself. The later collect walk
    // meets the same failure.
    for (const char* caller : {"RefreshGroupObjectNames", "CollectVisibleNonStandardObjects"})
        EXPECT_EQ(std::count_if(trace.Lines().begin(), trace.Lines().end(),
                                [&](const std::string& line) {
                                    return line.find(caller) != std::string::npos &&
                                           line.find("Error $80004005") != std::string::npos;
                                }),
                  1)
            << caller;
}

TEST_F(ModelTest, AddressingModeZeroNamesTheCentralGroupsObjects)
{
    // In mode 0, objects 1..13 are named Central and object 14 is not.
    model->SetAddressingMode(0);
    model->CreateGroup(1);
    for (int o = 1; o <= 13; ++o)
        EXPECT_EQ(fixture::ObjectText(*device, o), "Central");
    EXPECT_EQ(fixture::ObjectText(*device, 14), "");
}

TEST_F(ModelTest, GroupCountOfTheAddressingModeLimitsTheAnyQuestions)
{
    // Mode 3 has groups 1..16: a higher group is never created, neither new nor by a paste.
    const auto before = fixture::Snapshot(*device);
    model->CreateGroup(20);
    model->CopyGroup(1);
    EXPECT_FALSE(model->PasteGroup(20));
    EXPECT_FALSE(model->GroupExists(20));
    EXPECT_FALSE(model->GroupExists(0));
    // A refused create or paste leaves every device value as it was.
    EXPECT_EQ(fixture::Snapshot(*device), before);
    model->SetAddressingMode(1);
    model->CreateSingle(1);
    EXPECT_FALSE(model->SingleExists(1)) << "mode 1 has no singles";
    model->SetAddressingMode(4);
    model->CreateGroup(20);
    EXPECT_TRUE(model->GroupExists(20));
    // Once group 20 exists, the any-question answers true.
    EXPECT_TRUE(model->GroupExists(0));
}

TEST_F(ModelTest, BadNumbersAreRefusedWithoutTouchingTheHost)
{
    // Each call below is refused, so the snapshot has to stay equal.
    const auto before = fixture::Snapshot(*device);
    model->CreateGroup(0);
    model->CreateGroup(97);
    model->CreateSingle(65);
    model->SetMemberName(65, "x");
    model->SetMemberName(0, "x");
    model->SetMemberGroupAssignment(65, 1);
    EXPECT_FALSE(model->AddGroupMember(33, 1)) << "members belong to groups 1..32 only";
    EXPECT_FALSE(model->AddGroupMember(0, 1));
    EXPECT_FALSE(model->AddGroupMember(1, 65));
    model->SetSceneName(17, "x");
    model->CreateScene(0);
    model->AddGroupToScene(1, 97, 0x100);
    model->DeleteGroup(0);
    // Changing a member number to itself or to beyond 64 is refused as well.
    model->ChangeMemberNr(3, 3);
    model->ChangeMemberNr(3, 65);
    EXPECT_FALSE(model->PasteGroup(1)) << "empty clipboard";
    EXPECT_FALSE(model->PasteScene(1));
    EXPECT_EQ(fixture::Snapshot(*device), before);
}

TEST_F(ModelTest, LosingTheLastGroupKeepsTheFoundGearOnlyWhenItWasFound)
{
    model->CreateGroup(2);
    // Member 1 carries a random number from a search, and member 2 has none.
    for (auto [member, random] : {std::pair{1, 1234}, {2, 0}}) {
        EXPECT_TRUE(model->AddGroupMember(2, member));
        model->SetMemberName(member, "Lamp");
        model->SetMemberRandomNr(member, random);
        model->SetMemberFoundType(member, 6);
        model->SetMemberType(member, 6);
    }
    model->RemoveGroupMember(2, 1);
    model->RemoveGroupMember(2, 2);
    // Member 1 keeps its random number and found type but loses its type and name, and word 501
    // still holds 1234.
    EXPECT_EQ(model->GetMemberRandomNr(1), 1234);
    EXPECT_EQ(model->GetMemberFoundType(1), 6);
    EXPECT_EQ(model->GetMemberType(1), 0);
    EXPECT_EQ(model->GetMemberName(1), "Member");
    EXPECT_EQ(Value(501), 1234);
    // Member 2 has no random number, so its found type goes too and word 742 is cleared.
    EXPECT_EQ(model->GetMemberRandomNr(2), 0);
    EXPECT_EQ(model->GetMemberFoundType(2), 0);
    EXPECT_EQ(Value(742), 0);
    // Number 0 asks whether any member is still used.
    EXPECT_FALSE(model->IsMemberUsed(0));
}

TEST_F(ModelTest, DeletingAGroupResetsItsParametersMembersAndSceneEntries)
{
    model->CreateGroup(5);
    model->SetGroupName(5, "Stairs");
    (*device)[5102].value = Variant::I4(40);
    EXPECT_TRUE(model->AddGroupMember(5, 9));
    model->CreateScene(1);
    model->AddGroupToScene(1, 5, 0x300 | 80);
    // Deleting the group clears its exists word 5123, sets 5102 back to 1 and its name to Group,
    // and removes it from scene 1 together with its value and save flag. It also frees member 9
    // and renames object 53.
    model->DeleteGroup(5);
    EXPECT_FALSE(model->GroupExists(5));
    EXPECT_EQ(Value(5123), 0);
    EXPECT_EQ(Value(5102), 1) << "back to its default";
    EXPECT_EQ((*device)[5101].value, Variant::String("Group"));
    EXPECT_FALSE(model->IsGroupInScene(1, 5));
    EXPECT_EQ(Value(GetSceneValueUniqueNr(1, 5)), 0);
    EXPECT_FALSE(model->IsSaveFunction(1, 5));
    EXPECT_FALSE(model->IsMemberUsed(9));
    EXPECT_EQ(fixture::ObjectText(*device, 53), "[5] Group");
}

TEST_F(ModelTest, APasteIsAStructuralChange)
{
    model->CreateGroup(1);
    // A fresh load starts out unchanged, so only the paste can set the flag.
    auto fresh = Reload();
    fresh->CopyGroup(1);
    ASSERT_FALSE(fresh->IsConfigChanged());
    ASSERT_TRUE(fresh->PasteGroup(2));
    EXPECT_TRUE(fresh->IsConfigChanged()) << "OK must renew the project identity after a paste";

    model->CreateScene(1);
    model->CreateScene(2);
    auto again = Reload();
    again->CopyScene(1);
    ASSERT_FALSE(again->IsConfigChanged());
    ASSERT_TRUE(again->PasteScene(2));
    EXPECT_TRUE(again->IsConfigChanged()) << "a pasted scene too";
}

TEST_F(ModelTest, PastingASingleIntoAGroupLeavesTheGearOfTheGroupsNumberAlone)
{
    model->SetAddressingMode(4);
    model->CreateSingle(3);
    model->SetMemberType(3, 1);
    (*device)[GetMemberBlockUniqueNr(274, 3)].value = Variant::I4(1);
    (*device)[GetGroupUniqueNr(102, 35)].value = Variant::I4(77);
    model->CopyGroup(35);
    (*device)[GetMemberBlockUniqueNr(598, 32)].value = Variant::String("caption");
    const auto before = fixture::Snapshot(*device);
    ASSERT_TRUE(model->PasteGroup(32));
    const auto after = fixture::Snapshot(*device);
    for (UniqueNr base : {274, 597, 598})
        EXPECT_EQ(after.at(GetMemberBlockUniqueNr(base, 32)), before.at(GetMemberBlockUniqueNr(base, 32)))
            << base;
    EXPECT_EQ(Value(32102), 77);
    EXPECT_TRUE(model->GroupExists(32));
}

TEST_F(ModelTest, ChangingAMemberNumberMovesTheSingleWithItsScenes)
{
    model->CreateSingle(3);
    model->SetMemberName(3, "Spot");
    model->CreateScene(1);
    model->CreateScene(2);
    model->AddGroupToScene(2, 35, 0x100 | 100);
    // Moving single 3 to 7 moves key 35 to 39 in scene 2, keeping the value 100, and swaps the
    // exists words under base 123.
    model->ChangeMemberNr(3, 7);
    EXPECT_TRUE(model->SingleExists(7));
    EXPECT_FALSE(model->SingleExists(3));
    EXPECT_EQ(model->GetMemberName(7), "Spot");
    EXPECT_TRUE(model->IsGroupInScene(2, 39));
    EXPECT_FALSE(model->IsGroupInScene(2, 35));
    EXPECT_EQ(Value(GetSceneValueUniqueNr(2, 39)), 100);
    EXPECT_EQ(Value(GetGroupUniqueNr(123, 39)), 1);
    EXPECT_EQ(Value(GetGroupUniqueNr(123, 35)), 0);
    EXPECT_EQ(Tables(*Reload()), Tables(*model));
}

TEST_F(ModelTest, KnxSceneNumbersAndSceneEntries)
{
    for (int s = 1; s <= 3; ++s)
        model->CreateScene(s);
    model->SetKnxScene(3, 5);
    // With scene 3 moved to 5, the next free number above 0 is 3 and above 5 is 6, while 64
    // returns 64.
    EXPECT_EQ(model->GetNextFreeKnxScene(0), 3);
    EXPECT_EQ(model->GetNextFreeKnxScene(5), 6);
    EXPECT_EQ(model->GetNextFreeKnxScene(64), 64);

    model->AddGroupToScene(3, 40, 0x364);
    // Group 40 is 32 + 8, so it sets bit 7 in the masks at 23601 and 23667. The value byte 0x64 =
    // 100 goes to 23610.
    EXPECT_EQ(SwapMask32(static_cast<std::uint32_t>(Value(23601))), 1u << 7);
    EXPECT_EQ(Value(23610), 100);
    EXPECT_EQ(SwapMask32(static_cast<std::uint32_t>(Value(23667))), 1u << 7);
    // The removal returns the entry as it was, value byte included.
    EXPECT_EQ(model->RemoveGroupFromScene(3, 40, false), 0x364);
    EXPECT_EQ(Value(23610), 100) << "without all the value stays for a later add";
    model->AddGroupToScene(3, 40, 0);
    // Re-adding with 0 keeps the stored 100, so the full removal still returns 0x364 and then
    // clears the value.
    EXPECT_EQ(model->RemoveGroupFromScene(3, 40, true), 0x364);
    EXPECT_EQ(Value(23610), 0);
    EXPECT_FALSE(model->IsSaveFunction(3, 40));
    EXPECT_EQ(model->RemoveGroupFromScene(9, 40, true), 0) << "absent scene";
}

TEST_F(ModelTest, TheSceneObjectFollowsTheFirstAndLastScene)
{
    // Word 741 is 1 while no scene exists. Creating scene 4 clears it, sets exists word 4602 and
    // gives the scene KNX number 1 at 24600.
    EXPECT_EQ(Value(741), 1);
    model->CreateScene(4);
    EXPECT_EQ(Value(741), 0);
    EXPECT_EQ(Value(4602), 1);
    EXPECT_EQ(Value(24600), 1);
    model->DeleteScene(4);
    EXPECT_EQ(Value(741), 1);
    EXPECT_FALSE(model->SceneExists(4));
    EXPECT_EQ(Value(24600), 0);
}

TEST_F(ModelTest, PastedScenesKeepTheirKnxNumber)
{
    model->CreateGroup(3);
    model->CreateScene(2);
    model->SetKnxScene(2, 7);
    model->SetSceneName(2, "Dinner");
    model->AddGroupToScene(2, 3, 0x100 | 90);
    (*device)[2603].value = Variant::I4(1);
    model->CreateScene(4);
    model->SetKnxScene(4, 9);
    model->CopyScene(2);
    ASSERT_TRUE(model->PasteScene(4));
    // The target keeps its own KNX number 9, while the name, entries and values come from scene 2.
    EXPECT_EQ(model->GetKnxScene(4), 9);
    EXPECT_EQ(Value(24600), 9);
    EXPECT_EQ(model->GetSceneName(4), "Dinner");
    EXPECT_TRUE(model->IsGroupInScene(4, 3));
    EXPECT_EQ(Value(GetSceneValueUniqueNr(4, 3)), 90);
    EXPECT_EQ(Value(4603), 1);
    EXPECT_EQ(Tables(*Reload()), Tables(*model));
}

TEST_F(ModelTest, MemberTypesTextsAndCompatibility)
{
    // With true, known types give their text. With false, an unknown type gives its number in
    // decimal: 0x90 = 144.
    EXPECT_EQ(model->GetMemberTypeText(6, true), "LED module");
    EXPECT_EQ(model->GetMemberTypeText(0x81, true), "Multitype EL");
    EXPECT_EQ(model->GetMemberTypeText(0x82, true), "Multitype");
    EXPECT_EQ(model->GetMemberTypeText(0x90, false), "144");
    model->SetDeviceContext(65047, 1);
    EXPECT_TRUE(model->IsMemberTypeCompatible(6, 6));
    EXPECT_FALSE(model->IsMemberTypeCompatible(6, 0));
    EXPECT_FALSE(model->IsMemberTypeCompatible(1, 0x86));
    EXPECT_TRUE(model->IsMemberTypeCompatible(1, 0x81));

    EXPECT_TRUE(model->AddGroupMember(1, 4));
    model->SetMemberFoundType(4, 6);
    model->SetMemberAssigned(4, true);
    // The scripted No keeps the assignment and shows one warning box, whose text and caption are
    // checked.
    prompt.answers = {PromptAnswer::No};
    EXPECT_FALSE(model->ConfirmMemberTypeChange(4, 1));
    EXPECT_TRUE(model->IsMemberAssigned(4));
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text, "EVG assignments getting lost\nContinue?");
    EXPECT_EQ(prompt.boxes[0].caption, "Warning");
    prompt.answers = {PromptAnswer::Yes};
    // Yes clears the assignment and its word 27704.
    EXPECT_TRUE(model->ConfirmMemberTypeChange(4, 1));
    EXPECT_FALSE(model->IsMemberAssigned(4));
    EXPECT_EQ(Value(27704), 0);
}

TEST_F(ModelTest, EmergencyLampFlagOfSinglesFollowsTheContext)
{
    // Single 8 is group 40.
    model->CreateSingle(8);
    model->SetMemberType(8, 1);
    model->SetDeviceContext(65024, 1);
    model->SetDeviceContext(65026, 1);
    EXPECT_TRUE(model->IsEmergencyGroup(40));
    // The first update writes the flag to 8274 and returns true. A second update of single 8
    // returns false.
    EXPECT_TRUE(model->UpdateEmergencyLampFlag(0, true));
    EXPECT_EQ(Value(8274), 1);
    EXPECT_FALSE(model->UpdateEmergencyLampFlag(8, false)) << "already holds the flag";
    model->SetDeviceContext(65026, 0);
    EXPECT_FALSE(model->IsEmergencyGroup(40)) << "central supply: base 235 decides";
    (*device)[GetGroupUniqueNr(235, 40)].value = Variant::I4(1);
    EXPECT_TRUE(model->IsEmergencyGroup(40));
    EXPECT_EQ(model->GetEmergencyFeedbackText(3), "");
}
