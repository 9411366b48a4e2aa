// The simulator's KNXnet/IP server on real loopback sockets: what it shares with other programs on
// the machine and what it does not.
#include "knxnet/Discovery.h"
#include "knxnet/KnxNetIpConnect.h"
#include "knxnet/KnxNetIpConnection.h"
#include "simulator/KnxNetIpServer.h"
#include "testsupport/PrivateNetwork.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::shared_ptr<GatewaySimulator> Gateway(Clock& clock)
{
    return std::make_shared<GatewaySimulator>(clock, GatewayIdentity{}, SimulatorTiming::Instant());
}

} // namespace

// A second server on a port in use is refused at start, naming the port, instead of sharing it.
TEST(KnxNetIpServer, RefusesAPortInUse)
{
    TestClock clock;
    KnxNetIpServer first(Gateway(clock));
    std::string error;
    ASSERT_TRUE(first.Start(&error)) << error;

    KnxNetIpServer::Options options;
    options.bind = first.Endpoint();
    KnxNetIpServer second(Gateway(clock), options);
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find(first.Endpoint().ToString()), std::string::npos) << error;
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    // Nor on every address of the machine while the first holds loopback.
    options.bind = knx::Endpoint{{}, first.Endpoint().port};
    KnxNetIpServer everywhere(Gateway(clock), options);
    EXPECT_FALSE(everywhere.Start(&error));
}

// The KNXnet/IP port itself, in a network of its own: a second simulator is refused, and so is one
// where another server (knxd) holds 3671 on every address, sharing it.
TEST(KnxNetIpServer, RefusesPort3671InUse)
{
    VELTRONA_IN_PRIVATE_NETWORK();
    TestClock clock;
    KnxNetIpServer::Options options;
    options.bind = knx::Endpoint::Loopback(knx::kKnxNetIpPort);
    std::string error;
    {
        KnxNetIpServer first(Gateway(clock), options);
        ASSERT_TRUE(first.Start(&error)) << error;
        KnxNetIpServer second(Gateway(clock), options);
        EXPECT_FALSE(second.Start(&error));
        EXPECT_NE(error.find("127.0.0.1:3671 is in use"), std::string::npos) << error;
    }
    knx::UdpTransport knxd;
    ASSERT_TRUE(knxd.Open(knx::Endpoint{{}, knx::kKnxNetIpPort}, &error, knx::UdpTransport::Port::Shared))
        << error;
    KnxNetIpServer behind(Gateway(clock), options);
    EXPECT_FALSE(behind.Start(&error));
}

// A search sent to the discovery group from every interface finds the server, which joined the group
// on the interface it binds; a second server on the machine is found as well.
TEST(KnxNetIpServer, AnswersASearchOnTheDiscoveryGroup)
{
    VELTRONA_IN_PRIVATE_NETWORK();
    TestClock clock;
    KnxNetIpServer::Options options;
    options.tunnelling.name = "Simulated gateway";
    KnxNetIpServer server(Gateway(clock), options);
    KnxNetIpServer another(Gateway(clock));
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    ASSERT_TRUE(another.Start(&error)) << error;
    EXPECT_EQ(server.DiscoveryProblem(), "");

    std::vector<knx::DiscoveredInterface> heard;
    knx::DiscoveryListener listener;
    listener.found = [&heard](const knx::DiscoveredInterface& i) {
        heard.push_back(i);
    };
    listener.stop = [&heard] {
        return heard.size() == 2;
    };
    const auto found = knx::DiscoverInterfaces(5000, &error, listener);
    ASSERT_EQ(found.size(), 2u) << error;
    EXPECT_EQ(heard.size(), 2u);
    const auto it = std::find_if(found.begin(), found.end(),
                                 [&](const auto& i) { return i.control == server.Endpoint(); });
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->name, "Simulated gateway");
    EXPECT_TRUE(it->tunnelling);
}

// A slow access of one client holds up nobody else: the server answers another client's request
// while the gateway's answer still waits for its bus time. Real time, on a gateway whose every access
// takes 600 ms.
TEST(KnxNetIpServer, ServesOtherClientsWhileAnAccessTakesItsTime)
{
    RealClock clock;
    SimulatorTiming timing = SimulatorTiming::Instant();
    timing.accessBaseUs = 600'000;
    KnxNetIpServer server(std::make_shared<GatewaySimulator>(clock, GatewayIdentity{}, timing));
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    knx::KnxNetIpSettings settings;
    settings.server = server.Endpoint();
    settings.device = server.DeviceAddress();
    auto client = MakeComObject<knx::KnxNetIpConnection>(settings);
    ASSERT_EQ(client->Open(), S_OK) << client->LastError();

    std::atomic<bool> done{false};
    std::thread slow([&] {
        std::uint8_t type[2]{};
        EXPECT_EQ(client->ReadProperty(0, 1, 4, 1, 1, 2, type), S_OK) << client->LastError();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    knx::UdpTransport other;
    ASSERT_TRUE(other.Open(knx::Endpoint::Loopback(0), &error)) << error;
    const auto asked = std::chrono::steady_clock::now();
    other.Send(
        server.Endpoint(),
        knx::ChannelRequest{knx::ServiceType::ConnectionStateRequest, 99, other.LocalEndpoint()}.Encode());
    auto answer = other.Receive(5000);
    const auto waited = std::chrono::steady_clock::now() - asked;
    const bool answeredMeanwhile = !done;
    slow.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(knx::ChannelResponse::Decode(answer->bytes)->status, knx::StatusConnectionId);
    EXPECT_TRUE(answeredMeanwhile);
    EXPECT_LT(waited, std::chrono::milliseconds(400));
}
