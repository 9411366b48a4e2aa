// Failures of the KNXnet/IP tunnel itself under the procedures (built into the loopback run only):
// a refused tunnel and a tunnel the interface ends midway give "No connection", never success.
#include "DeviceFixture.h"
#include "knxnet/KnxNetIpConnection.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

using namespace devicefixture;

TEST(TunnelFailures, NoFreeChannelIsNoConnection)
{
    Rig rig(MakeLine(4));
    // Another client holds the interface's only tunnel when the plug-in asks for one.
    ComPtr<knx::KnxNetIpConnection> other;
    rig.prepare = [&other](TappedConnection& host) {
        knx::KnxNetIpSettings settings;
        settings.server = host.simulated->Server().Endpoint();
        settings.device = host.simulated->Server().DeviceAddress();
        other = MakeComObject<knx::KnxNetIpConnection>(settings);
        EXPECT_EQ(other->Open(), S_OK);
    };
    EXPECT_EQ(rig.connection->CreateLifeDeviceConnection(false), NoConnection);
    EXPECT_EQ(rig.connection->GetLastMessage().rfind("No connection to DALI gateway", 0), 0u)
        << rig.connection->GetLastMessage();
    EXPECT_TRUE(rig.gateway->FunctionsWritten().empty());

    // Once the other client lets go, the same interface serves the plug-in.
    other->Close();
    rig.prepare = nullptr;
    EXPECT_EQ(rig.connection->CreateLifeDeviceConnection(false), DeviceConnectionOk);
}

// A connection that finds nobody says so at once, and the message names the interface and the cause
// below the hints.
TEST(TunnelFailures, NoConnectionNamesTheInterfaceAndTheCause)
{
    struct Case
    {
        const char* name;
        std::function<void(Rig&, TappedConnection&)> breakIt;
        const char* cause;
    };
    const Case cases[] = {
        {"nothing listens at the address",
         [](Rig&, TappedConnection& host) { host.simulated->Server().Stop(); },
         "the interface cannot be reached: port unreachable"},
        {"the gateway is off the bus",
         [](Rig& r, TappedConnection&) { r.gateway->Inject(SimulatorFault::NotPresent); },
         "device 1.1.1 not found on the bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(MakeLine(4));
        std::string endpoint;
        rig.prepare = [&](TappedConnection& host) {
            endpoint = host.simulated->Server().Endpoint().ToString();
            c.breakIt(rig, host);
        };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.connection->CreateLifeDeviceConnection(false), NoConnection);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::string message = rig.connection->GetLastMessage();
        EXPECT_EQ(message.rfind("No connection to DALI gateway\n\n1. \n2. \n3. \n\n", 0), 0u) << message;
        EXPECT_NE(message.find("KNXnet/IP interface " + endpoint + ": " + c.cause), std::string::npos)
            << message;
    }
}

// The interface ends the tunnel midway: the next call opens it again and the procedure goes on; when
// another client takes the channel meanwhile, the procedure fails with "No connection".
TEST(TunnelFailures, TunnelEndedMidwayIsOpenedAgainOnce)
{
    struct Case
    {
        const char* name;
        std::uint8_t endAfterReadOf; // the interface ends the tunnel after the first read of this property
        std::function<bool(Rig&)> run;
    };
    const Case cases[] = {
        {"search", 0xD2,
         [](Rig& r) {
             return r.connection->SearchDaliEvgs("Search", false).Succeeded();
         }},
        {"group download", 0xD1,
         [](Rig& r) {
             return r.connection->WriteEvgGroupAssignments(false, {{1, {0x1u, true}}, {2, {0x2u, true}}});
         }},
    };
    for (const bool taken : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (taken ? ", channel taken" : ""));
            // Gear numbered 1..4 by an earlier search, so that the group download can reach them.
            auto line = MakeLine(4);
            for (std::size_t i = 0; i < line.size(); ++i)
                line[i].shortAddress = static_cast<std::uint8_t>(i);
            Rig rig(line);
            ASSERT_TRUE(rig.Connect());
            TappedConnection& host = rig.Host();
            ComPtr<knx::KnxNetIpConnection> other;
            bool ended = false;
            host.onRead = [&](std::uint8_t propertyId, std::uint8_t*) {
                if (ended || propertyId != c.endAfterReadOf)
                    return;
                ended = true;
                host.simulated->Server().WithServer([](knx::TunnellingServer& s) { s.DisconnectAll(); });
                if (!taken)
                    return;
                knx::KnxNetIpSettings settings;
                settings.server = host.simulated->Server().Endpoint();
                settings.device = host.simulated->Server().DeviceAddress();
                other = MakeComObject<knx::KnxNetIpConnection>(settings);
                EXPECT_EQ(other->Open(), S_OK);
            };
            const auto functionsBefore = rig.gateway->FunctionsWritten().size();
            EXPECT_EQ(c.run(rig), !taken);
            EXPECT_TRUE(ended);
            // The procedure's box said that the connection is opened again.
            const auto& events = rig.boxes.log.events;
            EXPECT_EQ(std::count_if(
                          events.begin(), events.end(),
                          [](const std::string& e) { return e.find("opened again") != std::string::npos; }),
                      1);
            EXPECT_EQ(rig.BoxTexts(),
                      taken ? std::vector<std::string>{"No connection"} : std::vector<std::string>{});
            if (taken) {
                // Nothing reached the gateway once the tunnel was gone.
                EXPECT_LE(rig.gateway->FunctionsWritten().size() - functionsBefore, 1u);
            }
        }
    }
}
