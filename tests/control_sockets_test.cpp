// The control port's view of its own sockets: the connections on its port
// found among the process's descriptors, and a cut that ends one for its
// reader but never touches a descriptor that has meanwhile been closed and
// given to another socket.
#include "control/peer_socket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listener on 127.0.0.1 with one connection accepted.
struct LoopbackPair {
    int listener = -1, client = -1, accepted = -1, port = 0;

    LoopbackPair() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~LoopbackPair() {
        for (const int fd : {listener, client, accepted})
            if (fd >= 0) ::close(fd);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
};

// Whether `fd` reads its end (0 bytes) within a second.
bool readsEnd(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return false;
    char c = 0;
    return ::read(fd, &c, 1) == 0;
}

TEST(ControlSockets, FindsTheConnectionsOnItsPortAndCutsOne) {
    LoopbackPair pair;
    ASSERT_GE(pair.accepted, 0);
    const std::vector<ConnectionEnds> found = connectionsOn(pair.port);
    ASSERT_EQ(found.size(), 1u);  // the accepted end; not the listener, not the client
    EXPECT_EQ(found[0].fd, pair.accepted);
    EXPECT_EQ(found[0].peerAddr, "127.0.0.1");
    EXPECT_EQ(findConnectionFd(pair.port, found[0].peerAddr, found[0].peerPort), pair.accepted);
    EXPECT_FALSE(peerClosed(pair.accepted));

    EXPECT_TRUE(cutConnection(pair.port, found[0]));
    EXPECT_TRUE(readsEnd(pair.client));  // the peer sees the end
    EXPECT_TRUE(peerClosed(pair.accepted));
}

TEST(ControlSockets, ACutLeavesADescriptorGivenToAnotherSocketAlone) {
    LoopbackPair first;
    ASSERT_GE(first.accepted, 0);
    const std::vector<ConnectionEnds> found = connectionsOn(first.port);
    ASSERT_EQ(found.size(), 1u);
    // The descriptor closes and its number goes to another connection.
    ::close(first.accepted);
    LoopbackPair second;
    ASSERT_GE(second.accepted, 0);
    int other = second.accepted;
    if (other != found[0].fd) {
        ASSERT_GE(::dup2(second.accepted, found[0].fd), 0);
        ::close(second.accepted);
        second.accepted = other = found[0].fd;
    }
    first.accepted = -1;
    EXPECT_FALSE(cutConnection(first.port, found[0]));
    EXPECT_FALSE(peerClosed(other));
    char c = 'x';
    ASSERT_EQ(::write(second.client, &c, 1), 1);
    pollfd p{other, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1);  // still connected: the byte arrives
}

}  // namespace
