#include "fix/dict_check.hpp"

#include "support/soh.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "8=FIX.4.4|9=...|" + fields + "10=...|" with BodyLength and CheckSum
// counted; `fields` starts at MsgType and uses '|' for SOH.
std::string frame(std::string_view fields) {
    const std::string body = operator""_soh(fields.data(), fields.size());
    std::string out = "8=FIX.4.4|9="_soh + std::to_string(body.size()) + "\x01" + body;
    unsigned sum = 0;
    for (const unsigned char c : out) sum += c;
    char cs[8];
    std::snprintf(cs, sizeof cs, "%03u", sum % 256);
    return out + "10=" + cs + "\x01";
}

constexpr std::string_view header = "49=CLIENT|56=SERVER|34=2|52=20261214-06:38:33.936|";

// A message of type `type` from the usual header and `body`.
std::string msg(std::string_view type, std::string_view body) {
    return frame("35=" + std::string(type) + "|" + std::string(header) + std::string(body));
}

constexpr std::string_view order =
    "11=ORD-1|21=1|55=BTCUSDT|54=1|60=20261214-06:38:33.900|38=5|40=2|44=60000|";

std::vector<DictFinding> findings(const std::string& m, bool all) {
    std::vector<DictFinding> out;
    checkFields(m, out, all, FixVersion::Fix44);
    return out;
}

std::string bars(std::string s) {
    for (char& c : s)
        if (c == '\x01') c = '|';
    return s;
}

TEST(Fix44Check, CleanMessagesPass) {
    const std::string clean[] = {
        msg("A", "98=0|108=30|141=Y|"),
        msg("0", ""),
        msg("0", "112=TEST-1|"),
        msg("1", "112=TEST-1|"),
        msg("2", "7=5|16=0|"),
        msg("4", "123=Y|36=12|"),
        msg("3", "45=7|371=54|372=D|373=5|58=Value is incorrect|"),
        msg("5", "58=Bye|"),
        msg("D", "11=ORD-1|21=1|55=BTCUSDT|54=2|60=20261214-06:38:33|38=1|40=1|"),
        msg("D", order),
        msg("8",
            "37=Q-1|11=ORD-1|17=E-1|150=F|39=2|55=BTCUSDT|54=1|38=5|40=2|44=60000|32=5|"
            "31=60000|151=0|14=5|6=60000|60=20261214-06:38:34.200|"),
        // Parties, each party with its sub-IDs: groups nested two deep.
        msg("D",
            "11=ORD-2|453=2|448=DESK-1|447=D|452=3|802=1|523=ALICE|803=2|448=DESK-2|447=D|"
            "452=1|55=BTCUSDT|54=1|60=20261214-06:38:33.900|38=5|40=1|18=1 G|"),
        // A CheckSum over thousands of the highest bytes.
        msg("5", "58=" + std::string(3001, '\xff') + "|"),
        // EncodedText counted by its length field holds an SOH.
        msg("5", "354=5|355=ab|cd|"),
        // Optional header parts: PossDupFlag with OrigSendingTime, a hop (a group).
        frame("35=0|49=CLIENT|56=SERVER|34=2|43=Y|52=20261214-06:38:33.936|"
              "122=20261214-06:30:00|627=1|628=HUB|629=20261214-06:38:33.930|"),
        // Times from engines with finer clocks: micro- and nanoseconds.
        frame("35=0|49=CLIENT|56=SERVER|34=2|52=20261214-06:38:33.936123|"),
        frame("35=0|49=CLIENT|56=SERVER|34=2|52=20261214-06:38:33.936123456|"),
    };
    for (const std::string& m : clean) {
        std::string detail;
        EXPECT_EQ(checkFraming(m, &detail, FixVersion::Fix44), Garble::None)
            << bars(m) << ": " << detail;
        const auto found = findings(m, true);
        EXPECT_TRUE(found.empty()) << bars(m) << ": " << (found.empty() ? "" : found[0].text);
    }
}

