// Checks one inbound message against the FIX 4.4 data dictionary: its framing
// (what a counterparty drops without a word) and its fields (what it answers
// with a Reject). Pure: no I/O, no clock, no state; thread-safe. The tables are
// generated from the FIX 4.4 data dictionary (fix/gen_fix44_dict.py).
#pragma once

#include "fix/fix_version.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// SessionRejectReason (373) values, as FIX 4.4 numbers them.
enum class RejectReason : int {
    InvalidTagNumber = 0,
    RequiredTagMissing = 1,
    TagNotDefinedForMsgType = 2,
    UndefinedTag = 3,
    TagWithoutValue = 4,
    ValueOutOfRange = 5,
    IncorrectDataFormat = 6,
    DecryptionProblem = 7,
    SignatureProblem = 8,
    CompIdProblem = 9,
    SendingTimeAccuracy = 10,
    InvalidMsgType = 11,
    XmlValidationError = 12,
    TagAppearsMoreThanOnce = 13,
    TagOutOfOrder = 14,
    RepeatingGroupOutOfOrder = 15,
    IncorrectNumInGroup = 16,
    NonDataValueHasDelimiter = 17,
    Other = 99,
};

// Stable lower-case name of a reason ("required-tag-missing"), for tools and
// for people reading a log.
std::string_view rejectReasonName(RejectReason r);

// The reason as FIX texts name it ("Required tag missing", "CompID problem"),
// the start of a Reject's Text.
std::string_view rejectReasonText(RejectReason r);

// Why a message cannot be taken as a FIX 4.4 message at all. A counterparty
// drops such a message without an answer and without counting its MsgSeqNum.
enum class Garble : std::uint8_t {
    None,
    Layout,       // not a run of tag=value fields each ending with SOH, or 8/9/35 not first
    BeginString,  // 8 is not FIX.4.4
    BodyLength,   // 9 does not count the bytes from 35= to the SOH before 10=
    CheckSum,     // 10 is not three digits equal to the byte sum modulo 256
};

// Stable lower-case name ("checksum"), "" for None.
std::string_view garbleName(Garble g);

// The framing check of one whole message (every byte up to and including the
// SOH after 10=). `detail` (when given) gets a sentence for a person, such as
// "BodyLength 72 but 71 bytes from 35= to CheckSum".
Garble checkFraming(std::string_view msg, std::string* detail = nullptr);

// The same with any BeginString taken: whether a message of another FIX
// version is framed well (layout, BodyLength, CheckSum), so that a Logon in
// that version can be answered in it. Never Garble::BeginString.
Garble checkFramingAnyVersion(std::string_view msg, std::string* detail = nullptr);

// One finding of the dictionary check.
struct DictFinding {
    RejectReason reason;
    int tag;               // RefTagID; 0 where the finding is about the message as a whole
    std::string expected;  // what the dictionary wants ("QTY", "one of 1, 2, 5", "present")
    std::string found;     // what the message has ("12a", "missing", "repeated")
    std::string text;      // a sentence for a person, fit for Text (58) of a Reject:
                           // "Required tag missing: 11 (ClOrdID)"
};

// Checks the fields of `msg` (a message that passed checkFraming) against the
// FIX 4.4 dictionary: header, body and trailer, per MsgType, components and
// repeating groups included. Appends findings in message order; with `all`
// false it stops at the first (what a session needs, and faster). Session-level
// checks (CompIDs, SendingTime accuracy, MsgSeqNum) are not made here.
//
// A field gets at most one finding: first where it stands (invalid tag number,
// undefined tag, out of order, not defined for the MsgType, repeated, group
// out of order), then its value (without value, data format, out of range).
// An unknown MsgType is found at 35; its body is then checked value by value
// only. Required tags are found missing where their part ends: the header's at
// the first field after it, the body's at the trailer, a group instance's at
// the next instance or the group's end, where a wrong NumInGroup is found too.
// A header field that comes after the body's fields (SendingTime at the end)
// is found out of order where it stands, not missing.
// Tags of 5000 and up are undefined tags like any other FIX 4.4 does not
// define. Nothing past a field that is not tag=value SOH is read. Nothing is
// allocated when nothing is found.
void checkFields(std::string_view msg, std::vector<DictFinding>& out, bool all);

// The FIX 4.4 name of a field ("ClOrdID" for 11), "" when the dictionary has none.
std::string_view dictFieldName(int tag);

// The FIX 4.4 name of a message type ("NewOrderSingle" for "D"), "" when none.
std::string_view dictMsgTypeName(std::string_view msgType);

// The tags a message of `msgType` must hold in its body, in dictionary order
// (required fields of required components included; not those inside
// repeating groups, nor the header's 49, 56, 34 and 52); empty when FIX 4.4
// has no such MsgType.
std::vector<int> dictRequiredTags(std::string_view msgType);

// Whether `msgType` is an application message (not a session one: 0 1 2 3 4 5 A).
bool isAppMsgType(std::string_view msgType);

// TEMPORARY shim until the versioned dictionaries land.
inline Garble checkFraming(std::string_view msg, std::string* detail, FixVersion) {
    return checkFraming(msg, detail);
}
inline void checkFields(std::string_view msg, std::vector<DictFinding>& out, bool all, FixVersion) {
    checkFields(msg, out, all);
}
inline std::string_view dictFieldName(int tag, FixVersion) { return dictFieldName(tag); }
inline std::string_view dictMsgTypeName(std::string_view t, FixVersion) {
    return dictMsgTypeName(t);
}
inline void appendVersionBody(FixVersion, std::string_view, std::string_view body,
                              std::string& out) {
    out.append(body);
}
