// Test messages written with '|' for the SOH field terminator, so that a
// table holds one message per line: "35=A|49=X|"_soh.
#pragma once

#include <cstddef>
#include <string>

inline std::string operator""_soh(const char* text, std::size_t len) {
    std::string out(text, len);
    for (char& c : out)
        if (c == '|') c = '\x01';
    return out;
}
