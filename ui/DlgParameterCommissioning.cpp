/*
 * Shows three lists over one set of commissioning entries. The found list holds the gear the
 * gateway reported; beside it, the tab shows either the member list of single members or the group
 * list of members in the group chosen in the combo. Selections in these lists feed the assignment
 * object (add, unassign, remove) and the gateway commands (search, switch, blink, emergency lamps,
 * reset); after each, the lists are rebuilt through InitListCtrl and the buttons recomputed from
 * the focused list's selection. m_bBuilding mutes selection handlers while code changes a list,
 * and m_bGatewayBusy keeps watchdog ticks from writing while another command runs. Leaving the
 * page, by closing or by destruction, stops the watchdog and any test, then downloads the
 * assignments once.
 */
#include "ui/DlgParameterCommissioning.h"

#include "device/CommissioningProcedures.h"
#include "device/EtsLifeDeviceConnection.h"
#include "model/EtsDbManagement.h"
#include "product/GatewayProtocol.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/DlgEditName.h"
#include "ui/DlgTestDaliEvgs.h"
#include "ui/PluginTreeCtrlView.h"
#include "ui/UiServices.h"
#include "ui/WaitCursor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>

namespace {

// The three lists in SortIndex order; ListId and every per-list loop walk them in this order.
constexpr int kListIds[] = {CDlgParameterCommissioning::IdFoundList, CDlgParameterCommissioning::IdMemberList,
                            CDlgParameterCommissioning::IdGroupList};

// Marks the page busy with the gateway while a command runs; the boxes of the procedures let timer
// ticks through, and the watchdog must not write its function in between.
class GatewayBusy
{
public:
    // Saves the flag's previous value while setting it. The destructor restores that value rather
    // than clearing the flag, so an inner guard leaves it true until the outermost guard ends.
    explicit GatewayBusy(bool& busy) : m_busy(busy), m_was(std::exchange(busy, true)) {}
    ~GatewayBusy() { m_busy = m_was; }
    GatewayBusy(const GatewayBusy&) = delete;
    GatewayBusy& operator=(const GatewayBusy&) = delete;

private:
    bool& m_busy;
    bool m_was;
};

// Index into m_sort. Any id other than the found or member list, the group list included, maps to
// 2.
int SortIndex(int idc)
{
    return idc == CDlgParameterCommissioning::IdFoundList    ? 0
           : idc == CDlgParameterCommissioning::IdMemberList ? 1
                                                             : 2;
}

// The member number that InitListCtrl stores in column 0's user data. It is 0 for a null item and
// for the group list's placeholder row, and callers use that 0 to skip both.
int MemberOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// A column compared as a number: text that does not start with a digit counts as 65.
int NumberOf(const QString& text)
{
    // Reads only the leading digits: "12 *" gives 12, while "-" or an empty text gives 65. In
    // ascending order, rows without a number therefore follow numbers up to 64.
    int value = 0, digits = 0;
    for (QChar c : text) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
        ++digits;
    }
    return digits == 0 ? 65 : value;
}

} // namespace

// m_assignments is given m_entries, so m_entries has to be declared, and therefore constructed,
// before it.
CDlgParameterCommissioning::CDlgParameterCommissioning(IMainWindow& main,
                                                       CEtsLifeDeviceConnection* connection)
    : CParameterDialog(225, main), m_pConnection(connection), m_entries(Model()),
      m_assignments(m_entries, Model())
{
    // The timer only runs after StartWatchdogRetriggering; each tick calls OnTimer.
    m_watchdog.setInterval(CCommissioningProcedures::kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &CDlgParameterCommissioning::OnTimer);
}

CDlgParameterCommissioning::~CDlgParameterCommissioning()
{
    // Normally done when the page closes; a page destroyed without closing still stops its gear.
    LeavePage();
}

// Null when the page's template has no such control, so every caller checks.
QTreeWidget* CDlgParameterCommissioning::List(int idc) const
{
    return Item<QTreeWidget>(idc);
}

// Maps a widget back to its list id. Null, and any widget that is not one of the three lists, give
// 0; resizeEvent uses this to tell lists from the other controls.
int CDlgParameterCommissioning::ListId(const QTreeWidget* list) const
{
    for (int idc : kListIds)
        if (list && List(idc) == list)
            return idc;
    return 0;
}

// Falls back to the English default both when the lookup fails and when it returns an empty text.
QString CDlgParameterCommissioning::Text(UniqueNr number, const char* englishDefault) const
{
    QString text;
    if (!GetTextByNumber(number, text, englishDefault) || text.isEmpty())
        text = QString::fromUtf8(englishDefault);
    return text;
}

// Unlike Text, this adds no fallback of its own and returns whatever GetDescriptionByNumber leaves
// in text.
QString CDlgParameterCommissioning::Caption(UniqueNr number, const char* englishDefault) const
{
    QString text;
    GetDescriptionByNumber(number, text, englishDefault);
    return text;
}

QString CDlgParameterCommissioning::MemberLabel() const
{
    return QString::fromStdString(Model().GetLabel(LabelMember));
}

// Appends " *" to members that are in several groups. SetBlinkInfoToSelectedEvgs builds the same
// mark again when blinking ends.
QString CDlgParameterCommissioning::NameWithMark(int memberNr) const
{
    const EvgEntry& e = m_entries[memberNr];
    QString name = QString::fromStdString(e.name);
    if (e.InSeveralGroups())
        name += QStringLiteral(" *");
    return name;
}

// Decides whether the member and group lists get a Type column. That column shifts the index of
// the status and group columns after it (see SortRows).
bool CDlgParameterCommissioning::DeviceTypesShown() const
{
    return Model().GetDaliDeviceTypeSetting() != 0 || Model().IsDaliEmergencyTypeInUse();
}

// ---- opening ---------------------------------------------------------------------------------------

