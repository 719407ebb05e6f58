/*
 * Composes outbound FIX messages, sums their bytes and looks up single tags. Each way of building
 * a message ends in `compose`, which works out the exact size first, grows the string once and
 * then writes through a moving pointer. The sizes added up there and the bytes written after must
 * therefore agree field by field. The CheckSum comes last, taken over the bytes already written.
 */
#include "fix/message.hpp"

#include "fix/utc_time.hpp"

#include <algorithm>
#include <cstring>

namespace {

// 0 takes one digit, so the count is never 0.
inline std::size_t decimalDigits(uint64_t v) {
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// Copies the composer's own bytes. An empty view may carry a null pointer,
// which memcpy must never be given.
inline void putRaw(char*& p, std::string_view s) {
    if (s.empty()) return;
    std::memcpy(p, s.data(), s.size());
    p += s.size();
}

// Copies a header value or the body, as `bars` says.
template <Bars bars>
inline void putText(char*& p, std::string_view s) {
    if constexpr (bars == Bars::AsTheyAre) {
        putRaw(p, s);
    } else {
        // One byte replaces one byte, so lengths counted from the source texts hold for either way
        // of copying.
        for (const char c : s) *p++ = (c == '|') ? SOH : c;
    }
}

// Writes from the last digit back; `digits` must be what decimalDigits gave for `v`, or digits are
// lost or zeros put in front.
inline void putUint(char*& p, uint64_t v, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0;) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    p += digits;
}

inline void putThreeDigits(char*& p, unsigned v) {
    *p++ = static_cast<char>('0' + v / 100);
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
}

// The composer, made once for each way of copying, so that no copy asks.
template <Bars bars>
void compose(std::string& out, const OutHeader& h, std::string_view body) {
    const bool hasSeqNum = h.seqNum != 0;
    const bool possDup = !h.origSendingTime.empty();
    const std::size_t seqDigits = hasSeqNum ? decimalDigits(h.seqNum) : 0;
    // BodyLength counts every byte from "35=" to the SOH before "10=".
    const std::size_t bodyLen = 3 + h.msgType.size() + 1 + 3 + h.sender.size() + 1 + 3 +
                                h.target.size() + 1 + (hasSeqNum ? 3 + seqDigits + 1 : 0) + 3 +
                                h.sendingTime.size() + 1 +
                                (possDup ? 5 + 4 + h.origSendingTime.size() + 1 : 0) + body.size();
    // BodyLength does not count its own digits, so its width can be found once bodyLen is known.
    // The 7 in the total is "10=", three digits and SOH.
    const std::size_t lenDigits = decimalDigits(bodyLen);
    const std::size_t total = 2 + h.beginString.size() + 1 + 2 + lenDigits + 1 + bodyLen + 7;

    const std::size_t start = out.size();
    // Growing may move the buffer, so `begin` is taken afterwards, and neither the header's views
    // nor `body` may point into `out`. What `out` held before stays in front.
    out.resize(start + total);
    char* const begin = out.data() + start;
    char* p = begin;
    if (h.beginString == "FIX.4.4") {
        // An octal escape ends after three digits, so "\0019=" is SOH followed by "9=".
        putRaw(p, "8=FIX.4.4\0019=");
    } else {
        putRaw(p, "8=");
        putRaw(p, h.beginString);
        putRaw(p, "\0019=");
    }
    putUint(p, bodyLen, lenDigits);
    putRaw(p, "\00135=");
    putText<bars>(p, h.msgType);
    putRaw(p, "\00149=");
    putText<bars>(p, h.sender);
    putRaw(p, "\00156=");
    putText<bars>(p, h.target);
    if (hasSeqNum) {
        putRaw(p, "\00134=");
        putUint(p, h.seqNum, seqDigits);
    }
    putRaw(p, "\00152=");
    putRaw(p, h.sendingTime);
    *p++ = SOH;
    // These two fields are the 5 + 4 + size + 1 bytes counted in bodyLen: "43=Y" with SOH, "122=",
    // the time and SOH.
    if (possDup) {
        putRaw(p, "43=Y\001122=");
        putRaw(p, h.origSendingTime);
        *p++ = SOH;
    }
    // No SOH is added after the body, as its last field brings its own separator.
    putText<bars>(p, body);
    // `begin`, not the start of `out`, keeps earlier messages in the same string out of the sum.
    const unsigned sum = checkSumOf(begin, static_cast<std::size_t>(p - begin));
    putRaw(p, "10=");
    putThreeDigits(p, sum);
    *p++ = SOH;
}

}  // namespace

