#include "server/net.hpp"

#include "server/sys_error.hpp"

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

struct HostPort {
    std::string host, port, error;
};

// Splits "host:port", "[v6]:port"; the error texts follow the usual
// "address X: reason" form.
HostPort splitHostPort(std::string_view addr) {
    HostPort out;
    auto fail = [&](const char* why) {
        out.error = "address " + std::string(addr) + ": " + why;
        return out;
    };
    const std::size_t colon = addr.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    std::size_t j = 0, k = 0;
    if (!addr.empty() && addr[0] == '[') {
        const std::size_t close = addr.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in address");
        if (close + 1 == addr.size()) return fail("missing port in address");
        if (close + 1 != colon) {
            if (addr[close + 1] == ':') return fail("too many colons in address");
            return fail("missing port in address");
        }
        out.host = addr.substr(1, close - 1);
        j = 1;
        k = close + 1;
    } else {
        out.host = addr.substr(0, colon);
        if (out.host.find(':') != std::string::npos) return fail("too many colons in address");
    }
    if (addr.find('[', j) != std::string_view::npos) return fail("unexpected '[' in address");
    if (addr.find(']', k) != std::string_view::npos) return fail("unexpected ']' in address");
    out.port = addr.substr(colon + 1);
    return out;
}

// The port number, or -1 with `error` set.
int parsePort(const std::string& port, std::string& error) {
    if (port.empty()) return 0;
    bool numeric = true;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            numeric = false;
            break;
        }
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
    if (getservbyname_r(port.c_str(), "tcp", &se, buf, sizeof buf, &found) == 0 && found)
        return ntohs(static_cast<uint16_t>(found->s_port));
    error = "lookup tcp/" + port + ": unknown port";
    return -1;
}

int setOne(int fd, int level, int opt, int value) {
    return ::setsockopt(fd, level, opt, &value, sizeof value);
}

}  // namespace

std::string addressText(const void* sockaddrPtr, unsigned len) {
    const auto* sa = static_cast<const sockaddr*>(sockaddrPtr);
    char host[INET6_ADDRSTRLEN] = {};
    char zone[IF_NAMESIZE + 12] = {};
    char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 24];
    int n = 0;
    if (sa->sa_family == AF_INET && len >= sizeof(sockaddr_in)) {
        const auto* in4 = static_cast<const sockaddr_in*>(sockaddrPtr);
        inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
        n = std::snprintf(text, sizeof text, "%s:%u", host, ntohs(in4->sin_port));
    } else if (sa->sa_family == AF_INET6 && len >= sizeof(sockaddr_in6)) {
        const auto* in6 = static_cast<const sockaddr_in6*>(sockaddrPtr);
        const unsigned port = ntohs(in6->sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
            n = std::snprintf(text, sizeof text, "%s:%u", host, port);
        } else {
            inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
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
    HostPort hp = splitHostPort(bindAddr);
    if (!hp.error.empty()) {
        res.error = "listen tcp: " + hp.error;
        return res;
    }
    std::string portError;
    const int port = parsePort(hp.port, portError);
    if (port < 0) {
        res.error = "listen tcp: " + portError;
        return res;
    }
    const std::string prefix = "listen tcp " + std::string(bindAddr) + ": ";

    sockaddr_storage ss{};
    socklen_t ssLen = 0;
    bool dualStack = false;
    const std::string& host = hp.host;
    if (host.empty() || host == "0.0.0.0" || host == "::") {
        dualStack = true;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        ssLen = sizeof(sockaddr_in6);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc != 0 || !list) {
            std::string why = rc == EAI_SYSTEM ? sysErrorText(errno) : gai_strerror(rc);
            if (!why.empty())
                why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
            res.error = "listen tcp: lookup " + host + ": " + why;
            if (list) freeaddrinfo(list);
            return res;
        }
        // Prefer an IPv4 address for a name that has both.
        const addrinfo* pick = list;
        for (const addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == AF_INET) {
                pick = a;
                break;
            }
        std::memcpy(&ss, pick->ai_addr, pick->ai_addrlen);
        ssLen = pick->ai_addrlen;
        freeaddrinfo(list);
        if (ss.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(static_cast<uint16_t>(port));
        else
            reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(static_cast<uint16_t>(port));
    }

    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && dualStack) {
        // No IPv6 here: every IPv4 address instead.
        ss = {};
        auto* in4 = reinterpret_cast<sockaddr_in*>(&ss);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        in4->sin_port = htons(static_cast<uint16_t>(port));
        ssLen = sizeof(sockaddr_in);
        dualStack = false;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) {
        res.error = prefix + "socket: " + sysErrorText(errno);
        return res;
    }
    setOne(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (ss.ss_family == AF_INET6) setOne(fd, IPPROTO_IPV6, IPV6_V6ONLY, dualStack ? 0 : 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), ssLen) != 0) {
        res.error = prefix + "bind: " + sysErrorText(errno);
        ::close(fd);
        return res;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        res.error = prefix + "listen: " + sysErrorText(errno);
        ::close(fd);
        return res;
    }
    res.fd = fd;
    return res;
}

Connection acceptConnection(int listenFd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    Connection conn;
    conn.fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    if (conn.fd < 0) return conn;
    setOne(conn.fd, IPPROTO_TCP, TCP_NODELAY, 1);
    conn.remoteAddr = addressText(&ss, len);
    return conn;
}

bool sendAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t r = ::send(fd, p, left, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += r;
        left -= static_cast<std::size_t>(r);
    }
    return true;
}
