// The market of session mode with the venues of three sessions trading in
// it, on a fake clock: a table of cases, each a list of requests (and takes
// of what waited for a session) and the messages each session must get.
// Every message is checked against every version's dictionary and the
// quantity rules. Then the books rebuilt from the saved records keep every
// order's place in its queue.
#include "server/market.hpp"
#include "fix/order_record.hpp"
#include "fix/venue_orders.hpp"

#include "venue_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace venue_test;  // NOLINT(google-build-using-namespace)

// Plays requests of three sessions against one Market and compares the messages each session gets
// with a table. Traders ties a VenueOrders per session to the shared market and id counter; its
// step sends a request, runs the timer or hands over what waits in the market, and files the
// replies under the session that stepped. A fill of a resting order therefore reaches its owner on
// that session's own later step, not at the moment of the trade. The rebuild test carries orders
// to a second Traders by restore, bookedOrders and Market::rebuild, in that order. The last test
// works on Market alone.
ScenarioTable bookTable(SelfTradePrevention stp = SelfTradePrevention::None) {
    ScenarioTable t;
    Instrument x;
    x.symbol = "XBT";
    x.referencePrice = Fixed::whole(100);
    // Limit prices from 50 to 150 pass; the band case sends 151, which must be rejected, and 140,
    // which must rest.
    x.bandLow = Fixed::whole(50);
    x.bandHigh = Fixed::whole(150);
    x.book = true;
    x.selfTrade = stp;
    t.venue.instruments.push_back(x);
    Instrument other;  // follows the scenarios as before
    other.symbol = "PLAIN";
    other.referencePrice = Fixed::whole(10);
    t.venue.instruments.push_back(other);
    // This is minute 1380 of the day. The constant endOfDay is worked out from the same 23:00 and
    // a clock that starts at 03:04:05.678, which gives 71754322 ms, so the two must change
    // together.
    t.venue.endOfDayMinutesUtc = 23 * 60;
    t.venue.ordTypes = "123";  // stop orders taken, but not in the book
    return t;
}

// Three sessions' venues on one market; owner i is session i.
class Traders {
public:
    // The table is copied into the object, so a caller may pass a temporary, as the tests do with
    // bookTable(c.stp).
    explicit Traders(const ScenarioTable& table) : table_(table), market_(table_, 0) {
        for (uint32_t i = 0; i < 3; ++i) {
            // A deque does not move its elements when it grows at the end, so a reference to an
            // earlier session, or to its nextId, stays valid while later ones are added.
            auto& s = sessions_.emplace_back();
            s.venue = std::make_unique<VenueOrders>(table_, s.nextId);
            s.venue->useMarket(&market_, i);
            s.venue->useSharedIds(&ids_);
        }
    }

    // A request of session `who` at `at`: 'D', 'F', 'G'; 'T' takes what waits.
    void step(int who, int64_t at, char type, const std::string& fields) {
        Session& s = sessions_.at(static_cast<std::size_t>(who));
        VenueOutput out;
        if (type == 'T') {
            MarketInbox inbox;
            // The replies get the time of this step, not of the trade: in the first case b1 trades
            // at 1, and a1's fill is reported at 2.
            market_.take(static_cast<uint32_t>(who), inbox);
            s.venue->onMarket(inbox.orders, clockAt(at), out);
        } else if (type == 'E') {
            // 'E' runs the venue's timer without a request; the end-of-day case needs it to expire
            // a Day order.
            s.venue->onTimer(clockAt(at), out);
        } else {
            // keep_ is a member rather than a local, so what toRequest stores there lasts beyond
            // this call.
            s.venue->onRequest(toRequest({at, type, fields}, keep_), clockAt(at), out);
        }
        for (VenueReply& r : out.replies) s.got.push_back({at, std::move(r)});
        for (const std::string& id : out.changed) s.changed.push_back(id);
    }

