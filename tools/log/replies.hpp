// Pairs every inbound message of the log with its reply, or says why it got
// none. The server serves a connection on one thread: it records a message,
// answers it and records the answer before it reads the next message. So in
// one peer's own records a message's answer stands between it and the peer's
// next message, however the records of different peers interleave and
// however a peer pipelines. Memory: one slot per peer that has a message
// waiting; idle peers are dropped when the table grows.
//
// Two kinds of connection are told apart by the server's first record on
// them. In the default mode the server answers Logon, Heartbeat and
// NewOrderSingle from the ClientID with one reply each, directly after the
// message, and nothing else. In session mode (every outbound message carries
// MsgSeqNum 34) the server also sends on its own (Heartbeats, TestRequests,
// an order's Fill 300 ms after its New, re-sent reports): those are no
// replies to anything. Its answers are matched by what they refer to: a
// Reject or BusinessMessageReject by RefSeqNum (45) against the message's
// MsgSeqNum (34), an ExecutionReport by ClOrdID (11), a Heartbeat to a
// TestRequest, a Logon, a Logout, an OrderCancelReject, a gap fill. After
// the server's Logout the session is over: the peer's Logout answers it, and
// nothing the peer still sends is answered. A message whose BeginString is of
// no version served (FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1) and that got no answer was dropped as
// garbled by session mode (the default mode answers it whatever its BeginString).
#pragma once

#include "tools/log/record.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qlog {

enum class Outcome {
    Answered,
    SenderDiffers,     // SenderCompID is not the ClientID
    NoMsgType,         // tag 35 absent or empty
    TypeNotAnswered,   // a MsgType other than A, 0, D
    RecordsEnd,        // answerable, but the connection's records end first
    NoReply,           // no reply: ClientID unknown, or (session mode) none came
    Rejected,          // session mode: answered by a Reject, a refusal or a Logout
    NoReplyDue,        // session mode: a message that gets no answer (Heartbeat...)
    WrongBeginString,  // of no version served: session mode drops it as garbled
    AfterLogout,       // session mode: sent after the server's Logout ended the session
};
inline constexpr int outcomeCount = 10;

// Whether an outcome means the message got no answer it should have had.
inline bool unanswered(Outcome o) {
    return o != Outcome::Answered && o != Outcome::Rejected && o != Outcome::NoReplyDue;
}

// Why the default mode's server leaves `msg` unanswered, or Answered when it
// answers it. Without a ClientID the sender is not checked.
Outcome classify(std::string_view msg, const std::optional<std::string>& clientId);
// The same with MsgType and SenderCompID already looked up.
Outcome classify(std::string_view type, std::string_view sender,
                 const std::optional<std::string>& clientId);

// How long after an answerable message its reply may still come (log time):
// an order's 300 ms and the scheduling of a busy server.
inline constexpr int64_t replyGraceMs = 3000;

struct Resolution {
    std::string_view peer;
    // The inbound record taken apart once, and what the classifier read from
    // it (all empty unless lines are kept, except `type` and `sender`).
    Record in;
    std::string_view type, sender;
    int64_t inMs = 0;
    bool order = false;     // the inbound message was a NewOrderSingle
    bool selected = false;  // the inbound record passed the filters
    bool session = false;   // the connection runs in session mode
    // Session mode: the message came after the server's Logout, which ended
    // the session (a client's Logout then answers it).
    bool afterLogout = false;
    Outcome outcome = Outcome::Answered;
    int64_t replyMs = 0;  // Answered, Rejected: the answer's time
    Record reply;         // Answered, Rejected: the answer's record (lines kept or not)
    std::string_view replyType;
    // Session mode: an order's Fill, for its round trip; not a resolution of
    // its own (the order was resolved by its New).
    bool fillOnly = false;
};

class ReplyTracker {
public:
    using Callback = std::function<void(const Resolution&)>;
    // keepLines: hold each waiting message's line for the callback (explain).
    ReplyTracker(std::optional<std::string> clientId, bool keepLines, Callback onResolved);

    // Every whole record, in log order; `ms` = timestampMs of its time,
    // `type` and `sender` its MsgType and SenderCompID (typeAndSender).
    void add(const Record& r, int64_t ms, bool selected, std::string_view type,
             std::string_view sender);
    // Messages older than replyGraceMs before `nowMs` get RecordsEnd.
    void expire(int64_t nowMs);
    // The end of the log: every waiting message gets RecordsEnd.
    void finish();
    std::size_t waiting() const { return waiting_; }
    // Replies that followed a message judged unanswered by the ClientID:
    // the server ran with another task file than the one read.
    uint64_t unexpectedReplies() const { return unexpected_; }

private:
    enum class Mode : uint8_t { Unknown, Plain, Session };
    struct Order {
        std::string clOrdId;
        int64_t ms;
        bool selected;
    };
    struct Slot {
        Mode mode = Mode::Unknown;
        bool pending = false;
        bool order = false, selected = false;
        bool judgedUnanswered = false;  // the last message got a reason at once
        // The waiting message's BeginString is of no version served.
        bool foreignBegin = false;
        // Session mode: the server's Logout ended the session; what the peer
        // still sends is recorded, not answered.
        bool ended = false;
        uint64_t seq = 0;
        int64_t ms = 0;
        // The waiting message: its line (lines kept), where its parts lie in
        // it, and the few values the session mode matches answers by.
        std::string line;
        Record in;
        std::string type, sender, seqNum, clOrdId;
        std::deque<Order> unfilled;  // session mode: orders whose Fill is due
    };
    struct Due {
        const std::string* peer;
        Slot* slot;
        uint64_t seq;
        int64_t ms;
    };
    using Map = std::unordered_map<std::string, Slot, PeerHash, PeerEq>;

    void resolve(std::string_view peer, Slot& s, Outcome o, int64_t replyMs = 0,
                 const Record* reply = nullptr, std::string_view replyType = {});
    // The waiting message gets no answer any more: its records end, or the
    // peer sent its next message.
    void close(std::string_view peer, Slot& s);
    void sessionAnswer(std::string_view peer, Slot& s, const Record& r, int64_t ms,
                       std::string_view type);
    void wait(Map::value_type& p, const Record& r, int64_t ms, bool selected, std::string_view type,
              std::string_view sender);
    void compact();

    std::optional<std::string> clientId_;
    bool keepLines_;
    Callback cb_;
    Map peers_;
    Map::value_type* last_ = nullptr;  // the peer of the previous record
    std::deque<Due> due_;
    std::size_t waiting_ = 0;
    std::size_t compactAt_ = 65536;
    uint64_t seq_ = 0;
    uint64_t unexpected_ = 0;
};

}  // namespace qlog
