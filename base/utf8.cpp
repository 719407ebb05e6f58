/*
 * Classifies UTF-8 bytes by comparing them with fixed ranges, with no decoding to code points and
 * no state.
 */
#include "base/utf8.hpp"

// The caller must pass i < s.size(), because the first byte is read unchecked.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F a
        // surrogate; F0 and F4 are narrowed likewise.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so a sequence cut off by the end of `s` returns 0 before b(1)
    // is read.
    if (i + n > s.size() || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    return n;
}

std::size_t spaceAtStart(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (s.size() >= 2 && b0 == 0xc2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        if (b1 == 0x85 || b1 == 0xa0) return 2;
    }
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
        // Up to 8A the third byte must be at least 80; above that, just the three listed values
        // count.
        if (b0 == 0xe2 && b1 == 0x80 &&
            (b2 <= 0x8a ? b2 >= 0x80 : (b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)))
            return 3;                                          // U+2000..200A, 2028, 2029, 202F
        if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
        if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    }
    return 0;
}
