/*
 * Recognizes a FIX 4.4 message that differs from a remembered one only in the values of
 * BodyLength, MsgSeqNum, SendingTime and CheckSum. locate finds those values, keep stores a
 * message with their offsets and lengths, and sameShape compares a later message against it. Both
 * rely on Values whose views point into the bytes passed along with them, as locate ensures.
 */
#include "tools/log/fields_memo.hpp"

#include "fix/dict_format.hpp"

#include <algorithm>
#include <cstring>

namespace qlog {

namespace {

// In the order of Values::v, at_ and len_: index 0 is tag 9, index 3 is tag 10.
constexpr std::array<int, 4> tags = {9, 34, 52, 10};

// Whether checkFields takes `v` as a value of `tag`.
bool soundValue(int tag, std::string_view v) {
    const fixdict::Dictionary& d = fixdict::dictionaryOf(FixVersion::Fix44);
    const fixdict::FieldDef* def = fixdict::fieldDef(d, tag);
    return def != nullptr && !v.empty() && fixdict::hasValidFormat(def->type, v) &&
           fixdict::isEnumValue(d, *def, v);
}

}  // namespace

bool FieldsMemo::locate(std::string_view bytes, std::string_view seq, std::string_view sendingTime,
                        Values& out) {
    // "8=FIX.4.4<SOH>9=<value><SOH>" first and "10=<3 digits><SOH>" last: the
    // framing was checked.
    constexpr std::string_view begin =
        "8=FIX.4.4\x01"
        "9=";
    // At least 21 bytes: 12 of prefix, one of length value with its SOH, and 7 of "10=ddd" with
    // its SOH.
    if (bytes.size() < begin.size() + 2 + 7 || bytes.compare(0, begin.size(), begin) != 0)
        return false;
    std::size_t lengthEnd = begin.size();
    while (lengthEnd < bytes.size() && bytes[lengthEnd] != '\x01') ++lengthEnd;
    if (lengthEnd == bytes.size()) return false;
    out.v[0] = bytes.substr(begin.size(), lengthEnd - begin.size());
    out.v[1] = seq;
    out.v[2] = sendingTime;
    out.v[3] = bytes.substr(bytes.size() - 4, 3);
    for (const std::string_view v : out.v) {
        // A null view means the field is missing; an empty one still has a place.
        if (v.data() == nullptr) continue;
        if (v.data() < bytes.data() || v.data() + v.size() > bytes.data() + bytes.size() ||
            std::memchr(v.data(), '\x01', v.size()) != nullptr)
            return false;
    }
    return true;
}

bool FieldsMemo::sameShape(std::string_view bytes, const Values& values) const {
    if (!kept_ || bytes.size() != bytes_.size()) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view v = values.v[i];
        // Missing fields count as SIZE_MAX, so a field present in only one of the messages is a
        // mismatch.
        const std::size_t at =
            v.data() == nullptr ? SIZE_MAX : static_cast<std::size_t>(v.data() - bytes.data());
        if (at != at_[i] || (v.data() != nullptr && v.size() != len_[i])) return false;
    }
    // The bytes between the values, the same.
    std::size_t from = 0;
    for (const std::size_t i : order_) {
        if (at_[i] == SIZE_MAX) break;  // missing ones sort last
        // Walks the gaps in offset order: a value at 12 of length 3 and the next at 30 compare
        // bytes 0 to 11, then 15 to 29.
        if (std::memcmp(bytes.data() + from, bytes_.data() + from, at_[i] - from) != 0)
            return false;
        from = at_[i] + len_[i];
    }
    if (std::memcmp(bytes.data() + from, bytes_.data() + from, bytes.size() - from) != 0)
        return false;
    // The values sound: the same as before (then sound, as no finding was on
    // them), or checked.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view v = values.v[i];
        if (v.data() == nullptr || std::memcmp(v.data(), bytes_.data() + at_[i], v.size()) == 0)
            continue;
        if (!soundValue(tags[i], v)) return false;
    }
    return true;
}

void FieldsMemo::keep(std::string_view bytes, const Values& values,
                      const std::vector<DictFinding>& found) {
    // Cleared first, so each early return leaves the memo empty.
    kept_ = false;
    // A finding on one of the four tags would break sameShape's rule that an unchanged value is
    // sound.
    for (const DictFinding& d : found)
        if (std::find(tags.begin(), tags.end(), d.tag) != tags.end()) return;
    bytes_.assign(bytes);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string_view v = values.v[i];
        at_[i] = v.data() == nullptr ? SIZE_MAX : static_cast<std::size_t>(v.data() - bytes.data());
        len_[i] = v.size();
    }
    order_ = {0, 1, 2, 3};
    std::sort(order_.begin(), order_.end(),
              [this](std::size_t a, std::size_t b) { return at_[a] < at_[b]; });
    // Values that overlap are no shape this memo knows.
    for (std::size_t k = 1; k < 4; ++k) {
        // For example, a value at 40 of length 5 overlaps one at 42; the gap length in sameShape
        // would then wrap below zero.
        const std::size_t before = order_[k - 1], next = order_[k];
        if (at_[next] != SIZE_MAX && at_[before] + len_[before] > at_[next]) return;
    }
    kept_ = true;
}

}  // namespace qlog
