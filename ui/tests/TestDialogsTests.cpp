// The test page and the test dialogs against the simulated gateway: what each command does to the
// gateway's line, the polls and timers (driven by calling their tick, never by waiting), and a
// gateway that stops answering in the middle of a test.
#include "device/tests/DeviceFixture.h"
#include "product/GatewayProtocol.h"
#include "simulator/GatewayState.h"
#include "ui/DlgParameterTest.h"
#include "ui/DlgTestDaliEffects.h"
#include "ui/DlgTestDaliEvgs.h"
#include "ui/DlgTestDaliGroups.h"
#include "ui/DlgTestDaliScenes.h"
#include "ui/UIParameterDialog.h"
#include "ui/UiServices.h"
#include "ui/tests/PageDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QtTest>

using namespace pagedriver;
using namespace protocol;

namespace {

// Gear 1 and 2 in DALI group 1, gear 3 in group 2, gear 4 in none; numbered as commissioned.
std::vector<ControlGear> Line()
{
    std::vector<ControlGear> line;
    for (int n = 1; n <= 4; ++n) {
        ControlGear g;
        // Each gear gets a distinct random address so the simulated line can tell them apart.
        g.randomAddress = 0x200000u + static_cast<std::uint32_t>(n);
        // Short addresses count from 0, so gear 1 answers at short address 0.
        g.shortAddress = static_cast<std::uint8_t>(n - 1);
        // A bit mask of DALI groups: bit 0 is group 1 and bit 1 is group 2. Gear 1 and 2 give 0x1,
        // gear 3 gives 0x2, and gear 4 gives 0.
        g.groups = n <= 2 ? 0x1 : n == 3 ? 0x2 : 0;
        line.push_back(g);
    }
    return line;
}

// The installation under test: groups 1 and 2 with their gear assigned; scene 1 holds both groups,
// scene 2 nothing; effect 1 has three steps and runs endlessly. The main window is the session's.
struct Installation
{
    // Built before the constructor body runs, so the model and gateway already hold the four gear
    // of Line().
    devicefixture::Rig rig{Line()};
    std::unique_ptr<CUIParameterDialog> window;

    // Mode 4 is the default. Tests also pass 3, and 0 for central addressing, which changes which
    // controls the pages enable.
    explicit Installation(int addressingMode = 4)
    {
        // Message boxes land in the rig's prompt, where Boxes() reads them. The destructor
        // unregisters it so no later test reports into a dead rig.
        UiServices::SetPrompt(&rig.prompt);
        CEtsDbManagement& m = *rig.model;
        // The mode is set both as a model parameter and through SetAddressingMode.
        QVERIFY(SUCCEEDED(m.SetParameterLong(65014, addressingMode)));
        m.SetAddressingMode(addressingMode);
        m.CreateGroup(1);
        m.CreateGroup(2);
        // Members 1 and 2 go into group 1 and member 3 into group 2. Member 4 stays unassigned,
        // which is why the test page lists three gear.
        for (auto [group, member] : {std::pair{1, 1}, {1, 2}, {2, 3}}) {
            QVERIFY(m.AddGroupMember(group, member));
            m.SetMemberAssigned(member, true);
        }
        m.CreateScene(1);
        // The low byte is the scene value the dialogs read back: 150 for group 1 here and 55 for
        // group 2 below.
        m.AddGroupToScene(1, 1, 0x100 | 150);
        m.AddGroupToScene(1, 2, 0x100 | 55);
        m.CreateScene(2);
        m.CreateEffect(1);
        m.CreateEffectStep(1, 0);
        m.CreateEffectStep(1, 1);
        rig.gateway->SetEffect(1, {3, 0, 1000});
        // The main window is created only after the model is filled, so pages built from it see
        // the groups, scenes and effect. The connection comes last.
        window = std::make_unique<CUIParameterDialog>(rig.device.Get(), rig.window.Get());
        window->Create();
        rig.Connect();
    }
    ~Installation() { UiServices::SetPrompt(nullptr); }

