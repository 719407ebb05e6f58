// --orders: each order's life from ExecutionReports and OrderCancelRejects,
// kept per connection and OrderID, its ClOrdIDs chained through replaces.
#include "run_tool.hpp"
#include "support/process.hpp"
#include "tools/log/orders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds audit-log lines by hand and checks what the order tracking makes of them, first through
// qlog::OrderCollector itself and then through the tool's --orders and --explain output. send and
// recv make the single records, which sessionLog collects into one session over two connections.
// That session feeds both the collector test and the --orders test, so a change to one of its
// records has to be followed in the expected values of both. The collector test compares lives in
// the compact form shortly gives them, while the --orders test compares the complete printed text.
// The --explain test writes a log of its own, with Logons and with 49 and 56 in its records.
std::string send(const char* time, const char* peer, const std::string& body) {
    return std::string("[2026-12-14 ") + time + "] [" + peer +
           "] -> SEND: 8=FIX.4.4|9=99|35=" + body + "|10=000|";
}
// The prefix ends at "35=", so body has to begin with the bare message type: "D|34=2" becomes
// 35=D|34=2. The length 99 and the checksum 000 are the same whatever the body holds, so these
// lines only suit code that does not verify them. There is no newline at the end; joined adds it
// where a file is written.
std::string recv(const char* time, const char* peer, const std::string& body) {
    return std::string("[2026-12-14 ") + time + "] [" + peer +
           "] <- RECV: 8=FIX.4.4|9=99|35=" + body + "|10=000|";
}

const char* const a = "10.0.0.1:1000";
const char* const b = "10.0.0.2:2000";

// A partial fill, a replace, a cancel; a rejected order; a cancel of an
// order the server does not know; the same OrderID on another connection.
const std::vector<std::string> sessionLog = {
    recv("10:00:00.000", a, "D|34=2|11=C-1|55=QV-PARTIAL|54=1|38=100|40=2|44=10"),
    send("10:00:00.100", a,
         "8|34=2|37=O-1|11=C-1|17=E1|150=0|39=0|55=QV-PARTIAL|54=1|151=100|14=0"),
    send("10:00:00.400", a,
         "8|34=3|37=O-1|11=C-1|17=E2|150=F|39=1|55=QV-PARTIAL|54=1|32=40|31=10|151=60|14=40"),
    recv("10:00:01.000", a, "G|34=3|11=C-2|41=C-1|55=QV-PARTIAL|54=1|38=80|40=2|44=10"),
    send("10:00:01.100", a, "8|34=4|37=O-1|11=C-2|41=C-1|17=E3|150=E|39=E|55=QV-PARTIAL|54=1"),
    send("10:00:01.200", a, "8|34=5|37=O-1|11=C-2|41=C-1|17=E4|150=5|39=1|55=QV-PARTIAL|54=1"),
    send("10:00:01.300", a, "8|34=6|37=O-1|11=C-2|17=E5|150=I|39=1|55=QV-PARTIAL|54=1"),
    send("10:00:01.400", a,
         "8|34=7|43=Y|37=O-1|11=C-1|17=E2|150=F|39=1|55=QV-PARTIAL|54=1|32=40|31=10"),
    recv("10:00:02.000", a, "F|34=4|11=C-3|41=C-2|55=QV-PARTIAL|54=1|38=80"),
    send("10:00:02.100", a, "8|34=8|37=O-1|11=C-3|41=C-2|17=E6|150=6|39=6|55=QV-PARTIAL|54=1"),
    send("10:00:02.200", a,
         "8|34=9|37=O-1|11=C-3|41=C-2|17=E7|150=4|39=4|55=QV-PARTIAL|54=1|151=0|14=40"),
    recv("10:00:03.000", a, "D|34=5|11=R-1|55=BAD|54=2|38=1|40=1"),
    send("10:00:03.100", a, "8|34=10|37=NONE|11=R-1|17=E8|150=8|39=8|103=1|55=BAD|54=2|58=no"),
    recv("10:00:04.000", a, "F|34=6|11=C-9|41=X-1|55=QV-REST|54=1"),
    send("10:00:04.100", a, "9|34=11|37=NONE|11=C-9|41=X-1|39=8|434=1|102=1|58=unknown order"),
    send("10:00:05.100", b, "8|34=2|37=O-1|11=K-1|17=E1|150=0|39=0|55=QV-FILL|54=2"),
    send("10:00:05.400", b, "8|34=3|37=O-1|11=K-1|17=E2|150=F|39=2|55=QV-FILL|54=2|32=5|31=11"),
    recv("10:00:06.000", b, "F|34=4|11=K-2|41=K-1|55=QV-FILL|54=2"),
    send("10:00:06.100", b, "9|34=4|37=O-1|11=K-2|41=K-1|39=2|434=1|102=0|58=too late"),
};

