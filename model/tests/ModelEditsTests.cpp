// The configuration's rules as model operations: each with its questions answered Yes and No.
#include "model/tests/GatewayFixture.h"
#include "product/ParameterNumbers.h"

#include <gtest/gtest.h>

namespace {

class ModelEditsTest : public ::testing::Test
{
protected:
    ModelEditsTest()
    {
        // These parameters are added in the constructor body, which runs after the members below
        // are built, and before the model is loaded, so the model sees them.
        for (UniqueNr n : {param::kAckDeviceState, param::kAckDeviceStateObjectValue,
                           param::kGeneralErrorStatus, param::kAutoChangeDefect, param::kCollectiveFeedback,
                           param::kCollectiveActive, param::kEmergencyLampFeedback,
                           param::kEmergencyTotalFeedback, param::kEmergencyInScenesAllowed})
            device->AddInteger(n, 0);
        for (int k = 0; k < 6; ++k)
            device->AddInteger(param::kGroupFeedbackObjects + k, 0);
        // Only groups 1 and 2 get the value range from kGroupRaisingValue to
        // kGroupAdditionalFunction plus the auto switch-off pair, so the lightness-window tests
        // work on group 1.
        for (int g : {1, 2}) {
            for (UniqueNr base = param::kGroupRaisingValue; base <= param::kGroupAdditionalFunction; ++base)
                device->AddInteger(GetGroupUniqueNr(base, g), 0, 0, 0, 173);
            device->AddInteger(GetGroupUniqueNr(param::kGroupAutoSwitchOff, g), 0);
            device->AddInteger(GetGroupUniqueNr(param::kGroupSwitchOffBelow, g), 0, 0, 0, 173);
        }
        model = fixture::LoadModel(*device, &prompt);
    }

    // Value and Set read and write the device store directly, not through the model.
    std::int32_t Value(UniqueNr n) { return (*device)[n].value.IntPart(); }
    void Set(UniqueNr n, std::int32_t v) { (*device)[n].value = Variant::I4(v); }
    std::map<UniqueNr, Variant> Snapshot() { return fixture::Snapshot(*device); }

    // Declaration order matters: device and prompt are built before model and destroyed after it,
    // since the model is given pointers to both.
    ComPtr<fake::Device> device = fixture::MakeGateway();
    ScriptedPrompt prompt;
    std::unique_ptr<CEtsDbManagement> model;
};

} // namespace

