// The veltrona program: the windowed host on a project (the demo project when none is given) and the
// project side's command line.
#include "host/program/CommandSessions.h"
#include "host/program/DemoConfiguration.h"
#include "host/program/HostMainWindow.h"
#include "host/program/PrintToPdf.h"
#include "host/program/ProjectWindows.h"
#include "host/program/VeltronaCommands.h"
#include "platform/DataFolders.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::shared_ptr<const Catalogue> LoadCatalogue(const std::string& path, std::string* error)
{
    std::optional<Catalogue> catalogue = Catalogue::Load(path, error);
    if (!catalogue)
        return nullptr;
    return std::make_shared<const Catalogue>(std::move(*catalogue));
}

// Without a display a window cannot open: say so, and how to get one.
bool HaveDisplay()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The plug-in library beside the program: lib/veltrona next to its folder, in an installation
// and in the build tree alike.
std::string PluginBeside()
{
    const std::filesystem::path program = ProgramFolder();
    std::error_code ec;
    for (const auto& candidate :
         {program / "../lib/veltrona/libveltrona-plugin.so", program / "libveltrona-plugin.so"}) {
        if (std::filesystem::exists(candidate, ec))
            return std::filesystem::weakly_canonical(candidate, ec).string();
    }
    return {};
}

// The program's icon in every size rendered beside it (share/icons of the installation or of the
// build tree), else the desktop theme's.
QIcon ProgramIcon()
{
    QIcon icon;
    for (const std::filesystem::path& data : DataFoldersBeside(ProgramFolder())) {
        const std::filesystem::path icons = data.parent_path() / "icons/hicolor";
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const std::filesystem::path file =
                icons / (std::to_string(size) + "x" + std::to_string(size)) / "apps/veltrona.png";
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                icon.addFile(QString::fromStdString(file.string()));
        }
        if (!icon.isNull())
            return icon;
    }
    return QIcon::fromTheme(QStringLiteral("veltrona"));
}

// Before the application exists, the toolkit's remarks are kept: when it cannot reach the display it
// ends the process with a fatal message (and an abort); the program says so in one line instead.
std::vector<std::string>& StartRemarks()
{
    static std::vector<std::string> remarks;
    return remarks;
}

void StartMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        StartRemarks().push_back(message.toStdString());
        return;
    }
    // The first remark names the cause ("could not connect to display :0"); the fatal text only
    // advises reinstalling.
    std::string cause =
        StartRemarks().empty() ? message.section('\n', 0, 0).toStdString() : StartRemarks()[0];
    std::cerr << "veltrona: the display cannot be used (" << cause
              << "). Run it on a desktop, or under a virtual display: xvfb-run -a veltrona" << std::endl;
    std::_Exit(kExitFailure);
}

// request.quitAfterMs > 0: Cancel every window of the session (and every message) that many
// milliseconds after it opens, so that a check of an installation can open the plug-in without
// anybody at the screen.
int RunWindowed(CommandContext& context, const WindowRequest& request, int& argc, char** argv)
{
    if (!HaveDisplay())
        return context.Fail("no display to open the window on. Run it on a desktop, or under a virtual "
                            "display: xvfb-run -a veltrona");
    const QtMessageHandler previous = qInstallMessageHandler(&StartMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous);
    StartRemarks().clear();
    QApplication::setApplicationName(QStringLiteral("Veltrona"));
    // The desktop finds the entry, and with it the name and icon, that belong to the windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("veltrona"));
    QApplication::setWindowIcon(ProgramIcon());
    QTimer quit;
    if (request.quitAfterMs > 0) {
        QObject::connect(&quit, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
            else if (!QApplication::activeModalWidget())
                QApplication::quit();
        });
        quit.start(request.quitAfterMs);
    }
    // Started from a desktop, nobody reads the error stream: what stops the window is shown too.
    context.SetFailureListener([](const std::string& text) {
        QMessageBox::critical(nullptr, QStringLiteral("Veltrona"), QString::fromStdString(text));
    });

    auto catalogue = context.LoadCatalogue();
    if (!catalogue)
        return kExitFailure;
    std::string error;
    auto model = CatalogueModel::Build(catalogue, &error);
    if (!model)
        return context.Fail(error);
    std::string projectPath = request.project;
    if (projectPath.empty()) {
        projectPath = EnsureDemoProject(model, false, &error);
        if (projectPath.empty())
            return context.Fail(error);
    }
    const char* faults = std::getenv("VELTRONA_GATEWAY_FAULTS");
    ProjectWindows windows(
        catalogue, model,
        [](std::string* why) {
            auto plugin = std::make_unique<PluginLoader>();
            return plugin->Load("Veltrona.UIPluginVeltrona", PluginBeside(), why) ? std::move(plugin)
                                                                                  : nullptr;
        },
        faults ? faults : "");
    QString failure;
    CHostMainWindow* window = windows.Open(QString::fromStdString(projectPath), &failure, request.device);
    if (!window)
        return context.Fail(failure.toStdString());
    context.SetFailureListener(nullptr);
    if (request.edit) {
        const HRESULT hr = window->EditParameters();
        return hr == S_OK || hr == E_ABORT ? kExitOk : kExitFailure;
    }
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandEnvironment environment{std::cout, std::cerr, &LoadCatalogue, nullptr, nullptr};
    environment.printPdf = &PrintToPdf;
    environment.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    environment.openWindow = [&](CommandContext& context, const WindowRequest& request) {
        return RunWindowed(context, request, argc, argv);
    };
    environment.noCommand = [&](CommandContext& context) {
        return environment.openWindow(context, WindowRequest{});
    };
    return RunVeltrona(arguments, environment);
}
