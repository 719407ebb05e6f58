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
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kClient = QUORVANE_CLIENT_BIN;

// A real server on a port it chose, with the given CompIDs.
class Server {
public:
    explicit Server(std::string_view serverId = "Q-EXCHANGE",
                    std::string_view clientId = "QUARN_CLIENT") {
        dir_.write("quorvane-tasks.txt",
                   "127.0.0.1:0 | " + std::string(serverId) + " | " + std::string(clientId) + "\n");
        proc_ = std::make_unique<ServerProcess>(dir_.path());
        port_ = listeningPort(proc_->pid());
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return dir_.read("quorvane.log"); }
    std::string console() const { return proc_->output(); }

private:
    TempDir dir_;
    std::unique_ptr<ServerProcess> proc_;
    int port_ = 0;
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(server_.port(), 0) << server_.console(); }
    ToolRun run(std::vector<std::string> args, std::string_view input = {},
                const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {"-a", server_.address()});
        return runTool(kClient, args, work_.path(), input, env);
    }
    Server server_;
    TempDir work_;  // the client's working directory, without a task file
};

std::size_t count(const std::string& s, std::string_view what) { return countOf(s, what); }

bool hasLine(const std::string& out, const std::string& pattern) {
    return std::regex_search(out, std::regex("(^|\n)" + pattern + "(\n|$)"));
}

TEST_F(ClientTest, OrderDecodedWithNamesAndMeanings) {
    const ToolRun r = run({"order", "BTCUSDT", "5", "--side", "sell", "--price", "59000"});
    ASSERT_EQ(r.status, 0) << r.err;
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
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex(
            R"(\n  (8=FIX\.4\.4\|9=\d+\|35=8\|[^\n]*\|10=\d{3}\|)\n  round trip (\d+\.\d) ms\n)")))
        << r.out;
    EXPECT_GE(std::stod(m[2]), 300.0);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "colour without a terminal";
    // What was asked for went out: the audit log holds the order as sent.
    const std::string log = server_.log();
    for (const char* f : {"|55=BTCUSDT|", "|54=2|", "|38=5|", "|40=2|", "|44=59000|"})
        EXPECT_NE(log.find(f), std::string::npos) << f;
}

