// The FIX 4.4 session layer of one connection as a pure state machine: whole
// inbound messages, clock readings and timer expiry go in; messages to send,
// console events and the decision to close come out. No I/O and no clock
// reads inside, so every rule can be driven and checked without a socket.
//
// The numbers of a session (the pair ServerID/ClientID) outlive a connection:
// they live in a SessionStore that the connection's thread claims for a Logon
// and hands in; the machine changes it only while logged on with it.
#pragma once

#include "fix/config.hpp"
#include "fix/fix44_check.hpp"
#include "fix/session_clock.hpp"

#include <cstdint>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The numbers kept across connections and restarts.
struct SessionNumbers {
    uint64_t nextIn = 1;   // MsgSeqNum expected from the client next
    uint64_t nextOut = 1;  // MsgSeqNum of the server's next message
    uint64_t nextId = 1;   // number of the next OrderID / ExecID
    bool operator==(const SessionNumbers&) const = default;
};

// An application message sent, kept to be sent again on a ResendRequest.
struct KeptMessage {
    uint64_t seqNum = 0;
    std::string msgType;
    std::string sendingTime;  // its SendingTime, the OrigSendingTime when sent again
    std::string body;         // the fields after the header, each ending with SOH
};

// How many sent application messages are kept for resending; older ones are
// gap-filled.
inline constexpr std::size_t maxKeptMessages = 10000;

// How many messages that arrived ahead of a sequence gap are held until it is
// filled; past it the session logs out.
inline constexpr std::size_t maxQueuedMessages = 10000;

// An order acknowledged and waiting for its fill.
struct PendingFill {
    int64_t dueMs = 0;  // monotonic
    timespec dueWall{};
    std::string orderId;
    std::string clOrdID, symbol, side, qty, ordType, price;
};

struct SessionStore {
    SessionNumbers nums;
    std::deque<KeptMessage> kept;  // in MsgSeqNum order
    // Fills of orders whose connection ended before they were due. They are
    // made on the next Logon: those due by then as if sent at their time
    // (numbered and kept, so the client gets them by a ResendRequest), the
    // others when due.
    std::deque<PendingFill> waitingFills;
    // The OrderID given to each ClOrdID (the last maxKeptMessages orders), so
    // that a cancel request is answered with the order's own OrderID.
    std::unordered_map<std::string, std::string> orderIdOf;
    std::deque<std::string> orderIdAge;  // ClOrdIDs, oldest first
};

// A session event for the console. Logon: `text` is the SenderCompID. Order:
// `text` the ClOrdID, `extra` the Symbol. The others: `text` says what happened.
// The three business answers each have a kind of their own: an
// ExecutionReport Rejected (OrderRejected), an OrderCancelReject
// (CancelRejected) and a BusinessMessageReject (BusinessRejectSent).
enum class SessionEventKind {
    Logon,
    Order,
    LogonRefused,
    LogoutReceived,
    LogoutSent,
    HeartbeatTimeout,
    RejectSent,
    BusinessRejectSent,
    OrderRejected,
    CancelRejected,
    GarbledDropped,
    SequenceGap,
    ResendAnswered,
    SequenceReset,
};

struct SessionEvent {
    SessionEventKind kind;
    std::string text;
    std::string extra;
};

// What one step gives: the messages to send, back to back in `wire`, each
// ending at the matching offset in `ends`; the console events; whether the
// connection is to be closed once they are sent. Reused from step to step.
struct SessionOutput {
    std::string wire;
    std::vector<std::size_t> ends;
    std::vector<SessionEvent> events;
    bool close = false;

    void clear() {
        wire.clear();
        ends.clear();
        events.clear();
        close = false;
    }
};

// The timing rules, in milliseconds of the monotonic clock.
inline constexpr int64_t orderFillDelayMs = 300;

// Inbound silence after which a TestRequest goes out: HeartBtInt plus a
// margin of a fifth of it, at least one second. The same again without an
// answer ends the session.
int64_t testRequestAfterMs(int64_t heartBtIntSecs);

