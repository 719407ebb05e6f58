// The order book: what each request does to the book and the events that say
// so, in the order the book changed; and the venue's synthetic quotes.
#include "fix/order_book.hpp"
#include "fix/synthetic_liquidity.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Sends requests to an OrderBook and compares the events it gives with expected lines of text. Ops
// made by lim, mkt, cxl, rep and expire reach the book through apply; runCases plays a case's
// setup and its one action on a book of its own. Queue places, level views and sequence numbers
// are checked on books driven step by step, and a random run holds the book against a model built
// from its events. The tests at the end compare SyntheticLiquidity with exact quotes, and then
// with a book that receives its cancels before its adds.
Fixed px(const char* text) { return *parseFixed(text); }

const char* sideName(Side s) { return s == Side::Buy ? "Buy" : "Sell"; }

const char* removeName(RemoveReason r) {
    switch (r) {
        case RemoveReason::Canceled: return "Canceled";
        case RemoveReason::Filled: return "Filled";
        case RemoveReason::Unfilled: return "Unfilled";
        case RemoveReason::SelfTrade: return "SelfTrade";
        case RemoveReason::Expired: return "Expired";
    }
    return "?";
}

const char* refuseName(RefuseReason r) {
    switch (r) {
        case RefuseReason::OutsideBand: return "OutsideBand";
        case RefuseReason::FokCannotFill: return "FokCannotFill";
        case RefuseReason::SelfTrade: return "SelfTrade";
        case RefuseReason::NoLiquidity: return "NoLiquidity";
        case RefuseReason::BadQuantity: return "BadQuantity";
        case RefuseReason::BadPrice: return "BadPrice";
        case RefuseReason::DuplicateOrder: return "DuplicateOrder";
        case RefuseReason::UnknownOrder: return "UnknownOrder";
    }
    return "?";
}

// Owner before id: 1:2 is order 2 of owner 1. Ids count per owner, so 1:1 and 2:1 can rest
// together.
std::string keyText(OrderKey k) { return std::to_string(k.owner) + ":" + std::to_string(k.id); }

// One event in a line: "Added 1:1 Buy 10@100", "Trade 2:1x1:1 4@100 left 0/6 #1",
// "Removed 1:1 Filled 0", "Refused 2:1 OutsideBand", "Replaced 1:1 5@100 kept".
std::string eventText(const BookEvent& e) {
    std::string s;
    switch (e.kind) {
        case BookEventKind::Added:
            s = "Added " + keyText(e.order) + " " + sideName(e.side) + " " + fixedText(e.qty) +
                "@" + fixedText(e.price);
            break;
        case BookEventKind::Trade:
            // e.order is the incoming order and e.resting the one it met. A sell of 4 against a
            // bid of 10 reads left 0/6, the incoming order's rest first.
            s = "Trade " + keyText(e.order) + "x" + keyText(e.resting) + " " + fixedText(e.qty) +
                "@" + fixedText(e.price) + " left " + fixedText(e.leaves) + "/" +
                fixedText(e.restingLeaves) + " #" + std::to_string(e.tradeId);
            break;
        case BookEventKind::Removed:
            // The quantity is what did not trade: 0 after a full fill, 5 when a market order for
            // 10 found only 5.
            s = "Removed " + keyText(e.order) + " " + removeName(e.removeReason) + " " +
                fixedText(e.qty);
            break;
        case BookEventKind::Refused:
            s = "Refused " + keyText(e.order) + " " + refuseName(e.refuseReason);
            break;
        case BookEventKind::Replaced:
            // After "lost" the order is out of its old place, and later events tell what became of
            // it: trades, an Added or a Removed.
            s = "Replaced " + keyText(e.order) + " " + fixedText(e.qty) + "@" + fixedText(e.price) +
                (e.keptPriority ? " kept" : " lost");
            break;
    }
    return s;
}

std::vector<std::string> texts(const std::vector<BookEvent>& events) {
    std::vector<std::string> out;
    for (const BookEvent& e : events) out.push_back(eventText(e));
    return out;
}

// One request to the book, written as a table row.
struct Op {
    // Decides what apply reads: Add uses all of `order`, Cancel its key, Replace the key with the
    // price and qty below, Expire nothing.
    enum Kind { Add, Cancel, Replace, Expire } kind = Add;
    NewOrder order;
    const char* price = "0";
    const char* qty = "0";
};

