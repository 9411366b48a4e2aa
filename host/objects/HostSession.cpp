/*
 * Ties one opened project's gateway device to the host objects a plug-in dialog sees. A
 * process-wide list of live sessions decides which session's class factories for the value
 * formatter and the language service are registered: the newest one, or the one whose dialog is
 * running. Open finds the device record and builds its DeviceContext, and the constructor builds
 * the COM objects and registers the factories. RunDialog wraps a modal dialog in an editing
 * transaction, which EndEditing commits on S_OK and rolls back on anything else. The destructor
 * aborts any open transaction, then hands the registrations to the newest remaining session or
 * revokes them.
 */
#include "host/objects/HostSession.h"

#include "host/objects/DeviceContext.h"
#include "host/objects/HostDevice.h"
#include "platform/ClassRegistry.h"
#include "trace/DebugTrace.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Sessions alive in the process, the newest last: its services are the registered ones.
struct SessionList
{
    std::mutex mutex;
    std::vector<HostSession*> sessions;
};

// A function-local static is built on first use, so the list exists before any session registers,
// whatever the initialisation order of other files.
SessionList& Sessions()
{
    static SessionList list;
    return list;
}

} // namespace

std::unique_ptr<HostSession> HostSession::Open(std::shared_ptr<ProjectStore> store,
                                               std::shared_ptr<const CatalogueModel> model,
                                               std::string* error,
                                               std::optional<std::uint16_t> individualAddress)
{
    // Every failure before DeviceContext::Open goes through here: the text goes to error when one
    // is given, and an empty pointer comes back.
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return std::unique_ptr<HostSession>();
    };
    if (!store || !model)
        return fail("No project or no catalogue.");
    std::vector<DeviceRecord> devices;
    if (!store->Devices(devices))
        return fail(store->LastError());
    const ApplicationIdentity& app = model->Application();
    // With an address, only the address decides, whatever application that device runs. Without
    // one, the first device in the order Devices returned them whose manufacturer and application
    // number match the catalogue wins.
    auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
        if (individualAddress)
            return d.individualAddress == *individualAddress;
        return d.manufacturer == app.manufacturerNumber && d.applicationNumber == app.applicationNumber;
    });
    if (it == devices.end())
        return fail("The project '" + store->Path() + "' has no " +
                    (individualAddress ? "such device." : "gateway device."));
    // DeviceContext::Open writes its own error text, so a failure here returns without overwriting
    // it.
    std::shared_ptr<DeviceContext> context = DeviceContext::Open(store, std::move(model), *it, error);
    if (!context)
        return nullptr;
    // Key is private to HostSession, so only its own members, such as this call, can reach the
    // public constructor through make_unique.
    return std::make_unique<HostSession>(Key{}, std::move(store), std::move(context));
}

std::unique_ptr<HostSession>
HostSession::Open(const std::string& path, std::shared_ptr<const CatalogueModel> model, std::string* error)
{
    std::shared_ptr<ProjectStore> store = ProjectStore::Open(path, error);
    if (!store)
        return nullptr;
    return Open(std::move(store), std::move(model), error);
}

// The slot and the language id are shared pointers, so the window and the language factory see
// later changes made through SetLiveConnectionProvider and SetLanguageId.
HostSession::HostSession(Key, std::shared_ptr<ProjectStore> store, std::shared_ptr<DeviceContext> context)
    : m_store(std::move(store)), m_context(std::move(context)),
      m_slot(std::make_shared<LiveConnectionSlot>()), m_languageId(std::make_shared<std::int32_t>(1033))
{
    m_device = MakeComObject<CHostDevice>(m_context);
    m_window = MakeComObject<CHostWindow>(m_slot);
    auto store_ = m_store;
    // The lambda captures its own shared_ptr to the store, so the factory keeps the store alive
    // for as long as the factory lives.
    m_formatterFactory = MakeComObject<CHostClassFactory>([store_]() -> ComPtr<IUnknown> {
        return ComPtr<IEtsValueFormatter>(MakeComObject<CHostValueFormatter>(store_));
    });
    auto language = m_languageId;
    // The id is read each time a language service object is created: SetLanguageId changes what
    // later services report (1033 until it is called), not ones already made.
    m_languageFactory = MakeComObject<CHostClassFactory>([language]() -> ComPtr<IUnknown> {
        return ComPtr<IEtsLanguageService>(MakeComObject<CHostLanguageService>(*language));
    });
    SessionList& list = Sessions();
    // The push and the registration happen under one lock, so the list order and the registered
    // factories agree: the session added last is the registered one.
    std::lock_guard lock(list.mutex);
    list.sessions.push_back(this);
    RegisterServices();
}

