// The built program on real projects: what its writing commands do with the project they read, with
// other projects, with full disks and with a kill in the middle; the demo whoever makes it; its version.
#include "host/store/ProjectStore.h"
#include "testsupport/Scratch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment that posix_spawn hands on, so a spawned program gets the test's own
// variables and not the scratch XDG folders that Run sets.
extern char** environ;

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// status is the exit code, or -1 when popen failed or the program ended by a signal; out is its
// standard output and err its standard error.
struct Outcome
{
    int status = -1;
    std::string out, err;
};

// Single quotes make the shell take a scratch path as one word even if it holds spaces.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Scratch data and config folders of their own, so that the demo and the plug-in's registration
// are the test's.
class ProgramFileTest : public ::testing::Test
{
protected:
    // Runs the program with the arguments (shell words), env's options and assignments before it and
    // the wrapper's command around it.
    Outcome Run(const std::string& arguments, const std::string& environment = "",
                const std::string& wrapper = "") const
    {
        // popen reads only standard output, so standard error is redirected into this file and
        // read after pclose, when the program has finished writing it.
        const std::string errors = dir.File("stderr.txt");
        // env comes first so that options such as "-u VAR" in environment come before any
        // assignment, as env requires. The wrapper sits between the assignments and the
        // executable. For Run("demo") the line is roughly: env XDG_DATA_HOME='…/data'
        // XDG_CONFIG_HOME='…/config' <program> demo 2>'…/stderr.txt'.
        const std::string command = "env " + environment + " XDG_DATA_HOME=" + Quoted(dir.File("data")) +
                                    " XDG_CONFIG_HOME=" + Quoted(dir.File("config")) + " " + wrapper + " " +
                                    VELTRONA_EXECUTABLE + " " + arguments + " 2>" + Quoted(errors);
        Outcome o;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return o;
        char buffer[4096];
        std::size_t n;
        // Reads until end of file, which comes once the program and anything it started have
        // closed standard output.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            o.out.append(buffer, n);
        const int status = ::pclose(pipe);
        // A program killed by a signal counts as -1, which no test expects as an exit code.
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.err = ReadAll(errors);
        return o;
    }
    // The configured demo project of this test's data folder.
    std::string Demo() const
    {
        // The demo command prints the project's path on its first line. If there is no newline,
        // find returns npos and substr keeps the whole output.
        Outcome o = Run("demo");
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out.substr(0, o.out.find('\n'));
    }
    std::string Params(const std::string& project) const
    {
        // The params listing is used as a fingerprint of a project's configuration.
        Outcome o = Run("params " + Quoted(project));
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out;
    }

    // A fresh scratch folder for each test, which also holds the data and config folders and the
    // stderr file.
    ScratchDir dir;
};

// A file written by export or print is whole: the end of its format is there.
bool Complete(const std::string& bytes, bool pdf)
{
    // A truncated write lacks the final marker, so a file cut short by a kill or a full disk fails
    // this check.
    return pdf ? bytes.ends_with("%%EOF\n") : bytes.ends_with("</Veltrona>");
}

} // namespace

