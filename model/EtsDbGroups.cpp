// Groups, singles and members of the configuration model.
#include "model/CommObjectWalk.h"
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Communication objects are numbered in blocks. Group n owns 13 objects starting at (n - 1) * 13 +
// 1, and single s owns 17 starting at 417 + (s - 1) * 17. groupOf in RefreshGroupObjectNames
// reverses this mapping.
constexpr int kObjectsPerGroup = 13;
constexpr int kObjectsPerSingle = 17;
constexpr int kFirstSingleObject = 417;

// Numbers 1..kGroupCount are groups; the next kSingleCount numbers address singles.
bool ValidGroupNr(int n)
{
    return n >= 1 && n <= kGroupCount + kSingleCount;
}
// Member numbers are 1-based; single s uses member record s.
bool ValidMemberNr(int m)
{
    return m >= 1 && m <= kMemberCount;
}

// Writes "[n] " before the name, so 4 and "Hall" give "[4] Hall".
std::string DisplayName(int number, const std::string& name)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d] ", number);
    return buf + name;
}

} // namespace

// A number of 0 or less asks whether any group exists, checking only the first GetGroupCount
// groups and no singles. A positive number that is not a single reads the group record; singles
// defer to SingleExists.
bool CEtsDbManagement::GroupExists(int groupNr) const
{
    if (groupNr <= 0) {
        TRACE_ENTRY();
        for (int g = 1; g <= GetGroupCount(); ++g)
            if (m_Groups[static_cast<std::size_t>(g - 1)].exists)
                return true;
        return false;
    }
    if (!IsSingle(groupNr))
        return m_Groups[static_cast<std::size_t>(groupNr - 1)].exists;
    return SingleExists(SingleNrOf(groupNr));
}

// A number of 0 or less asks whether any single exists among the first GetSingleCount members. A
// single is a member record with its single flag set.
bool CEtsDbManagement::SingleExists(int singleNr) const
{
    if (singleNr <= 0) {
        TRACE_ENTRY();
        for (int s = 1; s <= GetSingleCount(); ++s)
            if (GetMember(s).single)
                return true;
        return false;
    }
    return singleNr <= kSingleCount && GetMember(singleNr).single;
}

// Returns the lowest group that does not exist within the current addressing mode's count, or 0.
int CEtsDbManagement::GetNextFreeGroupNr() const
{
    for (int g = 1; g <= GetGroupCount(); ++g)
        if (!m_Groups[static_cast<std::size_t>(g - 1)].exists)
            return g;
    return 0;
}

// A new single needs a member that is neither a single nor in any group. Only the first
// GetSingleCount members are tried, and 0 means none is free.
int CEtsDbManagement::GetNextFreeSingleNr() const
{
    for (int m = 1; m <= GetSingleCount(); ++m)
        if (!IsMemberUsed(m))
            return m;
    return 0;
}

// Searches all kMemberCount members, unlike GetNextFreeSingleNr.
int CEtsDbManagement::GetNextFreeMemberNr() const
{
    for (int m = 1; m <= kMemberCount; ++m)
        if (!IsMemberUsed(m))
            return m;
    return 0;
}

// Groups use the name in their own record. Every other number is taken as a single and returns its
// member's name, which is empty for a member number out of range.
std::string CEtsDbManagement::GetGroupName(int groupNr) const
{
    if (groupNr >= 1 && groupNr <= kGroupCount)
        return m_Groups[static_cast<std::size_t>(groupNr - 1)].name;
    return GetMemberName(SingleNrOf(groupNr));
}

// Singles show their single number in the prefix, not their group number.
std::string CEtsDbManagement::GetGroupDisplayName(int groupNr) const
{
    if (!IsSingle(groupNr))
        return DisplayName(groupNr, GetGroupName(groupNr));
    return DisplayName(SingleNrOf(groupNr), GetGroupName(groupNr));
}

