/*
 * Runs a connection-oriented transport session with one device over a tunnel client and uses it to
 * read the device descriptor and to read and write interface object properties. Every service
 * passes through Request: it drains stale frames, reopens a connection idle near its timeout,
 * sends the data with acknowledgement and repetition in SendData, then waits in AwaitAnswer for a
 * matching APDU. Take classifies each incoming frame, keeps the 4-bit receive sequence and
 * acknowledges data; data arriving early queues in m_delivered. Fail and Disconnect end the
 * connection and empty that queue, so the next request connects anew.
 */
#include "knxnet/DeviceManagement.h"

#include <algorithm>
#include <cstring>

namespace knx {
namespace {
// Data octets of a property service that still fit a standard frame after its 6 header octets.
constexpr std::size_t kStandardPropertyData = CemiLData::kStandardTpdu - 6;
// The connection is opened again when it was idle this close to the connection timeout, so that
// the device never closes it under a request.
constexpr std::uint32_t kIdleMarginMs = 1'000;
} // namespace

DeviceManagement::DeviceManagement(TunnelClient& tunnel, IndividualAddress device, TransportTiming timing)
    : m_tunnel(tunnel), m_device(device), m_timing(timing)
{}

// Records the reason and ends the connection. A T_Disconnect goes out only while both this side
// and the tunnel count as connected. Queued APDUs are dropped so none can be taken as the answer
// of a later request. Returns hr, so callers can write return Fail(...).
HRESULT DeviceManagement::Fail(HRESULT hr, const std::string& reason)
{
    m_lastError = reason;
    if (m_connected && m_tunnel.IsConnected())
        SendTpdu(Tpdu::Disconnect());
    m_connected = false;
    m_delivered.clear();
    return hr;
}

std::optional<CemiLData> DeviceManagement::Next(std::uint32_t waitMs)
{
    return m_tunnel.Receive(waitMs);
}

// The frame goes from the tunnel's own individual address to the device. m_lastActivityMs is
// stamped before sending, so every frame sent, including acknowledgements from Take, restarts the
// connection-timeout measurement, even when the send fails.
bool DeviceManagement::SendTpdu(const Tpdu& tpdu)
{
    CemiLData frame;
    frame.code = CemiCode::LDataReq;
    frame.source = m_tunnel.Address();
    frame.destination = m_device.raw;
    frame.tpdu = tpdu.Encode();
    m_lastActivityMs = m_tunnel.NowMs();
    return m_tunnel.Send(frame);
}

// Sorts a frame into the events the waiting loops act on. Group frames, confirmations for other
// destinations and indications not from the device to us give None. sequence is written only for
// Ack and Nak, and apdu only for Data.
DeviceManagement::Event DeviceManagement::Take(const CemiLData& frame, Apdu* apdu, std::uint8_t* sequence)
{
    if (frame.GroupDestination())
        return Event::None;
    if (frame.code == CemiCode::LDataCon) {
        // The interface could not deliver our frame: nobody acknowledged it on the bus.
        return frame.destination == m_device.raw && frame.ConfirmFailed() ? Event::NotConfirmed : Event::None;
    }
    if (frame.code != CemiCode::LDataInd || frame.source != m_device ||
        frame.destination != m_tunnel.Address().raw)
        return Event::None;
    auto tpdu = Tpdu::Decode(frame.tpdu);
    // While disconnected, the device's transport frames are ignored, so a T_Disconnect or data of
    // an earlier connection cannot change state or the sequence numbers.
    if (!tpdu || !m_connected)
        return Event::None;
    const std::uint64_t now = m_tunnel.NowMs();
    switch (tpdu->kind) {
    case TpduKind::Disconnect:
        m_connected = false;
        return Event::Closed;
    case TpduKind::Ack:
    case TpduKind::Nak:
        m_lastActivityMs = now;
        *sequence = tpdu->sequence;
        return tpdu->kind == TpduKind::Ack ? Event::Ack : Event::Nak;
    case TpduKind::DataConnected:
        m_lastActivityMs = now;
        // Expected data is acknowledged, and the receive sequence advances modulo 16: at 15 it
        // takes sequence 15 and then expects 0. With receive sequence 0, a frame with sequence 15
        // is a repetition ((0 + 15) & 0x0F): it is acknowledged again but not delivered twice. Any
        // other sequence gets T_NAK.
        if (tpdu->sequence == m_receiveSequence) {
            SendTpdu(Tpdu::Ack(tpdu->sequence));
            m_receiveSequence = (m_receiveSequence + 1) & 0x0F;
            *apdu = std::move(tpdu->apdu);
            return Event::Data;
        }
        // A repetition of data already taken: its acknowledgement was lost.
        if (tpdu->sequence == ((m_receiveSequence + 15) & 0x0F))
            SendTpdu(Tpdu::Ack(tpdu->sequence));
        else
            SendTpdu(Tpdu::Nak(tpdu->sequence));
        return Event::None;
    default:
        return Event::None;
    }
}

// State is reset first, so a failure leaves the connection closed with an empty queue. After
// T_Connect it waits up to the acknowledgement timeout for the interface's confirmation for this
// device. A negative one fails; a positive one, none at all, or a dropped tunnel decide the
// result. Other frames that come meanwhile are discarded without Take.
HRESULT DeviceManagement::Connect()
{
    m_connected = false;
    m_delivered.clear();
    if (!m_tunnel.IsConnected())
        return Fail(ETS_E_DEVICE_NOT_FOUND, "the tunnel is not connected: " + m_tunnel.LastError());
    // What the device sent before is stale now (a T_Disconnect of the connection that timed out).
    while (m_tunnel.Receive(0)) {
    }
    if (!SendTpdu(Tpdu::Connect()))
        return Fail(ETS_E_DEVICE_NOT_FOUND,
                    "the interface did not take the connect frame: " + m_tunnel.LastError());
    // Marked connected before the confirmation, so a negative confirmation goes through Fail,
    // which then sends T_Disconnect. Both sequences start at 0.
    m_connected = true;
    m_sendSequence = m_receiveSequence = 0;
    // The interface's confirmation tells whether the device acknowledged T_Connect on the bus.
    const std::uint64_t deadline = m_tunnel.NowMs() + m_timing.ackTimeoutMs;
    for (;;) {
        const std::uint64_t now = m_tunnel.NowMs();
        if (now >= deadline)
            return S_OK; // an interface that confirms nothing: the first request will tell
        auto frame = Next(static_cast<std::uint32_t>(deadline - now));
        if (!frame)
            return m_tunnel.IsConnected() ? S_OK : Fail(ETS_E_DEVICE_NOT_FOUND, m_tunnel.LastError());
        if (frame->code == CemiCode::LDataCon && frame->destination == m_device.raw &&
            !frame->GroupDestination())
            return frame->ConfirmFailed() ? Fail(ETS_E_DEVICE_NOT_FOUND,
                                                 "device " + m_device.ToString() + " not found on the bus")
                                          : S_OK;
    }
}

// The same ending as Fail, without a reason or error code. Request uses it to drop a connection
// that has been idle too long.
void DeviceManagement::Disconnect()
{
    if (m_connected && m_tunnel.IsConnected())
        SendTpdu(Tpdu::Disconnect());
    m_connected = false;
    m_delivered.clear();
}

// The sending side of the connection: the data goes out, and again after each acknowledgement
// timeout, T_NAK or negative confirmation, at most maxRepetitions times; every sending restarts the
// connection timeout. The connection ends with T_Disconnect when no T_ACK came after the last one.
HRESULT DeviceManagement::SendData(const Apdu& request)
{
    const Tpdu data = Tpdu::Data(m_sendSequence, request);
    // Encoded once so that a negative confirmation can be compared with the bytes of this very
    // frame.
    const Bytes encoded = data.Encode();
    // repetitions counts sendings after the first. With maxRepetitions 3, passes 0 to 3 send (four
    // sendings) and pass 4 fails.
    for (int repetitions = 0;; ++repetitions) {
        if (repetitions > m_timing.maxRepetitions)
            return Fail(ETS_E_DEVICE_NOT_FOUND, "device " + m_device.ToString() + " does not acknowledge");
        if (!SendTpdu(data))
            return Fail(ETS_E_DEVICE_NOT_FOUND, "connection to the interface lost: " + m_tunnel.LastError());
        m_requestSent = true;
        const std::uint64_t ackDeadline = m_tunnel.NowMs() + m_timing.ackTimeoutMs;
        for (bool repeat = false; !repeat;) {
            const std::uint64_t now = m_tunnel.NowMs();
            // Two deadlines run. The connection timeout counts from the last activity, which each
            // sending restarts. Passing the acknowledgement deadline only leads to the next
            // sending.
            const std::uint64_t timeout = m_lastActivityMs + m_timing.connectionTimeoutMs;
            if (now >= timeout)
                return Fail(ETS_E_DEVICE_NOT_FOUND, "device " + m_device.ToString() + " does not answer");
            if (now >= ackDeadline)
                break;
            // Waits until the earlier of the two deadlines.
            auto frame = Next(static_cast<std::uint32_t>(std::min(ackDeadline, timeout) - now));
            if (!frame) {
                if (!m_tunnel.IsConnected())
                    return Fail(ETS_E_DEVICE_NOT_FOUND,
                                "connection to the interface lost: " + m_tunnel.LastError());
                continue;
            }
            Apdu apdu;
            std::uint8_t sequence = 0;
            switch (Take(*frame, &apdu, &sequence)) {
            case Event::Ack:
                // The acknowledgement must carry the sequence just sent; after it, the send
                // sequence advances modulo 16 (15 becomes 0).
                if (sequence != m_sendSequence)
                    return Fail(ETS_E_DEVICE_NOT_FOUND, "device acknowledged out of sequence");
                m_sendSequence = (m_sendSequence + 1) & 0x0F;
                return S_OK;
            // A T_NAK for the current sequence sends the same data again at once, and this counts
            // as a repetition.
            case Event::Nak:
                if (sequence != m_sendSequence)
                    return Fail(ETS_E_DEVICE_NOT_FOUND, "device refused out of sequence");
                repeat = true;
                break;
            case Event::Closed:
                return Fail(ETS_E_DEVICE_NOT_FOUND,
                            "device " + m_device.ToString() + " closed the connection");
            case Event::NotConfirmed:
                // Nobody took the data on the bus: no T_ACK will come for it.
                repeat = frame->tpdu == encoded;
                break;
            // Data taken before the acknowledgement is queued for AwaitAnswer rather than dropped;
            // Take has already acknowledged it.
            case Event::Data:
                m_delivered.push_back(std::move(apdu));
                break;
            case Event::None:
                break;
            }
        }
    }
}

// Queued APDUs are tried first, in arrival order, and any that do not match are discarded. After
// that it waits for new frames until the connection timeout from the last activity, queuing data
// and ignoring acknowledgements and confirmations.
HRESULT DeviceManagement::AwaitAnswer(const Matcher& answer, Apdu* reply)
{
    for (;;) {
        while (!m_delivered.empty()) {
            Apdu apdu = std::move(m_delivered.front());
            m_delivered.pop_front();
            if (answer(apdu)) {
                *reply = std::move(apdu);
                return S_OK;
            }
        }
        const std::uint64_t now = m_tunnel.NowMs();
        const std::uint64_t until = m_lastActivityMs + m_timing.connectionTimeoutMs;
        if (now >= until)
            return Fail(ETS_E_DEVICE_NOT_FOUND, "device " + m_device.ToString() + " does not answer");
        auto frame = Next(static_cast<std::uint32_t>(until - now));
        if (!frame) {
            if (!m_tunnel.IsConnected())
                return Fail(ETS_E_DEVICE_NOT_FOUND,
                            "connection to the interface lost: " + m_tunnel.LastError());
            continue;
        }
        Apdu apdu;
        std::uint8_t sequence = 0;
        switch (Take(*frame, &apdu, &sequence)) {
        case Event::Data:
            m_delivered.push_back(std::move(apdu));
            break;
        case Event::Closed:
            return Fail(ETS_E_DEVICE_NOT_FOUND, "device " + m_device.ToString() + " closed the connection");
        default:
            break;
        }
    }
}

HRESULT DeviceManagement::Request(const Apdu& request, const Matcher& answer, Apdu* reply)
{
    m_requestSent = false;
    m_tunnel.Service();
    if (!m_tunnel.IsConnected())
        return Fail(ETS_E_DEVICE_NOT_FOUND, "the tunnel is not connected: " + m_tunnel.LastError());
    // What came while nobody asked: a T_Disconnect of the device closes the connection before the
    // request instead of failing it.
    while (auto frame = m_tunnel.Receive(0)) {
        Apdu apdu;
        std::uint8_t sequence = 0;
        Take(*frame, &apdu, &sequence);
    }
    // A connection idle close to its timeout is reopened instead of risking the device closing it
    // mid-request. With a 6000 ms timeout, 5000 ms idle gives 5000 + 1000 >= 6000, so it
    // reconnects; 4000 ms idle does not.
    if (m_connected && m_tunnel.NowMs() - m_lastActivityMs + kIdleMarginMs >= m_timing.connectionTimeoutMs)
        Disconnect();
    if (!m_connected) {
        HRESULT hr = Connect();
        if (FAILED(hr))
            return hr;
    }
    // Nothing that came before this request may answer it.
    m_delivered.clear();
    m_requestSent = false;
    HRESULT hr = SendData(request);
    if (FAILED(hr))
        return hr;
    return AwaitAnswer(answer, reply);
}

// Reads descriptor type 0 and takes the first device descriptor response. Its two octets form the
// value high byte first: 0x07 0xB0 gives 0x07B0. Any other length counts as a refusal.
HRESULT DeviceManagement::ReadDeviceDescriptor(std::uint16_t* descriptor)
{
    if (!descriptor)
        return E_POINTER;
    Apdu reply;
    HRESULT hr = Request(
        DeviceDescriptorRead(0), [](const Apdu& a) { return a.apci == ApciDeviceDescriptorResponse; },
        &reply);
    if (FAILED(hr))
        return hr;
    if (reply.data.size() != 2)
        return ETS_E_DEVICE_DENIED;
    *descriptor = static_cast<std::uint16_t>(reply.data[0] << 8 | reply.data[1]);
    return S_OK;
}

// Only a property value response that parses and Matches the request is accepted. Other responses
// are dropped in AwaitAnswer, and the wait goes on.
HRESULT DeviceManagement::PropertyAccess(ApciCode service, std::uint8_t objectIndex, std::uint8_t propertyId,
                                         std::uint16_t startIndex, std::uint8_t count,
                                         std::span<const std::uint8_t> data, Bytes* answer)
{
    PropertyValue request{objectIndex, propertyId, count, startIndex, Bytes(data.begin(), data.end())};
    Apdu reply;
    HRESULT hr = Request(
        request.ToApdu(service),
        [&request](const Apdu& a) {
            auto p = PropertyValue::From(a);
            return a.apci == ApciPropertyValueResponse && p && p->Matches(request);
        },
        &reply);
    if (FAILED(hr))
        return hr;
    // The matcher accepted only replies that parse, so p is set here.
    auto p = PropertyValue::From(reply);
    // An answer without elements is the device's refusal.
    if (p->count == 0) {
        m_lastError = "device denied the access";
        return ETS_E_DEVICE_DENIED;
    }
    *answer = std::move(p->data);
    return S_OK;
}

HRESULT DeviceManagement::ReadProperty(std::uint8_t objectIndex, std::uint8_t propertyId,
                                       std::uint16_t startIndex, std::uint16_t count,
                                       std::span<std::uint8_t> out)
{
    // The count elements starting at startIndex must end within kMaxStartIndex. For example,
    // startIndex 10 with count 5 ends at 14.
    if (count == 0 || startIndex + std::uint32_t{count} - 1 > PropertyValue::kMaxStartIndex)
        return E_INVALIDARG;
    // Start index 0 reads the number of elements: one 2-byte value.
    if (startIndex == 0) {
        Bytes answer;
        HRESULT hr = PropertyAccess(ApciPropertyValueRead, objectIndex, propertyId, 0, 1, {}, &answer);
        if (FAILED(hr))
            return hr;
        if (answer.size() != 2)
            return ETS_E_DEVICE_DENIED;
        // At most out.size() bytes are copied, so a buffer shorter than 2 receives only part of
        // the count.
        std::copy_n(answer.begin(), std::min(out.size(), answer.size()), out.begin());
        return S_OK;
    }
    if (out.size() % count != 0 || out.empty())
        return E_INVALIDARG;
    // The element size comes from the buffer: 12 bytes for count 3 gives 4-byte elements.
    const std::size_t elementSize = out.size() / count;
    // Elements per request: as many as fit a standard frame, at least 1 and at most kMaxCount. If
    // 10 octets fit, 4-byte elements go 2 per request, so count 5 takes requests of 2, 2 and 1.
    const std::size_t perFrame =
        std::clamp<std::size_t>(kStandardPropertyData / elementSize, 1, PropertyValue::kMaxCount);
    for (std::uint16_t done = 0; done < count;) {
        const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(perFrame, count - done));
        Bytes answer;
        HRESULT hr = PropertyAccess(ApciPropertyValueRead, objectIndex, propertyId,
                                    static_cast<std::uint16_t>(startIndex + done), n, {}, &answer);
        if (FAILED(hr))
            return hr;
        // Each chunk must come back with exactly n elements. A wrong length fails the whole read,
        // and the earlier chunks are already in out.
        if (answer.size() != n * elementSize) {
            m_lastError = "device answered with " + std::to_string(answer.size()) + " bytes";
            return ETS_E_DEVICE_DENIED;
        }
        std::copy(answer.begin(), answer.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(done * elementSize));
        done = static_cast<std::uint16_t>(done + n);
    }
    return S_OK;
}

