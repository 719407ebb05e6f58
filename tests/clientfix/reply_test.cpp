// Fields and the checks every reply goes through.
#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/fix44_names.hpp"
#include "clientfix/reply_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds hand-written FIX messages, with bars in place of SOH, to the field parser, the reply
// checker and the value name tables, and compares what comes back. Most reply cases start from one
// Heartbeat whose length and sum are worked out by hand, then change one thing and adjust the rest
// so that only the intended fault is left. The version test builds its replies with compose
// instead, and reads each one both as its own version and as every other.
std::string soh(std::string s) { return cfix::barsToSoh(s); }

// The odd pieces pin down the splitting rules: the first equals sign divides tag from value, so
// 58=a=b gives "a=b"; a piece without one is all tag; and the last piece counts even with no SOH
// after it.
TEST(Fields, InOrderAsViews) {
    const std::string m = soh("8=FIX.4.4|135=x|35=8|=e|novalue|35=dup|58=a=b|last");
    const auto f = cfix::parseFields(m);
    // This stops the test on a mismatch because the loop below indexes want by the parsed size,
    // and a ninth field would read past its end.
    ASSERT_EQ(f.size(), 8u);
    const std::pair<std::string, std::string> want[] = {
        {"8", "FIX.4.4"}, {"135", "x"},  {"35", "8"},   {"", "e"},
        {"novalue", ""},  {"35", "dup"}, {"58", "a=b"}, {"last", ""}};
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].tag, want[i].first) << i;
        EXPECT_EQ(f[i].value, want[i].second) << i;
        // Tags must point into m itself, so m has to outlive f. This holds even for the empty tag
        // of "=e", where a default string_view with a null pointer would fail.
        EXPECT_TRUE(f[i].tag.data() >= m.data() && f[i].tag.data() < m.data() + m.size());
    }
    // The first of two 35 fields wins, and the 135 before it must not be taken for 35.
    EXPECT_EQ(cfix::fieldValue(m, "35"), "8");
    // Tags are matched whole: "5" is the tail of 35 and 135 but names no field here.
    EXPECT_EQ(cfix::fieldValue(m, "5"), "");
    EXPECT_TRUE(cfix::hasField(m, "novalue"));
    EXPECT_FALSE(cfix::hasField(m, "9"));
    EXPECT_TRUE(cfix::parseFields("").empty());
}

TEST(ReplyCheck, EachFaultFoundAndNamed) {
    // A sound Heartbeat from EX to CL: body "35=0|49=EX|56=CL|52=T|" is 22
    // bytes; byte sum 1867 = 7*256 + 75.
    const std::string good = soh("8=FIX.4.4|9=22|35=0|49=EX|56=CL|52=T|10=075|");
    // Ties the hand-counted literal to compose, since the cases below are variations of it. If the
    // two differed, their lengths and sums would mean nothing.
    ASSERT_EQ(cfix::compose(soh("35=0|"), {"EX", "CL", "T"}), good);

    // Each row keeps its other numbers consistent with its change. BodyLength 21 lowers one digit
    // by one, so the sum goes from 075 to 074; FIX.4.2 lowers it by two to 073; the extra '0' in
    // 022 adds 48, giving 123. Moving 35 only reorders bytes, so 075 stays.
    struct Case {
        const char* name;
        std::string msg;
        cfix::Fault fault;
        // The opening of the expected description; longer text may follow it.
        const char* words;
    } cases[] = {
        {"sound", good, cfix::Fault::None, ""},
        {"BodyLength one short", soh("8=FIX.4.4|9=21|35=0|49=EX|56=CL|52=T|10=074|"),
         cfix::Fault::BodyLength, "BodyLength is 21 but 22 bytes stand between it and CheckSum"},
        // One more than the byte sum: 076 where the bytes sum to 075.
        {"CheckSum off by one", soh("8=FIX.4.4|9=22|35=0|49=EX|56=CL|52=T|10=076|"),
         cfix::Fault::CheckSum, "CheckSum is 076 but the bytes before it sum to 075 (mod 256)"},
        // Sender and target swapped: same bytes, same sum.
        {"CompIDs swapped", soh("8=FIX.4.4|9=22|35=0|49=CL|56=EX|52=T|10=075|"),
         cfix::Fault::CompIDs, "sent from \"CL\" to \"EX\", expected from \"EX\" to \"CL\""},
        {"no CheckSum at the end", soh("8=FIX.4.4|9=22|35=0|49=EX|56=CL|52=T|"),
         cfix::Fault::Layout, "not laid out"},
        {"other BeginString", soh("8=FIX.4.2|9=22|35=0|49=EX|56=CL|52=T|10=073|"),
         cfix::Fault::Layout, "not laid out"},
        {"35 not first", soh("8=FIX.4.4|9=22|49=EX|35=0|56=CL|52=T|10=075|"), cfix::Fault::Layout,
         "not laid out"},
        {"leading zero in BodyLength", soh("8=FIX.4.4|9=022|35=0|49=EX|56=CL|52=T|10=123|"),
         cfix::Fault::Layout, "not laid out"},
        {"three-digit CheckSum only", soh("8=FIX.4.4|9=22|35=0|49=EX|56=CL|52=T|10=75|"),
         cfix::Fault::Layout, "not laid out"},
    };
    for (const Case& c : cases) {
        const cfix::ReplyCheck r = cfix::checkReply(c.msg, "EX", "CL");
        EXPECT_EQ(r.fault, c.fault) << c.name;
        const std::string words = cfix::describeFault(c.msg, "EX", "CL");
        EXPECT_EQ(words.substr(0, std::string(c.words).size()), c.words) << c.name;
        // Wrong CompIDs leave the frame itself sound, so the message type must still be reported
        // along with that fault.
        if (c.fault == cfix::Fault::None || c.fault == cfix::Fault::CompIDs) {
            EXPECT_EQ(r.msgType, "0") << c.name;
        }
    }
}

