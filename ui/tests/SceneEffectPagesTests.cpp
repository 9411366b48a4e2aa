// The scene, effect, effect step and member pages in the real main window over a fake gateway: edits
// made through the pages alone, read back by a second model and compared with what the model's own
// operations write for the same edits.
#include "model/tests/GatewayFixture.h"
#include "product/ParameterNumbers.h"
#include "ui/DlgParameterEffect.h"
#include "ui/DlgParameterEffectStep.h"
#include "ui/DlgParameterGroupMember.h"
#include "ui/DlgParameterScene.h"
#include "ui/UIParameterDialog.h"
#include "ui/tests/PageDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QTabBar>
#include <QtTest>

using namespace pagedriver;

namespace {

using Rows = CDlgParameterParticipants;

// Attaches option texts to a setting the gateway already holds, found by its number; the
// AddInteger calls in MakeDevice instead create the setting and pass it on to AddEnum.
void Enum(fake::Device& d, UniqueNr n, std::initializer_list<std::pair<int, const char*>> values)
{
    fixture::AddEnum(*d.byNumber.at(n), values);
}

// The gateway with the settings of scenes, effects and steps, groups 1 and 2 and device 1.
ComPtr<fake::Device> MakeDevice()
{
    // Both gateways of a comparing test come from here, so they start with the same settings. A
    // setting added to only one of them would show up as a difference in the final value
    // comparison.
    auto d = fixture::MakeGateway();
    for (int s = 1; s <= kSceneCount; ++s) {
        auto P = [s](UniqueNr base) {
            return GetSceneUniqueNr(base, s);
        };
        Enum(*d, P(param::kSceneTimeDelayAtCall), {{0, "No"}, {1, "Yes"}});
        fixture::AddEnum(d->AddInteger(P(param::kScenePriority), 0), {{0, "normal"}, {1, "high"}});
        fixture::AddEnum(d->AddInteger(P(param::kSceneOverwriteAtDownload), 1, 1), {{0, "No"}, {1, "Yes"}});
        fixture::AddEnum(d->AddInteger(P(param::kSceneBehaviourAtCall), 0),
                         {{0, "jump"}, {1, "soft on"}, {2, "dim"}});
        // The three delay parts are what the scene page's time field writes. The scene test sets
        // 00:01:30 there, and the model side writes hours 0, minutes 1 and seconds 30 to these.
        d->AddInteger(P(param::kSceneDelayHours), 0, 0, 0, 23);
        d->AddInteger(P(param::kSceneDelayMinutes), 0, 0, 0, 59);
        d->AddInteger(P(param::kSceneDelaySeconds), 5, 5, 0, 59);
    }
    for (int e = 1; e <= kEffectCount; ++e) {
        Enum(*d, GetEffectUniqueNr(param::kEffectPriority, e), {{0, "normal"}, {1, "high"}});
        // Every one of the kStepSlots slots of an effect gets a dimming choice, including the last
        // slot, where AddEffect puts the closing step whatever the step count.
        for (int t = 1; t <= kStepSlots; ++t)
            Enum(*d, GetEffectStepUniqueNr(param::kStepDimming, e, t),
                 {{0, "jump"}, {1, "soft on"}, {2, "dim"}});
    }
    // Text 970 is the message the full-table test expects in its error box, and the description of
    // 994 is the label the emergency-lamp rows show.
    d->AddText(970, "Effect table overflow");
    d->AddText(992, "[mm:ss.s]");
    d->AddText(994, "E-lamp").ui->description = "E-lamp";
    // Participant 33 is device 1: the scene test ticks it on the device tab, and the model side
    // adds it with AddGroupToScene(1, 33, 0).
    for (int n : {1, 2, 33})
        (*d)[GetGroupUniqueNr(param::kGroupExists, n)].value = Variant::I4(1);
    return d;
}

void AddScene(fake::Device& d, int scene, int knx)
{
    // The disabled flag is one setting for all scenes and is cleared again for each scene added;
    // only the exists flag and the KNX number are per scene.
    d[param::kSceneObjectDisabled].value = Variant::I4(0);
    d[GetSceneUniqueNr(param::kSceneExists, scene)].value = Variant::I4(1);
    d[GetSceneUniqueNr(param::kSceneKnxNumber, scene)].value = Variant::I4(knx);
}

// An effect of the given steps; the masks of its closing step hold the keys given.
void AddEffect(fake::Device& d, int effect, int steps, std::uint32_t groups = 0, std::uint32_t singlesLow = 0,
               std::uint32_t singlesHigh = 0)
{
    // The step count goes to kEffectStepCount, while the closing step's masks always go to slot
    // kStepSlots. The model reads that slot by the step's position, as GetEffectValue(1, 3, 33) in
    // the effect test shows for a three-step effect.
    d[param::kEffectObjectDisabled].value = Variant::I4(0);
    d[GetEffectUniqueNr(param::kEffectExists, effect)].value = Variant::I4(1);
    d[GetEffectUniqueNr(param::kEffectStepCount, effect)].value = Variant::I4(steps);
    d[GetEffectUniqueNr(param::kEffectKnxNumber, effect)].value = Variant::I4(effect);
    // The three masks lie 1000 apart from kStepMaskKeys1: groups first, then the low and high
    // device halves. With ~0U in all three, all 96 participants are in the step.
    const std::uint32_t masks[3] = {groups, singlesLow, singlesHigh};
    for (int i = 0; i < 3; ++i)
        d[GetEffectStepUniqueNr(param::kStepMaskKeys1 + i * 1000, effect, kStepSlots)].value =
            Variant::UI4(SwapMask32(masks[i]));
}

QStringList TabTexts(QTabBar* bar)
{
    QStringList texts;
    // A null bar gives an empty list, so a page without a tab bar compares as having no tabs
    // instead of crashing.
    for (int i = 0; bar && i < bar->count(); ++i)
        texts << bar->tabText(i);
    return texts;
}

} // namespace

