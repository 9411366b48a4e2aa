// "veltrona add" and "veltrona list": the gateways of a project.
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/ProjectFactory.h"
#include "host/program/CommandSessions.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Characters, not bytes, of UTF-8 text: what a column of a terminal takes.
std::size_t Width(const std::string& text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "Büro" is
    // five bytes, and ü is 0xC3 0xBC; 0xBC is a continuation byte, so the width is 4.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

// Uses operands[0] as the project path and operands[1] as the gateway address, and reads both
// without checking how many operands there are.
int CommandAdd(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& path = arguments.operands[0];
    const std::optional<std::uint16_t> address = ParseGatewayAddress(arguments.operands[1]);
    if (!address)
        return UsageError(context, "add",
                          "'" + arguments.operands[1] + "' is no device's individual address such as 1.1.2");
    std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    std::string error;
    std::shared_ptr<ProjectStore> store = ProjectStore::Open(path, &error);
    if (!store)
        return context.Fail(error);
    // The session is begun before the devices are read, so the duplicate check and the addition
    // happen in the same session.
    if (!store->BeginSession())
        return context.Fail("The project '" + path + "' cannot be edited: " + store->LastError());
    std::vector<DeviceRecord> devices;
    if (!store->Devices(devices))
        return context.Fail(store->LastError());
    for (const DeviceRecord& d : devices) {
        if (d.individualAddress == *address) {
            // Nothing was changed, but the session is given back before the command fails.
            store->Rollback();
            return context.Fail("The project '" + path + "' has a device at " +
                                FormatGatewayAddress(*address) + " already (" + d.name +
                                "); no gateway is added.");
        }
    }
    NewProjectOptions options;
    options.individualAddress = *address;
    if (auto name = arguments.Value("--name"))
        options.deviceName = *name;
    // AddGatewayDevice's own message is preferred; if it left error empty, for instance because
    // the commit failed, the store's last error is used instead.
    if (!AddGatewayDevice(*store, *catalogue, options, &error) || !store->Commit()) {
        if (error.empty())
            error = store->LastError();
        // Rolled back on both kinds of failure, which is why the message can state that the
        // project is unchanged.
        store->Rollback();
        return context.Fail("The gateway cannot be added to '" + path + "': " + error +
                            " The project is unchanged.");
    }
    return kExitOk;
}

int CommandList(CommandContext& context, const CommandArguments& arguments)
{
    const std::string& path = arguments.operands[0];
    std::shared_ptr<const Catalogue> catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    std::string error;
    std::shared_ptr<const CatalogueModel> model = CatalogueModel::Build(catalogue, &error);
    if (!model)
        return context.Fail(error);
    bool edited = false;
    // A snapshot reads the last saved state; edited tells whether another program holds the
    // project for editing.
    std::shared_ptr<ProjectStore> store = ProjectStore::OpenSnapshot(path, &error, &edited);
    if (!store)
        return context.Fail(error);
    std::vector<DeviceRecord> gateways;
    if (!ListGateways(*store, model->Application(), gateways, &error))
        return context.Fail(error);
    // The warning goes to the error stream only once reading has succeeded, so stdout carries
    // nothing but the table.
    if (edited)
        context.Err() << "veltrona: '" << path
                      << "' is open for editing in another program; this reads its last saved state.\n";

    using Row = std::array<std::string, 6>;
    // The header is the first row, so its titles count toward each column's width.
    std::vector<Row> rows{{"ADDRESS", "NAME", "GROUPS", "MEMBERS", "ASSIGNED", "DESCRIPTION"}};
    for (const DeviceRecord& d : gateways) {
        // Opens one session per gateway at its individual address. If it fails, error may still be
        // empty, and the message below covers that case.
        std::unique_ptr<HostSession> session = HostSession::Open(store, model, &error, d.individualAddress);
        std::unique_ptr<CEtsDbManagement> gateway =
            session ? LoadGatewayModel(session->Device().Get()) : nullptr;
        if (!gateway)
            return context.Fail(
                "The gateway " + FormatGatewayAddress(d.individualAddress) +
                " cannot be read: " + (error.empty() ? "its parameters are missing." : error));
        int groups = 0, members = 0, assigned = 0;
        for (int g = 1; g <= kGroupCount; ++g)
            groups += gateway->GroupExists(g) ? 1 : 0;
        for (int m = 1; m <= kMemberCount; ++m) {
            members += gateway->IsMemberUsed(m) ? 1 : 0;
            // A member counts as assigned only when it is also in use.
            assigned += gateway->IsMemberUsed(m) && gateway->IsMemberAssigned(m) ? 1 : 0;
        }
        rows.push_back({FormatGatewayAddress(d.individualAddress), d.name, std::to_string(groups),
                        std::to_string(members), std::to_string(assigned), d.description});
    }
    // Columns as wide as their widest entry; numbers to the right.
    std::array<std::size_t, 6> widths{};
    for (const Row& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // Never negative, because each width is the largest Width of its column.
            const std::string pad(widths[c] - Width(row[c]), ' ');
            const bool number = c >= 2 && c <= 4;
            // Columns 2 to 4 (GROUPS, MEMBERS, ASSIGNED) are padded on the left. The other columns
            // are padded on the right, except the last one, which gets no padding. For example, at
            // width 6 a "3" becomes "     3".
            line += number ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
            if (c + 1 < row.size())
                line += "  ";
        }
        // Drops trailing spaces, such as those left by an empty description. For an all-space
        // line, npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    context.Out() << text << std::flush;
    // Checks the stream after the flush, so a failed write turns into a failure exit.
    return context.Out() ? kExitOk : context.Fail("Writing the list failed.");
}
