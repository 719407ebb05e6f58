/*
 * Composes client messages through the clientfix functions and checks server replies against an
 * exact pattern. shapeOf turns a ReplyShape into literal, digit and time pieces, and matchShape
 * walks the text through them in one pass while rebuilding the raw bytes. Raw replies and audit
 * log records share that walk, because only the literals differ between the two forms. BodyLength
 * and CheckSum are then checked on the rebuilt bytes.
 */
#include "fix_text.hpp"

#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"

#include <charconv>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string withSoh(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '|') c = kSoh;
    return out;
}

// One part of a reply: literal bytes, or a run of digits, or a SendingTime.
struct Piece {
    enum Kind { Literal, Digits, Time } kind;
    std::string raw;                      // Literal: the raw bytes
    std::size_t minLen = 1, maxLen = 20;  // Digits
};

// Literals are held raw, with real SOH bytes; matchShape escapes them when it compares against
// audit text.
Piece lit(std::string raw) { return {Piece::Literal, std::move(raw)}; }
Piece digits(std::size_t lo, std::size_t hi) { return {Piece::Digits, {}, lo, hi}; }
Piece sendingTime() { return {Piece::Time, {}}; }

// Written with "|" for SOH: the server turns every "|" of the echoed values
// into SOH as well, so the whole literal goes through withSoh.
std::vector<Piece> shapeOf(const ReplyShape& s) {
    // Each digit run is followed by a literal that starts with SOH, so matchShape can take digits
    // greedily without running into the next piece. A clOrdID of "a|10=b" is expected back as "a",
    // SOH, "10=b".
    const std::string type(1, s.type);
    std::vector<Piece> p = {
        lit(withSoh("8=FIX.4.4|9=")), digits(1, 10),
        lit(withSoh("|35=" + type + "|49=" + s.serverId + "|56=" + s.clientId + "|52=")),
        sendingTime()};
    switch (s.type) {
        case 'A': p.push_back(lit(withSoh("|98=0|108=30|10="))); break;
        case '0': p.push_back(lit(withSoh("|10="))); break;
        case '8':
            p.push_back(lit(withSoh("|37=Q-ID-")));
            p.push_back(digits(1, 20));
            p.push_back(lit(withSoh("|11=" + s.clOrdID + "|17=F-")));
            p.push_back(digits(1, 3));
            p.push_back(lit(
                withSoh("|150=2|39=2|55=" + s.symbol + "|54=1|38=1|44=60000|32=1|31=60000|10=")));
            break;
        default: break;
    }
    p.push_back(digits(3, 3));
    p.push_back(lit(std::string(1, kSoh)));
    return p;
}

bool timeShape(std::string_view t) {
    if (t.size() != 21) return false;
    for (std::size_t i = 0; i < 21; ++i) {
        // The pattern is that of "20240102-03:04:05.678": separators at 8, 11, 14 and 17, digits
        // elsewhere. Only the form is checked, so a month of 99 passes.
        const char want = i == 8 ? '-' : (i == 11 || i == 14) ? ':' : i == 17 ? '.' : 'd';
        if (want == 'd' ? !isDigit(t[i]) : t[i] != want) return false;
    }
    return true;
}

