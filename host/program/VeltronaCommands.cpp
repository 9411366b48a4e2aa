/*
 * Implements the command line: a table of commands with their operand counts, options and help
 * texts; a parser that maps the arguments onto one command; and the commands defined here (new,
 * params, demo, open, export, import, print, version). RunVeltrona walks the arguments once. It
 * takes the command from the first word that is not an option and collects options against the
 * common table and the command's own table. It then settles help, version and the operand count
 * before calling the command with a CommandContext. The context loads the catalogue once and keeps
 * it, and Fail prints an error and tells a listener.
 */
#include "host/program/VeltronaCommands.h"

#include "exchange/XmlDomExportImport.h"
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "host/program/CommandSessions.h"
#include "host/program/DemoConfiguration.h"
#include "model/ProgressBox.h"
#include "platform/Clock.h"
#include "platform/SafeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <utility>

// SimulateCommand.cpp, DiscoverCommand.cpp, GatewayCommands.cpp
int CommandSimulate(CommandContext& context, const CommandArguments& arguments);
int CommandDiscover(CommandContext& context, const CommandArguments& arguments);
int CommandAdd(CommandContext& context, const CommandArguments& arguments);
int CommandList(CommandContext& context, const CommandArguments& arguments);
// PlanCommand.cpp, CommissionCommand.cpp
int CommandPlan(CommandContext& context, const CommandArguments& arguments);
int CommandCommission(CommandContext& context, const CommandArguments& arguments);

