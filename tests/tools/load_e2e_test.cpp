// quorvane-load end to end: the real load client against the real server,
// with its settings from the task file as quorvane-client reads them, and a
// server that is not there.
#include "support/process.hpp"
#include "tool_run.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kLoad = QUORVANE_LOAD_BIN;

// The task file alone tells quorvane-load where the server is and as whom to
// log on: a wildcard listen address is reached on loopback, ClientID and
// ServerID become our SenderCompID and TargetCompID (the server answers no
// other sender, and every reply's CompIDs are checked). Short options take
// their values joined.
TEST(Load, SettingsFromTheTaskFile) {
    TempDir dir;
    Listening l = startListening(dir, [](int port) {
        return "# a comment first\n0.0.0.0:" + std::to_string(port) + " | LOAD-SRV | LOAD-CLI\n";
    });
    ASSERT_TRUE(l.server);
    ASSERT_TRUE(l.server->waitForOutput("(Audit: ON)\n")) << l.server->output();
    const ToolRun r = runTool(kLoad, {"-mpingpong", "-c2", "-d0.3", "-w0", "--kv"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" ok=1\n"), std::string::npos) << r.out;
    const std::string log = dir.read("quorvane.log");
    EXPECT_NE(log.find("|49=LOAD-CLI|56=LOAD-SRV|"), std::string::npos);
    EXPECT_NE(log.find("|49=LOAD-SRV|56=LOAD-CLI|"), std::string::npos);
}

// -a A,B shares the connections out over both servers, a slice each, the
// first to A.
TEST(Load, ConnectionsSharedOverSeveralAddresses) {
    TempDir dirA, dirB;
    Listening a = startListening(dirA);
    Listening b = startListening(dirB);
    ASSERT_TRUE(a.server && b.server);
    ASSERT_TRUE(a.server->waitForOutput("(Audit: ON)\n")) << a.server->output();
    ASSERT_TRUE(b.server->waitForOutput("(Audit: ON)\n")) << b.server->output();
    const std::string both =
        "127.0.0.1:" + std::to_string(a.port) + ",127.0.0.1:" + std::to_string(b.port);
    const ToolRun r = runTool(kLoad, {"-a", both, "-c5", "-d0.3", "-w0", "--kv"}, dirA.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" logged_on=5 "), std::string::npos) << r.out;
    // Connections 0, 1 and 2 to A, 3 and 4 to B.
    const std::string logon = "|35=A|49=QUARN_CLIENT|";
    EXPECT_TRUE(waitForFileCount(dirA, "quorvane.log", logon, 3));
    EXPECT_TRUE(waitForFileCount(dirB, "quorvane.log", logon, 2));
    EXPECT_EQ(countOf(dirA.read("quorvane.log"), logon), 3u);
    EXPECT_EQ(countOf(dirB.read("quorvane.log"), logon), 2u);
}

