/*
 * Turns clock seconds into fixed-width local-time text without a terminator: both formatters copy
 * from one per-thread 19-character line, the audit one adding milliseconds and the status one
 * taking only the time of day.
 */
#include "server/local_time.hpp"

namespace {

inline void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// "YYYY-MM-DD HH:MM:SS" of the second `sec`, cached per thread.
const char* localSecondText(time_t sec) {
    thread_local time_t cachedSec = -1;
    thread_local bool valid = false;
    thread_local char text[19];
    // The flag is needed because -1 is itself a possible time_t, so the initial cachedSec could
    // otherwise match before text is filled.
    if (!valid || cachedSec != sec) {
        tm t{};
        localtime_r(&sec, &t);
        const int year = t.tm_year + 1900;
        put2(text, year / 100);
        put2(text + 2, year % 100);
        text[4] = '-';
        put2(text + 5, t.tm_mon + 1);
        text[7] = '-';
        put2(text + 8, t.tm_mday);
        text[10] = ' ';
        put2(text + 11, t.tm_hour);
        text[13] = ':';
        put2(text + 14, t.tm_min);
        text[16] = ':';
        put2(text + 17, t.tm_sec);
        cachedSec = sec;
        valid = true;
    }
    return text;
}

}  // namespace

void formatAuditTimestamp(const timespec& now, char out[auditTimestampLen]) {
    const char* sec = localSecondText(now.tv_sec);
    for (int i = 0; i < 19; ++i) out[i] = sec[i];
    out[19] = '.';
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    out[20] = static_cast<char>('0' + ms / 100);
    put2(out + 21, ms % 100);
}

void formatClockText(time_t now, char out[clockTextLen]) {
    const char* sec = localSecondText(now);
    // Offset 11 skips the date and the space after it: "2024-05-06 07:08:09" gives "07:08:09".
    for (int i = 0; i < 8; ++i) out[i] = sec[11 + i];
}

timespec wallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}
