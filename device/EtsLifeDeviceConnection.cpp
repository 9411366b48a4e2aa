// Connection set-up and verification, texts and the error reports of the device connection.
#include "device/EtsLifeDeviceConnection.h"

#include "device/TextFormat.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

namespace {
// The host has no text of its own for this: the plug-in's own, in English.
constexpr const char* kReconnectingText = "The connection broke and is being opened again...";
} // namespace

// Only the '\r' of each CRLF pair is erased; a lone '\r' or '\n' stays. For example, "a\r\nb\r\n"
// becomes "a\nb\n". The search goes on from at, where the remaining '\n' now sits and cannot start
// a new match.
std::string ToLocalLineBreaks(std::string text)
{
    std::size_t at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos)
        text.erase(at, 1);
    return text;
}

// ---- progress box ---------------------------------------------------------------------------------

CEtsLifeDeviceConnection::CMyProgressBox::CMyProgressBox(CEtsLifeDeviceConnection& connection)
    : m_Connection(connection), m_pPrevious(connection.m_pProgressBox)
{
    // When there is no factory, or it returns no box, a CNullProgressBox takes its place, so
    // operator-> always has a box to point at.
    if (connection.m_pBoxes)
        m_pBox = connection.m_pBoxes->CreateProgressBox();
    if (!m_pBox)
        m_pBox = std::make_unique<CNullProgressBox>();
    // Registering makes OnReconnect write into this box; m_pPrevious remembers any outer box.
    connection.m_pProgressBox = this;
}

CEtsLifeDeviceConnection::CMyProgressBox::~CMyProgressBox()
{
    // Restoring m_pPrevious assumes boxes end in reverse order of creation, as scoped objects do.
    m_pBox->Close();
    m_Connection.m_pProgressBox = m_pPrevious;
}

// ---- life cycle -----------------------------------------------------------------------------------

CEtsLifeDeviceConnection::CEtsLifeDeviceConnection(CEtsDbManagement& model, IEtsDevice* device,
                                                   IEtsHostWindow* hostWindow, Clock& clock,
                                                   IUserPrompt* prompt, IProgressBoxFactory* boxes)
    : m_Model(model), m_pDevice(device), m_pHostWindow(hostWindow), m_Clock(clock),
      m_pPrompt(prompt ? prompt : model.GetPrompt()), m_pBoxes(boxes)
{
    TRACE_ENTRY();
}

CEtsLifeDeviceConnection::~CEtsLifeDeviceConnection()
{
    TRACE_ENTRY();
    // Close before release, because CloseConnection needs m_pConnection and does nothing once it
    // is reset.
    CloseConnection();
    ReleaseConnection();
}

void CEtsLifeDeviceConnection::ReleaseConnection()
{
    // Clearing the handler first stops the host from calling OnReconnect, which captures this,
    // after the connection is let go.
    if (m_pStatus)
        m_pStatus->put_ReconnectHandler({});
    m_pStatus.Reset();
    m_pConnection.Reset();
}

void CEtsLifeDeviceConnection::NoteCause(HRESULT hr)
{
    std::string cause;
    // Only a device-not-found result with a non-empty last error is noted; anything else leaves
    // m_strCause as it was, which CreateLifeDeviceConnection clears at its start.
    if (hr == ETS_E_DEVICE_NOT_FOUND && m_pStatus && SUCCEEDED(m_pStatus->get_LastError(&cause)) &&
        !cause.empty())
        m_strCause = cause;
}

void CEtsLifeDeviceConnection::OnReconnect()
{
    TRACE_MSG(TRACE_INFO, "Reconnecting");
    // A call through the bus wait runs on another thread, and the verification shows its own box.
    if (m_pProgressBox && !m_bOnBus)
        (*m_pProgressBox)->SetInfoText2(kReconnectingText);
}

void CEtsLifeDeviceConnection::CloseConnection()
{
    // std::exchange clears m_bOpen before closing, so a second call returns early. A failed Close
    // is only traced, and the object stays held until ReleaseConnection.
    if (!m_pConnection || !std::exchange(m_bOpen, false))
        return;
    if (HRESULT hr = OnBus([this] { return m_pConnection->Close(); }); FAILED(hr))
        TRACE_HR(TRACE_ERROR, hr);
}

