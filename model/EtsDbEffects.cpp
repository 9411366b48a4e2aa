// Effects, their steps and the packed effect value table.
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <algorithm>
#include <cstdio>

namespace {

// Effect numbers are 1-based and run to kEffectCount. Zero and negative numbers fail here, so a
// method that lets 0 mean "any effect" must test for 0 before calling this.
bool ValidEffectNr(int e)
{
    return e >= 1 && e <= kEffectCount;
}

} // namespace

// An effect exists exactly when its record holds at least one step, which is why DeleteEffect only
// has to clear the steps. Passing 0 asks whether any effect exists. Out-of-range numbers give
// false.
bool CEtsDbManagement::EffectExists(int effectNr) const
{
    if (effectNr == 0) {
        for (const EffectRecord& e : m_Effects)
            if (!e.steps.empty())
                return true;
        return false;
    }
    return ValidEffectNr(effectNr) && !GetEffect(effectNr).steps.empty();
}

// The count includes the final Stop step, so an existing effect always reports at least 1. Invalid
// numbers report 0, the same as deleted effects, and most callers treat 0 as "nothing to do".
int CEtsDbManagement::GetEffectStepCount(int effectNr) const
{
    return ValidEffectNr(effectNr) ? static_cast<int>(GetEffect(effectNr).steps.size()) : 0;
}

int CEtsDbManagement::GetKnxEffect(int effectNr) const
{
    return ValidEffectNr(effectNr) ? GetEffect(effectNr).knxEffect : 0;
}

std::string CEtsDbManagement::GetEffectName(int effectNr) const
{
    return ValidEffectNr(effectNr) ? GetEffect(effectNr).name : std::string();
}

// The "[n] " prefix is written even for an invalid number, which then has an empty name; effect 3
// named "Wave" becomes "[3] Wave". Sixteen bytes are enough for the prefix of any int.
std::string CEtsDbManagement::GetEffectDisplayName(int effectNr) const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d] ", effectNr);
    return buf + GetEffectName(effectNr);
}

// Step numbers above the count are clamped to the last step, which is the Stop step, so a slot
// number such as kStepSlots also reaches it: with 3 steps, stepNr 16 gives index 2. Null is
// returned only for an effect without steps or for a stepNr below 1.
const EffectStepMap* CEtsDbManagement::StepMap(int effectNr, int stepNr) const
{
    const int n = GetEffectStepCount(effectNr);
    if (n == 0 || stepNr < 1)
        return nullptr;
    return &GetEffect(effectNr).steps[static_cast<std::size_t>(std::min(stepNr, n) - 1)];
}

// Shares the lookup with the const overload. Casting constness away again is allowed because this
// overload only runs on a non-const object.
EffectStepMap* CEtsDbManagement::StepMap(int effectNr, int stepNr)
{
    return const_cast<EffectStepMap*>(std::as_const(*this).StepMap(effectNr, stepNr));
}

// Turns a step number into the parameter slot that holds its flags, settings and table position.
// Intermediate steps keep their own number; the last step and any higher number go to kStepSlots.
// With 3 steps, step 1 is slot 1, step 2 is slot 2 and step 3 is slot kStepSlots.
int CEtsDbManagement::StepSlot(int effectNr, int stepNr) const
{
    const int n = GetEffectStepCount(effectNr);
    return stepNr < n ? stepNr : kStepSlots;
}

// The key is either a group number up to kStepValueKeys or a scene key above it. It is narrowed to
// a byte, like the map keys.
bool CEtsDbManagement::IsGroupInEffectStep(int effectNr, int stepNr, int key) const
{
    const EffectStepMap* map = StepMap(effectNr, stepNr);
    return map && map->count(static_cast<std::uint8_t>(key));
}

// Only the low byte of entry is stored, so an entry returned by RemoveGroupFromEffectStep can be
// passed straight back. Duplicate keys and keys outside 1..kStepKeys are refused. After the insert
// the step's flag masks are rewritten. For a value key the whole value table is packed again,
// because one more value shifts every later value by one position.
bool CEtsDbManagement::AddGroupToEffectStep(int effectNr, int stepNr, int key, std::uint16_t entry)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d, EffectNr = %d, StepNr = %d, Value = $%X", key, effectNr, stepNr,
              static_cast<unsigned>(entry));
    EffectStepMap* map = StepMap(effectNr, stepNr);
    if (!map || key < 1 || key > kStepKeys || map->count(static_cast<std::uint8_t>(key)))
        return false;
    // Scene keys only set a flag bit and take no table entry. So only value keys are held back
    // when the count from the last SaveEffectValues is already at the limit.
    if (key <= kStepValueKeys && m_nEffectValues > 999) {
        TRACE_MSG(TRACE_ERROR, "EffectValues = %d", static_cast<int>(m_nEffectValues));
        return false;
    }
    (*map)[static_cast<std::uint8_t>(key)] = static_cast<std::uint8_t>(entry & 0xFF);
    SaveEffectStepFlags(effectNr, stepNr);
    if (key <= kStepValueKeys)
        SaveEffectValues();
    return true;
}

