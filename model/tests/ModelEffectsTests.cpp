/*
 * Tests the effect table of CEtsDbManagement on a fake gateway. Each effect step maps keys to
 * values, and each value key takes one byte of a table packed into words at unique numbers 25700
 * and up, most significant byte first. Each effect slot also has a start position under base
 * 20700. Each test builds a fresh device and model through the fixture, then builds effects
 * through the model's calls. It then reads the raw words back and reloads a model from the same
 * device to check that the table and the steps survive. Scene keys take no table byte, and the
 * table holds at most 1000 values.
 */
#include "model/tests/GatewayFixture.h"

#include <gtest/gtest.h>

namespace {

class EffectsTest : public ::testing::Test
{
protected:
    ComPtr<fake::Device> device = fixture::MakeGateway();
    ScriptedPrompt prompt;
    std::unique_ptr<CEtsDbManagement> model = fixture::LoadModel(*device, &prompt);

    // Word i is the i-th packed table word. IntPart yields a signed integer, and the cast back to
    // unsigned lets the hex expectations compare even when bit 31 is set.
    std::uint32_t Word(int i) { return static_cast<std::uint32_t>((*device)[25700 + i].value.IntPart()); }
    std::int32_t Value(UniqueNr n) { return (*device)[n].value.IntPart(); }
    // Start position stored for slot `slot` of effect e. Slot 16 holds the effect's last step,
    // which is named Stop.
    std::int32_t Start(int e, int slot) { return Value(GetEffectStepUniqueNr(20700, e, slot)); }

    void CreateGroups(int count)
    {
        for (int g = 1; g <= count; ++g)
            model->CreateGroup(g);
    }

    // Effect 1: [1 = 100, 2 = 50], [scene 1], [3 = 0]; effect 2: [1 = 173].
    void BuildExample()
    {
        CreateGroups(3);
        model->CreateScene(1);
        model->CreateEffect(1);
        // CreateEffectStep returns the number of the new step. Inserting behind 0 and then behind
        // 1 gives steps 1 and 2, and the step made with the effect becomes step 3.
        ASSERT_EQ(model->CreateEffectStep(1, 0), 1);
        ASSERT_EQ(model->CreateEffectStep(1, 1), 2);
        EXPECT_TRUE(model->AddGroupToEffectStep(1, 1, 1, 100));
        EXPECT_TRUE(model->AddGroupToEffectStep(1, 1, 2, 50));
        // Key 97 with value 0 is the call of scene 1 and takes no byte. Effect 1 therefore packs
        // 100, 50 and 0, and effect 2 packs 173.
        EXPECT_TRUE(model->AddGroupToEffectStep(1, 2, 97, 0));
        EXPECT_TRUE(model->AddGroupToEffectStep(1, 3, 3, 0));
        model->CreateEffect(2);
        EXPECT_TRUE(model->AddGroupToEffectStep(2, 1, 1, 173));
    }

    // Fills the table with value keys of singles until it holds count values (effects 3.., one step each).
    void FillTable(int count)
    {
        // Mode 4 lets groups 1..96 be created, which the key search below relies on.
        model->SetAddressingMode(4);
        for (int g = 1; g <= 96; ++g)
            model->CreateGroup(g);
        int e = 3;
        while (model->GetEffectValueCount() < count) {
            if (!model->EffectExists(e))
                model->CreateEffect(e);
            const int step = model->GetEffectStepCount(e);
            int key = 1;
            // Finds the lowest key not yet in the effect's last step.
            while (key <= 96 && model->IsGroupInEffectStep(e, step, key))
                ++key;
            // When the last step holds all 96 keys, a step is inserted behind step - 1 while the
            // effect has fewer than 16 steps. Otherwise the walk moves on to the next effect.
            if (key > 96) {
                if (step < 16) {
                    model->CreateEffectStep(e, step - 1);
                } else {
                    ++e;
                }
                continue;
            }
            // Each added key takes one table value, so the loop ends exactly at count.
            ASSERT_TRUE(model->AddGroupToEffectStep(e, model->GetEffectStepCount(e), key, 7));
        }
    }
};

} // namespace

