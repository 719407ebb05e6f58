// Taking a message apart into its fields, in order, as views into its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cfix {

struct Field {
    std::string_view tag;    // the text before the first '=' (all of a piece without '=')
    std::string_view value;  // the text after it, up to the SOH
};

// Every field of `msg` in order. A trailing piece without SOH counts as a
// field; an empty piece between two SOH is an empty field.
std::vector<Field> parseFields(std::string_view msg);

// The value of the first field with tag `tag` ("35"), or empty when there is
// none. "35" never matches a field "135=".
std::string_view fieldValue(std::string_view msg, std::string_view tag);

// Whether `msg` holds a field with tag `tag`.
bool hasField(std::string_view msg, std::string_view tag);

// The value of `text` when it is 1 to `maxDigits` (at most 19) decimal digits,
// no sign and no blank: a tag, a MsgSeqNum, a CheckSum. Nothing otherwise.
std::optional<uint64_t> decimalValue(std::string_view text, std::size_t maxDigits);

}  // namespace cfix
