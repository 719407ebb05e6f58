// One book's market data: the feed follows a real OrderBook's events and each
// subscription's updates are checked entry by entry, in the order the book
// changed (levels in and out of the depth, trades after the level they
// traded with was shown), and its snapshots by depth and entry types.
#include "fix/market_feed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// `text` must be a number: an empty price from an Op may not get here, so run looks for one before
// it parses a new order's price.
Fixed px(const char* text) { return *parseFixed(text); }

// "NB 100 10/1": action (New, Change, Delete), type (Bid, Offer, Trade),
// price, and for all but a Delete quantity/orders (a trade: quantity only).
std::string entryText(const MdEntry& e) {
    std::string s;
    // The last letter of each choice is the fallback: what is neither New nor Change prints as D,
    // and below what is neither Bid nor Offer prints as T.
    s += e.action == MdUpdateAction::New ? 'N' : e.action == MdUpdateAction::Change ? 'C' : 'D';
    s += e.type == MdEntryType::Bid ? 'B' : e.type == MdEntryType::Offer ? 'O' : 'T';
    s += ' ';
    s += fixedText(e.price);
    if (e.action == MdUpdateAction::Delete) return s;
    s += ' ';
    s += fixedText(e.qty);
    if (e.type != MdEntryType::Trade) s += "/" + std::to_string(e.count);
    return s;
}

// Entries are joined in the order they came, so comparing the text checks the sequence as well as
// the content, as in "DB 100, NB 101 5/1".
std::string updateText(const MdUpdate& u) {
    std::string s;
    for (const MdEntry& e : u.entries) {
        if (!s.empty()) s += ", ";
        s += entryText(e);
    }
    return s;
}

// Writes levels as entryText writes theirs, without the action and type: "100 10/1, 99 3/1" is 10
// in one order at 100, then 3 in one order at 99.
std::string levelsText(const std::vector<LevelView>& levels) {
    std::string s;
    for (const LevelView& l : levels) {
        if (!s.empty()) s += ", ";
        s += fixedText(l.price) + " " + fixedText(l.qty) + "/" + std::to_string(l.count);
    }
    return s;
}

// One request to the book: 'B'uy or 'S'ell of `qty` at `price` (price ""
// for a market order), 'X' cancel of `id`, 'R' replace of `id` to qty@price.
struct Op {
    char what;
    // Also decides the first number of the order's key, see run.
    uint64_t id;
    const char* qty;
    const char* price;
};

// Keeps a book and the feed that follows it in step: each request goes through run, which hands
// the book's events straight to the feed. The members are open so that tests can subscribe at the
// feed and ask the book itself for its levels.
class Feed {
public:
    Feed() : feed_("XBT") {}

    // Runs one request through book and feed; the updates it gave.
    std::vector<std::pair<uint32_t, MdUpdate>> run(const Op& op) {
        // The feed must be given the events of this request alone; those of an earlier one would
        // be applied twice.
        events_.clear();
        // Ids below 100 get 1 as the key's first number, the others 2. The key comes from the id
        // alone, so a later 'X' or 'R' with the same id finds the order again.
        const OrderKey key{op.id < 100 ? 1u : 2u, op.id};
        switch (op.what) {
            case 'B':
            case 'S': {
                NewOrder o;
                o.key = key;
                o.side = op.what == 'B' ? Side::Buy : Side::Sell;
                // An empty price string makes a market order, whose price stays at its default.
                o.type = *op.price ? OrderType::Limit : OrderType::Market;
                o.price = *op.price ? px(op.price) : Fixed{};
                o.qty = px(op.qty);
                book_.add(o, events_);
                break;
            }
            case 'X': book_.cancel(key, events_); break;
            // replace takes the price before the quantity, the other way round from Op.
            case 'R': book_.replace(key, px(op.price), px(op.qty), events_); break;
            // An unknown letter fails the test without ending it; the feed then gets no events.
            default: ADD_FAILURE() << op.what;
        }
        // Each pair is the subscription's owner and the update meant for it.
        std::vector<std::pair<uint32_t, MdUpdate>> out;
        feed_.onEvents(events_, out);
        return out;
    }

    OrderBook book_;
    MarketFeed feed_;
    std::vector<BookEvent> events_;
};

MdRequest request(const char* id, uint32_t depth, bool bids, bool offers, bool trades) {
    MdRequest r;
    r.reqId = id;
    // The same for each request made here: whether a subscription is kept is decided by the last
    // argument of subscribe.
    r.subscription = '1';
    r.depth = depth;
    r.bids = bids;
    r.offers = offers;
    r.trades = trades;
    r.symbols = {"XBT"};
    return r;
}

struct Step {
    Op op;
    const char* update;  // "" when the subscription gets none
};