// Either pointer may be null to skip that value. A missing parameter gives the fallback passed to
// GetParameterLong.
void CEtsDbManagement::GetGroupMinMaxLightnessValues(int groupNr, std::uint8_t* minimum,
                                                     std::uint8_t* maximum) const
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    if (minimum)
        *minimum = static_cast<std::uint8_t>(
            GetParameterLong(GetGroupUniqueNr(param::kGroupMinLightness, groupNr), 1));
    if (maximum)
        *maximum = static_cast<std::uint8_t>(
            GetParameterLong(GetGroupUniqueNr(param::kGroupMaxLightness, groupNr), 173));
}

// Single numbers are passed on to CreateSingle. A group above GetGroupCount is refused. Otherwise
// the exists flag is set in both the record and the parameter, and the group's objects get its
// name.
void CEtsDbManagement::CreateGroup(int groupNr)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    if (!ValidGroupNr(groupNr))
        return;
    if (IsSingle(groupNr)) {
        CreateSingle(SingleNrOf(groupNr));
        return;
    }
    // A group above the addressing mode's count would be hidden from the tree but still exported.
    if (groupNr > GetGroupCount()) {
        TRACE_MSG(TRACE_ERROR, "GroupNr = %d: addressing mode %d has %d groups", groupNr,
                  static_cast<int>(m_nAddressingMode), GetGroupCount());
        return;
    }
    m_Groups[static_cast<std::size_t>(groupNr - 1)].exists = true;
    WrittenThrough(SetParameterLong(GetGroupUniqueNr(param::kGroupExists, groupNr), 1));
    RefreshGroupObjectNames(groupNr);
    ConfigChanged();
}

// The single flag is set before SetMemberName, because SetMemberName copies the name into the
// group name parameter and the objects only for singles. Numbers above GetSingleCount are refused.
void CEtsDbManagement::CreateSingle(int singleNr)
{
    TRACE_MSG(TRACE_INFO, "SingleNr = %d", singleNr);
    if (!ValidMemberNr(singleNr))
        return;
    if (singleNr > GetSingleCount()) {
        TRACE_MSG(TRACE_ERROR, "SingleNr = %d: addressing mode %d has %d singles", singleNr,
                  static_cast<int>(m_nAddressingMode), GetSingleCount());
        return;
    }
    Member(singleNr).single = true;
    WrittenThrough(SetParameterLong(GetGroupUniqueNr(param::kGroupExists, SingleGroupNr(singleNr)), 1));
    SetMemberName(singleNr, GetLabel(LabelMember));
    ConfigChanged();
}

// Clearing this parameter records that the gateway's assignments no longer match the project.
void CEtsDbManagement::InvalidateGateway()
{
    // The group assignments in the gateway no longer match the project.
    WrittenThrough(SetParameterLong(param::kGatewayAssignmentsCurrent, 0));
    ConfigChanged();
}

// The group is first taken out of every scene and effect step and removed from every member. A
// member left without any group has its parameters reset by RemoveGroupMember. A single keeps its
// member, whose reset happens in ResetGroupParameters. After the reset, the objects are renamed
// with the reset name.
void CEtsDbManagement::DeleteGroup(int groupNr)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    if (!ValidGroupNr(groupNr))
        return;
    RemoveGroupFromScenesAndEffects(groupNr);
    if (!IsSingle(groupNr))
        for (int m = 1; m <= kMemberCount; ++m)
            RemoveGroupMember(groupNr, m);
    ResetGroupParameters(groupNr);
    RefreshGroupObjectNames(groupNr);
    InvalidateGateway();
}

