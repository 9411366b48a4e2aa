// KNXnet/IP, cEMI and transport/application frames against byte strings laid out as the standard
// lays them out: each case encodes to the bytes and decodes back, and malformed input is refused.
#include "knxnet/Apdu.h"
#include "knxnet/Cemi.h"
#include "knxnet/KnxNetIpConnect.h"
#include "knxnet/KnxNetIpDiscovery.h"
#include "knxnet/KnxNetIpTunnelling.h"
#include "knxnet/Tpdu.h"

#include <gtest/gtest.h>

using namespace knx;

namespace {
// Turns a spaced hex string into bytes for the test tables. A string that does not parse records a
// test failure that names the text, and the case goes on with empty bytes.
Bytes Hex(const std::string& text)
{
    auto bytes = ParseHex(text);
    EXPECT_TRUE(bytes) << text;
    return bytes.value_or(Bytes{});
}

// kClient's address and port 50100 (0xC3B4) show up in the expected frames as C0 A8 C8 0C C3 B4.
// kServer's port 3671 (0x0E57) shows up as 0E 57.
const Endpoint kClient{{192, 168, 200, 12}, 50100};
const Endpoint kServer{{192, 168, 200, 20}, 3671};
} // namespace

TEST(KnxNetIpFrames, ServicesEncodeToTheStandardsBytesAndBack)
{
    // One row per service. It holds the frame the encoder produced, the bytes it must equal, and a
    // check for the bytes decoded back.
    struct Case
    {
        const char* name;
        Bytes encoded;
        std::string bytes;
        // Each decoder returns its own type, so each row brings its own predicate over the decoded
        // fields instead of a shared comparison.
        std::function<bool(ByteView)> decodesBack;
    };
    const ConnectRequest connect{kClient, kClient};
    const ConnectResponse accepted{0x15, StatusNoError, kServer, IndividualAddress::Of(1, 1, 255)};
    // A refused connect carries no endpoint and no tunnel address. Its expected frame is only 8
    // bytes long: the header, the channel and the status.
    const ConnectResponse refused{0x00, StatusNoMoreConnections, {}, {}};
    const ChannelRequest state{ServiceType::ConnectionStateRequest, 0x15, kClient};
    const ChannelRequest disconnect{ServiceType::DisconnectRequest, 0x15, kClient};
    const ChannelResponse stateOk{ServiceType::ConnectionStateResponse, 0x15, StatusNoError};
    const ChannelResponse disconnected{ServiceType::DisconnectResponse, 0x15, StatusNoError};
    const TunnellingRequest tunnel{0x15, 0x00, Hex("11 00 B0 60 00 00 11 0A 00 80")};
    const TunnellingAck ack{0x15, 0x07, StatusNoError};
    const SearchRequest search{kDiscoveryGroup};
    // Only interfaces offering tunnelling version 1 or later are to answer.
    const SearchRequest searchExt{kClient, true, {{SearchParameter::kServiceFamily, {kFamilyTunnelling, 1}}}};
    const DescriptionRequest describe{kClient};
    const Case cases[] = {
        {"CONNECT_REQUEST", connect.Encode(),
         "06 10 02 05 00 1A 08 01 C0 A8 C8 0C C3 B4 08 01 C0 A8 C8 0C C3 B4 04 04 02 00",
         [&](ByteView b) {
             // Besides both endpoints, the decoded request must carry the tunnel connection type
             // and the link layer, which the encoded request did not set explicitly.
             auto d = ConnectRequest::Decode(b);
             return d && d->control == kClient && d->data == kClient &&
                    d->connectionType == kTunnelConnection && d->layer == kTunnelLinkLayer;
         }},
        {"CONNECT_RESPONSE", accepted.Encode(), "06 10 02 06 00 14 15 00 08 01 C0 A8 C8 14 0E 57 04 04 11 FF",
         [&](ByteView b) {
             auto d = ConnectResponse::Decode(b);
             return d && d->channel == 0x15 && d->status == 0 && d->data == kServer &&
                    d->tunnelAddress == IndividualAddress::Of(1, 1, 255);
         }},
        {"CONNECT_RESPONSE refused", refused.Encode(), "06 10 02 06 00 08 00 24",
         [&](ByteView b) {
             auto d = ConnectResponse::Decode(b);
             return d && d->status == StatusNoMoreConnections;
         }},
        {"CONNECTIONSTATE_REQUEST", state.Encode(), "06 10 02 07 00 10 15 00 08 01 C0 A8 C8 0C C3 B4",
         [&](ByteView b) {
             auto d = ChannelRequest::Decode(b);
             return d && d->service == ServiceType::ConnectionStateRequest && d->channel == 0x15 &&
                    d->control == kClient;
         }},
        {"CONNECTIONSTATE_RESPONSE", stateOk.Encode(), "06 10 02 08 00 08 15 00",
         [&](ByteView b) {
             auto d = ChannelResponse::Decode(b);
             return d && d->service == ServiceType::ConnectionStateResponse && d->channel == 0x15;
         }},
        {"DISCONNECT_REQUEST", disconnect.Encode(), "06 10 02 09 00 10 15 00 08 01 C0 A8 C8 0C C3 B4",
         [&](ByteView b) {
             auto d = ChannelRequest::Decode(b);
             return d && d->service == ServiceType::DisconnectRequest;
         }},
        {"DISCONNECT_RESPONSE", disconnected.Encode(), "06 10 02 0A 00 08 15 00",
         [&](ByteView b) {
             auto d = ChannelResponse::Decode(b);
             return d && d->service == ServiceType::DisconnectResponse;
         }},
        {"TUNNELLING_REQUEST", tunnel.Encode(), "06 10 04 20 00 14 04 15 00 00 11 00 B0 60 00 00 11 0A 00 80",
         [&](ByteView b) {
             auto d = TunnellingRequest::Decode(b);
             // The cEMI frame must come back byte for byte as it was given to the request.
             return d && d->channel == 0x15 && d->sequence == 0 && d->cemi == tunnel.cemi;
         }},
        {"TUNNELLING_ACK", ack.Encode(), "06 10 04 21 00 0A 04 15 07 00",
         [&](ByteView b) {
             auto d = TunnellingAck::Decode(b);
             return d && d->channel == 0x15 && d->sequence == 7 && d->status == 0;
         }},
        {"SEARCH_REQUEST", search.Encode(), "06 10 02 01 00 0E 08 01 E0 00 17 0C 0E 57",
         [&](ByteView b) {
             auto d = SearchRequest::Decode(b);
             return d && d->discovery == kDiscoveryGroup;
         }},
        {"SEARCH_REQUEST_EXT", searchExt.Encode(), "06 10 02 0B 00 12 08 01 C0 A8 C8 0C C3 B4 04 03 04 01",
         [&](ByteView b) {
             auto d = SearchRequest::Decode(b);
             // The service-family parameter given to searchExt must come back as the only
             // parameter, of the same kind and not flagged mandatory.
             return d && d->extended && d->parameters.size() == 1 &&
                    d->parameters[0].Kind() == SearchParameter::kServiceFamily &&
                    !d->parameters[0].Mandatory();
         }},
        {"DESCRIPTION_REQUEST", describe.Encode(), "06 10 02 03 00 0E 08 01 C0 A8 C8 0C C3 B4",
         [&](ByteView b) {
             auto d = DescriptionRequest::Decode(b);
             return d && d->control == kClient;
         }},
    };
    // Each row is checked in both directions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are compared as hex text, so a mismatch prints readable bytes.
        EXPECT_EQ(HexText(c.encoded), HexText(Hex(c.bytes)));
        // Decoding starts from the expected bytes, not from the encoder's output, so the decoder
        // is tested even when the encoder is wrong.
        EXPECT_TRUE(c.decodesBack(Hex(c.bytes)));
    }
}

