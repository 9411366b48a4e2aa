// The host window's gateway choice: shown in the status line, remembered for the project, and the
// plug-in's live connection then goes through the KNXnet/IP interface to the project's device. The
// choice's dialog lists the interfaces as the search finds them.
#include "host/objects/ProjectFactory.h"
#include "host/program/GatewayConnectionDialog.h"
#include "host/program/HostMainWindow.h"
#include "platform/Clock.h"
#include "simulator/KnxNetIpServer.h"

#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>

// The catalogue, its model and the default project are made once in initTestCase and shared by all
// tests. Only the first test uses the default project, and it sets the gateway choice back to the
// simulator before it ends.
class GatewayChoiceWindowTests : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<const Catalogue> m_catalogue;
    std::shared_ptr<const CatalogueModel> m_model;
    std::string m_project;

    // Opens the project's gateways with an empty fault string, and the window gets a fresh
    // PluginLoader. A project that yields no gateway stops the whole run with qFatal.
    std::unique_ptr<CHostMainWindow> OpenWindow(const std::string& project)
    {
        std::string error;
        auto store = ProjectStore::Open(project, &error);
        auto gateways =
            store ? OpenHostGateways(store, m_model, DefaultClock(), "", &error) : std::vector<HostGateway>{};
        if (gateways.empty())
            qFatal("%s", error.c_str());
        return std::make_unique<CHostMainWindow>(std::move(gateways), std::make_unique<PluginLoader>(),
                                                 QString::fromStdString(project));
    }
    std::unique_ptr<CHostMainWindow> OpenWindow() { return OpenWindow(m_project); }
    // Looks for the status bar label that starts with "Gateway: ", and returns an empty string
    // when there is none.
    static QString GatewayStatus(CHostMainWindow& window)
    {
        for (auto* label : window.statusBar()->findChildren<QLabel*>()) {
            if (label->text().startsWith("Gateway: "))
                return label->text();
        }
        return {};
    }
    // The connection the plug-in would get, opened.
    static HRESULT OpenLiveConnection(HostSession& session)
    {
        EtsAppProc proc;
        session.Window()->GetAppProc("GetLifeDeviceConnection", &proc);
        if (!proc)
            return E_FAIL;
        ComPtr<IEtsLifeDeviceConnection> connection;
        HRESULT hr = proc(session.Device().Get(), 0, 1, -1, IEtsLifeDeviceConnection::iid,
                          reinterpret_cast<void**>(connection.GetAddressOf()));
        if (FAILED(hr))
            return hr;
        hr = connection->Open();
        connection->Close();
        return hr;
    }

