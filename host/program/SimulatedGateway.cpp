/*
 * Builds the simulated gateways used by the host and by the simulate command. A provider wraps one
 * demo gateway with the catalogue application's identity and any injected faults. It hands each
 * connection request a new connection object over that one gateway. DownloadProjectIdentity and
 * RestoreCommissioning copy values read from the project's parameter objects into the gateway, so
 * that it starts as the project last left it. OpenHostGateways opens one session per gateway
 * device in the store and pairs each with its own provider prepared this way.
 */
#include "host/program/SimulatedGateway.h"

#include "host/catalogue/Catalogue.h"
#include "host/program/CommandSessions.h"
#include "product/ParameterNumbers.h"
#include "simulator/DemoLine.h"
#include "simulator/SimulatedConnection.h"

CSimulatedGatewayProvider::CSimulatedGatewayProvider(Clock& clock, const Catalogue& catalogue,
                                                     const std::string& faults, std::string* error,
                                                     const SimulatorTiming& timing)
{
    const ApplicationIdentity& app = catalogue.Application();
    GatewayIdentity identity;
    identity.maskVersion = static_cast<std::uint16_t>(app.maskVersion);
    identity.manufacturer = static_cast<std::uint16_t>(app.manufacturerNumber);
    identity.applicationNumber = static_cast<std::uint16_t>(app.applicationNumber);
    identity.applicationVersion = static_cast<std::uint8_t>(app.applicationVersion);
    m_gateway = MakeDemoGateway(clock, identity, timing);
    // Faults are parsed only when some are given. InjectFaults writes its complaint to error, and
    // callers test that text for emptiness.
    if (!faults.empty())
        InjectFaults(*m_gateway, faults, error);
}

HRESULT CSimulatedGatewayProvider::GetConnection(IEtsDevice*, ComPtr<IEtsLifeDeviceConnection>& connection)
{
    // Each call makes a new connection object, and all of them share m_gateway, so every
    // connection sees one line state. The device argument is not used.
    connection = MakeComObject<SimulatedConnection>(m_gateway);
    return S_OK;
}

namespace {

// The values of the parameters, by number; 0 for one that cannot be read.
std::vector<std::int64_t> ReadValues(IEtsDevice* device, const std::vector<UniqueNr>& numbers)
{
    // The vector is sized with zeros up front, so each index matches numbers even when the
    // collection or a single item cannot be read.
    std::vector<std::int64_t> values(numbers.size(), 0);
    ComPtr<IEtsCollection<IEtsDeviceParameter>> parameters;
    if (!device || FAILED(device->get_Parameters(parameters.GetAddressOf())))
        return values;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        ComPtr<IEtsDeviceParameter> parameter;
        Variant value;
        // Each parameter is looked up by a "$(UniqueNumber)=N" key built from its number.
        if (SUCCEEDED(parameters->Item(Variant::String("$(UniqueNumber)=" + std::to_string(numbers[i])),
                                       parameter.GetAddressOf())) &&
            SUCCEEDED(parameter->get_Value(&value)))
            values[i] = value.IntPart();
    }
    return values;
}

} // namespace

void CSimulatedGatewayProvider::RestoreCommissioning(IEtsDevice* device)
{
    std::vector<UniqueNr> numbers;
    // Three numbers per member, in the order random address, group mask, assigned flag. Member m's
    // values therefore start at index (m-1)*3: member 2 uses 3, 4 and 5.
    for (int m = 1; m <= kMemberCount; ++m)
        for (UniqueNr base : {param::kMemberRandomAddress, param::kMemberGroupMask, param::kMemberAssigned})
            numbers.push_back(GetMemberUniqueNr(base, m));
    const std::vector<std::int64_t> values = ReadValues(device, numbers);
    for (int m = 1; m <= kMemberCount; ++m) {
        const std::size_t at = static_cast<std::size_t>(m - 1) * 3;
        const auto random = static_cast<std::uint32_t>(values[at]);
        const auto mask = SwapMask32(static_cast<std::uint32_t>(values[at + 1]));
        // A member whose random address reads 0 gets no gear; 0 is also the value of a parameter
        // that could not be read. Gear that was found but is not assigned is preloaded with an
        // empty group mask.
        if (random != 0)
            m_gateway->PreloadGear(m, random, values[at + 2] != 0 ? mask : 0);
    }
}

void CSimulatedGatewayProvider::DownloadProjectIdentity(IEtsDevice* device)
{
    if (!device)
        return;
    const std::vector<std::int64_t> ids =
        ReadValues(device, {param::kProjectIdRandom, param::kProjectIdDayMonth, param::kProjectIdYear});
    // ReadValues always returns one entry per number asked for, so indices 0 to 2 exist even when
    // reading fails.
    m_gateway->SetProjectId(static_cast<std::uint16_t>(ids[0]), static_cast<std::uint16_t>(ids[1]),
                            static_cast<std::uint16_t>(ids[2]));
}

std::vector<HostGateway> OpenHostGateways(const std::shared_ptr<ProjectStore>& store,
                                          const std::shared_ptr<const CatalogueModel>& model, Clock& clock,
                                          const std::string& faults, std::string* error)
{
    std::vector<DeviceRecord> devices;
    // ListGateways writes its own error. A successful but empty list gets the message below.
    if (!ListGateways(*store, model->Application(), devices, error))
        return {};
    if (devices.empty()) {
        if (error)
            *error = "The project '" + store->Path() + "' has no gateway device.";
        return {};
    }
    std::vector<HostGateway> gateways;
    for (const DeviceRecord& d : devices) {
        HostGateway gateway;
        // Each session is opened at the individual address from the listing, so sessions and
        // simulated lines pair up one to one.
        gateway.session = HostSession::Open(store, model, error, d.individualAddress);
        if (!gateway.session)
            return {};
        std::string why;
        // Each gateway gets its own provider and line with the same faults, so commissioning on
        // one line does not show on another. Any failure in this loop drops every gateway built so
        // far and returns nothing.
        gateway.simulated = std::make_shared<CSimulatedGatewayProvider>(clock, model->Source(), faults, &why);
        if (!why.empty()) {
            if (error)
                *error = "VELTRONA_GATEWAY_FAULTS: " + why;
            return {};
        }
        gateway.simulated->DownloadProjectIdentity(gateway.session->Device().Get());
        gateway.simulated->RestoreCommissioning(gateway.session->Device().Get());
        gateways.push_back(std::move(gateway));
    }
    return gateways;
}
