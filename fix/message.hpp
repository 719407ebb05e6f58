// FIX 4.4 tag=value message text: the one composer of outbound messages (the
// only place BodyLength and CheckSum are counted), the CheckSum, and reading
// one tag's value out of an inbound message.
// Pure functions (apart from the clock reading in buildFixMsg); thread-safe.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

inline constexpr char SOH = '\x01';

// What goes into the standard header of one outbound message.
struct OutHeader {
    std::string_view msgType;
    std::string_view sender;       // SenderCompID (49)
    std::string_view target;       // TargetCompID (56)
    uint64_t seqNum = 0;           // MsgSeqNum (34); 0: none (the default mode's replies)
    std::string_view sendingTime;  // SendingTime (52), "YYYYMMDD-HH:MM:SS.mmm"
    // OrigSendingTime (122) of a message sent again; when not empty the
    // header also carries PossDupFlag 43=Y.
    std::string_view origSendingTime;
    // BeginString (8): another version only for the Logout that refuses a
    // Logon in it.
    std::string_view beginString = "FIX.4.4";
};

// How the composer copies MsgType, the CompIDs and the body: as they are, or
// with every '|' made SOH (the default mode writes its fields with '|').
// BeginString and the times are always copied as they are.
enum class Bars { AsTheyAre, MadeSoh };

// Appends the whole message to `out`: 8, 9, 35, 49, 56, 34 (unless seqNum is
// 0), 52, 43 and 122 (with origSendingTime), `body` (fields each ending with
// SOH, or with '|' under Bars::MadeSoh), and 10.
void appendFixMsg(std::string& out, const OutHeader& header, std::string_view body, Bars bars);

// Calls `f(tag, value)` for each tag=value field of `msg`, in order; a piece
// without '=' or without a numeric tag is skipped.
template <class F>
void forEachField(std::string_view msg, F&& f) {
    std::size_t pos = 0;
    while (pos < msg.size()) {
        std::size_t soh = msg.find(SOH, pos);
        if (soh == std::string_view::npos) soh = msg.size();
        const std::string_view field = msg.substr(pos, soh - pos);
        pos = soh + 1;
        const std::size_t eq = field.find('=');
        if (eq == std::string_view::npos) continue;
        int tag = 0;
        const auto r = std::from_chars(field.data(), field.data() + eq, tag);
        if (r.ec != std::errc() || r.ptr != field.data() + eq) continue;
        f(tag, field.substr(eq + 1));
    }
}

// The CheckSum of `n` bytes at `bytes`: their sum modulo 256.
unsigned checkSumOf(const char* bytes, std::size_t n);

// The CheckSum of `text` as its three digits, zero-padded.
std::string calculateChecksum(std::string_view text);

// The whole outbound message of the default mode: 8, 9, 35, 49, 56, 52, body
// fields, 10. `body` is a run of fields each ending with '|'; every '|' in the
// header values and the body becomes SOH before BodyLength and CheckSum are
// counted.
std::string buildFixMsg(std::string_view msgType, std::string_view sender, std::string_view target,
                        std::string_view body);

// As buildFixMsg, with the SendingTime taken from `now` (UTC).
std::string buildFixMsgAt(std::string_view msgType, std::string_view sender,
                          std::string_view target, std::string_view body, const timespec& now);

// Value of the first field whose text begins with `tag` "=", or empty when
// there is none. The view points into `msg`.
std::string_view getTagValue(std::string_view msg, std::string_view tag);
