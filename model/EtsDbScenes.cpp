// Scenes of the configuration model.
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <cstdio>

namespace {

// Scene numbers are 1-based, from 1 through kSceneCount.
bool ValidSceneNr(int s)
{
    return s >= 1 && s <= kSceneCount;
}
// Valid numbers cover the groups followed by the singles, so kGroupCount + 1 is the first single.
bool ValidGroupNr(int n)
{
    return n >= 1 && n <= kGroupCount + kSingleCount;
}

// The mask parameter base for a 32-entry chunk: chunk 0 uses 609, and chunk i uses 20600 + i, so
// chunk 2 gives 20602.
UniqueNr SceneMaskBase(int index)
{
    return index == 0 ? 609 : 20600 + index;
}
// The save mask base per chunk: 642 for chunk 0, then 20667 and 20668 for chunks 1 and 2.
UniqueNr SaveMaskBase(int index)
{
    return index == 0 ? 642 : 20666 + index;
}

} // namespace

// A sceneNr of 0 asks whether any scene is in use. A scene counts as existing exactly when its KNX
// scene number is non-zero.
bool CEtsDbManagement::SceneExists(int sceneNr) const
{
    if (sceneNr == 0) {
        for (const SceneRecord& s : m_Scenes)
            if (s.knxScene != 0)
                return true;
        return false;
    }
    return ValidSceneNr(sceneNr) && GetScene(sceneNr).knxScene != 0;
}

// Returns the first scene slot without a KNX number, or 0 when every slot is taken.
int CEtsDbManagement::GetNextFreeSceneNr() const
{
    for (int s = 1; s <= kSceneCount; ++s)
        if (GetScene(s).knxScene == 0)
            return s;
    return 0;
}

bool CEtsDbManagement::IsKnxSceneUsed(int knxScene) const
{
    for (const SceneRecord& s : m_Scenes)
        if (s.knxScene == knxScene)
            return true;
    return false;
}

int CEtsDbManagement::GetNextFreeKnxScene(int start) const
{
    return NextFreeKnxNumber(start, [this](int k) { return IsKnxSceneUsed(k); });
}

// Out-of-range numbers give 0, which SceneExists treats as an unused scene.
int CEtsDbManagement::GetKnxScene(int sceneNr) const
{
    return ValidSceneNr(sceneNr) ? GetScene(sceneNr).knxScene : 0;
}

std::string CEtsDbManagement::GetSceneName(int sceneNr) const
{
    return ValidSceneNr(sceneNr) ? GetScene(sceneNr).name : std::string();
}

// The "[n] " prefix is added even when the number is invalid and the name is empty.
std::string CEtsDbManagement::GetSceneDisplayName(int sceneNr) const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d] ", sceneNr);
    return buf + GetSceneName(sceneNr);
}

// Both the in-memory record and the scene's KNX number parameter are written. The record keeps
// only the value cast to 8 bits.
void CEtsDbManagement::SetKnxScene(int sceneNr, int knxScene)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d, Value = %d", sceneNr, knxScene);
    if (!ValidSceneNr(sceneNr))
        return;
    Scene(sceneNr).knxScene = static_cast<std::uint8_t>(knxScene);
    WrittenThrough(SetParameterLong(GetSceneUniqueNr(param::kSceneKnxNumber, sceneNr), knxScene));
}

void CEtsDbManagement::SetSceneName(int sceneNr, const std::string& name)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d, Name = %s", sceneNr, name.c_str());
    if (!ValidSceneNr(sceneNr))
        return;
    Scene(sceneNr).name = name;
    WrittenThrough(SetParameterString(GetSceneUniqueNr(param::kSceneName, sceneNr), name));
}

// The scene object is disabled (1) exactly when no scene has a KNX number, and enabled (0)
// otherwise.
void CEtsDbManagement::EnableDisableSceneObject()
{
    TRACE_ENTRY();
    WrittenThrough(SetParameterLong(param::kSceneObjectDisabled, SceneExists(0) ? 0 : 1));
}

void CEtsDbManagement::CreateScene(int sceneNr)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", sceneNr);
    if (!ValidSceneNr(sceneNr))
        return;
    // This must be checked before the new scene gets its KNX number, since afterwards
    // SceneExists(0) would already be true and the object would stay disabled.
    if (!SceneExists(0))
        WrittenThrough(SetParameterLong(param::kSceneObjectDisabled, 0));
    // The free KNX number is searched from 0, then stored in the record and written together with
    // the exists flag.
    const int k = GetNextFreeKnxScene(0);
    Scene(sceneNr).knxScene = static_cast<std::uint8_t>(k);
    WrittenThrough(SetParameterLong(GetSceneUniqueNr(param::kSceneExists, sceneNr), 1));
    WrittenThrough(SetParameterLong(GetSceneUniqueNr(param::kSceneKnxNumber, sceneNr), k));
    ConfigChanged();
}

