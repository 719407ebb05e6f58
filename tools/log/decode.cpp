/*
 * Turns escaped log values back into the peer's bytes and escapes them again for a terminal,
 * skipping both steps when the whole value is plain.
 */
#include "tools/log/decode.hpp"

#include "base/escape.hpp"
#include "tools/log/words.hpp"

#include <cstdint>
#include <cstring>

namespace qlog {

namespace {

// Uppercase digits give -1, so "\x0A" stays text.
inline int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of a server escape at `p` ("\x0a"), or -1.
inline int escapedByte(std::string_view s, std::size_t p) {
    // The length test comes first and keeps the four reads below inside `s`.
    if (p + 4 > s.size() || s[p] != '\\' || s[p + 1] != 'x') return -1;
    const int hi = hexDigit(s[p + 2]);
    const int lo = hexDigit(s[p + 3]);
    if (hi < 0 || lo < 0) return -1;
    const int b = hi * 16 + lo;
    // "\x1f" gives 1 * 16 + 15 = 31 and is decoded; "\x41" gives 65 and is refused.
    return b < 0x20 || b == 0x7f ? b : -1;
}

}  // namespace

std::string decodeValue(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int b = escapedByte(s, i);
        if (b >= 0) {
            out.push_back(static_cast<char>(b));
            // The loop's own ++i steps over the escape's fourth character.
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void appendSafe(std::string& out, std::string_view bytes) {
    appendTerminalSafe(out, bytes, SohAs::Escaped, InvalidUtf8::Pass);
}

void appendShown(std::string& out, std::string_view s) {
    if (words::plainPrefix(s) == s.size()) {
        out.append(s);
        return;
    }
    appendSafe(out, decodeValue(s));
}

}  // namespace qlog
