// quorvane-log --check: a table of malformed inbound messages, each with the
// finding it must give; a real server's log fed with deliberate mistakes;
// --json of every mode read back by a JSON reader; the engine hint of
// --explain.
#include "json_reader.hpp"
#include "run_tool.hpp"
#include "support/fix_client.hpp"
#include "support/process.hpp"
#include "tools/log/check.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// Whether the FIX 4.4 dictionary check has its tables: a generator that
// wrote empty ones finds nothing, and the rows that need them would pass
// for the wrong reason.
bool dictionaryFilled() {
    // The body is five bytes, "35=0" and its SOH, so BodyLength 5 is right. The bytes before "10="
    // sum to 931, and 931 % 256 is 163, so CheckSum 000 is wrong and a working check must return
    // something other than None.
    return checkFraming(
               "8=FIX.4.4\x01"
               "9=5\x01"
               "35=0\x01"
               "10=000\x01",
               nullptr, FixVersion::Fix44) != Garble::None;
}

// The sum of the bytes modulo 256 as three digits.
std::string checkSum(std::string_view bytes) {
    // The sum may wrap without harm: the range of unsigned is a multiple of 256, so the remainder
    // stays right however long the message is.
    unsigned sum = 0;
    for (const char c : bytes) sum += static_cast<unsigned char>(c);
    char buf[8];
    // A CheckSum value has three digits, so the leading zeros stay: a remainder of 7 is written
    // "007".
    std::snprintf(buf, sizeof buf, "%03u", sum % 256);
    return buf;
}

// A message as the log shows it ('|' for SOH), BodyLength and CheckSum
// right unless given.
std::string framed(std::string_view body, int bodyLength = -1, std::string sum = {},
                   std::string_view begin = "FIX.4.4") {
    // Length and sum are taken over the bytes as sent, so the bars become SOH first: '|' is 124
    // and SOH is 1, and a sum over the log's text would be wrong. Every bar is turned, also one
    // meant as part of a value, as in "112=a|b|".
    std::string bytes(body);
    for (char& c : bytes)
        if (c == '|') c = '\x01';
    // A negative `bodyLength` asks for the true one. The body must begin at "35=" and end with
    // '|', because its last SOH counts: "35=0|" gives "9=5". A given length is written as it
    // stands, right or wrong.
    std::string head =
        "8=" + std::string(begin) + "\x01" +
        "9=" + std::to_string(bodyLength < 0 ? bytes.size() : std::size_t(bodyLength)) + "\x01";
    std::string whole = head + bytes;
    // The sum is taken after the head is in place, so it covers a deliberately wrong BodyLength
    // too. Such a message still has a sound CheckSum, and the length is its one framing fault.
    whole += "10=" + (sum.empty() ? checkSum(whole) : sum) + "\x01";
    // Back to the log's form. From here a '|' inside a value looks the same as a field's end,
    // which is what the ambiguous-bytes cases rest on.
    for (char& c : whole)
        if (c == '\x01') c = '|';
    return whole;
}

// The standard header of a client message at 10:00:00.000 (UTC).
std::string head(std::string_view type, int seq, std::string_view extra = {}) {
    // `extra` goes between MsgSeqNum and SendingTime, so it suits further header fields and must
    // end with '|'. For example, head("0", 2, "43=Y|") gives
    // "35=0|49=CLI|56=SRV|34=2|43=Y|52=20261214-10:00:00.000|".
    return "35=" + std::string(type) + "|49=CLI|56=SRV|34=" + std::to_string(seq) + "|" +
           std::string(extra) + "52=20261214-10:00:00.000|";
}

const std::string order = "11=O-1|21=1|55=BTCUSDT|54=1|60=20261214-10:00:00.000|38=1|40=2|44=100|";

// A message to feed ahead of the one under test. Its peer selects the connection it belongs to, so
// a history can mix two connections of the same sender.
struct Sent {
    std::string peer;  // "" for the case's own peer
    std::string msg;
};

// One row of the table. `before` is fed in order, as the expected MsgSeqNum depends on it. `name`
// and `tag` must both match the same finding; `tag` is 0 where the finding belongs to no field,
// and is not looked at when `name` is empty.
struct Case {
    const char* what;
    std::vector<Sent> before;  // inbound messages that come first
    std::string msg;
    std::string_view name;  // "" when the message must pass
    int tag;
};

// Runs `before` and then `msg` through one checker, every record at
// `localTime` (the log's local time for 10:00:00.000 UTC); the findings of
// `msg`.
qlog::Findings checkAfter(const std::vector<Sent>& before, const std::string& msg,
                          std::string_view localTime = "2026-12-14 10:00:00.000") {
    // A new Checker for each call keeps one row's sequence numbers and open connections out of the
    // next. The same `out` is handed to each inbound call, yet the result must hold the last
    // message's findings alone: the row with a garbled message before a clean one passes only if
    // inbound starts `out` afresh.
    qlog::Checker checker(std::string("SRV"));
    qlog::Findings out;
    auto feed = [&](const std::string& peer, const std::string& text) {
        std::string line = "[";
        line.append(localTime).append("] [").append(peer).append("] <- RECV: ").append(text);
        const qlog::ParseResult p = qlog::parseRecord(line);
        EXPECT_TRUE(p.whole) << line;
        checker.inbound(p.record, true, out);
    };
    for (const Sent& s : before) feed(s.peer.empty() ? "10.0.0.1:1000" : s.peer, s.msg);
    feed("10.0.0.1:1000", msg);
    return out;
}

// The findings as the listing words them. It serves as failure text and, in
// KeptFindingsAreTheFreshOnes, as the form in which two sets of findings are compared, so a
// difference that the text does not show goes unnoticed there.
std::string shown(const qlog::Findings& f) {
    std::string out;
    qlog::appendFindings(out, f, qlog::Style{});
    return out;
}

