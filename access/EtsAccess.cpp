/*
 * Builds a lookup over the host's device parameters and routes every typed read, write, reset and
 * tree walk through it. LoadDeviceParameterPointers must run before any lookup: it fills two
 * ascending registries and an Entry per number, found by position in m_direct or by hash in
 * m_index. Each write passes, in order, an optional hold that parks values in m_held and an
 * optional journal that records a parameter's first previous value, and only then reaches the
 * host. Dependent lists and fully walked subtrees are cached in mutable vectors whose places are
 * stored in the entries, and they stay valid until the next load clears them. A HeldWrites guard
 * ties a hold to a scope, and its end writes out what is still held.
 */
#include "access/EtsAccess.h"

#include "platform/ClassRegistry.h"
#include "product/ParameterNumbers.h"
#include "trace/DebugTrace.h"

#include <algorithm>

namespace {

// Widens a number to long so that it matches the %ld of the trace formats.
long AsLong(UniqueNr n)
{
    return static_cast<long>(n);
}

// Base types 1 and 2 are the only ones GetParameterIntegerValueRange accepts, and
// GetDisplayedValue prints this same pair as decimals.
bool IsIntegerBaseType(std::int32_t baseType)
{
    return baseType == 1 || baseType == 2;
}

// Keeps a registry vector ascending; the host lists its parameters in that order as a rule.
template <class Registry, class Pointer>
void InsertInOrder(Registry& registry, UniqueNr number, Pointer&& pointer)
{
    // The fast path for ascending input appends when the registry is empty or the number is above
    // the last one. Callers check FindEntry first, so a number already present never arrives here.
    if (registry.empty() || registry.back().first < number) {
        registry.emplace_back(number, std::forward<Pointer>(pointer));
        return;
    }
    // A number that arrives out of order goes before the first entry not below it: with 3 and 7
    // held, 5 lands between them, so the vector stays ascending for binary search.
    auto at = std::lower_bound(registry.begin(), registry.end(), number,
                               [](const auto& entry, UniqueNr n) { return entry.first < n; });
    registry.emplace(at, number, std::forward<Pointer>(pointer));
}

} // namespace

// m_nGroupAddressLevels keeps its default of 3 when the formatter cannot be created or its Format
// call fails.
CEtsAccess::CEtsAccess(IEtsDevice* device) : m_pDevice(device)
{
    TRACE_ENTRY();
    // The project's group address notation: the formatter writes address 1 as "0/1" or "0/0/1".
    ComPtr<IEtsValueFormatter> formatter;
    if (SUCCEEDED(CoCreateInstance(CLSID_EtsValueFormatter, formatter))) {
        std::string text;
        // The level count is one more than the number of slashes, so "0/1" gives 2 and "0/0/1"
        // gives 3.
        if (SUCCEEDED(formatter->Format(Variant::I4(1), "eteC.GroupAddress", 0, &text)))
            m_nGroupAddressLevels = static_cast<std::uint8_t>(1 + std::count(text.begin(), text.end(), '/'));
    }
}

CEtsAccess::~CEtsAccess()
{
    TRACE_ENTRY();
}

HRESULT CEtsAccess::LoadDeviceParameterPointers()
{
    TRACE_ENTRY();
    // Without a device nothing is cleared or loaded, and the caches keep what they held.
    if (!m_pDevice)
        return E_POINTER;
    // All caches are emptied together because child lists, subtrees and Entry pointers belong to
    // the previous load. Subtree entries point into m_entries and m_index, and they stay valid
    // only because entries are added nowhere but in this load, after this clear.
    m_ParameterMap.clear();
    m_UiParameterMap.clear();
    m_index.clear();
    m_direct.clear();
    m_entries.clear();
    m_childLists.clear();
    m_subtrees.clear();
    m_sortedSubtrees.clear();

    ComPtr<IEtsCollection<IEtsDeviceParameter>> list;
    HRESULT hr = m_pDevice->get_Parameters(list.GetAddressOf());
    if (FAILED(hr) || !list) {
        hr = FAILED(hr) ? hr : E_POINTER;
        TRACE_HR(TRACE_ERROR, hr);
        return hr;
    }
    std::int32_t count = 0;
    if (hr = list->get_Count(&count); FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        return hr;
    }
    // A negative count reserves nothing and skips the loop. Reserving m_entries to the count means
    // the pushes in AddEntry do not reallocate during the load.
    const auto expected = static_cast<std::size_t>(std::max(count, 0));
    m_ParameterMap.reserve(expected);
    m_UiParameterMap.reserve(expected);
    m_entries.reserve(expected);
    // Host collections are indexed from 1 through count.
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsDeviceParameter> parameter;
        // A failed item ends the loop: the parameters read so far stay registered, the counter is
        // still written, and the call still returns S_OK.
        if (hr = list->Item(Variant::I4(i), parameter.GetAddressOf()); FAILED(hr) || !parameter) {
            TRACE_HR_MSG(TRACE_ERROR, FAILED(hr) ? hr : E_POINTER, "Item = %d", static_cast<int>(i));
            break;
        }
        ComPtr<IEtsUIParameter> ui;
        // A parameter whose UI side or number cannot be read is skipped, and the load goes on with
        // the next item.
        if (hr = parameter->get_UIParameter(ui.GetAddressOf()); FAILED(hr) || !ui) {
            TRACE_HR_MSG(TRACE_ERROR, FAILED(hr) ? hr : E_POINTER, "Item = %d", static_cast<int>(i));
            continue;
        }
        std::int32_t number = 0;
        if (hr = ui->get_UniqueNumber(&number); FAILED(hr)) {
            TRACE_HR_MSG(TRACE_ERROR, hr, "Item = %d", static_cast<int>(i));
            continue;
        }
        if (FindEntry(number))
            continue; // the first entry of a number stays
        // The Entry takes its raw pointers before the ComPtrs are moved into the two registries,
        // which then own the references those pointers rely on. Moving first would leave the entry
        // with nulls.
        AddEntry(number, Entry{parameter.Get(), ui.Get()});
        InsertInOrder(m_ParameterMap, number, std::move(parameter));
        InsertInOrder(m_UiParameterMap, number, std::move(ui));
    }

    // Every load writes a new value, so the host sees that the plug-in ran.
    const auto counter = static_cast<std::uint8_t>(GetParameterLong(param::kLoadCounter, 0) + 1);
    // The counter is a byte, so after 255 it wraps to 0. An unreadable counter counts as 0, so the
    // first load writes 1.
    WrittenThrough(SetParameterLong(param::kLoadCounter, counter));
    // This is cleared after the counter write, so a fresh load reports no modification even though
    // it wrote one value.
    m_bModified = false;
    return S_OK;
}

