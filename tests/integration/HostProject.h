// A fresh gateway project of the shipped catalogue in a scratch folder, opened as the host opens it.
#pragma once

#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "model/EtsDbManagement.h"
#include "tests/integration/ShippedCatalogue.h"
#include "testsupport/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace hostproject {

// Owns a scratch folder with one gateway project file, the host session over it with editing
// begun, and helpers that load the model and dump the store as text for comparison.
class Project
{
public:
    // addressLevels goes to project creation; a failure is recorded with the host's error text,
    // and construction goes on.
    explicit Project(int addressLevels = 3)
    {
        m_path = m_dir.File("project.veltrona");
        NewProjectOptions options;
        options.addressLevels = addressLevels;
        options.demoGroupAddresses = true;
        std::string error;
        auto store = CreateGatewayProject(m_path.string(), ShippedCatalogue()->Source(), options, &error);
        EXPECT_TRUE(store) << error;
        m_session = HostSession::Open(store, ShippedCatalogue(), &error);
        EXPECT_TRUE(m_session) << error;
        // The plug-in always works inside an editing session.
        EXPECT_EQ(m_session->BeginEditing(), S_OK);
    }
    // Releases the session while the scratch folder with its project file still exists.
    ~Project() { m_session.reset(); }

    // Valid only while the session is open.
    IEtsDevice* Device() const { return m_session->Device().Get(); }
    HostSession& Session() { return *m_session; }

    // A model loaded as the main window loads it.
    std::unique_ptr<CEtsDbManagement> LoadModel(IUserPrompt* prompt = nullptr)
    {
        // Each call builds a new model over the same device, so a second call reads back what the
        // first one wrote through.
        auto model = std::make_unique<CEtsDbManagement>(Device(), prompt);
        // A failed load is reported without stopping the test, and the model is still returned.
        if (FAILED(model->LoadDeviceParameterPointers()))
            ADD_FAILURE() << "the project's parameters cannot be loaded";
        model->InitLightnessValueLists();
        model->LoadBufferedParameters();
        model->CollectVisibleNonStandardObjects();
        return model;
    }

    // Every stored parameter value, object setting and association of the device, and the project's
    // group addresses, as text.
    std::string Store()
    {
        // Group address lines "A<address>:<name>" come first, then for each device its
        // "P<uniqueNr>=<value>" lines and its "O" lines with the object's addresses appended;
        // lines follow the store's own order, so two texts are equal only if the records come in
        // the same order.
        ProjectStore& store = m_session->Store();
        std::vector<DeviceRecord> devices;
        store.Devices(devices);
        std::ostringstream out;
        std::vector<GroupAddressRecord> groupAddresses;
        store.GroupAddresses(groupAddresses);
        for (const GroupAddressRecord& a : groupAddresses)
            out << "A" << a.address << ":" << a.name << "\n";
        for (const DeviceRecord& d : devices) {
            std::vector<StoredParameter> values;
            store.ParameterValues(d.id, values);
            for (const StoredParameter& p : values)
                out << "P" << p.uniqueNr << "=" << Describe(p) << "\n";
            std::vector<ObjectRecord> objects;
            store.Objects(d.id, objects);
            for (const ObjectRecord& o : objects) {
                // int{} prints the flags as a number even where their type is a character type.
                out << "O" << o.number << ":" << o.text << "," << o.priority << "," << int{o.flags} << ","
                    << o.datapointMain << "." << o.datapointSub;
                std::vector<std::int32_t> addresses;
                store.Associations(d.id, o.number, addresses);
                for (std::int32_t a : addresses)
                    out << "," << a;
                out << "\n";
            }
        }
        return out.str();
    }

    // A store text without the lines that start with the prefix.
    static std::string WithoutLines(const std::string& store, std::string_view prefix)
    {
        // Each kept line ends in "\n", a last line that had none included; for example
        // "P1=2\nP65015=3" without the prefix "P65015=" gives "P1=2\n". A prefix also drops lines
        // that merely begin with it, which is why prefixes end in "=".
        std::istringstream in(store);
        std::string line, out;
        while (std::getline(in, line))
            if (!line.starts_with(prefix))
                out += line + "\n";
        return out;
    }

    // The lines in which two store texts differ, for a readable failure.
    static std::string Difference(const std::string& a, const std::string& b)
    {
        // Both texts are read line by line in step; once one side runs out, its line stays empty,
        // so surplus lines show against "".
        std::istringstream x(a), y(b);
        std::string l, r, out;
        int shown = 0;
        for (;;) {
            const bool left = static_cast<bool>(std::getline(x, l)),
                       right = static_cast<bool>(std::getline(y, r));
            if (!left && !right)
                break;
            // At most 20 differing pairs are written, though the count keeps going.
            if (l != r && shown++ < 20)
                out += "- " + l + "\n+ " + r + "\n";
            // Clearing keeps a line read earlier from standing in for a side that has already
            // ended.
            l.clear();
            r.clear();
        }
        return out;
    }

private:
    static std::string Describe(const StoredParameter& p)
    {
        // Numbers print bare and strings in single quotes, so 5 and '5' differ; any other
        // alternative makes std::get throw std::bad_variant_access.
        if (const auto* n = std::get_if<std::int64_t>(&p.value))
            return std::to_string(*n);
        return "'" + std::get<std::string>(p.value) + "'";
    }

    testsupport::ScratchDir m_dir;
    std::filesystem::path m_path;
    std::unique_ptr<HostSession> m_session;
};

} // namespace hostproject
