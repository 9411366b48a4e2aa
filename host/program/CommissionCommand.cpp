// "veltrona commission": the commissioning page's procedures without a window, for one gateway of a
// project, as one visit of the page: verified first, the action, then the download that leaving the
// page makes; the project is saved as the editor's OK saves it when the action succeeded.
#include "device/CommissioningAssignments.h"
#include "device/CommissioningEntries.h"
#include "device/CommissioningProcedures.h"
#include "exchange/GatewayPlan.h"
#include "host/program/CommandSessions.h"
#include "host/program/GatewayConnection.h"
#include "host/program/SimulatedGateway.h"
#include "product/ParameterNumbers.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Set only by OnInterrupt and cleared when an InterruptAsCancel is built; read by every
// CCommandBox's CheckCancel and, after the action, to tell a cancel from a failure. It is atomic
// because a signal handler writes it while the procedure reads it.
std::atomic<bool> g_interrupted{false};

// Only raises the flag; the running procedure stops when it next asks its box CheckCancel, not at
// the signal itself.
extern "C" void OnInterrupt(int)
{
    g_interrupted = true;
}

// While the command runs, Ctrl+C is the Cancel of the procedure's box.
class InterruptAsCancel
{
public:
    // The flag is cleared first, so that a Ctrl+C from an earlier run cannot cancel this one. The
    // handler that was installed before is kept in m_previous for the destructor.
    InterruptAsCancel()
    {
        g_interrupted = false;
        struct sigaction action = {};
        action.sa_handler = &OnInterrupt;
        // No further signals are blocked while the handler runs.
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, system calls that the signal interrupts are restarted instead of
        // failing with EINTR. A Ctrl+C therefore reaches the procedure only through CheckCancel,
        // not as a broken read or write.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_previous);
    }
    // Puts back the SIGINT handling found at construction, so Ctrl+C again acts as it did before
    // the command ran.
    ~InterruptAsCancel() { ::sigaction(SIGINT, &m_previous, nullptr); }
    // Not copyable: each copy would restore the saved handler on its own.
    InterruptAsCancel(const InterruptAsCancel&) = delete;
    InterruptAsCancel& operator=(const InterruptAsCancel&) = delete;

private:
    // The SIGINT disposition in force before construction, filled in by sigaction and restored by
    // the destructor.
    struct sigaction m_previous = {};
};

// A procedure's box on a terminal: its caption and texts on one line, Cancel by Ctrl+C.
class CCommandBox final : public CTerminalProgress
{
public:
    // The caption starts empty. Show or SetCaption sets it later.
    CCommandBox(std::ostream& stream, bool terminal) : CTerminalProgress(stream, terminal, {}) {}
    // A text given as nullopt keeps the previous one, so a procedure can change only the second
    // line. The kind and the last text are ignored. The result is always true.
    bool Show(ProgressKind, std::optional<std::string> caption, std::optional<std::string> info,
              std::optional<std::string> info2, std::optional<std::string>) override
    {
        if (caption)
            SetCaptionText(*caption);
        if (info)
            m_info = *info;
        if (info2)
            m_info2 = *info2;
        Refresh();
        return true;
    }
    // Every box shares the one flag, so after a Ctrl+C each box reports Cancel, including boxes
    // that the connection creates through CCommandBoxes.
    bool CheckCancel() override { return g_interrupted; }
    void SetCaption(const std::string& text) override
    {
        SetCaptionText(text);
        Refresh();
    }
    void SetInfoText(const std::string& text) override
    {
        m_info = text;
        Refresh();
    }
    void SetInfoText2(const std::string& text) override
    {
        m_info2 = text;
        Refresh();
    }
    // The line is cleared here and once more by the base destructor; a second clear is harmless.
    void Close() override { Clear(); }

private:
    // Joins both texts with ", ". For example, "Searching" and "3 found" give "Searching, 3
    // found", while only "3 found" gives just that. Line breaks become spaces so that the output
    // stays on one rewritable line.
    void Refresh()
    {
        std::string line = m_info;
        if (!m_info2.empty())
            line += (line.empty() ? "" : ", ") + m_info2;
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        ShowLine(line);
    }
    std::string m_info, m_info2;
};

