// FIX 4.4 tag=value message text: composing outbound messages, the CheckSum,
// and reading one tag's value out of an inbound message.
// Pure functions (apart from the clock reading in buildFixMsg); thread-safe.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

inline constexpr char SOH = '\x01';

// Three decimal digits: the sum of all bytes modulo 256, zero-padded.
std::string calculateChecksum(std::string_view text);

// The whole outbound message: 8, 9, 35, 49, 56, 52, body fields, 10.
// `body` is a run of fields each ending with '|'; every '|' in the header
// values and the body becomes SOH before BodyLength and CheckSum are counted.
std::string buildFixMsg(std::string_view msgType, std::string_view sender, std::string_view target,
                        std::string_view body);

// As buildFixMsg, with the SendingTime taken from `now` (UTC).
std::string buildFixMsgAt(std::string_view msgType, std::string_view sender,
                          std::string_view target, std::string_view body, const timespec& now);

// SendingTime text "YYYYMMDD-HH:MM:SS.mmm" in UTC, milliseconds truncated.
inline constexpr std::size_t sendingTimeLen = 21;
void formatSendingTime(const timespec& now, char out[sendingTimeLen]);

// Value of the first field whose text begins with `tag` "=", or empty when
// there is none. The view points into `msg`.
std::string_view getTagValue(std::string_view msg, std::string_view tag);
