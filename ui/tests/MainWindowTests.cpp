/*
 * Exercises the main parameter window over a fake gateway device with Qt Test. Each slot builds a
 * CUIParameterDialog on the fixture device, drives it by clicks, keys or model calls, and checks
 * what reaches the device, the prompt and the widget geometry. The WindowTestScope member sends
 * questions to the scripted prompt and keeps settings in a scratch folder for as long as the test
 * object lives. init resets the prompt, the device and the stored placement before every slot, so
 * no slot sees another slot's writes, answers or window position.
 */
#include "model/tests/GatewayFixture.h"
#include "ui/UIParameterDialog.h"
#include "ui/tests/PageDriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// A page with an edit box, to press Enter in.
class EditPage final : public CParameterDialog
{
public:
    // Built on template 200; the edit box itself is added in OnInitDialog.
    explicit EditPage(IMainWindow& main) : CParameterDialog(200, main) {}

protected:
    // Returning true lets creation go on. The box is parented to the page, so the window's
    // findChild reaches it through the page.
    bool OnInitDialog() override
    {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit"));
        edit->setGeometry(10, 10, 100, 20);
        return true;
    }
};

// Opens the INI settings at user scope and enters the group that the window's placement is stored
// in. Each call makes a new object, which the caller owns and which writes back when it is
// destroyed.
std::unique_ptr<QSettings> Placement()
{
    auto s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                         QStringLiteral("veltrona"), QStringLiteral("veltrona"));
    s->beginGroup(QStringLiteral("VeltronaR3"));
    return s;
}

} // namespace

class MainWindowTests : public QObject
{
    Q_OBJECT

    ScriptedPrompt m_prompt;
    // Declared after m_prompt, so the prompt exists before the scope registers it. Members are
    // destroyed in reverse order, so the scope unregisters the prompt before the prompt itself
    // goes.
    pagedriver::WindowTestScope m_scope{&m_prompt};
    // Replaced by a fresh fixture in init, so device writes never carry over between slots.
    ComPtr<fake::Device> m_device;

private slots:
    void init()
    {
        // Drops the scripted answers and the recorded boxes of the slot before.
        m_prompt = ScriptedPrompt{};
        m_device = fixture::MakeGateway();
        // Texts 904 and 905 are the two lines that the OK check and the test-node check expect,
        // joined by a newline.
        m_device->AddText(904, "DALI not up to date");
        m_device->AddText(905, "Download necessary");
        // Removing the empty key clears the whole group, so each window starts from its default
        // placement.
        Placement()->remove(QString());
    }

    void okAfterAStructuralChangeWritesANewProjectIdentity()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        // A new group counts as a structural change; without one, OK writes no identity, as the
        // next slot checks.
        window.GetModel()->CreateGroup(2);
        QTest::mouseClick(window.Item<QPushButton>(1), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        const QDate today = QDate::currentDate();
        // The value at 722 holds the day times 256 plus the month: day 15 of month 3 gives
        // 15*256+3 = 3843.
        QCOMPARE((*m_device)[722].value.IntPart(), today.day() * 256 + today.month());
        QCOMPARE((*m_device)[723].value.IntPart(), today.year());
        // 721 is not fixed by the date, so only its upper bound of 32768 is checked.
        QVERIFY((*m_device)[721].value.IntPart() < 32768);
        // Exactly one box, whose text is texts 904 and 905 joined.
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QCOMPARE(m_prompt.boxes[0].text, std::string("DALI not up to date\nDownload necessary"));
    }

    void okWithoutAStructuralChangeWritesNoIdentity()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        QTest::mouseClick(window.Item<QPushButton>(1), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // Counts writes rather than comparing values, because a rewrite of the same year would
        // pass a value check.
        QCOMPARE((*m_device)[723].writes, 0);
        QVERIFY(m_prompt.boxes.empty());
    }

