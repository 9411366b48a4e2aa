// The program's choice of gateway: the remembered choice per project, live connections through a
// KNXnet/IP interface to the device's address, and "veltrona simulate" reached over the network.
#include "access/tests/FakeHost.h"
#include "host/program/GatewayConnection.h"
#include "host/program/VeltronaCommands.h"
#include "host/program/tests/SpawnedProgram.h"
#include "knxnet/KnxNetIpConnection.h"
#include "simulator/KnxNetIpServer.h"
#include "testsupport/PrivateNetwork.h"
#include "testsupport/Scratch.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using testsupport::ScratchDir;

TEST(GatewayChoice, TextsParseAndWriteBack)
{
    struct Case
    {
        const char* text;
        std::optional<GatewayChoice> choice;
        const char* written;
    };
    const Case cases[] = {
        {"simulator", GatewayChoice::Simulator(), "simulator"},
        {"  simulator\n", GatewayChoice::Simulator(), "simulator"},
        {"knxnet-ip 192.168.1.10", GatewayChoice::Interface({{192, 168, 1, 10}, 3671}),
         "knxnet-ip 192.168.1.10:3671"},
        {"knxnet-ip 10.0.0.2:50000", GatewayChoice::Interface({{10, 0, 0, 2}, 50000}),
         "knxnet-ip 10.0.0.2:50000"},
        {"knxnet-ip", std::nullopt, ""},
        {"knxnet-ip 300.1.1.1", std::nullopt, ""},
        {"knxnet-ip 10.0.0.2 extra", std::nullopt, ""},
        {"usb", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = GatewayChoice::Parse(c.text);
        EXPECT_EQ(parsed, c.choice);
        // ToText is checked only for the texts that parse, so the empty written text of the
        // refused cases is never compared.
        if (parsed) {
            EXPECT_EQ(parsed->ToText(), c.written);
        }
    }
    // Describe is the text meant for people: it names the transport "KNXnet/IP" instead of the
    // file's keyword and always shows the port.
    EXPECT_EQ(GatewayChoice::Interface({{10, 0, 0, 2}, 3671}).Describe(), "KNXnet/IP 10.0.0.2:3671");
}

TEST(GatewayChoice, IsRememberedPerProject)
{
    ScratchDir dir;
    const std::string first = dir.File("first.veltrona"), second = dir.File("second.veltrona");
    std::string warning;
    // A project that has no saved choice loads as the simulator and leaves the warning empty.
    EXPECT_EQ(LoadGatewayChoice(first, &warning), GatewayChoice::Simulator());
    EXPECT_TRUE(warning.empty());

    const auto ip = GatewayChoice::Interface({{192, 168, 1, 10}, 3671});
    ASSERT_TRUE(SaveGatewayChoice(first, ip, nullptr));
    EXPECT_EQ(LoadGatewayChoice(first, &warning), ip);
    // The choice belongs to one project: the second project was never saved, so it still loads the
    // simulator.
    EXPECT_EQ(LoadGatewayChoice(second, &warning), GatewayChoice::Simulator());

    // A damaged file falls back to the simulator and says so.
    testsupport::WriteAll(GatewayChoicePath(second), "knxnet-ip nowhere\n");
    EXPECT_EQ(LoadGatewayChoice(second, &warning), GatewayChoice::Simulator());
    EXPECT_NE(warning.find("knxnet-ip nowhere"), std::string::npos);
    // Saving beside a project whose directory does not exist returns false.
    EXPECT_FALSE(SaveGatewayChoice(dir.File("missing/third.veltrona"), ip, &warning));

    // A gateway of several may be reached otherwise than the project's others; the project's choice
    // stays theirs, and one like it is no choice of its own.
    const auto other = GatewayChoice::Interface({{10, 0, 0, 2}, 3671});
    // 0x1102 is written as individual address 1.1.2, as the expected file text shows. A device's
    // own choice goes on a line of its own, after the project's line.
    ASSERT_TRUE(SaveGatewayChoice(first, 0x1102, other, nullptr));
    EXPECT_EQ(LoadGatewayChoice(first, 0x1102, &warning), other);
    // 1.1.1 has no line of its own, so it gets the project's choice, the same as a load that names
    // no address.
    EXPECT_EQ(LoadGatewayChoice(first, 0x1101, &warning), ip);
    EXPECT_EQ(LoadGatewayChoice(first, &warning), ip);
    EXPECT_EQ(testsupport::ReadAll(GatewayChoicePath(first)),
              "knxnet-ip 192.168.1.10:3671\n1.1.2 knxnet-ip 10.0.0.2:3671\n");
    // Saving a device's choice that equals the project's removes that device's line, which leaves
    // only the project's line.
    ASSERT_TRUE(SaveGatewayChoice(first, 0x1102, ip, nullptr));
    EXPECT_EQ(testsupport::ReadAll(GatewayChoicePath(first)), "knxnet-ip 192.168.1.10:3671\n");
    testsupport::WriteAll(GatewayChoicePath(second), "simulator\n1.1.2 usb\n");
    // The warning is cleared first, so the check below sees only what this load reports.
    warning.clear();
    // The project's line says simulator here, and the device line that does not parse still leaves
    // a simulator choice. The warning quotes the whole bad line, its address included.
    EXPECT_EQ(LoadGatewayChoice(second, 0x1102, &warning), GatewayChoice::Simulator());
    EXPECT_NE(warning.find("1.1.2 usb"), std::string::npos) << warning;
}

TEST(KnxNetIpGatewayProvider, ReachesTheDeviceAtItsIndividualAddress)
{
    TestClock clock;
    auto gateway = std::make_shared<GatewaySimulator>(clock);
    KnxNetIpServer::Options options;
    options.tunnelling.device = knx::IndividualAddress::Of(1, 1, 1); // the fake device's address
    KnxNetIpServer server(gateway, options);
    std::string error;
    // Start reports why it failed through error, and the assertion prints that text.
    ASSERT_TRUE(server.Start(&error)) << error;

    auto device = MakeComObject<fake::Device>();
    // The provider only knows the server's endpoint. GetConnection hands out a connection object,
    // and talking to the interface starts at Open.
    CKnxNetIpGatewayProvider provider(server.Endpoint());
    ComPtr<IEtsLifeDeviceConnection> connection;
    ASSERT_EQ(provider.GetConnection(device.Get(), connection), S_OK);
    ASSERT_EQ(connection->Open(), S_OK);
    ComPtr<IEtsDeviceInfo> info;
    ASSERT_EQ(connection->get_DeviceInfo(info.GetAddressOf()), S_OK);
    std::uint16_t mask = 0;
    info->get_MaskVersion(&mask);
    // The mask version read through the connection equals the simulator's own, so the value really
    // travelled over the tunnel.
    EXPECT_EQ(mask, gateway->Identity().maskVersion);
    EXPECT_EQ(connection->Close(), S_OK);

    // Another address on the same interface: nobody there, and it is said so.
    options.tunnelling.device = knx::IndividualAddress::Of(1, 1, 2);
    // This second server shares the same simulator but tunnels to 1.1.2, while the fake device is
    // reached at 1.1.1.
    KnxNetIpServer elsewhere(gateway, options);
    ASSERT_TRUE(elsewhere.Start(&error)) << error;
    CKnxNetIpGatewayProvider wrong(elsewhere.Endpoint());
    ASSERT_EQ(wrong.GetConnection(device.Get(), connection), S_OK);
    // GetConnection still succeeds here; the absent device shows only when Open fails with
    // ETS_E_DEVICE_NOT_FOUND.
    EXPECT_EQ(connection->Open(), ETS_E_DEVICE_NOT_FOUND);
    // A null device is refused at once with E_POINTER, before any connection is made.
    EXPECT_EQ(provider.GetConnection(nullptr, connection), E_POINTER);
}

TEST(SimulateCommand, ServesTheDemoGatewayUntilStopped)
{
    // Port 0 leaves the choice of port to the system, so the test reads the real endpoint from the
    // first line of output. --for bounds the run in case Stop is never reached.
    SpawnedProgram program(
        {"simulate", "--port", "0", "--address", "1.1.7", "--faults", "not-running", "--for", "60000"});
    const std::string first = program.Line();
    ASSERT_NE(first.find("gateway 1.1.7 simulated"), std::string::npos) << first << program.Rest();
    const auto at = first.find("tunnelling on ");
    ASSERT_NE(at, std::string::npos) << first;
    auto endpoint =
        knx::Endpoint::Parse(first.substr(at + 14, first.find_first_of(" \n", at + 14) - at - 14));
    ASSERT_TRUE(endpoint) << first;
    // Without --bind, the endpoint printed is on loopback.
    EXPECT_EQ(endpoint->ip, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));

    // Four tunnels are offered when --tunnels is not given.
    EXPECT_NE(first.find("(4 tunnels)"), std::string::npos) << first;

    knx::KnxNetIpSettings settings;
    settings.server = *endpoint;
    // The client must ask for the simulated gateway's own address, 1.1.7, as given by --address.
    settings.device = knx::IndividualAddress::Of(1, 1, 7);
    auto client = MakeComObject<knx::KnxNetIpConnection>(settings);
    ASSERT_EQ(client->Open(), S_OK) << client->LastError();
    // A client that went away without a word does not lock the others out.
    auto other = MakeComObject<knx::KnxNetIpConnection>(settings);
    // A second connection with the same settings opens while the first is still held.
    EXPECT_EQ(other->Open(), S_OK) << other->LastError();
    // The fault given on the command line shows: the application is not running.
    std::uint8_t runState = 0xFF;
    EXPECT_EQ(client->ReadProperty(1, 6, 0, 1, 1, 1, &runState), S_OK) << client->LastError();
    // runState starts at 0xFF so that an untouched value would show. 0 is the state that the
    // not-running fault from the command line gives.
    EXPECT_EQ(runState, 0);
    client->Close();

    // The program stopped from outside exits with 0, and its remaining output says it stopped.
    EXPECT_EQ(program.Stop(), 0);
    EXPECT_NE(program.Rest().find("stopped"), std::string::npos);
}

