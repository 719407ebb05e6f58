/*
 * Counts a log's records by direction and MsgType and its inbound messages by outcome, and prints
 * the figures as text. record() turns a MsgType into a small index and adds the record both to
 * total_ and to the Counts of its host or connection; resolved() adds a message's outcome and an
 * order's round trip to the same two. Records must come in log order, because first time, last
 * time and busiest second are taken from arrival. Types and peers past fixed bounds are pooled, so
 * the tables stop growing. Percentiles are worked out from the histogram buckets only when
 * printing.
 */
#include "tools/log/stats.hpp"

#include "clientfix/fix44_names.hpp"
#include "tools/log/decode.hpp"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace qlog {

namespace {

void appendNum(std::string& out, uint64_t v) { out += std::to_string(v); }

std::string_view reasonText(int outcome) {
    // No default case, so a compiler that checks enum switches can point out an Outcome added
    // without a text here.
    switch (static_cast<Outcome>(outcome)) {
        case Outcome::SenderDiffers: return "SenderCompID not the ClientID";
        case Outcome::NoMsgType: return "no MsgType";
        case Outcome::TypeNotAnswered: return "MsgType not answered";
        case Outcome::RecordsEnd: return "records end before the reply";
        case Outcome::NoReply: return "no reply recorded";
        case Outcome::Rejected: return "rejected";
        case Outcome::NoReplyDue: return "no reply needed";
        case Outcome::WrongBeginString: return "BeginString not served";
        case Outcome::AfterLogout: return "sent after the server's Logout";
        case Outcome::Answered: break;
    }
    return "answered";
}

}  // namespace

// Values below exact get a bucket each; larger ones share 16 buckets per power of two, so a bucket
// is at most about 6% of its values wide. A negative time, from a clock set back, counts as 0.
void Histogram::add(int64_t ms) {
    if (ms < 0) ms = 0;
    ++count_;
    max_ = std::max(max_, ms);
    std::size_t i = 0;
    if (ms < exact) {
        i = static_cast<std::size_t>(ms);
    } else {
        const auto v = static_cast<uint64_t>(ms);
        const auto top = static_cast<std::size_t>(std::bit_width(v) - 1);  // >= 10
        // The four bits below the leading one choose the bucket within the octave: 1500 has top
        // 10, and 1500 >> 6 is 23, so sub is 7.
        const std::size_t sub = (v >> (top - 4)) & 15;
        // Capped so that a huge value still lands inside the table.
        const std::size_t octave = std::min<std::size_t>(top - 10, octaves - 1);
        i = exact + octave * perOctave + sub;
    }
    // Chunks are allocated on first use, so a histogram with few distinct values stays small.
    std::unique_ptr<Chunk>& chunk = chunks_[i / chunkSize];
    if (!chunk) chunk = std::make_unique<Chunk>();
    ++(*chunk)[i % chunkSize];
}

int64_t Histogram::quantile(double q) const {
    if (count_ == 0) return 0;
    // Rounds the rank up: the median of 3 values gives 2.499999, cut to rank 2. The next line
    // keeps the rank at 1 or more when q is 0.
    auto want = static_cast<uint64_t>(q * static_cast<double>(count_) + 0.999999);
    want = std::max<uint64_t>(want, 1);
    uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets; ++i) {
        const Chunk* chunk = chunks_[i / chunkSize].get();
        if (chunk == nullptr) {
            // The loop's own ++i then lands on the first bucket of the next chunk.
            i += chunkSize - 1;  // an unused chunk counts nothing
            continue;
        }
        seen += (*chunk)[i % chunkSize];
        if (seen < want) continue;
        if (i < exact) return static_cast<int64_t>(i);
        // Undoes the index made in add(): for 1500, top 10 and sub 7 give (24 << 6) - 1 = 1535 as
        // the upper end.
        const std::size_t k = i - exact;
        const int top = static_cast<int>(k / perOctave) + 10;
        const auto sub = static_cast<int64_t>(k % perOctave);
        // The bucket's upper end, never above the largest value seen.
        const int64_t upper = ((16 + sub + 1) << (top - 4)) - 1;
        return std::min(upper, max_);
    }
    return max_;
}

Stats::Stats(bool perConnection) : perConnection_(perConnection) {
    oneCharType_.fill(-1);
    types_.emplace_back();  // no MsgType
}