TEST_F(ModelEditsTest, AddressingModeChangeKeepsWhatTheModeHoldsAfterTheQuestion)
{
    // Each case starts from the fixture's mode 3 with groups 1 and 2 and single 5, changes to mode
    // to with one scripted answer, and states whether a box came up, whether the edit was done and
    // what is left.
    struct Case
    {
        std::int32_t to;
        PromptAnswer answer;
        bool asked, done;
        bool group2, single5; // still there afterwards
    };
    // Mode 4 only widens, so the Cancel queued for it is never read; mode 1 drops single 5 and
    // mode 5 drops group 2, each only after Ok.
    const Case cases[] = {
        // Widening needs no question.
        {4, PromptAnswer::Cancel, false, true, true, true},
        // Singles that the mode cannot hold go after Ok, nothing changes after Cancel.
        {1, PromptAnswer::Ok, true, true, true, false},
        {1, PromptAnswer::Cancel, true, false, true, true},
        {5, PromptAnswer::Ok, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Device, prompt and model are rebuilt per case, so no case sees another's edits.
        device = fixture::MakeGateway();
        prompt = ScriptedPrompt();
        model = fixture::LoadModel(*device, &prompt);
        model->CreateGroup(1);
        model->CreateGroup(2);
        model->CreateSingle(5);
        const auto before = Snapshot();
        prompt.answers = {c.answer};
        const EditResult result = model->ChangeAddressingMode(c.to);
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(prompt.boxes.size(), c.asked ? 1u : 0u);
        // A refused change must leave every stored value as it was and the mode at its starting 3.
        if (!c.done) {
            EXPECT_EQ(Snapshot(), before) << "a No changes nothing";
            EXPECT_EQ(model->GetAddressingMode(), 3);
            continue;
        }
        EXPECT_TRUE(result.changes & EditAddressing);
        EXPECT_EQ(model->GetAddressingMode(), c.to);
        EXPECT_EQ(Value(param::kAddressingMode), c.to);
        EXPECT_EQ(model->GroupExists(2), c.group2);
        EXPECT_EQ(model->SingleExists(5), c.single5);
        if (c.to == 5) {
            EXPECT_FALSE(model->GroupExists(0));
        }
        // Single 5 survives in modes 4 and 5, so for those the check needs SingleCountOf to be
        // above 0; for mode 1, where single 5 goes, it needs 0.
        EXPECT_EQ(model->SingleExists(0), CEtsDbManagement::SingleCountOf(c.to) > 0)
            << "a mode with singles keeps at least one";
    }
}

TEST_F(ModelEditsTest, OneCentralGroupUnassignsTheGearAndResetsWhatItDoesNotOffer)
{
    // Setup: groups 1 and 3, member 4 assigned in group 1, the central object on, collective
    // feedback 1 and the first feedback object 2; the central object switch also goes through
    // SetDeviceContext.
    model->CreateGroup(1);
    model->CreateGroup(3);
    EXPECT_TRUE(model->AddGroupMember(1, 4));
    model->SetMemberAssigned(4, true);
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kUseCentralObject, 1)));
    model->SetDeviceContext(param::kUseCentralObject, 1);
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kCollectiveFeedback, 1)));
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kGroupFeedbackObjects, 2)));

    prompt.answers = {PromptAnswer::Ok};
    // Mode 0 keeps group 1 without members, drops group 3 and unassigns member 4, and sets the
    // central, collective and feedback settings back to 0, after one queued Ok.
    const EditResult result = model->ChangeAddressingMode(0);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result.changes & EditEmergencyLamps);
    EXPECT_TRUE(model->GroupExists(1));
    EXPECT_FALSE(model->GroupExists(3));
    EXPECT_EQ(model->GetGroupMemberCount(1), 0);
    EXPECT_FALSE(model->IsMemberAssigned(4));
    EXPECT_FALSE(model->SingleExists(0));
    EXPECT_EQ(Value(param::kUseCentralObject), 0);
    EXPECT_EQ(model->GetUseCentralObject(), 0);
    EXPECT_EQ(Value(param::kCollectiveFeedback), 0);
    EXPECT_EQ(Value(param::kGroupFeedbackObjects), 0);

    // Back to groups: the feedback objects that were off take the collective feedback's kind.
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kCollectiveFeedback, 1)));
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kCollectiveActive, 1)));
    // Mode 4 widens, so no answer is queued; single 1 existing afterwards shows that a mode with
    // singles gets one back.
    ASSERT_TRUE(model->ChangeAddressingMode(4));
    // With collective feedback 1 and active, the feedback objects that were 0 come back as 2,
    // group ones and single ones alike.
    EXPECT_EQ(Value(param::kGroupFeedbackObjects), 2);
    EXPECT_EQ(Value(param::kGroupFeedbackObjects + 1), 2);
    EXPECT_EQ(Value(param::kSingleFeedbackObjects + 3), 2);
    EXPECT_TRUE(model->SingleExists(1));
}

