#include "clientfix/framer.hpp"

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

std::size_t lengthByBodyLength(std::string_view s) {
    constexpr std::string_view head =
        "8=FIX.4.4\x01"
        "9=";
    if (s.empty()) return 0;
    const std::size_t common = s.size() < head.size() ? s.size() : head.size();
    if (s.substr(0, common) != head.substr(0, common)) return s.size();
    if (s.size() <= head.size()) return 0;
    std::size_t i = head.size(), body = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - head.size() < 10)
        body = body * 10 + static_cast<std::size_t>(s[i++] - '0');
    if (i == s.size()) return 0;
    if (i == head.size() || s[i] != '\x01') return s.size();
    return i + 1 + body + 7;
}

}  // namespace cfix
