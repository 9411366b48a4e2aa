/*
 * Runs the commissioning procedures on the gateway through the shared connection and carries their
 * effect into the entries and the project model. Search applies only a successful search to the
 * entries, and asks a callback about members whose gear it no longer found. DeleteAssignments and
 * ResetGear act on the gateway first, then on the entries whatever the gateway's result. The
 * project parameter kGatewayAssignmentsCurrent links these calls: the table procedures and a
 * download set it to 1 or 0, and DownloadChanges reads it to decide whether every gear's groups go
 * out. Blink runs a timed loop on the given clock and keeps the gateway's watchdog alive while its
 * progress box is open.
 */
#include "device/CommissioningProcedures.h"

#include "access/Results.h"
#include "model/EtsDbManagement.h"
#include "platform/Clock.h"
#include "product/GatewayProtocol.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <algorithm>

// Stored text has its CRLF pairs reduced to line feeds; an empty one is replaced by
// englishDefault, which is returned as given.
std::string CCommissioningProcedures::Text(UniqueNr number, const char* englishDefault) const
{
    const std::string text = m_model.GetParameterString(number, "");
    return text.empty() ? std::string(englishDefault) : ToLocalLineBreaks(text);
}

CDaliSearchResult
CCommissioningProcedures::Search(const std::string& caption, bool compatibility, bool hideAssigned,
                                 const std::function<bool(const std::vector<int>&)>& removeLost)
{
    const CDaliSearchResult result = m_connection.SearchDaliEvgs(caption, compatibility);
    // A cancelled or failed search has reported itself; the members keep what they had.
    if (!result.Succeeded()) {
        TRACE_MSG(TRACE_INFO, "Search not applied: %s", result.reason.c_str());
        return result;
    }
    // Lost members are kept only when a callback exists and answers false; with no callback, or a
    // true answer, keep stays empty and ApplySearch lets them lose their assignments.
    const std::vector<int> lost = m_entries.LostBySearch(result.addresses);
    std::set<int> keep;
    if (!lost.empty() && removeLost && !removeLost(lost))
        keep.insert(lost.begin(), lost.end());
    m_entries.ApplySearch(result.addresses, result.types, hideAssigned, keep);
    return result;
}

CCommissioningProcedures::TableOutcome CCommissioningProcedures::DeleteAssignments()
{
    TableOutcome outcome;
    // The flag is 1 only when the gateway succeeded; a 0 makes the next DownloadChanges send every
    // gear's groups. The entries are unassigned even after a gateway failure.
    outcome.gatewayDone = m_connection.DeleteEvgGroupAssignments();
    WrittenThrough(m_model.SetParameterLong(param::kGatewayAssignmentsCurrent, outcome.gatewayDone ? 1 : 0));
    outcome.changed = m_entries.UnassignAll();
    if (outcome.changed)
        m_model.SetConfigChanged();
    return outcome;
}

CCommissioningProcedures::TableOutcome CCommissioningProcedures::ResetGear()
{
    TableOutcome outcome;
    // Same order as DeleteAssignments: gateway, flag, then the entries, which are reset whatever
    // the gateway did.
    outcome.gatewayDone = m_connection.ResetAllEvgs();
    WrittenThrough(m_model.SetParameterLong(param::kGatewayAssignmentsCurrent, outcome.gatewayDone ? 1 : 0));
    outcome.changed = m_entries.ResetAll();
    if (outcome.changed)
        m_model.SetConfigChanged();
    return outcome;
}