    const std::vector<Got>& got(int who) const {
        return sessions_.at(static_cast<std::size_t>(who)).got;
    }
    VenueOrders& venue(int who) { return *sessions_.at(static_cast<std::size_t>(who)).venue; }
    Market& market() { return market_; }
    // The saved records of session `who`'s live orders.
    std::vector<std::string> records(int who) {
        std::vector<std::string> out;
        for (const std::string& id : sessions_.at(static_cast<std::size_t>(who)).changed) {
            const std::string r = venue(who).recordOf(id);
            // An id that changed twice is listed twice and gives the same current record both
            // times, so repeats are dropped; an id whose record is empty is passed over. The
            // result keeps the order of first change.
            if (!r.empty() && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        }
        return out;
    }

private:
    struct Session {
        uint64_t nextId = 1;
        std::unique_ptr<VenueOrders> venue;
        std::vector<Got> got;
        std::vector<std::string> changed;
    };
    // Must stay above market_, whose initializer reads it: members are built in the order they are
    // declared.
    ScenarioTable table_;
    Market market_;
    std::atomic<uint64_t> ids_{1};
    // Declared after market_ and ids_, so the venues that were given their addresses are destroyed
    // first.
    std::deque<Session> sessions_;
    std::deque<std::string> keep_;
};

struct Step {
    int who;
    int64_t at;
    char type;
    std::string fields;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The first number is the time of the step, the second the FIX message type: 8 is an execution
    // report, 9 a cancel reject. Number and order of the messages must match.
    std::vector<std::string> want[3];  // each session's messages, as expectReply reads them
    SelfTradePrevention stp = SelfTradePrevention::None;
};

// Puts `rest` on as it is, so it must begin with its own bar: order("m0", "1", "5", "|40=1|59=0")
// gives 11=m0|55=XBT|54=1|38=5|40=1|59=0.
std::string order(const char* cl, const char* side, const char* qty, const char* rest) {
    return std::string("11=") + cl + "|55=XBT|54=" + side + "|38=" + qty + rest;
}
std::string limit(const char* cl, const char* side, const char* qty, const char* px,
                  const char* tif = "1") {
    // The temporary string lives until the end of the full expression, which is after order has
    // copied its text. The default tif of 1 is GTC; the cases also pass 0 for Day, 3 for IOC and 4
    // for FOK.
    return order(cl, side, qty, (std::string("|40=2|44=") + px + "|59=" + tif).c_str());
}
std::string cancel(const char* cl, const char* orig) {
    return std::string("11=") + cl + "|41=" + orig + "|55=XBT";
}
std::string replace(const char* cl, const char* orig, const char* side, const char* qty,
                    const char* px) {
    return std::string("11=") + cl + "|41=" + orig + "|55=XBT|54=" + side + "|38=" + qty +
           "|40=2|44=" + px;
}

// 23:00 UTC of the fake clock's day, in milliseconds from its start.
constexpr int64_t endOfDay = ((23 * 60 - (3 * 60 + 4)) * 60 - 5) * 1000 - 678;

const std::vector<Case>& cases() {
    // In the first case a1 bids 10 at 100.5. b1 sells 4 at 99 and gets 100.5, leaving 6; b2 sells
    // 3, leaving 3, and the cancel reports 14=7 and 151=0. Both sides of a trade carry the same
    // 527. In the market order case, 2 at 101 and 2 at 102 average to 101.5, and 1 of the 5 is
    // canceled.
    static const std::vector<Case> all = {
        {"crossing orders trade at the resting price, partly on both sides, the rest canceled",
         {{0, 0, 'D', limit("a1", "1", "10", "100.5")},
          {1, 1, 'D', limit("b1", "2", "4", "99")},
          {0, 2, 'T', ""},
          {1, 3, 'D', limit("b2", "2", "3", "100")},
          {0, 4, 'T', ""},
          {0, 5, 'F', cancel("a2", "a1")}},
         {{"0 8 150=0 39=0 151=10", "2 8 150=F 39=1 32=4 31=100.5 14=4 151=6 6=100.5 527=Q-T-1",
           "4 8 150=F 39=1 32=3 31=100.5 14=7 151=3 527=Q-T-2",
           "5 8 150=4 39=4 11=a2 41=a1 14=7 151=0"},
          {"1 8 150=0 39=0 11=b1", "1 8 150=F 39=2 32=4 31=100.5 14=4 151=0 527=Q-T-1",
           "3 8 150=0 11=b2", "3 8 150=F 39=2 32=3 31=100.5 527=Q-T-2"},
          {}}},
        {"a cancel after a fill the session was not told of yet is too late",
         {{0, 0, 'D', limit("a1", "1", "5", "100")},
          {1, 1, 'D', limit("b1", "2", "5", "100")},
          {0, 2, 'F', cancel("a2", "a1")}},
         {{"0 8 150=0", "2 8 150=F 39=2 32=5 31=100 527=Q-T-1",
           "2 9 11=a2 41=a1 39=2 434=1 102=0 58~Too~late~to~cancel"},
          {"1 8 150=0", "1 8 150=F 39=2 32=5"},
          {}}},
        {"a replace that shrinks the quantity keeps the order's place",
         {{0, 0, 'D', limit("a1", "1", "5", "100")},
          {1, 1, 'D', limit("b1", "1", "5", "100")},
          {0, 2, 'G', replace("a2", "a1", "1", "4", "100")},
          {2, 3, 'D', limit("c1", "2", "4", "100")},
          {0, 4, 'T', ""},
          {1, 4, 'T', ""}},
         {{"0 8 150=0", "2 8 150=5 39=0 11=a2 41=a1 38=4 151=4", "4 8 150=F 39=2 32=4 11=a2"},
          {"1 8 150=0"},
          {"3 8 150=0", "3 8 150=F 39=2 32=4 31=100"}}},
        {"a replace that grows the quantity goes behind the orders at its price",
         {{0, 0, 'D', limit("a1", "1", "5", "100")},
          {1, 1, 'D', limit("b1", "1", "5", "100")},
          {0, 2, 'G', replace("a2", "a1", "1", "6", "100")},
          {2, 3, 'D', limit("c1", "2", "5", "100")},
          {0, 4, 'T', ""},
          {1, 4, 'T', ""}},
         {{"0 8 150=0", "2 8 150=5 39=0 38=6 151=6"},
          {"1 8 150=0", "4 8 150=F 39=2 32=5 11=b1"},
          {"3 8 150=0", "3 8 150=F 39=2 32=5"}}},
        {"a replace to a crossing price trades at once",
         {{1, 0, 'D', limit("b1", "2", "3", "101")},
          {0, 1, 'D', limit("a1", "1", "5", "100")},
          {0, 2, 'G', replace("a2", "a1", "1", "5", "101")},
          {1, 3, 'T', ""}},
         {{"1 8 150=0", "2 8 150=5 39=0 44=101", "2 8 150=F 39=1 32=3 31=101 14=3 151=2"},
          {"0 8 150=0", "3 8 150=F 39=2 32=3 31=101"},
          {}}},
        {"IOC trades what is there and the rest is canceled; FOK trades all or nothing",
         {{1, 0, 'D', limit("b1", "2", "3", "101")},
          {0, 1, 'D', limit("a1", "1", "5", "101", "4")},
          {0, 2, 'D', limit("a2", "1", "5", "101", "3")},
          {1, 3, 'T', ""}},
         {{"1 8 150=0 11=a1", "1 8 150=4 39=4 14=0 58~FOK", "2 8 150=0 11=a2",
           "2 8 150=F 39=1 32=3 31=101", "2 8 150=4 39=4 14=3 151=0 58~IOC:~the~rest~canceled"},
          {"0 8 150=0", "3 8 150=F 39=2 32=3"},
          {}}},
        {"a market order takes the best prices and its rest is canceled; with nothing there it "
         "is canceled at once",
         {{0, 0, 'D', order("m0", "1", "5", "|40=1|59=0")},
          {1, 1, 'D', limit("b1", "2", "2", "101")},
          {1, 1, 'D', limit("b2", "2", "2", "102")},
          {0, 2, 'D', order("m1", "1", "5", "|40=1|59=0")}},
         {{"0 8 150=0 11=m0", "0 8 150=4 39=4 58~nothing~on~the~other~side", "2 8 150=0 11=m1",
           "2 8 150=F 39=1 32=2 31=101", "2 8 150=F 39=1 32=2 31=102 14=4 6=101.5",
           "2 8 150=4 39=4 14=4 58~Market~order"},
          {"1 8 150=0 11=b1", "1 8 150=0 11=b2"},
          {}}},
        {"self-trade prevention cancels the resting order of the same session",
         {{0, 0, 'D', limit("a1", "1", "5", "100")}, {0, 1, 'D', limit("a2", "2", "5", "100")}},
         {{"0 8 150=0 11=a1", "1 8 150=0 11=a2", "1 8 150=4 39=4 11=a1 58~Self-trade"}, {}, {}},
         SelfTradePrevention::CancelResting},
        {"a limit price outside the band is rejected before the book sees it",
         {{0, 0, 'D', limit("a1", "1", "5", "151")}, {1, 1, 'D', limit("b1", "2", "5", "140")}},
         {{"0 8 150=8 39=8 103=99 58~outside~the~band"}, {"1 8 150=0 39=0 151=5"}, {}}},
        {"a stop order is refused for an instrument that trades in the book",
         {{0, 0, 'D', order("s1", "1", "5", "|40=3|99=101|59=1")}},
         {{"0 8 150=8 39=8 103=11 58~does~not~trade~in~the~book"}, {}, {}}},
        {"a Day order leaves the book at the end of the day",
         {{0, 0, 'D', limit("a1", "1", "5", "100", "0")},
          {0, endOfDay, 'E', ""},
          {1, endOfDay + 1, 'D', limit("b1", "2", "5", "100")}},
         {{"0 8 150=0", std::to_string(endOfDay) + " 8 150=C 39=C 14=0 151=0"},
          {std::to_string(endOfDay + 1) + " 8 150=0 39=0 151=5"},
          {}}},
    };
    return all;
}

TEST(Market, EachCaseGivesEverySessionItsMessages) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new market for each case, so the book is empty and trade ids start again at Q-T-1.
        Traders t(bookTable(c.stp));
        for (const Step& s : c.steps) t.step(s.who, s.at, s.type, s.fields);
        for (int who = 0; who < 3; ++who) {
            const std::vector<Got>& got = t.got(who);
            const std::vector<std::string>& want = c.want[who];
            if (want.empty() && got.empty()) continue;
            // Has to be an ASSERT, since the loop below indexes got by the size of want. A
            // mismatch ends the whole test, so the cases after it do not run.
            ASSERT_EQ(got.size(), want.size())
                << "session " << who << ": first " << (got.empty() ? "" : got.front().reply.body);
            for (std::size_t i = 0; i < want.size(); ++i) {
                const std::string where = "session " + std::to_string(who) + " message " +
                                          std::to_string(i) + ": " + got[i].reply.body;
                checkReply(got[i]);
                expectReply(got[i], want[i], where);
            }
        }
    }
}

