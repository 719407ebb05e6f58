// The three listings of records: one decoded line each, every field with
// its FIX 4.4 name (--fields), or the line unchanged (--raw). All append to
// an output buffer; values are shown safe for a terminal.
#pragma once

#include "tools/log/record.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlog {

struct Style {
    bool colour = false;    // ANSI colours
    bool terminal = false;  // output is a terminal: --raw escapes control bytes too
};

// "Logon", "MsgType XY" for a type FIX 4.4 does not name, "no MsgType".
std::string typeName(std::string_view type);

// "2026-12-14 11:52:03.123  127.0.0.1:40210  <-  Logon  SenderCompID=QUARN_CLIENT ..."
// and a line feed: the MsgType and the few fields that matter for it, found
// in one pass over the message.
void appendOneLine(std::string& out, const Record& r, const Style& st);

// The fields a listing line may show, found by a reader that walks the
// message anyway (--check): the first value of each tag, as the log writes
// it. Only for a message of plain fields, each "|" beginning the next one.
struct ShownFields {
    static constexpr std::size_t count = 19;
    std::array<std::string_view, count> values;
    uint32_t found = 0;  // a bit per place: values[place] holds a value
    bool known = false;  // the reader filled this for the message
};
// The place of each tag among them plus one (0: not shown), for tags below 1024.
extern const std::array<uint8_t, 1024> shownPlaces;

// Notes the field `tag` (written without a leading zero) with `value`, if
// a listing line shows it and it is the tag's first; returns its place in
// `s.values` then, else nullptr.
inline std::string_view* noteShown(ShownFields& s, int tag, std::string_view value) {
    if (tag < 0 || tag >= 1024) return nullptr;
    const unsigned place = shownPlaces[static_cast<std::size_t>(tag)];
    if (place == 0 || (s.found >> (place - 1) & 1u) != 0) return nullptr;
    s.found |= 1u << (place - 1);
    s.values[place - 1] = value;
    return &s.values[place - 1];
}

// appendOneLine with the fields found beforehand (`known` set).
void appendOneLine(std::string& out, const Record& r, const Style& st, const ShownFields& known);

// The one-line head, then every field on its own line: tag, name, value
// and, for enumerated fields, the value's meaning.
void appendFields(std::string& out, const Record& r, const Style& st, std::vector<Field>& f);

// The line as it is, with a line feed; on a terminal with control bytes
// escaped.
void appendRaw(std::string& out, std::string_view line, const Style& st);

}  // namespace qlog