TEST_F(ModelEditsTest, NarrowingTheLightnessWindowMovesTheGroupsValuesIntoIt)
{
    // Group 1 joins scene 1 once; the cases then reset group 1's window to 1..173 and set the
    // raising, forced and scene values directly, because the model is not rebuilt between cases.
    model->CreateGroup(1);
    model->CreateScene(1);
    model->AddGroupToScene(1, 1, 30);
    const UniqueNr raising = GetGroupUniqueNr(param::kGroupRaisingValue, 1);
    const UniqueNr forced = GetGroupUniqueNr(param::kGroupForcedValue, 1);
    const UniqueNr sceneValue = GetSceneValueUniqueNr(1, 1);
    struct Case
    {
        bool base;
        std::int32_t limit;
        std::int32_t raisingValue, sceneValue;
        bool asked;
        PromptAnswer answer;
        std::int32_t raisingAfter, sceneAfter, forcedAfter;
    };
    // First case traced: base 100 with raising 50 below it asks, and Yes lifts raising 50 and
    // forced 0 to 100 while scene 120, already inside, stays. In the third, only forced 0 lies
    // below 100; it does not ask, yet forced still ends at 100.
    const Case cases[] = {
        // Raising the base above a value in use asks; Yes moves every value, shown or not.
        {true, 100, 50, 120, true, PromptAnswer::Yes, 100, 120, 100},
        {true, 100, 50, 120, true, PromptAnswer::No, 50, 120, 0},
        // A value outside that nothing uses is moved without a question.
        {true, 100, 150, 120, false, PromptAnswer::No, 150, 120, 100},
        // Lowering the maximum: the scene value of a scene the group is in counts.
        {false, 110, 50, 120, true, PromptAnswer::Yes, 50, 110, 0},
        {false, 110, 50, 120, true, PromptAnswer::No, 50, 120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.base ? "base " : "max ") << c.limit);
        Set(GetGroupUniqueNr(param::kGroupMinLightness, 1), 1);
        Set(GetGroupUniqueNr(param::kGroupMaxLightness, 1), 173);
        Set(raising, c.raisingValue);
        Set(forced, 0);
        Set(sceneValue, c.sceneValue);
        prompt = ScriptedPrompt();
        const auto before = Snapshot();
        int asked = 0;
        // The question comes through this callback, not the prompt, so asked counts the calls and
        // the prompt's boxes are not checked.
        const EditResult result = model->SetGroupLightnessLimit(1, c.base, c.limit, [&] {
            ++asked;
            return c.answer == PromptAnswer::Yes;
        });
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        // A refused edit must leave the store exactly as before.
        if (!result) {
            EXPECT_EQ(Snapshot(), before);
            continue;
        }
        // On a done edit the limit itself is stored; the max cases show scene 120 lowered to 110
        // after Yes while forced 0 is left at 0.
        EXPECT_EQ(Value(GetGroupUniqueNr(c.base ? param::kGroupMinLightness : param::kGroupMaxLightness, 1)),
                  c.limit);
        EXPECT_EQ(Value(raising), c.raisingAfter);
        EXPECT_EQ(Value(sceneValue), c.sceneAfter);
        EXPECT_EQ(Value(forced), c.forcedAfter);
    }
}

TEST_F(ModelEditsTest, EffectValuesFollowTheWindowExceptOffAndNotInTheStep)
{
    // Three effect entries are made at 20, 0 and 20; raising group 1's base to 60 lifts only the
    // 20 that is group 1's, keeps the 0 as off and leaves the one the test marks as another
    // group's.
    model->CreateGroup(1);
    model->CreateGroup(2);
    model->CreateEffect(1);
    model->CreateEffectStep(1, 0);
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 1, 1, 20));
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 2, 1, 0));
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 1, 2, 20));
    ASSERT_TRUE(model->SetGroupLightnessLimit(1, true, 60, [] { return true; }));
    EXPECT_EQ(model->GetEffectValue(1, 1, 1), 60);
    EXPECT_EQ(model->GetEffectValue(1, 2, 1), 0) << "off stays off";
    EXPECT_EQ(model->GetEffectValue(1, 1, 2), 20) << "another group's value";
    // Widening never asks and moves nothing.
    ASSERT_TRUE(model->SetGroupLightnessLimit(1, true, 10, [] {
        ADD_FAILURE() << "asked";
        return false;
    }));
    EXPECT_EQ(model->GetEffectValue(1, 1, 1), 60);
}

