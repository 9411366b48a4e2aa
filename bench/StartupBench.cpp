// From process start to the editor shown with its first page painted, on the demo project with the
// simulated gateway (offscreen), against a bare Qt program that shows an empty dialog of the same size
// and paints it. Each start is a process of its own: the benchmark starts itself as the editor, and
// startup_bare_dialog as the bare program, in turns, and prints the phases of the editor's start.
#include "bench/BenchSupport.h"
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostServices.h"
#include "host/program/DemoConfiguration.h"
#include "host/program/HostMainWindow.h"
#include "host/program/PluginLoader.h"
#include "host/program/SimulatedGateway.h"
#include "platform/ClassRegistry.h"
#include "platform/Clock.h"
#include "trace/DebugTrace.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kName = "bench_startup";
constexpr double kGoal = 1.5;

[[noreturn]] void Fail(const std::string& text)
{
    bench::Fail(kName, text);
}

// CLOCK_MONOTONIC in milliseconds: one clock for the parent and its children.
double NowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// ---- The editor's start, in a child process --------------------------------------------------------

// The phases, in order; each ends where the next begins, the last when the first page is painted.
constexpr std::array kPhases = {
    "program start (loader, static data)",
    "toolkit (QApplication)",
    "catalogue load",
    "project open (store, session, simulated gateway)",
    "plug-in load",
    "host window",
    "editor window (plug-in dialog up to the registry)",
    "registry",
    "model",
    "tree",
    "first page (built, shown, painted)",
};

// Where a phase inside the plug-in begins: the first trace entry line of the operation that starts it.
struct PluginMark
{
    const char* location;
    std::size_t phase;
};
constexpr PluginMark kPluginMarks[] = {
    {"CEtsAccess::LoadDeviceParameterPointers ", 7},
    {"CEtsDbManagement::InitLightnessValueLists ", 8},
    {"CPluginTreeCtrlView::InitTreeCtrlView ", 9},
    {"CUIParameterDialog::ShowParameterDialog ", 10},
};

struct Starts
{
    std::array<double, kPhases.size()> at{};
    std::array<bool, kPhases.size()> seen{};
    void Mark(std::size_t phase, double ms)
    {
        if (!seen[phase]) {
            at[phase] = ms;
            seen[phase] = true;
        }
    }
};

Starts g_starts;

// The plug-in's trace reaches this sink: its entry lines mark the phases inside the editor. The
// plug-in traces about a hundred lines while it starts, so the sink costs next to nothing.
class CPhaseSink final : public ComObject<ITraceSink, ITraceSinkConfig>
{
public:
    HRESULT IsLevelEnabled(std::int32_t, std::int16_t* enabled) override
    {
        *enabled = 1;
        return S_OK;
    }
    HRESULT Write(std::int32_t, const char* text) override
    {
        const double now = NowMs();
        std::string_view line(text);
        if (line.substr(0, 4) == "[4] ")
            line.remove_prefix(4);
        for (const PluginMark& mark : kPluginMarks) {
            if (line.substr(0, std::strlen(mark.location)) == mark.location)
                g_starts.Mark(mark.phase, now);
        }
        return S_OK;
    }
    HRESULT SetSourceName(const std::string&) override { return S_OK; }
};

// Calls done once the first paint of the given window's class has finished: the paint events of one
// window come in one go, and a zero timer runs after them.
class FirstPaint final : public QObject
{
public:
    FirstPaint(const char* className, std::function<void()> done)
        : m_className(className), m_done(std::move(done))
    {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_fired && event->type() == QEvent::Paint && object->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(object)->window();
            if (window->inherits(m_className)) {
                m_fired = true;
                QTimer::singleShot(0, this, [this] { m_done(); });
            }
        }
        return QObject::eventFilter(object, event);
    }

private:
    const char* m_className;
    std::function<void()> m_done;
    bool m_fired = false;
};

void Report(double since, double painted, int width, int height)
{
    for (std::size_t p = 0; p < kPhases.size(); ++p) {
        if (!g_starts.seen[p])
            Fail(std::string("the phase '") + kPhases[p] + "' was not seen");
        const double end = p + 1 < kPhases.size() ? g_starts.at[p + 1] : painted;
        std::printf("phase %zu %.3f\n", p, end - g_starts.at[p]);
    }
    std::printf("painted %.3f\nsize %d %d\n", painted - since, width, height);
    std::fflush(stdout);
}

