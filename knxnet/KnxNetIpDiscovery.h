// KNXnet/IP discovery and self-description: SEARCH_REQUEST (basic and extended) to the discovery
// group and the interfaces' SEARCH_RESPONSE, DESCRIPTION_REQUEST to one interface and its answer.
#pragma once

#include "knxnet/KnxNetIpHeader.h"

#include <string>
#include <vector>

namespace knx {

// A search request parameter of the extended search: which interfaces are to answer. The type's top
// bit marks one that an interface must understand to answer at all.
struct SearchParameter
{
    static constexpr std::uint8_t kMandatory = 0x80;
    static constexpr std::uint8_t kProgrammingMode = 0x01; // only interfaces in programming mode
    static constexpr std::uint8_t kMacAddress = 0x02;      // only the one with this MAC address
    static constexpr std::uint8_t kServiceFamily = 0x03;   // only those with this family and version
    static constexpr std::uint8_t kRequestDibs = 0x04;     // the description blocks to answer with

    std::uint8_t type = 0;
    Bytes data = {};

    std::uint8_t Kind() const { return type & static_cast<std::uint8_t>(~kMandatory); }
    bool Mandatory() const { return (type & kMandatory) != 0; }
};

struct SearchRequest
{
    Endpoint discovery; // where the responses go; 0.0.0.0:0 for the sender
    bool extended = false;
    std::vector<SearchParameter> parameters = {}; // extended only

    Bytes Encode() const;
    // SEARCH_REQUEST or SEARCH_REQUEST_EXT.
    static std::optional<SearchRequest> Decode(ByteView datagram);
};

struct DescriptionRequest
{
    Endpoint control; // where the response goes; 0.0.0.0:0 for the sender

    Bytes Encode() const;
    static std::optional<DescriptionRequest> Decode(ByteView datagram);
};

// Service families listed in a description.
inline constexpr std::uint8_t kFamilyCore = 0x02;
inline constexpr std::uint8_t kFamilyDeviceManagement = 0x03;
inline constexpr std::uint8_t kFamilyTunnelling = 0x04;

// What an interface says of itself: its device information block and its service families.
struct DeviceDescription
{
    std::uint8_t medium = 0x02; // twisted pair
    std::uint8_t deviceStatus = 0;
    IndividualAddress address;
    std::uint16_t projectInstallation = 0;
    std::array<std::uint8_t, 6> serial{};
    std::array<std::uint8_t, 4> multicast{224, 0, 23, 12};
    std::array<std::uint8_t, 6> mac{};
    std::string name; // at most 30 characters on the wire
    // At most 126 on the wire.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> families{{kFamilyCore, 2}, {kFamilyTunnelling, 1}};

    bool SupportsTunnelling() const;
    // Whether the interface offers the family in this version or a later one.
    bool Offers(std::uint8_t family, std::uint8_t version) const;
    bool InProgrammingMode() const { return (deviceStatus & 0x01) != 0; }
    void AppendDibs(Bytes& out) const;
    // The description blocks in any order, unknown ones skipped; false without the device information.
    bool ReadDibs(ByteReader& reader);
};

// SEARCH_RESPONSE, or SEARCH_RESPONSE_EXT to an extended search.
struct SearchResponse : DeviceDescription
{
    Endpoint control;
    bool extended = false;

    Bytes Encode() const;
    static std::optional<SearchResponse> Decode(ByteView datagram);
};

struct DescriptionResponse : DeviceDescription
{
    Bytes Encode() const;
    static std::optional<DescriptionResponse> Decode(ByteView datagram);
};

} // namespace knx