namespace {

// These are declared ahead of their definitions because kCommands below points at them.
int CommandNew(CommandContext& context, const CommandArguments& arguments);
int CommandParams(CommandContext& context, const CommandArguments& arguments);
int CommandDemo(CommandContext& context, const CommandArguments& arguments);
int CommandExport(CommandContext& context, const CommandArguments& arguments);
int CommandImport(CommandContext& context, const CommandArguments& arguments);
int CommandPrint(CommandContext& context, const CommandArguments& arguments);
int CommandOpen(CommandContext& context, const CommandArguments& arguments);
int CommandVersion(CommandContext& context, const CommandArguments&)
{
    // The same text the --version option prints.
    context.Out() << "veltrona " << VeltronaVersion() << "\n";
    return kExitOk;
}

constexpr CommandOption kNewOptions[] = {
    {"--address", "A.L.D", "the gateway's individual address (1.1.1)"},
    {"--name", "TEXT", "the gateway's name (DALI Gateway R3)"},
};
constexpr CommandOption kAddOptions[] = {
    {"--name", "TEXT", "the gateway's name (DALI Gateway R3)"},
};
// Commands whose only option is the choice of gateway share this one-entry table.
constexpr CommandOption kDeviceOptions[] = {kDeviceOption};
constexpr CommandOption kPlanOptions[] = {
    kDeviceOption,
    {"--dry-run", "", "import: list what would change, and change nothing"},
    {"--yes", "",
     "import: answer yes to the questions the editor would ask (such as associations getting "
     "lost); without it such a question stops the import"},
};
constexpr CommandOption kCommissionOptions[] = {
    kDeviceOption,
    {"--gateway", "HOST[:PORT]", "reach the gateway through this KNXnet/IP interface"},
    {"--simulated", "",
     "work on a simulated gateway with its demo line (VELTRONA_GATEWAY_FAULTS switches its "
     "faults); without either, the project's gateway connection is used"},
    {"--json", "", "print one JSON document: gateway, action, outcome, found gear, members, failures"},
    {"--from", "FILE.csv", "assign: the member rows of a plan with their random addresses"},
    {"--count", "N", "blink: blink N times (1 to 250); without it until Ctrl+C"},
};
constexpr CommandOption kDemoOptions[] = {
    {"--reset", "", "make the demo project anew, dropping what was changed in it"},
};
constexpr CommandOption kOpenOptions[] = {
    {"--edit", "", "start the gateway's editing session at once"},
    {"--quit-after", "MS", "cancel the session after MS milliseconds (to check an installation)"},
    kDeviceOption,
};
constexpr CommandOption kImportOptions[] = {
    {"--without-group-addresses", "", "leave the objects' group addresses as they are"},
    {"--strict", "", "refuse a file with entries the gateway does not take"},
    kDeviceOption,
};
constexpr CommandOption kPrintOptions[] = {
    {"--assignments", "", "print the group assignments alone"},
    {"--time", "YYYY-MM-DDTHH:MM", "the time the page footers show"},
    kDeviceOption,
};
constexpr CommandOption kSimulateOptions[] = {
    {"--port", "N", "the UDP port (3671)"},
    {"--bind", "ADDRESS", "the IPv4 address served on (127.0.0.1)"},
    {"--address", "1.1.1", "the gateway's individual address"},
    {"--tunnels", "N", "how many clients may tunnel at once, 1 to 8 (4)"},
    {"--project", "PROJECT", "the project whose gateway identity and address are served"},
    kDeviceOption,
    {"--faults", "LIST", "faults of the simulated gateway, for example gear-silent=3,stays-busy"},
    {"--for", "MS", "stop after MS milliseconds"},
    {"--instant", "", "the gateway and its line take no time (for tests)"},
};
constexpr CommandOption kDiscoverOptions[] = {
    {"--wait", "MS", "how long to wait for answers, 100 to 60000 milliseconds (3000)"},
};
// Options every command takes, anywhere on the line.
constexpr CommandOption kCommonOptions[] = {
    {"--catalogue", "FILE", "use this product catalogue instead of the shipped one"},
    {"--help", "", "show this text"},
    {"--version", "", "show the version"},
};

// The order here is the order of the usage listing. minOperands and maxOperands bound the operand
// count that RunVeltrona checks. commission allows up to 64 member words after PROJECT and ACTION.
constexpr VeltronaCommand kCommands[] = {
    {"new", "FILE", 1, 1, kNewOptions,
     "create a project with one DALI gateway, at individual address 1.1.1 unless --address says otherwise",
     &CommandNew},
    {"add", "PROJECT A.L.D", 2, 2, kAddOptions,
     "add a DALI gateway at that individual address to the project; refused when the address is taken",
     &CommandAdd},
    {"list",
     "PROJECT",
     1,
     1,
     {},
     "list the project's gateways: address, name, groups, members, assigned gear and description",
     &CommandList},
    {"params", "FILE", 1, 1, kDeviceOptions,
     "print every parameter of the gateway as UniqueNr<TAB>value, ascending", &CommandParams},
    {"demo", "", 0, 0, kDemoOptions,
     "print the path of the demo project, creating it configured on first use", &CommandDemo},
    {"open", "[PROJECT]", 0, 1, kOpenOptions, "open a project (the demo without one) in the host window",
     &CommandOpen},
    {"export", "PROJECT FILE.xml", 2, 2, kDeviceOptions,
     "write the gateway's configuration to an exchange file", &CommandExport},
    {"import", "PROJECT FILE.xml", 2, 2, kImportOptions,
     "replace the gateway's configuration by an exchange file's and list what was not taken; --strict "
     "refuses a file with such entries and leaves the project unchanged",
     &CommandImport},
    {"print", "PROJECT FILE.pdf", 2, 2, kPrintOptions,
     "print the gateway's documentation (--assignments: its group assignments) into a PDF file; the "
     "footers show --time, else SOURCE_DATE_EPOCH (UTC), else the time of printing",
     &CommandPrint},
    {"plan", "export|import PROJECT FILE.csv", 3, 3, kPlanOptions,
     "write the gateway's groups and members to a spreadsheet (CSV), or make them what such a file says: "
     "every row is checked first, and a refused file changes nothing",
     &CommandPlan},
    {"commission", "PROJECT ACTION [MEMBER=RANDOMADDRESS...|MEMBER]", 2, 2 + 64, kCommissionOptions,
     "commission the gateway as its commissioning page does; ACTION is verify, search, status, assign "
     "(MEMBER=RANDOMADDRESS... or --from), download, blink MEMBER, delete-assignments or reset. All but "
     "verify, status and blink end with the download that leaving the page makes; the project is saved "
     "only when the action succeeds, Ctrl+C cancels, and the exit status is 0 only on success",
     &CommandCommission},
    {"simulate", "", 0, 0, kSimulateOptions,
     "serve the demo gateway over KNXnet/IP tunnelling on ADDRESS:N (127.0.0.1:3671) until Ctrl+C or MS ms, "
     "with N tunnels (4) at .251 upwards on the gateway's line; --project gives it that project's identity "
     "and address",
     &CommandSimulate},
    {"discover", "", 0, 0, kDiscoverOptions,
     "list the KNXnet/IP interfaces that answer a search within MS ms (3000)", &CommandDiscover},
    {"version", "", 0, 0, {}, "print the version", &CommandVersion},
};

// Writes the words of text folded to a terminal's width, each line indented.
void WriteFolded(std::ostream& stream, std::string_view text, std::size_t indent)
{
    // Words are split at single spaces only. With indent 6, each line keeps the six leading blanks
    // and at most 80 columns in all.
    constexpr std::size_t kWidth = 80;
    std::string line(indent, ' ');
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // The first word on a line is always placed, even when it is longer than the width. A long
        // word therefore sits alone on an overlong line instead of producing empty lines.
        if (line.size() > indent && line.size() + 1 + word.size() > kWidth) {
            stream << line << "\n";
            line.assign(indent, ' ');
        }
        if (line.size() > indent)
            line += ' ';
        line += word;
        // After the last word, npos empties the text. Two spaces in a row yield an empty word, so
        // the extra space survives in the output.
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    }
    stream << line << "\n";
}

