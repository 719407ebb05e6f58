// The orders of one session as a venue keeps them: a pure state machine beside
// the session protocol. Application requests (NewOrderSingle,
// OrderCancelRequest, OrderCancelReplaceRequest, OrderStatusRequest) and clock
// readings go in; ExecutionReports and OrderCancelRejects (bodies only, the
// session adds the header), console events as data, and the orders whose
// saved record changed come out. What happens to an order is chosen by the
// scenario table (scenario.hpp); an order no rule picks is acknowledged at
// once and filled in full 300 ms later.
//
// It lives as long as the session (across connections and, through
// recordOf/restore, across restarts): timers that fall due while nobody is
// connected are run at the next onTimer with their own due times.
#pragma once

#include "fix/fixed_point.hpp"
#include "fix/market_port.hpp"
#include "fix/scenario.hpp"
#include "fix/session_clock.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The venue acting by itself, and its orders as shown (venue_action.hpp).
struct VenueAction;
struct ActionResult;
struct OrderView;

// The fields of an inbound application request the venue looks at; absent
// fields are empty. msgType: 'D', 'F', 'G' or 'H'.
struct OrderRequest {
    char msgType = 'D';
    std::string_view clOrdID;      // 11
    std::string_view origClOrdID;  // 41 (F, G)
    std::string_view orderId;      // 37 (F, G, H)
    std::string_view symbol;       // 55
    std::string_view side;         // 54
    std::string_view qty;          // 38
    std::string_view ordType;      // 40
    std::string_view price;        // 44
    std::string_view timeInForce;  // 59
    std::string_view expireTime;   // 126 (UTCTimestamp)
    std::string_view expireDate;   // 432 (LocalMktDate YYYYMMDD, taken as UTC)
    std::string_view account;      // 1
};

// The venue's states of an order (OrdStatus 39 in FIX 4.4).
enum class OrdState : char {
    PendingNew = 'A',
    New = '0',
    PartiallyFilled = '1',
    Filled = '2',
    DoneForDay = '3',
    Canceled = '4',
    Replaced = '5',  // kept only as the state of the order a replace ended
    PendingCancel = '6',
    Rejected = '8',
    Expired = 'C',
    PendingReplace = 'E',
};

// "PendingNew", "PartiallyFilled", ...: the state in words.
std::string_view ordStateName(OrdState s);

// One message for the session to send: MsgType '8' (ExecutionReport) or '9'
// (OrderCancelReject), its body (fields each ending with SOH, TransactTime
// 60 included where the message has one), and the wall time it belongs to
// (the due time of a timer that fell due while nobody was connected).
struct VenueReply {
    char msgType = '8';
    std::string body;
    timespec at{};
};

enum class OrderEventKind {
    Received,        // a new order taken; `scenario` names its rule ("" for the plain fill)
    PendingNew,      // PendingNew sent
    Acknowledged,    // New sent
    Filled,          // a trade: lastQty at lastPx; cumQty of orderQty done
    PendingCancel,   // PendingCancel sent
    Canceled,        // Canceled: `byVenue` for an unsolicited cancel, IOC/FOK remainder
    PendingReplace,  // PendingReplace sent
    Replaced,        // Replaced: clOrdID is the new one, `text` the old ClOrdID
    Rejected,        // ExecutionReport Rejected: `text` the Text sent
    Expired,         // Expired (GTD, Day at end of day, an Expire step)
    DoneForDay,      // DoneForDay
    CancelRejected,  // OrderCancelReject sent: `text` the Text sent
    Status,          // an OrderStatusRequest answered (`state` is what was told)
    Restated,        // Restated by the venue (`text` the Text sent)
    Manual,          // handed to the control interface: rests until acted on
};

// A console event as data; the server writes its text.
struct OrderEvent {
    OrderEventKind kind = OrderEventKind::Received;
    std::string clOrdID;
    std::string symbol;
    std::string scenario;            // the rule's name, "" when none picked the order
    OrdState state = OrdState::New;  // the order's state after the event
    std::string orderId;             // "Q-O-n" ("" for a CancelRejected of an unknown order)
    Fixed orderQty, cumQty, lastQty, lastPx;
    bool byVenue = false;
    bool replace = false;  // CancelRejected: the request was a replace
    std::string text;
};