HRESULT CEtsLifeDeviceConnection::OnBus(const std::function<HRESULT()>& call)
{
    // Outside a verification there is no bus wait, and the call runs directly on the calling
    // thread.
    if (!m_pBusWait)
        return call();
    // The bus wait lets the interface react; a call from there must not reach the connection while
    // the one before is still on the bus.
    if (m_bOnBus) {
        // A call made while another is on the bus is refused with E_FAIL instead of being queued
        // or run.
        TRACE_MSG(TRACE_ERROR, "Connection busy");
        return E_FAIL;
    }
    m_bOnBus = true;
    const HRESULT hr = m_pBusWait->Run(call);
    m_bOnBus = false;
    return hr;
}

// ---- texts ----------------------------------------------------------------------------------------

std::string CEtsLifeDeviceConnection::Text(UniqueNr number, const char* defaultText) const
{
    // The English default goes to the model as its fallback; whatever text comes back gets its
    // CRLF pairs reduced.
    return ToLocalLineBreaks(m_Model.GetParameterString(number, defaultText));
}

std::string CEtsLifeDeviceConnection::Description(UniqueNr number, const std::string& defaultText) const
{
    return m_Model.GetParameterText(number, defaultText);
}

std::string CEtsLifeDeviceConnection::CommissioningCaption() const
{
    // The commissioning label is the fallback when the model has no description for this number.
    return Description(705, m_Model.GetLabel(LabelCommissioning));
}

std::string CEtsLifeDeviceConnection::CancelText() const
{
    return m_Model.GetLabel(LabelCancel);
}

std::uint8_t CEtsLifeDeviceConnection::CompatibilityMode() const
{
    // Any nonzero stored value becomes 1; a missing parameter reads as 0.
    return m_Model.GetParameterLong(param::kCompatibilityMode, 0) != 0 ? 1 : 0;
}

bool CEtsLifeDeviceConnection::TimedOut(std::uint64_t start, std::uint64_t limit) const
{
    // Strictly greater: a call that takes exactly limit milliseconds has not timed out.
    return m_Clock.NowMs() - start > limit;
}

// ---- verification ---------------------------------------------------------------------------------

bool CEtsLifeDeviceConnection::GetDeviceInfosFromEtsDb(std::uint16_t& maskVersion, std::int32_t& manufacturer,
                                                       std::uint16_t& application, std::uint8_t& version)
{
    TRACE_ENTRY();
    ComPtr<IEtsApplicationProgram> program;
    // Each output is written only after its own read succeeds, so after a failure earlier outputs
    // may already be set while later ones keep the caller's values. Values are narrowed with
    // static_cast.
    HRESULT hr = m_pDevice ? m_pDevice->get_ApplicationProgram(program.GetAddressOf()) : E_POINTER;
    if (SUCCEEDED(hr) && !program)
        hr = E_POINTER;
    std::int32_t value = 0;
    if (SUCCEEDED(hr) && SUCCEEDED(hr = program->get_MaskVersion(&value)))
        maskVersion = static_cast<std::uint16_t>(value);
    ComPtr<IEtsManufacturer> maker;
    if (SUCCEEDED(hr) && SUCCEEDED(hr = program->get_Manufacturer(maker.GetAddressOf())) && !maker)
        hr = E_POINTER;
    if (SUCCEEDED(hr))
        hr = maker->get_Number(&manufacturer);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = program->get_Number(&value)))
        application = static_cast<std::uint16_t>(value);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = program->get_Version(&value)))
        version = static_cast<std::uint8_t>(value);
    if (FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        return false;
    }
    return true;
}

