// A plug-in library that offers the configurator's class and claims the version it is built with,
// for the loader's choice of library and its version check.
#include "platform/Unknown.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CFakeFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown*, const IID&, void** object) override
    {
        *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

} // namespace

FAKE_EXPORT const char* VeltronaPluginVersion()
{
    return FAKE_PLUGIN_VERSION;
}

FAKE_EXPORT HRESULT DllGetClassObject(const CLSID&, const IID& riid, void** object)
{
    return MakeComObject<CFakeFactory>()->QueryInterface(riid, object);
}

FAKE_EXPORT HRESULT DllRegisterServer()
{
    return E_FAIL;
}
