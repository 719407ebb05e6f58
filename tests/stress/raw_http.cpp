#include "raw_http.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<uint32_t> nextSource{0};

// 127.2.0.1, 127.2.0.2, ... 127.2.0.254, 127.2.1.1, ...: never .0 or .255.
in_addr freshSourceAddress() {
    const uint32_t n = nextSource.fetch_add(1);
    const uint32_t last = n % 254 + 1;
    const uint32_t third = n / 254 % 256;
    in_addr a{};
    a.s_addr = htonl(127u << 24 | 2u << 16 | third << 8 | last);
    return a;
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left > 1000 ? 1000 : left);
}

// Waits for `events` on fd; false at the deadline or on a poll error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msLeft(deadline));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
    }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// "HTTP/1.0 " or "HTTP/1.1 " and three digits.
int statusOf(std::string_view head, bool& malformed) {
    malformed =
        !(head.size() >= 12 && (head.starts_with("HTTP/1.1 ") || head.starts_with("HTTP/1.0 ")));
    if (malformed) return -1;
    int code = 0;
    for (std::size_t i = 9; i < 12; ++i) {
        if (head[i] < '0' || head[i] > '9') {
            malformed = true;
            return -1;
        }
        code = code * 10 + (head[i] - '0');
    }
    return code;
}

}  // namespace

std::string_view headerValue(std::string_view head, std::string_view name) {
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos && pos + 2 < head.size()) {
        const std::size_t start = pos + 2;
        const std::size_t end = std::min(head.find("\r\n", start), head.size());
        const std::string_view line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && sameText(line.substr(0, colon), name)) {
            std::string_view v = line.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
            return v;
        }
        pos = end == head.size() ? std::string_view::npos : end;
    }
    return {};
}

bool RawConn::connect(int port, Clock::time_point deadline, int rcvbuf) {
    close();
    closed_ = false;
    in_.clear();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr = freshSourceAddress();
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        close();
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r != 0 && errno == EINPROGRESS) {
        if (!waitFor(fd_, POLLOUT, deadline)) {
            close();
            return false;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
    }
    if (r != 0) close();
    return r == 0;
}

RawConn::Sent RawConn::send(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (fd_ < 0) return Sent::PeerGone;
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Sent::PeerGone;
        if (!waitFor(fd_, POLLOUT, deadline)) return Sent::Timeout;
    }
    return Sent::All;
}

bool RawConn::readMore(Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed_ = true;
            return false;
        }
        if (!waitFor(fd_, POLLIN, deadline)) return false;
    }
}

HttpReply RawConn::readReply(Clock::time_point deadline, std::size_t maxBody) {
    HttpReply r;
    const auto t0 = Clock::now();
    // A head bigger than this is not a reply of the control port.
    constexpr std::size_t kHeadBound = 64 * 1024;
    for (int interim = 0;; ++interim) {
        std::size_t headEnd = std::string::npos;
        while ((headEnd = in_.find("\r\n\r\n")) == std::string::npos) {
            if (in_.size() > kHeadBound || !readMore(deadline)) break;
        }
        if (headEnd == std::string::npos) {
            // Bytes that cannot begin a reply head are not HTTP; a head cut
            // short is only a reply that did not come.
            if (!in_.empty() && in_.size() >= 12) statusOf(in_, r.malformed);
            if (!in_.empty() && !std::string_view("HTTP/1.").starts_with(in_.substr(0, 7)))
                r.malformed = true;
            if (r.malformed) r.head = in_.substr(0, 200);
            r.status = -1;  // not even after an interim "100 Continue"
            return r;
        }
        r.head = in_.substr(0, headEnd + 2);
        r.status = statusOf(r.head, r.malformed);
        in_.erase(0, headEnd + 4);
        // "100 Continue" and the like come before the reply itself.
        if (r.status < 100 || r.status > 199 || r.status == 101 || interim >= 8) break;
    }
    r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    const std::string_view length = headerValue(r.head, "Content-Length");
    const bool chunked =
        headerValue(r.head, "Transfer-Encoding").find("chunked") != std::string_view::npos;
    std::size_t want = maxBody;
    if (!length.empty()) {
        std::size_t n = 0;
        std::from_chars(length.data(), length.data() + length.size(), n);
        want = std::min(n, maxBody);
    }
    for (;;) {
        if (in_.size() >= want) break;
        if (chunked &&
            (in_.starts_with("0\r\n\r\n") || in_.find("\r\n0\r\n\r\n") != std::string::npos))
            break;
        if (!readMore(deadline)) break;
    }
    r.body = in_.substr(0, std::min(in_.size(), want));
    in_.erase(0, r.body.size());
    return r;
}

long RawConn::readSome(std::size_t max, Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return -1;
    char buf[4096];
    max = std::min(max, sizeof buf);
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, max, MSG_DONTWAIT);
        if (n > 0) return n;
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed_ = true;
            return -1;
        }
        if (!waitFor(fd_, POLLIN, deadline)) return 0;
    }
}

bool RawConn::serverClosed(int waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (readMore(deadline)) in_.clear();
    return closed_;
}

void RawConn::reset() {
    if (fd_ < 0) return;
    const linger lin{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
    close();
}

void RawConn::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

HttpReply httpExchange(int port, std::string_view request, Clock::time_point deadline,
                       std::size_t maxBody) {
    RawConn c;
    const auto t0 = Clock::now();
    if (!c.connect(port, deadline) || c.send(request, deadline) != RawConn::Sent::All) return {};
    HttpReply r = c.readReply(deadline, maxBody);
    if (r.status >= 0) r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return r;
}
