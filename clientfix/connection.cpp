/*
 * Handles one TCP connection from name lookup to close, along with the host:port text that
 * describes it. Connection::open tries the addresses of a name in turn and keeps the first socket
 * that connects in fd_, which the other methods use and close sets back to -1. Failures come back
 * as return values, and for failed socket calls the errno is kept in lastError_.
 */
#include "clientfix/connection.hpp"

#include "base/sys_error.hpp"
#include "base/write_all.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cfix {

namespace {

// Connects `fd` to `addr`, waiting at most timeoutMs; 0 or an errno.
int connectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that poll can limit the
    // wait. The old flags are put back at the end, so the mode does not leak into later reads and
    // writes.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, addr, len) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, timeoutMs);
            if (n == 0) {
                err = ETIMEDOUT;
            } else if (n < 0) {
                err = errno;
            } else {
                // A failed attempt also wakes the poll, so readiness alone does not mean
                // connected. SO_ERROR holds the outcome, 0 for success.
                socklen_t errLen = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen);
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return err;
}

// An IPv6 host has colons of its own, so brackets set the port apart: "::1" and "9876" give
// "[::1]:9876".
std::string joinHostPort(const std::string& host, const std::string& port) {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
    return host + ":" + port;
}

}  // namespace

bool splitHostPort(std::string_view address, std::string& host, std::string& port,
                   std::string& why) {
    // The last colon is the one before the port, even in "[::1]:9876". A host that still has
    // colons but no brackets is refused below as ambiguous.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        why = "missing port in address";
        return false;
    }
    std::string_view h = address.substr(0, colon);
    if (!h.empty() && h.front() == '[') {
        if (h.back() != ']') {
            why = "missing ']' in address";
            return false;
        }
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string_view::npos) {
        why = "too many colons in address";
        return false;
    }
    // An empty host is allowed, as in ":9876". Both outputs are overwritten before the port check,
    // so they change even when that check fails.
    host = std::string(h);
    port = std::string(address.substr(colon + 1));
    if (port.empty()) {
        why = "missing port in address";
        return false;
    }
    return true;
}

bool connectAddressFor(std::string_view listenAddr, std::string& address, std::string& why) {
    std::string host, port;
    if (!splitHostPort(listenAddr, host, port, why)) return false;
    if (host.empty() || host == "0.0.0.0" || host == "::") host = "127.0.0.1";
    address = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
    return true;
}

std::string Connection::open(const std::string& host, const std::string& port, int timeoutMs) {
    // Drops an earlier socket, so reopening leaks nothing and a failed open leaves fd_ at -1.
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return "lookup " + joinHostPort(host, port) + ": " + ::gai_strerror(rc);
    // Each failed attempt overwrites this, so the error text gives the reason of the last one.
    int err = ECONNREFUSED;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // The limit holds for each address: three that do not answer take three times timeoutMs.
        // The lookup is not covered by it.
        err = connectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs);
        if (err == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd_ = fd;
            break;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (fd_ >= 0) return {};
    lastError_ = err;
    return "connect " + joinHostPort(host, port) + ": " + errorText(err);
}

bool Connection::sendAll(std::string_view bytes) {
    // Without the leading :: the name would find this method instead of the free function.
    if (::sendAll(fd_, bytes)) return true;
    lastError_ = errno;
    return false;
}

ReadResult Connection::readSome(std::string& into, int timeoutMs) {
    if (fd_ < 0) return ReadResult::Closed;
    pollfd p{fd_, POLLIN, 0};
    // poll takes a negative timeout as "wait for ever", so it is raised to 0, a check without
    // waiting.
    const int n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n == 0) return ReadResult::Timeout;
    if (n < 0) {
        lastError_ = errno;
        // An interrupted wait has read nothing, so it is reported as a timeout and the caller can
        // simply try again.
        return errno == EINTR ? ReadResult::Timeout : ReadResult::Error;
    }
    char buf[65536];
    // One recv per call, so `into` may end in the middle of a message.
    const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    if (r == 0) return ReadResult::Closed;
    if (r < 0) {
        lastError_ = errno;
        return errno == EINTR || errno == EAGAIN ? ReadResult::Timeout : ReadResult::Error;
    }
    into.append(buf, static_cast<std::size_t>(r));
    return ReadResult::Data;
}

std::string Connection::localAddr() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    char host[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        return joinHostPort(host, std::to_string(ntohs(a->sin6_port)));
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return joinHostPort(host, std::to_string(ntohs(a->sin_port)));
}

void Connection::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close harmless; the system may have given the old number to another file by
    // then.
    fd_ = -1;
}

}  // namespace cfix
