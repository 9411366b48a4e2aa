// The gateway of a project as the host reaches it: a simulated gateway with its DALI line, offered to
// the plug-in through the host window's "GetLifeDeviceConnection".
#pragma once

#include "host/catalogue/CatalogueModel.h"
#include "host/objects/HostSession.h"
#include "host/objects/LiveConnectionProvider.h"
#include "host/store/ProjectStore.h"
#include "simulator/GatewaySimulator.h"

#include <memory>
#include <vector>

class Catalogue;

class CSimulatedGatewayProvider final : public LiveConnectionProvider
{
public:
    // The demo line's gateway with the identity of the catalogue's application; faults from the
    // comma-separated list (for example "gear-silent=3"), an empty list for none.
    CSimulatedGatewayProvider(Clock& clock, const Catalogue& catalogue, const std::string& faults,
                              std::string* error, const SimulatorTiming& timing = {});

    HRESULT GetConnection(IEtsDevice* device, ComPtr<IEtsLifeDeviceConnection>& connection) override;
    // The gateway then holds the project identity the project holds: as after the host's download.
    void DownloadProjectIdentity(IEtsDevice* device);
    // The line as the project's commissioning last left it: the gear the project found under their
    // gear numbers, assigned gear with the members' groups. A simulated gateway starts so, since it
    // forgets its line when the program ends.
    void RestoreCommissioning(IEtsDevice* device);
    GatewaySimulator& Gateway() { return *m_gateway; }
    std::shared_ptr<GatewaySimulator> SharedGateway() const { return m_gateway; }

private:
    std::shared_ptr<GatewaySimulator> m_gateway;
};

// A gateway of the project as the host holds it: its session and a simulated line of its own.
struct HostGateway
{
    std::unique_ptr<HostSession> session;
    std::shared_ptr<CSimulatedGatewayProvider> simulated;
};

// Every gateway of the project in one store, by individual address, each with its simulated line as
// the project's download and commissioning last left it (faults as CSimulatedGatewayProvider takes
// them). Nothing and why when one cannot be opened or the faults are not known.
std::vector<HostGateway> OpenHostGateways(const std::shared_ptr<ProjectStore>& store,
                                          const std::shared_ptr<const CatalogueModel>& model, Clock& clock,
                                          const std::string& faults, std::string* error);