// Hands the connection boxes that write to the same stream with the same terminal flag, so its
// boxes also show on one line and cancel on Ctrl+C.
class CCommandBoxes final : public IProgressBoxFactory
{
public:
    CCommandBoxes(std::ostream& stream, bool terminal) : m_stream(stream), m_terminal(terminal) {}
    std::unique_ptr<IProgressBox> CreateProgressBox() override
    {
        return std::make_unique<CCommandBox>(m_stream, m_terminal);
    }

private:
    std::ostream& m_stream;
    bool m_terminal;
};

// The actions, and which of them end as leaving the page ends: with the download.
enum class Action
{
    Verify,
    Search,
    Status,
    Assign,
    Download,
    Blink,
    DeleteAssignments,
    Reset,
};

// readOnly opens the project's saved snapshot, and such an action is never committed. downloads
// means that a successful action ends with DownloadChanges, as leaving the page does.
struct ActionInfo
{
    std::string_view name;
    Action action;
    bool readOnly;
    bool downloads;
};

// Looked up by exact name. Only verify and status are read-only. Blink edits but never downloads,
// so after a success it is still committed.
constexpr ActionInfo kActions[] = {
    {"verify", Action::Verify, true, false},
    {"search", Action::Search, false, true},
    {"status", Action::Status, true, false},
    {"assign", Action::Assign, false, true},
    {"download", Action::Download, false, true},
    {"blink", Action::Blink, false, false},
    {"delete-assignments", Action::DeleteAssignments, false, true},
    {"reset", Action::Reset, false, true},
};

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

// A value outside the listed enumerators is reported as "unknown" rather than left without a name.
const char* StateName(EDeviceConnectionState state)
{
    switch (state) {
    case DeviceConnectionOk:
        return "ok";
    case NoConnection:
        return "no connection";
    case WrongDevice:
        return "wrong device";
    case DaliNotUpToDate:
        return "DALI not up to date";
    case DownloadNecessary:
        return "download necessary";
    case WrongApplicationVersion:
        return "wrong application version";
    }
    return "unknown";
}

// Any other value counts as "failed", so the report never names an outcome that the exit status
// does not match.
const char* OutcomeName(EProcedureOutcome outcome)
{
    switch (outcome) {
    case EProcedureOutcome::Success:
        return "success";
    case EProcedureOutcome::Cancelled:
        return "cancelled";
    case EProcedureOutcome::Failed:
        return "failed";
    }
    return "failed";
}

struct Failure
{
    // Member 0 prints as null in the JSON and without a "member N:" prefix in the text.
    int member = 0; // 0: none in particular
    std::string reason;
};

// What the command found and did, for the text and the JSON report.
struct Report
{
    // The address stays empty until the gateway is opened. The JSON then shows "gateway": null.
    std::string project, address, name, connection, action;
    // Empty until verification has run, shown as null.
    std::optional<EDeviceConnectionState> state;
    // Starts as Failed and becomes Success only once verification passes, so every early return
    // reports a failure.
    EProcedureOutcome outcome = EProcedureOutcome::Failed;
    std::vector<Failure> failures;
    std::vector<std::string> done; // what the action did, one line each
    bool saved = false;

    // Drops an exact duplicate (same reason, same member). A message that arrives through both the
    // failure listener and the prompt is therefore listed once.
    void Fail(std::string reason, int member = 0)
    {
        for (const Failure& f : failures)
            if (f.reason == reason && f.member == member)
                return;
        failures.push_back({member, std::move(reason)});
    }
};

// The whole text must be a decimal number within [low, high]. For example, "65" with a high of 64,
// "3x", "", "+3" and a number too large for int all give nothing. std::from_chars accepts a
// leading minus, which the low bound then rejects.
std::optional<int> NumberIn(std::string_view text, int low, int high)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Bit g-1 stands for group g. For example, mask 0b101 gives [1,3]. A size above 1 means something
// follows the "[", so a comma is needed.
std::string GroupsJson(std::uint32_t mask)
{
    std::string json = "[";
    for (int g = 1; g <= kGroupCount; ++g)
        if ((mask >> (g - 1)) & 1u)
            json += (json.size() > 1 ? "," : "") + std::to_string(g);
    return json + "]";
}

