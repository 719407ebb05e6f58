// Pairs every inbound message of the log with its reply, or says why it got
// none. The server serves a connection on one thread: it records a message,
// answers it (an order after 300 ms) and records the reply before it reads
// the next message. So in one peer's own records a reply always directly
// follows the message it answers, however the records of different peers
// interleave and however a peer pipelines. Memory: one slot per peer that
// has a message waiting; idle peers are dropped when the table grows.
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
    SenderDiffers,    // SenderCompID is not the ClientID
    NoMsgType,        // tag 35 absent or empty
    TypeNotAnswered,  // a MsgType other than A, 0, D
    RecordsEnd,       // answerable, but the connection's records end first
    NoReply,          // no reply, ClientID unknown: sender or records end
};

// Why the server leaves `msg` unanswered, or Answered when it answers it.
// Without a ClientID the sender is not checked.
Outcome classify(std::string_view msg, const std::optional<std::string>& clientId);
// The same with MsgType and SenderCompID already looked up.
Outcome classify(std::string_view type, std::string_view sender,
                 const std::optional<std::string>& clientId);

// How long after an answerable message its reply may still come (log time):
// an order's 300 ms and the scheduling of a busy server.
inline constexpr int64_t replyGraceMs = 3000;

struct Resolution {
    std::string_view peer;
    std::string_view inLine;  // the inbound record's line (empty unless lines are kept)
    int64_t inMs = 0;
    bool order = false;     // the inbound message was a NewOrderSingle
    bool selected = false;  // the inbound record passed the filters
    Outcome outcome = Outcome::Answered;
    int64_t replyMs = 0;         // Answered: the reply record's time
    std::string_view replyLine;  // Answered: the reply record's line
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
    struct Slot {
        bool pending = false;
        bool order = false, selected = false;
        bool judgedUnanswered = false;  // the last message got a reason at once
        uint64_t seq = 0;
        int64_t ms = 0;
        std::string line;
    };
    struct Due {
        const std::string* peer;
        Slot* slot;
        uint64_t seq;
        int64_t ms;
    };
    void resolve(std::string_view peer, Slot& s, Outcome o, int64_t replyMs,
                 std::string_view replyLine, std::string_view inLine = {});
    void compact();

    std::optional<std::string> clientId_;
    bool keepLines_;
    Callback cb_;
    using Map = std::unordered_map<std::string, Slot, PeerHash, PeerEq>;
    Map peers_;
    Map::value_type* last_ = nullptr;  // the peer of the previous record
    std::deque<Due> due_;
    std::size_t waiting_ = 0;
    std::size_t compactAt_ = 65536;
    uint64_t seq_ = 0;
    uint64_t unexpected_ = 0;
};

}  // namespace qlog