bool CDlgParameterCommissioning::OnInitDialog()
{
    TRACE_ENTRY();
    CParameterDialog::OnInitDialog();
    // Entries must be loaded before the group and assignment check and the first list build below
    // read them.
    m_entries.Load();

    // Each control gets the caption of its text number, or the English text when none is found;
    // several on and off buttons share one number.
    for (auto [idc, number, text] : {std::tuple{656, 897, "Projected"},
                                     {274, 828, "Search devices"},
                                     {273, 879, "Available devices"},
                                     {659, 983, "Selected devices"},
                                     {660, 984, "All devices"},
                                     {282, 861, "Blinking"},
                                     {661, 808, "on"},
                                     {663, 808, "on"},
                                     {740, 808, "on"},
                                     {662, 802, "off"},
                                     {664, 802, "off"},
                                     {741, 802, "off"},
                                     {280, 826, "start"},
                                     {281, 827, "stop"},
                                     {283, 811, "Test devices..."},
                                     {284, 810, "Rename..."},
                                     {665, 833, "Reset"},
                                     {285, 821, "Delete assignments"},
                                     {512, 746, "Hide assigned devices"},
                                     {678, 747, "Compatibility mode"}})
        SetDlgItemText(idc, Caption(number, text));
    SetDlgItemText(554, QString::fromStdString(Model().GetLabel(LabelEmergencyLamps)));

    // Extended selection lets several gear be dragged or switched together. Filters on both the
    // list and its viewport route focus, the Delete and F2 keys, and mouse drags into eventFilter.
    for (int idc : kListIds) {
        QTreeWidget* list = List(idc);
        if (!list)
            continue;
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setAllColumnsShowFocus(true);
        list->setUniformRowHeights(true);
        list->header()->setSectionsClickable(true);
        list->header()->setStretchLastSection(false);
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        // Selection changes made by code run under m_bBuilding and are ignored here; during a test
        // the buttons keep the state the test set.
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] {
            if (!m_bBuilding && !IsTestModeActive())
                EnableDisableButtonsDependingOnListCtrls();
        });
        // A header click re-sorts only this list; the list id is captured because the handler is
        // per list.
        connect(list->header(), &QHeaderView::sectionClicked, this,
                [this, idc](int column) { OnColumnClick(idc, column); });
    }

    // The page opens on the groups tab only when some group exists and no entry has any group bit
    // set. For example, with groups 2 and 5 existing and every entry's groups at 0, it opens in
    // groups mode.
    bool anyGroup = false, anyAssignment = false;
    for (int g = 1; g <= kGroupCount; ++g)
        anyGroup = anyGroup || Model().GroupExists(g);
    for (int m = 1; m <= CCommissioningEntries::kCount; ++m)
        anyAssignment = anyAssignment || m_entries[m].groups != 0;
    m_bGroupsMode = anyGroup && !anyAssignment;

    // The tabs are added and the current index set under m_bBuilding, and currentChanged is
    // connected only afterwards, so this initial setup never runs the tab change handler.
    if (auto* tabs = Item<QTabBar>(IdTab)) {
        m_bBuilding = true;
        tabs->addTab(QString::fromStdString(Model().GetLabel(LabelDevices)));
        tabs->addTab(QString::fromStdString(Model().GetLabel(LabelGroups)));
        tabs->setCurrentIndex(m_bGroupsMode ? 1 : 0);
        m_bBuilding = false;
        connect(tabs, &QTabBar::currentChanged, this, [this](int tab) {
            if (!m_bBuilding)
                OnTcnSelchangeTabCtrlGroups(tab);
        });
    }
    ShowSinglesOrGroups();
    if (auto* box = Item<QCheckBox>(IdCompatibility))
        box->setChecked(Model().GetParameterLong(param::kCompatibilityMode, 0) != 0);
    InitComboboxUsedGroups();
    InitCheckBoxHideAssignedEvgs();
    InitListCtrls(true);

    // Searching, the found list and the two options all need the gateway, so they follow the
    // connection state. Focus starts on the found list when connected and on the current mode's
    // member list otherwise.
    for (int idc : {static_cast<int>(IdFoundList), static_cast<int>(IdSearch),
                    static_cast<int>(IdHideAssigned), static_cast<int>(IdCompatibility)})
        EnableControl(idc, Connected());
    m_nFocusList = Connected() ? IdFoundList : MemberListId();
    EnableDisableButtonsDependingOnListCtrls();

    // The lists stretch with the page's height; what lies below them moves with its bottom edge.
    m_initialSize = size();
    // Reference points for resizeEvent: the page's size at opening, the found list's bottom edge,
    // and each template control's geometry at that moment.
    if (QTreeWidget* found = List(IdFoundList))
        m_nListsBottom = found->geometry().bottom();
    for (const ControlTemplate& c : Template()->controls)
        if (QWidget* w = GetDlgItem(c.id))
            m_layout.emplace_back(w, w->geometry());
    return true;
}

void CDlgParameterCommissioning::resizeEvent(QResizeEvent* event)
{
    CParameterDialog::resizeEvent(event);
    // The layout stays empty until OnInitDialog records it, so a resize before then leaves the
    // controls alone.
    if (m_layout.empty())
        return;
    // dy is the height change since opening. Each list keeps its position and width and grows by
    // dy, but never below 40 pixels. Controls whose top lies below the found list's bottom move
    // down by dy, and the rest stay put. For example, a page 100 pixels taller moves the buttons
    // under the lists down 100.
    const int dy = height() - m_initialSize.height();
    for (const auto& [w, r] : m_layout) {
        if (ListId(qobject_cast<QTreeWidget*>(w)))
            w->setGeometry(r.x(), r.y(), r.width(), std::max(40, r.height() + dy));
        else if (r.top() > m_nListsBottom)
            w->setGeometry(r.translated(0, dy));
    }
}

// The found list is always shown; the mode chooses between the single member list and the group
// combo with its list.
void CDlgParameterCommissioning::ShowSinglesOrGroups()
{
    ShowControl(IdMemberList, !m_bGroupsMode);
    ShowControl(IdGroupCombo, m_bGroupsMode);
    ShowControl(IdGroupList, m_bGroupsMode);
}

void CDlgParameterCommissioning::InitComboboxUsedGroups()
{
    auto* combo = Item<QComboBox>(IdGroupCombo);
    if (!combo)
        return;
    combo->clear();
    // Only existing groups become items, with the group number as item data, so an item's index
    // and its group number differ. Groups 3 and 7, for example, become indexes 0 and 1 with data 3
    // and 7.
    for (int g = 1; g <= kGroupCount; ++g)
        if (Model().GroupExists(g))
            combo->addItem(QString::fromStdString(Model().GetGroupDisplayName(g)), g);
    // The first existing group is selected. With no group, m_nSelectedGroup is 0, which BuildRows
    // treats as an empty group list, and both controls are disabled.
    m_nSelectedGroup = combo->count() > 0 ? combo->itemData(0).toInt() : 0;
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
    EnableControl(IdGroupCombo, combo->count() > 0);
    EnableControl(IdGroupList, combo->count() > 0);
}

void CDlgParameterCommissioning::InitCheckBoxHideAssignedEvgs()
{
    // The stored value defaults to 1 when the model has none. Forcing it to 0 is written back to
    // the model, not only shown in the box.
    std::int32_t hide = Model().GetParameterLong(param::kHideAssignedEvgs, 1);
    // Gear in several groups are marked in the found list only while assigned gear are shown.
    if (CheckIfEvgsAssignedToMultiGroups() && hide != 0) {
        hide = 0;
        WrittenThrough(Model().SetParameterLong(param::kHideAssignedEvgs, 0));
    }
    if (auto* box = Item<QCheckBox>(IdHideAssigned))
        box->setChecked(hide != 0);
}

