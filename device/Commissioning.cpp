// The procedures that work on the DALI line behind the gateway: search, downloads of gear numbers and
// group assignments, deleting assignments, resetting gear, writing and reading scene values.
#include "device/EtsLifeDeviceConnection.h"
#include "device/TextFormat.h"
#include "trace/DebugTrace.h"

using namespace protocol;

// Ends the gateway's current function without a second error message. Reporting is switched off
// for the FnEnd write and then restored, so later calls report as before. Any failure of this
// write is dropped, because the caller has already decided to fail or cancel.
void CEtsLifeDeviceConnection::AbortFunction()
{
    // std::exchange returns the old flag and clears it in one step, so the value restored below is
    // the caller's, whether it was on or off.
    const bool report = std::exchange(m_bReportErrors, false);
    // The failure that ended the download has been shown; this end's own is only traced.
    (void)WritePropertyD1(FnEnd, 0, 0);
    m_bReportErrors = report;
}

// Polls the gateway until the first reply byte is kReplyIdle. The first read happens at once and
// each later one follows a Pause, for at most kMaxTrials reads. Each busy reply advances the box
// so the user sees progress. A failed read gives Failed and running out of reads gives Busy;
// callers handle the two differently.
CEtsLifeDeviceConnection::Idle CEtsLifeDeviceConnection::AwaitIdle(IProgressBox& box)
{
    for (int trials = 0;; ++trials) {
        // Checked before the read, so exactly kMaxTrials reads are made before giving up.
        if (trials >= kMaxTrials) {
            TRACE_MSG(TRACE_ERROR, "Trials = %d", trials);
            return Idle::Busy;
        }
        if (trials > 0)
            Pause();
        std::uint8_t reply[3];
        if (!ReadPropertyD1(reply))
            return Idle::Failed;
        if (reply[0] == kReplyIdle)
            return Idle::Yes;
        box.Step();
    }
}

// ---- search ---------------------------------------------------------------------------------------

