/*
 * Runs one client connection over a nonblocking socket: each read or write is tried first, and
 * poll waits only when the kernel has no data or no room. A successful connect must come first,
 * because it creates the log entry that later sends and reads write to. Accepted bytes go to
 * noteWritten and received bytes to noteRead, so the log follows what crossed the socket rather
 * than what a caller asked for. Closing leaves that entry in the registry, which owns it.
 */
#include "client_conn.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> nextSource{0};

// 127.1.0.1, 127.1.0.2, ... 127.1.0.254, 127.1.1.1, ...: never .0 or .255.
in_addr freshSourceAddress() {
    const uint32_t n = nextSource.fetch_add(1);
    const uint32_t last = n % 254 + 1;
    const uint32_t third = n / 254 % 256;
    const uint32_t second = 1 + n / (254 * 256) % 254;
    in_addr a{};
    a.s_addr = htonl(127u << 24 | second << 16 | third << 8 | last);
    return a;
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // One wait is capped at a second, which also keeps the count within int; waitFor loops until
    // the real deadline. A past deadline gives 0, so poll still looks once without blocking.
    return left <= 0 ? 0 : static_cast<int>(left > 1000 ? 1000 : left);
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msLeft(deadline));
        // An error or hangup also makes poll return above 0, so true means only that the next
        // socket call will not block. The caller learns the outcome from that call.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
    }
}

std::string addressText(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

ClientConn::ClientConn(ConnRegistry& registry, const Target& target, Kind kind)
    : registry_(registry), target_(target), kind_(kind) {}

ClientConn::~ClientConn() { close(); }

bool ClientConn::connect(Clock::time_point deadline, int rcvbuf) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    // The port is chosen at connect time for the whole 4-tuple, so the many
    // source addresses do not use up the ephemeral port range.
    ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The buffer size must be set before connecting, since the TCP window scale is settled in the
    // handshake.
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr = freshSourceAddress();
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        close();
        return false;
    }
    int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&target_.addr), sizeof target_.addr);
    if (r != 0 && errno == EINPROGRESS) {
        if (!waitFor(fd_, POLLOUT, deadline)) {
            close();
            return false;
        }
        // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
    }
    // The port is known only after connecting, so the address is read back here for the peer text.
    socklen_t len = sizeof src;
    if (r != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&src), &len) != 0) {
        close();
        return false;
    }
    log_ = &registry_.add(kind_);
    log_->peer = addressText(src);
    return true;
}

bool ClientConn::send(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const long n = sendSome(bytes);
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // A full socket buffer makes sendSome return 0, which removes nothing and leads to this
        // wait, so the loop does not spin.
        if (!bytes.empty() && !waitFor(fd_, POLLOUT, deadline)) return false;
    }
    return true;
}

long ClientConn::sendSome(std::string_view bytes) {
    if (fd_ < 0) return -1;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            noteWritten(*log_, bytes.substr(0, static_cast<std::size_t>(n)), target_.clientId);
            return n;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        lastError_ = errno;
        return -1;
    }
}

bool ClientConn::readOnce(Clock::time_point deadline, bool& closed) {
    closed = false;
    if (fd_ < 0) {
        closed = true;
        return false;
    }
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            // Each read replaces the previous contents, so callers pass readBuf_ to noteRead
            // before reading again.
            readBuf_.assign(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) {
            closed = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            lastError_ = errno;
            closed = true;
            return false;
        }
        if (!waitFor(fd_, POLLIN, deadline)) return false;
    }
}

bool ClientConn::drain(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    ::shutdown(fd_, SHUT_WR);
    return awaitServerClose(deadline);
}

bool ClientConn::awaitServerClose(Clock::time_point deadline) {
    if (fd_ < 0) return false;
    for (;;) {
        bool closed = false;
        if (readOnce(deadline, closed)) {
            noteRead(*log_, readBuf_, [](std::string_view) {});
            continue;
        }
        if (!closed) return false;  // deadline
        log_->drained = true;
        close();
        return true;
    }
}

void ClientConn::reset() {
    if (fd_ < 0) return;
    const linger lin{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
    close();
}

void ClientConn::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    // The reset descriptor makes a second close harmless, including the one from the destructor.
    fd_ = -1;
    if (log_) {
        // Only the expectations stay; free what framing still holds.
        log_->written = cfix::ClientFramer(kGatherBound);
        // Assigning a new string releases the memory, where clear() would keep the capacity for
        // every finished connection.
        log_->read.buf = std::string();
    }
}