void CEtsDbManagement::DeleteScene(int sceneNr)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", sceneNr);
    if (!ValidSceneNr(sceneNr))
        return;
    // The reset clears knxScene first, so the following test sees only the scenes that remain.
    ResetSceneParameters(sceneNr);
    if (!SceneExists(0))
        WrittenThrough(SetParameterLong(param::kSceneObjectDisabled, 1));
    // Effect steps that call the deleted scene would keep calling it in the gateway.
    const int key = SceneStepKey(sceneNr);
    for (int e = 1; e <= kEffectCount; ++e)
        for (int k = 1; k <= GetEffectStepCount(e); ++k)
            RemoveGroupFromEffectStep(e, k, key);
    ConfigChanged();
}

void CEtsDbManagement::ResetSceneParameters(int sceneNr)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", sceneNr);
    if (!ValidSceneNr(sceneNr))
        return;
    SceneRecord& scene = Scene(sceneNr);
    // The name goes back to the generic scene label and all membership masks are cleared.
    scene.name = GetLabel(LabelScene);
    scene.masks = {};
    scene.knxScene = 0;
    // The defaults are loaded once, from scene 1's parameters keyed by base number, and cached for
    // all later resets.
    if (m_mapSceneDefaults.empty())
        ExpectDone(GetAllDefaultValues(m_mapSceneDefaults, GetSceneUniqueNr(param::kSceneExists, 1), 1,
                                       &GetSceneBaseNr));
    for (const auto& [base, value] : m_mapSceneDefaults) {
        const UniqueNr number = GetSceneUniqueNr(base, sceneNr);
        // Masks are bit patterns; the default may come as a signed value.
        ResetStep(SetParameterValue(number, value));
    }
}

bool CEtsDbManagement::IsGroupInScene(int sceneNr, int groupNr) const
{
    if (!ValidSceneNr(sceneNr) || !ValidGroupNr(groupNr))
        return false;
    // For example, group 33 reads masks[1] at bit 0, and group 32 reads masks[0] at bit 31.
    return (GetScene(sceneNr).masks[static_cast<std::size_t>((groupNr - 1) / 32)] >> ((groupNr - 1) % 32)) &
           1u;
}

// The in-memory masks are kept unswapped and are swapped only when written to the chunk's mask
// parameter.
void CEtsDbManagement::WriteSceneMask(int sceneNr, int index)
{
    WrittenThrough(SetParameterPattern(GetSceneUniqueNr(SceneMaskBase(index), sceneNr),
                                       SwapMask32(GetScene(sceneNr).masks[static_cast<std::size_t>(index)])));
}

void CEtsDbManagement::AddGroupToScene(int sceneNr, int groupNr, std::uint16_t entry)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d, GroupNr = %d, Value = $%X", sceneNr, groupNr,
              static_cast<unsigned>(entry));
    if (!ValidSceneNr(sceneNr) || !ValidGroupNr(groupNr))
        return;
    const int index = (groupNr - 1) / 32;
    const std::uint32_t bit = 1u << ((groupNr - 1) % 32);
    Scene(sceneNr).masks[static_cast<std::size_t>(index)] |= bit;
    WriteSceneMask(sceneNr, index);
    // The membership bit is always set. kEntryValuePresent also stores the entry's low byte as the
    // value, and kEntrySaveFunction also sets the save bit.
    if (entry & kEntryValuePresent)
        WrittenThrough(SetParameterLong(GetSceneValueUniqueNr(sceneNr, groupNr), entry & 0xFF));
    if (entry & kEntrySaveFunction) {
        const UniqueNr saveMask = GetSceneUniqueNr(SaveMaskBase(index), sceneNr);
        WrittenThrough(
            SetParameterPattern(saveMask, SwapMask32(SwapMask32(GetParameterPattern(saveMask, 0)) | bit)));
    }
    ConfigChanged();
}

