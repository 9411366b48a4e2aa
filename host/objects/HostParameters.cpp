/*
 * Wraps each catalogue parameter in host objects that answer the host interfaces by reading a
 * shared CatalogueModel at a stored position. The ui_parameter functions hold the UI parameter
 * answers once. CHostUIParameter calls them with its own model pointer, and CHostDeviceParameter
 * calls them with the model it reaches through its block's DeviceContext. A CHostParameterBlock
 * makes every device parameter in one vector and links each one back to itself, so reference
 * counts land on the block. MakeDeviceParameterList exposes that block as a list whose index is
 * the catalogue position, with lookup by unique number.
 */
#include "host/objects/HostParameters.h"

#include "host/objects/HostCollection.h"
#include "trace/DebugTrace.h"

HRESULT CHostEnumValue::get_Value(std::int32_t* value)
{
    // A null out pointer returns E_POINTER before anything is read; every getter below that writes
    // through a pointer opens with the same guard.
    if (!value)
        return E_POINTER;
    *value = m_value;
    return S_OK;
}

HRESULT CHostEnumValue::get_Text(std::string* text)
{
    if (!text)
        return E_POINTER;
    *text = m_text;
    return S_OK;
}

HRESULT CHostParameterType::get_BaseType(std::int32_t* baseType)
{
    if (!baseType)
        return E_POINTER;
    *baseType = m_model->Parameter(m_position).baseType;
    return S_OK;
}

HRESULT CHostParameterType::get_Minimum(Variant* value)
{
    if (!value)
        return E_POINTER;
    const CatalogueParameter& p = m_model->Parameter(m_position);
    *value = CatalogueModel::NumberVariant(p.baseType == 3 ? 0 : p.minimum);
    return S_OK;
}

HRESULT CHostParameterType::get_Maximum(Variant* value)
{
    if (!value)
        return E_POINTER;
    *value = CatalogueModel::NumberVariant(m_model->Parameter(m_position).maximum);
    return S_OK;
}

HRESULT CHostParameterType::get_EnumValues(IEtsCollection<IEtsEnumValue>** values)
{
    if (!values)
        return E_POINTER;
    std::vector<ComPtr<IEtsEnumValue>> items;
    // One enum value object per catalogue entry, in catalogue order; each takes its own copy of
    // value and text, and an empty enumeration yields an empty collection.
    for (const CatalogueEnumValue& e : m_model->Parameter(m_position).enumValues)
        items.push_back(MakeComObject<CHostEnumValue>(e.value, e.text));
    return MakeHostList(std::move(items)).CopyTo(values);
}

namespace ui_parameter {

HRESULT UniqueNumber(const CatalogueModel& model, std::size_t position, std::int32_t* number)
{
    if (!number)
        return E_POINTER;
    *number = model.Parameter(position).uniqueNr;
    return S_OK;
}

HRESULT Description(const CatalogueModel& model, std::size_t position, std::string* text)
{
    if (!text)
        return E_POINTER;
    *text = model.Parameter(position).description;
    return S_OK;
}

HRESULT Accessible(const CatalogueModel& model, std::size_t position, std::int16_t* accessible)
{
    if (!accessible)
        return E_POINTER;
    *accessible = model.Parameter(position).accessible ? kEtsTrue : kEtsFalse;
    return S_OK;
}

HRESULT Type(const std::shared_ptr<const CatalogueModel>& model, std::size_t position,
             IEtsParameterType** type)
{
    if (!type)
        return E_POINTER;
    // Each call makes a fresh type object that holds its own reference to the model.
    return HandOut(MakeComObject<CHostParameterType>(model, position), type);
}

HRESULT DefaultValue(const CatalogueModel& model, std::size_t position, Variant* value)
{
    if (!value)
        return E_POINTER;
    *value = model.DefaultValue(position);
    return S_OK;
}

HRESULT Dependents(const std::shared_ptr<const CatalogueModel>& model, std::size_t position,
                   IEtsCollection<IEtsUIParameter>** dependents)
{
    if (!dependents)
        return E_POINTER;
    const std::vector<std::size_t>& children = model->Children(position);
    // Keys are pushed in the same order as children, so keys[i] belongs to children[i]; for
    // children {7, 12} with unique numbers 301 and 305, keys become {301, 305}, and factory(1)
    // makes the UI parameter at position 12.
    std::vector<std::int64_t> keys;
    keys.reserve(children.size());
    for (std::size_t c : children)
        keys.push_back(model->Parameter(c).uniqueNr);
    // The lambda copies the children vector and the model pointer, so it stays usable after this
    // call returns and the reference into the model goes out of scope.
    auto factory = [model, children](std::size_t i) -> ComPtr<IEtsUIParameter> {
        return MakeComObject<CHostUIParameter>(model, children[i]);
    };
    return HandOut(MakeComObject<CHostList<IEtsUIParameter>>(children.size(), factory, "UniqueNumber",
                                                             KeyFinder(std::move(keys))),
                   dependents);
}

HRESULT Parent(const std::shared_ptr<const CatalogueModel>& model, std::size_t position,
               IEtsUIParameter** parent)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    std::size_t p = model->ParentOf(position);
    if (p == CatalogueModel::kNone)
        return S_FALSE;
    return HandOut(MakeComObject<CHostUIParameter>(model, p), parent);
}

