// One order as VenueOrders keeps it (internal to venue_orders.cpp and its
// helpers, order_reports.cpp and order_record.cpp): its fields, state,
// quantities, the scenario it follows and where it stands in it, and the due
// times of its timers as wall milliseconds. Pure data.
#pragma once

#include "fix/fixed_point.hpp"
#include "fix/scenario.hpp"
#include "fix/venue_orders.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A wall time with no timer behind it.
inline constexpr int64_t noDue = std::numeric_limits<int64_t>::min();

// What a pending cancel or replace waits to do when its hold ends.
enum class Pending : char { None = 'N', Cancel = 'C', Replace = 'R' };

struct VenueOrders::Order {
    uint64_t num = 0;     // n of "Q-O-n"
    std::string orderId;  // "Q-O-n"
    std::string clOrdID;
    std::vector<std::string> chain;                           // earlier ClOrdIDs, oldest first
    std::string symbol, side, ordType, timeInForce, account;  // as sent ("" when absent)
    Fixed orderQty;
    std::optional<Fixed> price;
    Fixed cumQty;
    Notional notional;
    OrdState state = OrdState::PendingNew;  // PendingNew, New, PartiallyFilled or a done state

    // The scenario: its rule (-1 for the plain one) and the next step to run.
    int ruleIndex = -1;
    std::string ruleName;
    std::size_t nextStep = 0;
    int64_t stepDueWallMs = noDue;  // the next step's due time; noDue when none is scheduled

    // Flags the steps set, in force from then on.
    bool refuseCancel = false, refuseReplace = false;
    int refuseCancelReason = 0, refuseReplaceReason = 0;
    std::string refuseCancelText, refuseReplaceText;
    bool pendingCancelMode = false, pendingReplaceMode = false;
    int64_t pendingCancelHoldMs = 0, pendingReplaceHoldMs = 0;
    // A "manual" step ran: no step runs on its own any more, and a cancel or
    // replace waits in its pending state, with no hold timer, until the
    // control interface accepts or refuses it.
    bool manual = false;

    // IOC/FOK: after step `cutAfter` what is left is canceled (-1: never);
    // `skipFills`: a FOK that cannot fill in full trades nothing; `fillAll`:
    // a FOK that can trades everything at its first fill.
    int cutAfter = -1;
    bool skipFills = false, fillAll = false;

    // A cancel or replace in its pending hold (for a manual order, until the
    // control interface decides it): the request's ClOrdID and, for a
    // replace, the new fields.
    Pending pending = Pending::None;
    int64_t holdDueWallMs = noDue;
    std::string pendingClOrdID;
    Fixed pendingQty;
    std::optional<Fixed> pendingPrice;
    std::string pendingOrdType;

    int64_t expiryWallMs = noDue;  // Day / GTD expiry

    // The order trades in the market's book of its symbol (no scenario
    // rule): `inBook` while the book holds it, `bookPriority` the book's
    // sequence number at which it last took its place in the queue.
    bool bookOrder = false;
    bool inBook = false;
    uint64_t bookPriority = 0;
    // Transient, while one of its requests is with the book.
    bool pulling = false, replacing = false;

    // Timer bookkeeping (not saved): a timer in the queue is current only while
    // its generation matches.
    uint32_t gen[3] = {0, 0, 0};
    uint64_t changedMark = 0;

    bool done() const {
        return state != OrdState::PendingNew && state != OrdState::New &&
               state != OrdState::PartiallyFilled;
    }
    Fixed leaves() const { return done() ? Fixed{} : orderQty - cumQty; }
    // OrdStatus as told: a pending cancel or replace shows over the state.
    OrdState shownState() const {
        if (!done() && pending == Pending::Cancel) return OrdState::PendingCancel;
        if (!done() && pending == Pending::Replace) return OrdState::PendingReplace;
        return state;
    }
};
