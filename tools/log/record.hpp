// One audit-log record taken apart: "[timestamp] [peer] <- RECV: message" or
// "-> SEND:", the message with "|" for every SOH. Views into the line; nothing
// is copied, so a listing of gigabytes reads at the speed of memchr.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qlog {

enum class Dir { Recv, Send };

struct Record {
    std::string_view line;       // the whole line, without its line feed
    std::string_view timestamp;  // "2026-12-14 11:52:03.123", local time
    std::string_view peer;       // "127.0.0.1:40210", "[::1]:5555"
    Dir dir = Dir::Recv;
    std::string_view msg;  // "8=FIX.4.4|9=..|35=A|...|10=123|"
};

// What parseRecord found in a line.
struct ParseResult {
    bool whole = false;  // `record` is a whole record
    Record record;
    // When not whole: where inside the line a further record begins (a cut
    // record followed by a whole one on the same line), or npos.
    std::size_t nextStart = std::string_view::npos;
};

// Takes one line apart. A whole record has the timestamp, the peer, the
// direction and a message that ends with "|"; a line that holds the start of
// another record inside its message is a cut record followed by that one.
ParseResult parseRecord(std::string_view line);

// True when `text` begins with "[YYYY-MM-DD HH:MM:SS.mmm] [".
bool looksLikeRecordStart(std::string_view text);

// Milliseconds of a timestamp on one continuous scale (days since 1970 in the
// calendar, not corrected for the time zone): differences are durations.
int64_t timestampMs(std::string_view ts);

// The value of the first field with tag `tag` ("35"), as the server looks it
// up: the first "|"-separated piece that begins with "35=". Empty when none.
std::string_view fieldValue(std::string_view msg, std::string_view tag);

// The host part of a peer text ("127.0.0.1:40210" gives "127.0.0.1"); for an
// IPv6 peer the address inside its brackets ("[::1]:5555" gives "::1").
std::string_view peerHost(std::string_view peer);

// MsgType (35) and SenderCompID (49) in one pass, each as fieldValue finds it.
void typeAndSender(std::string_view msg, std::string_view& type, std::string_view& sender);

// A quick hash of a peer's text ("127.0.0.1:40210") for the tables kept per
// peer: its first and last eight bytes and its length, mixed by one multiply.
// Peers differ in their ends (the port), and the general string hash would
// cost more than the rest of a record's counting.
inline std::size_t peerHash(std::string_view peer) {
    const std::size_t n = peer.size();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        std::memcpy(&a, peer.data(), 8);
        std::memcpy(&b, peer.data() + n - 8, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) a = (a << 8) | static_cast<unsigned char>(peer[i]);
    }
    uint64_t h = (a ^ (b * 0x9e3779b97f4a7c15ULL) ^ n) * 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

// Equality of two short texts (peers, times) by eight-byte words, inline:
// a library call per comparison costs more than the comparison itself.
inline bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    uint64_t x = 0, y = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    // The last eight bytes, overlapping the words before.
    std::memcpy(&x, a.data() + n - 8, 8);
    std::memcpy(&y, b.data() + n - 8, 8);
    return x == y;
}

// The transparent hash and equality of the tables kept per peer: looked up
// with the record's view, without making a string.
struct PeerHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return peerHash(s); }
};
struct PeerEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return sameText(a, b); }
};

// One field of a message as the log shows it.
struct Field {
    std::string_view tag;    // decimal text, empty for text that is no field
    std::string_view value;  // as written in the log (escapes not decoded)
};

// Every field in order. A piece between two "|" that does not begin with a
// tag number and "=" is text of the previous value that held a "|" (the
// server writes a "|" byte and an SOH alike), so it is joined to that value.
void splitFields(std::string_view msg, std::vector<Field>& out);

}  // namespace qlog
