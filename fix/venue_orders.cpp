// The venue's order state machine: business checks of a new order, the
// scenario's steps on timers, cancels, replaces, status, IOC/FOK, Day and GTD
// expiry. Timers sit in one priority queue ordered by due time and then by the
// order they were set in; a timer an order no longer needs is left in the
// queue and skipped (each order counts the generations of its three timers).
#include "fix/venue_orders.hpp"

#include "fix/order_record.hpp"
#include "fix/order_reports.hpp"
#include "fix/utc_time.hpp"
#include "fix/venue_order.hpp"

#include <algorithm>
#include <charconv>
#include <queue>

using Order = VenueOrders::Order;

namespace {

enum TimerKind : uint8_t { StepTimer = 0, ExpiryTimer = 1, HoldTimer = 2 };

struct Timer {
    int64_t dueMono;
    uint64_t seq;
    uint64_t num;
    uint32_t gen;
    TimerKind kind;
};

struct TimerLater {
    bool operator()(const Timer& a, const Timer& b) const {
        return a.dueMono != b.dueMono ? a.dueMono > b.dueMono : a.seq > b.seq;
    }
};

constexpr int64_t dayMs = 86400000;

// The rule of an order no rule picks: acknowledged at once, filled in full later.
const ScenarioRule& plainRule() {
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

int64_t addSat(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

int64_t delayOf(const ScenarioStep& s) { return s.delayMs > 0 ? s.delayMs : 0; }

std::string quoted(std::string_view v) {
    std::string s = "'";
    s += v;
    s += '\'';
    return s;
}

bool isLimit(std::string_view ordType) { return ordType == "2"; }

// The wall milliseconds of the first end of day strictly after `afterMs`.
int64_t endOfDayAfter(int64_t afterMs, int endOfDayMinutes) {
    int64_t dayStart = afterMs / dayMs * dayMs;
    if (afterMs < 0 && afterMs % dayMs != 0) dayStart -= dayMs;
    int64_t t = dayStart + static_cast<int64_t>(endOfDayMinutes) * 60000;
    while (t <= afterMs) t += dayMs;
    return t;
}

bool parseDate(std::string_view s, int64_t& days) {
    if (s.size() != 8) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    const int y = std::stoi(std::string(s.substr(0, 4)));
    const auto m = static_cast<unsigned>(std::stoi(std::string(s.substr(4, 2))));
    const auto d = static_cast<unsigned>(std::stoi(std::string(s.substr(6, 2))));
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    days = daysFromCivil(y, m, d);
    return true;
}

std::string listOf(std::string_view chars) {
    std::string s;
    for (const char c : chars) {
        if (!s.empty()) s += ", ";
        s += c;
    }
    return s;
}

}  // namespace

std::string_view ordStateName(OrdState s) {
    switch (s) {
        case OrdState::PendingNew: return "PendingNew";
        case OrdState::New: return "New";
        case OrdState::PartiallyFilled: return "PartiallyFilled";
        case OrdState::Filled: return "Filled";
        case OrdState::DoneForDay: return "DoneForDay";
        case OrdState::Canceled: return "Canceled";
        case OrdState::Replaced: return "Replaced";
        case OrdState::PendingCancel: return "PendingCancel";
        case OrdState::Rejected: return "Rejected";
        case OrdState::Expired: return "Expired";
        case OrdState::PendingReplace: return "PendingReplace";
    }
    return "?";
}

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

    // --- lookups -----------------------------------------------------------

    const ScenarioRule& ruleOf(const Order& o) const {
        if (o.ruleIndex >= 0 && static_cast<std::size_t>(o.ruleIndex) < table.rules.size())
            return table.rules[static_cast<std::size_t>(o.ruleIndex)];
        return plainRule();
    }

    Order* byOrderId(std::string_view id) {
        if (id.substr(0, 4) != "Q-O-") return nullptr;
        uint64_t n = 0;
        const char* end = id.data() + id.size();
        const auto r = std::from_chars(id.data() + 4, end, n);
        if (r.ec != std::errc() || r.ptr != end) return nullptr;
        const auto it = orders.find(n);
        return it == orders.end() ? nullptr : &it->second;
    }

    Order* find(std::string_view clOrdID, std::string_view orderId) {
        if (!clOrdID.empty()) {
            const auto it = byClOrdID.find(std::string(clOrdID));
            if (it != byClOrdID.end()) return &orders.at(it->second);
        }
        return orderId.empty() ? nullptr : byOrderId(orderId);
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
        if (table.venue.instruments.empty() || instrument(symbol)) return true;
        return std::any_of(table.rules.begin(), table.rules.end(), [&](const ScenarioRule& r) {
            return scenarioSymbolMatches(r.match.symbol, symbol);
        });
    }

    std::string newId(char kind) {
        std::string id = "Q-";
        id += kind;
        id += '-';
        id += std::to_string(nextId++);
        return id;
    }

    // --- output ------------------------------------------------------------

    void markChanged(Order& o) {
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
        timers.push(Timer{mono, seq++, o.num, ++o.gen[kind], kind});
    }

    static int64_t monoOf(int64_t wallMs, const SessionClock& now) {
        return addSat(now.monoMs, addSat(wallMs, -msOfWall(now.wall)));
    }

    bool stale(const Timer& t) const {
        const auto it = orders.find(t.num);
        return it == orders.end() || it->second.done() || it->second.gen[t.kind] != t.gen;
    }

    void purge() {
        while (!timers.empty() && stale(timers.top())) timers.pop();
    }

    // --- order life ----------------------------------------------------------

    void forget(uint64_t num) {
        const auto it = orders.find(num);
        if (it == orders.end()) return;
        const auto drop = [&](const std::string& id) {
            const auto c = byClOrdID.find(id);
            if (c != byClOrdID.end() && c->second == num) byClOrdID.erase(c);
        };
        drop(it->second.clOrdID);
        for (const std::string& id : it->second.chain) drop(id);
        orders.erase(it);
    }

    void remember(uint64_t num) {
        finished.push_back(num);
        while (finished.size() > maxFinishedOrders) {
            forget(finished.front());
            finished.pop_front();
        }
    }

    // A live order became done: answers a cancel or replace still on hold
    // (too late), drops its timers and counts it finished.
    void finish(Order& o, int64_t wallMs) {
        if (o.pending != Pending::None) {
            const bool replace = o.pending == Pending::Replace;
            o.pending = Pending::None;
            cancelReject(&o, o.pendingClOrdID, o.clOrdID, replace, 0,
                         std::string(replace ? "Too late to replace" : "Too late to cancel") +
                             ": order " + quoted(o.clOrdID) + " is " +
                             std::string(ordStateName(o.state)),
                         wallMs);
        }
        for (uint32_t& g : o.gen) ++g;
        o.stepDueWallMs = o.holdDueWallMs = o.expiryWallMs = noDue;
        --live;
        markChanged(o);
        remember(o.num);
    }

    void endWith(Order& o, OrdState state, char execType, OrderEventKind kind, int64_t wallMs,
                 std::string_view text, bool byVenue = false) {
        o.state = state;
        simpleReport(o, execType, kind, wallMs, text, byVenue);
        finish(o, wallMs);
    }

    void cutRest(Order& o, int64_t wallMs) {
        endWith(o, OrdState::Canceled, '4', OrderEventKind::Canceled, wallMs,
                o.timeInForce == "4" ? "FOK: cannot be filled in full" : "IOC: the rest canceled",
                true);
    }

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
        const Fixed px = s.price                         ? *s.price
                         : isLimit(o.ordType) && o.price ? *o.price
                                                         : referencePrice(o.symbol);
        o.cumQty += qty;
        o.notional.add(qty, px);
        o.state = o.cumQty == o.orderQty ? OrdState::Filled : OrdState::PartiallyFilled;
        ReportFacts f;
        f.execType = 'F';
        f.ordStatus = o.shownState();
        f.lastQty = qty;
        f.lastPx = px;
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
            case StepKind::Reject: {
                o.state = OrdState::Rejected;
                ReportFacts f;
                f.execType = '8';
                f.ordStatus = OrdState::Rejected;
                f.rejReason = s.reason;
                f.text = s.text.empty() ? std::string_view("Rejected by the venue") : s.text;
                report(o, f, wallMs);
                event(OrderEventKind::Rejected, o, f.text);
                finish(o, wallMs);
                break;
            }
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
        while (!o.done() && o.nextStep < rule.steps.size()) {
            const int64_t delay = delayOf(rule.steps[o.nextStep]);
            if (delay > 0) {
                o.stepDueWallMs = addSat(wallMs, delay);
                schedule(o, StepTimer, addSat(mono, delay));
                return;
            }
            if (!runStep(o, wallMs)) break;
        }
        o.stepDueWallMs = noDue;
    }

