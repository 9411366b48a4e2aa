/*
 * Drives a simulated gateway through the plug-in's side of the connection and checks that each
 * injected fault shows up exactly where the plug-in looks, and that the gateway recovers once the
 * fault is cleared. Each test builds a PluginSide on a line of gear, opens and scans, injects a
 * fault with a value, then compares return codes, reply bytes, the test clock and the gateway's
 * own state. Verification bundles the identity reads so that one healthy reading can be copied and
 * edited per fault. kRepeatsLostFrames picks the expected outcome depending on whether a
 * tunnelling transport sits between host and gateway.
 */
#include "simulator/tests/PluginSide.h"

#include <gtest/gtest.h>

namespace {
// What the plug-in's verification reads: mask version, the objects, run state, application info,
// project identification.
struct Verification
{
    // Result of OpenAndScan; when it fails, Of returns at once and every other field keeps its
    // default.
    HRESULT open = S_OK;
    std::uint16_t mask = 0;
    // 0xFF is what the cases expect when the scan finds no such object.
    std::uint8_t applicationIndex = 0xFF, daliIndex = 0xFF;
    // A value the run-state read would overwrite; the NoApplicationObject case expects it back
    // unchanged, so it shows a read that filled nothing.
    std::uint8_t runState = 0xEE;
    std::array<std::uint8_t, 5> appInfo{};
    std::array<std::uint8_t, 6> projectId{};

    // The reads' results are ignored on purpose: the test compares bytes, and a read that fails
    // leaves the defaults in place, which is what the missing-object cases expect.
    static Verification Of(PluginSide& plugin)
    {
        Verification v;
        v.open = plugin.OpenAndScan();
        if (FAILED(v.open))
            return v;
        ComPtr<IEtsDeviceInfo> info;
        // The mask stays 0 if the device info cannot be had.
        if (SUCCEEDED(plugin.connection->get_DeviceInfo(info.GetAddressOf())))
            info->get_MaskVersion(&v.mask);
        v.applicationIndex = plugin.applicationIndex;
        v.daliIndex = plugin.daliIndex;
        plugin.Read(plugin.applicationIndex, 6, 1, 1, 1, &v.runState);
        plugin.Read(plugin.applicationIndex, 13, 1, 1, 5, v.appInfo.data());
        plugin.Read(plugin.daliIndex, 0xD4, 1, 1, 6, v.projectId.data());
        return v;
    }
};
} // namespace

