// Which records a run looks at: --peer, --type, --recv/--send, --since,
// --until, --sender. Options of one kind are alternatives (any may match);
// different kinds must all match.
#pragma once

#include "tools/log/record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qlog {

// A --since or --until bound, normalised to the timestamp layout: a full
// "YYYY-MM-DD HH:MM:SS.mmm", or a time of day "HH:MM:SS.mmm" that applies to
// every day.
struct TimeBound {
    std::string text;  // empty: no bound
    bool timeOfDay = false;
};

struct Filter {
    std::vector<std::string> peers;    // "10.0.0.5" (any port) or "10.0.0.5:4000", "[::1]:7"
    std::vector<std::string> types;    // MsgType values, "A", "D"
    std::vector<std::string> senders;  // SenderCompID, bytes as sent
    bool recv = false, send = false;   // neither: both
    TimeBound since, until;

    bool any() const {
        return !peers.empty() || !types.empty() || !senders.empty() || recv || send ||
               !since.text.empty() || !until.text.empty();
    }
};

// Reads a --since (`upper` false) or --until (`upper` true) argument:
// "HH:MM", "HH:MM:SS", "HH:MM:SS.mmm", or a date "YYYY-MM-DD" followed by
// one of these after a blank or "T", or a date alone. Omitted parts are
// filled to the start (since) or the end (until) of the unit given, so
// "--until 10:05" takes in all of 10:05. False when the text is none of these.
bool parseTimeBound(std::string_view arg, bool upper, TimeBound& out);

// Reads a --peer argument: a host, or host:port ("[v6]:port" for IPv6).
// False when it is empty or malformed.
bool parsePeer(std::string_view arg, std::string& out);

// Reads a --type list "A,0,D" (names such as "Logon" also do). False with the
// offending item in `bad`.
bool parseTypes(std::string_view arg, std::vector<std::string>& out, std::string& bad);

// True when `r` passes the filter.
bool matches(const Filter& f, const Record& r);

}  // namespace qlog
