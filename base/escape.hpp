// Makes a peer's bytes safe to show on one line of a terminal, by two rules:
// the server's, for its console and audit log, and the tools'.
#pragma once

#include <string>
#include <string_view>

enum class SohAs { Escaped, Bar };

// The server's rule: every byte below 0x20 and the byte 0x7F becomes "\xNN"
// (lowercase hex), so a peer cannot start a false line or send terminal
// escape sequences. Bytes from 0x80 up pass through, so UTF-8 text stays
// readable. It is part of the console's and the audit log's format, which
// quorvane-log reads back, so it never changes. Appends `in` to `out`
// escaped; with SohAs::Bar the SOH byte becomes "|".
void appendEscaped(std::string& out, std::string_view in, SohAs soh = SohAs::Escaped);

// What the tools' rule makes of a byte that begins no valid UTF-8 sequence.
enum class InvalidUtf8 { Escaped, Pass };

// The tools' rule, stricter: a terminal also obeys the C1 controls (U+0080 to
// U+009F), so both bytes of one become "\xNN" too, besides the bytes below
// 0x20 and 0x7F; with SohAs::Bar the SOH byte becomes "|". quorvane-client
// shows a live message byte by byte and escapes invalid UTF-8 as well
// (InvalidUtf8::Escaped); quorvane-log shows the log's bytes as they stand,
// as grep would, and passes it (InvalidUtf8::Pass).
void appendTerminalSafe(std::string& out, std::string_view in, SohAs soh, InvalidUtf8 invalid);
