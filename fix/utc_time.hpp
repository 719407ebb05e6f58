// UTC times as FIX writes them (UTCTimestamp "YYYYMMDD-HH:MM:SS.mmm"): the
// writer of SendingTime, the one reader, the day count under both, and the
// rule for how far an inbound SendingTime may be from the server's clock.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// SendingTime text "YYYYMMDD-HH:MM:SS.mmm" in UTC, milliseconds truncated.
inline constexpr std::size_t sendingTimeLen = 21;
void formatSendingTime(const timespec& now, char out[sendingTimeLen]);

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
