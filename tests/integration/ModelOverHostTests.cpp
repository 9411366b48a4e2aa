/*
 * Checks the device model against a real gateway project opened through the host: that every
 * parameter number it derives exists, that edits reach the store so a second load gives the same
 * tables, that a full reset matches a fresh device, that a deleted emergency single comes back
 * plain, and that help opens the manual. Each test builds its own hostproject::Project and loads
 * models through its LoadModel. The device is read back through host objects, such as the
 * communication objects that ObjectText walks.
 */
#include "model/tests/ModelTables.h"
#include "product/ParameterNumbers.h"
#include "tests/integration/HostProject.h"
#include "testsupport/HostObjects.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using modeltest::Tables;

std::string ObjectText(IEtsDevice* device, int number)
{
    ComPtr<IEtsCollection<IEtsCommObject>> objects;
    device->get_CommObjects(0, objects.GetAddressOf());
    std::int32_t count = 0;
    objects->get_Count(&count);
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsCommObject> object;
        std::uint16_t n = 0;
        objects->Item(Variant::I4(i), object.GetAddressOf());
        object->get_Number(&n);
        if (n == number) {
            std::string text;
            object->get_Text(&text);
            return text;
        }
    }
    return "<none>";
}

} // namespace

TEST(ModelOverHost, EveryParameterTheModelUsesIsThere)
{
    hostproject::Project project;
    auto model = project.LoadModel();
    // Fifteen fixed numbers, then numbers derived per group, member, scene and effect step, and
    // 250 effect numbers: 15 + 96×12 + 64×8 + 16×9 + 16×16×9 + 250 = 4377 lookups in all.
    std::vector<UniqueNr> numbers{738,   741,   742,   716,   799,   721,   722,  723,
                                  65014, 65015, 65024, 65026, 65027, 65047, 65048};
    for (int n = 1; n <= 96; ++n)
        for (UniqueNr base : {101, 102, 103, 123, 234, 235, 301, 313, 324, 332, 333, 334})
            numbers.push_back(GetGroupUniqueNr(base, n));
    for (int m = 1; m <= 64; ++m)
        for (UniqueNr n :
             {GetMemberUniqueNr(400, m), GetMemberUniqueNr(500, m), GetMemberUniqueNr(600, m),
              GetMemberUniqueNr(26700, m), GetMemberUniqueNr(27700, m), GetMemberUniqueNr(28700, m),
              GetMemberBlockUniqueNr(274, m), GetMemberBlockUniqueNr(597, m)})
            numbers.push_back(n);
    for (int s = 1; s <= 16; ++s)
        for (UniqueNr base : {601, 602, 609, 642, 20600, 20601, 20602, 20667, 20668})
            numbers.push_back(GetSceneUniqueNr(base, s));
    for (int e = 1; e <= 16; ++e)
        for (int t = 1; t <= 16; ++t)
            for (UniqueNr base : {16700, 17700, 18700, 19700, 20700, 21700, 22700, 23700, 24700})
                numbers.push_back(GetEffectStepUniqueNr(base, e, t));
    for (int i = 0; i < 250; ++i)
        numbers.push_back(GetEffectUniqueNr(25700, i));
    for (UniqueNr n : numbers)
        EXPECT_TRUE(model->GetDeviceParameterPointer(n)) << n;
}

