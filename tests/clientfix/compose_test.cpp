// Composing client messages: the exact bytes for a fixed SendingTime. Every
// CheckSum below is worked out by hand from the byte sum, never by the code
// under test.
#include "clientfix/compose.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string soh(std::string s) { return cfix::barsToSoh(s); }

constexpr std::string_view kTime = "20260102-03:04:05.678";

struct ComposeCase {
    const char* name;
    std::string fields;  // '|' for SOH
    cfix::Header header;
    std::string want;  // '|' for SOH
};

TEST(Compose, HeaderFilledLengthAndChecksumExact) {
    const ComposeCase cases[] = {
        // Body "35=0|49=S|56=T|52=<21>|" is 5+5+5+25 = 40 bytes; the byte sum
        // of everything before "10=" is 2719 = 10*256 + 159.
        {"heartbeat",
         "35=0|",
         {"S", "T", kTime},
         "8=FIX.4.4|9=40|35=0|49=S|56=T|52=" + std::string(kTime) + "|10=159|"},
        // The same without the final SOH of the last field.
        {"no final SOH",
         "35=0",
         {"S", "T", kTime},
         "8=FIX.4.4|9=40|35=0|49=S|56=T|52=" + std::string(kTime) + "|10=159|"},
        // --seqnum on a Logon: 34=1 before 52 and 141=Y after it. Body
        // 5+5+5+5+25+6+5+7 = 63 bytes; byte sum 3793 = 14*256 + 209.
        {"logon with seqnum",
         "35=A|98=0|108=30|",
         {"S", "T", kTime, 1, true},
         "8=FIX.4.4|9=63|35=A|49=S|56=T|34=1|52=" + std::string(kTime) +
             "|141=Y|98=0|108=30|10=209|"},
        // 49 and 52 given: kept where they stand, only 56 filled in. Body
        // 5+5+6+5+6+7 = 34 bytes; byte sum 2497 = 9*256 + 193.
        {"own sender and time",
         "35=D|49=ME|52=X|11=O1|55=BTC|",
         {"S", "T", kTime},
         "8=FIX.4.4|9=34|35=D|56=T|49=ME|52=X|11=O1|55=BTC|10=193|"},
        // A given BeginString stays; given 9 and 10 are computed afresh. Byte
        // sum 2719 - 2 ('4' to '2' in FIX.4.2) = 2717 = 10*256 + 157.
        {"given 8, 9 and 10",
         "8=FIX.4.2|9=999|35=0|10=000|",
         {"S", "T", kTime},
         "8=FIX.4.2|9=40|35=0|49=S|56=T|52=" + std::string(kTime) + "|10=157|"},
        // Non-ASCII bytes count one by one: "58=" 0xC3 0xA9 SOH is 6 bytes,
        // body 46; byte sum 3280 = 12*256 + 208.
        {"two-byte character",
         "35=D|58=\xC3\xA9|",
         {"S", "T", kTime},
         "8=FIX.4.4|9=46|35=D|49=S|56=T|52=" + std::string(kTime) + "|58=\xC3\xA9|10=208|"},
    };
    for (const ComposeCase& c : cases)
        EXPECT_EQ(cfix::compose(soh(c.fields), c.header), soh(c.want)) << c.name;
}

// The header's version chooses the BeginString; BodyLength does not count
// it. The sums differ from the FIX 4.4 heartbeat's 2719 by the BeginString's
// bytes alone: "FIX.4.2" -2, "FIX.4.3" -1, "FIXT.1.1" +78 (505 against 427).
TEST(Compose, BeginStringOfEveryVersion) {
    using cfix::Version;
    const std::string time(kTime);
    const ComposeCase cases[] = {
        {"FIX 4.2",
         "35=0|",
         {"S", "T", kTime, 0, false, Version::Fix42},
         "8=FIX.4.2|9=40|35=0|49=S|56=T|52=" + time + "|10=157|"},
        {"FIX 4.3",
         "35=0|",
         {"S", "T", kTime, 0, false, Version::Fix43},
         "8=FIX.4.3|9=40|35=0|49=S|56=T|52=" + time + "|10=158|"},
        {"FIX 4.4",
         "35=0|",
         {"S", "T", kTime, 0, false, Version::Fix44},
         "8=FIX.4.4|9=40|35=0|49=S|56=T|52=" + time + "|10=159|"},
        {"FIX 5.0 SP2 over FIXT 1.1",
         "35=0|",
         {"S", "T", kTime, 0, false, Version::Fix50Sp2},
         "8=FIXT.1.1|9=40|35=0|49=S|56=T|52=" + time + "|10=237|"},
        // The fields' own BeginString wins over the header's version.
        {"given 8 over the version",
         "8=FIX.4.4|35=0|",
         {"S", "T", kTime, 0, false, Version::Fix42},
         "8=FIX.4.4|9=40|35=0|49=S|56=T|52=" + time + "|10=159|"},
    };
    for (const ComposeCase& c : cases)
        EXPECT_EQ(cfix::compose(soh(c.fields), c.header), soh(c.want)) << c.name;

    // "8=FIX.4.4|9=5|35=0|" sums to 931; the same shifts as above.
    EXPECT_EQ(cfix::wrapBody(soh("35=0|"), Version::Fix42), soh("8=FIX.4.2|9=5|35=0|10=161|"));
    EXPECT_EQ(cfix::wrapBody(soh("35=0|"), Version::Fix50Sp2), soh("8=FIXT.1.1|9=5|35=0|10=241|"));
}

TEST(Compose, WrapBodyChecksumAndTime) {
    // "8=FIX.4.4|9=5|35=0|": byte sum 931 = 3*256 + 163.
    EXPECT_EQ(cfix::wrapBody(soh("35=0|")), soh("8=FIX.4.4|9=5|35=0|10=163|"));
    // 'a' + 'b' + 'c' = 97 + 98 + 99 = 294 = 256 + 38.
    EXPECT_EQ(cfix::checksum("abc"), 38u);
    EXPECT_EQ(cfix::checksumText(38), "038");
    EXPECT_EQ(cfix::checksumText(0), "000");
    EXPECT_EQ(cfix::checksumText(255), "255");
    EXPECT_EQ(cfix::barsToSoh("a|b|"),
              "a\x01"
              "b\x01");

    const std::string t = cfix::sendingTimeNow();
    ASSERT_EQ(t.size(), 21u) << t;
    EXPECT_EQ(t[8], '-');
    EXPECT_EQ(t.substr(11, 1) + t.substr(14, 1) + t.substr(17, 1), "::.");
    // The composed message takes the clock when no time is given.
    const std::string m = cfix::compose(soh("35=0|"), {"S", "T", {}});
    EXPECT_EQ(m.find("|52="), std::string::npos);
    EXPECT_NE(m.find("\x01"
                     "52=20"),
              std::string::npos)
        << m;
}

}  // namespace
