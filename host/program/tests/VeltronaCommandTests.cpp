/*
 * Runs the veltrona command dispatcher in-process and the built program through the shell, and
 * checks exit statuses, output and the project files left behind. Each fixture run goes through
 * RunVeltrona with a CommandEnvironment that collects output in two string streams, lends the
 * test's own catalogue to the loader and records a window request instead of opening a window.
 * RunProgram runs the built executable with the catalogue it ships, where the real catalogue's
 * size and behaviour matter. Both return an Outcome, and tests compare the file bytes before and
 * after a refused command to prove that nothing was written.
 */
#include "host/catalogue/tests/HostTestSupport.h"
#include "host/objects/HostSession.h"
#include "host/program/VeltronaCommands.h"
#include "host/store/ProjectStore.h"
#include "product/Numbering.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace hosttest;
using namespace testsupport;

namespace {

struct Outcome
{
    int status = -1;
    std::string out, err;
};

class VeltronaCommandTest : public ::testing::Test
{
protected:
    // The catalogue loader records the path it was asked for and hands out the fixture's
    // catalogue. The window callback records the request and returns kExitOk, so open never shows
    // a window.
    Outcome Run(std::vector<std::string> arguments)
    {
        std::ostringstream out, err;
        CommandEnvironment environment{out, err,
                                       [this](const std::string& path, std::string* error) {
                                           askedPath = path;
                                           // When a test has reset catalogue, the loader returns
                                           // null together with this error text.
                                           if (!catalogue && error)
                                               *error = "broken catalogue";
                                           return std::shared_ptr<const Catalogue>(catalogue);
                                       },
                                       nullptr,
                                       [this](CommandContext&, const WindowRequest& request) {
                                           opened = request;
                                           return kExitOk;
                                       }};
        Outcome o;
        o.status = RunVeltrona(arguments, environment);
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    ScratchDir dir;
    // The test catalogue gives a small, known parameter set, as in the ten lines the params test
    // expects.
    std::shared_ptr<Catalogue> catalogue = MakeTestCatalogue();
    std::string askedPath;
    std::optional<WindowRequest> opened; // what the window was asked to open
};

// Runs the built program through the shell; stdout and stderr are both captured.
Outcome RunProgram(const std::string& arguments)
{
    Outcome o;
    // 2>&1 puts error messages into out as well, which the checks on "veltrona: " rely on.
    std::FILE* pipe = ::popen((std::string(VELTRONA_EXECUTABLE) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return o;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        o.out.append(buffer, n);
    int status = ::pclose(pipe);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

} // namespace

TEST_F(VeltronaCommandTest, NewCreatesTheGatewayProjectAndNeverOverwrites)
{
    const std::string file = dir.File("office.veltrona");
    // The project's name comes from the file name without its extension: office.veltrona gives
    // "office".
    Outcome o = Run({"new", file});
    ASSERT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
    std::string error;
    auto store = ProjectStore::Open(file, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->Name(), "office");
    std::vector<DeviceRecord> devices;
    ASSERT_TRUE(store->Devices(devices));
    ASSERT_EQ(devices.size(), 1u);
    // 0x1101 is 1.1.1: area and line in the high byte's two nibbles, the device in the low byte.
    EXPECT_EQ(devices[0].individualAddress, 0x1101);
    // The store is closed before the file is read and written again.
    store.reset();

    const std::string before = ReadAll(file);
    o = Run({"new", file});
    // A second new on the same file fails and leaves its bytes unchanged.
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.err.find("is a Veltrona project; it is not overwritten"), std::string::npos) << o.err;
    EXPECT_EQ(ReadAll(file), before);

    // Both too few and too many file arguments count as wrong use.
    EXPECT_EQ(Run({"new"}).status, kExitUsage);
    EXPECT_EQ(Run({"new", file, "extra"}).status, kExitUsage);
}

TEST_F(VeltronaCommandTest, ParamsPrintsEveryParameterAscendingWithTextsEscaped)
{
    const std::string file = dir.File("p.veltrona");
    ASSERT_EQ(Run({"new", file}).status, kExitOk);
    Outcome o = Run({"params", file});
    ASSERT_EQ(o.status, kExitOk) << o.err;
    // Each line is number, tab and value, in ascending order of number. Texts escape a newline as
    // \n, a tab as \t and a backslash as \\, so every parameter stays on one line.
    EXPECT_EQ(o.out, "10\t1\n"
                     "11\t50\n"
                     "12\tabc\n"
                     "13\t0\n"
                     "14\t2147483649\n"
                     "15\t-5\n"
                     "16\t0\n"
                     "18\tLine 1\\nTab\\there \\\\ end\n"
                     "700\t\n"
                     "65015\t0\n");
    // Printing is no edit: the file stays as it was.
    const std::string before = ReadAll(file);
    ASSERT_EQ(Run({"params", file}).status, kExitOk);
    EXPECT_EQ(ReadAll(file), before);

    // A missing file prints nothing on stdout.
    o = Run({"params", dir.File("missing.veltrona")});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("missing.veltrona' does not exist"), std::string::npos) << o.err;
    WriteAll(dir.File("notes.txt"), "not a project");
    o = Run({"params", dir.File("notes.txt")});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.err.find("is not a Veltrona project"), std::string::npos) << o.err;
}

TEST_F(VeltronaCommandTest, HelpListsTheCommandsAndWrongUseIsReported)
{
    Outcome o = Run({"--help"});
    EXPECT_EQ(o.status, kExitOk);
    // Each registered command's name appears in the help text.
    for (const VeltronaCommand& c : VeltronaCommands())
        EXPECT_NE(o.out.find(std::string(c.name)), std::string::npos) << c.name;
    EXPECT_NE(o.out.find("new FILE"), std::string::npos);
    EXPECT_NE(o.out.find("params FILE"), std::string::npos);

    o = Run({});
    EXPECT_EQ(o.status, kExitUsage);
    EXPECT_NE(o.err.find("no command"), std::string::npos);
    o = Run({"frobnicate"});
    EXPECT_EQ(o.status, kExitUsage);
    EXPECT_NE(o.err.find("unknown command 'frobnicate'"), std::string::npos);
    // A global option that does not exist is refused before the command is looked at.
    o = Run({"--colour", "new", "x"});
    EXPECT_EQ(o.status, kExitUsage);
    EXPECT_NE(o.err.find("unknown option '--colour'"), std::string::npos);
    o = Run({"--catalogue"});
    EXPECT_EQ(o.status, kExitUsage);
    EXPECT_NE(o.err.find("--catalogue needs a FILE"), std::string::npos);

    // The catalogue named on the command line is the one loaded; a broken one stops the command.
    o = Run({"--catalogue", "/somewhere/else.xml", "new", dir.File("a.veltrona")});
    EXPECT_EQ(o.status, kExitOk) << o.err;
    EXPECT_EQ(askedPath, "/somewhere/else.xml");
    // Without a catalogue the loader fails, new stops with the loader's error, and no file is
    // made.
    catalogue.reset();
    o = Run({"new", dir.File("b.veltrona")});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.err.find("catalogue cannot be loaded: broken catalogue"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.veltrona")));
}

TEST_F(VeltronaCommandTest, AProjectWhereTheCommandGoesIsOpened)
{
    // As a file manager starts it: the file alone, whether it is there or not yet readable.
    const std::string there = dir.File("site.veltrona");
    ASSERT_EQ(Run({"new", there}).status, kExitOk);
    const std::string plain = dir.File("renamed-project");
    std::filesystem::copy_file(there, plain);
    // Whether the file is an existing project, a project under a plain name or not there at all, a
    // lone path is an open request without --edit.
    for (const std::string& file : {there, plain, dir.File("gone.veltrona")}) {
        opened.reset();
        Outcome o = Run({file});
        EXPECT_EQ(o.status, kExitOk) << file << ": " << o.err;
        ASSERT_TRUE(opened) << file;
        EXPECT_EQ(opened->project, file);
        EXPECT_FALSE(opened->edit);
    }
    // Options still apply; a command of that name comes first; other words stay unknown commands.
    ASSERT_EQ(Run({there, "--device", "1.1.1"}).status, kExitOk);
    // Options given after the lone file still reach the request: --device 1.1.1 becomes 0x1101.
    EXPECT_EQ(opened->device, std::optional<std::uint16_t>(0x1101));
    opened.reset();
    // "version" runs as the command, not as a file to open.
    EXPECT_EQ(Run({"version"}).status, kExitOk);
    // A word like this, with no file behind it, stays an unknown command, and no window is
    // requested.
    EXPECT_EQ(Run({"nothing-here"}).status, kExitUsage);
    EXPECT_FALSE(opened);
}

TEST(VeltronaProgram, RunsTheCommandsWithTheShippedCatalogue)
{
    Outcome o = RunProgram("--help");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("params FILE"), std::string::npos) << o.out;
    // A missing project fails, and the message begins with the program's name.
    o = RunProgram("params /nonexistent/p.veltrona");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.out.find("veltrona: "), std::string::npos) << o.out;

