// quorvane --session with many sessions, end to end: the real binary in a
// temporary directory serving two explicit sessions on one listener and a
// "*" line on another, raw FIX over loopback composed by the client-side
// library. Each session keeps its own numbers and orders across kill -9; a
// held session refuses a second Logon; a task file line session mode cannot
// use stops start-up; SenderCompIDs from the network never name a file
// outside the directory.
#include "clientfix/compose.hpp"
#include "support/fix_client.hpp"
#include "support/fix_peer.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::vector<std::string> sessionArgs = {"--session"};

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

// Two explicit sessions on one listener, a "*" line of another ServerID on a
// second listener.
class ManySessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Listening l = startListening(
            dir_,
            [this](int port) {
                other_ = freePort();
                const std::string a = "127.0.0.1:" + std::to_string(port);
                const std::string b = "127.0.0.1:" + std::to_string(other_);
                return "# two listeners\n" + a + " | EX | C1\n" + a + " | EX | C2 | FIX.4.4\n\n" +
                       b + " | EX2 | *\n";
            },
            0, sessionArgs);
        ASSERT_TRUE(l.server);
        server_ = std::move(l.server);
        port_ = l.port;
        ASSERT_TRUE(server_->waitForOutput("Listening on 127.0.0.1:" + std::to_string(other_) +
                                           " (Audit: ON)\n"))
            << server_->output();
        // The explicit sessions' files are made after the listening lines:
        // the last session's line says they all are.
        ASSERT_TRUE(server_->waitForOutput("Session EX/C2 ")) << server_->output();
    }

    void restart() {
        server_->kill(SIGKILL);
        server_ = std::make_unique<ServerProcess>(dir_.path(), false, 0, sessionArgs);
        ASSERT_TRUE(server_->waitForOutput("Session EX/C2 ", 10000)) << server_->output();
    }

    TempDir dir_;
    int port_ = 0;
    int other_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

// A resting GTC order of ClOrdID REST-n.
std::string restingOrder(int n) {
    return "35=D|11=REST-" + std::to_string(n) +
           "|21=1|55=QV-REST|54=1|60=20260101-00:00:00|38=10|40=2|44=99.5|59=1";
}

TEST_F(ManySessionsTest, EachSessionKeepsItsNumbersAndOrdersAcrossKill9) {
    EXPECT_NE(server_->output().find("Listening on 127.0.0.1:" + std::to_string(port_) +
                                     " (Audit: ON)\nListening on 127.0.0.1:"),
              std::string::npos)
        << server_->output();
    EXPECT_TRUE(server_->waitForOutput("Session EX/C1 starts: next MsgSeqNum in 1, out 1\n"));
    EXPECT_TRUE(server_->waitForOutput("Session EX/C2 starts: next MsgSeqNum in 1, out 1\n"));

    struct Who {
        int port;
        std::string sender, target;
        int orders;  // resting orders sent: each session its own count
        unsigned seq = 0;
        std::string orderId{};  // of its last order
    };
    std::vector<Who> who = {
        {port_, "C1", "EX", 1}, {port_, "C2", "EX", 2}, {other_, "D1", "EX2", 3}};
    {
        std::vector<std::unique_ptr<Peer>> peers;
        for (Who& w : who) {
            peers.push_back(std::make_unique<Peer>(w.port, w.sender, w.target));
            Peer& p = *peers.back();
            const Fields logon = p.logOn(true);
            ASSERT_EQ(valueOf(logon, "35"), "A") << w.sender;
            EXPECT_EQ(valueOf(logon, "49"), w.target);
            EXPECT_EQ(valueOf(logon, "56"), w.sender);
            for (int i = 0; i < w.orders; ++i) {
                p.send(restingOrder(i + 1));
                const Fields ack = p.read();
                EXPECT_EQ(valueOf(ack, "150"), "0") << w.sender;
                EXPECT_EQ(valueOf(ack, "56"), w.sender);
                w.orderId = valueOf(ack, "37");
            }
            w.seq = p.seq();
        }
        // Every session logged on at once, named on the status line.
        EXPECT_TRUE(server_->waitForOutput("| Sessions: 3 [C1, C2, D1] |")) << server_->output();
    }
    for (const Who& w : who)
        EXPECT_TRUE(dir_.exists("quorvane-session." + w.target + "." + w.sender + ".seq"))
            << w.sender;

    restart();
    // The explicit sessions at start-up; the "*" session at its first Logon.
    EXPECT_TRUE(server_->waitForOutput("Session EX/C1 resumes: next MsgSeqNum in 3, out 3\n"))
        << server_->output();
    EXPECT_TRUE(server_->waitForOutput("Session EX/C2 resumes: next MsgSeqNum in 4, out 4\n"));
    EXPECT_TRUE(
        server_->waitForOutput("1 live order(s) taken back from "
                               "quorvane-session.EX.C1.orders"));
    EXPECT_TRUE(
        server_->waitForOutput("2 live order(s) taken back from "
                               "quorvane-session.EX.C2.orders"));
    EXPECT_EQ(server_->output().find("EX2/D1"), std::string::npos);
    for (const Who& w : who) {
        Peer p(w.port, w.sender, w.target);
        p.setSeq(w.seq);
        const Fields logon = p.logOn(false);
        ASSERT_EQ(valueOf(logon, "35"), "A") << w.sender;
        EXPECT_EQ(valueOf(logon, "34"), std::to_string(w.orders + 2)) << w.sender;
        p.send("35=H|11=REST-" + std::to_string(w.orders) + "|55=QV-REST|54=1");
        const Fields status = p.read();
        EXPECT_EQ(valueOf(status, "150"), "I") << w.sender;
        EXPECT_EQ(valueOf(status, "39"), "0") << w.sender;
        EXPECT_EQ(valueOf(status, "37"), w.orderId) << w.sender;
    }
    EXPECT_TRUE(server_->waitForOutput("Session EX2/D1 resumes: next MsgSeqNum in 5, out 5\n"))
        << server_->output();
    EXPECT_TRUE(
        server_->waitForOutput("3 live order(s) taken back from "
                               "quorvane-session.EX2.D1.orders"));
}

