// The real quorvane-log on small fixtures: --stats figures checked by hand,
// torn lines, the listings and the exit status.
#include "run_tool.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two peers. 10.0.0.1 logs on, sends two orders answered after 300 and 310
// ms, and a Heartbeat; 10.0.0.2 makes every mistake: a Logon from "cli", a
// Logout, a message without MsgType, an order whose reply never comes. Line
// 11 is a record cut short.
const char* const fixture =
    "[2026-12-14 09:59:59.990] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|35=A|49=CLI|56=SRV|10=1|\n"
    "[2026-12-14 09:59:59.991] [10.0.0.1:1000] -> SEND: 8=FIX.4.4|35=A|49=SRV|56=CLI|10=2|\n"
    "[2026-12-14 10:00:00.002] [10.0.0.2:2000] <- RECV: 8=FIX.4.4|35=A|49=cli|56=SRV|10=3|\n"
    "[2026-12-14 10:00:00.100] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|35=D|49=CLI|11=1|10=4|\n"
    "[2026-12-14 10:00:00.150] [10.0.0.2:2000] <- RECV: 8=FIX.4.4|35=5|49=CLI|10=5|\n"
    "[2026-12-14 10:00:00.400] [10.0.0.1:1000] -> SEND: 8=FIX.4.4|35=8|49=SRV|56=CLI|10=6|\n"
    "[2026-12-14 10:00:01.000] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|35=D|49=CLI|11=2|10=7|\n"
    "[2026-12-14 10:00:01.100] [10.0.0.2:2000] <- RECV: 8=FIX.4.4|49=CLI|10=8|\n"
    "[2026-12-14 10:00:01.310] [10.0.0.1:1000] -> SEND: 8=FIX.4.4|35=8|49=SRV|56=CLI|10=9|\n"
    "[2026-12-14 10:00:01.400] [10.0.0.2:2000] <- RECV: 8=FIX.4.4|35=D|49=CLI|11=3|10=10|\n"
    "[2026-12-14 10:00:01.500] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|35=0|49=C\n"
    "[2026-12-14 10:00:01.600] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|35=0|49=CLI|10=11|\n"
    "[2026-12-14 10:00:01.601] [10.0.0.1:1000] -> SEND: 8=FIX.4.4|35=0|49=SRV|56=CLI|10=12|\n";

class LogRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("quorvane.log", fixture);
        dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");
    }
    TempDir dir;
};