TEST(LogCheck, EachMalformedMessageGivesItsFinding) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // It carries number 1 and no ResetSeqNumFlag, so after it the connection expects 2. That is
    // why a following 5 is a gap and a following 2 is clean.
    const std::string logon = framed(head("A", 1) + "98=0|108=30|");
    const std::string other = "10.0.0.2:2000";
    // Rows without earlier messages also show that a connection may begin without a Logon: the
    // FIX.4.2 Heartbeat numbered 1 must pass. The SendingTime limit includes its edge: 120 s ahead
    // passes, 121 s does not. After 36=10 the next number is 10, so 10 passes and 3 is too low.
    // After a Logout numbered 3, a new connection's Logon numbered 1 is too low, since the
    // sender's count goes on across connections unless 141=Y resets it.
    const std::vector<Case> cases = {
        {"a clean order", {{"", logon}}, framed(head("D", 2) + order), "", 0},
        {"CheckSum wrong", {}, framed(head("0", 1), -1, "007"), "garbled", 10},
        {"BodyLength wrong", {}, framed(head("0", 1), 12), "garbled", 9},
        {"BeginString of no version served",
         {},
         framed(head("0", 1), -1, {}, "FIX.4.1"),
         "garbled",
         8},
        {"a '|' inside a value", {}, framed(head("0", 1) + "112=a|b|"), "ambiguous-bytes", 0},
        {"Side missing",
         {},
         framed(head("D", 1) + "11=O-1|55=X|60=20261214-10:00:00.000|38=1|40=1|"),
         "required-tag-missing",
         54},
        {"MsgSeqNum missing",
         {},
         framed("35=0|49=CLI|56=SRV|52=20261214-10:00:00.000|"),
         "required-tag-missing",
         34},
        {"ClOrdID in a Heartbeat",
         {},
         framed(head("0", 1) + "11=X|"),
         "tag-not-defined-for-msgtype",
         11},
        {"a tag FIX 4.4 does not define",
         {},
         framed(head("0", 1) + "4999=1|"),
         "undefined-tag",
         4999},
        {"ClOrdID empty",
         {},
         framed(head("D", 1) + "11=|55=X|54=1|60=20261214-10:00:00.000|38=1|40=1|"),
         "tag-without-value",
         11},
        {"Side Z",
         {},
         framed(head("D", 1) + "11=O|55=X|54=Z|60=20261214-10:00:00.000|38=1|40=1|"),
         "value-out-of-range",
         54},
        {"OrderQty not a number",
         {},
         framed(head("D", 1) + "11=O|55=X|54=1|60=20261214-10:00:00.000|38=abc|40=1|"),
         "incorrect-data-format",
         38},
        {"Symbol twice",
         {},
         framed(head("D", 1) + "11=O|55=X|55=Y|54=1|60=20261214-10:00:00.000|38=1|40=1|"),
         "tag-repeated",
         55},
        {"a header field inside the body",
         {},
         framed("35=D|49=CLI|34=1|52=20261214-10:00:00.000|11=O|56=SRV|55=X|54=1|"
                "60=20261214-10:00:00.000|38=1|40=1|"),
         "tag-out-of-order",
         56},
        {"SendingTime after the body",
         {},
         framed("35=0|49=CLI|56=SRV|34=1|112=X|52=20261214-10:00:00.000|"),
         "tag-out-of-order",
         52},
        {"NoPartyIDs 2 with one party",
         {},
         framed(head("D", 1) + "11=O|453=2|448=P1|447=D|452=1|55=X|54=1|"
                               "60=20261214-10:00:00.000|38=1|40=1|"),
         "incorrect-numingroup",
         453},
        {"MsgType ZZ", {}, framed(head("ZZ", 1)), "invalid-msgtype", 35},
        // Each connection in its own version: its Logon's, else the message's.
        {"a FIX.4.2 Heartbeat, clean in FIX 4.2",
         {},
         framed(head("0", 1), -1, {}, "FIX.4.2"),
         "",
         0},
        {"a FIX.4.2 order with a tag FIX 4.2 lacks",
         {},
         framed(head("D", 1) + "11=O|21=1|55=X|54=1|60=20261214-10:00:00.000|38=1|40=1|1028=Y|", -1,
                {}, "FIX.4.2"),
         "undefined-tag",
         1028},
        {"a FIX.4.2 message on a FIX.4.4 connection",
         {{"", logon}},
         framed(head("0", 2), -1, {}, "FIX.4.2"),
         "garbled",
         8},
        {"a FIX.4.4 message on a FIX.4.2 connection",
         {{"", framed(head("A", 1) + "98=0|108=30|", -1, {}, "FIX.4.2")}},
         framed(head("0", 2)),
         "garbled",
         8},
        {"a FIXT.1.1 Logon without DefaultApplVerID",
         {},
         framed(head("A", 1) + "98=0|108=30|", -1, {}, "FIXT.1.1"),
         "required-tag-missing",
         1137},
        {"a FIXT.1.1 Logon with DefaultApplVerID",
         {},
         framed(head("A", 1) + "98=0|108=30|1137=9|", -1, {}, "FIXT.1.1"),
         "",
         0},
        {"TargetCompID not the ServerID",
         {},
         framed("35=0|49=CLI|56=SRX|34=1|52=20261214-10:00:00.000|"),
         "compid-problem",
         56},
        {"SendingTime an hour behind",
         {},
         framed("35=0|49=CLI|56=SRV|34=1|52=20261214-09:00:00.000|"),
         "sendingtime-accuracy",
         52},
        {"SendingTime 121 s ahead",
         {},
         framed("35=0|49=CLI|56=SRV|34=1|52=20261214-10:02:01.000|"),
         "sendingtime-accuracy",
         52},
        {"SendingTime 120 s ahead",
         {},
         framed("35=0|49=CLI|56=SRV|34=1|52=20261214-10:02:00.000|"),
         "",
         0},
        {"MsgSeqNum 5 after 1", {{"", logon}}, framed(head("0", 5)), "msgseqnum-gap", 34},
        {"MsgSeqNum 2 after 3",
         {{"", logon}, {"", framed(head("0", 2))}, {"", framed(head("0", 3))}},
         framed(head("0", 2)),
         "msgseqnum-too-low",
         34},
        {"MsgSeqNum 2 after 3 with PossDupFlag",
         {{"", logon}, {"", framed(head("0", 2))}, {"", framed(head("0", 3))}},
         framed(head("0", 2, "43=Y|") + "122=20261214-10:00:00.000|"),
         "",
         0},
        {"a Logon with ResetSeqNumFlag starts at 1",
         {{"", logon}, {"", framed(head("0", 2))}},
         framed(head("A", 1) + "98=0|108=30|141=Y|"),
         "",
         0},
        {"a Logon without it continues from the sender's last number",
         {{other, logon}, {other, framed(head("0", 2))}, {other, framed(head("5", 3))}},
         framed(head("A", 1) + "98=0|108=30|"),
         "msgseqnum-too-low",
         34},
        {"SequenceReset GapFill moves the number on",
         {{"", logon}, {"", framed(head("4", 2) + "123=Y|36=10|")}},
         framed(head("0", 10)),
         "",
         0},
        {"SequenceReset Reset (123=N) moves the number on",
         {{"", logon}, {"", framed(head("4", 2) + "123=N|36=10|")}},
         framed(head("0", 10)),
         "",
         0},
        {"SequenceReset Reset without GapFillFlag moves the number on",
         {{"", logon}, {"", framed(head("4", 2) + "36=10|")}},
         framed(head("0", 10)),
         "",
         0},
        {"after a SequenceReset Reset the old numbers are too low",
         {{"", logon}, {"", framed(head("4", 2) + "123=N|36=10|")}},
         framed(head("0", 3)),
         "msgseqnum-too-low",
         34},
        {"a garbled message's number is not counted",
         {{"", logon}, {"", framed(head("0", 2), -1, "007")}},
         framed(head("0", 2)),
         "",
         0},
        {"a connection of the same sender still open",
         {{other, logon}, {"", logon}, {other, framed(head("0", 2))}},
         framed(head("0", 2)),
         "overlapping-connection",
         49},
    };
    ASSERT_TRUE(dictionaryFilled()) << "the FIX 4.4 dictionary tables are empty";
    // The record's time is local (TZ): the same table in a zone east of UTC,
    // where 10:00 UTC is 18:00 on the record.
    const std::pair<const char*, const char*> zones[] = {{"UTC", "2026-12-14 10:00:00.000"},
                                                         {"CST-8", "2026-12-14 18:00:00.000"}};
    // In a POSIX TZ string the sign counts westward, so "CST-8" lies eight hours east of UTC. Were
    // the record's time taken as UTC in the second pass, each SendingTime of 10:00 would seem
    // eight hours behind, far past the 120 s limit, and the clean rows would fail.
    for (const auto& [zone, localTime] : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const Case& c : cases) {
            const qlog::Findings f = checkAfter(c.before, c.msg, localTime);
            // A clean row allows no finding at all, whereas a malformed row below only has to
            // include the wanted one.
            if (c.name.empty()) {
                EXPECT_TRUE(f.empty()) << zone << ": " << c.what << ":\n" << shown(f);
                continue;
            }
            bool found = false;
            // Name and tag must match on one and the same finding. Further findings are let
            // through, since one mistake can bring others with it; EveryFindingInFull is the test
            // that pins the complete output.
            for (const qlog::Finding& x : f) found = found || (x.name == c.name && x.tag == c.tag);
            EXPECT_TRUE(found) << zone << ": " << c.what << ": wanted " << c.name << " on tag "
                               << c.tag << ", got\n"
                               << shown(f);
        }
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A header field after the body is out of order only, not missing besides.
    const qlog::Findings late =
        checkAfter({}, framed("35=0|49=CLI|56=SRV|34=1|112=X|52=20261214-10:00:00.000|"));
    // The table would accept an extra finding beside the wanted one, so this loop is what rules
    // out "required-tag-missing" for a SendingTime that is present but late.
    for (const qlog::Finding& x : late) EXPECT_NE(x.name, "required-tag-missing") << shown(late);
}

