/*
 * Opens the listening TCP socket from a host and port text and accepts clients on it. Opening runs
 * in a fixed order: split the text, turn the port into a number, resolve the host into one
 * ListenAddr, then create, configure, bind and listen. A step that fails leaves its reason in an
 * error string, to which openListener adds the "listen tcp" prefix. Accepting pairs the new
 * descriptor with the peer's address as text.
 */
#include "server/net.hpp"

#include "base/host_port.hpp"
#include "base/sys_error.hpp"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port number, or -1 with `error` set.
int parsePort(const std::string& port, std::string& error) {
    // Port 0 makes the kernel choose a free port at bind.
    if (port.empty()) return 0;
    bool numeric = true;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            numeric = false;
            break;
        }
        // Growth stops once the value passes 65535, so a long digit string cannot overflow:
        // 99999999 stays at 99999, still over the limit. The scan goes on, because a later
        // non-digit makes the text a service name instead.
        if (value <= 65535) value = value * 10 + (c - '0');
    }
    if (numeric) {
        if (value > 65535) {
            error = "address " + port + ": invalid port";
            return -1;
        }
        return static_cast<int>(value);
    }
    servent se{};
    servent* found = nullptr;
    char buf[1024];
    // A return of 0 with a null result means the name was not found, so both are tested. s_port
    // arrives in network byte order.
    if (getservbyname_r(port.c_str(), "tcp", &se, buf, sizeof buf, &found) == 0 && found)
        return ntohs(static_cast<uint16_t>(found->s_port));
    error = "lookup tcp/" + port + ": unknown port";
    return -1;
}

// Leaves errno as setsockopt set it, so failedCall can give the reason right afterwards.
int setOne(int fd, int level, int opt, int value) {
    return ::setsockopt(fd, level, opt, &value, sizeof value);
}

// "call: reason" for the call that just failed.
std::string failedCall(const char* call) { return std::string(call) + ": " + sysErrorText(errno); }

// Where the listener binds: one resolved socket address.
struct ListenAddr {
    // Large enough for either family; ss_family tells which sockaddr type the bytes hold.
    sockaddr_storage ss{};
    socklen_t len = 0;
    bool dualStack = false;  // the IPv6 wildcard, serving IPv4 too
};

void setWildcard4(ListenAddr& addr, int port) {
    // Clears everything first, so no bytes of an earlier IPv6 address remain and dualStack goes
    // back to false.
    addr = {};
    auto* in4 = reinterpret_cast<sockaddr_in*>(&addr.ss);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_ANY);
    in4->sin_port = htons(static_cast<uint16_t>(port));
    addr.len = sizeof(sockaddr_in);
}

// Resolving: 0.0.0.0, :: and an empty host mean every local address, IPv4 and
// IPv6 on one socket; any other host is looked up, an IPv4 address preferred.
bool resolveListenAddr(const std::string& host, int port, ListenAddr& addr, std::string& error) {
    if (host.empty() || host == "0.0.0.0" || host == "::") {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr.ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        addr.len = sizeof(sockaddr_in6);
        addr.dualStack = true;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0 || !list) {
        // With EAI_SYSTEM the real reason is in errno; the other codes have their own text.
        std::string why = rc == EAI_SYSTEM ? sysErrorText(errno) : gai_strerror(rc);
        if (!why.empty())
            why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        error = "lookup " + host + ": " + why;
        if (list) freeaddrinfo(list);
        return false;
    }
    const addrinfo* pick = list;
    // The first result stays picked when the list holds no IPv4 address.
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            pick = a;
            break;
        }
    // Copied out because freeaddrinfo releases the picked entry together with the list.
    std::memcpy(&addr.ss, pick->ai_addr, pick->ai_addrlen);
    addr.len = pick->ai_addrlen;
    freeaddrinfo(list);
    // The lookup was given no service name, so the port is still unset and goes into the field of
    // the matching family.
    if (addr.ss.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&addr.ss)->sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6*>(&addr.ss)->sin6_port = htons(static_cast<uint16_t>(port));
    return true;
}

