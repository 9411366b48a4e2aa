// A client and a tunnelling server on one fake network in virtual time: datagrams are handed over at
// once, a filter loses chosen ones, and waiting advances the TestClock while the server keeps time.
#pragma once

#include "knxnet/KnxNetIpConnection.h"
#include "knxnet/KnxNetIpTunnelling.h"
#include "knxnet/TunnellingServer.h"
#include "platform/Clock.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace fakenet {

using namespace knx;

struct Network;

// A port is an endpoint on the fake network. Send hands the datagram straight to Network::Deliver.
// Receive takes from inbox, letting virtual time pass while it waits.
class Port final : public IDatagramTransport
{
public:
    Port(Network& network, Endpoint self) : m_network(network), m_self(self) {}
    bool Send(const Endpoint& to, ByteView datagram) override;
    std::optional<Datagram> Receive(std::uint32_t waitMs) override;
    std::uint64_t NowMs() override;
    Endpoint LocalEndpoint() override { return m_self; }
    // Network::Deliver and the tests push into inbox directly. This is how replies, or forged
    // datagrams, reach a port.
    std::deque<Datagram> inbox;

private:
    Network& m_network;
    Endpoint m_self;
};

// What one datagram was: its service and, for a tunnelling request, the cEMI frame in it.
struct Sent
{
    Endpoint from, to;
    Bytes bytes;
    std::uint64_t atMs = 0;
    // This relies on the logged bytes being a frame that DecodeFrame accepts.
    ServiceType Service() const { return DecodeFrame(bytes)->service; }
    std::optional<CemiLData> Cemi() const
    {
        auto request = TunnellingRequest::Decode(bytes);
        // The result is empty for any datagram that is not a tunnelling request, or whose cEMI
        // does not decode.
        return request ? CemiLData::Decode(request->cemi) : std::nullopt;
    }
};

struct Network
{
    // There is one virtual clock for every port and for the server. Only Advance moves it, through
    // Receive's steps, Rig::Idle or a test.
    TestClock clock;
    // Every datagram is logged, including the ones lose then drops. Counts and timings therefore
    // see repetitions that never arrived.
    std::vector<Sent> log;
    // True: the datagram is lost.
    std::function<bool(const Sent&)> lose;
    // While this is null, datagrams to serverPort are logged and then vanish.
    TunnellingServer* server = nullptr;
    std::shared_ptr<Port> client = std::make_shared<Port>(*this, Endpoint::Loopback(40000));
    std::shared_ptr<Port> second = std::make_shared<Port>(*this, Endpoint::Loopback(40001));
    // The stranger is the one port with a different host address, 127.0.0.2.
    std::shared_ptr<Port> stranger = std::make_shared<Port>(*this, Endpoint{{127, 0, 0, 2}, 40002});
    // The server is given this port by reference, so it is a member rather than shared.
    Port serverPort{*this, Endpoint::Loopback(3671)};

    void Deliver(Sent sent)
    {
        // The entry is stamped with the current virtual time. The 0 that Send passes in is
        // overwritten here.
        sent.atMs = clock.NowMs();
        log.push_back(sent);
        if (lose && lose(sent))
            return;
        // The server handles a datagram inside the sender's Send call. Any reply it sends is
        // therefore in the client's inbox before that Send returns.
        if (sent.to == serverPort.LocalEndpoint()) {
            if (server)
                server->Handle({sent.from, sent.bytes});
        } else if (sent.to == client->LocalEndpoint()) {
            client->inbox.push_back({sent.from, sent.bytes});
        } else if (sent.to == second->LocalEndpoint()) {
            second->inbox.push_back({sent.from, sent.bytes});
        } else if (sent.to == stranger->LocalEndpoint()) {
            // A datagram to an endpoint that is none of the four is logged and dropped.
            stranger->inbox.push_back({sent.from, sent.bytes});
        }
    }
    // Lost datagrams are counted too, since the count reads the log.
    std::size_t Count(ServiceType service, const Endpoint& from) const
    {
        std::size_t n = 0;
        for (const auto& s : log)
            n += s.Service() == service && s.from == from;
        return n;
    }
    // The TPDUs the client asked to send to the bus, in order.
    std::vector<Tpdu> ClientTpdus() const
    {
        std::vector<Tpdu> tpdus;
        for (const auto& s : log) {
            auto cemi = s.Cemi();
            // This keeps every L_Data.req in the log, from any sender and in log order, lost ones
            // included.
            if (cemi && cemi->code == CemiCode::LDataReq)
                tpdus.push_back(*Tpdu::Decode(cemi->tpdu));
        }
        return tpdus;
    }
};