void CEtsAccess::AddEntry(UniqueNr uniqueNr, Entry entry)
{
    // Numbers from 0 to 131071 are placed by position. For example, number 5 in an empty table
    // grows m_direct to six slots of -1 and sets slot 5 to the entry's place in m_entries.
    // Negative or larger numbers go to the hash map.
    if (uniqueNr >= 0 && uniqueNr < kDirectLimit) {
        if (static_cast<std::size_t>(uniqueNr) >= m_direct.size())
            m_direct.resize(static_cast<std::size_t>(uniqueNr) + 1, -1);
        m_direct[static_cast<std::size_t>(uniqueNr)] = static_cast<std::int32_t>(m_entries.size());
        m_entries.push_back(entry);
    } else {
        m_index.emplace(uniqueNr, entry);
    }
}

// The raw pointer is owned by the registry and stays valid until the next load.
IEtsDeviceParameter* CEtsAccess::GetDeviceParameterPointer(UniqueNr uniqueNr) const
{
    const Entry* entry = FindEntry(uniqueNr);
    if (!entry) {
        TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld not found", AsLong(uniqueNr));
        return nullptr;
    }
    return entry->parameter;
}

IEtsUIParameter* CEtsAccess::GetPointerUIParameter(UniqueNr uniqueNr) const
{
    const Entry* entry = FindEntry(uniqueNr);
    if (!entry) {
        TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld not found", AsLong(uniqueNr));
        return nullptr;
    }
    return entry->ui;
}

// For an unknown number this returns E_FAIL and leaves the pointer null.
HRESULT CEtsAccess::GetPointerUIParameter(UniqueNr uniqueNr, ComPtr<IEtsUIParameter>& parameter) const
{
    parameter = GetPointerUIParameter(uniqueNr);
    return parameter ? S_OK : E_FAIL;
}

// The result is 0 both for a null parameter and for a failed host call.
UniqueNr CEtsAccess::GetUniqueNumber(IEtsUIParameter* parameter) const
{
    if (!parameter) {
        TRACE_HR(TRACE_ERROR, E_POINTER);
        return 0;
    }
    std::int32_t number = 0;
    if (HRESULT hr = parameter->get_UniqueNumber(&number); FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        return 0;
    }
    return number;
}

// The visible flag is always read from the host, and a failure there is traced without failing the
// call. The value comes from the running hold when it holds this number, otherwise from the host.
HRESULT CEtsAccess::GetParameterValue(UniqueNr uniqueNr, Variant& value, std::int16_t* visible) const
{
    const Entry* entry = FindEntry(uniqueNr);
    if (!entry) {
        TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld not found", AsLong(uniqueNr));
        return E_FAIL;
    }
    IEtsDeviceParameter* parameter = entry->parameter;
    if (visible) {
        if (HRESULT hr = parameter->get_Visible(visible); FAILED(hr))
            TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    }
    if (const Variant* held = HeldValue(entry)) {
        value = *held;
        return S_OK;
    }
    HRESULT hr = parameter->get_Value(&value);
    if (FAILED(hr))
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    return hr;
}

// The conversion goes through ChangeVariantToLong, so an unsigned value above INT32_MAX comes back
// negative.
HRESULT CEtsAccess::GetParameterValue(UniqueNr uniqueNr, std::int32_t& value) const
{
    Variant v;
    HRESULT hr = GetParameterValue(uniqueNr, v);
    if (FAILED(hr))
        return hr;
    hr = ChangeVariantToLong(v, value);
    if (FAILED(hr))
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    return hr;
}

HRESULT CEtsAccess::GetParameterValue(UniqueNr uniqueNr, std::string& text) const
{
    Variant v;
    HRESULT hr = GetParameterValue(uniqueNr, v);
    if (FAILED(hr))
        return hr;
    hr = ChangeVariantToString(v, text);
    if (FAILED(hr))
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    return hr;
}