// Group defaults are read once from group 1's block into m_mapGroupDefaults and reused for every
// later reset. In that cache, the entry with base 123 is set to 0. Every cached base is then
// written for this group. A group record gets the label name and loses its exists flag. A single
// has its member reset with all set to false.
void CEtsDbManagement::ResetGroupParameters(int groupNr)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    if (!ValidGroupNr(groupNr))
        return;
    if (!IsSingle(groupNr)) {
        GroupRecord& group = m_Groups[static_cast<std::size_t>(groupNr - 1)];
        group.name = GetLabel(LabelGroup);
        group.exists = false;
    } else {
        ResetMemberParameters(SingleNrOf(groupNr), false);
    }
    if (m_mapGroupDefaults.empty()) {
        ExpectDone(GetAllDefaultValues(m_mapGroupDefaults, GetGroupUniqueNr(param::kGroupExists, 1), 1,
                                       &GetGroupBaseNr));
        if (auto it = m_mapGroupDefaults.find(123); it != m_mapGroupDefaults.end())
            it->second = Variant::I4(0);
    }
    for (const auto& [base, value] : m_mapGroupDefaults)
        ResetStep(SetParameterValue(GetGroupUniqueNr(base, groupNr), value));
    // A single's name mirrors its member's, which the reset named with the label.
    if (IsSingle(groupNr))
        WrittenThrough(
            SetParameterString(GetGroupUniqueNr(param::kGroupName, groupNr), GetLabel(LabelMember)));
}

// For a single, the name lives in its member record and member parameter as well as in the group
// name parameter. Both are written so they stay equal, and the objects are then renamed.
void CEtsDbManagement::SetGroupName(int groupNr, const std::string& name)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d, Name = %s", groupNr, name.c_str());
    if (!ValidGroupNr(groupNr))
        return;
    if (!IsSingle(groupNr)) {
        m_Groups[static_cast<std::size_t>(groupNr - 1)].name = name;
    } else {
        Member(SingleNrOf(groupNr)).name = name;
        WrittenThrough(SetParameterString(GetMemberUniqueNr(param::kMemberName, SingleNrOf(groupNr)), name));
    }
    WrittenThrough(SetParameterString(GetGroupUniqueNr(param::kGroupName, groupNr), name));
    RefreshGroupObjectNames(groupNr);
}

// Number 0 renames the objects of every existing group and single. A specific number renames that
// group's objects whether it exists or not. Nothing happens without a device. With addressing mode
// 0, every object gets the central label instead of its group's name.
void CEtsDbManagement::RefreshGroupObjectNames(int groupNr)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    if ((groupNr != 0 && !ValidGroupNr(groupNr)) || !GetDevice())
        return;
    // The text each group's objects get, by group number; nothing where nothing is renamed. All
    // groups are renamed in one walk over the objects.
    std::vector<std::optional<std::string>> texts(kGroupCount + kSingleCount + 1);
    bool any = false;
    for (int n = groupNr == 0 ? 1 : groupNr; n <= (groupNr == 0 ? kGroupCount + kSingleCount : groupNr);
         ++n) {
        if (groupNr == 0 && !GroupExists(n))
            continue;
        texts[static_cast<std::size_t>(n)] =
            m_nAddressingMode != 0 ? GetGroupDisplayName(n) : GetLabel(LabelCentral);
        any = true;
    }
    if (!any)
        return;
    // The group an object number belongs to; 0 for the gateway's own objects.
    auto groupOf = [](int number) {
        if (number >= 1 && number < kFirstSingleObject)
            return (number - 1) / kObjectsPerGroup + 1;
        if (number >= kFirstSingleObject && number < kFirstSingleObject + kSingleCount * kObjectsPerSingle)
            return kGroupCount + (number - kFirstSingleObject) / kObjectsPerSingle + 1;
        return 0;
    };
    // Objects whose number cannot be read are skipped, and a failed rename is only traced.
    ForEachCommObject(GetDevice(), false, ObjectItemFailure::EndsWalk, [&](IEtsCommObject* object) {
        std::uint16_t number = 0;
        if (HRESULT read = object->get_Number(&number); FAILED(read)) {
            TRACE_HR(TRACE_ERROR, read);
            return;
        }
        // Index 0 of texts is never filled, so objects of group 0, the gateway's own, keep their
        // text.
        const int group = groupOf(number);
        const std::optional<std::string>& text = texts[static_cast<std::size_t>(group)];
        if (!text)
            return;
        TRACE_MSG(TRACE_INFO, "Renaming CommObject Nr %u", static_cast<unsigned>(number));
        if (HRESULT set = object->put_Text(*text); FAILED(set))
            TRACE_HR_MSG(TRACE_ERROR, set, "ObjectNr = %d", static_cast<int>(number));
    });
}

