// The session machine with a market: MarketDataRequests answered with a
// snapshot per symbol or refused with the reason, SecurityListRequests,
// updates of the book sent as incremental refreshes when the market hands
// them over (onMarket, and after each application message), subscriptions
// ending with the session; in every version, each message sent checked
// against its dictionary. The market is a fake of the test's own: real
// order books and their feeds behind the session's interface.
#include "fix/market_feed.hpp"
#include "fix/market_port.hpp"
#include "session_machine_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace machine_test;

// Each order call runs the real book into events_, then route() splits the result: the caller's
// events return through `own`, while the other side's trades and the feeds' updates wait in
// inboxes_ until take() collects them. That wait lets a test change the book without the session
// seeing it at once.
class FakeMarket : public MarketPort {
public:
    FakeMarket() {
        for (const char* s : {"XBT", "ETH"}) {
            books_.emplace(s, std::make_unique<Book>(s));
            order_.emplace_back(s);
        }
    }
    bool trades(std::string_view s) const override { return books_.count(std::string(s)) != 0; }
    std::vector<std::string> symbols() const override { return order_; }
    void add(std::string_view symbol, const NewOrder& order,
             std::vector<MarketOrderEvent>& own) override {
        Book& b = book(symbol);
        // events_ is scratch space shared by add, cancel and replace; starting empty means route()
        // sees this operation's events and none from the one before.
        events_.clear();
        b.book.add(order, events_);
        route(b, order.key.owner, &own);
    }
    void cancel(std::string_view symbol, OrderKey key,
                std::vector<MarketOrderEvent>& own) override {
        Book& b = book(symbol);
        events_.clear();
        b.book.cancel(key, events_);
        route(b, key.owner, &own);
    }
    void replace(std::string_view symbol, OrderKey key, Fixed price, Fixed qty,
                 std::vector<MarketOrderEvent>& own) override {
        Book& b = book(symbol);
        events_.clear();
        b.book.replace(key, price, qty, events_);
        route(b, key.owner, &own);
    }
    // Appends to `out`, keeping what it already holds, then empties the inbox so that nothing is
    // handed over twice. An owner without an inbox gets an empty one here.
    void take(uint32_t owner, MarketInbox& out) override {
        MarketInbox& in = inboxes_[owner];
        for (auto& o : in.orders) out.orders.push_back(std::move(o));
        for (auto& d : in.data) out.data.push_back(std::move(d));
        in.clear();
    }
    // Both checks run over the whole request before the first feed is touched, so a refusal leaves
    // no symbol half subscribed.
    MdAnswer subscribe(uint32_t owner, const MdRequest& req) override {
        MdAnswer a;
        for (const std::string& s : req.symbols)
            if (!trades(s)) {
                a.refusal = MdRefusal::UnknownSymbol;
                a.symbol = s;
                return a;
            }
        // '1' asks for a snapshot plus updates; any other value gets the snapshot alone, so its
        // MDReqID is not checked for duplicates.
        const bool keep = req.subscription == '1';
        // Looks through every book, not just the requested ones: an id in use on XBT is refused
        // for ETH as well.
        for (const auto& [name, b] : books_)
            if (keep && b->feed.subscribed(owner, req.reqId)) {
                a.refusal = MdRefusal::DuplicateReqId;
                return a;
            }
        for (const std::string& s : req.symbols)
            a.snapshots.push_back(book(s).feed.subscribe(owner, req, keep));
        return a;
    }
    MdRefusal unsubscribe(uint32_t owner, std::string_view reqId) override {
        bool any = false;
        // The call stands left of `||` on purpose: the other way round, the first hit would
        // short-circuit and leave the id subscribed in the remaining books.
        for (auto& [name, b] : books_) any = b->feed.unsubscribe(owner, reqId) || any;
        return any ? MdRefusal::None : MdRefusal::UnknownReqId;
    }
    void unsubscribeAll(uint32_t owner) override {
        ++unsubscribedAll;
        for (auto& [name, b] : books_) b->feed.unsubscribeAll(owner);
    }

