// Console and audit record texts: escaping, record layout, time texts.
#include "base/escape.hpp"
#include "server/audit_log.hpp"
#include "server/local_time.hpp"
#include "server/status_line.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Returns what appendEscaped adds to an empty string. SOH is escaped like other control bytes
// unless the caller asks for a bar.
std::string escaped(std::string_view in, SohAs soh = SohAs::Escaped) {
    std::string out;
    appendEscaped(out, in, soh);
    return out;
}

TEST(Escape, ControlBytesBecomeHexAndTheRestPassesThrough) {
    EXPECT_EQ(escaped("plain €"), "plain €");
    EXPECT_EQ(escaped("a\nb"), "a\\x0ab");
    EXPECT_EQ(escaped("\x1b[31m"), "\\x1b[31m");
    // The explicit length keeps the leading NUL in the input. 0x7F is escaped like the bytes below
    // 0x20, while 0x80 passes through so that UTF-8 text survives.
    EXPECT_EQ(escaped(std::string("\0\x1f\x7f\x80", 4)), "\\x00\\x1f\\x7f\x80");
    EXPECT_EQ(escaped("\x01"), "\\x01");
    // Only SOH turns into a bar; CR and LF are still written as hex. The literal is split because
    // "b" is a hex digit.
    EXPECT_EQ(escaped("a\x01"
                      "b\r\n",
                      SohAs::Bar),
              "a|b\\x0d\\x0a");
    EXPECT_EQ(escaped(""), "");
}

// The line feed inside field 58 must come out as \x0a, or one message would spread over two lines
// of the log.
TEST(AuditRecord, OneLineWithBarsForSoh) {
    EXPECT_EQ(formatAuditRecord("2026-12-14 06:38:33.936", "127.0.0.1:5000", recvDirection,
                                "8=FIX.4.4\x01"
                                "35=0\x01"
                                "58=x\ny\x01"
                                "10=001\x01"),
              "[2026-12-14 06:38:33.936] [127.0.0.1:5000] <- RECV: "
              "8=FIX.4.4|35=0|58=x\\x0ay|10=001|\n");
    EXPECT_EQ(formatAuditRecord("2026-12-14 06:38:33.936", "[::1]:7", sendDirection, "10=0\x01"),
              "[2026-12-14 06:38:33.936] [[::1]:7] -> SEND: 10=0|\n");
}

class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied, because the setenv below may invalidate the pointer getenv returned.
        saved_ = tz ? tz : "";
        // Keeps an unset TZ apart from an empty one, so that TearDown restores the right state.
        hadTz_ = tz != nullptr;
        setenv("TZ", "CST-8", 1);  // UTC+8, no daylight saving
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(LocalTimeTest, AuditTimestampAndClockTextAreLocal) {
    char ts[auditTimestampLen];
    formatAuditTimestamp(timespec{1797230313, 936999999}, ts);
    // 936,999,999 ns gives .936: the fraction is cut, not rounded. The string is built with an
    // explicit length, so no terminating NUL is needed.
    EXPECT_EQ(std::string(ts, auditTimestampLen), "2026-12-14 14:38:33.936");
    formatAuditTimestamp(timespec{1797230313, 1000000}, ts);  // same second, cached
    // Even when the text of the second is reused, the milliseconds must be written anew.
    EXPECT_EQ(std::string(ts, auditTimestampLen), "2026-12-14 14:38:33.001");
    char clock[clockTextLen];
    formatClockText(1797230314, clock);
    EXPECT_EQ(std::string(clock, clockTextLen), "14:38:34");
    EXPECT_EQ(formatStatusLine(10000, 1797230314),
              "\r[Live] Active Clients: 10000 | Last Sync: 14:38:34 ");
}

}  // namespace