struct FeedCase {
    const char* name;
    // Run before anyone subscribes, so these show only in the snapshot.
    std::vector<Op> before;  // the book before the subscription
    uint32_t depth;
    bool bids, offers, trades;
    const char* snapshotBids;
    const char* snapshotOffers;
    std::vector<Step> steps;
};

class FeedTest : public ::testing::TestWithParam<FeedCase> {};

// Builds the book, subscribes, compares the snapshot, then runs the steps one by one. Each step
// starts from the book the last one left, so a step put in or taken out changes what the later
// ones expect.
TEST_P(FeedTest, UpdatesInTheOrderTheBookChanged) {
    const FeedCase& c = GetParam();
    Feed f;
    for (const Op& op : c.before) f.run(op);
    // 7 is an owner number picked to be recognised in the updates; `true` keeps the subscription
    // after the snapshot.
    const MdSnapshot snap =
        f.feed_.subscribe(7, request("R1", c.depth, c.bids, c.offers, c.trades), true);
    EXPECT_EQ(snap.symbol, "XBT");
    EXPECT_EQ(levelsText(snap.bids), c.snapshotBids);
    EXPECT_EQ(levelsText(snap.offers), c.snapshotOffers);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const auto out = f.run(c.steps[i].op);
        // No text means no update at all, not an update without entries. The message reads out[0]
        // only on failure, when there is one.
        if (*c.steps[i].update == '\0') {
            EXPECT_TRUE(out.empty()) << "step " << i << ": " << updateText(out[0].second);
            continue;
        }
        // All that one request changes comes in a single update, however many levels it touches.
        ASSERT_EQ(out.size(), 1u) << "step " << i;
        EXPECT_EQ(out[0].first, 7u);
        EXPECT_EQ(out[0].second.reqId, "R1");
        EXPECT_EQ(updateText(out[0].second), c.steps[i].update) << "step " << i;
    }
}