    int unsubscribedAll = 0;

private:
    struct Book {
        explicit Book(const char* s) : feed(s) {}
        OrderBook book;
        MarketFeed feed;
    };
    // at() throws for a symbol without a book, so subscribe() asks trades() first.
    Book& book(std::string_view s) { return *books_.at(std::string(s)); }
    // Must run once after each book operation, while events_ still holds its events: orders are
    // sorted by owner first, then the feed turns the same events into market data.
    void route(Book& b, uint32_t caller, std::vector<MarketOrderEvent>* own) {
        for (const BookEvent& e : events_) {
            // A trade concerns two owners, so both are visited; when the caller owns both orders,
            // `own` gets the event twice, once per side.
            for (const uint32_t o : {e.order.owner, e.resting.owner}) {
                if (o == caller)
                    own->push_back({b.feed.symbol(), e});
                else if (e.kind == BookEventKind::Trade && o != venueOwner)
                    inboxes_[o].orders.push_back({b.feed.symbol(), e});
                // Other kinds of event concern just the order's owner, so the resting side is
                // skipped.
                if (e.kind != BookEventKind::Trade) break;
            }
        }
        updates_.clear();
        b.feed.onEvents(events_, updates_);
        // Market data goes to the inbox even when the subscriber is the caller itself; `own`
        // carries order events alone.
        for (auto& [o, u] : updates_) inboxes_[o].data.push_back(std::move(u));
    }

    std::map<std::string, std::unique_ptr<Book>> books_;
    // Keeps the listing order XBT, ETH; the map above sorts by name and would give ETH first.
    std::vector<std::string> order_;
    std::map<uint32_t, MarketInbox> inboxes_;
    std::vector<BookEvent> events_;
    std::vector<std::pair<uint32_t, MdUpdate>> updates_;
};

// Another session's order in the fake market (owner 2).
NewOrder order(uint64_t id, Side side, const char* qty, const char* price) {
    NewOrder o;
    // Owner 2 differs from the session's owner 1, so these orders reach the session as market data
    // or as the other side of its trades.
    o.key = {2, id};
    o.side = side;
    o.qty = *parseFixed(qty);
    o.price = *parseFixed(price);
    return o;
}

class MarketSessionTest : public MachineTest, public ::testing::WithParamInterface<FixVersion> {
protected:
    void SetUp() override {
        store_.market = &market_;
        store_.marketOwner = 1;
        replyBegin_ = std::string(beginStringOf(GetParam()));
        begin_ = "8=" + replyBegin_ + "|";
        // FIX 5.0 SP2 runs over the FIXT.1.1 transport, whose Logon must name the application
        // version in DefaultApplVerID (1137); 9 stands for FIX 5.0 SP2.
        const std::string extra = GetParam() == FixVersion::Fix50Sp2 ? "|1137=9" : "";
        const auto sent = feed(inbound(begin_ + "35=A|98=0|108=30|141=Y" + extra, 1));
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(machine_.loggedOn());
    }
    // Uses up one MsgSeqNum per call, even when the session answers nothing, so the next message
    // does not look like a gap or a repeat.
    std::vector<Sent> send(const std::string& fields) {
        return feed(inbound(begin_ + fields, seq_++));
    }
    // Clears out_ first, so the result holds just what this call sent.
    std::vector<Sent> onMarket() {
        out_.clear();
        machine_.onMarket(clock_, out_);
        return collect();
    }
    // Changes the XBT book behind the session's back: owner 2's own events are dropped, and
    // updates for subscribers stay in their inboxes.
    void other(const NewOrder& o) {
        std::vector<MarketOrderEvent> own;
        market_.add("XBT", o, own);
    }

    FakeMarket market_;
    std::string begin_;
    // The Logon in SetUp took number 1.
    uint64_t seq_ = 2;
};