// Arguments come quantity first, then price, as in 10@101, while NewOrder is filled by position
// with the price before the quantity. lim(1, 1, S, "10", "101") is owner 1's order 1 to sell 10 at
// 101.
Op lim(uint32_t owner, uint64_t id, Side side, const char* qty, const char* price,
       TimeInForce tif = TimeInForce::Day) {
    Op op;
    op.order = NewOrder{{owner, id}, side, OrderType::Limit, tif, px(price), px(qty)};
    return op;
}
// The price stays at its default, as a market order has no limit. Its rest does not enter the book
// even with the default Day: 5 left of 10 come out as Unfilled.
Op mkt(uint32_t owner, uint64_t id, Side side, const char* qty,
       TimeInForce tif = TimeInForce::Day) {
    Op op;
    op.order = NewOrder{{owner, id}, side, OrderType::Market, tif, {}, px(qty)};
    return op;
}
Op cxl(uint32_t owner, uint64_t id) {
    Op op;
    op.kind = Op::Cancel;
    op.order.key = {owner, id};
    return op;
}
// Price and quantity stay text until apply parses them. The quantity comes first here but the
// price comes first in OrderBook::replace, so apply swaps them.
Op rep(uint32_t owner, uint64_t id, const char* qty, const char* price) {
    Op op;
    op.kind = Op::Replace;
    op.order.key = {owner, id};
    op.price = price;
    op.qty = qty;
    return op;
}
Op expire() {
    Op op;
    op.kind = Op::Expire;
    return op;
}

void apply(OrderBook& book, const Op& op, std::vector<BookEvent>& events) {
    switch (op.kind) {
        case Op::Add: book.add(op.order, events); break;
        case Op::Cancel: book.cancel(op.order.key, events); break;
        case Op::Replace: book.replace(op.order.key, px(op.price), px(op.qty), events); break;
        case Op::Expire: book.expireDay(events); break;
    }
}

constexpr Side B = Side::Buy;
constexpr Side S = Side::Sell;
constexpr TimeInForce Ioc = TimeInForce::Ioc;
constexpr TimeInForce Fok = TimeInForce::Fok;
constexpr TimeInForce Gtc = TimeInForce::Gtc;

struct Case {
    const char* name;
    std::vector<Op> setup;  // applied first; none of them may be refused
    Op action;
    std::vector<std::string> events;  // of the action
    SelfTradePrevention stp = SelfTradePrevention::None;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        BookConfig config;
        config.referencePrice = px("100");
        // A tenth of 100 to either side: limit prices from 90 to 110 are taken, both edges
        // included.
        config.bandFraction = px("0.1");
        config.selfTrade = c.stp;
        // A new book for each case, so the trades of its action are numbered from #1 when the
        // setup made none.
        OrderBook book(config);
        std::vector<BookEvent> events;
        for (const Op& op : c.setup) {
            events.clear();
            apply(book, op, events);
            // A refused setup order would leave a book other than the one the case describes. The
            // ASSERT returns from runCases, so the cases after it are not run, whereas a mismatch
            // in the action's events lets them go on.
            for (const BookEvent& e : events)
                ASSERT_NE(e.kind, BookEventKind::Refused) << c.name << ": " << eventText(e);
        }
        events.clear();
        apply(book, c.action, events);
        EXPECT_EQ(texts(events), c.events) << c.name;
    }
}

TEST(OrderBook, MatchesByPriceThenTimeAtTheRestingPrice) {
    // A filled resting order is removed right after its trade, before the next trade, and the
    // incoming order's end or its rest comes last. At one price, a buy of 7 takes 5 from 1:1 and
    // then 2 of the 5 from 3:1, which keeps 3. The decimal case needs exact arithmetic: 0.3 - 0.1
    // must print as 0.2.
    runCases({
        {"nothing to cross: the order rests",
         {lim(1, 1, S, "10", "101")},
         lim(2, 1, B, "5", "100"),
         {"Added 2:1 Buy 5@100"}},
        {"a crossing buy trades at the resting offer, not at its limit",
         {lim(1, 1, S, "10", "100")},
         lim(2, 1, B, "10", "105"),
         {"Trade 2:1x1:1 10@100 left 0/0 #1", "Removed 1:1 Filled 0", "Removed 2:1 Filled 0"}},
        {"a crossing sell trades at the resting bid",
         {lim(1, 1, B, "10", "99")},
         lim(2, 1, S, "4", "95"),
         {"Trade 2:1x1:1 4@99 left 0/6 #1", "Removed 2:1 Filled 0"}},
        {"the better price first, whatever came first",
         {lim(1, 1, S, "5", "101"), lim(1, 2, S, "5", "100")},
         lim(2, 1, B, "5", "101"),
         {"Trade 2:1x1:2 5@100 left 0/0 #1", "Removed 1:2 Filled 0", "Removed 2:1 Filled 0"}},
        {"at one price, the earlier order first",
         {lim(1, 1, S, "5", "100"), lim(3, 1, S, "5", "100")},
         lim(2, 1, B, "7", "100"),
         {"Trade 2:1x1:1 5@100 left 2/0 #1", "Removed 1:1 Filled 0",
          "Trade 2:1x3:1 2@100 left 0/3 #2", "Removed 2:1 Filled 0"}},
        {"partial fill of the aggressor: its rest rests after its trades",
         {lim(1, 1, S, "3", "100"), lim(1, 2, S, "3", "101")},
         lim(2, 1, B, "10", "101"),
         {"Trade 2:1x1:1 3@100 left 7/0 #1", "Removed 1:1 Filled 0",
          "Trade 2:1x1:2 3@101 left 4/0 #2", "Removed 1:2 Filled 0", "Added 2:1 Buy 4@101"}},
        {"the aggressor stops at its limit",
         {lim(1, 1, S, "3", "100"), lim(1, 2, S, "3", "102")},
         lim(2, 1, B, "10", "101"),
         {"Trade 2:1x1:1 3@100 left 7/0 #1", "Removed 1:1 Filled 0", "Added 2:1 Buy 7@101"}},
        {"decimal quantities",
         {lim(1, 1, S, "0.3", "100.25")},
         lim(2, 1, B, "0.1", "100.5"),
         {"Trade 2:1x1:1 0.1@100.25 left 0/0.2 #1", "Removed 2:1 Filled 0"}},
        {"one owner's ids are apart from another's",
         {lim(1, 1, S, "3", "100")},
         lim(2, 1, S, "3", "100"),
         {"Added 2:1 Sell 3@100"}},
    });
}

