// Property reads and writes through the host's live connection, the function channel on 0xD1 and
// the direct gear command on 0xD5.
#include "device/EtsLifeDeviceConnection.h"
#include "device/TextFormat.h"
#include "trace/DebugTrace.h"

namespace {
// Each byte becomes two uppercase hex digits with no separator, so {0x0A, 0xFF} gives "0AFF" and a
// size of 0 gives an empty string; the request traces use this form after a '$'.
std::string HexBytes(const std::uint8_t* data, std::uint32_t size)
{
    std::string text;
    text.reserve(size * 2);
    for (std::uint32_t i = 0; i < size; ++i)
        text += StrFormat("%02X", data[i]);
    return text;
}
} // namespace

// Reads through OnBus when a connection exists. On failure it records the cause with NoteCause and
// then either traces at error level and calls ReportConnectionError, or only traces at info level,
// depending on m_bReportErrors. The success trace dumps size bytes of buffer, so buffer must hold
// at least size bytes.
bool CEtsLifeDeviceConnection::ReadProp(std::uint8_t objectIndex, std::uint8_t propertyId,
                                        std::int32_t propertyType, std::uint16_t startIndex,
                                        std::uint16_t elements, std::uint32_t size, std::uint8_t* buffer)
{
    std::string request = StrFormat("ReadProp ObjIdx=%u PropId=%u PropType=%d Index=%u Elements=%u",
                                    objectIndex, propertyId, propertyType, startIndex, elements);
    TRACE_MSG(TRACE_INFO, "%s", request.c_str());
    // Starting from E_FAIL sends the no-connection branch down the failure path below, after it
    // has waited kNoConnectionWaitMs.
    HRESULT hr = E_FAIL;
    if (!m_pConnection)
        m_Clock.Sleep(kNoConnectionWaitMs);
    else
        hr = OnBus([&] {
            return m_pConnection->ReadProperty(objectIndex, propertyId, propertyType, startIndex, elements,
                                               size, buffer);
        });
    if (FAILED(hr)) {
        NoteCause(hr);
        if (m_bReportErrors) {
            TRACE_HR_MSG(TRACE_ERROR, hr, "%s", request.c_str());
            ReportConnectionError();
        } else {
            TRACE_MSG(TRACE_INFO, "%s: Error $%08X", request.c_str(), static_cast<unsigned>(hr));
        }
        return false;
    }
    TRACE_MSG(TRACE_INFO, "%s: $%s", request.c_str(), HexBytes(buffer, size).c_str());
    return true;
}

// The data is put into the request text before the write, so it is traced even when the write
// fails. Unlike ReadProp, a failure is always traced at error level and NoteCause is not called;
// only ReportConnectionError depends on m_bReportErrors. The verify flag reaches WriteProperty as
// 1 or 0.
bool CEtsLifeDeviceConnection::WriteProp(std::uint8_t objectIndex, std::uint8_t propertyId,
                                         std::int32_t propertyType, std::uint16_t startIndex,
                                         std::uint16_t elements, std::uint32_t size,
                                         const std::uint8_t* buffer, bool verify)
{
    std::string request =
        StrFormat("WriteProp ObjIdx=%u PropId=%u PropType=%d Index=%u Elements=%u Data=$%s", objectIndex,
                  propertyId, propertyType, startIndex, elements, HexBytes(buffer, size).c_str());
    TRACE_MSG(TRACE_INFO, "%s", request.c_str());
    HRESULT hr = E_FAIL;
    if (!m_pConnection)
        m_Clock.Sleep(kNoConnectionWaitMs);
    else
        hr = OnBus([&] {
            return m_pConnection->WriteProperty(objectIndex, propertyId, propertyType, startIndex, elements,
                                                size, buffer, verify ? 1 : 0);
        });
    if (FAILED(hr)) {
        if (hr == ETS_E_DEVICE_DENIED)
            TRACE_MSG(TRACE_ERROR, "Device denied reading");
        else if (hr == ETS_E_VERIFY_FAILED)
            TRACE_MSG(TRACE_ERROR, "Verification failed");
        TRACE_HR_MSG(TRACE_ERROR, hr, "%s", request.c_str());
        if (m_bReportErrors)
            ReportConnectionError();
        return false;
    }
    return true;
}

// The property's type and element size come from the table of the DALI object type; the byte count
// is elementSize times elements, so elementSize 3 with one element reads 3 bytes. The object index
// is always m_nDaliObject.
bool CEtsLifeDeviceConnection::ReadDaliProp(protocol::PropertyId id, std::uint16_t startIndex,
                                            std::uint16_t elements, std::uint8_t* buffer)
{
    const auto shape = protocol::FindProperty(protocol::OT_DALI, id);
    return ReadProp(m_nDaliObject, id, shape->type, startIndex, elements, shape->elementSize * elements,
                    buffer);
}

bool CEtsLifeDeviceConnection::WriteDaliProp(protocol::PropertyId id, std::uint16_t startIndex,
                                             std::uint16_t elements, const std::uint8_t* buffer, bool verify)
{
    const auto shape = protocol::FindProperty(protocol::OT_DALI, id);
    return WriteProp(m_nDaliObject, id, shape->type, startIndex, elements, shape->elementSize * elements,
                     buffer, verify);
}

// The three bytes are cleared first so a failed read still leaves reply with defined values, which
// means reply must hold at least three bytes. Element 1 of PropD1 is read; CallPropertyD1 treats
// reply[0] as the channel status and reply[1] and reply[2] as data.
bool CEtsLifeDeviceConnection::ReadPropertyD1(std::uint8_t* reply)
{
    reply[0] = reply[1] = reply[2] = 0;
    return ReadDaliProp(protocol::PropD1, 1, 1, reply);
}