// The dictionary's findings kept from the message before (a message of the
// same shape) are the findings a fresh check gives: values of the four
// varying fields sound or not, of another length, and a "34=" inside a
// RawData value.
TEST(LogCheck, KeptFindingsAreTheFreshOnes) {
    ::setenv("TZ", "UTC", 1);
    // Number and time are passed as text so that unsound ones can be written, such as "1a" or
    // month 13. BodyLength and CheckSum are computed for each message, so they change along with
    // the values.
    const auto hb = [](std::string_view seq, std::string_view time, std::string_view extra = {}) {
        return framed("35=0|49=CLI|56=SRV|34=" + std::string(seq) + "|52=" + std::string(time) +
                      "|" + std::string(extra));
    };
    const std::string t = "20261214-10:00:00.000";
    // The order matters, since what is kept comes from the message before: a sound number follows
    // an unsound one, and "4999=1" comes twice running so that its finding has to be given again.
    // In the RawData rows 95=6 covers "x", SOH and "34=1", six bytes, so that "34=" is data and
    // not a second MsgSeqNum.
    const std::vector<std::string> messages = {
        hb("12", t),
        hb("13", "20261214-10:00:01.000"),
        hb("1a", t),                        // MsgSeqNum not a number
        hb("14", t),                        // sound again
        hb("15", "20261314-10:00:00.000"),  // month 13
        hb("16", "20261214 10:00:00.000"),  // no "-"
        hb("17", t),
        hb("00", t),
        hb("018", t),  // another length
        hb("19", t, "34=20|"),
        hb("21", t, "34=22|"),  // MsgSeqNum twice
        hb("23", t, "4999=1|"),
        hb("24", t, "4999=1|"),
        framed("35=0|49=CLI|56=SRV|34=25|52=" + t + "|95=6|96=x|34=1|"),
        framed("35=0|49=CLI|56=SRV|34=26|52=" + t + "|95=6|96=x|34=2|"),
        framed("35=0|49=CLI|56=SRV|34=27|52=" + t + "|95=6|96=x|34=a|"),
        hb("28", "20261214-10:00:00.0001"),
        hb("29", "20261214-10:00:00.0002"),
        hb("30", "20261214-10:00:00.00x2"),
    };
    // This check lives through the whole loop and may reuse what it found before; `fresh` is made
    // anew for each message and can reuse nothing. Moving `kept` into the loop would leave the
    // test comparing two fresh checks.
    qlog::MessageCheck kept(std::string("SRV"));
    for (const std::string& m : messages) {
        const std::string line = "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: " + m;
        const qlog::ParseResult p = qlog::parseRecord(line);
        ASSERT_TRUE(p.whole) << line;
        qlog::Findings a, b;
        qlog::SeqInput in;
        kept.look(p.record, true, a, in);
        qlog::MessageCheck fresh(std::string("SRV"));
        fresh.look(p.record, true, b, in);
        // Equal findings also require that look leaves the following of MsgSeqNum out of them:
        // "00" comes after 17 for `kept`, while `fresh` knows no earlier number. Both calls write
        // to `in`, which is not compared.
        EXPECT_EQ(shown(a), shown(b)) << m;
    }
}

// The first half pins the reading of the log's text to bytes written out by hand. The second half
// holds the quick reading to the plain one, so a fault common to both would have to show in the
// first.
TEST(LogCheck, RecordTextToBytes) {
    std::string buf;
    std::string_view bytes;
    qlog::SessionFields f;
    // "|" before a field or at the end is SOH; the server's escapes are bytes.
    EXPECT_TRUE(qlog::messageBytes("8=FIX.4.4|35=0|58=a\\x0ab\\x41|10=000|", buf, bytes, &f));
    // "\x0a" becomes the one byte it stands for, but "\x41" stays four characters, a printable
    // letter not being one of the server's escapes. The literal is split after each \x01 because a
    // hex escape takes in every hex digit that follows: "\x0135" would be read as one escape.
    EXPECT_EQ(bytes, std::string_view("8=FIX.4.4\x01"
                                      "35=0\x01"
                                      "58=a\nb\\x41\x01"
                                      "10=000\x01"));
    EXPECT_EQ(f.type, "0");
    // A "|" that begins no field is text of the value: the bytes are uncertain.
    EXPECT_FALSE(qlog::messageBytes("35=0|58=a|b|49=X|", buf, bytes, &f));
    // The bar after "a" is followed by "b", which starts no "tag=", so it stays in the value; the
    // bar before "49=" becomes SOH. The bytes are still filled in although the call returns false.
    EXPECT_EQ(bytes, std::string_view("35=0\x01"
                                      "58=a|b\x01"
                                      "49=X\x01"));

    // The common texts' short path gives what the plain reading gives, for
    // texts on both sides of its edge.
    const std::string_view texts[] = {
        "8=FIX.4.4|9=5|35=0|49=A|56=B|34=7|52=20261214-10:00:00.000|10=000|",
        "35=A|35=0|49=|49=X|141=Y|43=Y|36=12|123=Y|56=S|",
        "035=D|0049=X|34=0000000000000000000012|",
        "035=8|35=D|049=X|49=Y|56=S|11=a|11=b|55=|54=1|38=5|44=1.5|40=2|",
        "35=8|37=O|17=E|150=F|39=2|32=1|31=9|49=\x7fX|56=S|",
        "35=0|58=a|b|49=X|",
        "35=0|58=a\\x01b|",
        "35=0|58=a\x01b|49=X|",
        "x|35=0|",
        "|35=0|",
        "35=0",
        "35=0||",
        "35=0|49=X",
        "=1|",
        "",
        "|",
        "123456789012=5|35=8|",
    };
    for (const std::string_view t : texts) {
        std::string b1, b2;
        std::string_view v1, v2;
        qlog::SessionFields f1, f2;
        // In this scope the name hides the function `shown` above, so findings cannot be rendered
        // with it here.
        qlog::ShownFields shown;
        const bool c1 = qlog::messageBytes(t, b1, v1, &f1, &shown);
        const bool c2 = qlog::messageBytesPlain(t, b2, v2, &f2);
        EXPECT_EQ(c1, c2) << t;
        EXPECT_EQ(v1, v2) << t;
        // Writes the nine fields as one comparable string that tells an absent field from an empty
        // one: a view without data gives "none", while "49=" gives "[]". Comparing the views
        // directly would not do, since a null view and an empty one are equal.
        const auto all = [](const qlog::SessionFields& x) {
            std::string out;
            for (const std::string_view v : {x.type, x.sender, x.target, x.seq, x.sendingTime,
                                             x.reset, x.possDup, x.newSeqNo, x.gapFill})
                if (v.data() == nullptr) {
                    out += "none ";
                } else {
                    out += '[';
                    out += v;
                    out += "] ";
                }
            return out;
        };
        // This comparison comes before the block below, which reads into `b1` and `v1` a second
        // time.
        EXPECT_EQ(all(f1), all(f2)) << t;
        // The listing line from the fields found on the way, as found alone.
        if (shown.known) {
            // The text is placed in a whole record because the listing line also shows time, peer
            // and direction. Texts for which the reading did not set `known` skip this part; for
            // them only the two readings are compared.
            const std::string line =
                "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: " + std::string(t);
            const qlog::ParseResult p = qlog::parseRecord(line);
            ASSERT_TRUE(p.whole) << t;
            qlog::ShownFields again;
            // The fields are looked up again in the record's own message instead of in `t`, so
            // that what is passed to appendOneLine belongs to the record passed with it. The
            // second call gets no fields and has to find them itself.
            qlog::messageBytes(p.record.msg, b1, v1, nullptr, &again);
            std::string a, b;
            qlog::appendOneLine(a, p.record, qlog::Style{}, again);
            qlog::appendOneLine(b, p.record, qlog::Style{});
            EXPECT_EQ(a, b) << t;
        }
    }
}