// Creating the socket; without IPv6 on this machine the wildcard falls back
// to every IPv4 address.
UniqueFd openSocket(ListenAddr& addr, std::string& error) {
    UniqueFd fd(::socket(addr.ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Only the wildcard may change family; a specific IPv6 host has no IPv4 counterpart, so its
    // failure is reported.
    if (!fd.valid() && addr.dualStack) {
        // Taken out before setWildcard4 clears the address that holds it.
        const int port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr.ss)->sin6_port);
        setWildcard4(addr, port);
        fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    if (!fd.valid()) error = failedCall("socket");
    return fd;
}

// Socket options: restarts rebind at once, and an IPv6 socket serves IPv4
// too exactly when it is the wildcard.
bool setOptions(int fd, const ListenAddr& addr, std::string& error) {
    // Both options must be set before bind to have their effect on it.
    if (setOne(fd, SOL_SOCKET, SO_REUSEADDR, 1) != 0) {
        error = failedCall("setsockopt SO_REUSEADDR");
        return false;
    }
    // Set explicitly either way, since the system-wide default for IPV6_V6ONLY can be changed.
    if (addr.ss.ss_family == AF_INET6 &&
        setOne(fd, IPPROTO_IPV6, IPV6_V6ONLY, addr.dualStack ? 0 : 1) != 0) {
        error = failedCall("setsockopt IPV6_V6ONLY");
        return false;
    }
    return true;
}

bool bindAndListen(int fd, const ListenAddr& addr, std::string& error) {
    // The length must be that of the family in use, which is why ListenAddr carries it along.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr.ss), addr.len) != 0) {
        error = failedCall("bind");
        return false;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        error = failedCall("listen");
        return false;
    }
    return true;
}

}  // namespace

// Gives "host:port" for IPv4 and "[host%zone]:port" for IPv6, the zone only when there is a scope.
// Another family or too short a length leaves n at 0 and gives an empty string.
std::string addressText(const void* sockaddrPtr, unsigned len) {
    const auto* sa = static_cast<const sockaddr*>(sockaddrPtr);
    char host[INET6_ADDRSTRLEN] = {};
    char zone[IF_NAMESIZE + 12] = {};
    // Fits the longest form: on Linux 45 characters of host, 27 of zone and 8 for brackets, colon
    // and port make 80, within 86 bytes. So n stays below the buffer size.
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 24];
    int n = 0;
    if (sa->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        const auto* in4 = static_cast<const sockaddr_in*>(sockaddrPtr);
        inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
        n = std::snprintf(text, sizeof text, "%s:%u", host, ntohs(in4->sin_port));
    } else if (sa->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
        const auto* in6 = static_cast<const sockaddr_in6*>(sockaddrPtr);
        const unsigned port = ntohs(in6->sin6_port);
        // A mapped address keeps its IPv4 part in the last 4 of its 16 bytes, so the client reads
        // the same as on a plain IPv4 socket.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
            n = std::snprintf(text, sizeof text, "%s:%u", host, port);
        } else {
            inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
            // The same link-local address can exist on several interfaces, so the scope is part of
            // it. The number stands in when the index has no name.
            if (in6->sin6_scope_id != 0) {
                char ifname[IF_NAMESIZE] = {};
                if (if_indextoname(in6->sin6_scope_id, ifname))
                    std::snprintf(zone, sizeof zone, "%%%s", ifname);
                else
                    std::snprintf(zone, sizeof zone, "%%%u", in6->sin6_scope_id);
            }
            n = std::snprintf(text, sizeof text, "[%s%s]:%u", host, zone, port);
        }
    }
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

ListenResult openListener(std::string_view bindAddr) {
    ListenResult res;
    std::string host, portText, why;
    if (!splitHostPort(bindAddr, host, portText, why)) {
        res.error = "listen tcp: address " + std::string(bindAddr) + ": " + why;
        return res;
    }
    std::string portError;
    const int port = parsePort(portText, portError);
    // Only a negative value means failure; 0 is a usable port.
    if (port < 0) {
        res.error = "listen tcp: " + portError;
        return res;
    }
    ListenAddr addr;
    if (std::string lookupError; !resolveListenAddr(host, port, addr, lookupError)) {
        res.error = "listen tcp: " + lookupError;
        return res;
    }
    // Every failure from here on names the address and the call that failed.
    std::string step;
    // addr may be switched to IPv4 here, so the later steps must use this same object. The first
    // failing step ends the chain, and step keeps its text.
    UniqueFd fd = openSocket(addr, step);
    if (fd.valid() && setOptions(fd.get(), addr, step) && bindAndListen(fd.get(), addr, step))
        res.fd = std::move(fd);
    else
        res.error = "listen tcp " + std::string(bindAddr) + ": " + step;
    return res;
}

Connection acceptConnection(int listenFd) {
    sockaddr_storage ss{};
    // Must hold the buffer size before the call; accept4 replaces it with the size of the peer's
    // address.
    socklen_t len = sizeof ss;
    Connection conn;
    conn.fd.reset(::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC));
    // The caller recognises failure by the invalid descriptor; remoteAddr is not filled in then.
    if (!conn.fd.valid()) return conn;
    // Replies go out at once; a failure only costs latency, the connection serves on.
    setOne(conn.fd.get(), IPPROTO_TCP, TCP_NODELAY, 1);
    conn.remoteAddr = addressText(&ss, len);
    return conn;
}