TEST(KnxNetIpFrames, SearchResponseListsNameAddressAndTunnelling)
{
    std::string name = "Veltrona IP";
    // The declared total 0x4E = 78 is the sum of the parts: 6 header, 8 control HPAI, 0x36 = 54
    // device block and 10 family block.
    std::string bytes = "06 10 02 02 00 4E 08 01 C0 A8 00 0A 0E 57 "
                        "36 01 02 00 11 FF 00 00 00 01 02 03 04 05 E0 00 17 0C 00 11 22 33 44 55 ";
    // The device name takes a fixed 30 bytes. The 11 characters are written as hex, and the rest
    // is padded with 00.
    for (std::size_t i = 0; i < 30; ++i)
        bytes += (i < name.size() ? HexText(Bytes{static_cast<std::uint8_t>(name[i])}) : "00") + " ";
    bytes += "0A 02 02 01 03 01 04 01 05 01";
    auto response = SearchResponse::Decode(Hex(bytes));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->control, (Endpoint{{192, 168, 0, 10}, 3671}));
    EXPECT_EQ(response->address.ToString(), "1.1.255");
    EXPECT_EQ(response->name, name);
    EXPECT_TRUE(response->SupportsTunnelling());
    // Encoding the decoded response must give back the input exactly, so the 30-byte name field
    // and its padding survive a round trip.
    EXPECT_EQ(HexText(response->Encode()), HexText(Hex(bytes)));

    // With only the core family listed, SupportsTunnelling must turn false after a round trip
    // through the bytes.
    response->families = {{kFamilyCore, 1}};
    EXPECT_FALSE(SearchResponse::Decode(response->Encode())->SupportsTunnelling());
}

