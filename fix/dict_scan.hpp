// Reads a FIX message field by field (tag=value SOH), as the framing check and
// the dictionary check both walk it. A DATA field that follows its length
// field is taken as exactly that many bytes, so its value may hold SOH.
#pragma once

#include "fix/decimal.hpp"
#include "fix/dict.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fixdict {

inline constexpr char soh = '\x01';

struct RawField {
    std::size_t start = 0;          // offset of the tag's first digit
    std::string_view tagText;       // the tag's digits
    int tag = -1;                   // its number; -1 for a leading zero or more than 9 digits
    const FieldDef* def = nullptr;  // its definition, nullptr when the version has none
    int slot = 0;                   // its seen-set slot, where it has a definition
    std::string_view value;
    std::size_t end = 0;  // offset just past its SOH
};

// A DATA field's length when `prev` is its length field, else -1.
inline long dataLength(const FieldDef* def, const RawField& prev) {
    if (!def || !isData(def->type) || def->lengthTag != prev.tag) return -1;
    const std::optional<uint64_t> n = readDecimal(prev.value, 9);
    return n ? static_cast<long>(*n) : -1;
}

// The offset of the first SOH at or after `at`, `n` when there is none;
// eight bytes at a time where eight remain.
inline std::size_t findSoh(const char* data, std::size_t at, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    for (; at + 8 <= n; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + at, 8);
        w ^= ones;  // SOH bytes become zero
        const std::uint64_t zero = (w - ones) & ~w & highs;
        if (zero) return at + static_cast<std::size_t>(std::countr_zero(zero) / 8);
    }
    while (at < n && data[at] != soh) ++at;
    return at;
}

// Reads the field beginning at `pos` into `f`, defined by `d`; `prev` is the
// field before it. False when the bytes there are not digits, '=', a value and SOH.
inline bool readField(const Dictionary& d, std::string_view msg, std::size_t pos,
                      const RawField& prev, RawField& f) {
    static_assert(std::endian::native == std::endian::little, "findSoh counts from the low byte");
    const char* const data = msg.data();
    const std::size_t n = msg.size();
    // The tag: digits, its number read on the way (wrapping past 9 digits,
    // which are then no tag number anyway).
    std::size_t at = pos;
    unsigned tag = 0;
    unsigned digit;
    while (at < n && (digit = static_cast<unsigned char>(data[at]) - unsigned{'0'}) <= 9) {
        tag = tag * 10 + digit;
        ++at;
    }
    if (at == pos || at >= n || data[at] != '=') return false;
    f.start = pos;
    f.tagText = std::string_view(data + pos, at - pos);
    // "0", a leading zero or more than 9 digits: no tag number.
    f.tag = data[pos] == '0' || at - pos > 9 ? -1 : static_cast<int>(tag);
    f.def = fieldDef(d, f.tag, f.slot);
    const std::size_t valueStart = at + 1;
    if (f.def && isData(f.def->type)) {
        const long len = dataLength(f.def, prev);
        if (len >= 0 && valueStart + static_cast<std::size_t>(len) < n &&
            data[valueStart + static_cast<std::size_t>(len)] == soh) {
            f.value = std::string_view(data + valueStart, static_cast<std::size_t>(len));
            f.end = valueStart + static_cast<std::size_t>(len) + 1;
            return true;
        }
    }
    const std::size_t stop = findSoh(data, valueStart, n);
    if (stop >= n) return false;
    f.value = std::string_view(data + valueStart, stop - valueStart);
    f.end = stop + 1;
    return true;
}

}  // namespace fixdict
