// A small JSON reader for the tests of quorvane-log --json: objects keep
// their keys in order, numbers are doubles. Enough to read back what the tool
// writes and to fail on anything that is not JSON.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool b = false;
    double number = 0;
    std::string text;  // String: the decoded UTF-8
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // The member `key` of an object; a Null value when there is none.
    const Json& operator[](std::string_view key) const;
    bool has(std::string_view key) const;
    bool isNull() const { return kind == Kind::Null; }
    // The keys of an object, in order, joined by ",".
    std::string keys() const;
};

// Reads one JSON value that fills `text` (white space around it allowed).
// False with `error` set when it is not exactly that.
bool parseJson(std::string_view text, Json& out, std::string& error);
