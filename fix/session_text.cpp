/*
 * Writes tag=value fields, with numbers turned into decimal text first, and reads sequence numbers
 * back.
 */
#include "fix/session_text.hpp"

#include "fix/decimal.hpp"

#include <charconv>

void appendField(std::string& out, std::string_view tag, std::string_view value) {
    out += tag;
    out += '=';
    out += value;
    out += '\x01';
}

void appendField(std::string& out, std::string_view tag, uint64_t value) {
    // The largest uint64_t has 20 digits, so the conversion always fits.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    appendField(out, tag, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

// Zero is refused; out is left untouched on failure.
bool parseSeqNum(std::string_view text, uint64_t& out) {
    const std::optional<uint64_t> v = readDecimal(text, 19);
    if (!v || *v == 0) return false;
    out = *v;
    return true;
}