    ScratchDir dir;
    const std::string file = dir.File("site.veltrona");
    o = RunProgram("new '" + file + "'");
    ASSERT_EQ(o.status, 0) << o.out;
    o = RunProgram("params '" + file + "'");
    ASSERT_EQ(o.status, 0) << o.out.substr(0, 500);
    // One "number<TAB>value" line per parameter, ascending.
    std::istringstream lines(o.out);
    std::string line;
    // LONG_MIN lets the first number pass the ascending check.
    long previous = LONG_MIN;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
        std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        long number = std::stol(line.substr(0, tab));
        EXPECT_GT(number, previous) << line;
        previous = number;
        ++count;
    }
    // The shipped catalogue has far more parameters than the test catalogue's ten.
    EXPECT_GT(count, 1000u);
    EXPECT_NE(RunProgram("new '" + file + "'").status, 0);
}

TEST_F(VeltronaCommandTest, ExportAndImportTakeAProjectAndAFile)
{
    // export and import need both the project and the file; an option does not stand in for the
    // second.
    EXPECT_EQ(Run({"export", dir.File("p.veltrona")}).status, kExitUsage);
    EXPECT_EQ(Run({"import", dir.File("p.veltrona")}).status, kExitUsage);
    EXPECT_EQ(Run({"import", "--without-group-addresses", dir.File("p.veltrona")}).status, kExitUsage);
    Outcome o = Run({"export", dir.File("missing.veltrona"), dir.File("x.xml")});
    EXPECT_EQ(o.status, kExitFailure);
    // A failed export makes no output file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.xml")));
}

