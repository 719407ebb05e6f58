// Inside the venue's order state machine: its state (the orders, their
// ClOrdIDs, the timer queue) and the helpers its files share. Included by
// fix/venue_orders.cpp, fix/venue_requests.cpp and fix/venue_actions.cpp only.
#pragma once

#include "fix/order_record.hpp"
#include "fix/order_reports.hpp"
#include "fix/utc_time.hpp"
#include "fix/venue_action.hpp"
#include "fix/venue_order.hpp"
#include "fix/venue_orders.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <deque>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace venue_detail {

using Order = VenueOrders::Order;

// The values index the order's gen counters, so a new kind needs a slot there as well.
enum TimerKind : uint8_t { StepTimer = 0, ExpiryTimer = 1, HoldTimer = 2 };

// An entry of the queue. It names its order by number rather than by pointer, so it may outlast
// the order; stale then recognises it.
struct Timer {
    int64_t dueMono;
    // Order of scheduling, which decides between timers due in the same millisecond.
    uint64_t seq;
    uint64_t num;
    // The order's counter for this kind when the timer was set; a different count later means the
    // timer was replaced or dropped.
    uint32_t gen;
    TimerKind kind;
};

// std::priority_queue keeps its greatest element on top, so "greater" here means later: the
// earliest timer surfaces first, and on a tie the one scheduled first.
struct TimerLater {
    bool operator()(const Timer& a, const Timer& b) const {
        return a.dueMono != b.dueMono ? a.dueMono > b.dueMono : a.seq > b.seq;
    }
};

constexpr int64_t dayMs = 86400000;

// The rule of an order no rule picks: acknowledged at once, filled in full later.
inline const ScenarioRule& plainRule() {
    // Built on first use and kept for the whole run, so ruleOf can return a reference to it just
    // as to a rule of the table.
    static const ScenarioRule rule = [] {
        ScenarioRule r;
        ScenarioStep ack;
        ack.kind = StepKind::Ack;
        ScenarioStep fill;
        fill.kind = StepKind::Fill;
        fill.amount = FillAmount::Rest;
        fill.delayMs = plainFillDelayMs;
        r.steps = {ack, fill};
        return r;
    }();
    return rule;
}

// Adds and stops at the limits of int64_t. Overflow needs two operands of the same sign, so the
// sign of b tells which limit was passed. Far-off due times thus stay far off instead of wrapping
// into the past.
inline int64_t addSat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// A negative delay counts as none, which makes advance run the step at once.
inline int64_t delayOf(const ScenarioStep& s) { return s.delayMs > 0 ? s.delayMs : 0; }

inline std::string quoted(std::string_view v) {
    std::string s = "'";
    s += v;
    s += '\'';
    return s;
}

inline bool isLimit(std::string_view ordType) { return ordType == "2"; }

// The wall milliseconds of the first end of day strictly after `afterMs`.
inline int64_t endOfDayAfter(int64_t afterMs, int endOfDayMinutes) {
    // Division truncates towards zero, so times before 1970 need the correction below: -1 gives 0
    // at first, then -86400000, the start of its own day.
    int64_t dayStart = afterMs / dayMs * dayMs;
    if (afterMs < 0 && afterMs % dayMs != 0) dayStart -= dayMs;
    // With 1320 minutes (22:00), a time of 21:00 gives 22:00 the same day; 22:00 itself or 22:30
    // moves on to the next day's.
    int64_t t = dayStart + static_cast<int64_t>(endOfDayMinutes) * 60000;
    while (t <= afterMs) t += dayMs;
    return t;
}

// Reads YYYYMMDD into days since 1970-01-01; days is left untouched when the result is false.
inline bool parseDate(std::string_view s, int64_t& days) {
    if (s.size() != 8) return false;
    // Done before std::stoi, which would accept a sign or leading blanks and throw on text without
    // digits.
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    const int y = std::stoi(std::string(s.substr(0, 4)));
    const auto m = static_cast<unsigned>(std::stoi(std::string(s.substr(4, 2))));
    const auto d = static_cast<unsigned>(std::stoi(std::string(s.substr(6, 2))));
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    days = daysFromCivil(y, m, d);
    return true;
}

