/*
 * The host's live device connection: a KNXnet/IP tunnel plus a DeviceManagement transport
 * connection to one device, all guarded by m_mutex. Each device service runs through Call, which
 * uses Ready to service the tunnel, reconnect once when it has broken, and run the service again
 * once when the break came before its request was sent. An optional background thread services the
 * tunnel every kServicePeriod under the same mutex, so it never runs during a call. m_lastError
 * holds the text of the last failure and is cleared by each success.
 */
#include "knxnet/KnxNetIpConnection.h"

#include "knxnet/UdpTransport.h"
#include "trace/DebugTrace.h"

namespace knx {
namespace {
// How often the background service looks at the socket: well inside the interface's 1 s
// acknowledgement timeout.
constexpr auto kServicePeriod = std::chrono::milliseconds(100);

// Holds the mask version read from the device descriptor, handed out by get_DeviceInfo.
class DeviceInfo final : public ComObject<IEtsDeviceInfo>
{
public:
    explicit DeviceInfo(std::uint16_t maskVersion) : m_maskVersion(maskVersion) {}
    HRESULT get_MaskVersion(std::uint16_t* maskVersion) override
    {
        if (!maskVersion)
            return E_POINTER;
        *maskVersion = m_maskVersion;
        return S_OK;
    }

private:
    std::uint16_t m_maskVersion;
};
} // namespace

KnxNetIpConnection::KnxNetIpConnection(KnxNetIpSettings settings, std::shared_ptr<IDatagramTransport> network)
    : m_settings(settings), m_network(std::move(network))
{}

// The service thread is stopped and joined before closing, because its loop uses m_tunnel; the
// notify ends its wait at once instead of at the next period.
KnxNetIpConnection::~KnxNetIpConnection()
{
    if (m_service.joinable()) {
        m_service.request_stop();
        m_wake.notify_all();
        m_service.join();
    }
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

HRESULT KnxNetIpConnection::Failed(HRESULT hr, const std::string& what)
{
    m_lastError = what;
    TRACE_HR_MSG(TRACE_ERROR, hr, "KNXnet/IP %s: %s", m_settings.server.ToString().c_str(), what.c_str());
    return hr;
}

HRESULT KnxNetIpConnection::Open()
{
    std::unique_lock lock(m_mutex);
    // Opening again first closes any existing connection, and clears an earlier failed reconnect
    // so Ready may try once more.
    CloseLocked();
    m_reconnectFailed = false;
    HRESULT hr = ConnectLocked();
    if (FAILED(hr))
        return hr;
    m_lastError.clear();
    m_open = true;
    // The thread is started once and survives Close and later Open calls; only the destructor
    // stops it.
    if (m_settings.serviceInBackground && !m_service.joinable())
        m_service = std::jthread([this](std::stop_token stop) { ServiceLoop(stop); });
    return S_OK;
}

HRESULT KnxNetIpConnection::ConnectLocked()
{
    // The UDP socket is created on the first connect and then reused by every later connect.
    if (!m_network) {
        auto udp = std::make_shared<UdpTransport>();
        std::string error;
        if (!udp->Open(Endpoint{}, &error))
            return Failed(ETS_E_DEVICE_NOT_FOUND, error);
        m_network = udp;
    }
    // The old DeviceManagement holds a reference to the old tunnel, so it goes before that tunnel
    // is replaced.
    m_device.reset();
    m_tunnel = std::make_unique<TunnelClient>(*m_network, m_settings.server, m_settings.tunnel);
    // On this failure m_tunnel stays with m_device null, which Ready treats as broken; LastError
    // on the tunnel still explains why.
    if (!m_tunnel->Connect())
        return Failed(ETS_E_DEVICE_NOT_FOUND, m_tunnel->LastError());
    m_device = std::make_unique<DeviceManagement>(*m_tunnel, m_settings.device, m_settings.transport);
    HRESULT hr = m_device->Connect();
    if (FAILED(hr)) {
        // The error text is copied before the reset destroys the object that owns it.
        std::string why = m_device->LastError();
        m_device.reset();
        m_tunnel.reset();
        return Failed(hr, why);
    }
    TRACE_MSG(TRACE_INFO, "KNXnet/IP %s: tunnel %s, device %s", m_settings.server.ToString().c_str(),
              m_tunnel->Address().ToString().c_str(), m_settings.device.ToString().c_str());
    return S_OK;
}

void KnxNetIpConnection::CloseLocked()
{
    // The device goes first so its T_Disconnect still travels over a live tunnel.
    if (m_device)
        m_device->Disconnect();
    if (m_tunnel)
        m_tunnel->Disconnect();
    m_device.reset();
    m_tunnel.reset();
    m_open = false;
}

HRESULT KnxNetIpConnection::Ready(bool* reconnected)
{
    if (!m_open)
        return kNotOpen;
    // Servicing the tunnel first is what detects a break since the last call.
    if (m_tunnel && m_device) {
        m_tunnel->Service();
        if (m_tunnel->IsConnected())
            return S_OK;
    }
    // Once per break: a reconnect that failed is not tried again until the connection is opened anew.
    if (m_reconnectFailed || *reconnected)
        return Failed(ETS_E_DEVICE_NOT_FOUND, "the tunnel is not connected: " + m_brokenReason);
    // Once a device connect has failed, both objects are gone, so the stored last error is the
    // reason.
    const std::string why = m_tunnel ? m_tunnel->LastError() : m_lastError;
    TRACE_MSG(TRACE_INFO, "KNXnet/IP %s: reconnecting after \"%s\"", m_settings.server.ToString().c_str(),
              why.c_str());
    *reconnected = true;
    if (m_onReconnect)
        m_onReconnect();
    if (m_device)
        m_device->Disconnect();
    HRESULT hr = ConnectLocked();
    // A failed reconnect is remembered, so later calls fail at once with m_brokenReason until Open
    // is called again.
    m_reconnectFailed = FAILED(hr);
    if (m_reconnectFailed)
        m_brokenReason = m_lastError;
    return hr;
}

HRESULT KnxNetIpConnection::Call(const std::function<HRESULT()>& call)
{
    bool reconnected = false;
    HRESULT hr = Ready(&reconnected);
    if (FAILED(hr))
        return hr;
    hr = call();
    // A retry happens only when the tunnel dropped, the request never reached the interface and
    // this call has not reconnected yet; a request that was sent is not repeated, since the device
    // might carry it out twice.
    if (hr == ETS_E_DEVICE_NOT_FOUND && !m_tunnel->IsConnected() && !m_device->RequestSent() &&
        !reconnected) {
        hr = Ready(&reconnected);
        if (FAILED(hr))
            return hr;
        hr = call();
    }
    if (FAILED(hr))
        return Failed(hr, m_device->LastError());
    m_lastError.clear();
    return hr;
}

HRESULT KnxNetIpConnection::get_LastError(std::string* text)
{
    if (!text)
        return E_POINTER;
    std::lock_guard lock(m_mutex);
    text->clear();
    // No failure gives an empty text rather than just the prefix.
    if (!m_lastError.empty())
        *text = "KNXnet/IP interface " + m_settings.server.ToString() + ": " + m_lastError;
    return S_OK;
}

HRESULT KnxNetIpConnection::put_ReconnectHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_onReconnect = std::move(handler);
    return S_OK;
}

HRESULT KnxNetIpConnection::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return S_FALSE;
    CloseLocked();
    return S_OK;
}

