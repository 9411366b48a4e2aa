// The documentation printout's lines: every section of the configuration with its visible parameters,
// objects, members and participants, and the group assignments alone. Printing only reads.
#include "hostapi/EtsServices.h"
#include "model/CommObjectWalk.h"
#include "model/EtsDbManagement.h"
#include "model/ProgressBox.h"
#include "platform/ClassRegistry.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

// Hints that name the fields of a time line.

// Texts by number the printout uses.
constexpr UniqueNr kDaliCommunicationText = 712, kDaliErrorsText = 713, kDaliStatusText = 714,
                   kDaliStandbyText = 717, kHeaderDescriptionLabel = 854, kHeaderDeviceLine = 855,
                   kHeaderProjectLabel = 857, kHeaderPageLabel = 858, kGroupMembersText = 866,
                   kCommissioningText = 879, kYesText = 819, kNoText = 822, kAssignedText = 987,
                   kNotAssignedText = 988;
// Roots whose objects form a section's object list.
constexpr UniqueNr kCommonRoot = 700, kManualOperationRoot = 701;

// The object's group addresses as "address name" lines, in the host's order; one the host does not
// deliver is left out.
void AddressLines(IEtsCommObject* object, IEtsValueFormatter* formatter, std::vector<std::string>& lines)
{
    ComPtr<IEtsAssociations> associations;
    std::int32_t count = 0;
    if (FAILED(object->get_Associations(associations.GetAddressOf())) || !associations ||
        FAILED(associations->get_Count(&count)))
        return;
    for (std::int32_t a = 1; a <= count; ++a) {
        ComPtr<IEtsAssociation> association;
        ComPtr<IEtsGroupAddress> address;
        Variant value;
        if (FAILED(associations->Item(Variant::I4(a), association.GetAddressOf())) || !association ||
            FAILED(association->get_GroupAddress(address.GetAddressOf())) || !address ||
            FAILED(address->get_Address(&value)))
            continue;
        std::string text, name;
        if (!formatter || FAILED(formatter->Format(value, "eteC.GroupAddress", 0, &text)) || text.empty())
            text = CEtsAccess::ChangeVariantToString(value);
        if (SUCCEEDED(address->get_Name(&name)) && !name.empty())
            text += " " + name;
        lines.push_back(std::move(text));
    }
}

// Writes the lines of one section, its parameter numbers mapped from bases by the section's number.
template <class Map> class CSectionPrinter
{
public:
    CSectionPrinter(const CEtsDbManagement& model, PrintLineList& list, Map map)
        : m_model(model), m_list(list), m_map(map)
    {}
    // Maps the base to this section's number and prints it at parameter level. It returns
    // AddPrintParameter's result, which AddPrintGroup uses to decide whether dependent lines are
    // printed.
    std::int32_t Value(UniqueNr base)
    {
        const UniqueNr n = m_map(base);
        return m_model.AddPrintParameter(m_list, kPrintParameterLevel, n, m_model.GetPointerUIParameter(n));
    }
    // The results are discarded, and the bases print in the order they are listed.
    void Values(std::initializer_list<UniqueNr> bases)
    {
        for (UniqueNr base : bases)
            Value(base);
    }
    // Prints one combined line for several numbers under a hint number. Only the bases go through
    // the map; the hint is passed as it is.
    template <class... Bases> void Time(UniqueNr hint, Bases... bases)
    {
        m_model.AddPrintParameter(m_list, kPrintParameterLevel, hint, {m_map(bases)...});
    }
    // A parameter-level line made of the text followed by a colon, used to open a sub-block inside
    // a section.
    void Heading(const std::string& text) { AddPrintLine(m_list, kPrintParameterLevel, "%s:", text.c_str()); }
    // An empty line at level 0 that separates sub-blocks.
    void Blank() { AddPrintLine(m_list, 0); }

private:
    // These are references, not copies, so the model and the list must outlive the printer built
    // on them.
    const CEtsDbManagement& m_model;
    PrintLineList& m_list;
    // The map is held by value; the per-section lambdas capture their group, scene or effect
    // numbers by value, so the printer carries its own copy.
    Map m_map;
};