TEST_F(ProgramFileTest, ExportAndPrintNeverWriteOverTheProjectOrAnyOtherProject)
{
    // Demo() makes the demo in the scratch data folder; new makes a second, independent project.
    const std::string project = Demo(), other = dir.File("other.veltrona");
    ASSERT_EQ(Run("new " + Quoted(other)).status, 0);
    // A symbolic and a hard link give the project other names and other extensions, so the refusal
    // has to come from recognising the same file, not from the name.
    fs::create_symlink(project, dir.File("link.xml"));
    fs::create_hard_link(project, dir.File("hard.pdf"));
    const std::string bytes = ReadAll(project), otherBytes = ReadAll(other);
    struct Case
    {
        std::string output;
        const char* why;
    };
    // Each output path is paired with the words the error must contain.
    const Case cases[] = {
        {project, "is the project being read"},
        {dir.File("link.xml"), "is the project being read"},
        {dir.File("hard.pdf"), "is the project being read"},
        {other, "is a Veltrona project; it is not overwritten"},
    };
    for (const char* command : {"export", "print"}) {
        for (const Case& c : cases) {
            Outcome o = Run(std::string(command) + " " + Quoted(project) + " " + Quoted(c.output));
            // Status 1 is a failed command, as opposed to 2 for wrong use.
            EXPECT_EQ(o.status, 1) << command << " " << c.output;
            EXPECT_NE(o.err.find(c.why), std::string::npos) << command << " " << c.output << ": " << o.err;
            EXPECT_EQ(o.out, "");
        }
    }
    // Neither project changed by a single byte after all eight refused writes.
    EXPECT_EQ(ReadAll(project), bytes);
    EXPECT_EQ(ReadAll(other), otherBytes);
    // The symbolic link is still a link; a write would have replaced it with a regular file.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.xml")));

    // Other files are replaced, as command-line tools replace their outputs; new makes no project over
    // a project either.
    WriteAll(dir.File("notes.txt"), "notes");
    // A file that is not a project may be overwritten, and the export leaves it complete.
    ASSERT_EQ(Run("export " + Quoted(project) + " " + Quoted(dir.File("notes.txt"))).status, 0);
    EXPECT_TRUE(Complete(ReadAll(dir.File("notes.txt")), false));
    // new refuses an existing project just as export and print do.
    Outcome o = Run("new " + Quoted(other));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("is a Veltrona project"), std::string::npos) << o.err;
    EXPECT_EQ(ReadAll(other), otherBytes);
    // new over a plain file succeeds, and params then reads the result as a project.
    ASSERT_EQ(Run("new " + Quoted(dir.File("notes.txt"))).status, 0);
    EXPECT_EQ(Run("params " + Quoted(dir.File("notes.txt"))).status, 0);
}

