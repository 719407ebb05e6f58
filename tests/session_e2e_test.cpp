// Sessions over real loopback connections: replies byte for byte, framing,
// the sender check, console lines and the mended faults.
#include "support/fix_client.hpp"
#include "support/process.hpp"
#include "support/soh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Listening l = startListening(dir_);
        ASSERT_TRUE(l.server);
        server_ = std::move(l.server);
        port_ = l.port;
        ASSERT_TRUE(server_->waitForOutput("(Audit: ON)\n"));
    }

    std::unique_ptr<FixClient> connect(const std::string& host = "127.0.0.1") {
        auto c = std::make_unique<FixClient>(host, port_);
        EXPECT_TRUE(c->connected());
        return c;
    }

    // The next reply must be the Heartbeat answering `c`'s heartbeat: shows
    // that nothing else was answered before it.
    void expectOnlyHeartbeatReply(FixClient& c) {
        c.send(heartbeatMsg());
        const auto reply = c.readMessage();
        ASSERT_TRUE(reply);
        EXPECT_EQ(valueOf(splitFields(*reply), "35"), "0");
    }

    // The next reply must answer the order `clOrdID` that `c` sends now: no
    // earlier message was answered, whatever reply type it would have got.
    void expectOnlyOrderReply(FixClient& c, const std::string& clOrdID) {
        c.send(orderMsg(clOrdID, "PROBE"));
        const auto reply = c.readMessage();
        ASSERT_TRUE(reply);
        const Fields f = splitFields(*reply);
        EXPECT_EQ(valueOf(f, "35"), "8");
        EXPECT_EQ(valueOf(f, "11"), clOrdID);
    }

    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

// Whole seconds of the clock the server reads (time() may lag it near a
// second boundary).
time_t wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

const std::regex sendingTime(R"(\d{8}-([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3})");

TEST_F(SessionTest, LogonHeartbeatAndOrderRepliesFieldByField) {
    auto c = connect();
    c->send(logonMsg());
    const auto logon = c->readMessage();
    ASSERT_TRUE(logon);
    EXPECT_EQ(framingError(*logon), "");
    Fields f = splitFields(*logon);
    EXPECT_EQ(tagsOf(f), "8,9,35,49,56,52,98,108,10");
    EXPECT_EQ(valueOf(f, "8"), "FIX.4.4");
    EXPECT_EQ(valueOf(f, "9"), "72");
    EXPECT_EQ(valueOf(f, "35"), "A");
    EXPECT_EQ(valueOf(f, "49"), "Q-EXCHANGE");
    EXPECT_EQ(valueOf(f, "56"), "QUARN_CLIENT");
    EXPECT_TRUE(std::regex_match(valueOf(f, "52"), sendingTime)) << valueOf(f, "52");
    EXPECT_EQ(valueOf(f, "98"), "0");
    EXPECT_EQ(valueOf(f, "108"), "30");

    c->send(heartbeatMsg());
    const auto hb = c->readMessage();
    ASSERT_TRUE(hb);
    EXPECT_EQ(framingError(*hb), "");
    f = splitFields(*hb);
    EXPECT_EQ(tagsOf(f), "8,9,35,49,56,52,10");
    EXPECT_EQ(valueOf(f, "9"), "60");
    EXPECT_EQ(valueOf(f, "35"), "0");
    EXPECT_EQ(valueOf(f, "49"), "Q-EXCHANGE");
    EXPECT_EQ(valueOf(f, "56"), "QUARN_CLIENT");

    const auto sent = std::chrono::steady_clock::now();
    const time_t before = wallSeconds();
    c->send(orderMsg("ORD-1", "BTC/USDT"));
    const auto er = c->readMessage();
    const auto waited = std::chrono::steady_clock::now() - sent;
    const time_t after = wallSeconds();
    ASSERT_TRUE(er);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(framingError(*er), "");
    f = splitFields(*er);
    EXPECT_EQ(tagsOf(f), "8,9,35,49,56,52,37,11,17,150,39,55,54,38,44,32,31,10");
    EXPECT_EQ(valueOf(f, "35"), "8");
    EXPECT_EQ(valueOf(f, "49"), "Q-EXCHANGE");
    EXPECT_EQ(valueOf(f, "56"), "QUARN_CLIENT");
    const std::string orderId = valueOf(f, "37");
    ASSERT_EQ(orderId.rfind("Q-ID-", 0), 0u);
    const long secs = std::stol(orderId.substr(5));
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, after);
    EXPECT_EQ(valueOf(f, "11"), "ORD-1");
    EXPECT_TRUE(std::regex_match(valueOf(f, "17"), std::regex("F-(0|[1-9]\\d{0,2})")))
        << valueOf(f, "17");
    EXPECT_EQ(valueOf(f, "150"), "2");
    EXPECT_EQ(valueOf(f, "39"), "2");
    EXPECT_EQ(valueOf(f, "55"), "BTC/USDT");
    EXPECT_EQ(valueOf(f, "54"), "1");
    EXPECT_EQ(valueOf(f, "38"), "1");
    EXPECT_EQ(valueOf(f, "44"), "60000");
    EXPECT_EQ(valueOf(f, "32"), "1");
    EXPECT_EQ(valueOf(f, "31"), "60000");
}

