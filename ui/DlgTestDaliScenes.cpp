/*
 * Shows the DALI scenes of the project and lets the user call a scene on the gateway, save the
 * lightness values chosen here into the project and the gateway, or read back the values the
 * gateway holds. OnInitDialog fills the scene list, one tab per kRows channels and the m_channels
 * array, indexed by channel number minus one. ShowSelectedScene then loads the selected scene's
 * values into that array, and ShowSelectedGroups draws the rows of the current tab from it. The
 * value combos, save and read all work on the same array, and ChannelOfRow maps a row of the
 * current tab to its channel.
 */
#include "ui/DlgTestDaliScenes.h"

#include "product/GatewayProtocol.h"
#include "trace/DebugTrace.h"
#include "ui/WaitCursor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <set>

using namespace protocol;

namespace {

// Control ids that OnCommand and OnSelChange dispatch on.
enum : int
{
    IdScenes = 478,
    IdSceneLabel = 482,
    IdNumberLabel = 681,
    IdNumber = 680,
    IdCallScene = 479,
    IdSaveScene = 480,
    IdReadSceneValues = 481,
};

} // namespace

CDlgTestDaliScenes::CDlgTestDaliScenes(IMainWindow& main, CEtsLifeDeviceConnection& connection)
    : CDlgTestDali(240, main, connection, 806)
{}

bool CDlgTestDaliScenes::OnInitDialog()
{
    TRACE_ENTRY();
    // Nothing of this dialog is set up when the base dialog fails.
    if (!CDlgTestDali::OnInitDialog())
        return false;
    CEtsDbManagement& m = Model();
    SetDlgItemText(IdSceneLabel, Label(LabelScene));
    SetLabelText(IdCallScene, 829);
    SetLabelText(IdSaveScene, 830);
    SetLabelText(IdReadSceneValues, 815);
    const QString lightness = Description(867, "Lightness value");
    // Every row gets the same caption; only the row's label differs.
    for (int row = 0; row < kRows; ++row)
        SetDlgItemText(kCaptionBase + row, lightness);

    // Only scenes that exist in the project are listed, each carrying its scene number as item
    // data.
    if (auto* combo = Item<QComboBox>(IdScenes)) {
        combo->clear();
        for (int s = 1; s <= kSceneCount; ++s)
            if (m.SceneExists(s))
                AddComboboxItem(IdScenes, s, QString::fromStdString(m.GetSceneDisplayName(s)));
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        // With no scene listed, the scene number stays 0, and ShowSelectedScene then disables the
        // three scene buttons.
        m_nSceneNr = combo->count() > 0 ? combo->itemData(0).toInt() : 0;
    }

    // In addressing mode 0, group channel 1 is labelled as the central channel and the other group
    // channels get no name, so ShowSelectedGroups hides their rows.
    const bool central = m.GetAddressingMode() == 0;
    auto* tabs = Item<QTabBar>(kTabId);
    m_tabFirstChannels.clear();
    auto addTab = [&](int first, const QString& text) {
        m_tabFirstChannels.push_back(first);
        if (tabs)
            tabs->addTab(text);
    };
    // One tab per kRows groups, bounded by both kGroupCount and the project's group count; with 20
    // groups the tabs start at channels 1 and 17. The label always spans a full kRows, such as
    // 17-32.
    for (int first = 1; first <= kGroupCount && first <= m.GetGroupCount(); first += kRows)
        addTab(first,
               central && first == 1
                   ? Label(LabelCentral)
                   : QStringLiteral("%1 %2-%3").arg(Label(LabelGroups)).arg(first).arg(first + kRows - 1));
    // Device tabs exist only when the project has singles; their labels count singles from 1,
    // while the stored first channel is what SingleGroupNr gives.
    if (m.GetSingleCount() != 0)
        for (int single = 1; single <= kSingleCount; single += kRows)
            addTab(SingleGroupNr(single),
                   QStringLiteral("%1 %2-%3").arg(Label(LabelDevices)).arg(single).arg(single + kRows - 1));
    // Connected only after the tabs are added, so adding them does not run the handler during
    // setup.
    if (tabs)
        connect(tabs, &QTabBar::currentChanged, this, &CDlgTestDaliScenes::OnTcnSelchangeTabCtrlGroups);

    for (int n = 1; n <= kChannels; ++n) {
        Channel& c = m_channels[static_cast<std::size_t>(n - 1)];
        if (central && n <= kGroupCount)
            c.name = n == 1 ? Label(LabelCentral) : QString();
        else
            c.name = QString::fromStdString(m.GetGroupDisplayName(n));
        // The range is only read for existing channels; a channel that does not exist keeps its
        // default range and is never shown in a scene.
        c.used = m.GroupExists(n);
        if (c.used) {
            // These values are what the channel gets if the model call writes neither of them.
            std::uint8_t minimum = 1, maximum = 173;
            m.GetGroupMinMaxLightnessValues(n, &minimum, &maximum);
            c.minimum = minimum;
            c.maximum = maximum;
        }
    }
    m_nTab = 0;
    // Shows the tab at index 0 and loads the first listed scene's values.
    ShowSelectedScene();
    return true;
}

