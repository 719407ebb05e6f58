// The descriptor of one of this process's TCP connections, found by its two
// ends, and whether its peer has gone. The HTTP library keeps a request's
// socket to itself; an event stream that waits for events needs to see a
// reader that left without waiting for its next write to fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The connected socket whose local port is `localPort` and whose peer is
// `peerAddr`:`peerPort` (the address as inet_ntop writes it); -1 when none.
// Reads /proc/self/fd: call once per connection, not per event.
int findConnectionFd(int localPort, std::string_view peerAddr, int peerPort);

// True when the peer of `fd` has closed or reset the connection.
bool peerClosed(int fd);

// One connected socket of this process: its descriptor and its peer.
struct ConnectionEnds {
    int fd = -1;
    std::string peerAddr;
    int peerPort = 0;
};

// Every connected socket whose local port is `localPort`. Reads /proc/self/fd.
std::vector<ConnectionEnds> connectionsOn(int localPort);

// Shuts the connection `c` down both ways, so that whoever reads it sees its
// end. Checked on a duplicate of the descriptor, so a descriptor closed and
// given to another socket meanwhile is left alone; false then.
bool cutConnection(int localPort, const ConnectionEnds& c);