bool KnxNetIpConnection::IsOpen()
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

std::string KnxNetIpConnection::LastError()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

HRESULT KnxNetIpConnection::get_DeviceInfo(IEtsDeviceInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    std::lock_guard lock(m_mutex);
    std::uint16_t maskVersion = 0;
    HRESULT hr = Call([&] { return m_device->ReadDeviceDescriptor(&maskVersion); });
    if (FAILED(hr))
        return hr;
    ComPtr<IEtsDeviceInfo> created = MakeComObject<DeviceInfo>(maskVersion);
    return created.CopyTo(info);
}

HRESULT KnxNetIpConnection::ReadProperty(std::uint8_t objectIndex, std::uint8_t propertyId,
                                         std::int32_t /*propertyType*/, std::uint16_t startIndex,
                                         std::uint16_t count, std::uint32_t size, std::uint8_t* buffer)
{
    if (!buffer)
        return E_POINTER;
    std::lock_guard lock(m_mutex);
    return Call([&] {
        // The buffer's full size is passed on; DeviceManagement splits the read into requests that
        // fit standard frames.
        return m_device->ReadProperty(objectIndex, propertyId, startIndex, count, std::span(buffer, size));
    });
}

HRESULT KnxNetIpConnection::WriteProperty(std::uint8_t objectIndex, std::uint8_t propertyId,
                                          std::int32_t /*propertyType*/, std::uint16_t startIndex,
                                          std::uint16_t count, std::uint32_t size, const std::uint8_t* buffer,
                                          std::int16_t verify)
{
    if (!buffer)
        return E_POINTER;
    std::lock_guard lock(m_mutex);
    return Call([&] {
        return m_device->WriteProperty(objectIndex, propertyId, startIndex, count, std::span(buffer, size),
                                       verify != 0);
    });
}

void KnxNetIpConnection::Service()
{
    std::lock_guard lock(m_mutex);
    if (m_tunnel && m_open)
        m_tunnel->Service();
}

void KnxNetIpConnection::ServiceLoop(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        // The predicate is always false, so this waits the whole period unless a stop is
        // requested, releasing the mutex meanwhile so calls can run.
        m_wake.wait_for(lock, stop, kServicePeriod, [] { return false; });
        if (m_tunnel && m_open)
            m_tunnel->Service();
    }
}

} // namespace knx