// Returns 0 when nothing was removed. Otherwise it returns the stored value ORed with
// kEntryValuePresent, so a stored value of 0 still gives a nonzero result. ChangeMemberNr tests
// these results to decide what to add back.
std::uint16_t CEtsDbManagement::RemoveGroupFromEffectStep(int effectNr, int stepNr, int key)
{
    EffectStepMap* map = StepMap(effectNr, stepNr);
    if (!map)
        return 0;
    auto it = map->find(static_cast<std::uint8_t>(key));
    if (it == map->end())
        return 0;
    TRACE_MSG(TRACE_INFO, "GroupNr = %d, EffectNr = %d, StepNr = %d", key, effectNr, stepNr);
    const auto entry = static_cast<std::uint16_t>(kEntryValuePresent | it->second);
    map->erase(it);
    SaveEffectStepFlags(effectNr, stepNr);
    if (key <= kStepValueKeys)
        SaveEffectValues();
    return entry;
}

// Scenes are handled first, then every step of every effect. Each touched step has its flags
// rewritten at once. The value table is repacked only once at the end, and only if a value key
// actually left some step.
void CEtsDbManagement::RemoveGroupFromScenesAndEffects(int groupNr)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    for (int s = 1; s <= kSceneCount; ++s)
        RemoveGroupFromScene(s, groupNr, true);
    bool removed = false;
    for (int e = 1; e <= kEffectCount; ++e) {
        for (int k = 1; k <= GetEffectStepCount(e); ++k) {
            EffectStepMap* map = StepMap(e, k);
            // StepMap cannot return null here, because k stays within 1..count of an existing
            // effect.
            if (map->erase(static_cast<std::uint8_t>(groupNr))) {
                SaveEffectStepFlags(e, k);
                removed = true;
            }
        }
    }
    if (removed && groupNr <= kStepValueKeys)
        SaveEffectValues();
}

bool CEtsDbManagement::IsGroupUsedInScenesOrEffects(int groupNr) const
{
    for (int s = 1; s <= kSceneCount; ++s)
        if (SceneExists(s) && IsGroupInScene(s, groupNr))
            return true;
    for (int e = 1; e <= kEffectCount; ++e)
        for (int k = 1; k <= GetEffectStepCount(e); ++k)
            if (IsGroupInEffectStep(e, k, groupNr))
                return true;
    return false;
}

// 255 is returned both for a missing step and for a key that is not in the step, so callers cannot
// tell either case from a stored value of 255.
std::uint8_t CEtsDbManagement::GetEffectValue(int effectNr, int stepNr, int key) const
{
    const EffectStepMap* map = StepMap(effectNr, stepNr);
    if (!map) {
        TRACE_MSG(TRACE_ERROR, "Steps = %d", GetEffectStepCount(effectNr));
        return 255;
    }
    auto it = map->find(static_cast<std::uint8_t>(key));
    return it == map->end() ? 255 : it->second;
}

// Changes the value of a group that is already in the step, without touching flags or positions.
// It finds the value's index in the packed table and patches only that byte. Keys absent from the
// step or above kStepValueKeys are ignored.
void CEtsDbManagement::SetEffectValue(int effectNr, int stepNr, int key, std::uint8_t value)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d, GroupNr = %d: Value = %d", effectNr, stepNr, key,
              value);
    EffectStepMap* map = StepMap(effectNr, stepNr);
    if (!map || key < 1 || key > kStepValueKeys) {
        TRACE_MSG(TRACE_ERROR, "Steps = %d", GetEffectStepCount(effectNr));
        return;
    }
    auto it = map->find(static_cast<std::uint8_t>(key));
    if (it == map->end())
        return;
    it->second = value;
    // The negated arguments make CountEffectValues count every value ahead of this one: all values
    // of earlier effects, all values of earlier steps in this effect, and the lower keys in this
    // step.
    const int i = CountEffectValues(-effectNr, -stepNr, -key);
    if (i >= kEffectValueCount) {
        TRACE_MSG(TRACE_ERROR, "EffectIndex = %d", i);
        return;
    }
    TRACE_MSG(TRACE_INFO, "EffectIndex = %d", i);
    // Four values share one 32-bit word, with the first in the most significant byte. Index 6 lies
    // in word 1 with shift (3 - 2) * 8 = 8, so bits 8 to 15 are replaced and the other three bytes
    // are kept.
    const UniqueNr number = GetEffectUniqueNr(param::kEffectTable, i / 4);
    const int shift = (3 - i % 4) * 8;
    std::uint32_t word = GetParameterPattern(number, 0);
    word = (word & ~(0xFFu << shift)) | (std::uint32_t{value} << shift);
    WrittenThrough(SetParameterPattern(number, word));
}

