// Cutting inbound bytes into messages. A message ends with the SOH of a field
// that begins with "10=", the rule a FIX peer reads by; where the reads happen
// to cut the bytes makes no difference.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace cfix {

// Calls onMessage(std::string_view) for every complete message at the front
// of `buf`, in order; returns how many bytes those messages take. Keeps no
// state: the caller keeps the rest of `buf` for the next call.
template <class OnMessage>
std::size_t frameMessages(std::string_view buf, OnMessage&& onMessage) {
    std::size_t msgStart = 0, fieldStart = 0;
    const char* const data = buf.data();
    const std::size_t n = buf.size();
    while (fieldStart < n) {
        const void* hit = std::memchr(data + fieldStart, '\x01', n - fieldStart);
        if (!hit) break;
        const std::size_t soh = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        const bool trailer = soh - fieldStart >= 3 && data[fieldStart] == '1' &&
                             data[fieldStart + 1] == '0' && data[fieldStart + 2] == '=';
        fieldStart = soh + 1;
        if (trailer) {
            onMessage(std::string_view(data + msgStart, fieldStart - msgStart));
            msgStart = fieldStart;
        }
    }
    return msgStart;
}

// Everything before a message's final SOH may hold this many bytes: the
// server's own bound for what it gathers.
inline constexpr std::size_t kMessageBound = 1048576;

// The whole length of the message `s` begins with, by its BodyLength, as a FIX
// engine cuts a stream: "8=FIX.4.4" SOH "9=" digits SOH, the body, and the
// seven bytes "10=ddd" SOH. 0 while too few bytes have come to tell; s.size()
// when `s` does not begin like a message (the caller hands that out whole, to
// fail its checks).
std::size_t lengthByBodyLength(std::string_view s);

// Keeps the bytes of a connection between reads and hands out whole messages.
class Framer {
public:
    explicit Framer(std::size_t bound = kMessageBound) : bound_(bound) {}

    // Adds bytes as they were read; ignored once the bound was passed.
    void feed(std::string_view bytes);

    // The next whole message, or nothing while it is incomplete.
    std::optional<std::string> next();

    // True when a message went on past the bound without ending (its bytes
    // are dropped): the stream cannot be framed any further.
    bool overflowed() const { return overflowed_; }

    // Bytes of the message still incomplete (after next() gave nothing).
    std::string_view pending() const { return buf_; }

private:
    std::size_t bound_;
    std::string buf_;
    std::size_t scanned_ = 0;     // bytes of buf_ already searched for SOH
    std::size_t fieldStart_ = 0;  // where the field being read begins
    bool overflowed_ = false;
};

}  // namespace cfix
