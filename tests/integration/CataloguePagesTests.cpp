// Every node of the tree shows its page over a real project of the shipped catalogue: the demo project
// and configured projects in every addressing mode with emergency lamps on. Each page shows its
// parameters and writes them; the rules that change several parameters together are tried one by one.
#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/objects/ProjectFactory.h"
#include "model/UserPrompt.h"
#include "product/ParameterNumbers.h"
#include "tests/integration/ShippedCatalogue.h"
#include "ui/DlgParameterAddressing.h"
#include "ui/HelpWindow.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UIParameterDialog.h"
#include "ui/tests/PageDriver.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <set>

using namespace pagedriver;

namespace {

using hostproject::ShippedCatalogue;

// Answers every question with the answer that goes ahead, and remembers them.
class YesPrompt final : public IUserPrompt
{
public:
    // Holds each question's text in the order asked, so a test can count how many questions an
    // action raised; the "No" step of the addressing test expects exactly one.
    std::vector<std::string> asked;
    // The answer for questions that offer a choice; init() sets it back to Yes before each test
    // function, and a test may switch it to No for one step.
    PromptAnswer answer = PromptAnswer::Yes;
    // The title and icon are ignored. A message with only Ok always gets Ok, whatever answer
    // holds, so notices never stop a test. Ok/Cancel maps Yes to Ok and any other answer to
    // Cancel.
    PromptAnswer Ask(const std::string&, const std::string& text, PromptButtons buttons, PromptIcon) override
    {
        asked.push_back(text);
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        if (buttons == PromptButtons::OkCancel)
            return answer == PromptAnswer::Yes ? PromptAnswer::Ok : PromptAnswer::Cancel;
        // Every other button set, such as Yes/No, gets the stored answer unchanged.
        return answer;
    }
};

// A project in a scratch folder, opened for editing.
struct Project
{
    std::shared_ptr<HostSession> session;

    // Creates the project file at path from the shipped catalogue's source with demo group
    // addresses, opens a session on it and begins editing. Any failure calls qFatal and ends the
    // whole test run, because no test can go on without a project.
    explicit Project(const QString& path)
    {
        std::string error;
        NewProjectOptions options;
        options.demoGroupAddresses = true;
        auto store = CreateGatewayProject(path.toStdString(), ShippedCatalogue()->Source(), options, &error);
        if (!store)
            qFatal("%s", error.c_str());
        session = HostSession::Open(store, ShippedCatalogue(), &error);
        if (!session || session->BeginEditing() != S_OK)
            qFatal("%s", error.c_str());
    }
    // The raw pointer belongs to the session, so it is only valid while this Project lives.
    IEtsDevice* Device() const { return session->Device().Get(); }

    // Changes the project as the plug-in would, before a window opens on it.
    void Configure(const std::function<void(CEtsDbManagement&)>& change)
    {
        // A model of its own on the device, loaded in this order (parameter pointers, value lists,
        // buffered parameters) before the change runs. A window opened later builds its own model
        // from the device, so the change must reach the device. A QVERIFY failing here returns
        // from Configure only; the test goes on with the failure recorded.
        CEtsDbManagement model(Device(), nullptr);
        QVERIFY(SUCCEEDED(model.LoadDeviceParameterPointers()));
        model.InitLightnessValueLists();
        model.LoadBufferedParameters();
        change(model);
    }
};

// Writes the stored parameter and also the model's context copy of it. The getters compared in
// CheckBoundRows (GetUseCentralObject and the others) read that copy, so writing only the
// parameter would leave the two disagreeing.
void SetBuffered(CEtsDbManagement& m, UniqueNr number, std::int32_t value)
{
    QVERIFY(SUCCEEDED(m.SetParameterLong(number, value)));
    m.SetDeviceContext(number, value);
}

// Mode, groups and singles as the mode allows, emergency lamps on in both supplies, every feedback on.
void ConfigureFully(CEtsDbManagement& m, int mode)
{
    // The mode is written first because the group and single counts below are derived from it.
    SetBuffered(m, param::kAddressingMode, mode);
    const int groups = CEtsDbManagement::GroupCountOf(mode);
    const int singles = CEtsDbManagement::SingleCountOf(mode);
    // Only the groups the mode allows are created; if GroupCountOf returned 16, groups 1 and 2
    // would be made and 17 skipped. With a count of 0, none are.
    for (int g : {1, 2, 17})
        if (g <= groups)
            m.CreateGroup(g);
    // Singles 1 and 5 follow the same rule against SingleCountOf.
    for (int s : {1, 5})
        if (s <= singles)
            m.CreateSingle(s);
    // Member 3 only joins group 1 when the mode has groups, since group 1 exists only then.
    if (groups > 0)
        QVERIFY(m.AddGroupMember(1, 3));
    m.CreateScene(1);
    m.CreateEffect(1);
    // Mode 0 gets no central object, no emergency lamps and none of the numbered settings below.
    if (mode != 0) {
        SetBuffered(m, param::kUseCentralObject, 1);
        SetBuffered(m, param::kEmergencyLamps, 1);
        SetBuffered(m, param::kEmergencyLampSystem, 2);
        // Each operation extent has its own page.
        SetBuffered(m, param::kEmergencyFeedback, mode == 1 ? 0 : mode == 2 ? 1 : 2);
        // These are written by number and without SetBuffered, so the model's context copy is not
        // updated for them.
        QVERIFY(SUCCEEDED(m.SetParameterLong(65006, 1)));
        QVERIFY(SUCCEEDED(m.SetParameterLong(65017, 1)));
        QVERIFY(SUCCEEDED(m.SetParameterLong(772, 1)));
    }
    // Walks every possible group number but acts only on those created above (at most 1, 2 and
    // 17). Each existing group has the seven per-group parameters of these bases set to 1,
    // numbered through GetGroupUniqueNr.
    for (int g = 1; g <= 96; ++g) {
        if (!m.GroupExists(g))
            continue;
        for (UniqueNr base : {201, 325, 328, 329, 408, 580, 235})
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetGroupUniqueNr(base, g), 1)));
    }
}