std::string CEtsLifeDeviceConnection::GetManufacturerName(std::int32_t manufacturer)
{
    TRACE_ENTRY();
    ComPtr<IEtsProject> project;
    ComPtr<IEtsCollection<IEtsManufacturer>> makers;
    ComPtr<IEtsManufacturer> maker;
    std::string name;
    // Each step runs only after the one before succeeded; a null object at any step becomes
    // E_POINTER.
    HRESULT hr = m_pDevice ? m_pDevice->get_Project(project.GetAddressOf()) : E_POINTER;
    if (SUCCEEDED(hr))
        hr = project ? project->get_Manufacturers(makers.GetAddressOf()) : E_POINTER;
    if (SUCCEEDED(hr))
        hr = makers
                 ? makers->Item(Variant::String(StrFormat("$(Number)=%ld", static_cast<long>(manufacturer))),
                                maker.GetAddressOf())
                 : E_POINTER;
    if (SUCCEEDED(hr))
        hr = maker ? maker->get_Name(&name) : E_POINTER;
    if (FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        // On any failure the number itself serves as the name, for example "42".
        return StrFormat("%ld", static_cast<long>(manufacturer));
    }
    return name;
}

std::string CEtsLifeDeviceConnection::GetDeviceInfoString(std::int32_t manufacturer,
                                                          std::uint16_t application, std::uint8_t version)
{
    // The version byte is split into nibbles: 0x23 shows as 2.3. The application shows as four hex
    // digits, for example $00A1.
    return StrFormat("Hersteller: %s\nGerätetyp: $%04X\nProgrammversion: %d.%d\n",
                     GetManufacturerName(manufacturer).c_str(), application, version >> 4, version & 0x0F);
}

bool CEtsLifeDeviceConnection::ReadGatewayProjectId(std::uint16_t& id1, std::uint16_t& id2,
                                                    std::uint16_t& id3)
{
    TRACE_ENTRY();
    std::uint8_t data[6]{};
    if (!ReadDaliProp(protocol::PropD4, 1, 1, data))
        return false;
    // Bytes are big-endian pairs: 12 34 gives id1 = 0x1234. On a failed read the outputs keep the
    // caller's values.
    id1 = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    id2 = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    id3 = static_cast<std::uint16_t>(data[4] << 8 | data[5]);
    return true;
}

HRESULT CEtsLifeDeviceConnection::ObtainConnection()
{
    if (!m_pHostWindow)
        return E_UNEXPECTED;
    // The host answers at its top-level window.
    ComPtr<IEtsHostWindow> window = m_pHostWindow;
    // Climbs to the top-level window; a get_Parent result other than S_OK, including S_FALSE, or a
    // null parent ends the climb.
    for (;;) {
        ComPtr<IEtsHostWindow> parent;
        if (window->get_Parent(parent.GetAddressOf()) != S_OK || !parent)
            break;
        window = parent;
    }
    EtsAppProc proc;
    if (FAILED(window->GetAppProc("GetLifeDeviceConnection", &proc)) || !proc)
        return E_UNEXPECTED;
    void* object = nullptr;
    HRESULT hr = proc(m_pDevice.Get(), 0, 1, -1, IEtsLifeDeviceConnection::iid, &object);
    // Attach takes the returned reference over without adding one. The reconnect handler is set
    // only when the connection also offers the status interface.
    m_pConnection.Attach(static_cast<IEtsLifeDeviceConnection*>(object));
    if (m_pConnection && SUCCEEDED(m_pConnection.As(&m_pStatus)))
        m_pStatus->put_ReconnectHandler([this] { OnReconnect(); });
    return hr;
}

EDeviceConnectionState CEtsLifeDeviceConnection::CreateLifeDeviceConnection(bool checkProjectId,
                                                                            IBusWait* busWait)
{
    TRACE_ENTRY();
    // While verifying, property failures are not shown one by one; the composed message takes
    // their place.
    m_bReportErrors = false;
    m_pBusWait = busWait;
    // A connection held from before is closed first, so that the host's connection does not leak.
    CloseConnection();
    ReleaseConnection();
    m_strCause.clear();
    DeviceInfo projected, found;
    const EDeviceConnectionState state = Verify(checkProjectId, projected, found);
    if (state != DeviceConnectionOk) {
        ComposeMessage(state, projected, found);
        // Closed once and let go: neither the next verification nor the destructor closes it again.
        CloseConnection();
        ReleaseConnection();
    }
    // The bus wait serves only this verification; later calls run directly on the calling thread.
    m_pBusWait = nullptr;
    m_bReportErrors = true;
    return state;
}