// Arguments select by sign. Zero means all. A positive number means only that effect, step or key.
// A negative number means everything before its absolute value, plus the selection at that value.
// So (-2, -3, -5) counts all values of effect 1, all values of steps 1 and 2 of effect 2, and the
// values of step 3 below key 5. Scene keys above kStepValueKeys are never counted.
int CEtsDbManagement::CountEffectValues(int effectNr, int stepNr, int key) const
{
    if (effectNr == 0) {
        int sum = 0;
        for (int e = 1; e <= kEffectCount; ++e)
            sum += CountEffectValues(e, 0, 0);
        return sum;
    }
    if (effectNr < 0) {
        int sum = 0;
        for (int e = 1; e < -effectNr; ++e)
            sum += CountEffectValues(e, 0, 0);
        return sum + CountEffectValues(-effectNr, stepNr, key);
    }
    const int n = GetEffectStepCount(effectNr);
    if (stepNr == 0) {
        int sum = 0;
        for (int k = 1; k <= n; ++k)
            sum += CountEffectValues(effectNr, k, 0);
        return sum;
    }
    if (stepNr < 0) {
        // A negative step is clamped to the step count, so -kStepSlots selects the Stop step. For
        // an effect without steps, last is 0 and the sum stays 0.
        const int last = std::min(-stepNr, n);
        int sum = 0;
        for (int k = 1; k < last; ++k)
            sum += CountEffectValues(effectNr, k, 0);
        return last >= 1 ? sum + CountEffectValues(effectNr, last, key) : sum;
    }
    const EffectStepMap* map = StepMap(effectNr, stepNr);
    if (!map)
        return 0;
    int count = 0;
    for (const auto& [k, v] : *map) {
        if (k > kStepValueKeys)
            continue;
        if (key == 0 || (key < 0 && k < -key) || (key > 0 && k == key))
            ++count;
    }
    return count;
}

// A position is the 1-based start of a step's values in the packed table. Any position past
// kEffectValueCount is written as 0.
void CEtsDbManagement::SetStepTablePosition(int effectNr, int slot, int position)
{
    WrittenThrough(SetParameterLong(GetEffectStepUniqueNr(param::kStepTablePosition, effectNr, slot),
                                    position <= kEffectValueCount ? position : 0));
}

// Rebuilds the whole packed table and all step positions from the in-memory maps, walking effects,
// steps and keys in turn. Each step's position is the index of its first value plus 1, and it is
// written even when the step has no values. A full word is written when the next value would start
// a new word, and the last word is padded. Six values a to f give word 0 = a b c d, written when e
// arrives, and word 1 = e f 0 0 after padding. Values beyond kEffectValueCount are traced and
// dropped.
void CEtsDbManagement::SaveEffectValues()
{
    TRACE_ENTRY();
    int position = 0;
    std::uint32_t accumulator = 0;
    for (int e = 1; e <= kEffectCount; ++e) {
        const int n = GetEffectStepCount(e);
        for (int k = 1; k <= n; ++k) {
            const int slot = GetEffectStepSlot(k, n);
            SetStepTablePosition(e, slot, position + 1);
            for (const auto& [key, value] : GetEffect(e).steps[static_cast<std::size_t>(k - 1)]) {
                if (key > kStepValueKeys)
                    continue;
                if (position >= kEffectValueCount) {
                    TRACE_MSG(TRACE_ERROR, "EffectNr = %d, StepNr = %d, nGroupNr = %d: EffectValues = %ld", e,
                              slot, key, static_cast<long>(position));
                    continue;
                }
                // Before a new value goes in, the bytes already held move up by one byte. At a
                // multiple of 4 above 0, the accumulator instead holds a complete word, which
                // belongs at index (position - 1) / 4.
                if (position % 4 != 0) {
                    accumulator <<= 8;
                } else if (position > 0) {
                    WrittenThrough(SetParameterPattern(
                        GetEffectUniqueNr(param::kEffectTable, (position - 1) / 4), accumulator));
                    accumulator = 0;
                }
                accumulator |= value;
                ++position;
            }
        }
    }
    // AddGroupToEffectStep and both paste checks compare this count against the table size.
    m_nEffectValues = static_cast<std::uint16_t>(position);
    // With no values at all, no table word is written; only the count and the step positions are.
    if (position > 0) {
        int fill = position;
        while (fill % 4 != 0) {
            accumulator <<= 8;
            ++fill;
        }
        WrittenThrough(
            SetParameterPattern(GetEffectUniqueNr(param::kEffectTable, (position - 1) / 4), accumulator));
    }
    TRACE_MSG(TRACE_INFO, "EffectValues = %ld", static_cast<long>(position));
    ConfigChanged();
}

