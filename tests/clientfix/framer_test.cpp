// Framing inbound bytes: the same messages whatever the chunking.
#include "clientfix/framer.hpp"
#include "clientfix/compose.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Swaps each '|' for one SOH byte, so a string keeps its length and the byte counts and bounds in
// the tables hold for the converted text.
std::string soh(std::string s) { return cfix::barsToSoh(s); }

// All that one framing run leaves behind. Comparing it whole means a chunking that yields the
// right messages but the wrong leftover bytes or overflow flag still fails.
struct Outcome {
    std::vector<std::string> messages;
    std::string pending;
    bool overflowed = false;
    // Memberwise, so a member added here takes part in every comparison without further work.
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an EXPECT_EQ on outcomes fails; it
// prints sizes instead of raw bytes full of SOH.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.messages.size() << " messages, pending " << o.pending.size() << " bytes"
        << (o.overflowed ? ", overflowed" : "");
}

// Feeds `stream` to a new framer in pieces that end at each offset of `cuts`, then at the end of
// the stream. The offsets must not decrease, because each piece starts where the last one ended. A
// repeated offset feeds an empty piece: cuts {3, 3} on 10 bytes feed 3, 0 and 7.
Outcome frameChunks(const std::string& stream, const std::vector<std::size_t>& cuts,
                    std::size_t bound) {
    cfix::ClientFramer f(bound);
    Outcome o;
    std::size_t from = 0;
    // One piece can complete several messages, so next() is called until it has none left before
    // more bytes go in.
    auto feed = [&](std::size_t to) {
        f.feed(std::string_view(stream).substr(from, to - from));
        from = to;
        while (auto m = f.next()) o.messages.push_back(*m);
    };
    for (const std::size_t c : cuts) feed(c);
    feed(stream.size());
    // Read only after the last drain, so it holds just the bytes that belong to no finished
    // message. The copy lets the outcome outlive the framer.
    o.pending = std::string(f.pending());
    o.overflowed = f.overflowed();
    return o;
}

struct FrameCase {
    const char* name;
    std::string stream;  // '|' for SOH
    std::vector<std::string> messages;
    std::string pending;
    bool overflowed = false;
    std::size_t bound = cfix::kMessageBound;
};

// A copy of the server framer's table (the two sides share no code, so
// that neither judges the other with its own): every row holds here too.
TEST(Framer, SameMessagesForEveryChunking) {
    // With a bound of 13, "35=0|" (5 bytes) and "10=12345" (8) just fit before the final SOH; a
    // sixth digit makes 14 and overflows. Rows that overflow expect nothing pending, yet keep the
    // messages finished earlier.
    const FrameCase cases[] = {
        {"two back to back",
         "8=FIX.4.4|35=0|10=001|8=FIX.4.4|35=A|10=002|",
         {"8=FIX.4.4|35=0|10=001|", "8=FIX.4.4|35=A|10=002|"},
         ""},
        {"every BeginString alike",
         "8=FIX.4.2|35=0|10=001|8=FIXT.1.1|35=A|1137=9|10=002|8=FIX.4.3|35=5|10=003|",
         {"8=FIX.4.2|35=0|10=001|", "8=FIXT.1.1|35=A|1137=9|10=002|", "8=FIX.4.3|35=5|10=003|"},
         ""},
        {"10= inside a value or a longer tag does not end it",
         "35=D|58=a10=1|110=5|10=003|9=",
         {"35=D|58=a10=1|110=5|10=003|"},
         "9="},
        {"an empty CheckSum field ends it", "35=0|10=|35=1", {"35=0|10=|"}, "35=1"},
        {"garbage before belongs to the message", "xx|yy8=F|10=004|", {"xx|yy8=F|10=004|"}, ""},
        {"unfinished CheckSum field waits", "35=0|10=005", {}, "35=0|10=005"},
        {"a field of 1 and 0 alone is no CheckSum",
         "|1|0|10|1=|0=|10=6|",
         {"|1|0|10|1=|0=|10=6|"},
         ""},
        // The bound counts what stands before the final SOH.
        {"exactly at the bound", "35=0|10=12345|", {"35=0|10=12345|"}, "", false, 13},
        {"one byte past the bound", "35=0|10=123456|", {}, "", true, 13},
        {"past the bound, the next message never comes",
         "35=000|10=1234|35=0|10=1|",
         {},
         "",
         true,
         13},
        {"an unfinished message past the bound", "35=0|58=123456789", {}, "", true, 13},
        {"a message of only a CheckSum field after a long one",
         "35=0|58=x|10=1|10=2|10=3|",
         {"35=0|58=x|10=1|", "10=2|", "10=3|"},
         ""},
        {"messages before the bound was passed are handed out",
         "10=1|35=0000000000000|",
         {"10=1|"},
         "",
         true,
         13},
        {"the bound applies to each message anew",
         "35=0|10=12345|35=1|10=12345|",
         {"35=0|10=12345|", "35=1|10=12345|"},
         "",
         false,
         13},
    };
    for (const FrameCase& c : cases) {
        const std::string stream = soh(c.stream);
        Outcome want{{}, soh(c.pending), c.overflowed};
        for (const std::string& m : c.messages) want.messages.push_back(soh(m));
        // Every split into one, two or three pieces, and byte by byte.
        EXPECT_EQ(frameChunks(stream, {}, c.bound), want) << c.name;
        // Cuts at 1 to size-1; the closing feed in frameChunks delivers the last byte.
        std::vector<std::size_t> each;
        for (std::size_t i = 1; i < stream.size(); ++i) each.push_back(i);
        EXPECT_EQ(frameChunks(stream, each, c.bound), want) << c.name << " byte by byte";
        // Both offsets run from 0 to the full size and may be equal, so empty pieces at the start,
        // middle and end are covered too. A 14-byte stream gives 15*16/2 = 120 runs. The ASSERT
        // ends the test at the first bad split instead of reporting hundreds.
        for (std::size_t i = 0; i <= stream.size(); ++i)
            for (std::size_t j = i; j <= stream.size(); ++j)
                ASSERT_EQ(frameChunks(stream, {i, j}, c.bound), want)
                    << c.name << " cut at " << i << " and " << j;
    }
}

