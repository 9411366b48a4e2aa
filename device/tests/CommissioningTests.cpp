// The commissioning procedures against the simulated line: a whole run, and every fault at every stage.
#include "device/tests/DeviceFixture.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

using namespace devicefixture;

namespace {

// Exercises the connection's commissioning calls against the simulated gateway held by a Rig. It
// covers a whole 64-gear run with read-back, the byte order of group masks, empty input, scene
// values, and a table of faults. Each fault case arranges a fault, runs one stage through
// RunStage, then checks the exact message boxes, whether the stage's function was closed with 255
// (kEnd), and that every progress box was closed again. Faults come either from the simulator's
// Inject or from the host callbacks onRead, onWrite, afterWrite and readFailure, which see the
// 0xD1 function channel. A second suite makes the gateway busy for a few polls and checks that
// every stage waits and succeeds silently.
constexpr std::uint8_t kEnd = 255;

// Gear already numbered 1..count by an earlier search.
std::vector<ControlGear> NumberedLine(int count)
{
    auto line = MakeLine(count);
    // Gear i gets short address i, so member m sits at short address m-1, as a line that has
    // already been searched.
    for (int i = 0; i < count; ++i)
        line[static_cast<std::size_t>(i)].shortAddress = static_cast<std::uint8_t>(i);
    return line;
}

// Yields 0 when nothing was written, so a check against kEnd fails instead of reading past an
// empty list.
std::uint8_t LastFunction(GatewaySimulator& gateway)
{
    auto functions = gateway.FunctionsWritten();
    return functions.empty() ? 0 : functions.back();
}

// Replies to the function channel seen through a distorting host connection.
void TamperReplies(Rig& rig, std::function<void(std::uint8_t*)> change)
{
    // Only replies of the 0xD1 function channel reach change, which edits the buffer in place
    // before the connection parses it. The cases below treat byte 0 as the function and byte 1 as
    // the gear.
    rig.Host().onRead = [change](std::uint8_t pid, std::uint8_t* buffer) {
        if (pid == 0xD1)
            change(buffer);
    };
}

TEST(Commissioning, FullRunLeavesTheLineAsProjected)
{
    // Wall-clock start, checked at the end against ten seconds so the simulated run stays quick in
    // real time.
    const auto started = std::chrono::steady_clock::now();
    const auto line = MakeLine(64);
    Rig rig(line);
    ASSERT_TRUE(rig.Connect());

    // The false flag selects the normal search. The compatibility search with true is tested
    // further down.
    CDaliSearchResult search = rig.connection->SearchDaliEvgs("Search", false);
    ASSERT_TRUE(search.Succeeded());
    EXPECT_TRUE(rig.prompt.boxes.empty());
    EXPECT_EQ(search.counterB, 64);
    const auto& addresses = search.addresses;
    const auto& types = search.types;
    // Keyed by random address. Size 64 proves the 64 results are distinct, and the loop after it
    // proves each gear reported its own type.
    std::map<std::int32_t, std::uint8_t> found;
    for (int n = 0; n < 64; ++n)
        found[addresses[static_cast<std::size_t>(n)]] = types[static_cast<std::size_t>(n)];
    ASSERT_EQ(found.size(), 64u);
    for (const auto& g : line)
        EXPECT_EQ(found.at(static_cast<std::int32_t>(g.randomAddress)), g.ReportedType());

    // The page's part: the search results go into the model; the projection numbers the gear in
    // reverse and puts them into groups 1..16, members 1 and 2 also into the gateway's group 17.
    CEtsDbManagement& model = *rig.model;
    for (int n = 1; n <= 64; ++n) {
        // Reverses the order: result n=1 becomes member 64, and n=64 becomes member 1.
        const int m = 65 - n;
        model.SetMemberRandomNr(m, addresses[static_cast<std::size_t>(n - 1)]);
        model.SetMemberFoundType(m, types[static_cast<std::size_t>(n - 1)]);
        model.SetMemberAssigned(m, true);
        // Bit (m-1)%16 gives members 1 and 17 group 1 (bit 0), and member 16 group 16 (bit 15).
        // Members 1 and 2 also get bit 16, group 17; for example m=2 gives 0x2 | 0x10000 =
        // 0x10002.
        model.SetMemberGroupAssignment(m, (1u << ((m - 1) % 16)) | (m <= 2 ? 1u << 16 : 0u));
    }
    CEtsLifeDeviceConnection::NumberList numbers;
    CEtsLifeDeviceConnection::TypeList typeList;
    CEtsLifeDeviceConnection::GroupList groups;
    for (int m = 1; m <= 64; ++m) {
        numbers[m] = model.GetMemberRandomNr(m);
        typeList[m] = model.GetMemberFoundType(m);
        // The flag is whether the member has a random number. The mask test below shows that with
        // false the mask is only stored, never applied to the gear.
        groups[m] = {model.GetMemberGroupAssignment(m), model.GetMemberRandomNr(m) != 0};
    }
    EXPECT_TRUE(rig.connection->WriteEvgNumbers(false, numbers, typeList));
    // Each download must leave 255 as the last function, closing it on the gateway.
    EXPECT_EQ(LastFunction(*rig.gateway), kEnd);
    EXPECT_TRUE(rig.connection->WriteEvgGroupAssignments(false, groups));
    EXPECT_EQ(LastFunction(*rig.gateway), kEnd);
    EXPECT_TRUE(rig.prompt.boxes.empty());
    // Every progress box that was opened has been closed.
    EXPECT_EQ(rig.boxes.log.open, 0);

    // Read back: the line itself, and the gateway's tables through the property protocol.
    for (int m = 1; m <= 64; ++m) {
        auto gear = rig.gateway->GearAt(m);
        ASSERT_TRUE(gear) << m;
        EXPECT_EQ(static_cast<std::int32_t>(gear->randomAddress), numbers[m]) << m;
        // The gear carries only its bit (m-1)%16, without bit 16: group 17 lives in the gateway's
        // table. The 0xD3 read-back below compares the full mask, bit 16 included.
        EXPECT_EQ(gear->groups, 1u << ((m - 1) % 16)) << m;
    }
    const std::uint8_t dali = rig.connection->GetDaliObjectIndex();
    for (int m = 1; m <= 64; ++m) {
        std::uint8_t address[3], mask[4], type = 0;
        ASSERT_TRUE(rig.connection->ReadProp(dali, 0xD2, 19, static_cast<std::uint16_t>(m), 1, 3, address));
        ASSERT_TRUE(rig.connection->ReadProp(dali, 0xD3, 20, static_cast<std::uint16_t>(m), 1, 4, mask));
        ASSERT_TRUE(rig.connection->ReadProp(dali, 0xD6, 17, static_cast<std::uint16_t>(m), 1, 1, &type));
        // The 0xD2 address comes back most significant byte first: 0x123456 is read as {0x12,
        // 0x34, 0x56}.
        EXPECT_EQ(address[0] << 16 | address[1] << 8 | address[2], numbers[m]);
        // The 0xD3 mask comes back least significant byte first, the reverse of the address.
        EXPECT_EQ(static_cast<std::uint32_t>(mask[0] | mask[1] << 8 | mask[2] << 16 | mask[3] << 24),
                  groups[m].first);
        EXPECT_EQ(type, typeList[m]);
    }
    // A second search finds every gear under its projected number.
    search = rig.connection->SearchDaliEvgs("Search", false);
    // Result slot m-1 holds member m's number, so the second search reports the gear in the order
    // just assigned.
    for (int m = 1; m <= 64; ++m)
        EXPECT_EQ(search.addresses[static_cast<std::size_t>(m - 1)], numbers[m]);
    // The 64-gear run must finish within ten real seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Group download: the masks go to 0xD3 least significant byte first.
TEST(Commissioning, GroupMaskBytesAndGearWithoutAddress)
{
    Rig rig(NumberedLine(2));
    ASSERT_TRUE(rig.Connect());
    std::vector<std::vector<std::uint8_t>> masks;
    // Captures every 4-byte mask written to 0xD3, in write order.
    rig.Host().onWrite = [&](std::uint8_t pid, const std::uint8_t* data) {
        if (pid == 0xD3)
            masks.emplace_back(data, data + 4);
    };
    EXPECT_TRUE(
        rig.connection->WriteEvgGroupAssignments(false, {{1, {0x0001u, false}}, {2, {0x00010002u, false}}}));
    // 0x00010002 becomes {2, 0, 1, 0}: group 2 in byte 0 and group 17 in byte 2.
    EXPECT_EQ(masks, (std::vector<std::vector<std::uint8_t>>{{1, 0, 0, 0}, {2, 0, 1, 0}}));
    // Gear without a random address are written to the table but never applied.
    EXPECT_EQ(rig.gateway->FunctionsWritten(), std::vector<std::uint8_t>{kEnd});
}

TEST(Commissioning, EmptyListsOnlyEndTheDownload)
{
    // With nothing to write, the only function started is the closing 255.
    Rig rig(NumberedLine(2));
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.connection->WriteEvgNumbers(false, {}, {}));
    EXPECT_EQ(rig.gateway->FunctionsWritten(), std::vector<std::uint8_t>{kEnd});
}

TEST(Commissioning, SearchOfAnEmptyLineReadsEveryTable)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    std::map<std::uint8_t, int> reads;
    // Counts the reads per property id across the whole search.
    rig.Host().onRead = [&](std::uint8_t pid, std::uint8_t*) {
        ++reads[pid];
    };
    const CDaliSearchResult search = rig.connection->SearchDaliEvgs("Search", false);
    EXPECT_TRUE(search.Succeeded());
    // The fixed counts show that the search reads its tables completely even when no gear answers.
    // All results then stay zero.
    EXPECT_EQ(reads[0xD2], 22);
    EXPECT_EQ(reads[0xD6], 8);
    EXPECT_TRUE(
        std::all_of(search.addresses.begin(), search.addresses.end(), [](std::int32_t a) { return a == 0; }));
    EXPECT_TRUE(std::all_of(search.types.begin(), search.types.end(), [](std::uint8_t t) { return t == 0; }));
}