// Captures the name, the member type for singles (0 for groups), and every parameter of the
// group's block through GetAllParameterValues, keyed by base number.
void CEtsDbManagement::CopyGroup(int groupNr, GroupClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    if (!ValidGroupNr(groupNr))
        return;
    GroupClipboard& c = clipboard ? *clipboard : m_GroupClipboard;
    c.name = GetGroupName(groupNr);
    c.type = IsSingle(groupNr) ? GetMemberType(SingleNrOf(groupNr)) : 0;
    c.values.clear();
    ExpectDone(GetAllParameterValues(c.values, GetGroupUniqueNr(param::kGroupExists, groupNr), groupNr,
                                     &GetGroupBaseNr));
    c.valid = true;
}

// Pasting makes a group exist. A single gets its member's name and type, but its single flag is
// left unchanged. Singles take every copied base, while groups skip the member bases. The objects
// are renamed afterwards.
bool CEtsDbManagement::PasteGroup(int groupNr, GroupClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    GroupClipboard& c = clipboard ? *clipboard : m_GroupClipboard;
    if (!c.valid || !ValidGroupNr(groupNr))
        return false;
    const bool group = !IsSingle(groupNr);
    if (group && groupNr > GetGroupCount())
        return false; // pasting creates the group: never above the addressing mode's count
    if (group) {
        GroupRecord& record = m_Groups[static_cast<std::size_t>(groupNr - 1)];
        record.exists = true;
        record.name = c.name;
    } else {
        Member(SingleNrOf(groupNr)).name = c.name;
        Member(SingleNrOf(groupNr)).type = c.type;
    }
    for (const auto& [base, value] : c.values) {
        // A group has no member parameters: they belong to the gear of the same number.
        if (group && (base == 274 || base >= 597))
            continue;
        WrittenThrough(SetParameterValue(GetGroupUniqueNr(base, groupNr), value));
    }
    if (!group) {
        const int s = SingleNrOf(groupNr);
        WrittenThrough(SetParameterString(GetMemberUniqueNr(param::kMemberName, s), c.name));
        WrittenThrough(SetParameterLong(GetMemberBlockUniqueNr(param::kMemberType, s), c.type));
    }
    RefreshGroupObjectNames(groupNr);
    // A pasted group is a structural change: OK must renew the project identity.
    ConfigChanged();
    return true;
}

std::string CEtsDbManagement::GetMemberName(int memberNr) const
{
    return ValidMemberNr(memberNr) ? GetMember(memberNr).name : std::string();
}

std::string CEtsDbManagement::GetMemberDisplayName(int memberNr) const
{
    return DisplayName(memberNr, GetMemberName(memberNr));
}

// Counts the members whose mask has bit groupNr - 1 set: group 3 tests bit 2, value 4. Singles and
// invalid numbers give 0.
int CEtsDbManagement::GetGroupMemberCount(int groupNr) const
{
    if (groupNr < 1 || groupNr > kGroupCount)
        return 0;
    int count = 0;
    for (const MemberRecord& m : m_Members)
        count += (m.groupMask >> (groupNr - 1)) & 1u;
    return count;
}

// Groups up to 16 take any number of members; higher groups take at most two. The count includes a
// member that is already in the group.
bool CEtsDbManagement::CanAddGroupMember(int groupNr) const
{
    return groupNr <= 16 || GetGroupMemberCount(groupNr) < 2;
}

// Member 0 asks whether the group has any member at all.
bool CEtsDbManagement::IsGroupMember(int groupNr, int memberNr) const
{
    if (groupNr < 1 || groupNr > kGroupCount)
        return false;
    if (memberNr == 0)
        return GetGroupMemberCount(groupNr) > 0;
    return ValidMemberNr(memberNr) && ((GetMember(memberNr).groupMask >> (groupNr - 1)) & 1u);
}

