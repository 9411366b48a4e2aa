// The tunnel's rules as the KNX standard gives them, against scripted losses on the fake network in
// virtual time: the transport layer's repetitions on both sides, confirmations before the next
// request, the heartbeat's three requests, and the one reconnect after a break.
#include "FakeNetwork.h"
#include "knxnet/KnxNetIpConnect.h"

#include <gtest/gtest.h>

using namespace fakenet;

namespace {

struct Frame
{
    std::uint64_t atMs;
    CemiLData cemi;
    Tpdu tpdu;
};

// The cEMI frames one side sent through the tunnel from the log's entry first on, with the time each
// went out.
std::vector<Frame> FramesFrom(const Network& network, const Endpoint& from, std::size_t first = 0)
{
    std::vector<Frame> frames;
    for (std::size_t i = first; i < network.log.size(); ++i) {
        const Sent& s = network.log[i];
        auto cemi = s.from == from ? s.Cemi() : std::nullopt;
        auto tpdu = cemi ? Tpdu::Decode(cemi->tpdu) : std::nullopt;
        if (tpdu)
            frames.push_back({s.atMs, *cemi, *tpdu});
    }
    return frames;
}

std::vector<std::uint64_t> TimesOf(const std::vector<Frame>& frames, TpduKind kind, CemiCode code)
{
    std::vector<std::uint64_t> times;
    for (const auto& f : frames) {
        if (f.tpdu.kind == kind && f.cemi.code == code)
            times.push_back(f.atMs);
    }
    return times;
}

bool TpduFrom(const Sent& s, const Endpoint& from, TpduKind kind)
{
    auto cemi = s.from == from ? s.Cemi() : std::nullopt;
    auto tpdu = cemi ? Tpdu::Decode(cemi->tpdu) : std::nullopt;
    return tpdu && tpdu->kind == kind;
}

// The frame in the datagram goes to nobody on the bus instead: the tunnel carries and acknowledges it,
// the transport layers never see it.
bool Redirect(Rig& rig, const Sent& s)
{
    auto request = TunnellingRequest::Decode(s.bytes);
    auto cemi = request ? CemiLData::Decode(request->cemi) : std::nullopt;
    if (!cemi)
        return false;
    cemi->code = CemiCode::LDataInd;
    cemi->destination = IndividualAddress::Of(15, 15, 200).raw;
    request->cemi = cemi->Encode();
    if (s.to == rig.network.serverPort.LocalEndpoint())
        rig.server->Handle({s.from, request->Encode()});
    else
        rig.network.client->inbox.push_back({s.from, request->Encode()});
    return true;
}

std::vector<std::uint64_t> Gaps(const std::vector<std::uint64_t>& times)
{
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[0]);
    return gaps;
}

} // namespace