// The slower search of old gear runs past the overall limit as long as it keeps finding gear.
TEST(Commissioning, CompatibilitySearchOutlivesTheLimitWhileFinding)
{
    SimulatorTiming slowLine;
    // Doubling both frame times makes the 64-gear compatibility search take more simulated time.
    slowLine.frameMs *= 2;
    slowLine.frameWithAnswerMs *= 2;
    Rig rig(MakeLine(64), slowLine);
    ASSERT_TRUE(rig.Connect());
    const std::uint64_t start = rig.clock.NowMs();
    const CDaliSearchResult search = rig.connection->SearchDaliEvgs("Search", true);
    EXPECT_TRUE(search.Succeeded());
    // More than 300 000 ms of simulated time pass, yet the search still succeeds with no box and
    // with every gear found.
    EXPECT_GT(rig.clock.NowMs() - start, 300'000u);
    EXPECT_TRUE(rig.prompt.boxes.empty());
    EXPECT_TRUE(std::none_of(search.addresses.begin(), search.addresses.end(),
                             [](std::int32_t a) { return a == 0; }));
}

TEST(Commissioning, DeleteAndResetClearTheLine)
{
    auto line = NumberedLine(4);
    // Every gear starts in groups 1 and 2, so deleting has something to clear.
    for (auto& g : line)
        g.groups = 0x0003;
    Rig rig(line);
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.connection->DeleteEvgGroupAssignments());
    for (const auto& g : rig.gateway->GearSnapshot())
        EXPECT_EQ(g.groups, 0u);
    // The first log event is the progress box the delete opens.
    EXPECT_EQ(rig.boxes.log.events.front(), "Show 3 [Commissioning] [Deleting group assignments] [-] []");

    EXPECT_TRUE(rig.connection->ResetAllEvgs());
    for (const auto& g : rig.gateway->GearSnapshot()) {
        // After the reset, each gear has lost both its short and its random address.
        EXPECT_EQ(g.shortAddress, kNoShortAddress);
        EXPECT_EQ(g.randomAddress, kUnsetRandomAddress);
    }
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

TEST(Commissioning, SceneValuesAreStoredAndRecalled)
{
    Rig rig(NumberedLine(3));
    ASSERT_TRUE(rig.Connect());
    // Channel c addresses gear c-32, so channels 33..35 are members 1..3.
    const CEtsLifeDeviceConnection::ChannelValues values{{33, 50}, {34, 120}, {35, 173}};
    EXPECT_TRUE(rig.connection->WriteSceneValues(4, {{33, "[1] Member"}}, values, "Scene", "Save"));
    // Writing 30 and scene 4 to 0xD1 recalls the stored scene. After one simulated second, each
    // gear's level, converted by ArcToLightness, must equal the value stored.
    EXPECT_TRUE(rig.connection->WritePropertyD1(30, 4, 0));
    rig.clock.Advance(1000);
    for (const auto& [channel, value] : values)
        EXPECT_EQ(ArcToLightness(rig.gateway->GearAt(channel - 32)->level), value) << channel;
    const auto functions = rig.gateway->FunctionsWritten();
    // The save writes function 31 twice for the two channels: two in the log.
    EXPECT_EQ(std::count(functions.begin(), functions.end(), 31), 2);
    EXPECT_TRUE(rig.connection->WriteSceneValues(4, {}, {}, "Scene", "Save"));
    // Empty lists start no function at all, not even 255.
    EXPECT_EQ(rig.gateway->FunctionsWritten().size(), functions.size());
}

// A channel the gateway gives no value for is not read: it keeps its value rather than taking the
// one of the channel before it, and the read fails naming it.
TEST(Commissioning, ReadSceneValuesReportsChannelsWithoutValue)
{
    auto line = NumberedLine(3);
    // LightnessToArc sets levels that the read converts back to 120, 40 and 90.
    line[0].level = LightnessToArc(120);
    line[1].level = LightnessToArc(40);
    line[2].level = LightnessToArc(90);
    Rig rig(line);
    ASSERT_TRUE(rig.Connect());
    // Channel 35 answers idle at once, without a value; channel 40 has no gear (reply 100).
    TamperReplies(rig, [](std::uint8_t* b) {
        // The reply of function 23 for channel 35 gets byte 0 set to 0, so the channel reports
        // idle with no value.
        if (b[0] == 23 && b[1] == 35)
            b[0] = 0;
    });
    CEtsLifeDeviceConnection::ChannelValues values{{33, 7}, {35, 7}, {34, 7}, {40, 7}};
    // The 99 shows that the set is replaced, not added to.
    std::set<int> notRead{99};
    EXPECT_FALSE(rig.connection->ReadSceneValues(1, {{35, "[3] Desk"}}, values, "Scene", "Read", &notRead));
    // The map is ordered, so 34 comes before 35. Channel 35 keeps 7 instead of taking 40, the
    // value read for 34, and channel 40 keeps 7 as well.
    EXPECT_EQ(values, (CEtsLifeDeviceConnection::ChannelValues{{33, 120}, {34, 40}, {35, 7}, {40, 7}}));
    EXPECT_EQ(notRead, (std::set<int>{35, 40}));
    // Channel 35 is listed by the name given for it. Channel 40 has no name and is listed by its
    // number.
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{"Scene:\nNo value was read for:\n[3] Desk\n40"});

    // All read: success, nothing listed.
    rig.Host().onRead = nullptr;
    rig.prompt.boxes.clear();
    values = {{33, 0}, {35, 0}};
    EXPECT_TRUE(rig.connection->ReadSceneValues(1, {}, values, "Scene", "Read", &notRead));
    // Only the channels passed in are read: 33 gets 120 and 35 gets 90.
    EXPECT_EQ(values, (CEtsLifeDeviceConnection::ChannelValues{{33, 120}, {35, 90}}));
    EXPECT_TRUE(notRead.empty());
    EXPECT_TRUE(rig.prompt.boxes.empty());
}

