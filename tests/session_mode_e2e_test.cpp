// quorvane --session end to end: the real binary in a temporary directory,
// raw FIX over loopback composed by the client-side library. Logon with
// reset, an order acknowledged at once and filled about 300 ms later while a
// TestRequest is answered at once, numbers that continue after a reconnect and
// after kill -9, the one-connection rule, gaps and heartbeat timeouts, and
// --help / --version that touch no file.
#include "clientfix/compose.hpp"
#include "support/fix_client.hpp"
#include "support/process.hpp"
#include "tools/tool_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> sessionArgs = {"--session"};

// A client that numbers its messages.
class Peer {
public:
    explicit Peer(int port) : c_("127.0.0.1", port) {}

    bool connected() const { return c_.connected(); }

    // Sends `fields` ('|' for SOH, from 35 on) with the next MsgSeqNum.
    void send(std::string_view fields, bool reset = false) { sendAs(fields, seq_++, reset); }

    void sendAs(std::string_view fields, unsigned seq, bool reset = false) {
        c_.send(compose(fields, seq, reset));
    }

    // The message send() would send, not sent yet; it takes the next number.
    std::string next(std::string_view fields) { return compose(fields, seq_++); }
    void sendBytes(std::string_view bytes) { c_.send(bytes); }

    static std::string compose(std::string_view fields, unsigned seq, bool reset = false) {
        cfix::Header h;
        h.sender = "QUARN_CLIENT";
        h.target = "Q-EXCHANGE";
        h.seqNum = seq;
        h.resetSeqNum = reset;
        return cfix::compose(cfix::barsToSoh(fields), h);
    }

    // The next message's fields, empty when none came within the bound.
    Fields read(int timeoutMs = 5000) {
        const auto m = c_.readMessage(timeoutMs);
        if (!m) return {};
        EXPECT_EQ(framingError(*m), "") << *m;
        return splitFields(*m);
    }

    void setSeq(unsigned s) { seq_ = s; }
    unsigned seq() const { return seq_; }
    bool waitClosed(int timeoutMs = 5000) { return c_.waitClosed(timeoutMs); }

private:
    FixClient c_;
    unsigned seq_ = 1;
};

class SessionModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Listening l = startListening(
            dir_, [](int port) { return taskLine(port); }, 0, sessionArgs);
        ASSERT_TRUE(l.server);
        server_ = std::move(l.server);
        port_ = l.port;
        ASSERT_TRUE(server_->waitForOutput("(Audit: ON)\n"));
    }

    // Logs on and checks the Logon reply; returns the server's MsgSeqNum on it.
    unsigned logOn(Peer& p, bool reset, int heartBtInt = 30) {
        p.send("35=A|98=0|108=" + std::to_string(heartBtInt), reset);
        const Fields f = p.read();
        EXPECT_EQ(valueOf(f, "35"), "A");
        EXPECT_EQ(valueOf(f, "108"), std::to_string(heartBtInt));
        EXPECT_EQ(valueOf(f, "141"), reset ? "Y" : "");
        const std::string seq = valueOf(f, "34");
        return seq.empty() ? 0u : static_cast<unsigned>(std::stoul(seq));
    }

    // Logout handshake: answered by a Logout, then the server closes.
    void logOut(Peer& p) {
        p.send("35=5");
        EXPECT_EQ(valueOf(p.read(), "35"), "5");
        EXPECT_TRUE(p.waitClosed());
    }

    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

constexpr const char* limitOrder =
    "35=D|11=ORD-7|21=1|55=ETH/USD|54=2|60=20260101-00:00:00|38=4|40=2|44=1875.25";