int CDlgTestDaliScenes::ChannelOfRow(int row) const
{
    // Covers a row outside the tab and a tab index outside the list, including a dialog with no
    // tabs at all.
    if (row < 0 || row >= kRows || m_nTab < 0 || m_nTab >= static_cast<int>(m_tabFirstChannels.size()))
        return 0;
    // For example, on the tab starting at channel 17, row 3 shows channel 20.
    const int n = m_tabFirstChannels[static_cast<std::size_t>(m_nTab)] + row;
    return n <= kChannels ? n : 0;
}

void CDlgTestDaliScenes::ShowSelectedScene()
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", m_nSceneNr);
    CEtsDbManagement& m = Model();
    // Resets every channel, so a channel outside the scene shows 0 and is disabled.
    for (Channel& c : m_channels) {
        c.value = 0;
        c.inScene = false;
    }
    if (m_nSceneNr != 0) {
        SetDlgItemText(IdNumber, QString::number(m.GetKnxScene(m_nSceneNr)));
        // A channel takes part when it exists and the scene holds it.
        for (int n = 1; n <= kChannels; ++n) {
            Channel& c = m_channels[static_cast<std::size_t>(n - 1)];
            if (!c.used || !m.IsGroupInScene(m_nSceneNr, n))
                continue;
            c.inScene = true;
            // The value comes from the project parameter for this scene and channel, 0 when the
            // project has none.
            c.value = m.GetParameterLong(GetSceneValueUniqueNr(m_nSceneNr, n), 0);
        }
    } else {
        SetDlgItemText(IdNumber, QString());
    }
    for (int id : {IdCallScene, IdSaveScene, IdReadSceneValues})
        EnableControl(id, m_nSceneNr != 0);
    ShowSelectedGroups();
}

void CDlgTestDaliScenes::ShowSelectedGroups()
{
    TRACE_MSG(TRACE_INFO, "Tab = %d", m_nTab);
    // Painting is suspended while up to kRows rows change, so the dialog repaints once at the end.
    setUpdatesEnabled(false);
    for (int row = 0; row < kRows; ++row) {
        const int n = ChannelOfRow(row);
        const Channel* c = n ? &GetChannel(n) : nullptr;
        // A row is shown only for a named channel, so unnamed channels in central mode leave their
        // rows hidden.
        const bool shown = c && !c->name.isEmpty();
        for (int base : {kLabelBase, kCaptionBase, kValueBase}) {
            ShowControl(base + row, shown);
            if (shown)
                EnableControl(base + row, c->inScene);
        }
        if (!shown)
            continue;
        SetDlgItemText(kLabelBase + row, c->name);
        InitLightnessCombobox(kValueBase + row, c->value, c->minimum, c->maximum);
    }
    setUpdatesEnabled(true);
    update();
}

void CDlgTestDaliScenes::OnTcnSelchangeTabCtrlGroups(int tab)
{
    // Ignores an index outside the tab list, such as -1, which the tab bar reports when it has no
    // tabs.
    if (tab < 0 || tab >= static_cast<int>(m_tabFirstChannels.size()))
        return;
    m_nTab = tab;
    ShowSelectedGroups();
}

void CDlgTestDaliScenes::OnSelChange(int idc)
{
    if (idc == IdScenes)
        return OnCbnSelchangeComboboxScenes();
    // For example, the control kValueBase + 5 is the value combo of row 5.
    if (idc >= kValueBase && idc < kValueBase + kRows)
        return ComboboxSceneValueChanged(idc - kValueBase);
}