TEST(SimulatorFaults, IdentityFaultsShowWhereTheVerificationLooks)
{
    // The fields appear in appInfo as manufacturer 0x00A7 in bytes 0–1, application number 0x3A01
    // in bytes 2–3 and version 0x12 in byte 4, which is why the Wrong* cases below edit bytes 1, 3
    // and 4.
    const GatewayIdentity identity{0x0705, 0x00A7, 0x3A01, 0x12};
    PluginSide healthy({}, identity);
    healthy.gateway->SetProjectId(1, 2, 3);
    const Verification good = Verification::Of(healthy);
    ASSERT_EQ(good.open, S_OK);
    ASSERT_EQ(good.mask, 0x0705);
    ASSERT_EQ(good.runState, 1);
    ASSERT_EQ(good.appInfo, (std::array<std::uint8_t, 5>{0x00, 0xA7, 0x3A, 0x01, 0x12}));
    // SetProjectId(1, 2, 3) reads back as three two-byte values, high byte first: {0,1, 0,2, 0,3}.
    ASSERT_EQ(good.projectId, (std::array<std::uint8_t, 6>{0, 1, 0, 2, 0, 3}));

    struct Case
    {
        SimulatorFault fault;
        std::uint32_t value;
        // value 0 leaves the fault at its own setting: WrongMaskVersion with 0 reports 0x0706,
        // with 0x07B0 it reports that.
        std::function<void(Verification&)> expect; // turns the healthy reading into the faulty one
    } cases[] = {
        {SimulatorFault::NotPresent, 0,
         [](Verification& v) {
             // An absent gateway fails the open, so the whole reading falls back to defaults
             // except the open result.
             v = {}, v.open = ETS_E_DEVICE_NOT_FOUND;
         }},
        {SimulatorFault::WrongMaskVersion, 0,
         [](Verification& v) {
             v.mask = 0x0706;
         }},
        {SimulatorFault::WrongMaskVersion, 0x07B0,
         [](Verification& v) {
             v.mask = 0x07B0;
         }},
        {SimulatorFault::WrongManufacturer, 0,
         [](Verification& v) {
             v.appInfo[1] = 0xA8;
         }},
        {SimulatorFault::WrongApplicationNumber, 0x3A02,
         [](Verification& v) {
             v.appInfo[3] = 0x02;
         }},
        {SimulatorFault::WrongApplicationVersion, 0x13,
         [](Verification& v) {
             v.appInfo[4] = 0x13;
         }},
        {SimulatorFault::NotRunning, 0,
         [](Verification& v) {
             v.runState = 0;
         }},
        {SimulatorFault::OtherProjectId, 0,
         [](Verification& v) {
             v.projectId = {0, 2, 0, 3, 0, 4};
         }},
        {SimulatorFault::NoApplicationObject, 0,
         [](Verification& v) {
             // Without the application object the scan finds the DALI object at index 1, and the
             // three application reads leave their defaults.
             v.applicationIndex = 0xFF, v.daliIndex = 1, v.runState = 0xEE, v.appInfo = {};
         }},
        {SimulatorFault::NoDaliObject, 0,
         [](Verification& v) {
             v.daliIndex = 0xFF, v.projectId = {};
         }},
    };
    for (const auto& c : cases) {
        // Names the fault in any failure message, since all cases share one loop.
        SCOPED_TRACE(FindSimulatorFault(c.fault)->name);
        PluginSide plugin({}, identity);
        plugin.gateway->SetProjectId(1, 2, 3);
        plugin.gateway->Inject(c.fault, c.value);
        // Each expectation starts from the healthy reading, so a case states only what its fault
        // changes.
        Verification expected = good;
        c.expect(expected);
        Verification seen = Verification::Of(plugin);
        EXPECT_EQ(seen.open, expected.open);
        EXPECT_EQ(seen.mask, expected.mask);
        EXPECT_EQ(seen.applicationIndex, expected.applicationIndex);
        EXPECT_EQ(seen.daliIndex, expected.daliIndex);
        EXPECT_EQ(seen.runState, expected.runState);
        EXPECT_EQ(seen.appInfo, expected.appInfo);
        EXPECT_EQ(seen.projectId, expected.projectId);

        plugin.gateway->ClearFault(c.fault);
        // Closing makes Of open and scan again, so the healed reading comes from the gateway with
        // its fault cleared.
        plugin.connection->Close();
        Verification healed = Verification::Of(plugin);
        EXPECT_EQ(healed.mask, good.mask);
        EXPECT_EQ(healed.appInfo, good.appInfo);
        EXPECT_EQ(healed.projectId, good.projectId);
    }
}

TEST(SimulatorFaults, ConnectionDropsAfterTheGivenNumberOfAccesses)
{
    PluginSide plugin(LedLine(3));
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    // Three accesses still succeed (the write, the read, the write below); the fourth and every
    // later one fail, including device info and a fresh Open.
    plugin.gateway->Inject(SimulatorFault::ConnectionDrops, 3);
    EXPECT_EQ(plugin.WriteD1(10, 255, 1), S_OK);
    std::uint8_t reply[3]{};
    EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), S_OK);
    EXPECT_EQ(plugin.Write(plugin.daliIndex, 0xD2, 1, 1, {1, 2, 3}), S_OK);
    // From here every call fails, opening again too.
    EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), ETS_E_DEVICE_NOT_FOUND);
    EXPECT_EQ(plugin.WriteD1(10, 255, 0), ETS_E_DEVICE_NOT_FOUND);
    ComPtr<IEtsDeviceInfo> info;
    EXPECT_EQ(plugin.connection->get_DeviceInfo(info.GetAddressOf()), ETS_E_DEVICE_NOT_FOUND);
    plugin.connection->Close();
    EXPECT_EQ(plugin.connection->Open(), ETS_E_DEVICE_NOT_FOUND);
    // Only the first function reached the gateway; the write after the drop left no trace.
    EXPECT_EQ(plugin.gateway->FunctionsWritten(), std::vector<std::uint8_t>{10})
        << "the failed write did not arrive";
}

