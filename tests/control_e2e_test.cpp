// The control port end to end: the real binary in a temporary directory with
// --session --control 127.0.0.1:0, a FIX client over loopback and HTTP to the
// port the start-up line names. An order of the manual scenario acknowledged
// and filled by hand, each step an ExecutionReport on the client's side; the
// refusals of unknown names, a state that does not allow an action and an
// unknown field; the token; a foreign Origin; an order event on the stream,
// and the bound on streams open at once.
#include "clientfix/compose.hpp"
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;

// A client that numbers its messages.
class Peer {
public:
    explicit Peer(int port, std::string sender = "QUARN_CLIENT", std::string target = "Q-EXCHANGE")
        : c_("127.0.0.1", port), sender_(std::move(sender)), target_(std::move(target)) {}
    bool connected() const { return c_.connected(); }

    void send(std::string_view fields, bool reset = false) {
        cfix::Header h;
        h.sender = sender_;
        h.target = target_;
        h.seqNum = seq_++;
        h.resetSeqNum = reset;
        c_.send(cfix::compose(cfix::barsToSoh(fields), h));
    }

    // The next message's fields, empty when none came within the bound.
    Fields read(int timeoutMs = 5000) {
        const auto m = c_.readMessage(timeoutMs);
        if (!m) return {};
        EXPECT_EQ(framingError(*m), "") << *m;
        return splitFields(*m);
    }

    unsigned seq() const { return seq_; }
    void setSeq(unsigned seq) { seq_ = seq; }

private:
    FixClient c_;
    std::string sender_, target_;
    unsigned seq_ = 1;
};

