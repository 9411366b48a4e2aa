// The host's window: the project's gateways, and the editing session of the selected one's parameters
// through its plug-in; each gateway has its own connection and simulated line.
#pragma once

#include "host/objects/HostSession.h"
#include "host/program/GatewayConnection.h"
#include "host/program/PluginLoader.h"
#include "host/program/SimulatedGateway.h"

#include <QMainWindow>
#include <memory>
#include <optional>
#include <vector>

class ProjectWindows;
class QAction;
class QLabel;
class QMenu;
class QTreeWidget;

class CHostMainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // The gateway at selected (or the first) is selected.
    CHostMainWindow(std::vector<HostGateway> gateways, std::unique_ptr<PluginLoader> plugin,
                    QString projectPath, std::optional<std::uint16_t> selected = std::nullopt);

    // Runs one editing session of the selected gateway; the plug-in's answer.
    HRESULT EditParameters();
    // Routes the selected gateway's live connections to the chosen gateway, remembers the choice for
    // it and shows it in the status line.
    void SetGatewayChoice(const GatewayChoice& choice);
    const GatewayChoice& CurrentGatewayChoice() const { return Selected().choice; }
    // The selected gateway's session and simulated line.
    HostSession& Session() { return *Selected().session; }
    CSimulatedGatewayProvider& SimulatedGateway() { return *Selected().simulated; }
    std::size_t GatewayCount() const { return m_gateways.size(); }
    // Selects the gateway at the individual address; false when the project has none there.
    bool SelectGateway(std::uint16_t individualAddress);
    // The Download command: the selected simulated gateway then holds the project's configuration.
    void DownloadToGateway();
    const QString& ProjectPath() const { return m_projectPath; }
    // The program's windows, for File > New, Open and Open Recent; without them those stay disabled.
    void SetProjectWindows(ProjectWindows* windows);
    // The manual of the host's language (English when there is none) in the help window; false when no
    // manual is installed.
    bool ShowManual();
    QString AboutText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Gateway
    {
        std::unique_ptr<HostSession> session;
        std::shared_ptr<CSimulatedGatewayProvider> simulated;
        GatewayChoice choice;
        std::uint16_t address = 0;
    };
    Gateway& Selected() { return m_gateways[m_selected]; }
    const Gateway& Selected() const { return m_gateways[m_selected]; }
    void BuildFileMenu();
    void BuildHelpMenu();
    void FillRecentMenu();
    void NewProject();
    void OpenProject();
    void OpenRecentProject(const QString& path);
    void PlaceHint();
    void FillDevices();
    void ChooseGatewayConnection();
    void ApplyGatewayChoice(Gateway& gateway);
    void ShowSelected();

    std::vector<Gateway> m_gateways;
    std::size_t m_selected = 0;
    std::unique_ptr<PluginLoader> m_plugin;
    QString m_projectPath;
    ProjectWindows* m_windows = nullptr;
    QAction* m_new = nullptr;
    QAction* m_open = nullptr;
    QMenu* m_recent = nullptr;
    QLabel* m_projectLabel = nullptr; // the project's path; menus' tips pass over it
    QLabel* m_hint = nullptr;         // how to start editing, until the first editing session
    QTreeWidget* m_devices = nullptr;
    QAction* m_download = nullptr;
    QLabel* m_gatewayStatus = nullptr;
    QLabel* m_lineState = nullptr; // what the selected simulated gateway does to its line now
    QLabel* m_lineView = nullptr;  // the same above the plug-in's window while the line is not at rest
};
