/*
 * Builds the main window over the gateway sessions handed in, and the constructor reads Session()
 * for the title, so at least one gateway is needed. Each gateway gets its saved connection choice
 * and its live connections routed to its simulated line or to a KNXnet/IP interface. It also gets
 * a row in the device list, and the row stores the gateway's index in m_gateways. m_selected picks
 * the gateway that the status line, editing session, download and manual act on, and moving the
 * list's current row updates it. A half-second timer mirrors the simulated line's state into the
 * status bar, and into a floating label while a modal window is open. New, Open and Open Recent
 * stay disabled until SetProjectWindows gets a non-null pointer.
 */
#include "host/program/HostMainWindow.h"

#include "host/objects/HostDevice.h"
#include "host/program/GatewayConnectionDialog.h"
#include "host/program/ProjectWindows.h"
#include "host/program/VeltronaCommands.h"
#include "knxnet/Discovery.h"
#include "platform/DataFolders.h"
#include "ui/HelpWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Set once the user has started an editing session: the hint how to start one is then not needed.
constexpr char kEditedKey[] = "edited";
// Two filter entries separated by ';;' as QFileDialog expects; New and Open share it so both
// dialogs list the same files.
const QString kProjectFilter = QStringLiteral("Veltrona projects (*.veltrona);;All files (*)");

// The manual of the language (a Windows language id), else the English one, in the first data folder
// that has it.
QString ManualPath(std::int32_t manufacturer, std::int32_t languageId)
{
    const std::vector<std::filesystem::path> folders = DataFoldersBeside(ProgramFolder());
    // The language loop is outside the folder loop, so the requested language in any folder beats
    // English in an earlier folder; when languageId is already 0x409 the English name is simply
    // tried twice.
    for (const std::int32_t id : {languageId, std::int32_t{0x409}}) {
        // The id becomes four upper-case hex digits: 0x409 gives "409", padded to "0409", so the
        // name ends in "_0409.html".
        const std::string name =
            "VeltronaR3_" + QString::number(id, 16).toUpper().rightJustified(4, '0').toStdString() + ".html";
        for (const std::filesystem::path& folder : folders) {
            // Manuals are looked for under help/<manufacturer number in decimal>/ inside each data
            // folder.
            const std::filesystem::path file = folder / "help" / std::to_string(manufacturer) / name;
            // The error_code overload keeps a missing or unreadable path from throwing; such a
            // path just counts as absent.
            std::error_code ec;
            if (std::filesystem::is_regular_file(file, ec))
                return QString::fromStdString(file.string());
        }
    }
    // An empty path tells the caller that neither language was found in any folder.
    return {};
}

} // namespace