HRESULT CEtsAccess::SetParameterValue(UniqueNr uniqueNr, const Variant& value)
{
    if (value.vt() == VT_I4 || value.vt() == VT_UI4)
        TRACE_MSG(TRACE_INFO, "UniqueNr = %ld <- $%lX", AsLong(uniqueNr),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(value.IntPart())));
    else if (value.vt() == VT_BSTR)
        TRACE_MSG(TRACE_INFO, "UniqueNr = %ld <- '%s'", AsLong(uniqueNr), value.bstrVal().c_str());

    const Entry* entry = FindEntry(uniqueNr);
    if (!entry) {
        TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld not found", AsLong(uniqueNr));
        return E_FAIL;
    }
    IEtsDeviceParameter* parameter = entry->parameter;
    // A number belongs to the running hold only when its entry carries the current stamp. Marks
    // left by older holds never match, so they need no clearing.
    const bool heldNumber = m_holdStamp != 0 && entry->held == m_holdStamp;
    // While holding, the write is parked. The first write of a number takes the next slot of
    // m_held and later writes overwrite that slot, so WriteHeldValues keeps the order of first
    // holds. Nothing reaches the host or the journal.
    if (heldNumber && m_holding) {
        if (entry->heldSlot < 0) {
            entry->heldSlot = static_cast<std::int32_t>(m_held.size());
            m_held.emplace_back(uniqueNr, value);
            ++m_heldLeft;
        } else {
            m_held[static_cast<std::size_t>(entry->heldSlot)].second = value;
        }
        m_bModified = true;
        return S_OK;
    }
    // A value the host takes replaces the held one.
    auto taken = [&](HRESULT hr) {
        // Only a write the host accepts (S_OK or ETS_S_PARAMETER_SET) frees the slot. The value
        // stays in m_held, but with heldSlot at -1 WriteHeldValues skips it and reads go to the
        // host again.
        if (heldNumber && entry->heldSlot >= 0 && (hr == S_OK || hr == ETS_S_PARAMETER_SET)) {
            entry->heldSlot = -1;
            --m_heldLeft;
        }
        return hr;
    };
    // Each number is recorded only at its first write within one journal.
    if (m_journalStamp != 0 && entry->journaled != m_journalStamp) {
        Variant previous;
        if (SUCCEEDED(parameter->get_Value(&previous))) {
            // Writing the value a parameter holds changes nothing: nothing to record or to write.
            if (previous == value || SameNumber(previous, value)) {
                // The entry is not marked as journaled here, so a later write of a different value
                // still records the old value. The held slot is still released, because the host
                // already has this value.
                m_bModified = true;
                return taken(S_OK);
            }
            m_journal.emplace_back(uniqueNr, std::move(previous));
        }
        // The entry is marked even when the previous value could not be read, so that number goes
        // unrecorded for the rest of the journal.
        entry->journaled = m_journalStamp;
    }
    HRESULT hr = parameter->put_Value(value);
    if (hr != S_OK && hr != ETS_S_PARAMETER_SET) {
        if (hr == ETS_E_OUT_OF_RANGE)
            TRACE_MSG(TRACE_ERROR, "Value = %ld out of range", static_cast<long>(value.IntPart()));
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    }
    // This is set after every attempted write, including one the host refused.
    m_bModified = true;
    return taken(hr);
}

CEtsAccess::HeldWrites CEtsAccess::HoldWrites(const std::vector<UniqueNr>& numbers)
{
    // The guard carries the stamp of the new hold, so its later steps act on this hold only.
    return HeldWrites(*this, StartHold(numbers));
}

std::uint32_t CEtsAccess::StartHold(const std::vector<UniqueNr>& numbers)
{
    // A running hold is written out first, so only one hold exists at a time and its parked values
    // are not lost under the new stamp.
    WriteHeldValues();
    // Stamps count up from 1, and 0 is reserved for no hold.
    m_holdStamp = m_nextHoldStamp++;
    m_holding = true;
    // Numbers missing from the registry are ignored.
    for (UniqueNr n : numbers)
        if (const Entry* entry = FindEntry(n))
            entry->held = m_holdStamp;
    return m_holdStamp;
}

void CEtsAccess::StopHolding(std::uint32_t holdStamp)
{
    // A stale stamp leaves a newer hold running.
    if (holdStamp == m_holdStamp)
        m_holding = false;
}

void CEtsAccess::WriteHeldValues(std::uint32_t holdStamp)
{
    if (holdStamp == m_holdStamp)
        WriteHeldValues();
}

void CEtsAccess::WriteHeldValues()
{
    // Holding stops here and m_holdStamp drops to 0 before the writes below, so SetParameterValue
    // sends them to the host instead of parking them again.
    m_holding = false;
    // Values whose writes the host took since have no slot any more.
    std::vector<std::pair<UniqueNr, Variant>> left;
    // Only a slot its entry still points at is live. Scanning by index keeps the order in which
    // numbers were first held.
    if (m_heldLeft > 0) {
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            const Entry* entry = FindEntry(m_held[i].first);
            if (entry && entry->heldSlot == static_cast<std::int32_t>(i)) {
                entry->heldSlot = -1;
                left.push_back(std::move(m_held[i]));
            }
        }
    }
    m_held.clear();
    m_heldLeft = 0;
    m_holdStamp = 0;
    for (const auto& [number, value] : left)
        ResetStep(SetParameterValue(number, value));
}

