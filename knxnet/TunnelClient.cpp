/*
 * Runs the client end of a tunnel over an IDatagramTransport. Connect learns the channel and the
 * data endpoint. Send numbers each frame, sends it to the data endpoint and pumps datagrams until
 * the matching acknowledgement comes; Receive pumps until a frame is queued. Every datagram goes
 * through Handle, which acknowledges and queues incoming frames and records acknowledgements,
 * state answers and disconnect answers in members that Pump polls. The heartbeat timers are
 * checked by Heartbeat on each pass of Pump, Receive and Service, so they run only while the
 * caller keeps calling one of these.
 */
#include "knxnet/TunnelClient.h"

#include "knxnet/KnxNetIpConnect.h"
#include "knxnet/KnxNetIpTunnelling.h"

#include <algorithm>
#include <limits>

namespace knx {
namespace {
// Frames kept for the reader at most; bus traffic beyond that while nobody reads is dropped.
constexpr std::size_t kMaxQueued = 256;
// Heartbeat's answer when no timer runs; as the larger side of the min taken with the caller's
// wait, it leaves that wait unchanged.
constexpr std::uint32_t kNoTimer = std::numeric_limits<std::uint32_t>::max();

// The confirmation carries the frame it confirms; the control field's confirm bit may differ.
bool Confirms(const CemiLData& confirmation, const CemiLData& request)
{
    // Source and control fields are not compared, so a request sent with source 0 still matches
    // the confirmation in which the server filled in the address.
    return confirmation.code == CemiCode::LDataCon && confirmation.destination == request.destination &&
           confirmation.GroupDestination() == request.GroupDestination() && confirmation.tpdu == request.tpdu;
}
} // namespace

// The data endpoint starts as the server's and is replaced by the one the CONNECT_RESPONSE names.
TunnelClient::TunnelClient(IDatagramTransport& network, Endpoint server, TunnelTiming timing)
    : m_network(network), m_server(server), m_data(server), m_timing(timing)
{}

TunnelClient::~TunnelClient()
{
    Disconnect();
}

bool TunnelClient::Connect()
{
    // A tunnel still open is closed first, so the interface frees its channel before a new one is
    // asked for.
    Disconnect();
    m_lastError.clear();
    m_lastStatus = StatusNoError;
    const Endpoint local = m_network.LocalEndpoint();
    // The local endpoint is given as both the control and the data endpoint.
    Bytes request = ConnectRequest{local, local}.Encode();
    if (!m_network.Send(m_server, request)) {
        m_lastError = "cannot send to the interface";
        return false;
    }
    const std::uint64_t deadline = m_network.NowMs() + m_timing.connectResponseMs;
    for (;;) {
        const std::uint64_t now = m_network.NowMs();
        if (now >= deadline)
            break;
        // Each receive waits only for the time left, so the deadline holds however many unrelated
        // datagrams arrive.
        auto datagram = m_network.Receive(static_cast<std::uint32_t>(deadline - now));
        if (!datagram)
            continue;
        // The network tells at once that nobody takes the request: no use waiting for an answer.
        if (!datagram->unreachable.empty() && datagram->from == m_server) {
            m_lastError = "the interface cannot be reached: " + datagram->unreachable;
            return false;
        }
        // Datagrams that are not a CONNECT_RESPONSE are skipped and the wait goes on.
        auto response = ConnectResponse::Decode(datagram->bytes);
        if (!response)
            continue;
        m_lastStatus = response->status;
        if (response->status != StatusNoError) {
            m_lastError =
                std::string("the interface refused the connection: ") + StatusText(response->status);
            return false;
        }
        m_channel = response->channel;
        m_address = response->tunnelAddress;
        // An interface behind address translation gives 0.0.0.0:0: its data endpoint is the sender.
        m_data = response->data.IsAny() ? datagram->from : response->data;
        // A new channel starts both sequence counters at 0 and drops frames and an unconfirmed
        // request left from the last tunnel. The first heartbeat falls due heartbeatMs from now.
        m_sendSequence = m_receiveSequence = 0;
        m_received.clear();
        m_unconfirmed.reset();
        m_connected = true;
        m_lastHeartbeatMs = m_network.NowMs();
        m_stateAwaited = false;
        m_stateFailures = 0;
        return true;
    }
    m_lastError = "no answer from the interface";
    return false;
}

void TunnelClient::Disconnect()
{
    if (!m_connected)
        return;
    // Cleared before pumping: Heartbeat then runs no timers and Handle takes no more tunnelled
    // frames. The Disconnect wait in Pump keeps reading until the answer comes or
    // disconnectResponseMs passes.
    m_connected = false;
    m_network.Send(
        m_server,
        ChannelRequest{ServiceType::DisconnectRequest, m_channel, m_network.LocalEndpoint()}.Encode());
    m_disconnectAnswered = false;
    // The answer is awaited briefly so that the server's channel is free for the next connection.
    Pump(m_timing.disconnectResponseMs, Wait::Disconnect);
    // Frames queued before the disconnect are not handed to a later reader.
    m_received.clear();
}

// Unlike Disconnect, nothing is awaited here. tellServer is false when the interface itself ended
// the tunnel, and frames already queued stay readable through Receive.
void TunnelClient::Break(const std::string& reason, bool tellServer)
{
    if (!m_connected)
        return;
    m_lastError = reason;
    m_connected = false;
    m_unconfirmed.reset();
    if (tellServer)
        m_network.Send(
            m_server,
            ChannelRequest{ServiceType::DisconnectRequest, m_channel, m_network.LocalEndpoint()}.Encode());
}

bool TunnelClient::Send(const CemiLData& frame)
{
    // Datagrams already waiting are handled first, so acknowledgements, confirmations and a broken
    // tunnel are known before sending.
    Service();
    if (!m_connected)
        return false;
    const bool request = frame.code == CemiCode::LDataReq;
    if (request && m_unconfirmed) {
        // The wait counts from when the previous request was acknowledged: with confirmMs 3000 and
        // 1200 ms already passed, at most 1800 ms more.
        const std::uint64_t until = m_unconfirmedMs + m_timing.confirmMs;
        const std::uint64_t now = m_network.NowMs();
        if (until > now)
            Pump(static_cast<std::uint32_t>(until - now), Wait::Confirm);
        // A confirmation that did not come in time holds up nothing further.
        m_unconfirmed.reset();
        if (!m_connected)
            return false;
    }
    // Encoded once, so the repetition carries the same sequence number; a server that got the
    // first sending acknowledges the repetition without taking the frame twice.
    const Bytes datagram = TunnellingRequest{m_channel, m_sendSequence, frame.Encode()}.Encode();
    for (int attempt = 0; attempt < 2 && m_connected; ++attempt) {
        m_ackStatus.reset();
        // A send the network refuses uses up an attempt without waiting.
        if (!m_network.Send(m_data, datagram))
            continue;
        if (Pump(m_timing.tunnellingAckMs, Wait::Ack)) {
            // An error status ends this send without breaking the tunnel and without advancing the
            // sequence number.
            if (*m_ackStatus != StatusNoError) {
                m_lastError =
                    std::string("the interface did not take the frame: ") + StatusText(*m_ackStatus);
                return false;
            }
            // The 8-bit counter wraps from 255 to 0.
            m_sendSequence = static_cast<std::uint8_t>(m_sendSequence + 1);
            if (request) {
                m_unconfirmed = frame;
                m_unconfirmedMs = m_network.NowMs();
            }
            return true;
        }
    }
    // Reached after two unacknowledged sendings, or when the tunnel broke during the wait.
    Break("the interface did not acknowledge a frame", true);
    return false;
}

std::optional<CemiLData> TunnelClient::Receive(std::uint32_t waitMs)
{
    const std::uint64_t deadline = m_network.NowMs() + waitMs;
    while (m_received.empty() && m_connected) {
        const std::uint64_t now = m_network.NowMs();
        // Heartbeat may send a state request or break the tunnel. Its result bounds the receive,
        // so a timer that falls due during a long wait is still handled: with 30000 ms to wait and
        // a state request due in 5000, the first receive waits 5000.
        const std::uint32_t timer = Heartbeat();
        if (!m_connected)
            break;
        const std::uint64_t left = deadline > now ? deadline - now : 0;
        if (auto datagram =
                m_network.Receive(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, timer)))) {
            Handle(*datagram);
            continue;
        }
        // With waitMs 0 this makes one pass: datagrams already there are handled, and the loop
        // ends at the first empty receive.
        if (left == 0 || m_network.NowMs() >= deadline)
            break;
    }
    // Frames queued before the tunnel broke are still handed out.
    if (m_received.empty())
        return std::nullopt;
    CemiLData frame = std::move(m_received.front());
    m_received.pop_front();
    return frame;
}

