// The lightness scale, the range rule for scene and effect values, and dim and fade time conversion.
#include "model/EtsDbManagement.h"
#include "model/LightnessTables.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <cmath>
#include <cstdio>

namespace {

// Converts lightness and dim-time values between the device encoding and the parameter database.
// Lightness texts are built once into maps and looked up per value, with a hexadecimal fallback. A
// group's scene and effect values are clamped to its minimum and maximum, and groups that no
// longer exist are removed from scenes and effect steps. Dim times are turned from hours, minutes
// and seconds into tick time, steps per tick and a correction byte, and back again.
// RebuildStepTime rewrites a group's stored hour, minute and second parameters from its device
// values.
constexpr float kSweep = 173.0f; // scale steps of a full sweep

// Rounds half away from zero, in single precision as the gateway's tool computed it.
long RoundHalfAway(float v)
{
    return std::lround(v);
}

} // namespace

void CEtsDbManagement::InitLightnessValueLists()
{
    TRACE_ENTRY();
    m_mapLightnessTexts.clear();
    for (std::size_t i = 0; i < kLightnessTextRangeCount; ++i) {
        const LightnessTextRange& r = kLightnessTexts[i];
        // Ranges are inclusive, and emplace keeps the first text for a value, so a value that
        // appears in two ranges is reported and keeps the earlier text.
        for (int v = r.first; v <= r.last; ++v)
            if (!m_mapLightnessTexts.emplace(static_cast<std::uint8_t>(v), r.text).second)
                TRACE_MSG(TRACE_ERROR, "Duplicate value %d", v);
    }
    m_mapLightnessChoices.clear();
    for (std::size_t i = 0; i < kLightnessChoiceCount; ++i)
        m_mapLightnessChoices.emplace(kLightnessChoices[i].value, kLightnessChoices[i].text);
}

std::string CEtsDbManagement::GetLightnessValueText(std::uint32_t value) const
{
    if (value <= 0xFF)
        if (auto it = m_mapLightnessTexts.find(static_cast<std::uint8_t>(value));
            it != m_mapLightnessTexts.end())
            return it->second;
    char buf[16];
    // For example, 300 gives "$12C"; values above 255 and values without a text take this form.
    std::snprintf(buf, sizeof buf, "$%lX", static_cast<unsigned long>(value));
    return buf;
}

void CEtsDbManagement::AdjustGroupValuesInScenes(int groupNr, const std::bitset<256>* keysInEffects)
{
    const bool exists = GroupExists(groupNr);
    std::uint8_t minimum = 1, maximum = 173;
    if (exists) {
        minimum = static_cast<std::uint8_t>(
            GetParameterLong(GetGroupUniqueNr(param::kGroupMinLightness, groupNr), 1));
        maximum = static_cast<std::uint8_t>(
            GetParameterLong(GetGroupUniqueNr(param::kGroupMaxLightness, groupNr), 173));
    }
    // With limits 20 and 150, a value of 10 becomes 20 and a value of 200 becomes 150.
    auto clamp = [&](long v) -> long {
        return v < minimum ? minimum : (v > maximum ? maximum : v);
    };
    for (int s = 1; s <= kSceneCount; ++s) {
        if (!IsGroupInScene(s, groupNr))
            continue;
        if (!exists) {
            TRACE_MSG(TRACE_ERROR, "Removing zombie Group %d from Scene %d", groupNr, s);
            RemoveGroupFromScene(s, groupNr, true);
            continue;
        }
        const UniqueNr number = GetSceneValueUniqueNr(s, groupNr);
        const long v = GetParameterLong(number, 0);
        // Zero is left as it is, and only values that change are written.
        if (v != 0 && clamp(v) != v) {
            TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld: Fixing value %ld -> %ld", static_cast<long>(number), v,
                      clamp(v));
            WrittenThrough(SetParameterLong(number, static_cast<std::int32_t>(clamp(v))));
        }
    }
    // Scenes are always checked; a non-null key set skips the effects when it lacks the group, and
    // a null set checks every effect step.
    if (keysInEffects &&
        (groupNr < 0 || groupNr > 255 || !keysInEffects->test(static_cast<std::size_t>(groupNr))))
        return;
    for (int e = 1; e <= kEffectCount; ++e) {
        for (int k = 1; k <= GetEffectStepCount(e); ++k) {
            const int v = GetEffectValue(e, k, groupNr);
            if (v == 255)
                continue;
            if (!exists) {
                TRACE_MSG(TRACE_ERROR, "Removing zombie Group %d from Effect %d Step %d", groupNr, e, k);
                RemoveGroupFromEffectStep(e, k, groupNr);
                continue;
            }
            if (v != 0 && clamp(v) != v) {
                TRACE_MSG(TRACE_ERROR, "EffectNr = %d, StepNr = %d: Fixing value %d -> %d", e, k, v,
                          static_cast<int>(clamp(v)));
                SetEffectValue(e, k, groupNr, static_cast<std::uint8_t>(clamp(v)));
            }
        }
    }
}