TEST(SimulatorFaults, VerificationFailureLeavesTheGearAsTheyWere)
{
    PluginSide plugin(LedLine(2));
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    ASSERT_TRUE(plugin.Search().finished);
    // GatewayDevice asks the gateway to verify every write except the function channel, so
    // TestSelected fails while WriteD1 below still succeeds.
    plugin.gateway->Inject(SimulatorFault::VerifyFails);
    EXPECT_EQ(plugin.TestSelected({1, 2}, 1, 1), ETS_E_VERIFY_FAILED);
    // A full second passes so a test that had started anyway would have set a level or armed the
    // watchdog.
    plugin.clock.Advance(1000);
    EXPECT_EQ(plugin.gateway->GearAt(1)->level, 0);
    EXPECT_FALSE(plugin.gateway->WatchdogArmed());
    // Writes without verification still go through.
    EXPECT_EQ(plugin.WriteD1(10, 255, 1), S_OK);
    // The level is checked only after the function has finished.
    ASSERT_TRUE(plugin.WaitIdle());
    EXPECT_EQ(plugin.gateway->GearAt(2)->level, 254);
}

TEST(SimulatorFaults, ABusyGatewayNeverFinishesAndRecoversWhenCleared)
{
    PluginSide plugin(LedLine(2));
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    ASSERT_TRUE(plugin.Search().finished);
    plugin.gateway->Inject(SimulatorFault::StaysBusy);

    // A request gives up after five busy answers, about five seconds.
    std::uint64_t start = plugin.clock.NowMs();
    // Reset so the count below covers only this call: five busy answers, five pauses, under 6000
    // ms on the test clock.
    plugin.pauses = 0;
    EXPECT_EQ(plugin.Call(13, 1).result, 1);
    EXPECT_EQ(plugin.pauses, 5);
    EXPECT_LT(plugin.clock.NowMs() - start, 6000u);

    // A function written meanwhile is refused; the end of a download is always taken.
    plugin.Write(plugin.daliIndex, 0xD2, 5, 1, {0x10, 0x00, 0x00});
    EXPECT_EQ(plugin.WriteD1(4, 5, 0), ETS_E_DEVICE_DENIED);
    // A thousand polls, all busy: the gateway never finishes while the fault stands.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(plugin.ReadD1()[0], GatewaySimulator::kReplyBusy);
    EXPECT_EQ(plugin.WriteD1(255), S_OK);
    EXPECT_EQ(plugin.ReadD1()[0], GatewaySimulator::kReplyBusy);
    // Function 255 was taken, yet the download changed no gear: gear 1 keeps short address 0.
    EXPECT_EQ(plugin.gateway->GearAt(1)->shortAddress, 0);

    plugin.gateway->ClearFault(SimulatorFault::StaysBusy);
    EXPECT_EQ(plugin.Call(13, 1).result, 0);
}

TEST(SimulatorFaults, ASilentGearIsReportedAsNotAnswering)
{
    PluginSide plugin(LedLine(3));
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    auto found = plugin.Search();
    ASSERT_TRUE(found.finished);
    plugin.gateway->Inject(SimulatorFault::GearSilent, 2);

    EXPECT_EQ(plugin.Call(13, 2).result, 2);
    EXPECT_EQ(plugin.Call(13, 3).result, 0);
    // The results are keyed by the first number of each pair; found.addresses[1] is the silent
    // second gear, so key 10 gets GearNoAnswer and key 11 GearDone.
    auto results = plugin.Download(4, {{10, found.addresses[1]}, {11, found.addresses[2]}});
    EXPECT_EQ(results[10], protocol::GearNoAnswer);
    EXPECT_EQ(results[11], protocol::GearDone);
    auto again = plugin.Search();
    // A new search counts two of the three gear and leaves the silent one's slot at 0.
    EXPECT_EQ(again.counters.back().first, 2);
    EXPECT_EQ(again.addresses[1], 0u) << "the silent gear is not reported";

    // Before any search the fault names the n-th gear of the line.
    PluginSide fresh(LedLine(3));
    // Before any search the value counts gear along the line from 1, so 3 is GearSnapshot()[2].
    fresh.gateway->Inject(SimulatorFault::GearSilent, 3);
    ASSERT_EQ(fresh.OpenAndScan(), S_OK);
    EXPECT_EQ(fresh.Search().counters.back().first, 2);
    EXPECT_FALSE(fresh.gateway->GearSnapshot()[2].answers);
}

