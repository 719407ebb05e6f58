// Record lines of the audit log against their decoded form, the filters, and
// the words --explain uses for IDs that differ.
#include "tools/log/decode.hpp"
#include "tools/log/explain.hpp"
#include "tools/log/filter.hpp"
#include "tools/log/record.hpp"
#include "tools/log/stats.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qlog;

namespace {

// Every field as "tag=value" shown safe for a terminal, joined by ";".
std::string shownFields(std::string_view msg) {
    // Text without a "=" comes back as a field with an empty tag, so "garbage" is shown as
    // "=garbage". Since the "=" is added even then, testing out for emptiness is enough to place
    // the separators.
    std::vector<Field> f;
    splitFields(msg, f);
    std::string out;
    for (const Field& x : f) {
        if (!out.empty()) out += ';';
        out += x.tag;
        out += '=';
        appendShown(out, x.value);
    }
    return out;
}

// whole decides which of the later columns are read: peer and fields for an intact record, next
// for one that is refused. Columns that do not apply are left as "".
struct Row {
    const char* name;
    std::string line;
    bool whole;
    std::string peer;    // whole records
    std::string fields;  // whole records: shownFields
    std::string next;    // not whole: the text where the next record starts, or ""
};

TEST(LogRecord, LinesAgainstTheirDecodedForm) {
    // Shared by the intact rows, which is why the loop can compare their timestamp with one
    // constant. The rows with a timestamp of their own are ones that must be refused.
    const std::string ts = "[2026-12-14 11:52:03.123] ";
    // 1 << 20 is 1,048,576 characters, enough to show that a long value is neither cut nor
    // refused.
    const std::string big(1 << 20, 'x');
    const std::vector<Row> rows = {
        {"plain", ts + "[127.0.0.1:40210] <- RECV: 8=FIX.4.4|9=5|35=0|10=001|", true,
         "127.0.0.1:40210", "8=FIX.4.4;9=5;35=0;10=001", ""},
        {"ipv6 peer with zone, reply", ts + "[[fe80::1%eth0]:5555] -> SEND: 35=A|10=002|", true,
         "[fe80::1%eth0]:5555", "35=A;10=002", ""},
        {"escapes of control bytes stay escaped", ts + "[p:1] <- RECV: 58=a\\x0ab\\x1b[31m|10=0|",
         true, "p:1", "58=a\\x0ab\\x1b[31m;10=0", ""},
        {"a literal \\x41 is text", ts + "[p:1] <- RECV: 58=\\x41|10=0|", true, "p:1",
         "58=\\x41;10=0", ""},
        {"raw control bytes of an older build get escaped",
         ts + "[p:1] <- RECV: 58=a\x1b[2Jb\rc|10=0|", true, "p:1", "58=a\\x1b[2Jb\\x0dc;10=0", ""},
        {"invalid UTF-8 passes, C1 controls do not",
         ts + "[p:1] <- RECV: 58=\xff\xfe\xc3\xa9\xc2\x9b|10=0|", true, "p:1",
         "58=\xff\xfe\xc3\xa9\\xc2\\x9b;10=0", ""},
        {"empty values", ts + "[p:1] <- RECV: 35=D|11=|55=|10=000|", true, "p:1",
         "35=D;11=;55=;10=000", ""},
        {"a | inside a value joins the value", ts + "[p:1] <- RECV: 11=AB|CD|55=X|10=1|", true,
         "p:1", "11=AB|CD;55=X;10=1", ""},
        {"text before any field", ts + "[p:1] <- RECV: garbage|10=1|", true, "p:1", "=garbage;10=1",
         ""},
        {"1 MiB value", ts + "[p:1] <- RECV: 58=" + big + "|10=1|", true, "p:1",
         "58=" + big + ";10=1", ""},
        {"cut short", ts + "[p:1] <- RECV: 8=FIX.4.4|35=D|11=AB", false, "", "", ""},
        {"cut and followed by the next record",
         ts + "[p:1] <- RECV: 8=FIX.4.4|35=D|11=AB" + ts + "[p:2] -> SEND: 35=0|10=1|", false, "",
         "", ts + "[p:2] -> SEND: 35=0|10=1|"},
        {"no direction", ts + "[p:1] 35=0|10=1|", false, "", "", ""},
        {"not a record", "hello", false, "", "", ""},
        {"empty line", "", false, "", "", ""},
        {"bad timestamp", "[2026-12-14 11:52:03] [p:1] <- RECV: 35=0|10=1|", false, "", "", ""},
        {"letter in the timestamp", "[2026-12-14 11:52:0x.123] [p:1] <- RECV: 35=0|10=1|", false,
         "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult p = parseRecord(row.line);
        // An assertion and not an expectation, because the checks below depend on which kind of
        // result this is. A mismatch ends the test, so the rows after it are not tried.
        ASSERT_EQ(p.whole, row.whole);
        if (row.whole) {
            EXPECT_EQ(p.record.timestamp, "2026-12-14 11:52:03.123");
            EXPECT_EQ(p.record.peer, row.peer);
            EXPECT_EQ(shownFields(p.record.msg), row.fields);
        } else if (!row.next.empty()) {
            // Has to be an assertion: substr with npos would throw. In the cut row the first
            // record breaks off after 61 characters, 26 of timestamp and 35 of text, so nextStart
            // must be 61, the "[" of the second timestamp.
            ASSERT_NE(p.nextStart, std::string_view::npos);
            EXPECT_EQ(std::string_view(row.line).substr(p.nextStart), row.next);
        } else {
            // With no later record in the line, npos tells the caller that there is nothing to
            // resume from.
            EXPECT_EQ(p.nextStart, std::string_view::npos);
        }
    }
    // Row has no column for the direction, so it is checked on its own here.
    EXPECT_EQ(parseRecord(ts + "[p:1] -> SEND: 35=0|10=1|").record.dir, Dir::Send);
}

TEST(LogRecord, DecodedBytesAndLookups) {
    // Only control bytes written as \x and two lower-case hex digits are turned back into bytes.
    // The next line holds the counterexamples, which stay as text: \x41 is a printable letter,
    // \x0A has an upper-case digit and \x2 is too short.
    EXPECT_EQ(decodeValue("a\\x0ab\\x01\\x7f"), std::string("a\nb\x01\x7f"));
    EXPECT_EQ(decodeValue("\\x41\\x0A\\x2"), "\\x41\\x0A\\x2");  // not what the server writes
    // A tag has to match from the start of its field, or the 35=9 inside 135=9 would be taken. Of
    // two fields with the same tag the first one counts, so the result is D and not A.
    EXPECT_EQ(fieldValue("8=FIX.4.4|135=9|35=D|35=A|", "35"), "D");
    // An empty value, and below it an empty message, both give "", so a caller cannot tell a field
    // without a value from one that is absent.
    EXPECT_EQ(fieldValue("35=|10=1|", "35"), "");
    EXPECT_EQ(fieldValue("", "35"), "");
    std::string_view type, sender;
    // The two tags may come in either sequence: 49 stands before 35 here, and the later 49=Y and
    // 35=A are ignored.
    typeAndSender("8=FIX.4.4|49=X|135=9|35=D|49=Y|35=A|10=1|", type, sender);
    EXPECT_EQ(type, "D");
    EXPECT_EQ(sender, "X");
    // The variables still hold D and X from the call before. Both must be cleared when nothing is
    // found, or a record without a sender would inherit the previous one's.
    typeAndSender("8=FIX.4.4|35=|10=1|", type, sender);
    EXPECT_EQ(type, "");
    EXPECT_EQ(sender, "");
    // The usual head is read straight on, anything else by the general
    // scan: both must find what fieldValue finds.
    for (const std::string_view msg : {
             "8=FIX.4.4|9=65|35=0|49=QUARN_CLIENT|56=Q|10=058|",
             "8=FIX.4.4|9=65|35=0|49=|10=058|",
             "8=FIX.4.4|9=65|35=D|56=Q|49=X|10=1|",
             "8=FIX.4.4|9=65|35=A|49=X",
             "8=FIX.4.4|9=6x|35=A|49=X|",
             "8=FIX.4.4|9=|35=A|49=X|",
             "8=FIX.4.4|9=65|34=1|35=A|49=X|",
             "8=FIX.4.4|9=65|35=A",
             "8=FIX.4.4|9=65|35=",
             "8=FIX.4.4|9=",
         }) {
        // type and sender are carried from message to message, so a path that forgets to set one
        // of them is caught as soon as the values differ. fieldValue serves as the reference, its
        // own rules being pinned above.
        typeAndSender(msg, type, sender);
        EXPECT_EQ(type, fieldValue(msg, "35")) << msg;
        EXPECT_EQ(sender, fieldValue(msg, "49")) << msg;
    }
    // The span crosses midnight: 1 ms up to 00:00, then 11:52:03 and 123 ms, which gives the 124
    // added to the whole seconds.
    EXPECT_EQ(timestampMs("2026-12-14 11:52:03.123") - timestampMs("2026-12-13 23:59:59.999"),
              (11 * 3600 + 52 * 60 + 3) * 1000 + 124);
    // Fixes the origin too: milliseconds since the Unix epoch, without a shift for the local time
    // zone.
    EXPECT_EQ(timestampMs("1970-01-01 00:00:01.000"), 1000);
}

TEST(LogRecord, ShownValuesEscapeEverySpecialByteAtEveryPlace) {
    // Plain values are copied as they are, eight bytes at a time; a byte that
    // needs care anywhere in a long value must still be decoded or escaped.
    const std::string plain = "ABCDEFGHIJKLMNOPQRST";
    // In turn: two raw control bytes, a C1 control as its two UTF-8 bytes, an escape as the log
    // writes it, and a lone backslash that begins no escape.
    for (const std::string_view special : {"\x01", "\x7f", "\xc2\x85", "\\x0a", "\\"}) {
        // Runs up to and including plain.size(), giving 21 places. With 20 plain characters that
        // covers each position within an eight-byte step, the four left over after two steps, and
        // the very end.
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            const std::string value = plain.substr(0, at) + std::string(special) + plain.substr(at);
            std::string shown, expected;
            appendShown(shown, value);
            // The expected text takes the long way: decode the entire value, then escape it. A
            // written \x0a becomes a newline and then \x0a again, so it must not end up escaped
            // twice.
            appendSafe(expected, decodeValue(value));
            EXPECT_EQ(shown, expected) << at;
        }
    }
    std::string shown;
    appendShown(shown, plain + "\xc3\xa9");  // UTF-8 passes
    EXPECT_EQ(shown, plain + "\xc3\xa9");
}

// A lower bound fills the missing parts with their smallest value, an upper bound with their
// largest, so 10:05 ends at 10:05:59.999 and 10:05:07.5 at .599. Given as both bounds, one
// argument thus covers its complete unit. Without a date the bound is a time of day.
TEST(LogFilter, TimeBoundsFillToTheUnitGiven) {
    struct Case {
        const char* arg;
        bool upper, ok;
        const char* text;
        bool timeOfDay;
    };
    const Case cases[] = {
        {"10:05", false, true, "10:05:00.000", true},
        {"10:05", true, true, "10:05:59.999", true},
        {"10:05:07.5", true, true, "10:05:07.599", true},
        {"2026-12-14", true, true, "2026-12-14 23:59:59.999", false},
        {"2026-12-14T09:00", false, true, "2026-12-14 09:00:00.000", false},
        {"2026-12-14 09:00:01.250", false, true, "2026-12-14 09:00:01.250", false},
        {"24:00", false, false, "", true},
        {"10:5", false, false, "", true},
        {"2026-13-01", false, false, "", false},
        {"yesterday", false, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        TimeBound b;
        ASSERT_EQ(parseTimeBound(c.arg, c.upper, b), c.ok);
        // For refused arguments only the refusal counts; the text and timeOfDay columns of those
        // rows are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(b.text, c.text);
        EXPECT_EQ(b.timeOfDay, c.timeOfDay);
    }
}

TEST(LogFilter, KindsCombineAndRepeatsAreAlternatives) {
    const std::string line =
        "[2026-12-14 10:05:30.000] [[::1]:7000] <- RECV: 35=A|49=CLI\\x09|56=S|10=1|";
    const Record r = parseRecord(line).record;
    auto pass = [&](Filter f) { return matches(f, r); };
    Filter f;
    EXPECT_TRUE(pass(f));
    std::string peer;
    // An address without a port matches any port, so ::1 accepts the record from port 7000. With a
    // port both must agree, which is why 7001 fails below.
    ASSERT_TRUE(parsePeer("::1", peer));
    f.peers = {peer};
    EXPECT_TRUE(pass(f));
    ASSERT_TRUE(parsePeer("[::1]:7000", peer));
    f.peers = {peer};
    EXPECT_TRUE(pass(f));
    ASSERT_TRUE(parsePeer("[::1]:7001", peer));
    f.peers = {peer};
    EXPECT_FALSE(pass(f));
    ASSERT_TRUE(parsePeer("127.0.0.1", peer));
    // Adding a peer that does not match changes nothing; one matching entry in the list, added
    // next, is enough.
    f.peers.push_back(peer);
    EXPECT_FALSE(pass(f));
    f.peers.push_back("::1");
    EXPECT_TRUE(pass(f));
    // A colon with no port after it is refused, and so is anything but a port after the closing
    // bracket.
    EXPECT_FALSE(parsePeer("host:", peer));
    EXPECT_FALSE(parsePeer("[::1]x", peer));

    Filter t;
    std::string bad;
    // Types may be given by code or by name, and names are stored as codes: Logon becomes A, the
    // type of the record under test.
    ASSERT_TRUE(parseTypes("D,Logon", t.types, bad));
    EXPECT_EQ(t.types, (std::vector<std::string>{"D", "A"}));
    EXPECT_TRUE(pass(t));
    t.send = true;
    EXPECT_FALSE(pass(t));
    t.recv = true;  // both: no direction filter
    EXPECT_TRUE(pass(t));
    // An empty item makes the entire list invalid instead of being skipped.
    EXPECT_FALSE(parseTypes("A,,D", t.types, bad));

    Filter s;
    // The comparison is exact, not by prefix: the record's sender is CLI followed by a tab, so
    // plain CLI does not match.
    s.senders = {"CLI"};
    EXPECT_FALSE(pass(s));
    s.senders = {"CLI\t"};  // the decoded bytes
    EXPECT_TRUE(pass(s));

    Filter w;
    // The window runs from 10:05:00.000 to 10:05:59.999 and holds the record of 10:05:30.000. The
    // dated bound set afterwards lies 1 ms past the record and excludes it, although until is
    // still a time of day.
    ASSERT_TRUE(parseTimeBound("10:05", false, w.since));
    ASSERT_TRUE(parseTimeBound("10:05", true, w.until));
    EXPECT_TRUE(pass(w));
    ASSERT_TRUE(parseTimeBound("2026-12-14 10:05:30.001", false, w.since));
    EXPECT_FALSE(pass(w));
}

TEST(LogExplainWords, HowTwoIdsDiffer) {
    EXPECT_EQ(howTheyDiffer("quarn_client", "QUARN_CLIENT"), "they differ only in case");
    EXPECT_EQ(howTheyDiffer("QUARN_CLIENT ", "QUARN_CLIENT"), "they differ only in white space");
    // The three bytes are U+3000, the ideographic space, in UTF-8. White space is therefore
    // recognised beyond ASCII, and in the middle of an ID as well as at its end.
    EXPECT_EQ(howTheyDiffer("QUARN\xe3\x80\x80_CLIENT\t", "QUARN_CLIENT"),
              "they differ only in white space");
    EXPECT_EQ(howTheyDiffer(" quarn_client", "QUARN_CLIENT"),
              "they differ only in case and white space");
    EXPECT_EQ(howTheyDiffer("OTHER", "QUARN_CLIENT"), "");
    // An empty ID gets no explanation either; it is not reported as a difference in white space.
    EXPECT_EQ(howTheyDiffer("", "QUARN_CLIENT"), "");
}

TEST(LogStats, HistogramQuantilesStayWithinTheirBucket) {
    Histogram h;
    // With 302 and 5000 this makes 100 values, so each quantile can be read as a rank: the 50th is
    // 300, the 99th is 302 and the 100th is 5000. Neighbours as close as 300 and 302 must still be
    // told apart.
    for (int i = 0; i < 98; ++i) h.add(300);
    h.add(302);
    h.add(5000);
    EXPECT_EQ(h.quantile(0.5), 300);
    EXPECT_EQ(h.quantile(0.99), 302);
    EXPECT_EQ(h.quantile(1.0), 5000);
    EXPECT_EQ(h.max(), 5000);
    Histogram big;
    big.add(100000);
    big.add(100000);
    // Large values may be rounded, but only downwards and by at most a sixteenth: for 100000 the
    // result has to lie between 93750 and 100000.
    EXPECT_GE(big.quantile(0.5), 100000 - 100000 / 16);
    EXPECT_LE(big.quantile(0.5), 100000);
}

}  // namespace