// The selected address is matched against each gateway's parsed address; with no match, or none
// given, m_selected keeps its default 0, the first gateway.
CHostMainWindow::CHostMainWindow(std::vector<HostGateway> gateways, std::unique_ptr<PluginLoader> plugin,
                                 QString projectPath, std::optional<std::uint16_t> selected)
    : m_plugin(std::move(plugin)), m_projectPath(std::move(projectPath))
{
    for (HostGateway& g : gateways) {
        std::string text;
        // The address comes back from the device object as text and is parsed; text that does not
        // parse gives address 0.
        g.session->Device()->get_IndividualAddress(&text);
        // The choice is left default here and loaded further down, once the status labels it feeds
        // exist.
        Gateway gateway{
            std::move(g.session), std::move(g.simulated), {}, ParseIndividualAddress(text).value_or(0)};
        gateway.session->Window()->SetNativeHandle(reinterpret_cast<std::uintptr_t>(this));
        m_gateways.push_back(std::move(gateway));
    }
    // Session() already works here because m_gateways is filled and m_selected is 0; a store
    // without a name gives a title starting with " - ".
    setWindowTitle(
        QStringLiteral("%1 - Veltrona").arg(QString::fromStdString(Session().Store().Name().value_or(""))));

    // FillDevices adds the rows; column 0 of each carries its gateway's index under Qt::UserRole.
    m_devices = new QTreeWidget(this);
    m_devices->setHeaderLabels({tr("Address"), tr("Device"), tr("Application"), tr("Description")});
    // Rows never have children, so the expand decoration is dropped.
    m_devices->setRootIsDecorated(false);
    m_devices->header()->setStretchLastSection(true);
    setCentralWidget(m_devices);

    // BuildFileMenu ends with SetProjectWindows(nullptr), which needs m_new, m_open and m_recent,
    // so those actions start disabled.
    BuildFileMenu();
    QMenu* project = menuBar()->addMenu(tr("&Project"));
    QAction* edit = project->addAction(tr("&Edit parameters..."), this, [this] { EditParameters(); });
    edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Kept so ShowSelected can enable Download only when the selected gateway uses the simulator.
    QAction* download = project->addAction(tr("&Download to gateway"), this, [this] { DownloadToGateway(); });
    m_download = download;
    project->addAction(tr("&Gateway connection..."), this, [this] { ChooseGatewayConnection(); });
    BuildHelpMenu();
    QToolBar* tools = addToolBar(tr("Project"));
    tools->addAction(edit);
    tools->addAction(download);
    // itemActivated comes from double-click or Enter, matching what the hint tells the user.
    connect(m_devices, &QTreeWidget::itemActivated, this, [this] { EditParameters(); });
    connect(m_devices, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A null item, meaning no current row, leaves m_selected as it is.
        if (!item)
            return;
        // The index is read from the row's data, not its row number, because gateways without a
        // device record get no row, so row numbers and indices can differ.
        m_selected = static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt());
        ShowSelected();
    });

    // A child of the viewport rather than a row, so it overlays the empty area; PlaceHint sizes it
    // below the last row.
    m_hint = new QLabel(tr("Double-click the gateway or press Ctrl+E to edit its parameters"),
                        m_devices->viewport());
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    // Shown only while kEditedKey is unset or false; EditParameters sets it, so once hidden the
    // hint stays away in later runs too.
    m_hint->setVisible(!HostSettings()->value(kEditedKey).toBool());
    // The viewport's Resize and Show events reach eventFilter, which keeps the hint fitted to the
    // list.
    m_devices->viewport()->installEventFilter(this);
    // The project's path stays in the status line; messages cover it only while they are shown.
    m_projectLabel = new QLabel(QDir::toNativeSeparators(m_projectPath), this);
    // A minimum width of 1 lets the stretched label shrink below its text, so a long path is cut
    // instead of widening the window.
    m_projectLabel->setMinimumWidth(1);
    statusBar()->addWidget(m_projectLabel, 1);
    // The simulated line as it is now, so that each test command shows what it did.
    m_lineState = new QLabel(this);
    m_lineState->setMinimumWidth(1); // a long line is cut rather than the window widened
    statusBar()->addPermanentWidget(m_lineState);
    // The plug-in's window covers this one during a session: while the line does something, its state
    // floats at the foot of the screen as well.
    m_lineView = new QLabel(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                      Qt::WindowDoesNotAcceptFocus);
    // Shown without activation, so a modal plug-in window keeps keyboard focus while the label
    // appears above it.
    m_lineView->setAttribute(Qt::WA_ShowWithoutActivating);
    m_lineView->setFrameStyle(QFrame::Box);
    m_lineView->setMargin(6);
    // Polled every 500 ms rather than driven by events, so both labels can lag the line by up to
    // half a second.
    auto* lineRefresh = new QTimer(this);
    connect(lineRefresh, &QTimer::timeout, this, [this] {
        // Re-read each tick because the selected gateway and its choice can change between ticks.
        const bool simulated = Selected().choice.kind == GatewayChoice::Kind::Simulator;
        m_lineState->setVisible(simulated);
        // For a KNXnet/IP choice a default GatewayState is taken; it is read only when simulated
        // is true, so it never reaches a label.
        const GatewayState state = simulated ? SimulatedGateway().Gateway().State() : GatewayState{};
        if (simulated) {
            m_lineState->setText(QString::fromStdString(DescribeGatewayState(state)));
            m_lineState->setToolTip(m_lineState->text());
        }
        // All three must hold: simulated choice, some modal window open (a plug-in session or any
        // dialog), and a line that is not quiet; an About box over a quiet line, for example,
        // keeps it hidden.
        const bool floating = simulated && QApplication::activeModalWidget() && !state.IsQuiet();
        if (floating) {
            m_lineView->setText(tr("Simulated line: %1").arg(m_lineState->text()));
            // adjustSize first, so height() is that of the new text when the label is placed 8
            // pixels above the bottom of the available screen area.
            m_lineView->adjustSize();
            // The screen is the one this main window is on, not necessarily the modal window's.
            const QRect screen = this->screen()->availableGeometry();
            m_lineView->move(screen.left() + 8, screen.bottom() - m_lineView->height() - 8);
        }
        m_lineView->setVisible(floating);
    });
    lineRefresh->start(500);
    m_gatewayStatus = new QLabel(this);
    statusBar()->addPermanentWidget(m_gatewayStatus);
    // One string serves every gateway's load and is shown once below, after the window is built.
    std::string warning;
    for (Gateway& gateway : m_gateways) {
        // Each choice is loaded by the project path and the gateway's address, then applied at
        // once so its live connections are routed before any use.
        gateway.choice = LoadGatewayChoice(m_projectPath.toStdString(), gateway.address, &warning);
        ApplyGatewayChoice(gateway);
    }
    // The loop does not stop at a match, so the last gateway with the requested address wins.
    for (std::size_t i = 0; i < m_gateways.size(); ++i)
        if (selected && m_gateways[i].address == *selected)
            m_selected = i;
    // FillDevices needs m_selected set so it can make that row current; ShowSelected is still
    // called directly, as a selected gateway without a row makes no row current and so no handler
    // runs.
    FillDevices();
    ShowSelected();
    // showMessage without a timeout keeps the warning until another message replaces it.
    if (!warning.empty())
        statusBar()->showMessage(QString::fromStdString(warning));
    resize(720, 320);
}

