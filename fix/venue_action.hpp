// What the control interface asks of the venue about one order, and what it
// sees of the venue's orders: the venue acting on its own (acknowledge, fill,
// cancel, reject, expire, restate, decide a pending cancel or replace) rather
// than a scenario's timer or a client's request. Data only; VenueOrders
// (venue_orders.hpp) carries them out. Pure.
#pragma once

#include "fix/fixed_point.hpp"
#include "fix/venue_orders.hpp"

#include <optional>
#include <string>
#include <vector>

enum class VenueActionKind {
    Ack,            // PendingNew -> New (150=0)
    Fill,           // a trade of `qty` (default: all that is left) at `price` (default: the
                    // order's fill price, as a scenario's fill step takes it)
    Cancel,         // unsolicited cancel of what is left (150=4)
    Reject,         // PendingNew -> Rejected (150=8), OrdRejReason `reason`, Text `text`
    Expire,         // what is left expires (150=C)
    AcceptPending,  // the pending cancel or replace of the order goes through now
    RefusePending,  // the pending cancel or replace is refused: OrderCancelReject `reason`, `text`
    Restate,        // ExecutionReport Restated (150=D, 378=`reason`), with a new OrderQty
                    // `qty` and/or Price `price` when given
};

// "ack", "fill", "cancel", "reject", "expire", "accept", "refuse", "restate".
std::string_view venueActionName(VenueActionKind k);

struct VenueAction {
    VenueActionKind kind = VenueActionKind::Fill;
    std::string order;  // its OrderID ("Q-O-n") or any ClOrdID of its chain
    std::optional<Fixed> qty;
    std::optional<Fixed> price;
    std::optional<int> reason;  // Reject: 103 (default 0); RefusePending: 102 (default 0);
                                // Restate: 378 (default 99, other)
    std::string text;           // Text (58); a default in words when empty
};

enum class ActionVerdict {
    Done,        // carried out; its messages are in the output
    Unknown,     // no such order (HTTP 404)
    NotAllowed,  // the order's state does not allow it (HTTP 409); `state` says which
    BadValue,    // a quantity or price the action cannot take (HTTP 400); `why` names it
};

struct ActionResult {
    ActionVerdict verdict = ActionVerdict::Done;
    std::string why;  // in words, for NotAllowed and BadValue (and what was done for Done)
    OrdState state = OrdState::New;  // the order's shown state after the action (or as found)
};

// One order as the control interface shows it.
struct OrderView {
    std::string orderId, clOrdID;
    std::vector<std::string> chain;                           // earlier ClOrdIDs, oldest first
    std::string symbol, side, ordType, timeInForce, account;  // as sent ("" when absent)
    Fixed orderQty, cumQty, leavesQty, avgPx;
    std::optional<Fixed> price;
    OrdState state = OrdState::New;  // as told (a pending cancel or replace shows over it)
    bool done = false;
    std::string scenario;  // the rule's name, "" for the plain fill
    bool manual = false;   // waits for the control interface (a "manual" step)
    char pending = 'N';    // 'C': a cancel in its hold, 'R': a replace, 'N': none
    std::string pendingClOrdID;
};