// Effect 0 saves every effect, and step 0 saves every step of the effect. For one step, group keys
// 1..kStepValueKeys fill three 32-bit masks: key 1 sets bit 0 of the first mask and key 33 sets
// bit 0 of the second. Scene keys fill a 16-bit mask at bit key - SceneStepKey(1). The masks are
// written into the step's slot after SwapMask32 and SwapMask16.
void CEtsDbManagement::SaveEffectStepFlags(int effectNr, int stepNr)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, stepNr);
    if (effectNr == 0) {
        for (int e = 1; e <= kEffectCount; ++e)
            SaveEffectStepFlags(e, 0);
        return;
    }
    const int n = GetEffectStepCount(effectNr);
    if (n == 0)
        return;
    if (stepNr == 0) {
        for (int k = 1; k <= n; ++k)
            SaveEffectStepFlags(effectNr, k);
        return;
    }
    const EffectStepMap* map = StepMap(effectNr, stepNr);
    // Callers may pass a slot instead of a step number. StepMap and StepSlot both clamp any number
    // at or above the count to the Stop step, so slot kStepSlots still lands there.
    const int slot = StepSlot(effectNr, stepNr);
    std::array<std::uint32_t, 3> masks{};
    std::uint16_t scenes = 0;
    for (const auto& [key, value] : *map) {
        if (key >= 1 && key <= kStepValueKeys)
            masks[static_cast<std::size_t>((key - 1) / 32)] |= 1u << ((key - 1) % 32);
        else if (key > kStepValueKeys && key <= kStepKeys)
            scenes = static_cast<std::uint16_t>(scenes | (1u << (key - SceneStepKey(1))));
    }
    // The parameter bases of the three key masks are 1000 apart.
    for (int i = 0; i < 3; ++i)
        WrittenThrough(
            SetParameterPattern(GetEffectStepUniqueNr(param::kStepMaskKeys1 + i * 1000, effectNr, slot),
                                SwapMask32(masks[static_cast<std::size_t>(i)])));
    WrittenThrough(
        SetParameterLong(GetEffectStepUniqueNr(param::kStepMaskScenes, effectNr, slot), SwapMask16(scenes)));
}

namespace {

// Dimming mode, delay minutes, seconds and tenths of a step.
constexpr UniqueNr kStepSettingBases[4] = {param::kStepSettings, param::kStepSettings + 1000,
                                           param::kStepSettings + 2000, param::kStepSettings + 3000};
// The four mask parameters of a slot: three key masks and the scene mask. InitEffectStep and
// ClearEffectStep set all four to 0 together.
constexpr UniqueNr kStepMaskBases[4] = {param::kStepMaskKeys1, param::kStepMaskKeys1 + 1000,
                                        param::kStepMaskKeys1 + 2000, param::kStepMaskScenes};

// The number of table entries a step map would take; scene keys take none.
int ValueKeysOf(const EffectStepMap& map)
{
    int count = 0;
    for (const auto& [key, value] : map)
        count += key <= kStepValueKeys ? 1 : 0;
    return count;
}

} // namespace

// Returns the lowest effect number that has no steps, or 0 when every effect is in use.
int CEtsDbManagement::GetNextFreeEffectNr() const
{
    TRACE_ENTRY();
    for (int e = 1; e <= kEffectCount; ++e)
        if (!EffectExists(e))
            return e;
    return 0;
}

