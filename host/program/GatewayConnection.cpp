/*
 * Reads and writes the gateway choice in the file at projectPath + ".gateway". Its first line
 * holds the project's choice and each later line holds "address choice". ChoiceFile::Load parses
 * that file into a project choice and a map keyed by raw address, and Save writes both back whole.
 * The LoadGatewayChoice overloads return either the project's choice or one device's choice. The
 * SaveGatewayChoice overloads either rewrite the file with only the project line, or load, change
 * and save one device's entry. CKnxNetIpGatewayProvider reaches each device at its own individual
 * address through one fixed interface.
 */
#include "host/program/GatewayConnection.h"

#include "knxnet/KnxNetIpConnection.h"
#include "platform/SafeFileWriter.h"

#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace {
constexpr const char* kSimulator = "simulator";
constexpr const char* kKnxNetIp = "knxnet-ip";

std::string Trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    // For example, "  sim \n" gives begin 2 and last 4, so the result is "sim". All-blank text
    // gives an empty string.
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}
} // namespace

std::optional<GatewayChoice> GatewayChoice::Parse(const std::string& text)
{
    const std::string t = Trimmed(text);
    if (t == kSimulator)
        return Simulator();
    std::istringstream words(t);
    std::string kind, address, rest;
    words >> kind >> address >> rest;
    if (kind != kKnxNetIp || address.empty() || !rest.empty())
        return std::nullopt;
    auto endpoint = knx::Endpoint::Parse(address);
    if (!endpoint)
        return std::nullopt;
    return Interface(*endpoint);
}

std::string GatewayChoice::ToText() const
{
    // Writes the same form that Parse reads, which is the format Save stores in the file.
    return kind == Kind::Simulator ? kSimulator : std::string(kKnxNetIp) + " " + interfaceEndpoint.ToString();
}

std::string GatewayChoice::Describe() const
{
    return kind == Kind::Simulator ? "simulated" : "KNXnet/IP " + interfaceEndpoint.ToString();
}

std::string GatewayChoicePath(const std::string& projectPath)
{
    return projectPath + ".gateway";
}

namespace {

// The file's choices: the project's, and each gateway's own by individual address.
struct ChoiceFile
{
    // Defaults to the simulator, because GatewayChoice's kind defaults to Simulator.
    GatewayChoice project;
    // Because the map is keyed by the raw address, a later line for the same gateway overrides an
    // earlier one, and Save writes the gateways in ascending order.
    std::map<std::uint16_t, GatewayChoice> devices;

    static ChoiceFile Load(const std::string& projectPath, std::string* warning)
    {
        ChoiceFile file;
        std::ifstream in(GatewayChoicePath(projectPath));
        std::string line;
        bool warned = false;
        // std::exchange sets warned on the first refusal, so only the first bad line fills
        // warning.
        auto refuse = [&](const std::string& text) {
            if (warning && !std::exchange(warned, true))
                *warning = GatewayChoicePath(projectPath) + " names no gateway (\"" + Trimmed(text) +
                           "\"); the simulated gateway is used";
        };
        // A missing or empty file gives the simulator without a warning.
        if (!in || !std::getline(in, line))
            return file;
        if (auto choice = GatewayChoice::Parse(line))
            file.project = *choice;
        else
            refuse(line);
        while (std::getline(in, line)) {
            const std::string text = Trimmed(line);
            if (text.empty())
                continue;
            const std::size_t space = text.find(' ');
            // A line without a space, or with a first word that is not an individual address, is
            // refused.
            const auto device = space == std::string::npos
                                    ? std::nullopt
                                    : knx::IndividualAddress::Parse(text.substr(0, space));
            // Parse trims the rest, so extra spaces after the address are accepted.
            const auto choice = device ? GatewayChoice::Parse(text.substr(space + 1)) : std::nullopt;
            if (choice)
                file.devices[device->raw] = *choice;
            else
                refuse(text);
        }
        return file;
    }

    bool Save(const std::string& projectPath, std::string* error) const
    {
        std::string text = project.ToText() + "\n";
        for (const auto& [device, choice] : devices)
            text += knx::IndividualAddress{device}.ToString() + " " + choice.ToText() + "\n";
        // The choice replaces the old one whole or not at all.
        return WriteFileSafely(GatewayChoicePath(projectPath), text, error);
    }
};

} // namespace

GatewayChoice LoadGatewayChoice(const std::string& projectPath, std::string* warning)
{
    return ChoiceFile::Load(projectPath, warning).project;
}

GatewayChoice LoadGatewayChoice(const std::string& projectPath, std::uint16_t device, std::string* warning)
{
    const ChoiceFile file = ChoiceFile::Load(projectPath, warning);
    auto it = file.devices.find(device);
    return it != file.devices.end() ? it->second : file.project;
}

bool SaveGatewayChoice(const std::string& projectPath, const GatewayChoice& choice, std::string* error)
{
    // Starts from an empty file, which is why every gateway's own choice is dropped.
    ChoiceFile file;
    file.project = choice;
    return file.Save(projectPath, error);
}

bool SaveGatewayChoice(const std::string& projectPath, std::uint16_t device, const GatewayChoice& choice,
                       std::string* error)
{
    // Bad lines are read without a warning and are missing from the saved file.
    ChoiceFile file = ChoiceFile::Load(projectPath, nullptr);
    // A choice equal to the project's is stored as no entry, so the file lists only the gateways
    // that are reached another way.
    if (choice == file.project)
        file.devices.erase(device);
    else
        file.devices[device] = choice;
    return file.Save(projectPath, error);
}

// Returns E_POINTER for a null device and passes on any failure of get_IndividualAddress. Each
// call makes a new connection object.
HRESULT CKnxNetIpGatewayProvider::GetConnection(IEtsDevice* device,
                                                ComPtr<IEtsLifeDeviceConnection>& connection)
{
    if (!device)
        return E_POINTER;
    std::string text;
    HRESULT hr = device->get_IndividualAddress(&text);
    if (FAILED(hr))
        return hr;
    auto address = knx::IndividualAddress::Parse(text);
    if (!address)
        return E_INVALIDARG;
    knx::KnxNetIpSettings settings;
    settings.server = m_interface;
    settings.device = *address;
    connection = MakeComObject<knx::KnxNetIpConnection>(settings);
    return S_OK;
}
