// The commissioning page's procedures without the page, against the simulated line: a search is applied
// only when it succeeded, the download of leaving the page marks a failure for the next one, and
// blinking keeps the gateway's watchdog alive.
#include "device/CommissioningAssignments.h"
#include "device/CommissioningProcedures.h"
#include "device/tests/DeviceFixture.h"
#include "product/GatewayProtocol.h"
#include "product/ParameterNumbers.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace devicefixture;

namespace {

// Four gear on the line, group 1 projected, the gateway's assignments current.
struct Procedures : Rig
{
    CCommissioningEntries entries{*model};
    CCommissioningProcedures procedures{entries, *model, *connection};

    Procedures() : Rig(MakeLine(4))
    {
        model->CreateGroup(1);
        EXPECT_EQ(model->SetParameterLong(param::kGatewayAssignmentsCurrent, 1), S_OK);
        entries.Load();
    }
    std::vector<std::int32_t> Recorded() const
    {
        std::vector<std::int32_t> found;
        for (int n = 1; n <= CCommissioningEntries::kCount; ++n)
            if (entries[n].randomAddress != 0)
                found.push_back(entries[n].randomAddress);
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<std::int32_t> Line() const
    {
        std::vector<std::int32_t> line;
        for (const auto& g : gateway->GearSnapshot())
            line.push_back(static_cast<std::int32_t>(g.randomAddress));
        std::sort(line.begin(), line.end());
        return line;
    }
    // The search, and every found gear into group 1 as new members.
    void SearchAndGroup()
    {
        ASSERT_TRUE(procedures.Search("Search", false, false).Succeeded());
        std::vector<int> found;
        for (int n = 1; n <= CCommissioningEntries::kCount; ++n)
            if (entries[n].randomAddress != 0)
                found.push_back(n);
        ASSERT_TRUE(CCommissioningAssignments(entries, *model).Add(found, {}, 1));
    }
    long Functions(std::uint8_t function)
    {
        const auto written = gateway->FunctionsWritten();
        return std::count(written.begin(), written.end(), function);
    }
};

} // namespace

TEST(CommissioningProcedures, OnlyASearchThatSucceededChangesTheRecord)
{
    Procedures rig;
    ASSERT_TRUE(rig.Connect());
    rig.boxes.log.cancelAtCheck = 3;
    EXPECT_EQ(rig.procedures.Search("Search", false, false).outcome, EProcedureOutcome::Cancelled);
    EXPECT_TRUE(rig.Recorded().empty());

    rig.boxes.log.cancelAtCheck = 0;
    rig.gateway->Inject(SimulatorFault::StaysBusy);
    EXPECT_EQ(rig.procedures.Search("Search", false, false).outcome, EProcedureOutcome::Failed);
    EXPECT_TRUE(rig.Recorded().empty());
    EXPECT_FALSE(rig.prompt.boxes.empty());

    rig.gateway->ClearFaults();
    EXPECT_TRUE(rig.procedures.Search("Search", false, false).Succeeded());
    EXPECT_EQ(rig.Recorded(), rig.Line());
}

TEST(CommissioningProcedures, AFailedDownloadIsMarkedAndTheNextSendsEveryGroup)
{
    Procedures rig;
    ASSERT_TRUE(rig.Connect());
    rig.SearchAndGroup();
    rig.gateway->Inject(SimulatorFault::StaysBusy);
    EXPECT_EQ(rig.procedures.DownloadChanges(false), CCommissioningProcedures::Download::Failed);
    ASSERT_FALSE(rig.prompt.boxes.empty());
    EXPECT_EQ(rig.prompt.boxes.back().text, "Download incomplete");
    EXPECT_EQ(rig.model->GetParameterLong(param::kGatewayAssignmentsCurrent, 1), 0);
    for (const auto& g : rig.gateway->GearSnapshot())
        EXPECT_EQ(g.groups, 0u);

    rig.gateway->ClearFaults();
    EXPECT_EQ(rig.procedures.DownloadChanges(false), CCommissioningProcedures::Download::Done);
    EXPECT_EQ(rig.model->GetParameterLong(param::kGatewayAssignmentsCurrent, 0), 1);
    for (const auto& g : rig.gateway->GearSnapshot())
        EXPECT_EQ(g.groups, 1u);
    // The next visit has nothing left to send.
    CCommissioningEntries next(*rig.model);
    next.Load();
    EXPECT_EQ(CCommissioningProcedures(next, *rig.model, *rig.connection).DownloadChanges(false),
              CCommissioningProcedures::Download::Nothing);
}

TEST(CommissioningProcedures, BlinkingRetriggersTheWatchdogUntilItEnds)
{
    Procedures rig;
    ASSERT_TRUE(rig.Connect());
    rig.SearchAndGroup();
    ASSERT_EQ(rig.procedures.DownloadChanges(false), CCommissioningProcedures::Download::Done);
    int count = 0;
    const auto mask = rig.entries.TestMask({1, 2}, true, false, &count);
    ASSERT_EQ(count, 2);

    // 45 blinks of a second: the watchdog is retriggered at 20 and at 40 s.
    rig.gateway->ResetStats();
    const std::uint64_t start = rig.clock.NowMs();
    EXPECT_EQ(rig.procedures.Blink(mask, 45, "Blinking", "Member 1", rig.clock), EProcedureOutcome::Success);
    EXPECT_GE(rig.clock.NowMs() - start, 45'000u);
    EXPECT_EQ(rig.Functions(protocol::FnWatchdog), 2);

    // A counted blinking cancelled is cancelled; an endless one ends as the stop ends it, a success.
    rig.boxes.log.checks = 0;
    rig.boxes.log.cancelAtCheck = 5;
    EXPECT_EQ(rig.procedures.Blink(mask, 45, "Blinking", "Member 1", rig.clock),
              EProcedureOutcome::Cancelled);
    rig.boxes.log.checks = 0;
    EXPECT_EQ(rig.procedures.Blink(mask, 0, "Blinking", "Member 1", rig.clock), EProcedureOutcome::Success);

    // A gateway out of reach fails the blinking.
    rig.gateway->Inject(SimulatorFault::ConnectionDrops, 0);
    EXPECT_EQ(rig.procedures.Blink(mask, 3, "Blinking", "Member 1", rig.clock), EProcedureOutcome::Failed);
}