TEST_F(SessionModeTest, OrderAckedAtOnceFilledAfter300msWhileTestRequestAnswered) {
    Peer p(port_);
    ASSERT_TRUE(p.connected());
    EXPECT_EQ(logOn(p, true), 1u);

    const auto sent = Clock::now();
    p.send(limitOrder);
    p.send("35=1|112=MEANWHILE");
    const Fields ack = p.read();
    EXPECT_EQ(valueOf(ack, "35"), "8");
    EXPECT_EQ(valueOf(ack, "150"), "0");
    EXPECT_EQ(valueOf(ack, "39"), "0");
    EXPECT_EQ(valueOf(ack, "34"), "2");
    const Fields hb = p.read();
    const auto hbAt = Clock::now() - sent;
    EXPECT_EQ(valueOf(hb, "35"), "0");
    EXPECT_EQ(valueOf(hb, "112"), "MEANWHILE");
    const Fields fill = p.read();
    const auto fillAt = Clock::now() - sent;
    EXPECT_LT(hbAt, fillAt);
    EXPECT_GE(fillAt, std::chrono::milliseconds(300));
    EXPECT_EQ(valueOf(fill, "35"), "8");
    EXPECT_EQ(valueOf(fill, "150"), "F");
    EXPECT_EQ(valueOf(fill, "39"), "2");
    EXPECT_EQ(valueOf(fill, "34"), "4");
    EXPECT_EQ(valueOf(fill, "37"), valueOf(ack, "37"));
    EXPECT_EQ(valueOf(fill, "11"), "ORD-7");
    EXPECT_EQ(valueOf(fill, "54"), "2");
    EXPECT_EQ(valueOf(fill, "38"), "4");
    EXPECT_EQ(valueOf(fill, "32"), "4");
    EXPECT_EQ(valueOf(fill, "31"), "1875.25");
    logOut(p);

    // The same console lines as the default mode, every message in the log.
    EXPECT_TRUE(server_->waitForOutput("[AUTH]\x1b[0m Logon from QUARN_CLIENT\n"));
    EXPECT_TRUE(server_->waitForOutput("Order: ORD-7 | Symbol: ETH/USD | Matching...\n"));
    EXPECT_TRUE(server_->waitForOutput("Logout from 127.0.0.1:"));
    EXPECT_TRUE(waitForFileCount(dir_, "quorvane.log", "<- RECV:", 4));
    EXPECT_TRUE(waitForFileCount(dir_, "quorvane.log", "-> SEND:", 5));
}

TEST_F(SessionModeTest, NumbersContinueAfterReconnectAndAfterKill9) {
    // Start-up says where the session stands: a new one at 1 both ways.
    EXPECT_TRUE(server_->waitForOutput(
        "[SESSION]\x1b[0m Session Q-EXCHANGE/QUARN_CLIENT starts: next MsgSeqNum in 1, out 1\n"));
    std::string firstOrderId;
    unsigned clientSeq = 0;
    {
        Peer p(port_);
        EXPECT_EQ(logOn(p, true), 1u);
        p.send(limitOrder);
        firstOrderId = valueOf(p.read(), "37");
        EXPECT_EQ(valueOf(p.read(), "150"), "F");
        logOut(p);  // server: Logon 1, ack 2, fill 3, Logout 4
        clientSeq = p.seq();
    }
    {
        Peer p(port_);
        p.setSeq(clientSeq);
        EXPECT_EQ(logOn(p, false), 5u);
        p.send("35=1|112=AGAIN");
        const Fields hb = p.read();
        EXPECT_EQ(valueOf(hb, "112"), "AGAIN");
        EXPECT_EQ(valueOf(hb, "34"), "6");
        clientSeq = p.seq();
    }
    // Killed with no chance to write anything more, then started again.
    server_->kill(SIGKILL);
    server_ = std::make_unique<ServerProcess>(dir_.path(), false, 0, sessionArgs);
    ASSERT_TRUE(server_->waitForOutput("(Audit: ON)\n"));
    // Start-up says which numbers the session resumes from.
    EXPECT_TRUE(server_->waitForOutput(
        "[SESSION]\x1b[0m Session Q-EXCHANGE/QUARN_CLIENT resumes: next MsgSeqNum in 6, out 7\n"))
        << server_->output();
    Peer p(port_);
    p.setSeq(clientSeq);
    EXPECT_EQ(logOn(p, false), 7u);
    p.send(limitOrder);
    const Fields ack = p.read();
    EXPECT_EQ(valueOf(ack, "34"), "8");
    EXPECT_NE(valueOf(ack, "37"), firstOrderId);
    EXPECT_FALSE(valueOf(ack, "37").empty());
    // No ResendRequest: the server expected exactly the client's numbers.
    EXPECT_EQ(server_->output().find("Sequence gap"), std::string::npos);
}