// Returns 0 when the group was not in the scene. Otherwise the entry holds kEntryValuePresent and
// the old low byte, in the form AddGroupToScene accepts. The value and save bit are cleared only
// when all is set.
std::uint16_t CEtsDbManagement::RemoveGroupFromScene(int sceneNr, int groupNr, bool all)
{
    if (!SceneExists(sceneNr) || !ValidGroupNr(groupNr))
        return 0;
    TRACE_MSG(TRACE_INFO, "SceneNr = %d, GroupNr = %d, All = %d", sceneNr, groupNr, all ? 1 : 0);
    const int index = (groupNr - 1) / 32;
    const std::uint32_t bit = 1u << ((groupNr - 1) % 32);
    const UniqueNr valueNr = GetSceneValueUniqueNr(sceneNr, groupNr);
    std::uint16_t entry = 0;
    std::uint32_t& mask = Scene(sceneNr).masks[static_cast<std::size_t>(index)];
    if (mask & bit) {
        mask &= ~bit;
        WriteSceneMask(sceneNr, index);
        entry = static_cast<std::uint16_t>(kEntryValuePresent | (GetParameterLong(valueNr, 0) & 0xFF));
    }
    if (all)
        ResetStep(ResetParameter(valueNr));
    const UniqueNr saveMaskNr = GetSceneUniqueNr(SaveMaskBase(index), sceneNr);
    const std::uint32_t saveMask = SwapMask32(GetParameterPattern(saveMaskNr, 0));
    if (saveMask & bit) {
        // The save flag is reported only together with a membership that was actually removed.
        if (entry != 0)
            entry |= kEntrySaveFunction;
        if (all)
            WrittenThrough(SetParameterPattern(saveMaskNr, SwapMask32(saveMask & ~bit)));
    }
    ConfigChanged();
    return entry;
}

bool CEtsDbManagement::IsSaveFunction(int sceneNr, int groupNr) const
{
    if (!ValidSceneNr(sceneNr) || !ValidGroupNr(groupNr))
        return false;
    const int index = (groupNr - 1) / 32;
    const std::uint32_t mask =
        SwapMask32(GetParameterPattern(GetSceneUniqueNr(SaveMaskBase(index), sceneNr), 0));
    return (mask >> ((groupNr - 1) % 32)) & 1u;
}

// Only the save bit changes; the scene's membership mask is left as it is.
void CEtsDbManagement::SetSaveFunction(int sceneNr, int groupNr, bool on)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d, GroupNr = %d, Value = %d", sceneNr, groupNr, on ? 1 : 0);
    if (!ValidSceneNr(sceneNr) || !ValidGroupNr(groupNr))
        return;
    const int index = (groupNr - 1) / 32;
    const std::uint32_t bit = 1u << ((groupNr - 1) % 32);
    const UniqueNr number = GetSceneUniqueNr(SaveMaskBase(index), sceneNr);
    std::uint32_t mask = SwapMask32(GetParameterPattern(number, 0));
    mask = on ? mask | bit : mask & ~bit;
    WrittenThrough(SetParameterPattern(number, SwapMask32(mask)));
    ConfigChanged();
}

void CEtsDbManagement::CopyScene(int sceneNr, SceneClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", sceneNr);
    if (!ValidSceneNr(sceneNr))
        return;
    // A null clipboard selects the model's own clipboard.
    SceneClipboard& c = clipboard ? *clipboard : m_SceneClipboard;
    c.name = GetScene(sceneNr).name;
    // The KNX scene number is not taken from the record. It is among the base-keyed values, which
    // PasteScene skips.
    c.masks = GetScene(sceneNr).masks;
    c.values.clear();
    // Every parameter of the scene is collected, keyed by base number, so that it can be mapped
    // onto any target scene.
    ExpectDone(GetAllParameterValues(c.values, GetSceneUniqueNr(param::kSceneExists, sceneNr), sceneNr,
                                     &GetSceneBaseNr));
    c.valid = true;
}

bool CEtsDbManagement::PasteScene(int sceneNr, SceneClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", sceneNr);
    SceneClipboard& c = clipboard ? *clipboard : m_SceneClipboard;
    // Returns false when nothing has been copied yet or the target number is invalid.
    if (!c.valid || !ValidSceneNr(sceneNr))
        return false;
    // The name and masks replace the target's, but its knxScene field is kept.
    Scene(sceneNr).name = c.name;
    Scene(sceneNr).masks = c.masks;
    for (const auto& [base, value] : c.values) {
        if (base == 20600)
            continue; // the target keeps its KNX scene number
        WrittenThrough(SetParameterValue(GetSceneUniqueNr(base, sceneNr), value));
    }
    // Like every other paste a structural change: OK must renew the project identity.
    ConfigChanged();
    return true;
}
