// The audit log as written by the real server.
#include "support/fix_client.hpp"
#include "support/process.hpp"
#include "support/soh.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

struct Record {
    std::string timestamp, peer, direction, msg;
};

const std::regex recordLine(
    R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})\] \[([^\]]*\]?[^\]]*)\] (<- RECV:|-> SEND:) (.*\|))");

// Every line of the log parsed; a line that does not parse fails the test.
std::vector<Record> parseLog(const std::string& text) {
    std::vector<Record> out;
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, recordLine)) {
            ADD_FAILURE() << "bad record: " << line;
            continue;
        }
        out.push_back({m[1], m[2], m[3], m[4]});
    }
    return out;
}

std::string bars(std::string s) {
    for (char& c : s)
        if (c == '\x01') c = '|';
    return s;
}

class AuditTest : public ::testing::Test {
protected:
    // The first start picks the port; a second start reuses it.
    void start() {
        if (port_ == 0) {
            Listening l = startListening(dir_);
            ASSERT_TRUE(l.server);
            server_ = std::move(l.server);
            port_ = l.port;
        } else {
            server_ = std::make_unique<ServerProcess>(dir_.path());
        }
        ASSERT_TRUE(server_->waitForOutput("(Audit: ON)\n"));
    }
    std::vector<Record> records() { return parseLog(dir_.read("quorvane.log")); }

    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

TEST_F(AuditTest, RecvThenSendWithTheReplyBytesAsSent) {
    start();
    FixClient c("127.0.0.1", port_);
    const std::string logon = logonMsg();
    c.send(logon);
    const auto reply = c.readMessage();
    ASSERT_TRUE(reply);
    c.send(logonMsg("STRANGER"));  // recorded, not answered
    c.send(heartbeatMsg());
    const auto hb = c.readMessage();
    ASSERT_TRUE(hb);
    c.send("8=FIX.4.4|9=5|35=0|49=QUA"_soh);  // incomplete tail: no record
    c.close();
    ASSERT_TRUE(server_->waitForOutput("Client Disconnected"));

    const auto recs = records();
    ASSERT_EQ(recs.size(), 5u);
    const std::string peer = "127.0.0.1:";
    const std::pair<const char*, std::string> want[] = {
        {"<- RECV:", bars(logon)},
        {"-> SEND:", bars(*reply)},
        {"<- RECV:", bars(logonMsg("STRANGER"))},
        {"<- RECV:", bars(heartbeatMsg())},
        {"-> SEND:", bars(*hb)},
    };
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].direction, want[i].first);
        EXPECT_EQ(recs[i].msg, want[i].second);
        EXPECT_EQ(recs[i].peer.rfind(peer, 0), 0u);
        EXPECT_EQ(recs[i].peer, recs[0].peer);
        if (i > 0) {
            EXPECT_LE(recs[i - 1].timestamp, recs[i].timestamp);
        }
    }
}

// Milliseconds of a record's local time since an arbitrary origin, for the
// difference of two records' times.
long long recordMillis(const std::string& timestamp) {
    tm t{};
    const char* end = strptime(timestamp.c_str(), "%Y-%m-%d %H:%M:%S", &t);
    EXPECT_TRUE(end && *end == '.') << timestamp;
    if (!end || *end != '.') return 0;
    return static_cast<long long>(timegm(&t)) * 1000 + std::stoll(std::string(end + 1));
}

// An order is recorded when it arrives, before its 300 ms wait: its record
// is in the log by the time the order line shows the wait has begun, and its
// time is at least 300 ms before the reply's.
TEST_F(AuditTest, OrderRecordedOnArrivalBeforeItsWait) {
    start();
    FixClient c("127.0.0.1", port_);
    c.send(logonMsg());
    ASSERT_TRUE(c.readMessage());
    const std::string order = orderMsg("WAIT-1", "ETH/USDT");
    c.send(order);
    ASSERT_TRUE(server_->waitForOutput("Order: WAIT-1 | Symbol: ETH/USDT | Matching..."));
    EXPECT_EQ(countOf(dir_.read("quorvane.log"), bars(order)), 1u)
        << "the order's record is not in the log while it waits";
    const auto fill = c.readMessage();
    ASSERT_TRUE(fill);
    ASSERT_TRUE(waitForFileCount(dir_, "quorvane.log", "-> SEND:", 2));

    const auto recs = records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[2].direction, "<- RECV:");
    EXPECT_EQ(recs[2].msg, bars(order));
    EXPECT_EQ(recs[3].direction, "-> SEND:");
    EXPECT_EQ(recs[3].msg, bars(*fill));
    EXPECT_GE(recordMillis(recs[3].timestamp) - recordMillis(recs[2].timestamp), 300)
        << recs[2].timestamp << " to " << recs[3].timestamp;
}

