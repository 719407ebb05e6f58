// The venue's order state machine: business checks of a new order, the
// scenario's steps on timers, cancels, replaces, status, IOC/FOK, Day and GTD
// expiry. Timers sit in one priority queue ordered by due time and then by the
// order they were set in; a timer an order no longer needs is left in the
// queue and skipped (each order counts the generations of its three timers).
#include "fix/venue_orders.hpp"

#include "fix/venue_state.hpp"

// The switch has no default; a value outside the enum falls through to "?", so callers that build
// texts always get something printable.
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

// Each pass looks at the top of the queue again, so a timer set by a handler and already due runs
// in this same call, in its due order. After a long gap a whole chain of steps can therefore catch
// up at once.
void VenueState::onTimer(const SessionClock& now) {
    while (!timers.empty() && timers.top().dueMono <= now.monoMs) {
        // Copied, because pop destroys the element that top refers to.
        const Timer t = timers.top();
        timers.pop();
        // Must come before the lookup: orders.at throws for a number that is no longer in the map.
        if (stale(t)) continue;
        Order& o = orders.at(t.num);
        switch (t.kind) {
            case StepTimer: {
                // The due time is read and cleared before the step runs, so that a new one set on
                // the way is not wiped. The step gets its own due time, not the clock: due at 1000
                // and run at 5000, it still works with 1000.
                const int64_t wall = o.stepDueWallMs;
                o.stepDueWallMs = noDue;
                if (runStep(o, wall)) advance(o, t.dueMono, wall);
                break;
            }
            case ExpiryTimer:
                // Pulling the order first applies fills the session had not been told of. If those
                // finish it, pullFromBook returns false and no Expired report follows the fill.
                if (o.bookOrder && !pullFromBook(o, o.expiryWallMs)) break;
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

// Works on a local order until every check has passed, so a refusal leaves the maps, the live
// count and the id counter as they were.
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
    // The index alone is not enough: after an edit of the table the same position may hold another
    // rule, so the name must match too.
    const bool sameRule = o.ruleIndex >= 0 &&
                          static_cast<std::size_t>(o.ruleIndex) < table.rules.size() &&
                          table.rules[static_cast<std::size_t>(o.ruleIndex)].name == o.ruleName;
    if (o.ruleIndex >= 0 && !sameRule) {
        // The table changed under the order: it goes on as a plain one (a
        // manual order stays in the control interface's hands).
        o.ruleIndex = -1;
        o.ruleName.clear();
        if (o.manual) {
            o.nextStep = plainRule().steps.size();
            o.stepDueWallMs = noDue;
        } else {
            // An order already acknowledged goes on at step 1, so it is not acknowledged twice.
            // Without a due time it would never move again, hence the current time.
            o.nextStep = o.state == OrdState::PendingNew ? 0 : 1;
            if (o.stepDueWallMs == noDue) o.stepDueWallMs = msOfWall(now.wall);
        }
        o.cutAfter = -1;
        o.skipFills = o.fillAll = false;
    }
    const std::size_t steps = ruleOf(o).steps.size();
    // Equal is allowed and means that no step is left: with 3 steps, 0 to 3 pass and 4 is refused.
    if (o.nextStep > steps) {
        why = "next step " + std::to_string(o.nextStep) + " past the rule's " +
              std::to_string(steps) + " steps";
        return false;
    }
    if (o.cutAfter >= static_cast<int>(steps)) o.cutAfter = -1;
    if (o.bookOrder) {
        // Its place in the book comes back when the books are rebuilt; an
        // instrument that no longer trades in a book leaves it resting.
        o.inBook = false;
        if (!tradesInBook(o.symbol)) o.bookOrder = false;
        // Past the last step, so no scenario step fills an order that belongs to the book, or one
        // that has just lost its book.
        o.nextStep = steps;
        o.cutAfter = -1;
    }
    if (o.nextStep == steps) o.stepDueWallMs = noDue;
    const uint64_t num = o.num;
    Order& stored = orders.emplace(num, std::move(o)).first->second;
    // The current ClOrdID takes over an existing entry, while emplace lets earlier ones of the
    // chain fill only free entries.
    byClOrdID[stored.clOrdID] = num;
    for (const std::string& id : stored.chain) byClOrdID.emplace(id, num);
    ++live;
    // Keeps new ids clear of restored ones: with the counter at 5 and order 7 restored, it moves
    // to 8.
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

// Defined here because unique_ptr needs the complete VenueState to delete it; the header only
// declares that type.
VenueOrders::~VenueOrders() = default;

// The output is reachable through the state only during the call. The raised mark separates this
// step's changes from the last one's, and purge waits until no handler holds an Order reference
// any more.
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

// The top may be a timer its order no longer needs, so the answer can be too early but not too
// late; onTimer then just drops it.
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

void VenueOrders::useMarket(MarketPort* market, uint32_t owner) {
    state_->market = market;
    state_->owner = owner;
}

// Events for another owner's orders, or for orders no longer remembered, are passed over by
// applyBook.
void VenueOrders::onMarket(const std::vector<MarketOrderEvent>& events, const SessionClock& now,
                           VenueOutput& out) {
    VenueState& st = *state_;
    st.out = &out;
    ++st.mark;
    st.applyBook(events, msOfWall(now.wall));
    st.purge();
    st.out = nullptr;
}

void VenueOrders::useSharedIds(std::atomic<uint64_t>* ids) { state_->sharedIds = ids; }

// Does not ask for inBook, since restore clears it until the book is rebuilt. Orders without a
// price are left out. The quantity is what remains: 100 ordered with 40 filled goes back as 60.
std::vector<BookedOrder> VenueOrders::bookedOrders() const {
    std::vector<BookedOrder> out;
    for (const auto& [num, o] : state_->orders) {
        if (!o.bookOrder || o.done() || !o.price) continue;
        BookedOrder b;
        b.symbol = o.symbol;
        b.priority = o.bookPriority;
        b.order = state_->bookOrderOf(o);
        out.push_back(std::move(b));
    }
    return out;
}