// The real server in default mode, fed with deliberate mistakes.
// The server and the tool in a zone east of UTC: the log's times are local,
// SendingTime is UTC.
class LogCheckServer : public ::testing::Test {
protected:
    // The order counts: the zone is set and the task file written before the server starts, and
    // the tests connect only once it says that it listens. A fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        // The value is copied because the pointer from getenv may no longer hold once setenv has
        // changed the variable. Without a value `savedTz` stays empty, which TearDown takes to
        // mean that TZ was not set.
        if (const char* tz = std::getenv("TZ")) savedTz = tz;
        ::setenv("TZ", "CST-8", 1);
        ::tzset();
        dir.write("quorvane-tasks.txt", taskLine(port));
        server.emplace(dir.path());
        ASSERT_TRUE(server->waitForOutput("Listening on"));
    }
    // Puts the zone back for the tests that share this process. An unset TZ is unset again and not
    // set to "", since the C library treats the two differently. The server is still held at this
    // point; it goes with the fixture's members.
    void TearDown() override {
        if (savedTz)
            ::setenv("TZ", savedTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // SendingTime now plus `offsetSec`.
    static std::string sendingTime(int offsetSec = 0) {
        // gmtime_r gives UTC whatever TZ says. Local time would put each message eight hours ahead
        // in this fixture's zone. The milliseconds are always 000, so the text may lie up to a
        // second in the past, which the 120 s limit easily covers.
        const time_t t = std::time(nullptr) + offsetSec;
        tm u{};
        gmtime_r(&t, &u);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H:%M:%S.000", &u);
        return buf;
    }
    // The time is taken when the header is built, so build it just before sending. `offsetSec`
    // shifts SendingTime alone: -3600 makes a message that claims to be an hour old.
    static std::string hdr(std::string_view type, int seq, int offsetSec = 0,
                           std::string_view target = "Q-EXCHANGE") {
        return "35=" + std::string(type) + "|49=QUARN_CLIENT|56=" + std::string(target) +
               "|34=" + std::to_string(seq) + "|52=" + sendingTime(offsetSec) + "|";
    }
    std::optional<std::string> savedTz;
    TempDir dir;
    const int port = freePort();
    // Declared last and so destroyed first: the server is gone before `dir`, the directory it runs
    // in.
    std::optional<ServerProcess> server;
};

// Seven messages go in, numbered 1, 2, 3, 4, 9, 10 and 7. The expected number runs 2, 3, 4, 5,
// then 9 is a gap and makes it 10; the garbled 10 leaves it there, so 7 is too low against 10. The
// wrong TargetCompID and the old SendingTime do not stop the numbers 3 and 4 from counting.
TEST_F(LogCheckServer, DeliberateMistakesEndToEnd) {
    FixClient c("127.0.0.1", port);
    ASSERT_TRUE(c.connected());
    c.send(clientMsg(hdr("A", 1) + "98=0|108=30|"));
    ASSERT_TRUE(c.readMessage());
    const std::string now = sendingTime();
    c.send(clientMsg(hdr("D", 2) + "11=NO-SIDE|55=BTCUSDT|60=" + now + "|38=1|40=2|44=100|"));
    ASSERT_TRUE(c.readMessage());
    // No read follows this send, so from here on each read returns the reply to an earlier message
    // than the one just sent.
    c.send(clientMsg(hdr("0", 3, 0, "Q-EXCHANGX")));  // wrong TargetCompID
    c.send(clientMsg(hdr("0", 4, -3600)));            // an hour behind
    ASSERT_TRUE(c.readMessage());
    c.send(clientMsg(hdr("0", 9)));  // a gap: 5 expected
    ASSERT_TRUE(c.readMessage());
    std::string bad = clientMsg(hdr("0", 10));
    // The message ends in three digits and SOH, so this is the CheckSum's last digit. A '0'
    // becomes '1' and any other digit becomes '0', which changes the value in each case and leaves
    // the length alone: 130 turns into 131, 137 into 130.
    bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';  // CheckSum off by one
    c.send(bad);
    ASSERT_TRUE(c.readMessage());
    c.send(clientMsg(hdr("0", 7)));  // too low: 10 expected (the garbled 10 not counted)
    ASSERT_TRUE(c.readMessage());
    ASSERT_TRUE(waitForFileCount(dir, "quorvane.log", "|34=7|", 1));
    // Six replies were read for seven messages, so the last read does not show that the log is
    // complete. Running the tool before all seven SEND records are there could catch the log half
    // written.
    ASSERT_TRUE(waitForFileCount(dir, "quorvane.log", "-> SEND", 7));

    const ToolResult r = runTool(dir.path(), {"--check"});
    // The status works as with grep: 0 when findings were listed, 1 when the selected messages
    // gave none, 2 when the run could not be done.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string& out = r.out;
    EXPECT_NE(out.find("    compid-problem (9): 56 TargetCompID: expected Q-EXCHANGE, found "
                       "Q-EXCHANGX\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    sendingtime-accuracy (10): 52 SendingTime: expected within 120 s of "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" s behind the record's time\n"), std::string::npos) << out;
    // A count of exactly one also guards the zone: if the log's local times were read as UTC, the
    // messages sent on time would be eight hours off and get this finding too.
    EXPECT_EQ(countOf(out, "sendingtime-accuracy"), 1u) << out;  // the others on time
    EXPECT_NE(out.find("    msgseqnum-gap: 34 MsgSeqNum: expected 5, found 9; "), std::string::npos)
        << out;
    // One only: the garbled message must not be judged by its number as well.
    EXPECT_EQ(countOf(out, "msgseqnum-too-low"), 1u) << out;
    EXPECT_EQ(out.find("Logon"), std::string::npos) << out;  // clean: not listed
    ASSERT_TRUE(dictionaryFilled()) << "the FIX 4.4 dictionary tables are empty";
    EXPECT_NE(out.find("    required-tag-missing (1): 54 Side: expected present, found "
                       "missing\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    garbled: CheckSum "), std::string::npos) << out;
    EXPECT_NE(out.find("    msgseqnum-too-low: 34 MsgSeqNum: expected 10, found 7; "),
              std::string::npos)
        << out;

    // -v lists the clean messages too; --stats counts per reason and peer.
    ToolResult v = runTool(dir.path(), {"--check", "-v", "--type", "A"});
    EXPECT_EQ(v.status, 1) << v.out;  // the selected message passed
    EXPECT_NE(v.out.find("<-  Logon "), std::string::npos);
    EXPECT_NE(v.out.find("    no findings\n"), std::string::npos);
    ToolResult s = runTool(dir.path(), {"--check", "--stats"});
    EXPECT_EQ(s.status, 0);
    EXPECT_NE(s.out.find("check, all peers\n  findings     "), std::string::npos) << s.out;
    // The garbled message is among the seven: a Logon, an order and five Heartbeats. Replies are
    // not counted.
    EXPECT_NE(s.out.find(" of 7 inbound messages: "), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("compid-problem 1"), std::string::npos) << s.out;
    // A task file that cannot be read: named, exit 2.
    ToolResult t = runTool(dir.path(), {"--check", "--tasks", "none.txt"});
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.err.find("none.txt"), std::string::npos);
}