// VT_I4 42 against "42" gives true. A VT_UI4 4294967295 is widened to 64 bits, so "4294967295"
// matches it and "-1" does not.
bool CEtsAccess::SameNumber(const Variant& number, const Variant& text)
{
    // Only plain decimals: any other form is left to the host's conversion rules.
    if ((number.vt() != VT_I4 && number.vt() != VT_UI4) || text.vt() != VT_BSTR)
        return false;
    std::int64_t parsed = 0;
    return ParsePlainDecimal(text.bstrVal(), parsed) &&
           parsed == (number.vt() == VT_I4 ? std::int64_t{number.lVal()} : std::int64_t{number.ulVal()});
}

void CEtsAccess::BeginJournal()
{
    m_journal.clear();
    // One record per registered parameter is the most a journal can collect, since each number
    // records once.
    m_journal.reserve(m_entries.size() + m_index.size());
    // A new stamp marks every entry as not yet recorded.
    m_journalStamp = m_nextJournalStamp++;
}

std::vector<std::pair<UniqueNr, Variant>> CEtsAccess::EndJournal()
{
    // With the stamp at 0, SetParameterValue records nothing more. The record is moved out and the
    // member is left empty.
    m_journalStamp = 0;
    return std::exchange(m_journal, {});
}

std::int32_t CEtsAccess::GetParameterLong(UniqueNr uniqueNr, std::int32_t defaultValue) const
{
    std::int32_t value = 0;
    // The default comes back both for an unknown number and for a failed conversion.
    return SUCCEEDED(GetParameterValue(uniqueNr, value)) ? value : defaultValue;
}

HRESULT CEtsAccess::SetParameterLong(UniqueNr uniqueNr, std::int32_t value)
{
    return SetParameterValue(uniqueNr, Variant::I4(value));
}

HRESULT CEtsAccess::SetParameterString(UniqueNr uniqueNr, std::string_view text)
{
    return SetParameterValue(uniqueNr, Variant::String(text));
}

std::string CEtsAccess::GetParameterString(UniqueNr uniqueNr, std::string_view defaultText) const
{
    std::string text;
    return SUCCEEDED(GetParameterValue(uniqueNr, text)) ? text : std::string(defaultText);
}

HRESULT CEtsAccess::SetParameterPattern(UniqueNr uniqueNr, std::uint32_t bits)
{
    return SetParameterValue(uniqueNr, Variant::UI4(bits));
}

// A VT_I4 of -1 gives 0xFFFFFFFF. Other kinds go through the variant rules to unsigned 32 bits,
// and the default is returned if that fails.
std::uint32_t CEtsAccess::GetParameterPattern(UniqueNr uniqueNr, std::uint32_t defaultBits) const
{
    Variant v;
    if (FAILED(GetParameterValue(uniqueNr, v)))
        return defaultBits;
    // A pattern written as a signed value by an older writer keeps its bits.
    if (v.vt() == VT_I4)
        return static_cast<std::uint32_t>(v.lVal());
    if (HRESULT hr = v.ChangeType(VT_UI4); FAILED(hr)) {
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
        return defaultBits;
    }
    return v.ulVal();
}

HRESULT CEtsAccess::GetParameterDescription(UniqueNr uniqueNr, IEtsUIParameter* parameter,
                                            std::string& text) const
{
    if (!parameter) {
        TRACE_HR_MSG(TRACE_ERROR, E_POINTER, "UniqueNr = %ld", AsLong(uniqueNr));
        return E_POINTER;
    }
    std::string description;
    HRESULT hr = parameter->get_Description(&description);
    // Text is written only after a non-empty description was read, so on a failure or an empty
    // description the caller's text is left untouched.
    if (FAILED(hr) || description.empty()) {
        TRACE_HR_MSG(TRACE_ERROR, FAILED(hr) ? hr : E_FAIL, "UniqueNr = %ld", AsLong(uniqueNr));
        return hr;
    }
    // Descriptions are shown on one line.
    text.clear();
    text.reserve(description.size());
    // A "\r\n" pair becomes one space, so "a\r\nb" gives "a b". A lone "\n" also becomes a space.
    for (char c : description) {
        if (c == '\r')
            continue;
        text.push_back(c == '\n' ? ' ' : c);
    }
    return hr;
}

HRESULT CEtsAccess::GetParameterText(UniqueNr uniqueNr, std::string* text) const
{
    if (!text)
        return E_POINTER;
    // An unknown number yields a null pointer, which GetParameterDescription answers with
    // E_POINTER.
    return GetParameterDescription(uniqueNr, GetPointerUIParameter(uniqueNr), *text);
}

std::string CEtsAccess::GetParameterText(UniqueNr uniqueNr, std::string_view defaultText) const
{
    // The text is prefilled with the default, which stays whenever no description replaces it.
    std::string text(defaultText);
    GetParameterText(uniqueNr, &text);
    return text;
}

HRESULT CEtsAccess::GetParameterType(UniqueNr uniqueNr, IEtsUIParameter* parameter,
                                     ComPtr<IEtsParameterType>& type, std::int32_t& baseType) const
{
    // The parameter is dereferenced without a check, so callers must pass a non-null one.
    // ReleaseAndGetAddressOf drops a type held from an earlier call, and a success with a null
    // type becomes E_POINTER.
    HRESULT hr = parameter->get_Type(type.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && !type)
        hr = E_POINTER;
    if (SUCCEEDED(hr))
        hr = type->get_BaseType(&baseType);
    if (FAILED(hr))
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    return hr;
}