TEST(KnxNetIpFrames, MalformedDatagramsAreRefused)
{
    // Each malformed datagram below is given to all five decoders. None of them may accept it,
    // whichever service its header names.
    const char* cases[] = {
        "06 10 02 08 00 09 15 00",                               // total length is not the datagram's
        "06 11 02 08 00 08 15 00",                               // another protocol version
        "05 10 02 08 00 08 15",                                  // another header size
        "06 10 02 08",                                           // cut in the header
        "06 10 02 05 00 18 08 01 C0 A8 C8 0C C3 B4 08 01 C0 A8", // cut in the second HPAI
        "06 10 02 06 00 10 15 00 08 01 C0 A8 C8 14 0E 57",       // accepted without CRD
        "06 10 04 20 00 0A 04 15 00 00",                         // tunnelling request without cEMI
        "06 10 04 21 00 0A 05 15 07 00",                         // connection header of the wrong size
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Bytes b = Hex(c);
        EXPECT_FALSE(ConnectRequest::Decode(b));
        EXPECT_FALSE(ConnectResponse::Decode(b));
        EXPECT_FALSE(ChannelResponse::Decode(b));
        EXPECT_FALSE(TunnellingRequest::Decode(b));
        EXPECT_FALSE(TunnellingAck::Decode(b));
    }
}

TEST(CemiFrames, LDataFramesEncodeAndDecode)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        CemiCode code;
        std::string source, destination;
        std::string tpdu;
    };
    const Case cases[] = {
        {"L_Data.req T_Connect", "11 00 B0 60 00 00 11 0A 00 80", CemiCode::LDataReq, "0.0.0", "1.1.10",
         "80"},
        {"L_Data.con", "2E 00 B0 60 11 FF 11 0A 00 80", CemiCode::LDataCon, "1.1.255", "1.1.10", "80"},
        {"L_Data.ind property response", "29 00 B0 60 11 0A 11 FF 07 43 D6 00 01 10 01 00 03",
         CemiCode::LDataInd, "1.1.10", "1.1.255", "43 D6 00 01 10 01 00 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row decodes a frame, checks its fields, and then re-encodes it to the same bytes.
        auto frame = CemiLData::Decode(Hex(c.bytes));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->code, c.code);
        EXPECT_EQ(frame->source.ToString(), c.source);
        // The destination is compared as a raw 16-bit value, parsed from dotted text. For example,
        // 1.1.10 gives 0x110A, as the address test below confirms.
        EXPECT_EQ(frame->destination, IndividualAddress::Parse(c.destination)->raw);
        EXPECT_EQ(HexText(frame->tpdu), c.tpdu);
        EXPECT_FALSE(frame->ConfirmFailed());
        EXPECT_EQ(HexText(frame->Encode()), HexText(Hex(c.bytes)));
    }

    // Additional information is skipped; a negative confirmation is seen; a long TPDU goes extended.
    auto withInfo = CemiLData::Decode(Hex("29 04 03 02 01 00 B0 60 11 0A 11 FF 00 C2"));
    ASSERT_TRUE(withInfo);
    EXPECT_EQ(HexText(withInfo->tpdu), "C2");
    // This frame differs from the positive L_Data.con above only in the lowest bit of the byte at
    // index 2, and that alone makes ConfirmFailed true.
    EXPECT_TRUE(CemiLData::Decode(Hex("2E 00 B1 60 11 FF 11 0A 00 80"))->ConfirmFailed());
    CemiLData extended;
    // A TPDU of 17 bytes is longer than the standard frames above, so it must go out in the
    // extended format.
    extended.tpdu = Bytes(17, 0x40);
    // The byte at index 2 becomes 0x30, instead of the B0 the standard frames carry.
    EXPECT_EQ(extended.Encode()[2], 0x30);
    // The length byte holds the TPDU size minus one, as the standard rows show: one TPDU byte
    // gives 00. Here, 17 bytes give 16.
    EXPECT_EQ(extended.Encode()[8], 16);

    // These are refused: a length byte that promises two TPDU bytes when one follows, a message
    // code other than the three accepted above, and additional information of 5 bytes that is cut
    // off.
    for (const char* bad : {"11 00 B0 60 00 00 11 0A 01 80", "10 00 B0 60 00 00 11 0A 00 80", "29 05 00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(CemiLData::Decode(Hex(bad)));
    }
}

