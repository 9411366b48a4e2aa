/*
 * Exercises ProjectStore through real project files in a scratch directory. The tests cover
 * creating a gateway project and refusing damaged or foreign files without changing them. They
 * also cover committing and rolling back editing sessions, keeping out a second editor, buffering
 * values within a session, surviving a process killed mid-session, placing the demo project, and
 * reading a snapshot while another connection edits. Most checks compare the test catalogue's
 * defaults, 50 for unique number 11 and "abc" for 12, with what the helpers read back.
 */
#include "host/catalogue/tests/HostTestSupport.h"
#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "host/store/ProjectStore.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace hosttest;
using namespace testsupport;

namespace {

class ProjectStoreTest : public ::testing::Test
{
protected:
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; callers ASSERT on the returned pointer themselves.
    std::shared_ptr<ProjectStore> NewProject(const std::string& name = "p.veltrona")
    {
        std::string error;
        auto store = CreateGatewayProject(dir.File(name), *catalogue, NewProjectOptions{}, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    std::int64_t DeviceId(ProjectStore& store)
    {
        std::vector<DeviceRecord> devices;
        EXPECT_TRUE(store.Devices(devices));
        // Returns 0 when the project has no device, rather than reading the front of an empty
        // vector.
        return devices.empty() ? 0 : devices.front().id;
    }
    // Reads every stored value of the first device and picks one by unique number; nullopt means
    // no row, which is how a value that was never stored shows.
    std::optional<StoredValue> ValueOf(ProjectStore& store, std::int32_t uniqueNr)
    {
        std::vector<StoredParameter> values;
        EXPECT_TRUE(store.ParameterValues(DeviceId(store), values));
        for (const StoredParameter& p : values) {
            if (p.uniqueNr == uniqueNr)
                return p.value;
        }
        return std::nullopt;
    }

    ScratchDir dir;
    std::shared_ptr<Catalogue> catalogue = MakeTestCatalogue();
};

} // namespace

TEST_F(ProjectStoreTest, NewProjectHoldsTheGatewayWithEveryDefaultAndNeverOverwrites)
{
    auto store = NewProject();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Name(), "Veltrona project");
    EXPECT_EQ(store->AddressLevels(), 3);
    std::vector<DeviceRecord> devices;
    ASSERT_TRUE(store->Devices(devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].individualAddress, 0x1101);
    EXPECT_EQ(devices[0].name, "DALI Gateway R3");
    EXPECT_EQ(devices[0].applicationNumber, kApplication);
    EXPECT_EQ(devices[0].maskVersion, kMask);
    EXPECT_EQ(ValueOf(*store, 11), StoredValue(std::int64_t{50}));
    EXPECT_EQ(ValueOf(*store, 12), StoredValue(std::string("abc")));
    // The mask default keeps bit 31; the UI text without value is not stored.
    EXPECT_EQ(ValueOf(*store, 14), StoredValue(std::int64_t{0x80000001}));
    EXPECT_EQ(ValueOf(*store, 700), std::nullopt);
    std::vector<ObjectRecord> objects;
    ASSERT_TRUE(store->Objects(devices[0].id, objects));
    EXPECT_EQ(objects.size(), 4u);

    // The store is closed first, so the bytes read next are the saved file and the second Create
    // meets an existing file.
    store.reset();
    const std::string before = ReadAll(dir.File("p.veltrona"));
    std::string error;
    EXPECT_FALSE(CreateGatewayProject(dir.File("p.veltrona"), *catalogue, NewProjectOptions{}, &error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(dir.File("p.veltrona")), before);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 1);