// Both connections use the same SenderCompID, but only one Logon carries MsgSeqNum and 141=Y. The
// hint must therefore hang on the connection and not on the sender, and must not be repeated for a
// connection's later messages.
TEST_F(LogCheckServer, ExplainTellsAnEngineOncePerConnection) {
    FixClient engine("127.0.0.1", port);
    FixClient plain("127.0.0.1", port);
    ASSERT_TRUE(engine.connected() && plain.connected());
    // An engine logs on (answered), rejects our Logon for its missing
    // MsgSeqNum and logs out; it also sends a TestRequest. Neither is
    // answered: the first explained carries the hint, the second does not.
    engine.send(clientMsg(hdr("A", 1) + "98=0|108=30|141=Y|"));
    ASSERT_TRUE(engine.readMessage());
    engine.send(clientMsg(hdr("1", 2) + "112=T|"));
    engine.send(clientMsg(hdr("5", 3) + "58=MsgSeqNum missing|"));
    plain.send(clientMsg("35=A|49=QUARN_CLIENT|56=Q-EXCHANGE|98=0|108=30|"));
    ASSERT_TRUE(plain.readMessage());
    plain.send(clientMsg("35=5|49=QUARN_CLIENT|56=Q-EXCHANGE|"));
    // The Logouts are the last messages on their connections, so once both are logged, everything
    // sent before them is logged too.
    ASSERT_TRUE(waitForFileCount(dir, "quorvane.log", "35=5|", 2));

    const ToolResult r = runTool(dir.path(), {"--explain"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The same text is looked for in two places: below the TestRequest in the plain listing, where
    // the answered Logon is not shown, and below that Logon with -v.
    const std::string hint =
        "    engine: the Logon carries MsgSeqNum (34) and ResetSeqNumFlag (141=Y): the client is "
        "a FIX engine, which rejects the default mode's replies (they carry no MsgSeqNum); run "
        "the server as quorvane --session\n";
    EXPECT_EQ(countOf(r.out, "quorvane --session"), 1u) << r.out;
    EXPECT_NE(r.out.find("TestRequest) is not answered; the server answers only Logon (A), "
                         "Heartbeat (0) and NewOrderSingle (D)\n" +
                         hint),
              std::string::npos)
        << r.out;
    // The TestRequest and the two Logouts; both Logons were answered.
    EXPECT_EQ(countOf(r.out, "    no reply: "), 3u) << r.out;
    // -v shows the engine's Logon: the hint goes there.
    const ToolResult v = runTool(dir.path(), {"--explain", "-v"});
    EXPECT_NE(v.out.find(" ms)\n" + hint), std::string::npos) << v.out;
    // The two connections' records may interleave either way: the engine's
    // TestRequest is found by its line, not by its place.
    const ToolResult j = runTool(dir.path(), {"--explain", "--json"});
    const std::size_t at = j.out.find("\"type\":\"1\"");
    ASSERT_NE(at, std::string::npos) << j.out;
    // Cuts out the one output line that holds `at`: from just after the newline before it, or from
    // the start when there is none, up to the next newline. The reader takes exactly one JSON
    // value, so neighbouring lines have to stay out.
    const std::size_t begin =
        j.out.rfind('\n', at) == std::string::npos ? 0 : j.out.rfind('\n', at) + 1;
    Json o;
    std::string error;
    ASSERT_TRUE(parseJson(j.out.substr(begin, j.out.find('\n', at) - begin), o, error))
        << error << j.out;
    // A missing key reads as a Null value with empty text, so an absent "outcome" or "engine"
    // fails these checks as a wrong value would.
    EXPECT_EQ(o["outcome"].text, "type-not-answered");
    EXPECT_NE(o["engine"].text.find("quorvane --session"), std::string::npos) << j.out;
}

// --json of every mode, read back.
class LogJson : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string logon = framed(head("A", 1) + "98=0|108=30|");
        // A value with a control byte, a quote and bytes that are no UTF-8; its
        // framing counts the BEL byte, which the log shows as "\x07".
        std::string orderText =
            framed(head("D", 2) + "11=a\x07\"\xff|55=X|54=1|60=20261214-10:00:00.000|38=1|40=1|");
        // The framing must be done first. The checker turns the four characters back into one
        // byte, so counting them as four would give a BodyLength three too high and a garbled
        // finding that this log is not meant to hold.
        orderText.replace(orderText.find('\x07'), 1, "\\x07");
        // Three messages received and one sent. The Logon is answered one millisecond later, the
        // order and the Heartbeat find no reply before the records end, and the Heartbeat names a
        // wrong TargetCompID. The counts expected below all come from this.
        log = "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: " + logon + "\n" +
              "[2026-12-14 10:00:00.001] [10.0.0.1:1000] -> SEND: " +
              framed("35=A|49=SRV|56=CLI|52=20261214-10:00:00.001|98=0|108=30|") + "\n" +
              "[2026-12-14 10:00:01.000] [10.0.0.1:1000] <- RECV: " + orderText + "\n" +
              "[2026-12-14 10:00:02.000] [10.0.0.1:1000] <- RECV: " +
              framed("35=0|49=CLI|56=WRONG|34=3|52=20261214-10:00:02.000|") + "\n";
        dir.write("quorvane.log", log);
        // The second column is the ServerID, which --check expects as TargetCompID: hence
        // "expected" SRV for the message sent to WRONG.
        dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");
    }
    // Every line of `out` as JSON; fails the test on any that is not.
    static std::vector<Json> lines(const std::string& out) {
        std::vector<Json> v;
        std::size_t at = 0;
        while (at < out.size()) {
            // Without a final newline `nl` is npos; substr then takes the rest of the text, and
            // `at` moves to the end and stops the loop.
            const std::size_t nl = out.find('\n', at);
            const std::string line = out.substr(at, nl - at);
            at = nl == std::string::npos ? out.size() : nl + 1;
            Json j;
            std::string error;
            EXPECT_TRUE(parseJson(line, j, error)) << error << ": " << line;
            // A line that did not parse is added as well, so that indices into the result still
            // match the lines of the output.
            v.push_back(std::move(j));
        }
        return v;
    }
    TempDir dir;
    std::string log;
};