// model and entries may be null, either for an early failure or when a rollback cannot reload the
// model. "found" and "members" are then written as empty arrays. A non-empty array has one element
// per line and closes on a line of its own.
void WriteJson(std::ostream& out, const Report& report, const CEtsDbManagement* model,
               const CCommissioningEntries* entries)
{
    out << "{\n  \"project\": " << JsonString(report.project) << ",\n  \"gateway\": ";
    if (report.address.empty())
        out << "null";
    else
        out << "{\"address\": " << JsonString(report.address) << ", \"name\": " << JsonString(report.name)
            << ", \"connection\": " << JsonString(report.connection) << "}";
    out << ",\n  \"action\": " << JsonString(report.action)
        << ",\n  \"outcome\": " << JsonString(OutcomeName(report.outcome)) << ",\n  \"verification\": "
        << (report.state ? JsonString(StateName(*report.state)) : std::string("null"))
        << ",\n  \"saved\": " << (report.saved ? "true" : "false") << ",\n  \"done\": [";
    for (std::size_t i = 0; i < report.done.size(); ++i)
        out << (i ? ", " : "") << JsonString(report.done[i]);
    out << "],\n  \"found\": [";
    bool first = true;
    if (entries && model) {
        for (int n = 1; n <= CCommissioningEntries::kCount; ++n) {
            const EvgEntry& e = (*entries)[n];
            // A random address of 0 marks an empty slot.
            if (e.randomAddress == 0)
                continue;
            out << (first ? "\n" : ",\n")
                << "    {\"randomAddress\": " << JsonString(FormatRandomAddress(e.randomAddress))
                << ", \"type\": " << JsonString(model->GetMemberTypeText(e.foundType, true))
                << ", \"gatewayNumber\": " << e.gatewayNr
                << ", \"member\": " << (e.assigned ? std::to_string(n) : std::string("null")) << "}";
            first = false;
        }
    }
    out << (first ? "]" : "\n  ]") << ",\n  \"members\": [";
    first = true;
    if (model) {
        for (int m = 1; m <= kMemberCount; ++m) {
            if (!model->IsMemberUsed(m))
                continue;
            // The random address is shown only when it is non-zero and the member is assigned;
            // otherwise it is null.
            const std::int32_t random = model->GetMemberRandomNr(m);
            out << (first ? "\n" : ",\n") << "    {\"number\": " << m
                << ", \"name\": " << JsonString(model->GetMemberName(m))
                << ", \"type\": " << JsonString(model->GetMemberTypeText(model->GetMemberType(m), true))
                << ", \"groups\": " << GroupsJson(model->GetMemberGroupAssignment(m))
                << ", \"single\": " << (model->SingleExists(m) ? "true" : "false")
                << ", \"assigned\": " << (model->IsMemberAssigned(m) ? "true" : "false")
                << ", \"randomAddress\": "
                << (random != 0 && model->IsMemberAssigned(m) ? JsonString(FormatRandomAddress(random))
                                                              : std::string("null"))
                << "}";
            first = false;
        }
    }
    out << (first ? "]" : "\n  ]") << ",\n  \"failures\": [";
    for (std::size_t i = 0; i < report.failures.size(); ++i) {
        const Failure& f = report.failures[i];
        out << (i ? ",\n" : "\n") << "    {\"member\": " << (f.member ? std::to_string(f.member) : "null")
            << ", \"reason\": " << JsonString(f.reason) << "}";
    }
    out << (report.failures.empty() ? "]" : "\n  ]") << "\n}\n";
}