// "name OPERANDS [--flag] [--option VALUE]".
std::string Synopsis(const VeltronaCommand& c)
{
    // For new this gives "new FILE [--address A.L.D] [--name TEXT]"; a flag without a value shows
    // only its name.
    std::string text(c.name);
    if (!c.operands.empty())
        text += " " + std::string(c.operands);
    for (const CommandOption& o : c.options) {
        text += " [" + std::string(o.name);
        if (!o.value.empty())
            text += " " + std::string(o.value);
        text += "]";
    }
    return text;
}

void PrintUsage(std::ostream& stream)
{
    // Each command's summary is folded at indent 6 under its synopsis. The common options are
    // printed with their help on one unfolded line.
    stream << "Usage: veltrona [--catalogue FILE] COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const VeltronaCommand& c : kCommands) {
        stream << "  " << Synopsis(c) << "\n";
        WriteFolded(stream, c.summary, 6);
    }
    stream << "\nOptions:\n";
    for (const CommandOption& o : kCommonOptions)
        stream << "  " << o.name << (o.value.empty() ? "" : " ") << o.value << "\n      " << o.help << "\n";
    stream << "\nveltrona PROJECT is veltrona open PROJECT. veltrona COMMAND --help shows the options of a "
              "command.\n";
}

void PrintCommandHelp(std::ostream& stream, const VeltronaCommand& c)
{
    stream << "Usage: veltrona " << Synopsis(c) << "\n\n";
    WriteFolded(stream, c.summary, 2);
    stream << "\nOptions:\n";
    // The command's own options come first, then the common ones, and each help text is folded.
    for (std::span<const CommandOption> options :
         {c.options, std::span<const CommandOption>(kCommonOptions)}) {
        for (const CommandOption& o : options) {
            stream << "  " << o.name << (o.value.empty() ? "" : " ") << o.value << "\n";
            WriteFolded(stream, o.help, 6);
        }
    }
}