HRESULT ConditionValue(const CatalogueModel& model, std::size_t position, Variant* value)
{
    if (!value)
        return E_POINTER;
    const auto& conditions = model.Parameter(position).conditionValues;
    *value = conditions.empty() ? Variant() : Variant::I4(conditions.front());
    return S_OK;
}

} // namespace ui_parameter

// Each CHostUIParameter answer forwards to ui_parameter with the model pointer the object holds.
HRESULT CHostUIParameter::get_UniqueNumber(std::int32_t* number)
{
    return ui_parameter::UniqueNumber(*m_model, m_position, number);
}

HRESULT CHostUIParameter::get_Description(std::string* text)
{
    return ui_parameter::Description(*m_model, m_position, text);
}

HRESULT CHostUIParameter::get_Accessible(std::int16_t* accessible)
{
    return ui_parameter::Accessible(*m_model, m_position, accessible);
}

HRESULT CHostUIParameter::get_Type(IEtsParameterType** type)
{
    return ui_parameter::Type(m_model, m_position, type);
}

HRESULT CHostUIParameter::get_DefaultValue(Variant* value)
{
    return ui_parameter::DefaultValue(*m_model, m_position, value);
}

HRESULT CHostUIParameter::get_DependentParameters(IEtsCollection<IEtsUIParameter>** dependents)
{
    return ui_parameter::Dependents(m_model, m_position, dependents);
}

HRESULT CHostUIParameter::get_Parent(IEtsUIParameter** parent)
{
    return ui_parameter::Parent(m_model, m_position, parent);
}

HRESULT CHostUIParameter::get_ConditionValue(Variant* value)
{
    return ui_parameter::ConditionValue(*m_model, m_position, value);
}

CHostParameterBlock::CHostParameterBlock(std::shared_ptr<DeviceContext> context)
    : m_context(std::move(context)), m_parameters(m_context->Model().ParameterCount())
{
    // Parameter hands out addresses into this vector, and this code never resizes it after
    // construction, so those addresses stay valid while the block lives.
    for (std::size_t position = 0; position < m_parameters.size(); ++position) {
        m_parameters[position].m_block = this;
        m_parameters[position].m_position = position;
    }
}

HRESULT CHostDeviceParameter::QueryInterface(const IID& riid, void** object)
{
    if (!object)
        return E_POINTER;
    // A query for IUnknown returns the IEtsDeviceParameter view, so both interfaces resolve to one
    // identity pointer.
    if (riid == IUnknown::iid || riid == IidOf<IEtsDeviceParameter>())
        *object = static_cast<IEtsDeviceParameter*>(this);
    else if (riid == IidOf<IEtsUIParameter>())
        *object = static_cast<IEtsUIParameter*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Goes to the block's count: a reference taken through any parameter keeps the whole block
    // alive.
    AddRef();
    return S_OK;
}