TEST_F(LogJson, EveryModeReadsBack) {
    ::setenv("TZ", "UTC", 1);
    ToolResult r = runTool(dir.path(), {"--json"});
    EXPECT_EQ(r.status, 0);
    std::vector<Json> v = lines(r.out);
    ASSERT_EQ(v.size(), 4u) << r.out;
    EXPECT_EQ(v[0].keys(), "time,peer,dir,type,type_name,fields");
    EXPECT_EQ(v[0]["time"].text, "2026-12-14 10:00:00.000");
    EXPECT_EQ(v[0]["peer"].text, "10.0.0.1:1000");
    EXPECT_EQ(v[0]["dir"].text, "recv");
    EXPECT_EQ(v[1]["dir"].text, "send");
    EXPECT_EQ(v[0]["type_name"].text, "Logon");
    // This refers into `v`, which is assigned again further down; do not use `f` after that.
    const Json& f = v[2]["fields"];
    ASSERT_GE(f.items.size(), 6u);
    EXPECT_EQ(f.items[2].keys(), "tag,name,value");
    // Among a message's fields the tag is text, as it stood in the message; in a finding, further
    // down, "tag" is a number.
    EXPECT_EQ(f.items[2]["tag"].text, "35");
    EXPECT_EQ(f.items[2]["name"].text, "MsgType");
    // The ClOrdID's bytes: BEL, '"', and 0xFF (no UTF-8: U+FFFD).
    bool seen = false;
    for (const Json& x : f.items)
        if (x["tag"].text == "11") seen = x["value"].text == "a\x07\"\xef\xbf\xbd";
    EXPECT_TRUE(seen) << r.out;
    // Looks at the raw output because the reader has already undone the escapes: after decoding,
    // an escaped byte and one written as it is can no longer be told apart.
    EXPECT_NE(r.out.find("\\u0007\\\"\\uFFFD"), std::string::npos) << r.out;

    // --fields: the meanings of enumerated values.
    r = runTool(dir.path(), {"--json", "--fields", "--type", "D"});
    v = lines(r.out);
    ASSERT_EQ(v.size(), 1u);
    bool buy = false;
    for (const Json& x : v[0]["fields"].items) buy = buy || x["meaning"].text == "Buy";
    EXPECT_TRUE(buy) << r.out;

    // --explain: outcome, reason, reply.
    r = runTool(dir.path(), {"--json", "--explain", "-v"});
    v = lines(r.out);
    // One object for each received message; the sent Logon appears only as the "reply" of the
    // first.
    ASSERT_EQ(v.size(), 3u) << r.out;
    EXPECT_EQ(v[0]["outcome"].text, "answered");
    EXPECT_EQ(v[0]["reply"]["type"].text, "A");
    EXPECT_EQ(v[0]["reply"]["ms"].number, 1);
    EXPECT_EQ(v[1]["outcome"].text, "records-end");
    EXPECT_TRUE(v[1]["reply"].isNull());
    EXPECT_FALSE(v[1]["reason"].text.empty());

    // --check: the findings with their reason codes.
    r = runTool(dir.path(), {"--json", "--check"});
    EXPECT_EQ(r.status, 0);
    v = lines(r.out);
    ASSERT_GE(v.size(), 1u) << r.out;
    // The Heartbeat to WRONG is the log's last record, so its object comes last whatever the
    // messages before it give.
    const Json& last = v.back();
    EXPECT_EQ(last.keys(), "time,peer,dir,type,type_name,fields,findings");
    ASSERT_FALSE(last["findings"].items.empty());
    const Json& x = last["findings"].items.back();
    EXPECT_EQ(x.keys(), "name,code,tag,tag_name,expected,found,text");
    EXPECT_EQ(x["name"].text, "compid-problem");
    EXPECT_EQ(x["code"].number, 9);
    EXPECT_EQ(x["tag"].number, 56);
    EXPECT_EQ(x["tag_name"].text, "TargetCompID");
    EXPECT_EQ(x["expected"].text, "SRV");
    EXPECT_EQ(x["found"].text, "WRONG");

    // --stats: one object; with --check its counts under "check".
    r = runTool(dir.path(), {"--json", "--stats", "--check"});
    v = lines(r.out);
    ASSERT_EQ(v.size(), 1u) << r.out;
    EXPECT_EQ(v[0].keys(), "all,per,peers,others,check");
    // Four records in all, three of them received; "checked" below is 3 too, because the sent
    // record is counted but not checked.
    EXPECT_EQ(v[0]["all"]["records"].number, 4);
    EXPECT_EQ(v[0]["all"]["received"]["total"].number, 3);
    EXPECT_EQ(v[0]["all"]["received"]["by_type"]["D"].number, 1);
    EXPECT_EQ(v[0]["peers"].items.size(), 1u);
    EXPECT_EQ(v[0]["check"]["all"]["checked"].number, 3);
    EXPECT_EQ(v[0]["check"]["all"]["findings"]["compid-problem"].number, 1);

    // --raw has no JSON form.
    r = runTool(dir.path(), {"--json", "--raw"});
    EXPECT_EQ(r.status, 2);
}

}  // namespace

