#include "clientfix/framer.hpp"

namespace cfix {

void Framer::feed(std::string_view bytes) {
    if (!overflowed_) buf_.append(bytes);
}

std::optional<std::string> Framer::next() {
    if (overflowed_) return std::nullopt;
    // Only the first bound_ bytes may end the message, so the outcome does not
    // depend on how many bytes came at once.
    const std::size_t limit = buf_.size() < bound_ ? buf_.size() : bound_;
    while (scanned_ < limit) {
        const void* hit = std::memchr(buf_.data() + scanned_, '\x01', limit - scanned_);
        if (!hit) {
            scanned_ = limit;
            break;
        }
        const std::size_t soh =
            static_cast<std::size_t>(static_cast<const char*>(hit) - buf_.data());
        const bool trailer = soh - fieldStart_ >= 3 && buf_.compare(fieldStart_, 3, "10=") == 0;
        scanned_ = fieldStart_ = soh + 1;
        if (trailer) {
            std::string msg = buf_.substr(0, soh + 1);
            buf_.erase(0, soh + 1);
            scanned_ = fieldStart_ = 0;
            return msg;
        }
    }
    if (buf_.size() > bound_) {
        overflowed_ = true;
        buf_.clear();
        buf_.shrink_to_fit();
    }
    return std::nullopt;
}

}  // namespace cfix
