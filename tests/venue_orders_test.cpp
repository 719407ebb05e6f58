// The venue's order state machine on a fake clock: a table of cases, each a
// small scenario table, requests at given milliseconds and the messages they
// must give (who, when, which fields). Every message is checked against the
// FIX 4.4 dictionary and the quantity rules (CumQty + LeavesQty = OrderQty
// while the order lives, LeavesQty 0 once it is done, TransactTime the due
// time). Then the saved record: restored mid-scenario into a fresh machine at
// a later clock, the rest of the scenario happens.
#include "fix/venue_orders.hpp"

#include "venue_support.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace venue_test;  // NOLINT(google-build-using-namespace)

// One row of the table. ScenarioTable runs each row on a machine of its own, so rows share no
// orders and may reuse the same ClOrdIDs.
struct Case {
    const char* name;
    // Rules are built by rule(), which matches on the symbol. With an empty list an order takes
    // the plain course: the ack at once, the full fill 300 ms later.
    std::vector<ScenarioRule> rules;
    // Keep these in ascending order of `at`: drive runs the timers up to each request's time first
    // and cannot go back, so an earlier request would get a clock behind steps that already ran.
    std::vector<Req> reqs;
    // Compared by position, so replies that fall in the same millisecond must also stand in the
    // order the machine gives them.
    std::vector<std::string> want;
    // Changes the venue-wide settings for this row. Null leaves the defaults, and the test checks
    // for it because calling an empty std::function throws.
    std::function<void(VenueRules&)> venue = nullptr;
    // The millisecond up to which timers still run after the last request. A reply due later never
    // comes, so a row with a late expiry must raise it: the ExpireDate order ends at 3354322 ms,
    // far beyond the default.
    int64_t until = 100000;
};

