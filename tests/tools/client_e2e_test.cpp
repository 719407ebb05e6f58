// quorvane-client end to end: the real client against the real server (which
// picks its own port), a fake server for faulty replies, and the prompt on a
// pseudo-terminal.
#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/reply_check.hpp"
#include "support/process.hpp"
#include "tool_run.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kClient = QUORVANE_CLIENT_BIN;

// A real server on a port it chose, with the given CompIDs.
class Server {
public:
    // Port 0 lets the kernel choose, so no other process can take the port between choosing and
    // binding. The real number is then looked up through the server's process ID.
    explicit Server(std::string_view serverId = "Q-EXCHANGE",
                    std::string_view clientId = "QUARN_CLIENT",
                    const std::vector<std::string>& args = {}) {
        // The server reads its settings from this directory, so the file must exist before the
        // process starts.
        dir_.write("quorvane-tasks.txt",
                   "127.0.0.1:0 | " + std::string(serverId) + " | " + std::string(clientId) + "\n");
        proc_ = std::make_unique<ServerProcess>(dir_.path(), false, 0, args);
        // The tests take 0 to mean that no listening port was found, and check for it before they
        // connect.
        port_ = listeningPort(proc_->pid());
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return dir_.read("quorvane.log"); }
    std::string console() const { return proc_->output(); }

private:
    // Members are destroyed in reverse order, so the process is killed before its directory is
    // deleted.
    TempDir dir_;
    std::unique_ptr<ServerProcess> proc_;
    int port_ = 0;
};

// Gives each test a server of its own in default mode, so its audit log and console hold only what
// that test caused.
class ClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, which could not connect
    // anyway.
    void SetUp() override { ASSERT_NE(server_.port(), 0) << server_.console(); }
    // Runs the client against the fixture's server. The address goes in front of the caller's
    // words, so a test lists only its own options and commands; `input` becomes the client's
    // standard input.
    ToolRun run(std::vector<std::string> args, std::string_view input = {},
                const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {"-a", server_.address()});
        return runTool(kClient, args, work_.path(), input, env);
    }
    Server server_;
    TempDir work_;  // the client's working directory, without a task file
};

std::size_t count(const std::string& s, std::string_view what) { return countOf(s, what); }

// True when some whole line of `out` matches the pattern. The anchors are joined on as plain text,
// so a pattern with a bar outside parentheses would escape them, and literal parentheses or dots
// need a backslash.
bool hasLine(const std::string& out, const std::string& pattern) {
    return std::regex_search(out, std::regex("(^|\n)" + pattern + "(\n|$)"));
}

// Sends one order without --seqnum and checks three views of it: the decoded fields, the raw
// message with its round trip time, and the order as the server logged it. The report shows Side 1
// although the order was a sell, so what was really sent is checked in the audit log.
TEST_F(ClientTest, OrderDecodedWithNamesAndMeanings) {
    const ToolRun r = run({"order", "BTCUSDT", "5", "--side", "sell", "--price", "59000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The text stops before the closing parenthesis because the client goes on to say where its
    // settings came from.
    EXPECT_NE(r.err.find("connecting to " + server_.address() + " as QUARN_CLIENT (to Q-EXCHANGE"),
              std::string::npos)
        << r.err;
    // Tag, FIX 4.4 name, value and meaning, one field a line.
    for (const char* line :
         {R"( +35  MsgType +8 \(ExecutionReport\))", R"( +39  OrdStatus +2 \(Filled\))",
          R"( +54  Side +1 \(Buy\))", R"( +150  ExecType +2 \(Fill.*FIX 4\.2.*\))",
          R"( +11  ClOrdID +QC-\d+-1)", R"( +55  Symbol +BTCUSDT)"})
        EXPECT_TRUE(hasLine(r.out, line)) << line << "\n" << r.out;
    // The raw message and the round trip, at least the server's 300 ms.
    std::smatch m;
    // The first group is the raw message with bars for SOH, the second the time in milliseconds.
    // The line breaks in the pattern require the round trip to follow the message directly.
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex(
            R"(\n  (8=FIX\.4\.4\|9=\d+\|35=8\|[^\n]*\|10=\d{3}\|)\n  round trip (\d+\.\d) ms\n)")))
        << r.out;
    EXPECT_GE(std::stod(m[2]), 300.0);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "colour without a terminal";
    // What was asked for went out: the audit log holds the order as sent.
    const std::string log = server_.log();
    // Side sell is sent as 54=2, and giving a price makes the order a limit order, 40=2. The bars
    // on both sides keep 38=5 from matching 38=50.
    for (const char* f : {"|55=BTCUSDT|", "|54=2|", "|38=5|", "|40=2|", "|44=59000|"})
        EXPECT_NE(log.find(f), std::string::npos) << f;
}

