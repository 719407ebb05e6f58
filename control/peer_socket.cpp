#include "control/peer_socket.hpp"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace {

// The port and the numeric address of `sa`.
bool endOf(const sockaddr_storage& sa, std::string& addr, int& port) {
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

}  // namespace

int findConnectionFd(int localPort, std::string_view peerAddr, int peerPort) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (const dirent* d = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(d->d_name, &end, 10);
        if (end == d->d_name || *end != 0 || fd < 0 || fd == ::dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t len = sizeof local;
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0)
            continue;
        len = sizeof peer;
        if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &len) != 0)
            continue;
        std::string localAddr, addr;
        int lport = 0, pport = 0;
        if (!endOf(local, localAddr, lport) || !endOf(peer, addr, pport)) continue;
        if (lport == localPort && pport == peerPort && addr == peerAddr) {
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool peerClosed(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