// One life in short: peer, ClOrdIDs, OrderID, Symbol, Side, steps, fills, final.
std::string shortly(const qlog::OrderLife& o) {
    // The parts are joined by single spaces even when they are empty, so a missing value shows as
    // a wider gap. "R-1  BAD" is an order without an OrderID, and the four spaces after X-1 stand
    // for a missing OrderID, Symbol and Side.
    std::string s = o.peer + " ";
    for (std::size_t i = 0; i < o.clOrdIds.size(); ++i) s += (i ? ">" : "") + o.clOrdIds[i];
    s += " " + o.orderId + " " + o.symbol + " " + o.side + " ";
    // Dropping six characters takes off hours and minutes: "10:00:00.400" becomes "00.400". A step
    // time shorter than that would make substr throw.
    for (std::size_t i = 0; i < o.steps.size(); ++i)
        s += (i ? "," : "") + o.steps[i].state + "@" + o.steps[i].time.substr(6);
    s += " ";
    for (const qlog::OrderFill& f : o.fills) s += f.qty + "@" + f.px + ";";
    return s + " " + o.final;
}

// The session case pins several rules at once. The repeat of E2 marked 43=Y adds neither a step
// nor a second 40@10, and the status report (150=I) adds no step. A replace extends the ClOrdID
// chain to C-1>C-2, but the cancel's own C-3 does not join it. An OrderID of NONE counts as no
// OrderID. The refused cancel of K-1 is a step that leaves the final state Filled, while the one
// for X-1, with no order behind it, ends as Unknown.
TEST(OrderCollector, LivesFromTheReports) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> lives;
    } cases[] = {
        {"partial fill, replace, cancel; reject; unknown order; another connection",
         sessionLog,
         {"10.0.0.1:1000 C-1>C-2 O-1 QV-PARTIAL 1 New@00.100,PartiallyFilled@00.400,"
          "PendingReplace@01.100,Replaced@01.200,PendingCancel@02.100,Canceled@02.200 40@10; "
          "Canceled",
          "10.0.0.1:1000 R-1  BAD 2 Rejected@03.100  Rejected",
          "10.0.0.1:1000 X-1    CancelRejected@04.100  Unknown",
          "10.0.0.2:2000 K-1 O-1 QV-FILL 2 New@05.100,Filled@05.400,CancelRejected@06.100 5@11; "
          "Filled"}},
        // A cancel whose report comes without OrderID finds the order by
        // its OrigClOrdID.
        {"report without OrderID",
         {send("10:00:00.100", a, "8|37=O-7|11=C-1|150=0|39=0|55=S|54=1"),
          send("10:00:00.200", a, "8|11=C-2|41=C-1|150=4|39=4|55=S|54=1")},
         {"10.0.0.1:1000 C-1 O-7 S 1 New@00.100,Canceled@00.200  Canceled"}},
        // What the client sends and other messages are no reports.
        {"no reports", {recv("10:00:00.000", a, "D|11=C-1|55=S"), send("10:00:00.1", a, "0")}, {}},
    };
    // Each case gets a fresh collector; with a shared one, O-1 and C-1 from one case could be
    // mixed up with those of the next.
    for (const auto& c : cases) {
        qlog::OrderCollector orders;
        // A line that does not parse is passed over without a failure here, so a slip in a
        // hand-written record shows up only as a missing step or life in the comparison below.
        for (const std::string& line : c.lines) {
            const qlog::ParseResult p = qlog::parseRecord(line);
            if (p.whole) orders.add(p.record);
        }
        // The vectors are compared element by element, so the sequence in which orders() returns
        // the lives is checked too, not just their content.
        std::vector<std::string> got;
        for (const qlog::OrderLife& o : orders.orders()) got.push_back(shortly(o));
        EXPECT_EQ(got, c.lives) << c.name;
    }
}