// Puts the characters into a reject text: "012" becomes "0, 1, 2".
inline std::string listOf(std::string_view chars) {
    std::string s;
    for (const char c : chars) {
        if (!s.empty()) s += ", ";
        s += c;
    }
    return s;
}

}  // namespace venue_detail

using namespace venue_detail;  // NOLINT(google-build-using-namespace)

struct VenueState {
    VenueState(const ScenarioTable& t, uint64_t& id) : table(t), nextId(id) {}

    const ScenarioTable& table;
    uint64_t& nextId;
    std::unordered_map<uint64_t, Order> orders;
    std::unordered_map<std::string, uint64_t> byClOrdID;  // every ClOrdID of a chain
    std::deque<uint64_t> finished;                        // oldest first
    std::priority_queue<Timer, std::vector<Timer>, TimerLater> timers;
    uint64_t seq = 0;
    std::size_t live = 0;
    uint64_t mark = 0;
    VenueOutput* out = nullptr;
    MarketPort* market = nullptr;  // null: no instrument trades in a book
    std::atomic<uint64_t>* sharedIds = nullptr;
    uint32_t owner = 0;                        // this session's owner index in the market
    std::vector<MarketOrderEvent> bookEvents;  // scratch

    // --- lookups -----------------------------------------------------------

    const ScenarioRule& ruleOf(const Order& o) const {
        // An order without a rule, or with an index beyond the table, runs the plain rule.
        if (o.ruleIndex >= 0 && static_cast<std::size_t>(o.ruleIndex) < table.rules.size())
            return table.rules[static_cast<std::size_t>(o.ruleIndex)];
        return plainRule();
    }

    Order* byOrderId(std::string_view id) {
        // An ExecID ("Q-X-...") fails here, although its number comes from the same counter.
        if (id.substr(0, 4) != "Q-O-") return nullptr;
        uint64_t n = 0;
        const char* end = id.data() + id.size();
        const auto r = std::from_chars(id.data() + 4, end, n);
        // The whole rest must be a number that fits: "Q-O-12x" and a bare "Q-O-" are both unknown.
        if (r.ec != std::errc() || r.ptr != end) return nullptr;
        const auto it = orders.find(n);
        return it == orders.end() ? nullptr : &it->second;
    }

    Order* find(std::string_view clOrdID, std::string_view orderId) {
        if (!clOrdID.empty()) {
            const auto it = byClOrdID.find(std::string(clOrdID));
            // at cannot miss, because forget removes an order together with the ClOrdIDs that
            // still point to it.
            if (it != byClOrdID.end()) return &orders.at(it->second);
        }
        return orderId.empty() ? nullptr : byOrderId(orderId);
    }

    // An order as the control interface names it: its OrderID, else any
    // ClOrdID of its chain.
    Order* named(std::string_view id) {
        if (Order* o = byOrderId(id)) return o;
        return find(id, {});
    }

    // Whether a live order has (or had, in its chain) this ClOrdID.
    bool liveClOrdID(std::string_view clOrdID) {
        const auto it = byClOrdID.find(std::string(clOrdID));
        return it != byClOrdID.end() && !orders.at(it->second).done();
    }

    Fixed referencePrice(std::string_view symbol) const {
        for (const Instrument& i : table.venue.instruments)
            if (i.symbol == symbol) return i.referencePrice;
        return defaultReferencePrice;
    }

    const Instrument* instrument(std::string_view symbol) const {
        for (const Instrument& i : table.venue.instruments)
            if (i.symbol == symbol) return &i;
        return nullptr;
    }