bool CEtsAccess::ReadDependents(IEtsUIParameter* parameter,
                                std::vector<ComPtr<IEtsUIParameter>>& children) const
{
    ComPtr<IEtsCollection<IEtsUIParameter>> dependents;
    std::int32_t count = 0;
    HRESULT hr = parameter->get_DependentParameters(dependents.GetAddressOf());
    if (SUCCEEDED(hr) && dependents)
        hr = dependents->get_Count(&count);
    // A null list without a failed call ends the read untraced. Both cases count as incomplete.
    if (FAILED(hr) || !dependents) {
        if (FAILED(hr))
            TRACE_HR(TRACE_ERROR, hr);
        return false;
    }
    bool complete = true;
    children.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // A failed item is skipped but marks the list incomplete, so that list is never cached.
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsUIParameter> child;
        if (hr = dependents->Item(Variant::I4(i), child.GetAddressOf()); FAILED(hr) || !child) {
            TRACE_HR(TRACE_ERROR, FAILED(hr) ? hr : E_POINTER);
            complete = false;
            continue;
        }
        children.push_back(std::move(child));
    }
    return complete;
}

// An entry's children field holds a place in m_childLists when it is 0 or more. kUnknown means no
// full read yet. kUncached means a full read met a child outside the registry, and such a
// parameter is then read from the host on every call.
template <class Visit> bool CEtsAccess::ForEachDependent(IEtsUIParameter* parameter, Visit visit) const
{
    // The dependency tree of an application program does not change: a list read in full, whose
    // items are all parameters of the device, is kept as those parameters' entries.
    std::int32_t number = 0;
    // A parameter outside the registry is always walked live and never cached.
    const Entry* entry = SUCCEEDED(parameter->get_UniqueNumber(&number)) ? FindEntry(number) : nullptr;
    if (entry && entry->children >= 0) {
        for (IEtsUIParameter* child : m_childLists[static_cast<std::size_t>(entry->children)])
            visit(child);
        return true;
    }
    std::vector<ComPtr<IEtsUIParameter>> children;
    const bool complete = ReadDependents(parameter, children);
    // An incomplete read leaves kUnknown, so a later call tries again.
    if (entry && complete && entry->children == Entry::kUnknown) {
        std::vector<IEtsUIParameter*> list;
        list.reserve(children.size());
        // The cache stores the registry's own UI pointers, which the maps own, not the references
        // in children that die with this call.
        for (const ComPtr<IEtsUIParameter>& child : children) {
            std::int32_t childNumber = 0;
            const Entry* known =
                SUCCEEDED(child->get_UniqueNumber(&childNumber)) ? FindEntry(childNumber) : nullptr;
            if (!known)
                break;
            list.push_back(known->ui);
        }
        // A child outside the registry stops the copy early, and the shorter list marks the entry
        // kUncached.
        if (list.size() == children.size()) {
            entry->children = static_cast<std::int32_t>(m_childLists.size());
            m_childLists.push_back(std::move(list));
        } else {
            entry->children = Entry::kUncached;
        }
    }
    // The children just read are visited whether or not they were cached.
    for (const ComPtr<IEtsUIParameter>& child : children)
        visit(child.Get());
    // True only when the list now sits in the cache.
    return entry && entry->children >= 0;
}

HRESULT CEtsAccess::GetParameterEnumValues(UniqueNr uniqueNr, EnumMap& values) const
{
    // The map is cleared first, so after any early failure it is empty.
    values.clear();
    IEtsUIParameter* ui = GetPointerUIParameter(uniqueNr);
    if (!ui)
        return E_FAIL;
    ComPtr<IEtsParameterType> type;
    std::int32_t baseType = 0;
    HRESULT hr = GetParameterType(uniqueNr, ui, type, baseType);
    if (FAILED(hr))
        return hr;
    ComPtr<IEtsCollection<IEtsEnumValue>> list;
    std::int32_t count = 0;
    if (hr = type->get_EnumValues(list.GetAddressOf()); SUCCEEDED(hr) && list)
        hr = list->get_Count(&count);
    if (FAILED(hr) || !list) {
        hr = FAILED(hr) ? hr : E_POINTER;
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
        return hr;
    }
    // A failed item is traced and skipped, and the call still returns S_OK. Two items with the
    // same value keep the first text, since emplace does not overwrite.
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsEnumValue> item;
        std::int32_t value = 0;
        std::string text;
        if (hr = list->Item(Variant::I4(i), item.GetAddressOf()); SUCCEEDED(hr) && item)
            hr = item->get_Value(&value);
        if (SUCCEEDED(hr) && item)
            hr = item->get_Text(&text);
        if (FAILED(hr) || !item) {
            TRACE_HR_MSG(TRACE_ERROR, FAILED(hr) ? hr : E_POINTER, "UniqueNr = %ld", AsLong(uniqueNr));
            continue;
        }
        values.emplace(value, std::move(text));
    }
    return S_OK;
}