// ---- faults at every stage ------------------------------------------------------------------------

enum class Stage
{
    Search,
    Numbers,
    Groups,
    Delete,
    Reset,
    SceneWrite,
    SceneRead,
};

enum class Ends
{
    WithEnd,    // function 255 is the last one written
    Running,    // the function is left running, no 255
    Unreachable // the connection is gone; nothing more reaches the gateway
};

// One row of the fault table. name becomes the test's suffix, arrange sets up the fault after
// connecting, reports are the exact box texts expected, and ends says how the function must
// finish.
struct FaultCase
{
    const char* name;
    Stage stage;
    std::function<void(Rig&)> arrange;
    std::vector<std::string> reports;
    Ends ends;
};

// Runs one stage on a connected rig and returns its success. The snapshot is taken before the
// stage so Numbers can reuse the gear's random addresses.
bool RunStage(Rig& rig, Stage stage)
{
    auto& c = *rig.connection;
    const auto line = rig.gateway->GearSnapshot();
    switch (stage) {
    case Stage::Search:
        return c.SearchDaliEvgs("Search", false).Succeeded();
    case Stage::Numbers: {
        // Gear 1 and 2 swap their numbers.
        CEtsLifeDeviceConnection::NumberList numbers;
        CEtsLifeDeviceConnection::TypeList types;
        for (int m = 1; m <= 4; ++m) {
            // Members 1 and 2 take each other's gear: m=1 reads line[1] and m=2 reads line[0].
            // Members 3 and 4 keep their own.
            const int from = m == 1 ? 2 : m == 2 ? 1 : m;
            numbers[m] = static_cast<std::int32_t>(line[static_cast<std::size_t>(from - 1)].randomAddress);
            types[m] = line[static_cast<std::size_t>(from - 1)].ReportedType();
        }
        return c.WriteEvgNumbers(false, numbers, types);
    }
    case Stage::Groups:
        // Group 17 is one of the gateway's own groups: two gear at most.
        return c.WriteEvgGroupAssignments(
            false,
            {{1, {0x10001u, true}}, {2, {0x10002u, true}}, {3, {0x10004u, true}}, {4, {0x0008u, true}}});
    case Stage::Delete:
        return c.DeleteEvgGroupAssignments();
    case Stage::Reset:
        return c.ResetAllEvgs();
    case Stage::SceneWrite:
        return c.WriteSceneValues(2, {}, {{33, 10}, {34, 20}}, "Scene", "Save");
    case Stage::SceneRead: {
        CEtsLifeDeviceConnection::ChannelValues values{{33, 0}, {34, 0}};
        std::set<int> notRead;
        return c.ReadSceneValues(2, {}, values, "Scene", "Read", &notRead);
    }
    }
    // Reached only for a value outside the enum.
    return false;
}