    // --- requests ------------------------------------------------------------

    void onNew(const OrderRequest& r, const SessionClock& now);
    void onCancel(const OrderRequest& r, const SessionClock& now);
    void onReplace(const OrderRequest& r, const SessionClock& now);
    void onStatus(const OrderRequest& r, const SessionClock& now);
    void completeCancel(Order& o, const std::string& reqClOrdID, int64_t wallMs);
    void completeReplace(Order& o, int64_t wallMs);
    std::string priceProblem(std::string_view symbol, std::string_view ordType,
                             std::string_view priceText, std::optional<Fixed>& price) const;
    void onTimer(const SessionClock& now);
    bool restore(std::string_view record, const SessionClock& now, std::string& why);
};

// Checks the price of an order of `ordType`: "" when it can be taken.
std::string VenueState::priceProblem(std::string_view symbol, std::string_view ordType,
                                     std::string_view priceText,
                                     std::optional<Fixed>& price) const {
    price.reset();
    if (!priceText.empty()) {
        price = parseFixed(priceText);
        if (!price) return "Price (44) is not a number: " + quoted(priceText);
    }
    if (!isLimit(ordType)) return {};
    if (!price) return "Limit order (40=2) without Price (44)";
    if (!price->positive()) return "Price (44) must be above 0, got " + quoted(priceText);
    const Instrument* inst = instrument(symbol);
    if (inst && !FixedRange{inst->bandLow, inst->bandHigh}.contains(*price)) {
        std::string s = "Price (44) " + fixedText(*price) + " is outside the band of " +
                        std::string(symbol) + " [";
        s += inst->bandLow ? fixedText(*inst->bandLow) : "-";
        s += ", ";
        s += inst->bandHigh ? fixedText(*inst->bandHigh) : "-";
        return s + "]";
    }
    return {};
}

