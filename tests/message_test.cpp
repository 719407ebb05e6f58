#include "fix/message.hpp"
#include "fix/utc_time.hpp"

#include "support/soh.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

unsigned byteSumMod256(std::string_view s) {
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    return sum % 256;
}

// 2026-12-14 06:38:33.936999999 UTC
constexpr timespec sampleTime{1797230313, 936999999};

std::string bars(std::string s) {
    for (char& c : s)
        if (c == '\x01') c = '|';
    return s;
}

TEST(Checksum, SumOfBytesModulo256InThreeDigits) {
    EXPECT_EQ(calculateChecksum("abc"), "038");
    EXPECT_EQ(calculateChecksum(""), "000");
    EXPECT_EQ(calculateChecksum("\x01"), "001");
    EXPECT_EQ(calculateChecksum(std::string(2, '\x80')), "000");  // 256 wraps
    EXPECT_EQ(calculateChecksum("\xff"), "255");                  // bytes count unsigned
}

TEST(SendingTime, UtcWithTruncatedMilliseconds) {
    char out[sendingTimeLen];
    formatSendingTime(sampleTime, out);
    EXPECT_EQ(std::string(out, sendingTimeLen), "20261214-06:38:33.936");
    formatSendingTime(timespec{951782400, 999999}, out);  // leap day 2000
    EXPECT_EQ(std::string(out, sendingTimeLen), "20000229-00:00:00.000");
    formatSendingTime(timespec{4102444799, 999999999}, out);
    EXPECT_EQ(std::string(out, sendingTimeLen), "20991231-23:59:59.999");
}

TEST(BuildFixMsg, HeartbeatHasSevenFieldsAndBodyLength45) {
    const std::string msg = buildFixMsgAt("0", "EXCH", "CLI", "", sampleTime);
    // CheckSum: the byte sums of the fields, each with its SOH, are
    // 8=FIX.4.4 545, 9=45 224, 35=0 214, 49=EXCH 467, 56=CLI 385,
    // 52=20261214-06:38:33.936 1247; 3082 % 256 = 10.
    EXPECT_EQ(bars(msg), "8=FIX.4.4|9=45|35=0|49=EXCH|56=CLI|52=20261214-06:38:33.936|10=010|");
    // The clock reading version has the same shape at any time of day.
    const std::string now = buildFixMsg("0", "EXCH", "CLI", "");
    EXPECT_EQ(now.substr(0, 15),
              "8=FIX.4.4\x01"
              "9=45\x01");
    EXPECT_EQ(now.size(), msg.size());
}

TEST(BuildFixMsg, LogonAndExecutionReportExact) {
    // CheckSum: 8=FIX.4.4 545, 9=72 224, 35=A 231, 49=Q-EXCHANGE 876,
    // 56=QUARN_CLIENT 1102, 52=20261214-06:38:33.936 1247, 98=0 223, 108=30 314
    // (each with its SOH); 4762 % 256 = 154.
    EXPECT_EQ(bars(buildFixMsgAt("A", "Q-EXCHANGE", "QUARN_CLIENT", "98=0|108=30|", sampleTime)),
              "8=FIX.4.4|9=72|35=A|49=Q-EXCHANGE|56=QUARN_CLIENT|52=20261214-06:38:33.936|98=0|"
              "108=30|10=154|");
}

// BodyLength counts from "35=" through the SOH before "10="; the CheckSum is
// over every byte before "10=". Both hold after '|' in values became SOH and
// with non-ASCII bytes counted one by one.
TEST(BuildFixMsg, BodyLengthAndChecksumConsistent) {
    struct Case {
        const char* msgType;
        const char* sender;
        const char* target;
        const char* body;
    } cases[] = {
        {"0", "EXCH", "CLI", ""},
        {"8", "S", "T", "37=Q-ID-1|11=a|b|17=F-5|55=€uro|"},
        {"A", "S|X", "T", "98=0|108=30|"},
        {"", "", "", ""},
        {"D", "\xff\xfe", "\x80", "11=\x7f|"},
    };
    for (const Case& c : cases) {
        const std::string msg = buildFixMsgAt(c.msgType, c.sender, c.target, c.body, sampleTime);
        SCOPED_TRACE(bars(msg));
        const std::size_t bodyStart = msg.find('\x01', 10) + 1;
        const std::size_t csPos = msg.size() - 8;
        ASSERT_EQ(msg.substr(csPos, 4),
                  "\x01"
                  "10=");
        EXPECT_EQ(msg.substr(12, bodyStart - 13), std::to_string(csPos + 1 - bodyStart));
        char want[4];
        std::snprintf(want, sizeof want, "%03u", byteSumMod256(msg.substr(0, csPos + 1)));
        EXPECT_EQ(msg.substr(csPos + 4, 3), want);
        EXPECT_EQ(msg.back(), '\x01');
        EXPECT_EQ(msg.find('|'), std::string::npos);
    }
}

TEST(BuildFixMsg, BarInsideValueBecomesFieldSeparator) {
    const std::string msg = buildFixMsgAt("8", "S", "T", "11=a|b|", sampleTime);
    EXPECT_NE(msg.find("\x01"
                       "11=a\x01"
                       "b\x01"
                       "10="),
              std::string::npos);
}

TEST(GetTagValue, FirstMatchingFieldOnly) {
    const std::string msg = "8=FIX.4.4|35=D|135=X|49=A|49=B|11=|"_soh;
    struct Case {
        std::string msg, tag, want;
    } cases[] = {
        {msg, "49", "A"},  // first of two
        {msg, "35", "D"},  // not 135
        {msg, "135", "X"},
        {msg, "11", ""},  // present, empty
        {msg, "55", ""},  // absent
        {"", "35", ""},
        {"35=A", "35", "A"},  // no SOH at all
        {"35=A=B|"_soh, "35", "A=B"},
        {"x|35="_soh, "35", ""},
        {"||35=Z|"_soh, "35", "Z"},
        {"3=a|"_soh, "35", ""},
        {"311=UNDERLYING|11=REAL|"_soh, "11", "REAL"},  // a longer tag ending in 11 first
        {"149=A|49=B|"_soh, "49", "B"},
        {"49A=x|49=B|"_soh, "49", "B"},  // the tag must be followed by "="
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bars(c.msg) + " tag " + c.tag);
        EXPECT_EQ(getTagValue(c.msg, c.tag), c.want);
    }
}

}  // namespace
