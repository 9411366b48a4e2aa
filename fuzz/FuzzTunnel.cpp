// Fuzz target: both ends of a tunnel fed datagrams from the network. The input is a run of
// datagrams, each after a length octet and an octet of time passing (in 50 ms steps); the server
// and a connected client take each one as if it came from the other end, run their timers, and
// answer into the void.
#include "knxnet/KnxNetIpConnect.h"
#include "knxnet/TunnelClient.h"
#include "knxnet/TunnellingServer.h"

#include <deque>

namespace {

using namespace knx;

const Endpoint kServer = Endpoint::Loopback(3671);
const Endpoint kClient = Endpoint::Loopback(40000);

class Network final : public IDatagramTransport
{
public:
    explicit Network(Endpoint self) : m_self(self) {}
    bool Send(const Endpoint&, ByteView) override { return true; }
    std::optional<Datagram> Receive(std::uint32_t waitMs) override
    {
        if (inbox.empty()) {
            nowMs += waitMs;
            return std::nullopt;
        }
        Datagram d = std::move(inbox.front());
        inbox.pop_front();
        return d;
    }
    std::uint64_t NowMs() override { return nowMs; }
    Endpoint LocalEndpoint() override { return m_self; }

    std::deque<Datagram> inbox;
    std::uint64_t nowMs = 1'000'000;

private:
    Endpoint m_self;
};

// Answers everything, refusing what it does not have, and falls silent now and then.
class Device final : public IBusDevice
{
public:
    HRESULT Connect() override { return Next(); }
    HRESULT ReadDescriptor(std::uint16_t* descriptor) override
    {
        *descriptor = 0x0705;
        return Next();
    }
    HRESULT ReadProperty(std::uint8_t, std::uint8_t propertyId, std::uint16_t, std::uint8_t count,
                         Bytes* data) override
    {
        data->assign(count, propertyId);
        return Next();
    }
    HRESULT WriteProperty(std::uint8_t, std::uint8_t, std::uint16_t, std::uint8_t, ByteView data,
                          Bytes* current) override
    {
        current->assign(data.begin(), data.end());
        return Next();
    }
    std::uint32_t TakeDelayMs() override { return m_calls % 3 * 40; }

private:
    HRESULT Next()
    {
        switch (++m_calls % 7) {
        case 3:
            return ETS_E_DEVICE_NOT_FOUND;
        case 5:
            return kAnswerLost;
        case 6:
            return ETS_E_DEVICE_DENIED;
        default:
            return S_OK;
        }
    }
    unsigned m_calls = 0;
};

// A connect response from the server, so that the client's tunnel opens before the input comes.
Bytes Accepted()
{
    ConnectResponse response;
    response.channel = 1;
    response.data = kServer;
    response.tunnelAddress = IndividualAddress::Of(1, 1, 251);
    return response.Encode();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Network serverSide(kServer), clientSide(kClient);
    Device device;
    TunnellingServerOptions options;
    options.tunnelAddresses = {IndividualAddress::Of(1, 1, 251), IndividualAddress::Of(1, 1, 252)};
    TunnellingServer server(serverSide, device, options);
    TunnelClient client(clientSide, kServer);
    clientSide.inbox.push_back({kServer, Accepted()});
    client.Connect();

    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = data[at];
        const std::uint64_t passMs = std::uint64_t{data[at + 1]} * 50;
        at += 2;
        const Bytes datagram(data + at, data + std::min(size, at + length));
        at += datagram.size();
        serverSide.nowMs += passMs;
        clientSide.nowMs += passMs;
        server.Handle({kClient, datagram});
        server.Tick();
        clientSide.inbox.push_back({kServer, datagram});
        client.Service();
        while (auto frame = client.Receive(0))
            frame->ConfirmFailed();
    }
    server.DisconnectAll();
    return 0;
}
