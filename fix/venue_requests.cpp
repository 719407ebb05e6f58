// The venue's answers to the client's requests: a new order's business
// checks and its scenario, cancel, replace (each with its pending hold, or,
// for a manual order, pending until the control interface decides) and
// order status.
#include "fix/venue_state.hpp"

// Checks the price of an order of `ordType`: "" when it can be taken.
std::string VenueState::priceProblem(std::string_view symbol, std::string_view ordType,
                                     std::string_view priceText,
                                     std::optional<Fixed>& price) const {
    // The price is cleared first, so a caller never reads a value left from before when the text
    // is empty or refused.
    price.reset();
    // Text that is present must parse even for an order type that ignores it. A valid price on a
    // non-limit order is handed back without the sign and band checks below.
    if (!priceText.empty()) {
        price = parseFixed(priceText);
        if (!price) return "Price (44) is not a number: " + quoted(priceText);
    }
    if (!isLimit(ordType)) return {};
    if (!price) return "Limit order (40=2) without Price (44)";
    if (!price->positive()) return "Price (44) must be above 0, got " + quoted(priceText);
    const Instrument* inst = instrument(symbol);
    // A symbol without an instrument entry has no band to keep. An open side of the band is shown
    // as "-", so a band with just a low of 10 reads "[10, -]".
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

// The caller must have checked that no live order holds this ClOrdID, because its entry in
// byClOrdID is overwritten here. A finished order that used the same ClOrdID is then found by its
// OrderID alone. The returned reference stays valid while the map grows, until the order itself is
// erased.
Order& VenueState::takeLive(Order&& o, const SessionClock& now) {
    // Read before the move, since `o` must not be relied on afterwards.
    const uint64_t num = o.num;
    Order& stored = orders.emplace(num, std::move(o)).first->second;
    byClOrdID[stored.clOrdID] = num;
    // Balanced by the decrement in finish(), so an order counted here has to end through finish().
    ++live;
    event(OrderEventKind::Received, stored);
    markChanged(stored);
    // The expiry is kept in wall time but the timer queue runs on monotonic time, so the due
    // moment is converted with the current pair of clocks.
    if (stored.expiryWallMs != noDue)
        schedule(stored, ExpiryTimer, monoOf(stored.expiryWallMs, now));
    return stored;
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
    // An absent TimeInForce is checked and handled as a day order, while the order itself keeps
    // the field as it was sent.
    const std::string_view tif = r.timeInForce.empty() ? "0" : r.timeInForce;

    // A negative code means accepted so far; otherwise it is the OrdRejReason of the first check
    // that failed. The order of the checks matters: the quantity is dereferenced after it is known
    // to parse, and a field's first character is read after its length is known to be 1.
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
    } else if (tradesInBook(r.symbol) && r.ordType != "1" && r.ordType != "2") {
        code = 11, why = "OrdType (40) " + quoted(r.ordType) + " does not trade in the book of " +
                         std::string(r.symbol) + " (taken: 1, 2)";
    } else if (tradesInBook(r.symbol) && r.side != "1" && r.side != "2") {
        code = 99, why = "Side (54) " + quoted(r.side) + " does not trade in the book of " +
                         std::string(r.symbol) + " (taken: 1, 2)";
    } else if (why = priceProblem(r.symbol, r.ordType, r.price, price); !why.empty()) {
        code = 99;
    } else if (liveClOrdID(r.clOrdID)) {
        code = 6, why = "Duplicate ClOrdID (11) " + quoted(r.clOrdID) + ": a live order has it";
    } else if (live >= maxLiveOrders) {
        code = 99, why = "Too many live orders (" + std::to_string(maxLiveOrders) + ")";
    }
    // For a good-till-date order ExpireTime wins over ExpireDate when both are sent, and an expiry
    // at or before the present moment is refused.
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
                // The date counts from its midnight UTC to the first end of day strictly after it.
                // With endOfDayMinutesUtc at 1320 the order lasts until 22:00 of that date; with 0
                // it lasts until the midnight that closes the date.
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
        // A day order that arrives exactly at the end of day gets the next one, 24 hours later,
        // since the result is strictly after `wall`.
        o.expiryWallMs = endOfDayAfter(wall, venue.endOfDayMinutesUtc);
    }

    // Rejected orders draw a number too. The "Q-O-" prefix and the decimal number are the form
    // byOrderId() parses back, so the two must change together.
    o.num = drawId();
    o.orderId = "Q-O-" + std::to_string(o.num);
    if (qty && qty->positive()) o.orderQty = *qty;
    if (code < 0 || code == 6 || code == 1) o.price = price;
    if (code >= 0) {
        // An expiry may already have been set above, for instance one that is past; a rejected
        // order must not carry it.
        o.expiryWallMs = noDue;
        o.state = OrdState::Rejected;
        ReportFacts f;
        f.execType = '8';
        f.ordStatus = OrdState::Rejected;
        f.rejReason = code;
        f.text = why;
        report(o, f, wall);
        event(OrderEventKind::Rejected, o, why);
        // A duplicate must not take the ClOrdID away from the live order, or cancels and replaces
        // naming it would reach the rejected one. The rejected duplicate can still be found by its
        // OrderID.
        if (!liveClOrdID(o.clOrdID)) byClOrdID[o.clOrdID] = o.num;
        const uint64_t num = o.num;
        orders.emplace(num, std::move(o));
        // Goes straight to remember() rather than finish(), because this order was never counted
        // live and has no timers to drop.
        remember(num);
        return;
    }

    if (tradesInBook(r.symbol)) {
        // Named on the console as a scenario's orders are, so that its trades are said.
        o.ruleName = "book";
        bookNew(takeLive(std::move(o), now), wall);
        return;
    }

    const OrderFacts facts{r.symbol, r.side, r.qty, r.price, r.ordType, r.timeInForce, r.account};
    const ScenarioRule* rule = matchScenario(table, facts);
    if (rule) {
        // The rule is kept as an index into table.rules, so matchScenario() must return a pointer
        // into that same vector. ruleOf() turns the index back into the rule.
        o.ruleIndex = static_cast<int>(rule - table.rules.data());
        o.ruleName = rule->name;
    }
    const std::vector<ScenarioStep>& steps = ruleOf(o).steps;
    // IOC and FOK orders are settled before a step runs: this dry run of the rule finds where the
    // order must be cut and how much the rule would fill. runStep() cancels the rest after the
    // step whose index is `cutAfter`.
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
                    // Mirrors the sizing in fill(): a percentage is of the whole order, capped by
                    // what is left. Three fills of 40% on a quantity of 100 count as 40, 40 and
                    // 20. A change to one sizing must be made in both.
                    Fixed q = o.orderQty - fillable;
                    if (s.amount == FillAmount::Qty) q = std::min(q, s.qty);
                    if (s.amount == FillAmount::Percent)
                        q = std::min(q, percentOf(o.orderQty, s.percent, venue.lotDecimals));
                    if (q.positive()) fillable += q;
                }
            }
            const StepKind k = s.kind;
            // After one of these steps the order is done or its remaining steps are skipped, so
            // later fills must not count towards `fillable`.
            if (k == StepKind::Silent || k == StepKind::Manual || k == StepKind::Cancel ||
                k == StepKind::Reject || k == StepKind::Expire || k == StepKind::DoneForDay)
                stopped = true;
        }
        // IOC is cut after the first fill step, or after the acknowledgement when there is no
        // fill. Steps of ack, fill 50%, fill rest on 100 give cutAfter 1: 50 is filled and the
        // other 50 canceled.
        if (tif == "3") {
            o.cutAfter = firstFill >= 0 ? firstFill : firstAck >= 0 ? firstAck : -2;
        } else if (firstFill >= 0 && fillable == o.orderQty) {
            // The same steps under FOK add up to 50 + 50 = 100, so `fillAll` makes the first fill
            // step trade all 100 at once, as a FOK order may not fill in parts.
            o.fillAll = true;
            o.cutAfter = firstFill;
        } else {
            // A FOK order that the rule cannot complete must not trade at all: its fill steps are
            // passed over and it is canceled right after the acknowledgement.
            o.skipFills = true;
            o.cutAfter = firstAck >= 0 ? firstAck : -2;
        }
    }

    // The order has to be stored and counted live before it is cut or advanced, since both can end
    // in finish(). `steps` belongs to the table or the plain rule, so moving the order does not
    // touch it.
    Order& stored = takeLive(std::move(o), now);
    // -2 means the rule has no step to cut after, so the order is canceled without running any.
    if (stored.cutAfter == -2) {
        cutRest(stored, wall);
        return;
    }
    advance(stored, now.monoMs, wall);
}