// Writes in a fixed order: what was done, the found gear (search and status), the members (status
// only), the failures on the error stream, and finally one summary line on the output stream.
void WriteText(std::ostream& out, std::ostream& err, const Report& report, const CEtsDbManagement* model,
               const CCommissioningEntries* entries, Action action)
{
    for (const std::string& line : report.done)
        out << line << "\n";
    if (model && entries && (action == Action::Search || action == Action::Status)) {
        // Counted in a first pass because the total is printed before the list.
        int found = 0;
        for (int n = 1; n <= CCommissioningEntries::kCount; ++n)
            found += (*entries)[n].randomAddress != 0 ? 1 : 0;
        out << "Found gear: " << found << "\n";
        for (int n = 1; n <= CCommissioningEntries::kCount; ++n) {
            const EvgEntry& e = (*entries)[n];
            if (e.randomAddress == 0)
                continue;
            out << "  " << FormatRandomAddress(e.randomAddress) << "  "
                << model->GetMemberTypeText(e.foundType, true);
            if (e.assigned)
                out << "  member " << n << " \"" << e.name << "\"";
            out << "\n";
        }
    }
    if (model && action == Action::Status) {
        out << "Members:\n";
        for (int m = 1; m <= kMemberCount; ++m) {
            if (!model->IsMemberUsed(m))
                continue;
            std::string groups;
            for (int g = 1; g <= kGroupCount; ++g)
                if ((model->GetMemberGroupAssignment(m) >> (g - 1)) & 1u)
                    groups += (groups.empty() ? "" : " ") + std::to_string(g);
            // A member with a single address shows "single". Otherwise it shows "groups" followed
            // by its numbers, and no numbers at all when it is in no group.
            out << "  " << m << "  \"" << model->GetMemberName(m) << "\"  "
                << (model->SingleExists(m) ? std::string("single") : "groups " + groups) << "  "
                << (model->IsMemberAssigned(m)
                        ? "assigned " + FormatRandomAddress(model->GetMemberRandomNr(m))
                        : std::string("not assigned"))
                << "\n";
        }
    }
    // Failures go to the error stream, so the output stream keeps only results and the summary.
    for (const Failure& f : report.failures)
        err << "veltrona: " << (f.member ? "member " + std::to_string(f.member) + ": " : "") << f.reason
            << "\n";
    // Always one line, even when the gateway was never opened; the address is then empty.
    out << "commission " << report.action << " on " << report.address << ": " << OutcomeName(report.outcome)
        << (report.saved ? "; the project is saved" : "; the project is unchanged") << "\n";
}

// The command's failures go into the report while it lives.
class FailureListening
{
public:
    // A listener is set only when a report is given (--json). The lambda keeps the raw pointer, so
    // the report must outlive this object, as it does in CommandCommission, where it is declared
    // first.
    FailureListening(CommandContext& context, Report* report) : m_context(context)
    {
        if (report)
            context.SetFailureListener([report](const std::string& text) { report->Fail(text); });
    }
    // Removes the listener so that the context never calls into a report that is gone.
    ~FailureListening() { m_context.SetFailureListener(nullptr); }
    FailureListening(const FailureListening&) = delete;
    FailureListening& operator=(const FailureListening&) = delete;

private:
    CommandContext& m_context;
};

