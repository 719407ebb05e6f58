// TCP platform calls: the listener, accepting, peer address texts, sending.
#pragma once

#include <string>
#include <string_view>

struct ListenResult {
    int fd = -1;        // the listening socket, or -1
    std::string error;  // when fd is -1: "listen tcp 127.0.0.1:9876: bind: address already in use"
};

// Opens a TCP listener on "host:port". Host 0.0.0.0, :: or empty: every local
// address, IPv4 and IPv6 on one socket where the system allows it. An empty or
// zero port lets the system choose.
ListenResult openListener(std::string_view bindAddr);

// An accepted TCP connection and its peer's address text.
struct Connection {
    int fd = -1;
    std::string remoteAddr;
};

// Accepts the next connection with TCP_NODELAY set; fd -1 on failure.
Connection acceptConnection(int listenFd);

// Writes all of `data` to a connected socket, never raising SIGPIPE.
// Returns false on failure.
bool sendAll(int fd, std::string_view data);

// "a.b.c.d:port" for IPv4 (also IPv4-mapped IPv6), "[addr%zone]:port" for IPv6.
std::string addressText(const void* sockaddrPtr, unsigned len);
