#include "fix/framer.hpp"

#include "support/soh.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Fed {
    std::vector<std::string> messages;
    bool ok = true;
};

// Feeds `stream` in chunks of the given sizes (cycled).
Fed feed(std::string_view stream, std::vector<std::size_t> sizes) {
    Fed out;
    ServerFramer f;
    std::size_t i = 0, k = 0;
    while (i < stream.size() && out.ok) {
        const std::size_t n = std::min(sizes[k++ % sizes.size()], stream.size() - i);
        out.ok = frameBytes(f, stream.substr(i, n),
                            [&](std::string_view m) { out.messages.emplace_back(m); });
        i += n;
    }
    return out;
}

const std::string m1 = "8=FIX.4.4|35=A|10=123|"_soh;
const std::string m2 = "35=0|110=5|x10=1|10=|"_soh;
const std::string m3 = "10=000|"_soh;

TEST(Framer, SameMessagesHoweverTheStreamIsSplit) {
    const std::string stream = m1 + m2 + m3 + "8=FIX.4.4|35=D|10"_soh;
    const std::vector<std::vector<std::size_t>> splits = {
        {4096}, {1}, {2}, {3}, {5, 1, 7}, {11}, {13, 2}, {m1.size()}, {m1.size() - 1, 1}};
    for (const auto& s : splits) {
        const Fed fed = feed(stream, s);
        EXPECT_TRUE(fed.ok);
        EXPECT_EQ(fed.messages, (std::vector<std::string>{m1, m2, m3}));
    }
}

std::string soh(std::string s) {
    for (char& c : s)
        if (c == '|') c = '\x01';
    return s;
}

struct Outcome {
    std::vector<std::string> messages;
    std::string pending;  // the unfinished message; empty once cut off
    bool cutOff = false;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << o.messages.size() << " messages, pending " << o.pending.size() << " bytes"
        << (o.cutOff ? ", cut off" : "");
}

// Feeds `stream` cut at the offsets `cuts` (ascending), no more once the
// framer has cut the peer off.
Outcome frameChunks(const std::string& stream, const std::vector<std::size_t>& cuts,
                    std::size_t bound) {
    ServerFramer f;
    f.bound = bound;
    Outcome o;
    std::size_t from = 0;
    auto feedTo = [&](std::size_t to) {
        if (o.cutOff) return;
        o.cutOff = !frameBytes(f, std::string_view(stream).substr(from, to - from),
                               [&](std::string_view m) { o.messages.emplace_back(m); });
        from = to;
    };
    for (const std::size_t c : cuts) feedTo(c);
    feedTo(stream.size());
    if (!o.cutOff) o.pending = f.pending;
    return o;
}

struct FrameCase {
    const char* name;
    std::string stream;  // '|' for SOH
    std::vector<std::string> messages;
    std::string pending;
    bool cutOff = false;
    std::size_t bound = maxGatherBytes;
};

// The client library's framer is held to the same table.
TEST(Framer, SameMessagesForEveryChunking) {
    const FrameCase cases[] = {
        {"two back to back",
         "8=FIX.4.4|35=0|10=001|8=FIX.4.4|35=A|10=002|",
         {"8=FIX.4.4|35=0|10=001|", "8=FIX.4.4|35=A|10=002|"},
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
        Outcome want{{}, soh(c.pending), c.cutOff};
        for (const std::string& m : c.messages) want.messages.push_back(soh(m));
        // Every split into one, two or three pieces, and byte by byte.
        EXPECT_EQ(frameChunks(stream, {}, c.bound), want) << c.name;
        std::vector<std::size_t> each;
        for (std::size_t i = 1; i < stream.size(); ++i) each.push_back(i);
        EXPECT_EQ(frameChunks(stream, each, c.bound), want) << c.name << " byte by byte";
        for (std::size_t i = 0; i <= stream.size(); ++i)
            for (std::size_t j = i; j <= stream.size(); ++j)
                ASSERT_EQ(frameChunks(stream, {i, j}, c.bound), want)
                    << c.name << " cut at " << i << " and " << j;
    }
}

TEST(Framer, ChecksumFieldMustBeginTheField) {
    // "110=" and "x10=" do not end a message; an empty message is impossible.
    const Fed fed = feed("|110=1|10=1|"_soh, {4096});
    EXPECT_EQ(fed.messages, (std::vector<std::string>{"|110=1|10=1|"_soh}));
}

TEST(Framer, BoundOnTheMessageBeingGathered) {
    constexpr std::size_t bound = 1048576;  // 1 MiB, as documented
    // Exactly the bound without a SOH is still gathered; one more byte is not.
    std::string big(bound, 'a');
    EXPECT_TRUE(feed(big, {4096}).ok);
    EXPECT_FALSE(feed(big + "a", {4096}).ok);
    EXPECT_FALSE(feed(big + "a", {1 << 20, 1}).ok);
    // Many small fields count as one growing message too.
    std::string fields;
    while (fields.size() <= bound) fields += "58=xxxxxxxxxxxxxxxx\x01";
    EXPECT_FALSE(feed(fields, {4096}).ok);
    // A message whose bytes before its last SOH fit is accepted whole.
    const std::string fits = std::string(bound - 5, 'b') + "|10=1|"_soh;
    ASSERT_EQ(fits.size(), bound + 1);
    const Fed fed = feed(fits + m1, {4096});
    EXPECT_TRUE(fed.ok);
    EXPECT_EQ(fed.messages, (std::vector<std::string>{fits, m1}));
    // One byte more is not, whether it arrives in one piece or many.
    EXPECT_FALSE(feed("c" + fits, {4096}).ok);
    EXPECT_FALSE(feed("c" + fits, {1 << 21}).ok);
    // Messages completed before the bound is crossed are still handed out.
    const Fed partial = feed(m1 + big + "a", {4096});
    EXPECT_FALSE(partial.ok);
    EXPECT_EQ(partial.messages, (std::vector<std::string>{m1}));
}

}  // namespace
