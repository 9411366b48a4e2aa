// The simulator's KNXnet/IP server on real loopback sockets: what it shares with other programs on
// the machine and what it does not.
#include "simulator/KnxNetIpServer.h"

#include <gtest/gtest.h>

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