// ---- lists -----------------------------------------------------------------------------------------

std::vector<CDlgParameterCommissioning::Row> CDlgParameterCommissioning::BuildRows(int idc) const
{
    // Each row pairs a member number with column texts in the order InitListCtrl gives the
    // headers. The found list has No., Addr., Name and Type, plus Status unless assigned gear are
    // hidden. The member and group lists have Addr., Name, an optional Type and Status, and the
    // member list adds Group.
    std::vector<Row> rows;
    const bool types = DeviceTypesShown();
    const auto* hideBox = Item<QCheckBox>(IdHideAssigned);
    const bool hide = hideBox && hideBox->isChecked();
    const QString assigned = Text(987, "assigned"), notAssigned = Text(988, "not assigned");
    const auto status = [&](const EvgEntry& e) {
        // "not found" takes precedence over the assignment state; only the other two texts are
        // localized.
        return e.notFound ? QStringLiteral("not found") : e.AssignedAndConfirmed() ? assigned : notAssigned;
    };
    // The group list starts with a placeholder row for member 0. SortRows keeps it first,
    // InitListCtrl greys it out, and selection reads skip it.
    if (idc == IdGroupList)
        rows.push_back({0, {QString(), Text(990, "")}});
    for (int n = 1; n <= CCommissioningEntries::kCount; ++n) {
        const EvgEntry& e = m_entries[n];
        Row row{n, {}};
        if (idc == IdFoundList) {
            // The found list skips entries with a random address of 0, and skips assigned entries
            // while hiding is on. Unassigned gear show "-" as address and the generic member label
            // as name.
            if (e.randomAddress == 0 || (hide && e.assigned))
                continue;
            row.texts << (e.displayNr ? QString::number(e.displayNr) : QString())
                      << (e.assigned ? QString::number(n) : QStringLiteral("-"))
                      << (e.assigned ? NameWithMark(n) : MemberLabel())
                      << QString::fromStdString(Model().GetMemberTypeText(e.foundType, true));
            if (!hide)
                row.texts << status(e);
        } else {
            // Member lists show only projected entries. The group list also needs bit (group - 1)
            // of groups: group 3, for example, tests bit 2, mask 0x4.
            if (!e.IsProjected())
                continue;
            if (idc == IdGroupList && (m_nSelectedGroup == 0 || !((e.groups >> (m_nSelectedGroup - 1)) & 1u)))
                continue;
            row.texts << QString::number(n) << NameWithMark(n);
            if (types)
                row.texts << QString::fromStdString(Model().GetMemberTypeText(e.projectedType, true));
            row.texts << status(e);
            if (idc == IdMemberList)
                row.texts << (e.groups ? QString::number(std::countr_zero(e.groups) + 1)
                                       : QStringLiteral("-"));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void CDlgParameterCommissioning::SortRows(int idc, std::vector<Row>& rows) const
{
    // Column -1 means this list has not been sorted since opening, so rows keep the member order
    // they were built in.
    const SortState& sort = m_sort[static_cast<std::size_t>(SortIndex(idc))];
    if (sort.column < 0)
        return;
    const int column = sort.column;
    // Numeric columns are column 0 always, the found list's address column, and the member list's
    // group column. The group column's index is 4 with the Type column and 3 without it.
    const int groupColumn = DeviceTypesShown() ? 4 : 3;
    const bool numeric =
        column == 0 || (idc == IdFoundList && column == 1) || (idc == IdMemberList && column == groupColumn);
    const bool descending = sort.descending[static_cast<std::size_t>(column)];
    // The placeholder row stays first.
    auto first = rows.begin();
    if (first != rows.end() && first->member == 0)
        ++first;
    // stable_sort keeps member order among equal keys, such as several "-" addresses. The
    // descending case compares order > 0, so equal keys are not swapped there either.
    std::stable_sort(first, rows.end(), [&](const Row& a, const Row& b) {
        const QString x = a.texts.value(column), y = b.texts.value(column);
        const int order = numeric ? NumberOf(x) - NumberOf(y) : x.localeAwareCompare(y);
        return descending ? order > 0 : order < 0;
    });
}

void CDlgParameterCommissioning::InitListCtrl(int idc, bool columns)
{
    QTreeWidget* list = List(idc);
    if (!list)
        return;
    // Only the found list and the member list of the current mode are filled.
    if ((idc == IdMemberList && m_bGroupsMode) || (idc == IdGroupList && !m_bGroupsMode)) {
        // The hidden mode's list is emptied under m_bBuilding, so clearing it fires no handler and
        // later selection reads on it find nothing.
        m_bBuilding = true;
        list->clear();
        m_bBuilding = false;
        return;
    }
    // The selection is read by member number before the rebuild and applied again to the new
    // items, because clear() destroys the old ones.
    const std::vector<int> selected = GetSelectedEvgNrs(idc);
    m_bBuilding = true;
    list->setUpdatesEnabled(false);
    // With columns false, as after a header click, only the rows are rebuilt and the headers and
    // widths stay as they are.
    if (columns) {
        const bool types = DeviceTypesShown();
        const auto* hideBox = Item<QCheckBox>(IdHideAssigned);
        const bool hide = hideBox && hideBox->isChecked();
        std::vector<std::pair<QString, int>> headers;
        if (idc == IdFoundList) {
            headers = {{Text(898, "No."), 32},
                       {Text(995, "Addr."), 40},
                       {Text(899, "Name"), 64},
                       {Text(980, "Type"), hide ? 128 : 64}};
            if (!hide)
                headers.emplace_back(Text(981, "Status"), 104);
        } else {
            headers = {{Text(995, "Addr."), 40}, {Text(899, "Name"), types ? 96 : 160}};
            if (types)
                headers.emplace_back(Text(980, "Type"), 64);
            headers.emplace_back(Text(981, "Status"), idc == IdMemberList ? 64 : 104);
            if (idc == IdMemberList)
                headers.emplace_back(Text(982, "Group"), 40);
        }
        QStringList labels;
        for (const auto& h : headers)
            labels << h.first;
        list->clear();
        list->setColumnCount(static_cast<int>(headers.size()));
        list->setHeaderLabels(labels);
        for (int i = 0; i < static_cast<int>(headers.size()); ++i)
            list->setColumnWidth(i, headers[static_cast<std::size_t>(i)].second);
    }
    std::vector<Row> rows = BuildRows(idc);
    SortRows(idc, rows);
    list->clear();
    for (const Row& row : rows) {
        // Each item is created with the list as its parent, so the list owns it and the next
        // clear() deletes it.
        auto* item = new QTreeWidgetItem(list, row.texts);
        item->setData(0, Qt::UserRole, row.member);
        if (row.member == 0)
            for (int c = 0; c < list->columnCount(); ++c)
                item->setBackground(c, QColor(0xC0, 0xC0, 0xC0));
        if (std::find(selected.begin(), selected.end(), row.member) != selected.end() && row.member != 0)
            item->setSelected(true);
    }
    // A column narrower than its texts grows to them, so that names, types and states read whole.
    for (int c = 0; c < list->columnCount(); ++c) {
        const int width = list->columnWidth(c);
        list->resizeColumnToContents(c);
        // resizeColumnToContents may also shrink a column, so the width from before it is put back
        // in that case. The header widths above thus act as minimums.
        if (list->columnWidth(c) < width)
            list->setColumnWidth(c, width);
    }
    // Updates come back on and m_bBuilding is cleared only after all rows exist, so the selection
    // signals from the setSelected calls above were ignored.
    list->setUpdatesEnabled(true);
    m_bBuilding = false;
}

void CDlgParameterCommissioning::InitListCtrls(bool columns)
{
    for (int idc : kListIds)
        InitListCtrl(idc, columns);
}

void CDlgParameterCommissioning::OnColumnClick(int idc, int column)
{
    // Clicks on a negative column or on any column past 7 are ignored.
    if (column < 0 || column >= 8)
        return;
    SortState& sort = m_sort[static_cast<std::size_t>(SortIndex(idc))];
    auto& descending = sort.descending[static_cast<std::size_t>(column)];
    // The direction is remembered per column. For example, the first click ever on column 0 shows
    // it descending and the next one ascending, while the first click on any other column shows it
    // ascending.
    if (sort.column == column)
        descending = !descending;
    else
        descending = column == 0 && !sort.everSorted; // the rows come in ascending order already
    sort.column = column;
    sort.everSorted = true;
    InitListCtrl(idc, false);
}

std::vector<int> CDlgParameterCommissioning::GetSelectedEvgNrs(int idc) const
{
    // Members come out in list order with the placeholder skipped; a missing list gives an empty
    // vector.
    std::vector<int> members;
    if (QTreeWidget* list = List(idc))
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* item = list->topLevelItem(i); item->isSelected() && MemberOf(item) != 0)
                members.push_back(MemberOf(item));
    return members;
}

void CDlgParameterCommissioning::SetSelectedEvgNrs(int idc, const std::set<int>& members)
{
    QTreeWidget* list = List(idc);
    if (!list)
        return;
    // Replaces the selection with the rows of the given members and scrolls to the first of them
    // in list order. The buttons are recomputed once at the end rather than on every row; an empty
    // set only clears the selection.
    m_bBuilding = true;
    list->clearSelection();
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (members.count(MemberOf(item)) && MemberOf(item) != 0) {
            item->setSelected(true);
            if (!first)
                first = item;
        }
    }
    if (first)
        list->scrollToItem(first);
    m_bBuilding = false;
    if (!IsTestModeActive())
        EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::EnableDisableButtonsDependingOnListCtrls()
{
    const bool connected = Connected();
    const bool inFound = m_nFocusList == IdFoundList;
    const std::vector<int> selected = GetSelectedEvgNrs(m_nFocusList);
    // A selected entry counts only if numberPending is false and, outside the found list, it is
    // assigned. It counts for the lamps button when the low seven bits of its found type equal 1.
    bool anyGear = false, anyEmergency = false;
    for (int m : selected) {
        const EvgEntry& e = m_entries[m];
        if (e.numberPending || (!inFound && !e.assigned))
            continue;
        anyGear = true;
        anyEmergency = anyEmergency || (e.foundType & 0x7F) == 1;
    }
    // Rename needs exactly one selected row in a member list.
    EnableControl(IdRename, selected.size() == 1 && !inFound);
    for (int idc : {IdOn, IdOff, IdBlinkStart, IdTest})
        EnableControl(idc, connected && anyGear);
    EnableControl(IdLampsOn, connected && anyEmergency);
    // The stop buttons are enabled only by EnableDisableCtrlForTestmode once a test is running.
    EnableControl(IdBlinkStop, false);
    EnableControl(IdLampsOff, false);
    // With execute false, both assignment functions only check and change nothing.
    EnableControl(IdRemove, connected && RemoveEvgsFromGroup(false, false));
    EnableControl(IdAdd, connected && AddEvgsToGroup(false));
    for (int idc : {IdAllOn, IdAllOff, IdReset, IdDeleteAssignments})
        EnableControl(idc, connected);
}

void CDlgParameterCommissioning::OnNMSetfocusListCtrl(int idc)
{
    // Focusing another list selects its first row when nothing is selected there, so the buttons
    // reflect a real selection. In the group list that first row is the placeholder, which counts
    // as no gear. The current item is set with NoUpdate so that it leaves this selection as it is.
    if (IsTestModeActive() || idc == m_nFocusList)
        return;
    QTreeWidget* list = List(idc);
    if (list && list->selectedItems().isEmpty() && list->topLevelItemCount() > 0) {
        m_bBuilding = true;
        list->topLevelItem(0)->setSelected(true);
        list->setCurrentItem(list->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
        m_bBuilding = false;
    }
    m_nFocusList = idc;
    EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::UpdateTree()
{
    // Refreshes the tree's member nodes after assignments change.
    if (CPluginTreeCtrlView* tree = Tree())
        tree->UpdateMembers(0, 0);
}

// ---- assignments -----------------------------------------------------------------------------------

bool CDlgParameterCommissioning::AddEvgsToGroup(bool execute)
{
    // With execute false, this only reports whether the add could succeed; the Add button and the
    // drag cursor use that. Singles mode passes group 0.
    const int memberIdc = MemberListId();
    const std::vector<int> members = GetSelectedEvgNrs(memberIdc);
    const std::vector<int> found = GetSelectedEvgNrs(IdFoundList);
    const int group = m_bGroupsMode ? m_nSelectedGroup : 0;
    if (!execute)
        return m_assignments.CanAdd(found, members, group);
    const AssignmentChange change = m_assignments.Add(found, members, group);
    // A change that tests false added nothing, so the lists are left as they are.
    if (!change)
        return false;
    if (change.severalGroups)
        UiServices::Prompt().Ask(Text(705, "Commissioning").toStdString(),
                                 (Text(913, "Devices assigned to different groups") + "\n" +
                                  Text(914, "Status feedback inconclusive"))
                                     .toStdString(),
                                 PromptButtons::Ok, PromptIcon::Exclamation);
    UpdateTree();
    InitListCtrls();
    if (!members.empty()) {
        // One gear onto one member: the member list keeps the focus, the found list shows the gear.
        SetSelectedEvgNrs(IdFoundList, {});
        if (QTreeWidget* list = List(IdFoundList))
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (MemberOf(list->topLevelItem(i)) == members[0])
                    list->scrollToItem(list->topLevelItem(i));
        m_nFocusList = memberIdc;
    } else {
        // With no member selected, the gear went into the selected group: the found list shows the
        // moved gear selected, and the group list takes the focus.
        SetSelectedEvgNrs(IdGroupList, {});
        SetSelectedEvgNrs(IdFoundList, change.moved);
        m_nFocusList = IdGroupList;
    }
    FocusControl(m_nFocusList);
    EnableDisableButtonsDependingOnListCtrls();
    return true;
}

bool CDlgParameterCommissioning::RemoveEvgsFromGroup(bool execute, bool deleteKey)
{
    // deleteKey false unassigns gear from the selected members, as the Remove button and a drag
    // back to the found list do. deleteKey true removes the selected members from the current
    // group, or in singles mode removes the members themselves, and then refreshes the tree.
    const std::vector<int> selected = GetSelectedEvgNrs(MemberListId());
    AssignmentChange change;
    if (!deleteKey) {
        if (!execute)
            return m_assignments.CanUnassign(selected);
        change = m_assignments.Unassign(selected);
        if (!change)
            return false;
    } else {
        // Delete needs a selection and, in groups mode, a selected group; a check without execute
        // needs nothing more than that.
        if (selected.empty() || (m_bGroupsMode && m_nSelectedGroup == 0))
            return false;
        if (!execute)
            return true;
        change = m_bGroupsMode ? m_assignments.RemoveFromGroup(m_nSelectedGroup, selected)
                               : m_assignments.RemoveMembers(selected);
        if (!change)
            return false;
        UpdateTree();
    }
    InitListCtrls();
    SetSelectedEvgNrs(MemberListId(), {});
    // The gear that the changed members held end up selected in the found list, which takes the
    // focus.
    SetSelectedEvgNrs(IdFoundList, change.holders);
    m_nFocusList = IdFoundList;
    FocusControl(IdFoundList);
    EnableDisableButtonsDependingOnListCtrls();
    return true;
}

void CDlgParameterCommissioning::OnCommandDelete()
{
    TRACE_ENTRY();
    if (IsTestModeActive())
        return;
    // In the found list Delete means adding the selected gear, and only while connected. In a
    // member list it removes, with no connection check.
    if (m_nFocusList == IdFoundList) {
        if (Connected())
            AddEvgsToGroup(true);
    } else {
        RemoveEvgsFromGroup(true, true);
    }
}

bool CDlgParameterCommissioning::DragDrop(QTreeWidget* source, const QPoint& globalPos, bool execute)
{
    // Called with execute false on every mouse move to choose the cursor, and with true on
    // release. The target is always the list opposite the source. After false, m_strDropRefusal is
    // either empty, when there is no valid target under the mouse and so no tip, or holds the
    // reason.
    m_strDropRefusal.clear();
    const int from = ListId(source);
    const int to = from == IdFoundList ? MemberListId() : IdFoundList;
    QTreeWidget* target = List(to);
    if (!from || !target || !target->isVisible() || !target->isEnabled())
        return false;
    // The drop point has to lie inside the target's viewport; outside it nothing is said.
    const QPoint at = target->viewport()->mapFromGlobal(globalPos);
    if (!target->viewport()->rect().contains(at))
        return false;
    TRACE_MSG(TRACE_INFO, "Dest = $%lX, Parent = $%lX, Exec = %d", static_cast<unsigned long>(to),
              static_cast<unsigned long>(from), execute ? 1 : 0);
    if (!Connected()) {
        m_strDropRefusal = QStringLiteral("No connection to the gateway");
        return false;
    }
    if (from != IdFoundList) {
        if (RemoveEvgsFromGroup(execute, false))
            return true;
        m_strDropRefusal = QStringLiteral("No device is assigned to the selected members");
        return false;
    }
    // The row under the mouse becomes the only selected one of the member list.
    m_bBuilding = true;
    // This runs on every move check too, not only on the drop, so the member list's selection
    // follows the mouse during the drag.
    target->clearSelection();
    if (QTreeWidgetItem* item = target->itemAt(at))
        item->setSelected(true);
    m_bBuilding = false;
    if (AddEvgsToGroup(execute))
        return true;
    m_strDropRefusal = AddRefusalText();
    return false;
}

QString CDlgParameterCommissioning::AddRefusalText() const
{
    const std::vector<int> found = GetSelectedEvgNrs(IdFoundList);
    const std::vector<int> members = GetSelectedEvgNrs(MemberListId());
    // Asks for the reason with the same inputs AddEvgsToGroup uses. The TypeMismatch text reads
    // front() of both selections, so that case relies on both being non-empty.
    switch (m_assignments.WhyNotAdd(found, members, m_bGroupsMode ? m_nSelectedGroup : 0)) {
    case AddRefusal::None:
        return {};
    case AddRefusal::NoGear:
        return QStringLiteral("No available device is selected");
    case AddRefusal::SeveralOntoOne:
        return QStringLiteral("A member takes one device");
    case AddRefusal::GearAssigned:
        return QStringLiteral("The device is assigned already");
    case AddRefusal::TypeMismatch:
        return QStringLiteral("The device type %1 does not fit the member's type %2")
            .arg(QString::fromStdString(Model().GetMemberTypeText(m_entries[found.front()].foundType, true)),
                 QString::fromStdString(
                     Model().GetMemberTypeText(m_entries[members.front()].projectedType, true)));
    case AddRefusal::MemberAssigned:
        return QStringLiteral("The member has its device already");
    case AddRefusal::NoMember:
        return QStringLiteral("Drop onto a member without a device");
    case AddRefusal::InGroupAlready:
        return QStringLiteral("The devices are in the group already");
    case AddRefusal::GroupFull:
        return QStringLiteral("The group takes no further device");
    }
    return {};
}

// A negative ms lets Qt choose the display time from the text's length. An empty reason hides any
// tip left by an earlier move.
void CDlgParameterCommissioning::ShowDropRefusal(const QPoint& globalPos, int ms)
{
    // Said beside the no-entry cursor, so that the hand need not leave the drag to learn why.
    if (m_strDropRefusal.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPos, m_strDropRefusal, this, {}, ms);
}

// Both each list and its viewport are watched: focus and keys arrive at the list, while mouse
// presses, moves and releases arrive at the viewport.
bool CDlgParameterCommissioning::eventFilter(QObject* watched, QEvent* event)
{
    for (int idc : kListIds) {
        QTreeWidget* list = List(idc);
        if (!list)
            continue;
        if (watched == list) {
            if (event->type() == QEvent::FocusIn) {
                OnNMSetfocusListCtrl(idc);
            } else if (event->type() == QEvent::KeyPress) {
                const auto* key = static_cast<QKeyEvent*>(event);
                // Delete and F2 act on the list that has the key focus, which first becomes
                // m_nFocusList; both events are consumed.
                if (key->key() == Qt::Key_Delete) {
                    m_nFocusList = idc;
                    OnCommandDelete();
                    return true;
                }
                if (key->key() == Qt::Key_F2) {
                    m_nFocusList = idc;
                    OnBnClickedBtnRenameEvg();
                    return true;
                }
            }
        } else if (watched == list->viewport()) {
            const auto type = event->type();
            if (type == QEvent::MouseButtonPress) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                QTreeWidgetItem* item = list->itemAt(mouse->position().toPoint());
                if (mouse->button() == Qt::LeftButton && MemberOf(item)) {
                    // Any left press on a real row, not the placeholder and not empty space, can
                    // start a drag; m_pDragSource stays set until the release.
                    m_pDragSource = list;
                    // A press on one of several selected rows keeps them all for the drag; the
                    // release selects that row alone if nothing was dropped.
                    if (item->isSelected() && mouse->modifiers() == Qt::NoModifier &&
                        list->selectedItems().size() > 1) {
                        m_pPressedItem = item;
                        list->setFocus(Qt::MouseFocusReason);
                        return true;
                    }
                }
            } else if (type == QEvent::MouseMove && m_pDragSource) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->buttons() & Qt::LeftButton) {
                    const QPoint at = mouse->globalPosition().toPoint();
                    m_pDragSource->viewport()->setCursor(
                        DragDrop(m_pDragSource, at, false) ? Qt::BusyCursor : Qt::ForbiddenCursor);
                    ShowDropRefusal(at, -1);
                    // The drag carries the rows selected at the press: the list must not extend
                    // its selection over the rows the mouse crosses.
                    return true;
                }
            } else if (type == QEvent::MouseButtonRelease && m_pDragSource) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // Both drag fields are cleared before DragDrop runs. pressed is used only when the
                // drop failed, and a failed add or removal returns before any list rebuild, so
                // that item still exists.
                QTreeWidget* source = std::exchange(m_pDragSource, nullptr);
                QTreeWidgetItem* pressed = std::exchange(m_pPressedItem, nullptr);
                source->viewport()->unsetCursor();
                const QPoint at = mouse->globalPosition().toPoint();
                const bool dropped = DragDrop(source, at, true);
                // A refused drop keeps saying why for a moment after the button is let go.
                ShowDropRefusal(at, kDropRefusalMs);
                // Only a release over the source list applies the single-row selection that the
                // press held back.
                if (!dropped && pressed && watched == source->viewport()) {
                    source->clearSelection();
                    pressed->setSelected(true);
                    source->setCurrentItem(pressed, 0, QItemSelectionModel::NoUpdate);
                }
                // The release belongs to the drag, not to the list it ends over.
                if (watched != source->viewport())
                    return true;
            }
        }
    }
    return CParameterDialog::eventFilter(watched, event);
}