TEST(ModelOverHost, OperationsWriteThroughAndAReloadSeesTheSameTables)
{
    hostproject::Project project;
    ScriptedPrompt prompt;
    auto model = project.LoadModel(&prompt);
    // Both the model's mode and parameter 65014 are set, since the host works out visibility from
    // the parameter.
    model->SetAddressingMode(4);
    project.Device(); // the host computes visibility from 65014 itself
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(65014, 4)));
    model->CreateGroup(1);
    model->SetGroupName(1, "Hall");
    model->CreateGroup(8);
    model->CreateGroup(17);
    ASSERT_TRUE(model->AddGroupMember(8, 2)) << "group 8 lands in bit 31 of the stored mask";
    ASSERT_TRUE(model->AddGroupMember(1, 2));
    ASSERT_TRUE(model->AddGroupMember(17, 3));
    ASSERT_TRUE(model->AddGroupMember(17, 4));
    EXPECT_FALSE(model->AddGroupMember(17, 5));
    model->CreateSingle(5);
    model->SetMemberName(5, "Desk lamp");
    model->SetMemberType(5, 6);
    model->SetMemberRandomNr(2, 0x123456);
    model->CreateScene(1);
    model->AddGroupToScene(1, 1, 0x300 | 100);
    model->AddGroupToScene(1, 37, 0x100 | 90);
    model->CreateEffect(1);
    model->CreateEffectStep(1, 0);
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 1, 1, 150)); // a table word with bit 31 set
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 16, 8, 60));
    EXPECT_TRUE(model->AddGroupToEffectStep(1, 16, 97, 0));
    // Group 1 is copied and pasted onto group 4, which has to exist first.
    model->CopyGroup(1);
    model->CreateGroup(4);
    ASSERT_TRUE(model->PasteGroup(4));

    EXPECT_EQ(model->GetParameterLong(5163, 0), 1);
    // Single 5 owns the objects 417 + 4×17 = 485 to 501, the block counted the same way in the
    // emergency test below; each shows "[5]" and the name set above.
    for (int o = 485; o <= 501; ++o)
        EXPECT_EQ(ObjectText(project.Device(), o), "[5] Desk lamp") << o;

    auto reloaded = project.LoadModel();
    // A second model over the same device sees only what the first wrote through, so equal tables
    // show that nothing stayed in memory alone.
    EXPECT_EQ(Tables(*reloaded), Tables(*model));
    // Member 2 joined groups 1 and 8 above; the reloaded assignment 0x81 has bits 0 and 7 set,
    // although the stored mask put group 8 in bit 31.
    EXPECT_EQ(reloaded->GetMemberGroupAssignment(2), 0x81u);
    // The value 150, whose table word has bit 31 set, reads back unchanged.
    EXPECT_EQ(reloaded->GetEffectValue(1, 1, 1), 150);
    // The streamed text is built only on failure, so front() is never reached on an empty list.
    EXPECT_TRUE(prompt.boxes.empty()) << prompt.boxes.front().text;
}

TEST(ModelOverHost, AFullResetAndReloadEqualsAFreshDevice)
{
    // The untouched project whose tables and store the reset one must equal.
    hostproject::Project fresh;
    fresh.LoadModel();
    hostproject::Project project;
    auto model = project.LoadModel();
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(65014, 4)));
    model->SetAddressingMode(4);
    model->CreateGroup(3);
    EXPECT_TRUE(model->AddGroupMember(3, 7));
    model->CreateSingle(9);
    model->CreateScene(2);
    model->AddGroupToScene(2, 3, 0x380);
    model->CreateEffect(4);
    EXPECT_TRUE(model->AddGroupToEffectStep(4, 1, 3, 140));
    // Emergency lamps, individually supplied: singles of type 1 are emergency lamps.
    for (auto [number, value] : {std::pair{param::kEmergencyLamps, 1}, {param::kEmergencyLampSystem, 1}}) {
        EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(number, value)));
        model->SetDeviceContext(number, value);
    }
    // Singles 2 and 9 get type 1 and single 40 type 6, so with individually supplied lamps only 2
    // and 9 are emergency lamps.
    for (int s : {2, 9, 40}) {
        model->CreateSingle(s);
        model->SetMemberType(s, s == 40 ? 6 : 1);
    }
    model->SetMemberType(7, 6);
    // After the update with 0 the flag of single 2 must be set, so the reset has a set flag to
    // clear.
    ASSERT_TRUE(model->UpdateEmergencyLampFlag(0, true));
    ASSERT_EQ(model->GetParameterLong(GetMemberBlockUniqueNr(param::kMemberEmergencyLamp, 2), 0), 1);
    // 65014 changes once more before the reset, so the reset has to restore it as well.
    EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(65014, 3)));
    model->ResetAllParameters(true);
    auto reloaded = project.LoadModel();
    auto before = fresh.LoadModel();
    EXPECT_EQ(Tables(*reloaded), Tables(*before));
    // Both stores hold the same values, except the load counter.
    auto strip = [](const std::string& s) {
        return hostproject::Project::WithoutLines(s, "P65015=");
    };
    const std::string got = strip(project.Store()), want = strip(fresh.Store());
    // Compared with == so that a failure prints only the differing lines, not both whole texts.
    EXPECT_TRUE(got == want) << hostproject::Project::Difference(got, want);
}

