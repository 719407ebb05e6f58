// -f: the last records first (-n), then appends, truncation in place (copy
// and truncate rotation) and replacement of the file, each followed.
#include "run_tool.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string rec(int n) {
    char ts[40];
    std::snprintf(ts, sizeof ts, "[2026-12-14 10:00:%02d.000]", n % 60);
    return std::string(ts) +
           " [127.0.0.1:5000] <- RECV: 8=FIX.4.4|35=0|49=CLI|34=" + std::to_string(n) +
           "|10=000|\n";
}

void append(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

TEST(LogFollow, AppendsTruncationAndReplacement) {
    TempDir dir;
    const std::string log = dir.file("quorvane.log");
    append(log, rec(1) + rec(2));
    ToolProcess tool(dir.path(), {"-f", "--raw"});
    ToolProcess fromStart(dir.path(), {"-f", "--from-start", "--raw"});
    ASSERT_TRUE(fromStart.waitFor("34=2|")) << fromStart.err();
    ASSERT_TRUE(tool.waitRead(log));

    // Appends, also a record written in two pieces: the follower has read
    // the first piece (its offset is at the end of the file) before the rest
    // comes, and shows neither it alone nor a complaint about it.
    const std::string r3 = rec(3);
    append(log, r3.substr(0, 30));
    ASSERT_TRUE(tool.waitRead(log));
    ASSERT_TRUE(fromStart.waitRead(log));
    append(log, r3.substr(30) + rec(4));
    ASSERT_TRUE(tool.waitFor("34=4|")) << tool.err();
    ASSERT_TRUE(fromStart.waitFor("34=4|"));
    // The last records first (only two here), then the appended ones.
    EXPECT_EQ(tool.out(), rec(1) + rec(2) + rec(3) + rec(4));
    EXPECT_EQ(tool.err(), "");
    EXPECT_EQ(fromStart.err(), "");

    // Truncated in place, then written again; also when it grows past the
    // old size before the follower looks (the bytes before its place changed).
    ASSERT_EQ(::truncate(log.c_str(), 0), 0);
    append(log, rec(5));
    ASSERT_TRUE(tool.waitFor("34=5|"));
    ASSERT_TRUE(fromStart.waitFor("34=5|"));
    ASSERT_EQ(::truncate(log.c_str(), 0), 0);
    std::string lots;
    for (int i = 10; i < 20; ++i) lots += rec(i);
    append(log, lots);
    ASSERT_TRUE(tool.waitFor("34=19|")) << tool.out();
    ASSERT_TRUE(fromStart.waitFor("34=19|"));
    EXPECT_EQ(tool.out(), rec(1) + rec(2) + rec(3) + rec(4) + rec(5) + lots);
    EXPECT_EQ(countOf(tool.err(), "quorvane.log: truncated; reading from its start"), 2u)
        << tool.err();

    // Replaced by a new file under the same name.
    dir.write("new.log", rec(30));
    ASSERT_EQ(::rename(dir.file("new.log").c_str(), log.c_str()), 0);
    ASSERT_TRUE(tool.waitFor("34=30|")) << tool.out();
    append(log, rec(31));
    ASSERT_TRUE(tool.waitFor("34=31|"));
    EXPECT_EQ(tool.out(), rec(1) + rec(2) + rec(3) + rec(4) + rec(5) + lots + rec(30) + rec(31));
    EXPECT_NE(tool.err().find("quorvane.log: replaced; following the new file"), std::string::npos);
    ASSERT_TRUE(fromStart.waitFor("34=31|"));
    EXPECT_EQ(fromStart.out(),
              rec(1) + rec(2) + rec(3) + rec(4) + rec(5) + lots + rec(30) + rec(31));
}

// -n N shows the last N records before following, as tail -n does; the
// default is 10; a last line still being written is not one of them, and is
// shown once it is whole.
TEST(LogFollow, LastRecordsFirst) {
    TempDir dir;
    const std::string log = dir.file("quorvane.log");
    std::string all;
    for (int i = 1; i <= 12; ++i) all += rec(i);
    const std::string half = rec(13).substr(0, 40);
    append(log, all + half);
    auto last = [](int from) {
        std::string s;
        for (int i = from; i <= 12; ++i) s += rec(i);
        return s;
    };
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const Case cases[] = {
        {{"-f", "--raw"}, last(3)},
        {{"-f", "-n", "0", "--raw"}, ""},
        {{"-fn1", "--raw"}, last(12)},
        {{"--follow", "--lines=12", "--raw"}, last(1)},
        {{"-f", "-n", "50", "--raw"}, last(1)},
    };
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (const Case& c : cases) tools.push_back(std::make_unique<ToolProcess>(dir.path(), c.args));
    for (const auto& t : tools) ASSERT_TRUE(t->waitRead(log));
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (!cases[i].shown.empty()) {
            ASSERT_TRUE(tools[i]->waitFor("|10=000|\n", 1));
        }
        EXPECT_EQ(tools[i]->out(), cases[i].shown) << cases[i].args[1];
    }
    append(log, rec(13).substr(40));
    for (std::size_t i = 0; i < tools.size(); ++i) {
        ASSERT_TRUE(tools[i]->waitFor("34=13|"));
        EXPECT_EQ(tools[i]->out(), cases[i].shown + rec(13)) << cases[i].args[1];
        EXPECT_EQ(tools[i]->err(), "");
    }
}

}  // namespace

namespace {

// --check while following: its threads checked each run of appended lines,
// the lines put out in order, a line not read numbered in the file, and the
// numbering started again when the file is cut and written anew.
TEST(LogFollow, CheckFollowsWithItsThreads) {
    TempDir dir;
    const std::string log = dir.file("quorvane.log");
    dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");
    append(log, rec(1) + rec(2));  // no BodyLength: garbled, each
    ToolProcess tool(dir.path(), {"-f", "--check", "-j", "2"});
    ASSERT_TRUE(tool.waitFor("    garbled", 2)) << tool.out() << tool.err();
    append(log, "not a record\n" + rec(3));
    ASSERT_TRUE(tool.waitFor("    garbled", 3)) << tool.out() << tool.err();
    EXPECT_EQ(tool.err(), "quorvane-log: quorvane.log:3: not a whole record, skipped\n");

    ASSERT_EQ(::truncate(log.c_str(), 0), 0);
    append(log, rec(5) + "not a record\n" + rec(6));
    ASSERT_TRUE(tool.waitFor("    garbled", 5)) << tool.out() << tool.err();
    EXPECT_NE(tool.err().find("quorvane.log: truncated; reading from its start\n"
                              "quorvane-log: quorvane.log:2: not a whole record, skipped\n"),
              std::string::npos)
        << tool.err();
    EXPECT_EQ(countOf(tool.out(), "<-  Heartbeat"), 5u) << tool.out();
}

}  // namespace