void CHostMainWindow::BuildFileMenu()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_new = file->addAction(tr("&New..."), QKeySequence::New, this, [this] { NewProject(); });
    m_open = file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] { OpenProject(); });
    m_recent = file->addMenu(tr("Open &Recent"));
    // Another window may have opened a project since: the list is read when the menu opens.
    connect(m_recent, &QMenu::aboutToShow, this, &CHostMainWindow::FillRecentMenu);
    // Also filled at once, before aboutToShow has ever fired.
    FillRecentMenu();
    file->addSeparator();
    // Close closes only this window, while Quit goes through QApplication::closeAllWindows and so
    // asks every top-level window to close.
    file->addAction(tr("&Close"), QKeySequence::Close, this, &QWidget::close);
    file->addAction(tr("&Quit"), QKeySequence::Quit, qApp, &QApplication::closeAllWindows);
    SetProjectWindows(nullptr);
}

void CHostMainWindow::BuildHelpMenu()
{
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    // ShowManual's false result, no manual found, becomes a warning here.
    QAction* manual = help->addAction(tr("&Manual"), this, [this] {
        if (!ShowManual())
            QMessageBox::warning(this, windowTitle(), tr("The manual is not installed."));
    });
    // Bound to the platform's standard help key.
    manual->setShortcut(QKeySequence::HelpContents);
    help->addAction(tr("&About Veltrona"), this,
                    [this] { QMessageBox::about(this, tr("About Veltrona"), AboutText()); });
}

void CHostMainWindow::SetProjectWindows(ProjectWindows* windows)
{
    m_windows = windows;
    // Null disables New, Open and Open Recent; their slots also check m_windows and do nothing
    // without it.
    m_new->setEnabled(windows != nullptr);
    m_open->setEnabled(windows != nullptr);
    m_recent->setEnabled(windows != nullptr);
}

void CHostMainWindow::FillRecentMenu()
{
    // Runs on every aboutToShow, so the old entries and their lambdas are removed first.
    m_recent->clear();
    const QStringList recent = ProjectWindows::RecentProjects();
    for (int i = 0; i < recent.size(); ++i) {
        const QString& path = recent[i];
        // Numbered for the keyboard, with the file's name first: paths are long.
        QAction* action = m_recent->addAction(
            QStringLiteral("&%1 %2  (%3)")
                .arg(i + 1)
                .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).path())),
            this, [this, path] { OpenRecentProject(path); });
        action->setData(path);
    }
    // An empty list still gets one disabled entry, so the submenu never opens blank.
    if (recent.isEmpty())
        m_recent->addAction(tr("No projects yet"))->setEnabled(false);
}

