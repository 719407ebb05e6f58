/*
 * Builds the FIX 4.4 requests the load tool sends and checks the replies it gets, keeping no state
 * between calls. composeRequest assembles the counted fields first, because their size has to be
 * written in front of them, and then sums the finished bytes. checkReply works inwards from the
 * fixed prefix and the seven-byte trailer to the length, the sum and the leading header fields,
 * and stops at the first fault. The clOrdID it returns is a view into the message, so that buffer
 * must outlive the result.
 */
#include "load_fix.hpp"

#include <charconv>

namespace {

constexpr char SOH = '\001';
// An octal escape takes at most three digits, so \001 ends before the 9 and the text holds SOH
// followed by "9=".
constexpr std::string_view beginString = "8=FIX.4.4\0019=";
// A fixed SendingTime: the servers under test neither check nor track it.
constexpr std::string_view sendingTime = "20240102-03:04:05.678";

// The sum is not reduced; callers take it modulo 256. Reading through unsigned char makes bytes
// from 0x80 up count as 128 to 255 instead of negative.
unsigned byteSum(std::string_view s) {
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    return sum;
}

// Takes "<tag>=" then the value up to SOH off the front of `rest`.
bool takeField(std::string_view& rest, std::string_view tagEq, std::string_view& value) {
    // On failure `rest` and `value` are left as they were. An empty value is accepted.
    if (rest.substr(0, tagEq.size()) != tagEq) return false;
    const std::size_t soh = rest.find(SOH, tagEq.size());
    if (soh == std::string_view::npos) return false;
    value = rest.substr(tagEq.size(), soh - tagEq.size());
    rest.remove_prefix(soh + 1);
    return true;
}

}  // namespace

std::string composeRequest(char msgType, std::string_view sender, std::string_view target,
                           unsigned seqNum, std::string_view body) {
    char seq[16];
    const auto seqEnd = std::to_chars(seq, seq + sizeof seq, seqNum).ptr;
    std::string fields;
    fields.reserve(64 + sender.size() + target.size() + body.size());
    fields += "35=";
    fields += msgType;
    fields += "\00149=";
    fields += sender;
    fields += "\00156=";
    fields += target;
    fields += "\00134=";
    fields.append(seq, seqEnd);
    fields += "\00152=";
    fields += sendingTime;
    fields += SOH;
    fields += body;

    std::string out(beginString);
    out += std::to_string(fields.size());
    out += SOH;
    out += fields;
    // Taken before "10=" is appended, as the sum stops at the SOH ahead of it. A sum of 38 is
    // written as 0, 3, 8.
    const unsigned sum = byteSum(out) % 256;
    out += "10=";
    out += static_cast<char>('0' + sum / 100);
    out += static_cast<char>('0' + sum / 10 % 10);
    out += static_cast<char>('0' + sum % 10);
    out += SOH;
    return out;
}

CheckedReply checkReply(std::string_view msg, std::string_view serverID,
                        std::string_view clientID) {
    CheckedReply r;
    // Trailer: exactly "10=ddd" SOH at the end.
    if (msg.size() < beginString.size() + 2 + 7 ||
        msg.substr(0, beginString.size()) != beginString) {
        r.fault = ReplyFault::Layout;
        return r;
    }
    // The size check above leaves room for the prefix, a digit, an SOH and the trailer, so this
    // cannot wrap.
    const std::size_t trailer = msg.size() - 7;
    const std::string_view tail = msg.substr(trailer);
    if (tail.substr(0, 3) != "10=" || tail[6] != SOH || (trailer > 0 && msg[trailer - 1] != SOH)) {
        r.fault = ReplyFault::Layout;
        return r;
    }
    unsigned declaredSum = 0;
    for (int i = 3; i < 6; ++i) {
        if (tail[i] < '0' || tail[i] > '9') {
            r.fault = ReplyFault::Layout;
            return r;
        }
        declaredSum = declaredSum * 10 + static_cast<unsigned>(tail[i] - '0');
    }
    // BodyLength: digits, no leading zero.
    std::size_t p = beginString.size();
    std::size_t bodyLen = 0;
    const std::size_t digitsStart = p;
    // Nine digits at most, so bodyLen cannot overflow; a tenth stands where SOH is expected and
    // gives Layout.
    while (p < msg.size() && msg[p] >= '0' && msg[p] <= '9' && p - digitsStart < 9)
        bodyLen = bodyLen * 10 + static_cast<std::size_t>(msg[p++] - '0');
    if (p == digitsStart || p >= msg.size() || msg[p] != SOH ||
        (msg[digitsStart] == '0' && p - digitsStart > 1)) {
        r.fault = ReplyFault::Layout;
        return r;
    }
    const std::size_t bodyStart = p + 1;
    // For "9=5" the body starts at 14, so the trailer must start at 19.
    if (bodyStart + bodyLen != trailer) {
        r.fault = ReplyFault::BodyLength;
        return r;
    }
    if (byteSum(msg.substr(0, trailer)) % 256 != declaredSum) {
        r.fault = ReplyFault::CheckSum;
        return r;
    }
    // Header: 35, 49, 56 in that order, right after BodyLength.
    std::string_view rest = msg.substr(bodyStart, bodyLen);
    std::string_view type, sender, target;
    if (!takeField(rest, "35=", type) || type.size() != 1 || !takeField(rest, "49=", sender) ||
        sender != serverID || !takeField(rest, "56=", target) || target != clientID) {
        r.fault = ReplyFault::Header;
        return r;
    }
    r.msgType = type[0];
    if (r.msgType == '8') {
        // The leading SOH keeps a tag such as 111 from matching.
        const std::size_t at = msg.find("\00111=");
        if (at != std::string_view::npos) {
            const std::size_t start = at + 4;
            r.clOrdID = msg.substr(start, msg.find(SOH, start) - start);
        }
    }
    return r;
}