// The rows are built at the first call and live until the program ends, so the returned reference
// and the name pointers stay valid.
const std::vector<Case>& cases() {
    using K = StepKind;
    // A step's delay counts from the step before it: fills of 10 and 10 ms come at 10 and 20.
    // AvgPx is weighted by quantity: 30 at 10.1 and 70 at 10.2 give (303 + 714) / 100 = 10.17. A
    // replace keeps the due time of the waiting step: the rest still fills at 110 ms, now 120 - 20
    // = 100 at the new price 12, so AvgPx is (200 + 1200) / 120 = 11.66666667. An expiry counts
    // from the base time 03:04:05.678, so 03:05:00 is 54322 ms away.
    static const std::vector<Case> all = {
        {"plain order: ack, then the full fill at 300 ms",
         {},
         {{0, 'D', nos("A", "BTC", mkt)}, {299, 'H', "11=A|55=BTC|54=1"}},
         {"0 8 150=0 39=0 14=0 151=100 37=Q-O-1 6=0", "299 8 150=I 39=0 14=0 151=100",
          "300 8 150=F 39=2 32=100 31=60000 14=100 151=0 6=60000"}},
        {"partial fill, then the order rests",
         {rule("PART", {step(K::Ack), fillQty(50, "40")})},
         {{0, 'D', nos("A", "PART")}},
         {"0 8 150=0 39=0", "50 8 150=F 39=1 32=40 31=10 14=40 151=60"}},
        {"several parts, percent and rest, AvgPx weighted",
         {rule("P", {step(K::Ack), fillPct(10, "30"), fillRest(10, "10.2")})},
         {{0, 'D', nos("A", "P", "|54=1|38=100|40=2|44=10.1|59=1")}},
         {"0 8 150=0", "10 8 150=F 39=1 32=30 31=10.1 6=10.1 151=70",
          "20 8 150=F 39=2 32=70 31=10.2 14=100 151=0 6=10.17"}},
        {"decimals stay exact: 0.1 + 0.2",
         {rule("D", {step(K::Ack), fillQty(1, "0.1"), fillQty(1, "0.2")})},
         {{0, 'D', nos("A", "D", "|54=2|38=0.3|40=2|44=0.1|59=1")}},
         {"0 8 150=0 38=0.3", "1 8 32=0.1 151=0.2", "2 8 150=F 39=2 14=0.3 151=0 6=0.1"}},
        {"reject step",
         {rule("R", {step(K::PendingNew), withText(step(K::Reject, 5), 2, "Exchange closed")})},
         {{0, 'D', nos("A", "R")}},
         {"0 8 150=A 39=A 151=100", "5 8 150=8 39=8 103=2 58=Exchange~closed 151=0"}},
        {"unsolicited cancel",
         {rule("C", {step(K::Ack), fillQty(5, "10"), step(K::Cancel, 5)})},
         {{0, 'D', nos("A", "C")}},
         {"0 8 150=0", "5 8 150=F 14=10", "10 8 150=4 39=4 14=10 151=0"}},
        {"pending new, silent, then a cancel still works",
         {rule("S", {step(K::PendingNew), step(K::Silent)})},
         {{0, 'D', nos("A", "S")}, {400, 'F', "11=B|41=A|55=S|54=1"}},
         {"0 8 150=A 39=A", "400 8 150=4 39=4 11=B 41=A 151=0 14=0"}},
        {"cancel of a live order, then status by its earlier ClOrdID",
         {rule("L", {step(K::Ack)})},
         {{0, 'D', nos("A", "L")}, {10, 'F', "11=B|41=A|55=L|54=1"}, {20, 'H', "11=A|55=L|54=1"}},
         {"0 8 150=0", "10 8 150=4 39=4 11=B 41=A", "20 8 150=I 39=4 11=B 151=0"}},
        {"cancel of a partly filled order keeps CumQty",
         {rule("L", {step(K::Ack), fillQty(5, "30")})},
         {{0, 'D', nos("A", "L")}, {10, 'F', "11=B|37=Q-O-1|55=L|54=1"}},
         {"0 8 150=0", "5 8 150=F 39=1", "10 8 150=4 39=4 14=30 151=0 6=10"}},
        {"cancel of a done order is too late; unknown; duplicate ClOrdID",
         {rule("L", {step(K::Ack)})},
         {{0, 'D', nos("A", "BTC", mkt)},
          {0, 'D', nos("L1", "L")},
          {400, 'F', "11=B|41=A|55=BTC|54=1"},
          {400, 'F', "11=C|41=NOPE|55=BTC|54=1"},
          {400, 'F', "11=L1|41=A|55=BTC|54=1"}},
         {"0 8 150=0", "0 8 150=0 11=L1", "300 8 150=F 39=2",
          "400 9 434=1 102=0 39=2 58~Filled 37=Q-O-1", "400 9 434=1 102=1 39=8 37=NONE 58~NOPE",
          "400 9 102=0 39=2"}},
        {"pending cancel, a second cancel while pending, hold 0",
         {rule("PC", {step(K::Ack), hold(K::PendingCancel, 100)}),
          rule("P0", {step(K::Ack), hold(K::PendingCancel, 0)})},
         {{0, 'D', nos("A", "PC")},
          {10, 'F', "11=B|41=A|55=PC|54=1"},
          {20, 'F', "11=C|41=A|55=PC|54=1"},
          {30, 'D', nos("Z", "P0")},
          {40, 'F', "11=Y|41=Z|55=P0|54=1"}},
         {"0 8 150=0", "10 8 150=6 39=6 11=B 41=A", "20 9 102=3 39=6", "30 8 150=0 11=Z",
          "40 8 150=6 39=6", "40 8 150=4 39=4 11=Y", "110 8 150=4 39=4 11=B 41=A"}},
        {"refused cancel, by the step's reason and text",
         {rule("RC", {step(K::Ack), withText(step(K::RefuseCancel), 2, "Broker says no")})},
         {{0, 'D', nos("A", "RC")}, {10, 'F', "11=B|41=A|55=RC|54=1"}},
         {"0 8 150=0", "10 9 434=1 102=2 58~Broker~says 39=0"}},
        {"replace up, then down, price change moves the next fill",
         {rule("RP", {step(K::Ack), fillQty(10, "20"), fillRest(100)})},
         {{0, 'D', nos("A", "RP")},
          {20, 'G', "11=B|41=A|55=RP|54=1|38=150|40=2|44=11"},
          {30, 'G', "11=C|41=B|55=RP|54=1|38=120|40=2|44=12"}},
         {"0 8 150=0", "10 8 150=F 39=1 14=20 31=10",
          "20 8 150=5 39=1 11=B 41=A 38=150 44=11 151=130 14=20",
          "30 8 150=5 39=1 11=C 41=B 38=120 151=100",
          "110 8 150=F 39=2 32=100 31=12 14=120 151=0 6=11.66666667"}},
        {"replace below filled is refused, equal to filled ends it",
         {rule("RB", {step(K::Ack), fillQty(0, "60")})},
         {{0, 'D', nos("A", "RB")},
          {10, 'G', "11=B|41=A|55=RB|54=1|38=50|40=2|44=10"},
          {20, 'G', "11=C|41=A|55=RB|54=1|38=60|40=2|44=10"},
          {30, 'G', "11=D|41=C|55=RB|54=1|38=70|40=2|44=10"}},
         {"0 8 150=0", "0 8 150=F 39=1 14=60",
          "10 9 434=2 102=99 58=OrderQty~50~is~below~the~60~already~filled",
          "20 8 150=5 39=2 14=60 151=0 11=C 41=A", "30 9 434=2 102=0 39=2"}},
        {"pending replace, refused replace, side change refused",
         {rule("PR", {step(K::Ack), hold(K::PendingReplace, 50)}),
          rule("RR", {step(K::Ack), withText(step(K::RefuseReplace), 0, "")})},
         {{0, 'D', nos("A", "PR")},
          {10, 'G', "11=B|41=A|55=PR|54=1|38=200|40=2|44=10"},
          {15, 'H', "11=A|55=PR|54=1"},
          {20, 'D', nos("X", "RR")},
          {30, 'G', "11=Y|41=X|55=RR|54=1|38=200|40=2|44=10"},
          {70, 'G', "11=C|41=B|55=PR|54=2|38=200|40=2|44=10"}},
         {"0 8 150=0", "10 8 150=E 39=E 11=B 41=A 38=100", "15 8 150=I 39=E 11=A",
          "20 8 150=0 11=X", "30 9 434=2 102=0 58~refused", "60 8 150=5 39=0 11=B 41=A 38=200",
          "70 9 434=2 102=99 58~Side"}},
        {"status of an unknown order",
         {},
         {{0, 'H', "11=GHOST|55=BTC|54=2"}},
         {"0 8 150=I 39=8 37=NONE 55=BTC 54=2 151=0 14=0 6=0 58=Unknown~order:~ClOrdID~'GHOST'"}},
        {"IOC: fills up to the first fill, the rest canceled; no fill: canceled after the ack",
         {rule("I", {step(K::Ack), fillQty(5, "30"), fillRest(5)}), rule("N", {step(K::Ack)})},
         {{0, 'D', nos("A", "I", "|54=1|38=100|40=2|44=10|59=3")},
          {20, 'D', nos("B", "N", "|54=1|38=100|40=2|44=10|59=3")}},
         {"0 8 150=0", "5 8 150=F 39=1 14=30",
          "5 8 150=4 39=4 14=30 151=0 58=IOC:~the~rest~canceled", "20 8 150=0 11=B",
          "20 8 150=4 39=4 14=0 11=B"}},
        {"FOK: filled whole at the first fill, or canceled after the ack",
         {rule("F", {step(K::Ack), fillQty(5, "30", "9"), fillRest(5)}),
          rule("G", {step(K::Ack), fillQty(5, "30")})},
         {{0, 'D', nos("A", "F", "|54=1|38=100|40=2|44=10|59=4")},
          {20, 'D', nos("B", "G", "|54=1|38=100|40=2|44=10|59=4")}},
         {"0 8 150=0", "5 8 150=F 39=2 32=100 31=9 151=0", "20 8 150=0 11=B",
          "20 8 150=4 39=4 14=0 58=FOK:~cannot~be~filled~in~full"}},
        {"Day order expires at the end of day, GTC does not",
         {rule("DAY", {step(K::Ack)})},
         {{0, 'D', nos("A", "DAY", "|54=1|38=100|40=2|44=10")},
          {0, 'D', nos("B", "DAY", "|54=1|38=100|40=2|44=10|59=1")}},
         {"0 8 150=0 11=A", "0 8 150=0 11=B", "54322 8 150=C 39=C 11=A 151=0"},
         [](VenueRules& v) { v.endOfDayMinutesUtc = 3 * 60 + 5; },
         200000},
        {"GTD by ExpireTime and by ExpireDate",
         {rule("GTD", {step(K::Ack)})},
         {{0, 'D', nos("A", "GTD", "|54=1|38=100|40=2|44=10|59=6|126=20260102-03:04:06.000")},
          {0, 'D', nos("B", "GTD", "|54=1|38=100|40=2|44=10|59=6|432=20260102")}},
         {"0 8 150=0 11=A", "0 8 150=0 11=B", "322 8 150=C 39=C 11=A",
          "3354322 8 150=C 39=C 11=B 60=20260102-04:00:00.000"},
         [](VenueRules& v) { v.endOfDayMinutesUtc = 4 * 60; },
         4000000},
        {"business rejects, each with its reason",
         {rule("QV-REST", {step(K::Ack)})},
         {{0, 'D', "11=R1|55=BTC|54=1|40=1"},
          {0, 'D', "11=R2|55=BTC|54=1|38=abc|40=1"},
          {0, 'D', "11=R3|55=BTC|54=1|38=0|40=1"},
          {0, 'D', "11=R4|55=BTC|54=1|38=5000|40=1"},
          {0, 'D', "11=R5|55=BTC|54=1|38=1|40=3"},
          {0, 'D', "11=R6|55=BTC|54=1|38=1|40=1|59=2"},
          {0, 'D', "11=R7|55=BTC|54=1|38=1|40=2"},
          {0, 'D', "11=R8|55=BTC|54=1|38=1|40=2|44=x"},
          {0, 'D', "11=R9|55=ETH|54=1|38=1|40=1"},
          {0, 'D', "11=R10|55=BTC|54=1|38=1|40=2|44=70000"},
          {0, 'D', "11=R11|55=BTC|54=1|38=1|40=1|59=6"},
          {0, 'D', "11=R12|55=BTC|54=1|38=1|40=1|59=6|126=20250101-00:00:00"},
          {0, 'D', "11=OK|55=QV-REST|54=1|38=1|40=1"},
          {0, 'D', "11=OK|55=BTC|54=1|38=1|40=1"},
          {1, 'H', "11=R10|55=BTC|54=1"}},
         {"0 8 150=8 39=8 103=13 58~OrderQty~(38)~missing", "0 8 103=13 58~not~a~number",
          "0 8 103=13 58~above~0", "0 8 103=3 58~exceeds", "0 8 103=11 58~OrdType~(40)",
          "0 8 103=11 58~TimeInForce~(59)", "0 8 103=99 58~without~Price~(44)",
          "0 8 103=99 58~Price~(44)~is~not", "0 8 103=1 58~Unknown~Symbol~(55)~'ETH'",
          "0 8 103=99 58~band~of~BTC~[50000,~65000]", "0 8 103=99 58~without~ExpireTime",
          "0 8 103=99 58~already~past", "0 8 150=0 11=OK 55=QV-REST",
          "0 8 150=8 103=6 58~Duplicate", "1 8 150=I 39=8 11=R10 58=<absent>"},
         [](VenueRules& v) {
             // R4 asks for 5000 and is refused with 103=3; the other quantities that parse stay
             // below this limit.
             v.maxQty = Fixed::whole(1000);
             // Leaves out 2, so R6 is refused for its TimeInForce. It must keep 6, or R11 and R12
             // would be refused here too and never reach the ExpireTime checks they are meant for.
             v.timesInForce = "0136";
             Instrument i;
             // The only instrument listed, so ETH in R9 is an unknown symbol. QV-REST is not
             // listed either, yet its order is expected to be acknowledged; this table has a rule
             // for that symbol.
             i.symbol = "BTC";
             i.referencePrice = Fixed::whole(60000);
             i.bandLow = Fixed::whole(50000);
             // The limit price 70000 of R10 lies above this and is refused. The status request at
             // 1 ms then expects 39=8 without a Text, which tells a known, rejected order from an
             // unknown one, whose status carries a Text.
             i.bandHigh = Fixed::whole(65000);
             v.instruments = {i};
         }},
    };
    return all;
}