TEST_P(MarketSessionTest, SnapshotPerSymbolThenUpdatesInOrder) {
    other(order(1, Side::Buy, "10", "99.5"));
    other(order(2, Side::Sell, "4", "100"));
    // As an engine sends it: the body's fields in tag order.
    auto sent = send("35=V|146=2|55=XBT|55=ETH|262=R1|263=1|264=0|265=1|267=3|269=0|269=1|269=2");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type(), "W");
    EXPECT_EQ(sent[0]["262"], "R1");
    EXPECT_EQ(sent[0]["55"], "XBT");
    EXPECT_EQ(sent[0]["268"], "2");
    EXPECT_EQ(sent[0]["270"], "99.5");
    EXPECT_EQ(sent[1]["55"], "ETH");
    // An empty book still gets its snapshot, with no entries.
    EXPECT_EQ(sent[1]["268"], "0");
    // Logon was 1, the XBT snapshot 2, so the ETH snapshot is 3.
    EXPECT_EQ(sent[1]["34"], "3");
    EXPECT_TRUE(onMarket().empty());  // nothing changed yet

    other(order(3, Side::Buy, "1", "100"));  // trades 1 at 100
    other(order(4, Side::Buy, "2", "99.5"));
    sent = onMarket();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type(), "X");
    EXPECT_EQ(sent[0]["262"], "R1");
    const auto fields = cfix::parseFields(sent[0].msg);
    std::string entries;
    for (const auto& f : fields)
        if (f.tag == "279" || f.tag == "269" || f.tag == "270" || f.tag == "271" || f.tag == "346")
            entries += std::string(f.tag) + "=" + std::string(f.value) + " ";
    // The buy of 1 meets the offer of 4 at 100: a new trade entry (279=0, 269=2) of 1, then a
    // change (279=1) of the offer level to 4 - 1 = 3, with one order left.
    EXPECT_EQ(entries, "279=0 269=2 270=100 271=1 279=1 269=1 270=100 271=3 346=1 ");
    EXPECT_EQ(sent[1]["279"], "1");
    // The new bid of 2 joins the resting 10 at 99.5: 12 in two orders.
    EXPECT_EQ(sent[1]["271"], "12");
    EXPECT_EQ(sent[1]["346"], "2");
    EXPECT_TRUE(out_.saveNumbers);

    // Unsubscribed: nothing more comes, and no answer.
    EXPECT_TRUE(send("35=V|262=R1|263=2|264=0|267=1|269=0|146=1|55=XBT").empty());
    // The subscription had full depth (264=0), so a bid below the best one would still have caused
    // an update.
    other(order(5, Side::Buy, "1", "98"));
    EXPECT_TRUE(onMarket().empty());
}

TEST_P(MarketSessionTest, UpdatesFollowTheNextApplicationMessage) {
    ASSERT_EQ(send("35=V|262=R1|263=1|264=1|267=1|269=0|146=1|55=XBT").size(), 1u);
    // The machine is not called here, so the update waits in the inbox until the next message
    // arrives.
    other(order(1, Side::Buy, "10", "99"));
    // Any application message the session handles brings what waited.
    const std::string bmr = "35=B|148=news|33=1|58=x";
    const auto sent = send(bmr);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type(), "j");
    EXPECT_EQ(sent[1].type(), "X");
    EXPECT_EQ(sent[1]["270"], "99");
}

struct MdRefused {
    const char* name;
    const char* fields;
    const char* reason;  // 281, "" when none
    const char* textHas;
};

// (A SubscriptionRequestType the dictionary does not list never gets here:
// the session's check rejects it first.)
TEST_P(MarketSessionTest, RefusalsGiveTheirReason) {
    // Each case has its own MDReqID, and a refused request subscribes nothing, so the cases can
    // share one session.
    const std::vector<MdRefused> cases = {
        {"Depth", "263=1|264=-2|267=1|269=0|146=1|55=XBT", "5", "264"},
        {"FullRefreshUpdates", "263=1|264=0|265=0|267=1|269=0|146=1|55=XBT", "6", "265"},
        {"EntryType", "263=1|264=0|267=1|269=5|146=1|55=XBT", "8", "269"},
        {"UnknownSymbol", "263=1|264=0|267=1|269=0|146=1|55=DOGE", "0", "DOGE"},
        {"UnknownUnsubscribe", "263=2|264=0|267=1|269=0|146=1|55=XBT", "", "MDReqID"},
    };
    for (const MdRefused& c : cases) {
        const auto sent = send(std::string("35=V|262=R-") + c.name + "|" + c.fields);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0].type(), "Y") << c.name;
        EXPECT_EQ(sent[0]["262"], std::string("R-") + c.name);
        EXPECT_EQ(sent[0]["281"], c.reason) << c.name;
        EXPECT_NE(sent[0]["58"].find(c.textHas), std::string::npos) << sent[0]["58"];
    }
    ASSERT_EQ(send("35=V|262=D|263=1|264=0|267=1|269=0|146=1|55=XBT").size(), 1u);
    // Another symbol and another entry type do not help: the id D is already live for this owner,
    // which is reason 1.
    const auto sent = send("35=V|262=D|263=1|264=0|267=1|269=1|146=1|55=ETH");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["281"], "1");
}

