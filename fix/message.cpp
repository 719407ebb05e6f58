#include "fix/message.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

inline void put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

inline char* putRaw(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Copies `s` turning every '|' into SOH.
inline char* putField(char* p, std::string_view s) {
    for (char c : s) *p++ = (c == '|') ? SOH : c;
    return p;
}

inline unsigned byteSum(const char* p, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(p[i]);
    return sum;
}

}  // namespace

void formatSendingTime(const timespec& now, char out[sendingTimeLen]) {
    int64_t secs = now.tv_sec;
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // The civil date (proleptic Gregorian) of the day: the standard calendar
    // is exact for years -32767 to 32767, far past what the clock can hold.
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    const int y = static_cast<int>(date.year());
    const auto m = static_cast<unsigned>(date.month());
    const auto d = static_cast<unsigned>(date.day());
    const auto yy = static_cast<unsigned>(y < 0 ? 0 : (y > 9999 ? 9999 : y));
    put2(out, yy / 100);
    put2(out + 2, yy % 100);
    put2(out + 4, m);
    put2(out + 6, d);
    out[8] = '-';
    const auto r = static_cast<unsigned>(rem);
    put2(out + 9, r / 3600);
    out[11] = ':';
    put2(out + 12, r / 60 % 60);
    out[14] = ':';
    put2(out + 15, r % 60);
    out[17] = '.';
    const auto ms = static_cast<unsigned>(now.tv_nsec / 1000000);
    out[18] = static_cast<char>('0' + ms / 100);
    put2(out + 19, ms % 100);
}

std::string calculateChecksum(std::string_view text) {
    const unsigned v = byteSum(text.data(), text.size()) % 256;
    return {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
            static_cast<char>('0' + v % 10)};
}

std::string buildFixMsgAt(std::string_view msgType, std::string_view sender,
                          std::string_view target, std::string_view body, const timespec& now) {
    char sendingTime[sendingTimeLen];
    formatSendingTime(now, sendingTime);

    // fullBody = "35=..|49=..|56=..|52=..|" + body, with '|' as SOH.
    const std::size_t fullLen = 3 + msgType.size() + 1 + 3 + sender.size() + 1 + 3 + target.size() +
                                1 + 3 + sendingTimeLen + 1 + body.size();
    char lenText[24];
    const auto lenDigits = std::to_chars(lenText, lenText + sizeof lenText, fullLen).ptr - lenText;

    constexpr std::string_view begin = "8=FIX.4.4\0019=";  // \001 is SOH
    std::string out;
    out.resize(begin.size() + static_cast<std::size_t>(lenDigits) + 1 + fullLen + 7);
    char* const start = out.data();
    char* p = putRaw(start, begin);
    p = putRaw(p, std::string_view(lenText, static_cast<std::size_t>(lenDigits)));
    *p++ = SOH;
    p = putRaw(p, "35=");
    p = putField(p, msgType);
    *p++ = SOH;
    p = putRaw(p, "49=");
    p = putField(p, sender);
    *p++ = SOH;
    p = putRaw(p, "56=");
    p = putField(p, target);
    *p++ = SOH;
    p = putRaw(p, "52=");
    p = putField(p, std::string_view(sendingTime, sendingTimeLen));
    *p++ = SOH;
    p = putField(p, body);

    const unsigned sum = byteSum(start, static_cast<std::size_t>(p - start)) % 256;
    p = putRaw(p, "10=");
    *p++ = static_cast<char>('0' + sum / 100);
    *p++ = static_cast<char>('0' + sum / 10 % 10);
    *p++ = static_cast<char>('0' + sum % 10);
    *p++ = SOH;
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
        const char* soh = static_cast<const char*>(
            pos < n ? std::memchr(msg.data() + pos, SOH, n - pos) : nullptr);
        const std::size_t end = soh ? static_cast<std::size_t>(soh - msg.data()) : n;
        const std::string_view piece = msg.substr(pos, end - pos);
        if (piece.size() > tag.size() && piece.compare(0, tag.size(), tag) == 0 &&
            piece[tag.size()] == '=')
            return piece.substr(tag.size() + 1);
        if (!soh) break;
        pos = end + 1;
    }
    return {};
}
