// The real quorvane-log on logs made to show one fault each: the line-length
// limit, CR LF line ends, an empty log, combined short options, --stats per
// host and its plurals, a MsgType typed in the wrong case, long MsgType names.
#include "run_tool.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The third field is the SenderCompID expected from the client: the logs below carry 49=CLI on
// received messages and 49=SRV on sent ones, so they fit this line.
const std::string tasks = "127.0.0.1:1 | SRV | CLI\n";

// The date is fixed, so callers vary only the time. `dir` has to bring both arrow and word, as in
// "<- RECV", because only the colon is added here. The result ends in exactly one line feed, so
// records can be joined with +.
std::string rec(std::string_view time, std::string_view peer, std::string_view dir,
                std::string_view msg) {
    return "[2026-12-14 " + std::string(time) + "] [" + std::string(peer) + "] " +
           std::string(dir) + ": " + std::string(msg) + "\n";
}

// A record whose line, without its line feed, is `bytes` long.
std::string recordOfLength(std::size_t bytes) {
    // The head is 76 bytes long. For `bytes` = 100 the filler is 100 - 76 - 1 = 23 letters, the 1
    // being the closing "|", and the line feed makes the string 101 bytes. `bytes` must be at
    // least 77: below that the unsigned subtraction wraps round to a huge count.
    const std::string head =
        "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|35=0|49=CLI|58=";
    std::string line = head + std::string(bytes - head.size() - 1, 'x') + "|\n";
    return line;
}

// Tests both sides of the limit in one log: a line of exactly 16777216 bytes is kept, one byte
// more is skipped, and the short third record shows that reading resumes at the right place after
// the skip.
TEST(LogFaults, LineLengthLimitIsSixteenMiBExactly) {
    TempDir dir;
    const std::size_t limit = std::size_t{16} << 20;
    dir.write("quorvane.log",
              recordOfLength(limit) + recordOfLength(limit + 1) + recordOfLength(100));
    const ToolResult r = runTool(dir.path(), {"--raw"});
    EXPECT_EQ(r.status, 0);
    // The long line is reported by its number in the log, 2, and leaves the exit status at 0.
    EXPECT_EQ(r.err,
              "quorvane-log: quorvane.log:2: line longer than 16 MiB (16777216 bytes), skipped\n");
    EXPECT_EQ(countOf(r.out, "\n"), 2u);
    // The first record with its line feed is limit + 1 bytes, the third 100 + 1. An exact total
    // also shows that no part of the skipped line reached the output.
    EXPECT_EQ(r.out.size(), limit + 1 + 101);
}

