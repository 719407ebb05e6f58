// The venue acting on one order by itself, for the control interface:
// acknowledge, fill, cancel, reject, expire, decide a pending cancel or
// replace, restate. Each answers with the reports a scenario step or a hold
// timer would send for the same thing, marks the order's record changed and
// tells its events; and the orders as the control interface shows them.
#include "fix/venue_action.hpp"

#include "fix/venue_state.hpp"

#include <initializer_list>

namespace {

// A Text (58) the venue is given: one short line.
constexpr std::size_t maxActionTextChars = 200;

// Carries out one control action on one order, and copies orders out for display.
// VenueOrders::onAction lends the caller's output to the state for the length of the call, and
// VenueState::onAction finds the order, checks the request and then changes the order through
// shared helpers that write the reports. The checks run from general to specific: the order
// exists, is not done, the text can be sent, the book permits it, and then the action's own rules.
// Values are checked before the order is touched, so a bad one leaves it as it was.
bool oneOf(int v, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// The values FIX 4.4 gives OrdRejReason (103), CxlRejReason (102) and
// ExecRestatementReason (378).
bool ordRejReason(int v) {
    // 12 is missing from the accepted values, so a plain range test would not do.
    return oneOf(v, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 99});
}
bool cxlRejReason(int v) { return oneOf(v, {0, 1, 2, 3, 4, 5, 6, 99}); }
bool restatementReason(int v) { return oneOf(v, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99}); }

// Why a Text cannot be sent as given ("" when it can).
std::string textProblem(std::string_view text) {
    if (text.size() > maxActionTextChars)
        return "text is longer than " + std::to_string(maxActionTextChars) + " characters";
    // The cast keeps bytes from 0x80 up from looking negative, and so like control characters,
    // where char is signed. SOH (0x01) must be refused because it would end the Text field early.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "text holds a control character";
    return {};
}

// Copies the texts into the view's own strings, so the view stays valid after the order changes or
// is removed.
OrderView viewOf(const Order& o) {
    OrderView v;
    v.orderId = o.orderId;
    v.clOrdID = o.clOrdID;
    v.chain = o.chain;
    v.symbol = o.symbol;
    v.side = o.side;
    v.ordType = o.ordType;
    v.timeInForce = o.timeInForce;
    v.account = o.account;
    v.orderQty = o.orderQty;
    v.cumQty = o.cumQty;
    v.leavesQty = o.leaves();
    v.avgPx = averagePrice(o.notional, o.cumQty);
    v.price = o.price;
    v.state = o.shownState();
    v.done = o.done();
    v.scenario = o.ruleName;
    v.manual = o.manual;
    // A plain cast, so the values of Pending have to be the letters that OrderView lists.
    v.pending = static_cast<char>(o.pending);
    v.pendingClOrdID = o.pendingClOrdID;
    return v;
}

}  // namespace

std::string_view venueActionName(VenueActionKind k) {
    switch (k) {
        case VenueActionKind::Ack: return "ack";
        case VenueActionKind::Fill: return "fill";
        case VenueActionKind::Cancel: return "cancel";
        case VenueActionKind::Reject: return "reject";
        case VenueActionKind::Expire: return "expire";
        case VenueActionKind::AcceptPending: return "accept";
        case VenueActionKind::RefusePending: return "refuse";
        case VenueActionKind::Restate: return "restate";
    }
    // Reached only by a value outside the enum, since each case returns.
    return "?";
}

