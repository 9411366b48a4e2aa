// The library's entry points: class factory, unload check, self-registration and its version.
#include "platform/FileRegistry.h"
#include "plugin/UIPluginVeltrona.h"
#include "plugin/registration_scripts.h"
#include "trace/DebugTrace.h"

#include <dlfcn.h>
#include <filesystem>

// Exports these functions unmangled and visible even when the library is built with hidden
// visibility by default.
#define VELTRONA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CPluginClassFactory final : public ComObject<IClassFactory>
{
public:
    // Each factory holds a module lock for its lifetime, so DllCanUnloadNow answers S_FALSE while
    // one exists.
    CPluginClassFactory() { VeltronaModule::Lock(); }
    ~CPluginClassFactory() override { VeltronaModule::Unlock(); }
    HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** object) override
    {
        return CUIPluginVeltrona::CreateInstance(outer, riid, object);
    }
    HRESULT LockServer(bool lock) override
    {
        // A LockServer(true) must be matched by a LockServer(false), since the count is shared
        // with the factories.
        lock ? VeltronaModule::Lock() : VeltronaModule::Unlock();
        return S_OK;
    }
};

std::string ModulePath()
{
    Dl_info info{};
    // dladdr on a function of this library yields the library's own file, not the host executable.
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).string();
    return {};
}

HRESULT RunRegistration(bool unregister)
{
    const std::string module = ModulePath();
    FileRegistry registry;
    std::string error;
    // An empty module path or a registry that fails to load stops the run before any script runs.
    if (module.empty() || !registry.Load(FileRegistry::DefaultPath(), &error))
        return E_FAIL;
    const std::map<std::string, std::string> replacements{
        {"%MODULE%", module}, {"%MODULEDIR%", std::filesystem::path(module).parent_path().string()}};
    // The registration script runs before the type library script; the first failure returns at
    // once, and the registry is then not saved.
    for (const char* script : {kRegistrationScript, kTypeLibraryScript}) {
        if (!registry.RunScript(script, replacements, unregister, &error)) {
            TRACE_MSG(TRACE_ERROR, "%s", error.c_str());
            return E_FAIL;
        }
    }
    return registry.Save(&error) ? S_OK : E_FAIL;
}

} // namespace

VELTRONA_EXPORT HRESULT DllCanUnloadNow()
{
    // Any lock still held by a factory or through LockServer keeps the library loaded.
    return VeltronaModule::LockCount() == 0 ? S_OK : S_FALSE;
}

VELTRONA_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_UIPluginVeltrona)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The new factory is handed out only through QueryInterface, which decides whether riid is
    // supported.
    return MakeComObject<CPluginClassFactory>()->QueryInterface(riid, object);
}

// The version of the program this library belongs to: a host refuses a library of another.
VELTRONA_EXPORT const char* VeltronaPluginVersion()
{
    return VELTRONA_VERSION;
}

VELTRONA_EXPORT HRESULT DllRegisterServer()
{
    return RunRegistration(false);
}

VELTRONA_EXPORT HRESULT DllUnregisterServer()
{
    return RunRegistration(true);
}
