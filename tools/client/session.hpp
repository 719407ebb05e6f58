// One connection of quorvane-client: runs the commands on it, waits for each
// reply within the timeout, checks and prints every inbound message, and says
// plainly what went wrong.
#pragma once

#include "clientfix/connection.hpp"
#include "clientfix/framer.hpp"
#include "options.hpp"
#include "output.hpp"

#include <string>
#include <string_view>

// Where to connect and as whom.
struct Peer {
    std::string host, port;
    std::string address;  // as shown: "127.0.0.1:9876"
    std::string sender;   // our SenderCompID
    std::string target;   // the server's CompID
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

    // Whether any inbound message so far was faulty.
    bool sawFault() const { return sawFault_; }

    int fd() const { return conn_.fd(); }

private:
    // Sends `msg` and waits for its reply: a message with MsgType
    // `replyType` (and ClOrdID `clOrdID` when not empty). With an empty
    // replyType only listens for waitMs.
    int exchange(const std::string& msg, std::string_view replyType, std::string_view clOrdID,
                 int waitMs);
    // Prints one inbound message; true when it is the reply awaited.
    bool take(std::string_view msg, std::string_view replyType, std::string_view clOrdID,
              double rttMs);
    // Reads once (up to timeoutMs); false when the connection ended (printed).
    bool readInto(int timeoutMs);
    int logon();
    unsigned nextSeq();
    std::string build(std::string_view fields, bool resetSeqNum);

    const Options& options_;
    Peer peer_;
    Style style_;
    cfix::Connection conn_;
    cfix::Framer framer_;
    bool loggedOn_ = false;
    bool sawFault_ = false;
    unsigned seq_ = 1;
    unsigned orders_ = 0;
};