// Deduces Map from the argument so that callers can pass a lambda without naming its type.
template <class Map>
CSectionPrinter<Map> SectionPrinter(const CEtsDbManagement& model, PrintLineList& list, Map map)
{
    return CSectionPrinter<Map>(model, list, map);
}

// The identity map, for sections whose parameter numbers are absolute rather than per group, scene
// or effect.
auto Unmapped()
{
    return [](UniqueNr n) {
        return n;
    };
}

// The return value of GetParameterText is ignored. The result is whatever it writes into a string
// that starts empty.
std::string Description(const CEtsAccess& access, UniqueNr uniqueNr)
{
    std::string text;
    access.GetParameterText(uniqueNr, &text);
    return text;
}

// A section-level line of the text with a trailing colon. EntityHeading and the device headings
// use it too.
void SectionHeading(PrintLineList& list, const std::string& text)
{
    AddPrintLine(list, kPrintSectionLevel, "%s:", text.c_str());
}

// The blank and the rule before each group, device, scene and effect.
void EntityHeading(PrintLineList& list, const std::string& text)
{
    AddPrintShortBreak(list);
    SectionHeading(list, text);
}

// For example, 3 with the label Group gives "[3] Group". Sixteen bytes hold the brackets, the
// space, any int including "-2147483648", and the terminator.
std::string Numbered(int number, const std::string& label)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d] ", number);
    return buf + label;
}

// True when the parameter or one of its parents is the section's root.
bool HangsBelow(IEtsUIParameter* parameter, UniqueNr root)
{
    // The walk starts at the parameter itself, so a parameter that is the root matches at depth 0.
    ComPtr<IEtsUIParameter> current(parameter);
    // A tree deeper than this is a cycle in the host's data.
    for (int depth = 0; current && depth < 64; ++depth) {
        std::int32_t number = -1;
        // A parameter whose number cannot be read does not match, but the walk still goes on to
        // its parents.
        if (SUCCEEDED(current->get_UniqueNumber(&number)) && number == root)
            return true;
        ComPtr<IEtsUIParameter> parent;
        // Only S_OK continues the walk. Any other result, such as reaching the top of the tree,
        // ends it as not found.
        if (current->get_Parent(parent.GetAddressOf()) != S_OK)
            return false;
        current = std::move(parent);
    }
    return false;
}

} // namespace

// The four device fields are copied from the model's strings. Each label comes from a numbered
// text, with the second argument as its default.
PrintHeader CEtsDbManagement::GetPrintHeader() const
{
    PrintHeader header;
    header.projectName = m_strProjectName;
    header.deviceName = m_strDeviceName;
    header.description = m_strDeviceDescription;
    header.address = m_strDeviceAddress;
    header.pageLabel = GetParameterText(kHeaderPageLabel, "Site");
    header.descriptionLabel = GetParameterText(kHeaderDescriptionLabel, "Description");
    header.projectLabel = GetParameterText(kHeaderProjectLabel, "Project");
    header.deviceLineFormat = GetParameterText(kHeaderDeviceLine, "Device: %s Address: %s");
    return header;
}