TEST(VeltronaProgram, ImportTakesWhatItCanAndListsTheRestStrictRefuses)
{
    ScratchDir dir;
    const std::string source = dir.File("source.veltrona"), target = dir.File("target.veltrona"),
                      xml = dir.File("exchange.xml");
    ASSERT_EQ(RunProgram("new '" + source + "'").status, 0);
    ASSERT_EQ(RunProgram("new '" + target + "'").status, 0);
    Outcome o = RunProgram("export '" + source + "' '" + xml + "'");
    ASSERT_EQ(o.status, 0) << o.out;
    const std::string exported = ReadAll(xml);
    ASSERT_NE(exported.find("<Veltrona xmlns=\"DALI Gateway\">"), std::string::npos);

    // The file with group 3 added.
    const std::string group3 = "<Group3><Parameter UniqueNr=\"" + std::to_string(GetGroupUniqueNr(123, 3)) +
                               "\">1</Parameter></Group3>";
    std::string text = exported;
    text.insert(text.find("<DaliCommissioning"), group3);
    WriteAll(xml, text);
    // The newlines on both sides make the search match a whole line rather than the tail of a
    // longer number.
    const std::string line = "\n" + std::to_string(GetGroupUniqueNr(123, 3)) + "\t1\n";
    ASSERT_EQ(RunProgram("params '" + target + "'").out.find(line), std::string::npos);
    o = RunProgram("import '" + target + "' '" + xml + "' --without-group-addresses");
    ASSERT_EQ(o.status, 0) << o.out;
    // A successful import reports that the gateway needs a download.
    EXPECT_NE(o.out.find("needs a download"), std::string::npos) << o.out;
    EXPECT_NE(RunProgram("params '" + target + "'").out.find(line), std::string::npos);

    // A value the gateway refuses and a parameter it has not: --strict refuses the file and names
    // both; without it the rest is imported and the same list printed.
    const std::string saved = ReadAll(target);
    text.insert(text.find("</Group3>"), "<Parameter UniqueNr=\"65014\">abc</Parameter>"
                                        "<Parameter UniqueNr=\"4000000\">1</Parameter>");
    WriteAll(xml, text);
    // With --strict, any refused value or unknown parameter fails the import with status 1, and
    // the target stays byte for byte as it was.
    o = RunProgram("import '" + target + "' '" + xml + "' --strict");
    EXPECT_EQ(o.status, 1);
    for (const char* entry : {"parameter 65014: the value 'abc' is refused",
                              "parameters this gateway does not have: 4000000", "unchanged"})
        EXPECT_NE(o.out.find(entry), std::string::npos) << entry << "\n" << o.out;
    EXPECT_EQ(ReadAll(target), saved);
    // Without --strict, the same problems are listed but the rest is imported and the command
    // exits 0.
    o = RunProgram("import '" + target + "' '" + xml + "'");
    EXPECT_EQ(o.status, 0) << o.out;
    for (const char* entry : {"parameter 65014: the value 'abc' is refused",
                              "parameters this gateway does not have: 4000000", "needs a download"})
        EXPECT_NE(o.out.find(entry), std::string::npos) << entry << "\n" << o.out;
    EXPECT_NE(ReadAll(target), saved);

    // A project another program edits is left alone, and the user learns why.
    // (Read before the lock is taken: closing any descriptor of the file drops this process's locks.)
    const std::string held = ReadAll(target);
    // The test process holds the target in an editing session while the built program tries to
    // import.
    auto holder = ProjectStore::Open(target, nullptr);
    ASSERT_TRUE(holder && holder->BeginSession());
    o = RunProgram("import '" + target + "' '" + xml + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("another program has it open for editing"), std::string::npos) << o.out;
    EXPECT_EQ(ReadAll(target), held);
}

