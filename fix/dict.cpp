/*
 * Answers lookups in the constant tables of one FIX version: a tag's definition, a message type, a
 * scope's members and groups, and a field's listed values with their meanings. A caller picks the
 * tables with dictionaryOf and passes that Dictionary to the other lookups, which keep no state of
 * their own. Most of them are binary searches, so the tables must stay sorted by tag, by message
 * key, or by unsigned byte order for a field's values. Scopes and fields hold offsets into arrays
 * shared by the whole dictionary, so a search covers just their own slice.
 */
#include "fix/dict.hpp"

#include <algorithm>

namespace fixdict {

// A const at namespace scope has internal linkage by default; extern lets these names refer to
// tables defined in another source file.
extern const Dictionary dictionaryFix42;
extern const Dictionary dictionaryFix43;
extern const Dictionary dictionaryFix44;
extern const Dictionary dictionaryFix50Sp2;

const Dictionary& dictionaryOf(FixVersion v) {
    switch (v) {
        case FixVersion::Fix42: return dictionaryFix42;
        case FixVersion::Fix43: return dictionaryFix43;
        case FixVersion::Fix44: return dictionaryFix44;
        case FixVersion::Fix50Sp2: return dictionaryFix50Sp2;
    }
    // Reached only by a value that is no enumerator; dictionaryName falls back to the same
    // version, so tables and name agree.
    return dictionaryFix44;
}

std::string_view dictionaryName(FixVersion v) {
    switch (v) {
        case FixVersion::Fix42: return "FIX 4.2";
        case FixVersion::Fix43: return "FIX 4.3";
        case FixVersion::Fix44: return "FIX 4.4";
        case FixVersion::Fix50Sp2: return "FIX 5.0 SP2";
    }
    return "FIX 4.4";
}

// Sets `slot` only when the tag is found, so a caller that ignores the result must initialise it
// first, as slotOf does.
const FieldDef* highFieldDef(const Dictionary& d, int tag, int& slot) {
    const HighField* first = d.highFields;
    const HighField* last = first + d.highCount;
    const HighField* it =
        std::lower_bound(first, last, tag, [](const HighField& f, int t) { return f.tag < t; });
    if (it == last || it->tag != tag) return nullptr;
    // High fields take the slots just after the dense tags: with a denseMax of 1000, the entry at
    // index 2 gets slot 1003.
    slot = d.denseMax + 1 + static_cast<int>(it - first);
    return &it->def;
}

const MessageDef* messageDef(const Dictionary& d, std::string_view type) {
    if (type.size() == 1) {
        // The table holds the index plus one, leaving 0 for an unknown type. Without the unsigned
        // cast, a byte above 127 could become a negative index.
        const std::uint8_t i = d.oneByteTypes[static_cast<unsigned char>(type[0])];
        return i ? &d.messageDefs[i - 1] : nullptr;
    }
    if (type.empty() || type.size() > 2) return nullptr;
    auto key = static_cast<std::uint16_t>(static_cast<unsigned char>(type[0]));
    // The first character is the low byte, so "AE" gives 0x4541. The keys are sorted by this
    // number, not alphabetically: "BA" (0x4142) comes before "AB" (0x4241).
    key = static_cast<std::uint16_t>(key | static_cast<unsigned char>(type[1]) << 8);
    const MessageKey* end = d.messageKeys + d.messageCount;
    const MessageKey* it = std::lower_bound(
        d.messageKeys, end, key, [](const MessageKey& m, std::uint16_t k) { return m.key < k; });
    return it != end && it->key == key ? &d.messageDefs[it->index] : nullptr;
}

namespace {

const Member* findMember(const Member* first, const Member* last, int tag) {
    const Member* it =
        std::lower_bound(first, last, tag, [](const Member& m, int t) { return m.tag < t; });
    return it != last && it->tag == tag ? it : nullptr;
}

}  // namespace

// Searches only the members from highFrom on; a member placed before that gives false here, while
// memberOf searches them all.
bool isHighMember(const Dictionary& d, const Scope& s, int tag) {
    const Member* first = d.members + s.firstMember;
    return findMember(first + s.highFrom, first + s.memberCount, tag) != nullptr;
}

const Member* memberOf(const Dictionary& d, const Scope& s, int tag) {
    const Member* first = d.members + s.firstMember;
    return findMember(first, first + s.memberCount, tag);
}

// A tag outside the scope gives -1, and checkField opens a group only for an index of 0 or more.
int groupOf(const Dictionary& d, const Scope& s, int tag) {
    const Member* m = memberOf(d, s, tag);
    return m ? m->group : -1;
}

namespace {

// Byte order, as the values are sorted; short values need no memcmp call.
bool lessBytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    // When one value is a prefix of the other, the shorter sorts first: "1" before "10".
    return a.size() < b.size();
}

bool isOneValue(const Dictionary& d, const FieldDef& def, std::string_view value) {
    const std::string_view* first = d.enumValues + def.firstValue;
    const std::string_view* last = first + def.valueCount;
    const std::string_view* it = std::lower_bound(first, last, value, lessBytes);
    // lower_bound already ensures that *it is not less than the value, so one more comparison
    // proves them equal.
    return it != last && !lessBytes(value, *it);
}

}  // namespace

bool isListedValue(const Dictionary& d, const FieldDef& def, std::string_view value) {
    if (!isMultipleValue(def.type)) return isOneValue(d, def, value);
    // Values separated by single spaces; an empty one (two spaces) is none of them.
    for (;;) {
        const std::size_t space = value.find(' ');
        if (!isOneValue(d, def, value.substr(0, space))) return false;
        // Must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed and the
        // loop would never end.
        if (space == std::string_view::npos) return true;
        value.remove_prefix(space + 1);
    }
}

// `i` counts from the field's own first value and is not checked; it must be below def.valueCount.
std::string_view enumValue(const Dictionary& d, const FieldDef& def, int i) {
    return d.enumValues[def.firstValue + static_cast<std::uint32_t>(i)];
}

// Looks up the value whole, so a list such as "A B" must be split by the caller to get each
// meaning.
std::string_view valueMeaning(const Dictionary& d, const FieldDef& def, std::string_view value) {
    const std::string_view* first = d.enumValues + def.firstValue;
    const std::string_view* last = first + def.valueCount;
    const std::string_view* it = std::lower_bound(first, last, value, lessBytes);
    if (it == last || lessBytes(value, *it)) return {};
    // Meanings run parallel to the whole value array, so the index counts from its start, not from
    // `first`: firstValue 40 and a match on the second value read entry 41.
    return d.enumMeanings[it - d.enumValues];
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
        case FieldType::UtcDate: return "UTCDATE";
        case FieldType::MultipleStringValue: return "MULTIPLESTRINGVALUE";
        case FieldType::MultipleCharValue: return "MULTIPLECHARVALUE";
        case FieldType::XmlData: return "XMLDATA";
        case FieldType::Language: return "LANGUAGE";
        case FieldType::LocalMktTime: return "LOCALMKTTIME";
        case FieldType::TzTimeOnly: return "TZTIMEONLY";
        case FieldType::TzTimestamp: return "TZTIMESTAMP";
        case FieldType::TagNum: return "TAGNUM";
        case FieldType::Xid: return "XID";
        case FieldType::XidRef: return "XIDREF";
    }
    return "";
}

}  // namespace fixdict
