// UTC times as FIX writes them (UTCTimestamp "YYYYMMDD-HH:MM:SS.mmm"): the
// writer of SendingTime, the one reader, the day count under both, and the
// rule for how far an inbound SendingTime may be from the server's clock.
// Pure functions; thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// SendingTime text "YYYYMMDD-HH:MM:SS.mmm" in UTC, milliseconds truncated.
// Inline: every reply of the default mode writes one.
inline constexpr std::size_t sendingTimeLen = 21;
inline void formatSendingTime(const timespec& now, char out[sendingTimeLen]);

// Days from 1970-01-01 to the civil date (proleptic Gregorian). Plain
// arithmetic, defined for any month and day up to 99, so that a damaged date
// still gets a count; for real dates it is the calendar's.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);

// Parses a UTCTimestamp "YYYYMMDD-HH:MM:SS" with an optional fraction of one
// to nine digits into milliseconds since the epoch. False when it is not one.
bool parseUtcTimestamp(std::string_view s, int64_t& msOut);

// An inbound SendingTime may be this far from the server's clock, either way.
inline constexpr int64_t sendingTimeToleranceMs = 120000;

// How far the UTCTimestamp `sendingTime` is from `now` (UTC), in
// milliseconds, either way; nothing when it is not a UTCTimestamp.
std::optional<int64_t> sendingTimeOffMs(std::string_view sendingTime, const timespec& now);

// Whether a SendingTime `offMs` from the clock is within the tolerance.
inline bool sendingTimeAccurate(int64_t offMs) { return offMs <= sendingTimeToleranceMs; }

// The reason given when it is not: "SendingTime accuracy problem: <sendingTime>
// is <whole seconds> s off the server's clock (at most 120 s allowed)".
std::string sendingTimeAccuracyProblem(std::string_view sendingTime, int64_t offMs);

namespace utc_time_detail {
inline void put2(char* p, unsigned v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}
}  // namespace utc_time_detail

inline void formatSendingTime(const timespec& now, char out[sendingTimeLen]) {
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
    utc_time_detail::put2(out, yy / 100);
    utc_time_detail::put2(out + 2, yy % 100);
    utc_time_detail::put2(out + 4, m);
    utc_time_detail::put2(out + 6, d);
    out[8] = '-';
    const auto r = static_cast<unsigned>(rem);
    utc_time_detail::put2(out + 9, r / 3600);
    out[11] = ':';
    utc_time_detail::put2(out + 12, r / 60 % 60);
    out[14] = ':';
    utc_time_detail::put2(out + 15, r % 60);
    out[17] = '.';
    const auto ms = static_cast<unsigned>(now.tv_nsec / 1000000);
    out[18] = static_cast<char>('0' + ms / 100);
    utc_time_detail::put2(out + 19, ms % 100);
}
