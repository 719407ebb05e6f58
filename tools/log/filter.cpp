/*
 * Parses the command line's time, peer and type selections into a form that can be compared
 * cheaply, and tests records against them. Times become text padded to the log's own layout, so
 * matching is plain string comparison. In matches, the different kinds of condition must all hold,
 * while within one list a single hit is enough; an empty list or bound lets everything through.
 */
#include "tools/log/filter.hpp"

#include "clientfix/fix44_names.hpp"
#include "tools/log/decode.hpp"

namespace qlog {

namespace {

// A range that runs past the end is refused, so callers may index inside it afterwards. With n of
// 0 it is true, and callers that need at least one digit test for that themselves.
inline bool digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Does no checking: digits must have accepted the same range first.
inline int num(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// "HH:MM[:SS[.m{1,3}]]" to "HH:MM:SS.mmm", filled low or high.
bool parseTimeOfDay(std::string_view t, bool upper, std::string& out) {
    if (!digits(t, 0, 2) || t.size() < 5 || t[2] != ':' || !digits(t, 3, 2)) return false;
    if (num(t, 0, 2) > 23 || num(t, 3, 2) > 59) return false;
    out.assign(t.substr(0, 5));
    std::size_t pos = 5;
    if (pos == t.size()) {
        // An upper bound covers the whole unit it names: "10:15" ends at 10:15:59.999 as an upper
        // bound and starts at 10:15:00.000 as a lower one.
        out += upper ? ":59.999" : ":00.000";
        return true;
    }
    if (t[pos] != ':' || !digits(t, pos + 1, 2) || num(t, pos + 1, 2) > 59) return false;
    out += t.substr(pos, 3);
    pos += 3;
    if (pos == t.size()) {
        out += upper ? ".999" : ".000";
        return true;
    }
    if (t[pos] != '.') return false;
    const std::size_t frac = t.size() - pos - 1;
    if (frac < 1 || frac > 3 || !digits(t, pos + 1, frac)) return false;
    out += t.substr(pos);
    // Missing places are filled on the right: "10:15:30.5" becomes .500 as a lower bound and .599
    // as an upper one.
    out.append(3 - frac, upper ? '9' : '0');
    return true;
}

bool timeOk(const TimeBound& b, std::string_view ts, bool upper) {
    if (b.text.empty()) return true;
    // Comparing as text gives time order because both sides have the same fixed width. A bound
    // without a date is compared with what follows the date and its space, so it applies to every
    // day in the log.
    const std::string_view have = b.timeOfDay ? ts.substr(11) : ts;
    return upper ? have <= b.text : have >= b.text;
}

}  // namespace

bool parseTimeBound(std::string_view arg, bool upper, TimeBound& out) {
    // Clears what an earlier argument left, even when this one turns out to be bad.
    out = {};
    // Whatever has the shape of a date is judged as one: "2024-13-01" fails on its month and is
    // not tried as a time of day.
    if (arg.size() >= 10 && digits(arg, 0, 4) && arg[4] == '-' && digits(arg, 5, 2) &&
        arg[7] == '-' && digits(arg, 8, 2)) {
        const int month = num(arg, 5, 2), day = num(arg, 8, 2);
        if (month < 1 || month > 12 || day < 1 || day > 31) return false;
        std::string tod;
        if (arg.size() == 10) {
            tod = upper ? "23:59:59.999" : "00:00:00.000";
        } else if ((arg[10] != ' ' && arg[10] != 'T') ||
                   !parseTimeOfDay(arg.substr(11), upper, tod)) {
            return false;
        }
        out.text.assign(arg.substr(0, 10));
        out.text += ' ';
        out.text += tod;
        return true;
    }
    out.timeOfDay = true;
    return parseTimeOfDay(arg, upper, out.text);
}

bool parsePeer(std::string_view arg, std::string& out) {
    if (arg.empty()) return false;
    if (arg[0] == '[') {
        const std::size_t close = arg.find(']');
        // No closing bracket, or nothing between the brackets.
        if (close == std::string_view::npos || close == 1) return false;
        if (close + 1 == arg.size()) {
            // "[::1]" is stored as "::1", whereas "[::1]:5001" keeps its brackets below, to match
            // the whole peer.
            out.assign(arg.substr(1, close - 1));  // host only
            return true;
        }
        if (arg[close + 1] != ':' || !digits(arg, close + 2, arg.size() - close - 2) ||
            close + 2 == arg.size())
            return false;
        out.assign(arg);
        return true;
    }
    const std::size_t colon = arg.find(':');
    // Exactly one colon means host:port, and the port must be digits. With two or more it is taken
    // as an IPv6 address and kept unchecked.
    if (colon != std::string_view::npos && arg.find(':', colon + 1) == std::string_view::npos) {
        // host:port
        if (colon == 0 || colon + 1 == arg.size() ||
            !digits(arg, colon + 1, arg.size() - colon - 1))
            return false;
    }
    out.assign(arg);  // a host (IPv6 without brackets too), or host:port
    return true;
}

bool parseTypes(std::string_view arg, std::vector<std::string>& out, std::string& bad) {
    std::size_t pos = 0;
    // The test includes the end, so "A," yields an empty last item and is refused, as is an empty
    // argument.
    while (pos <= arg.size()) {
        std::size_t comma = arg.find(',', pos);
        if (comma == std::string_view::npos) comma = arg.size();
        const std::string_view item = arg.substr(pos, comma - pos);
        if (item.empty()) {
            bad.assign(item);
            return false;
        }
        std::string code(item);
        // One or two characters are taken as a code as they stand, so only longer items are looked
        // up as names.
        if (item.size() > 2) {
            // A name: find the one- or two-character code that has it.
            static constexpr std::string_view alnum =
                "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            code.clear();
            // Each single character is tried before the pairs that begin with it, and both loops
            // stop at the first code whose name matches exactly, case included.
            for (std::size_t i = 0; i < alnum.size() && code.empty(); ++i) {
                const std::string one(1, alnum[i]);
                if (cfix::valueName(35, one) == item) code = one;
                for (std::size_t j = 0; j < alnum.size() && code.empty(); ++j) {
                    const std::string two = one + alnum[j];
                    if (cfix::valueName(35, two) == item) code = two;
                }
            }
            if (code.empty()) code.assign(item);  // not a name: a code of its own
        }
        out.push_back(code);
        pos = comma + 1;
    }
    return true;
}

bool matches(const Filter& f, const Record& r) {
    // With both directions set, or neither, the direction does not matter.
    if (f.recv != f.send && (r.dir == Dir::Recv) != f.recv) return false;
    if (!timeOk(f.since, r.timestamp, false) || !timeOk(f.until, r.timestamp, true)) return false;
    if (!f.peers.empty()) {
        bool hit = false;
        const std::string_view host = peerHost(r.peer);
        // A filter given as a bare host matches every port of it; one with a port must equal the
        // whole peer.
        for (const std::string& p : f.peers) hit = hit || p == r.peer || p == host;
        if (!hit) return false;
    }
    if (!f.types.empty()) {
        const std::string_view type = fieldValue(r.msg, "35");
        bool hit = false;
        for (const std::string& t : f.types) hit = hit || t == type;
        if (!hit) return false;
    }
    if (!f.senders.empty()) {
        // The sender is decoded from log text before comparing, while the type above is compared
        // as logged.
        const std::string sender = decodeValue(fieldValue(r.msg, "49"));
        bool hit = false;
        for (const std::string& s : f.senders) hit = hit || s == sender;
        if (!hit) return false;
    }
    return true;
}

}  // namespace qlog