void CHostMainWindow::NewProject()
{
    if (!m_windows)
        return;
    // The dialog starts in the current project's folder.
    QString path = QFileDialog::getSaveFileName(this, tr("New project"), QFileInfo(m_projectPath).path(),
                                                kProjectFilter, nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // A name typed without a suffix gets the project extension, so "hall" becomes "hall.veltrona";
    // a name with any suffix, such as "hall.txt", is kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".veltrona");
    QString error;
    // Failure shows Create's own error text; success needs no message here.
    if (!m_windows->Create(path, &error))
        QMessageBox::warning(this, tr("New project"), error);
}

void CHostMainWindow::OpenProject()
{
    if (!m_windows)
        return;
    // Starts in the current project's folder and lists project files by default.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open project"),
                                                      QFileInfo(m_projectPath).path(), kProjectFilter);
    if (path.isEmpty())
        return;
    QString error;
    if (!m_windows->Open(path, &error))
        QMessageBox::warning(this, tr("Open project"), tr("'%1' could not be opened: %2").arg(path, error));
}

void CHostMainWindow::OpenRecentProject(const QString& path)
{
    if (!m_windows)
        return;
    QString error;
    // Success returns without any message.
    if (m_windows->Open(path, &error))
        return;
    // The entry leaves the recent list only when the file no longer exists; a file that exists but
    // fails to open stays listed.
    if (!QFileInfo::exists(path))
        ProjectWindows::ForgetRecentProject(path);
    QMessageBox::warning(this, tr("Open project"), tr("'%1' could not be opened: %2").arg(path, error));
}

bool CHostMainWindow::ShowManual()
{
    // Takes the selected gateway's manufacturer and session language, so with several gateways the
    // manual can change with the selection.
    const QString path = ManualPath(Session().Application().manufacturerNumber, Session().LanguageId());
    // The empty path of a missing manual is passed on as well; the Help menu acts on this call's
    // boolean result.
    return CHelpWindow::Open(path.toStdString(), "", this);
}

QString CHostMainWindow::AboutText() const
{
    // Describes the selected gateway's application, not the first one's.
    const ApplicationIdentity& application = Selected().session->Application();
    // The version holds major in the high nibble and minor in the low one, so 0x12 gives "1.2";
    // the application number prints as four upper-case hex digits, so 0x1A gives "$001A".
    const QString catalogue =
        QStringLiteral("%1 %2, application $%3 version %4.%5")
            .arg(QString::fromStdString(application.manufacturerName),
                 QString::fromStdString(application.name))
            .arg(QString::number(application.applicationNumber, 16).toUpper().rightJustified(4, '0'))
            .arg(application.applicationVersion >> 4)
            .arg(application.applicationVersion & 0xF);
    // The catalogue text is HTML-escaped because the box renders rich text and names may hold "<"
    // or "&"; the version comes with an explicit size, so it needs no terminating null.
    return tr("<h3>Veltrona R3 configurator %1</h3>"
              "<p>Configures, commissions and tests the Veltrona R3 KNX-to-DALI lighting gateway.</p>"
              "<p>Build: %2, Qt %3<br>Gateway catalogue: %4</p>"
              "<p>Copyright 2026 Veltrona configurator developers. Proprietary licence: all rights "
              "reserved; the configurator is distributed with the Veltrona R3 gateway for its "
              "installers.</p>")
        .arg(QString::fromLatin1(VeltronaVersion().data(), static_cast<qsizetype>(VeltronaVersion().size())),
             QStringLiteral(VELTRONA_BUILD), QString::fromLatin1(qVersion()), catalogue.toHtmlEscaped());
}

bool CHostMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Show catches the first display, when the viewport's size becomes real; Resize catches every
    // later change.
    if (watched == m_devices->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        PlaceHint();
    // The event is always passed on, so the viewport still handles it.
    return QMainWindow::eventFilter(watched, event);
}