TEST_F(ModelEditsTest, DeletingAsksEachQuestionOnceAndANoKeepsEverything)
{
    // Every case rebuilds the same setup: groups 1 and 2, member 3 assigned in group 2, singles 6
    // and 7 with 7 assigned, group 2 in scene 1 at 50, and effect 1 with one step besides its stop
    // step.
    struct Case
    {
        const char* name;
        EditTarget target;
        std::vector<PromptAnswer> answers;
        std::size_t questions;
        bool done;
    };
    // Group 2 asks first about its scene, then about its members, and the first No or Cancel ends
    // the edit with no further question; member targets take member 3 from owner group 2, step
    // targets a slot of owner effect 1.
    const Case cases[] = {
        {"group in a scene, with members",
         {EditItem::Group, 2},
         {PromptAnswer::Yes, PromptAnswer::Ok},
         2,
         true},
        {"group: No to the scene question", {EditItem::Group, 2}, {PromptAnswer::No}, 1, false},
        {"group: Cancel to the members question",
         {EditItem::Group, 2},
         {PromptAnswer::Yes, PromptAnswer::Cancel},
         2,
         false},
        {"assigned single", {EditItem::Group, SingleGroupNr(7)}, {PromptAnswer::Yes}, 1, true},
        {"assigned single: No", {EditItem::Group, SingleGroupNr(7)}, {PromptAnswer::No}, 1, false},
        {"assigned member", {EditItem::Member, 3, 2}, {PromptAnswer::Yes}, 1, true},
        {"assigned member: No", {EditItem::Member, 3, 2}, {PromptAnswer::No}, 1, false},
        {"scene", {EditItem::Scene, 1}, {}, 0, true},
        {"last step", {EditItem::Step, 16, 1}, {}, 0, false},
        {"first step", {EditItem::Step, 1, 1}, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device = fixture::MakeGateway();
        prompt = ScriptedPrompt();
        model = fixture::LoadModel(*device, &prompt);
        model->CreateGroup(1);
        model->CreateGroup(2);
        EXPECT_TRUE(model->AddGroupMember(2, 3));
        model->SetMemberAssigned(3, true);
        model->CreateSingle(6);
        model->CreateSingle(7);
        model->SetMemberAssigned(7, true);
        model->CreateScene(1);
        model->AddGroupToScene(1, 2, 50);
        model->CreateEffect(1);
        model->CreateEffectStep(1, 0);
        const auto before = Snapshot();
        prompt.answers.assign(c.answers.begin(), c.answers.end());
        const EditResult result = model->Delete(c.target);
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(prompt.boxes.size(), c.questions);
        // Refusals, including slot 16, which goes without any question, must leave every value as
        // it was.
        if (!c.done) {
            EXPECT_EQ(Snapshot(), before);
        }
    }
}

TEST_F(ModelEditsTest, TheLastGroupOrSingleOfItsFolderAndTheCentralGroupStay)
{
    // Group 1 is the only group, and single 1 becomes the last single once 2 goes, so each must
    // stay; CanDelete is checked to agree with Delete.
    model->CreateGroup(1);
    model->CreateSingle(1);
    model->CreateSingle(2);
    EXPECT_FALSE(model->CanDelete({EditItem::Group, 1}));
    EXPECT_FALSE(model->Delete({EditItem::Group, 1}));
    EXPECT_TRUE(model->GroupExists(1));
    EXPECT_TRUE(model->CanDelete({EditItem::Group, SingleGroupNr(2)}));
    ASSERT_TRUE(model->Delete({EditItem::Group, SingleGroupNr(2)}));
    EXPECT_FALSE(model->Delete({EditItem::Group, SingleGroupNr(1)}));
    EXPECT_TRUE(model->SingleExists(1));
    // In mode 0 group 1 is the central group, which cannot be renamed.
    model->SetAddressingMode(0);
    EXPECT_FALSE(model->CanRename({EditItem::Group, 1}));
    EXPECT_FALSE(model->Rename({EditItem::Group, 1}, "x"));
}

TEST_F(ModelEditsTest, NewAndPasteTakeTheNextFreeNumberAndCopyTheItem)
{
    model->CreateGroup(1);
    ASSERT_TRUE(model->Rename({EditItem::Group, 1}, "Hall"));
    // CanPasteNew is false until Copy fills the group clipboard.
    EXPECT_FALSE(model->CanPasteNew(EditItem::Group, 0)) << "nothing copied yet";
    model->Copy({EditItem::Group, 1});
    const EditResult pasted = model->PasteNew(EditItem::Group, 0);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted.number, 2);
    EXPECT_EQ(model->GetGroupName(2), "Hall");
    // The group clipboard also pastes into a single: it becomes single 1, GroupNr
    // SingleGroupNr(1), with the name copied.
    const EditResult single = model->PasteNew(EditItem::Single, 0);
    ASSERT_TRUE(single);
    EXPECT_EQ(single.number, 1);
    EXPECT_EQ(model->GetGroupName(SingleGroupNr(1)), "Hall");

    // A group above 16 takes two gear; member 1 is the single's.
    model->SetAddressingMode(4);
    // Create with number 17 adds gear to group 17 and reports each gear's number; once 2 and 3 are
    // in, CanCreate and Create both refuse.
    model->CreateGroup(17);
    EXPECT_EQ(model->Create(EditItem::Member, 17).number, 2);
    EXPECT_EQ(model->Create(EditItem::Member, 17).number, 3);
    EXPECT_FALSE(model->CanCreate(EditItem::Member, 17));
    EXPECT_FALSE(model->Create(EditItem::Member, 17));

    // Number 0 takes the next free group, as the paste above got 2; filling 3..kGroupCount around
    // the existing 17 leaves none free for a new or pasted group.
    for (int g = 3; g <= kGroupCount; ++g) {
        if (g != 17) {
            ASSERT_TRUE(model->Create(EditItem::Group, 0));
        }
    }
    EXPECT_FALSE(model->CanCreate(EditItem::Group, 0));
    EXPECT_FALSE(model->PasteNew(EditItem::Group, 0));
}