// The sections print in a fixed order: common, manual operation, addressing, groups, devices,
// scenes, effects, commissioning. When a progress box is given, it gets a stage text before each
// step; a null box is allowed.
void CEtsDbManagement::AddPrintAll(PrintLineList& list, IProgressBox* progress) const
{
    TRACE_ENTRY();
    auto stage = [progress](const std::string& text) {
        if (progress)
            progress->SetInfoText2(text);
    };
    stage(GetLabel(LabelGeneral));
    AddPrintFolderCommon(list);
    stage(GetLabel(LabelManualControl));
    AddPrintSectionBreak(list);
    AddPrintFolderManualOperation(list);
    AddPrintSectionBreak(list);
    AddPrintFolderAddressing(list);
    // The groups and devices headings appear only when the counts are non-zero. The loop then
    // tries every number up to the count, and AddPrintGroup prints nothing for a group that does
    // not exist.
    if (GetGroupCount() != 0) {
        AddPrintShortBreak(list);
        SectionHeading(list, GetLabel(LabelGroups));
        for (int g = 1; g <= GetGroupCount(); ++g) {
            stage(Numbered(g, GetLabel(LabelGroup)));
            AddPrintGroup(list, g);
        }
    }
    if (GetSingleCount() != 0) {
        AddPrintShortBreak(list);
        SectionHeading(list, GetLabel(LabelDevices));
        for (int d = 1; d <= GetSingleCount(); ++d) {
            stage(Numbered(d, GetLabel(LabelMember)));
            // Devices are printed through their group number from SingleGroupNr, so they share the
            // group layout. Only a single adds the type line and the individually supplied
            // emergency lines.
            AddPrintGroup(list, SingleGroupNr(d));
        }
    }
    stage(GetLabel(LabelScenes));
    AddPrintSectionBreak(list);
    AddPrintFolderScenes(list);
    // Every scene slot is visited, and the progress text names each number, but AddPrintScene
    // prints nothing for a scene without a KNX number.
    for (int s = 1; s <= kSceneCount; ++s) {
        stage(Numbered(s, GetLabel(LabelScene)));
        AddPrintScene(list, s);
    }
    stage(GetLabel(LabelEffects));
    AddPrintSectionBreak(list);
    AddPrintFolderEffects(list);
    // As with scenes, every effect slot is visited, and AddPrintEffect returns early for effects
    // that do not exist.
    for (int e = 1; e <= kEffectCount; ++e) {
        stage(Numbered(e, GetLabel(LabelEffect)));
        AddPrintEffect(list, e);
    }
    stage(GetLabel(LabelCommissioning));
    AddPrintSectionBreak(list);
    AddPrintFolderCommissioning(list);
}

// Only membership, no parameters. Each group prints its heading and member list, while each device
// prints a single heading line. A short break follows each block that has entries.
void CEtsDbManagement::AddPrintOverview(PrintLineList& list, const std::string& heading,
                                        IProgressBox* progress) const
{
    TRACE_ENTRY();
    auto stage = [progress](const std::string& text) {
        if (progress)
            progress->SetInfoText2(text);
    };
    // The caller's heading is printed as given, without the colon SectionHeading would add.
    AddPrintLine(list, kPrintSectionLevel, "%s", heading.c_str());
    AddPrintShortBreak(list);
    if (GetGroupCount() != 0) {
        SectionHeading(list, GetLabel(LabelGroups));
        for (int g = 1; g <= GetGroupCount(); ++g) {
            stage(Numbered(g, GetLabel(LabelGroup)));
            AddPrintGroupMembers(list, g, true);
        }
        AddPrintShortBreak(list);
    }
    if (GetSingleCount() != 0) {
        SectionHeading(list, GetLabel(LabelDevices));
        for (int d = 1; d <= GetSingleCount(); ++d) {
            stage(Numbered(d, GetLabel(LabelMember)));
            AddPrintGroupMembers(list, SingleGroupNr(d), true);
        }
        AddPrintShortBreak(list);
    }
}