// Each row goes through drive, then every reply through checkReply, and only then are the replies
// compared with the wanted lines. A reply can therefore fail on the dictionary or the quantity
// rules even where its row names none of those fields.
TEST(VenueOrders, ScenarioTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScenarioTable table;
        table.rules = c.rules;
        // Must come before the first request, and here before the machine is even built, so that
        // the whole row runs under the changed settings.
        if (c.venue) c.venue(table.venue);
        // Starts again at 1 for each row, which is why rows can name the first order as Q-O-1.
        uint64_t nextId = 1;
        VenueOrders m(table, nextId);
        // Steps due at the same millisecond as a request run before it, since drive brings the
        // timers up to that time first.
        const std::vector<Got> got = drive(m, c.reqs, c.until);
        for (const Got& g : got) checkReply(g);
        // An EXPECT, not an ASSERT: with a wrong count the replies both sides have are still
        // compared, which shows where they part.
        EXPECT_EQ(got.size(), c.want.size());
        // The shorter of the two lengths bounds the index, so neither vector is read past its end.
        for (std::size_t i = 0; i < std::min(got.size(), c.want.size()); ++i)
            expectReply(got[i], c.want[i], std::string(c.name) + " #" + std::to_string(i));
        // Prints the replies nobody asked for. Missing ones show only in the count above.
        for (std::size_t i = c.want.size(); i < got.size(); ++i)
            ADD_FAILURE() << "extra reply at " << got[i].at << ": " << got[i].reply.body;
    }
}