TEST_F(EffectsTest, TheTableIsPackedFromTheMostSignificantByteWithStartPositions)
{
    BuildExample();
    // The bytes 0x64, 0x32, 0x00 and 0xAD are 100, 50, 0 and 173 in table order, and key 97 adds
    // nothing.
    EXPECT_EQ(Word(0), 0x643200ADu);
    // Positions count from 1. Step 1 starts at 1. Step 2 holds only the scene call, so it starts
    // at 3, the same as the last step. Effect 2 starts at 4, after effect 1's three values.
    EXPECT_EQ(Start(1, 1), 1);
    EXPECT_EQ(Start(1, 2), 3);
    EXPECT_EQ(Start(1, 16), 3);
    EXPECT_EQ(Start(2, 16), 4);
    EXPECT_EQ(model->GetEffectValueCount(), 4);

    EXPECT_TRUE(model->AddGroupToEffectStep(2, 1, 2, 9));
    EXPECT_EQ(Word(1), 0x09000000u) << "the fifth value opens the next word";

    // Key 3 of step 3 is the third value, so the third byte from the top becomes 0x14 = 20.
    model->SetEffectValue(1, 3, 3, 20);
    EXPECT_EQ(Word(0), 0x643214ADu);
    model->SetEffectValue(1, 2, 3, 20);
    EXPECT_EQ(Word(0), 0x643214ADu) << "key 3 is not in step 2";

    // The reload sees five values: the example's four plus key 2 of effect 2.
    auto reloaded = fixture::LoadModel(*device);
    for (int e = 1; e <= 2; ++e)
        EXPECT_EQ(reloaded->GetEffect(e).steps, model->GetEffect(e).steps) << e;
    EXPECT_EQ(reloaded->GetEffectValueCount(), 5);

    model->SetEffectValue(1, 1, 1, 150); // a word with bit 31 set survives a reload
    // 150 is 0x96 in the top byte, so word 0 reads as a negative I4, and the reload still has to
    // yield 150.
    EXPECT_EQ(fixture::LoadModel(*device)->GetEffectValue(1, 1, 1), 150);
}

TEST_F(EffectsTest, InsertingAStepKeepsStartPositionsInStepWithTheTable)
{
    BuildExample();
    // The new empty step becomes step 2 and the scene call moves to step 3. No value moved, so
    // slot 3 starts at 3 and the other positions keep their numbers.
    ASSERT_EQ(model->CreateEffectStep(1, 1), 2) << "a new step behind step 1";
    ASSERT_EQ(model->GetEffectStepCount(1), 4);
    EXPECT_EQ(model->GetEffect(1).steps[1], EffectStepMap{});
    EXPECT_EQ(model->GetEffect(1).steps[2], (EffectStepMap{{97, 0}}));
    // Slot 3 now holds the former step 2: its start position follows.
    EXPECT_EQ(Start(1, 2), 3);
    EXPECT_EQ(Start(1, 3), 3);
    EXPECT_EQ(Start(1, 16), 3);
    EXPECT_EQ(Start(2, 16), 4);
    auto reloaded = fixture::LoadModel(*device);
    EXPECT_EQ(reloaded->GetEffect(1).steps, model->GetEffect(1).steps);
}

TEST_F(EffectsTest, DeletingStepsMovesTheRestDownAndTheStopStepStays)
{
    BuildExample();
    // Deleting step 1 drops 100 and 50. Only 0 and 173 remain, packed into the top two bytes as
    // 0x00AD0000.
    model->DeleteEffectStep(1, 1);
    ASSERT_EQ(model->GetEffectStepCount(1), 2);
    EXPECT_EQ(model->GetEffect(1).steps[0], (EffectStepMap{{97, 0}}));
    EXPECT_EQ(model->GetEffect(1).steps[1], (EffectStepMap{{3, 0}}));
    EXPECT_EQ(Word(0), 0x00AD0000u);
    // Deleting slot 16 removes the Stop step, and the remaining scene-call step takes its place.
    model->DeleteEffectStep(1, 16);
    ASSERT_EQ(model->GetEffectStepCount(1), 1);
    EXPECT_EQ(model->GetEffect(1).steps[0], (EffectStepMap{{97, 0}})) << "the last intermediate became Stop";
    model->DeleteEffectStep(1, 16);
    EXPECT_EQ(model->GetEffectStepCount(1), 1) << "an effect keeps one step";
    auto reloaded = fixture::LoadModel(*device);
    EXPECT_EQ(reloaded->GetEffect(1).steps, model->GetEffect(1).steps);
    EXPECT_EQ(reloaded->GetEffect(2).steps, model->GetEffect(2).steps);
}

