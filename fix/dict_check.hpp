// Checks one inbound message against the data dictionary of its session's FIX
// version: its framing (what a counterparty drops without a word) and its
// fields (what it answers with a Reject). Pure: no I/O, no clock, no state;
// thread-safe. The tables are generated from the data dictionaries of the
// versions served (fix/gen_fix_dict.py).
#pragma once

#include "fix/fix_version.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// SessionRejectReason (373) values, as FIX 4.4 numbers them (every version
// served finds the same reasons; FIX 4.2 numbers only those up to 11).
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

// Why a message cannot be taken as a message of the session's version at all. A counterparty
// drops such a message without an answer and without counting its MsgSeqNum.
enum class Garble : std::uint8_t {
    None,
    Layout,       // not a run of tag=value fields each ending with SOH, or 8/9/35 not first
    BeginString,  // 8 is not the version's (FIX.4.4, FIXT.1.1 for FIX 5.0 SP2)
    BodyLength,   // 9 does not count the bytes from 35= to the SOH before 10=
    CheckSum,     // 10 is not three digits equal to the byte sum modulo 256
};

// Stable lower-case name ("checksum"), "" for None.
std::string_view garbleName(Garble g);

// The framing check of one whole message (every byte up to and including the
// SOH after 10=) of version `v`. `detail` (when given, else nullptr) gets a
// sentence for a person, such as "BodyLength 72 but 71 bytes from 35= to CheckSum".
Garble checkFraming(std::string_view msg, std::string* detail, FixVersion v);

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
// dictionary of version `v`: header, body and trailer, per MsgType, components and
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
// User-defined tags (5000 to 39999) are undefined tags like any other the
// version does not define. The texts name the version where it matters ("a
// FIX 4.2 tag"). Nothing past a field that is not tag=value SOH is read.
// Nothing is allocated when nothing is found.
void checkFields(std::string_view msg, std::vector<DictFinding>& out, bool all, FixVersion v);

// The name of a field in `v` ("ClOrdID" for 11), "" when its dictionary has none.
std::string_view dictFieldName(int tag, FixVersion v);

// The name of a message type in `v` ("NewOrderSingle" for "D"), "" when none.
std::string_view dictMsgTypeName(std::string_view msgType, FixVersion v);

// The tags a message of `msgType` must hold in its body in `v`, in dictionary
// order (required fields of required components included; not those inside
// repeating groups, nor the header's 49, 56, 34 and 52); empty when `v` has
// no such MsgType.
std::vector<int> dictRequiredTags(std::string_view msgType, FixVersion v);

// Whether `msgType` is an application message (not a session one: 0 1 2 3 4
// 5 A, and FIXT's n), the same in every version.
bool isAppMsgType(std::string_view msgType);
