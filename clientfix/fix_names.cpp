#include "clientfix/fix_names.hpp"

#include "clientfix/fields.hpp"

#include <algorithm>
#include <span>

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

struct VersionTables {
    std::span<const FieldEntry> fields;
    std::span<const ValueEntry> values;
};

// Orders value entries by tag alone, either way round.
struct TagLess {
    bool operator()(const ValueEntry& e, int t) const { return e.tag < t; }
    bool operator()(int t, const ValueEntry& e) const { return t < e.tag; }
};

// Each version's tables are sorted: fields by tag, values by tag and then
// value bytes.
#include "clientfix/fix_names_table.inc"

static_assert(std::size(versionTables) == std::size(allVersions));

const VersionTables& tablesOf(Version v) { return versionTables[static_cast<std::size_t>(v)]; }

}  // namespace

std::string_view fieldName(Version v, int tag) {
    const std::span<const FieldEntry> fields = tablesOf(v).fields;
    const auto it = std::lower_bound(fields.begin(), fields.end(), tag,
                                     [](const FieldEntry& e, int t) { return e.tag < t; });
    return it != fields.end() && it->tag == tag ? std::string_view(it->name) : std::string_view();
}

std::string_view valueName(Version v, int tag, std::string_view value) {
    const std::span<const ValueEntry> values = tablesOf(v).values;
    // The tag's entries first, by number alone: most tags have none, and
    // comparing value texts costs a length count each.
    const auto [first, last] = std::equal_range(values.begin(), values.end(), tag, TagLess{});
    if (first == last) return {};
    const auto it = std::lower_bound(
        first, last, value,
        [](const ValueEntry& e, std::string_view x) { return std::string_view(e.value) < x; });
    return it != last && it->value == value ? std::string_view(it->name) : std::string_view();
}

bool hasValueNames(Version v, int tag) {
    const std::span<const ValueEntry> values = tablesOf(v).values;
    return std::binary_search(values.begin(), values.end(), tag, TagLess{});
}

int tagNumber(std::string_view text) {
    const std::optional<uint64_t> n = decimalValue(text, 9);
    return n ? static_cast<int>(*n) : -1;
}

}  // namespace cfix
