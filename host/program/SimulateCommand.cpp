// "veltrona simulate": the demo gateway on the network behind a KNXnet/IP tunnelling server, for the
// configurator in another process (or knxd) to reach over the real transport.
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/program/CommandSessions.h"
#include "host/program/SimulatedGateway.h"
#include "host/program/VeltronaCommands.h"
#include "simulator/KnxNetIpServer.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

// Only a whole decimal text within [low, high] is accepted: "12x", an empty text, or "-1" with low
// 0 all give nothing. from_chars takes no leading '+' or blanks.
std::optional<long> Number(const std::string& text, long low, long high)
{
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// The upper bound for --tunnels. With the interface at device 250, the first five tunnels take 251
// to 255 and any further ones count down from 249.
constexpr long kMaxTunnels = 8;
constexpr int kInterfaceDevice = 250;

// The interface and its tunnels on the gateway's line: the interface at .250, the tunnels above it
// (.251 to .255), then below it.
knx::IndividualAddress OnLine(knx::IndividualAddress line, int device)
{
    // Keeps the area (top four bits) and the line (next four bits) of the given address and puts
    // device in the low byte: 1.1.1 with 250 gives 1.1.250.
    return knx::IndividualAddress::Of(line.raw >> 12, line.raw >> 8 & 0x0F, device);
}

std::vector<knx::IndividualAddress> TunnelAddresses(knx::IndividualAddress device, long count)
{
    std::vector<knx::IndividualAddress> addresses;
    for (int d = kInterfaceDevice + 1; d <= 255 && static_cast<long>(addresses.size()) < count; ++d)
        addresses.push_back(OnLine(device, d));
    // This loop has no lower bound of its own. Every caller here passes a count checked against 1
    // to kMaxTunnels, so it stops after at most three steps down.
    for (int d = kInterfaceDevice - 1; static_cast<long>(addresses.size()) < count; --d)
        addresses.push_back(OnLine(device, d));
    return addresses;
}

// Why the gateway cannot have this address next to the interface; empty when it can.
std::string AddressConflict(knx::IndividualAddress device, const std::vector<knx::IndividualAddress>& tunnels)
{
    // A device byte of 0 (x.y.0) is the address of the line's coupler.
    if ((device.raw & 0xFF) == 0)
        return device.ToString() + " is a line coupler's address, not a device's";
    if (device == OnLine(device, kInterfaceDevice))
        return device.ToString() + " is the KNXnet/IP interface's own address";
    // This catches a gateway placed on one of its own tunnel addresses, such as 1.1.251 with any
    // tunnel count.
    if (std::find(tunnels.begin(), tunnels.end(), device) != tunnels.end())
        return device.ToString() + " is the address of one of the interface's tunnels";
    return {};
}

} // namespace

