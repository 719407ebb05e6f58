// The hostile requests the control port's stress run throws at it, one per
// connection: the bytes to send, how the connection ends after them, and what
// the reply must not be. Bodies sent to the real action routes are always
// invalid (malformed JSON, not an object, an unknown field, a wrong type, a
// value out of range, or too big), so that no piece of garbage may ever act on
// a session; a control port that acts anyway shows on the FIX session.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

struct GarbageTarget {
    int port = 0;           // the control port, on 127.0.0.1
    std::string sessionId;  // a real session's ClientID
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

enum class GarbageKind : uint8_t {
    RandomBytes,      // bytes of no shape, or a request line and then noise
    BadRequestLine,   // request lines and header lines HTTP does not allow
    Mutated,          // a proper GET with a few bytes flipped, added or taken out
    LongLine,         // a request line or a header over every limit
    ManyHeaders,      // 10,000 header lines
    HugeClaimedBody,  // a Content-Length of 1 GB and more, only part of it sent
    MegabyteBody,     // a real body of 1 MiB
    Chunked,          // chunked bodies with broken framing, or too long
    BadJson,          // bad JSON, unknown fields, wrong types, nested values to real routes
    TrickPath,        // %00, ../, overlong percent escapes, bad queries
    ForeignHost,      // a Host or Origin not the control port's own (DNS rebinding)
    Pipelined,        // many requests at once, the replies never read
    DropMidRequest,   // a request cut short by a close or a reset
    kCount
};
const char* garbageKindName(GarbageKind k);

struct Garbage {
    GarbageKind kind = GarbageKind::RandomBytes;
    std::string what;  // a short account of the request, for failure texts
    std::string bytes;
    enum class End : uint8_t { ReadReply, Close, Reset } end = End::ReadReply;
    bool mustRefuse = false;  // a 2xx reply is a fault (an invalid body, a foreign Host)
    bool pathTrick = false;   // the reply must not carry a file of the system
};

// A piece of garbage of a kind drawn at random (by fixed weights), or of the
// kind given.
Garbage makeGarbage(const GarbageTarget& t, std::mt19937_64& rng);
Garbage makeGarbage(const GarbageTarget& t, GarbageKind kind, std::mt19937_64& rng);

// A proper request: Host right, Connection: close, and a Content-Length and
// JSON Content-Type when there is a body (or the method is POST).
std::string properRequest(const GarbageTarget& t, std::string_view method, std::string_view path,
                          std::string_view body = {});

// The request with the first 100 bytes shown, controls escaped, for a text.
std::string shortText(std::string_view bytes, std::size_t keep = 100);