// MEMBER=RANDOMADDRESS pairs from the command line or from a plan's member rows.
bool AssignmentPairs(CommandContext& context, const CommandArguments& arguments,
                     const CEtsDbManagement& model, std::vector<std::pair<int, std::int32_t>>& pairs,
                     Report& report, int* status)
{
    *status = kExitUsage;
    // Operands 0 and 1 are the project and the action, so pairs start at index 2. For example,
    // "3=0x1A2B3C" gives member 3 and the random address that ParseRandomAddress reads. "3", "0=…"
    // and "65=…" are usage errors.
    for (std::size_t i = 2; i < arguments.operands.size(); ++i) {
        const std::string& operand = arguments.operands[i];
        const std::size_t equals = operand.find('=');
        const std::optional<int> member =
            equals == std::string::npos ? std::nullopt : NumberIn(operand.substr(0, equals), 1, kMemberCount);
        const std::optional<std::int32_t> random =
            equals == std::string::npos ? std::nullopt : ParseRandomAddress(operand.substr(equals + 1));
        if (!member || !random) {
            UsageError(context, "commission",
                       "assign takes MEMBER=RANDOMADDRESS, such as 3=0x1A2B3C, not '" + operand + "'");
            return false;
        }
        pairs.emplace_back(*member, *random);
    }
    if (auto from = arguments.Value("--from")) {
        *status = kExitFailure;
        std::ifstream in(*from, std::ios::binary);
        if (!in.is_open()) {
            context.Fail("The plan '" + *from + "' cannot be read.");
            return false;
        }
        // The whole file is read unchanged (binary) and handed to ReadPlan as one text.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        GatewayPlan plan;
        std::vector<PlanRefusal> refusals;
        // Each refusal is printed and added to the report. context.Fail then adds the summary as
        // well, through the listener when --json is given.
        if (!ReadPlan(text, model, plan, refusals, PlanUse::Assignments)) {
            for (const PlanRefusal& r : refusals) {
                context.Err() << "veltrona: " << *from << ": " << r.Describe() << "\n";
                report.Fail(*from + ": " + r.Describe());
            }
            context.Fail("the plan is refused; the project is unchanged.");
            return false;
        }
        // A row that says its gear is not assigned is left out.
        for (const PlanMember& m : plan.members)
            if (m.randomAddress != 0 && m.assigned.value_or(true))
                pairs.emplace_back(m.number, m.randomAddress);
    }
    // Command-line pairs come first, then the plan's. Duplicates are not removed here; Assign
    // reports a repeated pair as already assigned or as taken.
    return true;
}

// The found gear onto the members, with the page's rules.
void Assign(const std::vector<std::pair<int, std::int32_t>>& pairs, CCommissioningEntries& entries,
            CEtsDbManagement& model, Report& report)
{
    // Pairs are checked in order, and the first test that fails decides the reason: the gear is
    // not found on the line, the member is not in the project, the gear belongs to another member,
    // the member already has gear, or the type does not match.
    CCommissioningAssignments rules(entries, model);
    for (const auto& [member, random] : pairs) {
        const std::string gear = "gear " + FormatRandomAddress(random);
        int found = 0;
        // Stops at the first slot holding that random address. found is that slot's number, and 0
        // when the gear was never found.
        for (int t = 1; t <= CCommissioningEntries::kCount && !found; ++t)
            if (entries[t].randomAddress == random)
                found = t;
        if (found == 0) {
            report.Fail(gear + " was not found on the line; search first", member);
            continue;
        }
        // This test comes before the others, so repeating an assignment that already holds counts
        // as done, not as a failure.
        if (found == member && entries[member].assigned) {
            report.done.push_back("member " + std::to_string(member) + ": " + gear + " assigned already");
            continue;
        }
        if (!entries[member].IsProjected()) {
            report.Fail("the member is not in the project", member);
            continue;
        }
        if (entries[found].assigned) {
            report.Fail(gear + " is member " + std::to_string(found) + "'s already", member);
            continue;
        }
        if (entries[member].assigned) {
            report.Fail("the member has gear " + FormatRandomAddress(entries[member].randomAddress) +
                            " already",
                        member);
            continue;
        }
        // A false result from the rules is reported as a type mismatch between the found gear and
        // the member.
        if (!rules.Add({found}, {member}, 0)) {
            report.Fail(gear + " is " + model.GetMemberTypeText(entries[found].foundType, true) +
                            ", which the member's type does not take",
                        member);
            continue;
        }
        report.done.push_back("member " + std::to_string(member) + ": " + gear + " assigned");
    }
}

} // namespace

