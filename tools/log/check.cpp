#include "tools/log/check.hpp"

#include "clientfix/fix44_names.hpp"
#include "tools/log/decode.hpp"
#include "tools/log/json.hpp"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace qlog {

namespace {

constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view reset = "\x1b[0m";

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether the log text at `p` begins a field: digits, then "=".
inline bool fieldStart(std::string_view s, std::size_t p) {
    std::size_t q = p;
    while (q < s.size() && digit(s[q])) ++q;
    return q > p && q < s.size() && s[q] == '=';
}

// A decimal number of at most 18 digits, or -1.
int64_t number(std::string_view v) {
    if (v.empty() || v.size() > 18) return -1;
    int64_t n = 0;
    for (const char c : v) {
        if (!digit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The session fields of a message (SOH-separated bytes), first of each.
struct SessionFields {
    std::string_view type, sender, target, seq, sendingTime, reset, possDup, newSeqNo, gapFill;
    bool hasTarget = false;
};

SessionFields sessionFields(std::string_view m) {
    SessionFields f;
    std::size_t pos = 0;
    while (pos < m.size()) {
        const char* soh =
            static_cast<const char*>(std::memchr(m.data() + pos, '\x01', m.size() - pos));
        const std::size_t end = soh ? static_cast<std::size_t>(soh - m.data()) : m.size();
        const std::string_view piece = m.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos || eq > 3) continue;
        const std::string_view tag = piece.substr(0, eq), v = piece.substr(eq + 1);
        std::string_view* slot = nullptr;
        if (tag == "35")
            slot = &f.type;
        else if (tag == "49")
            slot = &f.sender;
        else if (tag == "56")
            slot = &f.target;
        else if (tag == "34")
            slot = &f.seq;
        else if (tag == "52")
            slot = &f.sendingTime;
        else if (tag == "141")
            slot = &f.reset;
        else if (tag == "43")
            slot = &f.possDup;
        else if (tag == "36")
            slot = &f.newSeqNo;
        else if (tag == "123")
            slot = &f.gapFill;
        if (slot == nullptr || slot->data() != nullptr) continue;
        *slot = v.data() == nullptr ? std::string_view(piece.data() + eq + 1, 0) : v;
        if (slot == &f.target) f.hasTarget = true;
    }
    return f;
}

int tagOfGarble(Garble g) {
    switch (g) {
        case Garble::BeginString: return 8;
        case Garble::BodyLength: return 9;
        case Garble::CheckSum: return 10;
        case Garble::Layout:
        case Garble::None: break;
    }
    return 0;
}

// "20261214-10:00:00.123" from milliseconds since 1970 (UTC).
std::string utcText(int64_t ms) {
    const time_t secs = static_cast<time_t>(ms / 1000);
    tm t{};
    gmtime_r(&secs, &t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

std::string seconds(int64_t ms) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000.0);
    return buf;
}

}  // namespace

std::string_view tagName(int tag) {
    const std::string_view d = dictFieldName(tag);
    return d.empty() ? cfix::fieldName(tag) : d;
}

bool messageBytes(std::string_view msg, std::string& out) {
    out.clear();
    out.reserve(msg.size());
    bool certain = true;
    std::size_t i = 0;
    while (i < msg.size()) {
        const char c = msg[i];
        if (c == '|') {
            const bool separates = i + 1 == msg.size() || fieldStart(msg, i + 1);
            if (!separates) certain = false;
            out.push_back(separates ? '\x01' : '|');
            ++i;
        } else if (c == '\\' && i + 4 <= msg.size() && msg[i + 1] == 'x') {
            // A server escape is one byte; other text is itself.
            const std::string d = decodeValue(msg.substr(i, 4));
            const bool escape = d.size() == 1;
            out += escape ? d : std::string_view("\\");
            i += escape ? 4 : 1;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return certain;
}

int64_t LocalClock::utcMs(std::string_view ts) {
    const int64_t local = timestampMs(ts);
    const int64_t key = local / 3600000;
    if (key != hourKey_) {
        tm t{};
        auto num = [&](std::size_t at, std::size_t n) {
            int v = 0;
            for (std::size_t k = 0; k < n; ++k) v = v * 10 + (ts[at + k] - '0');
            return v;
        };
        t.tm_year = num(0, 4) - 1900;
        t.tm_mon = num(5, 2) - 1;
        t.tm_mday = num(8, 2);
        t.tm_hour = num(11, 2);
        t.tm_isdst = -1;
        const time_t utc = mktime(&t);
        hourKey_ = key;
        offsetMs_ = key * 3600000 - static_cast<int64_t>(utc) * 1000;
    }
    return local - offsetMs_;
}

bool parseUtcTimestamp(std::string_view v, int64_t& ms) {
    // YYYYMMDD-HH:MM:SS, then optionally "." and 1 to 9 digits.
    static constexpr std::string_view layout = "dddddddd-dd:dd:dd";
    if (v.size() < layout.size()) return false;
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i] == 'd' ? !digit(v[i]) : v[i] != layout[i]) return false;
    int frac = 0;
    if (v.size() > layout.size()) {
        const std::string_view f = v.substr(layout.size() + 1);
        if (v[layout.size()] != '.' || f.empty() || f.size() > 9) return false;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (!digit(f[i])) return false;
            if (i < 3) frac = frac * 10 + (f[i] - '0');
        }
        for (std::size_t i = f.size(); i < 3; ++i) frac *= 10;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        int x = 0;
        for (std::size_t k = 0; k < n; ++k) x = x * 10 + (v[at + k] - '0');
        return x;
    };
    const int mon = num(4, 2), day = num(6, 2), h = num(9, 2), m = num(12, 2), s = num(15, 2);
    if (mon < 1 || mon > 12 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60) return false;
    char text[24];
    std::snprintf(text, sizeof text, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s.%03d", v.data(), v.data() + 4,
                  v.data() + 6, v.data() + 9, v.data() + 12, v.data() + 15, frac);
    ms = timestampMs(std::string_view(text, 23));
    return true;
}

Checker::Checker(std::optional<std::string> serverId) : serverId_(std::move(serverId)) {}

void Checker::outbound(const Record& r) {
    seq_.activity(r.peer, timestampMs(r.timestamp), fieldValue(r.msg, "35") == "5");
}

void Checker::inbound(const Record& r, bool report, std::vector<Finding>& out) {
    out.clear();
    const bool certain = messageBytes(r.msg, bytes_);
    Garble g = Garble::None;
    std::string detail;
    if (certain) {
        g = checkFraming(bytes_, &detail);
    } else if (report) {
        out.push_back({ambiguousName, -1, 0, "", "",
                       "a value holds a \"|\" byte, which the log writes as it writes SOH: "
                       "BodyLength and CheckSum cannot be recomputed"});
    }
    if (report && g != Garble::None) {
        out.push_back({garbledName, -1, tagOfGarble(g), "", "", std::move(detail)});
    }
    if (report) {
        dict_.clear();
        checkFields(bytes_, dict_, true);
        for (DictFinding& d : dict_) {
            const int code = static_cast<int>(d.reason);
            out.push_back({rejectReasonName(d.reason), code <= 18 ? code : -1, d.tag,
                           std::move(d.expected), std::move(d.found), std::move(d.text)});
        }
    }

    const SessionFields f = sessionFields(bytes_);
    if (report && serverId_ && f.hasTarget && f.target != *serverId_) {
        std::string text = "TargetCompID is not the ServerID of the task file";
        out.push_back({rejectReasonName(RejectReason::CompIdProblem),
                       static_cast<int>(RejectReason::CompIdProblem), 56, *serverId_,
                       decodeValue(f.target), std::move(text)});
    }
    const int64_t logMs = timestampMs(r.timestamp);
    int64_t sent = 0;
    if (report && !f.sendingTime.empty() && parseUtcTimestamp(f.sendingTime, sent)) {
        const int64_t recordUtc = clock_.utcMs(r.timestamp);
        const int64_t off = sent - recordUtc;
        if (off > sendingTimeToleranceMs || off < -sendingTimeToleranceMs) {
            out.push_back({rejectReasonName(RejectReason::SendingTimeAccuracy),
                           static_cast<int>(RejectReason::SendingTimeAccuracy), 52,
                           "within 120 s of " + utcText(recordUtc), std::string(f.sendingTime),
                           seconds(off < 0 ? -off : off) + " s " +
                               (off < 0 ? "behind" : "ahead of") + " the record's time"});
        }
    }

    SeqInput in;
    in.peer = r.peer;
    in.sender = f.sender;
    in.ms = logMs;
    in.seq = number(f.seq);
    in.counted = g == Garble::None;
    in.logon = f.type == "A";
    in.logout = f.type == "5";
    in.seqReset = f.type == "4";
    in.reset = f.reset == "Y";
    in.possDup = f.possDup == "Y";
    in.gapFill = f.gapFill == "Y";
    in.newSeqNo = number(f.newSeqNo);
    SeqVerdict v = seq_.inbound(in);
    if (!report) return;
    if (!v.overlapWith.empty()) {
        std::string text =
            "a connection of this SenderCompID began earlier and stayed open: a venue refuses "
            "this one's Logon";
        out.push_back({overlapName, -1, 49, "one connection per SenderCompID",
                       "also connected from " + v.overlapWith, std::move(text)});
    }
    if (v.kind != SeqKind::Ok) {
        const bool gap = v.kind == SeqKind::Gap;
        std::string text =
            gap ? "a venue asks for the missing messages again (ResendRequest)"
                : "lower than expected without PossDupFlag: a venue ends the session";
        out.push_back({gap ? gapName : tooLowName, -1, 34, std::to_string(v.expected),
                       std::to_string(in.seq), std::move(text)});
    }
}

void appendFindings(std::string& out, const std::vector<Finding>& findings, const Style& st) {
    for (const Finding& x : findings) {
        out += "    ";
        if (st.colour) out += red;
        out += x.name;
        if (st.colour) out += reset;
        if (x.code >= 0) {
            out += " (";
            out += std::to_string(x.code);
            out += ')';
        }
        out += ": ";
        const bool expectation = !x.expected.empty() || !x.found.empty();
        if (x.tag > 0 && expectation) {
            out += std::to_string(x.tag);
            const std::string_view name = tagName(x.tag);
            if (!name.empty()) {
                out += ' ';
                out += name;
            }
            out += ": ";
        }
        if (expectation) {
            out += "expected ";
            appendSafe(out, x.expected);
            out += ", found ";
            appendSafe(out, x.found);
            // The session's findings say what a venue does about it.
            if (x.name == gapName || x.name == tooLowName || x.name == overlapName ||
                x.code == static_cast<int>(RejectReason::SendingTimeAccuracy)) {
                out += "; ";
                appendSafe(out, x.text);
            }
        } else {
            appendSafe(out, x.text);
        }
        out += '\n';
    }
}

std::size_t CheckCounts::nameIndex(std::string_view name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return i;
    names_.push_back(name);
    return names_.size() - 1;
}

CheckCounts::Counts& CheckCounts::peer(std::string_view p) {
    const auto it = peerIndex_.find(p);
    if (it != peerIndex_.end()) return peers_[it->second].second;
    if (peers_.size() >= maxPeers) {
        hasOthers_ = true;
        return others_;
    }
    peerIndex_.emplace(std::string(p), peers_.size());
    peers_.emplace_back(std::string(p), Counts{});
    return peers_.back().second;
}

void CheckCounts::add(std::string_view p, const std::vector<Finding>& findings) {
    Counts& c = peer(p);
    for (Counts* x : {&total_, &c}) {
        ++x->checked;
        if (!findings.empty()) ++x->messages;
    }
    for (const Finding& f : findings) {
        const std::size_t i = nameIndex(f.name);
        if (codes_.size() <= i) codes_.resize(i + 1, f.code);
        for (Counts* x : {&total_, &c}) {
            if (x->byName.size() <= i) x->byName.resize(i + 1);
            ++x->byName[i];
        }
    }
}

void CheckCounts::line(std::string& out, const Counts& c) const {
    out += "  findings     ";
    out += std::to_string(c.messages);
    out += " of ";
    out += std::to_string(c.checked);
    out += " inbound messages";
    bool first = true;
    for (std::size_t i = 0; i < c.byName.size(); ++i) {
        if (c.byName[i] == 0) continue;
        out += first ? ": " : ", ";
        first = false;
        out += names_[i];
        out += ' ';
        out += std::to_string(c.byName[i]);
    }
    out += '\n';
}

void CheckCounts::print(std::string& out) const {
    out += "check, all peers\n";
    line(out, total_);
    for (const auto& [name, c] : peers_) {
        out += "check, peer ";
        appendShown(out, name);
        out += '\n';
        line(out, c);
    }
    if (hasOthers_) {
        out += "check, the other peers together\n";
        line(out, others_);
    }
}

void CheckCounts::json(std::string& out, const Counts& c) const {
    out += "{\"checked\":";
    out += std::to_string(c.checked);
    out += ",\"with_findings\":";
    out += std::to_string(c.messages);
    out += ",\"findings\":{";
    bool first = true;
    for (std::size_t i = 0; i < c.byName.size(); ++i) {
        if (c.byName[i] == 0) continue;
        if (!first) out += ',';
        first = false;
        appendJsonString(out, names_[i]);
        out += ':';
        out += std::to_string(c.byName[i]);
    }
    out += "}}";
}

void CheckCounts::printJson(std::string& out) const {
    out += "{\"all\":";
    json(out, total_);
    out += ",\"peers\":[";
    bool first = true;
    for (const auto& [name, c] : peers_) {
        if (!first) out += ',';
        first = false;
        out += "{\"peer\":";
        appendJsonValue(out, name);
        out += ",\"counts\":";
        json(out, c);
        out += '}';
    }
    out += "],\"others\":";
    if (hasOthers_)
        json(out, others_);
    else
        out += "null";
    out += '}';
}

}  // namespace qlog
