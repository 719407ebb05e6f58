// The log reader's eight-byte word tricks, gathered: each looks at eight
// bytes of a record at once where the plain way looks at one, and each has
// its plain version beside it, which says what it computes. The plain ones
// are the reference: fuzz/log_words_fuzz.cpp compares every trick with its
// plain version on generated and mutated records, and bench/micro.cpp times
// both. Words are read with memcpy (no alignment needed); the tricks that
// depend on byte order take the plain way on a big-endian machine.
//
// What each buys is said at each: its micro-benchmark (bench/micro.cpp, CPU
// time, fast against plain), and the CPU time of the whole reader on a
// generated 96 MB log of 520,000 records when only that trick is plain
// (median of 9 runs; all tricks: --stats 0.130 s, listing 0.249 s; all plain:
// 0.149 s and 0.319 s). Runs on a shared machine vary by about 5 %.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace qlog::words {

inline uint64_t load8(const char* p) {
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return w;
}

inline constexpr uint64_t ones = 0x0101010101010101ULL;
inline constexpr uint64_t highs = 0x8080808080808080ULL;

// The high bit of every byte of `w` that is zero (the lowest flagged byte is
// exact; bytes above a zero byte may be flagged falsely).
inline constexpr uint64_t zeroBytes(uint64_t w) { return (w - ones) & ~w & highs; }

inline constexpr bool littleEndian = std::endian::native == std::endian::little;

// Built with -DQUORVANE_LOG_PLAIN_WORDS=MASK the reader takes the plain
// version of the tricks in MASK (1 findByte, 2 timestampShape, 4 plainPrefix,
// 8 sameText, 16 peerHash; 31 all): how the whole reader is measured without
// each of them.
#ifndef QUORVANE_LOG_PLAIN_WORDS
#define QUORVANE_LOG_PLAIN_WORDS 0
#endif
inline constexpr unsigned plainMask = QUORVANE_LOG_PLAIN_WORDS;

// --- findByte: the first `c` in [p, end), or end. --------------------------
// Plain: one byte at a time.
inline const char* findBytePlain(const char* p, const char* end, char c) {
    while (p < end && *p != c) ++p;
    return p;
}
// Fast: the zero-byte test on eight bytes xor `c`. The spans it searches are
// short (a peer, a message's first fields): it costs no call, unlike memchr,
// and skips seven of eight compares. On a message's many short fields alone
// it gains nothing (micro: 68 against 64 ns for every "|" of a report), but
// the reader gains where the spans are longer: without it --stats takes 3 %
// more, the listing 8 % more.
inline const char* findByte(const char* p, const char* end, char c) {
    if constexpr (littleEndian && !(plainMask & 1)) {
        const uint64_t pattern = ones * static_cast<unsigned char>(c);
        while (end - p >= 8) {
            const uint64_t hit = zeroBytes(load8(p) ^ pattern);
            if (hit != 0) return p + (std::countr_zero(hit) >> 3);
            p += 8;
        }
    }
    return findBytePlain(p, end, c);
}

// --- timestampShape: "YYYY-MM-DD HH:MM:SS.mmm" at p (23 bytes readable). ----
inline constexpr std::string_view tsLayout = "dddd-dd-dd dd:dd:dd.ddd";

// Plain: byte by byte against the layout.
inline bool timestampShapePlain(const char* p) {
    for (std::size_t i = 0; i < tsLayout.size(); ++i) {
        const bool ok = tsLayout[i] == 'd' ? p[i] >= '0' && p[i] <= '9' : p[i] == tsLayout[i];
        if (!ok) return false;
    }
    return true;
}

namespace detail {
// Per word at `at` of the layout: the mask of its digit bytes and the
// separators it holds.
struct WordShape {
    uint64_t digits = 0, seps = 0;
};
constexpr WordShape wordShape(std::size_t at) {
    WordShape w;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = tsLayout[at + i];
        if (c == 'd')
            w.digits |= uint64_t{0xff} << (8 * i);
        else
            w.seps |= uint64_t{static_cast<unsigned char>(c)} << (8 * i);
    }
    return w;
}
inline constexpr WordShape tsWords[3] = {wordShape(0), wordShape(8), wordShape(15)};
}  // namespace detail