const VeltronaCommand* FindCommand(std::string_view name)
{
    // A linear search by exact name. No entry has an empty name, so an empty name finds nothing,
    // and UsageError then points to the general help.
    for (const VeltronaCommand& command : kCommands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

// A word where the command goes that names a project: a file that is there, or a name with the
// projects' extension (open then says what is wrong with it). Commands take precedence.
bool IsProjectArgument(const std::string& argument)
{
    // Only the name is tested for the suffix, so a project name that does not exist yet still goes
    // to open, which reports the problem. The error_code overload keeps is_regular_file from
    // throwing on a path it cannot inspect.
    std::error_code ec;
    return argument.ends_with(".veltrona") || std::filesystem::is_regular_file(argument, ec);
}

const CommandOption* FindOption(std::span<const CommandOption> options, std::string_view name)
{
    for (const CommandOption& o : options) {
        if (o.name == name)
            return &o;
    }
    return nullptr;
}

int CommandNew(CommandContext& context, const CommandArguments& arguments)
{
    std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    // operands[0] exists because the table demands exactly one operand for new.
    const std::string& path = arguments.operands[0];
    NewProjectOptions options;
    // stem drops only the last extension: ".../site.a.x" names the gateway "site.a". A path with
    // no stem keeps the default name.
    std::string stem = std::filesystem::path(path).stem().string();
    if (!stem.empty())
        options.name = stem;
    if (auto value = arguments.Value("--address")) {
        std::optional<std::uint16_t> address = ParseGatewayAddress(*value);
        if (!address)
            return UsageError(context, "new",
                              "--address takes a device's individual address such as 1.1.1, not '" + *value +
                                  "'");
        options.individualAddress = *address;
    }
    if (auto value = arguments.Value("--name"))
        options.deviceName = *value;
    std::string error;
    // A project is never overwritten; another file is replaced, as other tools replace their outputs.
    if (!CheckOutputFile(path, {}, &error))
        return context.Fail(error);
    std::error_code ec;
    std::filesystem::path target = path;
    // A symlink is followed, so the file it points to is replaced and the link itself stays.
    // weakly_canonical also resolves a target that does not exist yet.
    if (std::filesystem::is_symlink(target, ec))
        target = std::filesystem::weakly_canonical(target, ec);
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    // With no file at the target, the project is created there directly.
    if (!std::filesystem::exists(status)) {
        if (!CreateGatewayProject(target.string(), *catalogue, options, &error))
            return context.Fail(error);
        return kExitOk;
    }
    if (!std::filesystem::is_regular_file(status))
        return context.Fail("'" + path + "' is no regular file; no project is made there.");
    // Made whole beside the file, then put in its place.
    const std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".new-" + std::to_string(::getpid())))
            .string();
    ::unlink(temporary.c_str());
    // The temporary file, for example "dir/.name.new-1234" for process 1234, sits in the target's
    // directory, so rename stays on one filesystem and replaces the old file in one step. A
    // leftover with the same name is unlinked first. If creation fails, the old file is left
    // untouched.
    if (!CreateGatewayProject(temporary, *catalogue, options, &error))
        return context.Fail(error);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is saved before unlink can change it.
        const int why = errno;
        ::unlink(temporary.c_str());
        return context.Fail("The project '" + path + "' cannot be created: " + std::strerror(why) + ".");
    }
    return kExitOk;
}

int CommandParams(CommandContext& context, const CommandArguments& arguments)
{
    std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    std::string error;
    std::shared_ptr<const CatalogueModel> model = CatalogueModel::Build(catalogue, &error);
    if (!model)
        return context.Fail(error);
    int status = kExitFailure;
    std::unique_ptr<HostSession> session =
        OpenForReading(context, arguments.operands[0], model, arguments, "params", &status);
    if (!session)
        return status;

    // Through the host objects, as the plug-in sees the device.
    ComPtr<IEtsCollection<IEtsDeviceParameter>> list;
    std::int32_t count = 0;
    if (FAILED(session->Device()->get_Parameters(list.ReleaseAndGetAddressOf())) ||
        FAILED(list->get_Count(&count)))
        return context.Fail("The parameters of the gateway cannot be read.");
    std::vector<std::pair<std::int32_t, std::string>> lines;
    // Items are numbered 1 to count. A count of 0 prints nothing and still succeeds.
    lines.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsDeviceParameter> parameter;
        ComPtr<IEtsUIParameter> ui;
        std::int32_t number = 0;
        Variant value;
        if (FAILED(list->Item(Variant::I4(i), parameter.ReleaseAndGetAddressOf())) ||
            FAILED(parameter->get_UIParameter(ui.ReleaseAndGetAddressOf())) ||
            FAILED(ui->get_UniqueNumber(&number)) || FAILED(parameter->get_Value(&value)))
            return context.Fail("Parameter " + std::to_string(i) + " of the gateway cannot be read.");
        std::string text;
        // Only strings and three integer types are turned into text; any other type prints the
        // number with an empty value. Strings are escaped so that a tab or a newline cannot break
        // the one-line-per-parameter format.
        switch (value.vt()) {
        case VT_BSTR:
            text = EscapeValueText(value.bstrVal());
            break;
        case VT_I4:
            text = std::to_string(value.lVal());
            break;
        case VT_UI4:
            text = std::to_string(value.ulVal());
            break;
        case VT_UI2:
            text = std::to_string(value.uiVal());
            break;
        default:
            break;
        }
        lines.emplace_back(number, std::move(text));
    }
    // stable_sort keeps collection order among parameters with equal numbers.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string output;
    for (const auto& [number, text] : lines) {
        output += std::to_string(number);
        output += '\t';
        output += text;
        output += '\n';
    }
    context.Out() << output << std::flush;
    // The stream's state after the flush shows whether writing succeeded, for example to a pipe
    // that was closed.
    return context.Out() ? kExitOk : context.Fail("Writing the parameters failed.");
}