HRESULT CEtsAccess::GetParameterIntegerValueRange(UniqueNr uniqueNr, std::int32_t& minimum,
                                                  std::int32_t& maximum) const
{
    IEtsUIParameter* ui = GetPointerUIParameter(uniqueNr);
    if (!ui)
        return E_FAIL;
    ComPtr<IEtsParameterType> type;
    std::int32_t baseType = 0;
    HRESULT hr = GetParameterType(uniqueNr, ui, type, baseType);
    if (FAILED(hr))
        return hr;
    if (!IsIntegerBaseType(baseType)) {
        TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld: Wrong BaseType = %d", AsLong(uniqueNr),
                  static_cast<int>(baseType));
        return E_FAIL;
    }
    Variant low, high;
    if (hr = type->get_Minimum(&low); FAILED(hr)) {
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
        return hr;
    }
    if (hr = type->get_Maximum(&high); FAILED(hr)) {
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
        return hr;
    }
    // minimum is already written when the maximum conversion fails.
    if (hr = ChangeVariantToLong(low, minimum); FAILED(hr))
        return hr;
    return ChangeVariantToLong(high, maximum);
}

HRESULT CEtsAccess::GetDisplayedValue(UniqueNr uniqueNr, IEtsUIParameter* parameter, const Variant& value,
                                      std::string& text) const
{
    if (!parameter) {
        TRACE_HR_MSG(TRACE_ERROR, E_POINTER, "UniqueNr = %ld", AsLong(uniqueNr));
        return E_POINTER;
    }
    ComPtr<IEtsParameterType> type;
    std::int32_t baseType = 0;
    HRESULT hr = GetParameterType(uniqueNr, parameter, type, baseType);
    if (FAILED(hr))
        return hr;
    if (baseType > 5) {
        TRACE_MSG(TRACE_ERROR, "UniqueNr = %ld: Wrong BaseType = %d", AsLong(uniqueNr),
                  static_cast<int>(baseType));
        return E_FAIL;
    }
    switch (baseType) {
    // Base type 0 shows as an empty text.
    case 0:
        text.clear();
        return S_OK;
    case 3:
        return ChangeVariantToString(value, text);
    case 1:
    // The value-returning ChangeVariantToLong gives 0 when the conversion fails, so an
    // unconvertible value prints as "0".
    case 2:
        text = std::to_string(static_cast<long>(ChangeVariantToLong(value)));
        return S_OK;
    default:
        break;
    }
    // The remaining base types, up to 5, look the value up among the type's enum texts.
    ComPtr<IEtsCollection<IEtsEnumValue>> list;
    std::int32_t count = 0;
    if (hr = type->get_EnumValues(list.GetAddressOf()); SUCCEEDED(hr) && list)
        hr = list->get_Count(&count);
    if (FAILED(hr) || !list) {
        hr = FAILED(hr) ? hr : E_POINTER;
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
        return hr;
    }
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsEnumValue> item;
        std::int32_t itemValue = 0;
        if (hr = list->Item(Variant::I4(i), item.GetAddressOf()); SUCCEEDED(hr) && item)
            hr = item->get_Value(&itemValue);
        if (FAILED(hr) || !item) {
            TRACE_HR_MSG(TRACE_ERROR, FAILED(hr) ? hr : E_POINTER, "UniqueNr = %ld", AsLong(uniqueNr));
            continue;
        }
        // Items are matched against the integer part of the value.
        if (itemValue != value.IntPart())
            continue;
        std::string itemText;
        if (hr = item->get_Text(&itemText); FAILED(hr)) {
            TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
            // A failed text read ends the search with text unchanged. No match also leaves text
            // unchanged, and the call returns S_OK.
            break;
        }
        text = std::move(itemText);
        break;
    }
    return S_OK;
}

HRESULT CEtsAccess::GetParameterDefaultValue(UniqueNr uniqueNr, Variant& value) const
{
    IEtsUIParameter* ui = GetPointerUIParameter(uniqueNr);
    if (!ui) {
        // An unknown number is answered with E_POINTER.
        TRACE_HR_MSG(TRACE_ERROR, E_POINTER, "UniqueNr = %ld", AsLong(uniqueNr));
        return E_POINTER;
    }
    HRESULT hr = ui->get_DefaultValue(&value);
    if (FAILED(hr))
        TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(uniqueNr));
    return hr;
}

HRESULT CEtsAccess::GetParameterDefaultValue(UniqueNr uniqueNr, std::string& text) const
{
    Variant v;
    HRESULT hr = GetParameterDefaultValue(uniqueNr, v);
    return FAILED(hr) ? hr : ChangeVariantToString(v, text);
}

HRESULT CEtsAccess::ResetParameter(UniqueNr uniqueNr)
{
    TRACE_ENTRY();
    Variant value;
    HRESULT hr = GetParameterDefaultValue(uniqueNr, value);
    // The write goes through SetParameterValue, so a running hold or journal sees the reset.
    return FAILED(hr) ? hr : SetParameterValue(uniqueNr, value);
}

HRESULT CEtsAccess::ResetDependentParameters(UniqueNr uniqueNr, bool parent)
{
    TRACE_MSG(TRACE_INFO, "UniqueNr = %ld, Parent = %d", AsLong(uniqueNr), parent ? 1 : 0);
    const Entry* entry = FindEntry(uniqueNr);
    // An unknown number is not treated as an error.
    if (!entry)
        return S_OK;
    // With parent set, the parameter itself is reset too, not only its dependents.
    ResetDependentsOf(entry->ui, parent);
    return S_OK;
}

void CEtsAccess::ResetDependentsOf(IEtsUIParameter* parameter, bool resetSelf)
{
    if (resetSelf) {
        Variant value;
        std::int32_t number = 0;
        HRESULT hr = parameter->get_DefaultValue(&value);
        if (SUCCEEDED(hr))
            hr = parameter->get_UniqueNumber(&number);
        if (SUCCEEDED(hr))
            ResetStep(SetParameterValue(number, value));
        else
            TRACE_HR(TRACE_ERROR, hr);
    }
    // The walk is depth first: each parameter is reset before its dependents, and dependents are
    // always reset whatever resetSelf says.
    ForEachDependent(parameter, [this](IEtsUIParameter* child) { ResetDependentsOf(child, true); });
}

