// One audit-log record taken apart: "[timestamp] [peer] <- RECV: message" or
// "-> SEND:", the message with "|" for every SOH. Views into the line; nothing
// is copied, so a listing of gigabytes reads at the speed of memchr.
#pragma once

#include "tools/log/words.hpp"

#include <cstdint>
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

// The reason given for a line that is not (all) a record.
inline constexpr const char* notWholeText = "not a whole record, skipped";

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

// The peer tables' hash and the equality of short texts: word tricks.
using words::peerHash;
using words::sameText;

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
