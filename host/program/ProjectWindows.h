// The host's windows, one per open project: what the command line, File > New, Open and Open Recent
// open, and the list of recently opened projects kept in the settings.
#pragma once

#include "host/catalogue/CatalogueModel.h"
#include "host/program/PluginLoader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CHostMainWindow;
class QSettings;

// The host program's settings (beside the plug-in's), opened at the host's section.
std::unique_ptr<QSettings> HostSettings();

class ProjectWindows
{
    Q_DECLARE_TR_FUNCTIONS(ProjectWindows)

public:
    // The plug-in for a new window; null and why when it cannot be loaded.
    using PluginFactory = std::function<std::unique_ptr<PluginLoader>(std::string* error)>;

    ProjectWindows(std::shared_ptr<const Catalogue> catalogue, std::shared_ptr<const CatalogueModel> model,
                   PluginFactory plugins, std::string gatewayFaults);
    ~ProjectWindows();
    ProjectWindows(const ProjectWindows&) = delete;
    ProjectWindows& operator=(const ProjectWindows&) = delete;

    // Opens the project in a window of its own, or raises the window that shows it already; the
    // window, or null and why. The device: the gateway the window starts on.
    CHostMainWindow* Open(const QString& path, QString* error,
                          std::optional<std::uint16_t> device = std::nullopt);
    // Makes a project with one gateway at its defaults (never over a file that is there) and opens it.
    CHostMainWindow* Create(const QString& path, QString* error);

    const ApplicationIdentity& Application() const { return m_catalogue->Application(); }
    // The windows shown, oldest first.
    std::vector<CHostMainWindow*> Windows() const;

    static constexpr int kRecentCount = 8;
    // The projects opened last, newest first, at most kRecentCount.
    static QStringList RecentProjects();
    static void RememberRecentProject(const QString& path);
    static void ForgetRecentProject(const QString& path);

private:
    std::shared_ptr<const Catalogue> m_catalogue;
    std::shared_ptr<const CatalogueModel> m_model;
    PluginFactory m_plugins;
    std::string m_gatewayFaults;
    std::vector<QPointer<CHostMainWindow>> m_windows;
};