int CommandSimulate(CommandContext& context, const CommandArguments& arguments)
{
    // The defaults: the standard KNXnet/IP port on the loopback address, four tunnels, and no time
    // limit (forMs 0 means waiting for a signal).
    std::uint16_t port = knx::kKnxNetIpPort;
    knx::Endpoint bind = knx::Endpoint::Loopback(0);
    std::optional<knx::IndividualAddress> address;
    const std::string faults = arguments.Value("--faults").value_or("");
    const std::string project = arguments.Value("--project").value_or("");
    long forMs = 0;
    long tunnels = 4;
    auto usage = [&context](const std::string& text) {
        return UsageError(context, "simulate", text);
    };
    if (auto value = arguments.Value("--port")) {
        auto n = Number(*value, 0, 65535);
        if (!n)
            return usage("--port takes a number 0 to 65535, not '" + *value + "'");
        port = static_cast<std::uint16_t>(*n);
    }
    if (auto value = arguments.Value("--bind")) {
        // Endpoint::Parse wants HOST:PORT, so a port is appended only to make the text parse, and
        // only the IP is kept. The port comes from --port at the end of parsing.
        auto e = knx::Endpoint::Parse(*value + ":1");
        if (!e)
            return usage("--bind takes an IPv4 address, not '" + *value + "'");
        bind.ip = e->ip;
    }
    if (auto value = arguments.Value("--address")) {
        address = knx::IndividualAddress::Parse(*value);
        if (!address)
            return usage("--address takes an individual address such as 1.1.1, not '" + *value + "'");
    }
    if (auto value = arguments.Value("--for")) {
        // The upper limit is one day in milliseconds.
        auto n = Number(*value, 1, 86'400'000);
        if (!n)
            return usage("--for takes milliseconds, not '" + *value + "'");
        forMs = *n;
    }
    if (auto value = arguments.Value("--tunnels")) {
        auto n = Number(*value, 1, kMaxTunnels);
        if (!n)
            return usage("--tunnels takes a number 1 to " + std::to_string(kMaxTunnels) + ", not '" + *value +
                         "'");
        tunnels = *n;
    }
    bind.port = port;
    // An --address that is given is checked before the catalogue is loaded, so a usage error costs
    // nothing. An address taken from --project is checked further down, once it is known.
    if (address) {
        if (const std::string conflict = AddressConflict(*address, TunnelAddresses(*address, tunnels));
            !conflict.empty())
            return usage("--address " + conflict);
    }

    auto catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    std::string error;
    auto gateway = std::make_shared<CSimulatedGatewayProvider>(
        DefaultClock(), *catalogue, faults, &error,
        arguments.Has("--instant") ? SimulatorTiming::Instant() : SimulatorTiming{});
    // The provider reports faults it does not know through error, so any text there ends the
    // command.
    if (!error.empty())
        return context.Fail("simulate: --faults: " + error);
    if (!project.empty()) {
        // The gateway holds the project's identity, as after a download, and answers at its address.
        auto model = CatalogueModel::Build(catalogue, &error);
        if (!model)
            return context.Fail(error);
        int status = kExitFailure;
        auto session = OpenForReading(context, project, model, arguments, "simulate", &status);
        if (!session)
            return status;
        // Identity and commissioning are read from the project's gateway device, so a configurator
        // that connects finds the project id and gear that the project holds.
        gateway->DownloadProjectIdentity(session->Device().Get());
        gateway->RestoreCommissioning(session->Device().Get());
        std::string text;
        // --address takes precedence. The project's address is used only when none was given, the
        // device reports one, and it parses.
        if (!address && SUCCEEDED(session->Device()->get_IndividualAddress(&text)))
            address = knx::IndividualAddress::Parse(text);
    }

    // With neither, the server's default tunnelling device address is used.
    const knx::IndividualAddress device = address.value_or(KnxNetIpServer::Options{}.tunnelling.device);
    const auto tunnelAddresses = TunnelAddresses(device, tunnels);
    if (const std::string conflict = AddressConflict(device, tunnelAddresses); !conflict.empty())
        return context.Fail("simulate: the gateway's address: " + conflict);
    // An address outside 127.x.x.x can be reached from other hosts, so a warning is printed. The
    // all-zero address means every interface; for any other address the ":port" after the last
    // colon is cut off.
    if (bind.ip[0] != 127) {
        const std::string where = bind.ToString();
        context.Err() << "veltrona: simulate: warning: serving on "
                      << (bind.ip == std::array<std::uint8_t, 4>{} ? "every network interface"
                                                                   : where.substr(0, where.rfind(':')))
                      << ": anyone on that network can take a tunnel and change the gateway\n";
    }

    // Signals are taken by this thread alone: block them before the server's thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads created later inherit this mask, so the server's thread cannot take SIGINT or
    // SIGTERM, and sigwait in this thread receives them instead.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    KnxNetIpServer::Options options;
    options.bind = bind;
    options.tunnelling.device = device;
    options.tunnelling.interfaceAddress = OnLine(device, kInterfaceDevice);
    options.tunnelling.tunnelAddresses = tunnelAddresses;
    KnxNetIpServer server(gateway->SharedGateway(), options);
    if (!server.Start(&error)) {
        // When start fails, the signals are unblocked again before returning.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return context.Fail("simulate: " + error);
    }
    context.Out() << "gateway " << server.DeviceAddress().ToString() << " simulated with "
                  << gateway->Gateway().GearSnapshot().size() << " DALI devices, KNXnet/IP tunnelling on "
                  << server.Endpoint().ToString() << " (" << tunnels
                  << (tunnels == 1 ? " tunnel)" : " tunnels)") << std::endl;
    if (!server.DiscoveryProblem().empty())
        context.Err() << "veltrona: simulate: searches for interfaces go unanswered: "
                      << server.DiscoveryProblem() << "\n";
    context.Out() << "stop with Ctrl+C" << std::endl;
    if (forMs > 0) {
        // For example, 2500 ms gives 2 s and 500,000,000 ns. sigtimedwait returns either on a
        // signal or when the time runs out, and both cases go on to stop the server.
        timespec wait{forMs / 1000, (forMs % 1000) * 1'000'000};
        sigtimedwait(&stopSignals, nullptr, &wait);
    } else {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    server.Stop();
    // The mask is restored only once the server has been stopped.
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    context.Out() << "stopped" << std::endl;
    return kExitOk;
}