EDeviceConnectionState CEtsLifeDeviceConnection::Verify(bool checkProjectId, DeviceInfo& projected,
                                                        DeviceInfo& found)
{
    // The checks run in a fixed order, and the first failure decides the state: obtain, open,
    // project data, mask version, object scan, run state, application info, project identity.
    HRESULT hr = ObtainConnection();
    if (FAILED(hr) || !m_pConnection) {
        TRACE_HR(TRACE_ERROR, FAILED(hr) ? hr : E_POINTER);
        return NoConnection;
    }
    if (hr = OnBus([this] { return m_pConnection->Open(); }); FAILED(hr)) {
        NoteCause(hr);
        if (hr == ETS_E_DEVICE_NOT_FOUND)
            TRACE_MSG(TRACE_ERROR, "Device not found");
        TRACE_HR(TRACE_ERROR, hr);
        return NoConnection;
    }
    // Set only after Open succeeded, so CloseConnection closes exactly what was opened.
    m_bOpen = true;
    // A project that cannot be read is a failure like any other: message, closed connection.
    if (!GetDeviceInfosFromEtsDb(projected.maskVersion, projected.manufacturer, projected.application,
                                 projected.version))
        return NoConnection;
    TRACE_MSG(TRACE_INFO, "Projected: Manuf = %ld, App = $%04X.%02X",
              static_cast<long>(projected.manufacturer), projected.application, projected.version);

    hr = OnBus([&] {
        ComPtr<IEtsDeviceInfo> info;
        HRESULT result = m_pConnection->get_DeviceInfo(info.GetAddressOf());
        if (SUCCEEDED(result) && !info)
            result = E_POINTER;
        if (SUCCEEDED(result))
            result = info->get_MaskVersion(&found.maskVersion);
        return result;
    });
    if (FAILED(hr)) {
        NoteCause(hr);
        TRACE_HR(TRACE_ERROR, hr);
        return NoConnection;
    }
    if (found.maskVersion != projected.maskVersion) {
        TRACE_MSG(TRACE_ERROR,
                  "DALI-Gateway not found. Wrong mask version: ETS-Device = 0x%04X  EIB-Device = 0x%04X",
                  projected.maskVersion, found.maskVersion);
        return NoConnection;
    }

    // The scan goes on to the first object that cannot be read, also once both are found.
    m_nApplicationObject = m_nDaliObject = kNoObject;
    // Index 255 equals kNoObject and is never scanned, so a found index can never look like
    // "none". The first object of each type wins, and the type is read big-endian.
    for (int index = 0; index <= 254; ++index) {
        std::uint8_t type[2]{};
        if (!ReadProp(static_cast<std::uint8_t>(index), protocol::PID_OBJECT_TYPE, protocol::PDT_UNSIGNED_INT,
                      1, 1, sizeof type, type))
            break;
        const int objectType = type[0] << 8 | type[1];
        if (objectType == protocol::OT_APPLICATION_PROGRAM && m_nApplicationObject == kNoObject) {
            m_nApplicationObject = static_cast<std::uint8_t>(index);
            TRACE_MSG(TRACE_INFO, "OX_APPLICATION_PROGRAM = %d", index);
        } else if (objectType == protocol::OT_DALI && m_nDaliObject == kNoObject) {
            m_nDaliObject = static_cast<std::uint8_t>(index);
            TRACE_MSG(TRACE_INFO, "OX_DALI = %d", index);
        }
    }
    if (m_nApplicationObject == kNoObject) {
        TRACE_MSG(TRACE_ERROR, "OT_APPLICATION_PROGRAM not found");
        return NoConnection;
    }
    if (m_nDaliObject == kNoObject) {
        TRACE_MSG(TRACE_ERROR, "OT_DALI not found");
        return NoConnection;
    }

    std::uint8_t runState = 0;
    if (!ReadProp(m_nApplicationObject, protocol::PID_RUN_STATE, protocol::PDT_CONTROL, 1, 1, 1, &runState)) {
        TRACE_MSG(TRACE_ERROR, "Reading RUN_STATE failed");
        return NoConnection;
    }
    // A readable run state other than 1 asks for a download instead of reporting no connection.
    if (runState != 1) {
        TRACE_MSG(TRACE_ERROR, "Unexpected RUN_STATE %d <> %d", runState, 1);
        return DownloadNecessary;
    }

    std::uint8_t app[5]{};
    if (!ReadProp(m_nApplicationObject, protocol::PID_APP_INFO, protocol::PDT_GENERIC_05, 1, 1, sizeof app,
                  app)) {
        TRACE_MSG(TRACE_ERROR, "Reading APP_INFO failed");
        return NoConnection;
    }
    // APP_INFO bytes: 0–1 manufacturer, 2–3 application, 4 version, each pair big-endian.
    found.manufacturer = app[0] << 8 | app[1];
    found.application = static_cast<std::uint16_t>(app[2] << 8 | app[3]);
    found.version = app[4];
    TRACE_MSG(TRACE_INFO, "Found: Manuf = %ld, App = $%04X.%02X", static_cast<long>(found.manufacturer),
              found.application, found.version);
    const bool wrongApplication = found.application != projected.application;
    const bool wrongVersion = found.version != projected.version;
    const bool wrongManufacturer = found.manufacturer != projected.manufacturer;
    if (wrongApplication)
        TRACE_MSG(TRACE_ERROR, "Wrong application-id: ETS-Device = $%04X  EIB-Device = $%04X",
                  projected.application, found.application);
    if (wrongVersion)
        TRACE_MSG(TRACE_ERROR, "Wrong application-version: ETS-Device = $%02X  EIB-Device = $%02X",
                  projected.version, found.version);
    if (wrongManufacturer)
        TRACE_MSG(TRACE_ERROR, "Wrong manufacturer: ETS-Device = %ld  EIB-Device = %ld",
                  static_cast<long>(projected.manufacturer), static_cast<long>(found.manufacturer));
    // All three mismatches are traced first. A wrong application or manufacturer then counts as
    // WrongDevice, ahead of a version mismatch.
    if (wrongApplication || wrongManufacturer)
        return WrongDevice;
    if (wrongVersion)
        return WrongApplicationVersion;

    if (checkProjectId) {
        // A gateway whose identity cannot be read counts as holding 0, 0, 0.
        std::uint16_t id[3]{};
        (void)ReadGatewayProjectId(id[0], id[1], id[2]);
        // The three project parameters lie at consecutive numbers from kProjectIdRandom; the first
        // difference gives DaliNotUpToDate.
        for (int i = 0; i < 3; ++i) {
            std::int32_t projectedId = 0;
            m_Model.GetParameterValue(param::kProjectIdRandom + i, projectedId);
            if (projectedId != id[i])
                return DaliNotUpToDate;
        }
    }
    return DeviceConnectionOk;
}

