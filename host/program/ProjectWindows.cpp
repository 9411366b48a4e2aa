/*
 * Keeps one main window per open project and the list of recently opened projects. Open matches
 * canonical paths so that a project already shown only raises its window. Otherwise it opens the
 * store, builds one simulated gateway per gateway device, loads a plug-in through the factory and
 * hands all of them to a new window that deletes itself when closed. Create makes the project file
 * first and then goes through Open. The recent list lives in the user's settings under the host
 * group as canonical paths, newest first, and is cut to kRecentCount on every read and write.
 */
#include "host/program/ProjectWindows.h"

#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "host/program/CommandSessions.h"
#include "host/program/HostMainWindow.h"
#include "host/program/SimulatedGateway.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace {

constexpr char kRecentKey[] = "recentProjects";

// Two names of one file are one project.
QString Canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the absolute path is used
    // instead; a project that is gone still compares by its absolute name.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

std::unique_ptr<QSettings> HostSettings()
{
    // A new QSettings object on each call. IniFormat with UserScope keeps the file in the user's
    // configuration area, and the group puts every key read or written here under "Host".
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                QStringLiteral("veltrona"), QStringLiteral("veltrona"));
    settings->beginGroup(QStringLiteral("Host"));
    return settings;
}

ProjectWindows::ProjectWindows(std::shared_ptr<const Catalogue> catalogue,
                               std::shared_ptr<const CatalogueModel> model, PluginFactory plugins,
                               std::string gatewayFaults)
    : m_catalogue(std::move(catalogue)), m_model(std::move(model)), m_plugins(std::move(plugins)),
      m_gatewayFaults(std::move(gatewayFaults))
{}

// A QPointer turns null once its window has deleted itself, and deleting null does nothing, so
// windows already closed are skipped.
ProjectWindows::~ProjectWindows()
{
    // The windows hold sessions on the catalogue's model: they go first.
    for (const QPointer<CHostMainWindow>& window : m_windows)
        delete window.data();
}

std::vector<CHostMainWindow*> ProjectWindows::Windows() const
{
    std::vector<CHostMainWindow*> open;
    // A closed window lives on until the event loop deletes it.
    for (const QPointer<CHostMainWindow>& window : m_windows)
        if (window && window->isVisible())
            open.push_back(window.data());
    return open;
}

CHostMainWindow* ProjectWindows::Open(const QString& path, QString* error,
                                      std::optional<std::uint16_t> device)
{
    const QString canonical = Canonical(path);
    // Windows() leaves out hidden windows, so a closed window waiting for deletion is never raised
    // again. Matching by canonical path makes a relative name and an absolute name of one file
    // find the same window.
    for (CHostMainWindow* window : Windows()) {
        if (Canonical(window->ProjectPath()) == canonical) {
            window->show();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    std::string why;
    std::shared_ptr<ProjectStore> store = ProjectStore::Open(path.toStdString(), &why);
    // Each gateway's simulated line holds what the project held when it was opened, as after a
    // download.
    std::vector<HostGateway> gateways =
        store ? OpenHostGateways(store, m_model, DefaultClock(), m_gatewayFaults, &why)
              : std::vector<HostGateway>{};
    // The plug-in is requested only when there are gateways. With none, why holds what
    // ProjectStore::Open or OpenHostGateways wrote, and the null check below returns it.
    std::unique_ptr<PluginLoader> plugin = gateways.empty() ? nullptr : m_plugins(&why);
    if (!plugin) {
        if (error)
            *error = QString::fromStdString(why);
        return nullptr;
    }
    auto made = std::make_unique<CHostMainWindow>(std::move(gateways), std::move(plugin), path, device);
    // A device the project has no gateway at is refused; made still owns the window here, so it is
    // destroyed on return and nothing is recorded or shown.
    if (device && !made->SelectGateway(*device)) {
        if (error)
            *error = tr("The project '%1' has no gateway at %2.")
                         .arg(path, QString::fromStdString(FormatGatewayAddress(*device)));
        return nullptr;
    }
    // From here on the window deletes itself when it is closed.
    CHostMainWindow* window = made.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetProjectWindows(this);
    // Entries for windows that have already deleted themselves are dropped, so the list does not
    // grow with each open and close.
    std::erase_if(m_windows, [](const QPointer<CHostMainWindow>& w) { return w.isNull(); });
    m_windows.emplace_back(window);
    // Only a project that opened in a window enters the recent list.
    RememberRecentProject(path);
    window->show();
    return window;
}

CHostMainWindow* ProjectWindows::Create(const QString& path, QString* error)
{
    // Any file at the path, project or not, stops creation, so nothing is ever overwritten.
    if (QFileInfo::exists(path)) {
        if (error)
            *error = tr("'%1' is there already; a new project is never made over a file.").arg(path);
        return nullptr;
    }
    NewProjectOptions options;
    // completeBaseName drops only the last suffix, so "a.b.c" gives the name "a.b"; an empty stem
    // keeps the options' default name.
    if (const QString stem = QFileInfo(path).completeBaseName(); !stem.isEmpty())
        options.name = stem.toStdString();
    std::string why;
    if (!CreateGatewayProject(path.toStdString(), *m_catalogue, options, &why)) {
        if (error)
            *error = QString::fromStdString(why);
        return nullptr;
    }
    return Open(path, error);
}

QStringList ProjectWindows::RecentProjects()
{
    // Blank entries are dropped and the list is cut, so a settings file edited to hold more
    // entries cannot lengthen the menu.
    QStringList recent = HostSettings()->value(kRecentKey).toStringList();
    recent.removeAll(QString());
    if (recent.size() > kRecentCount)
        recent.erase(recent.begin() + kRecentCount, recent.end());
    return recent;
}

void ProjectWindows::RememberRecentProject(const QString& path)
{
    const QString canonical = Canonical(path);
    QStringList recent = RecentProjects();
    // Removing before prepending moves a project already listed to the front instead of listing it
    // twice; with eight entries and a ninth new path, the oldest one falls off.
    recent.removeAll(canonical);
    recent.prepend(canonical);
    if (recent.size() > kRecentCount)
        recent.erase(recent.begin() + kRecentCount, recent.end());
    HostSettings()->setValue(kRecentKey, recent);
}

void ProjectWindows::ForgetRecentProject(const QString& path)
{
    QStringList recent = RecentProjects();
    // Both the path as given and its canonical form are removed, because RememberRecentProject
    // stores the canonical one and the caller may pass either.
    recent.removeAll(path);
    recent.removeAll(Canonical(path));
    HostSettings()->setValue(kRecentKey, recent);
}
