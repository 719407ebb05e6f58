// What the control interface asks of a session, and what it sees of one: the
// venue's side of the session protocol played on purpose (a TestRequest, a
// gap the client must recover, a duplicate, silence, a Logout, a dropped
// connection), so that a client's handling of each can be tested. Data only;
// SessionMachine (session_machine.hpp) carries them out. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class SessionActionKind {
    TestRequest,    // TestRequest (1), TestReqID `text` (default "CONTROL-n")
    Heartbeat,      // Heartbeat (0)
    ResendRequest,  // ResendRequest (2) of `from` to `to` (0: all)
    SequenceReset,  // SequenceReset (4) to `newSeqNo`: GapFill (123=Y) at the next MsgSeqNum
                    // when `gapFill`, else Reset (123=N)
    Skip,           // the next `count` outbound MsgSeqNums are skipped (a gap the client sees)
    PossDup,        // kept message `seqNum` (0: the last) sent again with PossDupFlag (43=Y)
    HeartbeatsOff,  // no more Heartbeats, of the timer nor answering a TestRequest
    HeartbeatsOn,   // Heartbeats again
    Logout,         // Logout (5) with Text `text`; the session ends once it is sent
    Drop,           // the connection is closed at once, without a Logout
};

// "test-request", "heartbeat", "resend-request", "sequence-reset", "skip",
// "possdup", "heartbeats-off", "heartbeats-on", "logout", "drop".
std::string_view sessionActionName(SessionActionKind k);

struct SessionAction {
    SessionActionKind kind = SessionActionKind::Heartbeat;
    std::string text;
    uint64_t from = 0, to = 0;  // ResendRequest
    uint64_t newSeqNo = 0;      // SequenceReset
    bool gapFill = true;        // SequenceReset
    uint64_t count = 0;         // Skip (1 or more)
    uint64_t seqNum = 0;        // PossDup
};

struct SessionActionResult {
    bool ok = true;
    bool conflict = false;  // refused by the session's state (HTTP 409), else a bad value (400)
    std::string why;        // in words: what was done, or why not
};

// The session as the control interface shows it.
struct SessionStatus {
    bool loggedOn = false;
    int64_t heartBtIntSecs = 0;
    bool heartbeatsOff = false;
    bool testRequestPending = false;
    bool resendPending = false;  // a ResendRequest of ours not yet filled
    uint64_t nextIn = 0, nextOut = 0;
    int64_t lastInMono = 0, lastOutMono = 0;  // monotonic ms of the last message each way
};