    // First a window with no edits closes on Cancel without a question. Then a renamed group makes
    // Cancel ask, and the answer decides whether the window stays open.
    void cancelAsksOnlyAfterAWrite()
    {
        {
            CUIParameterDialog window(m_device.Get(), nullptr);
            QVERIFY(window.Create());
            window.show();
            QTest::mouseClick(window.Item<QPushButton>(2), Qt::LeftButton);
            QVERIFY(m_prompt.boxes.empty());
            QCOMPARE(window.result(), int(QDialog::Rejected));
        }
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        window.GetModel()->SetGroupName(1, "Hall");
        // Cancel on the question keeps the window open. The second try, made with Escape, is
        // answered Ok and closes the window as Rejected.
        m_prompt.answers = {PromptAnswer::Cancel};
        QTest::mouseClick(window.Item<QPushButton>(2), Qt::LeftButton);
        QCOMPARE(m_prompt.boxes.back().text, std::string("Data getting lost"));
        QVERIFY(window.isVisible());
        m_prompt.answers = {PromptAnswer::Ok};
        // Escape takes the same path as the Cancel button and asks again.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void aClickOnEmptyTreeSpaceKeepsTheSelection()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        // Waiting for exposure gives the viewport its real size before a point inside it is
        // computed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CPluginTreeCtrlView* tree = window.GetTree();
        tree->collapseAll();
        QTreeWidgetItem* node = tree->FindNode(NodeAddressing);
        tree->Select(node);
        // Collapsing again after the selection keeps the rows few, so the point 4 pixels above the
        // viewport's bottom falls on no item, as the next check confirms.
        tree->collapseAll();
        const QPoint empty(tree->viewport()->width() / 2, tree->viewport()->height() - 4);
        QVERIFY(!tree->itemAt(empty));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, empty);
        QCOMPARE(tree->currentItem(), node);
        QVERIFY(node->isSelected());
    }

    // The page left is out of sight at once, though its deletion waits for the event loop.
    void thePageLeftIsHiddenBeforeItGoes()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CPluginTreeCtrlView* tree = window.GetTree();
        tree->Select(tree->FindNode(NodeGeneral));
        // A QPointer turns null when its object is deleted, so it tells a deleted page from one
        // that is only hidden.
        QPointer<CParameterDialog> left = window.ActivePage();
        QVERIFY(left && left->isVisible());
        tree->Select(tree->FindNode(NodeAddressing));
        // Deletion is deferred to the event loop, which has not run since the selection.
        QVERIFY(left); // not deleted yet
        QVERIFY(!left->isVisible());
        QVERIFY(window.ActivePage() != left.data());
    }

    void enterInsideAPageDoesNotClose()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        // Registered before Create, so the page shown at start, with no node chosen, is EditPage
        // and its box can be found.
        window.RegisterPage(NodeGeneral, [](IMainWindow& main, QTreeWidgetItem*) {
            return std::make_unique<EditPage>(main);
        });
        QVERIFY(window.Create());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("edit"));
        QVERIFY(edit);
        edit->setFocus();
        // In a QDialog, a Return that the focused widget does not consume triggers the default
        // button; the window must stay open.
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(window.isVisible());
    }

    void theWindowGrowsByItsAnchors()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        // The page area is looked up under the tree's parent, the widget that holds both.
        QWidget* area = window.GetTree()->parentWidget()->findChild<CDlgParameterClientArea*>();
        QVERIFY(area);
        const QSize start = window.size();
        const QRect tree = window.GetTree()->geometry(), page = area->geometry();
        const QRect ok = window.GetDlgItem(1)->geometry(), label = window.GetDlgItem(201)->geometry();
        // Growing by 100 x 40: the tree stretches both ways, the page area moves right by 100 and
        // grows taller by 40, OK moves with the bottom-right corner, and label 201 only moves
        // right.
        window.resize(window.width() + 100, window.height() + 40);
        QCOMPARE(window.GetTree()->geometry(), tree.adjusted(0, 0, 100, 40));
        QCOMPARE(area->geometry(), page.adjusted(100, 0, 100, 40));
        QCOMPARE(window.GetDlgItem(1)->geometry(), ok.translated(100, 40));
        QCOMPARE(window.GetDlgItem(201)->geometry(), label.translated(100, 0));
        // It cannot shrink below its start size: a resize to less stops there.
        QVERIFY(window.minimumWidth() > 100 && window.minimumHeight() > 100);
        QVERIFY(window.minimumWidth() <= start.width() && window.minimumHeight() <= start.height());
        // 100 x 100 is below the minimum on both axes, so the size stops at the minimum.
        window.resize(100, 100);
        QCOMPARE(window.size(), window.minimumSize());
    }

    // The first session stores its placement on OK and the second reads it back. The third starts
    // from a store edited to an oversized width with the zoomed flag set.
    void placementSurvivesASessionAndAnOversizedOneIsIgnored()
    {
        {
            CUIParameterDialog window(m_device.Get(), nullptr);
            QVERIFY(window.Create());
            window.show();
            // Position (40, 50) and the larger size differ from the defaults, so a stored value
            // cannot pass by chance.
            window.setGeometry(40, 50, window.width() + 30, window.height() + 20);
            QTest::mouseClick(window.Item<QPushButton>(1), Qt::LeftButton);
        }
        auto stored = Placement();
        QCOMPARE(stored->value("x").toInt(), 40);
        QCOMPARE(stored->value("zoomed").toInt(), 0);
        const int cx = stored->value("cx").toInt();
        // Releases the settings object before the next window reads the same store.
        stored.reset();
        {
            CUIParameterDialog window(m_device.Get(), nullptr);
            QVERIFY(window.Create());
            QCOMPARE(window.geometry().topLeft(), QPoint(40, 50));
            QCOMPARE(window.width(), cx);
        }
        // Each temporary settings object is destroyed at the end of its statement and writes its
        // value back.
        Placement()->setValue("cx", 100000);
        Placement()->setValue("zoomed", 1);
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        // The width of 100000 is not applied, while the zoomed flag still maximizes the window.
        QVERIFY(window.width() < 100000);
        QVERIFY(window.windowState() & Qt::WindowMaximized);
    }

    void theLabelNamesTheNodeWithItsOwner()
    {
        // A fresh fixture is edited before the window is built, so the tree shows the switching
        // node of number 1.
        m_device = fixture::MakeGateway();
        (*m_device)[1123].value = Variant::I4(1);
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        CPluginTreeCtrlView* tree = window.GetTree();
        QTreeWidgetItem* switching = tree->FindNode(NodeSwitching, 1);
        QVERIFY(switching);
        tree->Select(switching);
        // The label reads as the owner node's text, a dash, then the node's own name.
        QCOMPARE(window.GetDlgItemText(201), QStringLiteral("[1] Group - Switching"));
        QVERIFY(window.ActivePage());
    }

    void theTestNodeWithoutAGatewayShowsWhy()
    {
        CUIParameterDialog window(m_device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        window.GetTree()->Select(window.GetTree()->FindNode(NodeTest));
        // dynamic_cast gives null for any other page class; the failure message then names the
        // class that was actually shown.
        auto* page = dynamic_cast<CDlgNoLifeDeviceConnection*>(window.ActivePage());
        QVERIFY2(page, window.ActivePage() ? window.ActivePage()->metaObject()->className() : "none");
        QVERIFY(page->GetDlgItemText(271).startsWith(QStringLiteral("No connection to DALI gateway")));
        // The connection is not verified, yet the window stays enabled and usable.
        QVERIFY(!window.VerifiedConnection());
        QVERIFY(window.isEnabled());

        window.GetModel()->CreateGroup(3); // a changed configuration is not tested before its download
        // Leaving the test node and selecting it again rebuilds its page, so the text reflects the
        // new change.
        window.GetTree()->Select(window.GetTree()->FindNode(NodeGeneral));
        window.GetTree()->Select(window.GetTree()->FindNode(NodeTest));
        page = dynamic_cast<CDlgNoLifeDeviceConnection*>(window.ActivePage());
        QVERIFY(page);
        QCOMPARE(page->GetDlgItemText(271), QStringLiteral("DALI not up to date\nDownload necessary"));
    }

    // Two rows: one with no device at all, one with a device whose parameter list is null.
    void withoutADeviceOrItsParametersTheSessionEndsWithCancel_data()
    {
        QTest::addColumn<bool>("device");
        QTest::newRow("no device") << false;
        QTest::newRow("no parameter list") << true;
    }
    void withoutADeviceOrItsParametersTheSessionEndsWithCancel()
    {
        QFETCH(bool, device);
        // Both rows clear the parameter list; the first also passes no device. Either way the
        // session must end in Rejected with one box.
        m_device->parameters = nullptr;
        CUIParameterDialog window(device ? m_device.Get() : nullptr, nullptr);
        // Run returns the dialog result; here it ends as Rejected without any user input.
        QCOMPARE(window.Run(), int(QDialog::Rejected));
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QCOMPARE(m_prompt.boxes[0].text, std::string("Zugriff auf die Ets konnte nicht erzeugt werden!"));
    }
};

QTEST_MAIN(MainWindowTests)
#include "MainWindowTests.moc"
