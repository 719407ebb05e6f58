// --json: one JSON object per line for the listing, --fields, --explain and
// --check, one object for --stats. Keys are stable (quorvane-log(1) lists
// them); every text is the bytes the peer sent, escaped as quorvane-client
// --json escapes them: '"' and '\' with a backslash, control bytes and the C1
// controls as \u00XX, bytes that are not valid UTF-8 as \uFFFD.
#pragma once

#include "base/json_string.hpp"  // appendJsonString, for every --json writer
#include "tools/log/record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qlog {

// Appends the log text `s` (escapes as the server writes them) as a JSON
// string of the bytes it stands for.
void appendJsonValue(std::string& out, std::string_view s);

// Opens a record's object and writes its common keys, without the closing
// brace: {"time":..,"peer":..,"dir":"recv"|"send","type":..,"type_name":..,
// "fields":[{"tag":"35","name":"MsgType","value":"D"[,"meaning":..]},..]
// `meanings` adds the meaning of enumerated values (--fields).
void appendJsonRecordHead(std::string& out, const Record& r, bool meanings,
                          std::vector<Field>& scratch);

// The listing and --fields: the record's object on one line.
void appendJsonRecord(std::string& out, const Record& r, bool meanings,
                      std::vector<Field>& scratch);

}  // namespace qlog
