// The load tool's side of the FIX text: composing the requests it sends and
// checking every reply it receives (framing, BodyLength, CheckSum, header).
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// A complete FIX 4.4 request: 8, 9, 35, 49, 56, 34, 52, `body`, 10. `body` is
// a run of fields each ending with SOH (or empty).
std::string composeRequest(char msgType, std::string_view sender, std::string_view target,
                           unsigned seqNum, std::string_view body);

enum class ReplyFault {
    None,
    Layout,      // does not begin "8=FIX.4.4|9=<digits>|" or end "10=ddd|"
    BodyLength,  // BodyLength does not count exactly the bytes before "10="
    CheckSum,    // CheckSum is not the byte sum modulo 256 before "10="
    Header,      // 35 is not the first body field, or 49/56 are not the expected CompIDs
};

struct CheckedReply {
    ReplyFault fault = ReplyFault::None;
    char msgType = 0;          // the one-character MsgType ('A', '0', '8', ...)
    std::string_view clOrdID;  // value of tag 11, empty when absent
};

// Checks one framed reply from a server whose CompID is `serverID`, sent to
// `clientID`.
CheckedReply checkReply(std::string_view msg, std::string_view serverID, std::string_view clientID);

// Calls `onMessage(std::string_view)` for every complete message at the front
// of `buf` (a message ends with the SOH of a field that begins with "10=");
// returns how many bytes those messages take.
template <class OnMessage>
std::size_t frameReplies(std::string_view buf, OnMessage&& onMessage) {
    std::size_t msgStart = 0, fieldStart = 0;
    const char* const data = buf.data();
    const std::size_t n = buf.size();
    while (fieldStart < n) {
        const void* hit = std::memchr(data + fieldStart, '\001', n - fieldStart);
        if (!hit) break;
        const std::size_t soh = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        const bool checksum = soh - fieldStart >= 3 && data[fieldStart] == '1' &&
                              data[fieldStart + 1] == '0' && data[fieldStart + 2] == '=';
        fieldStart = soh + 1;
        if (checksum) {
            onMessage(std::string_view(data + msgStart, fieldStart - msgStart));
            msgStart = fieldStart;
        }
    }
    return msgStart;
}