int CommandDemo(CommandContext& context, const CommandArguments& arguments)
{
    std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    std::string error;
    std::shared_ptr<const CatalogueModel> model = CatalogueModel::Build(catalogue, &error);
    // If the model cannot be built, path stays empty and error holds Build's message, so both
    // failures end at the same check.
    const std::string path =
        model ? EnsureDemoProject(model, arguments.Has("--reset"), &error) : std::string();
    if (path.empty())
        return context.Fail(error);
    context.Out() << path << "\n";
    return kExitOk;
}

int CommandOpen(CommandContext& context, const CommandArguments& arguments)
{
    WindowRequest request;
    // Without an operand, project stays empty; the table's summary calls that opening the demo.
    if (!arguments.operands.empty())
        request.project = arguments.operands[0];
    request.edit = arguments.Has("--edit");
    if (auto value = arguments.Value("--quit-after")) {
        int ms = 0;
        auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), ms);
        // The value must be a whole positive int: "0", "10s" and "-5" are usage errors.
        if (ec != std::errc{} || end != value->data() + value->size() || ms <= 0)
            return UsageError(context, "open",
                              "--quit-after takes a number of milliseconds, not '" + *value + "'");
        request.quitAfterMs = ms;
    }
    // The session starts on one gateway: --device's, or the project's only one.
    if ((request.edit || arguments.Has("--device")) && !request.project.empty()) {
        // Choosing the gateway needs the catalogue's application and a snapshot of the store.
        // ChooseGateway reports its own error and sets status.
        std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
        if (!catalogue)
            return kExitFailure;
        std::string error;
        std::shared_ptr<ProjectStore> store = ProjectStore::OpenSnapshot(request.project, &error);
        if (!store)
            return context.Fail(error);
        int status = kExitFailure;
        std::optional<DeviceRecord> gateway =
            ChooseGateway(context, *store, catalogue->Application(), arguments, "open", &status);
        if (!gateway)
            return status;
        request.device = gateway->individualAddress;
    } else if (auto value = arguments.Value("--device")) {
        // Here a --device was given without a project, or without --edit and --device both
        // applying, so the address can only be parsed and not checked against a project's
        // gateways.
        request.device = ParseGatewayAddress(*value);
        if (!request.device)
            return UsageError(context, "open",
                              "--device takes an individual address such as 1.1.1, not '" + *value + "'");
    }
    // The exit status is whatever OpenWindow returns.
    return context.OpenWindow(request);
}

int CommandExport(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& project = arguments.operands[0];
    const std::string& file = arguments.operands[1];
    std::string error;
    // The project is handed to CheckOutputFile as a one-element span.
    if (!CheckOutputFile(file, std::span(&project, 1), &error))
        return context.Fail(error);
    GatewaySession session;
    // The third argument is true for export and print and false for import, the only command here
    // that commits.
    if (!session.Open(context, project, true, arguments, "export"))
        return session.Status();
    CXmlDomExportImport exporter(session.Model());
    if (!exporter.ExportXmlFile(file))
        return context.Fail(exporter.GetErrorText());
    return kExitOk;
}