inline bool Port::Send(const Endpoint& to, ByteView datagram)
{
    m_network.Deliver({m_self, to, Bytes(datagram.begin(), datagram.end()), 0});
    // Sending always reports success, even when the filter loses the datagram.
    return true;
}

inline std::optional<Datagram> Port::Receive(std::uint32_t waitMs)
{
    // Time passes in small steps so that the server's repetitions arrive when they are due.
    for (;;) {
        if (!inbox.empty()) {
            Datagram d = std::move(inbox.front());
            inbox.pop_front();
            return d;
        }
        // With no wait time, Receive only polls the inbox once and never moves the clock.
        if (waitMs == 0)
            return std::nullopt;
        // The wait goes in steps of at most 50 ms, ticking the server after each. For example, a
        // wait of 120 ms goes 50, 50, 20 and ends early if something arrives.
        std::uint32_t step = std::min<std::uint32_t>(waitMs, 50);
        m_network.clock.Advance(step);
        waitMs -= step;
        if (m_network.server)
            m_network.server->Tick();
    }
}

inline std::uint64_t Port::NowMs()
{
    return m_network.clock.NowMs();
}

// A device of a few properties; element sizes per property, writes stored unless read-only.
class Device final : public IBusDevice
{
public:
    struct Property
    {
        std::size_t elementSize;
        std::vector<Bytes> elements;
        bool writable = true;
    };
    std::map<std::pair<std::uint8_t, std::uint8_t>, Property> properties;
    bool absent = false;
    // Unanswered accesses are taken while blips remain, even when absent is false. With blips = 1,
    // the first access goes unanswered and the second is served.
    int blips = 0; // accesses that go unanswered once each, then the device answers again
    int reads = 0, writes = 0, connects = 0;
    std::uint32_t busMs = 0; // what each access takes on the bus
    // The bus time built up by the accesses since the server last collected it.
    std::uint32_t pendingMs = 0;

    // This hands over the accumulated delay and resets it to zero in one step.
    std::uint32_t TakeDelayMs() override { return std::exchange(pendingMs, 0); }
    bool Silent()
    {
        // Every read or write access adds busMs, whether it is answered or not.
        pendingMs += busMs;
        if (blips == 0)
            return absent;
        --blips;
        return true;
    }
    // Connecting and reading the descriptor skip Silent, so they use no blips and add no bus time.
    HRESULT Connect() override
    {
        ++connects;
        return absent ? ETS_E_DEVICE_NOT_FOUND : S_OK;
    }
    HRESULT ReadDescriptor(std::uint16_t* descriptor) override
    {
        if (absent)
            return ETS_E_DEVICE_NOT_FOUND;
        *descriptor = 0x0705;
        return S_OK;
    }
    HRESULT ReadProperty(std::uint8_t object, std::uint8_t id, std::uint16_t start, std::uint8_t count,
                         Bytes* data) override
    {
        if (Silent())
            return ETS_E_DEVICE_NOT_FOUND;
        ++reads;
        auto it = properties.find({object, id});
        if (it == properties.end())
            return ETS_E_DEVICE_DENIED;
        auto& elements = it->second.elements;
        // Start index 0 asks for the element count. The reply is two bytes, 0 and the count, so
        // the 64 elements of 0xD2 give 00 40.
        if (start == 0) {
            *data = {0, static_cast<std::uint8_t>(elements.size())};
            return S_OK;
        }
        // Elements are numbered from 1. With start 1 and count 1 on a single element, 1 + 1 - 1 =
        // 1 fits. Start 2 is refused.
        if (start + count - 1u > elements.size())
            return ETS_E_DEVICE_DENIED;
        // The elements are appended to whatever the caller's buffer already holds.
        for (int i = 0; i < count; ++i)
            Append(*data, elements[start - 1u + static_cast<std::size_t>(i)]);
        return S_OK;
    }
    HRESULT WriteProperty(std::uint8_t object, std::uint8_t id, std::uint16_t start, std::uint8_t count,
                          ByteView data, Bytes* current) override
    {
        if (Silent())
            return ETS_E_DEVICE_NOT_FOUND;
        ++writes;
        auto it = properties.find({object, id});
        // The data must fill exactly count elements. For 0xD1, with elements of 3 bytes, a count
        // of 1 needs 3 bytes.
        if (it == properties.end() || start == 0 || start + count - 1u > it->second.elements.size() ||
            data.size() != count * it->second.elementSize)
            return ETS_E_DEVICE_DENIED;
        Property& p = it->second;
        for (int i = 0; i < count; ++i) {
            auto& element = p.elements[start - 1u + static_cast<std::size_t>(i)];
            // A read-only property keeps its old element, yet the write still succeeds. The old
            // value is returned in current.
            if (p.writable)
                element.assign(data.begin() + i * static_cast<std::ptrdiff_t>(p.elementSize),
                               data.begin() + (i + 1) * static_cast<std::ptrdiff_t>(p.elementSize));
            Append(*current, element);
        }
        return S_OK;
    }
};