HRESULT CEtsAccess::GetAllParameterValues(ValueMap& values, UniqueNr uniqueNr, int argument,
                                          KeyFunction key) const
{
    TRACE_MSG(TRACE_INFO, "UniqueNr = %ld", AsLong(uniqueNr));
    return CollectValues(values, uniqueNr, argument, key, false);
}

HRESULT CEtsAccess::GetAllDefaultValues(ValueMap& values, UniqueNr uniqueNr, int argument,
                                        KeyFunction key) const
{
    TRACE_MSG(TRACE_INFO, "UniqueNr = %ld", AsLong(uniqueNr));
    return CollectValues(values, uniqueNr, argument, key, true);
}

template <class Visit> void CEtsAccess::ReadKept(const Subtree& subtree, bool defaults, Visit visit) const
{
    for (const auto& [number, node] : subtree) {
        Variant value;
        // In a value read, held values win over the host's values. Default reads ignore the hold.
        const Variant* held = defaults ? nullptr : HeldValue(node);
        HRESULT hr = held       ? (value = *held, S_OK)
                     : defaults ? node->ui->get_DefaultValue(&value)
                                : node->parameter->get_Value(&value);
        if (SUCCEEDED(hr))
            visit(number, std::move(value));
        else
            TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(number));
    }
}

HRESULT CEtsAccess::CollectValues(ValueMap& values, UniqueNr uniqueNr, int argument, KeyFunction key,
                                  bool defaults) const
{
    const Entry* entry = FindEntry(uniqueNr);
    if (!entry) {
        TRACE_HR_MSG(TRACE_ERROR, E_POINTER, "UniqueNr = %ld", AsLong(uniqueNr));
        return E_POINTER;
    }
    // A subtree walked once in full is kept as its list of parameters, in the order of the walk.
    if (entry->subtree >= 0) {
        // A cached subtree is read straight through its stored entries, with no host tree calls. A
        // null key stores under the number itself, and emplace keeps the first value per key.
        ReadKept(m_subtrees[static_cast<std::size_t>(entry->subtree)], defaults,
                 [&](UniqueNr number, Variant&& value) {
                     values.emplace(key ? key(number, argument) : number, std::move(value));
                 });
        return S_OK;
    }
    Subtree walked;
    bool complete = true;
    CollectValuesOf(entry->ui, values, argument, key, defaults, walked, complete);
    // Only a complete walk is cached. An incomplete one leaves kUnknown, so the next call walks
    // the host tree again.
    if (complete && entry->subtree == Entry::kUnknown) {
        entry->subtree = static_cast<std::int32_t>(m_subtrees.size());
        m_subtrees.push_back(std::move(walked));
    }
    // The call returns S_OK even when single reads failed.
    return S_OK;
}