TEST(OrderBook, MarketIocAndFok) {
    // FOK is decided before anything trades: up to 101 there are 4 + 5 = 9 for an order of 10, the
    // 50 at 102 lie past its limit, and so the one event is a refusal. A market order facing an
    // empty side is refused as well, but an IOC limit order that crosses nothing is taken and then
    // removed as Unfilled.
    runCases({
        {"a market order sweeps the levels; the rest is removed when nothing is left",
         {lim(1, 1, S, "2", "100"), lim(1, 2, S, "3", "105")},
         mkt(2, 1, B, "10"),
         {"Trade 2:1x1:1 2@100 left 8/0 #1", "Removed 1:1 Filled 0",
          "Trade 2:1x1:2 3@105 left 5/0 #2", "Removed 1:2 Filled 0", "Removed 2:1 Unfilled 5"}},
        {"a market order on an empty side is refused",
         {lim(1, 1, B, "2", "100")},
         mkt(2, 1, B, "10"),
         {"Refused 2:1 NoLiquidity"}},
        {"a market order filled in full",
         {lim(1, 1, B, "20", "100")},
         mkt(2, 1, S, "10"),
         {"Trade 2:1x1:1 10@100 left 0/10 #1", "Removed 2:1 Filled 0"}},
        {"IOC: what crosses trades, the rest is removed",
         {lim(1, 1, S, "2", "100"), lim(1, 2, S, "3", "102")},
         lim(2, 1, B, "10", "101", Ioc),
         {"Trade 2:1x1:1 2@100 left 8/0 #1", "Removed 1:1 Filled 0", "Removed 2:1 Unfilled 8"}},
        {"IOC that crosses nothing",
         {lim(1, 1, S, "2", "102")},
         lim(2, 1, B, "10", "101", Ioc),
         {"Removed 2:1 Unfilled 10"}},
        {"FOK filled over two levels",
         {lim(1, 1, S, "4", "100"), lim(1, 2, S, "6", "101")},
         lim(2, 1, B, "10", "101", Fok),
         {"Trade 2:1x1:1 4@100 left 6/0 #1", "Removed 1:1 Filled 0",
          "Trade 2:1x1:2 6@101 left 0/0 #2", "Removed 1:2 Filled 0", "Removed 2:1 Filled 0"}},
        {"FOK short by one within its limit: refused, nothing traded",
         {lim(1, 1, S, "4", "100"), lim(1, 2, S, "5", "101"), lim(1, 3, S, "50", "102")},
         lim(2, 1, B, "10", "101", Fok),
         {"Refused 2:1 FokCannotFill"}},
        {"market FOK",
         {lim(1, 1, S, "4", "100"), lim(1, 2, S, "5", "109")},
         mkt(2, 1, B, "10", Fok),
         {"Refused 2:1 FokCannotFill"}},
        {"GTC rests like Day", {}, lim(2, 1, B, "1", "99", Gtc), {"Added 2:1 Buy 1@99"}},
    });
}