TEST(SimulateCommand, RefusesWrongUse)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Each case is a misuse caught while the arguments are read. The run returns kExitUsage and
    // prints a message prefixed "simulate: " that names the fault.
    const Case cases[] = {
        {{"simulate", "--port", "x"}, "--port takes"},
        {{"simulate", "--address", "1.1"}, "--address takes"},
        {{"simulate", "--bind", "localhost"}, "--bind takes"},
        {{"simulate", "--port"}, "--port needs a N"},
        {{"simulate", "--colour", "red"}, "unknown option"},
        {{"simulate", "--tunnels", "0"}, "--tunnels takes"},
        // Addresses the gateway cannot have beside its interface and tunnels.
        {{"simulate", "--address", "1.1.251"}, "one of the interface's tunnels"},
        {{"simulate", "--address", "2.3.254", "--tunnels", "4"}, "one of the interface's tunnels"},
        {{"simulate", "--address", "1.1.249", "--tunnels", "6"}, "one of the interface's tunnels"},
        {{"simulate", "--address", "1.1.250"}, "the KNXnet/IP interface's own address"},
        {{"simulate", "--address", "0.0.0"}, "line coupler's address"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        // The three nullptr fields stay empty, since each refusal is expected before any of them
        // is used.
        CommandEnvironment environment{out, err, nullptr, nullptr, nullptr};
        EXPECT_EQ(RunVeltrona(c.arguments, environment), kExitUsage) << c.arguments[1];
        EXPECT_NE(err.str().find("simulate: "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
}

// Serving beyond loopback lets anyone on that network take a tunnel: the program says so.
TEST(SimulateCommand, WarnsWhenServingBeyondLoopback)
{
    // Only the wildcard bind draws a warning; loopback runs without one. --for 1 lets each run end
    // on its own, so Rest returns the whole output.
    for (const char* bind : {"127.0.0.1", "0.0.0.0"}) {
        SpawnedProgram program({"simulate", "--port", "0", "--bind", bind, "--for", "1"});
        const std::string output = program.Rest();
        EXPECT_EQ(output.find("warning") != std::string::npos, std::string(bind) == "0.0.0.0") << output;
        EXPECT_NE(output.find("stopped"), std::string::npos) << output;
    }
}

// In a network of its own, "veltrona discover" finds "veltrona simulate" by its search on the
// discovery group, and names it with its address and its tunnelling.
TEST(DiscoverCommand, FindsASimulatorOnTheNetwork)
{
    VELTRONA_IN_PRIVATE_NETWORK();
    // The simulator must stay up through the whole discover run, so it gets a long --for.
    SpawnedProgram simulator({"simulate", "--port", "0", "--address", "1.1.7", "--for", "30000"});
    const std::string first = simulator.Line();
    const auto at = first.find("tunnelling on ");
    ASSERT_NE(at, std::string::npos) << first << simulator.Rest();
    // The endpoint is cut out at the same 14-character offset as in
    // ServesTheDemoGatewayUntilStopped.
    const std::string endpoint = first.substr(at + 14, first.find_first_of(" \n", at + 14) - at - 14);

    // discover searches for the given wait, lists what answered, and exits 0.
    SpawnedProgram discover({"discover", "--wait", "1000"});
    const std::string listed = discover.Rest();
    EXPECT_EQ(discover.Stop(), 0) << listed;
    // The listing names the simulator by 1.1.250, the KNXnet/IP interface's own address, not the
    // 1.1.7 given by --address. The tunnelling endpoint the simulator printed follows it.
    EXPECT_NE(listed.find("Veltrona gateway simulator (1.1.250) at " + endpoint), std::string::npos)
        << listed;
    // A gateway listed as "no tunnelling" would offer no tunnel; the simulator must offer one.
    EXPECT_EQ(listed.find("no tunnelling"), std::string::npos) << listed;
}

TEST(DiscoverCommand, RefusesWrongUse)
{
    // Four misuses are refused: --wait without a value, a --wait of 5, an unknown option and an
    // extra word. Each gets the "veltrona: discover: " prefix and the usage line.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"discover", "--wait"},
                                                      {"discover", "--wait", "5"},
                                                      {"discover", "--all"},
                                                      {"discover", "--wait", "1000", "more"}}) {
        std::ostringstream out, err;
        CommandEnvironment environment{out, err, nullptr, nullptr, nullptr};
        EXPECT_EQ(RunVeltrona(arguments, environment), kExitUsage) << arguments.back();
        EXPECT_NE(err.str().find("veltrona: discover: "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("Usage: veltrona discover [--wait MS]"), std::string::npos) << err.str();
    }
}