int RunEditor(double since, int argc, char** argv)
{
    g_starts.Mark(0, since);
    g_starts.Mark(1, NowMs());
    QApplication application(argc, argv);
    g_starts.Mark(2, NowMs());

    std::string error;
    auto model = CatalogueModel::Load(Catalogue::DefaultPath(), &error);
    if (!model)
        Fail(error);
    g_starts.Mark(3, NowMs());
    const std::string projectPath = EnsureDemoProject(model, false, &error);
    if (projectPath.empty())
        Fail(error);
    std::shared_ptr<ProjectStore> store = ProjectStore::Open(projectPath, &error);
    if (!store)
        Fail(error);
    // Each gateway with its session and its simulated line, as the program opens them.
    std::vector<HostGateway> gateways = OpenHostGateways(store, model, DefaultClock(), "", &error);
    if (gateways.empty())
        Fail(error);
    g_starts.Mark(4, NowMs());

    // Registered before the plug-in is loaded: its trace looks for a sink when the library starts.
    auto sink = MakeComObject<CHostClassFactory>(
        [] { return ComPtr<IUnknown>(ComPtr<ITraceSink>(MakeComObject<CPhaseSink>())); });
    RegisterClassObject(CLSID_VeltronaTraceSink, sink.Get());
    auto plugin = std::make_unique<PluginLoader>();
    if (!plugin->Load("Veltrona.UIPluginVeltrona", VELTRONA_PLUGIN_PATH, &error))
        Fail(error);
    g_starts.Mark(5, NowMs());

    CHostMainWindow window(std::move(gateways), std::move(plugin), QString::fromStdString(projectPath));
    window.show();
    double painted = 0;
    int width = 0, height = 0;
    FirstPaint first("CUIParameterDialog", [&] {
        painted = NowMs();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            width = dialog->width();
            height = dialog->height();
            dialog->reject();
        }
    });
    application.installEventFilter(&first);
    g_starts.Mark(6, NowMs());
    // Cancelled once painted: the session rolls back, the demo project stays as it was.
    window.EditParameters();
    if (painted == 0)
        Fail("the editor was not painted");
    Report(since, painted, width, height);
    // What the process does on its way out is not part of the start.
    std::_Exit(0);
}

// ---- The parent --------------------------------------------------------------------------------------

struct Child
{
    std::map<std::string, double> values;
    std::vector<double> phases;
    int width = 0, height = 0;
};

Child Spawn(const std::string& program, std::vector<std::string> arguments)
{
    int out[2];
    if (::pipe(out) != 0)
        Fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char since[32];
    const double start = NowMs();
    std::snprintf(since, sizeof since, "%.4f", start);
    arguments.insert(arguments.begin(), {program, "--since", since});
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        Fail("cannot start " + program + ": " + std::strerror(rc));
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(program + " failed:\n" + text);

    Child child;
    child.phases.resize(kPhases.size());
    char word[32];
    double value = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        unsigned phase = 0;
        if (std::sscanf(line.c_str(), "phase %u %lf", &phase, &value) == 2 && phase < kPhases.size())
            child.phases[phase] = value;
        else if (std::sscanf(line.c_str(), "size %d %d", &child.width, &child.height) == 2)
            continue;
        else if (std::sscanf(line.c_str(), "%31s %lf", word, &value) == 2)
            child.values[word] = value;
    }
    if (!child.values.count("painted"))
        Fail(program + " reported no paint:\n" + text);
    return child;
}

int RunParent(const std::string& self, int runs)
{
    // Both programs draw offscreen; an inherited display would bring its own costs.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string bare = self.substr(0, self.rfind('/') + 1) + "startup_bare_dialog";

    // A first round of each warms the file cache (and creates the demo project on a fresh machine).
    Child warm = Spawn(self, {"--editor"});
    const std::string width = std::to_string(warm.width), height = std::to_string(warm.height);
    Spawn(bare, {"--size", width, height});

    std::vector<double> editor, bareMs;
    std::vector<std::vector<double>> phases(kPhases.size());
    for (int r = 0; r < runs; ++r) {
        Child e = Spawn(self, {"--editor"});
        editor.push_back(e.values["painted"]);
        for (std::size_t p = 0; p < kPhases.size(); ++p)
            phases[p].push_back(e.phases[p]);
        bareMs.push_back(Spawn(bare, {"--size", width, height}).values["painted"]);
    }
    auto range = [](const std::vector<double>& v) {
        auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::pair{*lo, *hi};
    };
    std::printf("phases of the editor's start (median over %d starts, ms):\n", runs);
    double sum = 0;
    for (std::size_t p = 0; p < kPhases.size(); ++p) {
        const double m = bench::Median(phases[p]);
        sum += m;
        std::printf("  %-52s %8.2f\n", kPhases[p], m);
    }
    std::printf("  %-52s %8.2f\n", "(sum of the medians)", sum);
    const auto [editorLo, editorHi] = range(editor);
    const auto [bareLo, bareHi] = range(bareMs);
    std::printf("editor %dx%d, process start to first page painted: median %.2f ms (%.2f to %.2f)\n",
                warm.width, warm.height, bench::Median(editor), editorLo, editorHi);
    std::printf("bare Qt program, empty dialog of the same size painted: median %.2f ms (%.2f to %.2f)\n",
                bench::Median(bareMs), bareLo, bareHi);
    std::printf("startup: ratio %.2f (goal <= %.1f)\n", bench::Median(editor) / bench::Median(bareMs), kGoal);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 9;
    double since = -1;
    bool editor = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--since" && i + 1 < argc)
            since = std::atof(argv[++i]);
        else if (a == "--editor")
            editor = true;
        else
            Fail("usage: bench_startup [--runs N]");
    }
    if (editor)
        return RunEditor(since >= 0 ? since : NowMs(), argc, argv);
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        Fail("cannot find the benchmark's own program");
    return RunParent(std::string(self.data(), static_cast<std::size_t>(n)), runs);
}