TEST_F(ProgramFileTest, AWriteThatFailsIsReportedWithItsCauseAndLeavesTheOldFile)
{
    // The demo serves only as a project to read here.
    const std::string project = Demo();
    // A device that is always full.
    for (const char* command : {"export", "print"}) {
        // Every write to /dev/full fails with ENOSPC, and the error must carry the system's text
        // for that errno.
        Outcome o = Run(std::string(command) + " " + Quoted(project) + " /dev/full");
        EXPECT_EQ(o.status, 1) << command;
        EXPECT_NE(o.err.find("'/dev/full' cannot be written: No space left on device"), std::string::npos)
            << command << ": " << o.err;
        EXPECT_EQ(o.out, "") << command;
    }

    // A full file system, with an old file in it.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user namespaces here to mount a small file system in";
    // The mount point for the small file system made inside the user namespace.
    const std::string full = dir.File("full");
    fs::create_directory(full);
    // The script mounts a 256k tmpfs, puts "old" into both outputs and then fills the remaining
    // space with filler, where dd's failure on the full disk is ignored. set +e lets print run
    // after a failed export, and each status is echoed to stderr. Finally it prints both outputs
    // and the folder listing.
    const std::string script = dir.File("full.sh");
    WriteAll(script, "set -e\n"
                     "mount -t tmpfs -o size=256k tmpfs \"$1\"\n"
                     "echo old > \"$1/out.xml\"; echo old > \"$1/out.pdf\"\n"
                     "dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null || true\n"
                     "shift\n"
                     "set +e\n"
                     "\"$@\" export \"$PROJECT\" \"$FULL/out.xml\"; echo \"export $?\" >&2\n"
                     "\"$@\" print \"$PROJECT\" \"$FULL/out.pdf\"; echo \"print $?\" >&2\n"
                     "cat \"$FULL/out.xml\" \"$FULL/out.pdf\"\n"
                     "ls -A \"$FULL\"\n");
    // With empty arguments the executable ends the wrapper's words, so in the script "$1" is the
    // mount point and, after shift, "$@" is the program. PROJECT and FULL reach the script as env
    // assignments.
    Outcome o = Run("", "PROJECT=" + Quoted(project) + " FULL=" + Quoted(full),
                    "unshare -rm sh " + Quoted(script) + " " + Quoted(full));
    // Both commands exited with status 1 on the full file system.
    EXPECT_NE(o.err.find("export 1"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("print 1"), std::string::npos) << o.err;
    // The error names the output that could not be written.
    EXPECT_NE(o.err.find("out.xml' cannot be written: No space left on device"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("out.pdf' cannot be written: No space left on device"), std::string::npos) << o.err;
    // The old files as they were, and no temporary file left.
    EXPECT_EQ(o.out, "old\nold\nfiller\nout.pdf\nout.xml\n");
}

TEST_F(ProgramFileTest, HelpAndVersionChangeNothingAndTheVersionIsThePackages)
{
    // The working directory moves to the scratch folder, so that a file named "--help", or one
    // written by a relative path, would land there and can be checked.
    const fs::path current = fs::current_path();
    fs::current_path(dir.Path());
    // Each command's --help exits 0 and prints its own usage line first.
    for (const char* command : {"new", "params", "export", "print", "import", "open", "demo"}) {
        Outcome o = Run(std::string(command) + " --help");
        EXPECT_EQ(o.status, 0) << command;
        EXPECT_TRUE(o.out.starts_with("Usage: veltrona " + std::string(command))) << o.out;
    }
    // demo --help made no demo: no data folder appeared.
    EXPECT_FALSE(fs::exists(dir.Path() / "data")) << "no demo was made";
    // new --help took --help as an option and made no file of that name.
    EXPECT_FALSE(fs::exists(dir.File("--help")));
    // Wrong use: the usage and status 2.
    for (const char* arguments : {"open --bogus", "open --quit-after abc", "new a.veltrona b.veltrona",
                                  "print x.veltrona", "demo --edit"}) {
        // Each of these is wrong use: an unknown option, a non-numeric value, an extra file, a
        // missing output, or an option demo does not take.
        Outcome o = Run(arguments);
        EXPECT_EQ(o.status, 2) << arguments;
        EXPECT_NE(o.err.find("Usage: veltrona "), std::string::npos) << arguments << ": " << o.err;
    }
    // "--" ends the options: a file may be named like one.
    EXPECT_EQ(Run("new -- --help").status, 0);
    EXPECT_EQ(Run("params -- --help").status, 0);
    // Restored so that later relative paths, and the other tests, see the old directory.
    fs::current_path(current);

    // One version: the program's, the package's, the manual's and the changelog's.
    const Outcome o = Run("--version");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(Run("version").out, o.out);
    // "veltrona " is 9 characters and the newline 1, so size() - 10 is the length of the version
    // between them; the next check confirms the line has exactly that shape.
    const std::string version = o.out.substr(std::string("veltrona ").size(), o.out.size() - 10);
    EXPECT_EQ(o.out, "veltrona " + version + "\n");
    // The package version that CPack was configured with in the build folder.
    EXPECT_NE(
        ReadAll(VELTRONA_BUILD_DIR "/CPackConfig.cmake").find("CPACK_PACKAGE_VERSION \"" + version + "\""),
        std::string::npos);
    // The man page's header line carries the same version.
    EXPECT_NE(
        ReadAll(VELTRONA_BUILD_DIR "/doc/veltrona.1").find("Veltrona R3 configurator " + version + "\""),
        std::string::npos);
    // The changelog's first entry is this version.
    EXPECT_TRUE(ReadAll(VELTRONA_BUILD_DIR "/doc/changelog").starts_with("veltrona (" + version + ")"));

    // Every command is in the help, the manual page and the manual.
    const std::string help = Run("--help").out;
    const std::string manPage = ReadAll(VELTRONA_BUILD_DIR "/doc/veltrona.1");
    const std::string manual = ReadAll(VELTRONA_BUILD_DIR "/share/veltrona/help/461/VeltronaR3_0409.html");
    for (const char* command : {"new", "add", "list", "params", "open", "export", "import", "print",
                                "plan export", "plan import", "commission", "simulate"}) {
        SCOPED_TRACE(command);
        const std::string name = command;
        // --help lists only a command's first word, so "plan export" is looked for as "\n  plan ";
        // for one-word names find returns npos and substr keeps the whole name.
        EXPECT_NE(help.find("\n  " + name.substr(0, name.find(' ')) + " "), std::string::npos);
        // The man page may head a command with any of three macros, either as the bare name
        // followed by a space or as the quoted name, which two-word commands need.
        bool headed = false;
        for (const char* macro : {"\n.BI ", "\n.BR ", "\n.B "})
            headed = headed || manPage.find(macro + name + " ") != std::string::npos ||
                     manPage.find(macro + ("\"" + name + "\"")) != std::string::npos;
        EXPECT_TRUE(headed);
        // The HTML manual shows each command as code beginning with "veltrona ".
        EXPECT_NE(manual.find("<code>veltrona " + name), std::string::npos);
    }
}

TEST_F(ProgramFileTest, TheDemoIsConfiguredWhicheverCommandMakesItAndResetMakesItAnew)
{
    // Made by the window.
    Outcome o = Run("open --quit-after 300", "QT_QPA_PLATFORM=offscreen");
    ASSERT_EQ(o.status, 0) << o.err;
    // The demo lives in the veltrona folder of XDG_DATA_HOME.
    const std::string project = dir.File("data") + "/veltrona/demo.veltrona";
    const std::string byWindow = Params(project);
    // Made by the demo command.
    fs::remove_all(dir.File("data"));
    EXPECT_EQ(Demo(), project);
    const std::string byCommand = Params(project);
    // Both ways of making the demo give the same parameters.
    EXPECT_EQ(byWindow, byCommand);
    // Configured: the group names and a scene's are in it.
    EXPECT_NE(byCommand.find("\tEntrance hall\n"), std::string::npos);
    EXPECT_NE(byCommand.find("\tPresentation\n"), std::string::npos);

    // Changed, then made anew.
    const std::string xml = dir.File("empty.xml");
    ASSERT_EQ(Run("new " + Quoted(dir.File("empty.veltrona"))).status, 0);
    ASSERT_EQ(Run("export " + Quoted(dir.File("empty.veltrona")) + " " + Quoted(xml)).status, 0);
    ASSERT_EQ(Run("import " + Quoted(project) + " " + Quoted(xml)).status, 0);
    ASSERT_NE(Params(project), byCommand);
    // Demo() on an existing demo returns its path without remaking it, so the change stays.
    EXPECT_EQ(Demo(), project) << "a second start keeps the demo as it was left";
    ASSERT_NE(Params(project), byCommand);
    // --reset makes the demo anew and prints its path on its own.
    o = Run("demo --reset");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, project + "\n");
    EXPECT_EQ(Params(project), byCommand);
}

TEST_F(ProgramFileTest, ReadingCommandsReadTheLastSavedStateWhileTheEditorHoldsTheProject)
{
    const std::string project = Demo();
    const std::string saved = Params(project), bytes = ReadAll(project);
    {
        // The editor: a session with a change not yet saved.
        std::string error;
        // The test process itself holds the project in an editing session with an unsaved name,
        // just as an editor would.
        auto editor = ProjectStore::Open(project, &error);
        ASSERT_TRUE(editor) << error;
        ASSERT_TRUE(editor->BeginSession());
        ASSERT_TRUE(editor->SetName("Unsaved name"));
        const std::string note = "is open for editing in another program; this reads its last saved state";
        // Reading commands go ahead on the saved state and only add a note on stderr.
        Outcome o = Run("print " + Quoted(project) + " " + Quoted(dir.File("held.pdf")));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find(note), std::string::npos) << o.err;
        o = Run("export " + Quoted(project) + " " + Quoted(dir.File("held.xml")));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find(note), std::string::npos) << o.err;
        o = Run("params " + Quoted(project));
        EXPECT_EQ(o.status, 0) << o.err;
        // params shows the saved parameters, without the unsaved name.
        EXPECT_EQ(o.out, saved);
        EXPECT_NE(o.err.find(note), std::string::npos) << o.err;
        // The demo is not made anew under its editor.
        o = Run("demo --reset");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("is open for editing in another program"), std::string::npos) << o.err;
        // Rolling back discards the unsaved name, and leaving the block drops the editor's hold.
        ASSERT_TRUE(editor->Rollback());
    }
    // Nothing the held reads did touched the project file.
    EXPECT_EQ(ReadAll(project), bytes);
    EXPECT_TRUE(Complete(ReadAll(dir.File("held.pdf")), true));
    EXPECT_TRUE(Complete(ReadAll(dir.File("held.xml")), false));
    // Once the hold is gone, print writes nothing to stderr, not even the note.
    EXPECT_EQ(Run("print " + Quoted(project) + " " + Quoted(dir.File("free.pdf"))).err, "");
}

