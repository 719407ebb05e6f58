#include "fix/framer.hpp"

#include "support/soh.hpp"

#include <gtest/gtest.h>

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
    Framer f;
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
