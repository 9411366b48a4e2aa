/*
 * Loads a plug-in library named by a ProgID and keeps its class factory for making parameter
 * dialogs. Load reads the file-based registry, following CurVer, to get a class id and library
 * path. It prefers a given library beside the program when that file exists, refuses a library
 * whose reported version differs from the program's, and lets an unregistered library register
 * itself before resolving again. Last it asks the library's DllGetClassObject for the factory.
 * CreateDialog needs a Load that got that far, else it returns E_UNEXPECTED, and the library
 * handle is never closed.
 */
#include "host/program/PluginLoader.h"

#include "host/program/VeltronaCommands.h"
#include "platform/FileRegistry.h"

#include <dlfcn.h>
#include <filesystem>

namespace {

using GetClassObjectFunction = HRESULT (*)(const CLSID&, const IID&, void**);
using RegisterFunction = HRESULT (*)();
using VersionFunction = const char* (*)();

// The class identifier and library of a ProgID, as the registry has them.
bool Resolve(const FileRegistry& registry, const std::string& progId, CLSID& clsid, std::string& path)
{
    std::string id = progId;
    // A CurVer entry redirects the lookup, so a ProgID "X.Y" whose CurVer is "X.Y.2" is resolved
    // as "X.Y.2".
    if (auto current = registry.GetValue(progId + "\\CurVer"))
        id = *current;
    auto text = registry.GetValue(id + "\\CLSID");
    if (!text)
        return false;
    auto guid = GuidFromString(*text);
    // The server key is built from the class id text as stored, not from the parsed GUID.
    auto server = registry.GetValue("CLSID\\" + *text + "\\InprocServer32");
    // A class id that does not parse, or one without an InprocServer32 entry, counts as
    // unresolved.
    if (!guid || !server)
        return false;
    clsid = *guid;
    path = *server;
    return true;
}

} // namespace

PluginLoader::~PluginLoader()
{
    // Releasing the factory drops this loader's reference to it.
    m_factory.Reset();
    // The library stays loaded: objects it made may still be alive in the host's process.
}

bool PluginLoader::Load(const std::string& progId, const std::string& besideLibrary, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    FileRegistry registry;
    std::string why;
    if (!registry.Load(FileRegistry::DefaultPath(), &why))
        return fail(why);
    std::string registered;
    std::error_code ec;
    // Known needs both a registry entry and the library file on disk; an entry pointing at a
    // missing file does not count.
    const bool known =
        Resolve(registry, progId, m_clsid, registered) && std::filesystem::exists(registered, ec);
    const bool beside = !besideLibrary.empty() && std::filesystem::exists(besideLibrary, ec);
    if (!beside && !known)
        return fail("the plug-in " + progId + " is not registered");
    // The program's own library first: a registry entry left by another build or installation does
    // not decide which configurator this program runs.
    m_path = beside ? besideLibrary : registered;
    // RTLD_NOW resolves every symbol now, so a library with unmet dependencies fails here rather
    // than at a later call; RTLD_LOCAL keeps its symbols out of other libraries' lookups.
    m_library = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
        return fail(std::string("cannot load ") + m_path + ": " + dlerror());
    auto version = reinterpret_cast<VersionFunction>(dlsym(m_library, "VeltronaPluginVersion"));
    // A library without the version export is reported as "unknown", and that text must still
    // match the program's version.
    const std::string found = version ? version() : "unknown";
    if (found != VeltronaVersion())
        return fail("the plug-in " + m_path + " is of version " + found + ", this program of version " +
                    std::string(VeltronaVersion()) +
                    "; it is not loaded. Install the plug-in of this version.");
    // Only a library not reached through the registry registers itself; the registry file is then
    // read again so the new entry is seen, and m_clsid comes from that second Resolve.
    if (!known) {
        auto registerServer = reinterpret_cast<RegisterFunction>(dlsym(m_library, "DllRegisterServer"));
        if (!registerServer || FAILED(registerServer()))
            return fail("the plug-in " + m_path + " could not register itself");
        if (!registry.Load(FileRegistry::DefaultPath(), &why) ||
            !Resolve(registry, progId, m_clsid, registered))
            return fail("the plug-in " + m_path + " did not register " + progId);
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(dlsym(m_library, "DllGetClassObject"));
    if (!getClassObject)
        return fail(m_path + " is no plug-in library");
    // The factory is asked for with m_clsid, so the library must offer the class the registry
    // names for the ProgID.
    if (FAILED(getClassObject(m_clsid, IClassFactory::iid, OutPtr(m_factory))))
        return fail(m_path + " does not offer the class of " + progId);
    return true;
}

HRESULT PluginLoader::CreateDialog(ComPtr<IDeviceParameterDialog>& dialog)
{
    // A null factory means Load has not succeeded.
    if (!m_factory)
        return E_UNEXPECTED;
    return m_factory->CreateInstance(nullptr, IDeviceParameterDialog::iid, OutPtr(dialog));
}