// The last line gets its newline as well, so the file does not end in a record that looks half
// written.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// The full output is compared, which fixes spacing and sequence too. Parts without a value are
// left out, label included: R-1 has neither an OrderID nor a fills part. Side codes 1 and 2 are
// printed as Buy and Sell.
TEST(LogOrders, LinesJsonFiltersAndNone) {
    TempDir dir;
    dir.write("quorvane.log", joined(sessionLog));
    const ToolResult r = runTool(dir.path(), {"--orders"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "10.0.0.1:1000  C-1 > C-2  OrderID O-1  QV-PARTIAL Buy  New 10:00:00.100, "
              "PartiallyFilled 10:00:00.400, PendingReplace 10:00:01.100, Replaced "
              "10:00:01.200, PendingCancel 10:00:02.100, Canceled 10:00:02.200  fills 40@10  "
              "final Canceled\n"
              "10.0.0.1:1000  R-1  BAD Sell  Rejected 10:00:03.100  final Rejected\n"
              "10.0.0.1:1000  X-1  CancelRejected 10:00:04.100  final Unknown\n"
              "10.0.0.2:2000  K-1  OrderID O-1  QV-FILL Sell  New 10:00:05.100, Filled "
              "10:00:05.400, CancelRejected 10:00:06.100  fills 5@11  final Filled\n");
    EXPECT_EQ(r.err, "");

    // The address alone matches whatever the port. Both connections have an order O-1, so the
    // result also shows that the other one's steps and its fill of 40 do not leak into this
    // object.
    const ToolResult json = runTool(dir.path(), {"--orders", "--json", "--peer", "10.0.0.2"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              R"({"peer":"10.0.0.2:2000","order_id":"O-1","cl_ord_ids":["K-1"],"symbol":"QV-FILL",)"
              R"("side":"Sell","states":[{"state":"New","time":"10:00:05.100"},)"
              R"({"state":"Filled","time":"10:00:05.400"},)"
              R"({"state":"CancelRejected","time":"10:00:06.100"}],)"
              R"("fills":[{"qty":"5","px":"11","time":"10:00:05.400"}],"final":"Filled"})"
              "\n");

    // Standard input and a time window that holds no order: exit 1.
    const ToolResult none = runTool(dir.path(), {"--orders", "--until", "09:00", "quorvane.log"});
    // The earliest record is from 10:00:00.000, so a bound of 09:00 excludes the whole session.
    // Status 1 keeps "nothing found" apart from success (0) and wrong usage (2).
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_EQ(none.out, "");

    // The expected texts are fragments looked up in the error output. The last one stops before
    // the list of options, so that list can change without breaking this test.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } usage[] = {
        {{"--orders", "--type", "8"}, "--orders takes --peer, --since and --until, not --type"},
        {{"--orders", "-f"}, "--orders reads to the end and cannot follow"},
        {{"--orders", "--stats"}, "--stats cannot be combined with another of"},
    };
    // The directory still holds the log that the first run read with status 0, so a status of 2
    // comes from the arguments and not from missing input.
    for (const auto& u : usage) {
        const ToolResult bad = runTool(dir.path(), u.args);
        EXPECT_EQ(bad.status, 2) << u.why;
        EXPECT_NE(bad.err.find(u.why), std::string::npos) << bad.err;
    }
}

// --explain pairs a replace, a status request and a cancel with the
// ExecutionReports that answer them, and a cancel of an unknown order with
// its OrderCancelReject.
TEST(LogOrders, ExplainPairsCancelReplaceAndStatus) {
    TempDir dir;
    // The task names the same two IDs, SRV and CLI, that the Logons in the log carry in 49 and 56.
    dir.write("quorvane-tasks.txt", "127.0.0.1:0 | SRV | CLI\n");
    dir.write(
        "quorvane.log",
        "[2026-12-14 09:59:59.000] [10.0.0.1:1000] <- RECV: "
        "8=FIX.4.4|9=99|35=A|34=1|49=CLI|56=SRV|98=0|108=30|10=000|\n"
        "[2026-12-14 09:59:59.100] [10.0.0.1:1000] -> SEND: "
        "8=FIX.4.4|9=99|35=A|34=1|49=SRV|56=CLI|98=0|108=30|10=000|\n"
        "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: "
        "8=FIX.4.4|9=99|35=D|34=2|49=CLI|56=SRV|11=C-1|55=QV-REST|54=1|38=100|40=2|44=10|10=000|\n"
        "[2026-12-14 10:00:00.100] [10.0.0.1:1000] -> SEND: "
        "8=FIX.4.4|9=99|35=8|34=2|49=SRV|56=CLI|37=O-1|11=C-1|17=E1|150=0|39=0|55=QV-REST|54=1|10="
        "000|\n"
        "[2026-12-14 10:00:01.000] [10.0.0.1:1000] <- RECV: "
        "8=FIX.4.4|9=99|35=G|34=3|49=CLI|56=SRV|11=C-2|41=C-1|55=QV-REST|54=1|38=80|40=2|44=10|10="
        "000|\n"
        "[2026-12-14 10:00:01.200] [10.0.0.1:1000] -> SEND: "
        "8=FIX.4.4|9=99|35=8|34=3|49=SRV|56=CLI|37=O-1|11=C-2|41=C-1|17=E4|150=5|39=0|55=QV-REST|"
        "54=1|10=000|\n"
        "[2026-12-14 10:00:01.500] [10.0.0.1:1000] <- RECV: "
        "8=FIX.4.4|9=99|35=H|34=4|49=CLI|56=SRV|11=C-2|55=QV-REST|54=1|10=000|\n"
        "[2026-12-14 10:00:01.600] [10.0.0.1:1000] -> SEND: "
        "8=FIX.4.4|9=99|35=8|34=4|49=SRV|56=CLI|37=O-1|11=C-2|17=E5|150=I|39=0|55=QV-REST|54=1|10="
        "000|\n"
        "[2026-12-14 10:00:02.000] [10.0.0.1:1000] <- RECV: "
        "8=FIX.4.4|9=99|35=F|34=5|49=CLI|56=SRV|11=C-3|41=C-2|55=QV-REST|54=1|38=80|10=000|\n"
        "[2026-12-14 10:00:02.100] [10.0.0.1:1000] -> SEND: "
        "8=FIX.4.4|9=99|35=8|34=5|49=SRV|56=CLI|37=O-1|11=C-3|41=C-2|17=E6|150=4|39=4|55=QV-REST|"
        "54=1|10=000|\n"
        "[2026-12-14 10:00:04.000] [10.0.0.1:1000] <- RECV: "
        "8=FIX.4.4|9=99|35=F|34=6|49=CLI|56=SRV|11=C-9|41=X-1|55=QV-REST|54=1|10=000|\n"
        "[2026-12-14 10:00:04.100] [10.0.0.1:1000] -> SEND: "
        "8=FIX.4.4|9=99|35=9|34=6|49=SRV|56=CLI|37=NONE|11=C-9|41=X-1|39=8|434=1|102=1|58=unknown "
        "order|10=000|\n");
    const ToolResult r = runTool(dir.path(), {"--explain", "-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The delays follow from the log: the replace of 10:00:01.000 is answered at 10:00:01.200,
    // hence +200 ms. Both the replace and the status request carry 11=C-2, so the ClOrdID alone
    // does not tell their reports apart; the request of 10:00:01.500 has to get the later one,
    // with 150=I.
    for (const char* line :
         {"    answered: ExecutionReport at 10:00:01.200 (+200 ms) with ExecType 5 (Replaced)\n",
          "    answered: ExecutionReport at 10:00:01.600 (+100 ms) with ExecType I (Order "
          "status)\n",
          "    answered: ExecutionReport at 10:00:02.100 (+100 ms) with ExecType 4 (Canceled)\n",
          "    rejected: OrderCancelReject at 10:00:04.100 (+100 ms); CxlRejReason 1 (Unknown "
          "order): \"unknown order\"\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // This also covers the requests not listed above, such as the new order of 10:00:00.000.
    EXPECT_EQ(r.out.find("no reply"), std::string::npos) << r.out;

    // The listing shows what names the order in each request and refusal.
    const ToolResult list = runTool(dir.path(), {});
    ASSERT_EQ(list.status, 0) << list.err;
    // The newline closing each fragment matters. The cancel's line contains "OrigClOrdID=C-2
    // Symbol=QV-REST Side=Buy OrderQty=80", and without the newline after Side=Buy the status
    // request's fragment would be found in there as well.
    for (const char* fields :
         {"ClOrdID=C-2 OrigClOrdID=C-1 Symbol=QV-REST Side=Buy OrderQty=80 Price=10\n",
          "ClOrdID=C-2 Symbol=QV-REST Side=Buy\n",
          "ClOrdID=C-3 OrigClOrdID=C-2 Symbol=QV-REST Side=Buy OrderQty=80\n",
          "OrderID=NONE ClOrdID=C-9 OrigClOrdID=X-1 OrdStatus=Rejected CxlRejResponseTo=Order "
          "cancel "
          "request CxlRejReason=Unknown order\n"})
        EXPECT_NE(list.out.find(fields), std::string::npos) << fields << list.out;
}

}  // namespace