class ControlPortTest : public ::testing::Test {
protected:
    // Starts the server with the control port on a port of the system's
    // choosing and reads that port from the start-up line.
    void start(
        const std::vector<std::string>& extra = {},
        const std::function<std::string(int)>& task = [](int port) { return taskLine(port); }) {
        std::vector<std::string> args = {"--session", "--control", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        Listening l = startListening(dir_, task, 0, args);
        ASSERT_TRUE(l.server);
        server_ = std::move(l.server);
        fixPort_ = l.port;
        ASSERT_TRUE(server_->waitForOutput("Control: http://127.0.0.1:"));
        ASSERT_TRUE(server_->waitForOutput("/ ("));
        std::smatch m;
        const std::string out = server_->output();
        ASSERT_TRUE(std::regex_search(
            out, m, std::regex(R"(Control: http://127\.0\.0\.1:(\d+)/ \((.*)\)\n)")));
        controlPort_ = std::stoi(m[1]);
        startNote_ = m[2];
        http_ = std::make_unique<httplib::Client>("127.0.0.1", controlPort_);
        http_->set_connection_timeout(5);
        http_->set_read_timeout(5);
    }

    httplib::Result post(const std::string& path, const std::string& body = "{}") {
        return http_->Post(path.c_str(), body, "application/json");
    }

    static json body(const httplib::Result& r) {
        return r ? json::parse(r->body, nullptr, false) : json();
    }

    // Logs on with a reset; the Logon answered.
    void logOn(Peer& p) {
        p.send("35=A|98=0|108=30", true);
        ASSERT_EQ(valueOf(p.read(), "35"), "A");
    }

    TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
    int fixPort_ = 0;
    int controlPort_ = 0;
    std::string startNote_;
    std::unique_ptr<httplib::Client> http_;
};

const std::string session = "/api/sessions/QUARN_CLIENT";

TEST_F(ControlPortTest, AManualOrderIsAcknowledgedAndFilledByHand) {
    start();
    EXPECT_EQ(startNote_, "loopback, no token");
    Peer p(fixPort_);
    ASSERT_TRUE(p.connected());
    logOn(p);
    p.send("35=D|11=M-1|21=1|55=QV-MANUAL|54=1|60=20260101-00:00:00|38=100|40=2|44=10.5");
    const Fields pendingNew = p.read();
    ASSERT_EQ(valueOf(pendingNew, "35"), "8");
    EXPECT_EQ(valueOf(pendingNew, "39"), "A");
    const std::string orderId = valueOf(pendingNew, "37");

    // The order rests, waiting for a hand.
    const json orders = body(http_->Get((session + "/orders").c_str()));
    ASSERT_EQ(orders["orders"].size(), 1u) << orders.dump();
    const json& o = orders["orders"][0];
    EXPECT_EQ(o["orderId"], orderId);
    EXPECT_EQ(o["clOrdID"], "M-1");
    EXPECT_EQ(o["state"], "PendingNew");
    EXPECT_EQ(o["orderQty"], "100");
    EXPECT_EQ(o["price"], "10.5");
    EXPECT_EQ(o["manual"], true);
    EXPECT_EQ(o["actions"], json::array({"ack", "reject", "cancel", "expire", "restate"}));
    const json s = body(http_->Get(session.c_str()));
    EXPECT_EQ(s["state"], "logged-on");
    EXPECT_EQ(s["liveOrders"], 1);

    const std::string orderPath = session + "/orders/" + orderId;
    auto r = post(orderPath + "/ack", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    const Fields ack = p.read();
    EXPECT_EQ(valueOf(ack, "150"), "0");
    EXPECT_EQ(valueOf(ack, "39"), "0");

    r = post(orderPath + "/fill", R"({"qty": 30})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(body(r)["what"], "filled 30 at 10.5");
    EXPECT_EQ(body(r)["order"]["cumQty"], "30");
    EXPECT_EQ(body(r)["order"]["leavesQty"], "70");
    const Fields part = p.read();
    EXPECT_EQ(valueOf(part, "150"), "F");
    EXPECT_EQ(valueOf(part, "39"), "1");
    EXPECT_EQ(valueOf(part, "32"), "30");
    EXPECT_EQ(valueOf(part, "31"), "10.5");

    // By its ClOrdID too, at a price of its own: all that is left.
    r = post(session + "/orders/M-1/fill", R"({"price":"10.25"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    const Fields rest = p.read();
    EXPECT_EQ(valueOf(rest, "150"), "F");
    EXPECT_EQ(valueOf(rest, "39"), "2");
    EXPECT_EQ(valueOf(rest, "32"), "70");
    EXPECT_EQ(valueOf(rest, "31"), "10.25");

    // Refusals: a done order, unknown names, a field no action takes.
    r = post(orderPath + "/fill");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(body(r)["state"], "Filled");
    r = post(session + "/orders/NO-SUCH/fill");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    r = post("/api/sessions/NOBODY/orders/" + orderId + "/fill");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    r = post(orderPath + "/fill", R"({"qty":"1","bogus":true})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(body(r)["error"].get<std::string>().rfind("bogus: unknown field", 0), 0u) << r->body;
    const auto one = http_->Get((orderPath).c_str());
    ASSERT_TRUE(one);
    EXPECT_EQ(body(one)["state"], "Filled");
    EXPECT_GE(body(one)["history"].size(), 3u) << one->body;

    // Every POST said on the console, none of the GETs.
    EXPECT_TRUE(server_->waitForOutput("[CONTROL]\x1b[0m fill " + orderId + " by 127.0.0.1:"));
    EXPECT_TRUE(server_->waitForOutput(": filled 30 at 10.5\n"));
    EXPECT_TRUE(server_->waitForCount("[CONTROL]", 7));
    EXPECT_EQ(countOf(server_->output(), "[CONTROL]"), 7u);

    // The messages both ways, decoded.
    const json msgs = body(http_->Get((session + "/messages?type=8&direction=out").c_str()));
    ASSERT_EQ(msgs["messages"].size(), 4u) << msgs.dump();
    EXPECT_EQ(msgs["messages"][3]["name"], "ExecutionReport");
    EXPECT_EQ(msgs["messages"][3]["direction"], "out");
}

// While nobody is logged on the venue still acts: the reports are numbered
// and kept (the console says so), session actions are refused, the next Logon
// can be refused with a Text, and the Logon after it brings the kept reports
// by the client's ResendRequest.
TEST_F(ControlPortTest, ActionsWhileNobodyIsLoggedOnReachTheClientByItsResend) {
    start();
    unsigned clientSeq = 0;
    std::string orderId;
    {
        Peer p(fixPort_);
        logOn(p);
        p.send("35=D|11=AWAY-1|21=1|55=QV-MANUAL|54=1|60=20260101-00:00:00|38=100|40=2|44=10|59=1");
        const Fields pendingNew = p.read();
        ASSERT_EQ(valueOf(pendingNew, "39"), "A");
        orderId = valueOf(pendingNew, "37");
        clientSeq = p.seq();
    }
    ASSERT_TRUE(server_->waitForOutput("Client Disconnected"));
    const std::string orderPath = session + "/orders/" + orderId;
    auto r = post(orderPath + "/ack");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    r = post(orderPath + "/fill", R"({"qty":30})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_TRUE(server_->waitForOutput("Fill kept for the client's resend: order 'AWAY-1'"))
        << server_->output();
    r = post(session + "/skip", R"({"count":1})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(body(r)["state"], "not-logged-on");
    const json s = body(http_->Get(session.c_str()));
    EXPECT_EQ(s["state"], "not-logged-on");
    const uint64_t nextOut = s["nextSeqOut"].get<uint64_t>();

    r = post(session + "/refuse-logon", R"({"text":"Not now"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    {
        Peer p(fixPort_);
        p.setSeq(clientSeq);
        p.send("35=A|98=0|108=30");
        const Fields refusal = p.read();
        EXPECT_EQ(valueOf(refusal, "35"), "5");
        EXPECT_EQ(valueOf(refusal, "58"), "Not now");
    }
    ASSERT_TRUE(server_->waitForCount("Client Disconnected", 2));
    Peer p(fixPort_);
    p.setSeq(clientSeq);
    p.send("35=A|98=0|108=30");
    const Fields logon = p.read();
    ASSERT_EQ(valueOf(logon, "35"), "A");
    // The two reports made while away were numbered before the refusal's
    // Logout, which took the next number, and the Logon reply.
    EXPECT_EQ(valueOf(logon, "34"), std::to_string(nextOut + 1));
    p.send("35=2|7=" + std::to_string(nextOut - 2) + "|16=0");
    const Fields ack = p.read();
    EXPECT_EQ(valueOf(ack, "150"), "0");
    EXPECT_EQ(valueOf(ack, "43"), "Y");
    const Fields fill = p.read();
    EXPECT_EQ(valueOf(fill, "150"), "F");
    EXPECT_EQ(valueOf(fill, "32"), "30");
    EXPECT_EQ(valueOf(fill, "43"), "Y");
}

TEST_F(ControlPortTest, TheStreamDeliversOrderEvents) {
    start();
    Peer p(fixPort_);
    ASSERT_TRUE(p.connected());
    logOn(p);
    p.send("35=D|11=S-1|21=1|55=QV-MANUAL|54=2|60=20260101-00:00:00|38=5|40=1");
    ASSERT_EQ(valueOf(p.read(), "39"), "A");
    ASSERT_EQ(post(session + "/orders/S-1/ack")->status, 200);

    // From the first event kept: the order's events are among them.
    std::string seen;
    httplib::Client events("127.0.0.1", controlPort_);
    events.set_read_timeout(5);
    events.Get("/api/events?since=0&type=order", [&](const char* data, size_t n) {
        seen.append(data, n);
        return seen.find("\"kind\":\"Acknowledged\"") == std::string::npos && seen.size() < 100000;
    });
    EXPECT_NE(seen.find("event: order\ndata: {"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"kind\":\"Acknowledged\""), std::string::npos) << seen;
    EXPECT_EQ(seen.find("event: message"), std::string::npos);
}

// An event stream opened by hand: the request sent, the status line read.
class RawStream {
public:
    explicit RawStream(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        const std::string req =
            "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
            return;
        std::string got;
        char buf[512];
        while (got.find("\r\n") == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            got.append(buf, static_cast<std::size_t>(n));
        }
        status_ = got.substr(0, got.find("\r\n"));
    }
    ~RawStream() { close(); }
    RawStream(const RawStream&) = delete;
    RawStream& operator=(const RawStream&) = delete;
    const std::string& status() const { return status_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string status_;
};

TEST_F(ControlPortTest, AtMostFourStreamsAndALeftOneIsFreedAtOnce) {
    start();
    std::vector<std::unique_ptr<RawStream>> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(std::make_unique<RawStream>(controlPort_));
        EXPECT_EQ(streams.back()->status(), "HTTP/1.1 200 OK");
    }
    RawStream fifth(controlPort_);
    EXPECT_EQ(fifth.status(), "HTTP/1.1 503 Service Unavailable");
    // A reader that leaves frees its place within a round of the stream (a
    // second), not at the next keep-alive 15 s on.
    streams[0]->close();
    bool freed = false;
    for (int i = 0; i < 50 && !freed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RawStream again(controlPort_);
        freed = again.status() == "HTTP/1.1 200 OK";
    }
    EXPECT_TRUE(freed);
}

TEST_F(ControlPortTest, ATokenIsNeededWhenAskedFor) {
    start({"--control-token"});
    EXPECT_EQ(startNote_, "token in quorvane-control.token");
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("quorvane-control.token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string token = dir_.read("quorvane-control.token");
    ASSERT_EQ(token.size(), 65u);
    token.pop_back();
    EXPECT_EQ(server_->output().find(token), std::string::npos);  // never printed

    auto r = http_->Get("/api/sessions");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Bearer");
    r = http_->Get("/api/sessions", {{"Authorization", "Bearer " + std::string(64, '0')}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    r = http_->Get("/api/sessions", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(body(r)["sessions"][0]["id"], "QUARN_CLIENT");
}

TEST_F(ControlPortTest, AnotherSiteIsRefused) {
    start();
    auto r = http_->Get("/api/sessions", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
    r = http_->Get("/api/sessions", {{"Host", "evil.example:" + std::to_string(controlPort_)}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    const std::string self = "http://127.0.0.1:" + std::to_string(controlPort_);
    r = http_->Get("/api/sessions", {{"Origin", self}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
    r = http_->Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    r = http_->Get("/api/openapi.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(body(r)["openapi"].get<std::string>().substr(0, 2), "3.");
}

// Every session is named: by its ClientID, or ServerID/ClientID where two
// share a ClientID; a session a "*" line made is listed once its client
// logged on, and addressed like the others.
TEST_F(ControlPortTest, EverySessionHasAUniqueName) {
    start({}, [](int port) {
        const std::string a = "127.0.0.1:" + std::to_string(port);
        return a + " | EX | C1\n" + a + " | EX2 | C1\n" + a + " | EX | *\n";
    });
    auto ids = [&] {
        std::vector<std::string> names;
        const json list = body(http_->Get("/api/sessions"));
        for (const json& s : list["sessions"]) names.push_back(s["id"].get<std::string>());
        return names;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"EX/C1", "EX2/C1"}));
    Peer made(fixPort_, "D5", "EX");
    made.send("35=A|98=0|108=30", true);
    ASSERT_EQ(valueOf(made.read(), "35"), "A");
    EXPECT_EQ(ids(), (std::vector<std::string>{"EX/C1", "EX2/C1", "D5"}));
    const json d5 = body(http_->Get("/api/sessions/D5"));
    EXPECT_EQ(d5["serverCompID"], "EX");
    EXPECT_EQ(d5["clientCompID"], "D5");
    const json ex2 = body(http_->Get("/api/sessions/EX2%2FC1"));
    EXPECT_EQ(ex2["id"], "EX2/C1");
    EXPECT_EQ(ex2["serverCompID"], "EX2");
    const auto shared = http_->Get("/api/sessions/C1");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->status, 404);
}

}  // namespace
