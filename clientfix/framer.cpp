#include "clientfix/framer.hpp"

#include "clientfix/version.hpp"

#include <algorithm>

namespace cfix {

void ClientFramer::feed(std::string_view bytes) {
    if (!overflowed_) buf_.append(bytes);
}

std::optional<std::string> ClientFramer::next() {
    if (overflowed_) return std::nullopt;
    // Only the SOH after the first bound_ bytes may end the message, so the
    // outcome does not depend on how many bytes came at once.
    const std::size_t limit = buf_.size() <= bound_ ? buf_.size() : bound_ + 1;
    const std::size_t length = messageEnd(std::string_view(buf_).substr(0, limit), scan_);
    if (length != 0) {
        std::string msg = buf_.substr(0, length);
        buf_.erase(0, length);
        scan_ = {};
        return msg;
    }
    if (buf_.size() > bound_) {
        overflowed_ = true;
        buf_.clear();
        buf_.shrink_to_fit();
    }
    return std::nullopt;
}

namespace {

// Whether the bytes of `s` from `at` on agree with `piece` as far as `s` goes.
bool agrees(std::string_view s, std::size_t at, std::string_view piece) {
    if (at >= s.size()) return true;
    const std::size_t n = std::min(piece.size(), s.size() - at);
    return s.substr(at, n) == piece.substr(0, n);
}

// How `s` stands to "8=" <BeginString of a version> SOH "9=": the length of
// that head when `s` begins with it, 0 while `s` is too short to tell, or
// npos when it begins otherwise. Allocates nothing: a stream reader calls it
// for every message.
std::size_t headLength(std::string_view s) {
    constexpr std::string_view open = "8=", close =
                                                "\x01"
                                                "9=";
    bool maybe = false;
    for (const Version v : allVersions) {
        const std::string_view begin = beginStringOf(v);
        if (!agrees(s, 0, open) || !agrees(s, open.size(), begin) ||
            !agrees(s, open.size() + begin.size(), close))
            continue;
        const std::size_t length = open.size() + begin.size() + close.size();
        if (s.size() >= length) return length;
        maybe = true;
    }
    return maybe ? 0 : std::string_view::npos;
}

}  // namespace

std::size_t lengthByBodyLength(std::string_view s) {
    if (s.empty()) return 0;
    const std::size_t head = headLength(s);
    if (head == std::string_view::npos) return s.size();
    if (head == 0 || s.size() == head) return 0;
    std::size_t i = head, body = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - head < 10)
        body = body * 10 + static_cast<std::size_t>(s[i++] - '0');
    if (i == s.size()) return 0;
    if (i == head || s[i] != '\x01') return s.size();
    return i + 1 + body + 7;
}

}  // namespace cfix
