/*
 * Looks up the FIX 4.4 tables supplied by the included .inc: message types, the tags of a scope
 * and the listed values of a field. Most lookups are binary searches over a slice that a Scope or
 * FieldDef gives as a start index and a count; one-byte message types use a direct table built at
 * compile time instead. The functions only read the tables, and a miss is answered by null, -1,
 * false or an empty view. The answers hold only while messageKeys is sorted by key, members by tag
 * within a scope, and enumValues by byte within a field.
 */
#include "fix/fix44_dict.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace fix44 {

#include "fix/fix44_dict_table.inc"

static_assert(tagWords <= tagWordCapacity, "more tags than a scope's bitset holds");

namespace {

// The messages of one-byte MsgTypes (most of them, and the busiest) by byte:
// their index in messageDefs plus one, 0 for none.
constexpr std::array<std::uint8_t, 256> oneByteTypes = [] {
    std::array<std::uint8_t, 256> t{};
    // Keys below 256 belong to one-byte types, as a second character goes into the high byte. The
    // plus one tells index 0 apart from an unlisted byte, which keeps its initial 0.
    for (const MessageKey& k : messageKeys)
        if (k.key < 256) t[k.key] = static_cast<std::uint8_t>(k.index + 1);
    return t;
}();
// The highest index is then 253, stored as 254, so the cast to uint8_t loses nothing.
static_assert(std::size(messageDefs) < 255, "one-byte MsgType table holds indexes below 255");

}  // namespace

const MessageDef* messageDef(std::string_view type) {
    if (type.size() == 1) {
        const std::uint8_t i = oneByteTypes[static_cast<unsigned char>(type[0])];
        return i ? &messageDefs[i - 1] : nullptr;
    }
    if (type.empty() || type.size() > 2) return nullptr;
    auto key = static_cast<std::uint16_t>(static_cast<unsigned char>(type[0]));
    // The first character is the low byte and the second the high byte: "AE" becomes 65 + 69 * 256
    // = 17729. The keys in messageKeys must be packed the same way.
    if (type.size() == 2)
        key = static_cast<std::uint16_t>(key | static_cast<unsigned char>(type[1]) << 8);
    const auto* end = std::end(messageKeys);
    const auto* it =
        std::lower_bound(std::begin(messageKeys), end, key,
                         [](const MessageKey& m, std::uint16_t k) { return m.key < k; });
    // The search stops at the first key not below the one sought, which may be a larger key or the
    // end, so both are ruled out before use.
    return it != end && it->key == key ? &messageDefs[it->index] : nullptr;
}

// Returns the group stored with the member, or -1 when the tag does not belong to this scope at
// all.
int groupOf(const Scope& s, int tag) {
    const Member* first = members + s.firstMember;
    const Member* last = first + s.memberCount;
    const Member* it =
        std::lower_bound(first, last, tag, [](const Member& m, int t) { return m.tag < t; });
    return it != last && it->tag == tag ? it->group : -1;
}

namespace {

// Byte order, as the values are sorted; short values need no memcmp call.
bool lessBytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    // Bytes compare as unsigned, so those from 0x80 up sort after ASCII even where char is signed.
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    // A value that begins another sorts before it: "1", "10", "2" are in order.
    return a.size() < b.size();
}

bool isOneValue(const FieldDef& def, std::string_view value) {
    const std::string_view* first = enumValues + def.firstValue;
    const std::string_view* last = first + def.valueCount;
    const std::string_view* it = std::lower_bound(first, last, value, lessBytes);
    return it != last && !lessBytes(value, *it);
}

}  // namespace

bool isListedValue(const FieldDef& def, std::string_view value) {
    if (def.type != FieldType::MultipleValueString) return isOneValue(def, value);
    // Values separated by single spaces; an empty one (two spaces) is none of them.
    for (;;) {
        const std::size_t space = value.find(' ');
        // For the last value `space` is npos and substr takes the whole rest. "A B" is checked as
        // "A", then "B", and one unlisted part fails the whole field.
        if (!isOneValue(def, value.substr(0, space))) return false;
        if (space == std::string_view::npos) return true;
        value.remove_prefix(space + 1);
    }
}

// `i` counts from 0 within the field's own values and must stay below def.valueCount; nothing
// checks it here.
std::string_view enumValue(const FieldDef& def, int i) { return enumValues[def.firstValue + i]; }

// Looks the value up whole, without splitting at spaces as isListedValue does.
std::string_view valueMeaning(const FieldDef& def, std::string_view value) {
    const std::string_view* first = enumValues + def.firstValue;
    const std::string_view* last = first + def.valueCount;
    const std::string_view* it = std::lower_bound(first, last, value, lessBytes);
    if (it == last || lessBytes(value, *it)) return {};
    // enumMeanings runs parallel to enumValues, so the index counts from the start of the whole
    // table, not from the field's first value.
    return enumMeanings[it - enumValues];
}

std::string_view typeName(FieldType t) {
    switch (t) {
        case FieldType::None: return "";
        case FieldType::String: return "STRING";
        case FieldType::Char: return "CHAR";
        case FieldType::Int: return "INT";
        case FieldType::Length: return "LENGTH";
        case FieldType::SeqNum: return "SEQNUM";
        case FieldType::NumInGroup: return "NUMINGROUP";
        case FieldType::DayOfMonth: return "DAYOFMONTH";
        case FieldType::Float: return "FLOAT";
        case FieldType::Qty: return "QTY";
        case FieldType::Price: return "PRICE";
        case FieldType::PriceOffset: return "PRICEOFFSET";
        case FieldType::Amt: return "AMT";
        case FieldType::Percentage: return "PERCENTAGE";
        case FieldType::Boolean: return "BOOLEAN";
        case FieldType::UtcTimestamp: return "UTCTIMESTAMP";
        case FieldType::UtcTimeOnly: return "UTCTIMEONLY";
        case FieldType::UtcDateOnly: return "UTCDATEONLY";
        case FieldType::LocalMktDate: return "LOCALMKTDATE";
        case FieldType::MonthYear: return "MONTHYEAR";
        case FieldType::MultipleValueString: return "MULTIPLEVALUESTRING";
        case FieldType::Data: return "DATA";
        case FieldType::Currency: return "CURRENCY";
        case FieldType::Country: return "COUNTRY";
        case FieldType::Exchange: return "EXCHANGE";
    }
    // Reached only by a number that is no enumerator; without a default case the compiler can warn
    // when a new type lacks its name.
    return "";
}

}  // namespace fix44