// --check with its threads must give what one thread gives, byte for byte:
// the MsgSeqNum following across blocks, the order of lines and of the
// messages about torn lines, exit status. A log of several blocks with
// clean and faulty messages of several peers, replies, torn lines, CR LF
// ends, a cut record followed by a whole one, and no line end at the end.
TEST(LogCheck, ThreadsGiveTheOneThreadOutputByteForByte) {
    ::setenv("TZ", "UTC", 1);
    TempDir dir;
    std::string log;
    // The index is the time in milliseconds: 1234 gives 10:00:01.234. The last index is 6000, so
    // the records span six seconds and a SendingTime of 10:00:00.000 stays within the 120 s limit
    // throughout.
    const auto record = [&](int i, std::string_view peer, bool in, const std::string& msg) {
        char ts[40];
        std::snprintf(ts, sizeof ts, "[2026-12-14 10:%02d:%02d.%03d] [", i / 60000 % 60,
                      i / 1000 % 60, i % 1000);
        return ts + std::string(peer) + (in ? "] <- RECV: " : "] -> SEND: ") + msg;
    };
    const std::string reply = framed("35=0|49=SRV|56=CLI|52=20261214-10:00:00.001|");
    // The number each of the five peers sends next, on the sender's side; what the checker expects
    // may differ after a fault.
    int seq[5] = {1, 1, 1, 1, 1};
    for (int i = 0; i < 6000; ++i) {
        const int p = i % 5;
        // The port goes up every 1500 rounds, so each peer reconnects three times. Since 1500 is a
        // multiple of 5, the first five rounds of each stretch give one Logon to each peer, with
        // its number set back to 1.
        const std::string peer =
            "10.0.0." + std::to_string(p + 1) + ":" + std::to_string(4000 + i / 1500);
        std::string msg;
        if (i % 1500 < 5) {
            msg = framed(head("A", seq[p] = 1) + "98=0|108=30|141=Y|");
        } else if (i % 211 == 0) {
            // If 10 was due, 13 is sent, and the two steps that follow leave 14 as the next
            // number.
            msg = framed(head("0", seq[p] + 3));  // a gap
            seq[p] += 3;
        } else if (i % 223 == 0) {
            // The peer's own number is stepped below all the same, so its next message skips one:
            // with 10 due, 1 is sent and then 11. The garbled message further down has the same
            // effect, its number not being counted.
            msg = framed(head("0", 1));  // too low
        } else if (i % 7 == 0) {
            msg = framed(head("D", seq[p]) + "11=O-1|55=BTC|54=1|");  // required tags missing
        } else if (i % 89 == 0) {
            msg = framed(head("0", seq[p]), -1, "007");  // garbled
        } else {
            msg = framed("35=0|49=CLI|56=SRV|34=" + std::to_string(seq[p]) +
                         "|52=20261214-10:00:00.000|");  // clean, or only SendingTime off
        }
        ++seq[p];
        log += record(i, peer, true, msg);
        log += i % 13 == 0 ? "\r\n" : "\n";
        if (i % 97 == 0) log += "torn line " + std::to_string(i) + "\n";
        // The cut record has no line end, so the whole one begins in the middle of its line. That
        // one repeats `msg`, whose number has already been used.
        if (i % 151 == 0)
            log += record(i, peer, true, "8=FIX.4.4|9=5|35") + record(i, peer, true, msg) + "\n";
        log += record(i, peer, false, reply) + "\n";
    }
    log += record(6000, "10.0.0.1:4000", true, "8=FIX.4.4|9=5");  // no line end
    // This keeps the test to its purpose: with a log that fits in one block the threads would have
    // no order to get wrong.
    ASSERT_GT(log.size(), std::size_t{1} << 20);                  // many blocks
    dir.write("quorvane.log", log);
    dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");

    const std::vector<std::vector<std::string>> variants = {
        {}, {"-v"}, {"--json"}, {"--json", "-v"}, {"--peer", "10.0.0.2", "--type", "0"}};
    for (const auto& v : variants) {
        // The run with one thread is the reference for the other, so a fault found in both goes
        // unseen here; the next test covers that.
        std::vector<std::string> one = {"--check", "-j", "1"}, many = {"--check", "-j", "3"};
        one.insert(one.end(), v.begin(), v.end());
        many.insert(many.end(), v.begin(), v.end());
        const ToolResult a = runTool(dir.path(), one, 60000);
        const ToolResult b = runTool(dir.path(), many, 60000);
        std::string name;
        for (const std::string& s : v) name += s + " ";
        EXPECT_EQ(a.status, 0) << name;
        // Two empty outputs would also be equal. This and the next line make sure that there were
        // findings and torn lines to put in order.
        EXPECT_GT(a.out.size(), std::size_t{5000}) << name;
        EXPECT_NE(a.err.find("not a whole record"), std::string::npos) << name;
        EXPECT_EQ(a.status, b.status) << name;
        // Compared inside EXPECT_TRUE so that a difference reports the variant's name instead of
        // printing both long outputs.
        EXPECT_TRUE(a.out == b.out) << name << "differs in its output";
        EXPECT_EQ(a.err, b.err) << name;
    }
}