// All numbers here are absolute, so the unmapped printer is used. The blank-separated blocks carry
// their own headings from the numbered texts.
void CEtsDbManagement::AddPrintFolderCommon(PrintLineList& list) const
{
    TRACE_ENTRY();
    SectionHeading(list, GetLabel(LabelGeneral));
    auto print = SectionPrinter(*this, list, Unmapped());
    print.Values(
        {736, 732, param::kUseCentralObject, 726, param::kDaliDeviceTypeSetting, param::kEmergencyLamps});
    print.Blank();
    print.Heading(Description(*this, kDaliCommunicationText));
    print.Values({65011, 65013});
    print.Time(param::kHintTenths, 65005);
    print.Blank();
    print.Heading(Description(*this, kDaliErrorsText));
    print.Values(
        {65042, 65044, 65012, param::kAckDeviceState, param::kAckDeviceStateDataWidth, 65045, 733, 734});
    print.Blank();
    print.Heading(Description(*this, kDaliStatusText));
    print.Time(param::kHintHours, 760, 761, 762);
    print.Time(param::kHintMinutes, 763, 764);
    print.Values({65006, 65007, 65008, 65009, 65010});
    print.Blank();
    print.Heading(Description(*this, kDaliStandbyText));
    print.Values({65017, 65018, 65019, 65020, 65021, 65022});
    print.Time(param::kHintMinutes, 65003, 65004);
    print.Value(65023);
    print.Time(param::kHintTenths, 65002);
    // The section ends with the objects whose standard object hangs below kCommonRoot, under an
    // Objects heading.
    AddPrintObjects(list, kPrintParameterLevel, kCommonRoot, GetPointerUIParameter(kCommonRoot), true);
}

void CEtsDbManagement::AddPrintFolderManualOperation(PrintLineList& list) const
{
    TRACE_ENTRY();
    SectionHeading(list, GetLabel(LabelManualControl));
    SectionPrinter(*this, list, Unmapped()).Values({728, 727, 739, 725, 740, 729, 730, 731});
    // The manual-operation objects are found the same way, below kManualOperationRoot.
    AddPrintObjects(list, kPrintParameterLevel, kManualOperationRoot,
                    GetPointerUIParameter(kManualOperationRoot), true);
}

void CEtsDbManagement::AddPrintFolderAddressing(PrintLineList& list) const
{
    TRACE_ENTRY();
    SectionHeading(list, GetLabel(LabelAddressing));
    SectionPrinter(*this, list, Unmapped()).Value(param::kAddressingMode);
}

// The heading (a blank line plus "Objects:") prints even when parameter is null. The parameter is
// only checked for null, and matching uses uniqueNr alone. Level applies only to the heading;
// object lines use the fixed levels.
void CEtsDbManagement::AddPrintObjects(PrintLineList& list, int level, UniqueNr uniqueNr,
                                       IEtsUIParameter* parameter, bool heading) const
{
    TRACE_ENTRY();
    TRACE_MSG(TRACE_INFO, "UniqueNr = %ld", static_cast<long>(uniqueNr));
    if (heading) {
        AddPrintLine(list, 0);
        AddPrintLine(list, level, "%s:", GetLabel(LabelObjects).c_str());
    }
    if (!parameter)
        return;
    // Each object with its group addresses below it, in the project's notation.
    ComPtr<IEtsValueFormatter> formatter;
    // The result is not checked. AddressLines accepts a null formatter and then converts the raw
    // address value itself.
    CoCreateInstance(CLSID_EtsValueFormatter, formatter);
    // Keyed by object number, so the output is sorted by number whatever order the host walks in.
    // Emplace keeps the first entry when two objects share a number.
    std::map<std::uint16_t, std::vector<std::string>> entries;
    ForEachCommObject(GetDevice(), true, ObjectItemFailure::SkipsObject, [&](IEtsCommObject* object) {
        ComPtr<IEtsStandardCommObject> standard;
        ComPtr<IEtsUIParameter> owner;
        if (FAILED(object->get_StandardObject(standard.GetAddressOf())) || !standard ||
            FAILED(standard->get_UIParameter(owner.GetAddressOf())) || !owner ||
            !HangsBelow(owner.Get(), uniqueNr))
            return;
        std::uint16_t number = 0;
        std::string name, function;
        // An object whose number or first display text cannot be read is left out entirely.
        if (FAILED(standard->get_Number(&number)) || FAILED(object->get_DisplayText(1, &name)))
            return;
        // A missing or empty function text is printed as "---".
        if (FAILED(object->get_DisplayText(2, &function)) || function.empty())
            function = "---";
        // The first line is "name: function", and AddressLines appends one line per group address
        // after it.
        std::vector<std::string> lines{name + ": " + function};
        AddressLines(object, formatter.Get(), lines);
        entries.emplace(number, std::move(lines));
    });
    for (const auto& [number, lines] : entries) {
        // The object line prints at parameter level and its address lines one level deeper, at
        // entry level.
        AddPrintLine(list, kPrintParameterLevel, "%s", lines.front().c_str());
        for (std::size_t i = 1; i < lines.size(); ++i)
            AddPrintLine(list, kPrintEntryLevel, "%s", lines[i].c_str());
    }
}