// Gives a MsgType its place in types_ and in every byType vector. Index 0 is the empty type, 1 to
// maxTypes are types in order of first sight, and maxTypes + 1 pools the rest. One-character types
// are found by table, longer ones by a scan.
int Stats::typeIndex(std::string_view type) {
    if (type.empty()) return 0;
    if (type.size() == 1) {
        const int16_t known = oneCharType_[static_cast<unsigned char>(type[0])];
        if (known >= 0) return known;
    } else {
        for (std::size_t i = 1; i < types_.size(); ++i)
            if (types_[i] == type) return static_cast<int>(i);
    }
    // Entry 0 is not a type, so the list is full at maxTypes + 1 entries. Types already listed
    // were returned above and keep their own index.
    if (types_.size() > maxTypes) return static_cast<int>(maxTypes + 1);  // other types
    types_.emplace_back(type);
    const int i = static_cast<int>(types_.size() - 1);
    if (type.size() == 1)
        oneCharType_[static_cast<unsigned char>(type[0])] = static_cast<int16_t>(i);
    return i;
}

Stats::Counts& Stats::peerCounts(std::string_view connection) {
    const std::string_view peer = perConnection_ ? connection : peerHost(connection);
    // A repeat of the previous peer skips the hash lookup. The remembered pointer outlives growth
    // of peers_, since each Counts is its own allocation.
    if (lastCounts_ != nullptr && sameText(peer, lastPeer_)) return *lastCounts_;
    Counts* c = nullptr;
    const auto it = peerIndex_.find(peer);
    if (it != peerIndex_.end()) {
        c = it->second == SIZE_MAX ? &others_ : peers_[it->second].get();
    } else if (peers_.size() < maxPeers) {
        peerIndex_.emplace(std::string(peer), peers_.size());
        peers_.push_back(std::make_unique<Counts>());
        peerNames_.emplace_back(peer);
        c = peers_.back().get();
    } else {
        // Beyond the bound: counted together, by records only (telling
        // further peers apart would take memory without bound).
        otherPeers_ = 1;
        c = &others_;
    }
    lastPeer_.assign(peer);
    lastCounts_ = c;
    return *c;
}

void Stats::add(Counts& c, const Record& r, int dir, int type, int64_t ms) {
    ++c.records;
    auto& v = c.byType[dir];
    if (v.size() <= static_cast<std::size_t>(type)) v.resize(static_cast<std::size_t>(type) + 1);
    ++v[static_cast<std::size_t>(type)];
    if (c.first.empty()) c.first.assign(r.timestamp);
    const int64_t second = ms / 1000;
    // Only the current second is counted, so a second that comes back after another one starts
    // again from zero.
    if (second != c.curSecond) {
        c.curSecond = second;
        c.curCount = 0;
        c.curSecondText.assign(r.timestamp.substr(0, 19));
    }
    // Strictly greater, so the earliest of equally busy seconds is kept. The text is copied only
    // when the best second changes, not for each record that raises its count.
    if (++c.curCount > c.bestCount) {
        c.bestCount = c.curCount;
        if (!sameText(c.bestSecondText, c.curSecondText)) c.bestSecondText = c.curSecondText;
    }
}

void Stats::setLast(Counts& c, std::string_view timestamp) {
    // The time is cut to the fixed buffer, so this per-record step allocates nothing.
    c.lastLen = std::min(timestamp.size(), c.last.size());
    std::memcpy(c.last.data(), timestamp.data(), c.lastLen);
}

void Stats::record(const Record& r, int64_t ms, std::string_view msgType) {
    const int dir = r.dir == Dir::Recv ? 0 : 1;
    const int type = typeIndex(msgType);
    add(total_, r, dir, type, ms);
    Counts& c = peerCounts(r.peer);
    add(c, r, dir, type, ms);
    setLast(total_, r.timestamp);
    setLast(c, r.timestamp);
}

void Stats::resolved(const Resolution& res) {
    if (!res.selected) return;
    const auto o = static_cast<std::size_t>(res.outcome);
    Counts& c = peerCounts(res.peer);
    // A fillOnly resolution belongs to an order whose outcome was already counted with its New;
    // counting it here would count the order twice.
    if (!res.fillOnly) {
        ++total_.outcomes[o];
        ++c.outcomes[o];
    }
    // An order's round trip ends at its fill: the one reply of the default
    // mode, the Fill after the New in session mode.
    if (res.fillOnly || (res.outcome == Outcome::Answered && res.order && !res.session)) {
        // In session mode an order sent at 1000, with its New at 1002 and its Fill at 1302, gives
        // one round trip of 302 ms.
        const int64_t rt = res.replyMs - res.inMs;
        for (Counts* x : {&total_, &c}) {
            if (!x->roundTrip) x->roundTrip = std::make_unique<Histogram>();
            x->roundTrip->add(rt);
        }
    }
}

