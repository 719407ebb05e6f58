// A stock FIX engine against the real server in session mode: every
// scenario of qf_initiator (QuickFIX as the client, its default checks and
// the FIX 4.4 data dictionary) is run against `quorvane --session` started
// in a temporary directory, the engine scenarios also in FIX 4.2, FIX 4.3
// and FIXT 1.1 / FIX 5.0 SP2 with their dictionaries, and fifty sessions of
// mixed versions at once (qf_sessions). A scenario passes only when the
// engine saw what it expects, with no Reject either way and no Logout it
// did not ask for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "support/process.hpp"

namespace {

using engine_test::Child;

// `quorvane --session` in its own directory on a free port.
class SessionServer {
public:
    // `args`: the server's arguments after --session; `task`: the task file
    // for the port.
    explicit SessionServer(
        const std::vector<std::string>& args = {},
        const std::function<std::string(int)>& task = [](int port) { return taskLine(port); })
        : listening_(startListening(dir_, task, 0, withSession(args))) {}

    bool listening() const {
        return listening_.server &&
               listening_.server->output().find("(Audit: ON)\n") != std::string::npos;
    }
    int port() const { return listening_.port; }
    const TempDir& dir() const { return dir_; }
    std::string output() const { return listening_.server ? listening_.server->output() : ""; }

    // Waits until the server has seen `n` connections end, so that the next
    // logon for the session does not meet the old one still live.
    bool disconnected(std::size_t n) const {
        return listening_.server->waitForCount("Client Disconnected", n, 10000);
    }

    // Kills the server (SIGKILL) and starts it again on the same port and files.
    void killAndRestart() {
        listening_.server->kill(SIGKILL);
        listening_.server = std::make_unique<ServerProcess>(dir_.path(), false, 0,
                                                            std::vector<std::string>{"--session"});
        listening_.server->waitForOutput("(Audit: ON)\n", 10000);
    }

private:
    static std::vector<std::string> withSession(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--session"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    TempDir dir_;
    Listening listening_;
};

// One run of qf_initiator; the client's directory (its settings, FileStore
// and FileLog) is kept across runs when the same one is given.
struct Outcome {
    int status = -1;
    std::string output;
};

class EngineRun {
public:
    // `compIds`: the engine's SenderCompID and TargetCompID, when not the task file's.
    // `env`: NAME=VALUE entries for its environment. `version`: the
    // session's, when not FIX.4.4 ("FIX.5.0SP2": FIXT.1.1).
    EngineRun(const std::string& scenario, int port, const TempDir& client,
              const std::vector<std::string>& compIds = {},
              const std::vector<std::string>& env = {}, const std::string& version = "")
        : proc_(client.path(), "run-" + scenario + ".txt",
                args(scenario, port, client, compIds, version), env) {}
    Child& proc() { return proc_; }
    Outcome finish(int timeoutMs = 60000) {
        Outcome o;
        o.status = proc_.waitExit(timeoutMs);
        o.output = proc_.output();
        return o;
    }

private:
    static std::vector<std::string> args(const std::string& scenario, int port,
                                         const TempDir& client,
                                         const std::vector<std::string>& compIds,
                                         const std::string& version) {
        std::vector<std::string> a{QF_INITIATOR_BIN};
        if (!version.empty()) a.insert(a.end(), {"--version", version});
        a.insert(a.end(), {scenario, std::to_string(port), client.file("engine")});
        a.insert(a.end(), compIds.begin(), compIds.end());
        return a;
    }

