// The market of session mode end to end: the real binary in a temporary
// directory with a scenario file of instruments that trade in the book, raw
// FIX over loopback. Two sessions trade with each other while a third sees
// every change of the book through market data; the book survives kill -9
// with every order's place; the venue's own quotes, from a seed, give a lone
// client the same market on every run.
#include "support/fix_peer.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> sessionArgs = {"--session"};

class MarketTest : public ::testing::Test {
protected:
    void start(const std::string& scenarios) {
        dir_.write("quorvane-scenarios.txt", scenarios);
        Listening l = startListening(
            dir_, [](int port) { return "127.0.0.1:" + std::to_string(port) + " | EX | *\n"; }, 0,
            sessionArgs);
        ASSERT_TRUE(l.server);
        server_ = std::move(l.server);
        port_ = l.port;
        ASSERT_TRUE(server_->waitForOutput("Market: ")) << server_->output();
    }

    void restart() {
        server_->kill(SIGKILL);
        server_ = std::make_unique<ServerProcess>(dir_.path(), false, 0, sessionArgs);
        ASSERT_TRUE(server_->waitForOutput("Market: ", 10000)) << server_->output();
    }

    std::unique_ptr<Peer> logOn(const std::string& sender) {
        auto p = std::make_unique<Peer>(port_, sender, "EX");
        EXPECT_EQ(valueOf(p->logOn(true), "35"), "A") << sender;
        return p;
    }

    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

std::string limit(const std::string& cl, char side, int qty, const std::string& px) {
    return "35=D|11=" + cl + "|55=XBT|54=" + side +
           "|60=20270104-10:00:00|38=" + std::to_string(qty) + "|40=2|44=" + px + "|59=1";
}

// "279 269 270 271" of each entry of an incremental refresh.
std::vector<std::string> entries(const Fields& f) {
    std::vector<std::string> out;
    for (const auto& [tag, value] : f) {
        if (tag == "279") out.emplace_back(value);
        if ((tag == "269" || tag == "270" || tag == "271") && !out.empty())
            out.back() += " " + value;
    }
    return out;
}

TEST_F(MarketTest, TwoSessionsTradeWhileAThirdWatchesTheBook) {
    start("instrument XBT reference=100 band=50..150 book\n");
    auto a = logOn("A");
    auto b = logOn("B");
    auto m = logOn("M");
    m->send("35=V|262=md1|263=1|264=0|265=1|267=3|269=0|269=1|269=2|146=1|55=XBT");
    const Fields snap = m->read();
    ASSERT_EQ(valueOf(snap, "35"), "W");
    EXPECT_EQ(valueOf(snap, "268"), "0");

    a->send(limit("a1", '1', 10, "100.5"));
    EXPECT_EQ(valueOf(a->read(), "150"), "0");
    b->send(limit("b1", '2', 4, "99"));
    EXPECT_EQ(valueOf(b->read(), "150"), "0");
    const Fields bFill = b->read();
    EXPECT_EQ(valueOf(bFill, "150"), "F");
    EXPECT_EQ(valueOf(bFill, "39"), "2");
    EXPECT_EQ(valueOf(bFill, "31"), "100.5");  // the resting order's price
    // The resting side's report arrives on its own, through its session's thread.
    const Fields aFill = a->read();
    EXPECT_EQ(valueOf(aFill, "150"), "F");
    EXPECT_EQ(valueOf(aFill, "39"), "1");
    EXPECT_EQ(valueOf(aFill, "32"), "4");
    EXPECT_EQ(valueOf(aFill, "151"), "6");
    EXPECT_EQ(valueOf(aFill, "527"), valueOf(bFill, "527"));
    EXPECT_NE(valueOf(aFill, "17"), valueOf(bFill, "17"));
    EXPECT_NE(valueOf(aFill, "37"), valueOf(bFill, "37"));  // one venue's OrderIDs

    a->send("35=F|11=a2|41=a1|55=XBT|54=1|60=20270104-10:00:00|38=10");
    EXPECT_EQ(valueOf(a->read(), "150"), "4");

    // The book's changes in order: the bid, the trade and what it left, the cancel.
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const Fields x = m->read();
        ASSERT_EQ(valueOf(x, "35"), "X") << i;
        EXPECT_EQ(valueOf(x, "262"), "md1");
        for (const std::string& e : entries(x)) seen.push_back(e);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0 0 100.5 10", "0 2 100.5 4", "1 0 100.5 6",
                                              "2 0 100.5"}));
    m->send("35=V|262=md1|263=2|264=0|267=1|269=0|146=1|55=XBT");
    m->send("35=V|262=md9|263=1|264=0|267=1|269=0|146=1|55=NOPE");
    const Fields reject = m->read();
    EXPECT_EQ(valueOf(reject, "35"), "Y");
    EXPECT_EQ(valueOf(reject, "281"), "0");
    EXPECT_EQ(server_->output().find("Reject"), std::string::npos) << server_->output();
}