// Sends a synthetic focus-out directly to the control, so controls that commit their value on
// losing focus write to the model without the test moving real focus.
void LeaveControl(QWidget* w)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

// The type and number read from one tree item, enough for Show and FindNode to find the node
// again.
struct NodeId
{
    int type;
    int number;
};

// Whether the text a control shows fits it, measured with the control's own font; a label that wraps
// may take every line its height has room for.
bool TextFits(QWidget* w, const QString& text)
{
    // Measured with the control's own font, because a control may use a font other than the
    // application's.
    const QFontMetrics metrics(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QRect room = label->contentsRect();
        // A label without wrapping fits when its text on one line is no wider than the contents
        // rect.
        if (!label->wordWrap())
            return metrics.horizontalAdvance(text) <= room.width();
        // A wrapping label is laid out within its contents rect using its own alignment; the
        // wrapped text must fit both in width and in height.
        const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap | label->alignment(), text);
        return needed.width() <= room.width() && needed.height() <= room.height();
    }
    // For a combo box, only the edit field's rect as the style gives it counts, not the arrow
    // beside it.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        // The label is drawn a pixel in from each side of the field.
        return metrics.horizontalAdvance(text) <= field.width() - 2;
    }
    // Other kinds of control are not measured and count as fitting.
    return true;
}

// The width a column's texts take.
int Needed(QAbstractItemView* view, int column)
{
    // Uses the view's size hint for the column, which covers the items the view currently shows;
    // the walk expands the tree first so that nested labels count too.
    return view->sizeHintForColumn(column);
}

// The controls of a page whose host text is cut, with the text.
QStringList CutTexts(CParameterDialog& page)
{
    QStringList cut;
    auto check = [&](int idc) {
        // An idc of 0 means the row has no control in that slot. Missing controls and those hidden
        // within the page are skipped.
        QWidget* w = idc ? page.GetDlgItem(idc) : nullptr;
        if (!w || !w->isVisibleTo(&page))
            return;
        QString text;
        // Only a label's text and a combo box's current text are measured; any other control
        // yields empty text and is passed over.
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            text = combo->currentText();
        // A cut text is excused when the control's tooltip carries the whole text. The message
        // gives the text's width against the whole control's width, not against the field measured
        // above.
        if (!text.isEmpty() && !TextFits(w, text) && w->toolTip() != text)
            cut << QStringLiteral("control %1 \"%2\" (%3 of %4 px)")
                       .arg(idc)
                       .arg(text)
                       .arg(QFontMetrics(w->font()).horizontalAdvance(text))
                       .arg(w->width());
    };
    // Each binding row can name up to three controls: the bound control, its label and its hint.
    if (page.Bindings())
        for (const Binding& row : page.Bindings()->rows) {
            check(row.idc);
            check(row.labelIdc);
            check(row.hintIdc);
        }
    // List columns as wide as their texts.
    for (QTreeWidget* list : page.findChildren<QTreeWidget*>()) {
        if (!list->isVisibleTo(&page))
            continue;
        // A column counts as cut when its contents need more than the column's current width.
        for (int c = 0; c < list->columnCount(); ++c)
            if (Needed(list, c) > list->columnWidth(c))
                cut << QStringLiteral("list column %1 (%2 of %3 px)")
                           .arg(c)
                           .arg(Needed(list, c))
                           .arg(list->columnWidth(c));
    }
    // Tabs that need scroll arrows hide some of theirs.
    for (QTabBar* tabs : page.findChildren<QTabBar*>()) {
        if (!tabs->isVisibleTo(&page) || tabs->count() == 0)
            continue;
        // The span from the first tab's left edge to the last tab's right edge. For tabs at 0–79
        // and 80–159 the span is 159, so a bar narrower than that reports them as cut.
        const int needed = tabs->tabRect(tabs->count() - 1).right() - tabs->tabRect(0).left();
        if (needed > tabs->width())
            cut << QStringLiteral("tabs (%1 of %2 px)").arg(needed).arg(tabs->width());
    }
    return cut;
}

