// Composing client messages: the standard header filled in, BodyLength and
// CheckSum computed over the bytes that are sent.
#pragma once

#include "clientfix/version.hpp"

#include <string>
#include <string_view>

namespace cfix {

inline constexpr char kSoh = '\x01';

// The byte sum of `bytes` modulo 256, as FIX's CheckSum counts it.
unsigned checksum(std::string_view bytes);

// A CheckSum value as its field carries it: three digits, "038".
std::string checksumText(unsigned sum);

// Appends the field "tag=value" and its SOH to `out`; the value as it is.
void appendField(std::string& out, std::string_view tag, std::string_view value);

// `text` with every '|' turned into SOH, for FIX text written by people.
std::string barsToSoh(std::string_view text);

// The current UTC time as SendingTime: "YYYYMMDD-HH:MM:SS.mmm".
std::string sendingTimeNow();

// What compose fills in around the fields it is given.
struct Header {
    std::string_view sender;           // SenderCompID (49), unless the fields hold one
    std::string_view target;           // TargetCompID (56), unless the fields hold one
    std::string_view sendingTime;      // SendingTime (52), unless the fields hold one; empty: now
    unsigned seqNum = 0;               // MsgSeqNum (34) when not 0 and the fields hold none
    bool resetSeqNum = false;          // ResetSeqNumFlag 141=Y after the header
    Version version = defaultVersion;  // BeginString (8), unless the fields hold one
};

// A complete message from `fields` (tag=value pieces, each ending with SOH;
// a last piece without SOH is taken as ending there). The result is
// 8, 9, 35, 49, 56, 34, 52, 141, then the other fields in their order, then 10:
// BeginString is the header's version's (FIX.4.4 unless told; FIXT.1.1 for
// FIX 5.0 SP2) unless `fields` holds an 8; 9 and 10 from `fields` are
// dropped and computed afresh; 49, 56 and 52 given in `fields` stay where they
// stand in place of the filled-in ones.
std::string compose(std::string_view fields, const Header& header);

// `body` (the fields from 35 on, each ending with SOH) between
// "8=<BeginString of v>", "9=<length of body>" and "10=<checksum>", bytes
// untouched.
std::string wrapBody(std::string_view body, Version v = defaultVersion);

}  // namespace cfix