void Stats::printCounts(std::string& out, const Counts& c, std::string_view in,
                        bool withSender) const {
    out += in;
    out += "records      ";
    appendNum(out, c.records);
    out += ", from ";
    out += c.first;
    out += " to ";
    out.append(c.last.data(), c.lastLen);
    out += '\n';
    static constexpr std::string_view dirName[2] = {"received     ", "sent         "};
    for (int d = 0; d < 2; ++d) {
        uint64_t sum = 0;
        for (uint64_t n : c.byType[d]) sum += n;
        out += in;
        out += dirName[d];
        appendNum(out, sum);
        bool first = true;
        for (std::size_t t = 0; t < c.byType[d].size(); ++t) {
            if (c.byType[d][t] == 0) continue;
            out += first ? ": " : ", ";
            first = false;
            if (t == 0) {
                // Both special indexes are handled before types_ is read: 0 holds an empty name,
                // and maxTypes + 1 lies past the end of types_.
                out += "no MsgType";
            } else if (t > maxTypes) {
                out += "other MsgTypes";
            } else {
                const std::string_view name = cfix::valueName(35, types_[t]);
                if (!name.empty()) {
                    out += name;
                    out += ' ';
                }
                out += '(';
                appendShown(out, types_[t]);
                out += ')';
            }
            out += ' ';
            appendNum(out, c.byType[d][t]);
        }
        out += '\n';
    }
    uint64_t unansweredCount = 0;
    for (int o = 0; o < outcomeCount; ++o)
        if (unanswered(static_cast<Outcome>(o))) unansweredCount += c.outcomes[o];
    out += in;
    out += "inbound      answered ";
    // Relies on Outcome::Answered being the first enumerator, as does the loop from 1 below.
    appendNum(out, c.outcomes[0]);
    // Session mode's kinds, only where they occur.
    for (const Outcome o : {Outcome::Rejected, Outcome::NoReplyDue}) {
        const uint64_t n = c.outcomes[static_cast<int>(o)];
        if (n == 0) continue;
        out += ", ";
        out += reasonText(static_cast<int>(o));
        out += ' ';
        appendNum(out, n);
    }
    out += ", unanswered ";
    appendNum(out, unansweredCount);
    bool first = true;
    for (int o = 1; o < outcomeCount; ++o) {
        // Rejected and NoReplyDue are left out here, so the reasons listed add up to the
        // unanswered figure.
        if (c.outcomes[o] == 0 || !unanswered(static_cast<Outcome>(o))) continue;
        out += first ? ": " : ", ";
        first = false;
        out += reasonText(o);
        out += ' ';
        appendNum(out, c.outcomes[o]);
    }
    if (!withSender) out += " (no task file: SenderCompID not checked)";
    out += '\n';
    out += in;
    out += "order round trip ";
    if (c.roundTrip && c.roundTrip->count() > 0) {
        const Histogram& h = *c.roundTrip;
        out += "p50 " + std::to_string(h.quantile(0.5)) + " ms, p99 " +
               std::to_string(h.quantile(0.99)) + " ms, max " + std::to_string(h.max()) + " ms (" +
               std::to_string(h.count()) + (h.count() == 1 ? " order)" : " orders)");
    } else {
        out += "(no order answered)";
    }
    out += '\n';
    out += in;
    out += "busiest second ";
    out += c.bestSecondText;
    out += ", ";
    appendNum(out, static_cast<uint64_t>(c.bestCount));
    out += c.bestCount == 1 ? " record\n" : " records\n";
}

void Stats::print(std::string& out, bool withSender) const {
    const std::string_view unit = perConnection_ ? "connection" : "host";
    out += "all ";
    out += unit;
    out += "s (";
    appendNum(out, peers_.size());
    // otherPeers_ is a flag, not a count: how many peers were pooled is not known.
    out += otherPeers_ > 0 ? " and more)\n" : ")\n";
    printCounts(out, total_, "  ", withSender);
    // One host's block would repeat the whole log's, figure for figure.
    if (peers_.size() == 1 && otherPeers_ == 0) return;
    for (std::size_t i = 0; i < peers_.size(); ++i) {
        out += unit;
        out += ' ';
        appendShown(out, peerNames_[i]);
        out += '\n';
        printCounts(out, *peers_[i], "  ", withSender);
    }
    if (otherPeers_ > 0) {
        out += "the other ";
        out += unit;
        out += "s together\n";
        printCounts(out, others_, "  ", withSender);
    }
}

}  // namespace qlog