// Any number outside the member range, 0 included, asks whether any member is in some group.
bool CEtsDbManagement::MemberHasGroups(int memberNr) const
{
    if (ValidMemberNr(memberNr))
        return GetMember(memberNr).groupMask != 0;
    for (const MemberRecord& m : m_Members)
        if (m.groupMask != 0)
            return true;
    return false;
}

// A member is used when it is a single or belongs to at least one group. Member 0 asks about all
// members.
bool CEtsDbManagement::IsMemberUsed(int memberNr) const
{
    if (memberNr == 0) {
        for (const MemberRecord& m : m_Members)
            if (m.single || m.groupMask != 0)
                return true;
        return false;
    }
    return ValidMemberNr(memberNr) && (GetMember(memberNr).single || GetMember(memberNr).groupMask != 0);
}

bool CEtsDbManagement::IsMemberAssigned(int memberNr) const
{
    return ValidMemberNr(memberNr) && GetMember(memberNr).assigned;
}
bool CEtsDbManagement::IsMemberNumberPending(int memberNr) const
{
    return ValidMemberNr(memberNr) && GetMember(memberNr).numberPending;
}
std::uint8_t CEtsDbManagement::GetMemberType(int memberNr) const
{
    return ValidMemberNr(memberNr) ? GetMember(memberNr).type : 0;
}
std::uint8_t CEtsDbManagement::GetMemberFoundType(int memberNr) const
{
    return ValidMemberNr(memberNr) ? GetMember(memberNr).foundType : 0;
}
std::int32_t CEtsDbManagement::GetMemberRandomNr(int memberNr) const
{
    return ValidMemberNr(memberNr) ? GetMember(memberNr).randomNr : 0;
}
std::uint32_t CEtsDbManagement::GetMemberGroupAssignment(int memberNr) const
{
    return ValidMemberNr(memberNr) ? GetMember(memberNr).groupMask : 0;
}

// A listed type returns its text. Otherwise, with withMultitype and bit 0x80 set, 0x81 gets the EL
// multitype label and any other such type gets the plain multitype label. Every remaining type is
// printed as its decimal number, so 5 gives "5".
std::string CEtsDbManagement::GetMemberTypeText(int type, bool withMultitype) const
{
    if (auto it = m_listMemberTypes.find(type); it != m_listMemberTypes.end())
        return it->second;
    if (withMultitype && (type & 0x80))
        return GetLabel(type == 0x81 ? LabelMultitypeEL : LabelMultitype);
    return std::to_string(type);
}

// With a DALI device type setting, a found type without bit 0x80 must equal the projected type. A
// found type with the bit fits anything except projected type 1, which needs found 0x81. Without
// the setting, projected type 1 needs found type 1 in the low seven bits while emergency types are
// in use, and all other pairs pass. Example with the setting on: projected 1 fails with found 0x85
// and passes with found 0x81.
bool CEtsDbManagement::IsMemberTypeCompatible(int projected, int found) const
{
    if (m_nDaliDeviceTypeSetting != 0) {
        if (!(found & 0x80))
            return projected == found;
        return !(projected == 1 && found != 0x81);
    }
    if (IsDaliEmergencyTypeInUse() && projected == 1)
        return (found & 0x7F) == 1;
    return true;
}

// Members not yet assigned to gear always pass.
bool CEtsDbManagement::CheckAssignedMemberType(int memberNr, int projected) const
{
    return !IsMemberAssigned(memberNr) || IsMemberTypeCompatible(projected, GetMemberFoundType(memberNr));
}

// For a single, the name is also copied into the group name parameter and its objects are renamed.
void CEtsDbManagement::SetMemberName(int memberNr, const std::string& name)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, Name = %s", memberNr, name.c_str());
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).name = name;
    WrittenThrough(SetParameterString(GetMemberUniqueNr(param::kMemberName, memberNr), name));
    if (Member(memberNr).single) {
        WrittenThrough(
            SetParameterString(GetGroupUniqueNr(param::kGroupName, SingleGroupNr(memberNr)), name));
        RefreshGroupObjectNames(SingleGroupNr(memberNr));
    }
}