// The plain order is due at 300 ms exactly: nothing at 299.
TEST(VenueOrders, PlainFillNotBeforeItsTime) {
    ScenarioTable table;
    uint64_t nextId = 1;
    VenueOrders m(table, nextId);
    VenueOutput out;
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    m.onRequest(toRequest({0, 'D', nos("A", "BTC", mkt)}, keep), clockAt(0), out);
    // Deadlines are on the monotonic scale of the fake clock, so 300 ms after the request is
    // 5000300.
    EXPECT_EQ(m.nextDeadline(), baseMono + 300);
    // Drops the ack, so that the checks below see just what the timers give.
    out.clear();
    m.onTimer(clockAt(299), out);
    EXPECT_TRUE(out.replies.empty());
    m.onTimer(clockAt(300), out);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(m.liveCount(), 0u);
    // The maximum means no step is waiting. The loop in drive relies on it to end.
    EXPECT_EQ(m.nextDeadline(), std::numeric_limits<int64_t>::max());
}

// Mid-scenario the record is taken and restored into a fresh machine 1 s later:
// the step already past runs at the next onTimer with its own TransactTime, the
// later ones at their times; the record round-trips exactly.
TEST(VenueOrders, RecordRestoresMidScenario) {
    ScenarioTable table;
    // The delays add up to these due times: ack at 0, 20 filled at 100, the refusal in force from
    // 100, 30 filled at 600, the last 50 at 2600. The refusal text holds characters that a record
    // of blank-separated key=value pairs must escape.
    table.rules = {rule("X", {}), rule("REST", {step(StepKind::Ack), fillQty(100, "20"),
                                                withText(step(StepKind::RefuseCancel), 0, "no |=%"),
                                                fillQty(500, "30", "10.5"), fillRest(2000)})};
    uint64_t nextId = 1;
    VenueOrders a(table, nextId);
    // Stopping at 150 leaves the order between its steps: the ack and the first fill are out, the
    // refusal is in force, two fills are still to come. The ClOrdID holds a field separator, a
    // blank, '=' and '%' to try the record's escaping.
    const auto got =
        drive(a, {{0, 'D', nos("A\x01 =%", "REST", "|54=1|38=100|40=2|44=10|1=ACC 1")}}, 150);
    ASSERT_EQ(got.size(), 2u);
    const std::string rec = a.recordOf("Q-O-1");
    ASSERT_FALSE(rec.empty());
    // The record has to stay on one line and free of field separators, although the ClOrdID inside
    // it contains one.
    EXPECT_EQ(rec.find('\n'), std::string::npos);
    EXPECT_EQ(rec.find('\x01'), std::string::npos);

    uint64_t id2 = 1;
    VenueOrders b(table, id2);
    std::string why;
    ASSERT_TRUE(b.restore(rec, clockAt(1000), why)) << why;
    EXPECT_EQ(b.recordOf("Q-O-1"), rec);
    // Restoring moves the id counter past the restored order, so that a new order cannot get Q-O-1
    // a second time.
    EXPECT_GT(id2, 1u);
    VenueOutput out;
    // At 1000 ms only the step due at 600 is late, so exactly one reply is expected.
    b.onTimer(clockAt(1000), out);
    ASSERT_EQ(out.replies.size(), 1u);
    const std::string& fill = out.replies[0].body;
    EXPECT_EQ(field(fill, "32"), "30");
    // The 20 filled before the record was taken plus the 30 of this step.
    EXPECT_EQ(field(fill, "14"), "50");
    EXPECT_EQ(field(fill, "1"), "ACC 1");
    EXPECT_EQ(field(fill, "60"), "20260102-03:04:06.278");  // due at 600 ms, not 1000
    // Passed as 600, because checkReply compares the reply's own time with this one, and a late
    // step keeps its due time.
    checkReply({600, out.replies[0]});
    // 600 + 2000: the next delay counts from when the late step was due. Counted from the restore
    // it would be 3000.
    EXPECT_EQ(b.nextDeadline(), baseMono + 2600);
    // The refusal in force survives the restart.
    out.clear();
    std::deque<std::string> keep;  // a deque: the views into it stay valid as it grows
    b.onRequest(toRequest({1100, 'F', "11=B|37=Q-O-1|55=REST|54=1"}, keep), clockAt(1100), out);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(field(out.replies[0].body, "58"), "no |=%");
    out.clear();
    b.onTimer(clockAt(2600), out);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(field(out.replies[0].body, "39"), "2");
    // A finished order has no record, so there is nothing left to restore.
    EXPECT_EQ(b.recordOf("Q-O-1"), "");

    // A table that changed under the order: it goes on as a plain one.
    ScenarioTable other;
    uint64_t id3 = 1;
    // This table has no rule for REST. The remaining 80 are filled at once by the first timer run,
    // in a single reply.
    VenueOrders c(other, id3);
    ASSERT_TRUE(c.restore(rec, clockAt(1000), why)) << why;
    out.clear();
    c.onTimer(clockAt(1000), out);
    ASSERT_EQ(out.replies.size(), 1u);
    EXPECT_EQ(field(out.replies[0].body, "39"), "2");

    // Each record breaks something: empty, no fields after the version word, CumQty 2 above a
    // quantity of 1, another version word, a bad escape. Each goes to a fresh machine, so no
    // earlier attempt can influence the result.
    for (const char* badRec :
         {"", "VO1", "VO1 oid=Q-O-1 cl=A qty=1 st=0 cum=2", "VO2 oid=Q-O-1",
          "VO1 oid=Q-O-1 cl=%ZZ qty=1 st=0", "VO1 oid=Q-O-1 cl=A qty=1 st=2"}) {
        VenueOrders d(table, id3);
        EXPECT_FALSE(d.restore(badRec, clockAt(0), why)) << badRec;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