TEST(TransportFrames, ControlAndDataTpdus)
{
    // The fields are passed in the same positional order as p in the next test: object, property
    // id, count, start index and data.
    PropertyValue readD1{3, 0xD1, 1, 1, {}};
    PropertyValue writeD5{3, 0xD5, 1, 1, Hex("01 01 00 00 00 00 00 00 80 01")};
    PropertyValue answer{0, 1, 1, 1, Hex("00 03")};
    struct Case
    {
        const char* name;
        Tpdu tpdu;
        std::string bytes;
    };
    const Case cases[] = {
        {"T_Connect", Tpdu::Connect(), "80"},
        {"T_Disconnect", Tpdu::Disconnect(), "81"},
        {"T_ACK 0", Tpdu::Ack(0), "C2"},
        {"T_ACK 5", Tpdu::Ack(5), "D6"},
        {"T_NAK 3", Tpdu::Nak(3), "CF"},
        {"T_ACK 15", Tpdu::Ack(15), "FE"},
        {"A_DeviceDescriptor_Read", Tpdu::Data(1, DeviceDescriptorRead(0)), "47 00"},
        {"A_DeviceDescriptor_Response", Tpdu::Data(0, DeviceDescriptorResponse(0x0705)), "43 40 07 05"},
        {"A_PropertyValue_Read", Tpdu::Data(2, readD1.ToApdu(ApciPropertyValueRead)), "4B D5 03 D1 10 01"},
        {"A_PropertyValue_Response", Tpdu::Data(0, answer.ToApdu(ApciPropertyValueResponse)),
         "43 D6 00 01 10 01 00 03"},
        {"A_PropertyValue_Write", Tpdu::Data(3, writeD5.ToApdu(ApciPropertyValueWrite)),
         "4F D7 03 D5 10 01 01 01 00 00 00 00 00 00 80 01"},
        {"T_Data_Individual", Tpdu{TpduKind::DataIndividual, 0, DeviceDescriptorRead(0)}, "03 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexText(c.tpdu.Encode()), c.bytes);
        auto decoded = Tpdu::Decode(Hex(c.bytes));
        ASSERT_TRUE(decoded);
        // Decoding must rebuild the exact Tpdu, including kind, sequence and APDU, not just bytes
        // that encode the same.
        EXPECT_EQ(*decoded, c.tpdu);
    }
    // These are refused: empty input, a first byte not among the control codes above, T_Connect
    // with a trailing byte, and a data TPDU cut after its first byte.
    for (const char* bad : {"", "82", "80 00", "43"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Tpdu::Decode(Hex(bad)));
    }
}

TEST(TransportFrames, PropertyServicesCarryCountAndTwelveBitStartIndex)
{
    // A count of 15 and a start index of 0x0ABC fill the shared field completely: 4 bits of count
    // and 12 bits of index.
    PropertyValue p{7, 0xD2, 15, 0x0ABC, Hex("12 34 56")};
    auto back = PropertyValue::From(p.ToApdu(ApciPropertyValueWrite));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count, 15);
    EXPECT_EQ(back->startIndex, 0x0ABC);
    EXPECT_EQ(back->data, p.data);
    // The count nibble F and the index ABC combine into FA BC, after the object 07 and the
    // property D2.
    EXPECT_EQ(HexText(p.ToApdu(ApciPropertyValueRead).data), "07 D2 FA BC 12 34 56");
    // A refusal answers with no elements.
    EXPECT_EQ(PropertyValue::From(Apdu{ApciPropertyValueResponse, Hex("03 D4 01 00")})->count, 0);
    // This response is cut off before the second byte of the count and start field.
    EXPECT_FALSE(PropertyValue::From(Apdu{ApciPropertyValueResponse, Hex("03 D4 10")}));
    // PropertyValue::From refuses an APDU of another service.
    EXPECT_FALSE(PropertyValue::From(DeviceDescriptorResponse(0x0705)));
    EXPECT_EQ(DeviceDescriptorResponse(0x0705, 0).Service(), ApciDeviceDescriptorResponse);
}

TEST(Addresses, ParseAndFormat)
{
    // The address is packed as 4 bits, 4 bits and 8 bits: 1.1.10 gives 0x110A. That is why 16.1.1
    // and 1.1.256 below do not fit.
    EXPECT_EQ(IndividualAddress::Parse("1.1.10")->raw, 0x110A);
    EXPECT_EQ(IndividualAddress::Parse("15.15.255")->ToString(), "15.15.255");
    // When the port is left out, the endpoint takes 3671.
    EXPECT_EQ(Endpoint::Parse("192.168.1.5")->ToString(), "192.168.1.5:3671");
    EXPECT_EQ(Endpoint::Parse("127.0.0.1:50000")->port, 50000);
    for (const char* bad : {"", "1.1", "16.1.1", "1.1.256", "1.1.1.", "a.b.c", "1..1"})
        EXPECT_FALSE(IndividualAddress::Parse(bad)) << bad;
    // Ports 0 and 70000 lie outside 1 to 65535, so both are refused, as are an empty port and a
    // second colon.
    for (const char* bad :
         {"", "1.2.3", "1.2.3.256", "1.2.3.4:", "1.2.3.4:0", "1.2.3.4:70000", "1.2.3.4:5:6"})
        EXPECT_FALSE(Endpoint::Parse(bad)) << bad;
}