TEST_F(SessionModeTest, SecondLogonWhileOneIsLiveIsRefused) {
    Peer first(port_);
    logOn(first, true);
    Peer second(port_);
    second.send("35=A|98=0|108=30");
    const Fields f = second.read();
    EXPECT_EQ(valueOf(f, "35"), "5");
    EXPECT_NE(valueOf(f, "58").find("already logged on"), std::string::npos);
    EXPECT_TRUE(second.waitClosed());
    first.send("35=1|112=STILL");
    EXPECT_EQ(valueOf(first.read(), "112"), "STILL");
}

TEST_F(SessionModeTest, GapIsRequestedAndHeldOrderRunsOnceFilled) {
    Peer p(port_);
    logOn(p, true);
    p.sendAs(limitOrder, 4);
    const Fields rr = p.read();
    EXPECT_EQ(valueOf(rr, "35"), "2");
    EXPECT_EQ(valueOf(rr, "7"), "2");
    EXPECT_EQ(valueOf(rr, "16"), "0");
    p.sendAs("35=4|43=Y|122=" + cfix::sendingTimeNow() + "|123=Y|36=4", 2);
    EXPECT_EQ(valueOf(p.read(), "150"), "0");
    EXPECT_EQ(valueOf(p.read(), "150"), "F");
    EXPECT_TRUE(server_->waitForOutput("Sequence gap from 127.0.0.1:"));
}

// An ExecutionReport Rejected, an OrderCancelReject and a BusinessMessageReject
// each have a console line that says which of them was sent.
TEST_F(SessionModeTest, EachBusinessAnswerHasAConsoleLineNamingIt) {
    Peer p(port_);
    logOn(p, true);
    p.send("35=D|11=ZERO-1|21=1|55=X|54=1|60=20260101-00:00:00|38=0|40=1");
    EXPECT_EQ(valueOf(p.read(), "150"), "8");
    p.send("35=F|11=CXL-1|41=ZERO-1|55=X|54=1|60=20260101-00:00:00");
    EXPECT_EQ(valueOf(p.read(), "35"), "9");
    p.send("35=B|148=news|33=1|58=x");
    EXPECT_EQ(valueOf(p.read(), "35"), "j");
    EXPECT_TRUE(
        server_->waitForOutput("[REJECT]\x1b[0m ExecutionReport Rejected sent to 127.0.0.1:"));
    EXPECT_TRUE(server_->waitForOutput(": order 'ZERO-1': OrderQty (38) must be above 0"));
    EXPECT_TRUE(server_->waitForOutput("[REJECT]\x1b[0m OrderCancelReject sent to 127.0.0.1:"));
    EXPECT_TRUE(server_->waitForOutput(
        ": OrderCancelRequest 'CXL-1': Too late to cancel: order 'ZERO-1' is Rejected"));
    EXPECT_TRUE(server_->waitForOutput("[REJECT]\x1b[0m Business reject sent to 127.0.0.1:"));
    EXPECT_EQ(countOf(server_->output(), "Business reject sent"), 1u) << server_->output();
}

TEST_F(SessionModeTest, SilentClientGetsTestRequestThenLogoutAndClose) {
    Peer p(port_);
    logOn(p, true, 1);
    bool testRequest = false, logout = false;
    for (int i = 0; i < 10 && !logout; ++i) {
        const Fields f = p.read(5000);
        if (f.empty()) break;
        testRequest |= valueOf(f, "35") == "1";
        logout = valueOf(f, "35") == "5";
    }
    EXPECT_TRUE(testRequest);
    EXPECT_TRUE(logout);
    EXPECT_TRUE(p.waitClosed());
    EXPECT_TRUE(server_->waitForOutput("Heartbeat timeout on 127.0.0.1:"));
}

