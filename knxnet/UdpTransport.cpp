#include "knxnet/UdpTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace knx {
namespace {
sockaddr_in ToSockaddr(const Endpoint& e)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    std::memcpy(&a.sin_addr.s_addr, e.ip.data(), 4);
    return a;
}

Endpoint FromSockaddr(const sockaddr_in& a)
{
    Endpoint e;
    std::memcpy(e.ip.data(), &a.sin_addr.s_addr, 4);
    e.port = ntohs(a.sin_port);
    return e;
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string UnreachableText(const sock_extended_err& e)
{
    constexpr std::uint8_t kDestinationUnreachable = 3;
    if (e.ee_origin == SO_EE_ORIGIN_ICMP && e.ee_type == kDestinationUnreachable) {
        switch (e.ee_code) {
        case 0:
            return "network unreachable";
        case 1:
            return "host unreachable";
        case 3:
            return "port unreachable: nothing listens there";
        default:
            break;
        }
    }
    return std::strerror(static_cast<int>(e.ee_errno));
}
} // namespace

UdpTransport::~UdpTransport()
{
    Close();
}

bool UdpTransport::Open(const Endpoint& bind, std::string* error, Port use)
{
    Close();
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        if (error)
            *error = ErrnoText("socket");
        return false;
    }
    int yes = 1;
    // ICMP errors of what this socket sent come back through the error queue, with their address.
    ::setsockopt(m_socket, IPPROTO_IP, IP_RECVERR, &yes, sizeof yes);
    if (use == Port::Shared)
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = ToSockaddr(bind);
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = errno == EADDRINUSE ? "UDP port " + bind.ToString() + " is in use by another program"
                                         : ErrnoText(("bind " + bind.ToString()).c_str());
        Close();
        return false;
    }
    socklen_t size = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
    m_bound = FromSockaddr(address);
    return true;
}

bool UdpTransport::JoinGroup(const Endpoint& group, const std::array<std::uint8_t, 4>& interfaceAddress,
                             std::string* error)
{
    ip_mreq request{};
    std::memcpy(&request.imr_multiaddr.s_addr, group.ip.data(), 4);
    std::memcpy(&request.imr_interface.s_addr, interfaceAddress.data(), 4);
    if (m_socket < 0 ||
        ::setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        if (error)
            *error = ErrnoText("join multicast group");
        return false;
    }
    in_addr outgoing{};
    std::memcpy(&outgoing.s_addr, interfaceAddress.data(), 4);
    ::setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
    return true;
}

void UdpTransport::Close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

bool UdpTransport::Send(const Endpoint& to, ByteView datagram)
{
    if (m_socket < 0)
        return false;
    sockaddr_in address = ToSockaddr(to);
    ssize_t sent = ::sendto(m_socket, datagram.data(), datagram.size(), 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == static_cast<ssize_t>(datagram.size());
}

std::optional<Datagram> UdpTransport::Receive(std::uint32_t waitMs)
{
    if (m_socket < 0)
        return std::nullopt;
    const std::uint64_t deadline = NowMs() + waitMs;
    for (;;) {
        std::uint64_t now = NowMs();
        int timeout = now >= deadline ? 0 : static_cast<int>(deadline - now);
        pollfd fd{m_socket, POLLIN, 0};
        int ready = ::poll(&fd, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        if (fd.revents & POLLERR) {
            if (auto error = TakeError())
                return error;
        }
        std::uint8_t buffer[1024];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t got =
            ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED || errno == EHOSTUNREACH ||
                errno == ENETUNREACH)
                continue; // an ICMP error of an earlier send: its details come from the error queue
            return std::nullopt;
        }
        return Datagram{FromSockaddr(from), Bytes(buffer, buffer + got)};
    }
}

std::optional<Datagram> UdpTransport::TakeError()
{
    std::uint8_t data[1024];
    alignas(cmsghdr) char control[512];
    sockaddr_in destination{};
    iovec part{data, sizeof data};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(m_socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
        return std::nullopt;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
            continue;
        sock_extended_err error{};
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        return Datagram{FromSockaddr(destination), {}, UnreachableText(error)};
    }
    return std::nullopt;
}

std::uint64_t UdpTransport::NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Endpoint UdpTransport::LocalEndpoint()
{
    if (m_bound.ip == std::array<std::uint8_t, 4>{})
        return {};
    return m_bound;
}

} // namespace knx
