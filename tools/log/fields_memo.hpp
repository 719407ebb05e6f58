// The dictionary check (checkFields) of the message before, kept for the
// next one of the same shape. A client's Heartbeats, and any messages of one
// kind whose other values repeat, differ only in BodyLength (9), MsgSeqNum
// (34), SendingTime (52) and CheckSum (10); the check of such a message finds
// what it found before, once those four values are sound themselves.
//
// Exact: the bytes are the same outside the four values, each value as long
// as before and without an SOH, so every field begins and ends where it did
// and holds the same tag; a field's finding depends on its tag, its place and
// its own value, and the four values are checked here as checkFields checks
// a value (not empty, its type's format, its enumeration). Findings on the
// four tags are never reused.
#pragma once

#include "fix/dict_check.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qlog {

class FieldsMemo {
public:
    // Where the four values lie in a well-framed message (`bytes`, SOH
    // between fields); the views of 34 and 52 as found (their first
    // occurrence, empty view when missing).
    struct Values {
        std::array<std::string_view, 4> v;  // 9, 34, 52, 10
    };
    static bool locate(std::string_view bytes, std::string_view seq, std::string_view sendingTime,
                       Values& out);

    // Whether `bytes` has the shape of the message kept: then the findings
    // kept are its findings.
    bool sameShape(std::string_view bytes, const Values& values) const;
    // `bytes` and its findings kept for the next message (when none is
    // on the four tags).
    void keep(std::string_view bytes, const Values& values, const std::vector<DictFinding>& found);
    void forget() { kept_ = false; }

private:
    std::string bytes_;
    std::array<std::size_t, 4> at_{}, len_{};
    std::array<std::size_t, 4> order_{};  // the values by place, missing ones last
    bool kept_ = false;
};

}  // namespace qlog
