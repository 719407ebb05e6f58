#include "tools/log/check.hpp"

#include "clientfix/fix44_names.hpp"
#include "fix/dict_format.hpp"
#include "fix/utc_time.hpp"
#include "tools/log/decode.hpp"
#include "tools/log/json.hpp"
#include "tools/log/line_writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace qlog {

namespace {

constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view reset = "\x1b[0m";

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The value of a decimal text of at most 18 digits (MsgSeqNum, NewSeqNo),
// or -1 when the text is not one.
int64_t decimalValue(std::string_view v) {
    if (v.empty() || v.size() > 18) return -1;
    int64_t n = 0;
    for (const char c : v) {
        if (!digit(c)) return -1;
        n = n * 10 + (c - '0');
    }
    return n;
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

// `v` (not negative) in decimal, at least `width` digits (at most 3).
void appendDigits(std::string& out, int64_t v, int width) {
    char buf[24] = {'0', '0', '0'};
    const auto r = std::to_chars(buf + 3, buf + sizeof buf, v);
    const auto len = static_cast<int>(r.ptr - (buf + 3));
    const int pad = len < width ? width - len : 0;
    out.append(buf + 3 - pad, static_cast<std::size_t>(len) + static_cast<std::size_t>(pad));
}

// Writes `v` as exactly `width` digits at `p`.
inline void putDigits(char* p, int64_t v, int width) {
    for (int k = width - 1; k >= 0; --k) {
        p[k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

// "20261214-10:00:00.123" from milliseconds since 1970 (UTC), the
// SendingTime layout. `day` keeps the date of the day last written: the
// records of a log come in time order, and the date is the costly part.
void appendUtcText(std::string& out, int64_t ms, UtcDayCache& day) {
    if (ms < 0) ms = 0;
    const int64_t days = ms / 86400000;
    if (days != day.day) {
        const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
        putDigits(day.text, static_cast<int>(date.year()), 4);
        putDigits(day.text + 4, static_cast<unsigned>(date.month()), 2);
        putDigits(day.text + 6, static_cast<unsigned>(date.day()), 2);
        day.day = days;
    }
    const int64_t inDay = ms % 86400000;
    char t[21] = {0, 0, 0, 0, 0, 0, 0, 0, '-', 0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0, 0};
    std::memcpy(t, day.text, sizeof day.text);
    putDigits(t + 9, inDay / 3600000, 2);
    putDigits(t + 12, inDay / 60000 % 60, 2);
    putDigits(t + 15, inDay / 1000 % 60, 2);
    putDigits(t + 18, inDay % 1000, 3);
    out.append(t, sizeof t);
}

// "3601.250" seconds from milliseconds (not negative), then `tail`; one append.
void appendSeconds(std::string& out, int64_t ms, std::string_view tail) {
    char buf[96];
    char* p = std::to_chars(buf, buf + 24, ms / 1000).ptr;
    *p++ = '.';
    putDigits(p, ms % 1000, 3);
    p += 3;
    const std::size_t shown = std::min(tail.size(), sizeof buf - static_cast<std::size_t>(p - buf));
    std::memcpy(p, tail.data(), shown);
    out.append(buf, static_cast<std::size_t>(p - buf) + shown);
}

// Whether `s` needs appendSafe: a control byte, 0x7F or a possible C1.
// Eight bytes at a time where eight remain: whether any byte of a word is
// below 0x20 or equal to 0x7f or 0xc2 (each test exact for "any").
bool needsEscape(std::string_view s) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const char* p = s.data();
    std::size_t left = s.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t w = 0;
        std::memcpy(&w, p, 8);
        const uint64_t del = w ^ (ones * 0x7f), c2 = w ^ (ones * 0xc2);
        if ((((w - ones * 0x20) & ~w) | ((del - ones) & ~del) | ((c2 - ones) & ~c2)) & highs)
            return true;
    }
    for (; left > 0; ++p, --left) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == 0x7f || b == 0xc2) return true;
    }
    return false;
}

}  // namespace