TEST(SimulatorFaults, DemosSwitchFaultsByName)
{
    // Every name in the table parses on its own, with value 0.
    for (const auto& info : SimulatorFaultTable()) {
        auto parsed = ParseSimulatorFault(info.name);
        ASSERT_TRUE(parsed) << info.name;
        EXPECT_EQ(parsed->fault, info.fault);
        EXPECT_EQ(parsed->value, 0u);
    }
    auto silent = ParseSimulatorFault("gear-silent=5");
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->fault, SimulatorFault::GearSilent);
    EXPECT_EQ(silent->value, 5u);
    EXPECT_EQ(ParseSimulatorFault("wrong-mask-version=0x07B0")->value, 0x07B0u);
    // Rejected: empty text, a missing or non-numeric value, an unknown name and a second '='.
    for (const char* bad : {"", "gear-silent=", "gear-silent=x", "nonsense", "stays-busy=1=2"})
        EXPECT_FALSE(ParseSimulatorFault(bad)) << bad;

    TestClock clock;
    GatewaySimulator gateway(clock);
    std::string error;
    // Spaces around items and empty items between commas are skipped.
    EXPECT_TRUE(InjectFaults(gateway, " not-running, wrong-mask-version=0x0701 ,,", &error));
    EXPECT_TRUE(gateway.Faults().notRunning);
    EXPECT_EQ(gateway.Faults().maskVersion, 0x0701u);
    // Parsing stops at the first unknown name: stays-busy before it is applied, verify-fails after
    // it is not.
    EXPECT_FALSE(InjectFaults(gateway, "stays-busy,no-such-fault,verify-fails", &error));
    EXPECT_EQ(error, "unknown simulator fault: no-such-fault");
    EXPECT_TRUE(gateway.Faults().staysBusy);
    EXPECT_FALSE(gateway.Faults().verifyFails);
}

// One function at a time: a function written while another runs is refused, as a real gateway
// answers it; the end of a download and the watchdog are always taken.
TEST(SimulatorFunctionChannel, RefusesAFunctionWhileAnotherRuns)
{
    PluginSide plugin(LedLine(8));
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    ASSERT_EQ(plugin.WriteD1(1, 0), S_OK);
    // Function 1 still runs, so function 4 is refused while 60 and 255 are taken.
    EXPECT_EQ(plugin.WriteD1(4, 1, 0), ETS_E_DEVICE_DENIED);
    EXPECT_EQ(plugin.WriteD1(60, 1), S_OK);
    EXPECT_EQ(plugin.ReadD1()[0], 1); // the search goes on
    EXPECT_EQ(plugin.WriteD1(255), S_OK);
    EXPECT_EQ(plugin.ReadD1()[0], 0);
    EXPECT_EQ(plugin.WriteD1(14, 1), S_OK);
    // A per-gear result that stays until the next function does not hold the channel.
    ASSERT_TRUE(plugin.WaitIdle());
    plugin.Write(plugin.daliIndex, 0xD3, 1, 1, {1, 0, 0, 0});
    ASSERT_EQ(plugin.WriteD1(3, 1), S_OK);
    plugin.Pause();
    ASSERT_EQ(plugin.ReadD1()[2], protocol::GearNoAnswer);
    // The GearNoAnswer result of function 3 stays readable, yet a new function 3 is accepted over
    // it.
    EXPECT_EQ(plugin.WriteD1(3, 2), S_OK);
}