// Serves both groups and devices. Every base number goes through GetGroupUniqueNr for this group.
void CEtsDbManagement::AddPrintGroup(PrintLineList& list, int groupNr) const
{
    TRACE_ENTRY();
    if (!GroupExists(groupNr))
        return;
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    const bool single = IsSingle(groupNr);
    EntityHeading(list, GetGroupDisplayName(groupNr));
    // The type line appears only for a single, and only while the member type check is active.
    if (single && IsMemberTypeCheckActive())
        AddPrintLine(list, kPrintParameterLevel, "%s: %s", GetLabel(LabelType).c_str(),
                     GetMemberTypeText(GetMemberType(SingleNrOf(groupNr)), false).c_str());

    auto print =
        SectionPrinter(*this, list, [groupNr](UniqueNr base) { return GetGroupUniqueNr(base, groupNr); });
    print.Values({param::kGroupMinLightness,
                  param::kGroupMaxLightness,
                  111,
                  104,
                  112,
                  105,
                  113,
                  106,
                  115,
                  107,
                  param::kGroupAdditionalFunction,
                  122,
                  114,
                  108,
                  116,
                  109,
                  119,
                  117,
                  110,
                  120});
    print.Blank();

    print.Heading(GetLabel(LabelSwitching));
    print.Values({201, 202, 203, 205, 204});
    print.Blank();

    print.Heading(GetLabel(LabelDimming));
    print.Time(param::kHintHours, 301, 302, 303);
    print.Value(param::kGroupLightnessReaction);
    print.Time(param::kHintHours, 304, 305, 306);
    print.Values({328, 335, 329});
    print.Time(param::kHintMinutes, 330, 331);
    print.Values({325, 326, 327, 336});
    print.Blank();

    print.Heading(GetLabel(LabelSwitchStyle));
    print.Value(421);
    print.Time(param::kHintHours, 412, 413, 414);
    print.Value(406);
    print.Time(param::kHintHours, 415, 416, 417);
    print.Value(407);
    print.Time(param::kHintHours, 437, 438, 439);
    print.Value(436);
    print.Time(param::kHintHours, 432, 433, 434);
    print.Values({431, param::kGroupSoftOn});
    print.Time(param::kHintHours, 307, 308, 309);
    print.Values({319, 320, 321, param::kGroupSoftOff});
    print.Time(param::kHintHours, 310, 311, 312);
    print.Values({322, 323, 324});
    print.Blank();

    print.Heading(GetLabel(LabelStaircaseFunction));
    print.Value(408);
    print.Time(param::kHintHours, 401, 402, 403);
    print.Values({405, 404});
    // The end behaviour decides on its dependent lines even where it is not shown itself.
    const std::int32_t endBehaviour = print.Value(426);
    // Worked cases: a value of 0 prints neither 420 nor the time line, 1 prints both, and any
    // other value prints 420 only.
    if (endBehaviour != 0)
        print.Value(420);
    if (endBehaviour == 1)
        print.Time(param::kHintHours, 422, 418, 419);
    print.Values({428, 429, 425});
    print.Blank();

    print.Heading(GetLabel(LabelHourmeter));
    print.Values({580, 582, 581, 584, 583, 585});

    // For central emergency supply, feedback mode 2 lets 234 gate 236 and 231. In any other mode,
    // 235 gates 230.
    if (IsCentralEmergencySupply()) {
        print.Blank();
        AddPrintLine(list, kPrintParameterLevel, "%s %s:", GetLabel(LabelEmergencyLamps).c_str(),
                     GetLabel(LabelCentrallySupplied).c_str());
        if (GetEmergencyFeedback() == 2) {
            if (print.Value(234) != 0)
                print.Values({236, 231});
        } else if (print.Value(235) != 0) {
            print.Value(230);
        }
    }
    // Individually supplied lines only for a single, and then only when both device type settings
    // are 0 or the member's type is 1.
    if (single && IsIndividualEmergencySupply() &&
        ((GetDaliDeviceTypeSetting() == 0 && GetDaliEmergencyDeviceType() == 0) ||
         GetMemberType(SingleNrOf(groupNr)) == 1)) {
        print.Blank();
        AddPrintLine(list, kPrintParameterLevel, "%s %s:", GetLabel(LabelEmergencyLamps).c_str(),
                     GetLabel(LabelIndividuallySupplied).c_str());
        print.Values({238, 232, 237, 239, 233, 240, 241, 242, 243});
    }

    // The group's objects are those below its own kGroupExists parameter. Its member list follows,
    // without a heading.
    const UniqueNr exists = GetGroupUniqueNr(param::kGroupExists, groupNr);
    AddPrintObjects(list, kPrintParameterLevel, exists, GetPointerUIParameter(exists), true);
    AddPrintGroupMembers(list, groupNr, false);
}

