// Who may use the control port: a loopback address is the machine's own
// users, any other address needs a token. The token (32 random bytes, in hex)
// is made at start-up and written to a file only its owner may read, never
// printed. Every request's Host header must name the port's own address (so a
// page of another site, its name pointed at this address, cannot read it) and
// an Origin header, when a browser sends one, must be this very address.
// The checks of a request are pure; the token's making and its file are the
// only system calls here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* controlTokenFileName = "quorvane-control.token";

// 127.0.0.0/8, ::1 (also as ::ffff:127.x.y.z) or "localhost" (any case).
bool isLoopbackHost(std::string_view host);

// 0.0.0.0, :: or "": every address of the machine.
bool isWildcardHost(std::string_view host);

// "host:port", with an IPv6 address in brackets: "[::1]:8081".
std::string hostPort(std::string_view host, int port);

// 64 hex digits from 32 bytes of getrandom(2); "" with `error` when the
// system gives none.
std::string newControlToken(std::string& error);

// Writes `token` and a newline to `path`, created or emptied, mode 0600; a
// symbolic link there is refused rather than followed. False with `error`.
bool writeTokenFile(const std::string& path, std::string_view token, std::string& error);

// What the port allows: the token ("" when none is needed) and the Host
// values it answers to, lower-case "host:port".
struct AuthPolicy {
    std::string token;
    std::vector<std::string> hosts;
    bool wildcard = false;  // bound to every address: the Host must name the one used
};

// The policy of a port bound to `bindHost`:`port`: a loopback bind answers to
// 127.0.0.1, localhost and [::1] (and its own address) with the port.
AuthPolicy authPolicy(std::string_view bindHost, int port, std::string token);

// The headers of one request that the checks read; a count above one is a
// header given twice (refused).
struct RequestHeaders {
    std::size_t authorizationCount = 0, hostCount = 0, originCount = 0;
    std::string authorization, host, origin;
    std::string localAddr;  // the address the request came to (a wildcard bind's Host)
    int localPort = 0;
};

struct AuthVerdict {
    int status = 0;  // 0: allowed; 401 or 403
    std::string message;
};

// The token first (when `tokenNeeded` and the policy has one: 401, and the
// answer says nothing else), then the Host (403), then the Origin (403).
AuthVerdict checkRequest(const AuthPolicy& policy, const RequestHeaders& h, bool tokenNeeded);

// Equal bytes, compared in a time that depends on the lengths only.
bool sameSecret(std::string_view a, std::string_view b);