// Every byte of clean messages replaced by a byte that matters to the
// parser, and every prefix: the checks read nothing outside the message, and
// the fast path's one finding is the first of the whole check's.
TEST(Fix44Check, DamagedMessagesKeepFastPathAndFullCheckInStep) {
    const std::string messages[] = {
        msg("D",
            "11=ORD-2|453=2|448=D1|447=D|452=3|802=1|523=A|803=2|448=D2|447=D|452=1|55=X|54=1|"
            "60=20261214-06:38:33|38=5|40=2|44=1|"),
        msg("5", "354=5|355=ab|cd|"),
        msg("A", "98=0|108=30|141=Y|"),
    };
    int checked = 0;
    for (const std::string& clean : messages) {
        for (std::size_t at = 0; at <= clean.size(); ++at) {
            std::vector<std::string> damaged{clean.substr(0, at)};
            if (at < clean.size())
                for (const char c : {'\x01', '=', '0', '9', 'x'}) {
                    std::string m = clean;
                    m[at] = c;
                    damaged.push_back(std::move(m));
                }
            for (const std::string& m : damaged) {
                std::string detail;
                const Garble g = checkFraming(m, &detail, FixVersion::Fix44);
                EXPECT_TRUE(g == Garble::None || !detail.empty()) << bars(m);
                const auto first = findings(m, false);
                const auto all = findings(m, true);
                ASSERT_EQ(first.empty(), all.empty()) << bars(m);
                if (!first.empty()) {
                    EXPECT_EQ(first.size(), 1u);
                    EXPECT_EQ(first[0].text, all[0].text) << bars(m);
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

struct Fault {
    std::string message;
    RejectReason reason;
    int tag;
};

TEST(Fix44Check, EachFaultGivesItsReasonAndTag) {
    using R = RejectReason;
    const std::string time = "60=20261214-06:38:33|";
    const Fault faults[] = {
        {msg("D", "21=1|55=X|54=1|" + time + "38=5|40=1|"), R::RequiredTagMissing, 11},
        {frame("35=0|49=CLIENT|34=2|52=20261214-06:38:33|"), R::RequiredTagMissing, 56},
        {msg("1", ""), R::RequiredTagMissing, 112},
        {msg("E", "66=L|394=1|68=1|73=1|11=A|67=1|55=X|60=20261214-06:38:33|40=1|"),
         R::RequiredTagMissing, 54},  // required in each group instance
        {msg("E",
             "66=L|394=1|68=2|73=2|11=A|67=1|55=X|60=20261214-06:38:33|40=1|11=B|67=2|55=X|"
             "54=1|60=20261214-06:38:33|40=1|"),
         R::RequiredTagMissing, 54},  // in the first instance of two, not only the last
        {msg("0", "44=1|"), R::TagNotDefinedForMsgType, 44},
        {msg("D", "448=DESK|11=A|55=X|54=1|" + time + "38=5|40=1|"), R::TagNotDefinedForMsgType,
         448},  // a group's field outside its group
        {msg("0", "2000=1|"), R::UndefinedTag, 2000},
        {msg("0", "205=1|"), R::UndefinedTag, 205},  // MaturityDay, gone in FIX 4.4
        {msg("0", "5001=1|"), R::UndefinedTag, 5001},
        {msg("0", "054=1|"), R::InvalidTagNumber, 0},
        {msg("1", "112=|"), R::TagWithoutValue, 112},
        {msg("D", "11=A|55=X|54=Z|" + time + "38=5|40=1|"), R::ValueOutOfRange, 54},
        {msg("D", "11=A|55=X|54=1|" + time + "38=5|40=1|18=1  G|"), R::ValueOutOfRange, 18},
        {msg("D", "11=A|55=X|54=1|" + time + "38=1x|40=1|"), R::IncorrectDataFormat, 38},
        {msg("D", "11=A|55=X|54=1|" + time + "38=5|40=2|44=1.2.3|"), R::IncorrectDataFormat, 44},
        {msg("D", "11=A|55=X|54=12|" + time + "38=5|40=1|"), R::IncorrectDataFormat, 54},
        {msg("D", "11=A|55=X|54=1|60=20260231-06:38:33|38=5|40=1|"), R::IncorrectDataFormat, 60},
        {msg("D", "11=A|55=X|54=1|60=20261214-24:00:00|38=5|40=1|"), R::IncorrectDataFormat, 60},
        {msg("D", "11=A|55=X|54=1|60=20261214-06:38:33.9|38=5|40=1|"), R::IncorrectDataFormat, 60},
        {msg("D", "11=A|55=X|54=1|60=20261214-06:38:33.1234|38=5|40=1|"), R::IncorrectDataFormat,
         60},
        {msg("D", "11=A|55=X|200=202613|54=1|" + time + "38=5|40=1|"), R::IncorrectDataFormat, 200},
        {msg("W", "55=X|268=1|269=0|270=1|272=20261301|"), R::IncorrectDataFormat, 272},
        {msg("W", "55=X|268=1|269=0|270=1|273=25:00:00|"), R::IncorrectDataFormat, 273},
        {msg("D", "11=A|453=-1|55=X|54=1|" + time + "38=5|40=1|"), R::IncorrectDataFormat, 453},
        {msg("A", "98=0|108=30|141=X|"), R::IncorrectDataFormat, 141},
        {msg("A", "98=0|108=3.5|"), R::IncorrectDataFormat, 108},
        {frame("35=0|49=CLIENT|56=SERVER|34=-2|52=20261214-06:38:33|"), R::IncorrectDataFormat, 34},
        {msg("ZZ", ""), R::InvalidMsgType, 35},
        {msg("D", "11=A|55=X|54=1|55=Y|" + time + "38=5|40=1|"), R::TagAppearsMoreThanOnce, 55},
        {msg("0", "49=AGAIN|"), R::TagAppearsMoreThanOnce, 49},
        {msg("0", "112=X|49=AGAIN|"), R::TagOutOfOrder, 49},
        {msg("0", "93=2|89=ab|112=LATE|"), R::TagOutOfOrder, 112},
        // A required header field after the body is out of order, not missing.
        {frame("35=1|49=CLIENT|56=SERVER|34=2|112=X|52=20261214-06:38:33|"), R::TagOutOfOrder, 52},
        {frame("35=0|49=CLIENT|34=2|52=20261214-06:38:33|93=2|89=ab|56=SERVER|"), R::TagOutOfOrder,
         56},
        {msg("D", "11=A|453=1|447=D|448=X|55=X|54=1|" + time + "38=5|40=1|"),
         R::RepeatingGroupOutOfOrder, 447},
        {msg("D", "11=A|453=1|448=X|447=D|447=D|55=X|54=1|" + time + "38=5|40=1|"),
         R::RepeatingGroupOutOfOrder, 447},
        {msg("D", "11=A|453=2|448=X|55=X|54=1|" + time + "38=5|40=1|"), R::IncorrectNumInGroup,
         453},
        {msg("D", "11=A|453=1|55=X|54=1|" + time + "38=5|40=1|"), R::IncorrectNumInGroup, 453},
        {msg("D", "11=A|453=1|448=X|447=D|448=Y|447=D|55=X|54=1|" + time + "38=5|40=1|"),
         R::IncorrectNumInGroup, 453},  // more instances than NumInGroup says
    };
    for (const Fault& f : faults) {
        ASSERT_EQ(checkFraming(f.message, nullptr, FixVersion::Fix44), Garble::None)
            << bars(f.message);
        const auto first = findings(f.message, false);
        ASSERT_EQ(first.size(), 1u) << bars(f.message);
        EXPECT_EQ(first[0].reason, f.reason)
            << bars(f.message) << ": " << rejectReasonName(first[0].reason);
        EXPECT_EQ(first[0].tag, f.tag) << bars(f.message) << ": " << first[0].text;
        // The fast path stops at the finding the whole check reports first.
        const auto all = findings(f.message, true);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all[0].text, first[0].text);
    }
}

// UTCTIMESTAMP by a plain reading of its layout, for comparison with the check's.
bool plainUtcTimestamp(const std::string& v) {
    static const std::string layout = "dddddddd-dd:dd:dd";
    const std::size_t n = v.size();
    if (n != 17 && n != 21 && n != 24 && n != 27) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char want = i < layout.size() ? layout[i] : i == 17 ? '.' : 'd';
        if (want == 'd' ? !(v[i] >= '0' && v[i] <= '9') : v[i] != want) return false;
    }
    const auto num = [&](std::size_t at, std::size_t len) { return std::stoi(v.substr(at, len)); };
    const int y = num(0, 4), m = num(4, 2), d = num(6, 2);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m < 1 || m > 12 || d < 1 || d > (m == 2 && leap ? 29 : days[m - 1])) return false;
    return num(9, 2) <= 23 && num(12, 2) <= 59 && num(15, 2) <= 60;
}

// Every byte of SendingTimes of each length replaced by bytes around the
// digits and separators: the check's word-at-a-time reading agrees with
// the plain one.
TEST(Fix44Check, SendingTimeFormatByteByByte) {
    const std::string times[] = {"20240229-23:59:60", "20261214-06:38:33.936",
                                 "20261214-06:38:33.936123", "20261214-06:38:33.936123456"};
    const char bytes[] = {'/', '0', '1', '2', '3',    '5',    '6',    '9',    ':',   ';',
                          '-', '.', 'a', ' ', '\x7f', '\x80', '\xb9', '\xff', '\x00'};
    int checked = 0;
    for (const std::string& base : times) {
        for (std::size_t i = 0; i < base.size(); ++i) {
            for (const char b : bytes) {
                std::string v = base;
                v[i] = b;
                const std::string m = frame("35=0|49=CLIENT|56=SERVER|34=2|52=" + v + "|");
                const auto f = findings(m, false);
                const bool good = plainUtcTimestamp(v);
                ASSERT_EQ(f.empty(), good) << bars(m);
                if (!good) {
                    EXPECT_EQ(f[0].tag, 52) << bars(m);
                }
                ++checked;
            }
        }
        for (const std::size_t cut : {base.size() - 1, base.size() + 1}) {
            const std::string v = (base + "0").substr(0, cut);
            const auto f = findings(frame("35=0|49=CLIENT|56=SERVER|34=2|52=" + v + "|"), false);
            EXPECT_EQ(f.empty(), plainUtcTimestamp(v)) << v;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(Fix44Check, TextsNameTagAndValue) {
    const std::string time = "60=20261214-06:38:33|";
    auto text = [](const std::string& m) {
        const auto f = findings(m, false);
        return f.empty() ? std::string("none") : f[0].text;
    };
    EXPECT_EQ(text(msg("D", "55=X|54=1|" + time + "38=5|40=1|")),
              "Required tag missing: 11 (ClOrdID)");
    EXPECT_EQ(text(msg("D", "11=A|55=X|54=Z|" + time + "38=5|40=1|")),
              "Value is incorrect (out of range) for this tag: 54 (Side) = Z");
    EXPECT_EQ(text(msg("D", "11=A|55=X|54=1|" + time + "38=1x|40=1|")),
              "Incorrect data format for value: 38 (OrderQty) = 1x, expected a QTY");
    EXPECT_EQ(text(msg("0", "44=1|")),
              "Tag not defined for this message type: 44 (Price) in Heartbeat");
    EXPECT_EQ(text(msg("D", "11=A|453=2|448=X|55=X|54=1|" + time + "38=5|40=1|")),
              "Incorrect NumInGroup count for repeating group: 453 (NoPartyIDs) = 2, 1 instance "
              "found");
    EXPECT_EQ(text(msg("D", "11=A|55=X|54=\x02|" + time + "38=5|40=1|")),
              "Value is incorrect (out of range) for this tag: 54 (Side) = \\x02");
    EXPECT_EQ(text(msg("E", "66=L|394=1|68=1|73=1|11=A|67=1|55=X|60=20261214-06:38:33|40=1|")),
              "Required tag missing: 54 (Side) in group 73 (NoOrders)");
    EXPECT_EQ(text(msg("D", "11=A|453=1|447=D|448=X|55=X|54=1|" + time + "38=5|40=1|")),
              "Repeating group fields out of order: 447 (PartyIDSource) in group 453 "
              "(NoPartyIDs), whose instances begin with 448 (PartyID)");
    EXPECT_EQ(text(msg("0", "112=X|49=AGAIN|")),
              "Tag specified out of required order: 49 (SenderCompID) after the body");
    EXPECT_EQ(text(frame("35=1|49=CLIENT|56=SERVER|34=2|112=X|52=20261214-06:38:33|")),
              "Tag specified out of required order: 52 (SendingTime) after the body");
    EXPECT_EQ(text(msg("ZZ", "")), "Invalid MsgType: 35 (MsgType) = ZZ");
}

TEST(Fix44Check, AllFindingsInMessageOrder) {
    // Undefined tag, a Side out of range, an OrderQty that is no number, a
    // repeated Symbol; then, where the body ends, the missing ClOrdID and OrdType.
    const auto all = findings(msg("D", "2000=1|55=X|54=Z|60=20261214-06:38:33|38=1x|55=Y|"), true);
    std::vector<std::pair<RejectReason, int>> got;
    got.reserve(all.size());
    for (const auto& f : all) got.emplace_back(f.reason, f.tag);
    using R = RejectReason;
    const std::vector<std::pair<RejectReason, int>> want = {
        {R::UndefinedTag, 2000},         {R::ValueOutOfRange, 54},    {R::IncorrectDataFormat, 38},
        {R::TagAppearsMoreThanOnce, 55}, {R::RequiredTagMissing, 11}, {R::RequiredTagMissing, 40},
    };
    EXPECT_EQ(got, want);
}

// A required header field that comes after the body is found once, out of
// order where it stands; one that never comes is still found missing where
// the header ends.
TEST(Fix44Check, LateHeaderFieldIsOutOfOrderNotMissing) {
    auto got = [](const std::string& m) {
        std::vector<std::pair<RejectReason, int>> out;
        for (const auto& f : findings(m, true)) out.emplace_back(f.reason, f.tag);
        return out;
    };
    using R = RejectReason;
    using Want = std::vector<std::pair<RejectReason, int>>;
    EXPECT_EQ(got(frame("35=1|49=CLIENT|56=SERVER|34=2|112=X|52=20261214-06:38:33|")),
              (Want{{R::TagOutOfOrder, 52}}));
    EXPECT_EQ(got(frame("35=1|49=CLIENT|34=2|112=X|56=SERVER|")),
              (Want{{R::RequiredTagMissing, 52}, {R::TagOutOfOrder, 56}}));
}

struct Garbled {
    std::string message;
    Garble garble;
};

// A framed message with one byte range replaced.
std::string edit(std::string m, std::string_view from, std::string_view to) {
    const std::string f = operator""_soh(from.data(), from.size());
    const std::size_t at = m.find(f);
    EXPECT_NE(at, std::string::npos) << from;
    return m.replace(at, f.size(), operator""_soh(to.data(), to.size()));
}

// `upToCheckSum` (every byte before "10=") with its CheckSum field appended.
std::string withCheckSum(const std::string& upToCheckSum) {
    unsigned sum = 0;
    for (const unsigned char c : upToCheckSum) sum += c;
    char cs[8];
    std::snprintf(cs, sizeof cs, "%03u", sum % 256);
    return upToCheckSum + "10=" + cs + "\x01";
}

// Messages written the common way are framed in one pass; anything unusual
// (a DATA field, a leading zero, a long tag) is walked field by field. Both
// must agree on what is well framed and on every fault.
TEST(Fix44Check, UnusualButWellFramedMessagesPass) {
    const std::string hb = msg("0", "");
    const std::string body = hb.substr(0, hb.find("10="));
    const std::string wellFramed[] = {
        hb,
        withCheckSum(edit(body, "|9=", "|9=0")),  // BodyLength with a leading zero
        msg("0", "95=3|96=a|b|"),                 // DATA holding SOH
        msg("0", "95=4|96=10=1|"),                // DATA holding "10="
        msg("0", "0112=TEST|"),                   // a tag with a leading zero
        msg("0", "1234567890=x|"),                // a tag of ten digits
        msg("0", "112=|"),                        // an empty value
        msg("0", "010=000|"),                     // not CheckSum: a leading zero
    };
    for (const std::string& m : wellFramed) {
        std::string detail;
        EXPECT_EQ(checkFraming(m, &detail, FixVersion::Fix44), Garble::None)
            << bars(m) << ": " << detail;
    }
    const Garbled faults[] = {
        {msg("0", "95=2|96=a|b|"), Garble::Layout},  // DATA longer than its length
        {withCheckSum(edit(body, "|9=", "|9=0000000000")), Garble::BodyLength},
        {edit(hb, "|10=", "|10=0"), Garble::CheckSum},
        {hb.substr(0, hb.size() - 4) + "x" + hb.substr(hb.size() - 3), Garble::CheckSum},
        {edit(hb, "|35=", "|035="), Garble::Layout},
        {edit(hb, "|35=0|", "|35=1|"), Garble::CheckSum},
        {edit(hb, "|35=0|", "|35=0|1=|"), Garble::BodyLength},
    };
    for (const Garbled& g : faults) {
        std::string detail;
        EXPECT_EQ(checkFraming(g.message, &detail, FixVersion::Fix44), g.garble) << bars(g.message);
        EXPECT_FALSE(detail.empty()) << bars(g.message);
    }
}

TEST(Fix44Check, FramingFaultsAreGarbled) {
    const std::string hb = msg("0", "");
    const Garbled cases[] = {
        {"", Garble::Layout},
        {hb.substr(0, hb.size() - 1), Garble::Layout},            // no SOH at the end
        {edit(hb, "8=FIX.4.4|", "08=FIX.4.4|"), Garble::Layout},  // not 8 first
        {frame("49=CLIENT|35=0|56=SERVER|34=2|52=20261214-06:38:33|"), Garble::Layout},
        {edit(hb, "|56=", "|5x6="), Garble::Layout},        // tag not digits
        {edit(hb, "|56=", "|="), Garble::Layout},           // no tag
        {hb.substr(0, hb.find("10=")), Garble::Layout},     // no CheckSum
        {edit(hb, "|49=", "|10=000|49="), Garble::Layout},  // CheckSum not last
        {edit(hb, "FIX.4.4", "FIX.4.2"), Garble::BeginString},
        {edit(hb, "9=", "9=1"), Garble::BodyLength},
        {edit(hb, "9=", "9=x"), Garble::BodyLength},
        {edit(hb, "10=", "10=1"), Garble::CheckSum},  // four digits
        {edit(hb, "|49=CLIENT|", "|49=CLIENU|"), Garble::CheckSum},
    };
    for (const Garbled& g : cases) {
        std::string detail;
        EXPECT_EQ(checkFraming(g.message, &detail, FixVersion::Fix44), g.garble) << bars(g.message);
        EXPECT_FALSE(detail.empty()) << bars(g.message);
    }
    std::string detail;
    checkFraming(edit(hb, "9=", "9=1"), &detail, FixVersion::Fix44);
    EXPECT_EQ(detail, "BodyLength " + std::to_string(hb.find("10=") - hb.find("35=") + 100) +
                          " but " + std::to_string(hb.find("10=") - hb.find("35=")) +
                          " bytes from 35= to CheckSum");
}

TEST(Fix44Check, Names) {
    EXPECT_EQ(rejectReasonName(RejectReason::RequiredTagMissing), "required-tag-missing");
    EXPECT_EQ(rejectReasonName(RejectReason::TagAppearsMoreThanOnce), "tag-repeated");
    EXPECT_EQ(rejectReasonName(RejectReason::IncorrectNumInGroup), "incorrect-numingroup");
    EXPECT_EQ(garbleName(Garble::CheckSum), "checksum");
    EXPECT_EQ(garbleName(Garble::None), "");
    EXPECT_EQ(dictFieldName(11, FixVersion::Fix44), "ClOrdID");
    EXPECT_EQ(dictFieldName(2000, FixVersion::Fix44), "");
    EXPECT_EQ(dictMsgTypeName("D", FixVersion::Fix44), "NewOrderSingle");
    EXPECT_EQ(dictMsgTypeName("AE", FixVersion::Fix44), "TradeCaptureReport");
    EXPECT_EQ(dictMsgTypeName("ZZ", FixVersion::Fix44), "");
    EXPECT_EQ(dictRequiredTags("D", FixVersion::Fix44), (std::vector<int>{11, 54, 60, 40}));
    EXPECT_EQ(dictRequiredTags("A", FixVersion::Fix44), (std::vector<int>{98, 108}));
    EXPECT_TRUE(dictRequiredTags("ZZ", FixVersion::Fix44).empty());
    EXPECT_FALSE(isAppMsgType("A"));
    EXPECT_FALSE(isAppMsgType("5"));
    EXPECT_TRUE(isAppMsgType("8"));
}

}  // namespace
