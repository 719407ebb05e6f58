// Exact decimals: what is read, what is printed, where reading stops (an
// int64_t of hundred-millionths must hold the value), and the arithmetic of
// fills (a share of a quantity in whole lots, the weighted average price).
#include "fix/fixed_point.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(FixedPoint, ReadsAndPrintsTheShortestText) {
    struct Case {
        const char* text;
        std::optional<std::string> printed;  // nullopt: not a decimal here
    };
    const Case cases[] = {
        {"100", "100"},
        {"0.3", "0.3"},
        {"-2.50", "-2.5"},
        {"+1", "1"},
        {".5", "0.5"},
        {"5.", "5"},
        {"0.00000001", "0.00000001"},
        {"92233720367.99999999", "92233720367.99999999"},
        {"-92233720367", "-92233720367"},
        {"92233720368", std::nullopt},  // past what an int64_t of units holds
        {"99999999999", std::nullopt},
        {"1.123456789", std::nullopt},  // a ninth decimal
        {"1e5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {" 1", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Fixed> v = parseFixed(c.text);
        ASSERT_EQ(v.has_value(), c.printed.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(fixedText(*v), *c.printed) << c.text;
        }
    }
    EXPECT_EQ(fixedText(*parseFixed("0.1") + *parseFixed("0.2")), "0.3");
}

TEST(FixedPoint, SharesAndAveragesOfFills) {
    EXPECT_EQ(fixedText(percentOf(Fixed::whole(7), Fixed::whole(50), 0)), "3");
    EXPECT_EQ(fixedText(percentOf(Fixed::whole(7), Fixed::whole(50), 1)), "3.5");
    Notional n;
    n.add(Fixed::whole(30), *parseFixed("10.1"));
    n.add(Fixed::whole(70), *parseFixed("10.2"));
    EXPECT_EQ(fixedText(averagePrice(n, Fixed::whole(100))), "10.17");
    Notional thirds;
    thirds.add(Fixed::whole(1), Fixed::whole(1));
    thirds.add(Fixed::whole(2), Fixed::whole(2));
    EXPECT_EQ(fixedText(averagePrice(thirds, Fixed::whole(3))), "1.66666667");  // half up
    EXPECT_EQ(fixedText(averagePrice(Notional{}, Fixed{})), "0");
}

}  // namespace
