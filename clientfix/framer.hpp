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

// Where a search of a stream for the end of its first message stands: the
// bytes searched so far and where the field being read begins.
struct TrailerScan {
    std::size_t searched = 0;
    std::size_t fieldStart = 0;
};

// The one rule the client side cuts a stream by: the first message of `buf`
// ends with the SOH of the first field that begins with "10=". Returns its
// length, or 0 while it has not ended; `scan` then holds where the search
// stopped, so that a call over the same bytes and more goes on from there.
inline std::size_t messageEnd(std::string_view buf, TrailerScan& scan) {
    const char* const data = buf.data();
    const std::size_t n = buf.size();
    while (scan.searched < n) {
        const void* hit = std::memchr(data + scan.searched, '\x01', n - scan.searched);
        if (!hit) {
            scan.searched = n;
            break;
        }
        const std::size_t soh = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        const std::size_t f = scan.fieldStart;
        const bool trailer =
            soh - f >= 3 && data[f] == '1' && data[f + 1] == '0' && data[f + 2] == '=';
        scan.searched = scan.fieldStart = soh + 1;
        if (trailer) return soh + 1;
    }
    return 0;
}

// Calls onMessage(std::string_view) for every complete message at the front
// of `buf`, in order; returns how many bytes those messages take. Keeps no
// state: the caller keeps the rest of `buf` for the next call.
template <class OnMessage>
std::size_t frameMessages(std::string_view buf, OnMessage&& onMessage) {
    std::size_t used = 0;
    for (;;) {
        TrailerScan scan;
        const std::size_t length = messageEnd(buf.substr(used), scan);
        if (length == 0) return used;
        onMessage(buf.substr(used, length));
        used += length;
    }
}

// Everything before a message's final SOH may hold this many bytes: the
// server's own bound for what it gathers.
inline constexpr std::size_t kMessageBound = 1048576;

// The whole length of the message `s` begins with, by its BodyLength, as a FIX
// engine cuts a stream: "8=" BeginString SOH "9=" digits SOH, the body, and
// the seven bytes "10=ddd" SOH, for the BeginString of any version
// (FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1). 0 while too few bytes have come to
// tell; s.size() when `s` does not begin like a message (the caller hands
// that out whole, to fail its checks).
std::size_t lengthByBodyLength(std::string_view s);

// Keeps the bytes of a connection between reads and hands out whole messages.
class ClientFramer {
public:
    explicit ClientFramer(std::size_t bound = kMessageBound) : bound_(bound) {}

    // Adds bytes as they were read; ignored once the bound was passed.
    void feed(std::string_view bytes);

    // The next whole message, or nothing while it is incomplete.
    std::optional<std::string> next();

    // True when a message went on past the bound without ending (its bytes
    // are dropped): the stream cannot be framed any further.
    bool overflowed() const { return overflowed_; }

    // Bytes of the message still incomplete (after next() gave nothing).
    std::string_view pending() const { return buf_; }

    // For a reader that acts on each message as it comes: hands every whole
    // message to onMessage(std::string_view) at once, in order, straight from
    // `bytes` while no earlier bytes wait (a reply read whole is never
    // copied), and keeps the rest in pending(). The view is valid only during
    // the call. The bound is the caller's to check; not mixed with feed() and
    // next() on one framer.
    template <class OnMessage>
    void take(std::string_view bytes, OnMessage&& onMessage) {
        if (buf_.empty()) {
            const std::size_t used = frameMessages(bytes, onMessage);
            buf_.assign(bytes.substr(used));
        } else {
            buf_.append(bytes);
            const std::size_t used = frameMessages(buf_, onMessage);
            buf_.erase(0, used);
        }
    }

private:
    std::size_t bound_;
    std::string buf_;
    TrailerScan scan_;  // how far next() searched buf_
    bool overflowed_ = false;
};

}  // namespace cfix
