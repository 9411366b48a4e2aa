/*
 * Makes the demo project and fills it the way an installer would. EnsureDemoProject returns the
 * demo path as it stands unless a reset is asked. Otherwise it builds a new project under a
 * temporary name beside that path. It opens a HostSession on the new project and lets
 * ConfigureDemo create the groups, members, scenes and effect and save them. Only after that does
 * it rename or link the file into place. ConfigureDemo does all its model changes between
 * BeginEditing and EndEditing. It ends with E_FAIL when a checked step fails and with S_OK
 * otherwise.
 */
#include "host/program/DemoConfiguration.h"

#include "host/objects/ProjectFactory.h"
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>

// Any failure after BeginEditing goes through fail, so every path that began editing also ends it,
// and exactly once.
bool ConfigureDemo(HostSession& session, std::string* error)
{
    if (FAILED(session.BeginEditing())) {
        if (error)
            *error = "the demo project cannot be edited";
        return false;
    }
    {
        // The model sits in its own block, so it is destroyed before EndEditing(S_OK) below is
        // called.
        CEtsDbManagement model(session.Device().Get());
        // Ends the edit with E_FAIL, not S_OK, and gives the caller one general message whichever
        // step failed.
        auto fail = [&] {
            session.EndEditing(E_FAIL);
            if (error)
                *error = "the demo project cannot be configured";
            return false;
        };
        // Loads the parameter pointers first; if this fails, nothing has been changed yet.
        if (FAILED(model.LoadDeviceParameterPointers()))
            return fail();
        model.InitLightnessValueLists();
        model.LoadBufferedParameters();
        // Groups 1..32 and devices 1..64.
        if (FAILED(model.SetParameterLong(param::kAddressingMode, 4)))
            return fail();
        // The parameter is written first, and only if that succeeds does the model switch its own
        // addressing mode to match.
        model.SetAddressingMode(4);
        struct Group
        {
            int number;
            const char* name;
            std::initializer_list<std::pair<int, const char*>> gear;
        };
        // Members 1 to 9 are numbered straight through the four groups, so each of them is in
        // exactly one group.
        const Group groups[] = {
            {1, "Entrance hall", {{1, "Downlight door"}, {2, "Downlight stairs"}}},
            {2,
             "Open-plan office",
             {{3, "Panel window row"}, {4, "Panel middle row"}, {5, "Panel wall row"}}},
            {3, "Meeting room", {{6, "Pendant table"}, {7, "Wallwasher"}}},
            {4, "Corridor", {{8, "Corridor light 1"}, {9, "Corridor light 2"}}},
        };
        for (const Group& g : groups) {
            model.CreateGroup(g.number);
            model.SetGroupName(g.number, g.name);
            // Only a failed AddGroupMember aborts; the results of the name and type setters are
            // not checked.
            for (auto [member, name] : g.gear) {
                if (!model.AddGroupMember(g.number, member))
                    return fail();
                model.SetMemberName(member, name);
                model.SetMemberType(member, 6);
            }
        }
        // Members 10 and 11 are created as singles, outside every group, and member 11 gets type 1
        // where all the others get 6.
        model.CreateSingle(10);
        model.SetMemberName(10, "Reception desk");
        model.SetMemberType(10, 6);
        model.CreateSingle(11);
        model.SetMemberName(11, "Exit sign");
        model.SetMemberType(11, 1);
        model.CreateScene(1);
        model.SetSceneName(1, "Presentation");
        // Scene 1 takes in only groups 3 and 2; groups 1 and 4 are not part of it.
        model.AddGroupToScene(1, 3, 0x100 | 114);
        model.AddGroupToScene(1, 2, 0x100 | 148);
        model.CreateScene(2);
        model.SetSceneName(2, "Cleaning");
        // Scene 2 gives all four groups the same value.
        for (int g = 1; g <= 4; ++g)
            model.AddGroupToScene(2, g, 0x100 | 173);
        model.CreateEffect(1);
        model.SetEffectName(1, "Welcome");
        model.CreateEffectStep(1, 0);
        // Because of short-circuiting, the second step entry is not tried once the first fails;
        // either failure aborts the whole configuration.
        if (!model.AddGroupToEffectStep(1, 1, 1, 173) || !model.AddGroupToEffectStep(1, 16, 4, 114))
            return fail();
    }
    // Reached only after the model has gone out of scope; a failure to save is reported apart from
    // a failure to configure.
    if (FAILED(session.EndEditing(S_OK))) {
        if (error)
            *error = "the demo project could not be saved";
        return false;
    }
    return true;
}

// Returns an empty string on every failure, because fail returns one; callers can test the path
// alone.
std::string EnsureDemoProject(const std::shared_ptr<const CatalogueModel>& model, bool reset,
                              std::string* error)
{
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return std::string();
    };
    std::string why;
    const std::string path = DemoProjectPath(&why);
    if (path.empty())
        return fail(why);
    std::error_code ec;
    // With an error code, exists returns false when it cannot tell, so such a path is treated as
    // absent.
    const bool exists = fs::exists(path, ec);
    if (exists && !reset)
        return path;
    // create_directories reports no error when the folder already exists, so ec is set only by a
    // real failure.
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec)
        return fail("The folder of the demo project cannot be made: " + ec.message() + ".");
    if (exists) {
        // Replaced under an editor, the demo would lose that editor's changes without a word.
        if (auto store = ProjectStore::Open(path, nullptr)) {
            // A zero wait tries the session once. If another program holds it, the call fails at
            // once instead of blocking.
            if (!store->BeginSession(std::chrono::milliseconds(0)))
                return fail("The demo project " + path +
                            " is open for editing in another program; it is not "
                            "made anew.");
            // The session only probes whether the project is free, so it is given back at once. If
            // the store cannot be opened at all, the replacement goes ahead.
            store->Rollback();
        }
    }

    // Made and configured beside its place, then put there whole.
    const std::string temporary =
        (fs::path(path).parent_path() / (".demo.veltrona.new-" + std::to_string(::getpid()))).string();
    // Runs on every return, successful ones included. After rename the temporary name no longer
    // exists. After link, removing it leaves the file under path.
    struct Cleanup
    {
        const std::string& file;
        ~Cleanup()
        {
            ::unlink(file.c_str());
            ::unlink((file + "-journal").c_str());
        }
    } cleanup{temporary};
    ::unlink(temporary.c_str());
    {
        // The store and session live in this block, so both are released before the file is
        // renamed or linked.
        std::shared_ptr<ProjectStore> store =
            CreateGatewayProject(temporary, model->Source(), DemoProjectOptions(), &why);
        if (!store)
            return fail(why);
        std::unique_ptr<HostSession> session = HostSession::Open(store, model, &why);
        if (!session || !ConfigureDemo(*session, &why))
            return fail("The demo project cannot be made: " + why);
    }
    if (exists) {
        // rename puts the new demo over the old one in one step, so readers see either the old
        // file or the new one.
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            return fail("The demo project " + path + " cannot be replaced: " + std::strerror(errno) + ".");
        return path;
    }
    // link() refuses an existing name: a demo another process made meanwhile is the one kept.
    if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
        return fail("The demo project " + path + " cannot be made: " + std::strerror(errno) + ".");
    // Reached too when EEXIST left another process's demo in place; the path is the same either
    // way.
    return path;
}