// Quantities add up from step to step. In TopOfBookMoves 5 and 2 at 101 make 7/2, and the cancel
// of the 5 leaves 2/1. In FullDepth the sell of 12 at 100 takes the 10 there and rests with 2. In
// TradesAfterTheLevelTheyTradedWith the buy of 8 takes 5 at 100; 101 must then be shown with 5/1
// before its trade of 3 is told and it drops to 2/1, or the client would see a trade at a level it
// does not know.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedTest,
    ::testing::Values(
        FeedCase{"TopOfBookMoves",
                 {{'B', 1, "10", "100"}, {'S', 101, "4", "102"}},
                 1,
                 true,
                 true,
                 false,
                 "100 10/1",
                 "102 4/1",
                 {
                     {{'B', 2, "5", "101"}, "DB 100, NB 101 5/1"},  // a better bid
                     {{'B', 3, "3", "99"}, ""},                     // below the top
                     {{'B', 4, "2", "101"}, "CB 101 7/2"},          // more at the top
                     {{'X', 2, "", ""}, "CB 101 2/1"},
                     {{'X', 4, "", ""}, "DB 101, NB 100 10/1"},  // the next level moves in
                     {{'S', 102, "1", "101"}, "DO 102, NO 101 1/1"},
                     {{'X', 102, "", ""}, "DO 101, NO 102 4/1"},
                     {{'X', 3, "", ""}, ""},
                 }},
        FeedCase{"FullDepth",
                 {{'B', 1, "10", "100"}, {'B', 2, "3", "99"}, {'S', 101, "4", "102"}},
                 0,
                 true,
                 true,
                 false,
                 "100 10/1, 99 3/1",
                 "102 4/1",
                 {
                     {{'B', 3, "1", "98"}, "NB 98 1/1"},
                     {{'B', 4, "2", "99"}, "CB 99 5/2"},
                     {{'S', 102, "6", "103"}, "NO 103 6/1"},
                     {{'R', 4, "1", "99"}, "CB 99 4/2"},  // keeps its place
                     {{'R', 4, "1", "97"}, "CB 99 3/1, NB 97 1/1"},
                     {{'X', 3, "", ""}, "DB 98"},
                     // A sell that takes the best bid and rests: the trade's
                     // level goes, then the rest shows.
                     {{'S', 103, "12", "100"}, "DB 100, NO 100 2/1"},
                 }},
        FeedCase{"TradesAfterTheLevelTheyTradedWith",
                 {{'S', 101, "5", "100"}, {'S', 102, "5", "101"}, {'B', 1, "1", "90"}},
                 1,
                 false,
                 true,
                 true,
                 "",
                 "100 5/1",
                 {
                     // Sweeps 100, then 101 comes into the top and trades.
                     {{'B', 2, "8", "101"}, "NT 100 5, DO 100, NO 101 5/1, NT 101 3, CO 101 2/1"},
                     {{'B', 3, "1", "90"}, ""},                // a side not asked
                     {{'B', 4, "2", ""}, "NT 101 2, DO 101"},  // a market order empties it
                 }},
        FeedCase{"TradesFullDepth",
                 {{'S', 101, "5", "100"}, {'S', 102, "5", "101"}, {'S', 103, "1", "101"}},
                 0,
                 true,
                 true,
                 true,
                 "",
                 "100 5/1, 101 6/2",
                 {
                     {{'B', 1, "7", "101"}, "NT 100 5, DO 100, NT 101 2, CO 101 4/2"},
                     {{'B', 2, "9", "102"}, "NT 101 3, CO 101 1/1, NT 101 1, DO 101, NB 102 5/1"},
                 }},
        FeedCase{"TradesOnly",
                 {{'S', 101, "5", "100"}},
                 0,
                 false,
                 false,
                 true,
                 "",
                 "",
                 {
                     {{'B', 1, "2", "99"}, ""},
                     {{'B', 2, "2", "100"}, "NT 100 2"},
                     {{'X', 101, "", ""}, ""},
                 }},
        FeedCase{"DepthTwoOfBids",
                 {{'B', 1, "1", "100"}, {'B', 2, "2", "99"}, {'B', 3, "3", "98"}},
                 2,
                 true,
                 false,
                 false,
                 "100 1/1, 99 2/1",
                 "",
                 {
                     {{'S', 101, "1", "100"}, "DB 100, NB 98 3/1"},
                     {{'B', 4, "1", "98"}, "CB 98 4/2"},
                     {{'B', 5, "1", "97"}, ""},
                     // 99 leaves (97 moves in), then 101 comes in (97 moves out).
                     {{'R', 2, "2", "101"}, "DB 99, NB 97 1/1, DB 97, NB 101 2/1"},
                 }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MarketFeed, SnapshotByDepthAndEntryTypesWithTheLastTrade) {
    Feed f;
    // The last buy takes 2 from the 4 of order 101, the first at its price; with the 1 of order
    // 103 behind it, that leaves 3 in two orders at 101.
    for (const Op& op : std::vector<Op>{{'B', 1, "1", "99"},
                                        {'B', 2, "2", "98"},
                                        {'B', 3, "3", "97"},
                                        {'S', 101, "4", "101"},
                                        {'S', 102, "5", "102"},
                                        {'S', 103, "1", "101"},
                                        {'B', 4, "2", "101"}})
        f.run(op);
    // Depth 2 cuts off the bid at 97, and the offers stay empty because they were not asked for.
    // The trade came before this request and is still given.
    MdSnapshot s = f.feed_.subscribe(1, request("A", 2, true, false, true), false);
    EXPECT_EQ(levelsText(s.bids), "99 1/1, 98 2/1");
    EXPECT_EQ(levelsText(s.offers), "");
    ASSERT_TRUE(s.lastTrade.has_value());
    EXPECT_EQ(fixedText(s.lastTrade->price), "101");
    EXPECT_EQ(fixedText(s.lastTrade->qty), "2");
    // Depth 0 gives all levels. The id "A" can be used again at once, as the snapshot before it
    // left no subscription.
    s = f.feed_.subscribe(1, request("A", 0, false, true, false), false);
    EXPECT_EQ(levelsText(s.offers), "101 3/2, 102 5/1");
    EXPECT_FALSE(s.lastTrade.has_value());
    // A snapshot alone keeps nothing.
    EXPECT_FALSE(f.feed_.subscribed(1, "A"));
    // This order does change the level at 99, so an empty result shows that nobody is subscribed.
    EXPECT_TRUE(f.run({'B', 5, "1", "99"}).empty());
}

TEST(MarketFeed, EachSubscriptionGetsItsOwnUpdateUntilItEnds) {
    Feed f;
    f.feed_.subscribe(1, request("A", 0, true, true, true), true);
    // Owner 2 uses "A" as owner 1 does: an MDReqID is unique only within its owner.
    f.feed_.subscribe(2, request("A", 1, true, false, false), true);
    f.feed_.subscribe(2, request("B", 0, false, true, false), true);
    auto out = f.run({'B', 1, "1", "99"});
    // Owner 2's "B" asked for offers only, so a new bid gives it no update, not even an empty one.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, 1u);
    EXPECT_EQ(updateText(out[0].second), "NB 99 1/1");
    EXPECT_EQ(out[1].first, 2u);
    EXPECT_EQ(out[1].second.reqId, "A");
    EXPECT_EQ(updateText(out[1].second), "NB 99 1/1");

    EXPECT_TRUE(f.feed_.unsubscribe(2, "A"));
    // Ending it a second time finds nothing and says so.
    EXPECT_FALSE(f.feed_.unsubscribe(2, "A"));
    EXPECT_FALSE(f.feed_.unsubscribe(3, "B"));  // another owner's MDReqID
    EXPECT_FALSE(f.feed_.subscribed(2, "A"));
    // Neither the end of "A" nor owner 3's attempt may touch this one.
    EXPECT_TRUE(f.feed_.subscribed(2, "B"));
    // Above the only bid at 99, so it rests without a trade. out[0] is owner 1's update, out[1]
    // that of owner 2's "B".
    out = f.run({'S', 101, "1", "100"});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].first, 2u);
    EXPECT_EQ(out[1].second.reqId, "B");
    EXPECT_EQ(updateText(out[1].second), "NO 100 1/1");

    f.feed_.unsubscribeAll(2);
    EXPECT_FALSE(f.feed_.subscribed(2, "B"));
    out = f.run({'X', 101, "", ""});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, 1u);
    // The mirror kept following while nobody but owner 1 listened.
    const MdSnapshot s = f.feed_.subscribe(2, request("C", 0, true, true, false), true);
    EXPECT_EQ(levelsText(s.bids), "99 1/1");
    EXPECT_EQ(levelsText(s.offers), "");
}