void TunnelClient::Service()
{
    while (m_connected) {
        // Zero wait: only what has already arrived is handled.
        auto datagram = m_network.Receive(0);
        if (!datagram)
            break;
        Handle(*datagram);
    }
    Heartbeat();
}

void TunnelClient::SendStateRequest()
{
    // A new request clears the refusal of the one before it and starts its own answer timeout.
    m_stateAwaited = true;
    m_stateRefused = false;
    m_stateSentMs = m_network.NowMs();
    m_network.Send(
        m_server,
        ChannelRequest{ServiceType::ConnectionStateRequest, m_channel, m_network.LocalEndpoint()}.Encode());
}

void TunnelClient::HeartbeatFailed(const std::string& why)
{
    // Up to three requests, each answered in time or not at all; then the connection is given up.
    if (++m_stateFailures >= m_timing.heartbeatAttempts) {
        // Cleared so that no timer keeps counting this request once the tunnel is given up.
        m_stateAwaited = false;
        Break(why, true);
    }
}

std::uint32_t TunnelClient::Heartbeat()
{
    if (!m_connected)
        return kNoTimer;
    const std::uint64_t now = m_network.NowMs();
    // With heartbeatMs 60000, stateResponseMs 10000 and 3 attempts: the request goes at 60 s, each
    // unanswered one is counted and repeated at 70 s and 80 s, and the third count at 90 s ends
    // the tunnel.
    if (m_stateAwaited) {
        const std::uint64_t due = m_stateSentMs + m_timing.stateResponseMs;
        if (now < due)
            return static_cast<std::uint32_t>(due - now);
        // A refused request was counted when its answer came; the next one goes when this one's time is up.
        if (!m_stateRefused)
            HeartbeatFailed("the interface no longer answers");
        if (!m_connected)
            return kNoTimer;
        SendStateRequest();
        return m_timing.stateResponseMs;
    }
    const std::uint64_t due = m_lastHeartbeatMs + m_timing.heartbeatMs;
    if (now < due)
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(due - now, kNoTimer));
    // Each new round of requests gets its full number of attempts.
    m_stateFailures = 0;
    SendStateRequest();
    return m_timing.stateResponseMs;
}