void CDlgTestDaliScenes::OnCommand(int id)
{
    switch (id) {
    case IdCallScene:
        return OnBnClickedBtnCallScene();
    case IdSaveScene:
        OnBnClickedBtnSaveScene();
        return;
    case IdReadSceneValues:
        OnBnClickedBtnReadSceneValues();
        return;
    default:
        CDlgTestDali::OnCommand(id);
    }
}

void CDlgTestDaliScenes::OnCbnSelchangeComboboxScenes()
{
    m_nSceneNr = GetComboboxEnumValue(IdScenes);
    ShowSelectedScene();
}

void CDlgTestDaliScenes::ComboboxSceneValueChanged(int row)
{
    const int n = ChannelOfRow(row);
    if (n == 0)
        return;
    // Kept in the dialog only; saving the scene takes it into the project.
    m_channels[static_cast<std::size_t>(n - 1)].value = GetComboboxEnumValue(kValueBase + row);
}

// Sends FnCallScene with the scene number as a byte. The wait cursor lasts until the result has
// been passed to ReportedToUser.
void CDlgTestDaliScenes::OnBnClickedBtnCallScene()
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", m_nSceneNr);
    if (m_nSceneNr == 0)
        return;
    WaitCursor wait;
    ReportedToUser(Connection().WritePropertyD1(FnCallScene, static_cast<std::uint8_t>(m_nSceneNr), 0));
}

// Takes only the channels in the scene, keyed by channel number; each value is narrowed to a byte.
void CDlgTestDaliScenes::CollectChannels(CEtsLifeDeviceConnection::ChannelNames& names,
                                         CEtsLifeDeviceConnection::ChannelValues& values) const
{
    for (int n = 1; n <= kChannels; ++n) {
        const Channel& c = GetChannel(n);
        if (!c.inScene)
            continue;
        names[n] = c.name.toStdString();
        values[n] = static_cast<std::uint8_t>(c.value);
    }
}

std::string CDlgTestDaliScenes::InfoText(int buttonId) const
{
    return Model().GetSceneName(m_nSceneNr) + ": " + GetDlgItemText(buttonId).toStdString();
}

bool CDlgTestDaliScenes::OnBnClickedBtnSaveScene()
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", m_nSceneNr);
    if (m_nSceneNr == 0)
        return false;
    WaitCursor wait;
    CEtsLifeDeviceConnection::ChannelNames names;
    CEtsLifeDeviceConnection::ChannelValues values;
    // kNoValue no longer shows as itself once narrowed to a byte, so the erase below tests the
    // channel's own value.
    CollectChannels(names, values);
    // A value that a failed read cleared is not known: nothing is saved for it.
    std::erase_if(values, [this](const auto& v) { return GetChannel(v.first).value == kNoValue; });
    for (const auto& [n, value] : values)
        WrittenThrough(Model().SetParameterLong(GetSceneValueUniqueNr(m_nSceneNr, n), value));
    return Connection().WriteSceneValues(
        m_nSceneNr, names, values, Description(806, "Test DALI scenes").toStdString(), InfoText(IdSaveScene));
}

bool CDlgTestDaliScenes::OnBnClickedBtnReadSceneValues()
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", m_nSceneNr);
    if (m_nSceneNr == 0)
        return false;
    WaitCursor wait;
    CEtsLifeDeviceConnection::ChannelNames names;
    CEtsLifeDeviceConnection::ChannelValues values;
    CollectChannels(names, values);
    std::set<int> notRead;
    // Only channels in the scene are asked for, and notRead collects those the gateway gave no
    // value for.
    const bool read = Connection().ReadSceneValues(m_nSceneNr, names, values,
                                                   Description(806, "Test DALI scenes").toStdString(),
                                                   InfoText(IdReadSceneValues), &notRead);
    // The read has reported its failure; a channel the gateway gave no value for shows none, since
    // what it showed before was never confirmed.
    for (const auto& [n, value] : values)
        m_channels[static_cast<std::size_t>(n - 1)].value = notRead.contains(n) ? kNoValue : value;
    ShowSelectedGroups();
    return read;
}
