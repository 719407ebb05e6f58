/*
 * Turns decimal text into whole units of 1 / 10^8 and back, and does the two calculations that
 * need more than 64 bits. Products of two Fixed are formed in WideInt and divided back to units
 * before they are narrowed to int64_t. Parsing refuses what it cannot hold exactly instead of
 * rounding it.
 */
#include "fix/fixed_point.hpp"

#include <charconv>

namespace {

constexpr int maxDecimals = 8;
// Leading zeros count towards this limit, which also keeps `whole` far from overflow while it is
// being read.
constexpr int maxWholeDigits = 11;
// The whole part must stay below this for the units to fit in an int64_t
// (INT64_MAX / 1e8 is 92233720368.5...).
constexpr int64_t wholeLimit = 92233720368;

}  // namespace

std::optional<Fixed> parseFixed(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t whole = 0;
    int wholeDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (++wholeDigits > maxWholeDigits) return std::nullopt;
        whole = whole * 10 + (text[i++] - '0');
    }
    int64_t frac = 0;
    int fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (++fracDigits > maxDecimals) return std::nullopt;
            frac = frac * 10 + (text[i++] - '0');
        }
    }
    // Refuses leftover characters, and texts without a digit such as "", "-" and ".".
    if (i != text.size() || wholeDigits + fracDigits == 0 || whole >= wholeLimit)
        return std::nullopt;
    // Scales the decimals up to 8 places: "0.3" has frac 3 and one digit, so seven rounds make it
    // 30000000.
    for (int d = fracDigits; d < maxDecimals; ++d) frac *= 10;
    const int64_t units = whole * Fixed::scale + frac;
    return Fixed{negative ? -units : units};
}

void appendFixed(std::string& out, Fixed v) {
    // |INT64_MIN| does not fit; no text parseFixed accepts gets there.
    uint64_t u = v.units < 0 ? 0 - static_cast<uint64_t>(v.units) : static_cast<uint64_t>(v.units);
    if (v.units < 0) out += '-';
    char buf[24];
    const uint64_t scale = static_cast<uint64_t>(Fixed::scale);
    auto end = std::to_chars(buf, buf + sizeof buf, u / scale).ptr;
    out.append(buf, end);
    uint64_t frac = u % scale;
    if (frac == 0) return;
    char digits[maxDecimals];
    for (int d = maxDecimals - 1; d >= 0; --d) {
        digits[d] = static_cast<char>('0' + frac % 10);
        frac /= 10;
    }
    // `frac` was not 0, so a nonzero digit stops this loop with at least one decimal left.
    int n = maxDecimals;
    while (n > 0 && digits[n - 1] == '0') --n;
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
}

std::string fixedText(Fixed v) {
    std::string s;
    appendFixed(s, v);
    return s;
}

// Both the division and the cut to `step` drop the remainder towards zero. For 50 % of 7 with 0
// decimals, raw is 350000000 and step 100000000, which leaves 300000000, or 3.
Fixed percentOf(Fixed v, Fixed percent, int decimals) {
    const WideInt raw = static_cast<WideInt>(v.units) * percent.units / (Fixed::whole(100).units);
    int64_t step = 1;
    for (int d = decimals; d < maxDecimals; ++d) step *= 10;
    const auto units = static_cast<int64_t>(raw);
    return Fixed{units - units % step};
}

Fixed averagePrice(const Notional& notional, Fixed qty) {
    if (qty.units == 0) return Fixed{};
    const WideInt q = qty.units;
    // Adding half the divisor before dividing rounds to the nearest unit: value 5 over q 2 gives
    // (10 + 2) / 4 = 3. Below zero the half is subtracted, so -5 gives -3.
    WideInt avg = (notional.value * 2 + q) / (q * 2);  // half up, both positive
    if (notional.value < 0) avg = (notional.value * 2 - q) / (q * 2);
    return Fixed{static_cast<int64_t>(avg)};
}
