// The commissioning page's work on the gateway without the page, so that the command line runs the same
// procedures: the search and applying its result, deleting every group assignment, resetting the gear,
// the download that leaving the page makes, and blinking kept alive by the watchdog.
#pragma once

#include "device/CommissioningEntries.h"
#include "device/EtsLifeDeviceConnection.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class Clock;

class CCommissioningProcedures
{
public:
    // A running test command ends by itself unless its watchdog is retriggered this often.
    static constexpr int kWatchdogMs = 20'000;
    // How often the gear blink when told a number.
    static constexpr int kMinBlinkCount = 1, kMaxBlinkCount = 250;

    CCommissioningProcedures(CCommissioningEntries& entries, CEtsDbManagement& model,
                             CEtsLifeDeviceConnection& connection)
        : m_entries(entries), m_model(model), m_connection(connection)
    {}

    // Searches the line; a search that succeeded is applied to the entries (hideAssigned: assigned gear
    // gets no display number). A cancelled or failed one changes nothing and has reported itself.
    // Members whose gear the search found nowhere lose their assignments unless removeLost, asked
    // with them, says No: then they keep them, marked not found.
    [[nodiscard]] CDaliSearchResult
    Search(const std::string& caption, bool compatibility, bool hideAssigned,
           const std::function<bool(const std::vector<int>& lost)>& removeLost = {});

    // The gateway forgets every group assignment (or resets every gear) and the entries follow; the
    // project notes whether the gateway's assignments are current. The caller asks first.
    struct TableOutcome
    {
        bool gatewayDone = false; // false: the gateway failed, and said why
        bool changed = false;     // the entries changed
    };
    [[nodiscard]] TableOutcome DeleteAssignments();
    [[nodiscard]] TableOutcome ResetGear();

    // What leaving the page downloads: changed gear numbers, then changed group assignments (all of
    // them while the gateway's are not current). A failure is reported and marks every gear's groups
    // to be sent the next time.
    enum class Download
    {
        Nothing,
        Done,
        Failed,
    };
    [[nodiscard]] Download DownloadChanges(bool compatibility);

    // Blinks the gear of the mask (CCommissioningEntries::TestMask) count times, or until the box's
    // Cancel with count 0, retriggering the watchdog meanwhile; a Cancel or the endless blinking is
    // ended as the page's stop ends it. Cancelled when a counted blinking was cancelled; Failed when
    // the gateway did not take a command.
    [[nodiscard]] EProcedureOutcome Blink(const std::array<std::uint8_t, 8>& mask, int count,
                                          const std::string& caption, const std::string& info, Clock& clock);

    // One on/off cycle of blinking gear at the gateway's blink frequency.
    std::uint32_t BlinkPeriodMs() const;

private:
    std::string Text(UniqueNr number, const char* englishDefault) const;

    CCommissioningEntries& m_entries;
    CEtsDbManagement& m_model;
    CEtsLifeDeviceConnection& m_connection;
};
