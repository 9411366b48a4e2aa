// "veltrona plan": the gateway's groups and members as a spreadsheet, written out and read back in with
// the editor's rules.
#include "exchange/GatewayPlan.h"
#include "host/program/CommandSessions.h"
#include "platform/SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

namespace {

// Operands arrive as action, project and plan file, in that order, as CommandPlan receives them.
int ExportPlan(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& project = arguments.operands[1];
    const std::string& file = arguments.operands[2];
    // Both options belong only to import, so giving either one here is a usage error rather than
    // being ignored.
    for (const char* option : {"--dry-run", "--yes"})
        if (arguments.Has(option))
            return UsageError(context, "plan", std::string(option) + " belongs to plan import");
    std::string error;
    // The output path is checked before the project is opened, with the project path handed along,
    // so a bad output fails without opening anything.
    if (!CheckOutputFile(file, std::span(&project, 1), &error))
        return context.Fail(error);
    GatewaySession session;
    if (!session.Open(context, project, true, arguments, "plan"))
        return session.Status();
    // The plan text built from the model reaches the file only through WriteFileSafely, again with
    // the project path handed along.
    if (!WriteFileSafely(file, WritePlan(session.Model()), &error, std::span(&project, 1)))
        return context.Fail(error);
    return kExitOk;
}

int ImportPlan(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& project = arguments.operands[1];
    const std::string& file = arguments.operands[2];
    const bool dryRun = arguments.Has("--dry-run");
    // Read in binary, so ReadPlan gets the line endings as stored.
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        return context.Fail("The plan '" + file + "' cannot be read: " + std::strerror(errno) + ".");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only badbit counts as a read error; reaching end of file is the normal end of the copy.
    if (in.bad())
        return context.Fail("The plan '" + file + "' cannot be read.");

    // A dry run answers every question, to show all that the import would change.
    CommandPrompt prompt(dryRun || arguments.Has("--yes"));
    GatewaySession session;
    if (!session.Open(context, project, false, arguments, "plan", &prompt))
        return session.Status();
    CEtsDbManagement& model = session.Model();
    GatewayPlan plan;
    std::vector<PlanRefusal> refusals;
    // On refusal every reason is printed with the file name before the command fails.
    if (!ReadPlan(text, model, plan, refusals)) {
        for (const PlanRefusal& r : refusals)
            context.Err() << "veltrona: " << file << ": " << r.Describe() << "\n";
        return context.Fail("the plan is refused; the project is unchanged.");
    }
    // The model changes only in memory here; nothing reaches the project until Commit below.
    const PlanOutcome outcome = ApplyPlan(plan, model);
    // Each line of a question gets two leading spaces, so "A?\nB?" becomes "  A?\n  B?\n".
    auto indented = [](const std::string& question) {
        std::string lines = "  ";
        for (char c : question)
            lines += c == '\n' ? std::string("\n  ") : std::string(1, c);
        return lines + "\n";
    };
    // When the import stops, the last question asked is the one it stopped at.
    if (!outcome.done) {
        if (!prompt.Questions().empty())
            context.Err() << "veltrona: the import stops at a question of the editor (--yes answers it):\n"
                          << indented(prompt.Questions().back());
        return context.Fail("the plan is not imported; the project is unchanged.");
    }
    for (const std::string& change : outcome.changes)
        context.Out() << change << "\n";
    if (dryRun) {
        // A dry run answers every question yes, so the first question is where a run without --yes
        // would have stopped.
        if (!arguments.Has("--yes") && !prompt.Questions().empty())
            context.Out() << "Without --yes the import would stop at a question of the editor:\n"
                          << indented(prompt.Questions().front());
        context.Out() << "Dry run: the project is unchanged.\n";
        return kExitOk;
    }
    // With no changes nothing is committed, so the project is left untouched.
    if (outcome.changes.empty()) {
        context.Out() << "The project is as the plan says; nothing is changed.\n";
        return kExitOk;
    }
    if (!session.Commit(context.GetClock()))
        return context.Fail("The imported plan cannot be saved; the project is unchanged.");
    context.Out() << "The plan is imported; the gateway needs a download.\n";
    return kExitOk;
}

} // namespace

int CommandPlan(CommandContext& context, const CommandArguments& arguments)
{
    // operands[0] picks the action; any other word is a usage error that names it.
    const std::string& action = arguments.operands[0];
    if (action == "export")
        return ExportPlan(context, arguments);
    if (action == "import")
        return ImportPlan(context, arguments);
    return UsageError(context, "plan", "the plan is exported or imported, not '" + action + "'");
}