// Every record is checked, whether the effect exists or not. DeleteEffect sets a record's number
// to 0, so after a delete, 0 reads as used.
bool CEtsDbManagement::IsKnxEffectUsed(int knxEffect) const
{
    for (const EffectRecord& e : m_Effects)
        if (e.knxEffect == knxEffect)
            return true;
    return false;
}

// NextFreeKnxNumber does the search, with IsKnxEffectUsed deciding which numbers are taken.
int CEtsDbManagement::GetNextFreeKnxEffect(int start) const
{
    return NextFreeKnxNumber(start, [this](int k) { return IsKnxEffectUsed(k); });
}

// Slot kStepSlots and above is the Stop step and shows only its label. Slot 2 shows "[2] " before
// the step label.
std::string CEtsDbManagement::GetStepDisplayName(int slot) const
{
    if (slot >= kStepSlots)
        return GetLabel(LabelStop);
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d] ", slot);
    return buf + GetLabel(LabelStep);
}

// The record keeps only the low byte, while the parameter receives the full value.
void CEtsDbManagement::SetKnxEffect(int effectNr, int knxEffect)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, Value = %d", effectNr, knxEffect);
    if (!ValidEffectNr(effectNr))
        return;
    Effect(effectNr).knxEffect = static_cast<std::uint8_t>(knxEffect);
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectKnxNumber, effectNr), knxEffect));
}

void CEtsDbManagement::SetEffectName(int effectNr, const std::string& name)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, Name = %s", effectNr, name.c_str());
    if (!ValidEffectNr(effectNr))
        return;
    Effect(effectNr).name = name;
    WrittenThrough(SetParameterString(GetEffectUniqueNr(param::kEffectName, effectNr), name));
}

// Does nothing for an invalid number or for an effect that already exists. A new effect gets the
// next free KNX number and a single step, which is its Stop step. Slots 1 to kStepSlots - 1 are
// cleared, and the Stop slot is initialized with an empty map and default settings.
void CEtsDbManagement::CreateEffect(int effectNr)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d", effectNr);
    if (!ValidEffectNr(effectNr) || EffectExists(effectNr))
        return;
    // Must run before the step is added. Afterwards EffectExists(0) would already be true, and the
    // effect object would stay disabled when this is the first effect.
    if (!EffectExists(0))
        WrittenThrough(SetParameterLong(param::kEffectObjectDisabled, 0));
    const int k = GetNextFreeKnxEffect(0);
    EffectRecord& effect = Effect(effectNr);
    effect.knxEffect = static_cast<std::uint8_t>(k);
    effect.steps.assign(1, EffectStepMap{});
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectExists, effectNr), 1));
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectKnxNumber, effectNr), k));
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectStepCount, effectNr), 1));
    for (int t = 1; t < kStepSlots; ++t)
        ClearEffectStep(effectNr, t);
    // Comes after the step is assigned, since InitEffectStep needs StepMap and the step count to
    // clear the map and compute the table position.
    InitEffectStep(effectNr, kStepSlots);
    ConfigChanged();
}

// Resets the record to the label name, KNX number 0 and no steps, clears all slots and per-effect
// parameters, and disables the effect object when no effect is left. With save false the packed
// table keeps the deleted values until the caller runs SaveEffectValues, so a caller deleting
// several effects can repack only once.
void CEtsDbManagement::DeleteEffect(int effectNr, bool save)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d", effectNr);
    if (!ValidEffectNr(effectNr))
        return;
    EffectRecord& effect = Effect(effectNr);
    effect.name = GetLabel(LabelEffect);
    effect.knxEffect = 0;
    effect.steps.clear();
    // The Stop slot is cleared too, so that a deleted effect leaves nothing behind.
    for (int t = 1; t <= kStepSlots; ++t)
        ClearEffectStep(effectNr, t);
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectExists, effectNr), 0));
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectStepCount, effectNr), 0));
    // Five further per-effect parameters are reset to their defaults.
    for (UniqueNr base : {10700, 11700, 12700, 13700, 15700})
        ResetStep(ResetParameter(GetEffectUniqueNr(base, effectNr)));
    if (save)
        SaveEffectValues();
    if (!EffectExists(0))
        WrittenThrough(SetParameterLong(param::kEffectObjectDisabled, 1));
    ConfigChanged();
}

