// Loads the program's plug-in library (the one beside the program, else the one the registry names
// for its ProgID), checks that it is of this program's version and creates its dialog object.
#pragma once

#include "hostapi/EtsHost.h"

#include <string>

class PluginLoader
{
public:
    ~PluginLoader();
    // Loads besideLibrary when it is given and exists, else the library the registry names for the
    // ProgID (following CurVer), and asks it for its class factory. A library of another version than
    // this program's is refused. When the ProgID is not registered (or names a library that is gone),
    // besideLibrary registers itself. False and why on failure.
    bool Load(const std::string& progId, const std::string& besideLibrary, std::string* error);
    HRESULT CreateDialog(ComPtr<IDeviceParameterDialog>& dialog);
    const std::string& LibraryPath() const { return m_path; }

private:
    void* m_library = nullptr;
    std::string m_path;
    CLSID m_clsid{};
    ComPtr<IClassFactory> m_factory;
};