// Fast: three words (the last overlapping the second), with no branch: the
// separators in place, and every other byte a digit (high nibble 3, and
// adding 6 to its low nibble does not carry). Every record and every "["
// inside a message is tested against it. Micro: 3.1 against 9.9 ns; without
// it --stats takes 12 % more, the listing 5 % more.
inline bool timestampShape(const char* p) {
    if constexpr (littleEndian && !(plainMask & 2)) {
        constexpr uint64_t highNibbles = 0xf0f0f0f0f0f0f0f0ULL;
        constexpr uint64_t lowNibbles = 0x0f0f0f0f0f0f0f0fULL;
        constexpr uint64_t threes = 0x3030303030303030ULL;
        constexpr uint64_t sixes = 0x0606060606060606ULL;
        uint64_t bad = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const detail::WordShape& s = detail::tsWords[k];
            const uint64_t w = load8(p + (k == 2 ? 15 : 8 * k));
            bad |= (w & ~s.digits) ^ s.seps;
            bad |= ((w & highNibbles) ^ threes) & s.digits;
            bad |= ((w & lowNibbles) + sixes) & highNibbles & s.digits;
        }
        return bad == 0;
    } else {
        return timestampShapePlain(p);
    }
}

// --- plainPrefix: how many leading bytes of a value need no escaping. ------
// A byte needs it when it is below 0x20, 0x7F, 0xC2 (a C1 control may
// follow) or a backslash (an escape may begin).
inline bool plainByte(unsigned char c) { return c >= 0x20 && c != 0x7f && c != 0xc2 && c != '\\'; }
// Plain: byte by byte.
inline std::size_t plainPrefixPlain(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && plainByte(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}
// Fast: eight bytes at a time with the word tests for "a byte below 0x20"
// and "a byte equal to b"; nearly every value shown is plain from end to
// end. Micro on a 47-byte value: 12.6 against 24.3 ns; without it --stats
// takes 3 % more (peers and types shown), the listing 5 % more.
inline std::size_t plainPrefix(std::string_view s) {
    std::size_t i = 0;
    if constexpr (littleEndian && !(plainMask & 4)) {
        for (; i + 8 <= s.size(); i += 8) {
            const uint64_t w = load8(s.data() + i);
            const uint64_t special = ((w - ones * 0x20) & ~w & highs) |
                                     zeroBytes(w ^ (ones * 0x7f)) | zeroBytes(w ^ (ones * 0xc2)) |
                                     zeroBytes(w ^ (ones * '\\'));
            if (special != 0) break;
        }
    }
    return i + plainPrefixPlain(s.substr(i));
}

// --- sameText: equality of two short texts (peers, times). -----------------
// Plain: the library's comparison.
inline bool sameTextPlain(std::string_view a, std::string_view b) { return a == b; }
// Fast: inline, by eight-byte words, the last one overlapping the words
// before; a library call per comparison costs more than the comparison of a
// peer's fifteen bytes, or of a tag's two. Micro on a peer: 1.6 against 1.9
// ns; without it --stats takes 7 % more, the listing (a tag compared per field
// shown) 19 % more.
inline bool sameText(std::string_view a, std::string_view b) {
    if constexpr ((plainMask & 8) != 0) return sameTextPlain(a, b);
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8)
        if (load8(a.data() + i) != load8(b.data() + i)) return false;
    return load8(a.data() + n - 8) == load8(b.data() + n - 8);
}

// --- peerHash: a hash of a peer's text for the tables kept per peer. -------
// Plain: the library's string hash.
inline std::size_t peerHashPlain(std::string_view peer) {
    return std::hash<std::string_view>{}(peer);
}
// Fast: the first and last eight bytes and the length, mixed by one
// multiply; peers differ in their ends (the port). Micro: 1.1 against 9.2 ns;
// without it --stats takes 3 % more (the listing keeps no table).
inline std::size_t peerHash(std::string_view peer) {
    if constexpr ((plainMask & 16) != 0) return peerHashPlain(peer);
    const std::size_t n = peer.size();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        a = load8(peer.data());
        b = load8(peer.data() + n - 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) a = (a << 8) | static_cast<unsigned char>(peer[i]);
    }
    const uint64_t h = (a ^ (b * 0x9e3779b97f4a7c15ULL) ^ n) * 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace qlog::words
