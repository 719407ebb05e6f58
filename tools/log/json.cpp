#include "tools/log/json.hpp"

#include "clientfix/fix44_names.hpp"
#include "tools/log/check.hpp"
#include "tools/log/decode.hpp"

#include <cstring>

namespace qlog {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not begin one (overlong forms, surrogates and code points past U+10FFFF
// are not valid).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size() || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF) return 0;
    return n;
}

void hexEscape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    out.append(esc, 6);
}

// Plain printable ASCII without '"' and '\': copied as it is.
inline bool plainAscii(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

void appendNumber(std::string& out, long v) { out += std::to_string(v); }

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = i;
        while (run < bytes.size() && plainAscii(static_cast<unsigned char>(bytes[run]))) ++run;
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i == bytes.size()) break;
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = utf8Length(bytes, i);
        if (n == 0) {
            out += "\\uFFFD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            hexEscape(out, c);
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
            hexEscape(out, static_cast<unsigned char>(bytes[i + 1]));  // a C1 control
        } else {
            out.append(bytes.substr(i, n));
        }
        i += n;
    }
    out += '"';
}

void appendJsonValue(std::string& out, std::string_view s) {
    if (s.find('\\') == std::string_view::npos)
        appendJsonString(out, s);
    else
        appendJsonString(out, decodeValue(s));
}

void appendJsonRecordHead(std::string& out, const Record& r, bool meanings, std::vector<Field>& f) {
    splitFields(r.msg, f);
    std::string_view type;
    bool haveType = false;
    for (const Field& x : f) {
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
    for (const Field& x : f) {
        if (!first) out += ',';
        first = false;
        out += "{\"tag\":";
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

void appendJsonFindings(std::string& out, const Findings& findings) {
    out += ",\"findings\":[";
    bool first = true;
    for (const Finding& x : findings) {
        if (!first) out += ',';
        first = false;
        out += "{\"name\":";
        appendJsonString(out, x.name);
        out += ",\"code\":";
        if (x.code >= 0)
            appendNumber(out, x.code);
        else
            out += "null";
        out += ",\"tag\":";
        if (x.tag > 0)
            appendNumber(out, x.tag);
        else
            out += "null";
        out += ",\"tag_name\":";
        const std::string_view name = x.tag > 0 ? tagName(x.tag) : std::string_view();
        if (name.empty())
            out += "null";
        else
            appendJsonString(out, name);
        out += ",\"expected\":";
        appendJsonString(out, x.expected);
        out += ",\"found\":";
        appendJsonString(out, x.found);
        out += ",\"text\":";
        appendJsonString(out, x.text);
        out += '}';
    }
    out += ']';
}

}  // namespace qlog
