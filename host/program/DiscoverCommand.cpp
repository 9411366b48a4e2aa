// "veltrona discover": the KNXnet/IP interfaces that answer a search on the local networks.
#include "host/program/VeltronaCommands.h"
#include "knxnet/Discovery.h"

#include <charconv>

int CommandDiscover(CommandContext& context, const CommandArguments& arguments)
{
    long waitMs = 3000;
    if (auto value = arguments.Value("--wait")) {
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), waitMs);
        if (value->empty() || ec != std::errc{} || end != value->data() + value->size() || waitMs < 100 ||
            waitMs > 60'000)
            return UsageError(context, "discover",
                              "--wait takes 100 to 60000 milliseconds, not '" + *value + "'");
    }
    std::string error;
    // Each interface as its answer comes, from every network interface of the machine.
    knx::DiscoveryListener listener;
    listener.found = [&context](const knx::DiscoveredInterface& i) {
        context.Out() << i.Describe() << std::endl;
    };
    const auto found = knx::DiscoverInterfaces(static_cast<std::uint32_t>(waitMs), &error, listener);
    if (found.empty() && !error.empty())
        return context.Fail("discover: " + error);
    if (found.empty())
        return context.Fail("no KNXnet/IP interface answered within " + std::to_string(waitMs) + " ms");
    return kExitOk;
}
