// Confirmations before destructive changes, and the emergency lighting predicates.
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

// Shows one Yes/No warning: the parameter string for messageNr, with defaultMessage as its
// default, then the shared continue question on a new line. True only for Yes, so closing the
// prompt counts as No.
bool CEtsDbManagement::ConfirmLosing(UniqueNr messageNr, const char* defaultMessage)
{
    const std::string message = GetParameterString(messageNr, defaultMessage);
    const std::string question = GetParameterString(934, "Continue?");
    const std::string caption = GetParameterText(903, "Warning");
    return Ask(caption, message + "\n" + question, PromptButtons::YesNo, PromptIcon::Exclamation) ==
           PromptAnswer::Yes;
}

// ConfirmDeletingAssociations, ConfirmDeletingAssignments and ConfirmDeletingSceneAssignments
// differ only in the message number and its default text.
bool CEtsDbManagement::ConfirmDeletingAssociations()
{
    TRACE_ENTRY();
    return ConfirmLosing(933, "GA associations getting lost");
}

bool CEtsDbManagement::ConfirmDeletingAssignments()
{
    TRACE_ENTRY();
    return ConfirmLosing(979, "EVG assignments getting lost");
}

bool CEtsDbManagement::ConfirmDeletingSceneAssignments()
{
    TRACE_ENTRY();
    return ConfirmLosing(998, "Scene assignments getting lost");
}

// Unlike ConfirmLosing, uses a fixed caption, no continue question and OK/Cancel buttons; true
// only for OK.
bool CEtsDbManagement::ConfirmDeletingGroupsOrDevices()
{
    TRACE_ENTRY();
    const std::string message = GetParameterString(966, "DALI groups or devices getting lost");
    return Ask("Veltrona", message, PromptButtons::OkCancel, PromptIcon::Question) == PromptAnswer::Ok;
}

// Needs emergency lamps on, the DALI emergency device type already set, and lamp system 1 or 2.
bool CEtsDbManagement::IsDaliEmergencyTypeInUse() const
{
    return m_nEmergencyLamps != 0 && m_nDaliEmergencyDeviceType != 0 &&
           (m_nEmergencyLampSystem == 1 || m_nEmergencyLampSystem == 2);
}

// A single whose member has type 1 counts under any lamp system but 0. Otherwise, under any system
// but 1, the group's own parameter decides, read from base 234 when the emergency feedback is 2
// and from 235 otherwise.
bool CEtsDbManagement::IsEmergencyGroup(int groupNr) const
{
    if (!IsEmergencyLampsUsed() || !GroupExists(groupNr))
        return false;
    if (m_nEmergencyLampSystem != 0 && IsSingle(groupNr) && GetMemberType(SingleNrOf(groupNr)) == 1)
        return true;
    if (m_nEmergencyLampSystem != 1) {
        const UniqueNr base = m_nEmergencyFeedback == 2 ? 234 : 235;
        return GetParameterLong(GetGroupUniqueNr(base, groupNr), 0) != 0;
    }
    return false;
}

// A negative kind means the current emergency feedback; a kind outside 0 to 2 gives an empty text.
std::string CEtsDbManagement::GetEmergencyFeedbackText(int kind) const
{
    if (kind < 0)
        kind = m_nEmergencyFeedback;
    switch (kind) {
    case 0:
        return GetLabel(LabelEL);
    case 1:
        return GetLabel(LabelELKnx);
    case 2:
        return GetLabel(LabelELKnxDali);
    default:
        return {};
    }
}

// Does nothing under lamp systems other than 1 and 2; otherwise sets the member and its parameter
// together.
void CEtsDbManagement::UseDaliEmergencyDeviceType()
{
    if (m_nEmergencyLampSystem != 1 && m_nEmergencyLampSystem != 2)
        return;
    TRACE_ENTRY();
    m_nDaliEmergencyDeviceType = 1;
    WrittenThrough(SetParameterLong(param::kDaliEmergencyDeviceType, 1));
}