void CalculateDimStepParameters(int hours, int minutes, int seconds, std::uint16_t* timePerTick,
                                std::uint8_t* stepsPerTick, std::uint8_t* correction)
{
    // The time is counted in tenths of a second, so 1 minute gives t = 600.
    const long t = static_cast<long>(hours) * 36000 + static_cast<long>(minutes) * 600 + seconds * 10L;
    long p = 0, k = 0, w = 0;
    bool doubled = false;
    // Long times use one step per tick. For t = 600: p = 3, and the remainder 81 gives 4.68, which
    // rounds to 5, so p becomes 4 and the flag is set; then q = 150 and w = round(150 / 23) = 7.
    if (t >= 173) {
        k = 1;
        p = static_cast<long>(static_cast<float>(t) / kSweep);
        const float rest = static_cast<float>(t % 173) / kSweep * 10.0f;
        if (RoundHalfAway(rest) >= 5) {
            ++p;
            doubled = true;
        }
        const float q = static_cast<float>(t) / static_cast<float>(p);
        w = q == kSweep ? 0 : std::labs(RoundHalfAway(q / (kSweep - q)));
    } else if (t > 0) {
        p = 1;
        k = RoundHalfAway(kSweep / static_cast<float>(t));
        doubled = !(173 / k < t);
        const float swept = static_cast<float>(t * k);
        w = swept == kSweep ? 0 : std::labs(RoundHalfAway(swept / (kSweep - swept)));
    }
    if (timePerTick)
        *timePerTick = SwapMask16(static_cast<std::uint16_t>(p));
    if (stepsPerTick)
        *stepsPerTick = static_cast<std::uint8_t>(k);
    // The flag sets the top bit only when w is nonzero, and a w above 127 gives 0. The examples
    // above give 0x87 and 0xB9, and t = 0 gives all zeros.
    if (correction)
        *correction = w <= 127 ? static_cast<std::uint8_t>(w | (doubled && w != 0 ? 0x80 : 0)) : 0;
}

void CalculateDimStepTime(std::uint16_t timePerTick, std::uint8_t stepsPerTick, std::uint8_t correction,
                          int* hours, int* minutes, int* seconds)
{
    // Without steps per tick the device values describe no time.
    if (stepsPerTick == 0)
        return;
    const auto p = static_cast<float>(SwapMask16(timePerTick));
    float factor = 1.0f;
    // Above 128 the sweep shortens by 1/(c - 128), and from 1 to 128 it lengthens by 1/c; 0xB9
    // gives a factor of 1 - 1/57.
    if (correction > 128)
        factor = 1.0f - 1.0f / static_cast<float>(correction - 128);
    else if (correction > 0)
        factor = 1.0f + 1.0f / static_cast<float>(correction);
    // With p = 1 and k = 17 the sweep is 1.018 s; times the factor that is 1.000, which rounds to
    // 1 s.
    const float sweep = p * kSweep / (static_cast<float>(stepsPerTick) * 10.0f);
    const long total = RoundHalfAway(sweep * factor);
    const long h = total / 3600, m = total / 60 - h * 60, s = total - h * 3600 - m * 60;
    if (hours)
        *hours = static_cast<int>(h);
    if (minutes)
        *minutes = static_cast<int>(m);
    if (seconds)
        *seconds = static_cast<int>(s);
}

void CEtsDbManagement::RebuildStepTime(int groupNr, UniqueNr hBase, UniqueNr valueBase)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    const auto ticks = static_cast<std::uint16_t>(GetParameterLong(GetGroupUniqueNr(valueBase, groupNr), 0));
    const auto steps =
        static_cast<std::uint8_t>(GetParameterLong(GetGroupUniqueNr(valueBase + 1, groupNr), 0));
    const auto corr =
        static_cast<std::uint8_t>(GetParameterLong(GetGroupUniqueNr(valueBase + 2, groupNr), 0));
    if (steps == 0)
        return; // no defined time: the h, m, s parameters stay as they are
    int h = 0, m = 0, s = 0;
    CalculateDimStepTime(ticks, steps, corr, &h, &m, &s);
    const UniqueNr hNr = GetGroupUniqueNr(hBase, groupNr), mNr = GetGroupUniqueNr(hBase + 1, groupNr),
                   sNr = GetGroupUniqueNr(hBase + 2, groupNr);
    // Without a readable range the picker's own limits apply.
    auto range = [this](UniqueNr n, std::int32_t fallbackMax, std::int32_t& low, std::int32_t& high) {
        std::int32_t a = 0, b = 0;
        if (SUCCEEDED(GetParameterIntegerValueRange(n, a, b))) {
            low = a;
            high = b;
        } else {
            low = 0;
            high = fallbackMax;
        }
    };
    std::int32_t hMin, hMax, mMin, mMax, sMin, sMax;
    range(hNr, 23, hMin, hMax);
    range(mNr, 59, mMin, mMax);
    range(sNr, 59, sMin, sMax);
    // A time that is too long becomes the longest the pickers allow; below the smallest second,
    // with zero hours and minutes, it becomes the shortest.
    if (h > hMax) {
        h = hMax;
        m = mMax;
        s = sMax;
    }
    if (h == 0 && m == 0 && s < sMin) {
        h = hMin;
        m = mMin;
        s = sMin;
    }
    WrittenThrough(SetParameterLong(hNr, h));
    WrittenThrough(SetParameterLong(mNr, m));
    WrittenThrough(SetParameterLong(sNr, s));
}

void CEtsDbManagement::CalculateHourMinSecRelativeDimStepTime(int groupNr)
{
    RebuildStepTime(groupNr, 301, 313);
}
void CEtsDbManagement::CalculateHourMinSecAbsoluteDimStepTime(int groupNr)
{
    RebuildStepTime(groupNr, 304, 316);
}
void CEtsDbManagement::CalculateHourMinSecSoftOnStepTime(int groupNr)
{
    RebuildStepTime(groupNr, 307, 319);
}
void CEtsDbManagement::CalculateHourMinSecSoftOffStepTime(int groupNr)
{
    RebuildStepTime(groupNr, 310, 322);
}