// Inserts an empty intermediate step after step after (0 puts it first) and returns its number. It
// returns 0 when the effect is missing, already uses every slot, or after is not below the current
// count. Example with steps 1, 2, Stop and after = 1: the vector becomes 1, 2, Stop, Stop; step 2
// is moved to step 3; then step 2 is initialized. The result is 1, new, old 2, Stop, and the
// method returns 2.
int CEtsDbManagement::CreateEffectStep(int effectNr, int after)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, after);
    const int old = GetEffectStepCount(effectNr);
    if (old == 0 || old >= kStepSlots || after < 0 || after >= old)
        return 0;
    EffectRecord& effect = Effect(effectNr);
    const int n = old + 1;
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectStepCount, effectNr), n));
    // The vector grows before the moves, so the pastes below see the new count and treat step n -
    // 1 as an intermediate step.
    effect.steps.emplace_back();
    int fresh = after + 1;
    // The Stop step keeps slot 16; intermediate steps behind the new one move up a slot.
    effect.steps[static_cast<std::size_t>(n - 1)] = effect.steps[static_cast<std::size_t>(n - 2)];
    // Runs from the back, so each step is copied before the step below it is pasted over it. The
    // first paste overwrites the duplicate Stop map left at index n - 2.
    for (int k = old - 1; k >= fresh; --k) {
        StepClipboard moving;
        CopyEffectStep(effectNr, k, &moving);
        ExpectDone(PasteEffectStep(effectNr, k + 1, &moving));
    }
    if (fresh >= n)
        fresh = kStepSlots;
    // Clears the map that the moves left at the new position and resets its slot. Its table
    // position comes from the values that come before it.
    InitEffectStep(effectNr, fresh);
    // Moved steps start at other table positions now.
    SaveEffectValues();
    ConfigChanged();
    TRACE_MSG(TRACE_INFO, "-> StepNr = %d", fresh);
    return fresh;
}

// Needs at least two steps, since the Stop step always remains. Deleting an intermediate step
// moves the later intermediates down by one and drops the now duplicated last one. With 1, 2, 3,
// Stop and step 2 deleted, 3 moves to slot 2, slot 3 is cleared and the vector becomes 1, 3, Stop.
// Any stepNr at or above the count deletes the Stop step, and the last intermediate step takes its
// place.
void CEtsDbManagement::DeleteEffectStep(int effectNr, int stepNr)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, stepNr);
    const int n = GetEffectStepCount(effectNr);
    if (n < 2 || stepNr < 1) {
        TRACE_MSG(TRACE_ERROR, "Steps = %d", n);
        return;
    }
    EffectRecord& effect = Effect(effectNr);
    if (stepNr < n) {
        for (int k = stepNr + 1; k <= n - 1; ++k) {
            StepClipboard moving;
            CopyEffectStep(effectNr, k, &moving);
            ExpectDone(PasteEffectStep(effectNr, k - 1, &moving));
        }
        ClearEffectStep(effectNr, n - 1);
        // The erased element holds the copy already moved down, so the Stop step moves into the
        // last index and keeps slot kStepSlots.
        effect.steps.erase(effect.steps.begin() + (n - 2));
    } else {
        // The last intermediate step becomes the Stop step.
        StepClipboard moving;
        // With 1, 2, Stop: step 2 is pasted into the Stop slot, slot 2 is cleared, and erasing
        // index 1 leaves step 1 plus the former step 2 as the Stop step.
        CopyEffectStep(effectNr, n - 1, &moving);
        ExpectDone(PasteEffectStep(effectNr, n, &moving));
        ClearEffectStep(effectNr, n - 1);
        effect.steps.erase(effect.steps.begin() + (n - 2));
    }
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectStepCount, effectNr), n - 1));
    SaveEffectValues();
    ConfigChanged();
}

// A null clipboard means the user's step clipboard, and the effect clipboard is then marked
// invalid, so only the latest copy can be pasted. Any stepNr at or below 0, or at or above the
// count, copies the Stop step. For an effect without steps the clipboard is left unchanged. The
// four step settings are read from the slot's parameters and narrowed to bytes.
void CEtsDbManagement::CopyEffectStep(int effectNr, int stepNr, StepClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, stepNr);
    if (!clipboard) {
        m_EffectClipboard.valid = false;
        clipboard = &m_StepClipboard;
    }
    const int n = GetEffectStepCount(effectNr);
    if (n == 0) {
        TRACE_MSG(TRACE_ERROR, "Steps = %d", n);
        return;
    }
    if (stepNr <= 0 || stepNr >= n)
        stepNr = n;
    const int slot = StepSlot(effectNr, stepNr);
    clipboard->map = *StepMap(effectNr, stepNr);
    for (int i = 0; i < 4; ++i)
        clipboard->settings[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
            GetParameterLong(GetEffectStepUniqueNr(kStepSettingBases[i], effectNr, slot), 0));
    clipboard->valid = true;
}