// Numbered data unacknowledged: three repetitions 3 s apart, each restarting the 6 s connection
// timeout, then T_Disconnect 3 s after the last. The client's request and the device's answer alike.
TEST(TransportLayer, RepeatsThreeTimesThreeSecondsApartThenDisconnects)
{
    {
        SCOPED_TRACE("the client's request");
        Rig rig;
        ASSERT_EQ(rig.connection->Open(), S_OK);
        const Endpoint server = rig.network.serverPort.LocalEndpoint();
        rig.network.lose = [&](const Sent& s) {
            return TpduFrom(s, server, TpduKind::Ack) && Redirect(rig, s);
        };
        const std::size_t before = rig.network.log.size();
        Bytes d1(3);
        EXPECT_EQ(rig.Read(1, 0xD1, 1, 1, d1), ETS_E_DEVICE_NOT_FOUND);
        EXPECT_NE(rig.connection->LastError().find("does not acknowledge"), std::string::npos)
            << rig.connection->LastError();
        const auto frames = FramesFrom(rig.network, rig.network.client->LocalEndpoint(), before);
        const auto data = TimesOf(frames, TpduKind::DataConnected, CemiCode::LDataReq);
        ASSERT_EQ(data.size(), 4u);
        EXPECT_EQ(Gaps(data), (std::vector<std::uint64_t>{3000, 6000, 9000}));
        for (const auto& f : frames) {
            if (f.tpdu.kind == TpduKind::DataConnected) {
                EXPECT_EQ(f.tpdu.sequence, frames.front().tpdu.sequence); // the same frame each time
            }
        }
        const auto disconnect = TimesOf(frames, TpduKind::Disconnect, CemiCode::LDataReq);
        ASSERT_EQ(disconnect.size(), 1u);
        EXPECT_EQ(disconnect[0] - data[0], 12'000u);
    }
    {
        SCOPED_TRACE("the device's answer");
        Rig rig;
        ASSERT_EQ(rig.connection->Open(), S_OK);
        const Endpoint client = rig.network.client->LocalEndpoint();
        rig.network.lose = [&](const Sent& s) {
            return TpduFrom(s, client, TpduKind::Ack) && Redirect(rig, s);
        };
        Bytes d1(3);
        EXPECT_EQ(rig.Read(1, 0xD1, 1, 1, d1), S_OK); // the answer came; only its T_ACK is lost
        EXPECT_TRUE(rig.server->DeviceConnected());
        rig.Idle(15'000);
        EXPECT_FALSE(rig.server->DeviceConnected());
        const auto frames = FramesFrom(rig.network, rig.network.serverPort.LocalEndpoint());
        const auto answers = TimesOf(frames, TpduKind::DataConnected, CemiCode::LDataInd);
        ASSERT_EQ(answers.size(), 4u);
        // 3 s apart, as near as the server's timer of 100 ms steps sees it.
        for (std::size_t i = 1; i < answers.size(); ++i) {
            EXPECT_GE(answers[i] - answers[i - 1], 3000u);
            EXPECT_LT(answers[i] - answers[i - 1], 3100u);
        }
        const auto disconnect = TimesOf(frames, TpduKind::Disconnect, CemiCode::LDataInd);
        ASSERT_EQ(disconnect.size(), 1u);
        EXPECT_GE(disconnect[0] - answers.back(), 3000u);
        EXPECT_LT(disconnect[0] - answers.back(), 3100u);
    }
}

// The interface confirms the data negatively (nobody acknowledged it on the bus): the client sends it
// again at once, as after a missing T_ACK, and the read succeeds with the device asked once.
TEST(TransportLayer, NegativeConfirmationIsRepeatedLikeAMissingAck)
{
    Rig rig;
    ASSERT_EQ(rig.connection->Open(), S_OK);
    rig.device.blips = 1;
    const int readsBefore = rig.device.reads;
    const std::size_t before = rig.network.log.size();
    Bytes type(2);
    ASSERT_EQ(rig.Read(1, 1, 1, 1, type), S_OK) << rig.connection->LastError();
    EXPECT_EQ(HexText(type), "C3 51");
    EXPECT_EQ(rig.device.reads - readsBefore, 1);

    const auto sent = FramesFrom(rig.network, rig.network.client->LocalEndpoint(), before);
    const auto data = TimesOf(sent, TpduKind::DataConnected, CemiCode::LDataReq);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_LT(data[1] - data[0], 1000u); // no acknowledgement timeout waited out
    int negative = 0;
    for (const auto& f : FramesFrom(rig.network, rig.network.serverPort.LocalEndpoint(), before))
        negative += f.cemi.ConfirmFailed();
    EXPECT_EQ(negative, 1);

    // A device that stays silent: the negative confirmations use up the repetitions.
    rig.device.absent = true;
    EXPECT_EQ(rig.Read(1, 1, 1, 1, type), ETS_E_DEVICE_NOT_FOUND);
}

// Each L_Data.req waits for the L_Data.con of the one before it; a confirmation that never comes holds
// the next request up for the confirmation timeout only.
TEST(TunnelClient, SendsTheNextRequestOnlyAfterTheConfirmation)
{
    Rig rig;
    ASSERT_EQ(rig.connection->Open(), S_OK);
    Bytes d1(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.Read(1, 0xD1, 1, 1, d1), S_OK);
    const Endpoint client = rig.network.client->LocalEndpoint();
    int requests = 0;
    std::optional<CemiLData> unconfirmed;
    for (const auto& s : rig.network.log) {
        auto cemi = s.Cemi();
        if (!cemi)
            continue;
        if (s.from == client && cemi->code == CemiCode::LDataReq) {
            EXPECT_FALSE(unconfirmed) << "request " << requests << " went before the confirmation";
            unconfirmed = cemi;
            ++requests;
        } else if (cemi->code == CemiCode::LDataCon && unconfirmed && cemi->tpdu == unconfirmed->tpdu) {
            unconfirmed.reset();
        }
    }
    EXPECT_GE(requests, 7);

    rig.network.lose = [&rig](const Sent& s) {
        auto cemi = s.Cemi();
        return cemi && cemi->code == CemiCode::LDataCon && Redirect(rig, s);
    };
    const std::size_t before = rig.network.log.size();
    EXPECT_EQ(rig.Read(1, 0xD1, 1, 1, d1), S_OK) << rig.connection->LastError();
    const auto sent = FramesFrom(rig.network, client, before);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].atMs - sent[0].atMs, 3000u);
}