// The same checks in every version: a reply must carry its session's
// BeginString, and one of another version is named as such.
TEST(ReplyCheck, EachVersionTakesItsOwnBeginStringOnly) {
    using cfix::Version;
    // Each version is tried against all the others, so this also requires that no two entries of
    // allVersions share a BeginString.
    for (const Version v : cfix::allVersions) {
        const std::string good = cfix::compose(soh("35=0|"), {"EX", "CL", "T", 0, false, v});
        const std::string name(cfix::versionName(v));
        const cfix::ReplyCheck r = cfix::checkReply(good, "EX", "CL", v);
        EXPECT_EQ(r.fault, cfix::Fault::None) << name;
        EXPECT_EQ(r.msgType, "0") << name;
        EXPECT_EQ(cfix::describeFault(good, "EX", "CL", v), "") << name;
        // One byte of the CheckSum off is found in every version.
        std::string bad = good;
        // The last byte is the closing SOH, so size() - 2 is the final CheckSum digit. Turning 9
        // into 0 keeps it a digit: 075 becomes 076 and 079 becomes 070, so the layout stays valid
        // and only the sum is wrong.
        bad[bad.size() - 2] =
            bad[bad.size() - 2] == '9' ? '0' : static_cast<char>(bad[bad.size() - 2] + 1);
        EXPECT_EQ(cfix::checkReply(bad, "EX", "CL", v).fault, cfix::Fault::CheckSum) << name;
        for (const Version other : cfix::allVersions) {
            if (other == v) continue;
            // The length and sum are still right here, so the BeginString alone must make this a
            // Layout fault.
            EXPECT_EQ(cfix::checkReply(good, "EX", "CL", other).fault, cfix::Fault::Layout)
                << name << " read as " << cfix::versionName(other);
            const std::string words = cfix::describeFault(good, "EX", "CL", other);
            // The description has to name both sides: the version that was expected, and the
            // BeginString that actually came.
            EXPECT_NE(words.find("not laid out as a " + std::string(cfix::versionName(other))),
                      std::string::npos)
                << words;
            EXPECT_NE(words.find("its BeginString is " + std::string(cfix::beginStringOf(v))),
                      std::string::npos)
                << words;
        }
    }
}

}  // namespace

// A value has meaning only under its tag: "AV" is a name under 35 and nothing under 39. Unknown
// values, an empty value, a tag without names and a negative tag all give an empty name rather
// than an error.
TEST(Fix44Names, ValuesFoundWithinTheirTagOnly) {
    struct Case {
        int tag;
        std::string_view value, name;
    };
    for (const Case& c : {Case{35, "0", "Heartbeat"}, Case{35, "8", "ExecutionReport"},
                          Case{35, "AV", "SettlementInstructionRequest"}, Case{39, "2", "Filled"},
                          Case{54, "1", "Buy"}, Case{35, "ZZ", ""}, Case{35, "", ""},
                          Case{39, "AV", ""}, Case{11, "1", ""}, Case{-1, "1", ""}}) {
        EXPECT_EQ(cfix::valueName(c.tag, c.value), c.name) << c.tag << "=" << c.value;
        // Checked one way only: a name found implies that the tag has names, but an empty name
        // does not imply the opposite, as 35=ZZ shows.
        if (!c.name.empty()) {
            EXPECT_TRUE(cfix::hasValueNames(c.tag)) << c.tag;
        }
    }
    EXPECT_FALSE(cfix::hasValueNames(11));  // ClOrdID: free text
    EXPECT_FALSE(cfix::hasValueNames(44));  // Price
    EXPECT_FALSE(cfix::hasValueNames(99999));
}