// --check's whole output on a small log that gives every finding once, written
// out: a fault that -j1 and -j3 share (the comparison above) shows here.
TEST(LogCheck, EveryFindingInFull) {
    ::setenv("TZ", "UTC", 1);
    TempDir dir;
    std::string log;
    int second = 0;
    // A record one second after the one before; `end` after it.
    const auto add = [&](std::string_view peer, bool in, const std::string& msg,
                         std::string_view end = "\n") {
        char ts[40];
        // The clock steps once per record, also for cut ones. It fills the seconds field alone, so
        // the log must stay below 60 records; it has 34, at seconds 0 to 33.
        std::snprintf(ts, sizeof ts, "[2026-12-14 10:00:%02d.000] [", second++);
        log += ts + std::string(peer) + (in ? "] <- RECV: " : "] -> SEND: ") + msg;
        log += end;
    };
    const std::string p1 = "10.0.0.1:1000", p2 = "10.0.0.2:2000";
    // SendingTime on the record's second, as a sound client sends it.
    const auto hdr = [&](std::string_view type, int seq, std::string_view target = "SRV") {
        char t[32];
        // `second` is read here before `add` steps it, as arguments are evaluated before the call.
        // Header and record thus show the same second, provided the header is built inside the
        // call to `add`.
        std::snprintf(t, sizeof t, "20261214-10:00:%02d.000", second);
        return "35=" + std::string(type) + "|49=CLI|56=" + std::string(target) +
               "|34=" + std::to_string(seq) + "|52=" + t + "|";
    };
    add(p1, true, framed(hdr("A", 1) + "98=0|108=30|"));
    add(p1, false, framed("35=A|49=SRV|56=CLI|52=20261214-10:00:01.000|98=0|108=30|"));
    add(p1, true, framed(hdr("D", 2) + "11=O-1|55=X|60=20261214-10:00:00.000|38=1|40=1|"));
    add(p1, true, framed(hdr("0", 3) + "11=X|"));
    add(p1, true, framed(hdr("0", 4) + "4999=1|"));
    add(p1, true, framed(hdr("D", 5) + "11=|55=X|54=1|60=20261214-10:00:00.000|38=1|40=1|"));
    add(p1, true, framed(hdr("D", 6) + "11=O|55=X|54=Z|60=20261214-10:00:00.000|38=1|40=1|"));
    add(p1, true, framed(hdr("D", 7) + "11=O|55=X|54=1|60=20261214-10:00:00.000|38=abc|40=1|"));
    add(p1, true, framed(hdr("D", 8) + "11=O|55=X|55=Y|54=1|60=20261214-10:00:00.000|38=1|40=1|"));
    add(p1, true,
        framed("35=D|49=CLI|34=9|52=20261214-10:00:10.000|11=O|56=SRV|55=X|54=1|"
               "60=20261214-10:00:00.000|38=1|40=1|"));
    add(p1, true,
        framed(hdr("D", 10) +
               "11=O|453=2|448=P1|447=D|452=1|55=X|54=1|60=20261214-10:00:00.000|38=1|40=1|"));
    // PartyID (448) has to open each instance. With 447 in front, the group is out of order, and
    // 448 then opens another instance: one announced, two found, hence two findings for one
    // message.
    add(p1, true,
        framed(hdr("D", 11) +
               "11=O|453=1|447=D|448=P1|452=1|55=X|54=1|60=20261214-10:00:00.000|38=1|40=1|"));
    add(p1, true, framed(hdr("ZZ", 12)));
    add(p1, true, framed(hdr("0", 13, "SRX")));
    // This record stands at 10:00:14, and 09:00:15 is 3599 s before that. The next one stands at
    // 10:00:15, and 10:02:17.500 is 122.5 s after it, just past the limit.
    add(p1, true, framed("35=0|49=CLI|56=SRV|34=14|52=20261214-09:00:15.000|"));
    add(p1, true, framed("35=0|49=CLI|56=SRV|34=15|52=20261214-10:02:17.500|"));
    // Number 16 is due here. The gap is reported once and the count goes on from the number
    // received, so 21 is due for the next message, which brings 5 and does not change that.
    add(p1, true, framed(hdr("0", 20)));
    add(p1, true, framed(hdr("0", 5)));
    add(p1, true, framed(hdr("0", 21), -1, "007"));
    // The true length is 50: 5 bytes for 35=0, 7 each for 49=CLI and 56=SRV, 6 for 34=21 and 25
    // for field 52, SOH included. The three garbled messages use the number 21 over and over, as
    // none of them is counted.
    add(p1, true, framed(hdr("0", 21), 12));
    add(p1, true, framed(hdr("0", 21), -1, {}, "FIX.4.2"));
    // Unlike the garbled ones before it, this message does count: the next is numbered 22 and must
    // not be given a MsgSeqNum finding.
    add(p1, true, framed(hdr("0", 21) + "112=a|b|"));
    add(p1, true, framed(hdr("0", 22) + "0=1|"));
    // Clean: a possible duplicate, both kinds of SequenceReset and the
    // numbers after them.
    add(p1, true, framed(hdr("0", 3) + "43=Y|122=20261214-10:00:00.000|"));
    // Number 23 is in turn, and 36=30 makes 30 the next one due.
    add(p1, true, framed(hdr("4", 23) + "123=Y|36=30|"));
    add(p1, true, framed(hdr("0", 30)));
    add(p1, true, framed(hdr("4", 35) + "123=N|36=40|"));  // its own number not looked at
    add(p1, true, framed(hdr("0", 40)));
    // A second connection of CLI while the first stays open.
    add(p2, true, framed(hdr("A", 41) + "98=0|108=30|"));
    // The first connection speaks again after the second one's Logon, which shows that it is still
    // open. The finding is therefore expected at the second connection's next message, not at its
    // Logon.
    add(p1, true, framed(hdr("0", 41)));
    add(p2, true, framed(hdr("0", 42)));
    // Lines not read: a line that is no record, a cut record before a whole
    // one on its line, and a last line without its line end.
    log += "torn line\n";
    add(p1, true, "8=FIX.4.4|9=5|35", "");
    // This whole record shares its line with the cut one before it. It must still be read: it is
    // clean, so it leaves no trace in the listing, while the cut part is reported under the line's
    // number.
    add(p1, true, framed(hdr("0", 42)));
    add(p1, true, "8=FIX.4.4|9=5", "");
    dir.write("quorvane.log", log);
    dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");

    // Clean messages and the sent Logon do not appear, which is why the times jump from 10:00:22
    // to 10:00:30: the duplicate, the resets and the numbers after them lie between.
    const std::string expected =
        "2026-12-14 10:00:02.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O-1 "
        "Symbol=X OrderQty=1 OrdType=Market\n"
        "    required-tag-missing (1): 54 Side: expected present, found missing\n"
        "2026-12-14 10:00:03.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    tag-not-defined-for-msgtype (2): 11 ClOrdID: expected a field of Heartbeat, found X\n"
        "2026-12-14 10:00:04.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    undefined-tag (3): 4999: expected a FIX 4.4 tag, found 4999\n"
        "2026-12-14 10:00:05.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID= "
        "Symbol=X Side=Buy OrderQty=1 OrdType=Market\n"
        "    tag-without-value (4): 11 ClOrdID: expected a value, found empty\n"
        "2026-12-14 10:00:06.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O "
        "Symbol=X Side=Z OrderQty=1 OrdType=Market\n"
        "    value-out-of-range (5): 54 Side: expected one of 1, 2, 3, 4, 5, 6, 7, 8, ... (16 "
        "values), found Z\n"
        "2026-12-14 10:00:07.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O "
        "Symbol=X Side=Buy OrderQty=abc OrdType=Market\n"
        "    incorrect-data-format (6): 38 OrderQty: expected QTY, found abc\n"
        "2026-12-14 10:00:08.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O "
        "Symbol=X Side=Buy OrderQty=1 OrdType=Market\n"
        "    tag-repeated (13): 55 Symbol: expected once, found repeated\n"
        "2026-12-14 10:00:09.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O "
        "Symbol=X Side=Buy OrderQty=1 OrdType=Market\n"
        "    tag-out-of-order (14): 56 TargetCompID: expected in the header, found after the body\n"
        "2026-12-14 10:00:10.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O "
        "Symbol=X Side=Buy OrderQty=1 OrdType=Market\n"
        "    incorrect-numingroup (16): 453 NoPartyIDs: expected 2, found 1 instance\n"
        "2026-12-14 10:00:11.000  10.0.0.1:1000         <-  NewOrderSingle         ClOrdID=O "
        "Symbol=X Side=Buy OrderQty=1 OrdType=Market\n"
        "    group-out-of-order (15): 447 PartyIDSource: expected 448 (PartyID) first, found 447 "
        "(PartyIDSource)\n"
        "    incorrect-numingroup (16): 453 NoPartyIDs: expected 1, found 2 instances\n"
        "2026-12-14 10:00:12.000  10.0.0.1:1000         <-  MsgType ZZ             "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    invalid-msgtype (11): 35 MsgType: expected a FIX 4.4 MsgType, found ZZ\n"
        "2026-12-14 10:00:13.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRX\n"
        "    compid-problem (9): 56 TargetCompID: expected SRV, found SRX\n"
        "2026-12-14 10:00:14.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    sendingtime-accuracy (10): 52 SendingTime: expected within 120 s of "
        "20261214-10:00:14.000, found 20261214-09:00:15.000; 3599.000 s behind the record's time\n"
        "2026-12-14 10:00:15.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    sendingtime-accuracy (10): 52 SendingTime: expected within 120 s of "
        "20261214-10:00:15.000, found 20261214-10:02:17.500; 122.500 s ahead of the record's time\n"
        "2026-12-14 10:00:16.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    msgseqnum-gap: 34 MsgSeqNum: expected 16, found 20; a venue asks for the missing "
        "messages again (ResendRequest)\n"
        "2026-12-14 10:00:17.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    msgseqnum-too-low: 34 MsgSeqNum: expected 21, found 5; lower than expected without "
        "PossDupFlag: a venue ends the session\n"
        "2026-12-14 10:00:18.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    garbled: CheckSum 007 but the bytes sum to 194\n"
        "2026-12-14 10:00:19.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    garbled: BodyLength 12 but 50 bytes from 35= to CheckSum\n"
        "2026-12-14 10:00:20.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    garbled: BeginString FIX.4.2, expected FIX.4.4\n"
        "2026-12-14 10:00:21.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    ambiguous-bytes: a value holds a \"|\" byte, which the log writes as it writes SOH: "
        "BodyLength and CheckSum cannot be recomputed\n"
        "2026-12-14 10:00:22.000  10.0.0.1:1000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    invalid-tag-number (0): expected a tag number, found 0\n"
        "2026-12-14 10:00:30.000  10.0.0.2:2000         <-  Heartbeat              "
        "SenderCompID=CLI TargetCompID=SRV\n"
        "    overlapping-connection: 49 SenderCompID: expected one connection per SenderCompID, "
        "found also connected from 10.0.0.1:1000; a connection of this SenderCompID began earlier "
        "and stayed open: a venue refuses this one's Logon\n";
    const std::string expectedErr =
        "quorvane-log: quorvane.log:32: not a whole record, skipped\n"
        "quorvane-log: quorvane.log:33: not a whole record, skipped\n"
        "quorvane-log: quorvane.log:34: not a whole record (no line end), skipped\n";
    for (const char* jobs : {"1", "3"}) {
        const ToolResult r = runTool(dir.path(), {"--check", "-j", jobs});
        EXPECT_EQ(r.status, 0) << jobs;
        EXPECT_EQ(r.out, expected) << "-j " << jobs;
        EXPECT_EQ(r.err, expectedErr) << "-j " << jobs;
    }
}
