// The order file as read back after a crash: the last line of each order
// wins, a done line drops it, and lines a crash or a hand cut short are
// counted as damaged and skipped, never taken for an order. Then a journal
// written, reopened into a fresh venue, and compacted to the live orders.
#include "server/order_journal.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct JournalCase {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, std::string>> live;
    std::size_t damaged;
};

class JournalTextTest : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalTextTest, LeavesTheLastRecordOfEachLiveOrder) {
    const JournalCase& c = GetParam();
    const JournalContents got = readJournalText(c.text);
    EXPECT_EQ(got.live, c.live);
    EXPECT_EQ(got.damaged, c.damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JournalTextTest,
    ::testing::Values(
        JournalCase{"Empty", "", {}, 0},
        JournalCase{"LastLineWins", "A r1\nB r2\nA r3\n", {{"A", "r3"}, {"B", "r2"}}, 0},
        JournalCase{"DoneDropsIt", "A r1\nB r2\nA\n", {{"B", "r2"}}, 0},
        JournalCase{"DoneThenLiveAgain", "A r1\nA\nA r2\n", {{"A", "r2"}}, 0},
        JournalCase{"CutShortLastLineSkipped", "A r1\nB r", {{"A", "r1"}}, 1},
        JournalCase{
            "EmptyRecordAndControlBytesAreDamaged", "A \n\x01\x02 r\n\nB r2\n", {{"B", "r2"}}, 3}),
    [](const ::testing::TestParamInfo<JournalCase>& param) {
        return std::string(param.param.name);
    });

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OrderJournal, LiveOrdersComeBackAndTheFileIsCompactedToThem) {
    TempDir dir;
    const std::string path = dir.path() + "/orders";
    ScenarioTable table;
    ScenarioRule rest;
    rest.name = "rest";
    rest.steps.emplace_back();  // an acknowledgement, then the order rests
    rest.line = 1;
    table.rules.push_back(rest);
    SessionClock now;
    now.wall = {1767323045, 0};
    now.monoMs = 1000;
    uint64_t nextId = 1;
    {
        VenueOrders venue(table, nextId);
        OrderJournal journal;
        EXPECT_EQ(journal.open(path.c_str(), venue, now), "");
        VenueOutput out;
        for (const char* id : {"C1", "C2"}) {
            OrderRequest r;
            r.clOrdID = id;
            r.symbol = "X";
            r.side = "1";
            r.qty = "5";
            r.ordType = "2";
            r.price = "1.5";
            r.timeInForce = "1";
            venue.onRequest(r, now, out);
        }
        OrderRequest cancel;
        cancel.msgType = 'F';
        cancel.clOrdID = "C3";
        cancel.origClOrdID = "C1";
        cancel.symbol = "X";
        cancel.side = "1";
        venue.onRequest(cancel, now, out);
        journal.save(venue, out.changed);
        EXPECT_EQ(venue.liveCount(), 1u);
    }
    uint64_t nextId2 = 1;
    VenueOrders again(table, nextId2);
    OrderJournal journal;
    EXPECT_EQ(journal.open(path.c_str(), again, now), "1 live order(s) taken back from " + path);
    EXPECT_EQ(again.liveCount(), 1u);
    // C2 is Q-O-3 (C1 took 1 and its ExecID 2): the counter goes on past it.
    EXPECT_EQ(nextId2, 4u) << "an id a restored order holds would be handed out again";
    const std::string compacted = fileText(path);
    EXPECT_EQ(std::count(compacted.begin(), compacted.end(), '\n'), 1) << compacted;
    EXPECT_NE(compacted.find("C2"), std::string::npos) << compacted;
}

}  // namespace
