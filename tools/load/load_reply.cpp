/*
 * Judges one reply by a chain of checks that ends at the first fault. The layout comes first and
 * fixes where the body and the trailer start; BodyLength, CheckSum and the CompIDs are then tested
 * against those positions.
 */
#include "load_reply.hpp"

#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"

namespace {

// The value of field `tagEq` ("49=") among the SOH-ended fields of `body`.
std::string_view valueIn(std::string_view body, std::string_view tagEq) {
    // The tag is compared at the start of a field, so 149= is not taken for 49=. The first match
    // wins, and an absent field gives an empty view.
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t end = body.find(cfix::kSoh, at);
        const std::string_view piece = body.substr(at, end - at);
        if (piece.substr(0, tagEq.size()) == tagEq) return piece.substr(tagEq.size());
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return {};
}

}  // namespace

cfix::ReplyCheck checkLoadReply(std::string_view msg, std::string_view beginString,
                                std::string_view serverID, std::string_view clientID) {
    cfix::ReplyCheck r;
    // Every early return below reports Layout; only the final chain replaces it.
    r.fault = cfix::Fault::Layout;
    // "8=" BeginString SOH "9=" digits SOH "35=" ... "10=ddd" SOH
    const std::size_t head = 2 + beginString.size() + 1;
    // With FIX.4.4 head is 10, so a message under 25 bytes stops here, which keeps the
    // fixed-position reads below in range.
    if (msg.size() < head + 2 + 2 + 4 + 7 || msg.substr(0, 2) != "8=" ||
        msg.substr(2, beginString.size()) != beginString || msg[head - 1] != cfix::kSoh ||
        msg.substr(head, 2) != "9=")
        return r;
    const std::size_t trailer = msg.size() - 7;
    const std::string_view tail = msg.substr(trailer);
    if (tail.substr(0, 3) != "10=" || tail[6] != cfix::kSoh || msg[trailer - 1] != cfix::kSoh)
        return r;
    const std::optional<uint64_t> statedSum = cfix::decimalValue(tail.substr(3, 3), 3);
    const std::size_t digits = head + 2;
    const std::size_t lengthEnd = msg.find(cfix::kSoh, digits);
    // lengthEnd >= trailer also covers npos, when no SOH was found.
    if (!statedSum || lengthEnd >= trailer) return r;
    const std::string_view lengthText = msg.substr(digits, lengthEnd - digits);
    const std::optional<uint64_t> statedLen = cfix::decimalValue(lengthText, 9);
    // A lone 0 passes, a padded 064 does not.
    if (!statedLen || (lengthText.size() > 1 && lengthText[0] == '0')) return r;
    const std::size_t bodyStart = lengthEnd + 1;
    if (msg.substr(bodyStart, 3) != "35=") return r;
    const std::size_t typeEnd = msg.find(cfix::kSoh, bodyStart);
    r.msgType = msg.substr(bodyStart + 3, typeEnd - bodyStart - 3);
    // The length counts from 35= through the SOH before 10=: a body at 15 and a trailer at 79 must
    // state 64.
    if (bodyStart + *statedLen != trailer)
        r.fault = cfix::Fault::BodyLength;
    else if (cfix::checksum(msg.substr(0, trailer)) != *statedSum)
        r.fault = cfix::Fault::CheckSum;
    else if (const std::string_view body = msg.substr(bodyStart, trailer - bodyStart);
             valueIn(body, "49=") != serverID || valueIn(body, "56=") != clientID)
        r.fault = cfix::Fault::CompIDs;
    else
        r.fault = cfix::Fault::None;
    return r;
}