void CEtsLifeDeviceConnection::ComposeMessage(EDeviceConnectionState state, const DeviceInfo& projected,
                                              const DeviceInfo& found)
{
    switch (state) {
    // For DeviceConnectionOk, m_strLastMessage keeps whatever an earlier verification left.
    case DeviceConnectionOk:
        return;
    case NoConnection:
        // The headline is followed by three numbered hint lines, whose texts are empty when the
        // model has none.
        m_strLastMessage =
            StrFormat("%s\n\n1. %s\n2. %s\n3. %s\n", Text(929, "No connection to DALI gateway").c_str(),
                      Text(930, "").c_str(), Text(931, "").c_str(), Text(932, "").c_str());
        // Below the hints, what the host's connection knows: where it looked and what it met.
        if (!m_strCause.empty())
            m_strLastMessage += "\n" + m_strCause + "\n";
        return;
    case WrongDevice:
        // The projected and the found device are shown as full blocks from GetDeviceInfoString,
        // including the manufacturer's name looked up in the project.
        m_strLastMessage = StrFormat(
            "%s\n\n%s:\n%s\n\n%s:\n%s", Text(943, "Wrong device").c_str(),
            Text(944, "Projected device").c_str(),
            GetDeviceInfoString(projected.manufacturer, projected.application, projected.version).c_str(),
            Text(945, "Found device").c_str(),
            GetDeviceInfoString(found.manufacturer, found.application, found.version).c_str());
        return;
    case DaliNotUpToDate:
        m_strLastMessage = StrFormat("%s\n%s", Text(904, "DALI not up to date").c_str(),
                                     Text(905, "Download necessary").c_str());
        return;
    case DownloadNecessary:
        m_strLastMessage = Text(905, "Download necessary");
        return;
    case WrongApplicationVersion:
        // Only the versions differ here, so each block shows just the version split into nibbles,
        // followed by the download hint.
        m_strLastMessage =
            StrFormat("%s\n\n%s:\nProgrammversion: %d.%d\n\n%s:\nProgrammversion: %d.%d\n\n%s",
                      Text(943, "Wrong device").c_str(), Text(944, "Projected device").c_str(),
                      projected.version >> 4, projected.version & 0x0F, Text(945, "Found device").c_str(),
                      found.version >> 4, found.version & 0x0F, Text(905, "Download necessary").c_str());
        return;
    }
}