// Matches `text` (raw, or as the audit log shows it) against the pieces and
// rebuilds the raw bytes; then checks BodyLength and CheckSum on them.
bool matchShape(std::string_view text, const ReplyShape& shape, bool escaped, std::string& why) {
    // Type 0, meaning that no reply is due, is refused here; shapeOf would otherwise build a
    // pattern with no type-specific part.
    if (shape.type != 'A' && shape.type != '0' && shape.type != '8') {
        why = "no reply expected";
        return false;
    }
    std::string raw;
    std::size_t pos = 0;
    for (const Piece& piece : shapeOf(shape)) {
        switch (piece.kind) {
            case Piece::Literal: {
                // Escaping can lengthen a literal: byte 0x02 takes four characters in the audit
                // text. So pos advances by the escaped size while raw receives the original bytes,
                // and the two offsets may drift apart.
                const std::string want = escaped ? auditText(piece.raw) : piece.raw;
                // pos moves only past text that has matched, so it never exceeds text.size() and
                // substr does not throw. A text that ends early gives a shorter piece and fails
                // the comparison.
                if (text.substr(pos, want.size()) != want) {
                    why = "differs at byte " + std::to_string(pos) + " from \"" +
                          auditText(piece.raw) + "\"";
                    return false;
                }
                pos += want.size();
                raw += piece.raw;
                break;
            }
            case Piece::Digits: {
                std::size_t n = 0;
                while (pos + n < text.size() && isDigit(text[pos + n])) ++n;
                if (n < piece.minLen || n > piece.maxLen) {
                    why = "bad number at byte " + std::to_string(pos);
                    return false;
                }
                raw.append(text.substr(pos, n));
                pos += n;
                break;
            }
            case Piece::Time: {
                if (!timeShape(text.substr(pos, 21))) {
                    why = "bad SendingTime at byte " + std::to_string(pos);
                    return false;
                }
                raw.append(text.substr(pos, 21));
                pos += 21;
                break;
            }
        }
    }
    // The pieces match from the front only, so anything left over must be rejected separately.
    if (pos != text.size()) {
        why = "extra bytes after the CheckSum field";
        return false;
    }
    // BodyLength: from after "9=N" SOH up to "10=".
    const std::size_t lenStart = 12;
    // "8=FIX.4.4", SOH and "9=" take 12 bytes, so the number starts at 12. The pieces have already
    // matched, so this SOH exists.
    const std::size_t lenEnd = raw.find(kSoh, lenStart);
    std::size_t stated = 0;
    std::from_chars(raw.data() + lenStart, raw.data() + lenEnd, stated);
    // The trailer is "10=", three digits and SOH, 7 bytes. With "9=57" the SOH is at 14 and the
    // body starts at 15; a message of 79 bytes has its trailer at 72, and 72 - 15 = 57 agrees.
    const std::size_t trailer = raw.size() - 7;
    if (stated != trailer - (lenEnd + 1)) {
        why = "BodyLength " + std::to_string(stated) + " but the body has " +
              std::to_string(trailer - (lenEnd + 1)) + " bytes";
        return false;
    }
    // The sum covers everything before "10=", including the SOH that ends the last body field.
    if (raw.compare(trailer + 3, 3, checksumText(std::string_view(raw).substr(0, trailer))) != 0) {
        why = "CheckSum " + raw.substr(trailer + 3, 3) + " but the bytes sum to " +
              checksumText(std::string_view(raw).substr(0, trailer));
        return false;
    }
    return true;
}

}  // namespace

std::string checksumText(std::string_view bytes) {
    return cfix::checksumText(cfix::checksum(bytes));
}

std::string field(std::string_view tag, std::string_view value) {
    std::string f;
    cfix::appendField(f, tag, value);
    return f;
}

std::string composeMessage(std::string_view msgType, std::string_view sender,
                           std::string_view target, std::string_view body, uint64_t seq) {
    // The fixed SendingTime makes messages with equal arguments identical byte for byte.
    const cfix::Header header{sender, target, "20240102-03:04:05.678", static_cast<unsigned>(seq)};
    return cfix::compose(field("35", msgType) + std::string(body), header);
}

std::string_view tagValue(std::string_view msg, std::string_view tag) {
    return cfix::fieldValue(msg, tag);
}

std::string auditText(std::string_view raw) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() + 8);
    for (const char ch : raw) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and be escaped as
        // control bytes; they pass through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0x01) {
            // A "|" already in the message is kept as well, so the text cannot be turned back into
            // raw bytes with certainty. This is why matchShape escapes its literals rather than
            // unescaping the log.
            out += '|';
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

uint64_t hash64(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

char replyTypeFor(std::string_view msg, std::string_view clientId) {
    // The sender is checked before the type, so even a complete Logon from another sender is
    // expected to get no reply.
    if (tagValue(msg, "49") != clientId) return 0;
    const std::string_view type = tagValue(msg, "35");
    // The whole value is compared, so a longer type such as "AE" does not count as a Logon.
    if (type == "A") return 'A';
    if (type == "0") return '0';
    if (type == "D") return '8';
    return 0;
}

bool matchReply(std::string_view raw, const ReplyShape& shape, std::string& why) {
    return matchShape(raw, shape, false, why);
}

bool matchReplyRecord(std::string_view text, const ReplyShape& shape, std::string& why) {
    return matchShape(text, shape, true, why);
}
