// Fuzz target: every KNXnet/IP decoder on one datagram, the way a datagram from the network meets
// them. A frame a decoder takes encodes to bytes it takes again, and to the same bytes once more.
#include "knxnet/KnxNetIpConnect.h"
#include "knxnet/KnxNetIpDiscovery.h"
#include "knxnet/KnxNetIpTunnelling.h"

#include <cstdlib>

namespace {

template <class Frame> void RoundTrip(knx::ByteView datagram)
{
    auto frame = Frame::Decode(datagram);
    if (!frame)
        return;
    const knx::Bytes encoded = frame->Encode();
    auto again = Frame::Decode(encoded);
    if (!again || again->Encode() != encoded)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const knx::ByteView datagram(data, size);
    if (auto frame = knx::DecodeFrame(datagram)) {
        if (frame->body.size() + knx::kHeaderSize != size)
            std::abort();
    }
    RoundTrip<knx::SearchRequest>(datagram);
    RoundTrip<knx::SearchResponse>(datagram);
    RoundTrip<knx::DescriptionRequest>(datagram);
    RoundTrip<knx::DescriptionResponse>(datagram);
    RoundTrip<knx::ConnectRequest>(datagram);
    RoundTrip<knx::ConnectResponse>(datagram);
    RoundTrip<knx::ChannelRequest>(datagram);
    RoundTrip<knx::ChannelResponse>(datagram);
    RoundTrip<knx::TunnellingRequest>(datagram);
    RoundTrip<knx::TunnellingAck>(datagram);
    return 0;
}