TEST_F(VeltronaCommandTest, NewAndAddPlaceGatewaysAtFreeValidAddressesOnly)
{
    const std::string file = dir.File("site.veltrona");
    // new takes the first gateway's address and name; add accepts both "--name X" and "--name=X".
    ASSERT_EQ(Run({"new", file, "--address", "1.1.5", "--name", "Hall"}).status, kExitOk);
    Outcome o = Run({"add", file, "1.2.10", "--name=Office"});
    ASSERT_EQ(o.status, kExitOk) << o.err;
    {
        auto store = ProjectStore::Open(file, nullptr);
        ASSERT_TRUE(store);
        std::vector<DeviceRecord> devices;
        ASSERT_TRUE(store->Devices(devices));
        ASSERT_EQ(devices.size(), 2u);
        // 1.1.5 is 0x1105 and 1.2.10 is 0x120A, with the device number 10 as 0x0A in the low byte.
        EXPECT_EQ(devices[0].individualAddress, 0x1105);
        EXPECT_EQ(devices[0].name, "Hall");
        EXPECT_EQ(devices[1].individualAddress, 0x120A);
        EXPECT_EQ(devices[1].name, "Office");
        EXPECT_EQ(devices[1].applicationNumber, kApplication);
    }

    // Refused: the project is left as it was, byte for byte.
    const std::string before = ReadAll(file);
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    // A taken address is a failure (status 1), while a malformed address is wrong use (status 2);
    // device 0, area 16 and a missing part are all malformed.
    const Case cases[] = {
        {{"add", file, "1.1.5"}, kExitFailure, "has a device at 1.1.5 already (Hall)"},
        {{"add", file, "1.1.0"}, kExitUsage, "'1.1.0' is no device's individual address"},
        {{"add", file, "16.1.1"}, kExitUsage, "'16.1.1' is no device's individual address"},
        {{"add", file, "1.1"}, kExitUsage, "'1.1' is no device's individual address"},
        {{"add", dir.File("missing.veltrona"), "1.1.7"}, kExitFailure, "does not exist"},
        {{"new", dir.File("other.veltrona"), "--address", "1.1.256"}, kExitUsage, "--address takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[2]);
        o = Run(c.arguments);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    // None of the refused commands changed the project, and the refused new made no file.
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_FALSE(std::filesystem::exists(dir.File("other.veltrona")));
}

TEST_F(VeltronaCommandTest, WithSeveralGatewaysACommandOnOneStopsAndListsThemUnlessDeviceChooses)
{
    const std::string file = dir.File("site.veltrona");
    ASSERT_EQ(Run({"new", file, "--name", "Hall"}).status, kExitOk);
    // One gateway: it is the one, with or without --device.
    EXPECT_EQ(Run({"params", file}).status, kExitOk);
    EXPECT_EQ(Run({"params", file, "--device", "1.1.1"}).status, kExitOk);
    ASSERT_EQ(Run({"add", file, "1.1.2", "--name", "Office"}).status, kExitOk);
    const std::string before = ReadAll(file);

    // Every command that works on one gateway stops with status 2 once the project has two, before
    // it reads or writes anything.
    const std::vector<std::vector<std::string>> commands = {
        {"params", file},
        {"export", file, dir.File("out.xml")},
        {"import", file, dir.File("in.xml")},
        {"print", file, dir.File("out.pdf")},
        {"open", file, "--edit"},
        {"simulate", "--project", file, "--for", "1"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        Outcome o = Run(command);
        EXPECT_EQ(o.status, kExitUsage);
        // The list gives each gateway's address and name on its own indented line.
        EXPECT_NE(o.err.find("has 2 gateways; choose one with --device:\n  1.1.1  Hall\n  1.1.2  Office\n"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.xml")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.pdf")));

    // --device chooses; one that names no gateway lists them, a malformed one is wrong use.
    std::string params = Run({"params", file, "--device", "1.1.2"}).out;
    EXPECT_NE(params.find("10\t1\n"), std::string::npos) << params;
    // A well-formed address that names no gateway is a failure, not wrong use, and lists the
    // gateways.
    Outcome o = Run({"params", file, "--device", "1.1.3"});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.err.find("has no gateway at 1.1.3; its gateways:\n  1.1.1  Hall\n  1.1.2  Office\n"),
              std::string::npos)
        << o.err;
    // An address that cannot be parsed is wrong use.
    EXPECT_EQ(Run({"params", file, "--device", "one"}).status, kExitUsage);
    EXPECT_EQ(ReadAll(file), before);
}

TEST(VeltronaProgram, ListShowsEveryGatewayWithItsGroupsMembersAndAssignedGear)
{
    ScratchDir dir;
    const std::string file = dir.File("site.veltrona");
    ASSERT_EQ(RunProgram("new '" + file + "' --address 1.1.1").status, 0);
    ASSERT_EQ(RunProgram("add '" + file + "' 1.1.20 --name 'Hall gateway'").status, 0);
    Outcome o = RunProgram("list '" + file + "'");
    ASSERT_EQ(o.status, 0) << o.out;
    // The table lists one row per gateway, in address order, with counts of its groups, members
    // and assigned gear.
    EXPECT_EQ(o.out, "ADDRESS  NAME             GROUPS  MEMBERS  ASSIGNED  DESCRIPTION\n"
                     "1.1.1    DALI Gateway R3       1        0         0\n"
                     "1.1.20   Hall gateway          1        0         0\n");
}