// ---- reports --------------------------------------------------------------------------------------

namespace {
// The caption of every error box shown below.
constexpr const char* kBoxCaption = "Veltrona";
}

void CEtsLifeDeviceConnection::ReportConnectionError()
{
    TRACE_MSG(TRACE_INFO, "ReportConnectionError");
    // Without a prompt nothing is shown; the failure is only traced.
    if (m_pPrompt)
        m_pPrompt->Ask(kBoxCaption, Text(929, "No connection"), PromptButtons::Ok, PromptIcon::Error);
}

void CEtsLifeDeviceConnection::ReportError(const std::string& caption, const std::string& text, int memberNr)
{
    TRACE_MSG(TRACE_INFO, "ReportError");
    std::string message = StrFormat("%s:\n%s", caption.c_str(), text.c_str());
    // A memberNr of 0 adds no member line; 7 appends "(<member label> 7)".
    if (memberNr != 0) {
        TRACE_MSG(TRACE_INFO, "EvgNr = %d", memberNr);
        message += StrFormat("\n(%s %d)", m_Model.GetLabel(LabelMember).c_str(), memberNr);
    }
    if (m_pPrompt)
        m_pPrompt->Ask(kBoxCaption, message, PromptButtons::Ok, PromptIcon::Error);
}

void CEtsLifeDeviceConnection::ReportInternalError(const std::string& caption, int memberNr)
{
    TRACE_MSG(TRACE_INFO, "ReportInternalError");
    ReportError(caption, Text(917, "Internal error"), memberNr);
}

void CEtsLifeDeviceConnection::ReportTimeoutError(const std::string& caption, int memberNr)
{
    TRACE_MSG(TRACE_INFO, "ReportTimeoutError");
    ReportError(caption, StrFormat("%s\n%s", Text(975, "Timeout").c_str(), Text(976, "").c_str()), memberNr);
}

void CEtsLifeDeviceConnection::ReportAssignmentError(const std::string& caption, int memberNr)
{
    TRACE_MSG(TRACE_INFO, "ReportAssignmentError");
    ReportError(caption, StrFormat("%s\n%s", Text(977, "Error").c_str(), Text(978, "").c_str()), memberNr);
}

void CEtsLifeDeviceConnection::ReportEvgError(const std::string& caption, const std::vector<int>& memberNrs)
{
    TRACE_MSG(TRACE_INFO, "ReportEvgError");
    std::string message = StrFormat("%s:\n%s\n%s\n%s\n%s", caption.c_str(), Text(971, "EVG error").c_str(),
                                    Text(972, "").c_str(), Text(973, "").c_str(), Text(974, "").c_str());
    // The numbers are joined in the given order: {3, 5, 9} gives "(<member label> 3, 5, 9)"; an
    // empty list adds nothing.
    if (!memberNrs.empty()) {
        message += "\n(" + m_Model.GetLabel(LabelMember);
        for (std::size_t i = 0; i < memberNrs.size(); ++i)
            message += (i == 0 ? " " : ", ") + std::to_string(memberNrs[i]);
        message += ")";
    }
    if (m_pPrompt)
        m_pPrompt->Ask(kBoxCaption, message, PromptButtons::Ok, PromptIcon::Error);
}
