// The live status line over the captured standard output.
#include "support/fix_client.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

namespace {

// The counts of every refresh in `out`, in order.
std::vector<int> refreshCounts(const std::string& out) {
    std::vector<int> counts;
    for (std::sregex_iterator it(out.begin(), out.end(), statusRefresh()), end; it != end; ++it)
        counts.push_back(std::stoi((*it)[1]));
    return counts;
}

// The "Last Sync" time of every refresh in `out`, in seconds of the day.
std::vector<int> refreshSeconds(const std::string& out) {
    std::vector<int> secs;
    for (std::sregex_iterator it(out.begin(), out.end(), statusRefresh()), end; it != end; ++it) {
        const std::string text = it->str();  // ends with "HH:MM:SS "
        const std::string hms = text.substr(text.size() - 9, 8);
        secs.push_back(std::stoi(hms.substr(0, 2)) * 3600 + std::stoi(hms.substr(3, 2)) * 60 +
                       std::stoi(hms.substr(6, 2)));
    }
    return secs;
}

TEST(StatusLine, CountsOpenConnectionsAndRefreshesEverySecond) {
    TempDir dir;
    Listening l = startListening(dir);
    ASSERT_TRUE(l.server);
    ServerProcess& server = *l.server;
    const int port = l.port;
    ASSERT_TRUE(server.waitForOutput("[Live]"));
    const auto started = std::chrono::steady_clock::now();
    // The first refresh follows the listening line directly and shows 0.
    EXPECT_NE(server.output().find("(Audit: ON)\n\r[Live] Active Clients: 0 | Last Sync: "),
              std::string::npos);

    auto a = std::make_unique<FixClient>("127.0.0.1", port);
    auto b = std::make_unique<FixClient>("127.0.0.1", port);
    ASSERT_TRUE(server.waitForCount("New Connection Accepted", 2));
    ASSERT_TRUE(server.waitForCount("[Live] Active Clients: 2 ", 1, 5000));

    a.reset();
    ASSERT_TRUE(server.waitForOutput("Client Disconnected"));
    const std::size_t mark = server.output().find("Client Disconnected");
    // The refreshes after the disconnection show 1. A refresh that read the
    // count just before the session lowered it may still print 2 once.
    for (int i = 0; i < 300; ++i) {
        const std::vector<int> counts = refreshCounts(server.output().substr(mark));
        if (!counts.empty() && counts.back() == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<int> after = refreshCounts(server.output().substr(mark));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), 1);
    EXPECT_LE(after.front(), 2);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], 1);

    // About one refresh a second (generous bounds, no tight timing).
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // One reading of the output for both counts: a refresh goes on meanwhile.
    const std::string out = server.output();
    const std::size_t n = refreshCounts(out).size();
    EXPECT_GE(static_cast<double>(n), seconds * 0.5);
    EXPECT_LE(static_cast<double>(n), seconds * 1.5 + 2);
    // Every refresh is the whole text with nothing else inside it.
    EXPECT_EQ(countOf(out, "\r[Live]"), n);

    // Consecutive refreshes are one second apart: their times differ by 1 s,
    // now and then by 2 s when the sleep plus the print carried a refresh
    // over a second boundary. At two seconds apart every step would be 2 s
    // or more; so the mean step must stay well under 1.5 s.
    const std::vector<int> secs = refreshSeconds(out);
    ASSERT_GE(secs.size(), 4u);
    int steps = 0;
    for (std::size_t i = 1; i < secs.size(); ++i) {
        steps += (secs[i] - secs[i - 1] + 86400) % 86400;  // across midnight too
    }
    EXPECT_LT(steps, 1.5 * static_cast<double>(secs.size() - 1))
        << "seconds apart: " << steps << " over " << secs.size() - 1;
}

}  // namespace
