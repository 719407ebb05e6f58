// Whether a value has the data format of its FIX 4.4 type: numbers, CHAR,
// Boolean, and the date and time texts with their ranges.
#pragma once

#include "fix/fix44_dict.hpp"

#include <string>
#include <string_view>

namespace fix44 {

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

}  // namespace fix44