TEST(OrderBook, RefusesWhatItCannotTake) {
    // The band takes in its edges: 90 rests, 89.99 is refused. A refusal is the single event of
    // its request. At the end of the day the bid 2:1 is listed before the offer 1:2, though the
    // offer was added first, and the GTC order 1:1 gives no event.
    runCases({
        {"above the band (100 +- 10 %)",
         {},
         lim(2, 1, B, "1", "110.01"),
         {"Refused 2:1 OutsideBand"}},
        {"below the band", {}, lim(2, 1, S, "1", "89.99"), {"Refused 2:1 OutsideBand"}},
        {"on the band's edge", {}, lim(2, 1, S, "1", "90"), {"Added 2:1 Sell 1@90"}},
        {"a market order has no limit to check",
         {lim(1, 1, S, "1", "110")},
         mkt(2, 1, B, "1"),
         {"Trade 2:1x1:1 1@110 left 0/0 #1", "Removed 1:1 Filled 0", "Removed 2:1 Filled 0"}},
        {"zero quantity", {}, lim(2, 1, B, "0", "100"), {"Refused 2:1 BadQuantity"}},
        {"zero price", {}, lim(2, 1, B, "1", "0"), {"Refused 2:1 BadPrice"}},
        {"an id already resting",
         {lim(2, 1, B, "1", "100")},
         lim(2, 1, S, "1", "101"),
         {"Refused 2:1 DuplicateOrder"}},
        {"cancel of an order not there", {}, cxl(2, 1), {"Refused 2:1 UnknownOrder"}},
        {"cancel of a filled order",
         {lim(1, 1, S, "1", "100"), lim(2, 1, B, "1", "100")},
         cxl(1, 1),
         {"Refused 1:1 UnknownOrder"}},
        {"cancel", {lim(2, 1, B, "3", "100")}, cxl(2, 1), {"Removed 2:1 Canceled 3"}},
        {"replace outside the band: the order is left as it was",
         {lim(2, 1, B, "3", "100")},
         rep(2, 1, "3", "120"),
         {"Refused 2:1 OutsideBand"}},
        {"the end of the day: Day orders go, GTC stay",
         {lim(1, 1, S, "1", "101", Gtc), lim(1, 2, S, "2", "102"), lim(2, 1, B, "3", "99")},
         expire(),
         {"Removed 2:1 Expired 3", "Removed 1:2 Expired 2"}},
    });
}

TEST(OrderBook, SelfTradePrevention) {
    constexpr auto resting = SelfTradePrevention::CancelResting;
    constexpr auto incoming = SelfTradePrevention::CancelIncoming;
    // CancelResting removes the owner's resting order when the incoming one reaches it and goes
    // on, so a buy of 5 passes 1:1 and trades with 2:1. CancelIncoming stops at the first own
    // order: after 2 of 5 have traded, the rest of 3 is removed. A FOK order is judged beforehand,
    // so it is refused even though 2 could have traded. A replace has given up its old place by
    // then, so it ends as Removed, not as Refused.
    runCases({
        {"off: an owner trades with itself",
         {lim(1, 1, S, "5", "100")},
         lim(1, 2, B, "5", "100"),
         {"Trade 1:2x1:1 5@100 left 0/0 #1", "Removed 1:1 Filled 0", "Removed 1:2 Filled 0"}},
        {"cancel resting: the own order goes, the next one trades",
         {lim(1, 1, S, "5", "100"), lim(2, 1, S, "5", "100")},
         lim(1, 2, B, "5", "100"),
         {"Removed 1:1 SelfTrade 5", "Trade 1:2x2:1 5@100 left 0/0 #1", "Removed 2:1 Filled 0",
          "Removed 1:2 Filled 0"},
         resting},
        {"cancel resting, nothing else: the incoming order rests",
         {lim(1, 1, S, "5", "100")},
         lim(1, 2, B, "5", "100"),
         {"Removed 1:1 SelfTrade 5", "Added 1:2 Buy 5@100"},
         resting},
        {"cancel resting: a market order with only its own orders opposite is refused, "
         "and they stay",
         {lim(1, 1, S, "5", "100")},
         mkt(1, 2, B, "5"),
         {"Refused 1:2 NoLiquidity"},
         resting},
        {"cancel resting: FOK counts only the others' orders",
         {lim(2, 1, S, "5", "100"), lim(1, 1, S, "5", "100")},
         lim(1, 2, B, "6", "100", Fok),
         {"Refused 1:2 FokCannotFill"},
         resting},
        {"cancel incoming: refused before any trade",
         {lim(1, 1, S, "5", "100"), lim(2, 1, S, "5", "100")},
         lim(1, 2, B, "5", "100"),
         {"Refused 1:2 SelfTrade"},
         incoming},
        {"cancel incoming after trades: the rest is removed, the own order stays",
         {lim(2, 1, S, "2", "100"), lim(1, 1, S, "5", "100"), lim(2, 2, S, "5", "100")},
         lim(1, 2, B, "5", "100"),
         {"Trade 1:2x2:1 2@100 left 3/0 #1", "Removed 2:1 Filled 0", "Removed 1:2 SelfTrade 3"},
         incoming},
        {"cancel incoming: FOK that would meet its own order",
         {lim(2, 1, S, "2", "100"), lim(1, 1, S, "5", "100")},
         lim(1, 2, B, "5", "100", Fok),
         {"Refused 1:2 SelfTrade"},
         incoming},
        {"cancel incoming: another owner's order trades",
         {lim(2, 1, S, "2", "100")},
         lim(1, 2, B, "2", "100"),
         {"Trade 1:2x2:1 2@100 left 0/0 #1", "Removed 2:1 Filled 0", "Removed 1:2 Filled 0"},
         incoming},
        {"cancel incoming: a replace that would meet its own order is removed",
         {lim(1, 1, S, "5", "101"), lim(1, 2, B, "5", "99")},
         rep(1, 2, "5", "101"),
         {"Replaced 1:2 5@101 lost", "Removed 1:2 SelfTrade 5"},
         incoming},
    });
}