void CEtsDbManagement::SetMemberAssigned(int memberNr, bool assigned)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, Assigned = %d", memberNr, assigned ? 1 : 0);
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).assigned = assigned;
    WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberAssigned, memberNr), assigned ? 1 : 0));
}

void CEtsDbManagement::SetMemberNumberPending(int memberNr, bool pending)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, Pending = %d", memberNr, pending ? 1 : 0);
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).numberPending = pending;
    WrittenThrough(
        SetParameterLong(GetMemberUniqueNr(param::kMemberNumberPending, memberNr), pending ? 1 : 0));
}

// The record and the parameter both keep only the low byte.
void CEtsDbManagement::SetMemberType(int memberNr, int type)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, Type = %d", memberNr, type);
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).type = static_cast<std::uint8_t>(type);
    WrittenThrough(SetParameterLong(GetMemberBlockUniqueNr(param::kMemberType, memberNr), type & 0xFF));
}

// CheckAssignedMemberType compares this reported type with the projected type.
void CEtsDbManagement::SetMemberFoundType(int memberNr, int type)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, Type = %d", memberNr, type);
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).foundType = static_cast<std::uint8_t>(type);
    WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberFoundType, memberNr), type & 0xFF));
}

void CEtsDbManagement::SetMemberRandomNr(int memberNr, std::int32_t randomNr)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, RandomNr = %d", memberNr, static_cast<int>(randomNr));
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).randomNr = randomNr;
    WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberRandomAddress, memberNr), randomNr));
}

// Replaces the whole mask. The parameter stores it byte-swapped by SwapMask32, like the other mask
// writes in this class.
void CEtsDbManagement::SetMemberGroupAssignment(int memberNr, std::uint32_t mask)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, Groups = $%lX", memberNr, static_cast<unsigned long>(mask));
    if (!ValidMemberNr(memberNr))
        return;
    Member(memberNr).groupMask = mask;
    WrittenThrough(
        SetParameterPattern(GetMemberUniqueNr(param::kMemberGroupMask, memberNr), SwapMask32(mask)));
    ConfigChanged();
}

// Only groups 1..kGroupCount take members, and CanAddGroupMember limits the higher groups. Setting
// a bit that is already set changes nothing, but the mask is still rewritten.
bool CEtsDbManagement::AddGroupMember(int groupNr, int memberNr)
{
    TRACE_MSG(TRACE_INFO, "GroupNr = %d, MemberNr = %d", groupNr, memberNr);
    if (groupNr < 1 || groupNr > kGroupCount || !ValidMemberNr(memberNr) || !CanAddGroupMember(groupNr))
        return false;
    MemberRecord& member = Member(memberNr);
    member.groupMask |= 1u << (groupNr - 1);
    WrittenThrough(SetParameterPattern(GetMemberUniqueNr(param::kMemberGroupMask, memberNr),
                                       SwapMask32(member.groupMask)));
    ConfigChanged();
    return true;
}

// Does nothing unless the member is in the group. When its last group goes, the member's
// parameters are reset with all set to false instead of writing an empty mask, so known gear data
// stays. The gateway is marked out of date in both cases.
void CEtsDbManagement::RemoveGroupMember(int groupNr, int memberNr)
{
    if (groupNr < 1 || groupNr > kGroupCount || !ValidMemberNr(memberNr))
        return;
    MemberRecord& member = Member(memberNr);
    const std::uint32_t bit = 1u << (groupNr - 1);
    if (!(member.groupMask & bit))
        return;
    TRACE_MSG(TRACE_INFO, "GroupNr = %d, MemberNr = %d", groupNr, memberNr);
    member.groupMask &= ~bit;
    if (member.groupMask != 0)
        WrittenThrough(SetParameterPattern(GetMemberUniqueNr(param::kMemberGroupMask, memberNr),
                                           SwapMask32(member.groupMask)));
    else
        ResetMemberParameters(memberNr, false);
    InvalidateGateway();
}

// Only the name and type are copied; the group mask, single flag and gear data stay with the
// number.
void CEtsDbManagement::CopyMember(int memberNr, MemberClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d", memberNr);
    if (!ValidMemberNr(memberNr))
        return;
    MemberClipboard& c = clipboard ? *clipboard : m_MemberClipboard;
    c.name = GetMember(memberNr).name;
    c.type = GetMember(memberNr).type;
    c.valid = true;
}