void CEtsDbManagement::AddPrintGroupMembers(PrintLineList& list, int groupNr, bool heading) const
{
    TRACE_ENTRY();
    if (!GroupExists(groupNr))
        return;
    TRACE_MSG(TRACE_INFO, "GroupNr = %d", groupNr);
    const bool typed = IsMemberTypeCheckActive();
    // A single has no member list. With a heading it prints one section-level line naming the
    // member, with its type when the check is active; without a heading it prints nothing.
    if (IsSingle(groupNr)) {
        if (!heading)
            return;
        const int memberNr = SingleNrOf(groupNr);
        AddPrintShortBreak(list);
        if (typed)
            AddPrintLine(list, kPrintSectionLevel, "%s: (%s: %s)", GetMemberDisplayName(memberNr).c_str(),
                         GetLabel(LabelType).c_str(),
                         GetMemberTypeText(GetMemberType(memberNr), false).c_str());
        else
            SectionHeading(list, GetMemberDisplayName(memberNr));
        return;
    }
    // Groups get the blank-and-rule heading only when asked. The members block always follows.
    if (heading)
        EntityHeading(list, GetGroupDisplayName(groupNr));
    AddPrintLine(list, 0);
    AddPrintLine(list, kPrintParameterLevel, "%s:", Description(*this, kGroupMembersText).c_str());
    // Members are scanned in number order, and only those belonging to the group print.
    for (int m = 1; m <= kMemberCount; ++m) {
        if (!IsGroupMember(groupNr, m))
            continue;
        if (typed)
            AddPrintLine(list, kPrintEntryLevel, "%s (%s: %s)", GetMemberDisplayName(m).c_str(),
                         GetLabel(LabelType).c_str(), GetMemberTypeText(GetMemberType(m), false).c_str());
        else
            AddPrintLine(list, kPrintEntryLevel, "%s", GetMemberDisplayName(m).c_str());
    }
}

void CEtsDbManagement::AddPrintFolderScenes(PrintLineList& list) const
{
    TRACE_ENTRY();
    SectionHeading(list, GetLabel(LabelScenes));
    SectionPrinter(*this, list, Unmapped()).Value(param::kSceneSettings);
    // Two object lists: those below kSceneObjectDisabled under an Objects heading, then those
    // below kSceneSettings appended without a second heading.
    AddPrintObjects(list, kPrintParameterLevel, param::kSceneObjectDisabled,
                    GetPointerUIParameter(param::kSceneObjectDisabled), true);
    AddPrintObjects(list, kPrintParameterLevel, param::kSceneSettings,
                    GetPointerUIParameter(param::kSceneSettings), false);
}