HRESULT CHostDeviceParameter::get_Value(Variant* value)
{
    if (!value)
        return E_POINTER;
    return Context().GetValue(m_position, value);
}

HRESULT CHostDeviceParameter::put_Value(const Variant& value)
{
    HRESULT hr = Context().PutValue(m_position, value);
    // The value's text is only built when tracing at this level is on; the failure code is
    // returned unchanged either way.
    if (FAILED(hr) && g_Trace.IsActive(TRACE_INFO)) {
        std::string text = value.Describe();
        TRACE_HR_MSG(TRACE_INFO, hr, "UniqueNr = %ld, Value = %s",
                     static_cast<long>(Context().Model().Parameter(m_position).uniqueNr), text.c_str());
    }
    return hr;
}

HRESULT CHostDeviceParameter::get_Visible(std::int16_t* visible)
{
    if (!visible)
        return E_POINTER;
    bool on = false;
    // On failure *visible is left as the caller passed it, and the context's error is returned.
    HRESULT hr = Context().IsVisible(m_position, &on);
    if (SUCCEEDED(hr))
        *visible = on ? kEtsTrue : kEtsFalse;
    return hr;
}

HRESULT CHostDeviceParameter::get_UIParameter(IEtsUIParameter** parameter)
{
    if (!parameter)
        return E_POINTER;
    *parameter = this;
    AddRef();
    return S_OK;
}

// These answers match CHostUIParameter's, but the model is fetched through the block's context on
// each call.
HRESULT CHostDeviceParameter::get_UniqueNumber(std::int32_t* number)
{
    return ui_parameter::UniqueNumber(Context().Model(), m_position, number);
}

HRESULT CHostDeviceParameter::get_Description(std::string* text)
{
    return ui_parameter::Description(Context().Model(), m_position, text);
}

HRESULT CHostDeviceParameter::get_Accessible(std::int16_t* accessible)
{
    return ui_parameter::Accessible(Context().Model(), m_position, accessible);
}

HRESULT CHostDeviceParameter::get_Type(IEtsParameterType** type)
{
    return ui_parameter::Type(Context().ModelPtr(), m_position, type);
}

HRESULT CHostDeviceParameter::get_DefaultValue(Variant* value)
{
    return ui_parameter::DefaultValue(Context().Model(), m_position, value);
}

HRESULT CHostDeviceParameter::get_DependentParameters(IEtsCollection<IEtsUIParameter>** dependents)
{
    return ui_parameter::Dependents(Context().ModelPtr(), m_position, dependents);
}

HRESULT CHostDeviceParameter::get_Parent(IEtsUIParameter** parent)
{
    return ui_parameter::Parent(Context().ModelPtr(), m_position, parent);
}

HRESULT CHostDeviceParameter::get_ConditionValue(Variant* value)
{
    return ui_parameter::ConditionValue(Context().Model(), m_position, value);
}

ComPtr<IEtsCollection<IEtsDeviceParameter>>
MakeDeviceParameterList(const std::shared_ptr<DeviceContext>& context)
{
    // Made all at once, in catalogue order: walks over thousands of parameters then read them from
    // neighbouring memory instead of wherever each one happened to be made.
    auto block = MakeComObject<CHostParameterBlock>(context);
    std::vector<ComPtr<IEtsDeviceParameter>> parameters;
    // List index equals catalogue position, because the pointers are added in position order from
    // the block.
    parameters.reserve(block->Count());
    for (std::size_t position = 0; position < block->Count(); ++position)
        parameters.emplace_back(block->Parameter(position));
    // The finder copies the model pointer and turns a unique number into a position; a query for
    // "$(UniqueNumber)=305" uses PositionOf(305) as the list index.
    auto finder = [model = context->ModelPtr()](std::int64_t uniqueNr) {
        return model->PositionOf(uniqueNr);
    };
    return MakeComObject<CHostList<IEtsDeviceParameter>>(std::move(parameters), "UniqueNumber", finder);
}
