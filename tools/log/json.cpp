/*
 * Turns a record into one JSON object on a line of its own. The message is split into the caller's
 * scratch vector, which is searched for the type and then walked to write the fields in message
 * order. appendJsonRecordHead leaves the object open after the fields array, so a caller can add
 * members before closing it; appendJsonRecord closes it at once.
 */
#include "tools/log/json.hpp"

#include "clientfix/fix44_names.hpp"
#include "tools/log/decode.hpp"

#include <cstring>

namespace qlog {

namespace {}  // namespace

// Only a value holding a backslash can need decoding, so others are written without building a
// decoded copy.
void appendJsonValue(std::string& out, std::string_view s) {
    if (s.find('\\') == std::string_view::npos)
        appendJsonString(out, s);
    else
        appendJsonString(out, decodeValue(s));
}

void appendJsonRecordHead(std::string& out, const Record& r, bool meanings,
                          std::vector<Field>& scratch) {
    splitFields(r.msg, scratch);
    // The first 35 counts, matched as text. haveType tells a missing type, written as null, from
    // an empty one, written as a string.
    std::string_view type;
    bool haveType = false;
    for (const Field& x : scratch) {
        if (x.tag == "35") {
            type = x.value;
            haveType = true;
            break;
        }
    }
    out += "{\"time\":\"";
    out += r.timestamp;  // digits and separators only
    out += "\",\"peer\":";
    appendJsonValue(out, r.peer);
    out += r.dir == Dir::Recv ? ",\"dir\":\"recv\",\"type\":" : ",\"dir\":\"send\",\"type\":";
    if (haveType)
        appendJsonValue(out, type);
    else
        out += "null";
    out += ",\"type_name\":";
    const std::string_view typeName = haveType ? cfix::valueName(35, type) : std::string_view();
    if (typeName.empty())
        out += "null";
    else
        appendJsonString(out, typeName);
    out += ",\"fields\":[";
    bool first = true;
    for (const Field& x : scratch) {
        if (!first) out += ',';
        first = false;
        out += "{\"tag\":";
        // The number serves only for lookups: the tag is written as the log's text, in quotes. A
        // piece without a tag gets null for tag and keeps its value.
        const int tag = cfix::tagNumber(x.tag);
        if (x.tag.empty())
            out += "null";
        else
            appendJsonString(out, x.tag);
        out += ",\"name\":";
        const std::string_view name = tag >= 0 ? cfix::fieldName(tag) : std::string_view();
        if (name.empty())
            out += "null";
        else
            appendJsonString(out, name);
        out += ",\"value\":";
        appendJsonValue(out, x.value);
        if (meanings && tag >= 0) {
            // Left out, not null, when the value has no name: 35=A gives
            // "value":"A","meaning":"Logon", while a free-text field ends after its value.
            const std::string_view meaning = cfix::valueName(tag, x.value);
            if (!meaning.empty()) {
                out += ",\"meaning\":";
                appendJsonString(out, meaning);
            }
        }
        out += '}';
    }
    out += ']';
}

void appendJsonRecord(std::string& out, const Record& r, bool meanings,
                      std::vector<Field>& scratch) {
    appendJsonRecordHead(out, r, meanings, scratch);
    out += "}\n";
}

}  // namespace qlog