TEST(OrderBook, ReplaceKeepsPriorityOnlyWhenTheQuantityShrinksAtOnePrice) {
    // A place is kept when the price is the same and the quantity does not grow. Otherwise the
    // order goes in anew, so its trades and an Added for what is left follow the Replaced: 5 at
    // 101 against an offer of 3 adds 2.
    runCases({
        {"quantity down: kept, still first",
         {lim(1, 1, S, "5", "100"), lim(3, 1, S, "5", "100")},
         rep(1, 1, "2", "100"),
         {"Replaced 1:1 2@100 kept"}},
        {"quantity up: lost, behind the other",
         {lim(1, 1, S, "5", "100"), lim(3, 1, S, "5", "100")},
         rep(1, 1, "6", "100"),
         {"Replaced 1:1 6@100 lost", "Added 1:1 Sell 6@100"}},
        {"price change: lost",
         {lim(1, 1, S, "5", "100"), lim(3, 1, S, "5", "101")},
         rep(1, 1, "5", "101"),
         {"Replaced 1:1 5@101 lost", "Added 1:1 Sell 5@101"}},
        {"a replace that crosses: the replace, then its trades, then its rest",
         {lim(1, 1, S, "3", "101"), lim(2, 1, B, "5", "99")},
         rep(2, 1, "5", "101"),
         {"Replaced 2:1 5@101 lost", "Trade 2:1x1:1 3@101 left 2/0 #1", "Removed 1:1 Filled 0",
          "Added 2:1 Buy 2@101"}},
        {"replace of an unknown order", {}, rep(1, 9, "1", "100"), {"Refused 1:9 UnknownOrder"}},
        {"replace to zero",
         {lim(1, 1, S, "5", "100")},
         rep(1, 1, "0", "100"),
         {"Refused 1:1 BadQuantity"}},
    });

    // The place in the queue, seen from the next aggressor.
    struct Priority {
        const char* name;
        std::vector<Op> replaces;
        const char* firstHit;  // the resting order an incoming buy trades with first
    };
    // In the last row the quantity goes from 5 to 2 and then to 3. That is below the first
    // quantity but above the current one, and the current one counts, so the place is lost.
    const Priority rows[] = {
        {"quantity down keeps the place", {rep(1, 1, "2", "100")}, "1:1"},
        {"same quantity and price keeps the place", {rep(1, 1, "5", "100")}, "1:1"},
        {"quantity up loses it", {rep(1, 1, "6", "100")}, "3:1"},
        {"price away and back loses it", {rep(1, 1, "5", "100.5"), rep(1, 1, "5", "100")}, "3:1"},
        {"down then up loses it", {rep(1, 1, "2", "100"), rep(1, 1, "3", "100")}, "3:1"},
    };
    for (const Priority& r : rows) {
        OrderBook book(BookConfig{});
        std::vector<BookEvent> ev;
        apply(book, lim(1, 1, S, "5", "100"), ev);
        apply(book, lim(3, 1, S, "5", "100"), ev);
        for (const Op& op : r.replaces) apply(book, op, ev);
        ev.clear();
        // A buy of 1 is less than any quantity resting here, so it trades with the first order in
        // the queue alone. As ev was cleared, ev[0] is that trade.
        apply(book, lim(2, 1, B, "1", "100"), ev);
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(keyText(ev[0].resting), r.firstHit) << r.name;
    }
}