// Seconds since the epoch of "YYYYMMDD-HH:MM:SS..." or "YYYY-MM-DD HH:MM:SS..."
// read as UTC; -1 when the text does not parse.
time_t utcSeconds(const std::string& text, const char* format) {
    tm t{};
    const char* end = strptime(text.c_str(), format, &t);
    return end ? timegm(&t) : -1;
}

// SendingTime is UTC whatever zone the server runs in, while the audit log
// keeps local time. The zone here is nine hours east of UTC and has no
// daylight saving time (a POSIX TZ text, so no zone database is needed).
TEST(TimeZone, SendingTimeIsUtcAndTheAuditTimeLocal) {
    constexpr time_t east = 9 * 3600;
    TempDir dir;
    Listening l = startListening(dir, [](int port) { return taskLine(port); }, 0, {}, {"TZ=XYZ-9"});
    ASSERT_TRUE(l.server);
    ASSERT_TRUE(l.server->waitForOutput("(Audit: ON)\n")) << l.server->output();
    FixClient c("127.0.0.1", l.port);
    ASSERT_TRUE(c.connected());
    const time_t before = wallSeconds();
    c.send(logonMsg());
    const auto logon = c.readMessage();
    c.send(orderMsg("TZ-1", "BTC/USDT"));
    const auto fill = c.readMessage();
    const time_t after = wallSeconds();
    ASSERT_TRUE(logon && fill);
    for (const std::string* reply : {&*logon, &*fill}) {
        const std::string sent = valueOf(splitFields(*reply), "52");
        const time_t t = utcSeconds(sent, "%Y%m%d-%H:%M:%S");
        EXPECT_GE(t, before) << sent;
        EXPECT_LE(t, after) << sent;
    }
    ASSERT_TRUE(waitForFileCount(dir, "quorvane.log", "-> SEND:", 2));
    std::istringstream log(dir.read("quorvane.log"));
    std::string line;
    int records = 0;
    while (std::getline(log, line)) {
        const time_t t = utcSeconds(line.substr(1, 19), "%Y-%m-%d %H:%M:%S") - east;
        EXPECT_GE(t, before) << line;
        EXPECT_LE(t, after) << line;
        ++records;
    }
    EXPECT_EQ(records, 4);
}