    bool knownSymbol(std::string_view symbol) const {
        // A venue that lists no instruments takes any symbol. Otherwise a symbol has to be listed
        // or match the symbol of some scenario rule.
        if (table.venue.instruments.empty() || instrument(symbol)) return true;
        return std::any_of(table.rules.begin(), table.rules.end(), [&](const ScenarioRule& r) {
            return scenarioSymbolMatches(r.match.symbol, symbol);
        });
    }

    // The number of the next OrderID or ExecID: the venue's shared counter
    // when it has one (then the session's own counter follows it, for its
    // file), else the session's.
    uint64_t drawId() {
        if (!sharedIds) return nextId++;
        const uint64_t n = sharedIds->fetch_add(1, std::memory_order_relaxed);
        if (nextId <= n) nextId = n + 1;
        return n;
    }

    std::string newId(char kind) {
        std::string id = "Q-";
        id += kind;
        id += '-';
        id += std::to_string(drawId());
        return id;
    }

    // --- output ------------------------------------------------------------

    void markChanged(Order& o) {
        // Lists the order once however often it changes in a step. The entry is just the OrderID,
        // so a caller may mark the order before it has finished changing it.
        if (o.changedMark == mark) return;
        o.changedMark = mark;
        out->changed.push_back(o.orderId);
    }

    void event(OrderEventKind kind, const Order& o, std::string_view text = {},
               std::optional<Fixed> lastQty = {}, std::optional<Fixed> lastPx = {},
               bool byVenue = false) {
        OrderEvent e;
        e.kind = kind;
        e.clOrdID = o.clOrdID;
        e.orderId = o.orderId;
        e.symbol = o.symbol;
        e.scenario = o.ruleName;
        e.state = o.shownState();
        e.orderQty = o.orderQty;
        e.cumQty = o.cumQty;
        if (lastQty) e.lastQty = *lastQty;
        if (lastPx) e.lastPx = *lastPx;
        e.byVenue = byVenue;
        e.text = text;
        out->events.push_back(std::move(e));
    }

    // Uses up one number of the shared counter per report. The same wall time goes into the body
    // and into the reply, which lets a late timer report its own due time.
    void report(const Order& o, ReportFacts f, int64_t wallMs) {
        const std::string execId = newId('X');
        f.execId = execId;
        f.transactWallMs = wallMs;
        VenueReply r;
        r.msgType = '8';
        appendExecReport(r.body, o, f);
        r.at = wallOfMs(wallMs);
        out->replies.push_back(std::move(r));
    }

    // ExecutionReport with the order's shown state and an event of `kind`.
    void simpleReport(Order& o, char execType, OrderEventKind kind, int64_t wallMs,
                      std::string_view text = {}, bool byVenue = false) {
        // Takes the state from the order, so callers set it beforehand. There is no reject reason
        // here, which is why rejects fill in their own facts.
        ReportFacts f;
        f.execType = execType;
        f.ordStatus = o.shownState();
        f.text = text;
        report(o, f, wallMs);
        event(kind, o, text, {}, {}, byVenue);
    }

    void cancelReject(const Order* o, std::string_view clOrdID, std::string_view origClOrdID,
                      bool replace, int reason, const std::string& text, int64_t wallMs) {
        VenueReply r;
        r.msgType = '9';
        appendCancelRejectBody(r.body, o ? std::string_view(o->orderId) : "", clOrdID, origClOrdID,
                               o ? o->shownState() : OrdState::Rejected, replace, reason, text);
        r.at = wallOfMs(wallMs);
        out->replies.push_back(std::move(r));
        OrderEvent e;
        e.kind = OrderEventKind::CancelRejected;
        e.clOrdID = clOrdID;
        e.state = o ? o->shownState() : OrdState::Rejected;
        if (o) {
            e.orderId = o->orderId;
            e.symbol = o->symbol;
            e.scenario = o->ruleName;
            e.orderQty = o->orderQty;
            e.cumQty = o->cumQty;
        }
        e.replace = replace;
        e.text = text;
        out->events.push_back(std::move(e));
    }

