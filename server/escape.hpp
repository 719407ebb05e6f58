// Makes a peer's bytes safe to show on one line of the console or the audit
// log: every byte below 0x20 and the byte 0x7F becomes "\xNN" (lowercase hex),
// so a peer cannot start a false line or send terminal escape sequences.
// Bytes from 0x80 up pass through, so UTF-8 text stays readable.
#pragma once

#include <string>
#include <string_view>

enum class SohAs { Escaped, Bar };

// Appends `in` to `out` escaped; with SohAs::Bar the SOH byte becomes "|".
void appendEscaped(std::string& out, std::string_view in, SohAs soh = SohAs::Escaped);