// The expected length is the header up to the SOH after BodyLength, plus the BodyLength value,
// plus 7 for "10=nnn|". It is a prediction: the row ending in "10=" holds 22 bytes but wants 26. 0
// means more bytes are needed to decide, and a start that cannot be a known header gives the size
// of the whole input.
TEST(Framer, LengthByBodyLength) {
    const struct {
        std::string s;
        std::size_t want;
    } cases[] = {
        {"", 0},
        {"8=FIX.4", 0},                          // too few bytes to tell
        {"8=FIX.4.4|9=12", 0},                   // BodyLength not ended yet
        {"8=FIX.4.4|9=5|35=0|10=", 14 + 5 + 7},  // "8=FIX.4.4|9=5|" is 14 bytes
        {"8=FIX.4.4|9=05|", 15 + 5 + 7},         // digits as written
        // Every version's BeginString; "8=FIXT.1.1|9=5|" is 15 bytes.
        {"8=FIX.4.2|9=5|", 14 + 5 + 7},
        {"8=FIX.4.3|9=12|", 15 + 12 + 7},
        {"8=FIXT.1.1|9=5|", 15 + 5 + 7},
        {"8=FIXT.1", 0},         // FIXT.1.1 so far
        {"8=FIX", 0},            // any of them so far
        {"8=FIX.4.1|9=5|", 14},  // no version of ours: all of it
        {"8=FIXT.1.2|9=5|", 15},
        {"8=FIX.4.44|9=5|", 15},
        {"8=FIXT.1.1|9=|", 14},  // no digits
        {"x", 1},
        {"8=FIX.4.4|9=|35", 15},  // no digits
        {"8=FIX.4.4|9=5x|", 15},  // BodyLength not ended by SOH
    };
    for (const auto& c : cases) {
        const std::string s = soh(c.s);
        EXPECT_EQ(cfix::lengthByBodyLength(s), c.want) << c.s;
    }
}

// frameMessages keeps nothing between calls: it returns how many bytes the complete messages took,
// and the caller holds on to the rest. Here two messages of 12 bytes make 24, leaving "35=D|11=".
TEST(Framer, StatelessScanAgreesAndLeavesTheRest) {
    const std::string buf = soh("35=0|10=001|35=A|10=002|35=D|11=");
    std::vector<std::string> got;
    const std::size_t used =
        cfix::frameMessages(buf, [&](std::string_view m) { got.emplace_back(m); });
    EXPECT_EQ(got, (std::vector<std::string>{soh("35=0|10=001|"), soh("35=A|10=002|")}));
    EXPECT_EQ(buf.substr(used), soh("35=D|11="));
}

}  // namespace