// Checks every operand and option before the project is opened. It then opens the gateway, picks
// the connection, verifies, runs the action and the closing download, commits, and reports. The
// exit status is kExitOk only when the outcome is Success.
int CommandCommission(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& project = arguments.operands[0];
    const std::string& actionName = arguments.operands[1];
    const ActionInfo* info = nullptr;
    for (const ActionInfo& a : kActions)
        if (a.name == actionName)
            info = &a;
    auto usage = [&](const std::string& text) {
        return UsageError(context, "commission", text);
    };
    if (!info)
        return usage(
            "unknown action '" + actionName +
            "'; it is one of verify, search, status, assign, download, blink, delete-assignments, reset");
    const Action action = info->action;
    // The number of operands after the project and the action.
    const std::size_t extra = arguments.operands.size() - 2;
    // Assign needs pairs, --from, or both.
    if (action == Action::Assign && extra == 0 && !arguments.Has("--from"))
        return usage("assign takes MEMBER=RANDOMADDRESS pairs or --from FILE.csv");
    if (action == Action::Blink && extra != 1)
        return usage("blink takes one MEMBER");
    if (action != Action::Assign && action != Action::Blink && extra != 0)
        return usage(actionName + " takes no further operands");
    if (arguments.Has("--from") && action != Action::Assign)
        return usage("--from belongs to assign");
    if (arguments.Has("--count") && action != Action::Blink)
        return usage("--count belongs to blink");
    if (arguments.Has("--gateway") && arguments.Has("--simulated"))
        return usage("--gateway and --simulated exclude each other");
    std::optional<int> blinkMember, blinkCount;
    if (action == Action::Blink) {
        blinkMember = NumberIn(arguments.operands[2], 1, kMemberCount);
        if (!blinkMember)
            return usage("blink takes a member number 1 to 64, not '" + arguments.operands[2] + "'");
        // Without --count, blinkCount stays empty and Blink receives 0.
        if (auto value = arguments.Value("--count")) {
            blinkCount = NumberIn(*value, CCommissioningProcedures::kMinBlinkCount,
                                  CCommissioningProcedures::kMaxBlinkCount);
            if (!blinkCount)
                return usage("--count takes a number 1 to 250, not '" + *value + "'");
        }
    }
    std::optional<knx::Endpoint> endpoint;
    if (auto value = arguments.Value("--gateway")) {
        endpoint = knx::Endpoint::Parse(*value);
        if (!endpoint)
            return usage("--gateway takes a KNXnet/IP interface as HOST or HOST:PORT, not '" + *value + "'");
    }
    const bool json = arguments.Has("--json");

    // With --json, a failure before the gateway is reached is reported as one too.
    Report report;
    report.project = project;
    report.action = actionName;
    // Only with --json are failures collected into the report; without it they go only where the
    // context sends them.
    FailureListening listening(context, json ? &report : nullptr);
    // With --json, a failure writes a report without a model, so "found" and "members" are empty.
    // A usage error writes no JSON.
    auto failedEarly = [&](int status) {
        if (json && status == kExitFailure)
            WriteJson(context.Out(), report, nullptr, nullptr);
        return status;
    };

    // The procedures report through the prompt; the questions of the model are answered No.
    CommandPrompt prompt(false);
    GatewaySession session;
    // Read-only actions open the saved snapshot. The others open the file itself and hold the
    // project's lock until the session ends.
    if (!session.Open(context, project, info->readOnly, arguments, "commission", &prompt))
        return failedEarly(session.Status());
    CEtsDbManagement& model = session.Model();
    // Set right after opening, so a later early failure, such as a refused plan, already names the
    // gateway.
    report.address = FormatGatewayAddress(session.Gateway().individualAddress);
    report.name = session.Gateway().name;
    std::vector<std::pair<int, std::int32_t>> pairs;
    if (action == Action::Assign) {
        int status = kExitFailure;
        // Pairs are read only after the model is loaded, because ReadPlan checks the plan against
        // it.
        if (!AssignmentPairs(context, arguments, model, pairs, report, &status))
            return failedEarly(status);
    }
    Clock& clock = context.GetClock();

    std::shared_ptr<LiveConnectionProvider> provider;
    GatewayChoice choice;
    // --gateway takes precedence. Without it and without --simulated, the choice is the one the
    // project stores for this gateway's address. With --simulated, the choice stays
    // default-constructed.
    if (endpoint) {
        choice = GatewayChoice::Interface(*endpoint);
    } else if (!arguments.Has("--simulated")) {
        std::string warning;
        choice = LoadGatewayChoice(project, session.Gateway().individualAddress, &warning);
        if (!warning.empty())
            context.Err() << "veltrona: " << warning << "\n";
    }
    report.connection = choice.Describe();
    if (choice.kind == GatewayChoice::Kind::Simulator) {
        std::string error;
        // An unset VELTRONA_GATEWAY_FAULTS is passed as an empty text. Any error parsing it ends
        // the command before a connection exists.
        const char* faults = std::getenv("VELTRONA_GATEWAY_FAULTS");
        auto simulated = std::make_shared<CSimulatedGatewayProvider>(clock, *context.LoadCatalogue(),
                                                                     faults ? faults : "", &error);
        if (!error.empty())
            return failedEarly(context.Fail("VELTRONA_GATEWAY_FAULTS: " + error));
        // The simulated gateway holds what the project holds, as after a download.
        simulated->DownloadProjectIdentity(session.Session().Device().Get());
        // Loaded with the project's commissioning as well as its identity, so that verification
        // finds the simulated gateway up to date.
        simulated->RestoreCommissioning(session.Session().Device().Get());
        provider = simulated;
    } else {
        provider = std::make_shared<CKnxNetIpGatewayProvider>(choice.interfaceEndpoint);
    }
    // Set before the connection below is built over this session.
    session.Session().SetLiveConnectionProvider(provider);

    // Active from here to the end of the function; the previous SIGINT handling returns when it is
    // destroyed.
    InterruptAsCancel interrupt;
    CCommandBoxes boxes(context.Err(), context.ErrIsTerminal());
    // Gets the prompt, so its questions are answered No and its messages are kept, and the box
    // factory, so its boxes cancel on Ctrl+C.
    auto connection = std::make_unique<CEtsLifeDeviceConnection>(
        model, session.Session().Device().Get(), session.Session().Window().Get(), clock, &prompt, &boxes);
    CCommissioningEntries entries(model);
    // Entries are loaded from the model before verification, so every action starts from the
    // project's state.
    entries.Load();
    bool verified = false;
    {
        // The box has its own scope, so its line is cleared when verification ends, before
        // anything else is printed.
        CCommandBox box(context.Err(), context.ErrIsTerminal());
        box.Show(ProgressKind::TextOnly, model.GetLabel(LabelCommissioning),
                 model.GetParameterString(941, ""), std::string(), std::nullopt);
        report.state = connection->CreateLifeDeviceConnection(false);
        // Only DeviceConnectionOk counts. Any other state, such as "download necessary", skips the
        // action, and the outcome stays Failed.
        verified = *report.state == DeviceConnectionOk;
    }
    if (!verified)
        report.Fail(ToLocalLineBreaks(connection->GetLastMessage()));

    // Read once and used by both the search and the closing download.
    const bool compatibility = model.GetParameterLong(param::kCompatibilityMode, 0) != 0;
    CCommissioningProcedures procedures(entries, model, *connection);
    bool downloadFailed = false;
    if (verified) {
        // Set to Success first; each action may then lower it.
        report.outcome = EProcedureOutcome::Success;
        switch (action) {
        case Action::Verify:
        case Action::Status:
        case Action::Download:
            break;
        case Action::Search: {
            const CDaliSearchResult result =
                procedures.Search(model.GetParameterText(828, "Search devices"), compatibility,
                                  model.GetParameterLong(param::kHideAssignedEvgs, 1) != 0,
                                  [&context](const std::vector<int>& lost) {
                                      // Nobody to ask here: an assignment is never dropped unseen.
                                      context.Err() << "veltrona: not found, assignments kept for members";
                                      // Lists the members after the message, for example "… for
                                      // members 4 7". Returning false keeps those assignments.
                                      for (const int member : lost)
                                          context.Err() << " " << member;
                                      context.Err() << "\n";
                                      return false;
                                  });
            // The search's own outcome, including Cancelled, replaces the Success set above.
            report.outcome = result.outcome;
            if (!result.Succeeded() && !result.reason.empty())
                report.Fail(result.reason);
            break;
        }
        case Action::Assign:
            Assign(pairs, entries, model, report);
            // One failed pair fails the whole command, so nothing is downloaded or committed, and
            // the rollback below drops the pairs that did succeed as well.
            if (!report.failures.empty())
                report.outcome = EProcedureOutcome::Failed;
            break;
        case Action::Blink: {
            int count = 0;
            // count comes back as the number of assigned gear under the member. Zero means there
            // is nothing to blink, so the procedure is not started.
            const auto mask = entries.TestMask({*blinkMember}, true, false, &count);
            if (count == 0) {
                report.Fail("the member has no assigned gear to blink", *blinkMember);
                report.outcome = EProcedureOutcome::Failed;
                break;
            }
            report.outcome =
                procedures.Blink(mask, blinkCount.value_or(0), model.GetParameterText(861, "Blinking"),
                                 model.GetMemberDisplayName(*blinkMember), clock);
            break;
        }
        case Action::DeleteAssignments:
            // The result is judged only by whether the gateway's part was done.
            if (!procedures.DeleteAssignments().gatewayDone)
                report.outcome = EProcedureOutcome::Failed;
            break;
        case Action::Reset:
            if (!procedures.ResetGear().gatewayDone)
                report.outcome = EProcedureOutcome::Failed;
            break;
        }
        // After a Ctrl+C, a Failed outcome is reported as Cancelled.
        if (g_interrupted && report.outcome == EProcedureOutcome::Failed)
            report.outcome = EProcedureOutcome::Cancelled;
        // Leaving the page downloads what changed, also what a failed download left for the next time.
        if (report.outcome == EProcedureOutcome::Success && info->downloads) {
            const auto download = procedures.DownloadChanges(compatibility);
            // Kept aside instead of failing now, so that the commit below still saves the changes,
            // marked to be sent again.
            downloadFailed = download == CCommissioningProcedures::Download::Failed;
            if (download == CCommissioningProcedures::Download::Done)
                report.done.push_back("downloaded to the gateway");
            else if (download == CCommissioningProcedures::Download::Nothing && action == Action::Download)
                report.done.push_back("nothing to download");
        }
    }
    // The procedures' messages become failures but leave the outcome as it is. A successful run
    // can therefore still list failures.
    for (const std::string& message : prompt.Messages())
        report.Fail(ToLocalLineBreaks(message));
    if (g_interrupted && report.outcome != EProcedureOutcome::Success)
        report.Fail("cancelled by Ctrl+C");

    // Saved as the editor's OK saves the page's changes; a download that failed at the end keeps them,
    // marked to be sent again.
    if (!info->readOnly && report.outcome == EProcedureOutcome::Success) {
        // A commit that fails turns the outcome into Failed, and the report then shows the
        // rolled-back project.
        if (!session.Commit(clock)) {
            report.Fail("The project cannot be saved: " + session.Session().Store().LastError());
            report.outcome = EProcedureOutcome::Failed;
        } else {
            report.saved = true;
        }
    }
    // Applied only after the commit, so the project is saved while the exit status still reports
    // the failed download.
    if (downloadFailed)
        report.outcome = EProcedureOutcome::Failed;
    // The report shows the project as it is now: without the changes of a session that was not saved.
    const CEtsDbManagement* reportModel = &model;
    const CCommissioningEntries* reportEntries = &entries;
    std::optional<CCommissioningEntries> rereadEntries;
    // Read-only sessions keep their model. An editing session that was not saved is rolled back so
    // that the report shows the project as it is on disk.
    if (!info->readOnly && !report.saved) {
        // The connection was built over the model that is about to be dropped, so it goes first.
        connection.reset();
        CEtsDbManagement* reread = session.Rollback();
        // May be null when the model cannot be loaded again; the report then omits the gear and
        // the members.
        reportModel = reread;
        if (reread) {
            // The entries are built again from the reloaded model, since the old ones were filled
            // from the dropped model.
            rereadEntries.emplace(*reread);
            rereadEntries->Load();
        }
        reportEntries = rereadEntries ? &*rereadEntries : nullptr;
    }
    if (json)
        WriteJson(context.Out(), report, reportModel, reportEntries);
    else
        WriteText(context.Out(), context.Err(), report, reportModel, reportEntries, action);
    // Flushed so that the whole report is written before the exit status is returned.
    context.Out() << std::flush;
    return report.outcome == EProcedureOutcome::Success ? kExitOk : kExitFailure;
}