TEST_F(ClientTest, SeveralCommandsOnOneConnectionWithSeqNums) {
    const ToolRun r =
        run({"--seqnum", "logon", "ping", "order", "A1", "order", "B2", "--clordid", "MINE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, "<- Logon from Q-EXCHANGE"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "<- Heartbeat from Q-EXCHANGE"), 1u);
    EXPECT_EQ(count(r.out, "<- ExecutionReport from Q-EXCHANGE"), 2u);
    EXPECT_TRUE(hasLine(r.out, R"( +11  ClOrdID +MINE)")) << r.out;
    const std::string console = server_.console();
    EXPECT_EQ(count(console, "New Connection Accepted"), 1u) << console;
    // MsgSeqNum from 1, ResetSeqNumFlag on the Logon only.
    const std::string log = server_.log();
    EXPECT_NE(log.find("|35=A|49=QUARN_CLIENT|56=Q-EXCHANGE|34=1|52="), std::string::npos) << log;
    EXPECT_EQ(count(log, "|141=Y|"), 1u);
    EXPECT_NE(log.find("|35=0|49=QUARN_CLIENT|56=Q-EXCHANGE|34=2|"), std::string::npos);
    EXPECT_NE(log.find("|34=4|"), std::string::npos);
}

TEST_F(ClientTest, LogonAndPingAnswered) {
    const ToolRun logon = run({"logon"});
    EXPECT_EQ(logon.status, 0) << logon.err;
    EXPECT_TRUE(hasLine(logon.out, R"( +98  EncryptMethod +0 \(None\))")) << logon.out;
    EXPECT_TRUE(hasLine(logon.out, R"( +108  HeartBtInt +30)"));
    // ping logs on first, then sends the Heartbeat.
    const ToolRun ping = run({"ping"});
    EXPECT_EQ(ping.status, 0) << ping.err;
    EXPECT_NE(ping.out.find("-> Logon"), std::string::npos);
    EXPECT_LT(ping.out.find("-> Logon"), ping.out.find("-> Heartbeat"));
    EXPECT_EQ(count(ping.out, "<- Heartbeat"), 1u);
}

TEST_F(ClientTest, SendFillsInTheHeaderOrSendsAsIs) {
    // Filled in: 8, 9, 49, 56, 52 and 10 around what was written; sound.
    const ToolRun filled = run({"send", "35=0|112=T1|"});
    ASSERT_EQ(filled.status, 0) << filled.err;
    // As is: exactly the bytes written, '|' and \x01 both SOH (BodyLength
    // and CheckSum wrong on purpose; the server does not check them).
    const ToolRun asIs =
        run({"send", R"(8=FIX.4.4|9=5|35=0\x0149=QUARN_CLIENT|10=000|)", "--as-is"});
    ASSERT_EQ(asIs.status, 0) << asIs.err;
    const std::string log = server_.log();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        log, m,
        std::regex(
            R"(<- RECV: (8=FIX\.4\.4\|9=\d+\|35=0\|49=QUARN_CLIENT\|56=Q-EXCHANGE\|52=\d{8}-\d\d:\d\d:\d\d\.\d{3}\|112=T1\|10=\d{3}\|)\n)")))
        << log;
    EXPECT_EQ(cfix::checkReply(cfix::barsToSoh(m[1].str()), "QUARN_CLIENT", "Q-EXCHANGE").fault,
              cfix::Fault::None);
    EXPECT_NE(log.find("<- RECV: 8=FIX.4.4|9=5|35=0|49=QUARN_CLIENT|10=000|\n"), std::string::npos)
        << log;
}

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
    for (std::size_t at = 0; at < raw.out.size();) {
        const std::size_t nl = raw.out.find('\n', at);
        lines.push_back(raw.out.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << raw.out;
    const char* types[] = {"A", "0"};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string msg = cfix::barsToSoh(lines[i]);
        const auto check = cfix::checkReply(msg, "Q-EXCHANGE", "QUARN_CLIENT");
        EXPECT_EQ(check.fault, cfix::Fault::None) << lines[i];
        EXPECT_EQ(check.msgType, types[i]);
    }

    // --json, with bytes the server echoes back that are not UTF-8 (0xFF)
    // and a control byte (ESC).
    const ToolRun json = run({"--json", "order", "ETH", "--clordid", "a\xff\x1b\"z"});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(count(json.out, "\n"), 2u) << json.out;
    const std::string er = json.out.substr(json.out.find('\n') + 1);
    EXPECT_EQ(er.find('\x1b'), std::string::npos);
    EXPECT_NE(er.find(R"(["11","a\uFFFD\u001b\"z"])"), std::string::npos) << er;
    EXPECT_EQ(er.rfind("{\"type\":\"8\",\"rtt_ms\":", 0), 0u) << er;
    EXPECT_NE(er.find(",\"fault\":null,\"fields\":[[\"8\",\"FIX.4.4\"],[\"9\","),
              std::string::npos);
    EXPECT_NE(er.find(R"(["39","2"],["55","ETH"])"), std::string::npos);
}

TEST_F(ClientTest, CommandsFromStandardInput) {
    const ToolRun ok = run({"--raw"}, "logon\n# a comment\n\nping\norder 'SYM 1' 2\n");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(count(ok.out, "\n"), 3u) << ok.out;
    EXPECT_NE(ok.out.find("|55=SYM 1|"), std::string::npos);
    const ToolRun bad = run({}, "logon\nfly away\nping\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("standard input line 2: unknown command 'fly'"), std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out.find("-> Heartbeat"), std::string::npos);
}

TEST(Client, RefusedConnectionAndUsageExitTwo) {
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
    const ToolRun r = runTool(kClient, {"-a", address, "logon"}, dir.path());
    ::close(held);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("connect " + address + ": Connection refused"), std::string::npos)
        << r.err;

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
    };
    for (const auto& u : usage) {
        const ToolRun bad = runTool(kClient, u.args, dir.path());
        EXPECT_EQ(bad.status, 2) << u.why;
        EXPECT_NE(bad.err.find(u.why), std::string::npos) << bad.err;
    }
    const ToolRun help = runTool(kClient, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:\n  quorvane-client order BTCUSDT 5"), std::string::npos);
}

TEST(Client, SettingsFromTheTaskFile) {
    Server server("EXCH-2", "CLI-2");
    ASSERT_NE(server.port(), 0);
    // A wildcard or empty host means the loopback address.
    for (const std::string host : {"0.0.0.0", "", "127.0.0.1"}) {
        TempDir dir;
        dir.write("quorvane-tasks.txt", "# comment\n  " + host + ":" +
                                            std::to_string(server.port()) +
                                            " | EXCH-2 | CLI-2 | more\n");
        const ToolRun r = runTool(kClient, {"ping"}, dir.path());
        EXPECT_EQ(r.status, 0) << host << ": " << r.err;
        EXPECT_NE(r.err.find("connecting to 127.0.0.1:" + std::to_string(server.port()) +
                             " as CLI-2 (to EXCH-2; settings from quorvane-tasks.txt)"),
                  std::string::npos)
            << r.err;
    }
    // Without a task file: the template's settings (whatever answers there).
    TempDir none;
    const ToolRun r = runTool(kClient, {"--timeout", "0.2", "logon"}, none.path());
    EXPECT_NE(r.err.find("connecting to 127.0.0.1:9876 as QUARN_CLIENT (to Q-EXCHANGE; default "
                         "settings)"),
              std::string::npos)
        << r.err;
}