// Events in the order the book changed, their level states and sequence
// numbers against the book's own views.
TEST(OrderBook, LevelViewsAndSequenceNumbers) {
    OrderBook book(BookConfig{});
    std::vector<BookEvent> ev;
    apply(book, lim(1, 1, S, "5", "101"), ev);
    apply(book, lim(1, 2, S, "7", "101"), ev);
    apply(book, lim(1, 3, S, "1", "103"), ev);
    apply(book, lim(2, 1, B, "4", "99"), ev);
    apply(book, lim(2, 2, B, "2", "98"), ev);
    apply(book, lim(2, 3, B, "3", "97"), ev);
    // Six orders and no trade, since bids end at 99 and offers begin at 101, make six changes.
    EXPECT_EQ(book.sequence(), 6u);
    // The best price comes first. The level at 101 adds up 5 + 7 = 12 over two orders. The second
    // argument caps the levels, so the bid at 97 is left out of the next check.
    EXPECT_EQ(book.topLevels(S, 5),
              (std::vector<LevelView>{{px("101"), px("12"), 2}, {px("103"), px("1"), 1}}));
    EXPECT_EQ(book.topLevels(B, 2),
              (std::vector<LevelView>{{px("99"), px("4"), 1}, {px("98"), px("2"), 1}}));
    EXPECT_EQ(book.best(B), px("99"));
    EXPECT_EQ(book.best(S), px("101"));
    EXPECT_EQ(book.levelCount(B), 3u);
    EXPECT_EQ(book.orderCount(), 6u);

    ev.clear();
    apply(book, lim(3, 1, B, "6", "101"), ev);
    ASSERT_EQ(texts(ev), (std::vector<std::string>{
                             "Trade 3:1x1:1 5@101 left 1/0 #1", "Removed 1:1 Filled 0",
                             "Trade 3:1x1:2 1@101 left 0/6 #2", "Removed 3:1 Filled 0"}));
    // The level after each change, and a sequence number per change only.
    EXPECT_EQ(ev[0].level.qty, px("7"));
    EXPECT_EQ(ev[0].level.count, 1u);  // the filled order already out
    EXPECT_EQ(ev[0].seq, 7u);
    // The trade already took the filled order out of its level, so its Removed changes no level
    // and repeats number 7.
    EXPECT_FALSE(ev[1].level.changed);
    EXPECT_EQ(ev[1].seq, 7u);
    EXPECT_EQ(ev[2].level.qty, px("6"));
    EXPECT_EQ(ev[2].level.count, 1u);
    EXPECT_EQ(ev[2].seq, 8u);
    EXPECT_EQ(book.sequence(), 8u);
    EXPECT_EQ(book.lastTradeId(), 2u);

    ev.clear();
    apply(book, cxl(1, 2), ev);
    ASSERT_EQ(ev.size(), 1u);
    // A count of 0 marks the end of a level; the price is still given and tells which one it was.
    EXPECT_EQ(ev[0].level.count, 0u);  // the level is gone
    EXPECT_EQ(ev[0].level.price, px("101"));
    EXPECT_EQ(book.best(S), px("103"));
    EXPECT_EQ(book.sequence(), 9u);

    ev.clear();
    // Only 1 at 103 is still offered, so this buy is filled there and leaves the sell side empty.
    apply(book, lim(4, 1, B, "1", "200"), ev);  // no band here: the whole side
    apply(book, cxl(9, 9), ev);                 // refused: no change
    EXPECT_EQ(book.sequence(), 10u);            // one trade; the refusal changes nothing
    EXPECT_EQ(book.find({4, 1}), std::nullopt);
    const auto r = book.find({2, 2});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->price, px("98"));
    EXPECT_EQ(r->qty, px("2"));
    EXPECT_EQ(book.topLevels(S, 5).size(), 0u);
}

