// Start-up as a user sees it: first run, settings, listener, early ends.
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A task-file line this long or longer ends the reading.
constexpr std::size_t maxLineBytes = 65536;

const std::string banner = "quorvane v" QUORVANE_VERSION
                           " | FIX 仿真柜台 | https://quorvane.dev\n"
                           "--------------------------------------------------\n";

// One connection attempt to an IPv4 address, without retrying.
bool connects(const char* host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::string procFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Startup, FirstRunWritesTemplateAndEnds) {
    TempDir dir;
    ServerProcess server(dir.path());
    EXPECT_EQ(server.waitExit(), 0);
    EXPECT_EQ(server.output(), banner + "[Init] tasks.txt generated. Please edit and restart.\n");
    EXPECT_EQ(dir.read("quorvane-tasks.txt"),
              "# 监听地址 | ServerID | 允许的ClientID\n"
              "0.0.0.0:9876 | Q-EXCHANGE | QUARN_CLIENT\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("quorvane-tasks.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_TRUE(dir.exists("quorvane.log"));
    EXPECT_EQ(dir.read("quorvane.log"), "");
}

// The unchanged template serves IPv4 and IPv6 on port 9876 as Q-EXCHANGE.
// The fixed port is taken in a network namespace of the test's own, so no
// other test or program on the machine can hold it meanwhile.
TEST(Startup, SecondRunServesTheTemplateSettings) {
    PrivateNetwork net;
    if (!net.ok()) {
        // Sharing the machine's port 9876: wait (bounded) until it is free.
        for (int i = 0; i < 100 && !portFree(9876); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!portFree(9876))
            GTEST_SKIP() << "port 9876 is in use and no private network namespace could be made ("
                         << net.error() << ")";
    }
    TempDir dir;
    {
        ServerProcess first(dir.path());
        ASSERT_EQ(first.waitExit(), 0);
    }
    ServerProcess server(dir.path());
    ASSERT_TRUE(server.waitForOutput("(Audit: ON)\n")) << server.output();
    const std::string head = banner + "Listening on 0.0.0.0:9876 (Audit: ON)\n";
    EXPECT_EQ(server.output().substr(0, head.size()), head);
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        FixClient c(host, 9876);
        ASSERT_TRUE(c.connected());
        c.send(logonMsg());
        const auto reply = c.readMessage();
        ASSERT_TRUE(reply);
        const Fields f = splitFields(*reply);
        EXPECT_EQ(valueOf(f, "49"), "Q-EXCHANGE");
        EXPECT_EQ(valueOf(f, "56"), "QUARN_CLIENT");
    }
}

struct EarlyEnd {
    const char* name;
    std::string task;
    std::string output;  // after the banner
};

const std::string noSettings =
    "quorvane-tasks.txt has no settings line: it needs a line HOST:PORT | ServerID | ClientID\n";

// A server that cannot start ends with status 1 and says why in one line, so
// a script or a service manager never takes it for a clean run.
TEST(Startup, EarlyEndsPrintExactlyTheirLineAndExitOne) {
    const std::string comments = "# only\n\n  # comments | and | blanks\n";
    const EarlyEnd cases[] = {
        {"only comments", comments, noSettings},
        {"empty file", "", noSettings},
        {"no line with three pieces", "a | b\nc\n", noSettings},
        {"over-long line before the settings",
         std::string(maxLineBytes, 'x') + "\n127.0.0.1:1 | S | C\n", noSettings},
        {"missing port", "127.0.0.1 | S | C\n",
         "Listen Error: listen tcp: address 127.0.0.1: missing port in address\n"},
        {"byte-order mark keeps the comment as settings",
         "\xef\xbb\xbf# 监听地址 | ServerID | 允许的ClientID\n0.0.0.0:9876 | Q-EXCHANGE | "
         "QUARN_CLIENT\n",
         "Listen Error: listen tcp: address \xef\xbb\xbf# 监听地址: missing port in address\n"},
        {"too many colons", "::1:80 | S | C\n",
         "Listen Error: listen tcp: address ::1:80: too many colons in address\n"},
    };
    for (const EarlyEnd& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("quorvane-tasks.txt", c.task);
        ServerProcess server(dir.path());
        EXPECT_EQ(server.waitExit(), 1);
        EXPECT_EQ(server.output(), banner + c.output);
    }
}

// A task file that cannot be read (here a directory in its place, which
// even root cannot read as a file) lacks a settings line too.
TEST(Startup, UnreadableTaskFileExitsOne) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("quorvane-tasks.txt").c_str(), 0755), 0);
    ServerProcess server(dir.path());
    EXPECT_EQ(server.waitExit(), 1);
    EXPECT_EQ(server.output(), banner + noSettings);
}