TEST_F(SessionTest, OneSegmentOfThreeAndOneMessageByteByByte) {
    auto c = connect();
    c->send(logonMsg() + heartbeatMsg() + orderMsg("X", "Y"));
    for (const char* type : {"A", "0", "8"}) {
        const auto r = c->readMessage();
        ASSERT_TRUE(r);
        EXPECT_EQ(valueOf(splitFields(*r), "35"), type);
    }
    for (char byte : logonMsg()) {
        c->send(std::string_view(&byte, 1));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto r = c->readMessage();
    ASSERT_TRUE(r);
    EXPECT_EQ(valueOf(splitFields(*r), "35"), "A");
    expectOnlyHeartbeatReply(*c);
}

TEST_F(SessionTest, OnlyTheConfiguredSendersThreeTypesAreAnswered) {
    auto c = connect();
    const std::string unanswered[] = {
        logonMsg("OTHER"),
        logonMsg("quarn_client"),
        logonMsg("QUARN_CLIENTX"),  // the ClientID is only a prefix
        logonMsg("QUARN_CLIEN"),    // a prefix of the ClientID
        heartbeatMsg("OTHER"),
        orderMsg("1", "S", "OTHER"),
        clientMsg("35=A|56=Q-EXCHANGE|"),              // no SenderCompID
        clientMsg("35=0|149=QUARN_CLIENT|49=OTHER|"),  // 149 is not 49
        clientMsg("35=1|49=QUARN_CLIENT|112=T|"),      // TestRequest
        clientMsg("35=5|49=QUARN_CLIENT|"),            // Logout: connection stays
        clientMsg("35=a|49=QUARN_CLIENT|"),
        clientMsg("35=AE|49=QUARN_CLIENT|"),
        clientMsg("35=A |49=QUARN_CLIENT|"),
        clientMsg("35=0X|49=QUARN_CLIENT|"),
        clientMsg("35=D |49=QUARN_CLIENT|"),
        clientMsg("35=DD|49=QUARN_CLIENT|11=1|55=S|"),
        clientMsg("35=|49=QUARN_CLIENT|"),
        clientMsg("49=QUARN_CLIENT|"),        // no MsgType
        clientMsg("135=0|49=QUARN_CLIENT|"),  // 135 is not 35
        "garbage without any checksum field|10=|"_soh,
    };
    for (const std::string& m : unanswered) c->send(m);
    expectOnlyOrderReply(*c, "PROBE-1");
    // A later SenderCompID field does not count; the first one does.
    c->send(clientMsg("35=0|49=OTHER|49=QUARN_CLIENT|"));
    expectOnlyOrderReply(*c, "PROBE-2");
    const std::string out = server_->output();
    EXPECT_EQ(countOf(out, "[AUTH]"), 0u);
    EXPECT_EQ(countOf(out, "[MATCH]"), 2u);  // the two probes
}

// Orders are answered one after the other, each 300 ms after it was looked
// at: three sent at once take at least 900 ms, and well under 1.5 s.
TEST_F(SessionTest, OrdersWithSameClOrdIDAndMissingFieldsAreFilled) {
    auto c = connect();
    const struct {
        std::string msg, clOrdID, symbol;
    } orders[] = {
        {orderMsg("SAME", "S1"), "SAME", "S1"},
        // Longer tags ending in 11 and 55 come first; the order's own count.
        {clientMsg("35=D|49=QUARN_CLIENT|311=UNDERLYING|11=SAME|455=ALT|55=S2|"), "SAME", "S2"},
        {clientMsg("35=D|49=QUARN_CLIENT|"), "", ""},
    };
    std::string all;
    for (const auto& o : orders) all += o.msg;
    const auto sent = std::chrono::steady_clock::now();
    c->send(all);
    for (const auto& o : orders) {
        const auto r = c->readMessage();
        ASSERT_TRUE(r);
        const Fields f = splitFields(*r);
        EXPECT_EQ(valueOf(f, "11"), o.clOrdID);
        EXPECT_EQ(valueOf(f, "55"), o.symbol);
        EXPECT_EQ(framingError(*r), "");
    }
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
}

// A '|' inside an echoed value becomes a field separator; the reply stays sound.
TEST_F(SessionTest, BarInEchoedValueKeepsFramingSound) {
    auto c = connect();
    // The '|' in 11=A|B is sent as it is; the other fields end with SOH.
    c->send(rawClientMsg("35=D|49=QUARN_CLIENT|11=A"_soh + "|B" + "|55=€|"_soh));
    const auto r = c->readMessage();
    ASSERT_TRUE(r);
    EXPECT_EQ(framingError(*r), "");
    const Fields f = splitFields(*r);
    EXPECT_EQ(valueOf(f, "11"), "A");
    EXPECT_EQ(tagsOf(f), "8,9,35,49,56,52,37,11,B,17,150,39,55,54,38,44,32,31,10");
    EXPECT_EQ(valueOf(f, "55"), "€");
}

// An order's 300 ms wait holds up only its own session: another client's
// heartbeat, sent once the order is being matched, is answered before the
// order's ExecutionReport arrives.
TEST_F(SessionTest, AnOrderWaitsOnlyInItsOwnSession) {
    auto a = connect();
    auto b = connect();
    b->send(logonMsg());
    ASSERT_TRUE(b->readMessage());
    a->send(orderMsg("SLOW", "S"));
    ASSERT_TRUE(server_->waitForOutput("[MATCH]"));
    b->send(heartbeatMsg());
    ASSERT_TRUE(b->readMessage());
    EXPECT_FALSE(a->readMessage(50)) << "the order was answered before the other heartbeat";
    EXPECT_TRUE(a->readMessage());
}

// Each reply leaves at once: pipelined heartbeats are answered in well under
// a millisecond each here. Were small writes held back until the previous
// one is acknowledged (Nagle's algorithm), every second reply would wait for
// the client's delayed acknowledgement, about 40 ms. A median over many
// rounds, with wide headroom.
TEST_F(SessionTest, PipelinedRepliesAreNotHeldBack) {
    auto c = connect();
    const std::string two = heartbeatMsg() + heartbeatMsg();
    std::vector<double> ms;
    for (int round = 0; round < 40; ++round) {
        const auto sent = std::chrono::steady_clock::now();
        c->send(two);
        ASSERT_TRUE(c->readMessage());
        ASSERT_TRUE(c->readMessage());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], 20.0) << "slowest " << ms.back() << " ms";
}