int CommandImport(CommandContext& context, const CommandArguments& arguments)
{
    const std::vector<std::string>& files = arguments.operands;
    const bool withGroupAddresses = !arguments.Has("--without-group-addresses");
    const bool strict = arguments.Has("--strict");
    GatewaySession session;
    if (!session.Open(context, files[0], false, arguments, "import"))
        return session.Status();
    CEtsDbManagement& model = session.Model();
    CXmlDomExportImport importer(model);
    // A failed import returns before Commit, so nothing is saved.
    if (!importer.ImportXmlFile(files[1], withGroupAddresses))
        return context.Fail(importer.GetErrorText() + " The project is unchanged.");
    // What the file held and the gateway did not take, one entry a line.
    const std::string failures = importer.GetFailures();
    auto list = [&](std::ostream& stream) {
        for (const std::string& entry : importer.GetNotTaken())
            stream << "  " << entry << "\n";
        if (!failures.empty())
            stream << "  group addresses that could not be associated: " << failures << "\n";
    };
    // --strict refuses both entries that were not taken and group addresses that could not be
    // associated, before anything is committed.
    if (strict && (!importer.GetNotTaken().empty() || !failures.empty())) {
        context.Err() << "veltrona: not imported:\n";
        list(context.Err());
        return context.Fail("the file is refused (--strict); the project is unchanged.");
    }
    // Saved as the main window's OK saves a change.
    model.SetConfigChanged();
    // A failed save prints no list of entries not taken.
    if (!session.Commit(context.GetClock()))
        return context.Fail("The imported configuration cannot be saved; the project is unchanged.");
    // Without --strict, the same list is printed after saving, as a warning, and the exit status
    // stays 0.
    if (!importer.GetNotTaken().empty() || !failures.empty()) {
        context.Err() << "veltrona: not imported:\n";
        list(context.Err());
    }
    context.Out() << "The configuration is imported; the gateway needs a download.\n";
    return kExitOk;
}

// "YYYY-MM-DDTHH:MM" (or with a blank for the T) as a broken-down time; nothing when malformed.
std::optional<std::tm> ParsePrintTime(const std::string& text)
{
    std::tm t{};
    char separator = 0;
    int consumed = 0;
    // %n records how many characters were read, so trailing text is refused; %n does not count
    // toward the return value of 6. A trailing ":00", for example, is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &separator,
                    &t.tm_hour, &t.tm_min, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != text.size() || (separator != 'T' && separator != ' ') ||
        t.tm_hour > 23 || t.tm_min > 59 || t.tm_hour < 0 || t.tm_min < 0)
        return std::nullopt;
    // A day the month does not have (30 February) would be printed as it was given.
    const std::chrono::year_month_day day{std::chrono::year(t.tm_year),
                                          std::chrono::month(static_cast<unsigned>(t.tm_mon)),
                                          std::chrono::day(static_cast<unsigned>(t.tm_mday))};
    // year_month_day::ok checks the month (1 to 12) and the day against that month, leap years
    // included.
    if (t.tm_mday < 1 || !day.ok())
        return std::nullopt;
    // tm counts years from 1900 and months from 0. The values are shifted only after the calendar
    // check has used them as written.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return t;
}

// SOURCE_DATE_EPOCH: seconds since 1970 in UTC, the reproducible builds' convention.
std::optional<std::tm> ParseSourceDateEpoch(const char* text)
{
    char* end = nullptr;
    errno = 0;
    // errno catches a value out of range, and end confirms that the whole text is digits. Negative
    // seconds are refused.
    const long long seconds = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || seconds < 0)
        return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm t{};
    // gmtime_r gives UTC, so the footer does not depend on the local time zone.
    if (!::gmtime_r(&time, &t))
        return std::nullopt;
    return t;
}