    // {} gives default options; a path through folders that do not exist must be refused with
    // "cannot be created".
    EXPECT_FALSE(CreateGatewayProject(dir.File("no/such/folder/p.veltrona"), *catalogue, {}, &error));
    EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;
}

TEST_F(ProjectStoreTest, BadFilesAreRefusedWithAClearTextAndLeftAlone)
{
    ASSERT_TRUE(NewProject("good.veltrona"));
    const std::string good = ReadAll(dir.File("good.veltrona"));
    // The good file must span more than two 4096-byte pages, so the scrambled copy below keeps its
    // first page intact and its damage lies beyond it.
    ASSERT_GT(good.size(), 8192u);

    auto writeSqlite = [&](const std::string& name, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.File(name).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    WriteAll(dir.File("text.veltrona"), "Group addresses:\n1/2/3 Office\n");
    WriteAll(dir.File("empty.veltrona"), "");
    writeSqlite("other.veltrona", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    WriteAll(dir.File("newer.veltrona"), good);
    // Raising SQLite's user_version to 2 on a copy of a good project makes it look like a later
    // format, which Open must report by number.
    writeSqlite("newer.veltrona", "PRAGMA user_version = 2;");
    WriteAll(dir.File("truncated.veltrona"), good.substr(0, good.size() / 2));
    std::string scrambled = good;
    // Flips bits in every seventh byte from offset 4096 on. The header stays readable, so the file
    // still opens as SQLite, and the damage must be found in its content.
    for (std::size_t i = 4096; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    WriteAll(dir.File("scrambled.veltrona"), scrambled);
    std::filesystem::create_directory(dir.File("folder.veltrona"));

    struct Case
    {
        const char* file;
        const char* says;
    };
    // Each case pairs a file with a phrase its error must contain; every message must also name
    // the file.
    const Case cases[] = {
        {"missing.veltrona", "does not exist"},
        {"folder.veltrona", "is not a project file"},
        {"text.veltrona", "no SQLite database"},
        {"empty.veltrona", "is not a Veltrona project"},
        {"other.veltrona", "is not a Veltrona project"},
        {"newer.veltrona", "newer version of Veltrona (project format 2"},
        {"truncated.veltrona", "damaged"},
        {"scrambled.veltrona", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.File(c.file);
        const bool isFile = std::filesystem::is_regular_file(path);
        // The folder and the missing file have no bytes to compare, so only regular files are
        // checked for being left as they were.
        const std::string before = isFile ? ReadAll(path) : std::string();
        std::string error;
        EXPECT_FALSE(ProjectStore::Open(path, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        if (isFile) {
            EXPECT_EQ(ReadAll(path), before);
        }
    }
    std::string error;
    EXPECT_TRUE(ProjectStore::Open(dir.File("good.veltrona"), &error)) << error;

    // Damage among the device's values and objects (the last pages) shows at the latest when the
    // device is opened, still without a change to the file.
    std::string late = good;
    // Flips every fifth byte in the last three 4096-byte pages. ProjectStore::Open may or may not
    // notice already; whichever call fails must put "is damaged" into the shared error string.
    for (std::size_t i = late.size() - 3 * 4096; i < late.size(); i += 5)
        late[i] = static_cast<char>(late[i] ^ 0x33);
    WriteAll(dir.File("late.veltrona"), late);
    auto model = CatalogueModel::Build(catalogue, &error);
    ASSERT_TRUE(model) << error;
    error.clear();
    auto store = ProjectStore::Open(dir.File("late.veltrona"), &error);
    if (store) {
        EXPECT_FALSE(HostSession::Open(store, model, &error));
        store.reset();
    }
    EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(dir.File("late.veltrona")), late);
}

TEST_F(ProjectStoreTest, SessionCommitsOrRollsBackAndKeepsASecondEditorOut)
{
    auto store = NewProject();
    ASSERT_TRUE(store);
    const std::int64_t device = DeviceId(*store);

    ASSERT_TRUE(store->BeginSession());
    // A store refuses a second session on the same connection while one is open.
    EXPECT_FALSE(store->BeginSession());
    ASSERT_TRUE(store->SetParameterValue(device, 11, std::int64_t{77}));
    ASSERT_TRUE(store->AddMainGroup(3, "Heating"));
    const auto generation = store->Generation();
    ASSERT_TRUE(store->Rollback());
    // Rollback must change Generation even though the data returns to its saved state.
    EXPECT_NE(store->Generation(), generation);
    EXPECT_EQ(ValueOf(*store, 11), StoredValue(std::int64_t{50}));
    std::vector<GroupNodeRecord> mains;
    ASSERT_TRUE(store->MainGroups(mains));
    EXPECT_TRUE(mains.empty());

    ASSERT_TRUE(store->BeginSession());
    ASSERT_TRUE(store->SetParameterValue(device, 12, std::string("Hall")));
    {
        std::string error;
        // A second connection to the same file plays the other program.
        auto second = ProjectStore::Open(store->Path(), &error);
        ASSERT_TRUE(second) << error;
        const std::string bytes = ReadAll(store->Path());
        // With a 50 ms wait, the second BeginSession gives up while the first session still holds
        // the file.
        EXPECT_FALSE(second->BeginSession(std::chrono::milliseconds(50)));
        EXPECT_NE(second->LastError().find("another program has it open for editing"), std::string::npos);
        EXPECT_EQ(ReadAll(store->Path()), bytes) << "the refused session leaves the file untouched";
        // A lock that goes while the second program waits is taken.
        std::thread saver([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Commits "Hall" about 100 ms in, well within the second connection's 10 s wait.
            store->Commit();
        });
        EXPECT_TRUE(second->BeginSession(std::chrono::seconds(10)));
        saver.join();
        EXPECT_TRUE(second->Rollback());
        // After the second connection's empty session is rolled back, the first can begin again;
        // the inner scope closes second before the final commit.
        ASSERT_TRUE(store->BeginSession());
    }
    // This session has no changes: "Hall" was saved by the saver thread's commit, which the
    // reopened file shows.
    ASSERT_TRUE(store->Commit());
    EXPECT_FALSE(store->InSession());
    store.reset();

    std::string error;
    auto reopened = ProjectStore::Open(dir.File("p.veltrona"), &error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_EQ(ValueOf(*reopened, 12), StoredValue(std::string("Hall")));
}

TEST_F(ProjectStoreTest, BufferedValuesOfASessionAreReadBackUndoneWithAFailedChangeAndSavedOnce)
{
    auto store = NewProject();
    ASSERT_TRUE(store);
    const std::int64_t device = DeviceId(*store);
    ASSERT_TRUE(store->BeginSession());
    // The read after three buffered writes sees the last one, 3, not the saved 50.
    for (std::int64_t v : {1, 2, 3})
        ASSERT_TRUE(store->SetParameterValue(device, 11, v));
    EXPECT_EQ(ValueOf(*store, 11), StoredValue(std::int64_t{3}));

    // A change that fails takes back what it buffered: a new value and one buffered before it.
    ASSERT_TRUE(store->SetParameterValue(device, 11, std::int64_t{4}));
    // The trailing false makes the lambda fail after two successful writes, so both 5 and "Undone"
    // are taken back. Unique number 11 returns to 4, the value buffered before Atomically, not to
    // the saved 50.
    EXPECT_FALSE(store->Atomically([&] {
        return store->SetParameterValue(device, 11, std::int64_t{5}) &&
               store->SetParameterValue(device, 12, std::string("Undone")) && false;
    }));
    EXPECT_EQ(ValueOf(*store, 11), StoredValue(std::int64_t{4}));
    EXPECT_EQ(ValueOf(*store, 12), StoredValue(std::string("abc")));
    EXPECT_TRUE(store->Atomically([&] { return store->SetParameterValue(device, 12, std::string("Kept")); }));
    ASSERT_TRUE(store->SetParameterValue(device, 11, std::int64_t{6}));
    ASSERT_TRUE(store->Commit());
    EXPECT_EQ(ValueOf(*store, 11), StoredValue(std::int64_t{6}));
    EXPECT_EQ(ValueOf(*store, 12), StoredValue(std::string("Kept")));

    // Values buffered and dropped with the session never reach the file.
    ASSERT_TRUE(store->BeginSession());
    // 7 is dropped with the rollback, and the next session commits only 12, so 11 stays at the
    // committed 6.
    ASSERT_TRUE(store->SetParameterValue(device, 11, std::int64_t{7}));
    ASSERT_TRUE(store->Rollback());
    ASSERT_TRUE(store->BeginSession());
    ASSERT_TRUE(store->SetParameterValue(device, 12, std::string("Later")));
    ASSERT_TRUE(store->Commit());
    EXPECT_EQ(ValueOf(*store, 11), StoredValue(std::int64_t{6}));
    EXPECT_EQ(ValueOf(*store, 12), StoredValue(std::string("Later")));
}

TEST_F(ProjectStoreTest, AProcessKilledInsideASessionLeavesTheProjectAsItWas)
{
    auto store = NewProject();
    ASSERT_TRUE(store);
    const std::int64_t device = DeviceId(*store);
    const std::string path = store->Path();
    store.reset();
    const std::string before = ReadAll(path);

    // The pipe lets the child report 'y' only once every write succeeded, so the parent inspects
    // the file while the transaction is open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child edits through a connection of its own; a one-page cache makes SQLite write the
        // changed pages into the project file itself before the end of the session.
        ::close(ready[0]);
        auto edit = ProjectStore::Open(path, nullptr);
        // Each step runs only if the previous ones succeeded, and the child still writes 'n' on
        // failure rather than leaving the parent waiting.
        bool ok = edit &&
                  sqlite3_exec(edit->Handle(), "PRAGMA cache_size = 1", nullptr, nullptr, nullptr) == 0 &&
                  edit->BeginSession();
        // Nine values of 3000 bytes each overflow the one-page cache, and FlushParameterValues
        // then pushes the buffered values into the database.
        for (std::int32_t nr : {10, 11, 12, 13, 14, 15, 16, 18, 65015})
            ok = ok && edit->SetParameterValue(device, nr, std::string(3000, 'k'));
        ok = ok && edit->FlushParameterValues() && edit->AddMainGroup(5, "Killed") &&
             edit->SetName("Half-edited");
        char byte = ok ? 'y' : 'n';
        // _exit skips the atexit handlers and gtest teardown that belong to the parent process.
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(3);
        // The child waits for its SIGKILL, so it never finishes or rolls back the transaction
        // itself.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const bool childWrote = byte == 'y';
    // The session is in flight: its journal exists and the file itself has changed.
    const bool journal = std::filesystem::exists(path + "-journal");
    const bool fileTouched = ReadAll(path) != before;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(childWrote);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(journal);
    EXPECT_TRUE(fileTouched);

    std::string error;
    // Reopening must undo the unfinished transaction from SQLite's rollback journal: the name, the
    // values and the groups are as created, and the journal is gone.
    auto reopened = ProjectStore::Open(path, &error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_EQ(reopened->Name(), "Veltrona project");
    EXPECT_EQ(ValueOf(*reopened, 11), StoredValue(std::int64_t{50}));
    EXPECT_EQ(ValueOf(*reopened, 12), StoredValue(std::string("abc")));
    std::vector<GroupNodeRecord> mains;
    ASSERT_TRUE(reopened->MainGroups(mains));
    EXPECT_TRUE(mains.empty());
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(ProjectStoreTest, DemoProjectLivesInTheXdgDataFolder)
{
    // The old value is kept so the end of the test can restore or unset XDG_DATA_HOME for later
    // tests in the process.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    std::string error;
    EXPECT_EQ(DemoProjectPath(&error), dir.File("data") + "/veltrona/demo.veltrona");

    // A relative XDG_DATA_HOME does not count.
    ::setenv("XDG_DATA_HOME", "relative/data", 1);
    // The HOME fallback is only checked when HOME is set.
    if (const char* home = std::getenv("HOME")) {
        EXPECT_EQ(DemoProjectPath(&error), std::string(home) + "/.local/share/veltrona/demo.veltrona");
    }
    if (saved)
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(ProjectStoreTest, ASnapshotReadsTheLastSavedStateWhileAnotherProgramEdits)
{
    auto editor = NewProject();
    ASSERT_TRUE(editor);
    const std::string path = dir.File("p.veltrona");
    std::string error;
    bool edited = true;
    // With no one editing, a snapshot reports edited as false.
    ASSERT_TRUE(ProjectStore::OpenSnapshot(path, &error, &edited)) << error;
    EXPECT_FALSE(edited);

    // Saved: 60; being edited: 70, not yet saved.
    ASSERT_TRUE(editor->BeginSession());
    ASSERT_TRUE(editor->SetParameterValue(DeviceId(*editor), 11, std::int64_t{60}));
    ASSERT_TRUE(editor->Commit());
    ASSERT_TRUE(editor->BeginSession());
    ASSERT_TRUE(editor->SetParameterValue(DeviceId(*editor), 11, std::int64_t{70}));
    // Flushing puts 70 into the file's uncommitted transaction, so the snapshot must skip it and
    // read the committed 60.
    ASSERT_TRUE(editor->FlushParameterValues());

    auto snapshot = ProjectStore::OpenSnapshot(path, &error, &edited);
    ASSERT_TRUE(snapshot) << error;
    EXPECT_TRUE(edited);
    // Path still reports the project file, not wherever the copy is kept.
    EXPECT_EQ(snapshot->Path(), path);
    EXPECT_EQ(ValueOf(*snapshot, 11), StoredValue(std::int64_t{60}));
    // The copy can be edited, as the exchange commands' sessions do, without touching the file.
    ASSERT_TRUE(snapshot->BeginSession());
    ASSERT_TRUE(snapshot->SetParameterValue(DeviceId(*snapshot), 11, std::int64_t{80}));
    // Committing in the snapshot changes only its own data: after the editor commits 70, the
    // reopened file shows 70, not 80.
    ASSERT_TRUE(snapshot->Commit());
    EXPECT_EQ(ValueOf(*snapshot, 11), StoredValue(std::int64_t{80}));
    ASSERT_TRUE(editor->Commit());
    snapshot.reset();
    auto reopened = ProjectStore::Open(path, &error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_EQ(ValueOf(*reopened, 11), StoredValue(std::int64_t{70}));

    EXPECT_FALSE(ProjectStore::OpenSnapshot(dir.File("missing.veltrona"), &error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}