// The hint fills the part of the list below its rows.
void CHostMainWindow::PlaceHint()
{
    // With three 20-pixel rows from y=0 the last row's rect has bottom 59, so the hint starts at
    // 60 and is 140 pixels tall in a 200-pixel viewport; with no rows it covers the whole
    // viewport.
    const QWidget* viewport = m_devices->viewport();
    int top = 0;
    if (const int rows = m_devices->topLevelItemCount(); rows > 0)
        top = m_devices->visualItemRect(m_devices->topLevelItem(rows - 1)).bottom() + 1;
    // Rows taller than the viewport give height 0 instead of a negative one.
    m_hint->setGeometry(0, top, viewport->width(), std::max(0, viewport->height() - top));
}

bool CHostMainWindow::SelectGateway(std::uint16_t individualAddress)
{
    // Searches the list's rows, not m_gateways, so a gateway without a device row is not found and
    // false comes back.
    for (int row = 0; row < m_devices->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_devices->topLevelItem(row);
        const auto index = static_cast<std::size_t>(item->data(0, Qt::UserRole).toInt());
        if (m_gateways[index].address == individualAddress) {
            // Making the row current fires currentItemChanged, whose handler sets m_selected and
            // refreshes the status line.
            m_devices->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

void CHostMainWindow::ApplyGatewayChoice(Gateway& gateway)
{
    // The simulated provider is shared and kept across choices, so switching back keeps its line;
    // a KNXnet/IP choice gets a new provider for its endpoint on every call.
    if (gateway.choice.kind == GatewayChoice::Kind::Simulator)
        gateway.session->SetLiveConnectionProvider(gateway.simulated);
    else
        gateway.session->SetLiveConnectionProvider(
            std::make_shared<CKnxNetIpGatewayProvider>(gateway.choice.interfaceEndpoint));
}

void CHostMainWindow::ShowSelected()
{
    const Gateway& gateway = Selected();
    // The device count is of the gear snapshot taken now; it is only refreshed by the next
    // ShowSelected.
    if (gateway.choice.kind == GatewayChoice::Kind::Simulator)
        m_gatewayStatus->setText(tr("Gateway: simulated, %1 DALI devices")
                                     .arg(gateway.simulated->Gateway().GearSnapshot().size()));
    else
        m_gatewayStatus->setText(tr("Gateway: %1").arg(QString::fromStdString(gateway.choice.Describe())));
    // The host's download reaches only the simulated gateway.
    m_download->setEnabled(gateway.choice.kind == GatewayChoice::Kind::Simulator);
}

void CHostMainWindow::SetGatewayChoice(const GatewayChoice& choice)
{
    Gateway& gateway = Selected();
    // Applied and shown before the save, so a failed save still leaves the choice in effect for
    // this run, as the message below says.
    gateway.choice = choice;
    ApplyGatewayChoice(gateway);
    ShowSelected();
    std::string error;
    // A project of one gateway keeps the choice as the project's.
    const bool saved = m_gateways.size() == 1
                           ? SaveGatewayChoice(m_projectPath.toStdString(), choice, &error)
                           : SaveGatewayChoice(m_projectPath.toStdString(), gateway.address, choice, &error);
    if (!saved)
        statusBar()->showMessage(
            tr("The choice holds until the program ends: %1").arg(QString::fromStdString(error)));
}

void CHostMainWindow::ChooseGatewayConnection()
{
    // exec blocks until the dialog closes; the search it is given runs on the dialog's own thread
    // meanwhile.
    CGatewayConnectionDialog dialog(this, CurrentGatewayChoice(), CGatewayConnectionDialog::NetworkSearch());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // An accepted dialog with no Picked() value means the by-address entry was chosen, so the
    // address is asked for here.
    if (auto picked = dialog.Picked()) {
        SetGatewayChoice(*picked);
    } else {
        bool ok = false;
        // The preset is the current endpoint when the gateway already uses an interface, otherwise
        // a sample address on the usual KNXnet/IP port 3671.
        const QString preset =
            CurrentGatewayChoice().kind == GatewayChoice::Kind::KnxNetIp
                ? QString::fromStdString(CurrentGatewayChoice().interfaceEndpoint.ToString())
                : QStringLiteral("192.168.1.10:3671");
        const QString text =
            QInputDialog::getText(this, tr("Gateway connection"),
                                  tr("Address of the KNXnet/IP interface (ADDRESS or ADDRESS:PORT):"),
                                  QLineEdit::Normal, preset, &ok);
        // Cancel leaves the previous choice in place.
        if (!ok)
            return;
        // Surrounding spaces are dropped before parsing; text that does not parse leaves the
        // choice unchanged after the warning.
        auto endpoint = knx::Endpoint::Parse(text.trimmed().toStdString());
        if (!endpoint) {
            QMessageBox::warning(
                this, windowTitle(),
                tr("'%1' is no IPv4 address with an optional port, such as 192.168.1.10:3671.").arg(text));
            return;
        }
        SetGatewayChoice(GatewayChoice::Interface(*endpoint));
    }
}

void CHostMainWindow::FillDevices()
{
    std::vector<DeviceRecord> devices;
    // The store's records are read afresh on each call, since an editing session can change names
    // and descriptions.
    Session().Store().Devices(devices);
    // Copied before the list is rebuilt, since changing its rows can move the current item and the
    // handler writes m_selected.
    const std::size_t selected = m_selected;
    m_devices->clear();
    QTreeWidgetItem* current = nullptr;
    for (std::size_t i = 0; i < m_gateways.size(); ++i) {
        auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceRecord& d) {
            return d.individualAddress == m_gateways[i].address;
        });
        // A gateway whose address has no device record gets no row, which is why each row stores
        // its gateway index.
        if (it == devices.end())
            continue;
        const DeviceRecord& d = *it;
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(FormatIndividualAddress(d.individualAddress)),
             QString::fromStdString(d.name),
             QStringLiteral("$%1 v%2.%3")
                 .arg(QString::number(d.applicationNumber, 16).toUpper().rightJustified(4, '0'))
                 .arg(d.applicationVersion >> 4)
                 .arg(d.applicationVersion & 0xF),
             QString::fromStdString(d.description)});
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        m_devices->addTopLevelItem(item);
        if (i == selected)
            current = item;
    }
    // If the selected gateway has no row, no row is made current and m_selected keeps its value.
    if (current)
        m_devices->setCurrentItem(current);
    // Only the first three columns fit their contents; the last one, Description, stretches.
    for (int c = 0; c < 3; ++c)
        m_devices->resizeColumnToContents(c);
    if (m_hint)
        PlaceHint();
}