private slots:
    void initTestCase()
    {
        std::string error;
        auto catalogue = Catalogue::Load(Catalogue::DefaultPath(), &error);
        QVERIFY2(catalogue, error.c_str());
        m_catalogue = std::make_shared<const Catalogue>(std::move(*catalogue));
        m_model = CatalogueModel::Build(m_catalogue, &error);
        m_project = (m_dir.path() + "/project.veltrona").toStdString();
        // The project is created with default options; the test below relies on it answering as
        // device 1.1.1.
        QVERIFY(CreateGatewayProject(m_project, *m_catalogue, NewProjectOptions{}, &error));
    }

    void theChoiceIsShownRememberedAndUsed()
    {
        TestClock clock;
        auto gateway = std::make_shared<GatewaySimulator>(clock);
        KnxNetIpServer server(gateway); // answers as device 1.1.1, the new project's address
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        {
            // Each window lives in its own scope, so the next one opened has to read the choice
            // back from the project.
            auto window = OpenWindow();
            QVERIFY(GatewayStatus(*window).startsWith("Gateway: simulated, "));
            window->SetGatewayChoice(GatewayChoice::Interface(server.Endpoint()));
            QCOMPARE(GatewayStatus(*window),
                     QString::fromStdString("Gateway: KNXnet/IP " + server.Endpoint().ToString()));
        }
        // The project remembers it: a new window starts with it, and the plug-in's connection goes
        // through the interface.
        std::string warning;
        QVERIFY(LoadGatewayChoice(m_project, &warning) == GatewayChoice::Interface(server.Endpoint()));
        {
            auto window = OpenWindow();
            QCOMPARE(GatewayStatus(*window),
                     QString::fromStdString("Gateway: KNXnet/IP " + server.Endpoint().ToString()));
            QCOMPARE(OpenLiveConnection(window->Session()), S_OK);
            // No tunnel is left open once the connection is closed.
            QCOMPARE(server.OpenTunnels(), std::size_t{0}); // closed again
        }

        // Back to the simulator.
        auto window = OpenWindow();
        window->SetGatewayChoice(GatewayChoice::Simulator());
        QVERIFY(LoadGatewayChoice(m_project, &warning) == GatewayChoice::Simulator());
        QVERIFY(GatewayStatus(*window).startsWith("Gateway: simulated, "));
    }

    void everyGatewayIsListedAndTheCommandsActOnTheSelectedOne()
    {
        const std::string project = (m_dir.path() + "/two.veltrona").toStdString();
        std::string error;
        NewProjectOptions office, hall;
        office.deviceName = "Office";
        hall.deviceName = "Hall";
        // 0x1102 is the individual address 1.1.2, as the list's second row shows below.
        hall.individualAddress = 0x1102;
        auto store = CreateGatewayProject(project, *m_catalogue, office, &error);
        QVERIFY2(store && AddGatewayDevice(*store, *m_catalogue, hall, &error), error.c_str());
        // The store is closed before the window opens the same project.
        store.reset();

        auto window = OpenWindow(project);
        auto* list = window->findChild<QTreeWidget*>();
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Office"));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("1.1.2"));
        auto selectedAddress = [&] {
            std::string address;
            window->Session().Device()->get_IndividualAddress(&address);
            return address;
        };
        QCOMPARE(selectedAddress(), std::string("1.1.1"));
        // The office's simulated line is kept, so after the selection changes it can be told apart
        // from the hall's.
        CSimulatedGatewayProvider* officeLine = &window->SimulatedGateway();

        // The selection moves the session, the simulated line and the Download to the other gateway.
        list->setCurrentItem(list->topLevelItem(1));
        QCOMPARE(selectedAddress(), std::string("1.1.2"));
        CSimulatedGatewayProvider* hallLine = &window->SimulatedGateway();
        QVERIFY(hallLine != officeLine);
        // Both lines get the same project identity first; after the download only the selected
        // hall line's identity has changed.
        officeLine->Gateway().SetProjectId(9, 9, 9);
        hallLine->Gateway().SetProjectId(9, 9, 9);
        window->DownloadToGateway();
        QVERIFY(hallLine->Gateway().ProjectId() != (std::array<std::uint16_t, 3>{9, 9, 9}));
        QVERIFY(officeLine->Gateway().ProjectId() == (std::array<std::uint16_t, 3>{9, 9, 9}));

        // The connection chosen for it is its own; the other gateway stays simulated.
        const auto ip = GatewayChoice::Interface({{10, 0, 0, 7}, 3671});
        window->SetGatewayChoice(ip);
        std::string warning;
        // The choice is saved for the selected device only, so 1.1.1 keeps the simulator.
        QVERIFY(LoadGatewayChoice(project, 0x1102, &warning) == ip);
        QVERIFY(LoadGatewayChoice(project, 0x1101, &warning) == GatewayChoice::Simulator());
        QVERIFY(window->SelectGateway(0x1101));
        QVERIFY(GatewayStatus(*window).startsWith("Gateway: simulated, "));
        QVERIFY(window->SelectGateway(0x1102));
        QCOMPARE(GatewayStatus(*window), QStringLiteral("Gateway: KNXnet/IP 10.0.0.7:3671"));
        // 1.1.3 is not a gateway of the project, so nothing can be selected.
        QVERIFY(!window->SelectGateway(0x1103));
    }

    // The dialog is there at once and usable while the search runs; each interface is listed as its
    // answer comes, and the one chosen before is picked again when it answers.
    void theDialogListsInterfacesAsTheyAnswer()
    {
        const auto Interface = [](std::uint8_t last, const char* name) {
            knx::DiscoveredInterface i;
            i.control = knx::Endpoint{{192, 168, 1, last}, 3671};
            i.name = name;
            i.tunnelling = true;
            return i;
        };
        const knx::DiscoveredInterface first = Interface(10, "First"), second = Interface(11, "Second");
        std::atomic<bool> goOn = false;
        // The fake search reports the first interface and then waits until the test lets it go on
        // or the dialog stops it, before reporting the second. The second was the choice made
        // before.
        CGatewayConnectionDialog dialog(nullptr, GatewayChoice::Interface(second.control),
                                        [&](const knx::DiscoveryListener& listener) {
                                            listener.found(first);
                                            while (!goOn && !listener.stop())
                                                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                            listener.found(second);
                                            return std::string();
                                        });
        dialog.show();
        // QTRY_COMPARE keeps the event loop running until the first answer reaches the dialog.
        QTRY_COMPARE(dialog.Found().size(), std::size_t{1});
        QVERIFY(dialog.Searching());
        auto* list = dialog.findChild<QListWidget*>();
        QVERIFY(list);
        QCOMPARE(list->count(), 3); // the simulator, the first, by address
        QVERIFY(list->item(1)->text().contains("First"));
        // The earlier choice is still listed by its address, because its interface has not
        // answered yet.
        QVERIFY(dialog.PickedByAddress()); // the chosen interface has not answered yet

        goOn = true;
        QTRY_VERIFY(!dialog.Searching());
        // Once the second interface has answered, the list has four entries, with it at row 2, and
        // the choice now points at it.
        QCOMPARE(list->count(), 4);
        QVERIFY(list->item(2)->text().contains("Second"));
        QVERIFY(dialog.Picked() == GatewayChoice::Interface(second.control));
        list->setCurrentRow(0);
        QVERIFY(dialog.Picked() == GatewayChoice::Simulator());
    }

    // Closed during the search, the dialog stops it and goes at once.
    void theDialogStopsTheSearchWhenClosed()
    {
        QElapsedTimer timer;
        timer.start();
        {
            // This search only ends when it is told to stop, so the dialog must stop it when it is
            // destroyed at the end of the scope.
            CGatewayConnectionDialog dialog(nullptr, GatewayChoice::Simulator(),
                                            [](const knx::DiscoveryListener& listener) {
                                                while (!listener.stop())
                                                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                                return std::string("stopped");
                                            });
            QVERIFY(dialog.Searching());
        }
        // Closing must not wait for the search; a second is the limit allowed.
        QVERIFY(timer.elapsed() < 1000);
    }
};

QTEST_MAIN(GatewayChoiceWindowTests)
#include "GatewayChoiceWindowTests.moc"
