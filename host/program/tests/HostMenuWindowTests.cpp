// The host window's File and Help menus: projects opened in windows of their own and remembered as
// recent, the manual in the program's help window, About, the hint for a first editing session and the
// project's path in the status line.
#include "host/objects/ProjectFactory.h"
#include "host/program/HostMainWindow.h"
#include "host/program/ProjectWindows.h"
#include "ui/HelpWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Answers the next modal window as soon as it shows.
void WhenShown(std::function<void(QWidget*)> act)
{
    // Polls every 30 ms and reschedules itself for as long as no modal widget is active. The timer
    // fires inside the modal's own event loop, so it must be armed before the call that opens the
    // window, because that call blocks until the window is answered.
    QTimer::singleShot(30, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            // The recursion only schedules the next timer, so waiting builds up no nested calls.
            WhenShown(act);
            return;
        }
        act(modal);
    });
}

// Finds an action by its exact text, mnemonic ampersand included, among the menu bar's top-level
// menus. Returns nullptr when either the menu or the item is absent.
QAction* MenuAction(QMainWindow& window, const QString& menu, const QString& action)
{
    for (QAction* top : window.menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction* a : top->menu()->actions())
            if (a->text() == action)
                return a;
    }
    return nullptr;
}

// The project's label is recognised by its text equalling the window's ProjectPath. Returns
// nullptr when no status-bar label shows that path.
QLabel* ProjectLabel(CHostMainWindow& window)
{
    for (auto* label : window.statusBar()->findChildren<QLabel*>())
        if (label->text() == window.ProjectPath())
            return label;
    return nullptr;
}

} // namespace

// Qt runs the private slots in declaration order, all on one shared ProjectWindows and one
// settings directory. Later tests therefore see the windows, the recent list and the hint state
// left by earlier ones.
class HostMenuWindowTests : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<const Catalogue> m_catalogue;
    std::unique_ptr<ProjectWindows> m_windows;

    // Makes the project only when the file is absent, so asking twice for a name returns the same
    // path and leaves the project as it was. A creation failure ends the whole run through qFatal.
    QString Project(const QString& name)
    {
        const QString path = m_dir.path() + "/" + name + ".veltrona";
        std::string error;
        if (!QFileInfo::exists(path) && !CreateGatewayProject(path.toStdString(), *m_catalogue, {}, &error))
            qFatal("%s", error.c_str());
        return path;
    }