TEST_F(ManySessionsTest, AHeldSessionRefusesASecondLogonAndOthersGoOn) {
    for (const auto& [port, sender, target] :
         std::vector<std::tuple<int, std::string, std::string>>{{port_, "C1", "EX"},
                                                                {other_, "D7", "EX2"}}) {
        Peer first(port, sender, target);
        ASSERT_EQ(valueOf(first.logOn(true), "35"), "A");
        Peer second(port, sender, target);
        const Fields f = second.logOn(true);
        EXPECT_EQ(valueOf(f, "35"), "5") << sender;
        std::string said = "Session ";
        said += target;
        said += '/';
        said += sender;
        said += " is already logged on";
        EXPECT_NE(valueOf(f, "58").find(said), std::string::npos) << valueOf(f, "58");
        EXPECT_TRUE(second.waitClosed());
        first.send("35=1|112=STILL");
        EXPECT_EQ(valueOf(first.read(), "112"), "STILL") << sender;
    }
}

TEST_F(ManySessionsTest, ALogonFindsOnlyTheSessionsOfItsListener) {
    struct Case {
        const char* name;
        bool onOther;  // sent to the "*" listener
        std::string sender, target, text;
    };
    const std::vector<Case> cases = {
        {"the \"*\" ServerID on the explicit listener", false, "C1", "EX2",
         "TargetCompID 'EX2' is not this server, expected 'EX'"},
        {"a stranger on the explicit listener", false, "C9", "EX",
         "SenderCompID 'C9' is not served here, expected 'C1'"},
        {"another ServerID on the \"*\" listener", true, "D1", "EX",
         "TargetCompID 'EX' is not this server, expected 'EX2'"},
    };
    for (const Case& c : cases) {
        Peer p(c.onOther ? other_ : port_, c.sender, c.target);
        const Fields f = p.logOn(true);
        EXPECT_EQ(valueOf(f, "35"), "5") << c.name;
        EXPECT_NE(valueOf(f, "58").find(c.text), std::string::npos)
            << c.name << ": " << valueOf(f, "58");
        EXPECT_TRUE(p.waitClosed()) << c.name;
    }
    // A refused Logon through "*" leaves no session behind.
    EXPECT_FALSE(dir_.exists("quorvane-session.EX.D1.seq"));
    EXPECT_FALSE(dir_.exists("quorvane-session.EX2.D1.seq"));
}

