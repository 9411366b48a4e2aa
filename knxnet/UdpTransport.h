// A UDP socket as the KNXnet/IP network, in wall-clock time.
#pragma once

#include "knxnet/DatagramTransport.h"

#include <span>
#include <string>
#include <vector>

namespace knx {

using IpAddress = std::array<std::uint8_t, 4>;

class UdpTransport final : public IDatagramTransport
{
public:
    UdpTransport() = default;
    ~UdpTransport() override;
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    // Whether another socket may have the same port: listeners on the discovery group share it, a
    // server's unicast port is its own.
    enum class Port
    {
        Exclusive,
        Shared
    };
    // Binds to the address (0.0.0.0 for any) and port (0 for a free one). False with a text in
    // error when the socket cannot be opened or bound (naming the port when another socket has it).
    bool Open(const Endpoint& bind, std::string* error, Port use = Port::Exclusive);
    // Hears the group (the discovery group) on the interfaces of these addresses as well, through a
    // socket of its own that others may share. False with why in error when it could not join on any.
    bool ListenToGroup(const Endpoint& group, std::span<const IpAddress> interfaces, std::string* error);
    // Datagrams to a group leave through the interface of this address.
    void SendGroupVia(const IpAddress& interfaceAddress);
    // The IPv4 addresses of the network interfaces that are up, loopback included.
    static std::vector<IpAddress> UpInterfaces();
    void Close();
    bool IsOpen() const { return m_socket >= 0; }

    bool Send(const Endpoint& to, ByteView datagram) override;
    // Also hands out what the kernel learnt of a datagram it could not deliver (ICMP unreachable).
    std::optional<Datagram> Receive(std::uint32_t waitMs) override;
    std::uint64_t NowMs() override;
    // The bound endpoint when bound to one address; 0.0.0.0:0 (answer to the sender) when bound to any.
    Endpoint LocalEndpoint() override;
    // The bound endpoint as it is, port included.
    Endpoint BoundEndpoint() const { return m_bound; }

private:
    std::optional<Datagram> TakeError();
    void CloseGroup();

    int m_socket = -1;
    int m_group = -1; // the group's socket, when listening to one
    Endpoint m_bound;
};

} // namespace knx
