// The scenario file at start-up, end to end: session mode names the table in
// force, a file it cannot take stops it with status 1 and one line, and the
// default mode pays it no heed.
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

// Each test compares this text byte for byte with the start of the output. It holds no port
// number, so it stays the same whichever port the system picks.
const std::string head = "quorvane v" QUORVANE_VERSION
                         " | FIX 仿真柜台 | https://quorvane.dev\n"
                         "--------------------------------------------------\n"
                         "Listening on 127.0.0.1: (Audit: ON)\n";
// Comes straight after the head in session mode, before any word on scenarios; the default mode's
// test expects it to be missing.
const std::string sessionLine =
    "Session mode: FIX.4.2, FIX.4.3, FIX.4.4, FIXT.1.1 session layer; each session's numbers and "
    "live orders kept in quorvane-session.SERVERID.CLIENTID.seq and .orders\n";
constexpr const char* fileName = "quorvane-scenarios.txt";
// The system picks the port: nothing for tests beside this one to collide with.
constexpr const char* task = "127.0.0.1: | S | C\n";

// A scenario file that must stop the start-up: `make` puts it into the fresh directory, and `line`
// is what the server must print last.
struct Refused {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::string line;
};

TEST(ScenarioFile, FileThatCannotBeTakenStopsStartUpWithOneLine) {
    // The escape case expects the four characters \x1b in the output instead of the raw byte. The
    // size case is (1 << 20) + 1 = 1048577 newlines, one byte past the limit and otherwise only
    // blank lines.
    const Refused cases[] = {
        {"unknown step", [](const TempDir& d) { d.write(fileName, "# x\n\nrule a : fil 3\n"); },
         "quorvane-scenarios.txt line 3: unknown step 'fil' (steps: pending-new, ack, fill, "
         "cancel, reject, expire, done-for-day, refuse-cancel, refuse-replace, pending-cancel, "
         "pending-replace, silent, manual)\n"},
        {"terminal controls from the file are escaped",
         [](const TempDir& d) { d.write(fileName, "rule a : \x1b[2J\r\n"); },
         "quorvane-scenarios.txt line 1: unknown step '\\x1b[2J' (steps: pending-new, ack, fill, "
         "cancel, reject, expire, done-for-day, refuse-cancel, refuse-replace, pending-cancel, "
         "pending-replace, silent, manual)\n"},
        {"a directory",
         [](const TempDir& d) { ASSERT_EQ(::mkdir(d.file(fileName).c_str(), 0755), 0); },
         "quorvane-scenarios.txt: not a regular file\n"},
        {"a FIFO nobody writes to",
         [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.file(fileName).c_str(), 0644), 0); },
         "quorvane-scenarios.txt: not a regular file\n"},
        {"over 1 MiB",
         [](const TempDir& d) { d.write(fileName, std::string((1 << 20) + 1, '\n')); },
         "quorvane-scenarios.txt: larger than 1 MiB (1048577 bytes)\n"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The same task lets the server start in the tests below, so the scenario file alone
        // decides the outcome here.
        dir.write("quorvane-tasks.txt", task);
        c.make(dir);
        ServerProcess server(dir.path(), false, 0, {"--session"});
        // Waiting for the exit first makes the output complete, so the comparison of the whole
        // text also shows that nothing follows the one line.
        EXPECT_EQ(server.waitExit(), 1);
        EXPECT_EQ(server.output(), head + sessionLine + c.line);
    }
}

// A scenario file session mode accepts, and the line that must name the rules then in force.
struct Taken {
    const char* name;
    const char* file;  // null: no file
    std::string line;
};

TEST(ScenarioFile, SessionModeNamesTheTableInForce) {
    const Taken cases[] = {
        {"no file", nullptr, "Scenarios: built-in table, 16 rules (symbols QV-*)\n"},
        {"rules then the built-in ones", "rule a symbol=X* : ack\nrule b : silent\n",
         "Scenarios: quorvane-scenarios.txt, 2 rules, then the built-in table (16 rules)\n"},
        {"the built-in ones off", "builtin-scenarios off\nrule a : ack\n",
         "Scenarios: quorvane-scenarios.txt, 1 rule (built-in table off)\n"},
    };
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("quorvane-tasks.txt", task);
        // Without a file the built-in table stands alone, which is a case of its own and no error.
        if (c.file) dir.write(fileName, c.file);
        ServerProcess server(dir.path(), false, 0, {"--session"});
        // The server keeps running here and may print more, so the test waits for the line and
        // then compares only the start of the output, which also fixes the order of the three
        // parts.
        ASSERT_TRUE(server.waitForOutput(c.line)) << server.output();
        const std::string want = head + sessionLine + c.line;
        EXPECT_EQ(server.output().substr(0, want.size()), want);
    }
}

// The default mode's console is fixed byte for byte: a scenario file, even
// one session mode would refuse, changes nothing there.
TEST(ScenarioFile, DefaultModeIgnoresTheFile) {
    TempDir dir;
    dir.write("quorvane-tasks.txt", task);
    dir.write(fileName, "rule a : fil 3\n");
    ServerProcess server(dir.path());
    // Once this status shows, the server is up with the bad file in its directory.
    ASSERT_TRUE(server.waitForOutput("[Live] Active Clients: 0")) << server.output();
    const std::string out = server.output();
    EXPECT_EQ(out.substr(0, head.size()), head);
    // With the status refreshes taken out nothing may be left after the head: no session line, no
    // scenario line and no complaint about 'fil'.
    EXPECT_EQ(withoutRefreshes(out.substr(head.size())), "");
}

}  // namespace
