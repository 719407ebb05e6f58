// The stress client's own knowledge of FIX text, written apart from the
// server's code so that the two check each other: composing client messages,
// the framing rule, tag lookup, the audit escaping, and the exact shape of each
// of the server's three replies.
#pragma once

#include "clientfix/framer.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kSoh = '\x01';
inline constexpr std::size_t kGatherBound = cfix::kMessageBound;  // the server's gathering bound

// "tag=value" and SOH.
std::string field(std::string_view tag, std::string_view value);

// A client message: 8, 9, 35, 49, 56, 34, 52, then `body` (fields ending with
// SOH), then 10. BodyLength and CheckSum are correct.
std::string composeMessage(std::string_view msgType, std::string_view sender,
                           std::string_view target, std::string_view body, uint64_t seq);

// Three digits: the byte sum modulo 256.
std::string checksumText(std::string_view bytes);

// The value of the first field beginning with tag "=", or empty.
std::string_view tagValue(std::string_view msg, std::string_view tag);

// A message as the audit log shows it: SOH as "|", other bytes below 0x20 and
// 0x7f as "\xNN" (lowercase hex).
std::string auditText(std::string_view raw);

// 64-bit FNV-1a.
uint64_t hash64(std::string_view bytes);

// The server's framing of what a connection wrote (a message ends with the
// SOH of a field beginning "10="; a message still incomplete after more than
// kGatherBound bytes makes the server cut the connection): the client-side
// framer with the server's bound. Calls onMessage(std::string_view) for every
// message completed by `bytes`.
template <class F>
void feedFramer(cfix::ClientFramer& framer, std::string_view bytes, F&& onMessage) {
    framer.feed(bytes);
    while (const auto msg = framer.next()) onMessage(std::string_view(*msg));
}

// The server's replies as a FIX engine cuts them: by BodyLength. (Cutting at
// "10=" would go wrong on a reply that echoes "|10=" in a value, which the
// server turns into a field of its own.) Bytes that do not begin a message
// "8=FIX.4.4" SOH "9=" digits SOH are handed out as they are, to fail the
// checks that follow.
struct ReplyFramer {
    std::string buf;

    template <class F>
    void feed(std::string_view bytes, F&& onReply) {
        buf.append(bytes);
        std::size_t start = 0;
        for (;;) {
            const std::size_t need = cfix::lengthByBodyLength(std::string_view(buf).substr(start));
            if (need == 0 || buf.size() - start < need) break;
            onReply(std::string_view(buf).substr(start, need));
            start += need;
        }
        buf.erase(0, start);
    }
};

// Which reply a complete inbound message must get from a server serving
// `clientId`: 'A' (Logon), '0' (Heartbeat), '8' (ExecutionReport) or 0 (none).
char replyTypeFor(std::string_view msg, std::string_view clientId);

// The shape every reply of one type must have. Matching checks the literal
// parts exactly and the clock parts (SendingTime, OrderID, ExecID) by form,
// then BodyLength and CheckSum against the bytes.
struct ReplyShape {
    char type = 0;
    std::string serverId, clientId;
    std::string clOrdID, symbol;  // echoed in an ExecutionReport (raw bytes)
};

// Checks raw reply bytes; on failure `why` says what is wrong.
bool matchReply(std::string_view raw, const ReplyShape& shape, std::string& why);

// Checks a reply as the audit log shows it (auditText of the reply).
bool matchReplyRecord(std::string_view text, const ReplyShape& shape, std::string& why);