void VenueState::onNew(const OrderRequest& r, const SessionClock& now) {
    const int64_t wall = msOfWall(now.wall);
    const VenueRules& venue = table.venue;
    Order o;
    o.clOrdID = r.clOrdID;
    o.symbol = r.symbol;
    o.side = r.side;
    o.ordType = r.ordType;
    o.timeInForce = r.timeInForce;
    o.account = r.account;
    const std::string_view tif = r.timeInForce.empty() ? "0" : r.timeInForce;

    int code = -1;
    std::string why;
    const std::optional<Fixed> qty = parseFixed(r.qty);
    std::optional<Fixed> price;
    if (r.qty.empty()) {
        code = 13, why = "OrderQty (38) missing";
    } else if (!qty) {
        code = 13, why = "OrderQty (38) is not a number: " + quoted(r.qty);
    } else if (!qty->positive()) {
        code = 13, why = "OrderQty (38) must be above 0, got " + quoted(r.qty);
    } else if (venue.maxQty && *qty > *venue.maxQty) {
        code = 3, why = "OrderQty (38) " + fixedText(*qty) + " exceeds the venue's limit of " +
                        fixedText(*venue.maxQty);
    } else if (r.ordType.size() != 1 || venue.ordTypes.find(r.ordType[0]) == std::string::npos) {
        code = 11, why = "OrdType (40) " + quoted(r.ordType) +
                         " is not taken here (taken: " + listOf(venue.ordTypes) + ")";
    } else if (tif.size() != 1 || venue.timesInForce.find(tif[0]) == std::string::npos) {
        code = 11, why = "TimeInForce (59) " + quoted(tif) +
                         " is not taken here (taken: " + listOf(venue.timesInForce) + ")";
    } else if (!knownSymbol(r.symbol)) {
        code = 1, why = "Unknown Symbol (55) " + quoted(r.symbol);
    } else if (why = priceProblem(r.symbol, r.ordType, r.price, price); !why.empty()) {
        code = 99;
    } else if (liveClOrdID(r.clOrdID)) {
        code = 6, why = "Duplicate ClOrdID (11) " + quoted(r.clOrdID) + ": a live order has it";
    } else if (live >= maxLiveOrders) {
        code = 99, why = "Too many live orders (" + std::to_string(maxLiveOrders) + ")";
    }
    if (code < 0 && tif == "6") {
        int64_t at = 0;
        int64_t days = 0;
        if (!r.expireTime.empty()) {
            if (!parseUtcTimestamp(r.expireTime, at))
                code = 99, why = "ExpireTime (126) is not a UTCTimestamp: " + quoted(r.expireTime);
            else if (at <= wall)
                code = 99,
                why = "ExpireTime (126) " + std::string(r.expireTime) + " is already past";
        } else if (!r.expireDate.empty()) {
            if (!parseDate(r.expireDate, days)) {
                code = 99, why = "ExpireDate (432) is not a date: " + quoted(r.expireDate);
            } else {
                at = endOfDayAfter(days * dayMs, venue.endOfDayMinutesUtc);
                if (at <= wall)
                    code = 99,
                    why = "ExpireDate (432) " + std::string(r.expireDate) + " is already past";
            }
        } else {
            code = 99, why = "GTD order (59=6) without ExpireTime (126) or ExpireDate (432)";
        }
        o.expiryWallMs = at;
    } else if (code < 0 && tif == "0") {
        o.expiryWallMs = endOfDayAfter(wall, venue.endOfDayMinutesUtc);
    }

    o.num = nextId;
    o.orderId = newId('O');
    if (qty && qty->positive()) o.orderQty = *qty;
    if (code < 0 || code == 6 || code == 1) o.price = price;
    if (code >= 0) {
        o.expiryWallMs = noDue;
        o.state = OrdState::Rejected;
        ReportFacts f;
        f.execType = '8';
        f.ordStatus = OrdState::Rejected;
        f.rejReason = code;
        f.text = why;
        report(o, f, wall);
        event(OrderEventKind::Rejected, o, why);
        if (!liveClOrdID(o.clOrdID)) byClOrdID[o.clOrdID] = o.num;
        const uint64_t num = o.num;
        orders.emplace(num, std::move(o));
        remember(num);
        return;
    }

    const OrderFacts facts{r.symbol, r.side, r.qty, r.price, r.ordType, r.timeInForce, r.account};
    const ScenarioRule* rule = matchScenario(table, facts);
    if (rule) {
        o.ruleIndex = static_cast<int>(rule - table.rules.data());
        o.ruleName = rule->name;
    }
    const std::vector<ScenarioStep>& steps = ruleOf(o).steps;
    if (tif == "3" || tif == "4") {
        int firstFill = -1, firstAck = -1;
        Fixed fillable;
        bool stopped = false;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const ScenarioStep& s = steps[i];
            if (s.kind == StepKind::Ack && firstAck < 0) firstAck = static_cast<int>(i);
            if (s.kind == StepKind::Fill) {
                if (firstFill < 0) firstFill = static_cast<int>(i);
                if (!stopped) {
                    Fixed q = o.orderQty - fillable;
                    if (s.amount == FillAmount::Qty) q = std::min(q, s.qty);
                    if (s.amount == FillAmount::Percent)
                        q = std::min(q, percentOf(o.orderQty, s.percent, venue.lotDecimals));
                    if (q.positive()) fillable += q;
                }
            }
            const StepKind k = s.kind;
            if (k == StepKind::Silent || k == StepKind::Cancel || k == StepKind::Reject ||
                k == StepKind::Expire || k == StepKind::DoneForDay)
                stopped = true;
        }
        if (tif == "3") {
            o.cutAfter = firstFill >= 0 ? firstFill : firstAck >= 0 ? firstAck : -2;
        } else if (firstFill >= 0 && fillable == o.orderQty) {
            o.fillAll = true;
            o.cutAfter = firstFill;
        } else {
            o.skipFills = true;
            o.cutAfter = firstAck >= 0 ? firstAck : -2;
        }
    }

    const uint64_t num = o.num;
    Order& stored = orders.emplace(num, std::move(o)).first->second;
    byClOrdID[stored.clOrdID] = num;
    ++live;
    event(OrderEventKind::Received, stored);
    markChanged(stored);
    if (stored.expiryWallMs != noDue)
        schedule(stored, ExpiryTimer, monoOf(stored.expiryWallMs, now));
    if (stored.cutAfter == -2) {
        cutRest(stored, wall);
        return;
    }
    advance(stored, now.monoMs, wall);
}

