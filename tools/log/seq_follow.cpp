/*
 * Works out which MsgSeqNum each connection should send next and spots connections of one sender
 * that are open at the same time. inbound() creates a connection on its first message with a
 * SenderCompID, runs touch() for the overlap check and then judges the number; activity() only
 * runs touch() and ignores unknown peers. Connections of one sender share a Sender entry, which
 * carries the last number over to its next Logon. Records must arrive in log order, because
 * arrival decides which connection is the older.
 */
#include "tools/log/seq_follow.hpp"

#include <algorithm>

namespace qlog {

namespace {

// Connections idle this long (log time) are dropped when the table grows.
constexpr int64_t idleMs = int64_t{10} * 60 * 1000;

}  // namespace

// Orders come from one rising counter, so S.live stays sorted. With A at order 1 and B at order 2,
// A's next record marks B refused by A, and B's next inbound message reports it.
void SeqFollower::touch(ConnMap::value_type& entry, int64_t ms, bool logout) {
    Conn& c = entry.second;
    c.lastMs = ms;
    Sender& S = *c.sender;
    const bool covered = c.order >= S.refuseFrom && S.marked == S.newest;
    if (!c.loggedOut && c.order < S.newest && !covered) {
        // This connection is still open after a later one of its sender
        // began: every later one overlaps it, and a venue refuses them.
        const auto refuse = [&](const std::string& peer) {
            const auto it = conns_.find(std::string_view(peer));
            if (it == conns_.end() || it->second.refused) return;
            it->second.refused = true;
            it->second.refusedBy = entry.first;
        };
        const uint64_t from = std::max(c.order, S.marked);
        // Goes back from the newest and stops at what was already looked at, so a busy older
        // connection does not rescan the list on each record.
        for (auto it = S.live.rbegin(); it != S.live.rend() && it->first > from; ++it)
            refuse(it->second);
        S.marked = S.newest;
        if (c.order < S.refuseFrom) {
            for (const auto& [order, peer] : S.live)
                if (order > c.order && order < S.refuseFrom) refuse(peer);
            S.refuseFrom = c.order;
        }
    }
    if (logout && !c.loggedOut) {
        c.loggedOut = true;
        // Once off the list, a logged-out connection can no longer be refused by an older one.
        const auto it = std::find_if(S.live.begin(), S.live.end(),
                                     [&](const auto& l) { return l.first == c.order; });
        if (it != S.live.end()) S.live.erase(it);
    }
}

SeqFollower::ConnMap::value_type* SeqFollower::find(std::string_view peer) {
    if (last_ != nullptr && std::string_view(last_->first) == peer) return last_;
    const auto it = conns_.find(peer);
    if (it == conns_.end()) return nullptr;
    last_ = &*it;
    return last_;
}

void SeqFollower::activity(std::string_view peer, int64_t ms, bool logout) {
    if (ConnMap::value_type* entry = find(peer)) touch(*entry, ms, logout);
}

SeqVerdict SeqFollower::inbound(const SeqInput& in) {
    SeqVerdict v;
    ConnMap::value_type* entry = find(in.peer);
    if (entry == nullptr) {
        if (in.sender.empty()) return v;
        if (conns_.size() >= compactAt_) compact(in.ms);
        auto s = senders_.find(in.sender);
        if (s == senders_.end()) s = senders_.emplace(std::string(in.sender), Sender{}).first;
        Conn c;
        c.sender = &s->second;
        c.order = ++orders_;
        c.lastMs = in.ms;
        s->second.newest = c.order;
        s->second.live.emplace_back(c.order, std::string(in.peer));
        entry = &*conns_.emplace(std::string(in.peer), std::move(c)).first;
        last_ = entry;
    }
    touch(*entry, in.ms, in.logout);
    Conn& c = entry->second;
    if (c.refused && !c.reported) {
        v.overlapWith = c.refusedBy;
        c.reported = true;
    }
    // The record has already counted as activity in touch(); only its number is ignored.
    if (!in.counted || in.seq < 0) return v;
    Sender& S = *c.sender;

    int64_t expected = c.expected;
    // Without ResetSeqNumFlag a refused connection stays on its own count. An expected number
    // still at -1 accepts whatever comes.
    if (in.logon) {
        if (in.reset)
            expected = 1;
        else if (!c.refused && S.lastSeen >= 0)
            expected = S.lastSeen + 1;
    }
    int64_t next = expected;
    if (in.seqReset && !in.gapFill) {
        // Reset mode: its own MsgSeqNum is not looked at.
        if (in.newSeqNo > 0) next = in.newSeqNo;
    } else if (expected < 0 || in.seq == expected) {
        next = in.seq + 1;
    } else if (in.seq > expected) {
        // Expecting 5 and receiving 8 reports a gap at 5 and goes on with 9, so one gap is
        // reported once.
        v.kind = SeqKind::Gap;
        v.expected = expected;
        next = in.seq + 1;
    } else if (!in.possDup) {
        // A venue ends the session here: the number it expects stays.
        v.kind = SeqKind::TooLow;
        v.expected = expected;
    }
    // A possible duplicate leaves the next number where it was.
    const bool duplicate = expected >= 0 && in.seq < expected && in.possDup;
    // A gap fill with NewSeqNo 9 makes 9 the next number; a duplicate one is skipped, since it
    // could pull the number back.
    if (in.seqReset && in.gapFill && in.newSeqNo > 0 && !duplicate) next = in.newSeqNo;
    c.expected = next;
    // A refused connection must not move the number its sender's next Logon is held to.
    if (!c.refused && next > 0) S.lastSeen = next - 1;
    return v;
}

void SeqFollower::compact(int64_t nowMs) {
    last_ = nullptr;  // it may be erased
    for (auto it = conns_.begin(); it != conns_.end();) {
        if (it->second.lastMs < nowMs - idleMs)
            it = conns_.erase(it);
        else
            ++it;
    }
    // Runs after the erasing above, so that no list entry outlives its connection.
    for (auto& [name, s] : senders_) {
        std::erase_if(s.live, [&](const auto& l) {
            const auto c = conns_.find(std::string_view(l.second));
            return c == conns_.end() || c->second.order != l.first;
        });
    }
    compactAt_ = std::max<std::size_t>(65536, conns_.size() * 2);
}

}  // namespace qlog