// A value holding a line feed cannot start a false record.
TEST_F(AuditTest, ControlBytesInValuesStayOnOneLine) {
    start();
    FixClient c("127.0.0.1", port_);
    c.send(
        rawClientMsg("35=D\x01"
                     "49=QUARN_CLIENT\x01"
                     "11=x\n[2026-01-01 00:00:00.000] [1.2.3.4:5] "
                     "-> SEND: forged|\r\x01"
                     "55=S\x01"));
    ASSERT_TRUE(c.readMessage());
    ASSERT_TRUE(waitForFileCount(dir_, "quorvane.log", "\n", 2));
    const std::string log = dir_.read("quorvane.log");
    const auto recs = parseLog(log);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_NE(recs[0].msg.find("11=x\\x0a[2026-01-01"), std::string::npos);
    EXPECT_NE(recs[1].msg.find("forged|\\x0d|17=F-"), std::string::npos);
}

TEST_F(AuditTest, SecondRunAppendsAfterTheFirstRunsRecords) {
    start();
    {
        FixClient c("127.0.0.1", port_);
        c.send(logonMsg("FIRST"));
        c.send(heartbeatMsg());
        ASSERT_TRUE(c.readMessage());
    }
    ASSERT_TRUE(waitForFileCount(dir_, "quorvane.log", "\n", 3));
    server_->kill(SIGTERM);
    const std::string firstRun = dir_.read("quorvane.log");
    ASSERT_EQ(parseLog(firstRun).size(), 3u);
    start();
    {
        FixClient c("127.0.0.1", port_);
        c.send(logonMsg());
        ASSERT_TRUE(c.readMessage());
    }
    ASSERT_TRUE(waitForFileCount(dir_, "quorvane.log", "\n", 5));
    const std::string both = dir_.read("quorvane.log");
    EXPECT_EQ(both.substr(0, firstRun.size()), firstRun);
    EXPECT_EQ(parseLog(both).size(), 5u);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("quorvane.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AuditTest, LogPathIsADirectory) {
    ASSERT_EQ(::mkdir(dir_.file("quorvane.log").c_str(), 0755), 0);
    start();
    EXPECT_NE(server_->output().find("--------------------------------------------------\n"
                                     "Logger Error: open quorvane.log: is a directory\n"
                                     "Listening on 127.0.0.1:"),
              std::string::npos)
        << server_->output();
    FixClient c("127.0.0.1", port_);
    c.send(logonMsg());
    EXPECT_TRUE(c.readMessage());
}

// Many clients at once: records never interleave and none is lost.
TEST_F(AuditTest, ConcurrentClientsEveryRecordWhole) {
    start();
    constexpr int clients = 50;
    constexpr int heartbeats = 40;
    std::vector<std::string> peers(clients);
    std::vector<int> replies(clients, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            FixClient c("127.0.0.1", port_);
            peers[i] = c.localAddr();
            // Long values make records large, so interleaving would show.
            const std::string pad(3000 + i, static_cast<char>('a' + i % 26));
            c.send(logonMsg());
            for (int k = 0; k < heartbeats; ++k)
                c.send(clientMsg("35=0|49=QUARN_CLIENT|58=" + pad + "|"));
            for (int k = 0; k <= heartbeats; ++k)
                if (c.readMessage()) ++replies[i];
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(server_->waitForCount("Client Disconnected", clients));

    std::map<std::string, std::pair<int, int>> counts;  // peer -> RECV, SEND
    for (const Record& r : records()) {
        auto& [recv, send] = counts[r.peer];
        (r.direction == "<- RECV:" ? recv : send)++;
    }
    ASSERT_EQ(counts.size(), static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(replies[i], heartbeats + 1);
        EXPECT_EQ(counts[peers[i]].first, heartbeats + 1) << peers[i];
        EXPECT_EQ(counts[peers[i]].second, replies[i]) << peers[i];
    }
}

// Records go to the file with one write(2) each, never through a user-space
// buffer, so a process killed outright loses none of them. A reply's record
// follows its write to the peer, so the final heartbeat's reply shows that
// every earlier record has been written.
TEST_F(AuditTest, KillRightAfterTheLastReplyLosesNothing) {
    start();
    FixClient c("127.0.0.1", port_);
    c.send(logonMsg());
    ASSERT_TRUE(c.readMessage());
    for (int k = 0; k < 100; ++k) c.send(heartbeatMsg());
    for (int k = 0; k < 100; ++k) ASSERT_TRUE(c.readMessage());
    c.send(heartbeatMsg());
    ASSERT_TRUE(c.readMessage());
    server_->kill(SIGKILL);
    const auto recs = records();
    int recv = 0, send = 0;
    for (const Record& r : recs) (r.direction == "<- RECV:" ? recv : send)++;
    EXPECT_EQ(recv, 102);
    EXPECT_GE(send, 101);  // the final reply's record may race the kill
    EXPECT_LE(send, 102);
}

}  // namespace