void VenueState::completeCancel(Order& o, const std::string& reqClOrdID, int64_t wallMs) {
    const std::string old = o.clOrdID;
    o.pending = Pending::None;
    o.chain.push_back(old);
    o.clOrdID = reqClOrdID;
    byClOrdID[o.clOrdID] = o.num;
    o.state = OrdState::Canceled;
    ReportFacts f;
    f.execType = '4';
    f.ordStatus = OrdState::Canceled;
    f.origClOrdID = old;
    report(o, f, wallMs);
    event(OrderEventKind::Canceled, o);
    finish(o, wallMs);
}

void VenueState::onCancel(const OrderRequest& r, const SessionClock& now) {
    const int64_t wall = msOfWall(now.wall);
    Order* o = find(r.origClOrdID, r.orderId);
    const auto refuse = [&](int reason, const std::string& text) {
        cancelReject(o, r.clOrdID, r.origClOrdID, false, reason, text, wall);
    };
    if (!o) {
        return refuse(1, r.origClOrdID.empty()
                             ? "Unknown order: OrderID " + quoted(r.orderId)
                             : "Unknown order: OrigClOrdID " + quoted(r.origClOrdID));
    }
    if (o->done())
        return refuse(0, "Too late to cancel: order " + quoted(o->clOrdID) + " is " +
                             std::string(ordStateName(o->state)));
    if (o->pending != Pending::None)
        return refuse(3, "Order " + quoted(o->clOrdID) + " is already " +
                             std::string(ordStateName(o->shownState())));
    if (liveClOrdID(r.clOrdID))
        return refuse(6, "Duplicate ClOrdID (11) " + quoted(r.clOrdID) + ": a live order has it");
    if (o->refuseCancel)
        return refuse(o->refuseCancelReason, o->refuseCancelText.empty()
                                                 ? "Cancel refused by the venue"
                                                 : o->refuseCancelText);
    markChanged(*o);
    if (o->pendingCancelMode) {
        o->pending = Pending::Cancel;
        o->pendingClOrdID = r.clOrdID;
        ReportFacts f;
        f.execType = '6';
        f.ordStatus = OrdState::PendingCancel;
        f.clOrdID = r.clOrdID;
        f.origClOrdID = o->clOrdID;
        report(*o, f, wall);
        event(OrderEventKind::PendingCancel, *o);
        if (o->pendingCancelHoldMs > 0) {
            o->holdDueWallMs = addSat(wall, o->pendingCancelHoldMs);
            schedule(*o, HoldTimer, addSat(now.monoMs, o->pendingCancelHoldMs));
            return;
        }
    }
    completeCancel(*o, std::string(r.clOrdID), wall);
}