std::string_view tagName(int tag) {
    // Remembered for the common tags: a finding line names one each. Per
    // thread, as --check's threads each write lines.
    thread_local std::array<std::string_view, 1024> names;
    thread_local std::array<bool, 1024> known{};
    const bool cached = tag >= 0 && tag < 1024;
    if (cached && known[static_cast<std::size_t>(tag)]) return names[static_cast<std::size_t>(tag)];
    std::string_view d = dictFieldName(tag, FixVersion::Fix44);
    if (d.empty()) d = dictFieldName(tag, FixVersion::Fix50Sp2);
    if (d.empty()) d = dictFieldName(tag, FixVersion::Fix42);
    if (d.empty()) d = cfix::fieldName(tag);
    if (cached) {
        names[static_cast<std::size_t>(tag)] = d;
        known[static_cast<std::size_t>(tag)] = true;
    }
    return d;
}

namespace {

// The place of a session field's first occurrence, by tag.
std::string_view* slotOf(SessionFields& f, int tag) {
    switch (tag) {
        case 35: return &f.type;
        case 49: return &f.sender;
        case 56: return &f.target;
        case 34: return &f.seq;
        case 52: return &f.sendingTime;
        case 141: return &f.reset;
        case 43: return &f.possDup;
        case 36: return &f.newSeqNo;
        case 123: return &f.gapFill;
        default: return nullptr;
    }
}

}  // namespace

namespace {

// messageBytes for a message written the common way: no "\\" (so no escape),
// a field at the start and after every "|" but the last, which ends the
// text. Its bytes are the text with SOH for every "|": one copy, then each
// field's tag read and its "|" replaced. False (and `buf` spoilt) for any
// other text.
bool commonBytes(std::string_view msg, std::string& buf, std::string_view& bytes,
                 SessionFields* fields, ShownFields* shown) {
    const char* const m = msg.data();
    const std::size_t size = msg.size();
    if (size == 0 || std::memchr(m, '\\', size) != nullptr) return false;
    if (buf.size() < size) buf.resize(size);
    char* const o = buf.data();
    std::memcpy(o, m, size);
    SessionFields found;
    ShownFields listed;
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t q = pos;
        int tag = 0;
        while (q < size && digit(m[q])) {
            tag = tag < 100000 ? tag * 10 + (m[q] - '0') : 100000;
            ++q;
        }
        if (q == pos || q >= size || m[q] != '=') return false;
        const char* const bar = words::findByte(m + q + 1, m + size, '|');
        if (bar == m + size) return false;
        const auto end = static_cast<std::size_t>(bar - m);
        if (std::string_view* slot = slotOf(found, tag); slot != nullptr && slot->data() == nullptr)
            *slot = std::string_view(o + q + 1, end - q - 1);
        // The listing reads a tag by its text: "035" is not 35.
        if (shown != nullptr && m[pos] != '0')
            noteShown(listed, tag, msg.substr(q + 1, end - q - 1));
        o[end] = '\x01';
        pos = end + 1;
    }
    if (fields != nullptr) *fields = found;
    if (shown != nullptr) {
        *shown = listed;
        shown->known = true;
    }
    bytes = std::string_view(o, size);
    return true;
}

}  // namespace

bool messageBytes(std::string_view msg, std::string& buf, std::string_view& bytes,
                  SessionFields* fields, ShownFields* shown) {
    if (shown != nullptr) shown->known = false;
    if (commonBytes(msg, buf, bytes, fields, shown)) return true;
    return messageBytesPlain(msg, buf, bytes, fields);
}