HRESULT DeviceManagement::WriteProperty(std::uint8_t objectIndex, std::uint8_t propertyId,
                                        std::uint16_t startIndex, std::uint16_t count,
                                        std::span<const std::uint8_t> data, bool verify)
{
    // Unlike ReadProperty, start index 0 is rejected. data must hold a whole number of elements of
    // equal size.
    if (count == 0 || startIndex == 0 || data.empty() || data.size() % count != 0 ||
        startIndex + std::uint32_t{count} - 1 > PropertyValue::kMaxStartIndex)
        return E_INVALIDARG;
    const std::size_t elementSize = data.size() / count;
    const std::size_t perFrame =
        std::clamp<std::size_t>(kStandardPropertyData / elementSize, 1, PropertyValue::kMaxCount);
    for (std::uint16_t done = 0; done < count;) {
        const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(perFrame, count - done));
        auto chunk = data.subspan(done * elementSize, n * elementSize);
        Bytes answer;
        HRESULT hr = PropertyAccess(ApciPropertyValueWrite, objectIndex, propertyId,
                                    static_cast<std::uint16_t>(startIndex + done), n, chunk, &answer);
        if (FAILED(hr))
            return hr;
        // With verify, the response must equal the written chunk in length and bytes. Chunks
        // written before a failing one stay written.
        if (verify && !std::equal(chunk.begin(), chunk.end(), answer.begin(), answer.end())) {
            m_lastError = "the value read back differs";
            return ETS_E_VERIFY_FAILED;
        }
        done = static_cast<std::uint16_t>(done + n);
    }
    return S_OK;
}

} // namespace knx