CCommissioningProcedures::Download CCommissioningProcedures::DownloadChanges(bool compatibility)
{
    TRACE_ENTRY();
    // A missing parameter reads as 1, so only an explicit 0, left by a failed table procedure or
    // download, sends every gear's groups.
    const bool all = m_model.GetParameterLong(param::kGatewayAssignmentsCurrent, 1) == 0;
    bool written = false, failed = false;
    CEtsLifeDeviceConnection::NumberList numbers;
    CEtsLifeDeviceConnection::TypeList types;
    // Numbers go first; when their write fails, the group write below is skipped and the result is
    // Failed.
    m_entries.NumberDownload(numbers, types);
    if (!numbers.empty()) {
        written = true;
        failed = !m_connection.WriteEvgNumbers(compatibility, numbers, types);
        // Kept in the project: a number that did not go goes again with the next download.
        m_entries.NumbersDownloaded(!failed);
    }
    const CEtsLifeDeviceConnection::GroupList groups = m_entries.GroupDownload(all);
    if (!groups.empty() && !failed) {
        written = true;
        failed = !m_connection.WriteEvgGroupAssignments(compatibility, groups);
    }
    if (failed) {
        TRACE_MSG(TRACE_ERROR, "Download incomplete");
        if (IUserPrompt* prompt = m_model.GetPrompt())
            prompt->Ask(Text(705, "Commissioning"), Text(907, "Download incomplete"), PromptButtons::Ok,
                        PromptIcon::Exclamation);
    }
    // Nothing written leaves the flag and the config state untouched, so an earlier 0 stays for
    // the next download.
    if (written) {
        // A failed download sends every gear's groups the next time.
        WrittenThrough(m_model.SetParameterLong(param::kGatewayAssignmentsCurrent, failed ? 0 : 1));
        m_model.SetConfigChanged();
    }
    // For example, numbers written and no groups gives Done; neither numbers nor groups gives
    // Nothing.
    return failed ? Download::Failed : written ? Download::Done : Download::Nothing;
}

std::uint32_t CCommissioningProcedures::BlinkPeriodMs() const
{
    // Index by stored frequency: 0 gives 2000 ms, 1 gives 1000 ms, 2 gives 500 ms; any other
    // value, such as 5 or -1, and a missing parameter give 1000 ms.
    constexpr std::uint32_t kPeriodsMs[] = {2'000, 1'000, 500};
    const std::int32_t frequency = m_model.GetParameterLong(param::kBlinkFrequency, 1);
    return kPeriodsMs[frequency >= 0 && frequency <= 2 ? frequency : 1];
}

EProcedureOutcome CCommissioningProcedures::Blink(const std::array<std::uint8_t, 8>& mask, int count,
                                                  const std::string& caption, const std::string& info,
                                                  Clock& clock)
{
    TRACE_MSG(TRACE_INFO, "Count = %d", count);
    // The count must fit one byte: 300 becomes 255, and -4 becomes 0, which means endless
    // blinking.
    const std::uint8_t times = static_cast<std::uint8_t>(std::clamp(count, 0, 255));
    if (!m_connection.TestSelectedEvgs(mask, protocol::TestBlink, times))
        return EProcedureOutcome::Failed;
    // The box is registered with the connection for the loop's duration and closed when it leaves
    // scope, also on the early Failed returns.
    CEtsLifeDeviceConnection::CMyProgressBox box(m_connection);
    box->Show(ProgressKind::TextOnly, caption, info, std::string(), m_model.GetLabel(LabelCancel));
    // For example, 3 blinks at frequency 2 last 3 × 500 = 1500 ms. With times 0 the length is 0,
    // and only the times == 0 condition keeps the loop going until Cancel.
    const std::uint64_t start = clock.NowMs(), length = std::uint64_t{times} * BlinkPeriodMs();
    std::uint64_t retriggered = start;
    bool cancelled = false;
    while (times == 0 || clock.NowMs() - start < length) {
        if (box->CheckCancel()) {
            cancelled = true;
            break;
        }
        // The gateway takes one function at a time: as the page's timer, between the other commands.
        if (clock.NowMs() - retriggered >= static_cast<std::uint64_t>(kWatchdogMs)) {
            retriggered = clock.NowMs();
            if (!m_connection.WritePropertyD1(protocol::FnWatchdog, 1, 0))
                return EProcedureOutcome::Failed;
        }
        // The 100 ms sleep bounds how long a Cancel click waits to be noticed.
        clock.Sleep(100);
    }
    // Switching off ends the blinking of the gear it was started for; counted blinking ends by itself.
    if (times == 0 || cancelled) {
        if (!m_connection.TestSelectedEvgs(mask, protocol::TestSwitch, 0))
            return EProcedureOutcome::Failed;
    }
    // Cancelling endless blinking is its normal end and counts as Success; only a cancelled
    // counted blinking is Cancelled.
    return cancelled && times != 0 ? EProcedureOutcome::Cancelled : EProcedureOutcome::Success;
}