TEST_F(ModelEditsTest, StepsAreNumberedAfterTheOneTheyFollowAndTheLastStaysLast)
{
    // A new effect holds only its stop step in slot 16; a step made after 0 gets number 1, after 1
    // gets 2, and nothing can follow kStepSlots.
    model->CreateEffect(1);
    EXPECT_EQ(model->GetEffectStepCount(1), 1) << "the stop step alone";
    EXPECT_EQ(model->Create(EditItem::Step, 1, 0).number, 1);
    const EditResult fresh = model->Create(EditItem::Step, 1, 1);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh.number, 2);
    EXPECT_EQ(model->GetEffectStepCount(1), 3);
    EXPECT_FALSE(model->Create(EditItem::Step, 1, kStepSlots)) << "nothing follows the last step";
    // Filling until CanCreate refuses gives kStepSlots steps, the stop step included; deleting
    // slot 3 frees one place again.
    while (model->CanCreate(EditItem::Step, 1))
        ASSERT_TRUE(model->Create(EditItem::Step, 1, 0));
    EXPECT_EQ(model->GetEffectStepCount(1), kStepSlots);
    ASSERT_TRUE(model->Delete({EditItem::Step, 3, 1}));
    EXPECT_EQ(model->GetEffectStepCount(1), kStepSlots - 1);
    EXPECT_TRUE(model->CanCreate(EditItem::Step, 1));
}

TEST_F(ModelEditsTest, AMemberTypeChangeOfASingleLeavesScenesOnlyAfterYes)
{
    // Emergency lamps and lamp system 1 are set in both the store and the device context before
    // single 4 joins scene 1 at 50.
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLamps, 1)));
    model->SetDeviceContext(param::kEmergencyLamps, 1);
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLampSystem, 1)));
    model->SetDeviceContext(param::kEmergencyLampSystem, 1);
    model->CreateSingle(4);
    model->CreateScene(1);
    model->AddGroupToScene(1, SingleGroupNr(4), 50);
    const auto before = Snapshot();

    // Type 1 would take the single out of its scene, so a question comes first; No must leave
    // every value as before.
    prompt.answers = {PromptAnswer::No};
    EXPECT_FALSE(model->ChangeMemberType(4, 1));
    EXPECT_EQ(Snapshot(), before);

    prompt.answers = {PromptAnswer::Yes};
    ASSERT_TRUE(model->ChangeMemberType(4, 1));
    EXPECT_EQ(model->GetMemberType(4), 1);
    EXPECT_FALSE(model->IsGroupInScene(1, SingleGroupNr(4)));
}

TEST_F(ModelEditsTest, AMemberTypeThatTheFoundGearDoesNotFitAsksBeforeAnythingChanges)
{
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLamps, 1)));
    model->SetDeviceContext(param::kEmergencyLamps, 1);
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLampSystem, 1)));
    model->SetDeviceContext(param::kEmergencyLampSystem, 1);
    // The emergency device type makes the found type count.
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kDaliEmergencyDeviceType, 1)));
    model->SetDeviceContext(param::kDaliEmergencyDeviceType, 1);
    model->CreateSingle(4);
    // Single 4 gets projected and found type 6 and is assigned, so changing it to 1 puts the found
    // gear at odds with the new type.
    model->SetMemberType(4, 6);
    model->SetMemberFoundType(4, 6);
    model->SetMemberAssigned(4, true);
    model->CreateScene(1);
    model->AddGroupToScene(1, SingleGroupNr(4), 50);
    const auto before = Snapshot();

    // The scene question, then the found type's: a No to the second keeps the scenes too.
    prompt.answers = {PromptAnswer::Yes, PromptAnswer::No};
    EXPECT_FALSE(model->ChangeMemberType(4, 1));
    ASSERT_EQ(prompt.boxes.size(), 2u);
    // The second box must be the found-type question, matched by a fragment of its text.
    EXPECT_NE(prompt.boxes[1].text.find("EVG assignments getting lost"), std::string::npos);
    EXPECT_EQ(Snapshot(), before);

    prompt.answers = {PromptAnswer::Yes, PromptAnswer::Yes};
    // Two Yes answers unassign the gear and take the single out of scene 1.
    ASSERT_TRUE(model->ChangeMemberType(4, 1));
    EXPECT_FALSE(model->IsMemberAssigned(4));
    EXPECT_FALSE(model->IsGroupInScene(1, SingleGroupNr(4)));
}