TEST_F(SessionTest, ConsoleLinesExactAndEscaped) {
    auto c = connect();
    const std::string addr = c->localAddr();
    c->send(logonMsg());
    ASSERT_TRUE(c->readMessage());
    c->send(orderMsg("O\n[SYS] fake\x1b[2J", "ÄPL\x7f"));
    ASSERT_TRUE(c->readMessage());
    c->close();
    ASSERT_TRUE(server_->waitForOutput("Client Disconnected"));
    const std::string out = withoutRefreshes(server_->output());
    const std::string want =
        "\x1b[32m[SYS]\x1b[0m New Connection Accepted: " + addr +
        "\n"
        "\x1b[36m[AUTH]\x1b[0m Logon from QUARN_CLIENT\n"
        "\x1b[33m[MATCH]\x1b[0m Order: O\\x0a[SYS] fake\\x1b[2J | Symbol: ÄPL\\x7f | Matching...\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[31m[SYS]\x1b[0m Client Disconnected: " + addr + "\n"),
              std::string::npos);
}

TEST_F(SessionTest, HundredClientsAtOnce) {
    constexpr int clients = 100;
    std::vector<std::unique_ptr<FixClient>> cs;
    for (int i = 0; i < clients; ++i) cs.push_back(connect());
    for (auto& c : cs) c->send(logonMsg() + heartbeatMsg());
    int answered = 0;
    for (auto& c : cs) {
        const auto a = c->readMessage();
        const auto b = c->readMessage();
        if (a && b && valueOf(splitFields(*a), "35") == "A" &&
            valueOf(splitFields(*b), "35") == "0")
            ++answered;
    }
    EXPECT_EQ(answered, clients);
    EXPECT_TRUE(server_->waitForCount("New Connection Accepted", clients));
    cs.clear();
    EXPECT_TRUE(server_->waitForCount("Client Disconnected", clients));
}

// An empty host: every local address, IPv4 and IPv6, on one listener; an
// IPv4 peer is shown dotted, not as an IPv4-mapped IPv6 address.
TEST(Listener, Ipv6AndIpv4PeersOnOneDualStackListener) {
    TempDir dir;
    Listening l = startListening(dir, [](int port) {
        std::string task = ":";  // appended: g++ 12 warns falsely on ":" + std::string
        task += std::to_string(port);
        task += " | Q-EXCHANGE | QUARN_CLIENT\n";
        return task;
    });
    ASSERT_TRUE(l.server);
    auto v6 = std::make_unique<FixClient>("::1", l.port);
    auto v4 = std::make_unique<FixClient>("127.0.0.1", l.port);
    for (FixClient* c : {v6.get(), v4.get()}) {
        ASSERT_TRUE(c->connected());
        c->send(logonMsg());
        ASSERT_TRUE(c->readMessage());
    }
    EXPECT_EQ(v6->localAddr().rfind("[::1]:", 0), 0u);
    const std::string out = l.server->output();
    EXPECT_NE(out.find("Accepted: " + v6->localAddr() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Accepted: " + v4->localAddr() + "\n"), std::string::npos) << out;
}

// A host name is resolved; the listener takes its IPv4 address.
TEST(Listener, HostNameIsResolved) {
    TempDir dir;
    Listening l = startListening(dir, [](int port) {
        std::string task = "localhost:";
        task += std::to_string(port);
        task += " | Q-EXCHANGE | QUARN_CLIENT\n";
        return task;
    });
    ASSERT_TRUE(l.server);
    ASSERT_TRUE(l.server->waitForOutput("(Audit: ON)\n")) << l.server->output();
    FixClient c("127.0.0.1", l.port);
    ASSERT_TRUE(c.connected());
    c.send(logonMsg());
    EXPECT_TRUE(c.readMessage());
}

// A message gathered past 1 MiB without its CheckSum field ends that session
// only; the bytes are dropped and other sessions go on.
TEST_F(SessionTest, OverlongMessageEndsOnlyThatSession) {
    auto other = connect();
    other->send(logonMsg());
    ASSERT_TRUE(other->readMessage());
    auto c = connect();
    const std::string addr = c->localAddr();
    c->send(
        "8=FIX.4.4\x01"
        "58=");
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 17; ++i) c->send(chunk);
    EXPECT_TRUE(c->waitClosed());
    EXPECT_TRUE(server_->waitForOutput("Client Disconnected: " + addr + "\n"));
    expectOnlyHeartbeatReply(*other);
    EXPECT_EQ(countOf(dir_.read("quorvane.log"), "58=x"), 0u);
}

// Replies written to a peer that has gone must not kill the server.
TEST_F(SessionTest, PeerGoneBeforeItsRepliesAreWritten) {
    {
        auto c = connect();
        c->send(orderMsg("1", "S") + orderMsg("2", "S") + orderMsg("3", "S"));
        linger lg{1, 0};  // close with a reset
        ::setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    ASSERT_TRUE(server_->waitForCount("[MATCH]", 3));
    ASSERT_TRUE(server_->waitForOutput("Client Disconnected"));
    auto next = connect();
    next->send(logonMsg());
    EXPECT_TRUE(next->readMessage());
    EXPECT_EQ(server_->waitExit(1), -1);  // still running
}

}  // namespace
