/*
 * Wraps one IPv4 UDP socket, plus an optional second socket joined to a multicast group, behind
 * the datagram transport interface. Open must come first, since Send, Receive, ListenToGroup and
 * SendGroupVia all work through the unicast socket it creates. Receive polls both sockets until
 * one deadline and returns the first datagram from either. When the unicast socket reports an
 * error, Receive instead returns a payload-less datagram naming the unreachable destination and
 * why. Open and the destructor both call Close, so reopening replaces both descriptors.
 */
#include "knxnet/UdpTransport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace knx {
namespace {
// The four address bytes are copied as they stand, so Endpoint::ip holds them in network order;
// only the port goes through byte-order conversion.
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

// Formats with port 0 and cuts at the last colon, leaving only the dotted address.
std::string IpText(const IpAddress& ip)
{
    const std::string text = Endpoint{ip, 0}.ToString();
    return text.substr(0, text.rfind(':'));
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Only ICMP destination-unreachable reports with codes 0, 1 or 3 get their own wording; any other
// origin, type or code falls back to the system text for the carried error number.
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
    // The same flag value serves both options below.
    int yes = 1;
    // ICMP errors of what this socket sent come back through the error queue, with their address.
    ::setsockopt(m_socket, IPPROTO_IP, IP_RECVERR, &yes, sizeof yes);
    if (use == Port::Shared)
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = ToSockaddr(bind);
    // On failure the socket is closed again, so IsOpen turns false and no half-opened socket is
    // left behind.
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = errno == EADDRINUSE ? "UDP port " + bind.ToString() + " is in use by another program"
                                         : ErrnoText(("bind " + bind.ToString()).c_str());
        Close();
        return false;
    }
    // Reads back what the kernel actually bound, so a requested port 0 becomes the real port in
    // m_bound.
    socklen_t size = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
    m_bound = FromSockaddr(address);
    return true;
}

// The group gets its own socket so it can be bound to the group's address and port and shared,
// while the unicast port stays exclusive; without an open unicast socket it fails at once, leaving
// error untouched.
bool UdpTransport::ListenToGroup(const Endpoint& group, std::span<const IpAddress> interfaces,
                                 std::string* error)
{
    if (m_socket < 0)
        return false;
    m_group = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // Other listeners on the machine (another interface, knxd) hear the group as well.
    if (m_group >= 0)
        ::setsockopt(m_group, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Only what arrives on the interfaces joined below, not on those other sockets joined.
    int no = 0;
    if (m_group >= 0)
        ::setsockopt(m_group, IPPROTO_IP, IP_MULTICAST_ALL, &no, sizeof no);
    sockaddr_in address = ToSockaddr(group);
    // A failed socket() also lands here and is reported as a bind failure, with the errno left by
    // socket().
    if (m_group < 0 || ::bind(m_group, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error = ErrnoText(("bind " + group.ToString()).c_str());
        CloseGroup();
        return false;
    }
    // One successful join is enough to succeed, yet a failed join on another interface still
    // leaves its text in error, the last failure overwriting earlier ones.
    int joined = 0;
    for (const IpAddress& at : interfaces) {
        ip_mreq request{};
        std::memcpy(&request.imr_multiaddr.s_addr, group.ip.data(), 4);
        std::memcpy(&request.imr_interface.s_addr, at.data(), 4);
        if (::setsockopt(m_group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0)
            ++joined;
        else if (error)
            *error = ErrnoText(("join " + IpText(group.ip) + " on " + IpText(at)).c_str());
    }
    if (joined == 0) {
        CloseGroup();
        return false;
    }
    return true;
}

void UdpTransport::SendGroupVia(const IpAddress& interfaceAddress)
{
    in_addr outgoing{};
    std::memcpy(&outgoing.s_addr, interfaceAddress.data(), 4);
    ::setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
}

std::vector<IpAddress> UdpTransport::UpInterfaces()
{
    std::vector<IpAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        sockaddr_in address{};
        std::memcpy(&address, i->ifa_addr, sizeof address);
        const IpAddress ip = FromSockaddr(address).ip;
        if (std::find(addresses.begin(), addresses.end(), ip) == addresses.end())
            addresses.push_back(ip);
    }
    ::freeifaddrs(list);
    return addresses;
}

void UdpTransport::CloseGroup()
{
    if (m_group >= 0)
        ::close(m_group);
    m_group = -1;
}

void UdpTransport::Close()
{
    CloseGroup();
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
    // The deadline is fixed once, so EINTR retries and empty reads never stretch the total wait; a
    // waitMs of 0 polls once without blocking.
    const std::uint64_t deadline = NowMs() + waitMs;
    for (;;) {
        std::uint64_t now = NowMs();
        int timeout = now >= deadline ? 0 : static_cast<int>(deadline - now);
        pollfd fds[2]{{m_socket, POLLIN, 0}, {m_group, POLLIN, 0}};
        // With no group socket only the first entry is polled, and the read loop below skips the
        // entry whose descriptor is -1.
        int ready = ::poll(fds, m_group >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        // Error reports are taken before reading, so an ICMP failure is handed out ahead of
        // datagrams already waiting; an empty error queue falls through to reading.
        if (fds[0].revents & POLLERR) {
            if (auto error = TakeError())
                return error;
        }
        for (const pollfd& fd : fds) {
            if (fd.fd < 0 || !(fd.revents & POLLIN))
                continue;
            // A UDP datagram longer than this buffer is cut to its first 1024 bytes and the rest
            // is discarded.
            std::uint8_t buffer[1024];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            ssize_t got = ::recvfrom(fd.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &size);
            if (got >= 0)
                return Datagram{FromSockaddr(from), Bytes(buffer, buffer + got)};
            // EAGAIN, EINTR, or an ICMP error of an earlier send, whose details come from the error queue.
        }
        // When the ready sockets gave nothing, polling resumes with whatever time remains.
        if (NowMs() >= deadline)
            return std::nullopt;
    }
}

// Takes one entry from the error queue without blocking; msg_name holds the address the failed
// datagram was sent to, which becomes the returned datagram's endpoint, with an empty payload and
// the reason text.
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

// The steady clock never goes backwards, so deadlines computed from it stay ordered even if the
// system time is changed.
std::uint64_t UdpTransport::NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Endpoint UdpTransport::LocalEndpoint()
{
    // An all-zero address means the socket is bound to any interface, so a default endpoint is
    // returned rather than one carrying a port.
    if (m_bound.ip == std::array<std::uint8_t, 4>{})
        return {};
    return m_bound;
}

} // namespace knx
