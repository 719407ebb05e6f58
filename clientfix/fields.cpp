/*
 * Cuts a message at each SOH and each piece at its first '=', and reads plain decimal text. The
 * three field lookups are callbacks run by one shared walk, which stops as soon as a callback
 * returns true.
 */
#include "clientfix/fields.hpp"

#include <charconv>

namespace cfix {

namespace {

Field splitPiece(std::string_view piece) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return {piece, {}};
    return {piece.substr(0, eq), piece.substr(eq + 1)};
}

// Calls f(Field) for every field until it returns true; returns whether one did.
template <class F>
bool eachField(std::string_view msg, F&& f) {
    while (!msg.empty()) {
        const std::size_t end = msg.find('\x01');
        if (f(splitPiece(msg.substr(0, end)))) return true;
        // Without this break a last piece lacking its SOH would be read forever: npos + 1 wraps to
        // 0, so remove_prefix would drop nothing.
        if (end == std::string_view::npos) break;
        msg.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

std::vector<Field> parseFields(std::string_view msg) {
    std::vector<Field> out;
    eachField(msg, [&](const Field& f) {
        out.push_back(f);
        return false;
    });
    return out;
}

std::string_view fieldValue(std::string_view msg, std::string_view tag) {
    std::string_view value;
    eachField(msg, [&](const Field& f) {
        if (f.tag != tag) return false;
        value = f.value;
        return true;
    });
    return value;
}

bool hasField(std::string_view msg, std::string_view tag) {
    return eachField(msg, [&](const Field& f) { return f.tag == tag; });
}

std::optional<uint64_t> decimalValue(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "12a" gives 12 without an error
    // and only the end test refuses it.
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

}  // namespace cfix