// Function and both data bytes go out as one element of PropD1 without verification.
bool CEtsLifeDeviceConnection::WritePropertyD1(std::uint8_t function, std::uint8_t data1, std::uint8_t data2)
{
    TRACE_MSG(TRACE_INFO, "Function = %d <- Data1 = %d, Data2 = %d", function, data1, data2);
    const std::uint8_t data[3]{function, data1, data2};
    return WriteDaliProp(protocol::PropD1, 1, 1, data, false);
}

// data1 is taken by value, so the value CallPropertyD1 returns for it lands in this local copy and
// is lost; only data2 is returned to the caller.
int CEtsLifeDeviceConnection::CallPropertyD1(std::uint8_t function, std::uint8_t data1, std::uint8_t& data2,
                                             const std::string& caption, const std::string& info,
                                             const std::string& info2)
{
    return CallPropertyD1(function, &data1, &data2, caption, info, info2);
}

// Runs the D1 handshake as a small state machine. WaitIdle reads until the status byte is 0, Send
// writes the function once, and Poll reads until the status is 0 (result 0, data written back) or
// kReplyNoAnswer (result 2). Result 1 covers any failed read or write, the trial limit and the
// time limit; m_bCallGaveUp is set only for the last two.
int CEtsLifeDeviceConnection::CallPropertyD1(std::uint8_t function, std::uint8_t* data1, std::uint8_t* data2,
                                             const std::string& caption, const std::string& info,
                                             const std::string& info2)
{
    TRACE_ENTRY();
    // A null pointer sends 0 for that byte and receives nothing back.
    std::uint8_t d1 = data1 ? *data1 : 0;
    std::uint8_t d2 = data2 ? *data2 : 0;
    TRACE_MSG(TRACE_INFO, "Function = %d <- Data1 = %d, Data2 = %d", function, d1, d2);
    const std::uint64_t start = m_Clock.NowMs();
    int trials = 0;
    int result = 1;
    bool pause = false;
    m_bCallGaveUp = false;
    enum class Phase
    {
        WaitIdle,
        Send,
        Poll
    } phase = Phase::WaitIdle;

    CMyProgressBox box(*this);
    box->Show(ProgressKind::Polling, caption, info, info2, std::string());
    for (;;) {
        // trials counts consecutive busy replies in WaitIdle only, because it is reset after every
        // other step, so the limit is kMaxTrials busy reads in a row.
        if (trials >= kMaxTrials) {
            TRACE_MSG(TRACE_ERROR, "Function = %d: Trials = %d", function, trials);
            m_bCallGaveUp = true;
            break;
        }
        // The time limit runs from the start of the call across all three phases.
        if (TimedOut(start, kCallLimitMs)) {
            TRACE_MSG(TRACE_ERROR, "Function = %d: Timeout", function);
            m_bCallGaveUp = true;
            break;
        }
        // The pause is requested in one pass and taken at the top of the next, before the next
        // read; std::exchange clears the flag as it reads it.
        if (std::exchange(pause, false))
            Pause();
        std::uint8_t reply[3];
        bool busyWhileWaiting = false;
        if (phase == Phase::WaitIdle) {
            if (!ReadPropertyD1(reply))
                break;
            if (reply[0] != 0) {
                pause = true;
                ++trials;
                busyWhileWaiting = true;
            } else {
                phase = Phase::Send;
                box->Step();
            }
        } else if (phase == Phase::Send) {
            if (!WritePropertyD1(function, d1, d2))
                break;
            phase = Phase::Poll;
            box->Step();
        } else {
            if (!ReadPropertyD1(reply))
                break;
            // The bytes written back are d1 and d2 from the last non-zero poll reply, not from
            // this one. For example, polls of {5,7,9} then {0,x,y} return data1 = 7 and data2 = 9.
            // If the first poll already reads 0, the values that were sent are returned.
            if (reply[0] == 0) {
                if (data1)
                    *data1 = d1;
                if (data2)
                    *data2 = d2;
                result = 0;
                TRACE_MSG(TRACE_INFO, "Function = %d -> Data1 = %d, Data2 = %d", function, d1, d2);
                break;
            }
            if (reply[0] == protocol::kReplyNoAnswer) {
                result = 2;
                break;
            }
            // An intermediate reply carries the data forward, and the loop pauses before polling
            // again.
            d1 = reply[1];
            d2 = reply[2];
            box->Step();
            pause = true;
        }
        if (!busyWhileWaiting)
            trials = 0;
    }
    return result;
}

// The command is 10 bytes: function, the 8 mask bytes in order, then data. It is written to
// element 1 of PropD5 with verification on.
bool CEtsLifeDeviceConnection::TestSelectedEvgs(const std::array<std::uint8_t, 8>& mask,
                                                std::uint8_t function, std::uint8_t data)
{
    TRACE_ENTRY();
    TRACE_MSG(TRACE_INFO, "Function = %d <- Data = %d, $ %02X %02X %02X %02X %02X %02X %02X %02X", function,
              data, mask[0], mask[1], mask[2], mask[3], mask[4], mask[5], mask[6], mask[7]);
    std::uint8_t command[10]{};
    command[0] = function;
    std::copy(mask.begin(), mask.end(), command + 1);
    command[9] = data;
    return WriteDaliProp(protocol::PropD5, 1, 1, command, true);
}
