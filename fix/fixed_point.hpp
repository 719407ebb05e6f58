// Prices and quantities as exact decimals: a whole number of hundred-millionths
// in an int64_t, read from and written as FIX text, so that 0.1 + 0.2 is 0.3
// and nothing passes through a binary float. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Fixed {
    static constexpr int64_t scale = 100000000;  // 8 decimal places
    int64_t units = 0;

    static constexpr Fixed whole(int64_t v) { return Fixed{v * scale}; }
    // clang-tidy takes the 0 that the comparisons made from this one compare
    // the result with for a null pointer constant.
    constexpr auto operator<=>(const Fixed&) const = default;  // NOLINT(modernize-use-nullptr)
    constexpr Fixed operator+(Fixed o) const { return Fixed{units + o.units}; }
    constexpr Fixed operator-(Fixed o) const { return Fixed{units - o.units}; }
    constexpr Fixed& operator+=(Fixed o) {
        units += o.units;
        return *this;
    }
    constexpr Fixed& operator-=(Fixed o) {
        units -= o.units;
        return *this;
    }
    constexpr bool positive() const { return units > 0; }
    constexpr bool zero() const { return units == 0; }
};

// "100", "0.3", "-2.50", "+1", ".5", "5.": an optional sign, digits with at
// most one point, at most 8 decimals and a magnitude below 92233720368; no
// blanks, no exponent. Nothing otherwise.
std::optional<Fixed> parseFixed(std::string_view text);

// The shortest text of `v`: "100", "0.3", "-2.5" (no trailing zeros, no point
// for a whole number).
void appendFixed(std::string& out, Fixed v);
std::string fixedText(Fixed v);

// `v` times `percent` / 100, rounded down to the nearest 1 / 10^decimals
// (decimals 0..8): "fill 50 % of 7" with whole lots is 3.
Fixed percentOf(Fixed v, Fixed percent, int decimals);

// The weighted average price of fills: `notional` is the sum of qty * price
// kept in units * units (scale squared) in 128 bits; rounded half up to 8
// decimals. Zero when `qty` is zero.
__extension__ typedef __int128 WideInt;  // GCC's 128-bit integer, for products of two Fixed
struct Notional {
    WideInt value = 0;
    void add(Fixed qty, Fixed price) { value += static_cast<WideInt>(qty.units) * price.units; }
};
Fixed averagePrice(const Notional& notional, Fixed qty);