int CommandPrint(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& project = arguments.operands[0];
    const bool assignments = arguments.Has("--assignments");
    std::optional<std::tm> time;
    if (auto value = arguments.Value("--time")) {
        time = ParsePrintTime(*value);
        if (!time)
            return UsageError(context, "print", "--time wants YYYY-MM-DDTHH:MM, not '" + *value + "'");
    }
    // --time takes precedence. The environment is read only without it, and an empty
    // SOURCE_DATE_EPOCH counts as unset. With neither, job.time stays empty and no time is set for
    // the printer.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); !time && epoch && *epoch) {
        time = ParseSourceDateEpoch(epoch);
        if (!time)
            return context.Fail(std::string("SOURCE_DATE_EPOCH is no number of seconds: '") + epoch + "'");
    }
    std::string error;
    if (!CheckOutputFile(arguments.operands[1], std::span(&project, 1), &error))
        return context.Fail(error);
    GatewaySession session;
    if (!session.Open(context, project, true, arguments, "print"))
        return session.Status();
    CEtsDbManagement& model = session.Model();
    // The header's project and device, as the main window reads them.
    model.LoadEtsProjectAndDeviceInfos();

    // The same texts and sections as the printout of the export/import page.
    const std::string caption = model.GetParameterText(807, "Print");
    PrintJob job;
    job.file = arguments.operands[1];
    job.time = time;
    job.header = model.GetPrintHeader();
    // --assignments prints only the group overview; otherwise the complete documentation is
    // printed.
    if (assignments) {
        const std::string heading = model.GetParameterString(908, "Group assignments");
        // Progress goes to the error stream, so standard output holds only the result line.
        CTerminalProgress progress(context.Err(), context.ErrIsTerminal(), caption + ": " + heading);
        model.AddPrintOverview(job.lines, heading, &progress);
    } else {
        CTerminalProgress progress(context.Err(), context.ErrIsTerminal(),
                                   caption + ": " + model.GetParameterString(910, "Complete documentation"));
        model.AddPrintAll(job.lines, &progress);
    }
    const int pages = context.PrintPdf(job, &error);
    // Zero or fewer pages count as failure. A failure without a message gets one that names the
    // file.
    if (pages <= 0)
        return context.Fail(error.empty() ? "The printout cannot be written to '" + job.file + "'." : error);
    context.Out() << job.file << ": " << pages << (pages == 1 ? " page" : " pages") << "\n";
    return kExitOk;
}

} // namespace

std::shared_ptr<const Catalogue> CommandContext::LoadCatalogue()
{
    // A loaded catalogue is kept for the context's lifetime. A failed load leaves it null, so a
    // later call tries again and fails again with a new message.
    if (m_catalogue)
        return m_catalogue;
    // An empty --catalogue value falls back to the default path.
    std::string path = m_cataloguePath.empty() ? Catalogue::DefaultPath() : m_cataloguePath;
    std::string error;
    if (m_environment.loadCatalogue)
        m_catalogue = m_environment.loadCatalogue(path, &error);
    else
        error = "no catalogue loader";
    if (!m_catalogue)
        Fail("The product catalogue cannot be loaded: " + error);
    return m_catalogue;
}

int CommandContext::Fail(const std::string& text)
{
    Err() << "veltrona: " << text << "\n";
    // The listener receives the text without the prefix.
    if (m_failureListener)
        m_failureListener(text);
    return kExitFailure;
}

