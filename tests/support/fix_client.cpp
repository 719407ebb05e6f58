#include "support/fix_client.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

std::string clientMsg(std::string_view body) {
    std::string b(body);
    for (char& c : b)
        if (c == '|') c = '\x01';
    return rawClientMsg(b);
}

std::string rawClientMsg(std::string_view b) {
    std::string out =
        "8=FIX.4.4\x01"
        "9=";
    out += std::to_string(b.size());
    out += '\x01';
    out += b;
    unsigned sum = 0;
    for (unsigned char c : out) sum += c;
    char cs[8];
    std::snprintf(cs, sizeof cs, "%03u", sum % 256);
    return out + "10=" + cs + "\x01";
}

std::string logonMsg(std::string_view sender) {
    return clientMsg("35=A|49=" + std::string(sender) + "|56=Q-EXCHANGE|34=1|98=0|108=30|");
}

std::string heartbeatMsg(std::string_view sender) {
    return clientMsg("35=0|49=" + std::string(sender) + "|56=Q-EXCHANGE|34=2|");
}

std::string orderMsg(std::string_view clOrdID, std::string_view symbol, std::string_view sender) {
    return clientMsg("35=D|49=" + std::string(sender) +
                     "|56=Q-EXCHANGE|34=3|11=" + std::string(clOrdID) +
                     "|55=" + std::string(symbol) + "|54=2|38=100|40=2|44=123.5|");
}

Fields splitFields(std::string_view msg) {
    Fields out;
    std::size_t pos = 0;
    while (pos < msg.size()) {
        std::size_t end = msg.find('\x01', pos);
        if (end == std::string_view::npos) end = msg.size();
        const std::string_view field = msg.substr(pos, end - pos);
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            out.emplace_back(std::string(field), "");
        else
            out.emplace_back(std::string(field.substr(0, eq)), std::string(field.substr(eq + 1)));
        pos = end + 1;
    }
    return out;
}

std::string tagsOf(const Fields& f) {
    std::string out;
    for (const auto& [tag, value] : f) {
        if (!out.empty()) out += ',';
        out += tag;
    }
    return out;
}

std::string valueOf(const Fields& f, std::string_view tag) {
    for (const auto& [t, v] : f)
        if (t == tag) return v;
    return {};
}

std::string framingError(std::string_view msg) {
    if (msg.substr(0, 10) != "8=FIX.4.4\x01") return "no BeginString";
    if (msg.substr(10, 2) != "9=") return "no BodyLength";
    const std::size_t lenEnd = msg.find('\x01', 12);
    const std::size_t bodyLen = std::stoul(std::string(msg.substr(12, lenEnd - 12)));
    const std::size_t csPos = msg.rfind(
        "\x01"
        "10=");
    if (csPos == std::string_view::npos) return "no CheckSum";
    if (csPos + 1 - (lenEnd + 1) != bodyLen)
        return "BodyLength " + std::to_string(bodyLen) + " but body holds " +
               std::to_string(csPos + 1 - (lenEnd + 1));
    unsigned sum = 0;
    for (std::size_t i = 0; i <= csPos; ++i) sum += static_cast<unsigned char>(msg[i]);
    char want[8];
    std::snprintf(want, sizeof want, "%03u", sum % 256);
    if (msg.substr(csPos + 4) != std::string(want) + "\x01")
        return "CheckSum " + std::string(msg.substr(csPos + 4)) + " want " + want;
    return {};
}

FixClient::FixClient(const std::string& host, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const bool v6 = host.find(':') != std::string::npos;
    while (std::chrono::steady_clock::now() < deadline) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int rc;
        if (v6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, host.c_str(), &a.sin_addr);
            rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        if (rc == 0) {
            int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return;
        }
        ::close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FixClient::~FixClient() { close(); }

void FixClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void FixClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t r = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (r <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(r));
    }
}

namespace {

// Length of the first whole message in `buf`, or 0.
std::size_t wholeMessageLen(const std::string& buf) {
    std::size_t fieldStart = 0;
    for (std::size_t i = 0; i < buf.size(); ++i) {
        if (buf[i] != '\x01') continue;
        if (buf.compare(fieldStart, 3, "10=") == 0) return i + 1;
        fieldStart = i + 1;
    }
    return 0;
}

}  // namespace

std::optional<std::string> FixClient::readMessage(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const std::size_t n = wholeMessageLen(buf_)) {
            std::string msg = buf_.substr(0, n);
            buf_.erase(0, n);
            return msg;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd_ < 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char tmp[65536];
        const ssize_t r = ::recv(fd_, tmp, sizeof tmp, 0);
        if (r <= 0) return std::nullopt;
        buf_.append(tmp, static_cast<std::size_t>(r));
    }
}

bool FixClient::waitClosed(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char tmp[65536];
        const ssize_t r = ::recv(fd_, tmp, sizeof tmp, 0);
        if (r <= 0) return true;
    }
}

std::string FixClient::localAddr() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    char host[64] = {};
    if (ss.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
        std::string out = "[";
        out += host;
        out += "]:";
        out += std::to_string(ntohs(a->sin6_port));
        return out;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}