inline constexpr int64_t noDeadline = std::numeric_limits<int64_t>::max();

class SessionMachine {
public:
    explicit SessionMachine(const Config& cfg);

    // One whole inbound message (as the framer cut it). `store` is the
    // session's store when the caller could claim it for this message (a
    // Logon while not logged on), else null; once logged on it is ignored and
    // the store of the Logon is used.
    void onMessage(std::string_view msg, const SessionClock& now, SessionStore* store,
                   SessionOutput& out);

    // Time has passed: due fills, Heartbeat, TestRequest, heartbeat timeout.
    void onTimer(const SessionClock& now, SessionOutput& out);

    // The connection ended without a Logout: orders still waiting for their
    // fill are handed to the store, to be filled for the next Logon.
    void onConnectionLost();

    // Monotonic milliseconds at which onTimer has something to do, or noDeadline.
    int64_t nextDeadline() const;

    bool loggedOn() const { return state_ == State::LoggedOn; }
    bool closed() const { return state_ == State::Closed; }

private:
    enum class State { AwaitingLogon, LoggedOn, Closed };

    struct SessionInbound;  // the fields of one message the session looks at

    void onLogon(const SessionInbound& in, const SessionClock& now, SessionStore* store,
                 SessionOutput& out);
    // Sends the Logout that refuses a Logon, addressed back to where it came
    // from (in its BeginString), and closes.
    void refuseLogon(const SessionInbound& in, std::string_view text, SessionStore* store,
                     const SessionClock& now, SessionOutput& out,
                     std::string_view beginString = "FIX.4.4");
    // A first message in another FIX version that is a well-framed Logon gets
    // a Logout in that version naming the versions served; false for any
    // other, which stays garbled.
    bool refuseOtherVersion(std::string_view msg, const SessionClock& now, SessionOutput& out);
    void processInSequence(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void drainQueue(const SessionClock& now, SessionOutput& out);
    void onSequenceReset(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onResendRequest(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onLogout(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onOrder(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onCancel(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void rememberOrderId(std::string_view clOrdID, const std::string& orderId);
    bool checkSendingTime(const SessionInbound& in, const SessionClock& now, SessionOutput& out);

    void sendSession(std::string_view msgType, std::string_view body, const SessionClock& now,
                     SessionOutput& out);
    void sendApp(std::string_view msgType, std::string_view body, const SessionClock& now,
                 SessionOutput& out);
    void sendReject(const SessionInbound& in, RejectReason reason, int tag, std::string_view text,
                    const SessionClock& now, SessionOutput& out);
    // Sends a Logout with `text` and closes; the event says `eventText`, or `text`.
    void logout(std::string_view text, SessionEventKind kind, const SessionClock& now,
                SessionOutput& out, std::string_view eventText = {});
    void sendFill(const PendingFill& f, const SessionClock& now, SessionOutput& out);
    void takeWaitingFills(bool reset, const SessionClock& now);
    // Which waiting fills sendDueFills sends: those due by now, or every one
    // (before the session's Logout).
    enum class Fills { Due, All };
    void sendDueFills(const SessionClock& now, SessionOutput& out, Fills which);
    void requestResend(uint64_t received, const SessionClock& now, SessionOutput& out);
    std::string newId(std::string_view prefix);
    void setSendingTime(const SessionClock& now);

    Config cfg_;
    State state_ = State::AwaitingLogon;
    SessionStore* store_ = nullptr;
    int64_t heartBtMs_ = 0;
    int64_t lastInMs_ = 0;
    int64_t lastOutMs_ = 0;
    bool testPending_ = false;
    int64_t testSentMs_ = 0;
    uint64_t testCount_ = 0;
    std::string testReqId_;
    bool resendPending_ = false;
    uint64_t resendUpTo_ = 0;
    std::map<uint64_t, std::string> queued_;  // messages ahead of a gap, by MsgSeqNum
    std::deque<PendingFill> fills_;           // in due order
    std::vector<DictFinding> findings_;
    std::string body_;  // scratch for bodies
    char sendingTime_[21] = {};
};
