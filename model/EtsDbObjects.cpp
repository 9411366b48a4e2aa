// Communication object flags, group address associations and the reset of the whole configuration.
#include "model/CommObjectWalk.h"
#include "model/EtsDbManagement.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_set>

namespace {

constexpr EtsObjectFlag kFlags[] = {EtsFlagCommunication, EtsFlagRead, EtsFlagWrite, EtsFlagTransmit,
                                    EtsFlagUpdate};
// Bit of each flag in the flags word, in the order of kFlags.
constexpr int kFlagBits[] = {2, 3, 4, 6, 7};

// "object:main/rest" in the project's notation of two or three levels.
std::string FailedAddress(int levels, long object, long main, long middle, long sub)
{
    // A 64-byte buffer; the two-level form folds middle and sub into one number, so main 1, middle
    // 2, sub 3 on object 7 gives "7:1/515", and the three-level form gives "7:1/2/3".
    char buf[64];
    if (levels == 2)
        std::snprintf(buf, sizeof buf, "%ld:%ld/%ld", object, main, middle * 256 + sub);
    else
        std::snprintf(buf, sizeof buf, "%ld:%ld/%ld/%ld", object, main, middle, sub);
    return buf;
}

// The first characters of a UTF-8 text, never cutting a character in two.
std::string CutCharacters(const std::string& text, std::size_t count)
{
    // Counts characters by stepping over UTF-8 continuation bytes (10xxxxxx), so i always stops on
    // a lead byte or at the end. For the bytes of "aé" a count of 1 gives "a" and a count of 2
    // gives the whole text. A count of 0 gives an empty string.
    std::size_t i = 0;
    for (std::size_t chars = 0; i < text.size() && chars < count; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

// A group address token of the exchange file: the decimal 16-bit value, nothing else.
bool ParseGroupAddress(const std::string& token, long& address)
{
    // Spaces and tabs around the digits are ignored. An empty or blank token fails, as does any
    // sign or inner blank. Leading zeros are accepted, so "007" gives 7.
    std::size_t begin = token.find_first_not_of(" \t"), end = token.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    long value = 0;
    for (std::size_t i = begin; i <= end; ++i) {
        if (token[i] < '0' || token[i] > '9')
            return false;
        value = value * 10 + (token[i] - '0');
        // Checked after every digit, so a long run of digits fails before value can overflow;
        // 65535 passes and 65536 fails.
        if (value > 0xFFFF)
            return false;
    }
    address = value;
    return true;
}

// A null list or a failed Item call gives an empty pointer; Reset drops anything Item may have
// written before failing.
template <class T> ComPtr<T> FindByQuery(IEtsCollection<T>* list, const std::string& query)
{
    ComPtr<T> item;
    if (!list || FAILED(list->Item(Variant::String(query), item.GetAddressOf())))
        item.Reset();
    return item;
}

// Copies the priority and the five flags of kFlags from the standard object; a value that cannot
// be read leaves the object's value unchanged.
void ApplyStandardFlags(IEtsCommObject* object, IEtsStandardCommObject* standard)
{
    std::int32_t priority = 0;
    if (SUCCEEDED(standard->get_Priority(&priority)))
        object->put_Priority(priority);
    for (EtsObjectFlag flag : kFlags) {
        std::int16_t on = 0;
        if (SUCCEEDED(standard->get_Flag(flag, &on)))
            object->put_Flag(flag, on);
    }
}

// Flags are compared as booleans, so 1 and -1 match. A value that cannot be read on either side
// counts as matching, so only a difference between two readable values gives false.
bool HasStandardSettings(IEtsCommObject* object, IEtsStandardCommObject* standard)
{
    std::int32_t priority = 0, standardPriority = 0;
    if (SUCCEEDED(object->get_Priority(&priority)) && SUCCEEDED(standard->get_Priority(&standardPriority)) &&
        priority != standardPriority)
        return false;
    for (EtsObjectFlag flag : kFlags) {
        std::int16_t on = 0, standardOn = 0;
        if (SUCCEEDED(object->get_Flag(flag, &on)) && SUCCEEDED(standard->get_Flag(flag, &standardOn)) &&
            (on != 0) != (standardOn != 0))
            return false;
    }
    return true;
}

} // namespace

// Rebuilds m_listNonStandardObjects from the unique numbers of the standard objects behind objects
// whose priority or flags differ from their standard. ResetInvisibleNonStandardObjects,
// NonStandardObjectsListed and ReplaceDeviceObjectAssociations read this list.
void CEtsDbManagement::CollectVisibleNonStandardObjects()
{
    TRACE_ENTRY();
    m_listNonStandardObjects.clear();
    ForEachCommObject(GetDevice(), true, ObjectItemFailure::EndsWalk, [this](IEtsCommObject* object) {
        ComPtr<IEtsStandardCommObject> standard;
        if (FAILED(object->get_StandardObject(standard.GetAddressOf())) || !standard ||
            HasStandardSettings(object, standard.Get()))
            return;
        std::uint16_t number = 0;
        std::int32_t unique = -1;
        // The number is only traced; if it cannot be read it stays 0.
        standard->get_Number(&number);
        TRACE_MSG(TRACE_INFO, "ObjectNr = %d", static_cast<int>(number));
        // Only a readable, non-negative unique number is listed; otherwise the object is left out.
        if (SUCCEEDED(standard->get_UniqueNumber(&unique)) && unique >= 0)
            m_listNonStandardObjects.push_back(unique);
    });
}

// Visits the listed unique numbers and gives standard flags back to those whose object is now
// hidden. The list itself is not changed here.
void CEtsDbManagement::ResetInvisibleNonStandardObjects()
{
    TRACE_ENTRY();
    ComPtr<IEtsCollection<IEtsCommObject>> objects;
    if (!GetDevice() || FAILED(GetDevice()->get_CommObjects(0, objects.GetAddressOf())) || !objects)
        return;
    for (std::int32_t unique : m_listNonStandardObjects) {
        // The query selects by unique number, for example "$(UniqueNumber)=42".
        auto object = FindByQuery(objects.Get(), "$(UniqueNumber)=" + std::to_string(unique));
        // Starts as visible, so an object whose visibility cannot be read is skipped rather than
        // reset.
        std::int16_t visible = 1;
        if (!object || FAILED(object->get_Visible(&visible)) || visible)
            continue;
        ComPtr<IEtsStandardCommObject> standard;
        if (FAILED(object->get_StandardObject(standard.GetAddressOf())) || !standard)
            continue;
        std::uint16_t number = 0;
        standard->get_Number(&number);
        TRACE_MSG(TRACE_INFO, "ObjectNr = %d", static_cast<int>(number));
        ApplyStandardFlags(object.Get(), standard.Get());
    }
}

void CEtsDbManagement::ResetObjectFlags()
{
    TRACE_ENTRY();
    // Must run before the clear below, because it reads the list that the clear empties.
    ResetInvisibleNonStandardObjects();
    // After this, NonStandardObjectsListed and ReplaceDeviceObjectAssociations see an empty list.
    m_listNonStandardObjects.clear();
    ForEachCommObject(GetDevice(), true, ObjectItemFailure::SkipsObject, [](IEtsCommObject* object) {
        ComPtr<IEtsStandardCommObject> standard;
        if (SUCCEEDED(object->get_StandardObject(standard.GetAddressOf())) && standard)
            ApplyStandardFlags(object, standard.Get());
    });
}

// Fills map with one record per object number. Each record holds the comma-joined addresses, the
// packed flags word and the datapoint type and subtype numbers. SetDeviceObjectAssociations and
// ReplaceDeviceObjectAssociations write such records back.
void CEtsDbManagement::GetDeviceObjectAssociations(ObjectAssociationMap& map)
{
    TRACE_ENTRY();
    ForEachCommObject(GetDevice(), true, ObjectItemFailure::SkipsObject, [&](IEtsCommObject* object) {
        std::uint16_t number = 0;
        ComPtr<IEtsAssociations> associations;
        std::int32_t associationCount = 0;
        if (FAILED(object->get_Number(&number)) ||
            FAILED(object->get_Associations(associations.GetAddressOf())) || !associations ||
            FAILED(associations->get_Count(&associationCount)))
            return;
        ObjectAssociationRecord record;
        // Associations are indexed from 1. One that cannot be read is traced and left out, while
        // the rest are still collected.
        for (std::int32_t a = 1; a <= associationCount; ++a) {
            ComPtr<IEtsAssociation> association;
            ComPtr<IEtsGroupAddress> address;
            std::int16_t sending = 0;
            Variant value;
            if (FAILED(associations->Item(Variant::I4(a), association.GetAddressOf())) || !association ||
                FAILED(association->get_GroupAddress(address.GetAddressOf())) || !address ||
                FAILED(association->get_Sending(&sending)) || FAILED(address->get_Address(&value))) {
                TRACE_MSG(TRACE_ERROR, "ObjectNr = %d", static_cast<int>(number));
                continue;
            }
            const std::string text = ChangeVariantToString(value);
            // The first address is taken as it is, and a later sending one is put in front. For A
            // (not sending), B (sending) and C, the text goes "A", "B,A", "B,A,C".
            if (record.addresses.empty())
                record.addresses = text;
            else if (sending)
                record.addresses = text + "," + record.addresses;
            else
                record.addresses += "," + text;
        }
        std::int32_t priority = 0;
        object->get_Priority(&priority);
        // Bits 0 and 1 hold the priority, and each flag sets its bit from kFlagBits. Priority 1
        // with Read and Transmit on gives 1 | 8 | 64 = 73. Bit 5 is never set here.
        int flags = priority & 3;
        for (std::size_t f = 0; f < std::size(kFlags); ++f) {
            std::int16_t on = 0;
            if (SUCCEEDED(object->get_Flag(kFlags[f], &on)) && on)
                flags |= 1 << kFlagBits[f];
        }
        record.flags = static_cast<std::int16_t>(flags);
        ComPtr<IEtsDatapointType> type;
        ComPtr<IEtsDatapointSubtype> subtype;
        std::int32_t typeNumber = 0;
        // A type or subtype that cannot be read leaves the record's own value in place. typeNumber
        // is reused for the subtype.
        if (SUCCEEDED(object->get_DatapointType(type.GetAddressOf())) && type &&
            SUCCEEDED(type->get_Number(&typeNumber)))
            record.mainType = static_cast<std::int16_t>(typeNumber);
        if (SUCCEEDED(object->get_DatapointSubtype(subtype.GetAddressOf())) && subtype &&
            SUCCEEDED(subtype->get_Number(&typeNumber)))
            record.subType = static_cast<std::int16_t>(typeNumber);
        // If two objects report the same number, the one visited last wins.
        map[number] = std::move(record);
    });
}

namespace {

// Writes file records to objects: flags, datapoint types and associations, creating missing group
// addresses. Looked-up types and lists are kept for the next object.
class ObjectRecordWriter
{
public:
    // Caches project lookups across every object it writes, so one writer serves a whole import.
    // It is usable only when the device yields a project, which Ready reports.
    ObjectRecordWriter(IEtsDevice* device, int addressLevels, std::string* failures)
        : m_levels(addressLevels), m_failures(failures)
    {
        m_ready = device && SUCCEEDED(device->get_Project(m_project.GetAddressOf())) && m_project;
    }
    bool Ready() const { return m_ready; }

    // Collects failures as one comma-separated text in the caller's string. A null pointer drops
    // them.
    void Fail(const std::string& entry)
    {
        if (!m_failures)
            return;
        if (!m_failures->empty())
            *m_failures += ", ";
        *m_failures += entry;
    }

    // Reverses the packing of GetDeviceObjectAssociations: 73 gives priority 1, Read and Transmit
    // on, and every other flag off. Each of the five flags is written, not only the set ones.
    static void Flags(IEtsCommObject* object, std::int16_t flags)
    {
        object->put_Priority(flags & 3);
        for (std::size_t f = 0; f < std::size(kFlags); ++f)
            object->put_Flag(kFlags[f], static_cast<std::int16_t>((flags >> kFlagBits[f]) & 1));
    }

    void Types(IEtsCommObject* object, const ObjectAssociationRecord& record)
    {
        // A negative main type means the record names no type, and neither type nor subtype is
        // written.
        if (record.mainType < 0)
            return;
        // The project's lists are asked for when first needed: many imports change no address.
        if (!m_typesAsked) {
            m_typesAsked = true;
            // On failure m_types stays null, and because m_typesAsked is already set, every later
            // object returns here without asking again.
            if (FAILED(m_project->get_DatapointTypes(m_types.GetAddressOf())))
                m_types.Reset();
        }
        if (!m_types)
            return;
        // Many objects share a type: each is looked up once.
        auto [typeIt, newType] = m_typeCache.try_emplace(record.mainType);
        // A failed lookup is cached as a null pointer too, so an unknown ID is queried only once
        // per writer.
        if (newType)
            typeIt->second = FindByQuery(m_types.Get(), "$(ID)=" + std::to_string(record.mainType));
        const ComPtr<IEtsDatapointType>& type = typeIt->second;
        if (!type)
            return;
        object->put_DatapointType(type.Get());
        // A subtype is only written after its main type was found and written.
        if (record.subType < 0)
            return;
        // Keyed by both numbers, since the same subtype ID can belong to different main types. If
        // get_Subtypes fails for a new key, the entry stays null and is never retried.
        auto [subIt, newSub] = m_subtypeCache.try_emplace({record.mainType, record.subType});
        ComPtr<IEtsCollection<IEtsDatapointSubtype>> subtypes;
        if (newSub && SUCCEEDED(type->get_Subtypes(subtypes.GetAddressOf())))
            subIt->second = FindByQuery(subtypes.Get(), "$(ID)=" + std::to_string(record.subType));
        if (subIt->second)
            object->put_DatapointSubtype(subIt->second.Get());
    }

    // The addresses of the text that are group addresses, each once, in the text's order; the tokens
    // that are none go to unparsed.
    static std::vector<std::int32_t> Parse(const std::string& addresses, std::vector<std::string>& unparsed)
    {
        // Duplicates are dropped by a linear search that keeps the first occurrence. "5,7,5,x"
        // gives [5,7], with "x" added to unparsed.
        std::vector<std::int32_t> parsed;
        ForEachToken(addresses, [&](const std::string& token) {
            long a = 0;
            if (!ParseGroupAddress(token, a))
                unparsed.push_back(token);
            else if (std::find(parsed.begin(), parsed.end(), static_cast<std::int32_t>(a)) == parsed.end())
                parsed.push_back(static_cast<std::int32_t>(a));
        });
        return parsed;
    }

    // Associates the object with each address of the text, creating the addresses that do not exist.
    void Associate(IEtsCommObject* object, std::uint16_t number, IEtsAssociations* associations,
                   const std::string& addresses)
    {
        // The object's texts name a group address it creates.
        std::string text, function;
        bool texts = false;
        // Each token is handled on its own, so one bad address does not stop the others.
        ForEachToken(addresses, [&](const std::string& token) {
            long a = 0;
            if (!ParseGroupAddress(token, a)) {
                // Not a group address: reported as given, never handed to the host's query.
                Fail(std::to_string(number) + ":" + token);
                return;
            }
            // Splits the 16-bit value as main bits 11–15, middle bits 8–10 and sub bits 0–7. 2563
            // (0x0A03) gives main 1, middle 2, sub 3.
            const long main = (a >> 11) & 0x1F, middle = (a >> 8) & 0x07, sub = a & 0xFF;
            // The decimal form without blanks or leading zeros is what the queries and traces use.
            const std::string normalised = std::to_string(a);
            // Both lists are requested once, at the first valid token. A failed request leaves a
            // null list, and FindByQuery then finds nothing.
            if (!m_addressesAsked) {
                m_addressesAsked = true;
                m_project->get_GroupAddresses(m_addresses.GetAddressOf());
                m_project->get_MainGroups(m_mainGroups.GetAddressOf());
            }
            auto address = FindByQuery(m_addresses.Get(), "$(GroupAddress)='" + normalised + "'");
            // A missing address is created only when the main group list exists. Each missing
            // level (main, middle, sub) is added with an empty name, and a failed Add leaves a
            // null pointer that stops the levels below it.
            if (!address && m_mainGroups) {
                TRACE_MSG(TRACE_INFO, "ObjectNr = %d: Creating GroupAddress = %s", static_cast<int>(number),
                          normalised.c_str());
                auto mainGroup = FindByQuery<IEtsMainGroup>(m_mainGroups.Get(),
                                                            "$(Address)='" + std::to_string(main) + "'");
                if (!mainGroup)
                    m_mainGroups->Add(static_cast<std::int32_t>(main), "", mainGroup.GetAddressOf());
                ComPtr<IEtsMiddleGroupList> middles;
                ComPtr<IEtsMiddleGroup> middleGroup;
                if (mainGroup && SUCCEEDED(mainGroup->get_MiddleGroups(middles.GetAddressOf())) && middles) {
                    middleGroup = FindByQuery<IEtsMiddleGroup>(middles.Get(),
                                                               "$(Address)='" + std::to_string(middle) + "'");
                    if (!middleGroup)
                        middles->Add(static_cast<std::int32_t>(middle), "", middleGroup.GetAddressOf());
                }
                ComPtr<IEtsGroupAddressList> subs;
                if (middleGroup && SUCCEEDED(middleGroup->get_GroupAddresses(subs.GetAddressOf())) && subs) {
                    address =
                        FindByQuery<IEtsGroupAddress>(subs.Get(), "$(Address)='" + std::to_string(sub) + "'");
                    if (!address) {
                        // The object's texts are read once per Associate call. The new address is
                        // named "Text - Function", cut to 50 characters.
                        if (!texts) {
                            object->get_Text(&text);
                            object->get_FunctionText(&function);
                            texts = true;
                        }
                        subs->Add(static_cast<std::int32_t>(sub), CutCharacters(text + " - " + function, 50),
                                  address.GetAddressOf());
                    }
                }
            }
            bool associated = false;
            if (address) {
                ComPtr<IEtsAssociation> association;
                // If no address was found or created, or Add fails, the token is reported in the
                // project's notation through FailedAddress.
                HRESULT hr = associations->Add(address.Get(), association.GetAddressOf());
                associated = SUCCEEDED(hr);
                if (!associated)
                    TRACE_HR_MSG(TRACE_ERROR, hr, "ObjectNr = %d, GroupAddress = %s",
                                 static_cast<int>(number), normalised.c_str());
            }
            if (!associated)
                Fail(FailedAddress(m_levels, number, main, middle, sub));
        });
    }

private:
    // Splits on commas and keeps empty tokens. "a,,b" visits "a", "" and "b", and a trailing comma
    // adds an empty last token. An empty text visits nothing. Setting begin past the size ends the
    // loop after the last token.
    template <class Visit> static void ForEachToken(const std::string& addresses, Visit visit)
    {
        std::size_t begin = 0;
        while (begin <= addresses.size() && !addresses.empty()) {
            const std::size_t comma = addresses.find(',', begin);
            visit(addresses.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
            begin = comma == std::string::npos ? addresses.size() + 1 : comma + 1;
        }
    }

    // The value 2 selects the two-level notation in FailedAddress; any other value gives three
    // levels.
    int m_levels;
    // Not owned and may be null; Fail then discards entries.
    std::string* m_failures;
    bool m_ready = false;
    ComPtr<IEtsProject> m_project;
    // Set once a lookup has been attempted, even a failed one, so it is never repeated.
    bool m_typesAsked = false, m_addressesAsked = false;
    ComPtr<IEtsCollection<IEtsDatapointType>> m_types;
    ComPtr<IEtsCollection<IEtsGroupAddress>> m_addresses;
    ComPtr<IEtsMainGroupList> m_mainGroups;
    // Entries may hold null pointers for IDs the project lacks.
    std::map<std::int16_t, ComPtr<IEtsDatapointType>> m_typeCache;
    std::map<std::pair<std::int16_t, std::int16_t>, ComPtr<IEtsDatapointSubtype>> m_subtypeCache;
};

// The group addresses an object is associated with, in the host's order; nullopt when unreadable.
std::optional<std::vector<std::int32_t>> AssociatedAddresses(IEtsAssociations* associations)
{
    // Any unreadable association gives nullopt, and the caller then rewrites the object's
    // associations. A negative count gives an empty vector.
    std::int32_t count = 0;
    if (FAILED(associations->get_Count(&count)))
        return std::nullopt;
    std::vector<std::int32_t> addresses;
    addresses.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t a = 1; a <= count; ++a) {
        ComPtr<IEtsAssociation> association;
        ComPtr<IEtsGroupAddress> address;
        Variant value;
        std::int32_t number = 0;
        if (FAILED(associations->Item(Variant::I4(a), association.GetAddressOf())) || !association ||
            FAILED(association->get_GroupAddress(address.GetAddressOf())) || !address ||
            FAILED(address->get_Address(&value)) || FAILED(CEtsAccess::ChangeVariantToLong(value, number)))
            return std::nullopt;
        addresses.push_back(number);
    }
    return addresses;
}

void DeleteAllAssociations(IEtsAssociations* associations, std::uint16_t number)
{
    std::int32_t count = 0;
    if (FAILED(associations->get_Count(&count)))
        return;
    // Deletes item 1 count times, because the remaining items shift down after each delete. The
    // first failure is traced and stops the loop.
    for (std::int32_t a = 0; a < count; ++a) {
        if (HRESULT hr = associations->Delete(Variant::I4(1)); FAILED(hr)) {
            TRACE_HR_MSG(TRACE_ERROR, hr, "ObjectNr = %d", static_cast<int>(number));
            break;
        }
    }
}

} // namespace

// Adds the file's associations to those already present and deletes none. Objects without a record
// are left untouched. A negative flags value leaves the priority and flags as they are.
void CEtsDbManagement::SetDeviceObjectAssociations(const ObjectAssociationMap& map, std::string* failures)
{
    TRACE_ENTRY();
    ObjectRecordWriter writer(GetDevice(), GetGroupAddressLevels(), failures);
    if (!writer.Ready())
        return;
    // One writer serves every object, so type and address lookups are shared across the walk.
    ForEachCommObject(GetDevice(), true, ObjectItemFailure::SkipsObject, [&](IEtsCommObject* object) {
        std::uint16_t number = 0;
        if (FAILED(object->get_Number(&number)))
            return;
        auto found = map.find(number);
        if (found == map.end())
            return;
        const ObjectAssociationRecord& record = found->second;
        if (record.flags >= 0)
            ObjectRecordWriter::Flags(object, record.flags);
        writer.Types(object, record);
        ComPtr<IEtsAssociations> associations;
        if (FAILED(object->get_Associations(associations.GetAddressOf())) || !associations) {
            TRACE_MSG(TRACE_ERROR, "ObjectNr = %d", static_cast<int>(number));
            return;
        }
        writer.Associate(object, number, associations.Get(), record.addresses);
    });
}

// True only when every object whose settings differ from its standard has that standard's unique
// number in m_listNonStandardObjects. A failed walk also gives false.
bool CEtsDbManagement::NonStandardObjectsListed()
{
    TRACE_ENTRY();
    const std::unordered_set<std::int32_t> listed(m_listNonStandardObjects.begin(),
                                                  m_listNonStandardObjects.end());
    bool all = true;
    HRESULT hr =
        ForEachCommObject(GetDevice(), false, ObjectItemFailure::EndsWalk, [&](IEtsCommObject* object) {
            ComPtr<IEtsStandardCommObject> standard;
            std::int32_t unique = -1;
            // Once one object has failed the check, every later visit returns here at once.
            if (!all || FAILED(object->get_StandardObject(standard.GetAddressOf())) || !standard ||
                HasStandardSettings(object, standard.Get()))
                return;
            all = SUCCEEDED(standard->get_UniqueNumber(&unique)) && listed.count(unique) > 0;
        });
    return SUCCEEDED(hr) && all;
}

// Makes each visible object's associations exactly those of its record, and gives no record to
// hidden objects. File flags win over standard flags, and addresses the walk could not place are
// reported.
void CEtsDbManagement::ReplaceDeviceObjectAssociations(const ObjectAssociationMap& map, std::string* failures)
{
    TRACE_ENTRY();
    ObjectRecordWriter writer(GetDevice(), GetGroupAddressLevels(), failures);
    if (!writer.Ready())
        return;
    // Built before the list is cleared at the end.
    const std::unordered_set<std::int32_t> listed(m_listNonStandardObjects.begin(),
                                                  m_listNonStandardObjects.end());
    // One slot for every possible uint16_t object number, so shown[number] is always in range.
    std::vector<bool> shown(0x10000, false);
    // Hidden objects carry no associations; the visible ones are visited in the order of the
    // list of visible objects, as SetDeviceObjectAssociations does.
    ForEachCommObject(GetDevice(), false, ObjectItemFailure::SkipsObject, [&](IEtsCommObject* object) {
        std::uint16_t number = 0;
        std::int16_t visible = 0;
        if (FAILED(object->get_Number(&number)) || FAILED(object->get_Visible(&visible)))
            return;
        // A hidden object never gets a record, so it never takes the file's flags.
        auto found = visible ? map.find(number) : map.end();
        const ObjectAssociationRecord* record = found == map.end() ? nullptr : &found->second;
        // The reset gives the listed objects their standard settings; the file's flags replace them.
        if (record && record->flags >= 0) {
            ObjectRecordWriter::Flags(object, record->flags);
        } else if (!listed.empty()) {
            ComPtr<IEtsStandardCommObject> standard;
            std::int32_t unique = -1;
            if (SUCCEEDED(object->get_StandardObject(standard.GetAddressOf())) && standard &&
                SUCCEEDED(standard->get_UniqueNumber(&unique)) && listed.count(unique))
                ApplyStandardFlags(object, standard.Get());
        }
        // Hidden objects stop here, so their types and associations stay as they are.
        if (!visible)
            return;
        // Marks the number as placed, for the report after the walk.
        shown[number] = true;
        if (record)
            writer.Types(object, *record);
        ComPtr<IEtsAssociations> associations;
        if (FAILED(object->get_Associations(associations.GetAddressOf())) || !associations) {
            TRACE_MSG(TRACE_ERROR, "ObjectNr = %d", static_cast<int>(number));
            return;
        }
        static const std::string kNone;
        // A visible object without a record gets the empty text, so it ends with no associations.
        const std::string& addresses = record ? record->addresses : kNone;
        // Associations that are already the file's stay as they are.
        std::vector<std::string> unparsed;
        // The comparison depends on order. The same addresses in another order, or a duplicate on
        // the host, cause a full rewrite.
        if (auto present = AssociatedAddresses(associations.Get());
            present && *present == ObjectRecordWriter::Parse(addresses, unparsed)) {
            // Reported as Associate reports them.
            for (const std::string& token : unparsed)
                writer.Fail(std::to_string(number) + ":" + token);
            return;
        }
        DeleteAllAssociations(associations.Get(), number);
        writer.Associate(object, number, associations.Get(), addresses);
    });
    // A record with addresses whose number was never seen on a visible object is reported as
    // "number:text", with its whole address text.
    for (const auto& [number, record] : map)
        if (!record.addresses.empty() && !shown[number])
            writer.Fail(std::to_string(number) + ":" + record.addresses);
    // Later calls see an empty list until CollectVisibleNonStandardObjects runs again.
    m_listNonStandardObjects.clear();
}

void CEtsDbManagement::DeleteDeviceObjectAssociations()
{
    TRACE_ENTRY();
    ForEachCommObject(GetDevice(), true, ObjectItemFailure::SkipsObject, [](IEtsCommObject* object) {
        ComPtr<IEtsAssociations> associations;
        std::uint16_t number = 0;
        // The number is only used in traces; if it cannot be read it stays 0.
        object->get_Number(&number);
        if (SUCCEEDED(object->get_Associations(associations.GetAddressOf())) && associations)
            DeleteAllAssociations(associations.Get(), number);
    });
}

bool CEtsDbManagement::CanChangeValueAfterCheckObjectAssociations(UniqueNr uniqueNr)
{
    TRACE_ENTRY();
    // When CheckParameterDependentObjectAssociations gives false, no confirmation is asked and the
    // change is allowed.
    return !CheckParameterDependentObjectAssociations(uniqueNr) || ConfirmDeletingAssociations();
}

bool CEtsDbManagement::CanChangeValueAfterCheckObjectAssociations(const std::vector<UniqueNr>& uniqueNrs)
{
    TRACE_ENTRY();
    // Stops at the first number that gives true and asks once for all of them. An empty list gives
    // true.
    for (UniqueNr n : uniqueNrs)
        if (CheckParameterDependentObjectAssociations(n))
            return ConfirmDeletingAssociations();
    return true;
}

namespace {

// "[n] label" on the progress box's second line.
std::string Numbered(int n, const std::string& label)
{
    // Sixteen bytes fit "[%d] " for any 32-bit int ("[-2147483648] " is 14 characters).
    // Numbered(3, "Group") gives "[3] Group".
    char buf[16];
    std::snprintf(buf, sizeof buf, "[%d] ", n);
    return buf + label;
}

} // namespace

// Runs in a fixed order: delete associations, reset parameter values, create group 1 if asked,
// then reset object flags. progress may be null.
void CEtsDbManagement::ResetAllParameters(bool createFirstGroup, IProgress* progress)
{
    TRACE_ENTRY();
    if (progress) {
        progress->Open(GetParameterText(825, "Reset"), GetParameterText(891, ""));
        progress->Stage(GetLabel(LabelGeneral));
    }
    DeleteDeviceObjectAssociations();
    ResetParameterValues(progress);
    if (createFirstGroup)
        CreateGroup(1);
    if (progress)
        progress->Stage(GetLabel(LabelObjects));
    // Also empties m_listNonStandardObjects, through ResetObjectFlags.
    ResetObjectFlags();
    if (progress)
        progress->Close();
}

void CEtsDbManagement::ResetParameterValues(IProgress* progress)
{
    TRACE_ENTRY();
    auto stage = [&](const std::string& text) {
        if (progress)
            progress->Stage(text);
    };
    ResetStep(ResetDependentParameters(700, false));
    stage(GetLabel(LabelManualControl));
    ResetStep(ResetDependentParameters(701, false));
    // Only existing groups, singles, scenes and effects get a stage line and a reset. Every member
    // number up to kMemberCount is reset.
    for (int g = 1; g <= kGroupCount; ++g) {
        if (!GroupExists(g))
            continue;
        stage(Numbered(g, GetLabel(LabelGroup)));
        ResetGroupParameters(g);
    }
    for (int s = 1; s <= kSingleCount; ++s) {
        if (!SingleExists(s))
            continue;
        stage(Numbered(s, GetLabel(LabelMember)));
        // Singles are reset through the group number SingleGroupNr gives them.
        ResetGroupParameters(SingleGroupNr(s));
    }
    stage(GetLabel(LabelGroups));
    for (UniqueNr n : {760, 761, 762, 763, 764})
        ResetStep(ResetParameter(n));
    for (int s = 1; s <= kSceneCount; ++s) {
        if (!SceneExists(s))
            continue;
        stage(Numbered(s, GetLabel(LabelScene)));
        ResetSceneParameters(s);
    }
    stage(GetLabel(LabelScenes));
    ResetStep(ResetParameter(param::kSceneSettings));
    ResetStep(ResetParameter(param::kSceneObjectDisabled));
    for (int m = 1; m <= kMemberCount; ++m) {
        stage(Numbered(m, GetLabel(LabelMember)));
        ResetMemberParameters(m, true);
    }
    for (int e = 1; e <= kEffectCount; ++e) {
        if (!EffectExists(e))
            continue;
        stage(Numbered(e, GetLabel(LabelEffect)));
        // The table is saved once, after the last effect.
        DeleteEffect(e, false);
    }
    stage(GetLabel(LabelEffects));
    SaveEffectValues();
    // The table keeps words beyond its fill level; a reset leaves none of them behind.
    for (int i = 0; i < (kEffectValueCount + 3) / 4; ++i)
        ResetStep(ResetParameter(GetEffectUniqueNr(param::kEffectTable, i)));
    ResetStep(ResetParameter(param::kEffectObjectDisabled));
    LoadBufferedParameters();
}
