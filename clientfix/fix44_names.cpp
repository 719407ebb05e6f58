#include "clientfix/fix44_names.hpp"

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
    const auto* end = std::end(valueTable);
    const auto* it = std::lower_bound(
        std::begin(valueTable), end, tag,
        [&](const ValueEntry& e, int t) { return e.tag < t || (e.tag == t && e.value < value); });
    return it != end && it->tag == tag && it->value == value ? std::string_view(it->name)
                                                             : std::string_view();
}

int tagNumber(std::string_view text) {
    if (text.empty() || text.size() > 9) return -1;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace cfix
