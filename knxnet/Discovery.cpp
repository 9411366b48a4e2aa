/*
 * Sends one KNXnet/IP search and collects the answers that arrive before a deadline or until the
 * listener's stop returns true. Take decodes each datagram as a search response, drops anything
 * that is not one and any interface already listed by control endpoint, then tells the listener.
 * The first DiscoverInterfaces searches through a transport it is given. The second opens one UDP
 * socket per IPv4 network interface that is up, searches through each, and then polls all of them
 * in turn until the shared deadline.
 */
#include "knxnet/Discovery.h"

#include "knxnet/KnxNetIpDiscovery.h"
#include "knxnet/UdpTransport.h"

#include <algorithm>
#include <memory>

namespace knx {
namespace {
// How long each socket is listened to in turn while several search at once.
constexpr std::uint32_t kSliceMs = 10;

// Takes an answer: false for anything else, and for an interface already found.
bool Take(const Datagram& datagram, std::vector<DiscoveredInterface>& found,
          const DiscoveryListener& listener)
{
    auto response = SearchResponse::Decode(datagram.bytes);
    if (!response)
        return false;
    DiscoveredInterface i;
    // An interface that names no address of its own is reached where it answered from.
    i.control = response->control.IsAny() || response->control.port == 0 ? datagram.from : response->control;
    i.address = response->address;
    i.name = response->name;
    i.tunnelling = response->SupportsTunnelling();
    // Duplicates are judged by control endpoint alone, so a second answer from the same endpoint
    // is dropped even if its name or address differs.
    if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.control == i.control; }))
        return false;
    found.push_back(i);
    if (listener.found)
        listener.found(i);
    return true;
}
} // namespace

std::string DiscoveredInterface::Describe() const
{
    return (name.empty() ? std::string("KNXnet/IP interface") : name) + " (" + address.ToString() + ") at " +
           control.ToString() + (tunnelling ? "" : ", no tunnelling");
}

std::vector<DiscoveredInterface> DiscoverInterfaces(IDatagramTransport& network, std::uint32_t waitMs,
                                                    const Endpoint& target, const DiscoveryListener& listener)
{
    std::vector<DiscoveredInterface> found;
    // A search that cannot be sent gives an empty list, with no way for the caller to tell it from
    // a search nobody answered.
    if (!network.Send(target, SearchRequest{network.LocalEndpoint()}.Encode()))
        return found;
    const std::uint64_t deadline = network.NowMs() + waitMs;
    for (;;) {
        const std::uint64_t now = network.NowMs();
        if (now >= deadline || (listener.stop && listener.stop()))
            break;
        // Each wait is capped at 100 ms so stop is checked at least that often; with 250 ms left
        // the wait is 100 ms, with 40 ms left it is 40 ms.
        auto datagram =
            network.Receive(static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, 100)));
        if (datagram)
            Take(*datagram, found, listener);
    }
    return found;
}

std::vector<DiscoveredInterface> DiscoverInterfaces(std::uint32_t waitMs, std::string* error,
                                                    const DiscoveryListener& listener)
{
    std::vector<std::unique_ptr<UdpTransport>> sockets;
    // Holds the last reason a socket could not be used, so the error reported is the latest
    // failure, or this text when no interface is up.
    std::string why = "no IPv4 network interface is up";
    for (const IpAddress& at : UdpTransport::UpInterfaces()) {
        auto socket = std::make_unique<UdpTransport>();
        if (!socket->Open(Endpoint{at, 0}, &why))
            continue;
        socket->SendGroupVia(at);
        // Each search names its own socket, so that every answer comes back the way it went.
        if (!socket->Send(kDiscoveryGroup, SearchRequest{socket->BoundEndpoint()}.Encode())) {
            why = "cannot search through " + socket->BoundEndpoint().ToString();
            // The socket is discarded here, so its unique_ptr closes it at the end of this
            // iteration.
            continue;
        }
        sockets.push_back(std::move(socket));
    }
    std::vector<DiscoveredInterface> found;
    if (sockets.empty()) {
        if (error)
            *error = why;
        return found;
    }
    // The deadline and every later time are read from the first socket's clock.
    const std::uint64_t deadline = sockets.front()->NowMs() + waitMs;
    while (sockets.front()->NowMs() < deadline && !(listener.stop && listener.stop())) {
        for (auto& socket : sockets) {
            // A zero wait drains what is already queued on each socket without blocking.
            while (auto datagram = socket->Receive(0))
                Take(*datagram, found, listener);
        }
        // Only the first socket is waited on; an answer on any other socket is picked up on the
        // next round, at most about kSliceMs later.
        if (auto datagram = sockets.front()->Receive(kSliceMs))
            Take(*datagram, found, listener);
    }
    return found;
}

} // namespace knx
