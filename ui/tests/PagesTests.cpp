// The page framework's bindings, the tree's commands and the group page, in the real main window over
// a fake gateway device.
#include "model/tests/GatewayFixture.h"
#include "ui/DlgParameterGroupCommon.h"
#include "ui/UIParameterDialog.h"
#include "ui/UiServices.h"
#include "ui/tests/PageDriver.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

using namespace pagedriver;

namespace {

// A page over the group page's template that exposes the framework's helpers.
class BarePage final : public CParameterDialog
{
public:
    // Created on its own, not inserted into the window, so the tests can call the binding helpers
    // directly on combo 212 and box 572.
    explicit BarePage(IMainWindow& main) : CParameterDialog(218, main) {}
    using CParameterDialog::OnInitDialog;
};

// The test template with a time picker.
class TimePage final : public CParameterDialog
{
public:
    // Template 9001 carries picker 100 and label 101, used by the time test.
    explicit TimePage(IMainWindow& main) : CParameterDialog(9001, main) {}
};

// Sets the base type to 4 and replaces any earlier choices with the given value/text pairs, in
// order.
void AddEnums(fake::DeviceParameter& p, const std::vector<std::pair<int, std::string>>& values)
{
    // Overwrites the type in place, so calling this again on the same parameter leaves only the
    // last list.
    p.ui->type->baseType = 4;
    p.ui->type->enums->items.clear();
    for (const auto& [v, t] : values)
        p.ui->type->enums->items.emplace_back(MakeComObject<fake::EnumValue>(v, t).Get());
}

// A few lightness values of the gateway's scale, each with its percent text.
const std::vector<std::pair<int, std::string>> kLightness = {{0, "0 %"},    {1, "0.1 %"},  {50, "3 %"},
                                                             {100, "15 %"}, {129, "30 %"}, {140, "40 %"},
                                                             {150, "50 %"}, {160, "70 %"}, {173, "100 %"}};

// The group page's parameters of group 1 with their choices.
void AddGroupPageParameters(fake::Device& d, int group)
{
    // 102 and 103 already exist in the fixture. For group 1, base 104 becomes 1104, the number the
    // tests below read.
    for (UniqueNr base : {102, 103})
        AddEnums(*d.byNumber.at(GetGroupUniqueNr(base, group)), kLightness);
    // 104 to 110 are added with 173 and given the lightness list.
    for (UniqueNr base = 104; base <= 110; ++base)
        AddEnums(d.AddInteger(GetGroupUniqueNr(base, group), 173, 173), kLightness);
    const std::vector<std::pair<int, std::string>> choice = {
        {0, "value"}, {1, "value below"}, {2, "no change"}, {3, "last value"}, {4, "staircase"}};
    // These parameters share the five-way choice list and start at 0.
    for (UniqueNr base : {111, 112, 113, 114, 115, 116, 117, 119, 120, 122})
        AddEnums(d.AddInteger(GetGroupUniqueNr(base, group), 0), choice);
    // 118 has its own three choices.
    AddEnums(d.AddInteger(GetGroupUniqueNr(118, group), 0),
             {{0, "none"}, {1, "lock"}, {2, "forced position"}});
    // 408 is added as a plain integer without choices.
    d.AddInteger(GetGroupUniqueNr(408, group), 0);
}

// Gives the item data in display order, so the offered values compare as one list.
QList<int> Offered(QComboBox* combo)
{
    QList<int> values;
    for (int i = 0; i < combo->count(); ++i)
        values << combo->itemData(i).toInt();
    return values;
}

// Answers by the question's text, so that each question gets its own answer whatever the order.
class AnswerByText final : public IUserPrompt
{
public:
    std::vector<std::pair<std::string, PromptAnswer>> rules;
    std::vector<std::string> asked;
    // Records every text, then returns the answer of the first rule whose part occurs in it. An
    // empty part matches any text, so a catch-all rule must come last; with no match the answer is
    // No.
    PromptAnswer Ask(const std::string&, const std::string& text, PromptButtons, PromptIcon) override
    {
        asked.push_back(text);
        for (const auto& [part, answer] : rules)
            if (text.find(part) != std::string::npos)
                return answer;
        return PromptAnswer::No;
    }
};

} // namespace

class PagesTests : public QObject
{
    Q_OBJECT

    ScriptedPrompt m_prompt;
    WindowTestScope m_scope{&m_prompt};

    // Reads the integer part of the device's current value for the number.
    static std::int32_t Value(fake::Device& d, UniqueNr n) { return d[n].value.IntPart(); }

    // Runs one tree command through its accelerator on the node.
    static void Key(CPluginTreeCtrlView* tree, QTreeWidgetItem* node, Qt::Key key,
                    Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Selecting first makes the command act on that node, and the shortcut reaches the tree
        // only while it has the focus.
        tree->Select(node);
        tree->setFocus();
        QTest::keyClick(tree, key, mods);
    }

private slots:
    // Scripted answers and recorded boxes start empty in each slot.
    void init() { m_prompt = ScriptedPrompt{}; }