// A device, the server in front of it and the client's connection, all on one fake network.
struct Rig
{
    Network network;
    Device device;
    TunnellingServerOptions options;
    std::unique_ptr<TunnellingServer> server;
    ComPtr<KnxNetIpConnection> connection;

    // Properties and options are set before the server is built, because the server takes both at
    // construction. The connection is created but not opened, and each test opens it itself.
    explicit Rig(std::function<void(TunnellingServerOptions&)> configure = {})
    {
        device.properties[{0, 1}] = {2, {{0x00, 0x00}}};
        device.properties[{1, 1}] = {2, {{0xC3, 0x51}}};
        device.properties[{1, 0xD1}] = {3, {{0, 0, 0}}};
        // Element i of 0xD2 holds 12 34 i, so a read shows which elements came back.
        device.properties[{1, 0xD2}] = {3, std::vector<Bytes>(64, Bytes{0, 0, 0})};
        // This is the one read-only property in the rig.
        device.properties[{1, 0xD5}] = {10, {Bytes(10, 0)}, false};
        for (std::size_t i = 0; i < 64; ++i)
            device.properties[{1, 0xD2}].elements[i] = {0x12, 0x34, static_cast<std::uint8_t>(i)};
        if (configure)
            configure(options);
        server = std::make_unique<TunnellingServer>(network.serverPort, device, options);
        network.server = server.get();
        connection = Connect(network.client);
    }
    // Service is not run in the background here, so only Idle or the connection's own calls drive
    // it.
    ComPtr<KnxNetIpConnection> Connect(std::shared_ptr<Port> port)
    {
        KnxNetIpSettings settings;
        settings.server = network.serverPort.LocalEndpoint();
        settings.device = options.device;
        // This mirrors the background service. It fits Rig::Idle, which calls Service itself.
        settings.serviceInBackground = false;
        return MakeComObject<KnxNetIpConnection>(settings, port);
    }
    // Time passes with nobody asking; the client's service runs as its background thread would.
    void Idle(std::uint64_t ms)
    {
        // Time goes in 100 ms steps, so a span that is not a multiple of 100 rounds up. For
        // example, 150 ms runs two steps and advances 200 ms.
        for (std::uint64_t passed = 0; passed < ms; passed += 100) {
            network.clock.Advance(100);
            connection->Service();
            server->Tick();
        }
    }
    // The buffer's current size is passed as the room for the answer, so the caller sizes out
    // before calling.
    HRESULT Read(std::uint8_t object, std::uint8_t id, std::uint16_t start, std::uint16_t count, Bytes& out)
    {
        return connection->ReadProperty(object, id, 0, start, count, static_cast<std::uint32_t>(out.size()),
                                        out.data());
    }
    HRESULT Write(std::uint8_t object, std::uint8_t id, std::uint16_t start, std::uint16_t count,
                  const Bytes& data, bool verify)
    {
        // The bool is passed to the connection as 1 or 0.
        return connection->WriteProperty(object, id, 0, start, count, static_cast<std::uint32_t>(data.size()),
                                         data.data(), verify ? 1 : 0);
    }
};

} // namespace fakenet