TEST_P(MarketSessionTest, SecurityListOfTheBookInstruments) {
    auto sent = send("35=x|320=S1|559=4");
    ASSERT_EQ(sent.size(), 1u);
    if (GetParam() == FixVersion::Fix42) {
        EXPECT_EQ(sent[0].type(), "j");  // FIX 4.2 has no SecurityList
        return;
    }
    EXPECT_EQ(sent[0].type(), "y");
    EXPECT_EQ(sent[0]["320"], "S1");
    EXPECT_EQ(sent[0]["560"], "0");
    EXPECT_EQ(sent[0]["146"], "2");
    // The literal is split after each \x01 because a hex escape takes all hex digits that follow,
    // and would swallow the 55.
    EXPECT_NE(sent[0].msg.find("\x01"
                               "55=XBT\x01"
                               "55=ETH\x01"),
              std::string::npos);
    sent = send("35=x|55=DOGE|320=S2|559=0");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["560"], "2");
    EXPECT_NE(sent[0]["322"], "");
}

TEST_P(MarketSessionTest, SubscriptionsEndWithTheSession) {
    ASSERT_EQ(send("35=V|262=R1|263=1|264=0|267=1|269=0|146=1|55=XBT").size(), 1u);
    const auto sent = send("35=5");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(market_.unsubscribedAll, 1);
    // Had the XBT subscription survived the logout, this order would leave an update in owner 1's
    // inbox.
    other(order(1, Side::Buy, "1", "99"));
    MarketInbox in;
    market_.take(1, in);
    EXPECT_TRUE(in.empty());
}

TEST_P(MarketSessionTest, MarketDataIsGapFilledOnAResend) {
    ASSERT_EQ(send("35=V|262=R1|263=1|264=0|267=1|269=0|146=1|55=XBT").size(), 1u);
    // Asks for everything from 2 on (16=0 means no upper end). Number 2 was the snapshot; a gap
    // fill steps over it, since old prices are not sent again.
    const auto sent = send("35=2|7=2|16=0");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), "4");
    EXPECT_EQ(sent[0]["123"], "Y");
}

INSTANTIATE_TEST_SUITE_P(Versions, MarketSessionTest, ::testing::ValuesIn(allFixVersions),
                         [](const auto& p) {
                             // GoogleTest allows just letters, digits and underscores in parameter
                             // names, so dots have to go.
                             std::string n(versionName(p.param));
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });

TEST_F(MachineTest, WithoutAMarketDataRequestsAreRejectedAsUnsupported) {
    logOn();
    for (const char* m :
         {"35=V|262=R1|263=1|264=0|267=1|269=0|146=1|55=XBT", "35=x|320=S1|559=4"}) {
        // Reads the expected number from the store, so the loop needs no count of its own.
        const auto sent = feed(inbound(m, store_.nums.nextIn));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type(), "j");
        EXPECT_EQ(sent[0]["380"], "3");
    }
}

TEST_F(MachineTest, ConnectionLostEndsTheSubscriptions) {
    FakeMarket market;
    store_.market = &market;
    store_.marketOwner = 1;
    logOn();
    ASSERT_EQ(feed(inbound("35=V|262=R1|263=1|264=0|267=1|269=0|146=1|55=XBT", 2)).size(), 1u);
    // No Logout comes first: a dropped connection must end the subscriptions by itself.
    machine_.onConnectionLost();
    EXPECT_EQ(market.unsubscribedAll, 1);
}

}  // namespace
