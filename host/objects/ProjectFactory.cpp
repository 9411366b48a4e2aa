/*
 * Builds a new project file holding one gateway device configured from a catalogue, and chooses
 * where the demo project lives. CreateGatewayProject passes AddGatewayDevice to
 * ProjectStore::Create as the step that fills the file. AddGatewayDevice writes the device record,
 * every non-empty default parameter value, each catalogue object's standard settings and,
 * optionally, a small group-address tree, all inside one Atomically call. DemoProjectPath and
 * DemoProjectOptions supply the demo's file location and its options.
 */
#include "host/objects/ProjectFactory.h"

#include "host/catalogue/CatalogueModel.h"
#include "host/objects/DeviceContext.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

bool AddGatewayDevice(ProjectStore& store, const Catalogue& catalogue, const NewProjectOptions& options,
                      std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    // The device is stamped with the catalogue's application identity, which HostSession::Open and
    // ListGateways later match to find it.
    const ApplicationIdentity& app = catalogue.Application();
    DeviceRecord device;
    device.individualAddress = options.individualAddress;
    device.name = options.deviceName;
    device.description = options.deviceDescription;
    device.manufacturer = app.manufacturerNumber;
    device.applicationNumber = app.applicationNumber;
    device.applicationVersion = app.applicationVersion;
    device.maskVersion = app.maskVersion;

    // The defaults in their travelling form (a 32-bit mask default keeps bit 31); the model only
    // lives inside this call, so it borrows the catalogue.
    auto shared = std::shared_ptr<const Catalogue>(std::shared_ptr<const Catalogue>(), &catalogue);
    std::string why;
    std::shared_ptr<const CatalogueModel> model = CatalogueModel::Build(shared, &why);
    if (!model)
        return fail(why);

    // A false from the lambda makes Atomically fail and, as the buffered-values test shows, take
    // back what the lambda wrote.
    bool ok = store.Atomically([&] {
        if (!store.AddDevice(device))
            return false;
        // Every value is stored: the project keeps its configuration when a later catalogue changes
        // a default; numbers a later catalogue adds read as their defaults.
        for (std::size_t i = 0; i < model->ParameterCount(); ++i) {
            const Variant& value = model->DefaultValue(i);
            // Parameters whose default is VT_EMPTY, such as a UI text with no value, get no row at
            // all; the tests expect unique number 700 to be absent.
            if (value.vt() == VT_EMPTY)
                continue;
            if (!store.SetParameterValue(device.id, model->Parameter(i).uniqueNr,
                                         DeviceContext::ToStored(value)))
                return false;
        }
        for (const CatalogueObject& o : catalogue.Objects()) {
            if (!store.SetObject(device.id, StandardObjectSettings(o)))
                return false;
        }
        if (options.demoGroupAddresses) {
            // The main group and its three middle groups are added before any address that lies
            // under them.
            if (!store.AddMainGroup(1, "Lighting") || !store.AddMiddleGroup(1, 0, "Switching") ||
                !store.AddMiddleGroup(1, 1, "Dimming") || !store.AddMiddleGroup(1, 2, "Scenes"))
                return false;
            struct Address
            {
                int middle, sub;
                const char* name;
            };
            static constexpr Address addresses[] = {
                {0, 1, "Central on/off"},  {0, 2, "Office on/off"},  {0, 3, "Corridor on/off"},
                {1, 1, "Central dimming"}, {1, 2, "Office dimming"}, {2, 1, "Scene call"},
            };
            for (const Address& a : addresses) {
                // Packs main, middle and sub as main*2048 + middle*256 + sub. Example: {1, 2}
                // under main group 1 gives 2048 + 256 + 2 = 2306, written 1/1/2.
                if (!store.AddGroupAddress(1 * 2048 + a.middle * 256 + a.sub, a.name))
                    return false;
            }
        }
        return true;
    });
    // On success the || skips fail. On failure the store's last error becomes the error text, and
    // false comes back.
    return ok || fail(store.LastError());
}

std::shared_ptr<ProjectStore> CreateGatewayProject(const std::string& path, const Catalogue& catalogue,
                                                   const NewProjectOptions& options, std::string* error)
{
    auto fill = [&](ProjectStore& store, std::string* why) {
        return AddGatewayDevice(store, catalogue, options, why);
    };
    // Create takes the fill step as a callback and reports its own refusals through error:
    // "already exists" for an existing file and "cannot be created" for a missing folder, as the
    // tests check.
    return ProjectStore::Create(path, options.name, options.addressLevels, fill, error);
}

std::string DemoProjectPath(std::string* error)
{
    namespace fs = std::filesystem;
    // Relative values are to be ignored, as the XDG rules say.
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // An empty or relative XDG_DATA_HOME falls through to HOME, just as an unset one does.
    if (data && *data && fs::path(data).is_absolute()) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME either, the empty string signals failure, and the reason goes to error when
        // asked.
        if (!home || !*home) {
            if (error)
                *error = "Neither XDG_DATA_HOME nor HOME is set: there is no place for the demo project.";
            return {};
        }
        base = fs::path(home) / ".local" / "share";
    }
    // Example: XDG_DATA_HOME=/srv/data gives /srv/data/veltrona/demo.veltrona; with only
    // HOME=/home/u the result is /home/u/.local/share/veltrona/demo.veltrona.
    return (base / "veltrona" / "demo.veltrona").string();
}

NewProjectOptions DemoProjectOptions()
{
    // Address levels, device name and individual address keep their NewProjectOptions defaults: 3,
    // "DALI Gateway R3" and 0x1101.
    NewProjectOptions options;
    options.name = "Veltrona demo";
    options.deviceDescription = "Demo gateway with a simulated DALI line";
    options.demoGroupAddresses = true;
    return options;
}