// The device's bus time delays its answers, not the server: the confirmation comes at once.
TEST(TunnellingServer, DelaysTheAnswersByTheDevicesBusTime)
{
    Rig rig;
    ASSERT_EQ(rig.connection->Open(), S_OK);
    rig.device.busMs = 500;
    const std::size_t before = rig.network.log.size();
    Bytes d1(3);
    ASSERT_EQ(rig.Read(1, 0xD1, 1, 1, d1), S_OK);
    const auto request = TimesOf(FramesFrom(rig.network, rig.network.client->LocalEndpoint(), before),
                                 TpduKind::DataConnected, CemiCode::LDataReq);
    const auto sent = FramesFrom(rig.network, rig.network.serverPort.LocalEndpoint(), before);
    ASSERT_EQ(request.size(), 1u);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().cemi.code, CemiCode::LDataCon);
    EXPECT_EQ(sent.front().atMs, request[0]);
    const auto answer = TimesOf(sent, TpduKind::DataConnected, CemiCode::LDataInd);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_GE(answer[0] - request[0], 500u);
    EXPECT_LT(answer[0] - request[0], 600u);
}

// CONNECTIONSTATE every 60 s; unanswered for 10 s or answered with an error, it is sent again, and
// after the third failure the client ends the tunnel with DISCONNECT_REQUEST.
TEST(TunnelClient, GivesUpTheTunnelAfterThreeFailedStateRequests)
{
    struct Case
    {
        const char* name;
        std::optional<std::uint8_t> status; // the interface's answer; nothing: no answer
        std::uint64_t disconnectAfterMs;    // after the first request
    };
    const Case cases[] = {
        {"silent interface", std::nullopt, 30'000},
        {"KNX connection error", StatusKnxConnection, 20'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_EQ(rig.connection->Open(), S_OK);
        const Endpoint client = rig.network.client->LocalEndpoint();
        rig.network.lose = [&](const Sent& s) {
            if (s.Service() != ServiceType::ConnectionStateResponse)
                return false;
            if (c.status) {
                auto refused = *ChannelResponse::Decode(s.bytes);
                refused.status = *c.status;
                rig.network.client->inbox.push_back({s.from, refused.Encode()});
            }
            return true;
        };
        rig.Idle(100'000);
        std::vector<std::uint64_t> requests, disconnects;
        for (const auto& s : rig.network.log) {
            if (s.from == client && s.Service() == ServiceType::ConnectionStateRequest)
                requests.push_back(s.atMs);
            if (s.from == client && s.Service() == ServiceType::DisconnectRequest)
                disconnects.push_back(s.atMs);
        }
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(Gaps(requests), (std::vector<std::uint64_t>{10'000, 20'000}));
        ASSERT_EQ(disconnects.size(), 1u);
        // The refusal is read at the next service, 100 ms on.
        EXPECT_GE(disconnects[0] - requests[0], c.disconnectAfterMs);
        EXPECT_LE(disconnects[0] - requests[0], c.disconnectAfterMs + 100);
        EXPECT_EQ(rig.server->OpenTunnels(), 0u);
    }
}

// A heartbeat in flight holds nobody up: the service returns at once, and a call meanwhile takes no
// longer than its own frames.
TEST(TunnelClient, CallsDoNotWaitForTheHeartbeat)
{
    Rig rig;
    ASSERT_EQ(rig.connection->Open(), S_OK);
    rig.network.lose = [](const Sent& s) {
        return s.Service() == ServiceType::ConnectionStateResponse;
    };
    rig.Idle(61'000);
    const Endpoint client = rig.network.client->LocalEndpoint();
    ASSERT_EQ(rig.network.Count(ServiceType::ConnectionStateRequest, client), 1u);

    const std::uint64_t start = rig.network.clock.NowMs();
    rig.connection->Service();
    EXPECT_EQ(rig.network.clock.NowMs(), start);
    Bytes d1(3);
    EXPECT_EQ(rig.Read(1, 0xD1, 1, 1, d1), S_OK) << rig.connection->LastError();
    EXPECT_LT(rig.network.clock.NowMs() - start, 500u);
}

// A tunnel that broke is opened again by the next call (new CONNECT, new T_Connect), once: when that
// fails too, later calls fail at once until the connection is opened anew.
TEST(KnxNetIpConnection, ReconnectsOnceAfterABreak)
{
    struct Case
    {
        const char* name;
        std::function<void(Rig&)> breakIt;
    };
    const Case cases[] = {
        {"interface ends the tunnel",
         [](Rig& r) {
             r.server->DisconnectAll();
         }},
        {"interface restarted unnoticed",
         [](Rig& r) {
             r.network.lose = [](const Sent& s) {
                 return s.Service() == ServiceType::DisconnectRequest;
             };
             r.server->DisconnectAll();
             r.network.lose = nullptr;
             // The frames of the call go to a channel the interface no longer knows.
             r.network.clock.Advance(50'000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_EQ(rig.connection->Open(), S_OK);
        const Endpoint client = rig.network.client->LocalEndpoint();
        int reconnects = 0;
        rig.connection->put_ReconnectHandler([&reconnects] { ++reconnects; });
        c.breakIt(rig);
        EXPECT_EQ(rig.Write(1, 0xD1, 1, 1, {2, 0, 0}, false), S_OK) << rig.connection->LastError();
        EXPECT_EQ(rig.device.writes, 1);
        EXPECT_EQ(reconnects, 1);
        EXPECT_EQ(rig.network.Count(ServiceType::ConnectRequest, client), 2u);
        EXPECT_EQ(rig.device.connects, 2);
        EXPECT_EQ(rig.server->OpenTunnels(), 1u);
    }

    Rig rig;
    ASSERT_EQ(rig.connection->Open(), S_OK);
    const Endpoint client = rig.network.client->LocalEndpoint();
    rig.server->DisconnectAll();
    rig.network.server = nullptr;
    Bytes d1(3);
    EXPECT_EQ(rig.Read(1, 0xD1, 1, 1, d1), ETS_E_DEVICE_NOT_FOUND);
    EXPECT_EQ(rig.network.Count(ServiceType::ConnectRequest, client), 2u);
    const std::uint64_t start = rig.network.clock.NowMs();
    EXPECT_EQ(rig.Read(1, 0xD1, 1, 1, d1), ETS_E_DEVICE_NOT_FOUND);
    EXPECT_EQ(rig.network.clock.NowMs(), start);
    EXPECT_EQ(rig.network.Count(ServiceType::ConnectRequest, client), 2u);
    EXPECT_NE(rig.connection->LastError().find("no answer from the interface"), std::string::npos)
        << rig.connection->LastError();
}