    // --- timers ------------------------------------------------------------

    void schedule(Order& o, TimerKind kind, int64_t mono) {
        // Raising the counter outdates the order's earlier timer of this kind, so rescheduling
        // needs no search of the queue.
        timers.push(Timer{mono, seq++, o.num, ++o.gen[kind], kind});
    }

    // Carries the distance from now over to the monotonic clock: with wall 1000000 and mono 5000,
    // a due time of 1000300 becomes 5300. One already past lands before now and is due at once.
    static int64_t monoOf(int64_t wallMs, const SessionClock& now) {
        return addSat(now.monoMs, addSat(wallMs, -msOfWall(now.wall)));
    }

    bool stale(const Timer& t) const {
        const auto it = orders.find(t.num);
        return it == orders.end() || it->second.done() || it->second.gen[t.kind] != t.gen;
    }

    // Clears the top alone, which is enough for the top to be a timer that still counts; outdated
    // ones further down wait their turn.
    void purge() {
        while (!timers.empty() && stale(timers.top())) timers.pop();
    }

    // --- order life ----------------------------------------------------------

    void forget(uint64_t num) {
        const auto it = orders.find(num);
        if (it == orders.end()) return;
        const auto drop = [&](const std::string& id) {
            const auto c = byClOrdID.find(id);
            // A ClOrdID may have been taken over by a newer order since, and that mapping must
            // stay.
            if (c != byClOrdID.end() && c->second == num) byClOrdID.erase(c);
        };
        drop(it->second.clOrdID);
        for (const std::string& id : it->second.chain) drop(id);
        orders.erase(it);
    }

    void remember(uint64_t num) {
        finished.push_back(num);
        // The order just added is at the back, so the ones dropped are those that finished
        // earliest.
        while (finished.size() > maxFinishedOrders) {
            forget(finished.front());
            finished.pop_front();
        }
    }

    // A live order became done: answers a cancel or replace still on hold
    // (too late), drops its timers and counts it finished.
    void finish(Order& o, int64_t wallMs) {
        // The caller has already set the final state. Clearing pending before the reject makes the
        // message show that state rather than the pending one.
        if (o.pending != Pending::None) {
            const bool replace = o.pending == Pending::Replace;
            o.pending = Pending::None;
            cancelReject(&o, o.pendingClOrdID, o.clOrdID, replace, 0,
                         std::string(replace ? "Too late to replace" : "Too late to cancel") +
                             ": order " + quoted(o.clOrdID) + " is " +
                             std::string(ordStateName(o.state)),
                         wallMs);
        }
        // Outdates the order's timers of every kind in one go.
        for (uint32_t& g : o.gen) ++g;
        o.stepDueWallMs = o.holdDueWallMs = o.expiryWallMs = noDue;
        // Would go wrong on a second call for the same order, so finish has to run once, when a
        // live order becomes done.
        --live;
        markChanged(o);
        remember(o.num);
    }

    // The order of the three steps matters: the report needs the new state, and it goes out before
    // the reject that finish may send for a held request.
    void endWith(Order& o, OrdState state, char execType, OrderEventKind kind, int64_t wallMs,
                 std::string_view text, bool byVenue = false) {
        o.state = state;
        simpleReport(o, execType, kind, wallMs, text, byVenue);
        finish(o, wallMs);
    }

    // The order is rejected (150=8) with OrdRejReason `reason` and `text`.
    void reject(Order& o, int reason, std::string_view text, int64_t wallMs) {
        o.state = OrdState::Rejected;
        ReportFacts f;
        f.execType = '8';
        f.ordStatus = OrdState::Rejected;
        f.rejReason = reason;
        f.text = text.empty() ? std::string_view("Rejected by the venue") : text;
        report(o, f, wallMs);
        event(OrderEventKind::Rejected, o, f.text);
        finish(o, wallMs);
    }

