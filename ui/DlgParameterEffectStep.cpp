/*
 * Edits one step of an effect: its dimming, its delay, and which groups, single gear and scenes
 * take part with what value. The binding table is built per page from the effect and step numbers,
 * so each page keeps its own copy. At init the closing step loses its delay controls, and the
 * participant rows are loaded from the model. Ticking a row adds it to the step through the model.
 * A refusal unticks it again. The value combo of a row is enabled only while the row is used.
 */
#include "ui/DlgParameterEffectStep.h"

#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"
#include "ui/WaitCursor.h"

#include <QDateTimeEdit>

namespace {

enum : int
{
    IdDimmingLabel = 719,
    IdDimming = 720,
    IdDelayLabel = 721,
    IdDelay = 722,
    IdDelayHint = 723,
};

constexpr UniqueNr kTextDelayHint = 992;
constexpr int kMaxTenths = 9;

// The delay picker's hour field carries the tenths of a second.
BindingTable StepBindings(int effectNr, int stepNr)
{
    // Maps a step parameter's base number to the number for this effect and step.
    auto S = [effectNr, stepNr](UniqueNr base) {
        return GetEffectStepUniqueNr(base, effectNr, stepNr);
    };
    return {
        {
            Combo(IdDimming, IdDimmingLabel, S(param::kStepDimming)),
            Time(IdDelay, IdDelayLabel, "mm':'ss'.'H", S(param::kStepDelayTenths),
                 S(param::kStepDelayMinutes), S(param::kStepDelaySeconds), -1, IdDelayHint, kTextDelayHint,
                 BindDeferred),
        },
        {},
    };
}

} // namespace

CDlgParameterEffectStep::CDlgParameterEffectStep(IMainWindow& main, int effectNr, int stepNr)
    : CDlgParameterParticipants(262, main, true, false), m_nEffectNr(effectNr), m_nStepNr(stepNr),
      m_table(StepBindings(effectNr, stepNr))
{
    // m_table is initialised before the constructor body runs, so the table handed over here is
    // already built.
    SetBindingTable(m_table);
}

bool CDlgParameterEffectStep::OnInitDialog()
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", m_nEffectNr, m_nStepNr);
    CParameterDialog::OnInitDialog();
    CEtsDbManagement& m = Model();
    // The last step ends the effect: nothing follows it to wait for.
    if (IsClosingStep())
        for (int id : {IdDelayLabel, IdDelay, IdDelayHint})
            ShowControl(id, false);
    else
        BindControl(IdDelay);

    BuildTabs();
    GetDescriptionByNumber(param::kTextEmergencyLamp, m_strELamp, "E-lamp");
    LoadGroupsAndSingles();
    // Participant keys in the model start at 1 while rows start at 0. A group or single not in the
    // step shows its maximum as value.
    for (int key = 1; key <= kGroupsAndSingles; ++key) {
        Participant& p = Row(key - 1);
        p.used = m.IsGroupInEffectStep(m_nEffectNr, m_nStepNr, key);
        p.value = p.used ? m.GetEffectValue(m_nEffectNr, m_nStepNr, key) : p.max;
    }
    // Scenes follow the groups and singles, keyed kGroupsAndSingles + s. They carry no value:
    // base, max and value are all 0.
    for (int s = 1; s <= kSceneCount; ++s) {
        Participant& p = Row(kGroupsAndSingles + s - 1);
        p.name = QString::fromStdString(m.GetSceneDisplayName(s));
        p.exists = m.SceneExists(s);
        p.used = m.IsGroupInEffectStep(m_nEffectNr, m_nStepNr, kGroupsAndSingles + s);
        p.base = p.max = p.value = 0;
    }
    ShowSelectedGroups();
    return true;
}

void CDlgParameterEffectStep::LimitTenths()
{
    auto* picker = Item<QDateTimeEdit>(IdDelay);
    if (!picker)
        return;
    const QTime t = picker->time();
    // Only the hour field is clamped; minutes and seconds are kept. For example an hour field of
    // 12 becomes 9, so the tenths never exceed 9.
    if (t.hour() > kMaxTenths)
        picker->setTime(QTime(kMaxTenths, t.minute(), t.second()));
}

void CDlgParameterEffectStep::OnDateTimeChange(int idc)
{
    if (idc == IdDelay)
        LimitTenths();
}

void CDlgParameterEffectStep::OnKillFocus(int idc)
{
    if (idc == IdDelay)
        LimitTenths();
    CDlgParameterParticipants::OnKillFocus(idc);
}

void CDlgParameterEffectStep::ValueComboboxChanged(int row)
{
    const int p = ParticipantOf(row);
    // Only group and single rows have values; scene rows and rows with no participant are ignored.
    if (p < 0 || p >= kGroupsAndSingles)
        return;
    Participant& participant = Row(p);
    if (ComboboxChanged(kValueIds[static_cast<std::size_t>(row)], 0, &participant.value))
        Model().SetEffectValue(m_nEffectNr, m_nStepNr, p + 1, static_cast<std::uint8_t>(participant.value));
}

void CDlgParameterEffectStep::UsedCheckboxChanged(int row)
{
    const int p = ParticipantOf(row);
    if (p < 0)
        return;
    WaitCursor wait;
    CEtsDbManagement& m = Model();
    Participant& participant = Row(p);
    const int used = kUsedIds[static_cast<std::size_t>(row)];
    if (IsChecked(used)) {
        // Only the low byte of the value goes into the step.
        participant.used = m.AddGroupToEffectStep(m_nEffectNr, m_nStepNr, p + 1,
                                                  static_cast<std::uint16_t>(participant.value & 0xFF));
        // The model refuses only when the gateway's effect table has no room left.
        if (!participant.used) {
            SetChecked(used, false);
            m.ReportEffectTableOverflow();
        }
    } else {
        m.RemoveGroupFromEffectStep(m_nEffectNr, m_nStepNr, p + 1);
        participant.used = false;
    }
    // The value follows the used state, including after a refusal.
    EnableControl(kValueIds[static_cast<std::size_t>(row)], participant.used);
}