    CEtsLifeDeviceConnection& Connection() { return *rig.connection; }
    GatewayState State() { return rig.gateway->State(); }
    // The data bytes of every write of one function, in order.
    std::vector<std::pair<int, int>> Written(std::uint8_t function)
    {
        // Only three-byte writes to PropD1 whose first byte is the function count. For example, a
        // dim of group 2 written as {FnDimGroup, 2, 9} yields (2, 9).
        std::vector<std::pair<int, int>> out;
        for (const auto& c : rig.gateway->Commands())
            if (c.propertyId == PropD1 && c.data.size() == 3 && c.data[0] == function)
                out.emplace_back(c.data[1], c.data[2]);
        return out;
    }
    std::vector<std::string> Boxes() const { return rig.BoxTexts(); }
};

int Selected(CTemplateDialog& dialog, int id)
{
    auto* combo = dialog.Item<QComboBox>(id);
    // Gives the item's data, not its index, so Choose(page, 484, 101) reads back as 101. With no
    // combobox or no selection it gives -1.
    return combo && combo->currentIndex() >= 0 ? combo->currentData().toInt() : -1;
}

// Closes the next modal dialog once it shows; its class name lands in shown.
void CloseNextModal(QString* shown)
{
    // The hook must be installed before the click that opens the modal, since the click blocks
    // until it closes. Escape closes it so the click returns.
    OnNextModal([shown](QWidget* modal) {
        *shown = QString::fromLatin1(modal->metaObject()->className());
        QTest::keyClick(modal, Qt::Key_Escape);
    });
}

} // namespace

class TestDialogsTests : public QObject
{
    Q_OBJECT

    WindowTestScope m_scope;

private slots:

    // ---- test page --------------------------------------------------------------------------------

    void thePageSwitchesSetsAndReadsTheAssignedGear()
    {
        Installation site;
        CDlgParameterTest page(*site.window, site.Connection());
        QVERIFY(page.Create());
        auto* gear = page.Item<QComboBox>(327);
        // Three entries, because gear 4 belongs to no group and is not assigned.
        QCOMPARE(gear->count(), 3);
        QCOMPARE(gear->itemText(0), QStringLiteral("[1] Member"));
        QCOMPARE(page.SelectedEvgNr(), 1);
        // No level is selected until one is chosen or read.
        QCOMPARE(Selected(page, 484), -1);

        // Switching all on brings every gear on the line to 173, including gear 4, which is not
        // assigned.
        Click(page, 321);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(site.State().GearLevel(n), 173);
        QCOMPARE(site.State().litGear, 4);
        Click(page, 322);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(site.State().GearLevel(n), 0);

        // Choose picks by item data, so 3 selects gear 3.
        Choose(page, 327, 3);
        QCOMPARE(page.SelectedEvgNr(), 3);
        Click(page, 328);
        QCOMPARE(site.State().GearLevel(3), 173);
        QCOMPARE(site.State().GearLevel(1), 0);
        Choose(page, 484, 101);
        Click(page, 333);
        QCOMPARE(site.State().GearLevel(3), 101);
        // Clearing the selection proves that the read fills it from the gateway rather than
        // leaving a stale choice.
        page.Item<QComboBox>(484)->setCurrentIndex(-1);
        Click(page, 334);
        QCOMPARE(Selected(page, 484), 101);
        Click(page, 329);
        QCOMPARE(site.State().GearLevel(3), 0);
        // A run with no failure shows no message box.
        QVERIFY(site.Boxes().empty());
    }