TEST_F(ProgramFileTest, AKillAtAnyMomentOfExportImportOrPrintLeavesTheProjectWhole)
{
    // The demo is exported once, so the import case has a file to read; target is the project the
    // import writes.
    const std::string project = Demo(), target = dir.File("target.veltrona"), xml = dir.File("demo.xml");
    ASSERT_EQ(Run("export " + Quoted(project) + " " + Quoted(xml)).status, 0);
    ASSERT_EQ(Run("new " + Quoted(target)).status, 0);
    const std::string demoParams = Params(project), demoBytes = ReadAll(project);
    struct Case
    {
        std::vector<std::string> arguments;
        std::string output; // the file written, if any
        bool pdf;
    };
    // Every import gives the project a new identity (a random number and the date): left out.
    auto configuration = [&] {
        std::istringstream lines(Params(target));
        std::string kept, line;
        while (std::getline(lines, line)) {
            if (!line.starts_with("721\t") && !line.starts_with("722\t") && !line.starts_with("723\t"))
                kept += line + "\n";
        }
        return kept;
    };
    // before and pristine are the target's state before any import; restore writes pristine back.
    const std::string before = configuration(), pristine = ReadAll(target);
    // Each run starts from the project and the output as they were.
    auto restore = [&](const Case& c) {
        if (!c.output.empty())
            WriteAll(c.output, "old");
        if (c.arguments[0] == "import") {
            fs::remove(target + "-journal");
            WriteAll(target, pristine);
        }
    };

    // Runs the command to its end, or kills it after the delay; true when it was killed.
    auto runOrKill = [&](std::vector<std::string> arguments, std::chrono::microseconds delay,
                         std::chrono::microseconds* took) {
        arguments.insert(arguments.begin(), VELTRONA_EXECUTABLE);
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its output is thrown away, because only the files matter here.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // A zero delay, the {} in the first call, lets the run finish.
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (took)
            *took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                          start);
        // A run that ended before the kill arrived counts as not killed.
        return WIFSIGNALED(status);
    };

    const Case cases[] = {
        {{"export", project, dir.File("out.xml")}, dir.File("out.xml"), false},
        {{"print", project, dir.File("out.pdf")}, dir.File("out.pdf"), true},
        {{"import", target, xml}, "", false},
    };
    for (const Case& c : cases) {
        std::chrono::microseconds full{};
        restore(c);
        // The unkilled run measures how long the command takes and gives the "after" state that a
        // finished import leaves.
        ASSERT_FALSE(runOrKill(c.arguments, {}, &full));
        const std::string after = configuration();
        if (c.arguments[0] == "import") {
            ASSERT_NE(after, before) << "the import changes the project";
        }
        int killed = 0;
        // Kills fall at 1/9 to 8/9 of the measured time; for a run of 900 ms they come at 100,
        // 200, … 800 ms.
        for (int step = 1; step <= 8; ++step) {
            restore(c);
            if (runOrKill(c.arguments, full * step / 9, nullptr))
                ++killed;
            if (!c.output.empty()) {
                const std::string written = ReadAll(c.output);
                // The output is either untouched or whole, never a partial file.
                EXPECT_TRUE(written == "old" || Complete(written, c.pdf))
                    << c.arguments[0] << " step " << step;
            }
            // The demo is only read, by export and print, or is the import's source file, so no
            // kill changes it.
            EXPECT_EQ(ReadAll(project), demoBytes) << c.arguments[0] << " step " << step;
            // The import's project: as before it or as after it, never between.
            const std::string now = configuration();
            EXPECT_TRUE(now == before || now == after) << c.arguments[0] << " step " << step;
        }
        // At least one kill must have landed mid-run; otherwise the checks above proved nothing.
        EXPECT_GT(killed, 0) << c.arguments[0] << " ran through every time";
    }
    // The demo's parameters are unchanged after all 27 runs.
    EXPECT_EQ(Params(project), demoParams);
}

TEST_F(ProgramFileTest, WithoutAUsableDisplayTheWindowSaysSoInOneLine)
{
    // env's -u options unset these variables, leaving only a DISPLAY that the window cannot use.
    Outcome o = Run("open", "-u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:87");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("veltrona: the display cannot be used (")) << o.err;
    // The whole message is a single line.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    // With no display variable set at all, the message says so.
    o = Run("open", "-u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    // An error before the window opens is said on the error stream (and in a box the timer closes).
    o = Run("open " + Quoted(dir.File("missing.veltrona")) + " --quit-after 200",
            "QT_QPA_PLATFORM=offscreen");
    // A missing file given to open fails with status 1 even on a working platform.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("missing.veltrona' does not exist"), std::string::npos) << o.err;
}
