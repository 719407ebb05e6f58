/*
 * Decides whether a request may use the control port, and makes and stores the token it may have
 * to show. authPolicy fixes the token and the accepted Host values once for a bind address;
 * checkRequest then judges each request's headers against that policy. A wildcard bind has no
 * fixed list, so hostsFor builds one from the address the request came to. Hosts are compared as
 * lower-case text from hostPort, so both sides must be written the same way.
 */
#include "control/auth.hpp"

#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/stat.h>

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// An address as inet_pton reads it: brackets around an IPv6 one taken off.
std::string bare(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::string(host);
}

void addHost(std::vector<std::string>& hosts, const std::string& h) {
    for (const std::string& x : hosts)
        if (x == h) return;
    hosts.push_back(h);
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    // No other name is resolved: one that is neither "localhost" nor a numeric address counts as
    // not loopback.
    if (equalsNoCase(host, "localhost")) return true;
    const std::string h = bare(host);
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // A mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is the 127 of 127.x.y.z.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool isWildcardHost(std::string_view host) {
    const std::string h = bare(host);
    if (h.empty()) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return v4.s_addr == INADDR_ANY;
    in6_addr v6{};
    return inet_pton(AF_INET6, h.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

std::string hostPort(std::string_view host, int port) {
    std::string s;
    const std::string h = bare(host);
    // Only an IPv6 address has a colon here. bare took any brackets off first, so "::1" and
    // "[::1]" give the same text.
    if (h.find(':') != std::string::npos) {
        s = "[" + h + "]";
    } else {
        s = h;
    }
    s += ':';
    s += std::to_string(port);
    return s;
}

std::string newControlToken(std::string& error) {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop
        // goes on from what it has.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "no random bytes for the token: " + sysErrorText(errno);
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (const unsigned char b : bytes) {
        // High half first: 0xa7 gives 'a', then '7'.
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool writeTokenFile(const std::string& path, std::string_view token, std::string& error) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        error = "open " + path + ": " + sysErrorText(errno);
        return false;
    }
    // An existing file keeps its mode through open(2): set it.
    if (::fchmod(fd.get(), 0600) != 0) {
        error = "chmod " + path + ": " + sysErrorText(errno);
        return false;
    }
    std::string line(token);
    line += '\n';
    if (!writeAll(fd.get(), line)) {
        error = "write " + path + ": " + sysErrorText(errno);
        return false;
    }
    // Closed by hand rather than by fd's destructor, because a failed write may show only at close
    // and must reach the caller.
    if (::close(fd.release()) != 0) {
        error = "close " + path + ": " + sysErrorText(errno);
        return false;
    }
    return true;
}

AuthPolicy authPolicy(std::string_view bindHost, int port, std::string token) {
    AuthPolicy p;
    p.token = std::move(token);
    p.wildcard = isWildcardHost(bindHost);
    if (p.wildcard) return p;
    if (isLoopbackHost(bindHost)) {
        addHost(p.hosts, hostPort("127.0.0.1", port));
        addHost(p.hosts, hostPort("localhost", port));
        addHost(p.hosts, hostPort("::1", port));
    }
    addHost(p.hosts, lower(hostPort(bindHost, port)));
    return p;
}

bool sameSecret(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // Unequal lengths must count by themselves: the loop reads missing bytes as 0, so "a" and "a"
    // with a zero byte after it would otherwise match. Differences are gathered without an early
    // exit, which would tell where the first one lies.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

namespace {

// The caller must make sure that p.token is not empty, or "Bearer " with nothing after it would
// match.
bool tokenGiven(const AuthPolicy& p, const RequestHeaders& h) {
    if (h.authorizationCount != 1) return false;
    std::string_view v = h.authorization;
    constexpr std::string_view scheme = "bearer";
    if (v.size() <= scheme.size() || !equalsNoCase(v.substr(0, scheme.size()), scheme) ||
        v[scheme.size()] != ' ')
        return false;
    v.remove_prefix(scheme.size());
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return sameSecret(v, p.token);
}

// The Host values a request may name: the policy's, or for a wildcard bind the
// address it came to (and, when that is a loopback one, the loopback names).
std::vector<std::string> hostsFor(const AuthPolicy& p, const RequestHeaders& h) {
    if (!p.wildcard) return p.hosts;
    std::vector<std::string> hosts;
    // An empty list makes checkRequest refuse whatever Host is named.
    if (h.localAddr.empty()) return hosts;
    if (isLoopbackHost(h.localAddr)) {
        addHost(hosts, hostPort("127.0.0.1", h.localPort));
        addHost(hosts, hostPort("localhost", h.localPort));
        addHost(hosts, hostPort("::1", h.localPort));
    }
    addHost(hosts, lower(hostPort(h.localAddr, h.localPort)));
    return hosts;
}

}  // namespace

AuthVerdict checkRequest(const AuthPolicy& policy, const RequestHeaders& h, bool tokenNeeded) {
    if (tokenNeeded && !policy.token.empty() && !tokenGiven(policy, h))
        return {401, "a token is needed: Authorization: Bearer <the token in " +
                         std::string(controlTokenFileName) + ">"};
    if (h.hostCount != 1) return {403, "Host: one Host header is needed"};
    const std::string host = lower(h.host);
    bool known = false;
    for (const std::string& allowed : hostsFor(policy, h)) {
        // Port 80 may go unnamed.
        known = known || host == allowed ||
                (allowed.size() > 3 && allowed.compare(allowed.size() - 3, 3, ":80") == 0 &&
                 host == allowed.substr(0, allowed.size() - 3));
    }
    if (!known) return {403, "Host: not this control port's address"};
    if (h.originCount > 1) return {403, "Origin: given twice"};
    if (h.originCount == 1 && lower(h.origin) != "http://" + host)
        return {403, "Origin: requests from other sites are refused"};
    return {};
}