bool messageBytesPlain(std::string_view msg, std::string& buf, std::string_view& bytes,
                       SessionFields* fields) {
    // One pass: bytes copied, every "|" judged, the session fields noted.
    // The bytes are never more than the text, so `buf` only ever grows.
    if (buf.size() < msg.size()) buf.resize(msg.size());
    char* const o = buf.data();
    const char* const m = msg.data();
    const std::size_t size = msg.size();
    std::size_t n = 0, i = 0;
    bool certain = true;
    std::string_view* slot = nullptr;  // the session field being copied
    std::size_t valueAt = 0;
    // The field that begins at m[at]: its tag, and the place after its "=";
    // 0 when none begins there.
    int tag = 0;
    const auto tagAt = [&](std::size_t at) -> std::size_t {
        std::size_t q = at;
        int t = 0;
        while (q < size && digit(m[q])) {
            t = t < 100000 ? t * 10 + (m[q] - '0') : 100000;
            ++q;
        }
        if (q == at || q >= size || m[q] != '=') return 0;
        tag = t;
        return q + 1;
    };
    const auto startField = [&](std::size_t valueStart) {
        // "35=": a few bytes, as one word where eight remain (`buf` holds
        // as many bytes as the text, and the copy is never ahead of it).
        if (size - i >= 8 && valueStart - i <= 8) {
            std::memcpy(o + n, m + i, 8);
            n += valueStart - i;
            i = valueStart;
        }
        while (i < valueStart) o[n++] = m[i++];
        slot = fields != nullptr ? slotOf(*fields, tag) : nullptr;
        if (slot != nullptr && slot->data() != nullptr) slot = nullptr;  // not the first
        valueAt = n;
    };
    const auto close = [&]() {
        if (slot != nullptr) *slot = std::string_view(o + valueAt, n - valueAt);
        slot = nullptr;
    };
    if (const std::size_t v = tagAt(0)) startField(v);
    while (i < size) {
        // Eight bytes at a time up to the first "|" or "\\": the whole word
        // copied, the bytes before that one kept (the lowest flagged byte of
        // the test is always a real one).
        bool found = false;
        while (size - i >= 8) {
            uint64_t w = 0;
            std::memcpy(&w, m + i, 8);
            constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
            const uint64_t bar = w ^ (ones * '|'), slash = w ^ (ones * '\\');
            const uint64_t hit = (((bar - ones) & ~bar) | ((slash - ones) & ~slash)) & highs;
            std::memcpy(o + n, &w, 8);
            if (hit) {
                const auto k = static_cast<std::size_t>(std::countr_zero(hit) / 8);
                n += k;
                i += k;
                found = true;
                break;
            }
            n += 8;
            i += 8;
        }
        if (!found)
            while (i < size && m[i] != '|' && m[i] != '\\') o[n++] = m[i++];
        if (i == size) break;
        if (m[i] == '|') {
            const std::size_t v = i + 1 < size ? tagAt(i + 1) : 0;
            if (i + 1 == size || v != 0) {
                close();
                o[n++] = '\x01';
                ++i;
                if (v != 0) startField(v);
            } else {
                certain = false;  // text of a value
                o[n++] = '|';
                ++i;
            }
        } else if (i + 4 <= size && m[i + 1] == 'x') {
            // A server escape is one byte; other text is itself.
            const std::string d = decodeValue(msg.substr(i, 4));
            const bool escape = d.size() == 1;
            o[n++] = escape ? d[0] : '\\';
            i += escape ? 4 : 1;
        } else {
            o[n++] = m[i++];  // a "\\" of text
        }
    }
    close();
    bytes = std::string_view(o, n);
    return certain;
}

Finding& Findings::add(std::string_view name, int code, int tag) {
    if (n_ == items_.size()) items_.emplace_back();
    Finding& f = items_[n_++];
    f.name = name;
    f.code = code;
    f.tag = tag;
    f.expected.clear();
    f.found.clear();
    f.text.clear();
    f.plain = false;
    return f;
}

int64_t LocalClock::utcMs(std::string_view timestamp, int64_t localMs) {
    const int64_t key = localMs / 3600000;
    if (key != hourKey_) {
        tm t{};
        auto num = [&](std::size_t at, std::size_t n) {
            int v = 0;
            for (std::size_t k = 0; k < n; ++k) v = v * 10 + (timestamp[at + k] - '0');
            return v;
        };
        t.tm_year = num(0, 4) - 1900;
        t.tm_mon = num(5, 2) - 1;
        t.tm_mday = num(8, 2);
        t.tm_hour = num(11, 2);
        t.tm_isdst = -1;
        // mktime sets up the C library's zone state from TZ, and with TZ
        // unset it does so on every call; the checking threads call it once
        // an hour of records each, one at a time.
        static std::mutex zoneMutex;
        time_t utc;
        {
            const std::lock_guard<std::mutex> lock(zoneMutex);
            utc = mktime(&t);
        }
        hourKey_ = key;
        offsetMs_ = key * 3600000 - static_cast<int64_t>(utc) * 1000;
    }
    return localMs - offsetMs_;
}

MessageCheck::MessageCheck(std::optional<std::string> serverId) : serverId_(std::move(serverId)) {}

