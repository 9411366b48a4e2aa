// Host objects of the device's parameters: the device's instance of a parameter (value, visibility)
// and the application's description of it (UI parameter, type, enumeration values).
#pragma once

#include "host/objects/DeviceContext.h"
#include "hostapi/EtsParameters.h"

#include <cstddef>
#include <memory>
#include <vector>

// Flags cross the boundary as 16-bit booleans: -1 true, 0 false.
inline constexpr std::int16_t kEtsTrue = -1;
inline constexpr std::int16_t kEtsFalse = 0;

class CHostEnumValue final : public ComObject<IEtsEnumValue>
{
public:
    CHostEnumValue(std::int32_t value, std::string text) : m_value(value), m_text(std::move(text)) {}
    HRESULT get_Value(std::int32_t* value) override;
    HRESULT get_Text(std::string* text) override;

private:
    std::int32_t m_value;
    std::string m_text;
};

class CHostParameterType final : public ComObject<IEtsParameterType>
{
public:
    CHostParameterType(std::shared_ptr<const CatalogueModel> model, std::size_t position)
        : m_model(std::move(model)), m_position(position)
    {}
    HRESULT get_BaseType(std::int32_t* baseType) override;
    // VT_I4, or VT_UI4 for a bound above 0x7FFFFFFF; for texts 0 and the longest length.
    HRESULT get_Minimum(Variant* value) override;
    HRESULT get_Maximum(Variant* value) override;
    HRESULT get_EnumValues(IEtsCollection<IEtsEnumValue>** values) override;

private:
    std::shared_ptr<const CatalogueModel> m_model;
    std::size_t m_position;
};

// The UI parameter's answers, shared by the objects that offer the interface.
namespace ui_parameter {
HRESULT UniqueNumber(const CatalogueModel& model, std::size_t position, std::int32_t* number);
HRESULT Description(const CatalogueModel& model, std::size_t position, std::string* text);
HRESULT Accessible(const CatalogueModel& model, std::size_t position, std::int16_t* accessible);
HRESULT Type(const std::shared_ptr<const CatalogueModel>& model, std::size_t position,
             IEtsParameterType** type);
HRESULT DefaultValue(const CatalogueModel& model, std::size_t position, Variant* value);
HRESULT Dependents(const std::shared_ptr<const CatalogueModel>& model, std::size_t position,
                   IEtsCollection<IEtsUIParameter>** dependents);
HRESULT Parent(const std::shared_ptr<const CatalogueModel>& model, std::size_t position,
               IEtsUIParameter** parent);
HRESULT ConditionValue(const CatalogueModel& model, std::size_t position, Variant* value);
} // namespace ui_parameter

class CHostUIParameter final : public ComObject<IEtsUIParameter>
{
public:
    CHostUIParameter(std::shared_ptr<const CatalogueModel> model, std::size_t position)
        : m_model(std::move(model)), m_position(position)
    {}
    HRESULT get_UniqueNumber(std::int32_t* number) override;
    HRESULT get_Description(std::string* text) override;
    HRESULT get_Accessible(std::int16_t* accessible) override;
    HRESULT get_Type(IEtsParameterType** type) override;
    HRESULT get_DefaultValue(Variant* value) override;
    // In the catalogue's order; queried with "$(UniqueNumber)=n".
    HRESULT get_DependentParameters(IEtsCollection<IEtsUIParameter>** dependents) override;
    HRESULT get_Parent(IEtsUIParameter** parent) override;
    // The first of the parameter's condition values as VT_I4; empty when it has none.
    HRESULT get_ConditionValue(Variant* value) override;

private:
    std::shared_ptr<const CatalogueModel> m_model;
    std::size_t m_position;
};

class CHostParameterBlock;

// The device's instance of a parameter. It answers for its UI parameter itself: loading the registry
// makes one object per parameter instead of two. The device's parameters are made together in one
// block and share its count (CHostParameterBlock).
class CHostDeviceParameter final : public IEtsDeviceParameter, public IEtsUIParameter
{
public:
    CHostDeviceParameter() = default;
    ~CHostDeviceParameter() override = default;
    CHostDeviceParameter(const CHostDeviceParameter&) = delete;
    CHostDeviceParameter& operator=(const CHostDeviceParameter&) = delete;

    HRESULT QueryInterface(const IID& riid, void** object) override;
    std::uint32_t AddRef() override;
    // May end the block, and this object with it.
    std::uint32_t Release() override;

    HRESULT get_Value(Variant* value) override;
    HRESULT put_Value(const Variant& value) override;
    HRESULT get_Visible(std::int16_t* visible) override;
    HRESULT get_UIParameter(IEtsUIParameter** parameter) override;

    HRESULT get_UniqueNumber(std::int32_t* number) override;
    HRESULT get_Description(std::string* text) override;
    HRESULT get_Accessible(std::int16_t* accessible) override;
    HRESULT get_Type(IEtsParameterType** type) override;
    HRESULT get_DefaultValue(Variant* value) override;
    HRESULT get_DependentParameters(IEtsCollection<IEtsUIParameter>** dependents) override;
    HRESULT get_Parent(IEtsUIParameter** parent) override;
    HRESULT get_ConditionValue(Variant* value) override;

private:
    friend class CHostParameterBlock;
    DeviceContext& Context() const;

    CHostParameterBlock* m_block = nullptr;
    std::size_t m_position = 0;
};

// Every parameter of a device, made at once: a registry of thousands of parameters costs one
// allocation, not one each. A reference to any of them keeps the whole block.
class CHostParameterBlock final : public ComObject<IUnknown>
{
public:
    explicit CHostParameterBlock(std::shared_ptr<DeviceContext> context);

    DeviceContext& Context() const { return *m_context; }
    std::size_t Count() const { return m_parameters.size(); }
    CHostDeviceParameter* Parameter(std::size_t position) { return &m_parameters[position]; }

private:
    std::shared_ptr<DeviceContext> m_context;
    std::vector<CHostDeviceParameter> m_parameters;
};

inline std::uint32_t CHostDeviceParameter::AddRef()
{
    return m_block->AddRef();
}

inline std::uint32_t CHostDeviceParameter::Release()
{
    return m_block->Release();
}

inline DeviceContext& CHostDeviceParameter::Context() const
{
    return m_block->Context();
}

// The device's parameters in the catalogue's order, queried with "$(UniqueNumber)=n".
ComPtr<IEtsCollection<IEtsDeviceParameter>>
MakeDeviceParameterList(const std::shared_ptr<DeviceContext>& context);