HRESULT CHostMainWindow::EditParameters()
{
    ComPtr<IDeviceParameterDialog> dialog;
    // Each session gets a new dialog object from the plug-in's class factory; on failure the
    // HRESULT is returned without touching the hint or the setting.
    HRESULT hr = m_plugin->CreateDialog(dialog);
    if (FAILED(hr)) {
        QMessageBox::critical(this, windowTitle(), tr("The plug-in could not be started."));
        return hr;
    }
    // Recorded once the plug-in has started, even if the session later fails or is discarded.
    HostSettings()->setValue(kEditedKey, true);
    m_hint->hide();
    // Blocks until the session ends; S_OK means saved, E_ABORT means discarded, anything else
    // failed, as the message below maps.
    hr = Session().RunDialog(dialog.Get());
    statusBar()->showMessage(hr == S_OK      ? tr("Parameters saved in the project")
                             : hr == E_ABORT ? tr("Changes discarded")
                                             : tr("The editing session failed; nothing was saved"));
    // Refilled whatever the outcome, since the store's device record may have changed.
    FillDevices();
    return hr;
}

void CHostMainWindow::DownloadToGateway()
{
    // Always goes to the selected gateway's simulated provider; ShowSelected keeps this command
    // disabled unless the selected choice is the simulator.
    SimulatedGateway().DownloadProjectIdentity(Session().Device().Get());
    statusBar()->showMessage(tr("The gateway holds the project's configuration"));
}