void CEtsDbManagement::AddPrintScene(PrintLineList& list, int sceneNr) const
{
    TRACE_ENTRY();
    if (!SceneExists(sceneNr))
        return;
    TRACE_MSG(TRACE_INFO, "SceneNr = %d", sceneNr);
    EntityHeading(list, GetSceneDisplayName(sceneNr));
    auto print =
        SectionPrinter(*this, list, [sceneNr](UniqueNr base) { return GetSceneUniqueNr(base, sceneNr); });
    print.Values({param::kSceneKnxNumber, 643, 604, 605, 603});
    print.Time(param::kHintHours, 606, 607, 608);

    // Then 20667 and 20668, byte-swapped like the scene masks.
    const UniqueNr saveMaskBases[] = {param::kSceneSaveMask, 20667, 20668};
    // The three save masks are read once per scene and unswapped, so that bit n-1 of mask (n-1)/32
    // belongs to group or device n.
    std::uint32_t saveMasks[3] = {};
    for (int i = 0; i < 3; ++i)
        saveMasks[i] = SwapMask32(GetParameterPattern(GetSceneUniqueNr(saveMaskBases[i], sceneNr), 0));
    const std::string saveCaption = Description(*this, GetSceneUniqueNr(param::kSceneSaveMask, sceneNr));
    const std::string yes = Description(*this, kYesText), no = Description(*this, kNoText);

    bool groupsHeading = false, devicesHeading = false;
    // Groups come first, then devices. Each kind's heading prints once, before its first member in
    // the scene; a kind with no member in the scene prints nothing.
    for (int n = 1; n <= kGroupCount + kSingleCount; ++n) {
        if (!IsGroupInScene(sceneNr, n))
            continue;
        bool& written = n <= kGroupCount ? groupsHeading : devicesHeading;
        if (!written) {
            AddPrintLine(list, kPrintParameterLevel,
                         "%s:", GetLabel(n <= kGroupCount ? LabelGroups : LabelDevices).c_str());
            written = true;
        }
        const std::uint32_t value =
            static_cast<std::uint32_t>(GetParameterLong(GetSceneValueUniqueNr(sceneNr, n), 0));
        // For example, n = 35 reads mask 1, bit 2. The line shows the lightness value and the save
        // caption with the yes or no text.
        const bool save = (saveMasks[(n - 1) / 32] >> ((n - 1) % 32)) & 1u;
        AddPrintLine(list, kPrintEntryLevel, "%s: %s, %s = %s", GetGroupDisplayName(n).c_str(),
                     GetLightnessValueText(value).c_str(), saveCaption.c_str(), (save ? yes : no).c_str());
    }
}

void CEtsDbManagement::AddPrintFolderEffects(PrintLineList& list) const
{
    TRACE_ENTRY();
    SectionHeading(list, GetLabel(LabelEffects));
    // The effects folder has no parameters of its own, only the objects below
    // kEffectObjectDisabled.
    AddPrintObjects(list, kPrintParameterLevel, param::kEffectObjectDisabled,
                    GetPointerUIParameter(param::kEffectObjectDisabled), true);
}