// The transient faults happen once (or for a while) and the gateway carries on afterwards.
TEST(SimulatorFaults, TransientFaultsPassAndTheGatewayCarriesOn)
{
    PluginSide plugin(LedLine(3));
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    ASSERT_TRUE(plugin.Search().finished);

    // One access goes unanswered after two more, at the cost of the host's wait; over KNXnet/IP the
    // transport layer sends it again and the access succeeds.
    plugin.gateway->Inject(SimulatorFault::ConnectionBlips, 2);
    std::uint8_t reply[3]{};
    EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), S_OK);
    EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), S_OK);
    const std::uint64_t before = plugin.clock.NowMs();
    const std::uint32_t failedBefore = plugin.gateway->Stats().failedAccesses;
    // Over the loopback tunnel the transport repeats the lost request and the read succeeds; in
    // process it fails after at least 3000 ms of waiting. Either way the gateway counts one failed
    // access.
    if (hostlink::kRepeatsLostFrames) {
        EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), S_OK);
    } else {
        EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), ETS_E_DEVICE_NOT_FOUND);
        EXPECT_GE(plugin.clock.NowMs() - before, 3000u);
    }
    EXPECT_EQ(plugin.gateway->Stats().failedAccesses - failedBefore, 1u);
    EXPECT_EQ(plugin.Read(plugin.daliIndex, 0xD1, 1, 1, 3, reply), S_OK);

    // Busy for three polls, refusing functions meanwhile.
    plugin.gateway->Inject(SimulatorFault::BusyPolls, 3);
    EXPECT_EQ(plugin.WriteD1(10, 255, 1), ETS_E_DEVICE_DENIED);
    EXPECT_EQ(plugin.ReadD1()[0], GatewaySimulator::kReplyBusy);
    // Three busy polls in all: the ReadD1 above and two in WaitIdle(2), so WaitIdle(1) then sees
    // the gateway idle.
    EXPECT_FALSE(plugin.WaitIdle(2));
    EXPECT_TRUE(plugin.WaitIdle(1));
    EXPECT_EQ(plugin.WriteD1(10, 255, 1), S_OK);

    // The confirmation of function 4 is lost once: the host hears nothing, the gateway works.
    plugin.gateway->Inject(SimulatorFault::LostConfirmation, 4);
    ASSERT_TRUE(plugin.WaitIdle());
    EXPECT_EQ(plugin.WriteD1(13, 1), S_OK); // another function is not concerned
    ASSERT_TRUE(plugin.WaitIdle());
    // The host hears nothing, yet the gateway is running function 4, as the next poll shows.
    EXPECT_EQ(plugin.WriteD1(4, 2), ETS_E_DEVICE_NOT_FOUND);
    EXPECT_EQ(plugin.ReadD1()[0], 4);
    // Ends the running function 4 so that the next one is accepted.
    plugin.WriteD1(255);
    EXPECT_EQ(plugin.WriteD1(4, 2), S_OK);
    plugin.WriteD1(255);

    // The confirmation of gear 2 names gear 3, once.
    plugin.gateway->Inject(SimulatorFault::WrongEcho, 2);
    // Polls until byte 2 leaves GearWorking and returns byte 1, the gear the confirmation names; 0
    // if it never finishes within 100 polls.
    auto echoOf = [&](std::uint8_t gear) {
        plugin.WriteD1(4, gear);
        for (int polls = 0; polls < 100; ++polls) {
            const auto r = plugin.ReadD1();
            if (r[2] != protocol::GearWorking)
                return r[1];
        }
        return std::uint8_t{0};
    };
    EXPECT_EQ(echoOf(1), 1);
    // Only the first confirmation for gear 2 is wrong; the repeat names gear 2 again.
    EXPECT_EQ(echoOf(2), 3);
    EXPECT_EQ(echoOf(2), 2);
    plugin.WriteD1(255);
}

// Gear that need the slower search are found by it only; a gear that falls silent mid-search
// answers its first COMPARE and nothing after.
TEST(SimulatorSearch, OldGearNeedTheCompatibilityModeAndSilentGearAreLost)
{
    PluginSide plugin(LedLine(4));
    plugin.gateway->Inject(SimulatorFault::NeedsCompatibilityMode, 0);
    ASSERT_EQ(plugin.OpenAndScan(), S_OK);
    // Without the compatibility mode no gear answers the search; with it all four are found.
    EXPECT_EQ(plugin.Search(false).counters.back().first, 0);
    EXPECT_EQ(plugin.Search(true).counters.back().first, 4);

    PluginSide silent(LedLine(4));
    silent.gateway->Inject(SimulatorFault::SilentMidSearch, 1);
    ASSERT_EQ(silent.OpenAndScan(), S_OK);
    // The first gear falls silent, so three are counted and GearSnapshot()[0] no longer answers.
    EXPECT_EQ(silent.Search(false).counters.back().first, 3);
    EXPECT_FALSE(silent.gateway->GearSnapshot()[0].answers);

    // Alone on the line it leads the search nowhere, and the search still ends.
    PluginSide alone(LedLine(1));
    alone.gateway->Inject(SimulatorFault::SilentMidSearch, 1);
    ASSERT_EQ(alone.OpenAndScan(), S_OK);
    const auto result = alone.Search(false);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.counters.back().first, 0);
}