    void cutRest(Order& o, int64_t wallMs) {
        endWith(o, OrdState::Canceled, '4', OrderEventKind::Canceled, wallMs,
                o.timeInForce == "4" ? "FOK: cannot be filled in full" : "IOC: the rest canceled",
                true);
    }

    // The price a fill takes when none is given: the limit price, else the
    // instrument's reference price.
    Fixed fillPrice(const Order& o) const {
        return isLimit(o.ordType) && o.price ? *o.price : referencePrice(o.symbol);
    }

    bool tradesInBook(std::string_view symbol) const { return market && market->trades(symbol); }

    void fill(Order& o, const ScenarioStep& s, int64_t wallMs) {
        const Fixed leaves = o.leaves();
        Fixed qty = leaves;
        if (!o.fillAll) {
            if (s.amount == FillAmount::Qty) qty = s.qty;
            if (s.amount == FillAmount::Percent)
                qty = percentOf(o.orderQty, s.percent, table.venue.lotDecimals);
        }
        qty = std::min(qty, leaves);
        if (!qty.positive()) return;
        trade(o, qty, s.price ? *s.price : fillPrice(o), wallMs);
    }

    // A trade of `qty` (above 0, at most what is left) at `px`: its
    // ExecutionReport, and the order finished when nothing is left.
    void trade(Order& o, Fixed qty, Fixed px, int64_t wallMs, std::string_view matchId = {}) {
        o.cumQty += qty;
        o.notional.add(qty, px);
        o.state = o.cumQty == o.orderQty ? OrdState::Filled : OrdState::PartiallyFilled;
        ReportFacts f;
        f.execType = 'F';
        f.ordStatus = o.shownState();
        f.lastQty = qty;
        f.lastPx = px;
        f.tradeMatchId = matchId;
        report(o, f, wallMs);
        event(OrderEventKind::Filled, o, {}, qty, px);
        markChanged(o);
        if (o.done()) finish(o, wallMs);
    }

    // Runs the order's next step at `wallMs`; false when no more steps follow
    // on their own (silent, or the order is done).
    bool runStep(Order& o, int64_t wallMs) {
        const ScenarioRule& rule = ruleOf(o);
        const std::size_t idx = o.nextStep++;
        const ScenarioStep& s = rule.steps[idx];
        switch (s.kind) {
            case StepKind::PendingNew:
                if (o.state == OrdState::PendingNew)
                    simpleReport(o, 'A', OrderEventKind::PendingNew, wallMs);
                break;
            case StepKind::Ack:
                if (o.state == OrdState::PendingNew) {
                    o.state = OrdState::New;
                    simpleReport(o, '0', OrderEventKind::Acknowledged, wallMs);
                }
                break;
            case StepKind::Fill:
                if (!o.skipFills) fill(o, s, wallMs);
                break;
            case StepKind::Cancel:
                endWith(o, OrdState::Canceled, '4', OrderEventKind::Canceled, wallMs,
                        s.text.empty() ? std::string_view("Canceled by the venue") : s.text, true);
                break;
            case StepKind::Reject: reject(o, s.reason, s.text, wallMs); break;
            case StepKind::Expire:
                endWith(o, OrdState::Expired, 'C', OrderEventKind::Expired, wallMs,
                        s.text.empty() ? std::string_view("Expired by the venue") : s.text);
                break;
            case StepKind::DoneForDay:
                endWith(o, OrdState::DoneForDay, '3', OrderEventKind::DoneForDay, wallMs, s.text);
                break;
            case StepKind::RefuseCancel:
                o.refuseCancel = true;
                o.refuseCancelReason = s.reason;
                o.refuseCancelText = s.text;
                break;
            case StepKind::RefuseReplace:
                o.refuseReplace = true;
                o.refuseReplaceReason = s.reason;
                o.refuseReplaceText = s.text;
                break;
            case StepKind::PendingCancel:
                o.pendingCancelMode = true;
                o.pendingCancelHoldMs = std::max<int64_t>(s.holdMs, 0);
                break;
            case StepKind::PendingReplace:
                o.pendingReplaceMode = true;
                o.pendingReplaceHoldMs = std::max<int64_t>(s.holdMs, 0);
                break;
            case StepKind::Silent: o.nextStep = rule.steps.size(); break;
            case StepKind::Manual:
                o.manual = true;
                o.nextStep = rule.steps.size();
                event(OrderEventKind::Manual, o);
                break;
        }
        if (!o.done() && o.cutAfter == static_cast<int>(idx)) cutRest(o, wallMs);
        if (o.done()) return false;
        markChanged(o);
        return o.nextStep < rule.steps.size();
    }