void Inject(Rig& rig, SimulatorFault fault, std::uint32_t value = 0)
{
    // Value 0 is the default, for faults that take no count.
    rig.gateway->Inject(fault, value);
}

// The gateway gets stuck once it has taken the function for that gear.
void HangAtGear(Rig& rig, std::uint8_t function, std::uint8_t gear)
{
    // Hooks writes that already went through. Once the 0xD1 write for this function and gear has
    // passed, the gateway stays busy, so the fault hits after the gateway took that gear's
    // command. Captures rig by reference, so the hook must not outlive it.
    rig.Host().afterWrite = [&rig, function, gear](std::uint8_t pid, const std::uint8_t* data) {
        if (pid == 0xD1 && data[0] == function && data[1] == gear)
            rig.gateway->Inject(SimulatorFault::StaysBusy);
    };
}

class StageFaults : public ::testing::TestWithParam<FaultCase>
{};

TEST_P(StageFaults, EndWithTheReportAndNoSuccess)
{
    const FaultCase& c = GetParam();
    Rig rig(NumberedLine(4));
    ASSERT_TRUE(rig.Connect());
    c.arrange(rig);
    // Counts the functions written before the stage, so Running looks only at what this stage
    // wrote.
    const auto before = rig.gateway->FunctionsWritten().size();
    // Every case in the table must fail its stage.
    EXPECT_FALSE(RunStage(rig, c.stage));
    EXPECT_EQ(rig.BoxTexts(), c.reports);
    const auto functions = rig.gateway->FunctionsWritten();
    switch (c.ends) {
    case Ends::WithEnd:
        EXPECT_EQ(LastFunction(*rig.gateway), kEnd);
        break;
    case Ends::Running:
        // A function left running must not be closed: no 255 among the functions this stage wrote.
        EXPECT_EQ(std::count(functions.begin() + static_cast<std::ptrdiff_t>(before), functions.end(), kEnd),
                  0);
        break;
    case Ends::Unreachable:
        // Nothing reaches the gateway any more, so the function log proves nothing either way.
        break;
    }
    EXPECT_EQ(rig.boxes.log.open, 0);
    // Even on failure the last box event is a close, and none remains open.
    EXPECT_EQ(rig.boxes.log.events.back(), "Close");
}