// Random requests of several owners: after each, the book is never crossed,
// its levels add up to the orders in it, every event's level state is what
// the book shows, sequence numbers count the changes, and every order the
// book took ends resting or removed, a trade never after its aggressor's end.
TEST(OrderBook, RandomRequestsKeepTheBookWhole) {
    for (const SelfTradePrevention stp :
         {SelfTradePrevention::None, SelfTradePrevention::CancelResting,
          SelfTradePrevention::CancelIncoming}) {
        BookConfig config;
        config.referencePrice = px("100");
        // The limits of 95 and 105 lie outside the prices drawn below, 96 to 104, so no request is
        // refused for the band.
        config.bandFraction = px("0.05");
        config.selfTrade = stp;
        OrderBook book(config);
        uint64_t rng = 12345;
        auto draw = [&](uint64_t n) {
            // A linear congruential step modulo 2^64, where unsigned overflow is defined to wrap.
            // The low bits of such a generator have short periods, so the high 31 are used.
            rng = rng * 6364136223846793005ULL + 1442695040888963407ULL;
            return (rng >> 33) % n;
        };
        // The model of what should rest, learned from the events alone. A missing or wrong event
        // shows when it is compared with the book after the request.
        std::map<std::pair<uint32_t, uint64_t>, Fixed> live;  // key -> qty left
        std::vector<BookEvent> ev;
        uint64_t nextId = 1;
        uint64_t lastSeq = 0;
        for (int i = 0; i < 5000; ++i) {
            ev.clear();
            const auto owner = static_cast<uint32_t>(draw(3));
            const uint64_t what = draw(10);
            const Fixed price = Fixed::whole(96 + static_cast<int64_t>(draw(9)));
            const Fixed qty = Fixed::whole(1 + static_cast<int64_t>(draw(9)));
            // Of the ten values, 0 to 5 add, 6 and 7 cancel, 8 and 9 replace. With nothing live it
            // adds, which also keeps draw(live.size()) from dividing by zero.
            if (what < 6 || live.empty()) {
                const TimeInForce tifs[] = {TimeInForce::Day, TimeInForce::Gtc, TimeInForce::Ioc,
                                            TimeInForce::Fok};
                // Braces fix the evaluation from left to right, so the draws are used in the same
                // order with every compiler. nextId is shared by the owners, so no key comes
                // twice.
                NewOrder o{{owner, nextId++},
                           draw(2) == 0 ? B : S,
                           draw(8) == 0 ? OrderType::Market : OrderType::Limit,
                           tifs[draw(4)],
                           price,
                           qty};
                book.add(o, ev);
            } else {
                auto it = live.begin();
                std::advance(it, static_cast<long>(draw(live.size())));
                const OrderKey key{it->first.first, it->first.second};
                if (what < 8) {
                    book.cancel(key, ev);
                } else {
                    book.replace(key, price, qty, ev);
                }
            }
            std::map<std::pair<uint32_t, uint64_t>, bool> ended;
            for (const BookEvent& e : ev) {
                const auto k = std::make_pair(e.order.owner, e.order.id);
                ASSERT_FALSE(ended.count(k)) << "an event after the order's end";
                // A number is used up exactly when a level changed; other events repeat the last
                // one. lastSeq runs on across requests.
                if (e.level.changed) {
                    ASSERT_EQ(e.seq, lastSeq + 1);
                    lastSeq = e.seq;
                } else {
                    ASSERT_EQ(e.seq, lastSeq);
                }
                switch (e.kind) {
                    case BookEventKind::Added: live[k] = e.qty; break;
                    case BookEventKind::Trade: {
                        const auto rk = std::make_pair(e.resting.owner, e.resting.id);
                        // The resting order must be in the model already. The incoming one is not
                        // there yet, since it joins with its Added event.
                        ASSERT_TRUE(live.count(rk));
                        ASSERT_EQ(live[rk] - e.qty, e.restingLeaves);
                        live[rk] = e.restingLeaves;
                        if (stp != SelfTradePrevention::None) {
                            ASSERT_NE(e.order.owner, e.resting.owner);
                        }
                        break;
                    }
                    case BookEventKind::Removed:
                        // Erasing a key that is not there does nothing, as for an IOC order that
                        // never rested.
                        live.erase(k);
                        ended[k] = true;
                        break;
                    case BookEventKind::Replaced:
                        // A lost place takes the order out of the model until an Added puts its
                        // rest back; a kept one stays with its new quantity.
                        if (!e.keptPriority) {
                            live.erase(k);
                        } else {
                            live[k] = e.qty;
                        }
                        break;
                    // A refusal must be the whole answer, with no trade or removal beside it.
                    case BookEventKind::Refused: ASSERT_EQ(ev.size(), 1u); break;
                }
            }
            ASSERT_EQ(book.sequence(), lastSeq);
            ASSERT_EQ(book.orderCount(), live.size());
            Fixed inLevels;
            // Whole prices from 96 to 104 allow at most nine levels a side, so a limit of 100
            // leaves none out.
            for (const Side side : {B, S})
                for (const LevelView& l : book.topLevels(side, 100)) inLevels += l.qty;
            Fixed inOrders;
            // As the counts were found equal above, finding every order of the model in the book
            // means that both hold the same orders.
            for (const auto& [k, q] : live) {
                const auto r = book.find({k.first, k.second});
                ASSERT_TRUE(r.has_value());
                ASSERT_EQ(r->qty, q);
                inOrders += q;
            }
            ASSERT_EQ(inLevels, inOrders);
            // A side without orders has no best price, so both are tested before they are read.
            // Equal prices count as crossed too.
            if (book.best(B) && book.best(S)) {
                ASSERT_LT(*book.best(B), *book.best(S));
            }
            // Every level state an event gave is what the book shows at the end
            // when it was the last word on that level.
            std::map<std::pair<int, int64_t>, LevelState> lastWord;
            // Later events overwrite earlier ones, so what stays is the final state of each level
            // touched.
            for (const BookEvent& e : ev)
                if (e.level.changed)
                    lastWord[{static_cast<int>(e.level.side), e.level.price.units}] = e.level;
            for (const auto& [where, st] : lastWord) {
                // Turns the key back into a side and relies on Side::Buy having the value 0.
                const Side side = where.first == 0 ? B : S;
                // Stays 0 if the book has no such level, which is what the last event on an
                // emptied level must say.
                uint32_t count = 0;
                Fixed q;
                for (const LevelView& l : book.topLevels(side, 100))
                    if (l.price == st.price) {
                        count = l.count;
                        q = l.qty;
                    }
                ASSERT_EQ(count, st.count);
                ASSERT_EQ(q, st.qty);
            }
        }
    }
}

// The venue's synthetic quotes.
LiquidityConfig liquidity(uint64_t seed) {
    LiquidityConfig c;
    c.seed = seed;
    c.reference = px("100");
    // With a tick of 0.05 the spread of 0.1 is two ticks, one to each side of 100: best quotes of
    // 99.95 and 100.05, with the three levels a tick apart.
    c.tick = px("0.05");
    c.levels = 3;
    c.size = px("10");
    c.spread = px("0.1");
    c.maxStep = 2;
    // Keeps the venue's keys apart from those of the client, owner 1, when both use one book.
    c.owner = 99;
    return c;
}

