#include "server/escape.hpp"

#include <cstring>

namespace {

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

void appendEscaped(std::string& out, std::string_view in, SohAs soh) {
    static constexpr char hex[] = "0123456789abcdef";
    const char* p = in.data();
    const char* const end = p + in.size();
    while (p < end) {
        // Copy the run of plain bytes in one go.
        const char* run = p;
        while (run < end && !needsEscape(static_cast<unsigned char>(*run))) ++run;
        out.append(p, static_cast<std::size_t>(run - p));
        if (run == end) break;
        const auto c = static_cast<unsigned char>(*run);
        if (c == 0x01 && soh == SohAs::Bar) {
            out.push_back('|');
        } else {
            const char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
            out.append(esc, 4);
        }
        p = run + 1;
    }
}
