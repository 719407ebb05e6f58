// Message text of the session layer: body fields appended with SOH, and
// numbers read back. Whole messages are composed by fix/message.hpp's
// appendFixMsg (header order 8, 9, 35, 49, 56, 34, 52, then 43 and 122 on a
// message sent again). Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends "tag=value" and SOH.
void appendField(std::string& out, std::string_view tag, std::string_view value);
void appendField(std::string& out, std::string_view tag, uint64_t value);

// Parses a positive decimal number without sign or leading blanks.
bool parseSeqNum(std::string_view text, uint64_t& out);