// Writes only name and type, matching CopyMember.
bool CEtsDbManagement::PasteMember(int memberNr, MemberClipboard* clipboard)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d", memberNr);
    MemberClipboard& c = clipboard ? *clipboard : m_MemberClipboard;
    if (!c.valid || !ValidMemberNr(memberNr))
        return false;
    Member(memberNr).name = c.name;
    Member(memberNr).type = c.type;
    WrittenThrough(SetParameterString(GetMemberUniqueNr(param::kMemberName, memberNr), c.name));
    WrittenThrough(SetParameterLong(GetMemberBlockUniqueNr(param::kMemberType, memberNr), c.type));
    ConfigChanged();
    return true;
}

// Swaps two member numbers, and both lose their assigned state first. If either is a single, their
// single group blocks are exchanged by copy and paste, the single flags are swapped, and their
// scene and effect entries move to the other number. Otherwise only names and types are exchanged.
// Group masks are swapped last in both cases.
void CEtsDbManagement::ChangeMemberNr(int memberNr, int newMemberNr)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, NewValue = %d", memberNr, newMemberNr);
    const int m = memberNr, n = newMemberNr;
    if (m == n || !ValidMemberNr(m) || !ValidMemberNr(n))
        return;
    if (IsMemberAssigned(m))
        SetMemberAssigned(m, false);
    if (IsMemberAssigned(n))
        SetMemberAssigned(n, false);
    const std::uint32_t maskM = Member(m).groupMask, maskN = Member(n).groupMask;
    const bool singleM = Member(m).single, singleN = Member(n).single;

    if (singleM || singleN) {
        // Both copies are taken before either paste, so the second paste does not read data the
        // first one overwrote.
        GroupClipboard copyM, copyN;
        CopyGroup(SingleGroupNr(m), &copyM);
        CopyGroup(SingleGroupNr(n), &copyN);
        ExpectDone(PasteGroup(SingleGroupNr(m), &copyN));
        ExpectDone(PasteGroup(SingleGroupNr(n), &copyM));
        Member(m).single = singleN;
        Member(n).single = singleM;
        for (int s = 1; s <= kSceneCount; ++s) {
            if (!SceneExists(s))
                continue;
            // Both entries are removed before either is added back, so the swap never meets a
            // duplicate key. An entry is carried over only to a number that becomes a single.
            const std::uint16_t entryM = RemoveGroupFromScene(s, SingleGroupNr(m), true);
            const std::uint16_t entryN = RemoveGroupFromScene(s, SingleGroupNr(n), true);
            if (singleN && entryN != 0)
                AddGroupToScene(s, SingleGroupNr(m), entryN);
            if (singleM && entryM != 0)
                AddGroupToScene(s, SingleGroupNr(n), entryM);
        }
        for (int e = 1; e <= kEffectCount; ++e) {
            for (int k = 1; k <= GetEffectStepCount(e); ++k) {
                // A nonzero result carries kEntryValuePresent, so even a stored value of 0 is
                // moved. AddGroupToEffectStep keeps only the low byte and repacks the table on
                // each call.
                const std::uint16_t entryM = RemoveGroupFromEffectStep(e, k, SingleGroupNr(m));
                const std::uint16_t entryN = RemoveGroupFromEffectStep(e, k, SingleGroupNr(n));
                if (entryN != 0)
                    ExpectDone(AddGroupToEffectStep(e, k, SingleGroupNr(m), entryN));
                if (entryM != 0)
                    ExpectDone(AddGroupToEffectStep(e, k, SingleGroupNr(n), entryM));
            }
        }
    } else {
        MemberClipboard copyM, copyN;
        CopyMember(m, &copyM);
        CopyMember(n, &copyN);
        ExpectDone(PasteMember(m, &copyN));
        ExpectDone(PasteMember(n, &copyM));
    }
    Member(m).groupMask = maskN;
    Member(n).groupMask = maskM;
    WrittenThrough(SetParameterPattern(GetMemberUniqueNr(param::kMemberGroupMask, m), SwapMask32(maskN)));
    WrittenThrough(SetParameterPattern(GetMemberUniqueNr(param::kMemberGroupMask, n), SwapMask32(maskM)));
}