TEST(LogFaults, CrLfLineEndsAreRead) {
    TempDir dir;
    dir.write("quorvane-tasks.txt", tasks);
    const std::string a = "8=FIX.4.4|35=A|49=CLI|56=SRV|10=1|";
    const std::string b = "8=FIX.4.4|35=A|49=SRV|56=CLI|10=2|";
    dir.write("quorvane.log", "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: " + a +
                                  "\r\n[2026-12-14 10:00:00.001] [10.0.0.1:1000] -> SEND: " + b +
                                  "\r\n");
    // Even --raw drops the carriage return: the expected text is the input with plain line feeds.
    ToolResult r = runTool(dir.path(), {"--raw"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: " + a +
                         "\n[2026-12-14 10:00:00.001] [10.0.0.1:1000] -> SEND: " + b + "\n");
    r = runTool(dir.path(), {"--fields"});
    // CheckSum is the last field before the line end, so a leftover carriage return would show up
    // here, and the match requires the line feed right after the 1.
    EXPECT_NE(r.out.find("    10    CheckSum                = 1\n"), std::string::npos) << r.out;
    r = runTool(dir.path(), {"--explain", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("    answered: Logon at 10:00:00.001 (+1 ms)\n"), std::string::npos)
        << r.out;
}

TEST(LogFaults, EmptyLogSaysNoRecords) {
    TempDir dir;
    dir.write("quorvane-tasks.txt", tasks);
    dir.write("quorvane.log", "");
    // The first element spells out its type because the loop's element type is deduced from it;
    // the braced lists after it have none of their own.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--stats"}, {"--fields"}, {"--explain"}}) {
        const ToolResult r = runTool(dir.path(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quorvane-log: quorvane.log: no records\n");
    }
    // Records that a filter leaves out are no empty log: nothing said.
    dir.write("quorvane.log",
              rec("10:00:00.000", "10.0.0.1:1000", "<- RECV", "8=FIX.4.4|35=0|49=CLI|10=1|"));
    // The Heartbeat (35=0) does not pass --type D. The status is 1 as for an empty log, so only
    // the silent error output tells the two cases apart.
    const ToolResult r = runTool(dir.path(), {"--type", "D"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

// No log or task file is written here, so each outcome must be settled from the arguments alone.
// In "-fq" the f is accepted and only q is named in the error; "-fn" ends with n and so lacks its
// value; "-j65" carries its value attached.
TEST(LogFaults, ShortOptionsCombine) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"-vh"}, 0, ""},
        {{"--help", "-v"}, 0, ""},
        {{"-fq"}, 2, "quorvane-log: usage: unknown option -q (see quorvane-log --help)\n"},
        {{"--nope"}, 2, "quorvane-log: usage: unknown option --nope (see quorvane-log --help)\n"},
        {{"--tasks"},
         2,
         "quorvane-log: usage: option --tasks needs a value (see quorvane-log --help)\n"},
        {{"-fn"}, 2, "quorvane-log: usage: option -n needs a value (see quorvane-log --help)\n"},
        {{"-n", "3"}, 2, "quorvane-log: usage: -n goes with -f (see quorvane-log --help)\n"},
        {{"-f", "-n", "x"},
         2,
         "quorvane-log: usage: -n 'x': not a number of records (see quorvane-log --help)\n"},
        {{"-j", "2"},
         2,
         "quorvane-log: usage: --jobs goes with --check (see quorvane-log --help)\n"},
        {{"--check", "--jobs", "0"},
         2,
         "quorvane-log: usage: --jobs '0': not a number of threads (1 to 64) (see quorvane-log "
         "--help)\n"},
        {{"--check", "-j65"},
         2,
         "quorvane-log: usage: -j '65': not a number of threads (1 to 64) (see quorvane-log "
         "--help)\n"},
    };
    for (const Case& c : cases) {
        const ToolResult r = runTool(dir.path(), c.args);
        // The first argument labels a failure, so a case needs at least one.
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

// One host that connected three times, one record at a time.
TEST(LogFaults, StatsPerHostByDefaultPerConnectionOnRequest) {
    TempDir dir;
    dir.write("quorvane-tasks.txt", tasks);
    std::string log;
    // Ports 1001 to 1003 each get a Logon and its reply within one second of their own, giving the
    // host 6 records and each connection a busiest second of 2.
    for (int port = 1; port <= 3; ++port) {
        const std::string peer = "10.0.0.1:" + std::to_string(1000 + port);
        const std::string t = "10:00:0" + std::to_string(port) + ".000";
        log += rec(t, peer, "<- RECV", "8=FIX.4.4|35=A|49=CLI|56=SRV|10=1|");
        log += rec(t, peer, "-> SEND", "8=FIX.4.4|35=A|49=SRV|56=CLI|10=2|");
    }
    log += rec("10:00:05.000", "[::1]:7000", "<- RECV", "8=FIX.4.4|35=5|49=CLI|10=3|");
    dir.write("quorvane.log", log);

    ToolResult r = runTool(dir.path(), {"--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countOf(r.out, "\nhost "), 2u) << r.out;
    // rfind with position 0 can match only at the very start, so this means "begins with". The
    // summary therefore comes first, and each host heading follows a line feed, as the count above
    // relies on.
    EXPECT_EQ(r.out.rfind("all hosts (2)\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("host 10.0.0.1\n  records      6, from 2026-12-14 10:00:01.000"),
              std::string::npos)
        << r.out;
    // The host is shown without the brackets and port that the log has around an IPv6 address.
    EXPECT_NE(r.out.find("host ::1\n  records      1, from"), std::string::npos) << r.out;
    // Plurals: one record in the busiest second of ::1.
    EXPECT_NE(r.out.find("  busiest second 2026-12-14 10:00:05, 1 record\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(" 1 records"), std::string::npos) << r.out;

    r = runTool(dir.path(), {"--stats", "--per-connection"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("all connections (4)\n", 0), 0u) << r.out;
    EXPECT_EQ(countOf(r.out, "\nconnection 10.0.0.1:100"), 3u) << r.out;
    EXPECT_NE(r.out.find("\nconnection [::1]:7000\n"), std::string::npos) << r.out;
    // One such line for the summary and one for each of the four connections. Four of the five say
    // 2 records; the [::1]:7000 connection has just one.
    EXPECT_EQ(countOf(r.out, "  busiest second 2026-12-14 10:00:0"), 5u);
    EXPECT_EQ(countOf(r.out, ", 2 records\n"), 4u) << r.out;

    // A task file that does not fit: one reply, said in the singular.
    dir.write(
        "quorvane.log",
        rec("10:00:01.000", "10.0.0.1:1", "<- RECV", "8=FIX.4.4|35=A|49=CLI|56=SRV|10=1|") +
            rec("10:00:01.001", "10.0.0.1:1", "-> SEND", "8=FIX.4.4|35=A|49=SRV|56=CLI|10=2|"));
    // The log's one received message is from CLI, not OTHER, so the single reply after it counts
    // as a mismatch.
    dir.write("other.txt", "127.0.0.1:1 | SRV | OTHER\n");
    r = runTool(dir.path(), {"--stats", "--tasks", "other.txt"});
    EXPECT_NE(r.err.find("other.txt: 1 reply follows a message from another SenderCompID"),
              std::string::npos)
        << r.err;
}

TEST(LogFaults, MsgTypeInTheWrongCaseAndLongNames) {
    TempDir dir;
    dir.write("quorvane-tasks.txt", tasks);
    std::string log;
    for (const char* type : {"d", "a", "D", "j", "W", "XYZZYXYZZYXYZZY", "0"})
        log += rec("10:00:00.000", "10.0.0.1:1000", "<- RECV",
                   "8=FIX.4.4|35=" + std::string(type) + "|49=CLI|56=SRV|10=1|");
    dir.write("quorvane.log", log);

    ToolResult r = runTool(dir.path(), {"--explain"});
    EXPECT_NE(r.out.find("    no reply: MsgType d (SecurityDefinition) is not answered; the server "
                         "answers only Logon (A), Heartbeat (0) and NewOrderSingle (D); MsgType is "
                         "case-sensitive; D is NewOrderSingle\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("MsgType is case-sensitive; A is Logon\n"), std::string::npos) << r.out;
    // Only d and a become an answered type when their case is changed. The j gets no hint, since J
    // is not among the answered types A, 0 and D.
    EXPECT_EQ(countOf(r.out, "case-sensitive"), 2u) << r.out;

    // Every listing line has its fields in the same column, whatever the
    // length of its MsgType's name.
    r = runTool(dir.path(), {});
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::size_t> columns;
    while (std::getline(lines, line)) {
        // Screen columns: a UTF-8 character (the ellipsis of a cut name) is one.
        const std::size_t at = line.find("SenderCompID=");
        if (at == std::string::npos) continue;  // an order shows its own fields
        std::size_t column = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and add 0; others add 1. The
        // three-byte ellipsis thus counts as one column.
        for (const char c : line.substr(0, at))
            column += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        columns.push_back(column);
    }
    // Seven records less the D order, which is listed without SenderCompID=.
    ASSERT_EQ(columns.size(), 6u) << r.out;
    for (std::size_t c : columns) EXPECT_EQ(c, columns[0]) << r.out;
    // The long name of type j must appear uncut, with two spaces before the fields.
    EXPECT_NE(r.out.find("BusinessMessageReject  SenderCompID"), std::string::npos) << r.out;
}

}  // namespace