TEST_F(LogRun, StatsFiguresOfAFixture) {
    const ToolResult r = runTool(dir.path(), {"--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "quorvane-log: quorvane.log:11: not a whole record, skipped\n");
    EXPECT_EQ(r.out,
              "all hosts (2)\n"
              "  records      12, from 2026-12-14 09:59:59.990 to 2026-12-14 10:00:01.601\n"
              "  received     8: no MsgType 1, Logon (A) 2, NewOrderSingle (D) 3, Logout (5) 1, "
              "Heartbeat (0) 1\n"
              "  sent         4: Logon (A) 1, ExecutionReport (8) 2, Heartbeat (0) 1\n"
              "  inbound      answered 4, unanswered 4: SenderCompID not the ClientID 1, no "
              "MsgType 1, MsgType not answered 1, records end before the reply 1\n"
              "  order round trip p50 300 ms, p99 310 ms, max 310 ms (2 orders)\n"
              "  busiest second 2026-12-14 10:00:01, 6 records\n"
              "host 10.0.0.1\n"
              "  records      8, from 2026-12-14 09:59:59.990 to 2026-12-14 10:00:01.601\n"
              "  received     4: Logon (A) 1, NewOrderSingle (D) 2, Heartbeat (0) 1\n"
              "  sent         4: Logon (A) 1, ExecutionReport (8) 2, Heartbeat (0) 1\n"
              "  inbound      answered 4, unanswered 0\n"
              "  order round trip p50 300 ms, p99 310 ms, max 310 ms (2 orders)\n"
              "  busiest second 2026-12-14 10:00:01, 4 records\n"
              "host 10.0.0.2\n"
              "  records      4, from 2026-12-14 10:00:00.002 to 2026-12-14 10:00:01.400\n"
              "  received     4: no MsgType 1, Logon (A) 1, NewOrderSingle (D) 1, Logout (5) 1\n"
              "  sent         0\n"
              "  inbound      answered 0, unanswered 4: SenderCompID not the ClientID 1, no "
              "MsgType 1, MsgType not answered 1, records end before the reply 1\n"
              "  order round trip (no order answered)\n"
              "  busiest second 2026-12-14 10:00:00, 2 records\n");

    // A filter narrows what is counted, not how replies are paired.
    const ToolResult d = runTool(dir.path(), {"--stats", "--type", "D"});
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(d.out.find("  records      3, from 2026-12-14 10:00:00.100"), std::string::npos)
        << d.out;
    EXPECT_NE(d.out.find("  inbound      answered 2, unanswered 1: records end before the "
                         "reply 1\n  order round trip p50 300 ms, p99 310 ms, max 310 ms (2 "
                         "orders)\n"),
              std::string::npos)
        << d.out;
}

// One host (or one connection): its figures are the whole log's, said once.
TEST_F(LogRun, StatsOfOneHostIsOneBlock) {
    ToolResult r = runTool(dir.path(), {"--stats", "--peer", "10.0.0.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "all hosts (1)\n"
              "  records      8, from 2026-12-14 09:59:59.990 to 2026-12-14 10:00:01.601\n"
              "  received     4: Logon (A) 1, NewOrderSingle (D) 2, Heartbeat (0) 1\n"
              "  sent         4: Logon (A) 1, ExecutionReport (8) 2, Heartbeat (0) 1\n"
              "  inbound      answered 4, unanswered 0\n"
              "  order round trip p50 300 ms, p99 310 ms, max 310 ms (2 orders)\n"
              "  busiest second 2026-12-14 10:00:01, 4 records\n");
    r = runTool(dir.path(), {"--stats", "--per-connection", "--peer", "10.0.0.2:2000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("all connections (1)\n  records      4, ", 0), 0u) << r.out;
    EXPECT_EQ(countOf(r.out, "  records  "), 1u) << r.out;
}

TEST_F(LogRun, ListingsTornLinesAndExitStatus) {
    // Decoded lines: the torn line 11 is reported and skipped, the rest shown.
    ToolResult r = runTool(dir.path(), {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quorvane-log: quorvane.log:11: not a whole record, skipped\n");
    EXPECT_EQ(countOf(r.out, "\n"), 12u);
    EXPECT_NE(
        r.out.find("2026-12-14 10:00:00.100  10.0.0.1:1000         <-  NewOrderSingle         "
                   "ClOrdID=1\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // not a terminal: no colour

    // --raw: the matching lines unchanged.
    r = runTool(dir.path(), {"--raw", "--peer", "10.0.0.2", "--recv", "--until", "10:00:01.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "[2026-12-14 10:00:00.002] [10.0.0.2:2000] <- RECV: "
              "8=FIX.4.4|35=A|49=cli|56=SRV|10=3|\n"
              "[2026-12-14 10:00:00.150] [10.0.0.2:2000] <- RECV: 8=FIX.4.4|35=5|49=CLI|10=5|\n"
              "[2026-12-14 10:00:01.100] [10.0.0.2:2000] <- RECV: 8=FIX.4.4|49=CLI|10=8|\n");

    // --fields: every field with its name and meaning.
    r = runTool(dir.path(), {"--fields", "--type", "8", "--since", "10:00:01"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("    35    MsgType                 = 8  (ExecutionReport)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(countOf(r.out, "ExecutionReport"), 2u);  // one record: head and MsgType line

    // A filter that matches nothing: 1. A missing file: 2, named with the reason.
    r = runTool(dir.path(), {"--sender", "NOBODY"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    r = runTool(dir.path(), {"quorvane.log", "missing.log"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("quorvane-log: missing.log: No such file or directory\n"),
              std::string::npos);
    r = runTool(dir.path(), {"--since", "25:00"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--since '25:00'"), std::string::npos) << r.err;
    r = runTool(dir.path(), {"--explain", "--tasks", "none.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane-log: none.txt: No such file or directory\n");
    // A task file that does not fit the log: its replies give it away.
    dir.write("other-tasks.txt", "127.0.0.1:1 | SRV | OTHER\n");
    r = runTool(dir.path(), {"--explain", "--tasks", "other-tasks.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("quorvane-log: other-tasks.txt: 4 replies follow messages from another "
                         "SenderCompID than its ClientID"),
              std::string::npos)
        << r.err;
    r = runTool(dir.path(), {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Examples:"), std::string::npos);

    // A last line without its line feed is cut: reported with its number.
    dir.write("cut.log", std::string(fixture) + "[2026-12-14 10:00:02.000] [10.0.0.1:1000] <- R");
    r = runTool(dir.path(), {"--raw", "cut.log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("quorvane-log: cut.log:14: not a whole record (no line end), skipped"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(countOf(r.out, "\n"), 12u);
}

}  // namespace