// A fake server on a port of its own: answers the first message with `reply`,
// or, with atOnce, sends it as soon as the client connects.
class FakeServer {
public:
    explicit FakeServer(std::string reply, bool atOnce = false) : atOnce_(atOnce) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, reply = std::move(reply)] { serve(reply); });
    }
    ~FakeServer() {
        thread_.join();
        ::close(fd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void serve(const std::string& reply) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        const int c = ::accept(fd_, nullptr, nullptr);
        std::string in;
        bool answered = false;
        if (atOnce_) {
            [[maybe_unused]] ssize_t w = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            answered = true;
        }
        // Until the client closes, for 10 s at the most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 100) < 0) break;
            if (q.revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            in.append(buf, static_cast<std::size_t>(n));
            if (!answered &&
                in.find("\x01"
                        "10=") != std::string::npos &&
                in.back() == '\x01') {
                [[maybe_unused]] ssize_t w = ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                answered = true;
            }
        }
        ::close(c);
    }
    bool atOnce_ = false;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(Client, FaultyRepliesReportedAndPeerBytesEscaped) {
    const std::string body =
        cfix::barsToSoh("35=A|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20260102-03:04:05.678|98=0|108=30|");
    const std::string good = cfix::wrapBody(body);
    std::string badSum = good;
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '9' ? '0' : '9';
    std::string badLen = good;
    badLen.replace(badLen.find("9=") + 2, 2, std::to_string(body.size() + 1));  // two digits
    const std::string control =
        cfix::wrapBody(body + cfix::barsToSoh("58=\x1b]0;owned\x07\x1b[31mred\xc2\x9b|"));
    const struct {
        const char* name;
        std::string reply;
        int status;
        const char* err;  // on standard error
        const char* out;  // on standard output
    } cases[] = {
        {"wrong CheckSum", badSum, 1, "faulty message from", "FAULT: CheckSum is "},
        {"wrong BodyLength", badLen, 1, "BodyLength is 73 but 72 bytes stand between it",
         "FAULT: BodyLength is 73"},
        {"control bytes in a value", control, 0, "connecting",
         R"(\x1b]0;owned\x07\x1b[31mred\xc2\x9b)"},
    };
    ASSERT_EQ(body.size(), 72u);
    for (const auto& c : cases) {
        FakeServer fake(c.reply);
        TempDir dir;
        const ToolRun r =
            runTool(kClient, {"-a", fake.address(), "--timeout", "1", "logon"}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find_first_of(std::string("\x1b\x07", 2)), std::string::npos) << c.name;
    }
}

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
        EXPECT_TRUE(p.waitFor("round trip", 2)) << p.output();
        p.type("bogus\n");
        EXPECT_TRUE(p.waitFor("unknown command 'bogus'")) << p.output();
        p.type("quit\n");
        EXPECT_EQ(p.waitExit(), 0) << p.output();
        EXPECT_NE(p.output().find("ExecutionReport"), std::string::npos);
        // Colour on a terminal, none with NO_COLOR.
        EXPECT_EQ(p.output().find("\x1b[") != std::string::npos, !noColor) << p.output();
    }
}

TEST(Client, PromptPrintsWhatArrivesUnasked) {
    FakeServer fake(cfix::compose(cfix::barsToSoh("35=1|112=ARE-YOU-THERE|"),
                                  {"Q-EXCHANGE", "QUARN_CLIENT", "20260102-03:04:05.678"}),
                    true);
    TempDir dir;
    PtyProcess p(kClient, {"-a", fake.address()}, dir.path(), {"NO_COLOR=1"});
    EXPECT_TRUE(p.waitFor("<- TestRequest from Q-EXCHANGE")) << p.output();
    EXPECT_TRUE(p.waitFor("112  TestReqID")) << p.output();
    EXPECT_TRUE(p.waitFor("quorvane> ", 2)) << p.output();  // the prompt again after it
    p.type("quit\n");
    EXPECT_EQ(p.waitExit(), 0) << p.output();
}

}  // namespace
