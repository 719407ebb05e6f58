#include "clientfix/fix44_names.hpp"

#include "clientfix/fields.hpp"

#include <algorithm>

namespace cfix {
namespace {

struct FieldEntry {
    int tag;
    const char* name;
};

struct ValueEntry {
    int tag;
    const char* value;
    const char* name;
};

// Orders value entries by tag alone, either way round.
struct TagLess {
    bool operator()(const ValueEntry& e, int t) const { return e.tag < t; }
    bool operator()(int t, const ValueEntry& e) const { return t < e.tag; }
};

// Both tables are sorted: fields by tag, values by tag and then value bytes.
#include "clientfix/fix44_names_table.inc"

}  // namespace

std::string_view fieldName(int tag) {
    const auto* end = std::end(fieldTable);
    const auto* it = std::lower_bound(std::begin(fieldTable), end, tag,
                                      [](const FieldEntry& e, int t) { return e.tag < t; });
    return it != end && it->tag == tag ? std::string_view(it->name) : std::string_view();
}

std::string_view valueName(int tag, std::string_view value) {
    // The tag's entries first, by number alone: most tags have none, and
    // comparing value texts costs a length count each.
    const auto [first, last] =
        std::equal_range(std::begin(valueTable), std::end(valueTable), tag, TagLess{});
    if (first == last) return {};
    const auto* it = std::lower_bound(
        first, last, value,
        [](const ValueEntry& e, std::string_view v) { return std::string_view(e.value) < v; });
    return it != last && it->value == value ? std::string_view(it->name) : std::string_view();
}

bool hasValueNames(int tag) {
    return std::binary_search(std::begin(valueTable), std::end(valueTable), tag, TagLess{});
}

int tagNumber(std::string_view text) {
    const std::optional<uint64_t> n = decimalValue(text, 9);
    return n ? static_cast<int>(*n) : -1;
}

}  // namespace cfix