HostSession::~HostSession()
{
    // Rolls back an unfinished transaction instead of leaving it open on a store that may outlive
    // this session.
    if (Editing())
        EndEditing(E_ABORT);
    SessionList& list = Sessions();
    std::lock_guard lock(list.mutex);
    std::erase(list.sessions, this);
    // An editing session may have registered its own services since: the newest one's come back.
    if (list.sessions.empty()) {
        // With no session left, the identifiers are revoked, because the registered factories are
        // members of this object and die with it.
        RevokeClassObject(CLSID_EtsValueFormatter);
        RevokeClassObject(CLSID_EtsLanguageService);
    } else {
        list.sessions.back()->RegisterServices();
    }
}

// Each caller (constructor, destructor, RunDialog) holds the session list's mutex, so
// registrations never interleave with changes to the list.
void HostSession::RegisterServices()
{
    RegisterClassObject(CLSID_EtsValueFormatter, m_formatterFactory.Get());
    RegisterClassObject(CLSID_EtsLanguageService, m_languageFactory.Get());
}

void HostSession::SetLiveConnectionProvider(std::shared_ptr<LiveConnectionProvider> provider)
{
    m_slot->provider = std::move(provider);
}

void HostSession::SetLanguageId(std::int32_t languageId)
{
    *m_languageId = languageId;
}

const ApplicationIdentity& HostSession::Application() const
{
    return m_context->Model().Application();
}

// A false from BeginSession, for example while another program holds the project for editing, is
// traced with the store's text and reported as E_FAIL.
HRESULT HostSession::BeginEditing()
{
    if (!m_store->BeginSession()) {
        TRACE_HR_MSG(TRACE_ERROR, E_FAIL, "%s", m_store->LastError().c_str());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT HostSession::EndEditing(HRESULT dialogResult)
{
    // Ending with no transaction open is refused rather than committing or rolling back nothing.
    if (!Editing())
        return E_UNEXPECTED;
    // Only an exact S_OK commits; S_FALSE, E_ABORT and every failure code take the rollback branch
    // below.
    if (dialogResult == S_OK) {
        if (m_store->Commit())
            return S_OK;
        TRACE_HR_MSG(TRACE_ERROR, E_FAIL, "%s", m_store->LastError().c_str());
        // What could not be saved is dropped rather than left open.
        m_store->Rollback();
        return E_FAIL;
    }
    if (!m_store->Rollback()) {
        TRACE_HR_MSG(TRACE_ERROR, E_FAIL, "%s", m_store->LastError().c_str());
        return E_FAIL;
    }
    return S_OK;
}

bool HostSession::Editing() const
{
    return m_store->InSession();
}

HRESULT HostSession::RunDialog(IDeviceParameterDialog* dialog)
{
    if (!dialog)
        return E_POINTER;
    if (HRESULT hr = BeginEditing(); FAILED(hr))
        return hr;
    // With several projects open, the plug-in formats and speaks for the one it edits.
    {
        SessionList& list = Sessions();
        std::lock_guard lock(list.mutex);
        // This session's factories stay registered after the dialog ends, until another session
        // registers or a destruction hands them on.
        RegisterServices();
    }
    IUnknown* objects[] = {m_device.Get()};
    HRESULT hr = dialog->SetHostObjects(1, objects);
    if (SUCCEEDED(hr))
        hr = dialog->ShowModal(m_window.Get());
    // Example: the dialog returns E_ABORT and the rollback succeeds, so saved is S_OK and E_ABORT
    // comes back. If the dialog returns S_OK but Commit fails, E_FAIL comes back instead. If
    // SetHostObjects fails, ShowModal never runs, and its failure both rolls back and is returned.
    HRESULT saved = EndEditing(hr);
    return FAILED(saved) ? saved : hr;
}