    void thePageListsTheDaliStatus()
    {
        Installation site;
        site.rig.gateway->ModifyGear(1, [](ControlGear& g) {
            g.lampFailure = true;
            g.powerFailure = true;
        });
        CDlgParameterTest page(*site.window, site.Connection());
        QVERIFY(page.Create());
        Choose(page, 327, 2);
        Click(page, 331);
        auto* list = page.Item<QListWidget>(332);
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        QCOMPARE(lines, QStringList({"Device status = OK", "Lamp status = Error", "Switching status = off",
                                     "Reset = no", "Voltage failure = yes"}));
        // A gear failure with a voltage failure, the one bit the line does not report by itself.
        QCOMPARE(page.StateLines(0x81),
                 QStringList({"Device status = Error", "Lamp status = OK", "Switching status = off",
                              "Reset = no", "Voltage failure = yes"}));

        // A gear that does not answer: the box, one line, and no value.
        site.rig.gateway->Inject(SimulatorFault::GearSilent, 2);
        Click(page, 331);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("No connection to DALI device"));
        Choose(page, 484, 55);
        Click(page, 334);
        // A failed read clears the level instead of keeping 55.
        QCOMPARE(Selected(page, 484), -1);
        // One box from the status read and one from the level read.
        QCOMPARE(site.Boxes(),
                 std::vector<std::string>({"No connection to DALI device", "No connection to DALI device"}));
    }

    // A gateway that stays busy: every read gives up, says so, and leaves no value shown.
    void readsFromABusyGatewayReportAndClear()
    {
        Installation site;
        CDlgTestDaliGroups groups(*site.window, site.Connection());
        QVERIFY(groups.Create());
        CDlgParameterTest page(*site.window, site.Connection());
        QVERIFY(page.Create());
        Choose(page, 327, 2);
        Click(page, 331);
        Choose(groups, 1301, 101); // picked, never sent
        Choose(page, 484, 55);
        site.rig.gateway->Inject(SimulatorFault::StaysBusy, 0);

        // All three reads fail against the busy gateway. Each clears its view and reports once,
        // giving three boxes in all.
        Click(groups, 1501);
        QCOMPARE(Selected(groups, 1301), -1);
        Click(page, 334);
        QCOMPARE(Selected(page, 484), -1);
        Click(page, 331);
        QCOMPARE(page.Item<QListWidget>(332)->count(), 0);
        const auto boxes = site.Boxes();
        QCOMPARE(boxes.size(), std::size_t{3});
        for (const auto& box : boxes)
            QVERIFY2(box.find("Timeout") != std::string::npos, box.c_str());
    }

    void thePageDisablesWhatCannotBeTried()
    {
        struct Case
        {
            int addressingMode;
            bool assigned;
            bool allSwitch, singleGear, groups;
        } cases[] = {
            {3, true, true, true, true},
            {3, false, false, false, true}, // no assigned gear: neither all nor one can be switched
            {0, true, true, false, false},  // central addressing: no single gear area at all
        };
        // Each case builds a fresh Installation, so mode and assignment do not carry over from the
        // case before.
        for (const Case& c : cases) {
            Installation site(c.addressingMode);
            // Unassigning members 1 to 3 leaves no assigned gear, since member 4 never was
            // assigned.
            if (!c.assigned)
                for (int member = 1; member <= 3; ++member)
                    site.window->GetModel()->SetMemberAssigned(member, false);
            CDlgParameterTest page(*site.window, site.Connection());
            QVERIFY(page.Create());
            QCOMPARE(page.GetDlgItem(321)->isEnabled(), c.allSwitch);
            QCOMPARE(page.GetDlgItem(322)->isEnabled(), c.allSwitch);
            for (int id : {327, 328, 329, 484, 333, 334, 331})
                QCOMPARE(page.GetDlgItem(id)->isEnabled(), c.singleGear);
            QCOMPARE(page.GetDlgItem(323)->isEnabled(), c.groups);
            // The scene and effect buttons stay enabled in every case.
            QVERIFY(page.GetDlgItem(324)->isEnabled());
            QVERIFY(page.GetDlgItem(339)->isEnabled());
        }
    }

    void theTestNodeVerifiesTheGatewayAndOpensTheTests()
    {
        Installation site;
        site.window->show();
        auto* page = Show<CDlgParameterTest>(*site.window, NodeTest);
        // On failure, the message names the class of the page that is actually showing.
        QVERIFY2(page, site.window->ActivePage()->metaObject()->className());
        struct Case
        {
            int button;
            const char* dialog;
        } cases[] = {{323, "CDlgTestDaliGroups"}, {324, "CDlgTestDaliScenes"}, {339, "CDlgTestDaliEffects"}};
        for (const Case& c : cases) {
            QString shown;
            // Armed before each click, because the click returns only once the modal is closed.
            CloseNextModal(&shown);
            Click(*page, c.button);
            QCOMPARE(shown, QString::fromLatin1(c.dialog));
        }
    }

    // ---- group test -------------------------------------------------------------------------------

    void groupsAreSwitchedDimmedAndRead()
    {
        Installation site;
        CDlgTestDaliGroups dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Test DALI groups"));
        // Two tabs for the groups, with 16 rows each.
        QCOMPARE(dialog.Item<QTabBar>(267)->count(), 2);
        QCOMPARE(dialog.GetDlgItemText(1000), QStringLiteral("[1] Group"));
        QVERIFY(dialog.GetDlgItem(1100)->isEnabled());
        QVERIFY(!dialog.GetDlgItem(1102)->isEnabled()); // group 3 does not exist

        // Row n's controls are a base id plus n: 1100 switches on, 1200 off, 1300 chooses a level,
        // 1400 sends it, 1500 reads it and 1600 dims. Row 0 is group 1 and row 1 is group 2.
        Click(dialog, 1100);
        QCOMPARE(site.State().GroupLevel(1), 173);
        QCOMPARE(site.State().GroupLevel(2), 0);
        Choose(dialog, 1301, 101);
        Click(dialog, 1401);
        QCOMPARE(site.State().GroupLevel(2), 101);
        // Clearing the selection makes the read at 1501 prove it refills the level.
        dialog.Item<QComboBox>(1301)->setCurrentIndex(-1);
        Click(dialog, 1501);
        QCOMPARE(Selected(dialog, 1301), 101);
        Click(dialog, 1200);
        QCOMPARE(site.State().GroupLevel(1), 0);

        // Dimming: up, stop, down, stop, each press sending the state it leaves.
        struct Step
        {
            int sent, next;
            const char* button;
            bool dimming;
        } steps[] = {
            {9, 8, "stop", true}, {8, 1, "start", false}, {1, 0, "stop", true}, {0, 9, "start", false}};
        // Each press writes the channel's current state and moves it on, cycling 9, 8, 1, 0 and
        // back to 9. The button's text and the gateway's dimming flag alternate with it.
        for (const Step& s : steps) {
            Click(dialog, 1601);
            QCOMPARE(site.Written(FnDimGroup).back(), std::make_pair(2, s.sent));
            QCOMPARE(dialog.GetChannel(2).dimming, s.next);
            QCOMPARE(dialog.GetDlgItemText(1601), QString::fromLatin1(s.button));
            const auto dimming = site.State().dimmingGroups;
            QCOMPARE(std::find(dimming.begin(), dimming.end(), 2) != dimming.end(), s.dimming);
        }
        // Switching on makes the next dimming go down.
        Click(dialog, 1101);
        // Switching on sets the state to 1, so the next press sends 1.
        QCOMPARE(dialog.GetChannel(2).dimming, 1);
        Click(dialog, 1601);
        QCOMPARE(site.Written(FnDimGroup).back(), std::make_pair(2, 1));

        // Row 0 of the second tab is group 17, following the 16 groups of the first tab.
        dialog.Item<QTabBar>(267)->setCurrentIndex(1);
        QCOMPARE(dialog.GroupOfRow(0), 17);
        QCOMPARE(dialog.GetDlgItemText(1000), QStringLiteral("[17] Group"));
        QVERIFY(site.Boxes().empty());
    }

    void centralAddressingTestsOneCentralRow()
    {
        Installation site(0);
        CDlgTestDaliGroups dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        // Central addressing has one tab, in which only row 0 is shown.
        QCOMPARE(dialog.Item<QTabBar>(267)->count(), 1);
        QCOMPARE(dialog.Item<QTabBar>(267)->tabText(0), QStringLiteral("Central"));
        // isVisibleTo is used because the dialog itself is never shown.
        QVERIFY(dialog.GetDlgItem(1000)->isVisibleTo(&dialog));
        QCOMPARE(dialog.GetDlgItemText(1000), QStringLiteral("Central"));
        for (int row = 1; row < 16; ++row)
            QVERIFY(!dialog.GetDlgItem(1000 + row)->isVisibleTo(&dialog));
    }

    // ---- scene test -------------------------------------------------------------------------------

    void aSceneIsCalledSavedAndReadBack()
    {
        Installation site;
        CDlgTestDaliScenes dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        // The first scene is selected, and its KNX scene number is taken from the model.
        QCOMPARE(dialog.SceneNr(), 1);
        QCOMPARE(dialog.GetDlgItemText(680), QString::number(site.window->GetModel()->GetKnxScene(1)));
        QVERIFY(dialog.GetChannel(1).inScene && dialog.GetChannel(2).inScene);
        QCOMPARE(Selected(dialog, 1200), 150);
        QVERIFY(dialog.GetDlgItem(1200)->isEnabled());
        // Controls of groups outside the scene are disabled.
        QVERIFY(!dialog.GetDlgItem(1202)->isEnabled()); // group 3 is not in the scene

        Choose(dialog, 1200, 129);
        // Saving writes the chosen values into the model and to the gateway. The call at 479 then
        // brings group 1 to 129, not 150. Group 2 keeps 55.
        QVERIFY(dialog.OnBnClickedBtnSaveScene());
        QCOMPARE(site.window->GetModel()->GetParameterLong(GetSceneValueUniqueNr(1, 1), 0), 129);
        QCOMPARE(site.window->GetModel()->GetParameterLong(GetSceneValueUniqueNr(1, 2), 0), 55);

        Click(dialog, 479);
        QCOMPARE(site.State().lastScene, 1);
        QCOMPARE(site.State().GroupLevel(1), 129);
        QCOMPARE(site.State().GroupLevel(2), 55);

        // Values changed here and not saved give way to what the gateway holds.
        Choose(dialog, 1200, 173);
        Choose(dialog, 1201, 173);
        // The read replaces the unsaved 173s with the gateway's 129 and 55 and leaves the model
        // unchanged.
        QVERIFY(dialog.OnBnClickedBtnReadSceneValues());
        QCOMPARE(dialog.GetChannel(1).value, 129);
        QCOMPARE(dialog.GetChannel(2).value, 55);
        QCOMPARE(Selected(dialog, 1200), 129);
        QCOMPARE(site.window->GetModel()->GetParameterLong(GetSceneValueUniqueNr(1, 1), 0), 129);
        QVERIFY(site.Boxes().empty());
    }

    // A read that fails for a channel (its gear is silent) or for all (the gateway stays busy) says
    // so and shows no value where none was read; saving then leaves the project's value alone.
    void aFailedSceneReadReportsAndClears_data()
    {
        // fault and faultValue select the simulated fault, group1Read says whether group 1 is
        // still read, and report is a text the single box must contain.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("faultValue");
        QTest::addColumn<bool>("group1Read");
        QTest::addColumn<QString>("report");
        // Silencing gear 3, the only gear of group 2, fails only group 2's channel. Group 1 is
        // still read back as 150.
        QTest::newRow("gear of group 2 silent") << static_cast<int>(SimulatorFault::GearSilent) << 3 << true
                                                << QStringLiteral("No value was read for");
        QTest::newRow("gateway busy")
            << static_cast<int>(SimulatorFault::StaysBusy) << 0 << false << QStringLiteral("Timeout");
    }
    void aFailedSceneReadReportsAndClears()
    {
        QFETCH(int, fault);
        QFETCH(int, faultValue);
        QFETCH(bool, group1Read);
        QFETCH(QString, report);
        Installation site;
        CDlgTestDaliScenes dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        QVERIFY(dialog.OnBnClickedBtnSaveScene()); // the gateway holds 150 and 55
        Click(dialog, 479);                        // and the groups show them
        Choose(dialog, 1200, 101);                 // picked, never sent
        Choose(dialog, 1201, 101);
        site.rig.gateway->Inject(static_cast<SimulatorFault>(fault), static_cast<std::uint32_t>(faultValue));

        // The read returns false if any channel failed.
        QVERIFY(!dialog.OnBnClickedBtnReadSceneValues());
        QCOMPARE(dialog.GetChannel(1).value, group1Read ? 150 : CDlgTestDaliScenes::kNoValue);
        QCOMPARE(Selected(dialog, 1200), group1Read ? 150 : -1);
        QCOMPARE(dialog.GetChannel(2).value, CDlgTestDaliScenes::kNoValue);
        QCOMPARE(Selected(dialog, 1201), -1);
        const auto boxes = site.Boxes();
        QCOMPARE(boxes.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(boxes.front()).contains(report), boxes.front().c_str());

        // Once the fault is cleared, saving skips the channel that shows no value, so the model
        // keeps 55 for group 2.
        site.rig.gateway->ClearFault(static_cast<SimulatorFault>(fault));
        dialog.OnBnClickedBtnSaveScene();
        QCOMPARE(site.window->GetModel()->GetParameterLong(GetSceneValueUniqueNr(1, 2), 0), 55);
    }

    void savingASceneWithoutChannelsWritesNothing()
    {
        Installation site;
        CDlgTestDaliScenes dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        // Scene 2 holds no groups, so every channel is disabled.
        Choose(dialog, 478, 2);
        QVERIFY(!dialog.GetDlgItem(1200)->isEnabled());
        const auto commands = site.rig.gateway->Commands().size();
        // Saving an empty scene still succeeds but sends no command.
        QVERIFY(dialog.OnBnClickedBtnSaveScene());
        QCOMPARE(site.rig.gateway->Commands().size(), commands);
    }

    // ---- effect test ------------------------------------------------------------------------------

    void anEffectIsStartedFollowedAndStopped()
    {
        Installation site;
        CDlgTestDaliEffects dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        QCOMPARE(dialog.EffectNr(), 1);
        QCOMPARE(dialog.Steps(), 3);
        // Reads as current step over step count, before the effect starts.
        QCOMPARE(dialog.GetDlgItemText(731), QStringLiteral("0/3"));

        Click(dialog, 727);
        QVERIFY(site.State().effectRunning);
        QCOMPARE(site.State().effect, 1);
        QVERIFY(dialog.IsTimerRunning());
        QCOMPARE(dialog.GetDlgItemText(733), QStringLiteral("1/0"));
        dialog.OnTimer(); // idle: asks for the step
        dialog.OnTimer(); // the step
        QCOMPARE(dialog.Step(), site.State().effectStep);
        QVERIFY(dialog.IsTimerRunning());

        // Endless: followed until the last step is reported.
        site.rig.clock.Advance(1500);
        for (int tick = 0; tick < 8 && dialog.IsTimerRunning(); ++tick)
            dialog.OnTimer();
        QVERIFY(!dialog.IsTimerRunning());
        QCOMPARE(dialog.GetDlgItemText(731), QStringLiteral("3/3"));
        // Polling stops at the last step while the gateway's endless effect keeps running.
        QVERIFY(site.State().effectRunning);

        Click(dialog, 728);
        QVERIFY(!site.State().effectRunning);
        // Stopping writes effect 1 with 0.
        QCOMPARE(site.Written(FnEffect).back(), std::make_pair(1, 0));

        // A faster effect while it is followed, and closing while it runs stops it.
        Click(dialog, 727);
        Choose(dialog, 735, 3);
        // A new speed is sent to the gateway as soon as it is chosen.
        QCOMPARE(site.Written(FnEffectSpeed).back(), std::make_pair(1, 3));
        QVERIFY(dialog.IsTimerRunning());
        // Closing with button 1 stops both the polling and the running effect.
        Click(dialog, 1);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.IsTimerRunning());
        QVERIFY(!site.State().effectRunning);
        QVERIFY(site.Boxes().empty());
    }

    void anEffectIsSteppedToItsStopStepAndRoundAgain()
    {
        Installation site;
        CDlgTestDaliEffects dialog(*site.window, site.Connection());
        QVERIFY(dialog.Create());
        struct Press
        {
            int sent, gatewayStep;
        } presses[] = {{1, 1}, {2, 2}, {16, 3}, {1, 1}};
        for (const Press& p : presses) {
            Click(dialog, 729);
            QVERIFY(dialog.IsStepMode());
            QCOMPARE(site.Written(FnEffectStep).back(), std::make_pair(1, p.sent));
            QVERIFY(site.State().effectStepMode);
            QCOMPARE(site.State().effectStep, p.gatewayStep);
            // The step shows as pending until the poll reads it.
            QVERIFY(dialog.GetDlgItemText(731).endsWith(QStringLiteral("...")));
            // One step is read once: the step, then the pass query ends the polling.
            for (int tick = 0; tick < 4 && dialog.IsTimerRunning(); ++tick)
                dialog.OnTimer();
            QVERIFY(!dialog.IsTimerRunning());
            QCOMPARE(dialog.GetDlgItemText(731), QStringLiteral("%1/3").arg(p.gatewayStep));
        }
        // The dialog put the gateway into step mode; leaving takes it out again.
        Click(dialog, 1);
        QVERIFY(!site.State().effectStepMode);
    }

    // ---- single gear test -------------------------------------------------------------------------

    void gearAreBlinkedAndSwitchedOffOnClose()
    {
        Installation site;
        CDlgTestDaliEvgs dialog(*site.window, site.Connection(), {{4, "[4] Member"}, {2, "[2] Member"}});
        QVERIFY(dialog.Create());
        // The gear are kept in number order whatever order they were given in.
        QCOMPARE(dialog.Evgs().front().first, 2);
        // One bit per gear number: 0x0A sets bits 1 and 3, for gear 2 and 4.
        QCOMPARE(dialog.SelectionMask(), (std::array<std::uint8_t, 8>{0x0A, 0, 0, 0, 0, 0, 0, 0}));

        auto* count = dialog.Item<QLineEdit>(314);
        QCOMPARE(count->text(), QStringLiteral("1"));
        // The blink count is clamped to 1 through 250. 300 shows as 250, 0 and -4 show as 1, and
        // 17 stays.
        for (auto [typed, shown] : {std::pair{"300", "250"}, {"0", "1"}, {"-4", "1"}, {"17", "17"}}) {
            count->setText(QString::fromLatin1(typed));
            QCOMPARE(count->text(), QString::fromLatin1(shown));
        }
        count->setText(QStringLiteral("5"));
        Click(dialog, 313);
        QCOMPARE(site.State().blinkingGear, std::vector<int>({2, 4}));
        QVERIFY(dialog.IsWatchdogRunning());
        // The blink command starts with TestBlink and ends with the count, 5.
        const auto gearCommand = site.rig.gateway->Commands().back().data;
        QCOMPARE(gearCommand.front(), std::uint8_t{TestBlink});
        QCOMPARE(gearCommand.back(), std::uint8_t{5});

        // Endless blinking outlasts the gateway's own watchdog as long as the dialog retriggers it.
        Click(dialog, 312);
        // Each tick after a full watchdog period retriggers it, giving four writes in all. The
        // gateway stays armed and the gear keep blinking.
        for (int tick = 0; tick < 4; ++tick) {
            site.rig.clock.Advance(CDlgTestDaliEvgs::kWatchdogMs);
            dialog.OnTimer();
        }
        QCOMPARE(site.Written(FnWatchdog).size(), std::size_t{4});
        QCOMPARE(site.Written(FnWatchdog).front(), std::make_pair(1, 0));
        QVERIFY(site.State().watchdogArmed);
        QCOMPARE(site.State().blinkingGear, std::vector<int>({2, 4}));

        // Closing stops the watchdog, ends blinking, switches the gear off and disarms the
        // gateway.
        Click(dialog, 1);
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.IsWatchdogRunning());
        QVERIFY(site.State().blinkingGear.empty());
        QCOMPARE(site.State().GearLevel(2), 0);
        QCOMPARE(site.State().GearLevel(4), 0);
        QVERIFY(!site.State().watchdogArmed);
    }

    void gearSwitchedOnAreSwitchedOffOnClose()
    {
        Installation site;
        CDlgTestDaliEvgs dialog(*site.window, site.Connection(), {{3, "[3] Member"}});
        QVERIFY(dialog.Create());
        Click(dialog, 311);
        QCOMPARE(site.State().GearLevel(3), 173);
        Click(dialog, 310);
        // Plain switching starts no watchdog.
        QVERIFY(!dialog.IsWatchdogRunning());
        QCOMPARE(site.State().GearLevel(3), 0);
        Click(dialog, 311);
        // Escape switches the gear off just as the close button does.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.IsWatchdogRunning());
        QCOMPARE(site.State().GearLevel(3), 0);
    }

    // ---- a gateway that stops answering -----------------------------------------------------------

    void aGatewayThatStopsAnsweringEndsEveryTimer()
    {
        Installation site;
        {
            CDlgTestDaliEffects effects(*site.window, site.Connection());
            QVERIFY(effects.Create());
            Click(effects, 727);
            site.rig.gateway->Inject(SimulatorFault::ConnectionDrops, 0);
            // One tick after the connection drops stops the timer and gives one "No connection"
            // box.
            effects.OnTimer();
            QVERIFY(!effects.IsTimerRunning());
            QCOMPARE(site.Boxes(), std::vector<std::string>({"No connection"}));
            Click(effects, 1); // nothing left to stop: no second report
            QCOMPARE(site.Boxes().size(), std::size_t{1});
        }
        // Faults are cleared so the gear dialog can start before the drop is injected again.
        site.rig.gateway->ClearFaults();
        CDlgTestDaliEvgs gear(*site.window, site.Connection(), {{1, "[1] Member"}});
        QVERIFY(gear.Create());
        Click(gear, 312);
        QVERIFY(gear.IsWatchdogRunning());
        site.rig.gateway->Inject(SimulatorFault::ConnectionDrops, 0);
        // The dropped watchdog retrigger ends the timer with a second box. Closing afterwards adds
        // none.
        gear.OnTimer();
        QVERIFY(!gear.IsWatchdogRunning());
        QCOMPARE(site.Boxes(), std::vector<std::string>({"No connection", "No connection"}));
        Click(gear, 1);
        QCOMPARE(site.Boxes().size(), std::size_t{2});
    }

    // ---- the gateway's state ----------------------------------------------------------------------

    void theGatewayStateReadsAsOneLine()
    {
        GatewayState state;
        // Every slot starts as kNoGear, so only the lineGear count and the values set below
        // appear.
        state.gearLevels.fill(GatewayState::kNoGear);
        state.groupLevels.fill(GatewayState::kNoGear);
        state.lineGear = 6;
        // With nothing lit, playing or blinking, the state reads as a single phrase and counts as
        // quiet.
        QCOMPARE(DescribeGatewayState(state), std::string("All gear off"));
        QVERIFY(state.IsQuiet());
        state.litGear = 3;
        state.groupLevels[0] = 173;
        state.groupLevels[2] = 100;
        state.dimmingGroups = {3};
        state.lastScene = 2;
        state.effect = 1;
        state.effectRunning = true;
        state.effectStep = 2;
        state.effectPass = 1;
        state.blinkingGear = {4, 5};
        state.emergencyLamps = {6};
        QVERIFY(!state.IsQuiet());
        // Group index n is group n + 1. Level 173 reads as 100 % and 100 as 14 %, and dimming
        // marks group 3.
        QCOMPARE(
            DescribeGatewayState(state),
            std::string("Gear on: 3 of 6 | Groups on: 1 100 %, 3 14 % dimming | Scene 2 | Effect 1 running, "
                        "step 2, pass 1 | Blinking: 4, 5 | Emergency lamps: 6"));
    }
};

QTEST_MAIN(TestDialogsTests)
#include "TestDialogsTests.moc"