bool TunnelClient::Pump(std::uint32_t waitMs, Wait wait)
{
    // Polled after each datagram; Handle is what sets each of these answers.
    auto arrived = [&] {
        switch (wait) {
        case Wait::Ack:
            return m_ackStatus.has_value();
        case Wait::Confirm:
            return !m_unconfirmed.has_value();
        case Wait::Disconnect:
            return m_disconnectAnswered;
        }
        return false;
    };
    const std::uint64_t deadline = m_network.NowMs() + waitMs;
    while (!arrived()) {
        // A broken tunnel ends every wait except the disconnect's, which runs after m_connected
        // was already cleared.
        if (wait != Wait::Disconnect && !m_connected)
            return false;
        const std::uint64_t now = m_network.NowMs();
        if (now >= deadline)
            return false;
        // Heartbeat may have broken the tunnel, so the connection is checked again before
        // receiving.
        const std::uint32_t timer = Heartbeat();
        if (wait != Wait::Disconnect && !m_connected)
            return false;
        auto datagram =
            m_network.Receive(static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, timer)));
        if (datagram)
            Handle(*datagram);
    }
    return true;
}

// The sender filter below compares IP addresses only, not ports.
void TunnelClient::Handle(const Datagram& datagram)
{
    // Only the interface speaks in this tunnel; another host cannot inject frames or end it.
    if (datagram.from.ip != m_server.ip && datagram.from.ip != m_data.ip)
        return;
    auto frame = DecodeFrame(datagram.bytes);
    if (!frame)
        return;
    switch (frame->service) {
    case ServiceType::TunnellingRequest: {
        auto request = TunnellingRequest::Decode(datagram.bytes);
        if (!request || !m_connected || request->channel != m_channel)
            return;
        // Sequence numbers are 8 bits, so with m_receiveSequence 0 the repeated one is 255.
        const bool expected = request->sequence == m_receiveSequence;
        // The previous frame again: our acknowledgement was lost; acknowledge, do not take it twice.
        const bool repeated = request->sequence == static_cast<std::uint8_t>(m_receiveSequence - 1);
        if (!expected && !repeated)
            return;
        // Both the expected frame and a repetition are acknowledged with the number they carry.
        m_network.Send(m_data, TunnellingAck{m_channel, request->sequence, StatusNoError}.Encode());
        if (!expected)
            return;
        m_receiveSequence = static_cast<std::uint8_t>(m_receiveSequence + 1);
        // A frame that does not decode as L_Data is acknowledged and counted but not queued.
        if (auto cemi = CemiLData::Decode(request->cemi)) {
            // A matching confirmation ends a Send waiting in Pump for it; the confirmation is also
            // queued for Receive.
            if (m_unconfirmed && Confirms(*cemi, *m_unconfirmed))
                m_unconfirmed.reset();
            if (m_received.size() >= kMaxQueued)
                m_received.pop_front();
            m_received.push_back(std::move(*cemi));
        }
        return;
    }
    case ServiceType::TunnellingAck: {
        auto ack = TunnellingAck::Decode(datagram.bytes);
        // Only the acknowledgement for the number in flight counts; late ones for earlier frames
        // are ignored.
        if (ack && m_connected && ack->channel == m_channel && ack->sequence == m_sendSequence)
            m_ackStatus = ack->status;
        return;
    }
    case ServiceType::ConnectionStateResponse: {
        auto response = ChannelResponse::Decode(datagram.bytes);
        // After a refusal, further answers to the same request are ignored, so that request is
        // counted only once.
        if (!response || response->channel != m_channel || !m_connected || !m_stateAwaited || m_stateRefused)
            return;
        if (response->status == StatusNoError) {
            m_stateAwaited = false;
            m_stateFailures = 0;
            m_lastHeartbeatMs = m_network.NowMs();
            return;
        }
        m_stateRefused = true;
        HeartbeatFailed(std::string("the interface reports the connection broken: ") +
                        StatusText(response->status));
        return;
    }
    case ServiceType::DisconnectRequest: {
        auto request = ChannelRequest::Decode(datagram.bytes);
        if (!request || request->channel != m_channel)
            return;
        // Answered to the control endpoint before the tunnel is dropped here; Break then sends no
        // DISCONNECT back.
        m_network.Send(m_server,
                       ChannelResponse{ServiceType::DisconnectResponse, m_channel, StatusNoError}.Encode());
        Break("the interface closed the connection", false);
        return;
    }
    case ServiceType::DisconnectResponse: {
        auto response = ChannelResponse::Decode(datagram.bytes);
        if (response && response->channel == m_channel)
            m_disconnectAnswered = true;
        return;
    }
    default:
        return;
    }
}

} // namespace knx
