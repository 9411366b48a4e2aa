/*
 * Implements a plugin object that a host creates with CreateInstance (optionally aggregated),
 * gives a list of host objects through SetHostObjects, and then asks through ShowModal to run a
 * parameter dialog for the first of those objects. A nested Inner object provides the
 * non-delegating IUnknown and owns the reference count; the other interfaces are handed out
 * through it. A module-wide atomic counter goes up for each constructed object and down for each
 * destroyed one, so LockCount reflects live objects plus any explicit Lock calls.
 */
#include "plugin/UIPluginVeltrona.h"

#include "trace/DebugTrace.h"
#include "ui/UIParameterDialog.h"

#include <QApplication>
#include <QPointer>
#include <exception>

namespace {
// Shared by every instance and by explicit Lock/Unlock calls; atomic because objects may be
// created and destroyed on different threads.
std::atomic<long> g_locks{0};
} // namespace

void VeltronaModule::Lock()
{
    ++g_locks;
}
void VeltronaModule::Unlock()
{
    --g_locks;
}
long VeltronaModule::LockCount()
{
    return g_locks.load();
}

HRESULT CUIPluginVeltrona::CreateInstance(IUnknown* outer, const IID& riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // An aggregating object must ask for the inner IUnknown.
    if (outer && riid != IUnknown::iid)
        return CLASS_E_NOAGGREGATION;
    // The nothrow form turns allocation failure into E_OUTOFMEMORY instead of an exception
    // crossing the interface boundary.
    auto* self = new (std::nothrow) CUIPluginVeltrona(outer);
    if (!self)
        return E_OUTOFMEMORY;
    // The temporary reference keeps the object alive across QueryInterface; the Release afterwards
    // leaves only the reference QueryInterface handed out, so a failed query ends with the object
    // deleted rather than leaked.
    self->m_inner.AddRef();
    HRESULT hr = self->m_inner.QueryInterface(riid, object);
    self->m_inner.Release();
    return hr;
}

// When not aggregated, the object delegates to its own inner IUnknown, so m_outer is never null.
CUIPluginVeltrona::CUIPluginVeltrona(IUnknown* outer) : m_outer(outer ? outer : &m_inner)
{
    TRACE_ENTRY();
    VeltronaModule::Lock();
}

CUIPluginVeltrona::~CUIPluginVeltrona()
{
    TRACE_ENTRY();
    ReleaseHostObjects();
    VeltronaModule::Unlock();
}

HRESULT CUIPluginVeltrona::Inner::QueryInterface(const IID& riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown returns the inner, non-delegating object, as aggregation requires; the other
    // interfaces come from the enclosing object.
    if (riid == IUnknown::iid)
        *object = static_cast<IUnknown*>(this);
    else if (riid == IDeviceParameterDialog::iid)
        *object = static_cast<IDeviceParameterDialog*>(&m_self);
    else if (riid == ISupportErrorInfo::iid)
        *object = static_cast<ISupportErrorInfo*>(&m_self);
    else
        return E_NOINTERFACE;
    // The reference is added on the interface actually handed out.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

std::uint32_t CUIPluginVeltrona::Inner::Release()
{
    const std::uint32_t left = --m_self.m_refs;
    if (left == 0)
        delete &m_self;
    return left;
}

void CUIPluginVeltrona::ReleaseHostObjects()
{
    for (IUnknown* object : m_objects)
        if (object)
            object->Release();
    m_objects.clear();
}

HRESULT CUIPluginVeltrona::SetHostObjects(std::uint32_t count, IUnknown** objects)
{
    TRACE_ENTRY();
    if (!objects)
        return E_POINTER;
    // Earlier host objects are released first, so even a refused count leaves the list empty
    // rather than stale.
    ReleaseHostObjects();
    if (count >= 0x40000000u)
        return E_OUTOFMEMORY;
    try {
        m_objects.reserve(count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // Null entries are kept in place so positions stay as the host gave them; ShowModal treats
        // position 0 as the device.
        if (objects[i])
            objects[i]->AddRef();
        m_objects.push_back(objects[i]);
    }
    return S_OK;
}

HRESULT CUIPluginVeltrona::ShowModal(IEtsHostWindow* parent)
{
    TRACE_ENTRY();
    // Without a device there is no session to run; without a window system no window.
    if (m_objects.empty() || !m_objects[0] || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return E_FAIL;
    try {
        std::uintptr_t handle = 0;
        QWidget* parentWidget = nullptr;
        // The host's native handle is taken as a widget pointer; if the host gives none, the
        // dialog gets no parent widget.
        if (parent && SUCCEEDED(parent->get_NativeHandle(&handle)))
            parentWidget = reinterpret_cast<QWidget*>(handle);
        CUIParameterDialog window(m_objects[0], parent, parentWidget);
        switch (window.Run()) {
        case QDialog::Accepted:
            return S_OK;
        case QDialog::Rejected:
            return E_ABORT;
        default: // CUIParameterDialog::kNotCreated among others
            return E_FAIL;
        }
    } catch (const std::exception& e) {
        TRACE_MSG(TRACE_ERROR, "Session ended by %s", e.what());
        return E_FAIL;
    }
}

// Answers S_FALSE for every interface.
HRESULT CUIPluginVeltrona::InterfaceSupportsErrorInfo(const IID&)
{
    return S_FALSE;
}
