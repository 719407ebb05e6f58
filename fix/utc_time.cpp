/*
 * Turns UTC timestamps into milliseconds since the epoch and measures how far a SendingTime is
 * from the clock. The parser checks the fixed layout, counts days with daysFromCivil and adds the
 * time of day; the distance check builds on the parser.
 */
#include "fix/utc_time.hpp"

#include <charconv>

namespace {

// The caller must make sure that pos + n lies within s.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
}

void appendDecimal(std::string& out, int64_t v) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

}  // namespace

// Years run from March, so a leap day falls at the end. For 1970-01-01 the year becomes 1969, era
// 4, with day 135080 of the era: 4 * 146097 + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool parseUtcTimestamp(std::string_view s, int64_t& msOut) {
    // The length is tested first because the fixed positions after it are read unchecked.
    if (s.size() < 17 || s[8] != '-' || s[11] != ':' || s[14] != ':') return false;
    unsigned y, mo, d, hh, mm, ss;
    if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 4, 2, mo) || !digitsAt(s, 6, 2, d) ||
        !digitsAt(s, 9, 2, hh) || !digitsAt(s, 12, 2, mm) || !digitsAt(s, 15, 2, ss))
        return false;
    // Second 60 is let in for leap seconds.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60) return false;
    unsigned ms = 0;
    if (s.size() > 17) {
        const std::size_t frac = s.size() - 18;
        if (s[17] != '.' || frac < 1 || frac > 9) return false;
        unsigned all;
        if (!digitsAt(s, 18, frac, all)) return false;
        // Scales the fraction to milliseconds: .5 becomes 500, and .123456 is cut to 123. Nine
        // digits still fit in unsigned.
        for (std::size_t i = frac; i < 3; ++i) all *= 10;
        for (std::size_t i = 3; i < frac; ++i) all /= 10;
        ms = all;
    }
    const int64_t days = daysFromCivil(y, mo, d);
    msOut = ((days * 24 + hh) * 60 + mm) * 60000 + int64_t{ss} * 1000 + ms;
    return true;
}

std::optional<int64_t> sendingTimeOffMs(std::string_view sendingTime, const timespec& now) {
    int64_t sentMs;
    if (!parseUtcTimestamp(sendingTime, sentMs)) return std::nullopt;
    const int64_t nowMs = int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    return sentMs > nowMs ? sentMs - nowMs : nowMs - sentMs;
}

std::string sendingTimeAccuracyProblem(std::string_view sendingTime, int64_t offMs) {
    static_assert(sendingTimeToleranceMs % 1000 == 0, "the text names whole seconds");
    std::string text = "SendingTime accuracy problem: ";
    text += sendingTime;
    text += " is ";
    // Whole seconds are cut, not rounded: 125700 ms reads as 125 s.
    appendDecimal(text, offMs / 1000);
    text += " s off the server's clock (at most ";
    appendDecimal(text, sendingTimeToleranceMs / 1000);
    text += " s allowed)";
    return text;
}