    // ---- framework ----------------------------------------------------------------------------

    void comboboxesShowTheirWindowAndWriteOnlyChanges()
    {
        auto device = fixture::MakeGateway();
        // The host value is set to 100, which every case below must read into the cache.
        AddGroupPageParameters(*device, 1);
        (*device)[1104].value = Variant::I4(100);
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        // A page over the group template, created outside the window, whose combo 212 is
        // re-initialised case by case.
        BarePage page(window);
        QVERIFY(page.Create());
        auto* combo = page.Item<QComboBox>(212);

        // A window with its maximum below its minimum offers every value; a proper window offers
        // only the values inside it.
        struct Case
        {
            int minimum, maximum;
            QList<int> offered;
            int selected;
        } cases[] = {
            {0, -1, {0, 1, 50, 100, 129, 140, 150, 160, 173}, 100},
            {5, 3, {0, 1, 50, 100, 129, 140, 150, 160, 173}, 100},
            {100, 150, {100, 129, 140, 150}, 100},
            {129, 173, {129, 140, 150, 160, 173}, -1}, // the host value lies outside: nothing selected
        };
        // The cache starts at 0 each time and must read the host value 100, even when 100 is not
        // offered.
        for (const Case& c : cases) {
            std::int32_t cache = 0;
            page.InitComboBox(212, 0, 1104, &cache, c.minimum, c.maximum);
            QCOMPARE(Offered(combo), c.offered);
            QCOMPARE(combo->currentIndex() < 0 ? -1 : combo->currentData().toInt(), c.selected);
            QCOMPARE(cache, 100);
        }

        std::int32_t cache = 0;
        page.InitComboBox(212, 0, 1104, &cache);
        const int writes = (*device)[1104].writes;
        // The selection is unchanged, so there is no write and the call returns false.
        QVERIFY(!page.ComboboxChanged(212, 1104, &cache));
        combo->setCurrentIndex(combo->findData(140));
        // Picking 140 writes once, updates the cache, and reports the change.
        QVERIFY(page.ComboboxChanged(212, 1104, &cache));
        QCOMPARE(Value(*device, 1104), 140);
        QCOMPARE(cache, 140);
        QCOMPARE((*device)[1104].writes, writes + 1);
        // A value that is not offered is refused, and the earlier selection stays.
        QVERIFY(!page.SelectComboboxEnumValue(212, 77));
        QCOMPARE(combo->currentData().toInt(), 140);
        // An unknown control id reads as 0.
        QCOMPARE(page.GetComboboxEnumValue(999), 0);
    }

    void lightnessChoicesKeepZeroAndApproximate()
    {
        auto device = fixture::MakeGateway();
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        BarePage page(window);
        QVERIFY(page.Create());
        auto* combo = page.Item<QComboBox>(212);
        // Value 20 with window 100..150 is clamped to 100. The zero item stays first, outside the
        // window.
        page.InitLightnessCombobox(212, 20, 100, 150);
        QCOMPARE(combo->itemData(0).toInt(), 0);
        for (int i = 1; i < combo->count(); ++i)
            QVERIFY(combo->itemData(i).toInt() >= 100 && combo->itemData(i).toInt() <= 150);
        // Clamped to 100, shown by its label: 100 reads "14 %", whose choice is 101.
        QCOMPARE(combo->currentText().toStdString(), window.GetModel()->GetLightnessValueText(100));
        // 0 selects the zero item, while -1 selects nothing.
        page.InitLightnessCombobox(212, 0, 100, 150);
        QCOMPARE(combo->currentData().toInt(), 0);
        page.InitLightnessCombobox(212, -1, 100, 150);
        QCOMPARE(combo->currentIndex(), -1);

        // Without a label of its own a value shows as the nearest item, the earlier of two as near.
        combo->clear();
        combo->addItem(QStringLiteral("a"), 10);
        combo->addItem(QStringLiteral("b"), 30);
        combo->addItem(QStringLiteral("c"), 50);
        // 200 lies above every item, so the nearest is 50. 20 is equally far from 10 and 30, and
        // the earlier one, 10, wins.
        page.SelectComboboxLightnessValue(212, 200);
        QCOMPARE(combo->currentData().toInt(), 50);
        page.SelectComboboxLightnessValue(212, 20);
        QCOMPARE(combo->currentData().toInt(), 10);
    }