// The audit log as a pipe: the test reads the records, or stops reading so
// that the server is held at the write of a record it chooses.
class AuditPipe {
public:
    explicit AuditPipe(const TempDir& dir) {
        const std::string path = dir.file("quorvane.log");
        if (::mkfifo(path.c_str(), 0644) != 0) return;
        read_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // One page: a record that does not fit waits until the test reads.
        capacity_ = read_ < 0 ? -1 : ::fcntl(read_, F_SETPIPE_SZ, 4096);
    }
    ~AuditPipe() {
        if (read_ >= 0) ::close(read_);
        if (write_ >= 0) ::close(write_);
    }
    AuditPipe(const AuditPipe&) = delete;
    AuditPipe& operator=(const AuditPipe&) = delete;

    bool ok() const { return write_ >= 0 && capacity_ > 0; }

    // Reads the records until `text` was seen `count` times in all read (bounded).
    bool drainUntil(std::string_view text, std::size_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (countOf(text_, text) < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{read_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(read_, buf, sizeof buf);
            if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The first whole record holding `text`, its newline included.
    std::string record(std::string_view text) const {
        const std::size_t at = text_.find(text);
        if (at == std::string::npos) return {};
        const std::size_t begin =
            text_.rfind('\n', at) == std::string::npos ? 0 : text_.rfind('\n', at) + 1;
        return text_.substr(begin, text_.find('\n', at) + 1 - begin);
    }

    // Fills the drained pipe so that a record of exactly `room` bytes still
    // fits and the one after it waits.
    bool leaveRoom(std::size_t room) {
        const std::string filler(static_cast<std::size_t>(capacity_) - room, '#');
        return ::write(write_, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
    }

private:
    int read_ = -1, write_ = -1;
    int capacity_ = -1;
    std::string text_;
};

// The numbers are saved before the message that uses them leaves: with the
// server held right after its reply went out (at that reply's audit record),
// the numbers file already counts the request and the reply, and a kill -9
// at that moment resumes the session past both.
TEST(SessionNumbersTest, SavedBeforeTheReplyThatUsesThemLeaves) {
    TempDir dir;
    AuditPipe audit(dir);
    ASSERT_TRUE(audit.ok()) << "no pipe for the audit log";
    Listening l = startListening(
        dir, [](int port) { return taskLine(port); }, 0, sessionArgs);
    ASSERT_TRUE(l.server);
    ASSERT_TRUE(l.server->waitForOutput("(Audit: ON)\n"));
    Peer p(l.port);
    const std::string logon = p.next("35=A|98=0|108=30");
    p.sendBytes(logon);
    ASSERT_EQ(valueOf(p.read(), "35"), "A");
    ASSERT_TRUE(audit.drainUntil("-> SEND:", 1));
    // A record is its message (one byte per byte here) and a fixed part.
    const std::size_t fixedPart = audit.record("<- RECV:").size() - logon.size();
    const std::string request = p.next("35=1|112=HOLD");
    ASSERT_TRUE(audit.leaveRoom(fixedPart + request.size()));
    p.sendBytes(request);
    const Fields hb = p.read();
    ASSERT_EQ(valueOf(hb, "112"), "HOLD") << "the server did not get past the request's record";
    EXPECT_EQ(valueOf(hb, "34"), "2");
    const std::string saved = dir.read("quorvane-session.Q-EXCHANGE.QUARN_CLIENT.seq");
    EXPECT_NE(saved.find("\nin=00000000000000000003\nout=00000000000000000003\n"),
              std::string::npos)
        << saved;
    l.server->kill(SIGKILL);
    ::unlink(dir.file("quorvane.log").c_str());  // a plain log for the next start
    ServerProcess again(dir.path(), false, 0, sessionArgs);
    EXPECT_TRUE(again.waitForOutput(
        "Session Q-EXCHANGE/QUARN_CLIENT resumes: next MsgSeqNum in 3, out 3\n"))
        << again.output();
}

// The numbers file is cut to the length of the record written: after a
// change to shorter CompIDs, the start after next still reads it as sound.
// The change comes through the file of the single session of earlier
// versions, which the settings line's session takes over whatever it held.
TEST(SessionNumbersTest, FileStaysSoundAfterAChangeToShorterCompIDs) {
    TempDir dir;
    const std::string longer = "AN-EXCHANGE-WITH-A-LONG-NAME", longerClient = "A-CLIENT-ALSO-LONG";
    {
        Listening l = startListening(
            dir, [&](int port) { return taskLine(port, longer, longerClient); }, 0, sessionArgs);
        ASSERT_TRUE(l.server);
        ASSERT_TRUE(l.server->waitForOutput(" starts: next MsgSeqNum in 1, out 1\n"))
            << l.server->output();
    }
    ASSERT_EQ(::rename(dir.file("quorvane-session." + longer + "." + longerClient + ".seq").c_str(),
                       dir.file("quorvane-session.seq").c_str()),
              0);
    const char* said[] = {"; session Q-EXCHANGE/QUARN_CLIENT starts at 1\n",
                          "Session Q-EXCHANGE/QUARN_CLIENT resumes: next MsgSeqNum in 1, out 1\n"};
    for (const char* line : said) {
        Listening l = startListening(
            dir, [](int port) { return taskLine(port); }, 0, sessionArgs);
        ASSERT_TRUE(l.server);
        EXPECT_TRUE(l.server->waitForOutput(line)) << l.server->output();
        EXPECT_EQ(l.server->output().find("damaged"), std::string::npos) << l.server->output();
    }
}

// The names in `dir`, "." and ".." left out.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

TEST(SessionOptionsTest, HelpAndVersionPrintAndTouchNoFile) {
    struct Case {
        const char* arg;
        const char* printed;
    };
    for (const Case c :
         {Case{"--help", "--session"}, Case{"--version", "quorvane " QUORVANE_VERSION "\n"}}) {
        TempDir dir;
        ServerProcess server(dir.path(), false, 0, {c.arg, "--session"});
        EXPECT_EQ(server.waitExit(), 0) << c.arg;
        EXPECT_NE(server.output().find(c.printed), std::string::npos) << server.output();
        // Only the captured output: no task-file template, no log, no session file.
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"stdout.txt"}) << c.arg;
    }
}

// An argument that looks like an option but is none (a mistyped --session)
// gets one warning line on standard error; the program goes on as without
// it, standard output byte for byte the same.
TEST(SessionOptionsTest, UnknownOptionWarnsOnStandardErrorOnly) {
    struct Case {
        std::vector<std::string> args;
        const char* warning;  // the whole of standard error
    };
    const std::string options =
        "; the options are --session --control --control-token --help --version\n";
    const std::string plain = [] {
        TempDir dir;
        return runTool(QUORVANE_BIN, {}, dir.path()).out;
    }();
    ASSERT_NE(plain.find("[Init]"), std::string::npos) << plain;
    for (const Case& c :
         std::vector<Case>{{{"--sesion"}, "(did you mean --session?)"},
                           {{"-session", "--help-me"}, "(did you mean --session?)"},
                           {{"-x"}, "quorvane: unknown option '-x' ignored; the options are"},
                           {{"extra", "words"}, ""}}) {
        TempDir dir;
        const ToolRun r = runTool(QUORVANE_BIN, c.args, dir.path());
        const std::string name = c.args.front();
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.out, plain) << name;
        std::size_t warned = 0;
        for (const std::string& a : c.args)
            if (a.starts_with('-')) {
                ++warned;
                EXPECT_NE(r.err.find("quorvane: unknown option '" + a + "' ignored"),
                          std::string::npos)
                    << r.err;
            }
        EXPECT_EQ(countOf(r.err, options), warned) << r.err;
        EXPECT_EQ(countOf(r.err, "\n"), warned) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
}

// A usage error of the control port's options in session mode: one line on
// standard error, exit status 2, and no file touched.
TEST(SessionOptionsTest, ControlUsageErrorsExitWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // the whole of standard error
    };
    for (const Case& c : std::vector<Case>{
             {{"--session", "--control"}, "quorvane: --control needs [HOST:]PORT\n"},
             {{"--session", "--control", "127.0.0.1:80x"},
              "quorvane: --control '127.0.0.1:80x': the port must be a number from 0 to 65535\n"},
             {{"--session", "--control=99999"},
              "quorvane: --control '99999': the port must be a number from 0 to 65535\n"},
             {{"--session", "--control", "[::1:8081"},
              "quorvane: --control '[::1:8081': missing ']' in address\n"},
             {{"--session", "--control-token"},
              "quorvane: --control-token goes with --control [HOST:]PORT\n"},
         }) {
        TempDir dir;
        const ToolRun r = runTool(QUORVANE_BIN, c.args, dir.path());
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_TRUE(filesIn(dir.path()).empty()) << c.args.back();
    }
    // The default mode takes no arguments: a warning, and it goes on as
    // without them (here: its first run writes the template).
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--control", "8081"}, {"--control"}, {"--control-token"}}) {
        TempDir dir;
        const ToolRun r = runTool(QUORVANE_BIN, args, dir.path());
        EXPECT_EQ(r.status, 0) << args.front();
        EXPECT_NE(r.out.find("[Init]"), std::string::npos) << r.out;
        EXPECT_EQ(r.err,
                  "quorvane: --control ignored: it goes with --session (the default mode has no "
                  "control port)\n");
    }
}

}  // namespace

