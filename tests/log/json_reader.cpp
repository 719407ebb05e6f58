/*
 * Turns JSON text into a tree of Json nodes by recursive descent: one cursor moves forward over
 * the text, and the byte under it decides which kind of value is read. parseJson starts the walk,
 * value() calls itself for array items and object members, and string() serves both keys and text
 * values. A failure is recorded in the reader and passed up as false, so malformed input throws
 * nothing. The lookups at the end scan an object's members in their written order and accept an
 * absent key.
 */
#include "json_reader.hpp"

#include <cstdlib>

namespace {

struct Reader {
    std::string_view s;
    std::size_t i = 0;
    std::string error;

    // The first failure wins, with the position where it happened; callers further up only pass
    // the false on.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(i);
        return false;
    }
    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool literal(std::string_view word) {
        // substr stops at the end of the text, so a cut word such as "tru" compares unequal
        // instead of being read past the end.
        if (s.substr(i, word.size()) != word) return fail("bad literal");
        i += word.size();
        return true;
    }
    // The caller passes four hex digits at most, so 0xFFFF is the largest value and three bytes
    // are enough. 0xE9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool string(std::string& out) {
        if (i >= s.size() || s[i] != '"') return fail("expected a string");
        ++i;
        while (i < s.size() && s[i] != '"') {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x20) return fail("raw control byte in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            if (++i >= s.size()) return fail("cut escape");
            const char e = s[i++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (i + 4 > s.size()) return fail("cut \\u escape");
                    const std::string hex(s.substr(i, 4));
                    char* end = nullptr;
                    const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                    if (end != hex.c_str() + 4) return fail("bad \\u escape");
                    i += 4;
                    utf8(out, static_cast<unsigned>(cp));
                    break;
                }
                default: return fail("bad escape");
            }
        }
        if (i >= s.size()) return fail("unterminated string");
        ++i;
        return true;
    }
    bool value(Json& v) {
        space();
        if (i >= s.size()) return fail("expected a value");
        const char c = s[i];
        if (c == '{') {
            v.kind = Json::Kind::Object;
            ++i;
            space();
            if (i < s.size() && s[i] == '}') return ++i, true;
            while (true) {
                space();
                std::string key;
                // A key must follow every comma, so {"a":1,} fails here on the closing brace.
                if (!string(key)) return false;
                space();
                if (i >= s.size() || s[i] != ':') return fail("expected ':'");
                ++i;
                Json member;
                if (!value(member)) return false;
                // A repeated key is kept as a second member; lookups return the first.
                v.members.emplace_back(std::move(key), std::move(member));
                space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') return ++i, true;
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v.kind = Json::Kind::Array;
            ++i;
            space();
            if (i < s.size() && s[i] == ']') return ++i, true;
            while (true) {
                Json item;
                if (!value(item)) return false;
                v.items.push_back(std::move(item));
                space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') return ++i, true;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind = Json::Kind::String;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = Json::Kind::Bool;
            v.b = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // The kind stays Null, as the node arrives new or reset.
        if (c == 'n') return literal("null");
        const std::size_t start = i;
        if (s[i] == '-') ++i;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' ||
                                s[i] == 'E' || s[i] == '+' || s[i] == '-'))
            ++i;
        // No byte was taken, so nothing here begins a value, for instance the ']' in [1,].
        if (i == start) return fail("unexpected byte");
        v.kind = Json::Kind::Number;
        // strtod needs a terminating zero, which a slice of the text lacks, hence the copy.
        v.number = std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
        return true;
    }
};

}  // namespace

const Json& Json::operator[](std::string_view key) const {
    // One shared Null node lets lookups be chained: o["a"]["b"] on an object without "a" gives
    // Null again.
    static const Json none;
    for (const auto& [k, v] : members)
        if (k == key) return v;
    return none;
}

bool Json::has(std::string_view key) const {
    for (const auto& m : members)
        if (m.first == key) return true;
    return false;
}

std::string Json::keys() const {
    std::string out;
    for (const auto& m : members) {
        if (!out.empty()) out += ',';
        out += m.first;
    }
    return out;
}

bool parseJson(std::string_view text, Json& out, std::string& error) {
    Reader r;
    r.s = text;
    // value() appends to items and members, so what an earlier call left in `out` must go first.
    out = Json{};
    if (!r.value(out)) {
        error = r.error;
        return false;
    }
    r.space();
    // Only white space may follow the value: "1 2" stops with the cursor at 2 while the size is 3.
    if (r.i != text.size()) {
        error = "text after the value at byte " + std::to_string(r.i);
        return false;
    }
    return true;
}
