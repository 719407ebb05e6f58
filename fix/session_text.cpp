#include "fix/session_text.hpp"

#include <charconv>
#include <cstring>

namespace {

inline std::size_t decimalDigits(uint64_t v) {
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// An empty view may carry a null pointer, which memcpy must never be given.
inline void putText(char*& p, std::string_view s) {
    if (s.empty()) return;
    std::memcpy(p, s.data(), s.size());
    p += s.size();
}

inline void putUint(char*& p, uint64_t v, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0;) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    p += digits;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

}  // namespace

void appendSessionMsg(std::string& out, const OutHeader& h, std::string_view body) {
    const bool possDup = !h.origSendingTime.empty();
    const std::size_t seqDigits = decimalDigits(h.seqNum);
    // BodyLength counts every byte from "35=" to the SOH before "10=".
    const std::size_t bodyLen = 3 + h.msgType.size() + 1 + 3 + h.sender.size() + 1 + 3 +
                                h.target.size() + 1 + 3 + seqDigits + 1 + (possDup ? 5 : 0) + 3 +
                                h.sendingTime.size() + 1 +
                                (possDup ? 4 + h.origSendingTime.size() + 1 : 0) + body.size();
    const std::size_t lenDigits = decimalDigits(bodyLen);
    const std::size_t total = 2 + h.beginString.size() + 1 + 2 + lenDigits + 1 + bodyLen + 7;

    const std::size_t start = out.size();
    out.resize(start + total);
    char* const begin = out.data() + start;
    char* p = begin;
    putText(p, "8=");
    putText(p, h.beginString);
    putText(p, "\0019=");
    putUint(p, bodyLen, lenDigits);
    *p++ = '\x01';
    putText(p, "35=");
    putText(p, h.msgType);
    putText(p, "\00149=");
    putText(p, h.sender);
    putText(p, "\00156=");
    putText(p, h.target);
    putText(p, "\00134=");
    putUint(p, h.seqNum, seqDigits);
    putText(p, "\00152=");
    putText(p, h.sendingTime);
    *p++ = '\x01';
    if (possDup) {
        putText(p, "43=Y\001122=");
        putText(p, h.origSendingTime);
        *p++ = '\x01';
    }
    putText(p, body);
    unsigned sum = 0;
    for (const char* q = begin; q < p; ++q) sum += static_cast<unsigned char>(*q);
    sum %= 256;
    putText(p, "10=");
    *p++ = static_cast<char>('0' + sum / 100);
    *p++ = static_cast<char>('0' + sum / 10 % 10);
    *p++ = static_cast<char>('0' + sum % 10);
    *p++ = '\x01';
}

void appendField(std::string& out, std::string_view tag, std::string_view value) {
    out += tag;
    out += '=';
    out += value;
    out += '\x01';
}

void appendField(std::string& out, std::string_view tag, uint64_t value) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    appendField(out, tag, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

bool parseUtcTimestamp(std::string_view s, int64_t& msOut) {
    if (s.size() < 17 || s[8] != '-' || s[11] != ':' || s[14] != ':') return false;
    unsigned y, mo, d, hh, mm, ss;
    if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, mo) || !digitsAt(s, 6, 2, d) ||
        !digitsAt(s, 9, 2, hh) || !digitsAt(s, 12, 2, mm) || !digitsAt(s, 15, 2, ss))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) return false;
    unsigned ms = 0;
    if (s.size() > 17) {
        const std::size_t frac = s.size() - 18;
        if (s[17] != '.' || frac < 1 || frac > 9) return false;
        unsigned all;
        if (!digitsAt(s, 18, frac, all)) return false;
        for (std::size_t i = frac; i < 3; ++i) all *= 10;
        for (std::size_t i = 3; i < frac; ++i) all /= 10;
        ms = all;
    }
    const int64_t days = daysFromCivil(y, mo, d);
    msOut = ((days * 24 + hh) * 60 + mm) * 60000 + int64_t{ss} * 1000 + ms;
    return true;
}

bool parseSeqNum(std::string_view text, uint64_t& out) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v == 0) return false;
    out = v;
    return true;
}