// With all true, or for a member never found on the line (random number 0), the whole record is
// reset to defaults and the gear parameters are cleared. Otherwise the random number, found type
// and pending flag stay in both record and parameters, and only the project data is reset. The
// name, mask, type and assigned parameters are written in both cases.
void CEtsDbManagement::ResetMemberParameters(int memberNr, bool all)
{
    TRACE_MSG(TRACE_INFO, "MemberNr = %d, All = %d", memberNr, all ? 1 : 0);
    if (!ValidMemberNr(memberNr))
        return;
    MemberRecord& member = Member(memberNr);
    if (all || member.randomNr == 0) {
        member = MemberRecord{};
        member.name = GetLabel(LabelMember);
        WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberRandomAddress, memberNr), 0));
        WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberFoundType, memberNr), 0));
        WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberNumberPending, memberNr), 0));
    } else {
        // The gear found on the line stays known.
        member.name = GetLabel(LabelMember);
        member.single = false;
        member.groupMask = 0;
        member.type = 0;
        member.assigned = false;
    }
    WrittenThrough(
        SetParameterString(GetMemberUniqueNr(param::kMemberName, memberNr), GetLabel(LabelMember)));
    WrittenThrough(SetParameterPattern(GetMemberUniqueNr(param::kMemberGroupMask, memberNr), 0));
    WrittenThrough(SetParameterLong(GetMemberBlockUniqueNr(param::kMemberType, memberNr), 0));
    WrittenThrough(SetParameterLong(GetMemberUniqueNr(param::kMemberAssigned, memberNr), 0));
    // The single's emergency-lamp flag lies in the member's block, outside the group defaults that
    // reset a single: without this a new single on the same gear would start as an emergency lamp.
    ResetStep(ResetParameter(GetMemberBlockUniqueNr(param::kMemberEmergencyLamp, memberNr)));
}

// Returns true when the projected type fits the assigned gear. Otherwise the user must confirm
// deleting assignments. On refusal it returns false, so the caller keeps the old type; on consent
// the member is unassigned and the gateway is marked out of date.
bool CEtsDbManagement::ConfirmMemberTypeChange(int memberNr, int projected)
{
    if (CheckAssignedMemberType(memberNr, projected))
        return true;
    if (!ConfirmDeletingAssignments())
        return false;
    SetMemberAssigned(memberNr, false);
    InvalidateGateway();
    return true;
}

// A number of 0 or less runs over every single and returns whether any call returned true. The
// call comes before ||, so no single is skipped. A single should carry the flag when emergency
// lamps and the emergency system are both on and its type is 1. With write, the flag is written
// and true is returned. Without write, a matching stored flag returns false, and a mismatch
// returns CheckParameterDependentObjectAssociations for the flag's parameter.
bool CEtsDbManagement::UpdateEmergencyLampFlag(int singleNr, bool write)
{
    if (singleNr <= 0) {
        bool any = false;
        for (int s = 1; s <= kSingleCount; ++s)
            any = UpdateEmergencyLampFlag(s, write) || any;
        return any;
    }
    if (write)
        TRACE_MSG(TRACE_INFO, "SingleNr = %d", singleNr);
    if (!SingleExists(singleNr))
        return false;
    const bool flag = m_nEmergencyLamps != 0 && m_nEmergencyLampSystem != 0 && GetMemberType(singleNr) == 1;
    const UniqueNr number = GetMemberBlockUniqueNr(param::kMemberEmergencyLamp, singleNr);
    if (write) {
        WrittenThrough(SetParameterLong(number, flag ? 1 : 0));
        return true;
    }
    if ((GetParameterLong(number, 0) != 0) == flag)
        return false;
    return CheckParameterDependentObjectAssociations(number);
}
