// What the server answers to one complete inbound message: the sender check,
// the MsgType, and the fixed Logon, Heartbeat and ExecutionReport replies.
// Pure functions: the clock readings come in as arguments.
#pragma once

#include "fix/config.hpp"

#include <ctime>
#include <string>
#include <string_view>

// The inbound messages that get a reply; None for every other message and
// for any message whose SenderCompID is not exactly the configured ClientID.
enum class MsgKind { None, Logon, Heartbeat, Order };

// What the server takes from one inbound message, each field read once: the
// kind, the SenderCompID (49) and, for an order, ClOrdID (11) and Symbol
// (55). The console line and the reply both use it; the views point into the
// message.
struct DefaultInbound {
    MsgKind kind = MsgKind::None;
    std::string_view sender;
    std::string_view clOrdID;
    std::string_view symbol;
};

DefaultInbound readInbound(std::string_view msg, const Config& cfg);

// readInbound's kind alone.
MsgKind classifyMessage(std::string_view msg, const Config& cfg);

// The clock readings a reply is made from, in the order they are taken: an
// order's OrderID seconds and ExecID nanoseconds after its 300 ms, then every
// reply's SendingTime.
struct ReplyClock {
    timespec orderId{};
    timespec execId{};
    timespec sending{};
};

// The reply to the message `in` was read from, or empty for None.
std::string composeReply(const DefaultInbound& in, const Config& cfg, const ReplyClock& clock);

// composeReply of readInbound's reading.
std::string replyTo(std::string_view msg, const Config& cfg, const ReplyClock& clock);
