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

MsgKind classifyMessage(std::string_view msg, const Config& cfg);

// The clock readings a reply is made from, in the order they are taken: an
// order's OrderID seconds and ExecID nanoseconds after its 300 ms, then every
// reply's SendingTime.
struct ReplyClock {
    timespec orderId{};
    timespec execId{};
    timespec sending{};
};

// The reply to `msg` of kind `kind` (from classifyMessage), or empty for None.
std::string composeReply(MsgKind kind, std::string_view msg, const Config& cfg,
                         const ReplyClock& clock);

// composeReply of classifyMessage's kind.
std::string replyTo(std::string_view msg, const Config& cfg, const ReplyClock& clock);
