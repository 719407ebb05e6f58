/*
 * Builds FIX messages as byte strings, either around a finished body or from loose fields plus
 * header defaults. compose reads its input twice: the first pass notes which header fields the
 * caller supplied, the second copies the rest behind the filled-in ones. Both builders finish the
 * body before writing the length, and append the checksum last because it covers the bytes before
 * it. The pieces are views into the caller's text, so that text must outlive the call.
 */
#include "clientfix/compose.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

namespace cfix {

namespace {

// The tag text of one "tag=value" piece (all of it when there is no '=').
std::string_view tagOf(std::string_view piece) { return piece.substr(0, piece.find('=')); }

}  // namespace

void appendField(std::string& out, std::string_view tag, std::string_view value) {
    out += tag;
    out += '=';
    out += value;
    out += kSoh;
}

unsigned checksum(std::string_view bytes) {
    unsigned sum = 0;
    // Wrapping of the unsigned sum on very long input is harmless, since its range is a multiple
    // of 256.
    for (const char c : bytes) sum += static_cast<unsigned char>(c);
    return sum % 256;
}

std::string checksumText(unsigned sum) {
    // Keeps the hundreds digit within 0 to 2; 38 then gives '0', '3', '8'.
    sum %= 256;
    const char digits[3] = {static_cast<char>('0' + sum / 100),
                            static_cast<char>('0' + sum / 10 % 10),
                            static_cast<char>('0' + sum % 10)};
    return std::string(digits, 3);
}

std::string barsToSoh(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '|') c = kSoh;
    return out;
}

std::string sendingTimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    ::gmtime_r(&ts.tv_sec, &t);
    char buf[64];
    // Milliseconds are cut, not rounded: 678999999 ns prints as 678.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d:%02d:%02d.%03ld", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000);
    return buf;
}

std::string wrapBody(std::string_view body, Version v) {
    std::string out = "8=";
    out += beginStringOf(v);
    out += kSoh;
    out += "9=";
    char len[24];
    // to_chars writes no terminator, so the returned end pointer bounds the append.
    out.append(len, std::to_chars(len, len + sizeof len, body.size()).ptr);
    out += kSoh;
    out += body;
    const std::string sum = checksumText(checksum(out));
    appendField(out, "10", sum);
    return out;
}

std::string compose(std::string_view fields, const Header& header) {
    std::vector<std::string_view> pieces;
    while (!fields.empty()) {
        const std::size_t end = fields.find(kSoh);
        pieces.push_back(fields.substr(0, end));
        // Without the npos case, end + 1 would wrap to 0 and the loop would never finish.
        fields.remove_prefix(end == std::string_view::npos ? fields.size() : end + 1);
    }
    std::string_view beginString = beginStringOf(header.version);
    std::string_view msgType;
    bool hasSender = false, hasTarget = false, hasSeq = false, hasTime = false;
    for (const std::string_view p : pieces) {
        const std::string_view tag = tagOf(p);
        if (tag == "8") beginString = p.substr(2);
        // Holds the whole piece, tag included; a later 35 stays among the ordinary fields.
        if (tag == "35" && msgType.empty()) msgType = p;
        hasSender |= tag == "49";
        hasTarget |= tag == "56";
        hasSeq |= tag == "34";
        hasTime |= tag == "52";
    }

    // With sender A, target B and no sequence number, "35=0" gives 5 + 5 + 5 + 25 bytes, so 9=40.
    std::string body;
    if (!msgType.empty()) (body += msgType) += kSoh;
    if (!hasSender) appendField(body, "49", header.sender);
    if (!hasTarget) appendField(body, "56", header.target);
    if (header.seqNum != 0 && !hasSeq) appendField(body, "34", std::to_string(header.seqNum));
    if (!hasTime)
        appendField(
            body, "52",
            header.sendingTime.empty() ? sendingTimeNow() : std::string(header.sendingTime));
    if (header.resetSeqNum) appendField(body, "141", "Y");
    bool typeTaken = false;
    for (const std::string_view p : pieces) {
        const std::string_view tag = tagOf(p);
        if (tag == "8" || tag == "9" || tag == "10") continue;
        // Only the first 35 is skipped, as it already leads the body.
        if (tag == "35" && !typeTaken) {
            typeTaken = true;
            continue;
        }
        (body += p) += kSoh;
    }

    std::string out = "8=";
    out += beginString;
    out += kSoh;
    out += "9=";
    out += std::to_string(body.size());
    out += kSoh;
    out += body;
    const std::string sum = checksumText(checksum(out));
    appendField(out, "10", sum);
    return out;
}

}  // namespace cfix
