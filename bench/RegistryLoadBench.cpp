// Opening the demo project and loading the gateway's whole parameter registry through the host
// objects (list item, UI parameter, UniqueNumber, value: what the access layer does at the start of
// a session), against a bare SQLite read of the same values from the same file, in the same run.
#include "bench/BenchSupport.h"
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/program/DemoConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::vector<std::pair<std::int32_t, Variant>>;

// Prefixes the message with this program's name; never returns.
[[noreturn]] void Fail(const std::string& text)
{
    bench::Fail("bench_registry_load", text);
}

// The registry as the access layer keeps it (both lists ascending by number, as the host yields
// them), plus every value read once.
struct Registry
{
    // Each entry pairs the parameter's UniqueNumber with its object; the checks below keep both
    // lists strictly ascending.
    std::vector<std::pair<std::int32_t, ComPtr<IEtsDeviceParameter>>> parameters;
    std::vector<std::pair<std::int32_t, ComPtr<IEtsUIParameter>>> uiParameters;
    Values values;
};

// Opens a fresh session on every call and closes it when the function returns, so both the opening
// and the closing fall inside the caller's timing.
Registry LoadRegistry(const std::string& path, const std::shared_ptr<const CatalogueModel>& model)
{
    std::string error;
    std::unique_ptr<HostSession> session = HostSession::Open(path, model, &error);
    if (!session)
        Fail(error);
    Registry registry;
    ComPtr<IEtsCollection<IEtsDeviceParameter>> list;
    std::int32_t count = 0;
    if (FAILED(session->Device()->get_Parameters(list.GetAddressOf())) || FAILED(list->get_Count(&count)))
        Fail("the parameter list cannot be read");
    // The count from the host is used to reserve all three lists at once, so no reallocation
    // happens during the timed loop.
    registry.parameters.reserve(static_cast<std::size_t>(count));
    registry.uiParameters.reserve(static_cast<std::size_t>(count));
    registry.values.reserve(static_cast<std::size_t>(count));
    // The host's collection is indexed from 1 to count.
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsDeviceParameter> parameter;
        ComPtr<IEtsUIParameter> ui;
        std::int32_t number = 0;
        Variant value;
        // Any failing call for a parameter ends the run.
        if (FAILED(list->Item(Variant::I4(i), parameter.GetAddressOf())) ||
            FAILED(parameter->get_UIParameter(ui.GetAddressOf())) || FAILED(ui->get_UniqueNumber(&number)) ||
            FAILED(parameter->get_Value(&value)))
            Fail("parameter " + std::to_string(i) + " cannot be read");
        // A number equal to or below the previous one fails, so duplicates are caught as well as
        // disorder.
        if (!registry.parameters.empty() && registry.parameters.back().first >= number)
            Fail("the host's parameter list is not ascending at parameter " + std::to_string(i));
        registry.parameters.emplace_back(number, std::move(parameter));
        registry.uiParameters.emplace_back(number, std::move(ui));
        // Empty values are not kept, so values can be shorter than parameters and holds only
        // entries that can be compared with stored rows.
        if (value.vt() != VT_EMPTY)
            registry.values.emplace_back(number, std::move(value));
    }
    return registry;
}

Values BareRead(const std::string& path)
{
    sqlite3* db = nullptr;
    // On a failed open SQLite may still return a handle, which sqlite3_errmsg reads for the
    // message.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail(sqlite3_errmsg(db));
    sqlite3_stmt* stmt = nullptr;
    // Reads the device with the lowest id, ordered by unique_nr, so the rows arrive in the same
    // order as the host's ascending list.
    if (sqlite3_prepare_v2(db,
                           "SELECT unique_nr, value FROM parameter_values "
                           "WHERE device = (SELECT min(id) FROM devices) ORDER BY unique_nr",
                           -1, &stmt, nullptr) != SQLITE_OK)
        Fail(sqlite3_errmsg(db));
    Values values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto number = static_cast<std::int32_t>(sqlite3_column_int64(stmt, 0));
        // Text becomes a string; every other column type is read as a 64-bit integer, which SQLite
        // turns into 0 for NULL.
        if (sqlite3_column_type(stmt, 1) == SQLITE_TEXT) {
            values.emplace_back(number,
                                Variant::String(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
        } else {
            std::int64_t v = sqlite3_column_int64(stmt, 1);
            // Values above INT32_MAX become unsigned, for example 3000000000 as UI4; anything at
            // or below it, negatives included, becomes I4.
            values.emplace_back(number, v > INT32_MAX ? Variant::UI4(static_cast<std::uint32_t>(v))
                                                      : Variant::I4(static_cast<std::int32_t>(v)));
        }
    }
    // The statement is finalized before the database is closed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
}

using bench::Median;
using bench::TimeMs;

} // namespace

int main(int argc, char** argv)
{
    std::string cataloguePath = Catalogue::DefaultPath(), projectPath;
    // Default count of timed runs; --runs may lower it, but to no fewer than 1.
    int runs = 21;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--catalogue" && i + 1 < argc)
            cataloguePath = argv[++i];
        else if (a == "--project" && i + 1 < argc)
            projectPath = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            Fail("usage: bench_registry_load [--catalogue FILE] [--project FILE] [--runs N]");
    }

    std::string error;
    std::shared_ptr<const CatalogueModel> model = CatalogueModel::Load(cataloguePath, &error);
    if (!model)
        Fail(error);
    // Without --project the demo project is used; an empty path afterwards means it could not be
    // made, and error says why.
    if (projectPath.empty())
        projectPath = EnsureDemoProject(model, false, &error);
    if (projectPath.empty())
        Fail(error);

    // Both ways must see the same values; this first round also warms the file cache.
    Values bare = BareRead(projectPath);
    Registry registry = LoadRegistry(projectPath, model);
    // The values must match element by element, in the same order and with the same variant types.
    if (bare != registry.values)
        Fail("the host objects and the file disagree about the values");

    // Each run fills fresh containers; freeing the previous run's is not timed.
    std::vector<double> registryMs, bareMs;
    for (int r = 0; r < runs; ++r) {
        // Fresh containers start empty, so the timed assignments only move results into them.
        Registry fresh;
        Values freshValues;
        registryMs.push_back(TimeMs([&] { fresh = LoadRegistry(projectPath, model); }));
        bareMs.push_back(TimeMs([&] { freshValues = BareRead(projectPath); }));
        // Moving into registry and bare frees the previous run's containers here, outside both
        // timings.
        registry = std::move(fresh);
        bare = std::move(freshValues);
    }
    const double registryMedian = Median(registryMs), bareMedian = Median(bareMs);
    std::printf("project: %s\n", projectPath.c_str());
    // The counts printed are those of the last run.
    std::printf("parameters: %zu in the registry, %zu values stored\n", registry.parameters.size(),
                bare.size());
    std::printf("registry load (open, host objects, every value): median %.3f ms over %d runs\n",
                registryMedian, runs);
    std::printf("bare SQLite read of the same values:              median %.3f ms over %d runs\n", bareMedian,
                runs);
    // For example 30 ms against 24 ms prints 1.25; the exit code is 0 whatever the ratio.
    std::printf("registry_load: ratio %.2f (goal <= 1.5)\n", registryMedian / bareMedian);
    return 0;
}
