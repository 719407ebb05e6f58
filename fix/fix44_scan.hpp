// Reads a FIX message field by field (tag=value SOH), as the framing check and
// the dictionary check both walk it. A DATA field that follows its length
// field is taken as exactly that many bytes, so its value may hold SOH.
#pragma once

#include "fix/fix44_dict.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace fix44 {

inline constexpr char soh = '\x01';

struct RawField {
    std::size_t start = 0;     // offset of the tag's first digit
    std::string_view tagText;  // the tag's digits
    int tag = -1;              // its number; -1 for a leading zero or more than 9 digits
    std::string_view value;
    std::size_t end = 0;  // offset just past its SOH
};

// The number a tag's digits write, -1 when they are not a tag number FIX
// would write ("0", a leading zero, more than 9 digits).
inline int tagNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return -1;
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

// A DATA field's length when `prev` is its length field, else -1.
inline long dataLength(const FieldDef* def, const RawField& prev) {
    if (!def || def->type != FieldType::Data || def->lengthTag != prev.tag) return -1;
    if (prev.value.empty() || prev.value.size() > 9) return -1;
    long n = 0;
    for (const char c : prev.value) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads the field beginning at `pos` into `f`; `prev` is the field before it.
// False when the bytes there are not digits, '=', a value and SOH.
inline bool readField(std::string_view msg, std::size_t pos, const RawField& prev, RawField& f) {
    const char* const data = msg.data();
    const std::size_t n = msg.size();
    std::size_t at = pos;
    while (at < n && data[at] >= '0' && data[at] <= '9') ++at;
    if (at == pos || at >= n || data[at] != '=') return false;
    f.start = pos;
    f.tagText = msg.substr(pos, at - pos);
    f.tag = tagNumber(f.tagText);
    const std::size_t valueStart = at + 1;
    const long len = dataLength(fieldDef(f.tag), prev);
    if (len >= 0 && valueStart + static_cast<std::size_t>(len) < n &&
        data[valueStart + static_cast<std::size_t>(len)] == soh) {
        f.value = msg.substr(valueStart, static_cast<std::size_t>(len));
        f.end = valueStart + static_cast<std::size_t>(len) + 1;
        return true;
    }
    const void* hit =
        valueStart < n ? std::memchr(data + valueStart, soh, n - valueStart) : nullptr;
    if (!hit) return false;
    const auto stop = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    f.value = msg.substr(valueStart, stop - valueStart);
    f.end = stop + 1;
    return true;
}

}  // namespace fix44