TEST_F(MarketTest, TheBookSurvivesKill9WithEveryOrdersPlace) {
    start("instrument XBT reference=100 book\n");
    unsigned seqA = 0, seqB = 0;
    {
        auto a = logOn("A");
        auto b = logOn("B");
        a->send(limit("a1", '1', 5, "100"));
        EXPECT_EQ(valueOf(a->read(), "150"), "0");
        b->send(limit("b1", '1', 5, "100"));
        EXPECT_EQ(valueOf(b->read(), "150"), "0");
        a->send(limit("a2", '1', 5, "100"));
        EXPECT_EQ(valueOf(a->read(), "150"), "0");
        seqA = a->seq();
        seqB = b->seq();
    }
    restart();
    EXPECT_TRUE(server_->waitForOutput("3 resting order(s) put back")) << server_->output();
    Peer a(port_, "A", "EX");
    a.setSeq(seqA);
    ASSERT_EQ(valueOf(a.logOn(false), "35"), "A");
    auto c = logOn("C");
    c->send(limit("c1", '2', 12, "99"));
    EXPECT_EQ(valueOf(c->read(), "150"), "0");
    std::vector<std::string> fills;
    for (int i = 0; i < 3; ++i) {
        const Fields f = c->read();
        fills.push_back(valueOf(f, "32") + "@" + valueOf(f, "31"));
    }
    EXPECT_EQ(fills, (std::vector<std::string>{"5@100", "5@100", "2@100"}));
    // A, logged on, is told at once: its first order filled, then its second in part.
    const Fields a1 = a.read();
    EXPECT_EQ(valueOf(a1, "11"), "a1");
    EXPECT_EQ(valueOf(a1, "39"), "2");
    const Fields a2 = a.read();
    EXPECT_EQ(valueOf(a2, "11"), "a2");
    EXPECT_EQ(valueOf(a2, "32"), "2");
    // B was away: its fill waits, numbered, for its ResendRequest.
    Peer b(port_, "B", "EX");
    b.setSeq(seqB);
    const Fields logon = b.logOn(false);
    EXPECT_EQ(valueOf(logon, "34"), "4");  // its ack at 2, the fill kept at 3
    b.send("35=2|7=3|16=3");
    const Fields resent = b.read();
    EXPECT_EQ(valueOf(resent, "11"), "b1");
    EXPECT_EQ(valueOf(resent, "39"), "2");
    EXPECT_EQ(valueOf(resent, "43"), "Y");
}

TEST_F(MarketTest, TheVenuesQuotesFromASeedGiveALoneClientAMarket) {
    const std::string quoted =
        "instrument SOL reference=10 liquidity=3 size=100 spread=0.02 tick=0.01 interval=60s "
        "seed=7\n";
    std::string first;
    for (int run = 0; run < 2; ++run) {
        if (run == 0)
            start(quoted);
        else
            restart();
        auto c = logOn("LONE");
        c->send("35=x|320=sl|559=4");
        const Fields list = c->read();
        ASSERT_EQ(valueOf(list, "35"), "y");
        EXPECT_EQ(valueOf(list, "55"), "SOL");
        c->send("35=V|262=s|263=0|264=1|267=2|269=0|269=1|146=1|55=SOL");
        const Fields snap = c->read();
        ASSERT_EQ(valueOf(snap, "35"), "W");
        EXPECT_EQ(valueOf(snap, "268"), "2");
        std::string offer;
        for (std::size_t i = 0; i + 1 < snap.size(); ++i)
            if (snap[i].first == "269" && snap[i].second == "1") offer = snap[i + 1].second;
        EXPECT_FALSE(offer.empty());
        // The same seed: the same quotes when the server starts again.
        if (run == 0) first = offer;
        EXPECT_EQ(offer, first);
        c->send("35=D|11=buy" + std::to_string(run) +
                "|55=SOL|54=1|60=20270104-10:00:00|38=50|40=2|44=10.05|59=3");
        EXPECT_EQ(valueOf(c->read(), "150"), "0");
        const Fields fill = c->read();
        EXPECT_EQ(valueOf(fill, "150"), "F");
        EXPECT_EQ(valueOf(fill, "31"), offer);
        EXPECT_EQ(valueOf(fill, "39"), "2");
    }
}

}  // namespace
