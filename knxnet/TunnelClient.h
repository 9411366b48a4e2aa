// The client end of a KNXnet/IP tunnel: connects, sends cEMI frames with sequence numbers and
// repetition, waits for each L_Data.con before the next L_Data.req, acknowledges what the server
// sends, keeps the connection alive with heartbeats and notices when it breaks. Nothing here waits
// for the heartbeat: its request and its answer are handled as they come, by whoever reads.
#pragma once

#include "knxnet/Cemi.h"
#include "knxnet/DatagramTransport.h"

#include <deque>
#include <string>

namespace knx {

struct TunnelTiming
{
    std::uint32_t connectResponseMs = 10'000;
    std::uint32_t tunnellingAckMs = 1'000; // one repetition after this
    // How long an L_Data.req may wait for its L_Data.con before the next one goes anyway.
    std::uint32_t confirmMs = 3'000;
    std::uint32_t heartbeatMs = 60'000;
    std::uint32_t stateResponseMs = 10'000;
    int heartbeatAttempts = 3;
    std::uint32_t disconnectResponseMs = 1'000;
};

class TunnelClient
{
public:
    TunnelClient(IDatagramTransport& network, Endpoint server, TunnelTiming timing = {});
    ~TunnelClient();
    TunnelClient(const TunnelClient&) = delete;
    TunnelClient& operator=(const TunnelClient&) = delete;

    // Opens the tunnel; false with LastError() when the server does not answer or refuses
    // (LastStatus() then holds its status, StatusNoMoreConnections when no channel is free), at
    // once when the network reports it unreachable.
    bool Connect();
    // Ends the tunnel with DISCONNECT; does nothing when it is not open.
    void Disconnect();
    bool IsConnected() const { return m_connected; }
    IndividualAddress Address() const { return m_address; }
    std::uint8_t Channel() const { return m_channel; }
    std::uint8_t LastStatus() const { return m_lastStatus; }
    const std::string& LastError() const { return m_lastError; }

    // Sends one frame; true once the server acknowledged it. A frame acknowledged by neither the
    // first sending nor the repetition one second later breaks the tunnel. An L_Data.req first waits
    // for the confirmation of the one before it.
    bool Send(const CemiLData& frame);
    // The next frame the server sent (L_Data.con or .ind), waiting up to waitMs; nothing when
    // none came in that time or the tunnel broke.
    std::optional<CemiLData> Receive(std::uint32_t waitMs);
    // Handles what has arrived and the heartbeat's timers, without waiting: a due CONNECTIONSTATE
    // request goes out, an unanswered or refused one is repeated, the third failure ends the tunnel.
    void Service();
    std::uint64_t NowMs() { return m_network.NowMs(); }

private:
    enum class Wait
    {
        Ack,
        Confirm,
        Disconnect
    };
    // Reads datagrams until the awaited answer came or waitMs passed; true when it came. The
    // heartbeat's timers run meanwhile.
    bool Pump(std::uint32_t waitMs, Wait wait);
    void Handle(const Datagram& datagram);
    // The heartbeat's timers; the milliseconds until the next of them is due.
    std::uint32_t Heartbeat();
    void HeartbeatFailed(const std::string& why);
    void SendStateRequest();
    void Break(const std::string& reason, bool tellServer);

    IDatagramTransport& m_network;
    Endpoint m_server;
    Endpoint m_data;
    TunnelTiming m_timing;
    bool m_connected = false;
    std::uint8_t m_channel = 0;
    IndividualAddress m_address;
    std::uint8_t m_sendSequence = 0;
    std::uint8_t m_receiveSequence = 0;
    std::uint8_t m_lastStatus = 0;
    std::string m_lastError;
    std::deque<CemiLData> m_received;

    // The heartbeat: when the connection was last confirmed, and the request in flight.
    std::uint64_t m_lastHeartbeatMs = 0;
    bool m_stateAwaited = false;
    bool m_stateRefused = false; // answered with an error status
    std::uint64_t m_stateSentMs = 0;
    int m_stateFailures = 0;

    // The L_Data.req whose L_Data.con has not come yet.
    std::optional<CemiLData> m_unconfirmed;
    std::uint64_t m_unconfirmedMs = 0;

    // Answers seen by Handle for the pump that waits for them.
    std::optional<std::uint8_t> m_ackStatus;
    bool m_disconnectAnswered = false;
};

} // namespace knx