// One run with four commands must use a single connection and one running sequence: Logon is 1,
// the ping's Heartbeat 2, and the orders A1 and B2 are 3 and 4.
TEST_F(ClientTest, SeveralCommandsOnOneConnectionWithSeqNums) {
    const ToolRun r =
        run({"--seqnum", "logon", "ping", "order", "A1", "order", "B2", "--clordid", "MINE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "<- Logon from Q-EXCHANGE"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "<- Heartbeat from Q-EXCHANGE"), 1u);
    // One report for each order. The --clordid option stands after the second order, and the test
    // looks for MINE in the output.
    EXPECT_EQ(count(r.out, "<- ExecutionReport from Q-EXCHANGE"), 2u);
    EXPECT_TRUE(hasLine(r.out, R"( +11  ClOrdID +MINE)")) << r.out;
    const std::string console = server_.console();
    // The server prints this once for each connection it takes, so a client that reconnected
    // between commands would raise the count.
    EXPECT_EQ(count(console, "New Connection Accepted"), 1u) << console;
    // MsgSeqNum from 1, ResetSeqNumFlag on the Logon only.
    const std::string log = server_.log();
    EXPECT_NE(log.find("|35=A|49=QUARN_CLIENT|56=Q-EXCHANGE|34=1|52="), std::string::npos) << log;
    // A second ResetSeqNumFlag would restart the numbering in the middle of the session.
    EXPECT_EQ(count(log, "|141=Y|"), 1u);
    EXPECT_NE(log.find("|35=0|49=QUARN_CLIENT|56=Q-EXCHANGE|34=2|"), std::string::npos);
    // The second order is the fourth message, which shows that the numbers run on across different
    // commands.
    EXPECT_NE(log.find("|34=4|"), std::string::npos);
}

// Two separate runs: an explicit logon, then a ping alone, which has to log on by itself before
// its Heartbeat.
TEST_F(ClientTest, LogonAndPingAnswered) {
    const ToolRun logon = run({"logon"});
    EXPECT_EQ(logon.status, 0) << logon.err;
    EXPECT_TRUE(hasLine(logon.out, R"( +98  EncryptMethod +0 \(None\))")) << logon.out;
    EXPECT_TRUE(hasLine(logon.out, R"( +108  HeartBtInt +30)"));
    // ping logs on first, then sends the Heartbeat.
    const ToolRun ping = run({"ping"});
    EXPECT_EQ(ping.status, 0) << ping.err;
    // Makes sure the Logon is there before the next line compares the two positions.
    EXPECT_NE(ping.out.find("-> Logon"), std::string::npos);
    EXPECT_LT(ping.out.find("-> Logon"), ping.out.find("-> Heartbeat"));
    EXPECT_EQ(count(ping.out, "<- Heartbeat"), 1u);
}

TEST_F(ClientTest, SendFillsInTheHeaderOrSendsAsIs) {
    // Filled in: 8, 9, 49, 56, 52 and 10 around what was written; sound.
    const ToolRun filled = run({"send", "35=0|112=T1|"});
    // The search in the log below makes sense only if this message was sent and answered.
    ASSERT_EQ(filled.status, 0) << filled.err;
    // As is: exactly the bytes written, '|' and \x01 both SOH (BodyLength
    // and CheckSum wrong on purpose; the server does not check them).
    const ToolRun asIs =
        run({"send", R"(8=FIX.4.4|9=5|35=0\x0149=QUARN_CLIENT|10=000|)", "--as-is"});
    ASSERT_EQ(asIs.status, 0) << asIs.err;
    const std::string log = server_.log();
    std::smatch m;
    // Fixes the order of the added fields: MsgType, both CompIDs and SendingTime come first, then
    // the typed 112, then the CheckSum. The group takes the message without the log's prefix.
    ASSERT_TRUE(std::regex_search(
        log, m,
        std::regex(
            R"(<- RECV: (8=FIX\.4\.4\|9=\d+\|35=0\|49=QUARN_CLIENT\|56=Q-EXCHANGE\|52=\d{8}-\d\d:\d\d:\d\d\.\d{3}\|112=T1\|10=\d{3}\|)\n)")))
        << log;
    // The log shows bars, so they are turned back into SOH before BodyLength and CheckSum are
    // verified. The client is the sender here, hence its ID comes first.
    EXPECT_EQ(cfix::checkReply(cfix::barsToSoh(m[1].str()), "QUARN_CLIENT", "Q-EXCHANGE").fault,
              cfix::Fault::None);
    EXPECT_NE(log.find("<- RECV: 8=FIX.4.4|9=5|35=0|49=QUARN_CLIENT|10=000|\n"), std::string::npos)
        << log;
}

// The wrong case in the sender's ID keeps the Logon unanswered. The run must end with status 1 and
// a hint that quotes the ID as sent, and the order must not go out.
TEST_F(ClientTest, NoReplyExitsOneWithTheHintNamingTheSender) {
    const ToolRun r = run({"--timeout", "0.3", "-s", "quarn_client", "order", "X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no reply to the Logon from " + server_.address() + " within 0.3 s"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("SenderCompID (49) equals its ClientID, compared byte for byte"),
              std::string::npos);
    EXPECT_NE(r.err.find("this client sent \"quarn_client\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("NewOrderSingle"), std::string::npos) << "went on after the failed logon";
}

TEST_F(ClientTest, RawAndJsonReadBack) {
    // --raw: only the replies, one a line, sound once '|' is SOH again.
    const ToolRun raw = run({"--raw", "logon", "ping"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    std::vector<std::string> lines;
    // Cuts the output at its line feeds, so that each element holds one reply without the line
    // end.
    for (std::size_t at = 0; at < raw.out.size();) {
        const std::size_t nl = raw.out.find('\n', at);
        lines.push_back(raw.out.substr(at, nl - at));
        at = nl + 1;
    }
    // The loop below indexes two elements, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 2u) << raw.out;
    const char* types[] = {"A", "0"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string msg = cfix::barsToSoh(lines[i]);
        // The replies come from the server, so the expected sender and target are the other way
        // round from a check of the client's own messages.
        const auto check = cfix::checkReply(msg, "Q-EXCHANGE", "QUARN_CLIENT");
        EXPECT_EQ(check.fault, cfix::Fault::None) << lines[i];
        EXPECT_EQ(check.msgType, types[i]);
    }

    // --json, with bytes the server echoes back that are not UTF-8 (0xFF)
    // and a control byte (ESC).
    const ToolRun json = run({"--json", "order", "ETH", "--clordid", "a\xff\x1b\"z"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The order logs on first, so there are two lines: the Logon reply and then the
    // ExecutionReport.
    ASSERT_EQ(count(json.out, "\n"), 2u) << json.out;
    // Skips the Logon's line and keeps the ExecutionReport with its line feed.
    const std::string er = json.out.substr(json.out.find('\n') + 1);
    EXPECT_EQ(er.find('\x1b'), std::string::npos);
    EXPECT_NE(er.find(R"(["11","a\uFFFD\u001b\"z"])"), std::string::npos) << er;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(er.rfind("{\"type\":\"8\",\"rtt_ms\":", 0), 0u) << er;
    EXPECT_NE(er.find(",\"fault\":null,\"fields\":[[\"8\",\"FIX.4.4\"],[\"9\","),
              std::string::npos);
    // Fields are pairs in an array and not members of an object, so their order in the message is
    // kept.
    EXPECT_NE(er.find(R"(["39","2"],["55","ETH"])"), std::string::npos);
}

TEST_F(ClientTest, CommandsFromStandardInput) {
    // The comment and the empty line give no output, so three commands give three raw lines. The
    // quotes keep the blank inside the symbol as one argument.
    const ToolRun ok = run({"--raw"}, "logon\n# a comment\n\nping\norder 'SYM 1' 2\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(count(ok.out, "\n"), 3u) << ok.out;
    EXPECT_NE(ok.out.find("|55=SYM 1|"), std::string::npos);
    // The second line is wrong, so the run must exit with 2, name that line and never get to the
    // ping on the third.
    const ToolRun bad = run({}, "logon\nfly away\nping\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("standard input line 2: unknown command 'fly'"), std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out.find("-> Heartbeat"), std::string::npos);
}

// Checks that the hint after a missing reply follows from what happened: whether a Logon was
// answered, whether a task file names another ClientID, and which type was sent. Each case also
// has a text that would be wrong advice for it.
TEST_F(ClientTest, NoReplyHintFitsWhatTheConnectionSaw) {
    // The task file the client reads names the ClientID it compares with.
    work_.write("quorvane-tasks.txt", "127.0.0.1:1 | Q-EXCHANGE | QUARN_CLIENT\n");
    const struct {
        std::vector<std::string> args;
        const char* hint;     // expected on standard error
        const char* notHint;  // never there
    } cases[] = {
        // Nothing answered yet: the SenderCompID against the file's ClientID.
        {{"-s", "quarn_client", "logon"},
         "this client sent \"quarn_client\" while quorvane-tasks.txt has ClientID "
         "\"QUARN_CLIENT\": they differ only in case",
         "compare the ClientID"},
        {{"-s", "OTHER", "logon"},
         "this client sent \"OTHER\" while quorvane-tasks.txt has ClientID \"QUARN_CLIENT\"",
         "differ only in case"},
        // The Logon was answered: the server reads us, it does not answer this type.
        {{"logon", "send", "35=1|112=T1|"},
         "this server does not answer a TestRequest (35=1)",
         "SenderCompID (49) equals"},
        // A cancel: FIX answers it, the default mode does not.
        {{"logon", "send", "35=F|11=C-1|41=O-1|55=BTCUSDT|54=1|60=20260101-00:00:00|"},
         "hint: FIX answers an OrderCancelRequest with an ExecutionReport or an "
         "OrderCancelReject; quorvane's default mode answers nothing but Logon, Heartbeat and "
         "orders (NewOrderSingle)\n",
         "no reply of its own"},
    };
    for (const auto& c : cases) {
        // The timeout applies to every case, because each one ends in a missing reply. Keeping it
        // at 0.3 s keeps the table quick.
        std::vector<std::string> args = {"--timeout", "0.3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Every case opens a new connection to the same server, so an answered Logon in one case
        // does not affect the next.
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 1) << c.hint << "\n" << r.err;
        EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
        // Guards against a client that prints all its hints at once, which would pass the check
        // above.
        EXPECT_EQ(r.err.find(c.notHint), std::string::npos) << r.err;
    }
}

TEST_F(ClientTest, SendSaysWhatCameBackAndTakesAsIsEitherSide) {
    // --as-is before the text as well as after it.
    const ToolRun first = run({"send", "--as-is", "8=FIX.4.4|9=5|35=0|49=QUARN_CLIENT|10=000|"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("<- Heartbeat"), std::string::npos) << first.out;
    EXPECT_NE(server_.log().find("<- RECV: 8=FIX.4.4|9=5|35=0|49=QUARN_CLIENT|10=000|\n"),
              std::string::npos);

    // Nothing comes back: said on standard error, with why.
    const ToolRun reset = run({"--timeout", "0.3", "send", "35=4|36=9|"});
    EXPECT_EQ(reset.status, 1);
    EXPECT_NE(reset.err.find("nothing came back for the SequenceReset from " + server_.address() +
                             " within 0.3 s"),
              std::string::npos)
        << reset.err;
    EXPECT_NE(reset.err.find("answers nothing but Logon, Heartbeat and orders (NewOrderSingle)"),
              std::string::npos);

    // A message without MsgType is shown as one.
    const ToolRun untyped = run({"--timeout", "0.3", "send", "58=no type|"});
    EXPECT_EQ(untyped.status, 1);
    // 49 follows 9 directly, which shows that no 35 was made up for the message.
    EXPECT_TRUE(
        hasLine(untyped.out, R"(-> message without MsgType \(35\)  8=FIX\.4\.4\|9=\d+\|49=.*)"))
        << untyped.out;
    EXPECT_NE(untyped.err.find("nothing came back for the message without MsgType (35)"),
              std::string::npos)
        << untyped.err;
}

// Starts the client three times in a row and collects the ClOrdIDs echoed in the replies. The
// first order of a run has an ID ending in -1, so the digits before that must differ between the
// runs.
TEST_F(ClientTest, DefaultClOrdIDsDifferBetweenRuns) {
    // Runs in the same second (an order takes 0.3 s) each make their own.
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        const ToolRun r = run({"--raw", "order", "X"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        // With --raw the output holds only replies, so the first 11= is the one in the
        // ExecutionReport.
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\|11=([^|]+)\|)"))) << r.out;
        ids.insert(m[1]);
    }
    // A set drops duplicates, so two equal IDs would leave fewer than three.
    EXPECT_EQ(ids.size(), 3u);
}

// Covers the failures that exit with 2, as opposed to 1 for a missing or faulty reply: a
// connection that cannot be made and command lines that cannot be understood.
TEST(Client, RefusedConnectionAndUsageExitTwo) {
    // A port held by a socket that does not listen: connecting is refused.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the kernel picks a port and getsockname below reads which one.
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    TempDir dir;
    const ToolRun r = runTool(kClient, {"-a", address, "logon"}, dir.path());
    ::close(held);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("connect " + address + ": Connection refused"), std::string::npos)
        << r.err;

    // Each entry is a whole command line and a part of the message it must cause. No case gives
    // the address of a running server, so the result rests on the words alone.
    const struct {
        std::vector<std::string> args;
        const char* why;
    } usage[] = {
        {{"order"}, "order needs a SYMBOL"},
        {{"order", "X", "--side", "up"}, "--side takes buy or sell"},
        {{"--timeout", "0"}, "--timeout takes seconds"},
        {{"-a", "nowhere"}, "missing port"},
        {{"fly"}, "unknown command 'fly'"},
        {{"-x"}, "unknown option -x"},
        {{"cancel"}, "cancel needs --seqnum: it acts on an order a FIX session keeps"},
        {{"order", "X", "status", "C-1"}, "status needs --seqnum"},
        {{"--seqnum", "replace", "C-1"}, "replace needs --qty or --price"},
        {{"--seqnum", "replace", "--qty", "many"}, "--qty must be a number, not 'many'"},
        {{"--seqnum", "cancel", "C-1", "--qty", "1"}, "cancel: unknown word '--qty'"},
        {{"--seqnum", "status", "--side", "up"}, "--side takes buy or sell"},
    };
    for (const auto& u : usage) {
        const ToolRun bad = runTool(kClient, u.args, dir.path());
        EXPECT_EQ(bad.status, 2) << u.why;
        EXPECT_NE(bad.err.find(u.why), std::string::npos) << bad.err;
    }
    // Help that was asked for is a success: it goes to standard output with status 0, not to
    // standard error.
    const ToolRun help = runTool(kClient, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:\n  quorvane-client order BTCUSDT 5"), std::string::npos);
}

// The server uses CompIDs that differ from the defaults, so an answered ping shows that they came
// from the file.
TEST(Client, SettingsFromTheTaskFile) {
    Server server("EXCH-2", "CLI-2");
    ASSERT_NE(server.port(), 0);
    // A wildcard or empty host means the loopback address.
    for (const std::string host : {"0.0.0.0", "", "127.0.0.1"}) {
        TempDir dir;
        // Along with the host this covers a comment, leading blanks and a fourth piece, which is
        // ignored.
        dir.write("quorvane-tasks.txt", "# comment\n  " + host + ":" +
                                            std::to_string(server.port()) +
                                            " | EXCH-2 | CLI-2 | more\n");
        // No -a is given, so the address comes from the file too.
        const ToolRun r = runTool(kClient, {"ping"}, dir.path());
        EXPECT_EQ(r.status, 0) << host << ": " << r.err;
        // The same loopback address is expected for all three hosts, because the client shows the
        // address it really connects to.
        EXPECT_NE(r.err.find("connecting to 127.0.0.1:" + std::to_string(server.port()) +
                             " as CLI-2 (to EXCH-2; settings from quorvane-tasks.txt)"),
                  std::string::npos)
            << r.err;
    }
    // Without a task file: the template's settings (whatever answers there).
    TempDir none;
    // Port 9876 may or may not have a listener on this machine, so the exit status is not checked
    // and the wait is short.
    const ToolRun r = runTool(kClient, {"--timeout", "0.2", "logon"}, none.path());
    EXPECT_NE(r.err.find("connecting to 127.0.0.1:9876 as QUARN_CLIENT (to Q-EXCHANGE; default "
                         "settings)"),
              std::string::npos)
        << r.err;
}

// A fake server on a port of its own: answers the first message with `reply`,
// or, with atOnce, sends it as soon as the client connects. Given several
// replies, it answers the n-th message with the n-th.
class FakeServer {
public:
    // Wraps a single reply into a list and leaves the rest to the other constructor.
    explicit FakeServer(std::string reply, bool atOnce = false)
        : FakeServer(std::vector<std::string>{std::move(reply)}, atOnce) {}
    // Binds and listens before it returns, so a client can connect at once even if the thread has
    // not reached accept yet. Port 0 makes the kernel choose, and getsockname tells the choice to
    // address().
    explicit FakeServer(std::vector<std::string> replies, bool atOnce = false) : atOnce_(atOnce) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The thread starts last, when the socket, the port and atOnce_ are all set. The list is
        // moved into the lambda, which keeps it alive as long as the thread runs.
        thread_ = std::thread([this, replies = std::move(replies)] { serve(replies); });
    }
    // The thread still uses fd_, so it must end before the socket is closed. The join can wait
    // until the client closes or the time limits in serve() run out.
    ~FakeServer() {
        thread_.join();
        ::close(fd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // Serves a single connection. Bytes are gathered in `in` until a whole message is there, so a
    // message split over several reads is answered once, and several in one read are answered in
    // turn.
    void serve(const std::vector<std::string>& replies) {
        pollfd p{fd_, POLLIN, 0};
        // The bound lets the thread, and with it the destructor, end when no client ever connects.
        if (::poll(&p, 1, 10000) <= 0) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        std::string in;
        std::size_t answered = 0;  // replies sent
        // Takes the next reply in order. A caller must make sure that one is left, since the index
        // is not checked here.
        auto answer = [&] {
            const std::string& reply = replies[answered++];
            // Without MSG_NOSIGNAL a client that has already closed would raise SIGPIPE and end
            // the whole test program.
            [[maybe_unused]] ssize_t w = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        };
        // This uses up the first reply, so the client's first message is answered with the second
        // one, if there is any.
        if (atOnce_) answer();
        // Until the client closes, for 10 s at the most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q{c, POLLIN, 0};
            // The short wait brings the loop back to its deadline ten times a second, even if the
            // client stays silent.
            if (::poll(&q, 1, 100) < 0) break;
            if (q.revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(c, buf, sizeof buf);
            // Zero means that the client closed its side, a negative value an error; both end the
            // service.
            if (n <= 0) break;
            in.append(buf, static_cast<std::size_t>(n));
            // Each whole message read (up to the SOH after its CheckSum) gets the next reply.
            for (std::size_t end; answered < replies.size() &&
                                  (end = in.find("\x01"
                                                 "10=")) != std::string::npos &&
                                  in.find('\x01', end + 1) != std::string::npos;) {
                // Cuts off everything up to the SOH that ends the CheckSum field. Bytes of a
                // following message stay in the buffer for the next turn.
                in.erase(0, in.find('\x01', end + 1) + 1);
                answer();
            }
        }
        ::close(c);
    }
    bool atOnce_ = false;
    int fd_ = -1;
    int port_ = 0;
    // Started in the constructor and joined in the destructor; a std::thread destroyed while still
    // joinable ends the program.
    std::thread thread_;
};

// A fake venue: answers each whole message the client sends with what
// `answer` makes of it (empty: nothing), and keeps what it received.
class FakeVenue {
public:
    using Answer = std::function<std::string(const std::string& msg)>;
    // Same socket setup as FakeServer: port 0, listening before the thread starts. The callback
    // runs on that thread, so whatever it shares with the test needs care.
    explicit FakeVenue(Answer answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeVenue() {
        // received() may have joined the thread already, and joining twice is an error.
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The messages received, once the client closed (joins the thread).
    const std::vector<std::string>& received() {
        // The thread fills received_ without a lock, so the list may be read only after the join.
        // Call this when the client has ended, or it waits for serve() to reach its limits.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    // Works like FakeServer's loop, but keeps each message and lets the callback choose the reply,
    // with no limit on their number.
    void serve() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        std::string in;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 100) < 0) break;
            if (q.revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            in.append(buf, static_cast<std::size_t>(n));
            // SOH in front of 10= keeps tags that merely end in 10, such as 110, from matching.
            // The literal is split because the digits would otherwise belong to the hex escape. A
            // message without its last SOH waits for more bytes.
            for (std::size_t end; (end = in.find("\x01"
                                                 "10=")) != std::string::npos &&
                                  in.find('\x01', end + 1) != std::string::npos;) {
                // One past the SOH that closes the CheckSum, so the stored message includes it.
                const std::size_t stop = in.find('\x01', end + 1) + 1;
                received_.push_back(in.substr(0, stop));
                in.erase(0, stop);
                // An empty answer sends no bytes, which is how the venue stays silent on a
                // message.
                const std::string reply = answer_(received_.back());
                [[maybe_unused]] ssize_t w = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        ::close(c);
    }
    Answer answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Whole messages in the order of arrival, the Logon first.
    std::vector<std::string> received_;
};

// A venue whose orders rest: New for an order, Replaced for a replace, the
// order's status, PendingCancel then Canceled for a cancel of an order it
// knows, an OrderCancelReject for one it does not; every reply in version
// `v`: FIX 4.2's ExecutionReports carry ExecTransType (20), New for events
// and Status (3) for a status report, which FIX 4.2 has no ExecType I for;
// FIXT 1.1's Logon carries DefaultApplVerID. It answers as the CompID
// written to, to the one writing.
FakeVenue::Answer restingVenueIn(cfix::Version v) {
    return [v](const std::string& msg) {
        const std::string us(cfix::fieldValue(msg, "56")), them(cfix::fieldValue(msg, "49"));
        const cfix::Header from{us, them, "20260102-03:04:05.678", 0, false, v};
        const bool fix42 = v == cfix::Version::Fix42;
        const auto f = [&](const char* tag) { return std::string(cfix::fieldValue(msg, tag)); };
        const auto er = [&](const std::string& rest, const char* transType = "0") {
            return cfix::compose(
                cfix::barsToSoh("35=8|37=O-1|17=E-" + f("34") + "|" +
                                (fix42 ? "20=" + std::string(transType) + "|" : "") + rest +
                                "|55=" + f("55") + "|54=" + f("54") + "|"),
                from);
        };
        const std::string type = f("35");
        if (type == "A")
            return cfix::compose(cfix::barsToSoh(std::string("35=A|98=0|108=30|") +
                                                 (v == cfix::Version::Fix50Sp2 ? "1137=9|" : "")),
                                 from);
        if (type == "D")
            return er("11=" + f("11") + "|150=0|39=0|38=" + f("38") + "|151=" + f("38") + "|14=0");
        if (type == "G")
            return er("11=" + f("11") + "|41=" + f("41") + "|150=5|39=0|38=" + f("38") +
                      "|44=" + f("44") + "|151=" + f("38") + "|14=0");
        if (type == "H")
            return er("11=" + f("11") + (fix42 ? "|150=0" : "|150=I") + "|39=0|151=5|14=0", "3");
        if (type == "F" && f("41").rfind("QC-", 0) == 0)
            return er("11=" + f("11") + "|41=" + f("41") + "|150=6|39=6|151=5|14=0") +
                   er("11=" + f("11") + "|41=" + f("41") + "|150=4|39=4|151=0|14=0");
        if (type == "F")
            return cfix::compose(cfix::barsToSoh("35=9|37=NONE|11=" + f("11") + "|41=" + f("41") +
                                                 "|39=8|434=1|102=1|58=unknown order|"),
                                 from);
        if (type == "5") return cfix::compose(cfix::barsToSoh("35=5|"), from);
        return std::string();
    };
}

std::string restingVenue(const std::string& msg) {
    return restingVenueIn(cfix::Version::Fix44)(msg);
}

// Runs an order through replace, status and cancel without naming it, so the client must track the
// last order itself: first under its own ClOrdID, then, after Replaced, under the ID of the
// replace. Two shorter runs cover an order named by hand and a run with no order.
TEST(Client, CancelReplaceStatusOnTheLastOrder) {
    FakeVenue venue(restingVenue);
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r =
        runTool(kClient,
                {"-a", venue.address(), "--seqnum", "--timeout", "5", "order", "QV-REST", "10",
                 "--price", "100", "--side", "sell", "replace", "--qty", "5", "status", "cancel"},
                dir.path());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // A resting order's New is its answer: no command waited its 5 s.
    EXPECT_LT(took, std::chrono::seconds(4));
    const std::vector<std::string>& in = venue.received();
    // The Logon is in[0], followed by order, replace, status and cancel. A closing Logout may come
    // after them, so the count is a lower bound.
    ASSERT_GE(in.size(), 5u);
    const auto field = [](const std::string& m, const char* tag) {
        return std::string(cfix::fieldValue(m, tag));
    };
    const std::string order = field(in[1], "11");
    const std::string replace = in[2], status = in[3], cancel = in[4];
    // The replace names the order and changes its quantity, its price kept.
    EXPECT_EQ(field(replace, "35"), "G");
    EXPECT_EQ(field(replace, "41"), order);
    // FIX identifies the replace request itself by a new ClOrdID; the old one goes into 41.
    EXPECT_NE(field(replace, "11"), order);
    EXPECT_TRUE(std::regex_match(field(replace, "11"), std::regex(R"(QC-\d+-2)")));
    // Only --qty was given, so 38 changes from 10 to 5 while symbol, side, order type and price
    // must be carried over from the order.
    for (const auto& [tag, value] : std::vector<std::pair<const char*, const char*>>{
             {"55", "QV-REST"}, {"54", "2"}, {"38", "5"}, {"40", "2"}, {"44", "100"}})
        EXPECT_EQ(field(replace, tag), value) << tag;
    EXPECT_FALSE(field(replace, "60").empty());
    // After Replaced the last order is the replaced one under its new ClOrdID.
    EXPECT_EQ(field(status, "35"), "H");
    EXPECT_EQ(field(status, "11"), field(replace, "11"));
    // The OrderID was never typed: the client has to take it from the venue's reports.
    EXPECT_EQ(field(status, "37"), "O-1");
    EXPECT_EQ(field(status, "54"), "2");
    EXPECT_EQ(field(cancel, "35"), "F");
    EXPECT_EQ(field(cancel, "41"), field(replace, "11"));
    // The cancel carries the replaced quantity 5 and not the original 10.
    EXPECT_EQ(field(cancel, "38"), "5");
    EXPECT_FALSE(field(cancel, "60").empty());
    // Puts together the summary line expected last, with the cancel's own ClOrdID and, as the
    // original, the ID the replace gave the order.
    const std::string canceled =
        "ExecutionReport Canceled (ExecType 4, OrdStatus Canceled) "
        "ClOrdID " +
        field(cancel, "11") + " OrigClOrdID " + field(replace, "11") + " CumQty 0 LeavesQty 0\n";
    // One summary line for each report. LeavesQty falls from 10 to 5 with the replace, which shows
    // that the numbers come from the reports.
    for (const std::string& line : std::vector<std::string>{
             "  ExecutionReport New (ExecType 0, OrdStatus New) ClOrdID " + order +
                 " CumQty 0 LeavesQty 10\n",
             "  ExecutionReport Replaced (ExecType 5, OrdStatus New) ClOrdID " +
                 field(replace, "11") + " OrigClOrdID " + order + " CumQty 0 LeavesQty 5\n",
             "  ExecutionReport OrderStatus (ExecType I, OrdStatus New) ClOrdID " +
                 field(replace, "11") + " CumQty 0 LeavesQty 5\n",
             std::string("  ExecutionReport PendingCancel (ExecType 6, OrdStatus PendingCancel)"),
             "  " + canceled})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.err.find("no reply"), std::string::npos) << r.err;

    // An order this run did not send: named, with its symbol; the venue
    // does not know it. --json carries the same words.
    FakeVenue other(restingVenue);
    // C-9 lacks the QC- prefix, so the venue refuses it. The symbol is given by hand because this
    // run has no order to take it from.
    const ToolRun rej = runTool(
        kClient,
        {"-a", other.address(), "--seqnum", "--json", "cancel", "C-9", "--symbol", "QV-REST"},
        dir.path());
    // The refusal is a proper answer to the cancel, so the run still counts as successful.
    EXPECT_EQ(rej.status, 0) << rej.err;
    EXPECT_NE(
        rej.out.find(R"("summary":"OrderCancelReject of a cancel (OrdStatus Rejected) ClOrdID )"),
        std::string::npos)
        << rej.out;
    EXPECT_NE(
        rej.out.find(
            R"( OrigClOrdID C-9 OrderID NONE CxlRejReason 1 Unknown order: \"unknown order\""})"),
        std::string::npos)
        << rej.out;
    // Index 0 is the Logon, index 1 the cancel.
    EXPECT_EQ(field(other.received().at(1), "41"), "C-9");

    // Nothing to act on: said, exit 2, nothing sent for it.
    FakeVenue idle(restingVenue);
    const ToolRun none = runTool(kClient, {"-a", idle.address(), "--seqnum", "status"}, dir.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("status: no order was sent in this run; name one by its ClOrdID"),
              std::string::npos)
        << none.err;
    // Not even a Logon arrived: the missing order was noticed before anything was sent.
    EXPECT_EQ(idle.received().size(), 0u);
}

// Feeds the client replies with a wrong CheckSum, a wrong BodyLength and raw control bytes. Faults
// must be reported with status 1, while bytes from the peer may reach the output only in escaped
// form.
TEST(Client, FaultyRepliesReportedAndPeerBytesEscaped) {
    const std::string body =
        cfix::barsToSoh("35=A|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20260102-03:04:05.678|98=0|108=30|");
    const std::string good = cfix::wrapBody(body);
    std::string badSum = good;
    // The last byte is SOH, so size() - 2 is the last digit of the CheckSum. A 9 becomes 0 and any
    // other digit 9, so the digit always changes.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '9' ? '0' : '9';
    std::string badLen = good;
    // The first "9=" in the message is the BodyLength field, whose 72 becomes 73. The CheckSum is
    // not computed again, yet the report expected is the one about BodyLength.
    badLen.replace(badLen.find("9=") + 2, 2, std::to_string(body.size() + 1));  // two digits
    const std::string control =
        cfix::wrapBody(body + cfix::barsToSoh("58=\x1b]0;owned\x07\x1b[31mred\xc2\x9b|"));
    // An order's acknowledgement with a wrong CheckSum, then its sound fill:
    // the fill answers the order, the faulty message before it still counts.
    const cfix::Header from{"Q-EXCHANGE", "QUARN_CLIENT", "20260102-03:04:05.678"};
    std::string badAck = cfix::compose(
        cfix::barsToSoh("35=8|37=O1|11=MINE|17=E1|150=0|39=0|55=X|54=1|38=1|40=1|151=1|14=0|6=0|"),
        from);
    // Same change of the last CheckSum digit as above, so the acknowledgement is faulty whatever
    // its sum was.
    badAck[badAck.size() - 2] = badAck[badAck.size() - 2] == '9' ? '0' : '9';
    const std::string fill = cfix::compose(
        cfix::barsToSoh(
            "35=8|37=O1|11=MINE|17=E2|150=F|39=2|55=X|54=1|38=1|40=1|32=1|31=60000|151=0|14=1|"
            "6=60000|"),
        from);
    // The command list shared by the cases that need only a Logon.
    const std::vector<std::string> logon{"logon"};
    // `err` and `out` are parts of the text expected on each stream.
    const struct {
        const char* name;
        std::vector<std::string> replies;  // the n-th answers the client's n-th message
        std::vector<std::string> commands;
        int status;
        const char* err;  // on standard error
        const char* out;  // on standard output
    } cases[] = {
        {"wrong CheckSum", {badSum}, logon, 1, "faulty message from", "FAULT: CheckSum is "},
        {"wrong BodyLength",
         {badLen},
         logon,
         1,
         "BodyLength is 73 but 72 bytes stand between it",
         "FAULT: BodyLength is 73"},
        {"control bytes in a value",
         {control},
         logon,
         0,
         "connecting",
         R"(\x1b]0;owned\x07\x1b[31mred\xc2\x9b)"},
        {"faulty message that is not the reply",
         {good, badAck + fill},
         {"order", "X", "1", "--clordid", "MINE"},
         1,
         "faulty message from",
         "FAULT: CheckSum is "},
    };
    // The numbers 72 and 73 in the table and the two-digit replacement above hold only for a body
    // of this length.
    ASSERT_EQ(body.size(), 72u);
    for (const auto& c : cases) {
        // A new server for each case, because one object serves a single connection.
        FakeServer fake(c.replies);
        TempDir dir;
        std::vector<std::string> args{"-a", fake.address(), "--timeout", "1"};
        args.insert(args.end(), c.commands.begin(), c.commands.end());
        const ToolRun r = runTool(kClient, args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << "\n" << r.out;
        // Neither a raw ESC nor a raw BEL may reach standard output, in any of the cases.
        EXPECT_EQ(r.out.find_first_of(std::string("\x1b\x07", 2)), std::string::npos) << c.name;
    }
}

// A Logout in answer to the Logon is a refusal. The client must quote its text, leave out the
// advice for a missing reply, skip the ping and stop well before its timeout.
TEST(Client, LogonRefusedByALogoutSaysSoAtOnce) {
    FakeServer fake(cfix::compose(cfix::barsToSoh("35=5|58=unknown SenderCompID QUARN_CLIENT|"),
                                  {"Q-EXCHANGE", "QUARN_CLIENT", "20260102-03:04:05.678"}));
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    // The long timeout makes the difference clear: a client that ignored the Logout would take 8 s
    // and fail the bound of 4 s.
    const ToolRun r =
        runTool(kClient, {"-a", fake.address(), "--timeout", "8", "logon", "ping"}, dir.path());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(
        r.err.find(fake.address() + " refused the Logon: \"unknown SenderCompID QUARN_CLIENT\""),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no reply"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hint:"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("<- Logout from Q-EXCHANGE"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-> Heartbeat"), std::string::npos) << "went on after the refusal";
    // At once, not after the 8 s timeout.
    EXPECT_LT(took, std::chrono::seconds(4));
}

// Drives the prompt through a pseudo-terminal twice, with colour and with NO_COLOR, on the same
// server. Each step waits for the effect of the previous one before it types on.
TEST(Client, InteractivePromptOnATerminal) {
    Server server;
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    for (const bool noColor : {false, true}) {
        std::vector<std::string> env = {"TERM=xterm"};
        if (noColor) env.push_back("NO_COLOR=1");
        PtyProcess p(kClient, {"-a", server.address()}, dir.path(), env);
        ASSERT_TRUE(p.waitFor("quorvane>")) << p.output();
        p.type("help\n");
        EXPECT_TRUE(p.waitFor("order SYMBOL [QTY]")) << p.output();
        p.type("logon\n");
        EXPECT_TRUE(p.waitFor("round trip")) << p.output();
        p.type("order ETHUSDT 3 --side sell\n");
        // The output is cumulative and already holds the logon's round trip, so the order's is the
        // second.
        EXPECT_TRUE(p.waitFor("round trip", 2)) << p.output();
        p.type("bogus\n");
        // A mistyped command is reported and the prompt goes on, unlike commands from standard
        // input, where it ends the run.
        EXPECT_TRUE(p.waitFor("unknown command 'bogus'")) << p.output();
        p.type("quit\n");
        EXPECT_EQ(p.waitExit(), 0) << p.output();
        EXPECT_NE(p.output().find("ExecutionReport"), std::string::npos);
        // Colour on a terminal, none with NO_COLOR.
        EXPECT_EQ(p.output().find("\x1b[") != std::string::npos, !noColor) << p.output();
    }
}

// The server speaks first, before any command is typed, so the prompt has to watch the connection
// as well as the keyboard.
TEST(Client, PromptPrintsWhatArrivesUnasked) {
    FakeServer fake(cfix::compose(cfix::barsToSoh("35=1|112=ARE-YOU-THERE|"),
                                  {"Q-EXCHANGE", "QUARN_CLIENT", "20260102-03:04:05.678"}),
                    true);
    TempDir dir;
    PtyProcess p(kClient, {"-a", fake.address()}, dir.path(), {"NO_COLOR=1"});
    EXPECT_TRUE(p.waitFor("<- TestRequest from Q-EXCHANGE")) << p.output();
    EXPECT_TRUE(p.waitFor("112  TestReqID")) << p.output();
    EXPECT_TRUE(p.waitFor("quorvane> ", 2)) << p.output();  // the prompt again after it
    // The server has no reply left and stays silent, and the client must still leave with status
    // 0.
    p.type("quit\n");
    EXPECT_EQ(p.waitExit(), 0) << p.output();
}

// The same unasked TestRequest, now with a MsgSeqNum and --seqnum, must be answered by the client
// itself with a Heartbeat that returns the TestReqID.
TEST(Client, SeqnumAnswersATestRequestAtThePrompt) {
    FakeServer fake(cfix::compose(cfix::barsToSoh("35=1|34=1|112=ARE-YOU-THERE|"),
                                  {"Q-EXCHANGE", "QUARN_CLIENT", "20260102-03:04:05.678"}),
                    true);
    TempDir dir;
    PtyProcess p(kClient, {"-a", fake.address(), "--seqnum"}, dir.path(), {"NO_COLOR=1"});
    EXPECT_TRUE(p.waitFor("<- TestRequest from Q-EXCHANGE")) << p.output();
    EXPECT_TRUE(p.waitFor("-> Heartbeat  8=FIX.4.4|")) << p.output();
    // The terminal turns LF into CR LF, so both are excluded to keep the match on one line. 112
    // must stand directly before the CheckSum.
    EXPECT_TRUE(std::regex_search(
        p.output(), std::regex(R"(-> Heartbeat  [^\r\n]*\|112=ARE-YOU-THERE\|10=\d{3}\|)")))
        << p.output();
    p.type("quit\n");
    EXPECT_EQ(p.waitExit(), 0) << p.output();
}

TEST(Client, SeqnumSaysWhenInboundNumbersSkip) {
    FakeServer fake(cfix::compose(cfix::barsToSoh("35=A|34=5|98=0|108=30|"),
                                  {"Q-EXCHANGE", "QUARN_CLIENT", "20260102-03:04:05.678"}));
    TempDir dir;
    const ToolRun r =
        runTool(kClient, {"-a", fake.address(), "--seqnum", "--timeout", "1", "logon"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("MsgSeqNum 5 from " + fake.address() +
                         " where 1 was expected: 4 message(s) did not arrive"),
              std::string::npos)
        << r.err;
    // The session ends with a Logout, though this server does not answer it.
    EXPECT_NE(r.out.find("-> Logout"), std::string::npos) << r.out;
}

// What each version requires of the client's messages (dictionaries/*.xml):
// HandlInst (21) on an order and a replace in FIX 4.2 and 4.3 only.
bool handlInstRequired(cfix::Version v) {
    return v == cfix::Version::Fix42 || v == cfix::Version::Fix43;
}

// Every command in every version against a venue that answers in it: each
// message sent carries its version's BeginString and the fields its
// dictionary requires, the Logon of FIXT 1.1 DefaultApplVerID 9, and the
// replies are decoded with the version's names (FIX 4.2's ExecTransType).
TEST(Client, EveryVersionSentAndReadInItsOwnDictionary) {
    using cfix::Version;
    struct Case {
        const char* option;  // as --fix-version takes it
        Version v;
    };
    const Case cases[] = {{"FIX.4.2", Version::Fix42},
                          {"4.3", Version::Fix43},
                          {"44", Version::Fix44},
                          {"FIX.5.0SP2", Version::Fix50Sp2}};
    // Tags each request must carry, in every version (HandlInst apart).
    const std::vector<std::pair<std::string, std::vector<const char*>>> required = {
        {"D", {"11", "55", "54", "60", "38", "40"}},
        {"G", {"41", "11", "55", "54", "60", "38", "40"}},
        {"H", {"11", "55", "54"}},
        {"F", {"41", "11", "55", "54", "60"}},
    };
    for (const Case& c : cases) {
        const std::string name(cfix::versionName(c.v));
        FakeVenue venue(restingVenueIn(c.v));
        TempDir dir;
        const ToolRun r = runTool(
            kClient,
            {"-a", venue.address(), "--seqnum", "--fix-version", c.option, "order", "QV-REST", "10",
             "--price", "100", "replace", "--qty", "5", "status", "cancel"},
            dir.path());
        ASSERT_EQ(r.status, 0) << name << "\n" << r.err << r.out;
        EXPECT_EQ(r.err.find("no reply"), std::string::npos) << name << "\n" << r.err;
        EXPECT_EQ(r.err.find("faulty"), std::string::npos) << name << "\n" << r.err;
        const std::string in44 = c.v == Version::Fix44 ? "" : " in " + name;
        EXPECT_NE(r.err.find("(to Q-EXCHANGE; default settings)" + in44 + "\n"), std::string::npos)
            << r.err;

        const std::vector<std::string>& in = venue.received();
        ASSERT_GE(in.size(), 5u) << name;
        for (const std::string& m : in)
            EXPECT_EQ(cfix::checkReply(m, "QUARN_CLIENT", "Q-EXCHANGE", c.v).fault,
                      cfix::Fault::None)
                << name << ": " << cfix::describeFault(m, "QUARN_CLIENT", "Q-EXCHANGE", c.v);
        EXPECT_EQ(cfix::fieldValue(in[0], "35"), "A");
        EXPECT_EQ(cfix::hasField(in[0], "1137"), c.v == Version::Fix50Sp2) << name;
        if (c.v == Version::Fix50Sp2) {
            EXPECT_EQ(cfix::fieldValue(in[0], "1137"), "9");
        }
        for (const std::string& m : in) {
            const std::string type(cfix::fieldValue(m, "35"));
            for (const auto& [t, tags] : required) {
                if (t != type) continue;
                for (const char* tag : tags)
                    EXPECT_TRUE(cfix::hasField(m, tag)) << name << " " << type << " tag " << tag;
                if (type == "D" || type == "G") {
                    EXPECT_EQ(cfix::hasField(m, "21"), type == "D" || handlInstRequired(c.v))
                        << name << " " << type;
                }
            }
        }
        // Decoded in the version's own names.
        if (c.v == Version::Fix42) {
            EXPECT_TRUE(hasLine(r.out, R"( +20  ExecTransType +0 \(New\))")) << r.out;
            EXPECT_TRUE(hasLine(r.out, R"( +20  ExecTransType +3 \(Status\))")) << r.out;
        } else {
            EXPECT_EQ(r.out.find("ExecTransType"), std::string::npos) << name << "\n" << r.out;
        }
        if (c.v == Version::Fix50Sp2) {
            EXPECT_TRUE(hasLine(r.out, R"( +1137  DefaultApplVerID +9 \(Fix50 sp2\))")) << r.out;
        }
        EXPECT_TRUE(hasLine(r.out, R"( +8  BeginString +)" +
                                       std::regex_replace(std::string(cfix::beginStringOf(c.v)),
                                                          std::regex(R"(\.)"), R"(\.)") +
                                       R"(( \(\w+\))?)"))
            << r.out;
    }

    TempDir dir;
    const ToolRun bad = runTool(kClient, {"--fix-version", "FIX.4.1", "logon"}, dir.path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "quorvane-client: usage: --fix-version takes FIX.4.2, FIX.4.3, FIX.4.4 or "
              "FIX.5.0SP2, not 'FIX.4.1' (see quorvane-client --help)\n");
}

// --session picks one session of a task file that names several: its
// address, its ServerID, its ClientID (or, of the "*" session, the name
// given) and the version its line pins. Every other line's address refuses
// connections, so a wrong choice cannot pass.
TEST(Client, SessionChosenAmongTheTaskFileLines) {
    using cfix::Version;
    const char* const lines[] = {
        " | EX-A | DESK-1\n",
        " | EX-A | DESK-2 | FIX.4.2\n",
        " | EX-B | DESK-2 | FIXT.1.1\n",
        " | EX-C | * | FIX.4.3\n",
    };
    struct Case {
        std::vector<std::string> args;
        std::size_t line;  // from 1
        const char *sender, *target;
        Version v;
    };
    const Case cases[] = {
        {{"--session", "DESK-1"}, 1, "DESK-1", "EX-A", Version::Fix44},
        {{"--session", "DESK-2", "-t", "EX-A"}, 2, "DESK-2", "EX-A", Version::Fix42},
        {{"--session", "DESK-2", "-t", "EX-B"}, 3, "DESK-2", "EX-B", Version::Fix50Sp2},
        {{"--session", "ANYONE-7"}, 4, "ANYONE-7", "EX-C", Version::Fix43},
        {{"--session", "*", "-s", "ME-9"}, 4, "ME-9", "EX-C", Version::Fix43},
        // --fix-version over the line's pin (said on the connecting line).
        {{"--session", "DESK-2", "-t", "EX-A", "--fix-version", "4.4"},
         2,
         "DESK-2",
         "EX-A",
         Version::Fix44},
        // Without --session: the settings line, as ever.
        {{}, 1, "DESK-1", "EX-A", Version::Fix44},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        FakeVenue venue(restingVenueIn(c.v));
        TempDir dir;
        std::string file = "# sessions\n";
        for (std::size_t i = 0; i < std::size(lines); ++i)
            file += (i + 1 == c.line ? venue.address() : std::string("127.0.0.1:1")) + lines[i];
        dir.write("quorvane-tasks.txt", file);
        std::vector<std::string> args = c.args;
        for (const char* a : {"--seqnum", "--timeout", "5", "logon"}) args.emplace_back(a);
        const ToolRun r = runTool(kClient, args, dir.path());
        ASSERT_EQ(r.status, 0) << label << "\n" << r.err << r.out;
        const std::vector<std::string>& in = venue.received();
        ASSERT_FALSE(in.empty()) << label;
        EXPECT_EQ(cfix::fieldValue(in[0], "8"), cfix::beginStringOf(c.v)) << label;
        EXPECT_EQ(cfix::fieldValue(in[0], "49"), c.sender) << label;
        EXPECT_EQ(cfix::fieldValue(in[0], "56"), c.target) << label;
        const std::string source = c.args.empty()
                                       ? "settings from quorvane-tasks.txt"
                                       : "session of quorvane-tasks.txt line " +
                                             std::to_string(c.line + 1);  // after the comment
        EXPECT_NE(r.err.find(" as " + std::string(c.sender) + " (to " + c.target + "; " + source),
                  std::string::npos)
            << label << "\n"
            << r.err;
    }

    // What cannot be chosen is said, exit 2, nothing sent.
    struct Refusal {
        std::vector<std::string> args;
        std::string file;  // empty: no task file
        std::string err;
    };
    std::string file;
    for (const char* line : lines) file += std::string("127.0.0.1:1") + line;
    const Refusal refusals[] = {
        {{"--session", "DESK-2"},
         file,
         "quorvane-tasks.txt names several sessions for ClientID DESK-2: EX-A/DESK-2 (line 2), "
         "EX-B/DESK-2 (line 3); choose one with -t SERVERID"},
        {{"--session", "NOBODY", "-t", "EX-A"},
         file,
         "quorvane-tasks.txt names no session for ClientID NOBODY of ServerID EX-A and none of "
         "ClientID \"*\""},
        {{"--session", "*"},
         file,
         "--session '*': EX-C/* (line 4) takes any SenderCompID; give ours with -s SENDER"},
        {{"--session", "DESK-1"}, "", "--session DESK-1: no quorvane-tasks.txt in this directory"},
        {{"--session", "DESK-1"},
         "127.0.0.1:1 | EX-A | DESK-1\nnot a session line\n",
         "quorvane-tasks.txt: line 2: "},
    };
    for (const Refusal& f : refusals) {
        TempDir dir;
        if (!f.file.empty()) dir.write("quorvane-tasks.txt", f.file);
        std::vector<std::string> args = f.args;
        args.emplace_back("logon");
        const ToolRun r = runTool(kClient, args, dir.path());
        EXPECT_EQ(r.status, 2) << f.err << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("quorvane-client: " + f.err, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("connecting"), std::string::npos) << r.err;
    }
}

// quorvane-client in FIX 4.2 and FIX 5.0 SP2 against the server's own
// session mode.
//
// SERVER SUPPORT PENDING: while the server serves FIX 4.4 alone, it refuses
// these Logons with a Logout naming the versions it serves, and this test
// asserts only what the client controls: the Logon the server received (its
// audit log) is a sound Logon of the version asked for. Once the server
// speaks the versions, the refusal no longer comes and this test fails with
// the note to set kServerServesEveryVersion, which turns on the whole
// exchange: logged on, the order acknowledged and filled, its status
// answered, every reply in the version and nothing rejected.
constexpr bool kServerServesEveryVersion = true;

TEST(Client, FixVersionAgainstSessionMode) {
    using cfix::Version;
    for (const Version v : {Version::Fix42, Version::Fix50Sp2}) {
        const std::string name(cfix::versionName(v));
        const std::string begin(cfix::beginStringOf(v));
        Server server("Q-EXCHANGE", "QUARN_CLIENT", {"--session"});
        ASSERT_NE(server.port(), 0) << server.console();
        TempDir work;
        const ToolRun r =
            runTool(kClient,
                    {"-a", server.address(), "--seqnum", "--fix-version", name, "logon", "order",
                     "ETHUSDT", "3", "--side", "sell", "--price", "2500", "status"},
                    work.path());
        const std::string log = server.log();

        // The Logon as the server received it: sound in its version, as
        // FIX 4.2 or FIXT 1.1 write one.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(<- RECV: (8=[^\n]*\|35=A\|[^\n]*))")))
            << log;
        const std::string logon = cfix::barsToSoh(m[1].str());
        EXPECT_EQ(cfix::checkReply(logon, "QUARN_CLIENT", "Q-EXCHANGE", v).fault, cfix::Fault::None)
            << name << ": " << cfix::describeFault(logon, "QUARN_CLIENT", "Q-EXCHANGE", v);
        for (const auto& [tag, value] : std::vector<std::pair<const char*, const char*>>{
                 {"34", "1"}, {"98", "0"}, {"108", "30"}, {"141", "Y"}})
            EXPECT_EQ(cfix::fieldValue(logon, tag), value) << name << " tag " << tag;
        EXPECT_EQ(cfix::fieldValue(logon, "1137"), v == Version::Fix50Sp2 ? "9" : "") << name;

        if (!kServerServesEveryVersion) {
            ASSERT_NE(r.status, 0)
                << "the server serves " << name << " now: set kServerServesEveryVersion to true\n"
                << r.out;
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(" refused the Logon: \""), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("served"), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << name << "\n" << r.err << r.out;
        EXPECT_EQ(r.err.find("faulty"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("<- Logon from Q-EXCHANGE"), std::string::npos) << r.out;
        ASSERT_TRUE(hasLine(r.out, R"( +39  OrdStatus +2 \(Filled\))")) << r.out;
        if (v == Version::Fix42) {
            EXPECT_TRUE(hasLine(r.out, R"( +20  ExecTransType +\d \(\w+\))")) << r.out;
        }
        // Every message the server sent is of the session's version, and
        // nothing of the client's was rejected.
        for (std::size_t at = log.find("-> SEND: "); at != std::string::npos;
             at = log.find("-> SEND: ", at + 1))
            EXPECT_EQ(log.compare(at + 9, begin.size() + 3, "8=" + begin + "|"), 0)
                << log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(log.find("|35=3|"), std::string::npos) << log;
        EXPECT_EQ(log.find("|35=j|"), std::string::npos) << log;
    }
}

#ifdef QF_ACCEPTOR_BIN
// A stock FIX 4.4 engine's acceptor (QuickFIX, its default session checks and
// its data dictionary) as the server: what --seqnum promises against any FIX
// session layer. The acceptor runs as a process of its own, logging to its
// directory; Q-EXCHANGE to QUARN_CLIENT.
class QuickFixTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = freePort();
        acceptor_ = std::make_unique<PtyProcess>(
            QF_ACCEPTOR_BIN, std::vector<std::string>{std::to_string(port_), dir_.path()},
            dir_.path());
        ASSERT_TRUE(acceptor_->waitFor("qf_acceptor: listening")) << acceptor_->output();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    ToolRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-a", address(), "--seqnum"});
        return runTool(kClient, args, work_.path());
    }
    // The engine's event log ("Received logout request", "Socket Error: ...").
    std::string events() const {
        return dir_.read("log/FIX.4.4-Q-EXCHANGE-QUARN_CLIENT.event.current.log");
    }
    std::string messages() const {
        return dir_.read("log/FIX.4.4-Q-EXCHANGE-QUARN_CLIENT.messages.current.log");
    }
    // Waits (bounded) until the event log holds `text`.
    bool waitForEvent(std::string_view text) const {
        for (int i = 0; i < 100; ++i) {
            if (events().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempDir dir_, work_;
    int port_ = 0;
    std::unique_ptr<PtyProcess> acceptor_;
};

// Runs logon, ping and order against the engine and checks that the ping's ID comes back, that New
// comes before the fill, and that the fill repeats what was ordered.
TEST_F(QuickFixTest, SeqnumLogonPingOrderFilled) {
    const ToolRun r =
        run({"logon", "ping", "order", "BTCUSDT", "5", "--side", "sell", "--price", "59000"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // ping is a TestRequest, answered by a Heartbeat with its TestReqID.
    std::smatch m;
    // The ID is made by the client at run time, so it is captured here to be compared with the one
    // in the Heartbeat.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(-> TestRequest  [^\n]*\|112=([^|]+)\|)")))
        << r.out;
    EXPECT_TRUE(hasLine(r.out, R"( +112  TestReqID +)" + m[1].str())) << r.out;
    // The New acknowledgement, then the fill the order waited for.
    const std::size_t fill = r.out.find("39  OrdStatus     2 (Filled)");
    ASSERT_NE(fill, std::string::npos) << r.out;
    // The acknowledgement alone must not end the wait, so it has to stand before the fill in the
    // output.
    EXPECT_LT(r.out.find("39  OrdStatus     0 (New)"), fill);
    // Searches backwards from the fill for the heading of its report, so that the field checks
    // below cannot match the earlier acknowledgement.
    const std::string filled = r.out.substr(r.out.rfind("<- ExecutionReport", fill));
    for (const char* line : {R"( +54  Side +2 \(Sell\))", R"( +38  OrderQty +5)",
                             R"( +44  Price +59000)", R"( +150  ExecType +F \(Trade.*\))"})
        EXPECT_TRUE(hasLine(filled, line)) << line << "\n" << filled;
    EXPECT_NE(filled.find("round trip"), std::string::npos);
    // The engine found nothing to reject.
    EXPECT_EQ(messages().find("\x01"
                              "35=3\x01"),
              std::string::npos)
        << messages();
}

// The same commands against the server's own session mode: ping is a
// TestRequest, the order is acknowledged, then filled as sent, and the
// Logout at the end is answered; the server rejected nothing.
TEST(Client, SeqnumAgainstSessionMode) {
    // --session switches the server from its default mode to its FIX session layer.
    Server server("Q-EXCHANGE", "QUARN_CLIENT", {"--session"});
    ASSERT_NE(server.port(), 0) << server.console();
    TempDir work;
    const ToolRun r = runTool(kClient,
                              {"-a", server.address(), "--seqnum", "logon", "ping", "order",
                               "ETHUSDT", "3", "--side", "sell", "--price", "2500"},
                              work.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("-> TestRequest"), std::string::npos) << r.out;
    const std::size_t fill = r.out.find("39  OrdStatus     2 (Filled)");
    ASSERT_NE(fill, std::string::npos) << r.out;
    EXPECT_LT(r.out.find("39  OrdStatus     0 (New)"), fill);
    const std::string filled = r.out.substr(r.out.rfind("<- ExecutionReport", fill));
    // Side 2 comes back as ordered here, and the fill is made at the order's own price, 2500.
    for (const char* line : {R"( +54  Side +2 \(Sell\))", R"( +38  OrderQty +3)",
                             R"( +44  Price +2500)", R"( +31  LastPx +2500)"})
        EXPECT_TRUE(hasLine(filled, line)) << line << "\n" << filled;
    EXPECT_NE(r.out.find("<- Logout from Q-EXCHANGE"), std::string::npos) << r.out;
    // 35=3 is a session Reject. The log holds both directions, so neither side may have sent one.
    EXPECT_EQ(server.log().find("|35=3|"), std::string::npos) << server.log();
}

// Without --seqnum against a session layer the Logon is refused for its
// missing MsgSeqNum; the client says which option it needs.
TEST(Client, WithoutSeqnumAgainstSessionModeSaysToUseIt) {
    // A session-mode server and a client that sends no MsgSeqNum: the mismatch a user meets when
    // the option is forgotten.
    Server server("Q-EXCHANGE", "QUARN_CLIENT", {"--session"});
    ASSERT_NE(server.port(), 0) << server.console();
    TempDir work;
    const ToolRun r = runTool(kClient, {"-a", server.address(), "logon"}, work.path());
    EXPECT_EQ(r.status, 1) << r.err;
    // The position is kept because the next check searches from here: the hint has to follow the
    // refusal.
    const std::size_t refused = r.err.find(" refused the Logon: \"Required tag missing: 34");
    ASSERT_NE(refused, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nhint: the server numbers its messages (MsgSeqNum, 34): it runs a FIX "
                         "session layer (quorvane --session), which needs MsgSeqNum on every "
                         "message; use --seqnum\n",
                         refused),
              std::string::npos)
        << r.err;
}

// No logout command is given, so the client must send one itself at the end and wait for the
// answer before it closes.
TEST_F(QuickFixTest, LogoutAtTheEndIsAProperLogout) {
    const ToolRun r = run({"logon", "ping"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("-> Logout"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("<- Logout from Q-EXCHANGE"), std::string::npos) << r.out;
    // Waits for the engine's last entry; without it the check for a reset connection could pass
    // only because the log was not complete yet.
    ASSERT_TRUE(waitForEvent("Disconnecting")) << events();
    EXPECT_NE(events().find("Received logout request"), std::string::npos) << events();
    EXPECT_EQ(events().find("Connection reset"), std::string::npos) << events();
}

TEST_F(QuickFixTest, LogoutCommandAndRejectsExplained) {
    const ToolRun bye = run({"logon", "logout"});
    EXPECT_EQ(bye.status, 0) << bye.err;
    // After an explicit logout the automatic one at the end must not send a second.
    EXPECT_EQ(countOf(bye.out, "-> Logout"), 1u) << bye.out;
    EXPECT_EQ(countOf(bye.out, "<- Logout from Q-EXCHANGE"), 1u) << bye.out;

    // An order without Side is rejected by the engine's dictionary check: the
    // Reject is the answer, shown decoded and explained.
    const ToolRun bad =
        run({"logon", "send", "35=D|11=NO-SIDE|21=1|55=X|60=20260102-03:04:05|40=1|"});
    // The Reject answers the order but the order failed, so the status is 1 and the text about a
    // missing reply must not appear.
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_NE(bad.out.find("<- Reject from Q-EXCHANGE"), std::string::npos) << bad.out;
    EXPECT_NE(bad.err.find(address() + " rejected the NewOrderSingle"), std::string::npos)
        << bad.err;
    EXPECT_NE(bad.err.find("Required tag missing"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("no reply"), std::string::npos) << bad.err;
}

// Checks that a client left idle at the prompt keeps its session up by itself, and that the logout
// command then ends both the session and the prompt.
TEST_F(QuickFixTest, PromptKeepsTheSessionAlive) {
    PtyProcess client(kClient, {"-a", address(), "--seqnum"}, work_.path(), {"NO_COLOR=1"});
    ASSERT_TRUE(client.waitFor("quorvane>")) << client.output();
    // A HeartBtInt of 1 s: Heartbeats both ways while the prompt waits, and
    // the engine never finds the client silent.
    client.type("send '35=A|98=0|108=1|'\n");
    ASSERT_TRUE(client.waitFor("<- Logon from Q-EXCHANGE")) << client.output();
    // Three from the engine at one a second, with up to 10 s allowed for a slow machine.
    EXPECT_TRUE(client.waitFor("<- Heartbeat from Q-EXCHANGE", 3, 10000)) << client.output();
    EXPECT_TRUE(client.waitFor("-> Heartbeat", 2, 5000)) << client.output();
    // logout at the prompt: the Logout answered, and the prompt ends.
    client.type("logout\n");
    EXPECT_TRUE(client.waitFor("<- Logout from Q-EXCHANGE")) << client.output();
    EXPECT_EQ(client.waitExit(), 0) << client.output();
    // The engine's log has to be complete up to the Logout before the absence of timeouts in it
    // means anything.
    ASSERT_TRUE(waitForEvent("Received logout request")) << events();
    EXPECT_EQ(events().find("Timed out waiting for heartbeat"), std::string::npos) << events();
    EXPECT_EQ(events().find("Connection reset"), std::string::npos) << events();
    // A side sends a TestRequest when it has heard nothing for too long, so its absence shows that
    // the Heartbeats came in time.
    EXPECT_EQ(messages().find("\x01"
                              "35=1\x01"),
              std::string::npos)
        << "a TestRequest was needed";
}
#endif

}  // namespace
