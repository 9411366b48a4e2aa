/*
 * Serves tunnels from KNXnet/IP clients onto one bus device. It answers searches and description
 * requests, hands out channels that are each bound to one configured tunnel address, and carries
 * cEMI frames in both directions. Handle dispatches each datagram by service. Frames sent to the
 * device's individual address go through DeviceFrame, which keeps one transport-layer connection
 * in m_link and runs reads and writes on IBusDevice through Execute. Answers become L_Data.ind
 * frames that Indicate and Queue put in a per-channel outbox, sent one at a time; Tick must be
 * called regularly for timeouts, repetitions and held-back frames.
 */
#include "knxnet/TunnellingServer.h"

#include "knxnet/KnxNetIpConnect.h"
#include "knxnet/KnxNetIpDiscovery.h"
#include "knxnet/KnxNetIpTunnelling.h"

#include <algorithm>

namespace knx {
namespace {
// Descriptor type answered for a type the device does not have.
constexpr std::uint8_t kUnsupportedDescriptor = 0x3F;
} // namespace

TunnellingServer::TunnellingServer(IDatagramTransport& network, IBusDevice& device,
                                   TunnellingServerOptions options)
    : m_network(network), m_device(device), m_options(std::move(options))
{}

bool TunnellingServer::FromClient(const Channel& channel, const Datagram& datagram)
{
    // A channel is the client's alone: another host can neither use nor end it.
    return datagram.from.ip == channel.data.ip || datagram.from.ip == channel.control.ip;
}

Endpoint TunnellingServer::Reply(const Endpoint& given, const Datagram& datagram) const
{
    // 0.0.0.0:0 (a client behind address translation): answer where the request came from.
    return given.IsAny() || given.port == 0 ? datagram.from : given;
}

void TunnellingServer::Handle(const Datagram& datagram)
{
    auto frame = DecodeFrame(datagram.bytes);
    if (!frame)
        return;
    switch (frame->service) {
    case ServiceType::SearchRequest:
    case ServiceType::SearchRequestExt:
        OnSearch(datagram);
        break;
    case ServiceType::DescriptionRequest:
        OnDescription(datagram);
        break;
    case ServiceType::ConnectRequest:
        OnConnect(datagram);
        break;
    case ServiceType::ConnectionStateRequest:
    case ServiceType::DisconnectRequest:
        OnChannelRequest(datagram);
        break;
    case ServiceType::TunnellingRequest:
        OnTunnelling(datagram);
        break;
    case ServiceType::TunnellingAck:
        OnAck(datagram);
        break;
    // Other services, responses among them, are ignored.
    default:
        break;
    }
}

DeviceDescription TunnellingServer::Description() const
{
    // Only the interface address and the name come from the options; medium, status, MAC and the
    // family list keep DeviceDescription's defaults.
    DeviceDescription d;
    d.address = m_options.interfaceAddress;
    d.name = m_options.name;
    return d;
}

// An extended search names which interfaces are to answer; one that cannot tell (a mandatory
// parameter it does not know) keeps quiet.
bool TunnellingServer::Selected(const SearchRequest& request) const
{
    const DeviceDescription self = Description();
    for (const auto& p : request.parameters) {
        switch (p.Kind()) {
        case SearchParameter::kProgrammingMode:
            if (!self.InProgrammingMode())
                return false;
            break;
        case SearchParameter::kMacAddress:
            // std::equal with both ends also compares lengths, so the parameter must carry exactly
            // 6 bytes.
            if (!std::equal(p.data.begin(), p.data.end(), self.mac.begin(), self.mac.end()))
                return false;
            break;
        case SearchParameter::kServiceFamily:
            // The data is a family and its lowest version: 0x04 with 1 selects the default
            // tunnelling version 1, but 0x04 with 2 does not.
            if (p.data.size() != 2 || !self.Offers(p.data[0], p.data[1]))
                return false;
            break;
        case SearchParameter::kRequestDibs:
            break; // the answer carries every block there is
        default:
            // Unknown parameters that are not mandatory are ignored.
            if (p.Mandatory())
                return false;
            break;
        }
    }
    return true;
}

void TunnellingServer::OnSearch(const Datagram& datagram)
{
    auto request = SearchRequest::Decode(datagram.bytes);
    if (!request || !Selected(*request))
        return;
    SearchResponse response;
    // Only the description part is assigned here; control and extended are set below.
    static_cast<DeviceDescription&>(response) = Description();
    response.control = m_network.LocalEndpoint();
    // The response type follows the request: SEARCH_RESPONSE_EXT goes only to an extended search.
    response.extended = request->extended;
    m_network.Send(Reply(request->discovery, datagram), response.Encode());
}

void TunnellingServer::OnDescription(const Datagram& datagram)
{
    auto request = DescriptionRequest::Decode(datagram.bytes);
    if (!request)
        return;
    DescriptionResponse response;
    static_cast<DeviceDescription&>(response) = Description();
    m_network.Send(Reply(request->control, datagram), response.Encode());
}

void TunnellingServer::OnConnect(const Datagram& datagram)
{
    auto request = ConnectRequest::Decode(datagram.bytes);
    if (!request)
        return;
    // The answer endpoint is fixed before any check, so a refusal reaches the client as well.
    const Endpoint control = Reply(request->control, datagram);
    ConnectResponse response;
    // Checks run in this order, so a request wrong in both type and layer is refused for its type.
    if (request->connectionType != kTunnelConnection) {
        response.status = StatusConnectionType;
    } else if (request->layer != kTunnelLinkLayer) {
        response.status = StatusTunnellingLayer;
    } else {
        // Takes the first configured tunnel address that no channel holds, so there are never more
        // channels than tunnel addresses.
        auto free =
            std::find_if(m_options.tunnelAddresses.begin(), m_options.tunnelAddresses.end(), [&](auto a) {
                return std::none_of(m_channels.begin(), m_channels.end(),
                                    [a](auto& c) { return c.second.address == a; });
            });
        if (free == m_options.tunnelAddresses.end()) {
            response.status = StatusNoMoreConnections;
        } else {
            // Channel 0 and ids in use are skipped, and the 8-bit counter wraps. With
            // m_nextChannel 5 and channels 5 and 6 open, the new channel is 7 and the counter then
            // stands at 8.
            while (m_nextChannel == 0 || m_channels.count(m_nextChannel))
                ++m_nextChannel;
            Channel channel;
            channel.control = control;
            channel.data = Reply(request->data, datagram);
            channel.address = *free;
            // The channel counts as alive from now; Tick closes it after connectionAliveMs with
            // nothing from its client.
            channel.lastSeenMs = m_network.NowMs();
            response.channel = m_nextChannel;
            response.data = m_network.LocalEndpoint();
            response.tunnelAddress = *free;
            m_channels.emplace(m_nextChannel++, channel);
        }
    }
    m_network.Send(control, response.Encode());
}

void TunnellingServer::OnChannelRequest(const Datagram& datagram)
{
    auto request = ChannelRequest::Decode(datagram.bytes);
    if (!request)
        return;
    auto it = m_channels.find(request->channel);
    // A channel counts as known only when the request comes from its client's host; otherwise the
    // answer carries StatusConnectionId and nothing changes.
    const bool known = it != m_channels.end() && FromClient(it->second, datagram);
    const bool state = request->service == ServiceType::ConnectionStateRequest;
    ChannelResponse response{state ? ServiceType::ConnectionStateResponse : ServiceType::DisconnectResponse,
                             request->channel, known ? StatusNoError : StatusConnectionId};
    // Every decodable request is answered, known or not.
    m_network.Send(Reply(request->control, datagram), response.Encode());
    if (!known)
        return;
    // A state request keeps the channel alive; a disconnect closes it without sending a DISCONNECT
    // back.
    if (state)
        it->second.lastSeenMs = m_network.NowMs();
    else
        Close(request->channel, false);
}

void TunnellingServer::OnTunnelling(const Datagram& datagram)
{
    auto request = TunnellingRequest::Decode(datagram.bytes);
    if (!request)
        return;
    auto it = m_channels.find(request->channel);
    if (it == m_channels.end() || !FromClient(it->second, datagram))
        return;
    Channel& channel = it->second;
    // Any frame from the client keeps the channel alive, even one that is dropped for its sequence
    // number.
    channel.lastSeenMs = m_network.NowMs();
    const bool expected = request->sequence == channel.receiveSequence;
    // One behind the expected number, modulo 256.
    const bool repeated = request->sequence == static_cast<std::uint8_t>(channel.receiveSequence - 1);
    if (!expected && !repeated)
        return;
    m_network.Send(channel.data, TunnellingAck{request->channel, request->sequence, StatusNoError}.Encode());
    if (!expected)
        return; // our acknowledgement was lost; the frame was taken already
    channel.receiveSequence = static_cast<std::uint8_t>(channel.receiveSequence + 1);
    // Only L_Data.req goes on to the bus; other frames are acknowledged and dropped.
    if (auto frame = CemiLData::Decode(request->cemi); frame && frame->code == CemiCode::LDataReq)
        OnFrame(request->channel, std::move(*frame));
}

void TunnellingServer::OnAck(const Datagram& datagram)
{
    auto ack = TunnellingAck::Decode(datagram.bytes);
    if (!ack)
        return;
    auto it = m_channels.find(ack->channel);
    if (it == m_channels.end() || !FromClient(it->second, datagram))
        return;
    Channel& channel = it->second;
    channel.lastSeenMs = m_network.NowMs();
    // An acknowledgement for another number has already refreshed the channel's liveness, but
    // moves nothing else.
    if (!channel.awaitingAck || ack->sequence != channel.sendSequence)
        return;
    channel.awaitingAck = false;
    // The acknowledged frame leaves the outbox, and the next frame that is due goes out.
    channel.outbox.pop_front();
    channel.sendSequence = static_cast<std::uint8_t>(channel.sendSequence + 1);
    SendNext(ack->channel, channel);
}

void TunnellingServer::OnFrame(std::uint8_t channel, CemiLData frame)
{
    // A source of 0 is replaced with the channel's tunnel address, so the device sees the client
    // under that address.
    if (frame.source.raw == 0)
        frame.source = m_channels.at(channel).address;
    // Group telegrams need nobody's acknowledgement; an individual address other than the device's
    // has nobody on this bus to acknowledge it.
    bool delivered = frame.GroupDestination();
    // Frames queued from here on are the device's answers; the confirmation is placed ahead of
    // them below.
    const std::size_t before = m_channels.at(channel).outbox.size();
    if (!frame.GroupDestination() && frame.destination == m_options.device.raw) {
        // The device's frames are held back so that the confirmation goes first, as on the bus.
        m_holding = true;
        m_delayMs = 0;
        std::optional<Tpdu> tpdu = Tpdu::Decode(frame.tpdu);
        // A TPDU that does not decode counts as delivered. DeviceFrame returns false when the
        // device is absent or refuses a connect, and that sets the confirmation's error bit.
        delivered = !tpdu || DeviceFrame(channel, frame.source, *tpdu);
        m_holding = false;
    }
    auto it = m_channels.find(channel);
    if (it == m_channels.end())
        return;
    CemiLData confirmation = frame;
    confirmation.code = CemiCode::LDataCon;
    // The error bit reports a frame nobody took.
    confirmation.control1 = static_cast<std::uint8_t>(delivered ? frame.control1 & ~CemiLData::kConfirmError
                                                                : frame.control1 | CemiLData::kConfirmError);
    auto& outbox = it->second.outbox;
    const auto first = std::min(before, outbox.size());
    // The device's frames come once its work on the bus is done; other clients are served meanwhile.
    const std::uint64_t due = m_network.NowMs() + m_delayMs;
    for (std::size_t i = first; i < outbox.size(); ++i)
        outbox[i].dueMs = due;
    // Example: the outbox held A, awaiting its acknowledgement, and the device queued X and Y,
    // giving A X Y with first 1. X and Y get the delayed due time, and the confirmation C goes in
    // at 1, giving A C X Y. C is due at 0, so it follows A at once.
    outbox.insert(outbox.begin() + static_cast<std::ptrdiff_t>(first), {confirmation.Encode(), 0});
    SendNext(channel, it->second);
}

bool TunnellingServer::DeviceFrame(std::uint8_t channel, IndividualAddress from, const Tpdu& tpdu)
{
    const std::uint64_t now = m_network.NowMs();
    // m_link serves one peer at a time; frames from any other address are refused or ignored
    // below, depending on their kind.
    const bool ours = m_link.connected && m_link.peer == from;
    switch (tpdu.kind) {
    case TpduKind::Connect:
        // A failed connect is not delivered. Its delay is taken and dropped so it does not count
        // toward a later frame.
        if (FAILED(m_device.Connect())) {
            m_device.TakeDelayMs();
            return false;
        }
        m_delayMs += m_device.TakeDelayMs();
        // The device's connect has still run; the second peer is sent T_Disconnect and the link
        // stays with the first.
        if (m_link.connected && !ours) {
            Indicate(channel, from, Tpdu::Disconnect()); // busy with another client
            return true;
        }
        // A connect from the current peer, or while no link exists, starts a fresh link from
        // Link's defaults.
        m_link = Link{};
        m_link.connected = true;
        m_link.peer = from;
        m_link.channel = channel;
        m_link.lastFrameMs = now;
        return true;
    case TpduKind::Disconnect:
        // Only the current peer can end the link, and it is not told.
        if (ours)
            CloseLink(false);
        return true;
    case TpduKind::Ack:
        if (!ours)
            return true;
        m_link.lastFrameMs = now;
        // Transport sequence numbers are 4 bits, so 15 is followed by 0. An acknowledgement of any
        // other number while an answer is pending ends the link.
        if (m_link.pending && tpdu.sequence == m_link.sendSequence) {
            m_link.pending.reset();
            m_link.sendSequence = (m_link.sendSequence + 1) & 0x0F;
        } else if (m_link.pending) {
            CloseLink(true);
        }
        return true;
    case TpduKind::Nak:
        if (!ours)
            return true;
        m_link.lastFrameMs = now;
        // A T_NAK of the pending answer's number repeats it; any other number ends the link.
        if (m_link.pending && tpdu.sequence == m_link.sendSequence)
            RepeatAnswer();
        else if (m_link.pending)
            CloseLink(true);
        return true;
    case TpduKind::DataConnected: {
        if (!ours) {
            Indicate(channel, from, Tpdu::Disconnect());
            return true;
        }
        m_link.lastFrameMs = now;
        // The number before the expected one, modulo 16: with receiveSequence 0 that is 15. A
        // repetition is acknowledged again but not executed twice.
        if (tpdu.sequence == ((m_link.receiveSequence + 15) & 0x0F)) {
            Indicate(channel, from, Tpdu::Ack(tpdu.sequence)); // a repetition: taken already
            return true;
        }
        if (tpdu.sequence != m_link.receiveSequence) {
            // Any other out-of-order number is refused with T_NAK and not executed.
            Indicate(channel, from, Tpdu::Nak(tpdu.sequence));
            return true;
        }
        Outcome outcome = Outcome::Answered;
        std::optional<Apdu> answer = Execute(tpdu.apdu, &outcome);
        // An absent device takes nothing: no acknowledgement goes out, the sequence stays, and the
        // confirmation reports an error.
        if (outcome == Outcome::Absent)
            return false;
        m_link.receiveSequence = (m_link.receiveSequence + 1) & 0x0F;
        m_link.lastFrameMs = m_network.NowMs();
        Indicate(channel, from, Tpdu::Ack(tpdu.sequence));
        // A Lost outcome is still acknowledged and advances the sequence, but no answer goes out
        // and nothing waits for repetition.
        if (answer && outcome == Outcome::Answered) {
            m_link.pending = *answer;
            m_link.repetitions = 0;
            m_link.sentMs = m_link.lastFrameMs;
            Indicate(channel, from, Tpdu::Data(m_link.sendSequence, *answer));
        }
        return true;
    }
    case TpduKind::DataIndividual: {
        // Connectionless: neither the link nor its sequences are involved, and the answer carries
        // sequence 0.
        Outcome outcome = Outcome::Answered;
        std::optional<Apdu> answer = Execute(tpdu.apdu, &outcome);
        if (outcome == Outcome::Absent)
            return false;
        if (answer && outcome == Outcome::Answered)
            Indicate(channel, from, Tpdu{TpduKind::DataIndividual, 0, *answer});
        return true;
    }
    }
    return true;
}

std::optional<Apdu> TunnellingServer::Execute(const Apdu& request, Outcome* outcome)
{
    // Maps the device's result to an outcome and takes its bus delay every time, so the delay
    // never carries over to the next request; returns true only for Answered.
    auto judge = [this, outcome](HRESULT hr) {
        *outcome = hr == ETS_E_DEVICE_NOT_FOUND ? Outcome::Absent
                   : hr == kAnswerLost          ? Outcome::Lost
                                                : Outcome::Answered;
        // Only an answer waits for the bus; nobody waits for one that never comes.
        const std::uint32_t delay = m_device.TakeDelayMs();
        if (*outcome == Outcome::Answered)
            m_delayMs += delay;
        return *outcome == Outcome::Answered;
    };
    if (request.Service() == ApciDeviceDescriptorRead) {
        // The low 6 bits of the APCI are the descriptor type. Only type 0 is read from the device;
        // any other is answered with 0x3F.
        if ((request.apci & 0x3F) != 0)
            return Apdu{static_cast<std::uint16_t>(ApciDeviceDescriptorResponse | kUnsupportedDescriptor),
                        {}};
        std::uint16_t descriptor = 0;
        HRESULT hr = m_device.ReadDescriptor(&descriptor);
        // Absent, lost or failed: no answer is sent.
        if (!judge(hr) || FAILED(hr))
            return std::nullopt;
        return DeviceDescriptorResponse(descriptor);
    }
    auto property = PropertyValue::From(request);
    // A property response arriving here is not executed.
    if (!property || request.apci == ApciPropertyValueResponse)
        return std::nullopt;
    PropertyValue answer = *property;
    answer.data.clear();
    // Any property service other than a read is executed as a write.
    HRESULT hr =
        request.apci == ApciPropertyValueRead
            ? m_device.ReadProperty(property->objectIndex, property->propertyId, property->startIndex,
                                    property->count, &answer.data)
            : m_device.WriteProperty(property->objectIndex, property->propertyId, property->startIndex,
                                     property->count, property->data, &answer.data);
    if (!judge(hr))
        return std::nullopt;
    // A device error that still counts as answered gives the negative response: the request's
    // object, property and start index with a count of 0.
    if (FAILED(hr)) {
        answer.count = 0; // the negative answer: no elements, no data
        answer.data.clear();
    }
    return answer.ToApdu(ApciPropertyValueResponse);
}

void TunnellingServer::Indicate(std::uint8_t channel, IndividualAddress to, const Tpdu& tpdu)
{
    CemiLData frame;
    frame.code = CemiCode::LDataInd;
    // The device is the source, and the frame goes to the peer over the peer's channel.
    frame.source = m_options.device;
    frame.destination = to.raw;
    frame.tpdu = tpdu.Encode();
    Queue(channel, frame);
}

void TunnellingServer::Queue(std::uint8_t id, const CemiLData& frame)
{
    auto it = m_channels.find(id);
    if (it == m_channels.end())
        return;
    it->second.outbox.push_back({frame.Encode(), 0});
    // While OnFrame holds, sending waits until the confirmation has been placed ahead of these
    // frames.
    if (!m_holding)
        SendNext(id, it->second);
}

void TunnellingServer::SendNext(std::uint8_t id, Channel& channel)
{
    // At most one frame per channel is unacknowledged at a time. A head frame whose due time is
    // still ahead waits for a later Tick or acknowledgement.
    if (channel.awaitingAck || channel.outbox.empty() || channel.outbox.front().dueMs > m_network.NowMs())
        return;
    channel.awaitingAck = true;
    // Counts the sendings of the head frame, for Tick's single repetition.
    channel.sendings = 1;
    channel.sentMs = m_network.NowMs();
    m_network.Send(channel.data,
                   TunnellingRequest{id, channel.sendSequence, channel.outbox.front().cemi}.Encode());
}

void TunnellingServer::Tick()
{
    const std::uint64_t now = m_network.NowMs();
    std::vector<std::uint8_t> lost;
    // A channel is closed when nothing has come from its client for connectionAliveMs. Otherwise
    // an unacknowledged head frame is repeated once after tunnellingAckMs, and the channel closes
    // after the second timeout.
    for (auto& [id, channel] : m_channels) {
        if (now - channel.lastSeenMs >= m_options.connectionAliveMs) {
            lost.push_back(id);
        } else if (channel.awaitingAck && now - channel.sentMs >= m_options.tunnellingAckMs) {
            // Once repeated; a frame acknowledged by neither sending ends the tunnel.
            if (channel.sendings >= 2) {
                lost.push_back(id);
                continue;
            }
            ++channel.sendings;
            channel.sentMs = now;
            m_network.Send(channel.data,
                           TunnellingRequest{id, channel.sendSequence, channel.outbox.front().cemi}.Encode());
        }
    }
    // Closed after the loop, since Close erases from the map that the loop walks.
    for (std::uint8_t id : lost)
        Close(id, true);
    // Sends frames that OnFrame held back once their due time has come.
    for (auto& [id, channel] : m_channels)
        SendNext(id, channel);

    if (!m_link.connected)
        return;
    // The pending answer is repeated after transportAckMs without the peer's acknowledgement;
    // RepeatAnswer may end the link.
    if (m_link.pending && now - m_link.sentMs >= m_options.transportAckMs) {
        RepeatAnswer();
        if (!m_link.connected)
            return;
    }
    // Any frame from the peer, and each repetition, restarts this timeout.
    if (now - m_link.lastFrameMs >= m_options.transportTimeoutMs)
        CloseLink(true);
}

// The answer again after its acknowledgement timeout or a T_NAK, at most maxRepetitions times, each
// restarting the connection timeout; then the connection ends.
void TunnellingServer::RepeatAnswer()
{
    // With maxRepetitions 3 the answer goes out at most four times; the timeout after the fourth
    // sending ends the link.
    if (m_link.repetitions >= m_options.maxRepetitions) {
        CloseLink(true);
        return;
    }
    ++m_link.repetitions;
    // Each repetition restarts both the acknowledgement timeout and the connection timeout.
    m_link.sentMs = m_link.lastFrameMs = m_network.NowMs();
    Indicate(m_link.channel, m_link.peer, Tpdu::Data(m_link.sendSequence, *m_link.pending));
}

void TunnellingServer::CloseLink(bool tellPeer)
{
    // T_Disconnect goes to the peer over the link's channel only when asked for and when a link
    // exists; the link is reset either way.
    if (tellPeer && m_link.connected)
        Indicate(m_link.channel, m_link.peer, Tpdu::Disconnect());
    m_link = Link{};
}

void TunnellingServer::Close(std::uint8_t id, bool tellClient)
{
    auto it = m_channels.find(id);
    if (it == m_channels.end())
        return;
    // The client is told with DISCONNECT_REQUEST, but its answer is not awaited.
    if (tellClient)
        m_network.Send(
            it->second.control,
            ChannelRequest{ServiceType::DisconnectRequest, id, m_network.LocalEndpoint()}.Encode());
    m_channels.erase(it);
    // A link carried by this channel ends without T_Disconnect, since the channel that would carry
    // it is gone.
    if (m_link.connected && m_link.channel == id)
        m_link = Link{};
}

void TunnellingServer::DisconnectAll()
{
    // Close erases the first entry each time, so the loop ends once every client has been told.
    while (!m_channels.empty())
        Close(m_channels.begin()->first, true);
}

} // namespace knx
