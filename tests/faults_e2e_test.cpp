// The server outlives what a peer, the console or the system does to it.
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <vector>

namespace {

long statusValue(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// With the console gone every console write fails with EPIPE; the server
// goes on answering and recording.
TEST(Faults, ClosedConsoleDoesNotStopTheServer) {
    TempDir dir;
    const int port = freePort();
    dir.write("quorvane-tasks.txt", taskLine(port));
    ServerProcess server(dir.path(), /*closedConsole=*/true);
    FixClient c("127.0.0.1", port);
    ASSERT_TRUE(c.connected());
    c.send(logonMsg());
    EXPECT_TRUE(c.readMessage());
    c.send(orderMsg("1", "S"));
    EXPECT_TRUE(c.readMessage());
    EXPECT_TRUE(waitForFileCount(dir, "quorvane.log", "\n", 4));
    EXPECT_EQ(server.waitExit(1), -1);  // still running
}

// When no thread can be started for a connection, that connection is closed
// and the server goes on; once memory is back, connections are served again.
TEST(Faults, ThreadStartFailureClosesOnlyThatConnection) {
    TempDir dir;
    Listening l = startListening(dir);
    ASSERT_TRUE(l.server);
    ServerProcess& server = *l.server;
    const int port = l.port;
    ASSERT_TRUE(server.waitForOutput("[Live]"));  // the status thread is running

    // Leave the server almost no address space for new thread stacks.
    const long vmKiB = statusValue(server.pid(), "VmSize");
    ASSERT_GT(vmKiB, 0);
    rlimit tight{static_cast<rlim_t>(vmKiB + 512) * 1024, RLIM_INFINITY};
    rlimit old{};
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_AS, &tight, &old), 0);

    std::vector<std::unique_ptr<FixClient>> clients;
    int refused = 0;
    for (int i = 0; i < 16; ++i) {
        auto c = std::make_unique<FixClient>("127.0.0.1", port);
        c->send(logonMsg());
        if (!c->readMessage(3000)) ++refused;
        clients.push_back(std::move(c));
    }
    EXPECT_GT(refused, 0);
    ASSERT_EQ(prlimit(server.pid(), RLIMIT_AS, &old, nullptr), 0);
    clients.clear();

    FixClient after("127.0.0.1", port);
    after.send(logonMsg());
    EXPECT_TRUE(after.readMessage());
    EXPECT_EQ(server.waitExit(1), -1);
}

}  // namespace