void appendFixMsg(std::string& out, const OutHeader& h, std::string_view body, Bars bars) {
    if (bars == Bars::AsTheyAre)
        compose<Bars::AsTheyAre>(out, h, body);
    else
        compose<Bars::MadeSoh>(out, h, body);
}

// Eight bytes at a time: each word's bytes added in four 16-bit lanes,
// gathered before a lane can carry.
unsigned checkSumOf(const char* bytes, std::size_t n) {
    constexpr uint64_t low = 0x00ff00ff00ff00ffu;
    constexpr std::size_t wordsPerRound = 128;  // 128 * 2 * 255 < 65536
    uint64_t sum = 0;
    std::size_t i = 0;
    while (i + 8 <= n) {
        uint64_t lanes = 0;
        const std::size_t words = std::min((n - i) / 8, wordsPerRound);
        for (std::size_t k = 0; k < words; ++k, i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            // Even and odd bytes are added separately, so a lane grows by at most 510 per word and
            // reaches at most 65280 in a full round.
            lanes += (w & low) + ((w >> 8) & low);
        }
        sum += (lanes & 0xffff) + (lanes >> 16 & 0xffff) + (lanes >> 32 & 0xffff) + (lanes >> 48);
    }
    // The last 0 to 7 bytes; without the cast, bytes from 0x80 up would count as negative where
    // char is signed.
    for (; i < n; ++i) sum += static_cast<unsigned char>(bytes[i]);
    return static_cast<unsigned>(sum % 256);
}

std::string calculateChecksum(std::string_view text) {
    std::string out(3, '0');
    char* p = out.data();
    putThreeDigits(p, checkSumOf(text.data(), text.size()));
    return out;
}

std::string buildFixMsgAt(std::string_view msgType, std::string_view sender,
                          std::string_view target, std::string_view body, const timespec& now) {
    char sendingTime[sendingTimeLen];
    formatSendingTime(now, sendingTime);
    std::string out;
    // seqNum and origSendingTime keep their defaults, so fields 34, 43 and 122 are left out.
    OutHeader h;
    h.msgType = msgType;
    h.sender = sender;
    h.target = target;
    h.sendingTime = std::string_view(sendingTime, sendingTimeLen);
    compose<Bars::MadeSoh>(out, h, body);
    return out;
}

std::string buildFixMsg(std::string_view msgType, std::string_view sender, std::string_view target,
                        std::string_view body) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return buildFixMsgAt(msgType, sender, target, body, now);
}

std::string_view getTagValue(std::string_view msg, std::string_view tag) {
    const std::size_t n = msg.size();
    std::size_t pos = 0;  // start of the current piece
    while (pos <= n) {
        // `pos` equals `n` when the text is empty or ends with SOH; the last piece is then empty
        // and nothing is searched.
        const char* soh = static_cast<const char*>(
            pos < n ? std::memchr(msg.data() + pos, SOH, n - pos) : nullptr);
        const std::size_t end = soh ? static_cast<std::size_t>(soh - msg.data()) : n;
        const std::string_view piece = msg.substr(pos, end - pos);
        // The tag must start the piece and be followed by "=", so asking for "5" matches neither
        // "35=D" nor "52=...". A field with an empty value gives the same empty result as a
        // missing one.
        if (piece.size() > tag.size() && piece.compare(0, tag.size(), tag) == 0 &&
            piece[tag.size()] == '=')
            return piece.substr(tag.size() + 1);
        if (!soh) break;
        pos = end + 1;
    }
    return {};
}