// Orders of three sessions at one price, saved and restored into a new
// market: the book gives them back their places, and a sweep fills them in
// the order they arrived.
TEST(Market, BooksRebuiltFromTheRecordsKeepEveryOrdersPlace) {
    const ScenarioTable table = bookTable();
    std::vector<std::string> records[2];
    {
        // The block ends the first market and its venues before the second ones are built, so the
        // record strings are all that passes of the orders.
        Traders t(table);
        t.step(0, 0, 'D', limit("a1", "1", "5", "100"));
        t.step(1, 1, 'D', limit("b1", "1", "5", "100"));
        t.step(0, 2, 'D', limit("a2", "1", "5", "100"));
        t.step(0, 3, 'D', limit("a0", "1", "5", "99"));  // a worse price: after them all
        for (int who = 0; who < 2; ++who) records[who] = t.records(who);
    }
    ASSERT_EQ(records[0].size(), 3u);
    ASSERT_EQ(records[1].size(), 1u);
    Traders t(table);
    std::vector<BookedOrder> booked;
    for (int who = 0; who < 2; ++who) {
        for (const std::string& r : records[who]) {
            std::string why;
            ASSERT_TRUE(t.venue(who).restore(r, clockAt(10), why)) << why;
        }
        std::vector<BookedOrder> mine = t.venue(who).bookedOrders();
        // The list is put together by session: all of session 0's orders, then b1. Since b1
        // arrived between a1 and a2, rebuild must find its place from the orders themselves, not
        // from their position here.
        booked.insert(booked.end(), mine.begin(), mine.end());
    }
    ASSERT_EQ(booked.size(), 4u);
    t.market().rebuild(booked);
    t.step(0, 11, 'T', "");
    t.step(1, 11, 'T', "");
    EXPECT_TRUE(t.got(0).empty() && t.got(1).empty());  // back in place, nothing to say
    // 16 takes a1, b1 and a2 whole at 100, 15 in all, and 1 of the 5 of a0 at 99. With the
    // acceptance that makes five messages.
    t.step(2, 12, 'D', limit("c1", "2", "16", "99"));
    t.step(0, 13, 'T', "");
    t.step(1, 13, 'T', "");
    const std::vector<Got>& c = t.got(2);
    ASSERT_EQ(c.size(), 5u);
    // The trade ids tell the order the book filled them in.
    std::vector<std::string> byTrade;
    for (int who = 0; who < 2; ++who)
        for (const Got& g : t.got(who))
            byTrade.push_back(field(g.reply.body, "527") + " " + field(g.reply.body, "11") + " " +
                              field(g.reply.body, "32"));
    // Sorting as text gives the order of the trades while the ids have a single digit; Q-T-10
    // would come before Q-T-2.
    std::sort(byTrade.begin(), byTrade.end());
    EXPECT_EQ(byTrade,
              (std::vector<std::string>{"Q-T-1 a1 5", "Q-T-2 b1 5", "Q-T-3 a2 5", "Q-T-4 a0 1"}));
    EXPECT_EQ(field(c.back().reply.body, "39"), "2");
    // (15 * 100 + 1 * 99) / 16 = 99.9375.
    EXPECT_EQ(field(c.back().reply.body, "6"), "99.9375");
}

}  // namespace

