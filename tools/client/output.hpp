// How quorvane-client shows messages: decoded one field a line with the names
// and meanings of the session's FIX version, raw one message a line, or one
// JSON object a message.
// Bytes from the peer never reach the terminal as control bytes.
#pragma once

#include "clientfix/version.hpp"
#include "options.hpp"

#include <string>
#include <string_view>

// `bytes` safe for a terminal and for one line: SOH as '|'; bytes below 0x20,
// 0x7F, the C1 controls (U+0080 to U+009F) and bytes that are not part of
// valid UTF-8 as \xNN (lowercase hex); everything else as it is.
std::string visible(std::string_view bytes);

struct Style {
    Format format = Format::Decoded;
    bool colour = false;                           // ANSI colours, decoded output only
    cfix::Version version = cfix::defaultVersion;  // the session's: names are read in it
};

// The version `msg` is read in: that of its own BeginString, else `session`
// (a message without a BeginString of ours is named as the session's are).
cfix::Version readAs(std::string_view msg, cfix::Version session);

// What is known about a received message besides its bytes.
struct Received {
    double rttMs = -1;       // round trip from the request it answers, or -1
    std::string_view fault;  // what checking it found wrong, or empty
};

// How a message is named to people: its MsgType's name in version `v`
// ("NewOrderSingle"), "MsgType X" for a type `v` does not define, or
// "message without MsgType (35)".
std::string messageName(std::string_view msg, cfix::Version v);

// An ExecutionReport or OrderCancelReject in one line of words, empty for
// other messages: "ExecutionReport Canceled (ExecType 4, OrdStatus Canceled)
// ClOrdID C-2 OrigClOrdID C-1 CumQty 50 LeavesQty 0", "OrderCancelReject of a
// cancel (OrdStatus Rejected) ClOrdID C-3 OrigClOrdID C-9 OrderID NONE
// CxlRejReason 1 Unknown order: "unknown order"". Decoded output shows it
// under the message, --json as "summary". Field names are those of `v`.
std::string orderSummary(std::string_view msg, cfix::Version v);

// The lines that show a received message, ending with a line feed.
std::string formatReceived(std::string_view msg, const Received& info, const Style& style);

// The line that shows a message we sent (decoded output only; else empty).
std::string formatSent(std::string_view msg, const Style& style);

// Writes all of `text` to standard output with as few writes as it takes.
void writeOut(std::string_view text);
// Writes all of `text` to standard error.
void writeErr(std::string_view text);
