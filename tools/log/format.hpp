// The three listings of records: one decoded line each, every field with
// its FIX 4.4 name (--fields), or the line unchanged (--raw). All append to
// an output buffer; values are shown safe for a terminal.
#pragma once

#include "tools/log/record.hpp"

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

// The one-line head, then every field on its own line: tag, name, value
// and, for enumerated fields, the value's meaning.
void appendFields(std::string& out, const Record& r, const Style& st, std::vector<Field>& f);

// The line as it is, with a line feed; on a terminal with control bytes
// escaped.
void appendRaw(std::string& out, std::string_view line, const Style& st);

}  // namespace qlog
