// The market through the session: MarketDataRequests answered with
// snapshots (W) or refused (Y), SecurityListRequests with the instruments
// that trade in a book (y), and what the market kept for the session (its
// orders' events, handed to the venue; its subscriptions' updates, sent as
// X). Market data bodies are written for the session's version and sent as
// they are.
#include "fix/market_data.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_machine.hpp"

using namespace session_detail;

// Serves the market side of a logged-on session: it drains what the market kept for this session
// and answers requests for market data and for the instrument list. onMarket wraps handleMarket
// and notes whether the stored numbers moved, so the caller knows to save them. Orders' events
// take the path through the venue, while data updates become messages directly. The request
// handlers use store_->market untested, so they need a store with a market. body_, inbox_ and
// venueOut_ are shared scratch buffers, cleared before each use.
void SessionMachine::onMarket(const SessionClock& now, SessionOutput& out) {
    if (state_ != State::LoggedOn || !store_ || !store_->market) return;
    // A copy, not a reference: comparing it afterwards raises saveNumbers only when handling
    // changed a number, so an empty inbox causes no save.
    const SessionNumbers before = store_->nums;
    handleMarket(now, out);
    if (!(store_->nums == before)) out.saveNumbers = true;
}

void SessionMachine::handleMarket(const SessionClock& now, SessionOutput& out) {
    if (state_ != State::LoggedOn) return;  // the message just handled ended the session
    inbox_.clear();
    store_->market->take(store_->marketOwner, inbox_);
    // Order events go through the venue before any data update is written. Without a venue they
    // are dropped when the inbox is cleared.
    if (!inbox_.orders.empty() && store_->venue) {
        venueOut_.clear();
        store_->venue->onMarket(inbox_.orders, now, venueOut_);
        passVenueOutput(now, out, false);
    }
    for (const MdUpdate& u : inbox_.data) {
        // An update without entries is how the market says the subscription is over. It becomes a
        // reject without a reason code, and the loop goes on, as other subscriptions may still
        // have updates.
        if (u.entries.empty()) {
            sendMdReject(u.reqId, std::nullopt,
                         "Subscription " + quoted(u.reqId) +
                             " ended: the session fell too far behind the book",
                         now, out);
            continue;
        }
        body_.clear();
        appendIncrementalBody(version_, u, body_);
        sendAsWritten("X", body_, now, out);
    }
    inbox_.clear();
}

void SessionMachine::endSession() {
    // The state is tested before it is set to Closed, so a second call does not unsubscribe again.
    if (state_ == State::LoggedOn && store_ && store_->market)
        store_->market->unsubscribeAll(store_->marketOwner);
    state_ = State::Closed;
}

void SessionMachine::sendMdReject(std::string_view reqId, std::optional<char> reason,
                                  std::string_view text, const SessionClock& now,
                                  SessionOutput& out) {
    body_.clear();
    appendMdRejectBody(version_, reqId, reason, text, body_);
    sendAsWritten("Y", body_, now, out);
}

void SessionMachine::onMarketDataRequest(const SessionInbound& in, const SessionClock& now,
                                         SessionOutput& out) {
    MdRequest req;
    if (const auto refused = readMarketDataRequest(in.msg, req)) {
        // req.reqId is used although the request was refused, so it holds whatever the reader had
        // stored by then.
        sendMdReject(req.reqId, refused->reason, refused->text, now, out);
        return;
    }
    MarketPort& market = *store_->market;
    if (req.subscription == '2') {
        // An unsubscribe is answered only when there is nothing to end.
        if (market.unsubscribe(store_->marketOwner, req.reqId) != MdRefusal::None)
            sendMdReject(req.reqId, std::nullopt,
                         "Unknown MDReqID " + quoted(req.reqId) + ": no subscription to end", now,
                         out);
        return;
    }
    const MdAnswer a = market.subscribe(store_->marketOwner, req);
    // Only None leaves the switch and reaches the snapshots. Each refusal sends a single Y and
    // returns, so one unknown symbol refuses the whole request.
    switch (a.refusal) {
        case MdRefusal::None: break;
        case MdRefusal::UnknownSymbol:
            sendMdReject(req.reqId, md_reject::unknownSymbol,
                         "Unknown symbol " + quoted(a.symbol) + ": it trades in no book", now, out);
            return;
        case MdRefusal::DuplicateReqId:
            sendMdReject(req.reqId, md_reject::duplicateReqId,
                         "Duplicate MDReqID " + quoted(req.reqId), now, out);
            return;
        case MdRefusal::TooMany:
            sendMdReject(
                req.reqId, std::nullopt,
                "Too many subscriptions: at most " + decimalText(maxSubscriptions) + " at a time",
                now, out);
            return;
        case MdRefusal::UnknownReqId:
            sendMdReject(req.reqId, std::nullopt, "Unknown MDReqID " + quoted(req.reqId), now, out);
            return;
    }
    // One W per snapshot, all under the same request id. The time is set before the body is built
    // because the body contains it.
    for (const MdSnapshot& snap : a.snapshots) {
        setSendingTime(now);  // LastUpdateTime (FIX 5.0 SP2) is the SendingTime
        body_.clear();
        appendSnapshotBody(version_, req.reqId, snap,
                           std::string_view(sendingTime_, sizeof sendingTime_), body_);
        sendAsWritten("W", body_, now, out);
    }
}

void SessionMachine::onSecurityListRequest(const SessionInbound& in, const SessionClock& now,
                                           SessionOutput& out) {
    SecurityListQuery q;
    readSecurityListRequest(in.msg, q);
    const SecurityListAnswer a = answerSecurityList(q, store_->market->symbols());
    // The id comes from the stored numbers, so taking one changes them: with nextId at 7 the reply
    // is "Q-SL-7" and 8 is stored.
    const std::string responseId = "Q-SL-" + decimalText(store_->nums.nextId++);
    body_.clear();
    appendSecurityListBody(version_, q.reqId, responseId, a, body_);
    sendAsWritten("y", body_, now, out);
}
