/*
 * Verifies a framed FIX message against its own stated length and checksum and the two CompIDs a
 * session expects, and puts what does not fit into words. checkReply and describeFault both go
 * through findFault, so they judge a message alike. findFault first has splitParts locate the
 * body, the trailer and the stated numbers in a Parts, and its later tests rely on those offsets.
 * Parts and ReplyCheck hold views into the caller's message, so its bytes must outlive them.
 */
#include "clientfix/reply_check.hpp"

#include "clientfix/fields.hpp"

namespace cfix {

namespace {

constexpr char kSoh = '\x01';

// The cast makes bytes from 0x80 up count as 128 to 255; a plain char may be signed and would
// subtract instead.
unsigned byteSum(std::string_view s) {
    unsigned sum = 0;
    for (const char c : s) sum += static_cast<unsigned char>(c);
    return sum % 256;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a message whose layout holds.
struct Parts {
    std::size_t bodyStart = 0;  // after the SOH that ends BodyLength
    std::size_t statedLen = 0;  // BodyLength's value
    std::size_t trailer = 0;    // where "10=" begins
    unsigned statedSum = 0;     // CheckSum's value
    std::string_view msgType;   // 35, the first body field
};

// The length of "8=<BeginString of v>" SOH "9=" when `msg` begins with it, else 0.
std::size_t headOf(std::string_view msg, Version v) {
    const std::string_view begin = beginStringOf(v);
    // For FIX.4.4 this is 2 + 7 + 3 = 12, the offset of BodyLength's first digit.
    const std::size_t length = 2 + begin.size() + 3;
    // SOH and "9=" are separate literals because a hex escape takes in every hex digit after it,
    // and the 9 is one.
    if (msg.size() < length || msg.substr(0, 2) != "8=" || msg.substr(2, begin.size()) != begin ||
        msg.substr(2 + begin.size(), 3) !=
            "\x01"
            "9=")
        return 0;
    return length;
}

// Fills `p`; false when the layout does not hold.
bool splitParts(std::string_view msg, Version v, Parts& p) {
    const std::size_t head = headOf(msg, v);
    // 2 is the shortest BodyLength, one digit and its SOH; 7 is "10=ddd" with its SOH. This keeps
    // the fixed indexes below in range.
    if (head == 0 || msg.size() < head + 2 + 7) return false;
    p.trailer = msg.size() - 7;
    const std::string_view tail = msg.substr(p.trailer);
    if (tail.substr(0, 3) != "10=" || tail[6] != kSoh || msg[p.trailer - 1] != kSoh) return false;
    const std::optional<uint64_t> sum = decimalValue(tail.substr(3, 3), 3);
    if (!sum) return false;
    p.statedSum = static_cast<unsigned>(*sum);
    std::size_t i = head;
    const std::size_t digits = i;
    p.statedLen = 0;
    // A tenth digit is left unread and fails the SOH test below. The scan cannot run off the end,
    // as the SOH before "10=" stops it.
    while (i < msg.size() && isDigit(msg[i]) && i - digits < 9)
        p.statedLen = p.statedLen * 10 + static_cast<std::size_t>(msg[i++] - '0');
    if (i == digits || msg[i] != kSoh || (msg[digits] == '0' && i - digits > 1)) return false;
    p.bodyStart = i + 1;
    if (msg.substr(p.bodyStart, 3) != "35=") return false;
    const std::size_t typeEnd = msg.find(kSoh, p.bodyStart);
    p.msgType = msg.substr(p.bodyStart + 3, typeEnd - p.bodyStart - 3);
    return true;
}

// tagEq carries its '=' and is compared only at a field's start, so "49=" matches neither "149="
// nor "490=". The first match wins; an absent field gives an empty view, as an empty value does.
std::string_view valueIn(std::string_view body, std::string_view tagEq) {
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t end = body.find(kSoh, at);
        const std::string_view piece = body.substr(at, end - at);
        if (piece.substr(0, tagEq.size()) == tagEq) return piece.substr(tagEq.size());
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return {};
}

Fault findFault(std::string_view msg, std::string_view serverID, std::string_view clientID,
                Version v, Parts& p) {
    if (!splitParts(msg, v, p)) return Fault::Layout;
    // In "8=FIX.4.4|9=5|35=0|10=...", with | for SOH, the body starts at 14 and the trailer at 19:
    // 14 + 5 = 19.
    if (p.bodyStart + p.statedLen != p.trailer) return Fault::BodyLength;
    if (byteSum(msg.substr(0, p.trailer)) != p.statedSum) return Fault::CheckSum;
    const std::string_view body = msg.substr(p.bodyStart, p.trailer - p.bodyStart);
    if (valueIn(body, "49=") != serverID || valueIn(body, "56=") != clientID) return Fault::CompIDs;
    return Fault::None;
}

std::string threeDigits(unsigned v) {
    // The remainder keeps the text to three characters, without which 3 - s.size() could wrap
    // round; 45 becomes "045".
    std::string s = std::to_string(v % 1000);
    return std::string(3 - s.size(), '0') + s;
}

}  // namespace

ReplyCheck checkReply(std::string_view msg, std::string_view serverID, std::string_view clientID,
                      Version v) {
    Parts p;
    ReplyCheck r;
    r.fault = findFault(msg, serverID, clientID, v, p);
    if (r.fault != Fault::Layout) r.msgType = p.msgType;
    return r;
}

std::string describeFault(std::string_view msg, std::string_view serverID,
                          std::string_view clientID, Version v) {
    Parts p;
    switch (findFault(msg, serverID, clientID, v, p)) {
        case Fault::None: return {};
        case Fault::Layout: {
            const std::string begin(beginStringOf(v));
            std::string words = "not laid out as a " + std::string(versionName(v)) +
                                " message (8=" + begin +
                                ", 9=<length>, 35=<type> first, 10=<three digits> last)";
            // A message of another version is named as such: the likeliest cause.
            for (const Version other : allVersions)
                if (other != v && headOf(msg, other) != 0)
                    words += ": its BeginString is " + std::string(beginStringOf(other));
            return words;
        }
        case Fault::BodyLength:
            return "BodyLength is " + std::to_string(p.statedLen) + " but " +
                   std::to_string(p.trailer - p.bodyStart) + " bytes stand between it and CheckSum";
        case Fault::CheckSum:
            return "CheckSum is " + threeDigits(p.statedSum) + " but the bytes before it sum to " +
                   threeDigits(byteSum(msg.substr(0, p.trailer))) + " (mod 256)";
        case Fault::CompIDs: {
            const std::string_view body = msg.substr(p.bodyStart, p.trailer - p.bodyStart);
            return "sent from \"" + std::string(valueIn(body, "49=")) + "\" to \"" +
                   std::string(valueIn(body, "56=")) + "\", expected from \"" +
                   std::string(serverID) + "\" to \"" + std::string(clientID) + "\"";
        }
    }
    return {};
}

}  // namespace cfix
