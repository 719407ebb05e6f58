// A request body as the control port takes it: one JSON object of plain
// values (strings, numbers, booleans, null), no nesting, no name twice. A
// number keeps its own text, so that a decimal is read exactly from it and
// never through a binary float. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class FlatJsonKind { Null, Bool, Number, String };

struct FlatJsonValue {
    FlatJsonKind kind = FlatJsonKind::Null;
    bool boolean = false;
    // Number: its text as written ("10.25", "-3", "1e5"); String: the string
    // (UTF-8, escapes undone).
    std::string text;
};

struct FlatJsonField {
    std::string name;
    FlatJsonValue value;
};

// No request takes more than a few fields; a body with more is refused
// before the check for names given twice grows costly.
inline constexpr std::size_t maxFlatJsonFields = 32;

// Reads `body` into its fields, in order. False with `error` ("body: ..." or
// "<name>: ...") when it is not valid JSON, not an object, holds an object or
// an array as a value, names a field twice or has more than maxFlatJsonFields.
bool parseFlatJsonObject(std::string_view body, std::vector<FlatJsonField>& out,
                         std::string& error);

// A field's name as an error message shows it: at most 40 bytes, "..." after
// a cut.
std::string shownFieldName(std::string_view name);
