// MsgSeqNum followed as a venue follows it: per SenderCompID across
// connections. A Logon with ResetSeqNumFlag starts at 1; a Logon without it
// continues from the last number seen from that sender (the first Logon in
// the log starts wherever it starts); other messages continue their
// connection. Higher than expected is a gap (then followed from the number
// received), lower without PossDupFlag is too low (a venue ends the session;
// the number expected stays), lower with it a possible duplicate (no fault). SequenceReset moves
// the next number to NewSeqNo.
//
// Connections are told apart by their peer text. Two connections of one
// sender overlap when the older one still has records after the newer one
// began (and sent no Logout before): a venue refuses all but the first logged
// on; those are reported once each and followed on their own from then on.
// Memory: one entry per connection seen, idle ones dropped as the table grows,
// and one per SenderCompID.
#pragma once

#include "tools/log/record.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qlog {

// What the sequence fields of one inbound message say.
struct SeqInput {
    std::string_view peer, sender;
    int64_t ms = 0;         // the record's time (any continuous scale)
    int64_t seq = -1;       // MsgSeqNum, -1 when missing or not a number
    bool counted = true;    // false for a garbled message: activity only
    bool logon = false;     // MsgType A
    bool reset = false;     // ResetSeqNumFlag (141) Y
    bool possDup = false;   // PossDupFlag (43) Y
    bool logout = false;    // MsgType 5
    bool seqReset = false;  // MsgType 4
    bool gapFill = false;   // GapFillFlag (123) Y
    int64_t newSeqNo = -1;  // NewSeqNo (36), -1 when missing
};

enum class SeqKind { Ok, Gap, TooLow };

struct SeqVerdict {
    SeqKind kind = SeqKind::Ok;
    int64_t expected = 0;  // Gap, TooLow: the number expected
    // Set on the first message of a connection found refused (once per
    // connection): the peer of the older connection of the same sender.
    std::string overlapWith;
};

class SeqFollower {
public:
    SeqFollower() = default;
    // Not copied: it remembers one of its own entries (a move keeps it).
    SeqFollower(const SeqFollower&) = delete;
    SeqFollower& operator=(const SeqFollower&) = delete;
    SeqFollower(SeqFollower&&) = default;
    SeqFollower& operator=(SeqFollower&&) = default;

    // An inbound message, in log order.
    SeqVerdict inbound(const SeqInput& in);
    // Any other record of a peer (our replies), in log order: a connection
    // still open.
    void activity(std::string_view peer, int64_t ms, bool logout);

private:
    struct Sender;
    struct Conn {
        Sender* sender = nullptr;  // never dropped, so the pointer stays
        uint64_t order = 0;        // when it began among its sender's connections
        int64_t expected = -1;
        int64_t lastMs = 0;
        bool loggedOut = false, refused = false, reported = false;
        std::string refusedBy;
    };
    struct Sender {
        int64_t lastSeen = -1;
        uint64_t newest = 0;               // the order of its newest connection
        uint64_t marked = 0;               // connections up to this order were looked at
        uint64_t refuseFrom = UINT64_MAX;  // refused: every later one, once looked at
        std::vector<std::pair<uint64_t, std::string>> live;  // (order, peer), by order
    };
    using ConnMap = std::unordered_map<std::string, Conn, PeerHash, PeerEq>;
    void touch(ConnMap::value_type& entry, int64_t ms, bool logout);
    void compact(int64_t nowMs);
    // The connection of `peer`, nullptr when none; the last one found is
    // remembered, since a peer's records come in runs (its message, then
    // the reply).
    ConnMap::value_type* find(std::string_view peer);

    ConnMap conns_;
    ConnMap::value_type* last_ = nullptr;  // references stay valid until erased
    std::unordered_map<std::string, Sender, PeerHash, PeerEq> senders_;
    uint64_t orders_ = 0;
    std::size_t compactAt_ = 65536;
};

}  // namespace qlog