private slots:
    void initTestCase()
    {
        // The settings (recent projects, the hint) and the plug-in's registration stay in here.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        qputenv("VELTRONA_REGISTRY", (m_dir.path() + "/registry").toUtf8());
        std::string error;
        auto catalogue = Catalogue::Load(Catalogue::DefaultPath(), &error);
        QVERIFY2(catalogue, error.c_str());
        m_catalogue = std::make_shared<const Catalogue>(std::move(*catalogue));
        auto model = CatalogueModel::Build(m_catalogue, &error);
        // The loader given to ProjectWindows makes a fresh PluginLoader on each call. It returns
        // nullptr, with why filled by Load, when the plug-in does not load.
        m_windows = std::make_unique<ProjectWindows>(
            m_catalogue, model,
            [](std::string* why) {
                auto plugin = std::make_unique<PluginLoader>();
                return plugin->Load("Veltrona.UIPluginVeltrona", VELTRONA_PLUGIN_PATH, why)
                           ? std::move(plugin)
                           : nullptr;
            },
            "");
    }

    void theStatusLineKeepsTheProjectPath()
    {
        const QString path = Project("status");
        CHostMainWindow* window = m_windows->Open(path, nullptr);
        QVERIFY(window);
        QLabel* label = ProjectLabel(*window);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        // A message covers it while it is shown; a menu's item without a tip then clears the message,
        // and the path is back.
        window->statusBar()->showMessage(QStringLiteral("Parameters saved in the project"));
        QVERIFY(!label->isVisible());
        // The empty QStatusTipEvent is sent straight to the window, as hovering such a menu item
        // would send it.
        QStatusTipEvent tip{QString()};
        QApplication::sendEvent(window, &tip);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), path);
        window->close();
    }

    void projectsOpenInWindowsOfTheirOwnAndAreRemembered()
    {
        const QString first = Project("first"), second = Project("second");
        CHostMainWindow* a = m_windows->Open(first, nullptr);
        CHostMainWindow* b = m_windows->Open(second, nullptr);
        QVERIFY(a && b && a != b);
        // Another spelling of an open project raises its window.
        QCOMPARE(m_windows->Open(m_dir.path() + "/./first.veltrona", nullptr), a);
        // The second spelling opened no third window.
        QCOMPARE(m_windows->Windows().size(), std::size_t{2});
        // Opening records each project as recent, newest first: second was opened after first.
        QCOMPARE(ProjectWindows::RecentProjects().mid(0, 2), (QStringList{second, first}));

        // New never makes a project over a file; a fresh name gets a project with its gateway.
        QString error;
        QVERIFY(!m_windows->Create(first, &error));
        QVERIFY(error.contains("is there already"));
        CHostMainWindow* made = m_windows->Create(m_dir.path() + "/made.veltrona", &error);
        QVERIFY2(made, qPrintable(error));
        // The new project's tree holds a single top-level item, its gateway.
        QCOMPARE(made->findChild<QTreeWidget*>()->topLevelItemCount(), 1);
        QCOMPARE(ProjectWindows::RecentProjects().first(), m_dir.path() + "/made.veltrona");

        // File > Close closes that project's window alone.
        QPointer<CHostMainWindow> closing = b;
        // The window may be gone only after events have run, so QTRY_VERIFY keeps waiting until
        // the QPointer turns null.
        MenuAction(*b, QStringLiteral("&File"), QStringLiteral("&Close"))->trigger();
        QTRY_VERIFY(closing.isNull());
        // The windows of first and made remain.
        QCOMPARE(m_windows->Windows().size(), std::size_t{2});

        // Open Recent lists the last eight, newest first, and opens the one chosen.
        for (int i = 0; i < 9; ++i)
            ProjectWindows::RememberRecentProject(Project(QStringLiteral("p%1").arg(i)));
        ProjectWindows::RememberRecentProject(second);
        QStringList recent = ProjectWindows::RecentProjects();
        // Nine p projects are remembered and then second. With a kRecentCount of eight the list
        // reads second, then p8 down to p2, so p0 and p1 fall off.
        QCOMPARE(recent.size(), ProjectWindows::kRecentCount);
        QCOMPARE(recent.first(), second);
        QCOMPARE(recent.last(), Project("p2"));
        QMenu* menu = MenuAction(*a, QStringLiteral("&File"), QStringLiteral("Open &Recent"))->menu();
        // The submenu is filled when it is about to show, so the signal is emitted by hand before
        // its actions are read. Each action carries its project's path as data.
        emit menu->aboutToShow();
        QCOMPARE(menu->actions().size(), ProjectWindows::kRecentCount);
        QCOMPARE(menu->actions().first()->data().toString(), second);
        menu->actions().first()->trigger();
        // second had been closed, so choosing it opens a third window, which is appended last.
        QCOMPARE(m_windows->Windows().size(), std::size_t{3});
        QCOMPARE(m_windows->Windows().back()->ProjectPath(), second);
    }

    void aProjectThatIsGoneLeavesTheRecentList()
    {
        // "status" already exists from the first test, so Project reuses that file.
        CHostMainWindow* window = m_windows->Open(Project("status"), nullptr);
        const QString path = Project("vanishing");
        ProjectWindows::RememberRecentProject(path);
        QVERIFY(QFile::remove(path));
        QMenu* menu = MenuAction(*window, QStringLiteral("&File"), QStringLiteral("Open &Recent"))->menu();
        emit menu->aboutToShow();
        QCOMPARE(menu->actions().first()->data().toString(), path);
        QString warning;
        // The box is answered from the timer, since trigger blocks for as long as the box is
        // modal.
        WhenShown([&warning](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                warning = box->text();
                box->accept();
            }
        });
        menu->actions().first()->trigger();
        QVERIFY(warning.contains(path));
        // A recent entry whose file is gone is dropped once the warning has named it.
        QVERIFY(!ProjectWindows::RecentProjects().contains(path));
    }

    void theHintShowsBelowTheGatewayUntilTheFirstEditingSession()
    {
        CHostMainWindow* window = m_windows->Open(Project("hint"), nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* devices = window->findChild<QTreeWidget*>();
        QLabel* hint = nullptr;
        // The hint is a label on the tree's viewport, found by its Ctrl+E text.
        for (auto* label : devices->viewport()->findChildren<QLabel*>())
            if (label->text().contains("Ctrl+E"))
                hint = label;
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(),
                 QStringLiteral("Double-click the gateway or press Ctrl+E to edit its parameters"));
        // Below the gateway's row, never over it.
        QVERIFY(hint->geometry().top() > devices->visualItemRect(devices->topLevelItem(0)).bottom());
        // A positive height shows the hint is laid out and not collapsed.
        QVERIFY(hint->height() > 0);

        // Cancel is clicked in the parameter editor as soon as the editor shows.
        WhenShown([](QWidget* modal) {
            for (auto* button : modal->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("Cancel"))
                    button->click();
        });
        QCOMPARE(window->EditParameters(), E_ABORT);
        // Even a cancelled session counts as the first editing session, so the hint goes.
        QVERIFY(!hint->isVisible());
        // Known from now on, in every window.
        window->close();
        CHostMainWindow* next = m_windows->Open(Project("hint2"), nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(next));
        // The new window's viewport shows no label. The hint's dismissal is kept in the settings
        // that all windows share.
        for (auto* label : next->findChild<QTreeWidget*>()->viewport()->findChildren<QLabel*>())
            QVERIFY(!label->isVisible());
    }

    void theHelpMenuShowsTheManualAndAbout()
    {
        CHostMainWindow* window = m_windows->Open(Project("help"), nullptr);
        QAction* manual = MenuAction(*window, QStringLiteral("&Help"), QStringLiteral("&Manual"));
        QVERIFY(manual);
        // The Manual item uses the platform's standard help-contents shortcut.
        QCOMPARE(manual->shortcut(), QKeySequence(QKeySequence::HelpContents));
        manual->trigger();
        // The help window is looked up per host window. It is shown non-modal, beside the project.
        CHelpWindow* help = CHelpWindow::Of(window);
        QVERIFY(help);
        QVERIFY(help->isVisible());
        QVERIFY(!help->isModal());
        // The help window opens at the manual's page, and its browser has loaded content.
        QVERIFY(help->Source().path().endsWith("/help/461/VeltronaR3_0409.html"));
        QVERIFY(!help->Browser()->document()->isEmpty());

        // The About text carries the version macro, the build, the licence, and the gateway
        // catalogue's product, application and version.
        const QString about = window->AboutText();
        QVERIFY(about.contains(QStringLiteral("configurator %1").arg(VELTRONA_VERSION)));
        QVERIFY(about.contains("Build: "));
        QVERIFY(about.contains("licence"));
        QVERIFY2(about.contains("Gateway catalogue: Veltrona DALI Gateway R3, application $C00D version 1.0"),
                 qPrintable(about));
        QVERIFY(MenuAction(*window, QStringLiteral("&Help"), QStringLiteral("&About Veltrona")));
    }

    // Releases the shared ProjectWindows once every slot has run.
    void cleanupTestCase() { m_windows.reset(); }
};

QTEST_MAIN(HostMenuWindowTests)
#include "HostMenuWindowTests.moc"