// The box text expected whenever the connection is lost or a read or confirmation fails at the
// host.
const std::string kNoConnection = "No connection";

INSTANTIATE_TEST_SUITE_P(
    Faults, StageFaults,
    ::testing::Values(
        FaultCase{"SearchStaysBusy",
                  Stage::Search,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Search:\nTimeout\n"},
                  Ends::Running},
        FaultCase{"SearchHangs",
                  Stage::Search,
                  [](Rig& r) { HangAtGear(r, 1, 0); },
                  {"Search:\nInternal error"},
                  Ends::Running},
        FaultCase{"SearchCancelled",
                  Stage::Search,
                  [](Rig& r) { r.boxes.log.cancelAtCheck = 3; },
                  {},
                  Ends::WithEnd},
        FaultCase{"SearchDrops",
                  Stage::Search,
                  [](Rig& r) { Inject(r, SimulatorFault::ConnectionDrops, 2); },
                  {kNoConnection},
                  Ends::Unreachable},

        FaultCase{"NumbersStaysBusy",
                  Stage::Numbers,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Writing gear numbers:\nTimeout\n"},
                  Ends::WithEnd},
        FaultCase{"NumbersHangAtGear",
                  Stage::Numbers,
                  [](Rig& r) { HangAtGear(r, 4, 3); },
                  {"Assigning gear numbers:\nTimeout\n\n(Member 3)"},
                  Ends::WithEnd},
        FaultCase{"NumbersGearSilent",
                  Stage::Numbers,
                  [](Rig& r) { Inject(r, SimulatorFault::GearSilent, 3); },
                  {"Assigning gear numbers:\nEVG error\n\n\n\n(Member 3)"},
                  Ends::WithEnd},
        FaultCase{"NumbersWrongFunction",
                  Stage::Numbers,
                  [](Rig& r) { TamperReplies(r, [](std::uint8_t* b) { b[0] = b[0] == 4 ? 3 : b[0]; }); },
                  {"Assigning gear numbers:\nError\n"},
                  Ends::WithEnd},
        FaultCase{"NumbersWrongGear",
                  Stage::Numbers,
                  [](Rig& r) { TamperReplies(r, [](std::uint8_t* b) { b[1] = b[0] == 4 ? 9 : b[1]; }); },
                  {"Assigning gear numbers:\nError\n\n(Member 1)"},
                  Ends::WithEnd},
        FaultCase{"NumbersCancelled",
                  Stage::Numbers,
                  [](Rig& r) { r.boxes.log.cancelAtCheck = 4; },
                  {},
                  Ends::WithEnd},
        FaultCase{"NumbersDrop",
                  Stage::Numbers,
                  [](Rig& r) { Inject(r, SimulatorFault::ConnectionDrops, 6); },
                  {kNoConnection},
                  Ends::Unreachable},

        FaultCase{"GroupsStaysBusy",
                  Stage::Groups,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Writing group assignments:\nTimeout\n"},
                  Ends::WithEnd},
        FaultCase{"GroupsHangAtGear",
                  Stage::Groups,
                  [](Rig& r) { HangAtGear(r, 3, 2); },
                  {"Writing group assignments:\nTimeout\n\n(Member 2)"},
                  Ends::WithEnd},
        FaultCase{"GroupsGroupFull",
                  Stage::Groups,
                  [](Rig&) {},
                  {"Writing group assignments:\nEVG error\n\n\n\n(Member 3)"},
                  Ends::WithEnd},
        FaultCase{"GroupsWrongGear",
                  Stage::Groups,
                  [](Rig& r) { TamperReplies(r, [](std::uint8_t* b) { b[1] = b[0] == 3 ? 9 : b[1]; }); },
                  {"Writing group assignments:\nError\n\n(Member 1)"},
                  Ends::WithEnd},
        FaultCase{"GroupsCancelled",
                  Stage::Groups,
                  [](Rig& r) { r.boxes.log.cancelAtCheck = 7; },
                  {},
                  Ends::WithEnd},
        FaultCase{"GroupsDrop",
                  Stage::Groups,
                  [](Rig& r) { Inject(r, SimulatorFault::ConnectionDrops, 5); },
                  {kNoConnection},
                  Ends::Unreachable},

        FaultCase{"DeleteStaysBusy",
                  Stage::Delete,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Deleting group assignments:\nTimeout\n"},
                  Ends::Running},
        FaultCase{"DeleteDrops",
                  Stage::Delete,
                  [](Rig& r) { Inject(r, SimulatorFault::ConnectionDrops, 10); },
                  {kNoConnection},
                  Ends::Unreachable},
        FaultCase{"ResetStaysBusy",
                  Stage::Reset,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Resetting all gear:\nTimeout\n"},
                  Ends::Running},
        FaultCase{"ResetDrops",
                  Stage::Reset,
                  [](Rig& r) { Inject(r, SimulatorFault::ConnectionDrops, 30); },
                  {kNoConnection},
                  Ends::Unreachable},
        FaultCase{"SceneWriteStaysBusy",
                  Stage::SceneWrite,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Scene:\nTimeout\n"},
                  Ends::Running},
        FaultCase{"SceneWriteDrops",
                  Stage::SceneWrite,
                  [](Rig& r) { Inject(r, SimulatorFault::ConnectionDrops, 3); },
                  {kNoConnection},
                  Ends::Unreachable},
        FaultCase{"SceneReadStaysBusy",
                  Stage::SceneRead,
                  [](Rig& r) { Inject(r, SimulatorFault::StaysBusy); },
                  {"Scene:\nTimeout\n"},
                  Ends::Running},
        // Transient faults: the gateway carries on, the procedure that met one ends honestly.
        FaultCase{"SearchAnswerLostOnce",
                  Stage::Search,
                  [](Rig& r) {
                      // As the host's connection reports it: the repetitions of its transport (over
                      // KNXnet/IP) are behind this.
                      int reads = 0;
                      // The counter is copied into the lambda, which is mutable so it counts
                      // across calls. The fourth read fails as if the device were gone, and all
                      // the others succeed.
                      r.Host().readFailure = [reads](std::uint8_t) mutable {
                          return ++reads == 4 ? ETS_E_DEVICE_NOT_FOUND : S_OK;
                      };
                  },
                  {kNoConnection},
                  Ends::Running},
        FaultCase{"NumbersWrongEcho",
                  Stage::Numbers,
                  [](Rig& r) { Inject(r, SimulatorFault::WrongEcho, 2); },
                  {"Assigning gear numbers:\nError\n\n(Member 2)"},
                  Ends::WithEnd},
        FaultCase{"NumbersConfirmationLost",
                  Stage::Numbers,
                  [](Rig& r) { Inject(r, SimulatorFault::LostConfirmation, 4); },
                  {kNoConnection},
                  Ends::WithEnd},
        FaultCase{"GroupsWrongEcho",
                  Stage::Groups,
                  [](Rig& r) { Inject(r, SimulatorFault::WrongEcho, 1); },
                  {"Writing group assignments:\nError\n\n(Member 1)"},
                  Ends::WithEnd},
        FaultCase{"GroupsBusyTooLong",
                  Stage::Groups,
                  [](Rig& r) { Inject(r, SimulatorFault::BusyPolls, 5); },
                  {"Writing group assignments:\nTimeout\n"},
                  Ends::WithEnd},
        FaultCase{"DeleteBusyTooLong",
                  Stage::Delete,
                  [](Rig& r) { Inject(r, SimulatorFault::BusyPolls, 5); },
                  {"Deleting group assignments:\nTimeout\n"},
                  Ends::Running},
        FaultCase{"ResetConfirmationLost",
                  Stage::Reset,
                  [](Rig& r) { Inject(r, SimulatorFault::LostConfirmation, 5); },
                  {kNoConnection},
                  Ends::Running},
        FaultCase{"SceneWriteBusyTooLong",
                  Stage::SceneWrite,
                  [](Rig& r) { Inject(r, SimulatorFault::BusyPolls, 5); },
                  {"Scene:\nTimeout\n"},
                  Ends::Running},
        FaultCase{"SceneReadConfirmationLost",
                  Stage::SceneRead,
                  [](Rig& r) { Inject(r, SimulatorFault::LostConfirmation, 23); },
                  {kNoConnection},
                  Ends::Running},
        FaultCase{"SceneReadHangs",
                  Stage::SceneRead,
                  [](Rig& r) { HangAtGear(r, 23, 34); },
                  {"Scene:\nTimeout\n"},
                  Ends::Running}),
    [](const auto& p) { return std::string(p.param.name); });