void VenueState::completeReplace(Order& o, int64_t wallMs) {
    o.pending = Pending::None;
    o.holdDueWallMs = noDue;
    if (o.pendingQty < o.cumQty) {
        cancelReject(&o, o.pendingClOrdID, o.clOrdID, true, 99,
                     "OrderQty " + fixedText(o.pendingQty) + " is below the " +
                         fixedText(o.cumQty) + " already filled",
                     wallMs);
        markChanged(o);
        return;
    }
    const std::string old = o.clOrdID;
    o.chain.push_back(old);
    o.clOrdID = o.pendingClOrdID;
    byClOrdID[o.clOrdID] = o.num;
    o.orderQty = o.pendingQty;
    o.price = o.pendingPrice;
    o.ordType = o.pendingOrdType;
    o.state = o.cumQty == o.orderQty ? OrdState::Filled
              : o.cumQty.positive()  ? OrdState::PartiallyFilled
                                     : OrdState::New;
    ReportFacts f;
    f.execType = '5';
    f.ordStatus = o.state;
    f.origClOrdID = old;
    report(o, f, wallMs);
    event(OrderEventKind::Replaced, o, old);
    markChanged(o);
    if (o.done()) finish(o, wallMs);
}

void VenueState::onReplace(const OrderRequest& r, const SessionClock& now) {
    const int64_t wall = msOfWall(now.wall);
    Order* o = find(r.origClOrdID, r.orderId);
    const auto refuse = [&](int reason, const std::string& text) {
        cancelReject(o, r.clOrdID, r.origClOrdID, true, reason, text, wall);
    };
    if (!o) {
        return refuse(1, r.origClOrdID.empty()
                             ? "Unknown order: OrderID " + quoted(r.orderId)
                             : "Unknown order: OrigClOrdID " + quoted(r.origClOrdID));
    }
    if (o->done())
        return refuse(0, "Too late to replace: order " + quoted(o->clOrdID) + " is " +
                             std::string(ordStateName(o->state)));
    if (o->pending != Pending::None)
        return refuse(3, "Order " + quoted(o->clOrdID) + " is already " +
                             std::string(ordStateName(o->shownState())));
    if (liveClOrdID(r.clOrdID))
        return refuse(6, "Duplicate ClOrdID (11) " + quoted(r.clOrdID) + ": a live order has it");
    if (o->refuseReplace)
        return refuse(o->refuseReplaceReason, o->refuseReplaceText.empty()
                                                  ? "Replace refused by the venue"
                                                  : o->refuseReplaceText);
    const VenueRules& venue = table.venue;
    const std::optional<Fixed> qty = parseFixed(r.qty);
    const std::string_view ordType = r.ordType.empty() ? std::string_view(o->ordType) : r.ordType;
    std::optional<Fixed> price;
    std::string why;
    if (!qty || !qty->positive())
        why = "OrderQty (38) must be a number above 0, got " + quoted(r.qty);
    else if (venue.maxQty && *qty > *venue.maxQty)
        why = "OrderQty (38) " + fixedText(*qty) + " exceeds the venue's limit of " +
              fixedText(*venue.maxQty);
    else if (!r.side.empty() && r.side != o->side)
        why = "Side (54) " + quoted(r.side) + " differs from the order's " + quoted(o->side);
    else if (ordType.size() != 1 || venue.ordTypes.find(ordType[0]) == std::string::npos)
        why = "OrdType (40) " + quoted(ordType) + " is not taken here";
    else if (why = priceProblem(o->symbol, ordType, r.price, price); !why.empty()) {
    } else if (*qty < o->cumQty)
        why = "OrderQty " + fixedText(*qty) + " is below the " + fixedText(o->cumQty) +
              " already filled";
    if (!why.empty()) return refuse(99, why);

    o->pendingClOrdID = r.clOrdID;
    o->pendingQty = *qty;
    o->pendingPrice = price;
    o->pendingOrdType = ordType;
    markChanged(*o);
    if (o->pendingReplaceMode) {
        o->pending = Pending::Replace;
        ReportFacts f;
        f.execType = 'E';
        f.ordStatus = OrdState::PendingReplace;
        f.clOrdID = r.clOrdID;
        f.origClOrdID = o->clOrdID;
        report(*o, f, wall);
        event(OrderEventKind::PendingReplace, *o);
        if (o->pendingReplaceHoldMs > 0) {
            o->holdDueWallMs = addSat(wall, o->pendingReplaceHoldMs);
            schedule(*o, HoldTimer, addSat(now.monoMs, o->pendingReplaceHoldMs));
            return;
        }
    }
    completeReplace(*o, wall);
}

