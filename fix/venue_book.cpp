// The venue's orders of instruments that trade in the market's book: a new
// order acknowledged and handed to the book, cancels and replaces carried out
// there, and what the book did to the session's orders (trades, orders
// leaving) made into ExecutionReports. The book is the truth: every call to
// the market first hands back what it did to the session's orders since the
// last one, so a cancel that comes after a fill the session had not been told
// of yet finds the order filled.
#include "fix/venue_state.hpp"

namespace {

Side sideOf(std::string_view side) { return side == "1" ? Side::Buy : Side::Sell; }

TimeInForce tifOf(std::string_view tif) {
    if (tif == "1" || tif == "6") return TimeInForce::Gtc;  // GTD: the venue's timer ends it
    if (tif == "3") return TimeInForce::Ioc;
    if (tif == "4") return TimeInForce::Fok;
    return TimeInForce::Day;  // the venue's end-of-day timer ends it
}

std::string matchIdOf(uint64_t tradeId) { return "Q-T-" + std::to_string(tradeId); }

}  // namespace

NewOrder VenueState::bookOrderOf(const Order& o) const {
    NewOrder n;
    n.key = OrderKey{owner, o.num};
    n.side = sideOf(o.side);
    n.type = isLimit(o.ordType) ? OrderType::Limit : OrderType::Market;
    n.tif = tifOf(o.timeInForce);
    if (o.price) n.price = *o.price;
    n.qty = o.orderQty - o.cumQty;
    return n;
}

void VenueState::bookNew(Order& o, int64_t wallMs) {
    o.bookOrder = true;
    o.state = OrdState::New;
    simpleReport(o, '0', OrderEventKind::Acknowledged, wallMs);
    o.inBook = true;  // until the book says it left or refused it
    bookEvents.clear();
    market->add(o.symbol, bookOrderOf(o), bookEvents);
    applyBook(bookEvents, wallMs);
}

bool VenueState::pullFromBook(Order& o, int64_t wallMs) {
    if (!o.inBook || !market) return !o.done();
    o.pulling = true;
    bookEvents.clear();
    market->cancel(o.symbol, OrderKey{owner, o.num}, bookEvents);
    applyBook(bookEvents, wallMs);
    o.pulling = false;
    o.inBook = false;
    return !o.done();
}

void VenueState::bookReplace(Order& o, int64_t wallMs) {
    o.replacing = true;
    bookEvents.clear();
    market->replace(o.symbol, OrderKey{owner, o.num}, o.pendingPrice.value_or(Fixed{}),
                    o.pendingQty - o.orderQty, bookEvents);
    applyBook(bookEvents, wallMs);
    if (o.replacing) refuseBookReplace(o, wallMs);  // the book said nothing of it
}

void VenueState::refuseBookReplace(Order& o, int64_t wallMs) {
    o.replacing = false;
    o.pending = Pending::None;
    if (o.done())  // filled meanwhile
        cancelReject(&o, o.pendingClOrdID, o.clOrdID, true, 0,
                     "Too late to replace: order " + quoted(o.clOrdID) + " is " +
                         std::string(ordStateName(o.state)),
                     wallMs);
    else
        cancelReject(
            &o, o.pendingClOrdID, o.clOrdID, true, 99,
            "OrderQty " + fixedText(o.pendingQty) + " leaves nothing beyond what is already filled",
            wallMs);
}

void VenueState::applyBook(const std::vector<MarketOrderEvent>& events, int64_t wallMs) {
    for (const MarketOrderEvent& e : events) applyBookEvent(e, wallMs);
}

void VenueState::applyBookEvent(const MarketOrderEvent& me, int64_t wallMs) {
    const BookEvent& e = me.event;
    const auto mine = [&](OrderKey k) -> Order* {
        if (k.owner != owner) return nullptr;
        const auto it = orders.find(k.id);
        return it == orders.end() ? nullptr : &it->second;
    };
    if (e.kind == BookEventKind::Trade) {
        const std::string matchId = matchIdOf(e.tradeId);
        // The resting side first: its order was there before the one that met it.
        if (Order* r = mine(e.resting); r && !r->done()) {
            if (!e.restingLeaves.positive()) r->inBook = false;
            trade(*r, e.qty, e.price, wallMs, matchId);
        }
        if (Order* a = mine(e.order); a && !a->done()) {
            if (!e.leaves.positive()) a->inBook = false;
            trade(*a, e.qty, e.price, wallMs, matchId);
        }
        return;
    }
    Order* o = mine(e.order);
    if (!o) return;
    switch (e.kind) {
        case BookEventKind::Added:
            o->bookPriority = e.seq;
            o->inBook = true;
            markChanged(*o);
            break;
        case BookEventKind::Replaced:
            if (!e.keptPriority) o->bookPriority = e.seq;
            if (o->replacing) {
                o->replacing = false;
                completeReplace(*o, wallMs);
            }
            markChanged(*o);
            break;
        case BookEventKind::Removed: {
            o->inBook = false;
            if (o->done() || o->pulling) break;
            std::string_view text;
            switch (e.removeReason) {
                case RemoveReason::Unfilled:
                    text = isLimit(o->ordType) ? "IOC: the rest canceled"
                                               : "Market order: nothing more to trade, the "
                                                 "rest canceled";
                    break;
                case RemoveReason::SelfTrade:
                    text = "Self-trade prevention: canceled, it met an order of the same session";
                    break;
                case RemoveReason::Filled: text = {}; break;
                default: text = "Canceled by the venue"; break;
            }
            if (!text.empty())
                endWith(*o, OrdState::Canceled, '4', OrderEventKind::Canceled, wallMs, text, true);
            break;
        }
        case BookEventKind::Refused: {
            if (o->replacing) {
                refuseBookReplace(*o, wallMs);
                break;
            }
            if (o->pulling || o->done()) break;
            o->inBook = false;
            std::string_view text = "Refused by the book";
            switch (e.refuseReason) {
                case RefuseReason::FokCannotFill: text = "FOK: cannot be filled in full"; break;
                case RefuseReason::NoLiquidity:
                    text = "Market order: nothing on the other side to trade with";
                    break;
                case RefuseReason::SelfTrade:
                    text =
                        "Self-trade prevention: it would trade with an order of the same "
                        "session";
                    break;
                case RefuseReason::OutsideBand: text = "Price is outside the book's band"; break;
                default: break;
            }
            endWith(*o, OrdState::Canceled, '4', OrderEventKind::Canceled, wallMs, text, true);
            break;
        }
        case BookEventKind::Trade: break;
    }
}