// A single that was an emergency lamp and is deleted comes back as a plain single with its three
// objects, as on a fresh device.
TEST(ModelOverHost, ADeletedEmergencySingleComesBackPlain)
{
    hostproject::Project project;
    auto model = project.LoadModel();
    // Single s owns the 17 object numbers from 417 + (s−1)×17 to 433 + (s−1)×17; for single 2 that
    // is 434 to 450.
    auto visibleObjects = [&](int single) {
        const auto numbers = testsupport::VisibleObjects(project.Device());
        return std::count_if(numbers.begin(), numbers.end(), [&](std::uint16_t n) {
            return n >= 417 + (single - 1) * 17 && n <= 433 + (single - 1) * 17;
        });
    };
    model->CreateSingle(2);
    // The count of a plain single, taken before any emergency setting.
    const int plain = visibleObjects(2);
    for (auto [number, value] : {std::pair{param::kEmergencyLamps, 1}, {param::kEmergencyLampSystem, 1}}) {
        EXPECT_TRUE(SUCCEEDED(model->SetParameterLong(number, value)));
        model->SetDeviceContext(number, value);
    }
    model->SetMemberType(2, 1);
    model->UpdateEmergencyLampFlag(2, true);
    const UniqueNr flag = GetMemberBlockUniqueNr(param::kMemberEmergencyLamp, 2);
    ASSERT_EQ(model->GetParameterLong(flag, 0), 1);
    ASSERT_GT(visibleObjects(2), plain) << "an emergency lamp shows its emergency object";

    // Deleting number 34 removes single 2, which is then created anew.
    model->DeleteGroup(34);
    model->CreateSingle(2);
    // The fallback −1 makes an unreadable flag fail instead of passing as 0.
    EXPECT_EQ(model->GetParameterLong(flag, -1), 0);
    EXPECT_EQ(visibleObjects(2), plain);

    model->SetMemberType(2, 1);
    model->UpdateEmergencyLampFlag(2, true);
    // The same check, this time after a reset of all parameters instead of a deletion.
    model->ResetAllParameters(false);
    model->CreateSingle(2);
    EXPECT_EQ(model->GetParameterLong(flag, -1), 0);
    EXPECT_EQ(visibleObjects(2), plain);
}

// Help opens the shipped manual at the section of the page shown.
TEST(ModelOverHost, HelpOpensTheManualAtTheSectionOfThePageShown)
{
    hostproject::Project project;
    ScriptedPrompt prompt;
    auto model = project.LoadModel(&prompt);
    std::string openedPath, openedAnchor;
    // The viewer records what it was asked to open and reports success.
    model->SetHelpViewer([&](const std::string& path, const std::string& anchor) {
        openedPath = path;
        openedAnchor = anchor;
        return true;
    });
    model->LoadHelpFile();
    // On failure the first box, if any, says why.
    ASSERT_FALSE(openedPath.empty()) << (prompt.boxes.empty() ? "" : prompt.boxes[0].text);
    EXPECT_EQ(openedAnchor, "") << "no page: the manual's start";
    // The whole manual is read into one string for the anchor check below.
    std::ifstream in(openedPath);
    const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(manual.find("<html"), std::string::npos) << openedPath;
    // The tree's table gives each node type's anchor; its own test checks them against the manual.
    model->SetHelpTopic("effect-step");
    model->LoadHelpFile();
    EXPECT_EQ(openedAnchor, "effect-step");
    EXPECT_NE(manual.find("id=\"effect-step\""), std::string::npos);
    EXPECT_TRUE(prompt.boxes.empty());

    // A viewer that cannot open the file: the message names the file tried.
    model->SetHelpViewer([](const std::string&, const std::string&) { return false; });
    model->LoadHelpFile();
    ASSERT_EQ(prompt.boxes.size(), 1u);
    // openedPath still holds the path from the last successful call.
    EXPECT_NE(prompt.boxes[0].text.find(openedPath), std::string::npos) << prompt.boxes[0].text;
}