class SceneEffectPagesTests : public QObject
{
    Q_OBJECT

    ScriptedPrompt m_prompt;
    // m_scope takes the address of m_prompt, which is declared first, so it is built before the
    // scope and destroyed after it.
    WindowTestScope m_scope{&m_prompt};

    // Reads the stored integer straight from the gateway, not through a model, so checks see what
    // was actually written.
    static std::int32_t Value(fake::Device& d, UniqueNr n) { return d[n].value.IntPart(); }

private slots:
    // Each test starts with no scripted answers and no recorded boxes, so counts like boxes.size()
    // == 1 cover only that test's prompts.
    void init() { m_prompt = ScriptedPrompt{}; }

    // The same scene edits are made twice, through one window's page and through another window's
    // model calls. Both gateways must end equal, so a page edit without its model twin below, or
    // the reverse, breaks the comparison.
    void aSceneEditedOnItsPageIsWhatTheModelWrites()
    {
        auto viaPage = MakeDevice(), viaModel = MakeDevice();
        // Both gateways also store value 129 for group 2 in scene 1 while group 2 is not in the
        // scene. The page must show that value greyed before the box is ticked.
        for (auto* d : {viaPage.Get(), viaModel.Get()}) {
            AddScene(*d, 1, 1);
            AddScene(*d, 2, 2);
            (*d)[GetSceneValueUniqueNr(1, 2)].value = Variant::I4(129);
        }
        {
            CUIParameterDialog window(viaPage.Get(), nullptr);
            Open(window);
            CPluginTreeCtrlView* tree = window.GetTree();
            auto* page = Show<CDlgParameterScene>(window, NodeScene, 1);
            QVERIFY(page);

            // A name typed on the page changes the tree label at once, in the form "[number]
            // name".
            Type(window, *page, 202, "Evening");
            QCOMPARE(tree->FindNode(NodeScene, 1)->text(0), QStringLiteral("[1] Evening"));
            Type(window, *page, 680, "2"); // scene 2's number: on to the next free one
            // Scene 2 was given KNX number 2 above, so typing 2 moves on to 3, the number the
            // model side sets with SetKnxScene(1, 3).
            QCOMPARE(page->GetDlgItemText(680), QStringLiteral("3"));
            // The four choices match, in order, the model side's priority 1, overwrite at download
            // 0, behaviour at call 2 and time delay at call 1 (the combo at 264). Only that last
            // one brings the time field at 266 into view.
            Choose(page->Item<QComboBox>(286), 1);
            Choose(page->Item<QComboBox>(319), 0);
            Choose(page->Item<QComboBox>(262), 2);
            QVERIFY(!Shown(*page, 266));
            Choose(page->Item<QComboBox>(264), 1);
            QVERIFY(Shown(*page, 266));
            SetTime(window, *page, 266, QTime(0, 0, 0), false);
            QCOMPARE(page->Item<QDateTimeEdit>(266)->time(), QTime(0, 0, 1)); // never 00:00:00
            // Only this last time has a model twin: hours 0, minutes 1, seconds 30.
            SetTime(window, *page, 266, QTime(0, 1, 30), true);

            // Groups 1 and 2 have rows; group 2 is out but shows its value, disabled until ticked.
            const auto used = Rows::kUsedIds, value = Rows::kValueIds, save = Rows::kSaveIds;
            // Row 0 is group 1 and row 1 is group 2. Row 2 stays hidden because MakeDevice marks
            // only groups 1 and 2 as existing.
            QCOMPARE(page->GetDlgItemText(used[0]), QStringLiteral("[1] Group"));
            QVERIFY(Shown(*page, used[1]) && !Shown(*page, used[2]));
            auto* groupTwo = page->Item<QComboBox>(value[1]);
            QVERIFY(!groupTwo->isEnabled());
            QCOMPARE(groupTwo->currentData().toInt(), 129);
            // The model side mirrors this tick and untick with AddGroupToScene and then
            // RemoveGroupFromScene, so whatever the round trip leaves in the stored values is
            // compared too.
            Click(*page, used[1]);
            QVERIFY(groupTwo->isEnabled() && page->GetDlgItem(save[1])->isEnabled());
            Click(*page, used[1]);
            QVERIFY(!groupTwo->isEnabled());

            // Group 1 joins, gets value 140 and has its save box ticked. The model twins are
            // AddGroupToScene(1, 1, 0), value 140 and SetSaveFunction(1, 1, true).
            Click(*page, used[0]);
            Choose(page->Item<QComboBox>(value[0]), 140);
            Click(*page, save[0]);

            // Device 1 on the next tab.
            page->Item<QTabBar>(Rows::kTabId)->setCurrentIndex(1);
            // All tabs share one set of row widgets, so after the switch row 0 shows device 1. The
            // model side adds it as participant 33 with value 55.
            QCOMPARE(page->CurrentBlock(), 2);
            QCOMPARE(page->GetDlgItemText(used[0]), QStringLiteral("[1] Member"));
            Click(*page, used[0]);
            Choose(page->Item<QComboBox>(value[0]), 55);
            // On the way back, the shared row must be refilled with group 1's ticked state and
            // 140, not keep device 1's 55.
            page->Item<QTabBar>(Rows::kTabId)->setCurrentIndex(0);
            QVERIFY(page->Item<QCheckBox>(used[0])->isChecked());
            QCOMPARE(page->Item<QComboBox>(value[0])->currentData().toInt(), 140);

            // A rename in the tree reaches the page.
            AnswerRename("Night");
            // The scripted answer feeds the rename that F2 starts in the tree. The page's name
            // field must follow it, matching the model side's final SetSceneName(1, "Night").
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_F2);
            QCOMPARE(page->GetDlgItemText(202), QStringLiteral("Night"));
        }
        {
            CUIParameterDialog window(viaModel.Get(), nullptr);
            QVERIFY(window.Create());
            CEtsDbManagement& m = *window.GetModel();
            auto P = [](UniqueNr base) {
                return GetSceneUniqueNr(base, 1);
            };
            m.SetSceneName(1, "Evening");
            m.SetKnxScene(1, 3);
            // Each pair is the value the page set through a combo or the time field above, written
            // by a single SetParameterLong per setting.
            for (auto [base, v] : {std::pair{param::kScenePriority, 1},
                                   {param::kSceneOverwriteAtDownload, 0},
                                   {param::kSceneBehaviourAtCall, 2},
                                   {param::kSceneTimeDelayAtCall, 1},
                                   {param::kSceneDelayHours, 0},
                                   {param::kSceneDelayMinutes, 1},
                                   {param::kSceneDelaySeconds, 30}})
                QVERIFY(SUCCEEDED(m.SetParameterLong(P(base), v)));
            m.AddGroupToScene(1, 2, 0);
            m.RemoveGroupFromScene(1, 2, false);
            m.AddGroupToScene(1, 1, 0);
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetSceneValueUniqueNr(1, 1), 140)));
            m.SetSaveFunction(1, 1, true);
            m.AddGroupToScene(1, 33, 0);
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetSceneValueUniqueNr(1, 33), 55)));
            m.SetSceneName(1, "Night");
        }
        // Every stored value of both gateways must be equal: the page writes nothing the model
        // calls do not, and misses nothing they write.
        QCOMPARE(fixture::Values(*viaPage), fixture::Values(*viaModel));

        // A fresh model loaded from the page's gateway reads the edits back, so they hold after a
        // reload and not only in the window's model.
        auto again = fixture::LoadModel(*viaPage);
        QCOMPARE(again->GetSceneName(1), std::string("Night"));
        QCOMPARE(again->GetKnxScene(1), 3);
        QVERIFY(again->IsGroupInScene(1, 1) && again->IsSaveFunction(1, 1));
        QVERIFY(!again->IsGroupInScene(1, 2) && again->IsGroupInScene(1, 33) &&
                !again->IsSaveFunction(1, 33));
        QCOMPARE(Value(*viaPage, GetSceneValueUniqueNr(1, 1)), 140);
        QCOMPARE(Value(*viaPage, GetSceneValueUniqueNr(1, 33)), 55);
        QCOMPARE(Value(*viaPage, GetSceneUniqueNr(param::kSceneDelayMinutes, 1)), 1);
    }

    // The effect page and the pages of its three steps are the children of the effect node in tree
    // order. They are edited and mirrored by model calls, as in the scene test.
    void aThreeStepEffectEditedOnItsPagesIsWhatTheModelWrites()
    {
        auto viaPage = MakeDevice(), viaModel = MakeDevice();
        for (auto* d : {viaPage.Get(), viaModel.Get()}) {
            AddScene(*d, 1, 1);
            AddEffect(*d, 1, 3);
        }
        {
            CUIParameterDialog window(viaPage.Get(), nullptr);
            Open(window);
            CPluginTreeCtrlView* tree = window.GetTree();
            QTreeWidgetItem* effect = tree->FindNode(NodeEffect, 1);
            QVERIFY(effect && effect->childCount() == 3);
            auto* page = Show<CDlgParameterEffect>(window, effect);
            QVERIFY(page);
            // The step count field shows the 3 steps AddEffect gave the effect.
            QCOMPARE(page->GetDlgItemText(713), QStringLiteral("3"));
            Type(window, *page, 202, "Chase");
            QCOMPARE(effect->text(0), QStringLiteral("[1] Chase"));
            Choose(page->Item<QComboBox>(286), 1);
            Type(window, *page, 680, "5");
            // The gateway holds 0 right after it is typed. 600 is then cut to 500, the value the
            // model side writes.
            Type(window, *page, 715, "0");
            QCOMPARE(Value(*viaPage, GetEffectUniqueNr(param::kEffectPasses, 1)), 0);
            Type(window, *page, 715, "600");
            QCOMPARE(page->GetDlgItemText(715), QStringLiteral("500"));
            QVERIFY(window.GetModel()->IsConfigChanged());

            const auto used = Rows::kUsedIds, value = Rows::kValueIds;
            auto* step = Show<CDlgParameterEffectStep>(window, effect->child(0));
            QVERIFY(step);
            // Step 1 is not the closing step, so its time field 722 is shown, unlike on the
            // closing step below.
            QVERIFY(Shown(*step, 722));
            Choose(step->Item<QComboBox>(720), 1);
            SetTime(window, *step, 722, QTime(7, 0, 2), false);
            QCOMPARE(step->Item<QDateTimeEdit>(722)->time().hour(), 7);
            SetTime(window, *step, 722, QTime(12, 0, 2), false); // the tenths digit stops at 9
            QCOMPARE(step->Item<QDateTimeEdit>(722)->time(), QTime(9, 0, 2));
            // The hour of the time carries the tenths and its seconds carry the seconds. This
            // final 05:00:02 is what the model side writes as tenths 5 and seconds 2.
            SetTime(window, *step, 722, QTime(5, 0, 2), true);
            // Group 1 joins and is then set to 101. Group 2 joins after it and keeps 173, the
            // value the model side passes to AddGroupToEffectStep.
            Click(*step, used[0]);
            QCOMPARE(step->Item<QComboBox>(value[0])->currentData().toInt(), 173); // joins at its max
            Choose(step->Item<QComboBox>(value[0]), 101);
            Click(*step, used[1]);

            step = Show<CDlgParameterEffectStep>(window, effect->child(1));
            QVERIFY(step);
            auto* tabs = step->Item<QTabBar>(Rows::kTabId);
            // Step pages end with a scenes tab that scene pages lack.
            QCOMPARE(TabTexts(tabs).last(), QStringLiteral("Scenes 1-16"));
            tabs->setCurrentIndex(tabs->count() - 1);
            // Only scene 1 exists, so only row 0 shows, and a scene row has no value box. The
            // model side joins it as participant 97 with value 0.
            QCOMPARE(step->GetDlgItemText(used[0]), QStringLiteral("[1] Scene"));
            QVERIFY(!Shown(*step, value[0]) && !Shown(*step, used[1]));
            Click(*step, used[0]);

            step = Show<CDlgParameterEffectStep>(window, effect->child(2));
            // The third step of a three-step effect is the closing step, kept in slot kStepSlots.
            // The model side writes it there, while the reload reads it back as step 3.
            QVERIFY(step && step->StepNr() == kStepSlots);
            for (int id : {721, 722, 723})
                QVERIFY(!Shown(*step, id)); // the closing step waits for nothing
            // On the device tab, row 0 is device 1 (participant 33), set to 55 as by
            // SetEffectValue(1, kStepSlots, 33, 55).
            step->Item<QTabBar>(Rows::kTabId)->setCurrentIndex(1);
            Click(*step, used[0]);
            Choose(step->Item<QComboBox>(value[0]), 55);
        }
        {
            CUIParameterDialog window(viaModel.Get(), nullptr);
            QVERIFY(window.Create());
            CEtsDbManagement& m = *window.GetModel();
            m.SetEffectName(1, "Chase");
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetEffectUniqueNr(param::kEffectPriority, 1), 1)));
            m.SetKnxEffect(1, 5);
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetEffectUniqueNr(param::kEffectPasses, 1), 500)));
            auto S = [](UniqueNr base) {
                return GetEffectStepUniqueNr(base, 1, 1);
            };
            QVERIFY(SUCCEEDED(m.SetParameterLong(S(param::kStepDimming), 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(S(param::kStepDelayTenths), 5)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(S(param::kStepDelaySeconds), 2)));
            QVERIFY(m.AddGroupToEffectStep(1, 1, 1, 173));
            m.SetEffectValue(1, 1, 1, 101);
            QVERIFY(m.AddGroupToEffectStep(1, 1, 2, 173));
            QVERIFY(m.AddGroupToEffectStep(1, 2, 97, 0));
            QVERIFY(m.AddGroupToEffectStep(1, kStepSlots, 33, 173));
            m.SetEffectValue(1, kStepSlots, 33, 55);
        }
        // As for the scene, the page's gateway must hold exactly what the model calls wrote.
        QCOMPARE(fixture::Values(*viaPage), fixture::Values(*viaModel));

        auto again = fixture::LoadModel(*viaPage);
        QCOMPARE(again->GetEffectName(1), std::string("Chase"));
        QCOMPARE(again->GetKnxEffect(1), 5);
        QCOMPARE(again->GetEffectStepCount(1), 3);
        QCOMPARE(int(again->GetEffectValue(1, 1, 1)), 101);
        QCOMPARE(int(again->GetEffectValue(1, 1, 2)), 173);
        QVERIFY(again->IsGroupInEffectStep(1, 2, 97));
        QCOMPARE(int(again->GetEffectValue(1, 3, 33)), 55);
        QCOMPARE(Value(*viaPage, GetEffectStepUniqueNr(param::kStepDelayTenths, 1, 1)), 5);
        QCOMPARE(Value(*viaPage, GetEffectUniqueNr(param::kEffectPasses, 1)), 500);
    }

    // For each addressing mode, the scene page must show the listed tabs. The step page shows the
    // same tabs plus the scenes tab, and mode 0 has a single central row.
    void theAddressingModeGivesTheTabs()
    {
        const QString g1 = "Groups 1-16", g2 = "Groups 17-32", scenes = "Scenes 1-16";
        const QStringList devices = {"Devices 1-16", "Devices 17-32", "Devices 33-48", "Devices 49-64"};
        struct Case
        {
            int mode;
            QStringList tabs; // of the scene page; the step page adds the scenes
        } cases[] = {
            {0, {"Central"}},
            {1, {g1}},
            {4, QStringList{g1, g2} + devices},
            {5, devices},
        };
        // Each mode gets its own gateway and window, so nothing carries over between cases.
        for (const Case& c : cases) {
            auto device = MakeDevice();
            (*device)[param::kAddressingMode].value = Variant::I4(c.mode);
            AddScene(*device, 1, 1);
            AddEffect(*device, 1, 1);
            CUIParameterDialog window(device.Get(), nullptr);
            Open(window);
            auto* scene = Show<CDlgParameterScene>(window, NodeScene, 1);
            QVERIFY(scene);
            QCOMPARE(TabTexts(scene->Item<QTabBar>(Rows::kTabId)), c.tabs);
            if (c.mode == 0) {
                // One row, the central group.
                QCOMPARE(scene->GetDlgItemText(Rows::kUsedIds[0]), QStringLiteral("Central"));
                // In mode 0, every row after the central one stays hidden.
                for (int row = 1; row < Rows::kRows; ++row)
                    QVERIFY(!Shown(*scene, Rows::kUsedIds[static_cast<std::size_t>(row)]));
            }
            auto* step = Show<CDlgParameterEffectStep>(window, NodeEffectStep);
            QVERIFY(step);
            QCOMPARE(TabTexts(step->Item<QTabBar>(Rows::kTabId)), c.tabs + QStringList{scenes});
        }
    }

    // The outer loop runs without and then with the device allowing emergency lamps in scenes. The
    // inner loop checks the scene page, then the step page, of the same window and model.
    void anEmergencyLampCannotJoinUnlessTheDeviceAllowsIt()
    {
        for (int allowed : {0, 1}) {
            auto device = MakeDevice();
            (*device)[param::kEmergencyLamps].value = Variant::I4(1);
            (*device)[GetGroupUniqueNr(235, 2)].value = Variant::I4(1); // group 2 holds emergency lamps
            // The allowance is added here, per case, rather than in MakeDevice.
            device->AddInteger(param::kEmergencyInScenesAllowed, allowed);
            AddScene(*device, 1, 1);
            AddEffect(*device, 1, 1);
            CUIParameterDialog window(device.Get(), nullptr);
            Open(window);
            CEtsDbManagement& m = *window.GetModel();
            // Row 1 is group 2, the group marked above as holding emergency lamps.
            const int row = 1;
            const int used = Rows::kUsedIds[row], value = Rows::kValueIds[row];
            for (const bool onScene : {true, false}) {
                CDlgParameterParticipants* page = onScene
                                                      ? static_cast<CDlgParameterParticipants*>(
                                                            Show<CDlgParameterScene>(window, NodeScene, 1))
                                                      : Show<CDlgParameterEffectStep>(window, NodeEffectStep);
                QVERIFY(page);
                // When the device does not allow it, the row shows the E-lamp text and icon
                // instead of the value box, and its box is disabled. The save box appears only on
                // the scene page.
                const bool lamp = allowed == 0;
                QCOMPARE(Shown(*page, Rows::kELampId + row), lamp);
                QCOMPARE(Shown(*page, Rows::kIconId + row), lamp);
                QCOMPARE(Shown(*page, value), !lamp);
                QCOMPARE(Shown(*page, Rows::kSaveIds[row]), !lamp && onScene);
                if (lamp) {
                    QCOMPARE(page->GetDlgItemText(Rows::kELampId + row), QStringLiteral("E-lamp"));
                    QVERIFY(!page->Item<QLabel>(Rows::kIconId + row)->pixmap().isNull());
                }
                QCOMPARE(page->GetDlgItem(used)->isEnabled(), !lamp);
                page->Item<QCheckBox>(used)->click(); // a disabled box ignores it, as the installer's click
                // A disabled box must leave the model untouched. An enabled one joins group 2 to
                // scene 1, or to step 1 of effect 1.
                QCOMPARE(onScene ? m.IsGroupInScene(1, 2) : m.IsGroupInEffectStep(1, 1, 2), !lamp);
                QCOMPARE(page->Item<QCheckBox>(used)->isChecked(), !lamp);
            }
        }
    }

    // An emergency group that joined before the rule forbade it, and a deleted scene a step still
    // calls, keep a row whose box takes them out.
    void aParticipantThatMayNotJoinCanStillBeTakenOut()
    {
        auto device = MakeDevice();
        (*device)[param::kEmergencyLamps].value = Variant::I4(1);
        (*device)[GetGroupUniqueNr(235, 2)].value = Variant::I4(1);
        // Bit 1 of the scene's group mask puts group 2, the emergency group, into scene 1 before
        // the page opens.
        AddScene(*device, 1, 1);
        (*device)[GetSceneUniqueNr(param::kSceneGroupMask, 1)].value = Variant::UI4(SwapMask32(0b10));
        AddEffect(*device, 1, 1);
        (*device)[GetEffectStepUniqueNr(param::kStepMaskScenes, 1, kStepSlots)].value =
            Variant::I4(SwapMask16(0b10)); // scene 2, which does not exist
        CUIParameterDialog window(device.Get(), nullptr);
        Open(window);
        CEtsDbManagement& m = *window.GetModel();
        const int used = Rows::kUsedIds[1];

        auto* scene = Show<CDlgParameterScene>(window, NodeScene, 1);
        // The row is marked as an emergency lamp yet stays ticked and enabled, so the click takes
        // group 2 out of the scene.
        QVERIFY(scene && Shown(*scene, Rows::kELampId + 1));
        QVERIFY(scene->Item<QCheckBox>(used)->isChecked() && scene->GetDlgItem(used)->isEnabled());
        Click(*scene, used);
        QVERIFY(!m.IsGroupInScene(1, 2));

        auto* step = Show<CDlgParameterEffectStep>(window, NodeEffectStep);
        QVERIFY(step);
        auto* tabs = step->Item<QTabBar>(Rows::kTabId);
        tabs->setCurrentIndex(tabs->count() - 1);
        // On the scenes tab, the row for scene 2 is shown ticked. Row 2 stays hidden because no
        // further scene exists or is called.
        QVERIFY(Shown(*step, used) && step->Item<QCheckBox>(used)->isChecked());
        QVERIFY(!Shown(*step, Rows::kUsedIds[2]));
        Click(*step, used);
        // Scene 2 is participant 98, one after scene 1's 97, so unticking removes it from the
        // step.
        QVERIFY(!m.IsGroupInEffectStep(1, 1, 98));
    }

    // Fills the effect value table, then checks that the next group is refused with an error box
    // while a scene can still join.
    void aFullEffectTableRefusesTheNextParticipant()
    {
        auto device = MakeDevice();
        (*device)[param::kAddressingMode].value = Variant::I4(4);
        // Every group and device exists, so all 96 participants can be set in the masks.
        for (int n = 1; n <= kGroupCount + kSingleCount; ++n)
            (*device)[GetGroupUniqueNr(param::kGroupExists, n)].value = Variant::I4(1);
        // Ten effects of all 96 groups and devices and one of 40: the table's 1000 values.
        for (int e = 1; e <= 10; ++e)
            AddEffect(*device, e, 1, ~0U, ~0U, ~0U);
        // 32 groups plus the 8 devices of 0xFF make 40. With ten full effects of 96 each, that
        // gives 960 + 40 = 1000.
        AddEffect(*device, 11, 1, ~0U, 0xFF);
        // Effect 12 has no participants; it is the effect the page edits.
        AddEffect(*device, 12, 1);
        AddScene(*device, 1, 1);
        CUIParameterDialog window(device.Get(), nullptr);
        Open(window);
        CEtsDbManagement& m = *window.GetModel();
        // The count already equals kEffectValueCount, so the table is full before any click.
        QCOMPARE(m.GetEffectValueCount(), kEffectValueCount);
        auto* step =
            Show<CDlgParameterEffectStep>(window, window.GetTree()->FindNode(NodeEffect, 12)->child(0));
        QVERIFY(step);
        const int used = Rows::kUsedIds[0];
        // Adding group 1 to step 1 of effect 12 would need one more value. The click is refused
        // with one error box, and the check box, value field, model and count all stay as they
        // were.
        Click(*step, used);
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QCOMPARE(m_prompt.boxes[0].text, std::string("Effect table overflow"));
        QCOMPARE(m_prompt.boxes[0].icon, PromptIcon::Error);
        QVERIFY(!step->Item<QCheckBox>(used)->isChecked());
        QVERIFY(!step->GetDlgItem(Rows::kValueIds[0])->isEnabled());
        QVERIFY(!m.IsGroupInEffectStep(12, 1, 1));
        QCOMPARE(m.GetEffectValueCount(), kEffectValueCount);

        // A scene takes no room in the table.
        auto* tabs = step->Item<QTabBar>(Rows::kTabId);
        tabs->setCurrentIndex(tabs->count() - 1);
        // The same row 0 on the scenes tab is scene 1, participant 97. It joins with no new box,
        // since a scene takes no value in the table.
        Click(*step, used);
        QVERIFY(m.IsGroupInEffectStep(12, 1, 97));
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
    }

    // Renames and renumbers a device on the member page and sets its type. The model side mirrors
    // this with SetMemberName, ChangeMemberNr and SetMemberType.
    void aMemberEditedOnItsPageIsWhatTheModelWrites()
    {
        auto viaPage = MakeDevice(), viaModel = MakeDevice();
        // Both gateways get the same type setting and clear participant 33's exists flag before
        // either window opens.
        for (auto* d : {viaPage.Get(), viaModel.Get()}) {
            (*d)[param::kDaliDeviceTypeSetting].value = Variant::I4(1);
            (*d)[GetGroupUniqueNr(param::kGroupExists, 33)].value = Variant::I4(0); // gear in groups only
        }
        {
            CUIParameterDialog window(viaPage.Get(), nullptr);
            Open(window);
            CEtsDbManagement& m = *window.GetModel();
            // The members are added through the model on both sides, so only the edits that follow
            // differ in how they are made.
            QVERIFY(m.AddGroupMember(1, 1) && m.AddGroupMember(1, 2));
            CPluginTreeCtrlView* tree = window.GetTree();
            tree->UpdateMembers(0, 0);
            auto* page = Show<CDlgParameterGroupMember>(window, NodeMember, 1);
            QVERIFY(page);
            // Field 574 holds the member's type, set to 6 below as by SetMemberType(5, 6).
            QVERIFY(Shown(*page, 574));
            QCOMPARE(page->GetDlgItemText(572), QStringLiteral("1"));

            Type(window, *page, 202, "Desk");
            QCOMPARE(tree->FindNode(NodeMember, 1)->text(0), QStringLiteral("[1] Desk"));
            Type(window, *page, 572, "2"); // taken: asked, and No keeps the number
            // The single prompt asks to exchange with device 2. The number and the membership
            // stay, so this step has no model twin.
            QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
            QCOMPARE(m_prompt.boxes[0].text, std::string("Exchange device 1 and 2?"));
            QCOMPARE(page->GetDlgItemText(572), QStringLiteral("1"));
            QVERIFY(m.IsGroupMember(1, 1));

            Type(window, *page, 572, "5"); // free: taken at once, and the tree selects the device
            QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
            QTreeWidgetItem* moved = tree->SelectedNode();
            QCOMPARE(CPluginTreeCtrlView::NodeType(moved), int(NodeMember));
            QCOMPARE(CPluginTreeCtrlView::NodeNumber(moved), 5);
            QCOMPARE(CPluginTreeCtrlView::NodeNumber(moved->parent()), 1);
            // The move selects a new tree node, so the page is fetched again from the window
            // instead of reusing the old pointer. It must be device 5's page and keep the name.
            page = dynamic_cast<CDlgParameterGroupMember*>(window.ActivePage());
            QVERIFY(page && page->DeviceNr() == 5);
            QCOMPARE(page->GetDlgItemText(202), QStringLiteral("Desk"));
            Choose(page->Item<QComboBox>(574), 6);
        }
        {
            CUIParameterDialog window(viaModel.Get(), nullptr);
            QVERIFY(window.Create());
            CEtsDbManagement& m = *window.GetModel();
            QVERIFY(m.AddGroupMember(1, 1) && m.AddGroupMember(1, 2));
            m.SetMemberName(1, "Desk");
            m.ChangeMemberNr(1, 5);
            m.SetMemberType(5, 6);
        }
        QCOMPARE(fixture::Values(*viaPage), fixture::Values(*viaModel));

        // After the reload, device 5 carries the name and type and sits in group 1, and number 1
        // is no longer used.
        auto again = fixture::LoadModel(*viaPage);
        QCOMPARE(again->GetMemberName(5), std::string("Desk"));
        QVERIFY(again->IsGroupMember(1, 5) && !again->IsMemberUsed(1));
        QCOMPARE(int(again->GetMemberType(5)), 6);
    }

    // The found gear is an LED module: another type asks before its assignment goes.
    void aTypeTheFoundGearDoesNotFitAsksFirst()
    {
        // Member 1 has type 6 and found type 6, is assigned, and is in group 1 through bit 0 of
        // its group mask.
        auto device = MakeDevice();
        (*device)[param::kDaliDeviceTypeSetting].value = Variant::I4(1);
        (*device)[GetGroupUniqueNr(param::kGroupExists, 33)].value = Variant::I4(0);
        (*device)[GetMemberBlockUniqueNr(param::kMemberType, 1)].value = Variant::I4(6);
        (*device)[GetMemberUniqueNr(param::kMemberFoundType, 1)].value = Variant::I4(6);
        (*device)[GetMemberUniqueNr(param::kMemberAssigned, 1)].value = Variant::I4(1);
        (*device)[GetMemberUniqueNr(param::kMemberGroupMask, 1)].value = Variant::UI4(SwapMask32(1));
        CUIParameterDialog window(device.Get(), nullptr);
        Open(window);
        CEtsDbManagement& m = *window.GetModel();
        QVERIFY(m.IsGroupMember(1, 1) && m.IsMemberAssigned(1));
        auto* page = Show<CDlgParameterGroupMember>(window, NodeMember, 1);
        QVERIFY(page);
        auto* type = page->Item<QComboBox>(574);
        QCOMPARE(type->currentData().toInt(), 6);

        // With No, choosing type 0 is undone after exactly one prompt: the combo and the model
        // keep 6, and the assignment stays.
        m_prompt.answers = {PromptAnswer::No};
        Choose(type, 0);
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QCOMPARE(type->currentData().toInt(), 6);
        QCOMPARE(int(m.GetMemberType(1)), 6);
        QVERIFY(m.IsMemberAssigned(1));

        // With Yes, the type changes to 0 and the assignment is dropped.
        m_prompt.answers = {PromptAnswer::Yes};
        Choose(type, 0);
        QCOMPARE(int(m.GetMemberType(1)), 0);
        QVERIFY(!m.IsMemberAssigned(1));
    }
};

// QTEST_MAIN creates the application object and runs every private slot as a test, calling init
// before each one.
QTEST_MAIN(SceneEffectPagesTests)
#include "SceneEffectPagesTests.moc"