// Sessions of several versions at once, each answered in its own; a pinned
// session refuses another version with a Logout in the Logon's, naming both.
TEST_F(ManySessionsTest, EachSessionSpeaksTheVersionOfItsLogon) {
    Peer c1(port_, "C1", "EX", cfix::Version::Fix42);
    Peer d1(other_, "D1", "EX2", cfix::Version::Fix50Sp2);
    Fields f = c1.logOn(true);
    EXPECT_EQ(valueOf(f, "8"), "FIX.4.2");
    EXPECT_EQ(valueOf(f, "35"), "A");
    f = d1.logOn(true);
    EXPECT_EQ(valueOf(f, "8"), "FIXT.1.1");
    EXPECT_EQ(valueOf(f, "35"), "A");
    EXPECT_EQ(valueOf(f, "1137"), "9");
    c1.send(restingOrder(1));
    f = c1.read();
    EXPECT_EQ(valueOf(f, "8"), "FIX.4.2");
    EXPECT_EQ(valueOf(f, "20"), "0");  // FIX 4.2's ExecTransType
    EXPECT_EQ(valueOf(f, "39"), "0");
    d1.send(restingOrder(2));
    f = d1.read();
    EXPECT_EQ(valueOf(f, "8"), "FIXT.1.1");
    EXPECT_EQ(valueOf(f, "39"), "0");

    Peer c2(port_, "C2", "EX", cfix::Version::Fix42);
    f = c2.logOn(true);
    EXPECT_EQ(valueOf(f, "8"), "FIX.4.2");
    EXPECT_EQ(valueOf(f, "35"), "5");
    EXPECT_EQ(valueOf(f, "58"), "Logon in FIX.4.2 refused: session EX/C2 speaks FIX.4.4 only");
    EXPECT_TRUE(c2.waitClosed());
}

// CompIDs from the network name files only inside the directory: encoded
// when they hold what a file name must not, refused when too long.
TEST_F(ManySessionsTest, HostileSenderCompIDsMakeSafeFileNamesOrAreRefused) {
    const std::set<std::string> before = filesIn(dir_.path());
    {
        Peer p(other_, "../x", "EX2");
        const Fields f = p.logOn(true);
        ASSERT_EQ(valueOf(f, "35"), "A");
        EXPECT_EQ(valueOf(f, "56"), "../x");
    }
    {
        Peer p(other_, ".hidden", "EX2");
        ASSERT_EQ(valueOf(p.logOn(true), "35"), "A");
    }
    {
        Peer p(other_, std::string(300, 'L'), "EX2");
        const Fields f = p.logOn(true);
        EXPECT_EQ(valueOf(f, "35"), "5");
        EXPECT_NE(valueOf(f, "58").find("too long"), std::string::npos) << valueOf(f, "58");
        EXPECT_TRUE(p.waitClosed());
    }
    std::set<std::string> added;
    for (const std::string& name : filesIn(dir_.path()))
        if (!before.count(name)) added.insert(name);
    const std::set<std::string> expected = {
        "quorvane-session.EX2.%2E%2E%2Fx.seq", "quorvane-session.EX2.%2E%2E%2Fx.orders",
        "quorvane-session.EX2.%2Ehidden.seq", "quorvane-session.EX2.%2Ehidden.orders"};
    EXPECT_EQ(added, expected);
    EXPECT_FALSE(dir_.exists("../x.seq"));
}

// A task file line session mode cannot use: exit status 1 and one line naming
// it, before anything listens.
TEST(SessionLinesStartup, AnUnusableLineExitsOneNamingIt) {
    struct Case {
        const char* name;
        std::string rest;  // the lines after the settings line
        std::string said;
    };
    const std::vector<Case> cases = {
        {"not a session line", "\n# fine\nnot a session line\n",
         "quorvane-tasks.txt line 4: a session line is HOST:PORT | ServerID | ClientID [| FIX "
         "version]\n"},
        {"unknown version", "127.0.0.1:1 | S | D | FIX.9.9\n",
         "quorvane-tasks.txt line 2: unknown FIX version \"FIX.9.9\""},
        {"the same session twice", "127.0.0.1:1 | Q-EXCHANGE | QUARN_CLIENT\n",
         "quorvane-tasks.txt line 2: session Q-EXCHANGE/QUARN_CLIENT is already on line 1\n"},
        {"a ClientID too long for a file name", "127.0.0.1:1 | S | " + std::string(97, 'c') + "\n",
         "quorvane-tasks.txt line 2: ClientID is too long for a session file name"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("quorvane-tasks.txt", "127.0.0.1:1 | Q-EXCHANGE | QUARN_CLIENT\n" + c.rest);
        ServerProcess server(dir.path(), false, 0, sessionArgs);
        EXPECT_EQ(server.waitExit(), 1) << c.name;
        const std::string out = server.output();
        EXPECT_NE(out.find(c.said), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(countOf(out, "quorvane-tasks.txt line"), 1u) << c.name;
        EXPECT_EQ(out.find("Listening"), std::string::npos) << c.name;
    }
    // The default mode reads the settings line only, as before.
    TempDir dir;
    dir.write("quorvane-tasks.txt", "127.0.0.1: | Q-EXCHANGE | QUARN_CLIENT\nnot a session line\n");
    ServerProcess server(dir.path());
    EXPECT_TRUE(server.waitForOutput("(Audit: ON)\n")) << server.output();
}

}  // namespace