// A gateway busy for a few polls is waited for: every procedure starts its function once it is idle
// and succeeds without a word to the user.
class BriefBusyness : public ::testing::TestWithParam<Stage>
{};

TEST_P(BriefBusyness, IsRiddenOut)
{
    Rig rig(NumberedLine(4));
    ASSERT_TRUE(rig.Connect());
    // The gateway answers busy for four polls, then becomes idle.
    rig.gateway->Inject(SimulatorFault::BusyPolls, 4);
    const std::uint64_t pausedBefore = rig.clock.SleptMs();
    if (GetParam() == Stage::Groups) {
        // The stage's own case makes gear 3 fail on purpose; here every gear takes its mask.
        EXPECT_TRUE(rig.connection->WriteEvgGroupAssignments(false, {{1, {0x1u, true}}, {2, {0x2u, true}}}));
    } else {
        EXPECT_TRUE(RunStage(rig, GetParam()));
    }
    EXPECT_TRUE(rig.prompt.boxes.empty());
    // At least 4000 ms of simulated sleep show the procedure waited through the busy polls rather
    // than giving up.
    EXPECT_GE(rig.clock.SleptMs() - pausedBefore, 4000u);
    // The busy fault has been used up by the polls.
    EXPECT_FALSE(rig.gateway->Faults().busyPolls);
}

// Every stage of the enum is run once.
INSTANTIATE_TEST_SUITE_P(Stages, BriefBusyness,
                         ::testing::Values(Stage::Search, Stage::Numbers, Stage::Groups, Stage::Delete,
                                           Stage::Reset, Stage::SceneWrite, Stage::SceneRead));

} // namespace
