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
#include "fix/dict_check.hpp"
#include "fix/fix_version.hpp"
#include "fix/market_port.hpp"
#include "fix/message.hpp"
#include "fix/session_action.hpp"
#include "fix/session_clock.hpp"
#include "fix/venue_action.hpp"
#include "fix/venue_orders.hpp"

#include <cstdint>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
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

struct SessionStore {
    // Which session this is (its ServerID and ClientID; a session of a "*"
    // line has the SenderCompID it was made for) and the version it is
    // pinned to, if any. Set by whoever makes the store.
    Config cfg;
    std::optional<FixVersion> version;
    SessionNumbers nums;
    std::deque<KeptMessage> kept;  // in MsgSeqNum order
    // The session's orders as the venue keeps them: they outlive a connection
    // (and, through their saved records, the process). Made by whoever makes
    // the store; the machine hands it every application request.
    std::unique_ptr<VenueOrders> venue;
    // The market this session trades in and its owner index there (null: no
    // instrument trades in a book; MarketDataRequest and SecurityListRequest
    // get a BusinessMessageReject). Set by whoever makes the store; the venue
    // is handed the same.
    MarketPort* market = nullptr;
    uint32_t marketOwner = 0;
    // Set by the control interface: the next Logon is refused with a Logout
    // of this Text (then the flag clears).
    bool refuseNextLogon = false;
    std::string refuseLogonText;
};

// A session event for the console. Logon: `text` is the SenderCompID.
// OrderChange: `order` says what happened to an order (its text is the
// server's to write). The others: `text` says what happened.
enum class SessionEventKind {
    Logon,
    OrderChange,
    LogonRefused,
    LogoutReceived,
    LogoutSent,
    HeartbeatTimeout,
    RejectSent,
    BusinessRejectSent,
    GarbledDropped,
    SequenceGap,
    ResendAnswered,
    SequenceReset,
};

struct SessionEvent {
    SessionEventKind kind;
    std::string text;
    OrderEvent order{};
};

// What one step gives: the messages to send, back to back in `wire`, each
// ending at the matching offset in `ends`; the console events; what of the
// session's store is to be saved before the messages leave (its numbers, the
// records of the orders whose OrderIDs are listed); whether the connection is
// to be closed once they are sent. Reused from step to step.
struct SessionOutput {
    std::string wire;
    std::vector<std::size_t> ends;
    std::vector<SessionEvent> events;
    bool saveNumbers = false;
    std::vector<std::string> changedOrders;
    bool close = false;
    bool drop = false;  // with `close`: at once, without waiting for the peer (no Logout)

    void clear() {
        wire.clear();
        ends.clear();
        events.clear();
        saveNumbers = false;
        changedOrders.clear();
        close = false;
        drop = false;
    }
};

// The venue acted on an order while nobody was logged on: its replies are
// numbered and kept in `store`, never on the wire (the client's ResendRequest
// after its next Logon brings them), and its events and changed orders pass
// into `out` as a step's would.
void keepVenueOutput(SessionStore& store, VenueOutput& venueOut, SessionOutput& out);

// Inbound silence after which a TestRequest goes out: HeartBtInt plus a
// margin of a fifth of it, at least one second. The same again without an
// answer ends the session.
int64_t testRequestAfterMs(int64_t heartBtIntSecs);

inline constexpr int64_t noDeadline = std::numeric_limits<int64_t>::max();

class SessionMachine {
public:
    explicit SessionMachine(const Config& cfg);

    // The settings of the session a Logon is for, taken before the machine
    // is handed that Logon (a server of many sessions finds it by the
    // Logon's CompIDs). Only while awaiting the Logon; ignored after.
    void useSession(const Config& cfg) {
        if (state_ == State::AwaitingLogon) cfg_ = cfg;
    }

    // One whole inbound message (as the framer cut it). `store` is the
    // session's store when the caller could claim it for this message (a
    // Logon while not logged on), else null; once logged on it is ignored and
    // the store of the Logon is used.
    void onMessage(std::string_view msg, const SessionClock& now, SessionStore* store,
                   SessionOutput& out);

    // Time has passed: the venue's due steps, Heartbeat, TestRequest,
    // heartbeat timeout.
    void onTimer(const SessionClock& now, SessionOutput& out);

    // The connection ended without a Logout. The session's orders stay in its
    // store; what falls due meanwhile is made at the next Logon.
    void onConnectionLost();

    // What the market did for this session meanwhile (the owner's inbox in
    // the store's market): the books' events of its orders go to the venue,
    // whose replies are sent, and each update of its subscriptions is sent as
    // a MarketDataIncrementalRefresh. Logged on with a market only; the
    // machine does the same after every application message it handles.
    void onMarket(const SessionClock& now, SessionOutput& out);

    // Monotonic milliseconds at which onTimer has something to do, or noDeadline.
    int64_t nextDeadline() const;

    // The control interface: a session action, or the venue acting on one of
    // the session's orders (its replies sent at once). Logged on only; a
    // machine not logged on refuses (conflict).
    SessionActionResult onAction(const SessionAction& action, const SessionClock& now,
                                 SessionOutput& out);
    ActionResult onVenueAction(const VenueAction& action, const SessionClock& now,
                               SessionOutput& out);
    // The numbers in it are the store's while logged on; once the machine is
    // closed the store is no longer its own (another connection may hold it)
    // and they read 0.
    SessionStatus status() const;