ActionResult VenueState::onAction(const VenueAction& a, const SessionClock& now) {
    const int64_t wall = msOfWall(now.wall);
    Order* found = named(a.order);
    // There is no order whose state could be shown, so New is only a filler here.
    if (!found) return {ActionVerdict::Unknown, "no order " + quoted(a.order), OrdState::New};
    Order& o = *found;
    // Reads the shown state when called, so it must come after the change it reports. Only Done
    // marks the record as changed.
    const auto answer = [&](ActionVerdict v, std::string why) {
        if (v == ActionVerdict::Done) markChanged(o);
        return ActionResult{v, std::move(why), o.shownState()};
    };
    const std::string name = "order " + quoted(o.clOrdID);
    // Describes the order as found, before any action, so it suits only refusals given before
    // something has changed.
    const std::string is = name + " is " + std::string(ordStateName(o.shownState()));
    if (o.done()) return answer(ActionVerdict::NotAllowed, is);

    const auto badReason = [&](int reason, std::string_view field) {
        return answer(ActionVerdict::BadValue,
                      "reason " + std::to_string(reason) + ": " + std::string(field));
    };
    // Has to come before the book is touched: the pull below takes the order out, and a refusal
    // for bad text after that would leave it out of the book but not ended.
    if (const std::string why = textProblem(a.text); !why.empty())
        return answer(ActionVerdict::BadValue, why);
    const std::string_view text = a.text;
    if (o.bookOrder) {
        // The book decides its trades: the venue may only take it out.
        if (a.kind != VenueActionKind::Cancel && a.kind != VenueActionKind::Expire)
            return answer(ActionVerdict::NotAllowed, name + " trades in the book of " + o.symbol +
                                                         "; only cancel and expire act on it");
        // The order leaves the book before the switch ends it, so it cannot trade in between. If
        // the pull fails, the state is read afresh instead of using `is`, as it may differ from
        // the one found at the start.
        if (!pullFromBook(o, wall))
            return answer(ActionVerdict::NotAllowed,
                          name + " is " + std::string(ordStateName(o.shownState())));
    }

    switch (a.kind) {
        case VenueActionKind::Ack:
            if (o.state != OrdState::PendingNew)
                return answer(ActionVerdict::NotAllowed,
                              is + "; only a PendingNew order is acknowledged");
            // Set before the report, so that the report and the answer both see the order as New.
            o.state = OrdState::New;
            simpleReport(o, '0', OrderEventKind::Acknowledged, wall);
            return answer(ActionVerdict::Done, "acknowledged");

        case VenueActionKind::Fill: {
            if (o.state == OrdState::PendingNew)
                return answer(ActionVerdict::NotAllowed, is + "; acknowledge it before a fill");
            const Fixed leaves = o.leaves();
            // Without a quantity, all that is left is filled. For an order of 10 with 4 filled
            // that is 6; a request for 7 or for 0 is refused.
            const Fixed qty = a.qty.value_or(leaves);
            if (!qty.positive() || qty > leaves)
                return answer(ActionVerdict::BadValue, "qty " + fixedText(qty) +
                                                           " must be above 0 and at most the " +
                                                           fixedText(leaves) + " left");
            // The price defaults to the order's fill price, and the test below covers that default
            // as well as a given price.
            const Fixed px = a.price.value_or(fillPrice(o));
            if (!px.positive())
                return answer(ActionVerdict::BadValue,
                              "price " + fixedText(px) + " must be above 0");
            trade(o, qty, px, wall);
            return answer(ActionVerdict::Done, "filled " + fixedText(qty) + " at " + fixedText(px));
        }

        case VenueActionKind::Cancel:
            // Needs no state test beyond the one for done orders, so a PendingNew order can be
            // canceled too. For an order in the book, the pull has already happened.
            endWith(o, OrdState::Canceled, '4', OrderEventKind::Canceled, wall,
                    text.empty() ? std::string_view("Canceled by the venue") : text, true);
            return answer(ActionVerdict::Done, "canceled by the venue");

        case VenueActionKind::Reject: {
            if (o.state != OrdState::PendingNew)
                return answer(ActionVerdict::NotAllowed,
                              is + "; only a PendingNew order can be rejected");
            // The default of 0 is itself an accepted reason. The check comes before reject, so a
            // bad reason leaves the order PendingNew.
            const int reason = a.reason.value_or(0);
            if (!ordRejReason(reason))
                return badReason(reason, "OrdRejReason (103) takes 0-11, 13, 14, 15 or 99");
            reject(o, reason, text, wall);
            return answer(ActionVerdict::Done, "rejected");
        }

        case VenueActionKind::Expire:
            // Like Cancel, this works from any state that is not done, including PendingNew.
            endWith(o, OrdState::Expired, 'C', OrderEventKind::Expired, wall,
                    text.empty() ? std::string_view("Expired by the venue") : text);
            return answer(ActionVerdict::Done, "expired");

        case VenueActionKind::AcceptPending: {
            if (o.pending == Pending::None)
                return answer(ActionVerdict::NotAllowed,
                              "no cancel or replace is pending for " + name);
            // A hold timer still in the queue must not decide it again.
            ++o.gen[HoldTimer];
            o.holdDueWallMs = noDue;
            // Copied first, because completing the request may change the pending fields, and the
            // new id is still needed for the answer and for the comparison below.
            const std::string newClOrdID = o.pendingClOrdID;
            if (o.pending == Pending::Cancel) {
                completeCancel(o, newClOrdID, wall);
                return answer(ActionVerdict::Done,
                              "cancel accepted: canceled as " + quoted(newClOrdID));
            }
            completeReplace(o, wall);
            // completeReplace returns no result here, so success is read from the order having
            // taken the new ClOrdID. If it kept the old one, the replace was turned down because
            // of fills since the request. The answer is still Done, as the pending request has
            // been settled either way.
            if (o.clOrdID != newClOrdID)
                return answer(ActionVerdict::Done,
                              "replace accepted but refused: its OrderQty is below the " +
                                  fixedText(o.cumQty) + " filled since");
            return answer(ActionVerdict::Done, "replace accepted: now " + quoted(newClOrdID));
        }

        case VenueActionKind::RefusePending: {
            if (o.pending == Pending::None)
                return answer(ActionVerdict::NotAllowed,
                              "no cancel or replace is pending for " + name);
            const int reason = a.reason.value_or(0);
            // Checked before the pending fields are cleared, so a bad reason leaves the request
            // pending and its hold timer valid.
            if (!cxlRejReason(reason))
                return badReason(reason, "CxlRejReason (102) takes 0-6 or 99");
            // The kind and the id of the request are saved here because the lines below wipe them,
            // while the reject still has to name them.
            const bool replace = o.pending == Pending::Replace;
            const std::string reqClOrdID = o.pendingClOrdID;
            o.pending = Pending::None;
            // As in AcceptPending, the new generation makes a hold timer still in the queue stale,
            // so it cannot decide a request that is gone.
            ++o.gen[HoldTimer];
            o.holdDueWallMs = noDue;
            o.pendingClOrdID.clear();
            o.pendingQty = Fixed{};
            o.pendingPrice.reset();
            o.pendingOrdType.clear();
            // Sent after the reset, so the order passed along no longer carries the pending
            // request. It names both the refused request's id and the order's current id.
            cancelReject(&o, reqClOrdID, o.clOrdID, replace, reason,
                         text.empty() ? std::string("Refused by the venue") : std::string(text),
                         wall);
            return answer(ActionVerdict::Done, replace ? "replace refused" : "cancel refused");
        }

        case VenueActionKind::Restate: {
            const int reason = a.reason.value_or(99);
            if (!restatementReason(reason))
                return badReason(reason, "ExecRestatementReason (378) takes 0-10 or 99");
            // Strictly above: with 4 filled, a new quantity of 4 is refused and 5 is accepted, so
            // a restated order still has something open.
            if (a.qty && !(*a.qty > o.cumQty))
                return answer(ActionVerdict::BadValue, "qty " + fixedText(*a.qty) +
                                                           " must be above the " +
                                                           fixedText(o.cumQty) + " filled");
            if (a.price && !isLimit(o.ordType))
                return answer(ActionVerdict::BadValue,
                              "price: only a limit order has a price to restate");
            // The last check before the first write. Quantity and price are both tested before
            // either is stored, so a bad price cannot leave a changed quantity behind.
            if (a.price && !a.price->positive())
                return answer(ActionVerdict::BadValue,
                              "price " + fixedText(*a.price) + " must be above 0");
            std::string what = "restated";
            if (a.qty) {
                o.orderQty = *a.qty;
                what += ": OrderQty " + fixedText(*a.qty);
            }
            if (a.price) {
                o.price = *a.price;
                // The separator depends on whether a quantity came first: "restated: OrderQty 5,
                // Price 101", or "restated: Price 101" alone. With neither given, the answer is
                // just "restated" and the report is still sent.
                what += a.qty ? ", Price " : ": Price ";
                what += fixedText(*a.price);
            }
            ReportFacts f;
            f.execType = 'D';
            f.ordStatus = o.shownState();
            f.restateReason = reason;
            // f.text is a view of the action's text or of a literal, and both outlive the report
            // and the event made from it.
            f.text = text.empty() ? std::string_view("Restated by the venue") : text;
            report(o, f, wall);
            event(OrderEventKind::Restated, o, f.text);
            return answer(ActionVerdict::Done, what);
        }
    }
    // Each kind above returns, so only a value outside the enum gets here.
    return answer(ActionVerdict::NotAllowed, is);
}