void VenueState::onStatus(const OrderRequest& r, const SessionClock& now) {
    const int64_t wall = msOfWall(now.wall);
    Order* o = find(r.clOrdID, r.orderId);
    if (!o) {
        Order unknown;
        unknown.orderId = "NONE";
        unknown.clOrdID = r.clOrdID;
        unknown.symbol = r.symbol;
        unknown.side = r.side;
        unknown.state = OrdState::Rejected;
        const std::string text = r.clOrdID.empty() ? "Unknown order: OrderID " + quoted(r.orderId)
                                                   : "Unknown order: ClOrdID " + quoted(r.clOrdID);
        simpleReport(unknown, 'I', OrderEventKind::Status, wall, text);
        return;
    }
    simpleReport(*o, 'I', OrderEventKind::Status, wall);
}

void VenueState::onTimer(const SessionClock& now) {
    while (!timers.empty() && timers.top().dueMono <= now.monoMs) {
        const Timer t = timers.top();
        timers.pop();
        if (stale(t)) continue;
        Order& o = orders.at(t.num);
        switch (t.kind) {
            case StepTimer: {
                const int64_t wall = o.stepDueWallMs;
                o.stepDueWallMs = noDue;
                if (runStep(o, wall)) advance(o, t.dueMono, wall);
                break;
            }
            case ExpiryTimer:
                endWith(
                    o, OrdState::Expired, 'C', OrderEventKind::Expired, o.expiryWallMs,
                    o.timeInForce == "6" ? "GTD order expired" : "Day order expired at end of day");
                break;
            case HoldTimer: {
                const int64_t wall = o.holdDueWallMs;
                o.holdDueWallMs = noDue;
                if (o.pending == Pending::Cancel)
                    completeCancel(o, o.pendingClOrdID, wall);
                else if (o.pending == Pending::Replace)
                    completeReplace(o, wall);
                break;
            }
        }
    }
}