TEST_F(EffectsTest, DeletingASceneRemovesItsCallFromEffectSteps)
{
    BuildExample();
    model->DeleteScene(1);
    EXPECT_FALSE(model->IsGroupInEffectStep(1, 2, 97));
    // The word under base 19700 for step 2 is cleared along with the key.
    EXPECT_EQ(Value(GetEffectStepUniqueNr(19700, 1, 2)), 0);
}

TEST_F(EffectsTest, CopyAndPasteKeepPassesAboveTwoHundredFiftyFive)
{
    BuildExample();
    (*device)[13701].value = Variant::I4(300);
    model->CopyEffect(1);
    model->CreateEffect(5);
    ASSERT_TRUE(model->PasteEffect(5));
    EXPECT_EQ(Value(13705), 300);
    EXPECT_EQ(model->GetEffect(5).steps, model->GetEffect(1).steps);
    EXPECT_NE(model->GetKnxEffect(5), model->GetKnxEffect(1)) << "the KNX number stays";
    // The paste copies effect 1's three values, so 4 + 3 = 7.
    EXPECT_EQ(model->GetEffectValueCount(), 7);
    EXPECT_EQ(fixture::LoadModel(*device)->GetEffect(5).steps, model->GetEffect(1).steps);
}

TEST_F(EffectsTest, TheTableHoldsExactlyOneThousandValues)
{
    BuildExample();
    // FillTable counts the example's four values, so it adds 995.
    FillTable(999);
    ASSERT_EQ(model->GetEffectValueCount(), 999);
    ASSERT_TRUE(model->AddGroupToEffectStep(2, 1, 50, 1)) << "the thousandth value fits";
    EXPECT_EQ(model->GetEffectValueCount(), 1000);
    EXPECT_FALSE(model->AddGroupToEffectStep(2, 1, 51, 1));
    EXPECT_TRUE(model->AddGroupToEffectStep(2, 1, 98, 0)) << "scene keys take no table value";

    // A paste that ends at 1000 is taken, one that ends above is refused with the message.
    model->RemoveGroupFromEffectStep(2, 1, 50);
    // Key 1 of effect 2 held the example's 173. Removing it and key 50 leaves 998.
    model->RemoveGroupFromEffectStep(2, 1, 1);
    ASSERT_EQ(model->GetEffectValueCount(), 998);
    model->CopyEffectStep(1, 1); // two values, into effect 2's step with none
    // The step had no values, only scene key 98, so the paste brings the count to 998 + 2 = 1000.
    EXPECT_TRUE(model->PasteEffectStep(2, 1));
    EXPECT_EQ(model->GetEffectValueCount(), 1000);
    model->RemoveGroupFromEffectStep(2, 1, 2);
    model->CopyEffectStep(1, 1);
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 1, 5, 1));
    model->CopyEffectStep(1, 1); // three values now, over one
    ASSERT_EQ(model->GetEffectValueCount(), 1000);
    // Effect 2's step keeps one value after key 2 went (999), and effect 1 gained key 5 (1000).
    // Three values over that one would need 1002, so the paste is refused with a message box.
    EXPECT_FALSE(model->PasteEffectStep(2, 1));
    ASSERT_FALSE(prompt.boxes.empty());
    EXPECT_EQ(prompt.boxes.back().text, "Effect table overflow");

    auto reloaded = fixture::LoadModel(*device);
    EXPECT_EQ(reloaded->GetEffectValueCount(), 1000);
    // Covers all 16 effects, including those FillTable created.
    for (int e = 1; e <= 16; ++e)
        EXPECT_EQ(reloaded->GetEffect(e).steps, model->GetEffect(e).steps) << e;
}

TEST_F(EffectsTest, CreatingAndDeletingEffectsSwitchesTheEffectObject)
{
    // Word 716 is 1 while no effect exists and 0 once one does.
    EXPECT_EQ(Value(716), 1);
    model->CreateEffect(3);
    EXPECT_EQ(Value(716), 0);
    // The first created effect gets KNX effect number 1, even though its own number is 3.
    EXPECT_EQ(model->GetKnxEffect(3), 1);
    EXPECT_EQ(model->GetStepDisplayName(16), "Stop");
    EXPECT_EQ(model->GetStepDisplayName(2), "[2] Step");
    model->DeleteEffect(3, true);
    EXPECT_EQ(Value(716), 1);
    EXPECT_FALSE(model->EffectExists(0));
    // Deleting effect 3 also clears the stored word 14703.
    EXPECT_EQ(Value(14703), 0);
}