TEST(SyntheticLiquidity, QuotesAroundTheReference) {
    SyntheticLiquidity venue(liquidity(1));
    const LiquidityStep first = venue.start();
    EXPECT_TRUE(first.cancels.empty());
    std::vector<std::string> quoted;
    for (const Quote& q : first.adds)
        quoted.push_back(std::string(sideName(q.side)) + " " + fixedText(q.qty) + "@" +
                         fixedText(q.price));
    EXPECT_EQ(quoted,
              (std::vector<std::string>{"Buy 10@99.95", "Buy 10@99.9", "Buy 10@99.85",
                                        "Sell 10@100.05", "Sell 10@100.1", "Sell 10@100.15"}));
    EXPECT_EQ(venue.start(), LiquidityStep{});  // nothing missing

    // An odd spread in ticks, rounded up from a price off the grid.
    LiquidityConfig odd = liquidity(1);
    // 0.12 / 0.05 = 2.4, rounded up to 3. Three ticks cannot be split evenly around 100: the offer
    // stands one tick above it and the bid two below, at 100.05 and 99.9.
    odd.spread = px("0.12");  // three ticks
    odd.levels = 1;
    SyntheticLiquidity wide(odd);
    wide.start();
    EXPECT_EQ(wide.bestBid(), px("99.9"));
    EXPECT_EQ(wide.bestOffer(), px("100.05"));
}

TEST(SyntheticLiquidity, TheSameSeedGivesTheSameMarket) {
    SyntheticLiquidity a(liquidity(7));
    SyntheticLiquidity b(liquidity(7));
    SyntheticLiquidity c(liquidity(8));
    EXPECT_EQ(a.start(), b.start());
    c.start();
    bool differs = false;
    for (int i = 0; i < 500; ++i) {
        const LiquidityStep sa = a.step();
        // b advances inside the ASSERT, which evaluates its arguments once, so the walks stay in
        // step.
        ASSERT_EQ(sa, b.step()) << "step " << i;
        c.step();
        differs = differs || a.bestBid() != c.bestBid();
    }
    EXPECT_TRUE(differs);
    // The walk's draws pinned, so that a change of generator (or a std
    // distribution creeping in) shows: the best bids of seed 7's first steps.
    SyntheticLiquidity pinned(liquidity(7));
    pinned.start();
    std::string bids;
    for (int i = 0; i < 8; ++i) {
        pinned.step();
        bids += fixedText(pinned.bestBid()) + " ";
    }
    // From 99.95 the moves in ticks of 0.05 are 0, +2, -1, +1, +2, -2, +1 and 0, none larger than
    // maxStep.
    EXPECT_EQ(bids, "99.95 100.05 100 100.05 100.15 100.05 100.1 100.1 ");
}

TEST(SyntheticLiquidity, QuotesNeverCrossAndTheBookAgrees) {
    LiquidityConfig config = liquidity(3);
    config.maxDriftTicks = 20;
    SyntheticLiquidity venue(config);
    OrderBook book(BookConfig{});
    std::vector<BookEvent> ev;
    auto send = [&](const LiquidityStep& s) {
        // Cancels go first: when the quotes move up two ticks from the start, the new best bid,
        // 100.05, is the price of the old best offer, and the two could trade if that offer were
        // still there.
        for (const OrderKey& k : s.cancels) book.cancel(k, ev);
        for (const Quote& q : s.adds)
            book.add(NewOrder{q.key, q.side, OrderType::Limit, TimeInForce::Gtc, q.price, q.qty},
                     ev);
    };
    send(venue.start());
    const Fixed start = venue.bestBid();
    for (int i = 0; i < 2000; ++i) {
        ev.clear();
        // A client takes the best offer now and then; the venue quotes it again.
        if (i % 7 == 0) {
            // Buys 4 of the 10 at the best offer. As IOC, the client's orders do not rest, so the
            // quotes are all the book holds between steps; i + 1 gives each order a new id.
            book.add(NewOrder{{1, static_cast<uint64_t>(i) + 1},
                              B,
                              OrderType::Market,
                              TimeInForce::Ioc,
                              {},
                              px("4")},
                     ev);
            // The venue is built without the book, so it has to be told which quote lost how much
            // before its next step; otherwise its quotes and the book would part.
            for (const BookEvent& e : ev)
                if (e.kind == BookEventKind::Trade) venue.traded(e.resting, e.qty);
        }
        send(venue.step());
        for (const BookEvent& e : ev) {
            // Also catches a cancel for a quote the book no longer has, which would come back as
            // UnknownOrder.
            ASSERT_NE(e.kind, BookEventKind::Refused) << eventText(e);
            if (e.kind == BookEventKind::Trade) {
                // A trade begun by the venue would mean that a new quote crossed one still in the
                // book.
                ASSERT_EQ(e.order.owner, 1u);
            }
        }
        ASSERT_LT(venue.bestBid(), venue.bestOffer());
        ASSERT_LT(*book.best(B), *book.best(S));
        ASSERT_EQ(book.best(B), venue.bestBid());
        ASSERT_EQ(book.levelCount(B), 3u);
        ASSERT_EQ(book.levelCount(S), 3u);
        // A quote left behind in the book, or one that did not get in, would make these counts
        // differ.
        ASSERT_EQ(book.orderCount(), venue.quotes().size());
        const Fixed drift = venue.bestBid() - start;
        ASSERT_LE(drift, px("1"));  // 20 ticks of 0.05
        ASSERT_GE(drift, px("-1"));
    }
}

}  // namespace