// The order takes the cancel request's ClOrdID as its current one. The old one moves to the chain
// and stays in byClOrdID, so requests naming either still find the order until forget() drops
// both.
void VenueState::completeCancel(Order& o, const std::string& reqClOrdID, int64_t wallMs) {
    const std::string old = o.clOrdID;
    // Cleared before finish(), which would otherwise answer this same cancel with a "Too late"
    // reject.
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

// The order a cancel (or, with `replace`, a replace) request names, when it
// may be amended; otherwise the OrderCancelReject that says why is sent and
// the result is null.
Order* VenueState::amendable(const OrderRequest& r, bool replace, int64_t wall) {
    // OrigClOrdID is tried first and may be any ClOrdID of the order's chain; OrderID is the
    // fallback when it is empty or unknown.
    Order* o = find(r.origClOrdID, r.orderId);
    const auto refuse = [&](int reason, const std::string& text) {
        cancelReject(o, r.clOrdID, r.origClOrdID, replace, reason, text, wall);
        return nullptr;
    };
    if (!o) {
        return refuse(1, r.origClOrdID.empty()
                             ? "Unknown order: OrderID " + quoted(r.orderId)
                             : "Unknown order: OrigClOrdID " + quoted(r.origClOrdID));
    }
    if (o->done())
        return refuse(0, std::string(replace ? "Too late to replace" : "Too late to cancel") +
                             ": order " + quoted(o->clOrdID) + " is " +
                             std::string(ordStateName(o->state)));
    // One cancel or replace can wait at a time, because the order has a single set of pending
    // fields.
    if (o->pending != Pending::None)
        return refuse(3, "Order " + quoted(o->clOrdID) + " is already " +
                             std::string(ordStateName(o->shownState())));
    // A request that reuses the order's own current ClOrdID, or an older one of its chain, is
    // refused here as well, since that order is live.
    if (liveClOrdID(r.clOrdID))
        return refuse(6, "Duplicate ClOrdID (11) " + quoted(r.clOrdID) + ": a live order has it");
    // These flags are set when the scenario reaches its refusing step, so a request arriving
    // earlier is not affected by it.
    const bool refused = replace ? o->refuseReplace : o->refuseCancel;
    if (refused) {
        const std::string& text = replace ? o->refuseReplaceText : o->refuseCancelText;
        return refuse(replace ? o->refuseReplaceReason : o->refuseCancelReason,
                      !text.empty() ? text
                      : replace     ? std::string("Replace refused by the venue")
                                    : std::string("Cancel refused by the venue"));
    }
    return o;
}

void VenueState::onCancel(const OrderRequest& r, const SessionClock& now) {
    const int64_t wall = msOfWall(now.wall);
    Order* o = amendable(r, false, wall);
    if (!o) return;
    markChanged(*o);
    if (o->bookOrder) {
        // The book may have traded the order since the check in amendable(). pullFromBook()
        // applies those events first, so a false result means the order is done by now and the
        // text shows its new state.
        if (pullFromBook(*o, wall)) {
            completeCancel(*o, std::string(r.clOrdID), wall);
        } else {
            cancelReject(o, r.clOrdID, r.origClOrdID, false, 0,
                         "Too late to cancel: order " + quoted(o->clOrdID) + " is " +
                             std::string(ordStateName(o->state)),
                         wall);
        }
        return;
    }
    // A manual order's cancel waits in PendingCancel for the control interface.
    if (o->pendingCancelMode || o->manual) {
        o->pending = Pending::Cancel;
        // Kept so that finish() can still answer the request if the order ends during the wait.
        // Nothing here stops the step timer, so a fill may complete the order first.
        o->pendingClOrdID = r.clOrdID;
        ReportFacts f;
        f.execType = '6';
        f.ordStatus = OrdState::PendingCancel;
        // The report names the request's ClOrdID explicitly, because the order keeps its old one
        // until the cancel completes.
        f.clOrdID = r.clOrdID;
        f.origClOrdID = o->clOrdID;
        report(*o, f, wall);
        event(OrderEventKind::PendingCancel, *o);
        if (o->manual) return;
        // With no hold time the function falls through, and the pending report and the final one
        // go out in the same call.
        if (o->pendingCancelHoldMs > 0) {
            // The due time is kept on the wall clock while the timer uses the monotonic one. Both
            // sums saturate, so a huge hold ends at INT64_MAX instead of overflowing.
            o->holdDueWallMs = addSat(wall, o->pendingCancelHoldMs);
            schedule(*o, HoldTimer, addSat(now.monoMs, o->pendingCancelHoldMs));
            return;
        }
    }
    completeCancel(*o, std::string(r.clOrdID), wall);
}

void VenueState::completeReplace(Order& o, int64_t wallMs) {
    // Cleared before anything is sent, so that finish() at the end does not answer the replace a
    // second time.
    o.pending = Pending::None;
    o.holdDueWallMs = noDue;
    // Checked again because fills may have come during the hold. A replace to 50 taken with 30
    // filled is refused once 60 is filled, and the order goes on under its old ClOrdID, quantity
    // and price.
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
    // The state follows from the new quantity: with 30 filled, a replace to 30 makes the order
    // Filled and finishes it, and one to 50 leaves it PartiallyFilled. An order not yet
    // acknowledged becomes New, so a later Ack step sends nothing.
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
    Order* o = amendable(r, true, wall);
    if (!o) return;
    const auto refuse = [&](int reason, const std::string& text) {
        cancelReject(o, r.clOrdID, r.origClOrdID, true, reason, text, wall);
    };
    const VenueRules& venue = table.venue;
    const std::optional<Fixed> qty = parseFixed(r.qty);
    // An absent OrdType or Side keeps the order's own. Quantity and price are not inherited: the
    // quantity must be sent, and so must the price of a limit order.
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
    else if (o->bookOrder && !isLimit(ordType))
        why = "An order in the book of " + o->symbol + " stays a limit order (40=2)";
    // All the checks above share reason 99 and leave the order and its pending fields untouched.
    if (!why.empty()) return refuse(99, why);

    // Stored before the paths part, because completeReplace() takes the new terms from the order
    // and not from the request, whether it runs now or after a hold.
    o->pendingClOrdID = r.clOrdID;
    o->pendingQty = *qty;
    o->pendingPrice = price;
    o->pendingOrdType = ordType;
    markChanged(*o);
    // Orders in the book go there directly and skip the pending-replace hold.
    if (o->bookOrder) {
        bookReplace(*o, wall);
        return;
    }
    if (o->pendingReplaceMode || o->manual) {
        o->pending = Pending::Replace;
        ReportFacts f;
        f.execType = 'E';
        f.ordStatus = OrdState::PendingReplace;
        f.clOrdID = r.clOrdID;
        f.origClOrdID = o->clOrdID;
        report(*o, f, wall);
        event(OrderEventKind::PendingReplace, *o);
        // A manual order gets no timer, so the replace stays pending until it is decided or the
        // order ends.
        if (o->manual) return;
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
        // A temporary order that exists just to fill the report; it is not stored, so the unknown
        // ClOrdID stays free.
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
    // Finished orders are answered too, as long as remember() has not dropped them. A status
    // request does not mark the order as changed.
    simpleReport(*o, 'I', OrderEventKind::Status, wall);
}
