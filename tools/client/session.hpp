// One connection of quorvane-client: runs the commands on it, waits for each
// reply within the timeout, checks and prints every inbound message, and says
// plainly what went wrong.
#pragma once

#include "clientfix/connection.hpp"
#include "clientfix/framer.hpp"
#include "clientfix/version.hpp"
#include "options.hpp"
#include "output.hpp"

#include <chrono>
#include <map>
#include <string>
#include <string_view>

// Where to connect and as whom.
struct Peer {
    std::string host, port;
    std::string address;       // as shown: "127.0.0.1:9876"
    std::string sender;        // our SenderCompID
    std::string target;        // the server's CompID
    std::string taskFile;      // the task file read ("quorvane-tasks.txt"), or empty
    std::string taskClientID;  // its ClientID
    cfix::Version version = cfix::defaultVersion;  // what every message is written and read in
};

// Exit statuses: every request answered; a reply missing or faulty; usage or
// connection error.
inline constexpr int kAnswered = 0, kNoReply = 1, kFailed = 2;

class Session {
public:
    Session(const Options& options, Peer peer, const Style& style);

    // Connects; false with the reason printed.
    bool connect();

    // Runs one command (logging on first for ping and order); kAnswered,
    // kNoReply (printed, with a hint) or kFailed (printed).
    int run(const Command& command);

    // Waits up to timeoutMs for inbound bytes and prints every message they
    // complete; false when the connection ended (printed).
    bool pump(int timeoutMs);

    // With --seqnum a FIX session sends a Heartbeat when HeartBtInt passed
    // since its last message: milliseconds until one is due, or -1 when none
    // will be (not logged on, or no --seqnum).
    int heartbeatDueIn() const;
    void sendHeartbeat();

    // With --seqnum and logged on: the Logout that ends a FIX session, and a
    // short wait (up to 1 s) for the server's Logout in answer.
    void finish();

    // Whether the session is over by the server's Logout.
    bool ended() const { return ended_; }

    // Whether any inbound message so far was faulty.
    bool sawFault() const { return sawFault_; }

    int fd() const { return conn_.fd(); }

    // Whether this is a FIX session (--seqnum): cancel, replace and status
    // need one.
    bool seqnum() const { return options_.seqnum; }

private:
    // What answers a request: a message of MsgType `type` that carries
    // `value` in field `tag` when tag is not empty. An empty type: no reply
    // is awaited.
    // How the answers of an order request end the wait. Reply: the one
    // reply described. The others: ExecutionReports (and OrderCancelRejects)
    // whose ClOrdID is `value`; the states that end the request's business
    // (the order done, Canceled, Replaced, ExecType I) end the wait, the
    // states on the way (New, PartiallyFilled, PendingCancel,
    // PendingReplace) shorten it to kRestMs: an order that rests is answered.
    enum class Wait { Reply, Order, Cancel, Replace, Status };
    struct Awaited {
        std::string type, tag, value;
        Wait wait = Wait::Reply;
    };
    // Interim: an answer of an order request on the way to its end.
    enum class Taken { Other, Interim, Reply, Refused };
    // What this run knows of an order, from what it sent and the
    // ExecutionReports it got: what a cancel, replace or status repeats.
    struct KnownOrder {
        std::string symbol, qty, price, orderID;
        char side = '1';
    };

    // Sends `msg` and waits up to waitMs for its reply.
    // Without sayNoReply a missing reply is not reported.
    int exchange(const std::string& msg, const Awaited& awaited, int waitMs,
                 bool sayNoReply = true);
    // Prints one inbound message, keeps the inbound MsgSeqNum and answers a
    // TestRequest. Reply when it is the reply awaited for `sent`; Refused
    // when it ends the wait otherwise (the server's Logout, or a Reject of
    // `sent`), with why on standard error.
    Taken take(std::string_view msg, std::string_view sent, const Awaited& awaited, double rttMs);
    // How an inbound message stands to an order request's wait.
    static Taken orderAnswer(std::string_view msg, const Awaited& awaited);
    // Notes what an ExecutionReport says of an order (its OrderID, its new
    // ClOrdID after Replaced).
    void noteOrder(std::string_view msg);
    // cancel, replace, status.
    int orderRequest(const Command& c);
    // Checks the inbound MsgSeqNum against the one expected (--seqnum).
    void trackSeqNum(std::string_view msg);
    // The hint that follows "no reply": fitted to what this connection saw.
    std::string noReplyHint(std::string_view sent) const;
    // The hint that follows "nothing came back" for `sent`, whose reply is
    // not waited for: what FIX answers it with, and what this server does.
    std::string nothingBackHint(std::string_view sent) const;
    // After a refusal: without --seqnum, a server whose messages carry
    // MsgSeqNum wants ours too. Said once; "" otherwise.
    std::string seqnumHint(std::string_view msg, std::string_view sent);
    // Reads once (up to timeoutMs); false when the connection ended (printed).
    bool readInto(int timeoutMs);
    bool sendRaw(const std::string& msg);
    int logon();
    int logout(int waitMs, bool quiet);
    unsigned nextSeq();
    std::string build(std::string_view fields, bool resetSeqNum);

    const Options& options_;
    Peer peer_;
    Style style_;
    cfix::Connection conn_;
    cfix::ClientFramer framer_;
    bool loggedOn_ = false;
    bool ended_ = false;     // the server logged out
    bool closed_ = false;    // the connection ended
    bool answered_ = false;  // a request of this connection was answered
    bool numbered_ = false;  // the server's messages carry MsgSeqNum: a FIX session layer
    bool sawFault_ = false;
    bool seqnumHinted_ = false;  // the hint to use --seqnum was given
    unsigned seq_ = 1;
    unsigned expectedIn_ = 1;  // the MsgSeqNum the server's next message should carry
    unsigned orders_ = 0, pings_ = 0;
    int heartBtMs_ = 30000;
    std::chrono::steady_clock::time_point lastSent_;
    std::string runID_;                        // this run's mark in ClOrdIDs and TestReqIDs
    std::map<std::string, KnownOrder> known_;  // by ClOrdID
    std::string last_;  // the ClOrdID of the last order sent (its new one after Replaced)
};
