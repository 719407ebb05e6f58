// Plain decimal numbers in FIX text (BodyLength, CheckSum, a DATA field's
// length, MsgSeqNum): the one reader of them on the server's side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The value of `text` when it is 1 to `maxDigits` (at most 19) decimal digits:
// no sign, no blank, no point; nothing otherwise.
inline std::optional<uint64_t> readDecimal(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}
