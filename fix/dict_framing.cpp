// The framing check: what makes a message no message of its session's version at all.
#include "fix/decimal.hpp"
#include "fix/dict_check.hpp"
#include "fix/dict_format.hpp"
#include "fix/dict_scan.hpp"
#include "fix/message.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using fixdict::Dictionary;
using fixdict::RawField;

namespace {

Garble garbled(Garble g, std::string* detail, std::string text) {
    if (detail) *detail = std::move(text);
    return g;
}

std::string ordinal(int i) {
    static const char* const names[] = {"first", "second", "third"};
    return i < 3 ? names[i] : "field " + std::to_string(i + 1);
}

// "8=FIX.4.4" SOH "9=" and the like: how a message of each version begins.
struct Begin {
    char text[16];
    std::size_t size;
};

constexpr Begin beginOf(std::string_view beginString) {
    Begin b{};
    std::size_t n = 0;
    for (const char c : std::string_view("8=")) b.text[n++] = c;
    for (const char c : beginString) b.text[n++] = c;
    b.text[n++] = '\x01';
    b.text[n++] = '9';
    b.text[n++] = '=';
    b.size = n;
    return b;
}

constexpr Begin begins[] = {beginOf("FIX.4.2"), beginOf("FIX.4.3"), beginOf("FIX.4.4"),
                            beginOf("FIXT.1.1")};
static_assert(static_cast<int>(FixVersion::Fix42) == 0 &&
                  static_cast<int>(FixVersion::Fix50Sp2) == 3,
              "begins is indexed by version");

// The framing check of a message written the common way, in one pass:
// "8=" the version's BeginString, BodyLength digits, "35=", then fields up to
// a last "10=" with three digits. True when the message is framed well; false
// when anything is unusual (a DATA field, a leading zero, a fault), which the
// field by field walk then judges and explains.
bool framedWell(std::string_view msg, FixVersion v) {
    const Begin& begin = begins[static_cast<int>(v)];
    const Dictionary& dict = fixdict::dictionaryOf(v);
    const char* const data = msg.data();
    const std::size_t n = msg.size();
    if (n < begin.size || std::memcmp(data, begin.text, begin.size) != 0) return false;
    std::size_t at = begin.size;
    std::size_t bodyLength = 0;
    const std::size_t digitsFrom = at;
    unsigned d;
    while (at < n && (d = static_cast<unsigned char>(data[at]) - unsigned{'0'}) <= 9) {
        bodyLength = bodyLength * 10 + d;
        ++at;
    }
    if (at == digitsFrom || at - digitsFrom > 9 || at + 4 > n || data[at] != fixdict::soh ||
        std::memcmp(data + at + 1, "35=", 3) != 0)
        return false;
    const std::size_t typeStart = at + 1;
    // Every field after BodyLength: a tag (no leading zero, at most 9 digits,
    // no DATA field), "=", a value and SOH; CheckSum only as the last.
    std::size_t pos = typeStart;
    std::size_t checkSumAt = 0;
    while (pos < n) {
        at = pos;
        unsigned tag = 0;
        while (at < n && (d = static_cast<unsigned char>(data[at]) - unsigned{'0'}) <= 9) {
            tag = tag * 10 + d;
            ++at;
        }
        if (at == pos || at >= n || data[at] != '=' || data[pos] == '0' || at - pos > 9)
            return false;
        const fixdict::FieldDef* def = fixdict::fieldDef(dict, static_cast<int>(tag));
        if (def && fixdict::isData(def->type)) return false;
        const std::size_t stop = fixdict::findSoh(data, at + 1, n);
        if (stop >= n) return false;
        if (tag == 10) {
            if (stop + 1 != n || stop - at != 4) return false;
            checkSumAt = pos;
        }
        pos = stop + 1;
    }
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

// The framing check of version `v`; with `anyVersion` any BeginString is
// taken (DATA fields read as `v` has them).
Garble checkFramingOf(std::string_view msg, std::string* detail, FixVersion v, bool anyVersion) {
    static constexpr int leading[] = {8, 9, 35};
    static const char* const leadingNames[] = {"BeginString (8)", "BodyLength (9)", "MsgType (35)"};
    if (!anyVersion && framedWell(msg, v)) return Garble::None;
    const Dictionary& dict = fixdict::dictionaryOf(v);
    if (msg.empty()) return garbled(Garble::Layout, detail, "empty message");
    RawField fields[3];  // 8, 9 and 35
    RawField read[2];    // the field just read and the one before, in turn
    int count = 0;
    for (std::size_t pos = 0; pos < msg.size(); ++count) {
        RawField& f = read[count & 1];
        if (!fixdict::readField(dict, msg, pos, read[(count & 1) ^ 1], f)) {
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
    const RawField& f = read[(count & 1) ^ 1];  // the last field
    if (count < 4 || f.tag != 10)
        return garbled(Garble::Layout, detail,
                       "the last field is " + std::string(f.tagText) + ", not CheckSum (10)");

    if (!anyVersion && fields[0].value != beginStringOf(v))
        return garbled(Garble::BeginString, detail,
                       "BeginString " + fixdict::printable(fields[0].value) + ", expected " +
                           std::string(beginStringOf(v)));

    const std::optional<uint64_t> bodyLength = readDecimal(fields[1].value, 9);
    const std::size_t counted = f.start - fields[2].start;
    if (!bodyLength)
        return garbled(Garble::BodyLength, detail,
                       "BodyLength " + fixdict::printable(fields[1].value) + " is not a number");
    if (*bodyLength != counted)
        return garbled(Garble::BodyLength, detail,
                       "BodyLength " + std::string(fields[1].value) + " but " +
                           std::to_string(counted) + " bytes from 35= to CheckSum");

    const unsigned sum = checkSumOf(msg.data(), f.start);
    const std::optional<uint64_t> checkSum =
        f.value.size() == 3 ? readDecimal(f.value, 3) : std::nullopt;
    if (!checkSum)
        return garbled(Garble::CheckSum, detail,
                       "CheckSum " + fixdict::printable(f.value) + " is not three digits");
    if (*checkSum != sum)
        return garbled(Garble::CheckSum, detail,
                       "CheckSum " + std::string(f.value) + " but the bytes sum to " +
                           calculateChecksum(msg.substr(0, f.start)));
    return Garble::None;
}

}  // namespace

Garble checkFraming(std::string_view msg, std::string* detail, FixVersion v) {
    return checkFramingOf(msg, detail, v, false);
}

Garble checkFramingAnyVersion(std::string_view msg, std::string* detail) {
    // Framed well in some version served: the quick pass of each.
    for (const FixVersion v : allFixVersions)
        if (framedWell(msg, v)) return Garble::None;
    // Else walked field by field, DATA fields as a version served has them.
    std::string_view beginString;
    if (msg.substr(0, 2) == "8=") beginString = msg.substr(2, msg.find(fixdict::soh) - 2);
    const std::optional<FixVersion> v = versionOfBeginString(beginString);
    return checkFramingOf(msg, detail, v.value_or(FixVersion::Fix44), true);
}