// Whatever a subscription of a depth is told, applied to its own copy of the
// book, gives the feed's view of the book at that depth.
TEST(MarketFeed, UpdatesAppliedToTheSnapshotGiveTheBook) {
    for (const uint32_t depth : {0u, 1u, 3u}) {
        Feed f;
        MdSnapshot s = f.feed_.subscribe(1, request("A", depth, true, true, false), true);
        // The client's copies, ordered by the price's integer units. They can start empty because
        // the book is empty at the subscription, so the snapshot has nothing to put in them.
        std::map<int64_t, LevelView> bids, offers;
        // A fixed start for each depth, so a failing step comes up again on the next run.
        uint64_t seed = 12345 + depth;
        for (int i = 0; i < 400; ++i) {
            // Unsigned arithmetic wraps by definition, so the sequence is the same on every
            // platform.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const auto r = static_cast<unsigned>(seed >> 33);
            // With 150 ids for 400 steps an id may come up again, and a cancel may name an order
            // that is not in the book; the copies have to match after those as well.
            const uint64_t id = 1 + r % 150;
            const char side = (r >> 8) % 2 ? 'B' : 'S';
            static const char* prices[] = {"97", "98", "99", "100", "101", "102", "103"};
            static const char* qtys[] = {"1", "2", "5"};
            // Buys and sells draw from the same seven prices, so they cross and trade as well as
            // rest.
            Op op{side, id, qtys[(r >> 10) % 3], prices[(r >> 12) % 7]};
            // One value in four turns the request into a cancel, which uses only the id.
            if ((r >> 16) % 4 == 0) op.what = 'X';
            for (const auto& [owner, u] : f.run(op))
                for (const MdEntry& e : u.entries) {
                    // A copy holds levels only; what a trade took from a level shows in that
                    // level's own entry.
                    if (e.type == MdEntryType::Trade) continue;
                    auto& m = e.type == MdEntryType::Bid ? bids : offers;
                    if (e.action == MdUpdateAction::Delete) {
                        // A Delete must name a level the copy holds, so exactly one is erased.
                        EXPECT_EQ(m.erase(e.price.units), 1u);
                    } else {
                        // Change is right only for a level the copy has, New only for one it
                        // lacks. This has to come before the assignment below, which creates the
                        // level.
                        EXPECT_EQ(m.count(e.price.units) != 0, e.action == MdUpdateAction::Change);
                        m[e.price.units] = {e.price, e.qty, e.count};
                    }
                }
            auto view = [](const std::map<int64_t, LevelView>& m, bool bid) {
                std::vector<LevelView> v;
                for (const auto& [k, l] : m) v.push_back(l);
                // The map runs from the lowest price up, but the best bid is the highest.
                if (bid) std::reverse(v.begin(), v.end());
                return v;
            };
            // topLevels gets a number where the request has 0 for all levels; 1000 is more than
            // enough for seven prices.
            const std::size_t d = depth == 0 ? 1000 : depth;
            // Equality also catches a level that left the depth without a Delete: at depth 1 the
            // copy would hold two bids where the book gives one. The assertion stops at the first
            // step that differs.
            ASSERT_EQ(levelsText(view(bids, true)), levelsText(f.book_.topLevels(Side::Buy, d)))
                << "depth " << depth << " step " << i;
            // Offers need no turning, since the lowest price is the best.
            ASSERT_EQ(levelsText(view(offers, false)), levelsText(f.book_.topLevels(Side::Sell, d)))
                << "depth " << depth << " step " << i;
        }
        (void)s;
    }
}

}  // namespace