// A resting GTC order outlives the process: after kill -9 and a restart the
// server says it took it back, an OrderStatusRequest finds it under its
// OrderID, and a cancel cancels it.
TEST_F(SessionModeTest, RestingOrderSurvivesKill9AndIsFoundAfterTheRestart) {
    std::string orderId;
    unsigned clientSeq = 0;
    {
        Peer p(port_);
        logOn(p, true);
        p.send("35=D|11=GTC-1|21=1|55=QV-REST|54=1|60=20260101-00:00:00|38=10|40=2|44=99.5|59=1");
        const Fields ack = p.read();
        EXPECT_EQ(valueOf(ack, "150"), "0");
        orderId = valueOf(ack, "37");
        clientSeq = p.seq();
    }
    server_->kill(SIGKILL);
    server_ = std::make_unique<ServerProcess>(dir_.path(), false, 0, sessionArgs);
    ASSERT_TRUE(server_->waitForOutput("(Audit: ON)\n"));
    EXPECT_TRUE(server_->waitForOutput(
        "1 live order(s) taken back from quorvane-session.Q-EXCHANGE.QUARN_CLIENT.orders"))
        << server_->output();
    Peer p(port_);
    p.setSeq(clientSeq);
    logOn(p, false);
    p.send("35=H|11=GTC-1|55=QV-REST|54=1");
    const Fields status = p.read();
    EXPECT_EQ(valueOf(status, "150"), "I");
    EXPECT_EQ(valueOf(status, "39"), "0");
    EXPECT_EQ(valueOf(status, "37"), orderId);
    EXPECT_EQ(valueOf(status, "151"), "10");
    p.send("35=F|11=CXL-9|41=GTC-1|55=QV-REST|54=1|60=20260101-00:00:00|38=10");
    const Fields canceled = p.read();
    EXPECT_EQ(valueOf(canceled, "150"), "4");
    EXPECT_EQ(valueOf(canceled, "37"), orderId);
    EXPECT_EQ(valueOf(canceled, "41"), "GTC-1");
    EXPECT_EQ(valueOf(canceled, "151"), "0");
}
