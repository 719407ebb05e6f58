// Message text of the session layer: outbound messages with MsgSeqNum (header
// order 8, 9, 35, 49, 56, 34, 52, then 43 and 122 on a message sent again), body fields appended
// with SOH, and UTC timestamps read back into milliseconds. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// What goes into the standard header of one outbound message.
struct OutHeader {
    std::string_view msgType;
    std::string_view sender;       // SenderCompID (49)
    std::string_view target;       // TargetCompID (56)
    uint64_t seqNum = 0;           // MsgSeqNum (34)
    std::string_view sendingTime;  // SendingTime (52), "YYYYMMDD-HH:MM:SS.mmm"
    // OrigSendingTime (122) of a message sent again; when not empty the
    // header also carries PossDupFlag 43=Y.
    std::string_view origSendingTime;
    // BeginString (8): another version only for the Logout that refuses a
    // Logon in it.
    std::string_view beginString = "FIX.4.4";
};

// Appends the whole message to `out`: header, `body` (fields each ending with
// SOH, bytes as they are), CheckSum.
void appendSessionMsg(std::string& out, const OutHeader& header, std::string_view body);

// Appends "tag=value" and SOH.
void appendField(std::string& out, std::string_view tag, std::string_view value);
void appendField(std::string& out, std::string_view tag, uint64_t value);

// Parses a UTCTimestamp "YYYYMMDD-HH:MM:SS" with an optional fraction of one
// to nine digits into milliseconds since the epoch. False when it is not one.
bool parseUtcTimestamp(std::string_view s, int64_t& msOut);

// Parses a positive decimal number without sign or leading blanks.
bool parseSeqNum(std::string_view text, uint64_t& out);