// A null clipboard means a user paste: the step clipboard is used, a paste that would overflow the
// value table is refused with a message, and the table is repacked at the end. Pastes with an
// explicit clipboard skip both steps, so their callers must run SaveEffectValues afterwards. The
// step number is clamped to 1..count, so any number at or above the count pastes into the Stop
// step.
bool CEtsDbManagement::PasteEffectStep(int effectNr, int stepNr, StepClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, stepNr);
    const bool user = clipboard == nullptr;
    if (user) {
        // Only growth is checked. With 998 values in the table, 1 in the target step and 4 on the
        // clipboard, 4 + 998 - 1 = 1001 exceeds a table of 1000, so the paste is refused.
        const int old = CountEffectValues(effectNr, stepNr, 0);
        const int fresh = ValueKeysOf(m_StepClipboard.map);
        TRACE_MSG(TRACE_INFO, "OldValues = %d, NewValues = %d", old, fresh);
        // The table holds 1000 values, no more.
        if (old < fresh && fresh + m_nEffectValues - old > kEffectValueCount) {
            TRACE_MSG(TRACE_ERROR, "Impending effect table overflow: Values = %d - %d + %d",
                      static_cast<int>(m_nEffectValues), old, fresh);
            ReportEffectTableOverflow();
            return false;
        }
        clipboard = &m_StepClipboard;
    }
    if (!clipboard->valid)
        return false;
    const int n = GetEffectStepCount(effectNr);
    if (n == 0) {
        TRACE_MSG(TRACE_ERROR, "Steps = %d", n);
        return false;
    }
    stepNr = std::clamp(stepNr, 1, n);
    *StepMap(effectNr, stepNr) = clipboard->map;
    const int slot = StepSlot(effectNr, stepNr);
    // The slot is passed as the step number. SaveEffectStepFlags clamps slot kStepSlots to the
    // Stop step, and intermediate slots equal their step numbers.
    SaveEffectStepFlags(effectNr, slot);
    for (int i = 0; i < 4; ++i)
        WrittenThrough(SetParameterLong(GetEffectStepUniqueNr(kStepSettingBases[i], effectNr, slot),
                                        clipboard->settings[static_cast<std::size_t>(i)]));
    if (user)
        SaveEffectValues();
    return true;
}

// A null clipboard means the user's effect clipboard, and the step clipboard is then marked
// invalid. Each step is copied through an explicit clipboard, so CopyEffectStep leaves the user
// clipboards alone. Passes, priority and KNX number are read from the parameters, not from the
// record.
void CEtsDbManagement::CopyEffect(int effectNr, EffectClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d", effectNr);
    if (!ValidEffectNr(effectNr))
        return;
    if (!clipboard) {
        m_StepClipboard.valid = false;
        clipboard = &m_EffectClipboard;
    }
    const int n = GetEffectStepCount(effectNr);
    clipboard->steps.assign(static_cast<std::size_t>(n), StepClipboard{});
    for (int k = 1; k <= n; ++k)
        CopyEffectStep(effectNr, k, &clipboard->steps[static_cast<std::size_t>(k - 1)]);
    clipboard->name = GetEffectName(effectNr);
    clipboard->passes =
        static_cast<std::uint16_t>(GetParameterLong(GetEffectUniqueNr(param::kEffectPasses, effectNr), 0));
    clipboard->priority =
        static_cast<std::uint8_t>(GetParameterLong(GetEffectUniqueNr(param::kEffectPriority, effectNr), 0));
    clipboard->knxEffect =
        static_cast<std::uint8_t>(GetParameterLong(GetEffectUniqueNr(param::kEffectKnxNumber, effectNr), 0));
    clipboard->valid = true;
}