    bool loggedOn() const { return state_ == State::LoggedOn; }
    // The version of the session: its Logon's, FIX 4.4 before one.
    FixVersion version() const { return version_; }
    bool closed() const { return state_ == State::Closed; }

private:
    enum class State { AwaitingLogon, LoggedOn, Closed };

    struct SessionInbound;  // the fields of one message the session looks at

    void handleMessage(std::string_view msg, const SessionClock& now, SessionStore* store,
                       SessionOutput& out);
    void handleTimer(const SessionClock& now, SessionOutput& out);

    void onLogon(const SessionInbound& in, const SessionClock& now, SessionStore* store,
                 SessionOutput& out);
    // Sends the Logout that refuses a Logon, addressed back to where it came
    // from (in its BeginString), and closes.
    void refuseLogon(const SessionInbound& in, std::string_view text, SessionStore* store,
                     const SessionClock& now, SessionOutput& out,
                     std::string_view beginString = "FIX.4.4");
    // A first message in a FIX version not served that is a well-framed
    // Logon gets a Logout in that version naming the versions served; false
    // for any other, which stays garbled.
    bool refuseOtherVersion(std::string_view msg, const SessionClock& now, SessionOutput& out);
    // The version a Logon asks for; refuses it (false) when the session
    // cannot speak it: DefaultApplVerID other than FIX 5.0 SP2's under
    // FIXT.1.1, or a session pinned to another version.
    bool chooseVersion(const SessionInbound& in, SessionStore& store, const SessionClock& now,
                       SessionOutput& out);
    void processInSequence(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void drainQueue(const SessionClock& now, SessionOutput& out);
    void onSequenceReset(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onResendRequest(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onLogout(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    // D, F, G, H: handed to the venue, its replies sent.
    void onApplication(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    // MarketDataRequest (V) and SecurityListRequest (x), answered from the
    // store's market (W per symbol, or Y; y).
    void onMarketDataRequest(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    void onSecurityListRequest(const SessionInbound& in, const SessionClock& now,
                               SessionOutput& out);
    void sendMdReject(std::string_view reqId, std::optional<char> reason, std::string_view text,
                      const SessionClock& now, SessionOutput& out);
    void handleMarket(const SessionClock& now, SessionOutput& out);
    // The session ends (Logout either way, the connection lost or dropped):
    // its subscriptions end with it.
    void endSession();
    // Any other application message: a BusinessMessageReject.
    void rejectUnsupported(const SessionInbound& in, const SessionClock& now, SessionOutput& out);
    // The venue's output of one step: replies sent (or, when `keepOnly`,
    // numbered and kept, never on the wire: the client gets them by a
    // ResendRequest), events and changed orders passed on.
    void passVenueOutput(const SessionClock& now, SessionOutput& out, bool keepOnly);
    // Steps of the venue that fell due while nobody was connected, run at Logon.
    void catchUpVenue(bool reset, const SessionClock& now, SessionOutput& out);
    bool checkSendingTime(const SessionInbound& in, const SessionClock& now, SessionOutput& out);

    void sendSession(std::string_view msgType, std::string_view body, const SessionClock& now,
                     SessionOutput& out);
    // One message in the session's version to `out`: `h` gets its
    // BeginString, and `body` (written as FIX 4.4 has it) is made what that
    // version has.
    void appendMessage(OutHeader h, std::string_view body, SessionOutput& out);
    void sendApp(std::string_view msgType, std::string_view body, const SessionClock& now,
                 SessionOutput& out);
    // A message whose body is written for the session's version already
    // (market data, with its repeating groups): numbered and sent as it is,
    // never kept: market data is not sent again on a ResendRequest, whose
    // answer gap-fills its numbers (the client asks for a fresh snapshot).
    void sendAsWritten(std::string_view msgType, std::string_view body, const SessionClock& now,
                       SessionOutput& out);
    void sendReject(const SessionInbound& in, RejectReason reason, int tag, std::string_view text,
                    const SessionClock& now, SessionOutput& out);
    // Sends a Logout with `text` and closes; the event says `eventText`, or `text`.
    void logout(std::string_view text, SessionEventKind kind, const SessionClock& now,
                SessionOutput& out, std::string_view eventText = {});
    void requestResend(uint64_t received, const SessionClock& now, SessionOutput& out);
    void setSendingTime(const SessionClock& now);

    Config cfg_;
    State state_ = State::AwaitingLogon;
    FixVersion version_ = FixVersion::Fix44;  // chosen by the Logon
    SessionStore* store_ = nullptr;
    int64_t heartBtMs_ = 0;
    int64_t lastInMs_ = 0;
    int64_t lastOutMs_ = 0;
    bool testPending_ = false;
    int64_t testSentMs_ = 0;
    uint64_t testCount_ = 0;
    std::string testReqId_;
    uint64_t controlTestCount_ = 0;  // TestReqIDs "CONTROL-n" of the control interface
    bool heartbeatsOff_ = false;     // the control interface silenced our Heartbeats
    bool resendPending_ = false;
    uint64_t resendUpTo_ = 0;
    std::map<uint64_t, std::string> queued_;  // messages ahead of a gap, by MsgSeqNum
    VenueOutput venueOut_;                    // scratch for the venue's output
    MarketInbox inbox_;                       // scratch for what the market kept for us
    std::vector<DictFinding> findings_;
    std::string body_;         // scratch for bodies
    std::string versionBody_;  // scratch for a body made another version's
    char sendingTime_[21] = {};
};