    Child proc_;
};

Outcome runScenario(const std::string& scenario, int port, const TempDir& client,
                    const std::string& version = "") {
    return EngineRun(scenario, port, client, {}, {}, version).finish();
}

// The value after "key=" in the summary line, -1 when missing.
int summaryValue(const std::string& out, const std::string& key) {
    std::smatch m;
    const std::regex re("summary .* " + key + "=(\\d+)");
    return std::regex_search(out, m, re) ? std::stoi(m[1]) : -1;
}

int storeValue(const std::string& out, const std::string& key) {
    std::smatch m;
    const std::regex re("store .*" + key + "=(\\d+)");
    return std::regex_search(out, m, re) ? std::stoi(m[1]) : -1;
}

// The engine's "fail" lines first, then everything it printed, the server's
// console, and its audit log, whose times show which side was late.
std::string explain(const Outcome& o, const SessionServer& server) {
    std::string fails;
    std::istringstream lines(o.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("fail ", 0) == 0) fails += line + "\n";
    const std::string log =
        server.dir().exists("quorvane.log") ? server.dir().read("quorvane.log") : "";
    return "exit status " + std::to_string(o.status) + "\n" + fails + "--- engine ---\n" +
           o.output + "--- server console ---\n" + server.output() + "--- server audit log ---\n" +
           log;
}

void expectPassed(const std::string& scenario, const Outcome& o, const SessionServer& server) {
    const bool passed = o.status == 0 &&
                        o.output.find("summary " + scenario + " pass") != std::string::npos &&
                        o.output.find("\nfail ") == std::string::npos;
    EXPECT_TRUE(passed) << scenario << ": " << explain(o, server);
}

// The server's audit log holds every message both ways, session messages
// included: as many records each way as the engine counted.
void expectAudited(const Outcome& o, const SessionServer& server) {
    const int received = summaryValue(o.output, "received");
    const int sent = summaryValue(o.output, "sent");
    ASSERT_GT(received, 0);
    EXPECT_TRUE(waitForFileCount(server.dir(), "quorvane.log",
                                 "-> SEND:", static_cast<std::size_t>(received)));
    const std::string log = server.dir().read("quorvane.log");
    EXPECT_EQ(countOf(log, "-> SEND:"), static_cast<std::size_t>(received)) << log;
    EXPECT_EQ(countOf(log, "<- RECV:"), static_cast<std::size_t>(sent)) << log;
}

// Every OrderID belongs to one ClOrdID and every ExecID to one report, over
// all the runs' output.
void expectUniqueIds(const std::string& out) {
    std::map<std::string, std::string> orderOf;  // OrderID -> ClOrdID
    std::multiset<std::string> execIds;
    const std::regex report(R"(\n(ack|fill) ClOrdID=(\S+) .*OrderID=(\S+) ExecID=(\S+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), report);
         it != std::sregex_iterator(); ++it) {
        const std::string clOrdId = (*it)[2], orderId = (*it)[3], execId = (*it)[4];
        auto [pos, fresh] = orderOf.emplace(orderId, clOrdId);
        EXPECT_TRUE(fresh || pos->second == clOrdId)
            << "OrderID " << orderId << " given to " << pos->second << " and " << clOrdId;
        EXPECT_EQ(execIds.count(execId), 0u) << "ExecID " << execId << " used twice";
        execIds.insert(execId);
    }
    EXPECT_FALSE(execIds.empty());
}

// The scenarios that need one server and one engine run each.
class EngineScenario : public ::testing::TestWithParam<const char*> {};

TEST_P(EngineScenario, CompletesAgainstSessionMode) {
    SessionServer server;
    ASSERT_TRUE(server.listening()) << server.output();
    TempDir client;
    const Outcome o = runScenario(GetParam(), server.port(), client);
    expectPassed(GetParam(), o, server);
    expectAudited(o, server);
}

INSTANTIATE_TEST_SUITE_P(QuickFix, EngineScenario,
                         ::testing::Values("logon-reset", "logon", "orders", "test-request",
                                           "heartbeats", "logout", "gap", "resend", "lost",
                                           "business", "burst", "venue-lifecycles",
                                           "cancel-replace", "cancel-race"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name;
                             for (const char* c = p.param; *c; ++c)
                                 if (*c != '-') name += *c;
                             return name;
                         });

// The engine scenarios in the other versions served, each with the engine's
// dictionaries of that version and its own classes of it (FIX 4.2's
// HandlInst, its fill ExecType 2 and ExecTransType; FIX 5.0 SP2 over FIXT
// 1.1): no Reject either way. FIX 4.4 is EngineScenario's.
struct VersionRun {
    const char* version;
    const char* scenario;
};

class EngineVersionScenario : public ::testing::TestWithParam<VersionRun> {};

TEST_P(EngineVersionScenario, CompletesAgainstSessionMode) {
    const VersionRun& v = GetParam();
    SessionServer server;
    ASSERT_TRUE(server.listening()) << server.output();
    TempDir client;
    const Outcome o = runScenario(v.scenario, server.port(), client, v.version);
    expectPassed(v.scenario, o, server);
    expectAudited(o, server);
    const std::string begin =
        std::string(v.version) == "FIX.5.0SP2" ? "FIXT.1.1" : std::string(v.version);
    const std::string log = server.dir().read("quorvane.log");
    EXPECT_EQ(countOf(log, "RECV: 8=" + begin + "|"), countOf(log, "RECV: 8="));
    EXPECT_EQ(countOf(log, "SEND: 8=" + begin + "|"), countOf(log, "SEND: 8="));
}

std::vector<VersionRun> versionRuns() {
    std::vector<VersionRun> runs;
    for (const char* version : {"FIX.4.2", "FIX.4.3", "FIX.5.0SP2"})
        for (const char* scenario :
             {"logon-reset", "logon", "orders", "test-request", "gap", "resend"})
            runs.push_back({version, scenario});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(QuickFix, EngineVersionScenario, ::testing::ValuesIn(versionRuns()),
                         [](const ::testing::TestParamInfo<VersionRun>& p) {
                             std::string name;
                             for (const char* c = p.param.version; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             name += '_';
                             for (const char* c = p.param.scenario; *c; ++c)
                                 if (*c != '-') name += *c;
                             return name;
                         });

// A Logon the server refuses: a wrong SenderCompID, a wrong TargetCompID, a
// version other than the one the task file pins the session to. The engine
// takes the server's Logout as its own session's and hands it to the
// application with its Text, which says what is wrong; no Reject either way,
// and the connection ends at once.
struct Refusal {
    const char* name;
    const char* scenario;
    std::vector<std::string> compIds;
    const char* text;
    const char* pin = "";  // the version the task file pins the session to
};

class EngineRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(EngineRefusal, ShowsTheServersLogoutText) {
    const Refusal& c = GetParam();
    const std::string pin = c.pin;
    SessionServer server({}, [&pin](int port) {
        return pin.empty() ? taskLine(port)
                           : "127.0.0.1:" + std::to_string(port) +
                                 " | Q-EXCHANGE | QUARN_CLIENT | " + pin + "\n";
    });
    ASSERT_TRUE(server.listening()) << server.output();
    TempDir client;
    const Outcome o = EngineRun(c.scenario, server.port(), client, c.compIds).finish();
    expectPassed(c.scenario, o, server);
    EXPECT_NE(o.output.find(std::string("\nlogout-text ") + c.text + "\n"), std::string::npos)
        << explain(o, server);
    EXPECT_NE(server.output().find("Logon refused for 127.0.0.1:"), std::string::npos)
        << server.output();
}

INSTANTIATE_TEST_SUITE_P(
    QuickFix, EngineRefusal,
    ::testing::Values(
        Refusal{"WrongSenderCompID",
                "refused",
                {"WRONG_CLIENT", "Q-EXCHANGE"},
                "SenderCompID 'WRONG_CLIENT' is not served here, expected 'QUARN_CLIENT'"},
        Refusal{"WrongTargetCompID",
                "refused",
                {"QUARN_CLIENT", "WRONG_EXCHANGE"},
                "TargetCompID 'WRONG_EXCHANGE' is not this server, expected 'Q-EXCHANGE'"},
        Refusal{"Fix42ToASessionPinnedToFix44",
                "refused-fix42",
                {},
                "Logon in FIX.4.2 refused: session Q-EXCHANGE/QUARN_CLIENT speaks FIX.4.4 only",
                "FIX.4.4"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

// One server and one engine directory for runs one after another, as one
// client would make them.
class EngineSession : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listening()) << server.output(); }

    // Runs `scenario` to its end, expects it passed, and waits until the
    // server has seen the connection end, so that the next logon for the
    // session does not meet this one still live.
    Outcome run(const std::string& scenario) {
        Outcome o = runScenario(scenario, server.port(), client, version);
        expectPassed(scenario, o, server);
        EXPECT_TRUE(server.disconnected(++runs_)) << server.output();
        return o;
    }

    // The server is killed (SIGKILL) while the engine is logged on and
    // started again on the same files: the engine reconnects by itself and
    // the session goes on without reset, with new OrderIDs and ExecIDs.
    void expectRestartContinuesTheSession() {
        const Outcome warmUp = run("logon");
        EngineRun restart("restart", server.port(), client, {}, {}, version);
        ASSERT_TRUE(restart.proc().waitForOutput("awaiting restart\n", 20000))
            << restart.proc().output();
        server.killAndRestart();
        ASSERT_TRUE(server.listening()) << server.output();
        const Outcome o = restart.finish();
        expectPassed("restart", o, server);
        EXPECT_NE(o.output.find("send Logon 34=" +
                                std::to_string(summaryValue(warmUp.output, "next_sender"))),
                  std::string::npos)
            << o.output;
        expectUniqueIds(o.output);
    }

    SessionServer server;
    TempDir client;
    std::string version;  // the engine's, when not FIX.4.4

private:
    std::size_t runs_ = 0;
};

// A second run with the same FileStore logs on without reset and both sides
// go on where the first run stopped.
TEST_F(EngineSession, ReconnectWithoutResetContinuesTheNumbers) {
    const Outcome first = run("orders");
    const Outcome second = run("resume");
    EXPECT_EQ(storeValue(second.output, "next_sender"), summaryValue(first.output, "next_sender"));
    EXPECT_EQ(storeValue(second.output, "next_target"), summaryValue(first.output, "next_target"));
    EXPECT_GT(storeValue(second.output, "next_target"), 1);
    expectUniqueIds(first.output + second.output);
}

TEST_F(EngineSession, ServerKilledAndStartedAgainContinuesTheSession) {
    expectRestartContinuesTheSession();
}

// The same in the other versions: the session's numbers and its version
// come back with the server.
class EngineVersionSession : public EngineSession,
                             public ::testing::WithParamInterface<const char*> {
protected:
    EngineVersionSession() { version = GetParam(); }
};

TEST_P(EngineVersionSession, ServerKilledAndStartedAgainContinuesTheSession) {
    expectRestartContinuesTheSession();
}

INSTANTIATE_TEST_SUITE_P(QuickFix, EngineVersionSession,
                         ::testing::Values("FIX.4.2", "FIX.4.3", "FIX.5.0SP2"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name;
                             for (const char* c = p.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// A resting GTC order outlives a kill -9 of the server: started again on the
// same files, the server still has it; the engine, reconnected by itself,
// finds it New with its OrderID by an OrderStatusRequest and cancels it.
TEST_F(EngineSession, RestingGtcOrderSurvivesAServerKilledAndStartedAgain) {
    EngineRun gtc("gtc-restart", server.port(), client);
    ASSERT_TRUE(gtc.proc().waitForOutput("awaiting restart\n", 20000)) << gtc.proc().output();
    std::smatch m;
    const std::string out = gtc.proc().output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\nack ClOrdID=\S+ .*OrderID=(\S+))")))
        << out;
    // The order's record is on disk before the server goes.
    ASSERT_TRUE(waitForFileCount(server.dir(), "quorvane-session.Q-EXCHANGE.QUARN_CLIENT.orders",
                                 m[1].str() + " ", 1))
        << server.output();
    server.killAndRestart();
    ASSERT_TRUE(server.listening()) << server.output();
    const Outcome o = gtc.finish();
    expectPassed("gtc-restart", o, server);
    EXPECT_NE(server.output().find("1 live order(s) taken back from "), std::string::npos)
        << server.output();
}

// The client dies (no Logout) after its order's acknowledgement, before the
// fill: the order is still filled, and the fill reaches the client when it
// logs on again with its numbers, sent when due if it is back by then. The
// engine that comes back is made ready beforehand and connects the moment
// the server has seen the first one go, well within the fill's 300 ms ...
TEST_F(EngineSession, OrderOfADeadClientIsFilledWhenItComesStraightBack) {
    const std::string go = client.file("go");
    EngineRun recover("recover", server.port(), client, {}, {"QF_INITIATOR_GO=" + go});
    ASSERT_TRUE(recover.proc().waitForOutput("\nready\n", 20000)) << recover.proc().output();
    run("abandon");
    client.write("go", "");
    const Outcome o = recover.finish();
    expectPassed("recover", o, server);
    EXPECT_NE(o.output.find(": sent when due, the client being back\n"), std::string::npos)
        << explain(o, server);
}

// ... or re-sent on its ResendRequest when it stays away past the fill's
// due time, 300 ms after the order arrived: here the pause is the behaviour.
TEST_F(EngineSession, OrderOfADeadClientIsFilledAndReSentWhenItComesBackLater) {
    run("abandon");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Outcome o = run("recover");
    EXPECT_NE(o.output.find(": re-sent\n"), std::string::npos) << o.output;
}

// Fifty sessions of mixed versions (FIX 4.2, 4.3, 4.4 and FIXT 1.1 / FIX
// 5.0 SP2 in turn) from one engine, logged on at once to one server through
// its "*" line beside the settings line's session: each sends two orders and
// gets each acknowledged and filled once in its own version, no Reject
// either way, and each session has its own files.
TEST(EngineManySessions, FiftySessionsOfMixedVersionsAtOnce) {
    SessionServer server({}, [](int port) {
        return taskLine(port) + "127.0.0.1:" + std::to_string(port) + " | Q-EXCHANGE | *\n";
    });
    ASSERT_TRUE(server.listening()) << server.output();
    TempDir client;
    Child engine(client.path(), "sessions.txt",
                 {QF_SESSIONS_BIN, std::to_string(server.port()), client.file("engine"), "50"});
    Outcome o;
    o.status = engine.waitExit(90000);
    o.output = engine.output();
    EXPECT_EQ(o.status, 0) << explain(o, server);
    EXPECT_NE(o.output.find("all 50 sessions logged on at once\n"), std::string::npos)
        << explain(o, server);
    EXPECT_NE(o.output.find("summary pass sessions=50 logons=50 orders=100 fills=100 failures=0"),
              std::string::npos)
        << explain(o, server);
    const std::string log = server.dir().read("quorvane.log");
    EXPECT_EQ(countOf(log, "|35=3|"), 0u);
    EXPECT_EQ(countOf(log, "|35=j|"), 0u);
    for (const char* begin : {"FIX.4.2", "FIX.4.3", "FIX.4.4", "FIXT.1.1"})
        EXPECT_GE(countOf(log, std::string("SEND: 8=") + begin + "|9="), 12u * 6) << begin;
    for (const char* session : {"MIX0001", "MIX0026", "MIX0050"})
        EXPECT_TRUE(
            server.dir().exists(std::string("quorvane-session.Q-EXCHANGE.") + session + ".seq"))
            << session;
}

}  // namespace

// A client's test written against the control port: the engine's orders rest
// until the test acts on them over HTTP (fills of 30 and the rest, a cancel
// held pending and refused, a venue cancel), then a gap of skipped numbers
// that the engine recovers; every message checked against the dictionary.
TEST(EngineControl, ClientTestDrivesTheVenueThroughTheApi) {
    const int controlPort = freePort();
    SessionServer server({"--control", "127.0.0.1:" + std::to_string(controlPort)});
    ASSERT_TRUE(server.listening()) << server.output();
    TempDir client;
    const Outcome o = EngineRun("controlled", server.port(), client, {},
                                {"QF_CONTROL_PORT=" + std::to_string(controlPort)})
                          .finish();
    expectPassed("controlled", o, server);
    expectAudited(o, server);
    EXPECT_NE(server.output().find("[CONTROL]"), std::string::npos) << server.output();
}