// Pastes onto any valid effect number, whether that effect exists or not, replacing its steps,
// name, passes and priority. The growth of values across the whole effect is checked the same way
// as in PasteEffectStep.
bool CEtsDbManagement::PasteEffect(int effectNr, EffectClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d", effectNr);
    EffectClipboard& c = clipboard ? *clipboard : m_EffectClipboard;
    if (!c.valid || !ValidEffectNr(effectNr) || c.steps.empty() || c.steps.size() > kStepSlots)
        return false;
    const int old = CountEffectValues(effectNr, 0, 0);
    int fresh = 0;
    for (const StepClipboard& step : c.steps)
        fresh += ValueKeysOf(step.map);
    TRACE_MSG(TRACE_INFO, "OldValues = %d, NewValues = %d", old, fresh);
    if (old < fresh && fresh + m_nEffectValues - old > kEffectValueCount) {
        TRACE_MSG(TRACE_ERROR, "Impending effect table overflow: Values = %d - %d + %d",
                  static_cast<int>(m_nEffectValues), old, fresh);
        ReportEffectTableOverflow();
        return false;
    }
    const int count = static_cast<int>(c.steps.size());
    EffectRecord& effect = Effect(effectNr);
    // previous is read before the resize. With 5 old steps and 3 pasted, the loop below clears
    // slots 3 and 4; with no old steps, it clears only slot 3.
    const int previous = GetEffectStepCount(effectNr);
    // Resized before the pastes, because PasteEffectStep clamps to the step count. The last
    // clipboard step, pasted at count, then lands in the Stop slot, and the others land in slots
    // 1..count - 1.
    effect.steps.resize(static_cast<std::size_t>(count));
    // Slots the shorter sequence no longer uses hold nothing.
    for (int t = count; t < std::max(previous, count + 1) && t < kStepSlots; ++t)
        ClearEffectStep(effectNr, t);
    for (int k = 1; k <= count; ++k)
        ExpectDone(PasteEffectStep(effectNr, k, &c.steps[static_cast<std::size_t>(k - 1)]));
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectStepCount, effectNr), count));
    effect.name = c.name;
    WrittenThrough(SetParameterString(GetEffectUniqueNr(param::kEffectName, effectNr), c.name));
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectPasses, effectNr), c.passes));
    WrittenThrough(SetParameterLong(GetEffectUniqueNr(param::kEffectPriority, effectNr), c.priority));
    // One repack covers all the steps that were pasted without one.
    SaveEffectValues();
    return true;
}

// The message text comes from a parameter, with a built-in English default.
void CEtsDbManagement::ReportEffectTableOverflow()
{
    TRACE_ENTRY();
    Ask("Veltrona", GetParameterString(970, "Effect table overflow"), PromptButtons::Ok, PromptIcon::Error);
}

// Empties a step and resets its slot: masks go to 0, settings to their defaults, and the table
// position to where the step's values would begin. With key 1 as the bound, no key of the step
// itself is counted, so the position is 1 plus the values of earlier effects and earlier steps.
// With 5 values in effect 1 and 3 in step 1 of effect 2, slot 2 of effect 2 gets position 9. Slot
// kStepSlots is clamped to the Stop step.
void CEtsDbManagement::InitEffectStep(int effectNr, int slot)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, slot);
    if (!ValidEffectNr(effectNr) || slot < 1 || slot > kStepSlots)
        return;
    if (EffectStepMap* map = StepMap(effectNr, slot))
        map->clear();
    for (UniqueNr base : kStepMaskBases)
        WrittenThrough(SetParameterLong(GetEffectStepUniqueNr(base, effectNr, slot), 0));
    for (UniqueNr base : kStepSettingBases)
        ResetStep(ResetParameter(GetEffectStepUniqueNr(base, effectNr, slot)));
    SetStepTablePosition(effectNr, slot, CountEffectValues(-effectNr, -slot, 1) + 1);
}

// Unlike InitEffectStep, only the slot's parameters are reset and the step map is left alone. A
// table position of 0 marks the slot as unused.
void CEtsDbManagement::ClearEffectStep(int effectNr, int slot)
{
    TRACE_MSG(TRACE_INFO, "EffectNr = %d, StepNr = %d", effectNr, slot);
    if (!ValidEffectNr(effectNr) || slot < 1 || slot > kStepSlots)
        return;
    for (UniqueNr base : kStepMaskBases)
        WrittenThrough(SetParameterLong(GetEffectStepUniqueNr(base, effectNr, slot), 0));
    WrittenThrough(SetParameterLong(GetEffectStepUniqueNr(param::kStepTablePosition, effectNr, slot), 0));
    // An unused slot holds the defaults, as on a fresh device.
    for (UniqueNr base : kStepSettingBases)
        ResetStep(ResetParameter(GetEffectStepUniqueNr(base, effectNr, slot)));
}
