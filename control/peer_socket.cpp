/*
 * Finds this process's TCP connections by walking its open descriptors and asking the kernel for
 * both ends of each. The search functions return plain descriptor numbers, which they do not own
 * and which can be closed or reused at any time. cutConnection therefore checks the ends again
 * before it acts, while peerClosed works on the number as given.
 */
#include "control/peer_socket.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port and the numeric address of `sa`.
bool endOf(const sockaddr_storage& sa, std::string& addr, int& port) {
    // Large enough for the longest IPv6 text, so it serves both families.
    char text[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&sa);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return false;
        port = ntohs(in->sin_port);
    } else if (sa.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sa);
        if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return false;
        port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    addr = text;
    return true;
}

// The peer of `fd` when its local port is `localPort`.
bool endsOf(int fd, int localPort, ConnectionEnds& c) {
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local;
    // Fails for files and pipes, which is how they are passed over; getpeername below does the
    // same for a listening socket.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
    std::string localAddr;
    int lport = 0;
    if (!endOf(local, localAddr, lport) || lport != localPort) return false;
    c.fd = fd;
    return endOf(peer, c.peerAddr, c.peerPort);
}

}  // namespace

std::vector<ConnectionEnds> connectionsOn(int localPort) {
    std::vector<ConnectionEnds> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return found;
    while (const dirent* d = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(d->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this listing itself
        // has open.
        if (end == d->d_name || *end != 0 || fd < 0 || fd == ::dirfd(dir)) continue;
        ConnectionEnds c;
        if (endsOf(static_cast<int>(fd), localPort, c)) found.push_back(std::move(c));
    }
    ::closedir(dir);
    return found;
}

int findConnectionFd(int localPort, std::string_view peerAddr, int peerPort) {
    for (const ConnectionEnds& c : connectionsOn(localPort))
        if (c.peerPort == peerPort && c.peerAddr == peerAddr) return c.fd;
    return -1;
}

bool cutConnection(int localPort, const ConnectionEnds& c) {
    // The duplicate holds on to whatever socket the number means now, so it cannot change between
    // the check and the shutdown.
    const int dup = ::fcntl(c.fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return false;
    ConnectionEnds now;
    const bool same =
        endsOf(dup, localPort, now) && now.peerPort == c.peerPort && now.peerAddr == c.peerAddr;
    // Shutdown works on the connection itself, so the owner's descriptor sees the end too; closing
    // the duplicate leaves that descriptor open.
    if (same) ::shutdown(dup, SHUT_RDWR);
    ::close(dup);
    return same;
}

bool peerClosed(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    // A timeout of zero makes this a glance that never waits. POLLHUP and POLLERR are reported
    // without being asked for.
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