FixVersion MessageCheck::versionOf(std::string_view peer, std::string_view bytes,
                                   std::string_view type) {
    std::string_view begin;
    if (bytes.substr(0, 2) == "8=") {
        begin = bytes.substr(2);
        begin = begin.substr(0, begin.find('\x01'));
    }
    const std::optional<FixVersion> own = versionOfBeginString(begin);
    if (type == "A" && own) {
        const auto it = logonVersion_.find(peer);
        if (it != logonVersion_.end())
            it->second = *own;
        else
            logonVersion_.emplace(std::string(peer), *own);
        anyLogon_ = true;
        return *own;
    }
    if (anyLogon_) {
        const auto it = logonVersion_.find(peer);
        if (it != logonVersion_.end()) return it->second;
    }
    return own.value_or(FixVersion::Fix44);
}

bool MessageCheck::sendingTimeMs(std::string_view text, int64_t& ms) {
    // A client sends many messages within one millisecond, and a load
    // test the same SendingTime on every one: the last text read is kept.
    if (text != lastSendingTime_) {
        lastSendingTime_.assign(text);
        lastSendingOk_ = parseUtcTimestamp(text, lastSendingMs_);
    }
    ms = lastSendingMs_;
    return lastSendingOk_;
}

void Checker::outbound(const Record& r) {
    std::string_view type, sender;
    typeAndSender(r.msg, type, sender);
    seq_.activity(r.peer, timestampMs(r.timestamp), type == "5");
}

void Checker::inbound(const Record& r, bool report, Findings& out) {
    SeqInput in;
    message_.look(r, report, out, in);
    const SeqVerdict v = seq_.inbound(in);
    if (report) addSeqFindings(v, in, out);
}

void MessageCheck::look(const Record& r, bool report, Findings& out, SeqInput& in,
                        ShownFields* shown) {
    out.clear();
    const int64_t localMs = timestampMs(r.timestamp);
    SessionFields f;
    std::string_view bytes;
    const bool certain = messageBytes(r.msg, buf_, bytes, &f, shown);
    const FixVersion version = versionOf(r.peer, bytes, f.type);
    Garble g = Garble::None;
    if (certain) {
        g = checkFraming(bytes, report ? &detail_ : nullptr, version);
    } else if (report) {
        out.add(ambiguousName, -1, 0).text =
            "a value holds a \"|\" byte, which the log writes as it writes SOH: "
            "BodyLength and CheckSum cannot be recomputed";
    }
    if (report && g != Garble::None) out.add(garbledName, -1, tagOfGarble(g)).text = detail_;
    if (report) {
        // A message of the shape of the one before has its findings: dict_
        // still holds them.
        FieldsMemo::Values values;
        const bool memo =
            certain && g == Garble::None && FieldsMemo::locate(bytes, f.seq, f.sendingTime, values);
        if (!memo || !fieldsMemo_.sameShape(bytes, values)) {
            dict_.clear();
            checkFields(bytes, dict_, true, version);
            if (memo)
                fieldsMemo_.keep(bytes, values, dict_);
            else
                fieldsMemo_.forget();
        }
        for (const DictFinding& d : dict_) {
            const int code = static_cast<int>(d.reason);
            Finding& x = out.add(rejectReasonName(d.reason), code <= 18 ? code : -1, d.tag);
            x.expected = d.expected;
            x.found = d.found;
            x.text = d.text;
        }
    }

    if (report && serverId_ && f.target.data() != nullptr && f.target != *serverId_) {
        Finding& x = out.add(compIdName, static_cast<int>(RejectReason::CompIdProblem), 56);
        x.expected = *serverId_;
        x.found = f.target;
        x.text = "TargetCompID is not the ServerID of the task file";
    }
    int64_t sent = 0;
    if (report && !f.sendingTime.empty() && sendingTimeMs(f.sendingTime, sent)) {
        const int64_t recordUtc = clock_.utcMs(r.timestamp, localMs);
        const int64_t off = sent - recordUtc;
        if (off > sendingTimeToleranceMs || off < -sendingTimeToleranceMs) {
            Finding& x =
                out.add(sendingTimeName, static_cast<int>(RejectReason::SendingTimeAccuracy), 52);
            x.plain = true;  // the SendingTime was read as a timestamp
            static_assert(sendingTimeToleranceMs == 120000, "the finding names 120 s");
            x.expected = "within 120 s of ";
            appendUtcText(x.expected, recordUtc, utcDay_);
            x.found = f.sendingTime;
            appendSeconds(
                x.text, off < 0 ? -off : off,
                off < 0 ? " s behind the record's time" : " s ahead of the record's time");
        }
    }

    in = SeqInput{};
    in.peer = r.peer;
    in.sender = f.sender;
    in.ms = localMs;
    in.seq = decimalValue(f.seq);
    in.counted = g == Garble::None;
    in.logon = f.type == "A";
    in.logout = f.type == "5";
    in.seqReset = f.type == "4";
    in.reset = f.reset == "Y";
    in.possDup = f.possDup == "Y";
    in.gapFill = f.gapFill == "Y";
    in.newSeqNo = decimalValue(f.newSeqNo);
}