CDaliSearchResult CEtsLifeDeviceConnection::SearchDaliEvgs(const std::string& caption, bool compatibilityMode)
{
    TRACE_ENTRY();
    CDaliSearchResult result;
    // These arrays are copied into the result only on success, so a failed or cancelled search
    // returns no partial list.
    std::array<std::int32_t, 64> addresses{};
    std::array<std::uint8_t, 64> types{};
    std::uint64_t start = m_Clock.NowMs();
    // The limit starts long; in compatibility mode it can be replaced further down by a fresh
    // 60-second window.
    std::uint64_t limit = kLongLimitMs;
    const std::string nameA = Description(901), nameB = Description(902);
    // Every failure path returns through this lambda. It returns a copy of result with the outcome
    // and reason set, keeping any counters already seen.
    auto fail = [&](const char* reason) {
        result.outcome = EProcedureOutcome::Failed;
        result.reason = reason;
        return result;
    };

    CMyProgressBox box(*this);
    box->Show(ProgressKind::Polling, caption, StrFormat("%s = %d", nameA.c_str(), 0),
              StrFormat("%s = %d", nameB.c_str(), 0), CancelText());
    // A search is started like every function: only once the gateway is idle.
    switch (AwaitIdle(*box)) {
    case Idle::Yes:
        break;
    case Idle::Busy:
        // Only a busy gateway is reported here; a failed read returns without a message from this
        // method.
        ReportTimeoutError(caption, 0);
        return fail("The gateway stays busy");
    case Idle::Failed:
        return fail("No connection");
    }
    // The search runs as a state machine with one gateway access per loop turn, so the timeout and
    // cancel checks at the top run between any two accesses.
    enum class Phase
    {
        Start,
        Watch,
        ReadAddresses,
        ReadTypes
    } phase = Phase::Start;
    bool pause = false;
    int i = 0;
    for (;;) {
        if (TimedOut(start, limit)) {
            TRACE_MSG(TRACE_ERROR, "Timeout");
            ReportInternalError(caption, 0);
            return fail("Timeout");
        }
        // Cancelling ends the gateway's function through AbortFunction; the result then has the
        // outcome Cancelled and no lists.
        if (box->CheckCancel()) {
            TRACE_MSG(TRACE_INFO, "Aborted");
            AbortFunction();
            result.outcome = EProcedureOutcome::Cancelled;
            return result;
        }
        // Only a busy reply in Watch asks for a pause; reads of the address and type tables follow
        // each other without delay.
        if (std::exchange(pause, false))
            Pause();
        switch (phase) {
        case Phase::Start:
            // The compatibility flag travels as the first data byte of the search function.
            if (!WritePropertyD1(FnSearch, compatibilityMode ? 1 : 0, 0))
                return fail("No connection");
            phase = Phase::Watch;
            break;
        case Phase::Watch: {
            std::uint8_t reply[3];
            if (!ReadPropertyD1(reply))
                return fail("No connection");
            // reply[1] and reply[2] are the two counters shown under nameA and nameB. The box is
            // redrawn only when one of them has changed.
            if (reply[1] != result.counterA || reply[2] != result.counterB) {
                result.counterA = reply[1];
                result.counterB = reply[2];
                box->SetInfoText(StrFormat("%s = %d", nameA.c_str(), result.counterA));
                box->SetInfoText2(StrFormat("%s = %d", nameB.c_str(), result.counterB));
                box->Show(ProgressKind::Steps, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
                // The slower search of old gear goes on while it still finds some.
                const std::uint64_t elapsed = m_Clock.NowMs() - start;
                // Example: if 40 s of the limit are left when the counters change, the clock
                // restarts with a 60 s limit, so the search may run on as long as it keeps finding
                // gear. std::min keeps the subtraction from wrapping once elapsed has passed the
                // limit; the remainder is then 0 and the window is renewed.
                if (compatibilityMode && limit - std::min(limit, elapsed) < 60'000) {
                    start = m_Clock.NowMs();
                    limit = 60'000;
                }
            }
            // Only once the gateway is idle again, with the search finished, are its tables read.
            if (reply[0] == kReplyIdle) {
                box->SetRange(22);
                phase = Phase::ReadAddresses;
                i = 0;
            } else {
                pause = true;
            }
            break;
        }
        case Phase::ReadAddresses: {
            // Addresses are read three gear per access, with the last gear alone. With i stepping
            // 0, 3, …, 60, the read at 60 covers gear 61 to 63 and leaves i at 63. There count
            // becomes 1 and gear 64 is read alone. For 64 gear that is 21 reads of three plus one
            // read of one, the 22 steps set above.
            const int count = i <= 61 ? 3 : 1;
            std::uint8_t data[9]{};
            if (!ReadDaliProp(PropD2, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(count),
                              data))
                return fail("No connection");
            // Each gear's random address takes three bytes of data. Gear numbers on the line start
            // at 1, while array indices here start at 0.
            for (int k = 0; k < count; ++k)
                addresses[static_cast<std::size_t>(i + k)] =
                    static_cast<std::int32_t>(DecodeRandomAddress(data + 3 * k));
            i += count;
            box->Step();
            if (i >= kGearCount) {
                phase = Phase::ReadTypes;
                i = 0;
            }
            break;
        }
        case Phase::ReadTypes:
            if (i >= kGearCount) {
                // Only now is the list whole.
                result.outcome = EProcedureOutcome::Success;
                result.addresses = addresses;
                result.types = types;
                return result;
            }
            // Types take one byte per gear and are read eight at a time straight into the array,
            // so gear i+1 to i+8 land at indices i to i+7.
            if (!ReadDaliProp(PropD6, static_cast<std::uint16_t>(i + 1), 8, types.data() + i))
                return fail("No connection");
            i += 8;
            break;
        }
    }
}

// ---- downloads ------------------------------------------------------------------------------------

namespace {
// The walk of a download: fill the gateway's table, wait for it to be idle, then start the function
// gear by gear and confirm each from its per-gear reply.
enum class DownloadPhase
{
    Fill,
    Wait,
    Assign,
    Confirm,
    Finish
};
} // namespace

// Runs one download: the fill callback writes the gateway's table, then the function is started
// for each gear flagged true, and each start is confirmed before the next. trials counts only
// consecutive busy replies in Wait and is reset after every other turn. kLongLimitMs also bounds
// the whole walk. Returns true only if every gear succeeded and the final FnEnd was written.
bool CEtsLifeDeviceConnection::RunGearDownload(const GearDownload& download)
{
    const std::uint64_t start = m_Clock.NowMs();
    std::string current = download.info;
    CMyProgressBox box(*this);
    box->Show(ProgressKind::Steps, CommissioningCaption(), current, std::string(), CancelText());
    box->SetRange(download.fillSteps);

    const auto& gear = download.gear;
    DownloadPhase phase = DownloadPhase::Fill;
    int trials = 0;
    bool pause = false;
    // entry stays at end() until Wait has finished; that is why the timeout report checks both the
    // phase and entry before naming a gear.
    auto entry = gear.end();
    std::vector<int> errors;
    for (;;) {
        if (trials >= kMaxTrials || TimedOut(start, kLongLimitMs)) {
            if (trials >= kMaxTrials)
                TRACE_MSG(TRACE_ERROR, "Trials = %d", trials);
            else
                TRACE_MSG(TRACE_ERROR, "Timeout");
            const bool atGear =
                (phase == DownloadPhase::Assign || phase == DownloadPhase::Confirm) && entry != gear.end();
            // Example: a timeout while Confirm waits for gear 12 reports gear 12, while a timeout
            // during Fill or Wait reports 0.
            ReportTimeoutError(current, atGear ? entry->first : 0);
            AbortFunction();
            return false;
        }
        if (box->CheckCancel()) {
            TRACE_MSG(TRACE_INFO, "Aborted");
            AbortFunction();
            return false;
        }
        if (std::exchange(pause, false))
            Pause();
        bool busyWhileWaiting = false;
        switch (phase) {
        case DownloadPhase::Fill:
            if (!download.fill(*box)) {
                AbortFunction();
                return false;
            }
            phase = DownloadPhase::Wait;
            break;
        case DownloadPhase::Wait: {
            std::uint8_t reply[3];
            if (!ReadPropertyD1(reply)) {
                AbortFunction();
                return false;
            }
            // Any nonzero first byte counts as busy here, and each such reply uses up one trial.
            if (reply[0] != 0) {
                pause = true;
                ++trials;
                busyWhileWaiting = true;
                break;
            }
            if (!download.assigningInfo.empty()) {
                current = download.assigningInfo;
                box->SetInfoText(current);
            }
            box->SetInfoText2(std::string());
            // The progress range switches from the fill steps to one step per gear, skipped gear
            // included.
            box->SetRange(static_cast<int>(gear.size()));
            entry = gear.begin();
            phase = DownloadPhase::Assign;
            break;
        }
        case DownloadPhase::Assign:
            // Gear without a random address cannot be reached on the line.
            while (entry != gear.end() && !entry->second) {
                box->Step();
                ++entry;
            }
            if (entry == gear.end()) {
                phase = DownloadPhase::Finish;
                break;
            }
            // The gear number goes with the function and the compatibility mode as the last byte,
            // so the confirmation can be matched to this gear.
            if (!WritePropertyD1(download.function, static_cast<std::uint8_t>(entry->first),
                                 CompatibilityMode())) {
                AbortFunction();
                return false;
            }
            box->SetInfoText2(m_Model.GetMemberDisplayName(entry->first));
            phase = DownloadPhase::Confirm;
            break;
        case DownloadPhase::Confirm: {
            std::uint8_t reply[3];
            if (!ReadPropertyD1(reply)) {
                AbortFunction();
                return false;
            }
            // The reply must echo the function and the gear just started, or the whole download is
            // aborted. The error names the gear only when the function matched; otherwise the
            // reply is not about this gear.
            if (reply[0] != download.function || reply[1] != entry->first) {
                if (reply[0] != download.function)
                    TRACE_MSG(TRACE_ERROR, "Function = %d <> %d", reply[0], download.function);
                else
                    TRACE_MSG(TRACE_ERROR, "EvgNr = %d <> %d", reply[1], entry->first);
                ReportAssignmentError(current, reply[0] != download.function ? 0 : entry->first);
                // The gateway must not be left inside the function.
                AbortFunction();
                return false;
            }
            // Polling in Confirm has no trial count and no pause; only the overall time limit ends
            // it.
            if (reply[2] == 0)
                break; // still working: poll again at once
            // 1 means success. Any other nonzero value marks this gear as failed, but the walk
            // goes on, and all failed gear are reported together at Finish.
            if (reply[2] != 1) {
                TRACE_MSG(TRACE_ERROR, "Error %d from EVG %d", reply[2], entry->first);
                errors.push_back(entry->first);
            }
            box->Step();
            ++entry;
            phase = DownloadPhase::Assign;
            break;
        }
        case DownloadPhase::Finish: {
            // FnEnd is written even when some gear failed, so the gateway leaves the function. A
            // true result still needs the error list to be empty.
            const bool ended = WritePropertyD1(FnEnd, 0, 0);
            if (!errors.empty()) {
                ReportEvgError(current, errors);
                return false;
            }
            return ended;
        }
        }
        // Any turn that was not a busy wait counts as progress, so the trial count starts again.
        if (!busyWhileWaiting)
            trials = 0;
    }
}

// Downloads the random addresses and the gear types, then applies the addresses gear by gear.
// Every gear in numbers is flagged for the function. A gear that appears only in types is written
// during the fill but not applied.
bool CEtsLifeDeviceConnection::WriteEvgNumbers(bool /*compatibilityMode*/, const NumberList& numbers,
                                               const TypeList& types)
{
    TRACE_ENTRY();
    GearDownload download;
    download.function = FnApplyRandomAddress;
    download.info = Text(960, "");
    download.assigningInfo = Text(961, "");
    // One progress step per table write: addresses first, then types.
    download.fillSteps = static_cast<int>(numbers.size() + types.size());
    for (const auto& [gear, address] : numbers)
        download.gear.emplace_back(gear, true);
    // Captures by reference; the callback runs only inside RunGearDownload below, while numbers
    // and types are still alive.
    download.fill = [&](IProgressBox& box) {
        for (const auto& [gear, address] : numbers) {
            const auto data = EncodeRandomAddress(static_cast<std::uint32_t>(address));
            if (!WriteDaliProp(PropD2, static_cast<std::uint16_t>(gear), 1, data.data(), false))
                return false;
            box.Step();
        }
        for (const auto& [gear, type] : types) {
            if (!WriteDaliProp(PropD6, static_cast<std::uint16_t>(gear), 1, &type, false))
                return false;
            box.Step();
        }
        return true;
    };
    return RunGearDownload(download);
}

// Writes every gear's group mask during the fill but applies it only to gear whose
// assignment.second is true; the others are skipped in Assign with a progress step. No assigning
// text is set, so the info text stays the same while the gear are walked.
bool CEtsLifeDeviceConnection::WriteEvgGroupAssignments(bool /*compatibilityMode*/, const GroupList& groups)
{
    TRACE_ENTRY();
    GearDownload download;
    download.function = FnApplyGroupMask;
    download.info = Text(906, "");
    download.fillSteps = static_cast<int>(groups.size());
    for (const auto& [gear, assignment] : groups)
        download.gear.emplace_back(gear, assignment.second);
    download.fill = [&](IProgressBox& box) {
        for (const auto& [gear, assignment] : groups) {
            const auto data = EncodeGroupMask(assignment.first);
            if (!WriteDaliProp(PropD3, static_cast<std::uint16_t>(gear), 1, data.data(), false))
                return false;
            box.Step();
        }
        return true;
    };
    return RunGearDownload(download);
}

// ---- delete and reset -----------------------------------------------------------------------------

bool CEtsLifeDeviceConnection::RunTableFunction(const std::string& text, int range,
                                                std::span<const TableClear> clears, std::uint8_t function)
{
    // Clears the listed tables by writing zeros, waits for the gateway to be idle, starts the
    // function, then polls until the gateway is idle again. A failed table write or function start
    // returns false without a message here; only timeouts and a busy gateway are reported.
    const std::uint64_t start = m_Clock.NowMs();
    CMyProgressBox box(*this);
    box->Show(ProgressKind::Steps, CommissioningCaption(), text, std::nullopt, std::string());
    box->SetRange(range);
    auto timedOut = [&] {
        if (!TimedOut(start, kLongLimitMs))
            return false;
        TRACE_MSG(TRACE_ERROR, "Timeout");
        ReportTimeoutError(text, 0);
        return true;
    };

    // One static block of zeros serves as the source for every clearing write.
    static const std::uint8_t zeros[kMaxAccessBytes]{};
    for (const TableClear& clear : clears) {
        // Each write clears clear.elements consecutive gear starting at gear. Example: {PropD3, 1,
        // 63, 2} writes at gear 1, 3, …, 63, thirty-two writes of two entries each.
        for (int gear = clear.first; gear <= clear.last; gear += clear.elements) {
            if (timedOut())
                return false;
            if (!WriteDaliProp(clear.id, static_cast<std::uint16_t>(gear), clear.elements, zeros, false))
                return false;
            // Writes whose step flag is false, such as the single write of gear 64 in
            // ResetAllEvgs, do not move the bar.
            if (clear.step)
                box->Step();
        }
    }
    // The function starts only once the gateway is idle; a busy one would refuse it.
    switch (AwaitIdle(*box)) {
    case Idle::Yes:
        break;
    case Idle::Busy:
        ReportTimeoutError(text, 0);
        return false;
    case Idle::Failed:
        return false;
    }
    if (!WritePropertyD1(function, 0, 0))
        return false;
    // No trial limit applies here: the wait for the function to finish is bounded only by
    // kLongLimitMs, with a Pause between polls.
    for (;;) {
        if (timedOut())
            return false;
        std::uint8_t reply[3];
        if (!ReadPropertyD1(reply))
            return false;
        if (reply[0] == kReplyIdle)
            return true;
        box->Step();
        Pause();
    }
}

bool CEtsLifeDeviceConnection::DeleteEvgGroupAssignments()
{
    TRACE_ENTRY();
    // Thirty-two writes of two entries clear gear 1 to 64, one step each for the range of 32.
    static constexpr TableClear clears[] = {{PropD3, 1, 63, 2, true}};
    return RunTableFunction(Text(915, ""), 32, clears, FnDeleteGroups);
}

bool CEtsLifeDeviceConnection::ResetAllEvgs()
{
    TRACE_ENTRY();
    // Clears the addresses (gear 1 to 63 in threes, then 64 alone), the group masks in pairs and
    // the types in eights, then runs the reset. The stepped writes number 21, 32 and 8.
    static constexpr TableClear clears[] = {
        {PropD2, 1, 61, 3, true},
        {PropD2, 64, 64, 1, false},
        {PropD3, 1, 63, 2, true},
        {PropD6, 1, 57, 8, true},
    };
    return RunTableFunction(Text(962, ""), 62, clears, FnResetAll);
}

// ---- scenes ---------------------------------------------------------------------------------------

bool CEtsLifeDeviceConnection::WriteSceneValues(int sceneNr, const ChannelNames& names,
                                                const ChannelValues& values, const std::string& caption,
                                                const std::string& info)
{
    // With no values there is no gateway access and no box, and the call succeeds.
    TRACE_ENTRY();
    if (values.empty())
        return true;
    const std::uint64_t start = m_Clock.NowMs();
    CMyProgressBox box(*this);
    box->Show(ProgressKind::Polling, caption, info, std::nullopt, std::string());
    // The scene is opened with data byte 1 and closed with 0. In between, each channel's value is
    // written and then awaited in Stored before the next channel.
    enum class Phase
    {
        Wait,
        Begin,
        Value,
        Stored,
        End
    } phase = Phase::Wait;
    int trials = 0;
    bool pause = false;
    auto entry = values.begin();
    const auto scene = static_cast<std::uint8_t>(sceneNr);
    // This loop never checks for cancelling. It ends on success, on a failed access, after too
    // many busy waits, or at kSceneLimitMs.
    for (;;) {
        if (trials >= kMaxTrials || TimedOut(start, kSceneLimitMs)) {
            if (trials >= kMaxTrials)
                TRACE_MSG(TRACE_ERROR, "Trials = %d", trials);
            else
                TRACE_MSG(TRACE_ERROR, "Timeout");
            ReportTimeoutError(caption, 0);
            return false;
        }
        if (std::exchange(pause, false))
            Pause();
        std::uint8_t reply[3];
        switch (phase) {
        case Phase::Wait:
            if (!ReadPropertyD1(reply))
                return false;
            if (reply[0] != 0) {
                pause = true;
                ++trials;
                continue;
            }
            box->Step();
            phase = Phase::Begin;
            break;
        case Phase::Begin:
            if (!WritePropertyD1(FnWriteScene, scene, 1))
                return false;
            box->Step();
            phase = Phase::Value;
            break;
        case Phase::Value:
            if (auto name = names.find(entry->first); name != names.end())
                box->SetInfoText2(name->second);
            // The channel number and its level are each sent as one byte.
            if (!WritePropertyD1(FnWriteSceneValue, static_cast<std::uint8_t>(entry->first), entry->second))
                return false;
            box->Step();
            phase = Phase::Stored;
            break;
        case Phase::Stored:
            if (!ReadPropertyD1(reply))
                return false;
            if (reply[0] == 0) {
                ++entry;
                phase = entry != values.end() ? Phase::Value : Phase::End;
            } else {
                box->Step();
                pause = true;
            }
            break;
        case Phase::End:
            // Closing the scene is the last step, and the result of that write is the method's
            // result.
            return WritePropertyD1(FnWriteScene, scene, 0);
        }
        // Busy replies in Wait skip this reset through continue, so they add up to kMaxTrials.
        // Busy replies in Stored count nothing; only kSceneLimitMs bounds them.
        trials = 0;
    }
}

// Reads the current level of each channel in values and writes it back into values. notReadList is
// cleared at once and, when given, ends up holding the channels that got no value, including on
// failure. Returns true only if every channel was read.
bool CEtsLifeDeviceConnection::ReadSceneValues(int /*sceneNr*/, const ChannelNames& names,
                                               ChannelValues& values, const std::string& caption,
                                               const std::string& info, std::set<int>* notReadList)
{
    TRACE_ENTRY();
    std::set<int> notRead;
    if (notReadList)
        notReadList->clear();
    if (values.empty())
        return true;
    const std::uint64_t start = m_Clock.NowMs();
    CMyProgressBox box(*this);
    box->Show(ProgressKind::Polling, caption, info, std::nullopt, std::string());
    enum class Phase
    {
        Wait,
        Ask,
        Answer
    } phase = Phase::Wait;
    int trials = 0;
    bool pause = false;
    auto entry = values.begin();
    // Ended early: the channels not reached were not read either.
    auto giveUp = [&] {
        for (auto rest = entry; rest != values.end(); ++rest)
            notRead.insert(rest->first);
        if (notReadList)
            *notReadList = notRead;
        return false;
    };
    // Each channel has only what the gateway reported for it; nothing carries over from the one before.
    bool reported = false;
    std::uint8_t value = 0;
    bool noAnswer = false;
    for (;;) {
        if (trials >= kMaxTrials || TimedOut(start, kSceneLimitMs)) {
            if (trials >= kMaxTrials)
                TRACE_MSG(TRACE_ERROR, "Trials = %d", trials);
            else
                TRACE_MSG(TRACE_ERROR, "Timeout");
            ReportTimeoutError(caption, 0);
            return giveUp();
        }
        if (std::exchange(pause, false))
            Pause();
        std::uint8_t reply[3];
        switch (phase) {
        case Phase::Wait:
            if (!ReadPropertyD1(reply))
                return giveUp();
            if (reply[0] != 0) {
                pause = true;
                ++trials;
                continue;
            }
            phase = Phase::Ask;
            break;
        case Phase::Ask:
            if (auto name = names.find(entry->first); name != names.end())
                box->SetInfoText2(name->second);
            if (!WritePropertyD1(FnReadChannelLevel, static_cast<std::uint8_t>(entry->first), 0))
                return giveUp();
            box->Step();
            // Both flags are reset per channel, so a report for the previous channel cannot be
            // taken as this one's.
            reported = false;
            noAnswer = false;
            phase = Phase::Answer;
            break;
        case Phase::Answer:
            if (!ReadPropertyD1(reply))
                return giveUp();
            // While the gateway is busy with the query, each nonzero reply is inspected:
            // kReplyNoAnswer marks the channel as unanswered, and any other value carries the
            // level in reply[2]. Polling goes on with pauses until reply[0] is 0. These replies do
            // not count as trials.
            if (reply[0] != 0) {
                if (reply[0] == kReplyNoAnswer)
                    noAnswer = true;
                else {
                    reported = true;
                    value = reply[2];
                }
                box->Step();
                pause = true;
                break;
            }
            // A single no-answer reply leaves the channel unread even if a level came in as well.
            // A channel whose first poll already returns 0 has no report and is unread too.
            if (reported && !noAnswer) {
                entry->second = value;
            } else {
                // Not read: the channel keeps its value and is named to the user at the end.
                TRACE_MSG(TRACE_ERROR, "Channel %d: no value", entry->first);
                notRead.insert(entry->first);
            }
            // Example: notRead {3, 7} with a name only for channel 3 lists that name and then "7".
            // The set keeps channel numbers in ascending order.
            if (++entry == values.end()) {
                if (notReadList)
                    *notReadList = notRead;
                if (notRead.empty())
                    return true;
                std::string channels;
                for (int channel : notRead) {
                    const auto name = names.find(channel);
                    channels += "\n" + (name != names.end() ? name->second : StrFormat("%d", channel));
                }
                ReportError(caption, "No value was read for:" + channels, 0);
                return false;
            }
            phase = Phase::Ask;
            break;
        }
        // As in WriteSceneValues, only busy replies in Wait skip this reset and use up trials.
        trials = 0;
    }
}