bool VenueState::restore(std::string_view record, const SessionClock& now, std::string& why) {
    Order o;
    if (!parseOrderRecord(record, o, why)) return false;
    if (orders.count(o.num)) {
        why = "order " + o.orderId + " is already known";
        return false;
    }
    if (live >= maxLiveOrders) {
        why = "too many live orders";
        return false;
    }
    const bool sameRule = o.ruleIndex >= 0 &&
                          static_cast<std::size_t>(o.ruleIndex) < table.rules.size() &&
                          table.rules[static_cast<std::size_t>(o.ruleIndex)].name == o.ruleName;
    if (o.ruleIndex >= 0 && !sameRule) {
        // The table changed under the order: it goes on as a plain one.
        o.ruleIndex = -1;
        o.ruleName.clear();
        o.nextStep = o.state == OrdState::PendingNew ? 0 : 1;
        if (o.stepDueWallMs == noDue) o.stepDueWallMs = msOfWall(now.wall);
        o.cutAfter = -1;
        o.skipFills = o.fillAll = false;
    }
    const std::size_t steps = ruleOf(o).steps.size();
    if (o.nextStep > steps) {
        why = "next step " + std::to_string(o.nextStep) + " past the rule's " +
              std::to_string(steps) + " steps";
        return false;
    }
    if (o.cutAfter >= static_cast<int>(steps)) o.cutAfter = -1;
    if (o.nextStep == steps) o.stepDueWallMs = noDue;
    const uint64_t num = o.num;
    Order& stored = orders.emplace(num, std::move(o)).first->second;
    byClOrdID[stored.clOrdID] = num;
    for (const std::string& id : stored.chain) byClOrdID.emplace(id, num);
    ++live;
    if (nextId <= num) nextId = num + 1;
    // Timers in the order they were set: the step, the hold, the expiry.
    if (stored.stepDueWallMs != noDue)
        schedule(stored, StepTimer, monoOf(stored.stepDueWallMs, now));
    if (stored.holdDueWallMs != noDue)
        schedule(stored, HoldTimer, monoOf(stored.holdDueWallMs, now));
    if (stored.expiryWallMs != noDue)
        schedule(stored, ExpiryTimer, monoOf(stored.expiryWallMs, now));
    return true;
}

// --- VenueOrders -------------------------------------------------------------

VenueOrders::VenueOrders(const ScenarioTable& table, uint64_t& nextId)
    : table_(table), nextId_(nextId), state_(std::make_unique<VenueState>(table, nextId)) {}

VenueOrders::~VenueOrders() = default;

void VenueOrders::onRequest(const OrderRequest& req, const SessionClock& now, VenueOutput& out) {
    VenueState& st = *state_;
    st.out = &out;
    ++st.mark;
    switch (req.msgType) {
        case 'D': st.onNew(req, now); break;
        case 'F': st.onCancel(req, now); break;
        case 'G': st.onReplace(req, now); break;
        case 'H': st.onStatus(req, now); break;
        default: break;
    }
    st.purge();
    st.out = nullptr;
}

void VenueOrders::onTimer(const SessionClock& now, VenueOutput& out) {
    VenueState& st = *state_;
    st.out = &out;
    ++st.mark;
    st.onTimer(now);
    st.purge();
    st.out = nullptr;
}

int64_t VenueOrders::nextDeadline() const {
    const VenueState& st = *state_;
    return st.timers.empty() ? std::numeric_limits<int64_t>::max() : st.timers.top().dueMono;
}

std::string VenueOrders::recordOf(std::string_view orderId) const {
    Order* o = state_->byOrderId(orderId);
    if (!o || o->done()) return {};
    return orderRecord(*o);
}

bool VenueOrders::restore(std::string_view record, const SessionClock& now, std::string& why) {
    return state_->restore(record, now, why);
}

std::size_t VenueOrders::liveCount() const { return state_->live; }
