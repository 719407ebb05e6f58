// TCP platform calls: the listener, accepting, peer address texts. Sending is
// base/write_all.hpp's sendAll.
#pragma once

#include "base/unique_fd.hpp"

#include <string>
#include <string_view>

struct ListenResult {
    UniqueFd fd;  // the listening socket, or empty
    std::string
        error;  // when fd is empty: "listen tcp 127.0.0.1:9876: bind: address already in use"
};

// Opens a TCP listener on "host:port". Host 0.0.0.0, :: or empty: every local
// address, IPv4 and IPv6 on one socket where the system allows it. An empty or
// zero port lets the system choose. Each failure is named by the call that
// failed: socket, setsockopt SO_REUSEADDR, setsockopt IPV6_V6ONLY, bind, listen.
ListenResult openListener(std::string_view bindAddr);

// An accepted TCP connection and its peer's address text.
struct Connection {
    UniqueFd fd;
    std::string remoteAddr;
};

// Accepts the next connection with TCP_NODELAY set; fd empty on failure.
Connection acceptConnection(int listenFd);

// "a.b.c.d:port" for IPv4 (also IPv4-mapped IPv6), "[addr%zone]:port" for IPv6.
std::string addressText(const void* sockaddrPtr, unsigned len);