    void numberBoxesClampStepAndApplyOnlyWhileTheSessionRuns()
    {
        auto device = fixture::MakeGateway();
        CUIParameterDialog window(device.Get(), nullptr);
        Open(window);
        BarePage page(window);
        QVERIFY(page.Create());
        // Reparented as a child widget, so hiding the window below also hides the page, and the
        // page stops applying.
        page.setParent(&window, Qt::Widget);
        page.show();
        auto* box = page.Item<QLineEdit>(572);
        std::int32_t cache = 5;
        // Range 1..64: 0 rises to 1, "abc" shows 1, 99 drops to 64, and the spaces around 7 are
        // trimmed. The cache follows the text shown.
        for (auto [typed, shown] : {std::pair{"0", "1"}, {"abc", "1"}, {"99", "64"}, {" 7 ", "7"}}) {
            box->setText(QString::fromLatin1(typed));
            page.NumberBoxChanged(572, 0, &cache, 1, 64);
            QCOMPARE(box->text(), QString::fromLatin1(shown));
            QCOMPARE(cache, box->text().toInt());
        }
        // The box still shows 7, matching the cache, so nothing is reported.
        QVERIFY(!page.NumberBoxChanged(572, 0, &cache, 1, 64)); // unchanged

        box->setFocus();
        box->setText(QStringLiteral("1"));
        // Up lowers and Down raises by one: 1 stays at the minimum and then goes to 2. PageDown
        // jumps to the maximum 64 and PageUp to the minimum 1.
        for (auto [key, shown] : {std::pair{Qt::Key_Up, "1"},
                                  {Qt::Key_Down, "2"},
                                  {Qt::Key_PageDown, "64"},
                                  {Qt::Key_PageUp, "1"}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QVERIFY(page.TranslateNumberBoxMessage(press, 572, 1, 64));
            QCOMPARE(box->text(), QString::fromLatin1(shown));
        }
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        // Other keys are not taken, so the box handles them as usual.
        QVERIFY(!page.TranslateNumberBoxMessage(letter, 572, 1, 64));

        // With the window hidden, the typed 9 is not applied and the cache keeps 7.
        window.hide();
        box->setText(QStringLiteral("9"));
        QVERIFY(!page.NumberBoxChanged(572, 0, &cache, 1, 64));
        QCOMPARE(cache, 7);
    }

    void timePickersKeepTheirMinimumAndWriteChangedFields()
    {
        auto device = fixture::MakeGateway();
        // The fields start at 0, 0 and 5. The last arguments bound them, as the 23:59:59 maximum
        // below shows.
        device->AddInteger(2001, 0, 0, 0, 23);
        device->AddInteger(2002, 0, 0, 0, 59);
        device->AddInteger(2003, 5, 0, 0, 59).ui->description = "Switch-off delay";
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        TimePage page(window);
        QVERIFY(page.Create());
        auto* picker = page.Item<QDateTimeEdit>(100);
        QVERIFY(picker);
        std::int32_t h = -1, m = -1, s = -1;
        QTime minimum, maximum;
        // The quoted colons of the format appear plainly in the display format, and the label
        // comes from the seconds' description.
        page.InitTimePicker(100, 101, QStringLiteral("HH':'mm':'ss"), 2001, 2002, 2003, &h, &m, &s, &minimum,
                            &maximum);
        QCOMPARE(page.GetDlgItemText(101), QStringLiteral("Switch-off delay")); // labelled by the seconds
        QCOMPARE(picker->displayFormat(), QStringLiteral("HH:mm:ss"));
        QCOMPARE(picker->time(), QTime(0, 0, 5));
        QCOMPARE(maximum, QTime(23, 59, 59));
        QCOMPARE(s, 5);

        // Set to 00:00:00 by the user, the picker goes back to its minimum second before it is applied.
        picker->setTime(QTime(0, 0, 0));
        // With a minimum of one second, the all-zero time becomes 00:00:01.
        page.LimitTimePickerValue(100, minimum, maximum, 1);
        QCOMPARE(picker->time(), QTime(0, 0, 1));
        const int hourWrites = (*device)[2001].writes;
        // Only the seconds changed, from 5 to 1, so only 2003 is written.
        QVERIFY(page.TimePickerChanged(100, 2001, 2002, 2003, &h, &m, &s));
        QCOMPARE(Value(*device, 2003), 1);
        QCOMPARE((*device)[2001].writes, hourWrites); // unchanged fields are not written
        // The caches now equal the picker, so a second call writes nothing.
        QVERIFY(!page.TimePickerChanged(100, 2001, 2002, 2003, &h, &m, &s));

        // Minutes and seconds only: the hours stay 0.
        page.InitTimePicker(100, 0, QStringLiteral("mm':'ss"), 0, 2002, 2003, nullptr, &m, &s, &minimum,
                            &maximum);
        // With no hour parameter (0) and no hour cache, the maximum keeps 0 hours.
        QCOMPARE(maximum, QTime(0, 59, 59));
    }

    void hostFormatTextsFillOnlyTheirExpectedConversions()
    {
        // Used whenever the host text does not take exactly the expected conversions.
        const QString fallback = QStringLiteral("Smaller than min value (%s)");
        struct Case
        {
            const char* text;
            const char* shown;
        } cases[] = {
            {"Kleiner als Minimum (%s)", "Kleiner als Minimum (30 %)"},
            {"100%% über (%s)", "100% über (30 %)"},
            {"Kleiner als %d (%s)", "Smaller than min value (30 %)"}, // another conversion
            {"Kleiner %n", "Smaller than min value (30 %)"},
            {"Kleiner als Minimum", "Smaller than min value (30 %)"}, // the value would be lost
            {"Ende %", "Smaller than min value (30 %)"},
        };
        // The expected conversion is a single %s. A text is used only if its conversions match; %%
        // stays a literal percent. %d, %n, a missing %s, or a trailing lone % all give the English
        // fallback.
        for (const Case& c : cases)
            QCOMPARE(FormatHostText(QString::fromUtf8(c.text), fallback, "s", {QStringLiteral("30 %")}),
                     QString::fromUtf8(c.shown));
        // Two %d conversions are filled in order, 3 then 5.
        QCOMPARE(FormatHostText(QStringLiteral("Gerät %d mit %d tauschen?"),
                                QStringLiteral("Exchange %d and %d?"), "dd",
                                {QStringLiteral("3"), QStringLiteral("5")}),
                 QStringLiteral("Gerät 3 mit 5 tauschen?"));
    }

    // ---- tree -----------------------------------------------------------------------------------

    // A configuration built through the tree writes what the model's operations alone write.
    void theTreeBuildsWhatTheModelWrites()
    {
        // Two fresh fixtures: one is edited through the tree's keys and dialogs, the other through
        // the model calls that should match. The two are then compared value by value.
        auto viaTree = fixture::MakeGateway();
        auto viaModel = fixture::MakeGateway();
        {
            CUIParameterDialog window(viaTree.Get(), nullptr);
            QVERIFY(window.Create());
            window.show();
            CPluginTreeCtrlView* tree = window.GetTree();
            QTreeWidgetItem* groups = tree->FindNode(NodeGroupsFolder);
            QVERIFY(groups);
            // Ctrl+N on the groups folder twice creates groups 1 and 2 and selects the newer one.
            Key(tree, groups, Qt::Key_N, Qt::ControlModifier);
            Key(tree, groups, Qt::Key_N, Qt::ControlModifier);
            QCOMPARE(groups->childCount(), 2);
            QCOMPARE(tree->SelectedNode(), tree->FindNode(NodeGroup, 2));

            // The answer is queued before F2 because the rename dialog runs modally inside the key
            // press.
            AnswerRename("Hall");
            Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_F2);
            QCOMPARE(tree->FindNode(NodeGroup, 1)->text(0), QStringLiteral("[1] Hall"));
            // A null text presses Escape, and the cancelled rename keeps the old name.
            AnswerRename(nullptr);
            Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_F2);
            QCOMPARE(tree->FindNode(NodeGroup, 1)->text(0), QStringLiteral("[1] Hall"));

            Key(tree, tree->FindNode(NodeMembersFolder, 1), Qt::Key_N, Qt::ControlModifier);
            QVERIFY(tree->FindNode(NodeMember, 1));
            // Copy group 1, then paste on the folder: the copy takes the next free number, 3, with
            // the copied name, and is selected.
            Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_C, Qt::ControlModifier);
            Key(tree, groups, Qt::Key_V, Qt::ControlModifier);
            QTreeWidgetItem* pasted = tree->FindNode(NodeGroup, 3);
            QVERIFY(pasted);
            QCOMPARE(pasted->text(0), QStringLiteral("[3] Hall"));
            QCOMPARE(tree->SelectedNode(), pasted);

