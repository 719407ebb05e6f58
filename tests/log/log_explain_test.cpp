// --explain on logs written by the real server: a session that makes each
// mistake, a well-behaved peer beside it, and -f explaining as it follows.
#include "run_tool.hpp"
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const std::string logName = "quorvane.log";

// The real server in a temporary directory on a free loopback port.
class LogExplain : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("quorvane-tasks.txt", taskLine(port));
        server.emplace(dir.path());
        ASSERT_TRUE(server->waitForOutput("Listening on"));
    }
    TempDir dir;
    const int port = freePort();
    std::optional<ServerProcess> server;
};

TEST_F(LogExplain, EachMistakeOfARealSession) {
    FixClient bad("127.0.0.1", port);
    FixClient good("127.0.0.1", port);
    ASSERT_TRUE(bad.connected() && good.connected());

    bad.send(logonMsg("quarn_client"));
    bad.send(logonMsg("QUARN_CLIENT "));
    bad.send(clientMsg("35=1|49=QUARN_CLIENT|56=Q-EXCHANGE|112=T1|"));
    bad.send(clientMsg("35=5|49=QUARN_CLIENT|56=Q-EXCHANGE|"));
    bad.send(clientMsg("49=QUARN_CLIENT|56=Q-EXCHANGE|58=no type|"));
    bad.send(logonMsg());
    ASSERT_TRUE(bad.readMessage());
    // The other peer pipelines an order and a Heartbeat while this one waits.
    good.send(logonMsg());
    ASSERT_TRUE(good.readMessage());
    good.send(orderMsg("G-1", "ETHUSDT") + heartbeatMsg());
    bad.send(orderMsg("O-1", "BTCUSDT"));
    ASSERT_TRUE(bad.readMessage());
    ASSERT_TRUE(good.readMessage());
    ASSERT_TRUE(good.readMessage());
    // A reply is recorded after it is sent: the five replies so far must be
    // in the log before the kill, or they would read as unanswered.
    ASSERT_TRUE(waitForFileCount(dir, logName, "-> SEND:", 5));
    // An order whose ExecutionReport never comes: the server stops during
    // its 300 ms.
    bad.send(orderMsg("O-2", "BTCUSDT"));
    ASSERT_TRUE(waitForFileCount(dir, logName, "11=O-2|", 1));
    server->kill(SIGKILL);
    // On a machine so busy that the kill came after the 300 ms, the reply is
    // in the log, and that case cannot be seen.
    const bool replied = countOf(dir.read(logName), "11=O-2|") > 1;
    const std::size_t unanswered = replied ? 5 : 6;

    ToolResult r = runTool(dir.path(), {"--explain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;
    EXPECT_EQ(countOf(out, "    no reply: "), unanswered) << out;
    EXPECT_EQ(countOf(out, "    answered: "), 0u) << out;
    EXPECT_NE(out.find("    no reply: SenderCompID \"quarn_client\" is not the ClientID "
                       "\"QUARN_CLIENT\" of quorvane-tasks.txt; they differ only in case\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    no reply: SenderCompID \"QUARN_CLIENT \" is not the ClientID "
                       "\"QUARN_CLIENT\" of quorvane-tasks.txt; they differ only in white space\n"),
              std::string::npos);
    EXPECT_NE(out.find("    no reply: MsgType 1 (TestRequest) is not answered"), std::string::npos);
    EXPECT_NE(out.find("    no reply: MsgType 5 (Logout) is not answered"), std::string::npos);
    EXPECT_NE(out.find("<-  no MsgType   "), std::string::npos);
    EXPECT_NE(out.find("    no reply: the message has no MsgType (tag 35 is missing)\n"),
              std::string::npos);
    const std::size_t o2 = out.find("ClOrdID=O-2 Symbol=BTCUSDT");
    if (!replied) {
        ASSERT_NE(o2, std::string::npos);
        EXPECT_NE(out.find("    no reply: the connection's records end before the order's "
                           "ExecutionReport",
                           o2),
                  std::string::npos);
    }

    // -v: the answered ones too, each with its reply.
    r = runTool(dir.path(), {"--explain", "-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(countOf(r.out, "    no reply: "), unanswered);
    // Two Logons, two orders, one Heartbeat.
    EXPECT_EQ(countOf(r.out, "    answered: "), 11 - unanswered) << r.out;
    EXPECT_EQ(countOf(r.out, "    answered: ExecutionReport at "), 8 - unanswered);
    EXPECT_EQ(countOf(r.out, "    answered: Heartbeat at "), 1u);
    EXPECT_EQ(countOf(r.out, " (+"), 11 - unanswered);

    // Only one peer: the well-behaved one has nothing to explain.
    r = runTool(dir.path(), {"--explain", "--peer", good.localAddr()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(LogExplain, FollowExplainsAsTheServerWrites) {
    FixClient c("127.0.0.1", port);
    c.send(logonMsg());
    ASSERT_TRUE(c.readMessage());
    ASSERT_TRUE(waitForFileCount(dir, logName, "-> SEND:", 1));

    ToolProcess tool(dir.path(), {"-f", "-n", "0", "--explain", "-v"});
    // Started after the Logon with -n 0: it follows from the end.
    ASSERT_TRUE(tool.waitRead(dir.file(logName)));
    c.send(clientMsg("35=5|49=QUARN_CLIENT|56=Q-EXCHANGE|"));
    ASSERT_TRUE(tool.waitFor("    no reply: MsgType 5 (Logout) is not answered")) << tool.out();
    c.send(orderMsg("F-1", "BTCUSDT"));
    ASSERT_TRUE(tool.waitFor("    answered: ExecutionReport at ")) << tool.out();
    EXPECT_EQ(countOf(tool.out(), "<-  Logon"), 0u) << tool.out();
    // A message that is answerable but whose reply does not come is
    // explained once its grace has passed. The order is written into the
    // log as the server would record it, from a connection that then goes
    // quiet: no race with the server's 300 ms.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char ts[64];
    std::snprintf(ts, sizeof ts, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    const std::string order = std::string(ts) +
                              " [127.0.0.1:1] <- RECV: 8=FIX.4.4|9=60|35=D|49=QUARN_CLIENT|"
                              "56=Q-EXCHANGE|11=F-2|55=BTCUSDT|54=1|38=1|40=1|10=000|\n";
    const int fd = ::open(dir.file(logName).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, order.data(), order.size()), static_cast<ssize_t>(order.size()));
    ::close(fd);
    ASSERT_TRUE(tool.waitFor("    no reply: the connection's records end", 1, 15000)) << tool.out();
    EXPECT_NE(tool.out().find("ClOrdID=F-2"), std::string::npos) << tool.out();
}

}  // namespace