TEST_F(ModelEditsTest, SwitchingEmergencyLampsOnTakesTheirGroupsOutOfScenesAfterYes)
{
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLampSystem, 1)));
    model->SetDeviceContext(param::kEmergencyLampSystem, 1);
    // Single 4 is typed 1 while emergency lamps are still off, then put in scene 1; switching the
    // lamps on asks before the single leaves the scene.
    model->CreateSingle(4);
    model->SetMemberType(4, 1);
    model->CreateScene(1);
    model->AddGroupToScene(1, SingleGroupNr(4), 50);
    const auto before = Snapshot();

    prompt.answers = {PromptAnswer::No};
    EXPECT_FALSE(model->SwitchEmergencyLamps(1));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(model->IsEmergencyLampsUsed());

    prompt.answers = {PromptAnswer::Yes};
    const EditResult result = model->SwitchEmergencyLamps(1);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result.changes & EditEmergencyLamps);
    EXPECT_TRUE(model->IsEmergencyLampsUsed());
    EXPECT_EQ(Value(param::kEmergencyLamps), 1);
    EXPECT_FALSE(model->IsGroupInScene(1, SingleGroupNr(4)));
}

TEST_F(ModelEditsTest, EveryChangeOfTheSupplyAsksAboutTheCentralObjectsAssociations)
{
    // Three more device parameters start at 1, and the model is loaded again so that it sees them.
    for (UniqueNr n :
         {param::kExternalDetection, param::kSendEmergencyMessage, param::kAcceptEmergencyMessage})
        device->AddInteger(n, 1);
    model = fixture::LoadModel(*device, &prompt);
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLamps, 1)));
    model->SetDeviceContext(param::kEmergencyLamps, 1);
    // Object 1 is tied to kSendEmergencyMessage with condition 1 and given one association, which
    // makes each supply change ask about associations.
    auto* object = static_cast<fake::CommObject*>(device->objects->items[0].Get());
    object->standard->parameter = device->byNumber.at(param::kSendEmergencyMessage)->ui;
    object->standard->condition = Variant::I4(1);
    object->associations->count = 1;

    struct Case
    {
        std::int32_t to;
        PromptAnswer answer;
        bool done;
        std::int32_t sendAfter; // individual supply alone clears the central objects
    };
    const Case cases[] = {
        {2, PromptAnswer::No, false, 1},
        {2, PromptAnswer::Yes, true, 1},
        {1, PromptAnswer::No, false, 1},
        {1, PromptAnswer::Yes, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        // Every case starts from system 0 with the send message on, set through the model for the
        // system and directly in the store for the message.
        EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(param::kEmergencyLampSystem, 0)));
        model->SetDeviceContext(param::kEmergencyLampSystem, 0);
        Set(param::kSendEmergencyMessage, 1);
        prompt = ScriptedPrompt();
        prompt.answers = {c.answer};
        const auto before = Snapshot();
        EXPECT_EQ(model->ChangeEmergencyLampSystem(c.to).done, c.done);
        // One box in every case: even a Yes to system 2, which keeps the send message at 1, is
        // asked first.
        ASSERT_EQ(prompt.boxes.size(), 1u);
        EXPECT_NE(prompt.boxes[0].text.find("GA associations"), std::string::npos);
        if (!c.done) {
            EXPECT_EQ(Snapshot(), before);
            EXPECT_EQ(model->GetEmergencyLampSystem(), 0);
            continue;
        }
        EXPECT_EQ(model->GetEmergencyLampSystem(), c.to);
        EXPECT_EQ(Value(param::kEmergencyLampSystem), c.to);
        EXPECT_EQ(Value(param::kSendEmergencyMessage), c.sendAfter);
    }
}
