// The veltrona program's commands: a table of named commands that the program's main dispatches to,
// so that later commands (export, import, the windowed session) are one more entry.
#pragma once

#include "access/PrintLine.h"
#include "host/catalogue/Catalogue.h"
#include "platform/Clock.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CommandContext;

// A printout collected without a window, for the layout into a PDF file.
struct PrintJob
{
    PrintLineList lines;
    PrintHeader header;
    std::string file;
    // The footers' date and time; none: the time each footer is drawn.
    std::optional<std::tm> time;
};

// What the open command (or a start without a command) asks of the window.
struct WindowRequest
{
    std::string project; // empty: the demo project
    bool edit = false;
    int quitAfterMs = 0;
    // The gateway the session starts on (and --edit edits); none: the project's first.
    std::optional<std::uint16_t> device;
};

struct CommandEnvironment
{
    std::ostream& out;
    std::ostream& err;
    // Reads a catalogue file; nothing and why on failure.
    std::function<std::shared_ptr<const Catalogue>(const std::string& path, std::string* error)>
        loadCatalogue;
    // Runs when no command is given (the windowed session on the demo project); null: usage error.
    std::function<int(CommandContext& context)> noCommand;
    // The open command's window (the program's main supplies it); null: the command fails.
    std::function<int(CommandContext& context, const WindowRequest& request)> openWindow;
    // Lays a printout out into its PDF file (the program's main supplies it, as it needs the toolkit);
    // the number of pages, or 0 and why. Null: the print command fails.
    std::function<int(const PrintJob& job, std::string* error)> printPdf = nullptr;
    // The error stream is a terminal: progress is shown there, on one line rewritten in place.
    bool errIsTerminal = false;
    // The time of the gateway procedures; null: the process's clock.
    Clock* clock = nullptr;
};

class CommandContext
{
public:
    CommandContext(CommandEnvironment& environment, std::string cataloguePath)
        : m_environment(environment), m_cataloguePath(std::move(cataloguePath))
    {}
    std::ostream& Out() { return m_environment.out; }
    std::ostream& Err() { return m_environment.err; }
    bool ErrIsTerminal() const { return m_environment.errIsTerminal; }
    Clock& GetClock() { return m_environment.clock ? *m_environment.clock : DefaultClock(); }
    // The catalogue given with --catalogue, else the shipped one; loaded once. Reports a failure on
    // the error stream and gives null.
    std::shared_ptr<const Catalogue> LoadCatalogue();
    // Writes "veltrona: text" to the error stream (and to the failure listener) and gives the failure
    // status 1.
    int Fail(const std::string& text);
    // Also told of every failure, for a window to show them where nobody reads a terminal.
    void SetFailureListener(std::function<void(const std::string& text)> listener)
    {
        m_failureListener = std::move(listener);
    }
    int PrintPdf(const PrintJob& job, std::string* error)
    {
        if (m_environment.printPdf)
            return m_environment.printPdf(job, error);
        *error = "this program cannot print";
        return 0;
    }
    int OpenWindow(const WindowRequest& request)
    {
        return m_environment.openWindow ? m_environment.openWindow(*this, request)
                                        : Fail("this program has no window");
    }

private:
    CommandEnvironment& m_environment;
    std::string m_cataloguePath;
    std::shared_ptr<const Catalogue> m_catalogue;
    std::function<void(const std::string&)> m_failureListener;
};

// An option of a command: a flag (no value) or one taking a value, as "--name VALUE" or
// "--name=VALUE", anywhere after the command.
struct CommandOption
{
    std::string_view name;
    std::string_view value; // what the value is, as the usage shows it; empty: a flag
    std::string_view help;
};

// A command's arguments as parsed: its operands in order and the options given (the last of an
// option repeated wins).
class CommandArguments
{
public:
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;

    bool Has(std::string_view name) const;
    std::optional<std::string> Value(std::string_view name) const;
};

struct VeltronaCommand
{
    std::string_view name;
    std::string_view operands; // as the usage shows them
    std::size_t minOperands, maxOperands;
    std::span<const CommandOption> options;
    std::string_view summary;
    int (*run)(CommandContext& context, const CommandArguments& arguments);
};

// Exit status: 0 done, 1 failed, 2 wrong use.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The version of this build, the same that the package and the manual carry.
std::string_view VeltronaVersion();

std::span<const VeltronaCommand> VeltronaCommands();
// Parses the program's arguments (without the program name) and runs the command.
int RunVeltrona(std::span<const std::string> arguments, CommandEnvironment& environment);
// Reports wrong use of a command: the text and the command's usage on the error stream; the usage
// status 2.
int UsageError(CommandContext& context, std::string_view command, const std::string& text);

// A parameter value as the params command prints it: numbers in decimal, texts with backslash,
// tab, line feed and carriage return written as \\, \t, \n and \r.
std::string EscapeValueText(std::string_view text);
