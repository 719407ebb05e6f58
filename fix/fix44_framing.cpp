// The framing check: what makes a message no FIX 4.4 message at all.
#include "fix/decimal.hpp"
#include "fix/fix44_check.hpp"
#include "fix/fix44_format.hpp"
#include "fix/fix44_scan.hpp"
#include "fix/message.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using fix44::RawField;

namespace {

// Stores the text only when the caller passed a `detail`, and hands `g` back so that a fault is
// reported in one return statement.
Garble garbled(Garble g, std::string* detail, std::string text) {
    if (detail) *detail = std::move(text);
    return g;
}

// `i` counts from 0: 0 is "first", and 3, past the table, becomes "field 4".
std::string ordinal(int i) {
    static const char* const names[] = {"first", "second", "third"};
    return i < 3 ? names[i] : "field " + std::to_string(i + 1);
}

// The framing check of a message written the common way, in one pass:
// "8=FIX.4.4", BodyLength digits, "35=", then fields up to a last "10=" with
// three digits. True when the message is framed well; false when anything is
// unusual (a DATA field, a leading zero, a fault), which the field by field
// walk then judges and explains.
bool framedWell(std::string_view msg) {
    // The literal is split because a hex escape takes every hex digit after it: in "\x019=" the 9
    // would be part of the escape.
    static constexpr std::string_view begin =
        "8=FIX.4.4\x01"
        "9=";
    const char* const data = msg.data();
    const std::size_t n = msg.size();
    if (n < begin.size() || std::memcmp(data, begin.data(), begin.size()) != 0) return false;
    std::size_t at = begin.size();
    std::size_t bodyLength = 0;
    const std::size_t digitsFrom = at;
    unsigned d;
    // The subtraction is unsigned, so a byte below '0' wraps to a huge number and one comparison
    // with 9 turns away both sides.
    while (at < n && (d = static_cast<unsigned char>(data[at]) - unsigned{'0'}) <= 9) {
        bodyLength = bodyLength * 10 + d;
        ++at;
    }
    // at + 4 <= n leaves room for the SOH and the three bytes memcmp reads. More than 9 digits are
    // refused here, before bodyLength is used.
    if (at == digitsFrom || at - digitsFrom > 9 || at + 4 > n || data[at] != fix44::soh ||
        std::memcmp(data + at + 1, "35=", 3) != 0)
        return false;
    const std::size_t typeStart = at + 1;
    // Every field after BodyLength: a tag (no leading zero, at most 9 digits,
    // no DATA field), "=", a value and SOH; CheckSum only as the last.
    std::size_t pos = typeStart;
    // 0 stands for no CheckSum seen; a real offset is never 0, since the leading fields come
    // before it.
    std::size_t checkSumAt = 0;
    while (pos < n) {
        at = pos;
        unsigned tag = 0;
        while (at < n && (d = static_cast<unsigned char>(data[at]) - unsigned{'0'}) <= 9) {
            tag = tag * 10 + d;
            ++at;
        }
        // `tag` may have wrapped by now, but more than 9 digits are refused before it is looked
        // up.
        if (at == pos || at >= n || data[at] != '=' || data[pos] == '0' || at - pos > 9)
            return false;
        const fix44::FieldDef* def = fix44::fieldDef(static_cast<int>(tag));
        // A DATA value may hold SOH, so the search below could end it too early.
        if (def && def->type == fix44::FieldType::Data) return false;
        const std::size_t stop = fix44::findSoh(data, at + 1, n);
        if (stop >= n) return false;
        if (tag == 10) {
            // `at` is on the "=", so a value of three characters puts the SOH 4 bytes on. That SOH
            // must also be the message's last byte, so checkSumAt can only be the last field's
            // offset.
            if (stop + 1 != n || stop - at != 4) return false;
            checkSumAt = pos;
        }
        pos = stop + 1;
    }
    // With "9=5" typeStart is 14; a body of "35=0" and SOH puts "10=" at 19, and 19 - 14 is 5.
    if (checkSumAt == 0 || checkSumAt - typeStart != bodyLength) return false;
    const char* c = data + checkSumAt + 3;
    unsigned checkSum = 0;
    for (int k = 0; k < 3; ++k) {
        if ((d = static_cast<unsigned char>(c[k]) - unsigned{'0'}) > 9) return false;
        checkSum = checkSum * 10 + d;
    }
    return checkSum == checkSumOf(data, checkSumAt);
}

}  // namespace

std::string_view garbleName(Garble g) {
    switch (g) {
        case Garble::None: return "";
        case Garble::Layout: return "layout";
        case Garble::BeginString: return "beginstring";
        case Garble::BodyLength: return "bodylength";
        case Garble::CheckSum: return "checksum";
    }
    return "";
}