// A server that is not there is one line on standard error and status 2, as
// for the other tools, not a table of failed connections; so is a bad
// command line.
TEST(Load, RefusedConnectionAndUsageExitTwo) {
    // A port held by a socket that does not listen: connecting is refused.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    TempDir dir;
    dir.write("quorvane-tasks.txt", address + " | S | C\n");
    const ToolRun r = runTool(kLoad, {"-d", "0.2"}, dir.path());
    ::close(held);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane-load: connect " + address + ": Connection refused\n");
    EXPECT_EQ(r.out, "");

    const struct {
        std::vector<std::string> args;
        const char* why;
    } usage[] = {
        {{"-x"}, "unknown option -x"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-c"}, "option -c needs a value"},
        {{"-c0"}, "bad value for --connections: 0"},
        {{"-mfly"}, "unknown mode: fly"},
        {{"extra"}, "unexpected argument: extra"},
        {{"--session", "-c2", "-sONE"},
         "--session with --sender is one session on one connection (-c 1); --sender-prefix "
         "names one for each connection"},
        {{"--fix-version", "FIX.4.2"}, "--fix-version goes with --session"},
        {{"--session", "--fix-version", "FIX.4.1"},
         "unknown FIX version: FIX.4.1 (FIX.4.2, FIX.4.3, FIX.4.4 or FIX.5.0SP2)"},
        {{"--sender-prefix", "P"}, "--sender-prefix goes with --session"},
        {{"--session", "--sender-prefix", "A B"}, "bad value for --sender-prefix: A B"},
        {{"--session", "-sONE", "--sender-prefix", "P"},
         "--sender and --sender-prefix exclude each other"},
        {{"--rate", "100"}, "--rate goes with -m match"},
        {{"-morders", "--own-fill"}, "--own-fill goes with -m match"},
        {{"-mmatch", "-T2"},
         "-m match runs on one thread (-T 1): a trade's two reports are paired in one"},
        {{"-mmatch", "--price", "0.0"}, "bad value for --price: 0.0"},
        {{"-mmatch", "--price", "1e2"}, "bad value for --price: 1e2"},
        {{"-mmatch", "--symbol", "X Y"}, "bad value for --symbol: X Y"},
    };
    for (const auto& u : usage) {
        const ToolRun bad = runTool(kLoad, u.args, dir.path());
        EXPECT_EQ(bad.status, 2) << u.why;
        EXPECT_EQ(bad.err,
                  "quorvane-load: usage: " + std::string(u.why) + " (see quorvane-load --help)\n");
    }

    // A session is served on one connection at a time: more connections than
    // the task file has sessions for the address is a set-up error, before
    // any connection; so is a version the file pins the session against.
    const struct {
        std::vector<std::string> args;
        std::string why;
    } setup[] = {
        {{"--session", "-c2"},
         "quorvane-tasks.txt names 1 session(s) for " + address +
             " and no \"*\" line, too few for 2 connections: a FIX session is served on one "
             "connection at a time (--sender-prefix names one for each connection)"},
    };
    for (const auto& u : setup) {
        const ToolRun bad = runTool(kLoad, u.args, dir.path());
        EXPECT_EQ(bad.status, 2) << u.why;
        EXPECT_EQ(bad.err, "quorvane-load: " + u.why + "\n");
    }
}

// Against the server's session mode: pingpong, pipeline and hold with
// numbered TestRequests and orders whose acknowledgement is skipped and whose
// Fill is the reply, each without a bad, missing or unexpected reply, and
// without a Reject; every run logs on with 141=Y, so that runs one after
// another on the same session's numbers all pass.
TEST(Load, SessionModePingPongAndOrders) {
    TempDir dir;
    Listening l = startListening(dir, [](int port) { return taskLine(port); }, 0, {"--session"});
    ASSERT_TRUE(l.server);
    for (const char* mode : {"-mpingpong", "-mpipeline", "-mhold", "-morders"}) {
        const ToolRun r = runTool(kLoad, {mode, "--session", "-d0.7", "-w0", "--kv"}, dir.path());
        EXPECT_EQ(r.status, 0) << mode << r.out << r.err;
        EXPECT_NE(r.out.find(" ok=1\n"), std::string::npos) << mode << r.out;
        EXPECT_NE(r.out.find(" unexpected=0 "), std::string::npos) << mode << r.out;
    }
    EXPECT_EQ(dir.read("quorvane.log").find("|35=3|"), std::string::npos);
}

// Many sessions at once: connection i logs on as the i-th session the task
// file names, each in the version its line pins it to (FIX 4.2, FIXT 1.1 with
// DefaultApplVerID), then, past them, through the "*" line as LOAD0001,
// LOAD0002, ... in FIX 4.4; each its own numbers, orders filled, no Reject.
// A version given against a session's pin is a set-up error, before any
// connection.
TEST(Load, SessionModeManySessionsInTheirVersions) {
    TempDir dir;
    Listening l = startListening(dir,
                                 [](int port) {
                                     const std::string at = "127.0.0.1:" + std::to_string(port);
                                     return at + " | Q-EXCHANGE | ALPHA | FIX.4.2\n" + at +
                                            " | Q-EXCHANGE | BETA | FIX.5.0SP2\n" + at +
                                            " | Q-EXCHANGE | *\n";
                                 },
                                 0, {"--session"});
    ASSERT_TRUE(l.server);
    ASSERT_TRUE(l.server->waitForOutput("(Audit: ON)\n")) << l.server->output();
    for (const char* mode : {"-morders", "-mpingpong"}) {
        const ToolRun r =
            runTool(kLoad, {mode, "--session", "-c4", "-d0.5", "-w0", "--kv"}, dir.path());
        EXPECT_EQ(r.status, 0) << mode << r.out << r.err;
        EXPECT_NE(r.out.find(" logged_on=4 "), std::string::npos) << mode << r.out;
        EXPECT_NE(r.out.find(" ok=1\n"), std::string::npos) << mode << r.out;
    }
    const std::string log = dir.read("quorvane.log");
    for (const char* logon :
         {"8=FIX.4.2|9=76|35=A|49=ALPHA|", "8=FIXT.1.1|9=82|35=A|49=BETA|",
          "8=FIX.4.4|9=79|35=A|49=LOAD0001|", "8=FIX.4.4|9=79|35=A|49=LOAD0002|"})
        EXPECT_NE(log.find(logon), std::string::npos) << logon << "\n" << log;
    EXPECT_NE(log.find("|108=30|1137=9|"), std::string::npos) << log;
    EXPECT_EQ(log.find("49=LOAD0003|"), std::string::npos) << log;
    EXPECT_EQ(log.find("|35=3|"), std::string::npos) << log;
    EXPECT_EQ(log.find("|35=j|"), std::string::npos) << log;

    const ToolRun pinned =
        runTool(kLoad, {"--session", "--fix-version", "FIX.4.4", "-d0.2"}, dir.path());
    EXPECT_EQ(pinned.status, 2);
    EXPECT_EQ(pinned.err,
              "quorvane-load: quorvane-tasks.txt line 1 pins session ALPHA to FIX.4.2, not "
              "--fix-version FIX.4.4\n");
}

// The value of `key` in a --kv line, as a number (-1 when it is missing).
long long kvNumber(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return -1;
    return std::stoll(line.substr(at + key.size() + 2));
}

// Match mode against session mode's book: sessions of the "*" line send limit
// orders of one instrument at one price, half buying, half selling, paced and
// then unthrottled; every order is acknowledged and filled, each trade's two
// reports carry one trade id (SecondaryExecID), and the second run finds the book as empty
// as the first left it. The server's audit log holds exactly the trade
// reports the tool paired, each with its trade id, and no Reject. Orders of
// an instrument outside the book (filled by the scenarios, one side, without
// SecondaryExecID) fail the run.
TEST(Load, MatchModeTradesThroughTheBook) {
    TempDir dir;
    dir.write("quorvane-scenarios.txt",
              "instrument XBT reference=100 book\ninstrument ETH reference=100\n");
    Listening l = startListening(
        dir, [](int port) { return "127.0.0.1:" + std::to_string(port) + " | Q-EXCHANGE | *\n"; },
        0, {"--session"});
    ASSERT_TRUE(l.server);
    ASSERT_TRUE(l.server->waitForOutput("(Audit: ON)\n")) << l.server->output();
    long long trades = 0;
    const std::vector<std::vector<std::string>> runs = {
        {"-mmatch", "--session", "-c4", "--rate", "2000", "-d0.4", "-w0", "--kv"},
        {"-mmatch", "--session", "-c3", "--price", "100.00", "-d0.3", "-w0", "--kv"},
    };
    for (const auto& args : runs) {
        const ToolRun r = runTool(kLoad, args, dir.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" ok=1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" fills=paired "), std::string::npos) << r.out;
        const long long orders = kvNumber(r.out, "orders");
        EXPECT_GT(orders, 10) << r.out;
        EXPECT_EQ(kvNumber(r.out, "trades") * 2, orders) << r.out;
        trades += kvNumber(r.out, "trades");
    }
    const auto reports = static_cast<std::size_t>(trades * 2);
    EXPECT_TRUE(waitForFileCount(dir, "quorvane.log", "|527=", reports));
    const std::string log = dir.read("quorvane.log");
    EXPECT_EQ(countOf(log, "|527="), reports);
    EXPECT_EQ(countOf(log, "|150=F|"), reports);
    EXPECT_EQ(log.find("|35=3|"), std::string::npos);
    EXPECT_EQ(log.find("|35=j|"), std::string::npos);

    const ToolRun off = runTool(
        kLoad,
        {"-mmatch", "--session", "-c2", "--symbol", "ETH", "--rate", "20", "-d0.2", "-w0", "--kv"},
        dir.path());
    EXPECT_EQ(off.status, 1) << off.out << off.err;
    EXPECT_NE(off.err.find(" (trade report without SecondaryExecID (527)): 8=FIX.4.4|"),
              std::string::npos)
        << off.err;
}

}  // namespace