    // The step before ran (or the order arrived) at mono/wall: runs the steps
    // due at once and sets the timer of the first that waits.
    void advance(Order& o, int64_t mono, int64_t wallMs) {
        const ScenarioRule& rule = ruleOf(o);
        // Under the plain rule, Ack has no delay and runs at once; Fill then waits, its due time
        // set to 300 ms later on both clocks.
        while (!o.done() && o.nextStep < rule.steps.size()) {
            const int64_t delay = delayOf(rule.steps[o.nextStep]);
            if (delay > 0) {
                // Counted from the time passed in, not from a fresh clock reading, so the delays
                // of successive steps add up exactly. The wall time is kept on the order, the
                // monotonic one in the queue.
                o.stepDueWallMs = addSat(wallMs, delay);
                schedule(o, StepTimer, addSat(mono, delay));
                return;
            }
            if (!runStep(o, wallMs)) break;
        }
        // Reached when no step is waiting: the steps have run out, the order fell silent or it is
        // done.
        o.stepDueWallMs = noDue;
    }

    // --- requests ------------------------------------------------------------

    void onNew(const OrderRequest& r, const SessionClock& now);
    // A new order taken: kept, counted live, its expiry set; said on the console.
    Order& takeLive(Order&& o, const SessionClock& now);
    Order* amendable(const OrderRequest& r, bool replace, int64_t wall);
    void onCancel(const OrderRequest& r, const SessionClock& now);
    void onReplace(const OrderRequest& r, const SessionClock& now);
    void onStatus(const OrderRequest& r, const SessionClock& now);
    void completeCancel(Order& o, const std::string& reqClOrdID, int64_t wallMs);
    void completeReplace(Order& o, int64_t wallMs);
    std::string priceProblem(std::string_view symbol, std::string_view ordType,
                             std::string_view priceText, std::optional<Fixed>& price) const;
    void onTimer(const SessionClock& now);
    ActionResult onAction(const VenueAction& a, const SessionClock& now);
    bool restore(std::string_view record, const SessionClock& now, std::string& why);

    // --- orders in the market's book (venue_book.cpp) -------------------------

    // A new order taken for a symbol that trades in a book: acknowledged,
    // then handed to the book.
    void bookNew(Order& o, int64_t wallMs);
    // Takes the order out of the book, first applying what the book did to
    // the session's orders meanwhile; true when it is still live (the caller
    // ends it).
    bool pullFromBook(Order& o, int64_t wallMs);
    void bookReplace(Order& o, int64_t wallMs);
    // A replace the book did not take: too late when the order is done, else
    // its quantity left nothing to rest.
    void refuseBookReplace(Order& o, int64_t wallMs);
    // What the book is told of the order: its side, type, limit and what is
    // left of it.
    NewOrder bookOrderOf(const Order& o) const;
    // What the book did to the session's orders, in order.
    void applyBook(const std::vector<MarketOrderEvent>& events, int64_t wallMs);
    void applyBookEvent(const MarketOrderEvent& e, int64_t wallMs);
};
