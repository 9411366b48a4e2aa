#include "host/program/PluginLoader.h"
#include "host/program/VeltronaCommands.h"
#include "platform/FileRegistry.h"
#include "testsupport/Scratch.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

constexpr const char* kProgId = "Veltrona.UIPluginVeltrona";
constexpr const char* kClsid = "{A1541E69-056B-4B4C-8C6D-D2465B3FBBE6}";

class PluginLoaderTest : public ::testing::Test
{
protected:
    PluginLoaderTest() { ::setenv("VELTRONA_REGISTRY", registryPath.c_str(), 1); }
    ~PluginLoaderTest() override { ::unsetenv("VELTRONA_REGISTRY"); }

    // The registry names library for the configurator's ProgID, as an earlier registration left it.
    void Register(const std::string& library)
    {
        FileRegistry registry;
        ASSERT_TRUE(registry.Load(registryPath));
        registry.SetValue(std::string(kProgId) + "\\CLSID", "", kClsid);
        registry.SetValue(std::string("CLSID\\") + kClsid + "\\InprocServer32", "", library);
        ASSERT_TRUE(registry.Save());
    }

    ScratchDir dir;
    const std::string registryPath = dir.File("registry");
};

} // namespace

TEST_F(PluginLoaderTest, TheLibraryBesideTheProgramWinsOverTheRegistrysAndAnotherVersionIsRefused)
{
    // Another build's library of another version is registered: the program's own is loaded.
    Register(FAKE_PLUGIN_OTHER);
    std::string error;
    {
        PluginLoader loader;
        ASSERT_TRUE(loader.Load(kProgId, FAKE_PLUGIN_CURRENT, &error)) << error;
        EXPECT_EQ(loader.LibraryPath(), FAKE_PLUGIN_CURRENT);
    }
    // With none beside it, the registered library of another version is not loaded, and said so.
    {
        PluginLoader loader;
        EXPECT_FALSE(loader.Load(kProgId, "", &error));
        EXPECT_NE(error.find(FAKE_PLUGIN_OTHER), std::string::npos) << error;
        EXPECT_NE(
            error.find("of version 0.0.0-other, this program of version " + std::string(VeltronaVersion())),
            std::string::npos)
            << error;
    }
    // A library beside the program that is not of its version (a stale build) is refused too.
    {
        PluginLoader loader;
        EXPECT_FALSE(loader.Load(kProgId, FAKE_PLUGIN_OTHER, &error));
        EXPECT_NE(error.find("it is not loaded"), std::string::npos) << error;
    }
    // The registry serves where nothing is beside the program, when its library is of this version.
    Register(FAKE_PLUGIN_CURRENT);
    {
        PluginLoader loader;
        ASSERT_TRUE(loader.Load(kProgId, dir.File("missing.so"), &error)) << error;
        EXPECT_EQ(loader.LibraryPath(), FAKE_PLUGIN_CURRENT);
    }
    ::unlink(registryPath.c_str());
    PluginLoader loader;
    EXPECT_FALSE(loader.Load(kProgId, "", &error));
    EXPECT_NE(error.find("is not registered"), std::string::npos) << error;
}
