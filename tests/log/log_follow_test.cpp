// -f: appends, truncation in place (copy and truncate rotation) and
// replacement of the file, each followed.
#include "run_tool.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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
    ASSERT_TRUE(tool.waitOpen(log));

    // Appends, also a record written in two pieces.
    const std::string r3 = rec(3);
    append(log, r3.substr(0, 30));
    usleep(300 * 1000);
    append(log, r3.substr(30) + rec(4));
    ASSERT_TRUE(tool.waitFor("34=4|")) << tool.err();
    ASSERT_TRUE(fromStart.waitFor("34=4|"));
    EXPECT_EQ(tool.out(), rec(3) + rec(4));  // from the end: 1 and 2 not shown
    EXPECT_EQ(tool.err(), "");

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
    EXPECT_EQ(tool.out(), rec(3) + rec(4) + rec(5) + lots);
    EXPECT_EQ(countOf(tool.err(), "quorvane.log: truncated; reading from its start"), 2u)
        << tool.err();

    // Replaced by a new file under the same name.
    dir.write("new.log", rec(30));
    ASSERT_EQ(::rename(dir.file("new.log").c_str(), log.c_str()), 0);
    ASSERT_TRUE(tool.waitFor("34=30|")) << tool.out();
    append(log, rec(31));
    ASSERT_TRUE(tool.waitFor("34=31|"));
    EXPECT_EQ(tool.out(), rec(3) + rec(4) + rec(5) + lots + rec(30) + rec(31));
    EXPECT_NE(tool.err().find("quorvane.log: replaced; following the new file"), std::string::npos);
    ASSERT_TRUE(fromStart.waitFor("34=31|"));
    EXPECT_EQ(fromStart.out(),
              rec(1) + rec(2) + rec(3) + rec(4) + rec(5) + lots + rec(30) + rec(31));
}

}  // namespace