namespace {

// A subscriber that does not keep up loses its subscriptions, each ended by
// an update without entries, rather than the market growing without bound;
// and one owner keeps at most so many subscriptions.
TEST(Market, SubscriptionsAreBounded) {
    Market market(bookTable(), 0);
    MdRequest req;
    req.subscription = '1';
    req.bids = req.offers = true;
    req.symbols = {"XBT"};
    for (std::size_t i = 0; i < maxSubscriptions; ++i) {
        req.reqId = "r" + std::to_string(i);
        ASSERT_EQ(market.subscribe(7, req).refusal, MdRefusal::None) << i;
    }
    req.reqId = "one-too-many";
    // The reqId is new, so it is the number of subscriptions that is refused here, not a repeated
    // id.
    EXPECT_EQ(market.subscribe(7, req).refusal, MdRefusal::TooMany);
    market.unsubscribeAll(7);

    req.reqId = "slow";
    ASSERT_EQ(market.subscribe(2, req).refusal, MdRefusal::None);
    std::vector<MarketOrderEvent> own;
    // One add more than the limit, with no take by owner 2 in between, so the updates pile up
    // until the subscription is ended.
    for (uint64_t i = 1; i <= maxWaitingUpdates + 1; ++i) {
        NewOrder n;
        n.key = OrderKey{0, i};
        // Alternates between 61 and 60, both inside the band. All the orders are on one side, so
        // none trade and every add changes a level.
        n.price = Fixed::whole(60 + static_cast<int64_t>(i % 2));
        n.qty = Fixed::whole(1);
        n.tif = TimeInForce::Gtc;
        own.clear();
        market.add("XBT", n, own);
    }
    MarketInbox inbox;
    market.take(2, inbox);
    // The updates that waited are gone with the subscription; the notice of its end is the one
    // thing left.
    ASSERT_EQ(inbox.data.size(), 1u);
    EXPECT_EQ(inbox.data[0].reqId, "slow");
    EXPECT_TRUE(inbox.data[0].entries.empty());
    // Ended: the same MDReqID may subscribe again, from the book as it is.
    const MdAnswer again = market.subscribe(2, req);
    ASSERT_EQ(again.refusal, MdRefusal::None);
    ASSERT_EQ(again.snapshots.size(), 1u);
    // One entry for each price, 60 and 61, however many orders rest there.
    EXPECT_EQ(again.snapshots[0].bids.size(), 2u);
}

}  // namespace
