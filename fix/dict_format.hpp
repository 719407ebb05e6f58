// Whether a value has the data format of its FIX type: numbers, CHAR,
// Boolean, and the date and time texts with their ranges.
#pragma once

#include "fix/dict.hpp"

#include <string>
#include <string_view>

namespace fixdict {

// Whether values of the type have a format to check (a STRING has none).
inline bool hasOwnFormat(FieldType t) {
    switch (t) {
        case FieldType::None:
        case FieldType::String:
        case FieldType::MultipleValueString:
        case FieldType::MultipleStringValue:
        case FieldType::Data:
        case FieldType::XmlData:
        case FieldType::Currency:
        case FieldType::Country:
        case FieldType::Exchange:
        case FieldType::Language:
        case FieldType::Xid:
        case FieldType::XidRef: return false;
        default: return true;
    }
}

// `value` is not empty. Types without a format of their own (STRING, DATA,
// CURRENCY...) take any value.
bool hasValidFormat(FieldType type, std::string_view value);

// Whether `value` begins with "YYYYMMDD-HH:MM:SS" written with digits (any
// digits: the ranges are not looked at), read a word at a time.
bool hasTimestampLayout(std::string_view value);

// What a person is told the value should look like: "QTY",
// "UTCTIMESTAMP (YYYYMMDD-HH:MM:SS[.sss])".
std::string_view formatDescription(FieldType type);

// A value as a person reads it in a sentence: bytes outside printable ASCII
// as \xNN, and past 40 bytes cut with "...".
std::string printable(std::string_view value);

}  // namespace fixdict