HRESULT CEtsAccess::VisitAllParameterValues(UniqueNr uniqueNr,
                                            const std::function<void(UniqueNr, const Variant&)>& visit) const
{
    TRACE_MSG(TRACE_INFO, "UniqueNr = %ld", AsLong(uniqueNr));
    const Entry* entry = FindEntry(uniqueNr);
    // Without a cached subtree, the values pass through a map, which also orders them by number.
    // The collecting walk may cache the subtree for the next call.
    if (!entry || entry->subtree < 0) {
        ValueMap values;
        HRESULT hr = CollectValues(values, uniqueNr, 0, nullptr, false);
        for (const auto& [number, value] : values)
            visit(number, value);
        return hr;
    }
    const auto place = static_cast<std::size_t>(entry->subtree);
    // m_sortedSubtrees is sized to match m_subtrees, and an empty slot means it has not been
    // sorted yet.
    if (m_sortedSubtrees.size() <= place)
        m_sortedSubtrees.resize(m_subtrees.size());
    Subtree& sorted = m_sortedSubtrees[place];
    if (sorted.empty()) {
        sorted = m_subtrees[place];
        // A number met twice in the walk is one parameter: the first stays, as in a map.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // For a walk of 7, 3, 7, the stable sort gives 3, 7, 7 with the first 7 ahead, and unique
        // leaves 3, 7 with that first 7.
        sorted.erase(std::unique(sorted.begin(), sorted.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     sorted.end());
    }
    ReadKept(sorted, false, [&](UniqueNr number, Variant&& value) { visit(number, value); });
    return S_OK;
}

void CEtsAccess::CollectValuesOf(IEtsUIParameter* parameter, ValueMap& values, int argument, KeyFunction key,
                                 bool defaults, Subtree& walked, bool& complete) const
{
    std::int32_t number = 0;
    HRESULT hr = parameter->get_UniqueNumber(&number);
    if (FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        // An unreadable number stops the subtree from being cached, but its dependents are still
        // walked.
        complete = false;
    } else {
        if (const Entry* entry = FindEntry(number))
            walked.emplace_back(number, entry);
        else
            complete = false;
        Variant value;
        // A failed value read does not make the walk incomplete. Only default reads trace here,
        // because GetParameterValue already traces its own failures.
        hr = defaults ? parameter->get_DefaultValue(&value) : GetParameterValue(number, value);
        if (SUCCEEDED(hr))
            values.emplace(key ? key(number, argument) : number, std::move(value));
        else if (defaults)
            TRACE_HR_MSG(TRACE_ERROR, hr, "UniqueNr = %ld", AsLong(number));
    }
    // ForEachDependent sits before the &&, so dependents are visited even when complete is already
    // false. A subtree counts as complete only if every node's child list was cached too.
    complete = ForEachDependent(parameter,
                                [&](IEtsUIParameter* child) {
                                    CollectValuesOf(child, values, argument, key, defaults, walked, complete);
                                }) &&
               complete;
}

HRESULT CEtsAccess::CheckParameterDependentObjectAssociations(UniqueNr uniqueNr, bool& found) const
{
    TRACE_MSG(TRACE_INFO, "UniqueNr = %ld", AsLong(uniqueNr));
    found = false;
    // A negative number or a missing device is answered with E_FAIL and found left false.
    if (uniqueNr < 0 || !m_pDevice)
        return E_FAIL;
    ComPtr<IEtsCollection<IEtsCommObject>> objects;
    std::int32_t count = 0;
    HRESULT hr = m_pDevice->get_CommObjects(1, objects.GetAddressOf());
    if (SUCCEEDED(hr) && objects)
        hr = objects->get_Count(&count);
    if (FAILED(hr) || !objects)
        return E_FAIL;

    // This generic lambda serves both a standard object and a UI parameter. It is true only when
    // the condition value reads and is neither empty nor null.
    auto hasCondition = [](auto* holder) {
        Variant condition;
        return SUCCEEDED(holder->get_ConditionValue(&condition)) && !condition.IsEmptyOrNull();
    };
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IEtsCommObject> object;
        if (FAILED(objects->Item(Variant::I4(i), object.GetAddressOf())) || !object)
            continue;
        ComPtr<IEtsAssociations> associations;
        std::int32_t associationCount = 0;
        // Objects without associations are skipped.
        if (FAILED(object->get_Associations(associations.GetAddressOf())) || !associations ||
            FAILED(associations->get_Count(&associationCount)) || associationCount < 1)
            continue;
        ComPtr<IEtsStandardCommObject> standard;
        ComPtr<IEtsUIParameter> current;
        if (FAILED(object->get_StandardObject(standard.GetAddressOf())) || !standard ||
            FAILED(standard->get_UIParameter(current.GetAddressOf())) || !current)
            continue;
        // When the standard object's own parameter is the number, the standard object's condition
        // decides.
        if (GetUniqueNumber(current.Get()) == uniqueNr) {
            found = hasCondition(standard.Get());
            return S_OK;
        }
        // The loop walks up through the parents. When a parent matches, the condition of the child
        // just below it on the path decides. The first object whose chain meets the number settles
        // the answer.
        for (;;) {
            ComPtr<IEtsUIParameter> parent;
            if (FAILED(current->get_Parent(parent.GetAddressOf())) || !parent)
                break;
            if (GetUniqueNumber(parent.Get()) == uniqueNr) {
                found = hasCondition(current.Get());
                return S_OK;
            }
            current = parent;
        }
    }
    // When no object's chain meets the number, the call returns E_FAIL with found false.
    return E_FAIL;
}

bool CEtsAccess::CheckParameterDependentObjectAssociations(UniqueNr uniqueNr) const
{
    bool found = false;
    // False both for a failed search and for a match without a condition.
    return SUCCEEDED(CheckParameterDependentObjectAssociations(uniqueNr, found)) && found;
}

// The variant is taken by value, so ChangeType converts a copy and the caller's variant stays as
// it was.
HRESULT CEtsAccess::ChangeVariantToString(Variant value, std::string& text)
{
    HRESULT hr = value.ChangeType(VT_BSTR);
    if (FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        return hr;
    }
    text = value.bstrVal();
    return hr;
}

// The text is empty when the conversion fails.
std::string CEtsAccess::ChangeVariantToString(Variant value)
{
    std::string text;
    ChangeVariantToString(std::move(value), text);
    return text;
}

HRESULT CEtsAccess::ChangeVariantToLong(Variant value, std::int32_t& integer)
{
    // Integers go through unsigned 32 bits and are cast back, so 0xFFFFFFFF becomes -1.
    HRESULT hr = value.ChangeType(VT_UI4);
    if (FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        return hr;
    }
    integer = static_cast<std::int32_t>(value.ulVal());
    return hr;
}

// Gives 0 on failure, which looks the same as a real 0.
std::int32_t CEtsAccess::ChangeVariantToLong(Variant value)
{
    std::int32_t integer = 0;
    ChangeVariantToLong(std::move(value), integer);
    return integer;
}

HRESULT CEtsAccess::ChangeVariantToShort(Variant value, std::uint16_t& integer)
{
    // The value goes through unsigned 16 bits under the variant rules, and it fails where those
    // rules refuse the conversion.
    HRESULT hr = value.ChangeType(VT_UI2);
    if (FAILED(hr)) {
        TRACE_HR(TRACE_ERROR, hr);
        return hr;
    }
    integer = value.uiVal();
    return hr;
}

// Gives 0 on failure.
std::uint16_t CEtsAccess::ChangeVariantToShort(Variant value)
{
    std::uint16_t integer = 0;
    ChangeVariantToShort(std::move(value), integer);
    return integer;
}