void addSeqFindings(const SeqVerdict& v, const SeqInput& in, Findings& out) {
    if (!v.overlapWith.empty()) {
        Finding& x = out.add(overlapName, -1, 49);
        x.expected = "one connection per SenderCompID";
        x.found = "also connected from ";
        x.found += v.overlapWith;
        x.text =
            "a connection of this SenderCompID began earlier and stayed open: a venue refuses "
            "this one's Logon";
    }
    if (v.kind != SeqKind::Ok) {
        const bool gap = v.kind == SeqKind::Gap;
        Finding& x = out.add(gap ? gapName : tooLowName, -1, 34);
        x.plain = true;
        appendDigits(x.expected, v.expected, 1);
        appendDigits(x.found, in.seq, 1);
        x.text = gap ? "a venue asks for the missing messages again (ResendRequest)"
                     : "lower than expected without PossDupFlag: a venue ends the session";
    }
}

namespace {

// Bytes of a peer: escaped when they hold anything that steers a terminal.
void putSafe(LineWriter& w, std::string_view s) {
    if (!needsEscape(s)) return w.put(s);
    appendSafe(w.string(), s);
}

}  // namespace

void appendFindings(std::string& out, const Findings& findings, const Style& st) {
    LineWriter w(out);
    for (const Finding& x : findings) {
        w.put("    ");
        if (st.colour) w.put(red);
        w.put(x.name);
        if (st.colour) w.put(reset);
        if (x.code >= 0) {
            w.put(" (");
            w.number(x.code);
            w.put(")");
        }
        w.put(": ");
        const bool expectation = !x.expected.empty() || !x.found.empty();
        if (x.tag > 0 && expectation) {
            w.number(x.tag);
            const std::string_view name = tagName(x.tag);
            if (!name.empty()) {
                w.put(" ");
                w.put(name);
            }
            w.put(": ");
        }
        if (expectation) {
            w.put("expected ");
            if (x.plain) {
                w.put(x.expected);
                w.put(", found ");
                w.put(x.found);
            } else {
                putSafe(w, x.expected);
                w.put(", found ");
                putSafe(w, x.found);
            }
            // The session's findings say what a venue does about it.
            if (x.code < 0 || x.code == static_cast<int>(RejectReason::SendingTimeAccuracy)) {
                w.put("; ");
                w.put(x.text);
            }
        } else {
            putSafe(w, x.text);
        }
        w.put("\n");
    }
}

void appendJsonFindings(std::string& out, const Findings& findings) {
    out += ",\"findings\":[";
    appendJsonFindingItems(out, findings, true);
    out += ']';
}

void appendJsonFindingItems(std::string& out, const Findings& findings, bool first) {
    for (const Finding& x : findings) {
        if (!first) out += ',';
        first = false;
        out += "{\"name\":";
        appendJsonString(out, x.name);
        out += ",\"code\":";
        if (x.code >= 0)
            out += std::to_string(x.code);
        else
            out += "null";
        out += ",\"tag\":";
        if (x.tag > 0)
            out += std::to_string(x.tag);
        else
            out += "null";
        out += ",\"tag_name\":";
        const std::string_view name = x.tag > 0 ? tagName(x.tag) : std::string_view();
        if (name.empty())
            out += "null";
        else
            appendJsonString(out, name);
        out += ",\"expected\":";
        appendJsonString(out, x.expected);
        out += ",\"found\":";
        appendJsonString(out, x.found);
        out += ",\"text\":";
        appendJsonString(out, x.text);
        out += '}';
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

void CheckCounts::add(std::string_view p, const Findings& findings) {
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