struct VenueOutput {
    std::vector<VenueReply> replies;
    std::vector<OrderEvent> events;
    // OrderIDs whose saved record (recordOf) changed in this step, each once.
    std::vector<std::string> changed;

    void clear() {
        replies.clear();
        events.clear();
        changed.clear();
    }
};

// The wait of an order no rule picks, from its acknowledgement to its fill.
inline constexpr int64_t plainFillDelayMs = 300;

// How many finished orders are remembered (for OrderStatusRequest, and for
// cancels that come too late); older ones are forgotten.
inline constexpr std::size_t maxFinishedOrders = 10000;

// How many live orders a session may hold; a new order beyond it is rejected
// (OrdRejReason 99), so that one client cannot grow the server without bound.
inline constexpr std::size_t maxLiveOrders = 100000;

class VenueOrders {
public:
    // `table` must outlive the machine. `nextId` numbers OrderIDs ("Q-O-n")
    // and ExecIDs ("Q-X-n"); it is the session's counter, saved with its
    // numbers.
    VenueOrders(const ScenarioTable& table, uint64_t& nextId);
    ~VenueOrders();
    VenueOrders(const VenueOrders&) = delete;
    VenueOrders& operator=(const VenueOrders&) = delete;

    // One application request, at `now`.
    void onRequest(const OrderRequest& req, const SessionClock& now, VenueOutput& out);

    // Runs every step and expiry due by now.monoMs, in due order, each with
    // its own due time as TransactTime and VenueReply::at.
    void onTimer(const SessionClock& now, VenueOutput& out);

    // Monotonic milliseconds of the next step or expiry, or max().
    int64_t nextDeadline() const;

    // The saved record of the order `orderId`: one line of text without a
    // newline, or "" when the order is done or unknown (nothing to keep).
    std::string recordOf(std::string_view orderId) const;

    // Takes a live order back from its record, its timers placed by the wall
    // time in the record against `now` (a due time already past falls due at
    // the next onTimer). False, with `why`, for a record that cannot be read.
    bool restore(std::string_view record, const SessionClock& now, std::string& why);

    // The number of live orders (not done).
    std::size_t liveCount() const;

    // The venue acting on one order by itself, at `now` (venue_action.hpp):
    // its ExecutionReports and OrderCancelRejects go into `out` as a
    // request's would.
    ActionResult onAction(const VenueAction& action, const SessionClock& now, VenueOutput& out);

    // The orders, live and the finished ones still remembered, oldest first;
    // with `liveOnly` the live ones alone.
    std::vector<OrderView> views(bool liveOnly) const;

    // One order by its OrderID or any ClOrdID of its chain; false when unknown.
    bool view(std::string_view order, OrderView& out) const;

    // The market the orders of instruments that trade in a book go to, and
    // this session's owner index there (null: every order follows the
    // scenarios). Set before the first request or restore.
    void useMarket(MarketPort* market, uint32_t owner);

    // OrderIDs and ExecIDs drawn from one counter shared by every session of
    // the venue (so that ids are unique across the sessions that trade with
    // each other), rather than from the session's own. Set before use.
    void useSharedIds(std::atomic<uint64_t>* ids);

    // What the books did to this session's orders because of other sessions'
    // requests (taken from the market's inbox): trades, and orders leaving.
    void onMarket(const std::vector<MarketOrderEvent>& events, const SessionClock& now,
                  VenueOutput& out);

    // The live orders that rest in a book, for the books to be rebuilt at
    // start-up (each book in priority order, over all sessions).
    std::vector<BookedOrder> bookedOrders() const;

    struct Order;  // one order and its history

private:
    const ScenarioTable& table_;
    uint64_t& nextId_;
    std::unique_ptr<struct VenueState> state_;
};
