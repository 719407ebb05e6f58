// Console and audit record texts: escaping, record layout, time texts.
#include "base/escape.hpp"
#include "server/audit_log.hpp"
#include "server/local_time.hpp"
#include "server/session_file.hpp"
#include "server/status_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// appendEscaped adds to the end of its target, so each call starts from an empty string.
std::string escaped(std::string_view in, SohAs soh = SohAs::Escaped) {
    std::string out;
    appendEscaped(out, in, soh);
    return out;
}

TEST(Escape, ControlBytesBecomeHexAndTheRestPassesThrough) {
    EXPECT_EQ(escaped("plain €"), "plain €");
    EXPECT_EQ(escaped("a\nb"), "a\\x0ab");
    EXPECT_EQ(escaped("\x1b[31m"), "\\x1b[31m");
    // The explicit length keeps the leading NUL, which would otherwise end the literal. 0x7f is
    // escaped but 0x80 is not, so bytes of UTF-8 text pass through.
    EXPECT_EQ(escaped(std::string("\0\x1f\x7f\x80", 4)), "\\x00\\x1f\\x7f\x80");
    EXPECT_EQ(escaped("\x01"), "\\x01");
    // SohAs::Bar changes the SOH alone; CR and LF are still escaped. The literal is split because
    // "\x01b" would be read as the single byte 0x1b.
    EXPECT_EQ(escaped("a\x01"
                      "b\r\n",
                      SohAs::Bar),
              "a|b\\x0d\\x0a");
    EXPECT_EQ(escaped(""), "");
}

TEST(AuditRecord, OneLineWithBarsForSoh) {
    // The line feed inside field 58 comes out as \x0a, so the one at the end is the record's only
    // real one.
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

// Fixes the time zone for tests of local time and puts the old one back. TZ belongs to the whole
// process, so a missed restore would reach later tests.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied, because the setenv below may invalidate the pointer from getenv. hadTz_ tells an
        // unset TZ from an empty one, which saved_ alone cannot.
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // POSIX counts offsets westward, so "-8" is eight hours east of UTC.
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
    // 1797230313 is 06:38:33 UTC, hence 14:38:33 here. The 936,999,999 ns are cut to .936, not
    // rounded up to .937. The buffer has no room for a terminator, so the strings are built with
    // its length.
    formatAuditTimestamp(timespec{1797230313, 936999999}, ts);
    EXPECT_EQ(std::string(ts, auditTimestampLen), "2026-12-14 14:38:33.936");
    // The milliseconds must change although the second does not, and 1,000,000 ns needs its
    // leading zeros: .001.
    formatAuditTimestamp(timespec{1797230313, 1000000}, ts);  // same second, cached
    EXPECT_EQ(std::string(ts, auditTimestampLen), "2026-12-14 14:38:33.001");
    char clock[clockTextLen];
    formatClockText(1797230314, clock);
    EXPECT_EQ(std::string(clock, clockTextLen), "14:38:34");
    EXPECT_EQ(formatStatusLine(10000, 1797230314),
              "\r[Live] Active Clients: 10000 | Last Sync: 14:38:34 ");
}

}  // namespace

namespace {

// A session's files are named after its CompIDs: a name that stays inside
// the directory whatever the CompIDs hold, and distinct CompIDs never share
// one.
TEST(SessionFileName, CompIdsAreEncodedSafelyAndDistinctly) {
    struct Case {
        const char* name;
        std::string server, client, stem;  // stem "" when refused
    };
    // The bound applies to the encoded length: maxEncodedCompId / 3 + 1 slashes fit as raw bytes
    // but not at three bytes each.
    const std::string longest(maxEncodedCompId, 'a');
    const std::vector<Case> cases = {
        {"plain CompIDs pass", "Q-EXCHANGE", "CLIENT_1", "quorvane-session.Q-EXCHANGE.CLIENT_1"},
        {"a path", "S", "../x", "quorvane-session.S.%2E%2E%2Fx"},
        {"the separator and the escape", "a.b", "c%2E", "quorvane-session.a%2Eb.c%252E"},
        {"control bytes and space", "S", std::string("a\nb\x01 c"),
         "quorvane-session.S.a%0Ab%01%20c"},
        {"UTF-8", "S", "柜台", "quorvane-session.S.%E6%9F%9C%E5%8F%B0"},
        {"at the bound", "S", longest, "quorvane-session.S." + longest},
        {"one past the bound", "S", longest + "a", ""},
        {"300 bytes", std::string(300, 'S'), "C", ""},
        {"escapes count three", "S", std::string(maxEncodedCompId / 3 + 1, '/'), ""},
        {"empty", "S", "", ""},
    };
    for (const Case& c : cases) {
        const std::string stem = sessionFileStem(Config{"h:1", c.server, c.client});
        EXPECT_EQ(stem, c.stem) << c.name;
        // 255 bytes is the usual limit for a file name, and the stem must leave room for this
        // suffix.
        EXPECT_LE(stem.size() + std::string_view(".orders.new").size(), std::size_t{255}) << c.name;
        EXPECT_EQ(stem.find('/'), std::string::npos) << c.name;
    }
    // Pairs that would meet if '.' or '%' passed unencoded.
    EXPECT_NE(sessionFileStem({"", "a.b", "c"}), sessionFileStem({"", "a", "b.c"}));
    // The escape sign is itself encoded: "%41" becomes "%2541", so it cannot meet "A".
    EXPECT_NE(sessionFileStem({"", "S", "%41"}), sessionFileStem({"", "S", "A"}));
}

TEST(SessionStatusLine, CountsTheSessionsAndNamesAFew) {
    struct Case {
        const char* name;
        int64_t clients;
        std::size_t sessions;
        std::vector<std::string> names;
        std::string head;  // the line up to " | Last Sync: "
    };
    const std::vector<Case> cases = {
        {"none", 1, 0, {}, "\r[Live] Active Clients: 1 | Sessions: 0"},
        {"a few, named and escaped",
         3,
         2,
         {"C1", "S/C\n2"},
         "\r[Live] Active Clients: 3 | Sessions: 2 [C1, S/C\\x0a2]"},
        {"too many to name", 300, 256, std::vector<std::string>(maxStatusNames, "X"),
         "\r[Live] Active Clients: 300 | Sessions: 256"},
    };
    for (const Case& c : cases) {
        // Time 0 is shown in whatever zone the machine has, so the checks below measure the clock
        // text and do not read it.
        const std::string line = formatSessionStatusLine(c.clients, c.sessions, c.names, 0);
        // substr throws when it starts past the end; the clamp turns a line that is too short into
        // a failed check.
        const std::string rest = line.substr(std::min(line.size(), c.head.size()));
        EXPECT_EQ(line.substr(0, c.head.size()), c.head) << c.name;
        // " | Last Sync: HH:MM:SS ", then the erase to the line's end.
        EXPECT_EQ(rest.substr(0, 14), " | Last Sync: ") << c.name;
        // 14 bytes of label, 8 of clock, a space and the 3-byte erase sequence.
        EXPECT_EQ(rest.size(), 14 + 8 + 1 + 3) << c.name;
        EXPECT_EQ(rest.substr(rest.size() - 4), " \x1b[K") << c.name;
    }
}

}  // namespace