void CEtsDbManagement::AddPrintEffect(PrintLineList& list, int effectNr) const
{
    // There is no entry trace here. An effect that does not exist prints nothing.
    if (!EffectExists(effectNr))
        return;
    EntityHeading(list, GetEffectDisplayName(effectNr));
    SectionPrinter(*this, list, [effectNr](UniqueNr base) { return GetEffectUniqueNr(base, effectNr); })
        .Values(
            {param::kEffectPriority, param::kEffectKnxNumber, param::kEffectStepCount, param::kEffectPasses});

    // With a step count of 0, only the four header values print.
    const int steps = GetEffectStepCount(effectNr);
    for (int i = 1; i <= steps; ++i) {
        // The last step always lives in the closing slot.
        const int slot = GetEffectStepSlot(i, steps);
        auto print = SectionPrinter(*this, list, [effectNr, slot](UniqueNr base) {
            return GetEffectStepUniqueNr(base, effectNr, slot);
        });
        print.Blank();
        print.Heading(GetStepDisplayName(slot));
        print.Value(param::kStepSettings);
        // The closing slot has no time line. Every other slot prints one line from the numbers
        // 1000, 2000 and 3000 above kStepSettings.
        if (slot != kStepSlots)
            print.Time(param::kHintTenths, param::kStepSettings + 1000, param::kStepSettings + 2000,
                       param::kStepSettings + 3000);
        struct KeyRange
        {
            int first, last;
            ELabel label;
        };
        // The keys fall into three ranges: groups, devices, and the scene keys from
        // SceneStepKey(1) through kStepKeys. Each range's heading prints only once, and only if
        // one of its keys is in the step.
        for (KeyRange range : {KeyRange{1, kGroupCount, LabelGroups},
                               KeyRange{kGroupCount + 1, kGroupCount + kSingleCount, LabelDevices},
                               KeyRange{SceneStepKey(1), kStepKeys, LabelScenes}}) {
            bool headed = false;
            for (int key = range.first; key <= range.last; ++key) {
                if (!IsGroupInEffectStep(effectNr, slot, key))
                    continue;
                if (!headed) {
                    print.Heading(GetLabel(range.label));
                    headed = true;
                }
                // Scene keys turn back into scene numbers by subtracting kStepValueKeys, and they
                // print without a value.
                if (range.label == LabelScenes)
                    AddPrintLine(list, kPrintEntryLevel, "%s",
                                 GetSceneDisplayName(key - kStepValueKeys).c_str());
                else
                    AddPrintLine(list, kPrintEntryLevel, "%s: %s", GetGroupDisplayName(key).c_str(),
                                 GetLightnessValueText(GetEffectValue(effectNr, slot, key) & 0xFFu).c_str());
            }
        }
    }
}

void CEtsDbManagement::AddPrintFolderCommissioning(PrintLineList& list) const
{
    TRACE_ENTRY();
    SectionHeading(list, Description(*this, kCommissioningText));
    SectionPrinter(*this, list, Unmapped()).Values({746, param::kCompatibilityMode});
    AddPrintLine(list, 0);
    const std::string assigned = GetParameterText(kAssignedText, "assigned");
    const std::string unassigned = GetParameterText(kNotAssignedText, "not assigned");
    const bool typed = IsMemberTypeCheckActive();
    for (int m = 1; m <= kMemberCount; ++m) {
        // Members whose random number is 0 are skipped entirely.
        if (GetMemberRandomNr(m) == 0)
            continue;
        const bool isAssigned = IsMemberAssigned(m);
        // An assigned member prints by its display name. An unassigned one prints as "[m] Member"
        // with the not-assigned text.
        const std::string entry = isAssigned ? GetMemberDisplayName(m) + ": " + assigned
                                             : Numbered(m, GetLabel(LabelMember)) + ": " + unassigned;
        // The type shown here is the found type from GetMemberFoundType, not the configured type
        // the other sections use.
        if (typed)
            AddPrintLine(list, kPrintParameterLevel, "%s (%s: %s)", entry.c_str(),
                         GetLabel(LabelType).c_str(),
                         GetMemberTypeText(GetMemberFoundType(m), false).c_str());
        else
            AddPrintLine(list, kPrintParameterLevel, "%s", entry.c_str());
        if (!isAssigned)
            continue;
        // Only assigned members list their groups, and only group numbers 1 through kGroupCount
        // are checked, not the singles.
        for (int g = 1; g <= kGroupCount; ++g)
            if (IsGroupMember(g, m))
                AddPrintLine(list, kPrintEntryLevel, "%s: %s", GetLabel(LabelGroup).c_str(),
                             GetGroupDisplayName(g).c_str());
    }
}