bool CommandArguments::Has(std::string_view name) const
{
    // Only the name counts, so "--x=" counts as given.
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> CommandArguments::Value(std::string_view name) const
{
    // The search runs from the end, so the last of a repeated option wins: "--port 1 --port 2"
    // gives "2".
    for (auto it = options.rbegin(); it != options.rend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return std::nullopt;
}

std::string_view VeltronaVersion()
{
    return VELTRONA_VERSION;
}

std::span<const VeltronaCommand> VeltronaCommands()
{
    return kCommands;
}

int UsageError(CommandContext& context, std::string_view command, const std::string& text)
{
    // An empty command name prints the message without a "command: " prefix and points to the
    // general help.
    context.Err() << "veltrona: " << command << (command.empty() ? "" : ": ") << text << "\n";
    if (const VeltronaCommand* c = FindCommand(command))
        context.Err() << "Usage: veltrona " << Synopsis(*c) << "\nveltrona " << c->name
                      << " --help shows more.\n";
    else
        context.Err() << "See veltrona --help.\n";
    return kExitUsage;
}

int RunVeltrona(std::span<const std::string> arguments, CommandEnvironment& environment)
{
    // Options may stand before the command (only the common ones) and anywhere after it; "--" ends
    // them, whatever follows is an operand.
    const VeltronaCommand* command = nullptr;
    bool commandGiven = false, help = false, version = false, optionsEnded = false;
    std::string cataloguePath, wrong;
    CommandArguments parsed;
    // The loop stops at the first wrong option. The error is reported only after the context is
    // built, so the usage text can name the command.
    for (std::size_t i = 0; i < arguments.size() && wrong.empty(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is taken as a word, not as an option.
        if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
            if (!commandGiven) {
                commandGiven = true;
                // The first word is the command. "help" is in no table, so command stays null for
                // it, and it is settled after the loop.
                command = FindCommand(argument);
                // A file manager starts the program with the file alone: that is "open FILE".
                if (!command && argument != "help" && IsProjectArgument(argument)) {
                    command = FindCommand("open");
                    parsed.operands.push_back(argument);
                }
                if (!command && argument != "help") {
                    environment.err << "veltrona: unknown command '" << argument
                                    << "'; see veltrona --help\n";
                    return kExitUsage;
                }
            } else {
                parsed.operands.push_back(argument);
            }
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is split at the first '='. "-h" is the only short option accepted.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name == "-h" || name == "--help") {
            help = true;
            continue;
        }
        if (name == "--version") {
            version = true;
            continue;
        }
        // Common options are looked up first. A command option given before the command is
        // unknown, because command is still null at that point.
        const CommandOption* option = FindOption(kCommonOptions, name);
        if (!option && command)
            option = FindOption(command->options, name);
        if (!option) {
            wrong = "unknown option '" + argument + "'";
            break;
        }
        std::string value;
        // Flags refuse "=value". An option with a value takes the part after '=' or else the next
        // word, even one beginning with '-': "--time --x" takes "--x" as the time.
        if (option->value.empty()) {
            if (equals != std::string::npos)
                wrong = name + " takes no value";
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            wrong = name + " needs a " + std::string(option->value);
        }
        // --catalogue goes to the context, not to the command; when it is given twice, the last
        // value wins.
        if (name == "--catalogue")
            cataloguePath = value;
        else
            parsed.options.emplace_back(name, value);
    }

    CommandContext context(environment, cataloguePath);
    const std::string_view commandName = command ? command->name : std::string_view();
    if (!wrong.empty())
        return UsageError(context, commandName, wrong);
    // Help and the version change nothing, whatever else the line holds.
    if (help && command) {
        PrintCommandHelp(environment.out, *command);
        return kExitOk;
    }
    // A bare --help, and "help" with no further word, print the general usage; "help" followed by
    // a word is handled below as help for that command.
    if (help || (commandGiven && !command && parsed.operands.empty())) {
        PrintUsage(environment.out);
        return kExitOk;
    }
    if (commandGiven && !command) {
        // help COMMAND
        const VeltronaCommand* about = FindCommand(parsed.operands[0]);
        if (!about || parsed.operands.size() > 1)
            return UsageError(context, "", "help takes one of the commands");
        PrintCommandHelp(environment.out, *about);
        return kExitOk;
    }
    if (version) {
        environment.out << "veltrona " << VeltronaVersion() << "\n";
        return kExitOk;
    }
    if (!command) {
        // With no command at all, the environment may supply a default action.
        if (environment.noCommand)
            return environment.noCommand(context);
        environment.err << "veltrona: no command given\n";
        PrintUsage(environment.err);
        return kExitUsage;
    }
    const std::size_t count = parsed.operands.size();
    // For example, export with one operand gives "missing operands; it takes PROJECT FILE.xml".
    if (count < command->minOperands || count > command->maxOperands) {
        const std::string takes =
            command->operands.empty() ? std::string("no operands") : std::string(command->operands);
        return UsageError(
            context, command->name,
            (count < command->minOperands ? "missing operands; it takes " : "too many operands; it takes ") +
                takes);
    }
    // A command runs only after its operands have been counted and all its options parsed.
    return command->run(context, parsed);
}

std::string EscapeValueText(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
