// Selecting every node of a fully configured gateway in turn, against building the bare widgets of
// the same page templates, in the same run. No single switch may take more than 50 ms.
#include "bench/BenchConfiguration.h"
#include "bench/BenchSupport.h"
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "model/EtsDbManagement.h"
#include "model/UserPrompt.h"
#include "product/ParameterNumbers.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UIParameterDialog.h"
#include "ui/UiServices.h"

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// Prefix for every failure message through Fail and for the stderr warning about a slow switch.
constexpr const char* kName = "bench_pages";
// Upper bound on the median page switch divided by the median bare widget build; above it the
// program exits with 1.
constexpr double kGoal = 3.0;
// A single switch above this many milliseconds also makes the program exit with 1, even when the
// median ratio stays within kGoal.
constexpr double kLongestMs = 50.0;
// Each node is selected this many times, so every node adds this many entries to both switches and
// bare.
constexpr int kRounds = 2;

[[noreturn]] void Fail(const std::string& text)
{
    bench::Fail(kName, text);
}

// 32 groups, 64 singles, 16 scenes with every group, 16 effects of 16 steps, emergency lamps on.
void ConfigureFully(CEtsDbManagement& model)
{
    // Each setting goes both into the parameter and into the device context with the same value;
    // SetDeviceContext is reached only after SetParameterLong succeeded, since a refused value
    // ends the run.
    auto buffered = [&model](UniqueNr number, std::int32_t value) {
        if (FAILED(model.SetParameterLong(number, value)))
            Fail("parameter " + std::to_string(number) + " refuses " + std::to_string(value));
        model.SetDeviceContext(number, value);
    };
    buffered(param::kAddressingMode, 4);
    buffered(param::kEmergencyLamps, 1);
    buffered(param::kEmergencyLampSystem, 2);
    buffered(param::kEmergencyFeedback, 2);
    for (int g = 1; g <= kGroupCount; ++g)
        model.CreateGroup(g);
    for (int s = 1; s <= kSingleCount; ++s)
        model.CreateSingle(s);
    bench::AddEveryScene(model);
    bench::AddEveryEffect(model, 15);
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, because the platform plugin is chosen then;
    // here it overrides any value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The prompt lives for the whole of main and is installed before any model or window exists;
    // the setup model below is given it as well.
    ScriptedPrompt prompt;
    UiServices::SetPrompt(&prompt);

    std::string error;
    auto model = CatalogueModel::Load(Catalogue::DefaultPath(), &error);
    if (!model)
        Fail(error);
    // The process id in the name keeps two runs at once from sharing one project file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench-pages-" + std::to_string(::getpid()) + ".veltrona");
    NewProjectOptions options;
    options.demoGroupAddresses = true;
    auto store = CreateGatewayProject(path.string(), model->Source(), options, &error);
    if (!store)
        Fail(error);
    auto session = HostSession::Open(store, model, &error);
    if (!session || session->BeginEditing() != S_OK)
        Fail("cannot open the project: " + error);
    {
        // The setup model exists only in this block, so it is destroyed before the window opens on
        // the same device.
        CEtsDbManagement setup(session->Device().Get(), &prompt);
        if (FAILED(setup.LoadDeviceParameterPointers()))
            Fail("the project's parameters cannot be read");
        setup.InitLightnessValueLists();
        setup.LoadBufferedParameters();
        ConfigureFully(setup);
    }

    std::vector<double> switches, bare;
    double longest = 0;
    int longestType = 0;
    {
        // The window's block ends before session.reset, so every page is gone before the session
        // closes.
        CUIParameterDialog window(session->Device().Get(), nullptr);
        if (!window.Create())
            Fail("the main window does not open");
        window.show();
        CPluginTreeCtrlView* tree = window.GetTree();
        std::vector<QTreeWidgetItem*> nodes;
        // Depth-first, parents before children; std::function lets the lambda call itself.
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            // The online pages talk to the gateway first; they are not parameter pages.
            const int type = CPluginTreeCtrlView::NodeType(item);
            if (type != NodeCommissioning && type != NodeTest)
                nodes.push_back(item);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
        // Bare widgets get the parent the current page has, or the window itself when no page is
        // active.
        QWidget* area = window.ActivePage() ? window.ActivePage()->parentWidget() : &window;
        for (int round = 0; round < kRounds; ++round) {
            for (QTreeWidgetItem* node : nodes) {
                // Only the selection is timed; deleting the previous page and any painting are
                // outside it.
                const double ms = bench::TimeMs([&] { tree->Select(node); });
                // The previous page goes here, outside the timing; nothing is painted offscreen.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                CParameterDialog* page = window.ActivePage();
                if (!page)
                    Fail("node type " + std::to_string(CPluginTreeCtrlView::NodeType(node)) +
                         " shows no page");
                switches.push_back(ms);
                if (ms > longest) {
                    longest = ms;
                    longestType = CPluginTreeCtrlView::NodeType(node);
                }
                // The bare build uses the template of the page that was just shown, so both
                // timings cover the same widgets.
                const int templateId = page->TemplateId();
                // Built and shown in the page area as a page is; removed outside the timing, as a page is.
                std::unique_ptr<CTemplateDialog> widgets;
                bare.push_back(bench::TimeMs([&] {
                    widgets = std::make_unique<CTemplateDialog>(templateId, area, true);
                    widgets->Create();
                    widgets->show();
                }));
                // The bare widgets are destroyed outside the timing, before the next node is
                // selected.
                widgets.reset();
            }
        }
    }
    // Session first, then the store, and only then is the project file removed.
    session.reset();
    store.reset();
    std::filesystem::remove(path);

    const double switchMs = bench::Median(switches), bareMs = bench::Median(bare);
    std::printf(
        "%zu page switches: median %.3f ms, longest %.3f ms (node type %d); bare widgets: median %.3f ms\n",
        switches.size(), switchMs, longest, longestType, bareMs);
    const bool slowSwitch = longest > kLongestMs;
    if (slowSwitch)
        std::fprintf(stderr, "%s: a page switch took %.3f ms (goal <= %.0f ms)\n", kName, longest,
                     kLongestMs);
    // For example a median switch of 6 ms against 2.5 ms for bare widgets gives 2.4, within the
    // goal of 3.
    const double ratio = switchMs / bareMs;
    std::printf("pages: ratio %.2f (goal <= %.0f)\n", ratio, kGoal);
    return ratio <= kGoal && !slowSwitch ? 0 : 1;
}