            // Group 1 has a member: the question comes, Cancel keeps it, OK deletes it.
            m_prompt.answers = {PromptAnswer::Cancel};
            Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_Delete);
            QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
            QVERIFY(tree->FindNode(NodeGroup, 1));
            QVERIFY(window.GetModel()->GroupExists(1));
            m_prompt.answers = {PromptAnswer::Ok};
            Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_Delete);
            QCOMPARE(m_prompt.boxes.size(), std::size_t{2});
            QVERIFY(!tree->FindNode(NodeGroup, 1));

            // Effects 1 and 2 with values; deleting 1 packs the step table.
            QTreeWidgetItem* effects = tree->FindNode(NodeEffectsFolder);
            Key(tree, effects, Qt::Key_N, Qt::ControlModifier);
            Key(tree, effects, Qt::Key_N, Qt::ControlModifier);
            QVERIFY(window.GetModel()->AddGroupToEffectStep(1, 1, 2, 100));
            QVERIFY(window.GetModel()->AddGroupToEffectStep(2, 1, 3, 140));
            Key(tree, tree->FindNode(NodeEffect, 1), Qt::Key_Delete);
            QVERIFY(!tree->FindNode(NodeEffect, 1));
            // Deleting effect 1 leaves one value in the step table.
            QCOMPARE(window.GetModel()->GetEffectValueCount(), 1);
            Key(tree, tree->FindNode(NodeScenesFolder), Qt::Key_N, Qt::ControlModifier);
            QVERIFY(tree->FindNode(NodeScene, 1));
            // The tree's edits must mark the configuration changed, as the model's own calls
            // would.
            QVERIFY(window.GetModel()->IsConfigChanged());
        }
        {
            // The same edits as model calls, in the order the tree made them.
            CUIParameterDialog window(viaModel.Get(), nullptr);
            QVERIFY(window.Create());
            CEtsDbManagement& m = *window.GetModel();
            m.CreateGroup(1);
            m.CreateGroup(2);
            m.SetGroupName(1, "Hall");
            QVERIFY(m.AddGroupMember(1, 1));
            m.CopyGroup(1);
            // Group 3 is created first, matching the tree's paste into the next free number.
            m.CreateGroup(3);
            QVERIFY(m.PasteGroup(3));
            m.DeleteGroup(1);
            m.CreateEffect(1);
            m.CreateEffect(2);
            QVERIFY(m.AddGroupToEffectStep(1, 1, 2, 100));
            QVERIFY(m.AddGroupToEffectStep(2, 1, 3, 140));
            m.DeleteEffect(1, true);
            m.CreateScene(1);
        }
        // Every device value and the texts of objects 1, 14 and 27 must match between the two
        // devices.
        QCOMPARE(fixture::Values(*viaTree), fixture::Values(*viaModel));
        for (int object : {1, 14, 27})
            QCOMPARE(fixture::ObjectText(*viaTree, object), fixture::ObjectText(*viaModel, object));
    }

    void pasteIntoAFolderMarksTheConfigurationChanged()
    {
        // Group 1 is present from the start, so the copy has a source.
        auto device = fixture::MakeGateway();
        (*device)[1123].value = Variant::I4(1);
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CPluginTreeCtrlView* tree = window.GetTree();
        Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_C, Qt::ControlModifier);
        // Copying alone does not count as a change.
        QVERIFY(!window.GetModel()->IsConfigChanged());
        Key(tree, tree->FindNode(NodeGroupsFolder), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(tree->FindNode(NodeGroup, 2));
        QVERIFY(window.GetModel()->IsConfigChanged());
        // OK after the paste writes a year above 2000 to 723, as a structural change does.
        QTest::mouseClick(window.GetDlgItem(1), Qt::LeftButton);
        QVERIFY(Value(*device, 723) > 2000); // a new project identity
    }

    void theMenuGraysWhatCannotBeDone()
    {
        // Groups 1 and 20 exist from the start; group 20 then gets two members.
        auto device = fixture::MakeGateway();
        (*device)[1123].value = Variant::I4(1);
        (*device)[GetGroupUniqueNr(123, 20)].value = Variant::I4(1);
        (*device)[65014].value = Variant::I4(2);
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        CPluginTreeCtrlView* tree = window.GetTree();
        CEtsDbManagement& m = *window.GetModel();
        // UpdateMembers refreshes the tree, so the members folders reflect the members just added.
        QVERIFY(m.AddGroupMember(20, 1) && m.AddGroupMember(20, 2));
        tree->UpdateMembers(0, 0);
        // Lists each non-separator action as its command code followed by + or -, so a whole menu
        // compares as one string.
        auto enabled = [&](QTreeWidgetItem* node) {
            QStringList on;
            std::unique_ptr<QMenu> menu = tree->ContextMenu(node);
            for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                if (!a->isSeparator())
                    on << QString::number(a->data().toInt()) + (a->isEnabled() ? "+" : "-");
            return on.join(' ');
        };
        using T = CPluginTreeCtrlView;
        auto code = [](int command, bool on) {
            return QString::number(command) + (on ? "+" : "-");
        };
        QCOMPARE(enabled(tree->FindNode(NodeMembersFolder, 20)),
                 code(T::CommandNew, false) + ' ' + code(T::CommandPaste, false));
        QCOMPARE(enabled(tree->FindNode(NodeMembersFolder, 1)),
                 code(T::CommandNew, true) + ' ' + code(T::CommandPaste, false));
        QCOMPARE(enabled(tree->FindNode(NodeGroup, 1)),
                 code(T::CommandCopy, true) + ' ' + code(T::CommandPaste, false) + ' ' +
                     code(T::CommandDelete, true) + ' ' + code(T::CommandRename, true));
        // The general node has no commands, so a missing menu or an empty one gives the empty
        // string.
        QCOMPARE(enabled(tree->FindNode(NodeGeneral)), QString());
        // With a group on the clipboard, Paste on the groups folder is enabled.
        m.CopyGroup(1);
        QCOMPARE(enabled(tree->FindNode(NodeGroupsFolder)),
                 code(T::CommandNew, true) + ' ' + code(T::CommandPaste, true));
    }

    void effectStepsFollowTheModel()
    {
        auto device = fixture::MakeGateway();
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CPluginTreeCtrlView* tree = window.GetTree();
        Key(tree, tree->FindNode(NodeEffectsFolder), Qt::Key_N, Qt::ControlModifier);
        QTreeWidgetItem* effect = tree->FindNode(NodeEffect, 1);
        QVERIFY(effect);
        QCOMPARE(effect->childCount(), 1); // Stop only
        // Ctrl+Shift+N on the effect fills it up to 16 children, and the model agrees.
        Key(tree, effect, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(effect->childCount(), 16);
        QCOMPARE(window.GetModel()->GetEffectStepCount(1), 16);
        // The last child is deleted and then added back with Ctrl+N, which leaves 16 children
        // again.
        QTreeWidgetItem* stop = effect->child(15);
        Key(tree, stop, Qt::Key_Delete);
        Key(tree, stop, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(effect->childCount(), 16);

        // Deleting step 2 removes the last normal step's node; the selection keeps its position.
        QTreeWidgetItem* second = effect->child(1);
        Key(tree, second, Qt::Key_Delete);
        QCOMPARE(window.GetModel()->GetEffectStepCount(1), 15);
        QCOMPARE(effect->childCount(), 15);
        QCOMPARE(tree->SelectedNode(), second);
        // The remaining nodes keep their numbers: index 13 is 14 and the last node, index 14, is
        // 16, so the node numbered 15 is the one gone.
        QCOMPARE(CPluginTreeCtrlView::NodeNumber(effect->child(13)), 14);
        QCOMPARE(CPluginTreeCtrlView::NodeNumber(effect->child(14)), 16);
    }

    // ---- group page ----------------------------------------------------------------------------

    void narrowingTheWindowMovesValuesAfterTheQuestion()
    {
        // The group page's parameters are added for group 1 before the host values below are set.
        auto device = fixture::MakeGateway();
        AddGroupPageParameters(*device, 1);
        (*device)[1123].value = Variant::I4(1);
        (*device)[1104].value = Variant::I4(50);  // raising value, shown (selection 0)
        (*device)[1112].value = Variant::I4(3);   // after download: value hidden
        (*device)[1105].value = Variant::I4(100); // hidden, still raised
        (*device)[1109].value = Variant::I4(1);   // end of lock, hidden while no additional function
        (*device)[1103].value = Variant::I4(173);
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        // Scene 1 holds group 1 at 160, effect 1 at 100, and effect 2 at 0.
        m.CreateScene(1);
        m.AddGroupToScene(1, 1, 160);
        QVERIFY(SUCCEEDED(m.SetParameterLong(GetSceneValueUniqueNr(1, 1), 160)));
        m.CreateEffect(1);
        QVERIFY(m.AddGroupToEffectStep(1, 1, 1, 100));
        m.CreateEffect(2);
        QVERIFY(m.AddGroupToEffectStep(2, 1, 1, 0)); // off is never raised
        auto* page = Show<CDlgParameterGroupCommon>(window, NodeGroup, 1);
        QVERIFY(page);
        auto* base = page->Item<QComboBox>(208);
        auto* max = page->Item<QComboBox>(210);
        // Base choices stop at the scene's 160, and max choices start at 129.
        for (int v : Offered(base))
            QVERIFY(v <= 160);
        for (int v : Offered(max))
            QVERIFY(v >= 129);

        // No to the question: the base combo returns to 1, and no value moves.
        m_prompt.answers = {PromptAnswer::No};
        Choose(base, 129);
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(m_prompt.boxes[0].text)
                    .startsWith(QStringLiteral("Smaller than min value (30 %)")));
        QCOMPARE(base->currentData().toInt(), 1);
        for (auto [n, v] : {std::pair{1102, 1}, {1104, 50}, {1105, 100}, {1109, 1}})
            QCOMPARE(Value(*device, n), v);
        QCOMPARE(int(m.GetEffectValue(1, 1, 1)), 100);

        // Yes: every value below the new base, hidden ones included, rises to 129, while the
        // scene's 160 and effect 2's zero stay.
        m_prompt.answers = {PromptAnswer::Yes};
        Choose(base, 129);
        for (auto [n, v] : {std::pair{1102, 129}, {1104, 129}, {1105, 129}, {1109, 129}})
            QCOMPARE(Value(*device, n), v);
        QCOMPARE(Value(*device, GetSceneValueUniqueNr(1, 1)), 160);
        QCOMPARE(int(m.GetEffectValue(1, 1, 1)), 129);
        QCOMPARE(int(m.GetEffectValue(2, 1, 1)), 0);
        QCOMPARE(page->Item<QComboBox>(212)->currentData().toInt(), 129);
        // The max window now starts above the new base.
        QCOMPARE(Offered(max).first(), 140);

        // Narrowing from above catches the scene value.
        m_prompt.answers = {PromptAnswer::Yes};
        // A max of 150 lies below the scene's 160, so after the question the scene value drops to
        // 150.
        Choose(max, 150);
        QCOMPARE(m_prompt.boxes.size(), std::size_t{3});
        QVERIFY(QString::fromStdString(m_prompt.boxes[2].text)
                    .startsWith(QStringLiteral("Larger than max value (50 %)")));
        QCOMPARE(Value(*device, 1103), 150);
        QCOMPARE(Value(*device, GetSceneValueUniqueNr(1, 1)), 150);
        QCOMPARE(Value(*device, 1104), 129);

        // Widening asks nothing and changes nothing else.
        const auto before = fixture::Values(*device);
        Choose(base, 100);
        QCOMPARE(m_prompt.boxes.size(), std::size_t{3});
        auto after = fixture::Values(*device);
        // Only 1102 may differ from the snapshot.
        after[1102] = before.at(1102);
        QCOMPARE(after, before);
    }

    void hiddenValuesMoveWithoutAQuestion()
    {
        // The group page's parameters are added first, then the values below set which fields show
        // and what they hold.
        auto device = fixture::MakeGateway();
        AddGroupPageParameters(*device, 1);
        (*device)[1123].value = Variant::I4(1);
        (*device)[1111].value = Variant::I4(1); // raising value hidden
        (*device)[1104].value = Variant::I4(50);
        (*device)[1108].value = Variant::I4(1);
        (*device)[1105].value = Variant::I4(100);    // after download, hidden for now
        device->AddText(939, "Kleiner als %d (%s)"); // a translation that does not fit its format
        CUIParameterDialog window(device.Get(), nullptr);
        QVERIFY(window.Create());
        window.show();
        CEtsDbManagement& m = *window.GetModel();
        m.CreateScene(1);
        QVERIFY(
            SUCCEEDED(m.SetParameterLong(GetSceneValueUniqueNr(1, 1), 20))); // the group is not in scene 1
        auto* page = Show<CDlgParameterGroupCommon>(window, NodeGroup, 1);
        QVERIFY(page);
        // No value is visible, so all values below 100 move silently. This includes scene 1's 20,
        // although the group is not in that scene.
        Choose(page->Item<QComboBox>(208), 100);
        QVERIFY(m_prompt.boxes.empty());
        for (auto [n, v] :
             {std::pair{1102, 100}, {1104, 100}, {1108, 100}, {GetSceneValueUniqueNr(1, 1), 100}})
            QCOMPARE(Value(*device, n), v);

        // A visible value now: the question uses the English text in place of the unfit one.
        page->Item<QComboBox>(225)->setCurrentIndex(page->Item<QComboBox>(225)->findData(1));
        // setCurrentIndex alone does not emit activated, so the signal is sent by hand, as a user
        // pick would send it.
        emit page->Item<QComboBox>(225)->activated(page->Item<QComboBox>(225)->currentIndex());
        m_prompt.answers = {PromptAnswer::No};
        // No leaves the values as they are; the check is on the question's text.
        Choose(page->Item<QComboBox>(208), 129);
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(m_prompt.boxes[0].text)
                    .startsWith(QStringLiteral("Smaller than min value (30 %)")));
    }

    // A No to any question of a type change leaves type, assignment and flag as they were.
    void aRefusedTypeChangeKeepsTheAssignment()
    {
        auto device = fixture::MakeGateway();
        for (auto [n, v] : {std::pair{65024, 1}, {65026, 1}, {65047, 1}, {65048, 1}})
            (*device)[n].value = Variant::I4(v);
        // The flag is member-block parameter 274 of member 1, checked unchanged after each
        // refusal.
        const UniqueNr flag = GetMemberBlockUniqueNr(274, 1);
        (*device)[GetGroupUniqueNr(123, 33)].value = Variant::I4(1);
        (*device)[GetMemberBlockUniqueNr(597, 1)].value = Variant::I4(1);
        (*device)[flag].value = Variant::I4(1);
        (*device)[GetMemberUniqueNr(27700, 1)].value = Variant::I4(1); // assigned
        (*device)[GetMemberUniqueNr(26700, 1)].value = Variant::I4(1); // found as an emergency lamp
        // Ties the first object's standard parameter to the flag, under condition 1, and gives the
        // object one association.
        auto* object = static_cast<fake::CommObject*>(device->objects->items[0].Get());
        object->standard->parameter = device->byNumber.at(flag)->ui;
        object->standard->condition = Variant::I4(1);
        object->associations->count = 1;

        // Each pass refuses one question and accepts all others; either refusal must leave type,
        // assignment and flag as they were.
        for (const char* refused : {"GA associations", "EVG assignments"}) {
            AnswerByText prompt;
            prompt.rules = {{refused, PromptAnswer::No}, {"", PromptAnswer::Yes}};
            // A new window on the same device each pass, so both refusals start from the same
            // state.
            UiServices::SetPrompt(&prompt);
            CUIParameterDialog window(device.Get(), nullptr);
            QVERIFY(window.Create());
            window.show();
            auto* page = Show<CDlgParameterGroupCommon>(window, NodeGroup, 33);
            QVERIFY(page);
            auto* type = page->Item<QComboBox>(574);
            QVERIFY(type && type->isVisibleTo(page));
            Choose(type, 6);
            // Put back right after the choice, so the local prompt is no longer registered when it
            // goes out of scope.
            UiServices::SetPrompt(&m_prompt);
            QVERIFY(!prompt.asked.empty());
            QCOMPARE(type->currentData().toInt(), 1);
            QVERIFY(window.GetModel()->IsMemberAssigned(1));
            QCOMPARE(int(window.GetModel()->GetMemberType(1)), 1);
            QCOMPARE(Value(*device, flag), 1);
            QCOMPARE(Value(*device, GetMemberUniqueNr(27700, 1)), 1);
        }
    }

    void aSingleTakesAFreeNumberAtOnceAndAUsedOneAfterTheQuestion()
    {
        // Singles 1 and 2 exist as group nodes 33 and 34, and member 1 is named Desk.
        auto device = fixture::MakeGateway();
        for (int single : {1, 2})
            (*device)[GetGroupUniqueNr(123, 32 + single)].value = Variant::I4(1);
        (*device)[GetMemberUniqueNr(400, 1)].value = Variant::String("Desk");
        CUIParameterDialog window(device.Get(), nullptr);
        Open(window);
        CPluginTreeCtrlView* tree = window.GetTree();
        // Shows the single's page, types the number into box 572, and leaves the box, which
        // applies it.
        auto enter = [&](int single, const char* number) {
            auto* page = Show<CDlgParameterGroupCommon>(window, NodeGroup, 32 + single);
            QVERIFY(page);
            Type(window, *page, 572, number);
        };
        // Number 2 is in use, so a question comes; with no scripted answer the number stays 1.
        enter(1, "2");
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QCOMPARE(m_prompt.boxes[0].text, std::string("Exchange device 1 and 2?"));
        QCOMPARE(window.GetModel()->GetMemberName(1), std::string("Desk"));
        QCOMPARE(dynamic_cast<CDlgParameterGroupCommon*>(window.ActivePage())->GetDlgItemText(572),
                 QStringLiteral("1"));

        // Number 5 is free, so the single moves at once. The tree then selects node 37 and the
        // page follows it.
        enter(1, "5");
        QCOMPARE(m_prompt.boxes.size(), std::size_t{1});
        QVERIFY(window.GetModel()->SingleExists(5) && !window.GetModel()->SingleExists(1));
        QCOMPARE(window.GetModel()->GetMemberName(5), std::string("Desk"));
        QCOMPARE(tree->SelectedNode(), tree->FindNode(NodeGroup, 37));
        auto* page = dynamic_cast<CDlgParameterGroupCommon*>(window.ActivePage());
        QVERIFY(page);
        QCOMPARE(page->GroupNr(), 37);
    }

    void renamingFromTheTreeRefreshesThePage()
    {
        auto device = fixture::MakeGateway();
        AddGroupPageParameters(*device, 1);
        (*device)[1123].value = Variant::I4(1);
        CUIParameterDialog window(device.Get(), nullptr);
        Open(window);
        CPluginTreeCtrlView* tree = window.GetTree();
        // Queued before F2, since the rename dialog runs modally inside the key press.
        AnswerRename("Living room");
        Key(tree, tree->FindNode(NodeGroup, 1), Qt::Key_F2);
        auto* page = dynamic_cast<CDlgParameterGroupCommon*>(window.ActivePage());
        QVERIFY(page);
        QCOMPARE(page->GetDlgItemText(202), QStringLiteral("Living room"));
        QCOMPARE(window.GetDlgItemText(201), QStringLiteral("[1] Living room"));

        // And the page's name box renames the node.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Type(window, *page, 202, "Hall");
        QCOMPARE(tree->FindNode(NodeGroup, 1)->text(0), QStringLiteral("[1] Hall"));
        QCOMPARE(window.GetModel()->GetGroupName(1), std::string("Hall"));
    }
};

QTEST_MAIN(PagesTests)
#include "PagesTests.moc"
