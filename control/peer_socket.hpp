// The descriptor of one of this process's TCP connections, found by its two
// ends, and whether its peer has gone. The HTTP library keeps a request's
// socket to itself; an event stream that waits for events needs to see a
// reader that left without waiting for its next write to fail.
#pragma once

#include <string_view>

// The connected socket whose local port is `localPort` and whose peer is
// `peerAddr`:`peerPort` (the address as inet_ntop writes it); -1 when none.
// Reads /proc/self/fd: call once per connection, not per event.
int findConnectionFd(int localPort, std::string_view peerAddr, int peerPort);

// True when the peer of `fd` has closed or reset the connection.
bool peerClosed(int fd);
