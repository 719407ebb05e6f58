/*
 * Appends one quoted JSON string to `out`, taking turns between a run of plain ASCII and one
 * character that needs a decision.
 */
#include "base/json_string.hpp"

#include "base/utf8.hpp"

namespace {

// Two fixed zeros are enough, since an unsigned char never needs more than two hex digits.
void hexEscape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    out.append(esc, 6);
}

// Plain printable ASCII without '"' and '\': copied as it is.
inline bool plainAscii(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of plain ASCII, the usual case, in one append.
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
            // After a lead byte C2 the code point equals the second byte: C2 85 is U+0085.
            hexEscape(out, static_cast<unsigned char>(bytes[i + 1]));  // a C1 control
        } else {
            out.append(bytes.substr(i, n));
        }
        i += n;
    }
    out += '"';
}
