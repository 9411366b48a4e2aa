/*
 * Encodes and decodes the discovery services: the basic and extended search request, the
 * description request, and the two responses that carry an interface's description blocks.
 * Requests hold one HPAI, and the extended search adds parameter blocks after it. Both responses
 * share DeviceDescription's AppendDibs and ReadDibs; the search response puts its control HPAI
 * before the blocks. Each Decode first checks the header and service type through DecodeFrame,
 * then reads the body with a ByteReader. It rejects the datagram unless the body is used up
 * exactly.
 */
#include "knxnet/KnxNetIpDiscovery.h"

#include <algorithm>

namespace knx {
namespace {
constexpr std::uint8_t kDibDeviceInfo = 0x01;
constexpr std::uint8_t kDibFamilies = 0x02;
// The block is a 2-byte header, medium, status, 2 address bytes, 2 project bytes, 6 serial, 4
// multicast, 6 MAC and 30 name bytes: 2+1+1+2+2+6+4+6+30 = 54.
constexpr std::uint8_t kDeviceInfoSize = 54;
constexpr std::size_t kNameSize = 30;
// The families block's size byte counts its 2-byte header plus 2 bytes per family, so 126 families
// give 254, the most an 8-bit size can hold.
constexpr std::size_t kMaxFamilies = (255 - 2) / 2;

// Copies at most N bytes; a shorter view leaves the array's remaining bytes as they were.
template <std::size_t N> void Copy(std::array<std::uint8_t, N>& to, ByteView from)
{
    std::copy_n(from.begin(), std::min(N, from.size()), to.begin());
}

// A request that only names where the answer goes.
std::optional<Endpoint> HpaiOnly(ByteView datagram, ServiceType service)
{
    auto frame = DecodeFrame(datagram);
    if (!frame || frame->service != service)
        return std::nullopt;
    ByteReader r(frame->body);
    auto hpai = ReadHpai(r);
    // Bytes left after the HPAI make the request invalid.
    if (!hpai || !r.Done())
        return std::nullopt;
    return hpai;
}
} // namespace

Bytes SearchRequest::Encode() const
{
    Bytes body;
    AppendHpai(body, discovery);
    if (extended) {
        for (const auto& p : parameters) {
            // The size byte counts itself and the type byte: 3 data bytes give a size of 5.
            body.push_back(static_cast<std::uint8_t>(2 + p.data.size()));
            body.push_back(p.type);
            Append(body, p.data);
        }
    }
    return EncodeFrame(extended ? ServiceType::SearchRequestExt : ServiceType::SearchRequest, body);
}

std::optional<SearchRequest> SearchRequest::Decode(ByteView datagram)
{
    auto frame = DecodeFrame(datagram);
    if (!frame ||
        (frame->service != ServiceType::SearchRequest && frame->service != ServiceType::SearchRequestExt))
        return std::nullopt;
    ByteReader r(frame->body);
    SearchRequest request;
    auto hpai = ReadHpai(r);
    if (!hpai)
        return std::nullopt;
    request.discovery = *hpai;
    request.extended = frame->service == ServiceType::SearchRequestExt;
    // Parameter blocks are read only for the extended service; a basic request with bytes after
    // its HPAI fails the Done check below.
    while (request.extended && r.Remaining() > 0) {
        const std::uint8_t size = r.U8();
        const std::uint8_t type = r.U8();
        // A size below 2 takes nothing and is rejected right after, and a size beyond the bytes
        // left leaves the reader not Ok.
        ByteView data = r.Take(size >= 2 ? size - 2u : 0u);
        if (!r.Ok() || size < 2)
            return std::nullopt;
        request.parameters.push_back({type, Bytes(data.begin(), data.end())});
    }
    if (!r.Done())
        return std::nullopt;
    return request;
}

Bytes DescriptionRequest::Encode() const
{
    Bytes body;
    AppendHpai(body, control);
    return EncodeFrame(ServiceType::DescriptionRequest, body);
}

std::optional<DescriptionRequest> DescriptionRequest::Decode(ByteView datagram)
{
    auto hpai = HpaiOnly(datagram, ServiceType::DescriptionRequest);
    if (!hpai)
        return std::nullopt;
    return DescriptionRequest{*hpai};
}

bool DeviceDescription::SupportsTunnelling() const
{
    return std::any_of(families.begin(), families.end(), [](auto f) { return f.first == kFamilyTunnelling; });
}

bool DeviceDescription::Offers(std::uint8_t family, std::uint8_t version) const
{
    // With the default list, a request for family 0x04 version 1 matches tunnelling version 1, but
    // version 2 does not.
    return std::any_of(families.begin(), families.end(),
                       [&](auto f) { return f.first == family && f.second >= version; });
}

void DeviceDescription::AppendDibs(Bytes& body) const
{
    body.push_back(kDeviceInfoSize);
    body.push_back(kDibDeviceInfo);
    body.push_back(medium);
    body.push_back(deviceStatus);
    AppendU16(body, address.raw);
    AppendU16(body, projectInstallation);
    Append(body, serial);
    Append(body, multicast);
    Append(body, mac);
    // The name is cut to 30 bytes and padded with zeros to exactly 30, so the device information
    // block always matches its size byte of 54.
    std::string text = name.substr(0, kNameSize);
    body.insert(body.end(), text.begin(), text.end());
    body.insert(body.end(), kNameSize - text.size(), 0);
    // Families past 126 are left out so the size byte stays within 254.
    const std::size_t count = std::min(families.size(), kMaxFamilies);
    body.push_back(static_cast<std::uint8_t>(2 + 2 * count));
    body.push_back(kDibFamilies);
    for (std::size_t i = 0; i < count; ++i) {
        body.push_back(families[i].first);
        body.push_back(families[i].second);
    }
}

bool DeviceDescription::ReadDibs(ByteReader& r)
{
    // Families are rebuilt from the blocks read; the device information fields keep their old
    // values until a block of that type arrives.
    families.clear();
    bool haveInfo = false;
    // The description blocks in any order; unknown ones are skipped.
    while (r.Remaining() >= 2) {
        std::uint8_t size = r.U8();
        std::uint8_t type = r.U8();
        // A size under 2 cannot even cover its own header, so the whole description is rejected.
        if (size < 2)
            return false;
        ByteReader dib(r.Take(size - 2u));
        if (!r.Ok())
            return false;
        // A device information block of any size but 54 is skipped like an unknown block.
        if (type == kDibDeviceInfo && size == kDeviceInfoSize) {
            medium = dib.U8();
            deviceStatus = dib.U8();
            address.raw = dib.U16();
            projectInstallation = dib.U16();
            Copy(serial, dib.Take(6));
            Copy(multicast, dib.Take(4));
            Copy(mac, dib.Take(6));
            ByteView text = dib.Take(kNameSize);
            // The name ends at the first zero byte, or after all 30.
            name.assign(text.begin(), std::find(text.begin(), text.end(), 0));
            haveInfo = dib.Ok();
        } else if (type == kDibFamilies) {
            // An odd byte at the end of the families block is ignored, and families beyond 126 are
            // dropped.
            while (dib.Remaining() >= 2 && families.size() < kMaxFamilies) {
                std::uint8_t family = dib.U8();
                families.emplace_back(family, dib.U8());
            }
        }
    }
    // A single leftover byte, too short for a block header, also fails here.
    return haveInfo && r.Remaining() == 0;
}

Bytes SearchResponse::Encode() const
{
    Bytes body;
    AppendHpai(body, control);
    AppendDibs(body);
    return EncodeFrame(extended ? ServiceType::SearchResponseExt : ServiceType::SearchResponse, body);
}

std::optional<SearchResponse> SearchResponse::Decode(ByteView datagram)
{
    auto frame = DecodeFrame(datagram);
    if (!frame ||
        (frame->service != ServiceType::SearchResponse && frame->service != ServiceType::SearchResponseExt))
        return std::nullopt;
    ByteReader r(frame->body);
    SearchResponse s;
    auto hpai = ReadHpai(r);
    if (!hpai)
        return std::nullopt;
    s.control = *hpai;
    s.extended = frame->service == ServiceType::SearchResponseExt;
    if (!s.ReadDibs(r))
        return std::nullopt;
    return s;
}

Bytes DescriptionResponse::Encode() const
{
    Bytes body;
    // The description response has no HPAI: its blocks start right after the header.
    AppendDibs(body);
    return EncodeFrame(ServiceType::DescriptionResponse, body);
}

std::optional<DescriptionResponse> DescriptionResponse::Decode(ByteView datagram)
{
    auto frame = DecodeFrame(datagram);
    if (!frame || frame->service != ServiceType::DescriptionResponse)
        return std::nullopt;
    ByteReader r(frame->body);
    DescriptionResponse d;
    if (!d.ReadDibs(r))
        return std::nullopt;
    return d;
}

} // namespace knx