// Fails the test with the controls that cut their texts.
void ExpectWhole(const QStringList& cut, const QString& where)
{
    // No cut texts: nothing is recorded.
    if (cut.isEmpty())
        return;
    // Records the failure but does not return from the caller; WalkEveryNode checks
    // currentTestFailed() after each node to stop.
    QTest::qFail(qPrintable(where + ": " + cut.join(QStringLiteral(", "))), __FILE__, __LINE__);
}

// Lists the tree in depth-first preorder before any page is shown. A node that a later rebuild of
// the tree removes stays in this list, so the walk must check that each node still exists.
std::vector<NodeId> AllNodes(CPluginTreeCtrlView* tree)
{
    std::vector<NodeId> nodes;
    // Held in a std::function so that the lambda can call itself.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        nodes.push_back({CPluginTreeCtrlView::NodeType(item), CPluginTreeCtrlView::NodeNumber(item)});
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return nodes;
}

} // namespace

class CataloguePagesTests : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Reset to a fresh YesPrompt by init() before each test function.
    YesPrompt m_prompt;
    // Declared after m_prompt, so the prompt already exists when the scope is built with its
    // address.
    WindowTestScope m_scope{&m_prompt};
    // Counts projects made, to give each one a file name of its own.
    int m_projects = 0;
    // Rows written and node types seen by the walks, so that a walk that checks nothing fails.
    static inline int s_written = 0;
    static inline int s_walks = 0;
    static inline std::set<int> s_types;

    // Pre-increment makes the first project p1, then p2 and so on, all inside the temporary
    // folder.
    QString NextPath() { return m_dir.filePath(QStringLiteral("p%1.veltrona").arg(++m_projects)); }

    // Each bound row of the page shows the host's value and writes a new one; the value goes back after.
    static void CheckBoundRows(CUIParameterDialog& window, CParameterDialog& page, const QString& where)
    {
        CEtsDbManagement& m = *window.GetModel();
        const BindingTable* table = page.Bindings();
        QVERIFY2(table, qPrintable(where + ": no binding table"));
        for (const Binding& row : table->rows) {
            QWidget* w = page.GetDlgItem(row.idc);
            QVERIFY2(w, qPrintable(QStringLiteral("%1: control %2 missing").arg(where).arg(row.idc)));
            // For a time row the number used is its field 2, the seconds, matching the hour,
            // minute, second order of the fields written further down.
            const UniqueNr number = page.BoundNumber(row.idc, row.kind == BindKind::Time ? 2 : 0);
            // Rows the user cannot touch (hidden or disabled), rows flagged custom or deferred,
            // and rows without a parameter number are not checked.
            if (!w->isVisibleTo(&page) || !w->isEnabled() || (row.flags & (BindCustom | BindDeferred)) ||
                number <= 0)
                continue;
            const QString at =
                QStringLiteral("%1: control %2, parameter %3").arg(where).arg(row.idc).arg(number);
            // The label must read the parameter's description when the host has one. A time row
            // whose format starts with 'm' takes the description from its minute field (field 1).
            if (row.labelIdc) {
                std::string description;
                if (SUCCEEDED(m.GetParameterText(row.kind == BindKind::Time && row.format[0] == 'm'
                                                     ? page.BoundNumber(row.idc, 1)
                                                     : number,
                                                 &description)) &&
                    !description.empty())
                    QVERIFY2(page.GetDlgItemText(row.labelIdc) == QString::fromStdString(description),
                             qPrintable(at));
            }
            if (row.kind == BindKind::Combo) {
                auto* combo = page.Item<QComboBox>(row.idc);
                const std::int32_t host = m.GetParameterLong(number, -1);
                // A combo box with nothing selected (index -1) is not compared.
                if (combo->currentIndex() >= 0)
                    QVERIFY2(combo->currentData().toInt() == host, qPrintable(at + " shows another value"));
                // With fewer than two items there is no other value to choose.
                if (combo->count() < 2)
                    continue;
                // Takes item 1 when item 0 is current, otherwise item 0; with item 2 current, item
                // 0's data is chosen.
                const int other = combo->itemData(combo->currentIndex() == 0 ? 1 : 0).toInt();
                Choose(combo, other);
                QVERIFY2(m.GetParameterLong(number, -1) == other, qPrintable(at + " not written"));
                ++s_written;
                // What the choice shows reads whole.
                if (window.ActivePage() == &page)
                    ExpectWhole(CutTexts(page), at);
                // After a write to a buffered row, all four of the model's cached values must
                // still match their stored parameters, whichever one this row changed.
                if (row.flags & BindBuffered) {
                    const std::pair<std::int32_t, UniqueNr> copies[] = {
                        {m.GetUseCentralObject(), param::kUseCentralObject},
                        {m.GetDaliDeviceTypeSetting(), param::kDaliDeviceTypeSetting},
                        {m.GetEmergencyFeedback(), param::kEmergencyFeedback},
                        {m.GetEmergencyLampSystem(), param::kEmergencyLampSystem},
                    };
                    for (auto [copy, n] : copies)
                        QVERIFY2(copy == m.GetParameterLong(n, 0),
                                 qPrintable(at + QStringLiteral(": the model's copy of %1 is %2, not %3")
                                                     .arg(n)
                                                     .arg(copy)
                                                     .arg(m.GetParameterLong(n, 0))));
                }
                // The page may have been replaced by a tree rebuild.
                if (window.ActivePage() != &page)
                    return;
                // Puts the host's value back only if it was read and the combo box offers it;
                // otherwise the written value stays.
                if (host >= 0 && combo->findData(host) >= 0)
                    Choose(combo, host);
            } else if (row.kind == BindKind::Time) {
                auto* picker = page.Item<QDateTimeEdit>(row.idc);
                const QTime before = picker->time();
                // Always changes the time: one second later, or the minimum when already at the
                // maximum. For example, 00:01:30 becomes 00:01:31.
                picker->setTime(before == picker->maximumTime() ? picker->minimumTime() : before.addSecs(1));
                const QTime after = picker->time();
                // Focus-out commits the new time; unlike combo rows, time and number rows are not
                // set back afterwards.
                LeaveControl(picker);
                ++s_written;
                const int fields[3] = {after.hour(), after.minute(), after.second()};
                // Each field that has a parameter must now hold the matching part of the new time;
                // fields with no parameter are skipped.
                for (int f = 0; f < 3; ++f)
                    if (page.BoundNumber(row.idc, f) > 0)
                        QVERIFY2(m.GetParameterLong(page.BoundNumber(row.idc, f), -1) == fields[f],
                                 qPrintable(at + QStringLiteral(" field %1 not written").arg(f)));
            } else if (row.kind == BindKind::Number) {
                auto* edit = page.Item<QLineEdit>(row.idc);
                const std::int32_t host = m.GetParameterLong(number, -1);
                QCOMPARE(edit->text(), QString::number(host));
                // Writes the minimum, or the minimum plus one when the host already holds the
                // minimum; with a minimum of 1 and a host value of 1, 2 is written.
                const std::int32_t other = host == row.minimum ? row.minimum + 1 : row.minimum;
                edit->setText(QString::number(other));
                LeaveControl(edit);
                QVERIFY2(m.GetParameterLong(number, -1) == other, qPrintable(at + " not written"));
                ++s_written;
            }
        }
    }

    void WalkEveryNode(Project& project, const QString& name)
    {
        // Counted at the start, so a walk that stops early still counts toward the seven the final
        // check expects.
        ++s_walks;
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        // At the window's first size every label of the tree reads whole, without scrolling.
        CPluginTreeCtrlView* tree = window.GetTree();
        // Expanded so that the column's size hint covers the labels of nested nodes as well.
        tree->expandAll();
        if (Needed(tree, 0) > tree->viewport()->width())
            ExpectWhole({QStringLiteral("the tree's labels take %1 of %2 px")
                             .arg(Needed(tree, 0))
                             .arg(tree->viewport()->width())},
                        name);
        for (const NodeId& id : AllNodes(window.GetTree())) {
            const QString where =
                QStringLiteral("%1, node type %2 number %3").arg(name).arg(id.type).arg(id.number);
            // The page is shown first; the node may vanish because showing it or writing its rows
            // rebuilt the tree.
            CParameterDialog* page = Show(window, id.type, id.number);
            // A node may have gone with a rebuild of the tree.
            if (!window.GetTree()->FindNode(id.type, id.number))
                continue;
            // Only node types still in the tree after showing count as seen.
            s_types.insert(id.type);
            QVERIFY2(page, qPrintable(where + " shows no page"));
            ExpectWhole(CutTexts(*page), where);
            if (page->Bindings())
                CheckBoundRows(window, *page, where);
            // Stops at the first failing node, so one fault does not repeat on every page that
            // follows.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Reads the value of one parameter of group g, with the number built from the base by
    // GetGroupUniqueNr and -1 passed as the default.
    static std::int32_t Group(CEtsDbManagement& m, UniqueNr base, int g)
    {
        return m.GetParameterLong(GetGroupUniqueNr(base, g), -1);
    }

private slots:
    // Qt calls init() before each test function, so each starts with an answer of Yes and no
    // questions recorded.
    void init() { m_prompt = YesPrompt{}; }

    void everyNodeOfTheDemoProjectShowsAndWritesItsPage()
    {
        Project project(NextPath());
        WalkEveryNode(project, QStringLiteral("demo"));
    }

    void everyNodeOfAConfiguredProjectShowsAndWritesItsPage_data()
    {
        QTest::addColumn<int>("mode");
        // Six rows, modes 0 to 5; together with the demo walk they make the seven walks the final
        // check waits for.
        for (int mode = 0; mode <= 5; ++mode)
            QTest::addRow("mode %d", mode) << mode;
    }
    void everyNodeOfAConfiguredProjectShowsAndWritesItsPage()
    {
        QFETCH(int, mode);
        Project project(NextPath());
        // The project is changed before the window opens, so the window's model loads the
        // configured state.
        project.Configure([mode](CEtsDbManagement& m) { ConfigureFully(m, mode); });
        WalkEveryNode(project, QStringLiteral("mode %1").arg(mode));
    }

    void theWalksSawEveryNodeType()
    {
        // Skipped when fewer than seven walks ran, as when a single test function is picked on the
        // command line, so a partial run is not reported as missing node types.
        if (s_walks < 7)
            QSKIP("needs every walk above");
        QString missing;
        // Each node type from 1 to 34 must have been seen in at least one walk.
        for (int t = 1; t <= 34; ++t)
            if (!s_types.count(t))
                missing += QStringLiteral(" %1").arg(t);
        QVERIFY2(missing.isEmpty(), qPrintable("not seen:" + missing));
        // More than 500 rows written over all walks, so walks that skip everything still fail.
        QVERIFY2(s_written > 500, qPrintable(QStringLiteral("%1 values written").arg(s_written)));
    }

    // ---- help ---------------------------------------------------------------------------------------

    void helpOpensBesideTheModalEditorAtThePagesTopicWithoutBlockingIt()
    {
        Project project(NextPath());
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        QString topic, failure;
        bool visible = false, ticked = false, typed = false, blockedByModality = true;
        // A zero-delay timer runs inside window.exec()'s event loop, so everything here happens
        // while the editor is modal.
        QTimer::singleShot(0, &window, [&] {
            // The addressing node is selected first so that F1 asks for that page's topic.
            window.GetTree()->Select(window.GetTree()->FindNode(NodeAddressing));
            QTest::keyClick(&window, Qt::Key_F1);
            CHelpWindow* help = CHelpWindow::Of(&window);
            if (!help) {
                failure = "no help window";
                // Without help the timer still clicks button 2 to end exec(); otherwise the test
                // would hang.
                QTest::mouseClick(window.Item<QPushButton>(2), Qt::LeftButton);
                return;
            }
            visible = help->isVisible();
            topic = help->Source().fragment();
            // A window of the modal editor's own is one its modality does not block.
            blockedByModality = help->parentWidget() != QApplication::activeModalWidget();
            // The modal editor does not block its help: a key typed there arrives.
            auto* find = help->findChild<QLineEdit*>();
            QTest::keyClicks(find, "DALI");
            typed = find->text() == "DALI";
            // And the editor's own loop goes on while help is open.
            QTimer::singleShot(10, &window, [&] {
                ticked = true;
                QTest::mouseClick(window.Item<QPushButton>(2), Qt::LeftButton);
            });
        });
        // Blocks until one of the timers clicks button 2.
        window.exec();
        // The checks run after exec() returns, because a QVERIFY inside the timer lambda would
        // only return from the lambda.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(visible);
        QCOMPARE(topic, QString("addressing"));
        QVERIFY(!blockedByModality);
        QVERIFY(typed);
        QVERIFY(ticked);
    }

    // ---- rules that change several parameters together ----------------------------------------

    void addressingModeFourToOneDeletesGroupsAndDevicesAfterTheQuestion()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            SetBuffered(m, param::kAddressingMode, 4);
            for (int g : {1, 20})
                m.CreateGroup(g);
            m.CreateSingle(5);
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        CPluginTreeCtrlView* tree = window.GetTree();

        // No: the mode, the group and the device stay.
        CParameterDialog* page = Show(window, NodeAddressing);
        // With No, choosing mode 1 is refused after exactly one question: the stored parameter,
        // the model's mode and the combo box all stay at 4.
        m_prompt.answer = PromptAnswer::No;
        Choose(page->Item<QComboBox>(563), 1);
        QCOMPARE(m_prompt.asked.size(), std::size_t{1});
        QCOMPARE(m.GetParameterLong(param::kAddressingMode, -1), 4);
        QCOMPARE(m.GetAddressingMode(), 4);
        QCOMPARE(page->Item<QComboBox>(563)->currentData().toInt(), 4);
        QVERIFY(m.GroupExists(20) && m.SingleExists(5));
        QVERIFY(tree->FindNode(NodeDevicesFolder));

        // Yes: both go, and with them the devices folder and the groups 17 to 32 of the tree.
        m_prompt.answer = PromptAnswer::Yes;
        // The same choice with Yes goes through: group 20 and single 5 are removed, group 1 is
        // kept, and the tree loses their nodes.
        Choose(page->Item<QComboBox>(563), 1);
        QCOMPARE(m.GetParameterLong(param::kAddressingMode, -1), 1);
        QCOMPARE(m.GetAddressingMode(), 1);
        QVERIFY(!m.GroupExists(20));
        QVERIFY(!m.SingleExists(5));
        QVERIFY(m.GroupExists(1));
        QVERIFY(!tree->FindNode(NodeDevicesFolder));
        QVERIFY(!tree->FindNode(NodeGroup, 20));
        QVERIFY(tree->FindNode(NodeGroup, 1));
    }

    void addressingModeZeroLeavesOneCentralGroupWithoutMembers()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            SetBuffered(m, param::kAddressingMode, 4);
            m.CreateGroup(1);
            m.CreateGroup(2);
            QVERIFY(m.AddGroupMember(1, 3));
            QVERIFY(SUCCEEDED(m.SetParameterLong(param::kAckDeviceState, 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(param::kAckDeviceStateObjectValue, 3)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(65042, 1)));
            SetBuffered(m, param::kUseCentralObject, 1);
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        // The prompt still answers Yes, as init() left it, so the switch to mode 0 goes through.
        Choose(Show(window, NodeAddressing)->Item<QComboBox>(563), 0);
        QCOMPARE(m.GetAddressingMode(), 0);
        // All four settings set to 1 or 3 above are reset to 0 by the switch.
        for (UniqueNr n :
             {param::kAckDeviceState, param::kAckDeviceStateObjectValue, 65042, param::kUseCentralObject})
            QCOMPARE(m.GetParameterLong(n, -1), 0);
        QCOMPARE(m.GetUseCentralObject(), 0);
        QVERIFY(m.GroupExists(1));
        QVERIFY(!m.GroupExists(2));
        // Group 1 stays but loses member 3, and group 2 is removed.
        QCOMPARE(m.GetGroupMemberCount(1), 0);
        // The General page offers no central object then.
        CParameterDialog* general = Show(window, NodeGeneral);
        QVERIFY(!general->GetDlgItem(223)->isVisibleTo(general));
        QVERIFY(!general->GetDlgItem(555)->isEnabled());
    }

    void collectiveFeedbackObjectsTakeTheirKindOnlyWhereOff()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            SetBuffered(m, param::kAddressingMode, 1);
            m.CreateGroup(1);
            QVERIFY(SUCCEEDED(m.SetParameterLong(65006, 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(65007, 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(65051, 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(65054, 1)));
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        // Switches from mode 1 to mode 4.
        Choose(Show(window, NodeAddressing)->Item<QComboBox>(563), 4);
        QCOMPARE(m.GetAddressingMode(), 4);
        // 65007 + 1 where the object was off; the others keep their values.
        const std::pair<UniqueNr, std::int32_t> expected[] = {{65051, 1}, {65052, 2}, {65053, 2},
                                                              {65054, 1}, {65055, 2}, {65056, 2}};
        for (auto [n, v] : expected)
            QCOMPARE(m.GetParameterLong(n, -1), v);
        QVERIFY(m.SingleExists(0));

        // Switching the feedback to active writes every object of the mode.
        CParameterDialog* status = Show(window, NodeDaliStatus);
        // Choosing item 0 on control 671 writes 1 to all six, 65051 to 65056, and shows control
        // 673.
        Choose(status->Item<QComboBox>(671), 0);
        for (UniqueNr n = 65051; n <= 65056; ++n)
            QCOMPARE(m.GetParameterLong(n, -1), 1);
        QVERIFY(status->GetDlgItem(673)->isVisibleTo(status));
    }

    void staircaseOptionAndEndBehaviourChangeTheirDependents()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            m.CreateGroup(1);
            // Group 1 starts with base 408 at 1 and base 115 at 7; the last step checks how both
            // change.
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetGroupUniqueNr(408, 1), 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetGroupUniqueNr(115, 1), 7)));
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        CParameterDialog* page = Show(window, NodeStaircase, 1);
        QVERIFY(page->GetDlgItem(260)->isVisibleTo(page));
        QVERIFY(!page->GetDlgItem(258)->isVisibleTo(page));

        // Control 260 traced: 2 sets bases 427 and 411 to 1; 1 sets 427 to 0, keeps 411 at 1 and
        // shows 258; 0 sets both to 0 and hides 256.
        Choose(page->Item<QComboBox>(260), 2);
        QCOMPARE(Group(m, 427, 1), 1);
        QCOMPARE(Group(m, 411, 1), 1);
        QVERIFY(page->GetDlgItem(256)->isVisibleTo(page));
        QVERIFY(!page->GetDlgItem(258)->isVisibleTo(page));
        Choose(page->Item<QComboBox>(260), 1);
        QCOMPARE(Group(m, 427, 1), 0);
        QCOMPARE(Group(m, 411, 1), 1);
        QVERIFY(page->GetDlgItem(258)->isVisibleTo(page));
        Choose(page->Item<QComboBox>(260), 0);
        QCOMPARE(Group(m, 427, 1), 0);
        QCOMPARE(Group(m, 411, 1), 0);
        QVERIFY(!page->GetDlgItem(256)->isVisibleTo(page));

        // A prolonged staircase is not retriggered.
        Choose(page->Item<QComboBox>(252), 1);
        // With 252 at 1 and then 685 at 2, base 405 becomes 0 and 252 is disabled.
        Choose(page->Item<QComboBox>(685), 2);
        QCOMPARE(Group(m, 405, 1), 0);
        QVERIFY(!page->GetDlgItem(252)->isEnabled());

        // Off: the staircase start after the return of bus power becomes "no change".
        Choose(page->Item<QComboBox>(262), 0);
        QCOMPARE(Group(m, 408, 1), 0);
        QCOMPARE(Group(m, 115, 1), 3);
        QVERIFY(!page->GetDlgItem(260)->isVisibleTo(page));
    }

    void hourmeterLimitIsKeptWithinItsWindow()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            m.CreateGroup(1);
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetGroupUniqueNr(580, 1), 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(GetGroupUniqueNr(581, 1), 2)));
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        CParameterDialog* page = Show(window, NodeHourmeter, 1);
        auto* limit = page->Item<QLineEdit>(707);
        QVERIFY(limit->isVisibleTo(page));
        QCOMPARE(limit->text(), QStringLiteral("65535"));
        // Each entry is what is typed and what is stored: 0 is raised to 1, 70000 is lowered to
        // 65535, text that is not a number gives 1, and 1234 is kept. The field is then rewritten
        // to show the stored value.
        for (auto [typed, stored] : {std::pair{"0", 1}, {"70000", 65535}, {"abc", 1}, {"1234", 1234}}) {
            limit->setText(QString::fromLatin1(typed));
            LeaveControl(limit);
            QCOMPARE(Group(m, 584, 1), stored);
            QCOMPARE(limit->text(), QString::number(stored));
        }
        // 705 at 0 hides the limit field.
        Choose(page->Item<QComboBox>(705), 0);
        QVERIFY(!limit->isVisibleTo(page));
    }

    void emergencyDetectionSetsItsDetectionsAndTheMinimumOfFailedMembers()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            m.CreateGroup(1);
            SetBuffered(m, param::kEmergencyLamps, 1);
            SetBuffered(m, param::kEmergencyLampSystem, 0);
            SetBuffered(m, param::kEmergencyFeedback, 2);
            QVERIFY(SUCCEEDED(m.SetParameterLong(65030, 10)));
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        CParameterDialog* page = Show(window, NodeExtentELKnxDali);
        QVERIFY(page);
        // 65030, set to 10 beforehand, is what field 603 shows.
        QCOMPARE(page->Item<QLineEdit>(603)->text(), QStringLiteral("10"));

        // Choosing 1 on 607 sets 65031 to 1, 65028 to 0, 65029 to 1 and 65030 to 64, hides
        // controls 600 to 603 and shows 605.
        Choose(page->Item<QComboBox>(607), 1);
        QCOMPARE(m.GetParameterLong(65031, -1), 1);
        QCOMPARE(m.GetParameterLong(65028, -1), 0);
        QCOMPARE(m.GetParameterLong(65029, -1), 1);
        QCOMPARE(m.GetParameterLong(65030, -1), 64);
        for (int idc : {600, 601, 602, 603})
            QVERIFY(!page->GetDlgItem(idc)->isVisibleTo(page));
        QVERIFY(page->GetDlgItem(605)->isVisibleTo(page));

        // Back at 0, 65028 and 65029 swap to 1 and 0. Field 603 reappears showing 64, the value
        // the previous choice wrote, and 605 is hidden.
        Choose(page->Item<QComboBox>(607), 0);
        QCOMPARE(m.GetParameterLong(65028, -1), 1);
        QCOMPARE(m.GetParameterLong(65029, -1), 0);
        QVERIFY(page->GetDlgItem(603)->isVisibleTo(page));
        QCOMPARE(page->Item<QLineEdit>(603)->text(), QStringLiteral("64"));
        QVERIFY(!page->GetDlgItem(605)->isVisibleTo(page));
        // Displayed as used, never chosen here.
        QVERIFY(!page->GetDlgItem(601)->isEnabled());
        QCOMPARE(page->Item<QComboBox>(601)->currentData().toInt(), 1);
    }

    void switchStyleBindsTheTimesOfItsFunctionAndConvertsSoftTimes()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) { m.CreateGroup(1); });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        CParameterDialog* page = Show(window, NodeSwitchStyle, 1);
        auto setTime = [page](int idc, QTime t) {
            auto* picker = page->Item<QDateTimeEdit>(idc);
            picker->setTime(t);
            LeaveControl(picker);
        };
        QVERIFY(!page->GetDlgItem(288)->isVisibleTo(page));

        // Switch-off delay: the first set of numbers.
        Choose(page->Item<QComboBox>(248), 2);
        QVERIFY(page->GetDlgItem(288)->isVisibleTo(page));
        QVERIFY(!page->GetDlgItem(294)->isVisibleTo(page));
        // 1 min 30 s is stored as 1 in base 433 and 30 in base 434.
        setTime(288, QTime(0, 1, 30));
        QCOMPARE(Group(m, 433, 1), 1);
        QCOMPARE(Group(m, 434, 1), 30);
        Choose(page->Item<QComboBox>(290), 1);
        QCOMPARE(Group(m, 431, 1), 1);

        // Both delays: the staircase's numbers, the on delay first.
        Choose(page->Item<QComboBox>(248), 3);
        QVERIFY(page->GetDlgItem(294)->isVisibleTo(page));
        setTime(288, QTime(0, 0, 10));
        QCOMPARE(Group(m, 414, 1), 10);
        setTime(294, QTime(0, 2, 0));
        QCOMPARE(Group(m, 416, 1), 2);
        QCOMPARE(Group(m, 434, 1), 30);

        // Soft on: the gateway's step values follow the time.
        Choose(page->Item<QComboBox>(260), 1);
        // The expected values come from calling CalculateDimStepParameters with the same 5
        // seconds, so the test checks where the page writes its results, not the calculation
        // itself.
        setTime(262, QTime(0, 0, 5));
        std::uint16_t ticks = 0;
        std::uint8_t steps = 0, correction = 0;
        CalculateDimStepParameters(0, 0, 5, &ticks, &steps, &correction);
        QCOMPARE(Group(m, 309, 1), 5);
        QCOMPARE(Group(m, 319, 1), std::int32_t{ticks});
        QCOMPARE(Group(m, 320, 1), std::int32_t{steps});
        QCOMPARE(Group(m, 321, 1), std::int32_t{correction});
    }

    void emergencyLampsOnAndOffKeepTheModelAndTheTreeInStep()
    {
        Project project(NextPath());
        project.Configure([](CEtsDbManagement& m) {
            m.CreateGroup(1);
            SetBuffered(m, param::kEmergencyLampSystem, 2);
            QVERIFY(SUCCEEDED(m.SetParameterLong(65017, 1)));
            QVERIFY(SUCCEEDED(m.SetParameterLong(65022, 1)));
        });
        CUIParameterDialog window(project.Device(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        CParameterDialog* page = Show(window, NodeGeneral);
        // Control 561 is hidden while emergency lamps are off.
        QVERIFY(!page->GetDlgItem(561)->isVisibleTo(page));
        // Turning the lamps on sets the stored parameter, resets 65022 from 1 to 0, sets the
        // emergency device type to 1, adds the emergency folder to the tree and shows 561 with
        // value 1.
        Choose(page->Item<QComboBox>(555), 1);
        QVERIFY(m.IsEmergencyLampsUsed());
        QCOMPARE(m.GetParameterLong(param::kEmergencyLamps, -1), 1);
        QCOMPARE(m.GetParameterLong(65022, -1), 0);
        QCOMPARE(m.GetDaliEmergencyDeviceType(), 1);
        QVERIFY(window.GetTree()->FindNode(NodeEmergencyFolder));
        QVERIFY(page->GetDlgItem(561)->isVisibleTo(page));
        QCOMPARE(page->Item<QComboBox>(561)->currentData().toInt(), 1);

        // Turning them off again removes the emergency folder from the tree.
        Choose(page->Item<QComboBox>(555), 0);
        QVERIFY(!m.IsEmergencyLampsUsed());
        QVERIFY(!window.GetTree()->FindNode(NodeEmergencyFolder));
    }
};

// QTEST_MAIN supplies main() and creates the application object the widgets need; the .moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CataloguePagesTests)
#include "CataloguePagesTests.moc"