TEST(Startup, PortInUseIsAListenError) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    TempDir dir;
    dir.write("quorvane-tasks.txt", taskLine(port));
    ServerProcess server(dir.path());
    EXPECT_EQ(server.waitExit(), 1);
    EXPECT_EQ(server.output(), banner + "Listen Error: listen tcp 127.0.0.1:" +
                                   std::to_string(port) + ": bind: address already in use\n");
    ::close(holder);
}

// An empty port lets the system choose; the line shows the address as written.
// A specific address is listened on alone: 127.0.0.2, another loopback
// address, is not served.
TEST(Startup, EmptyPortListensOnAChosenPort) {
    TempDir dir;
    dir.write("quorvane-tasks.txt", "127.0.0.1: | S | C\r\n");
    ServerProcess server(dir.path());
    ASSERT_TRUE(server.waitForOutput("Listening on 127.0.0.1: (Audit: ON)\n"));
    // Find the listening port among the process's sockets.
    std::string inodes;
    const std::string fdDir = "/proc/" + std::to_string(server.pid()) + "/fd/";
    for (int fd = 0; fd < 64; ++fd) {
        char target[256] = {};
        if (::readlink((fdDir + std::to_string(fd)).c_str(), target, sizeof target - 1) > 0)
            inodes += std::string(target) + " ";
    }
    std::istringstream tcp(procFile(server.pid(), "net/tcp"));
    std::string line;
    int port = 0;
    while (std::getline(tcp, line)) {
        std::istringstream ls(line);
        std::string sl, local, remote, st, q, t, r, uid, to, inode;
        ls >> sl >> local >> remote >> st >> q >> t >> r >> uid >> to >> inode;
        if (st == "0A" && inodes.find("socket:[" + inode + "]") != std::string::npos)
            port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    }
    ASSERT_NE(port, 0);
    EXPECT_FALSE(connects("127.0.0.2", port));
    FixClient c("127.0.0.1", port);
    c.send(logonMsg("C"));
    const auto reply = c.readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ(valueOf(splitFields(*reply), "56"), "C");
}

// Whether a connection of local port `port` is in TIME_WAIT (IPv4 table).
bool timeWaitOnPort(int port) {
    std::istringstream tcp(procFile(::getpid(), "net/tcp"));
    std::string line;
    std::getline(tcp, line);  // the header
    while (std::getline(tcp, line)) {
        std::istringstream ls(line);
        std::string sl, local, remote, st;
        ls >> sl >> local >> remote >> st;
        const std::size_t colon = local.find(':');
        if (st == "06" && colon != std::string::npos &&
            std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            return true;
    }
    return false;
}

// A server stopped while clients were connected leaves those connections in
// TIME_WAIT on its side; a new server on the same port starts at once all
// the same, as a restart by a service manager would.
TEST(Startup, RestartOnThePortOfConnectionsInTimeWait) {
    TempDir dir;
    Listening l = startListening(dir);
    ASSERT_TRUE(l.server);
    {
        std::vector<std::unique_ptr<FixClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<FixClient>("127.0.0.1", l.port));
            clients.back()->send(logonMsg());
            ASSERT_TRUE(clients.back()->readMessage());
        }
        // The server closes first, so its side ends in TIME_WAIT once the
        // clients close theirs.
        l.server->kill(SIGTERM);
        for (auto& c : clients) EXPECT_TRUE(c->waitClosed());
    }
    bool lingering = false;
    for (int i = 0; i < 200 && !(lingering = timeWaitOnPort(l.port)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(lingering) << "no connection in TIME_WAIT on port " << l.port;

    ServerProcess again(dir.path());
    ASSERT_TRUE(again.waitForOutput("(Audit: ON)\n")) << again.output();
    FixClient c("127.0.0.1", l.port);
    c.send(logonMsg());
    EXPECT_TRUE(c.readMessage());
}

// The server starts with a low soft limit on open files and raises it to the
// hard limit itself.
TEST(Startup, OpenFilesLimitRaisedAndSigpipeIgnored) {
    constexpr rlim_t lowSoft = 64;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max <= lowSoft) GTEST_SKIP() << "hard open-files limit " << own.rlim_max;
    TempDir dir;
    Listening l = startListening(
        dir, [](int port) { return taskLine(port); }, lowSoft);
    ASSERT_TRUE(l.server);
    ServerProcess& server = *l.server;
    ASSERT_TRUE(server.waitForOutput("(Audit: ON)\n"));
    std::istringstream limits(procFile(server.pid(), "limits"));
    std::string line;
    bool seen = false;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream ls(line.substr(14));
        std::string soft, hard;
        ls >> soft >> hard;
        EXPECT_EQ(soft, hard);
        EXPECT_NE(soft, std::to_string(lowSoft));
        seen = true;
    }
    EXPECT_TRUE(seen);
    const std::string status = procFile(server.pid(), "status");
    const std::size_t at = status.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos);
    const unsigned long long ignored = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1)));
}

}  // namespace
