// A byte string as a JSON string for the tools' --json output: quoted, '"'
// and '\' escaped, C0 and C1 controls and DEL as \u00XX, each byte that
// begins no valid UTF-8 sequence as \uFFFD; valid UTF-8 passes as it is.
#pragma once

#include <string>
#include <string_view>

void appendJsonString(std::string& out, std::string_view bytes);
