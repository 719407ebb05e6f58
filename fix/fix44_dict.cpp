#include "fix/fix44_dict.hpp"

#include <algorithm>
#include <iterator>

namespace fix44 {

#include "fix/fix44_dict_table.inc"

static_assert(maxScopeMembers <= scopeCapacity, "a scope has more members than a bitset holds");

const MessageDef* messageDef(std::string_view type) {
    const auto* end = std::end(messageDefs);
    const auto* it = std::lower_bound(
        std::begin(messageDefs), end, type,
        [](const MessageDef& m, std::string_view t) { return std::string_view(m.type) < t; });
    return it != end && it->type == type ? it : nullptr;
}

namespace {

bool isOneValue(const FieldDef& def, std::string_view value) {
    const std::string_view* first = enumValues + def.firstValue;
    const std::string_view* last = first + def.valueCount;
    const std::string_view* it = std::lower_bound(first, last, value);
    return it != last && *it == value;
}

}  // namespace

bool isEnumValue(const FieldDef& def, std::string_view value) {
    if (def.valueCount == 0) return true;
    if (def.type != FieldType::MultipleValueString) return isOneValue(def, value);
    // Values separated by single spaces; an empty one (two spaces) is none of them.
    for (;;) {
        const std::size_t space = value.find(' ');
        if (!isOneValue(def, value.substr(0, space))) return false;
        if (space == std::string_view::npos) return true;
        value.remove_prefix(space + 1);
    }
}

std::string_view enumValue(const FieldDef& def, int i) { return enumValues[def.firstValue + i]; }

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
    return "";
}

}  // namespace fix44
