// Values of the log back to bytes, and bytes to text that is safe on a
// terminal. The server writes every byte below 0x20 and the byte 0x7F of a
// peer's value as "\xNN" (lowercase hex); other bytes, invalid UTF-8 too, as
// they came. A literal "\x41" sent by a peer is text, not an escape.
#pragma once

#include <string>
#include <string_view>

namespace qlog {

// The bytes the peer sent, from the log text `s`: every "\xNN" that the server writes for a control
// byte becomes that byte; everything else stays.
std::string decodeValue(std::string_view s);

// Appends `bytes` so that no byte can steer a terminal: bytes below 0x20, 0x7F
// and the C1 controls in UTF-8 (U+0080..U+009F) become "\xNN"; all else,
// invalid UTF-8 included, passes (the tools' escaping rule, base/escape.hpp).
void appendSafe(std::string& out, std::string_view bytes);

// appendSafe(decodeValue(s)) without the copy when nothing needs it.
void appendShown(std::string& out, std::string_view s);

}  // namespace qlog