namespace {

// The framing check; with `anyVersion` any BeginString is taken.
Garble checkFramingOf(std::string_view msg, std::string* detail, bool anyVersion) {
    static constexpr int leading[] = {8, 9, 35};
    static const char* const leadingNames[] = {"BeginString (8)", "BodyLength (9)", "MsgType (35)"};
    // True settles it. After false the walk starts again from the first byte and may still accept
    // the message, as with a DATA field or, under `anyVersion`, another BeginString.
    if (framedWell(msg)) return Garble::None;
    if (msg.empty()) return garbled(Garble::Layout, detail, "empty message");
    RawField fields[3];  // 8, 9 and 35
    RawField read[2];    // the field just read and the one before, in turn
    int count = 0;
    for (std::size_t pos = 0; pos < msg.size(); ++count) {
        // readField needs the field before to size a DATA value, so the two slots swap roles each
        // round: count 4 reads into read[0] while read[1] still holds the field of count 3.
        RawField& f = read[count & 1];
        if (!fix44::readField(msg, pos, read[(count & 1) ^ 1], f)) {
            // readField only says no, so the digits are scanned again to tell the causes apart:
            // with a tag and "=" in place, what is missing is the SOH.
            std::size_t digits = pos;
            while (digits < msg.size() && msg[digits] >= '0' && msg[digits] <= '9') ++digits;
            const bool tagged = digits > pos && digits < msg.size() && msg[digits] == '=';
            return garbled(Garble::Layout, detail,
                           tagged ? "no SOH after the last field"
                                  : "the " + ordinal(count) + " field (byte " +
                                        std::to_string(pos + 1) +
                                        ") does not begin with a tag number and =");
        }
        if (count < 3) {
            // A tag written "08" has the number -1 and is refused here too; the text shows its
            // digits as they stand in the message.
            if (f.tag != leading[count])
                return garbled(Garble::Layout, detail,
                               "the " + ordinal(count) + " field is " + std::string(f.tagText) +
                                   ", not " + leadingNames[count]);
            fields[count] = f;
        } else if (f.tag == 10 && f.end < msg.size()) {
            // Where a stream is cut into messages, the message ends here.
            return garbled(
                Garble::Layout, detail,
                "CheckSum (10) is field " + std::to_string(count + 1) + ", not the last");
        }
        pos = f.end;
    }
    // `count` is now the number of fields: with 4, the last was read at count 3 into read[1], and
    // (4 & 1) ^ 1 is 1.
    const RawField& f = read[(count & 1) ^ 1];  // the last field
    if (count < 4 || f.tag != 10)
        return garbled(Garble::Layout, detail,
                       "the last field is " + std::string(f.tagText) + ", not CheckSum (10)");

    // From here on all of `fields` is filled and CheckSum lies after MsgType, so `counted` below
    // cannot wrap under zero.
    if (!anyVersion && fields[0].value != "FIX.4.4")
        return garbled(Garble::BeginString, detail,
                       "BeginString " + fix44::printable(fields[0].value) + ", expected FIX.4.4");

    const std::optional<uint64_t> bodyLength = readDecimal(fields[1].value, 9);
    const std::size_t counted = f.start - fields[2].start;
    if (!bodyLength)
        return garbled(Garble::BodyLength, detail,
                       "BodyLength " + fix44::printable(fields[1].value) + " is not a number");
    if (*bodyLength != counted)
        return garbled(Garble::BodyLength, detail,
                       "BodyLength " + std::string(fields[1].value) + " but " +
                           std::to_string(counted) + " bytes from 35= to CheckSum");

    const unsigned sum = checkSumOf(msg.data(), f.start);
    // The width counts as well as the number: "5" is refused even where "005" would be right.
    const std::optional<uint64_t> checkSum =
        f.value.size() == 3 ? readDecimal(f.value, 3) : std::nullopt;
    if (!checkSum)
        return garbled(Garble::CheckSum, detail,
                       "CheckSum " + fix44::printable(f.value) + " is not three digits");
    if (*checkSum != sum)
        return garbled(Garble::CheckSum, detail,
                       "CheckSum " + std::string(f.value) + " but the bytes sum to " +
                           calculateChecksum(msg.substr(0, f.start)));
    return Garble::None;
}

}  // namespace

// `detail` may be null, and it is left untouched when the result is None.
Garble checkFraming(std::string_view msg, std::string* detail) {
    return checkFramingOf(msg, detail, false);
}

Garble checkFramingAnyVersion(std::string_view msg, std::string* detail) {
    return checkFramingOf(msg, detail, true);
}