// --- VenueOrders -------------------------------------------------------------

ActionResult VenueOrders::onAction(const VenueAction& action, const SessionClock& now,
                                   VenueOutput& out) {
    VenueState& st = *state_;
    // Lent for this call only. It is reset before returning because the caller's output may be
    // gone by the next call.
    st.out = &out;
    ++st.mark;
    ActionResult r = st.onAction(action, now);
    // Purges after the action, while the output is still set. The result holds its own strings, so
    // removing the order does not affect it.
    st.purge();
    st.out = nullptr;
    return r;
}

std::vector<OrderView> VenueOrders::views(bool liveOnly) const {
    // Pointers are sorted rather than whole orders, which is cheap. They stay valid because
    // nothing in this call changes the container.
    std::vector<const Order*> list;
    for (const auto& entry : state_->orders)
        if (!liveOnly || !entry.second.done()) list.push_back(&entry.second);
    // Sorting by num gives a stable order that does not depend on how the container iterates.
    std::sort(list.begin(), list.end(),
              [](const Order* x, const Order* y) { return x->num < y->num; });
    std::vector<OrderView> views;
    views.reserve(list.size());
    for (const Order* o : list) views.push_back(viewOf(*o));
    return views;
}

bool VenueOrders::view(std::string_view order, OrderView& out) const {
    const Order* o = state_->named(order);
    // An unknown order leaves `out` untouched, so the caller must test the result before reading
    // it.
    if (!o) return false;
    out = viewOf(*o);
    return true;
}