void CDlgParameterCommissioning::OnBnClickedBtnRenameEvg()
{
    TRACE_ENTRY();
    // Found-list rows cannot be renamed. With no selection the current item is used, so F2 on a
    // focused but unselected row still works.
    if (m_nFocusList == IdFoundList || IsTestModeActive())
        return;
    QTreeWidget* list = List(m_nFocusList);
    std::vector<int> selected = GetSelectedEvgNrs(m_nFocusList);
    if (selected.empty() && list && MemberOf(list->currentItem()))
        selected.push_back(MemberOf(list->currentItem()));
    if (selected.size() != 1)
        return;
    const int m = selected[0];
    QString name = QString::fromStdString(m_entries[m].name);
    CDlgEditName dialog(Main().GetWindow(), name);
    if (dialog.Run() != QDialog::Accepted)
        return;
    // The new name goes to the entries, the model and the tree before the lists are rebuilt to
    // show it.
    m_entries[m].name = name.toStdString();
    Model().SetMemberName(m, m_entries[m].name);
    if (CPluginTreeCtrlView* tree = Tree())
        tree->UpdateMemberName(m, name);
    InitListCtrls();
    EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::OnTcnSelchangeTabCtrlGroups(int tab)
{
    TRACE_ENTRY();
    // The member selection carries across the tab change. For example, member 4 selected in
    // singles mode stays selected in the group list only if it is in the chosen group.
    const std::vector<int> before = GetSelectedEvgNrs(MemberListId());
    const bool foundFocused = m_nFocusList == IdFoundList;
    m_bGroupsMode = tab == 1;
    ShowSinglesOrGroups();
    InitListCtrl(IdMemberList, true);
    InitListCtrl(IdGroupList, true);
    SetSelectedEvgNrs(MemberListId(), std::set<int>(before.begin(), before.end()));
    if (!foundFocused)
        m_nFocusList = MemberListId();
    EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::OnCbnSelchangeComboboxGroupCommissioning()
{
    if (auto* combo = Item<QComboBox>(IdGroupCombo))
        m_nSelectedGroup = combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
    InitListCtrl(IdGroupList, false);
    EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::OnSelChange(int idc)
{
    if (idc == IdGroupCombo)
        OnCbnSelchangeComboboxGroupCommissioning();
    else
        CParameterDialog::OnSelChange(idc);
}

void CDlgParameterCommissioning::OnBnClickedCheckHideAssignedEvgs()
{
    const auto* box = Item<QCheckBox>(IdHideAssigned);
    // Turning hiding off calls NumberAssignedGear before the found list is rebuilt with columns,
    // because the Status column comes back.
    WrittenThrough(Model().SetParameterLong(param::kHideAssignedEvgs, box && box->isChecked() ? 1 : 0));
    if (box && !box->isChecked())
        m_entries.NumberAssignedGear();
    InitListCtrl(IdFoundList, true);
    EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::OnBnClickedCheckCompatibilityMode()
{
    const auto* box = Item<QCheckBox>(IdCompatibility);
    WrittenThrough(Model().SetParameterLong(param::kCompatibilityMode, box && box->isChecked() ? 1 : 0));
}

void CDlgParameterCommissioning::OnCommand(int id)
{
    switch (id) {
    case IdSearch:
        OnBnClickedBtnSearchDaliEvgs();
        break;
    case IdRename:
        OnBnClickedBtnRenameEvg();
        break;
    case IdAdd:
        OnBnClickedBtnAddEvgsToGroup();
        break;
    case IdRemove:
        OnBnClickedBtnRemoveEvgsFromGroup();
        break;
    case IdDeleteAssignments:
        OnBnClickedBtnDeleteAllEvgGroupAssignments();
        break;
    case IdReset:
        OnBnClickedBtnResetAllEvgs();
        break;
    case IdAllOn:
        OnBnClickedBtnAllEvgsOn();
        break;
    case IdAllOff:
        OnBnClickedBtnAllEvgsOff();
        break;
    case IdOn:
        OnBnClickedBtnEvgsOn();
        break;
    case IdOff:
        OnBnClickedBtnEvgsOff();
        break;
    case IdBlinkStart:
        OnBnClickedBtnBlinkEvgsStart();
        break;
    case IdBlinkStop:
        OnBnClickedBtnBlinkEvgsStop();
        break;
    case IdLampsOn:
        OnBnClickedBtnEmergencyLampsOn();
        break;
    case IdLampsOff:
        OnBnClickedBtnEmergencyLampsOff();
        break;
    case IdTest:
        OnBnClickedBtnTestSelectedEvgs();
        break;
    case IdHideAssigned:
        OnBnClickedCheckHideAssignedEvgs();
        break;
    case IdCompatibility:
        OnBnClickedCheckCompatibilityMode();
        break;
    default:
        break;
    }
}

// ---- search ----------------------------------------------------------------------------------------

void CDlgParameterCommissioning::OnBnClickedBtnSearchDaliEvgs()
{
    TRACE_ENTRY();
    if (!Connected() || IsTestModeActive())
        return;
    // The wait cursor and the busy guard last for the whole search, so watchdog ticks during its
    // progress boxes write nothing.
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    const auto* compatibility = Item<QCheckBox>(IdCompatibility);
    const auto* hide = Item<QCheckBox>(IdHideAssigned);
    CCommissioningProcedures procedures(m_entries, Model(), *m_pConnection);
    // The lists are rebuilt only after a successful search. The callback lets the user decide
    // whether assignments of gear the search did not find are removed.
    if (!procedures
             .Search(Caption(828, "Search devices").toStdString(),
                     compatibility && compatibility->isChecked(), hide && hide->isChecked(),
                     [this](const std::vector<int>& lost) { return ConfirmRemovingLostAssignments(lost); })
             .Succeeded())
        return;
    InitListCtrls();
    EnableDisableButtonsDependingOnListCtrls();
}

bool CDlgParameterCommissioning::ConfirmRemovingLostAssignments(const std::vector<int>& lost)
{
    QString names;
    // For example, members 3 and 9 give two lines, "[3] name" and "[9] name".
    for (int m : lost)
        names += QStringLiteral("\n[%1] %2").arg(m).arg(QString::fromStdString(m_entries[m].name));
    const QString text = QStringLiteral("Assigned devices the search did not find:%1\n\n"
                                        "Remove their assignments?\n(No keeps them, shown as not found.)")
                             .arg(names);
    return UiServices::Prompt().Ask(Text(705, "Commissioning").toStdString(), text.toStdString(),
                                    PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes;
}

// ---- gateway commands ------------------------------------------------------------------------------

std::array<std::uint8_t, 8> CDlgParameterCommissioning::GetSelectedEvgNrsForTest(bool emergencyOnly,
                                                                                 int* count) const
{
    // The focused list's selection becomes the gateway's test mask; the second argument tells the
    // entries whether it came from a member list.
    return m_entries.TestMask(GetSelectedEvgNrs(m_nFocusList), m_nFocusList != IdFoundList, emergencyOnly,
                              count);
}

void CDlgParameterCommissioning::SwitchAll(bool on)
{
    TRACE_MSG(TRACE_INFO, "On = %d", on ? 1 : 0);
    if (!Connected())
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    // On success, focus moves to the opposite button; on failure it stays where it was.
    if (m_pConnection->WritePropertyD1(protocol::FnSwitch, protocol::kAllGear, on ? 1 : 0))
        FocusControl(on ? IdAllOff : IdAllOn);
}

void CDlgParameterCommissioning::OnBnClickedBtnEvgsOn()
{
    TRACE_ENTRY();
    if (!Connected())
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    // Switching on starts the watchdog, which keeps writing while gear are on. Switching off stops
    // it first, even if the off command then fails.
    if (m_pConnection->TestSelectedEvgs(GetSelectedEvgNrsForTest(false), protocol::TestSwitch, 1)) {
        StartWatchdogRetriggering();
        FocusControl(IdOff);
    }
}

void CDlgParameterCommissioning::OnBnClickedBtnEvgsOff()
{
    TRACE_ENTRY();
    if (!Connected())
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    StopWatchdogRetriggering();
    if (m_pConnection->TestSelectedEvgs(GetSelectedEvgNrsForTest(false), protocol::TestSwitch, 0))
        FocusControl(IdOn);
}

void CDlgParameterCommissioning::StartTest(TestMode mode)
{
    TRACE_MSG(TRACE_INFO, "Mode = %d", static_cast<int>(mode));
    if (!Connected() || IsTestModeActive())
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    const bool blink = mode == TestMode::Blink;
    // Blinking takes all selected gear, while the emergency-lamp test takes only emergency gear.
    const auto mask = GetSelectedEvgNrsForTest(!blink);
    if (!m_pConnection->TestSelectedEvgs(mask, blink ? protocol::TestBlink : protocol::TestEmergencyLamps,
                                         blink ? 0 : 1))
        return;
    // The page enters test mode only after the gateway accepts the command. The mask is kept so
    // that StopTest addresses the same gear even if the selection changes.
    StartWatchdogRetriggering();
    SetBlinkInfoToSelectedEvgs(true);
    EnableDisableCtrlForTestmode(false, blink ? IdBlinkStop : IdLampsOff);
    m_eTest = mode;
    m_testMask = mask;
}

void CDlgParameterCommissioning::StopTest(TestMode mode)
{
    TRACE_MSG(TRACE_INFO, "Mode = %d", static_cast<int>(mode));
    // Stopping a test that is not the running one does nothing. The stop command is sent only
    // while connected, but the page leaves test mode either way.
    if (m_eTest != mode)
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    StopWatchdogRetriggering();
    // Each test ends with its own command (switching off ends blinking, not emergency lamps), sent
    // to the gear it was started for.
    const bool blink = mode == TestMode::Blink;
    if (Connected())
        ReportedToUser(m_pConnection->TestSelectedEvgs(
            m_testMask, blink ? protocol::TestSwitch : protocol::TestEmergencyLamps, 0));
    m_eTest = TestMode::None;
    EnableDisableCtrlForTestmode(true, blink ? IdBlinkStart : IdLampsOn);
    SetBlinkInfoToSelectedEvgs(false);
}

void CDlgParameterCommissioning::SetBlinkInfoToSelectedEvgs(bool on)
{
    QTreeWidget* list = List(m_nFocusList);
    if (!list)
        return;
    const bool inFound = m_nFocusList == IdFoundList;
    // Acts on the rows selected now in the focused list, which test mode keeps fixed by disabling
    // the lists. Found-list names sit in column 2 and member-list names in column 1. Turning the
    // suffix off rebuilds the name with its several-groups mark instead of trimming the text.
    const QString suffix = QStringLiteral(" --> %1").arg(Text(895, "blinking"));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        const int m = MemberOf(item);
        if (!item->isSelected() || m == 0 || (!inFound && !m_entries[m].assigned))
            continue;
        const EvgEntry& e = m_entries[m];
        const QString name = inFound && !e.assigned ? MemberLabel() : QString::fromStdString(e.name);
        item->setText(inFound ? 2 : 1, on ? name + suffix : name + (e.InSeveralGroups() ? " *" : ""));
    }
}

void CDlgParameterCommissioning::EnableDisableCtrlForTestmode(bool enable, int focusIdc)
{
    for (int idc : {static_cast<int>(IdTab), static_cast<int>(IdFoundList), static_cast<int>(IdSearch),
                    static_cast<int>(IdAllOn), static_cast<int>(IdAllOff), static_cast<int>(IdReset),
                    static_cast<int>(IdDeleteAssignments), static_cast<int>(IdHideAssigned),
                    static_cast<int>(IdCompatibility)})
        EnableControl(idc, enable);
    const auto* combo = Item<QComboBox>(IdGroupCombo);
    const bool groups = combo && combo->count() > 0;
    // The group controls come back only when the combo has groups, the same rule
    // InitComboboxUsedGroups applies.
    if (m_bGroupsMode) {
        EnableControl(IdGroupCombo, enable && groups);
        EnableControl(IdGroupList, enable && groups);
    } else {
        EnableControl(IdMemberList, enable);
    }
    if (enable) {
        EnableDisableButtonsDependingOnListCtrls();
    } else {
        for (int idc : {IdRename, IdAdd, IdRemove, IdTest, IdOn, IdOff, IdBlinkStart, IdBlinkStop, IdLampsOn,
                        IdLampsOff})
            EnableControl(idc, false);
    }
    // The given button is enabled and focused last, so the stop button stays usable while
    // everything else is off.
    EnableAndFocusControl(focusIdc);
}

void CDlgParameterCommissioning::StartWatchdogRetriggering()
{
    // QTimer::start restarts a running timer, so this check keeps repeated on commands from
    // putting off the next tick.
    if (!m_watchdog.isActive())
        m_watchdog.start();
}

void CDlgParameterCommissioning::StopWatchdogRetriggering()
{
    m_watchdog.stop();
}

void CDlgParameterCommissioning::OnTimer()
{
    // The gateway takes one function at a time: a tick during another command waits for the next.
    if (m_bGatewayBusy || !Connected())
        return;
    const GatewayBusy busy(m_bGatewayBusy);
    // A failed write stops the ticks; the next on command or test starts them again.
    if (!m_pConnection->WritePropertyD1(protocol::FnWatchdog, 1, 0))
        StopWatchdogRetriggering();
}

void CDlgParameterCommissioning::OnBnClickedBtnTestSelectedEvgs()
{
    TRACE_ENTRY();
    if (!Connected() || IsTestModeActive())
        return;
    const bool inFound = m_nFocusList == IdFoundList;
    CDlgTestDaliEvgs::EvgList evgs;
    // Uses the same rule as the button enabling: numbered gear only, and in member lists only
    // assigned gear. Unassigned found gear are listed under the generic member label.
    for (int m : GetSelectedEvgNrs(m_nFocusList)) {
        const EvgEntry& e = m_entries[m];
        if (e.numberPending || (!inFound && !e.assigned))
            continue;
        evgs.emplace_back(e.gatewayNr,
                          e.assigned ? QStringLiteral("[%1] %2").arg(m).arg(QString::fromStdString(e.name))
                                     : MemberLabel());
    }
    if (evgs.empty())
        return;
    // The busy guard spans the modal dialog, so the watchdog stays silent while the dialog talks
    // to the gateway.
    const GatewayBusy busy(m_bGatewayBusy);
    CDlgTestDaliEvgs dialog(Main(), *m_pConnection, std::move(evgs));
    if (dialog.Create())
        dialog.exec();
}

bool CDlgParameterCommissioning::ConfirmDeleteAssignments()
{
    // The reset below asks with this same confirmation.
    const QString text = Text(915, "Deleting group assignments") + "\n" + Text(916, "") + "\n\n" +
                         Caption(821, "Delete assignments") + "?";
    return UiServices::Prompt().Ask(Text(705, "Commissioning").toStdString(), text.toStdString(),
                                    PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes;
}

void CDlgParameterCommissioning::OnBnClickedBtnDeleteAllEvgGroupAssignments()
{
    TRACE_ENTRY();
    if (!Connected() || !ConfirmDeleteAssignments())
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    // The lists are rebuilt only when the procedure reports a change; the buttons are recomputed
    // either way.
    if (CCommissioningProcedures(m_entries, Model(), *m_pConnection).DeleteAssignments().changed)
        InitListCtrls();
    EnableDisableButtonsDependingOnListCtrls();
}

void CDlgParameterCommissioning::OnBnClickedBtnResetAllEvgs()
{
    TRACE_ENTRY();
    if (!Connected() || !ConfirmDeleteAssignments())
        return;
    WaitCursor wait;
    const GatewayBusy busy(m_bGatewayBusy);
    if (CCommissioningProcedures(m_entries, Model(), *m_pConnection).ResetGear().changed)
        InitListCtrls();
    EnableDisableButtonsDependingOnListCtrls();
}

// ---- leaving ---------------------------------------------------------------------------------------

void CDlgParameterCommissioning::WriteEvgGroupAssignmentsToGateway()
{
    const auto* box = Item<QCheckBox>(IdCompatibility);
    // Any result other than Failed counts as success for ReportedToUser.
    const auto download =
        CCommissioningProcedures(m_entries, Model(), *m_pConnection).DownloadChanges(box && box->isChecked());
    ReportedToUser(download != CCommissioningProcedures::Download::Failed);
}

void CDlgParameterCommissioning::LeavePage()
{
    // m_bLeft makes this run once: closing runs it, and the destructor's later call returns here.
    if (std::exchange(m_bLeft, true))
        return;
    TRACE_ENTRY();
    // The watchdog and any test stop before the download. Assignments are written only when
    // connected and when the main window is not cancelling.
    StopWatchdogRetriggering();
    if (IsTestModeActive())
        StopTest(m_eTest);
    if (Connected() && !Main().IsCancelling())
        WriteEvgGroupAssignmentsToGateway();
}

void CDlgParameterCommissioning::closeEvent(QCloseEvent* event)
{
    // Runs before the base close handling, while the page and its connection are still in use.
    LeavePage();
    CParameterDialog::closeEvent(event);
}
