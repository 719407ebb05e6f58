#include "server/escape.hpp"

#include <cstring>

namespace {

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

void appendEscaped(std::string& out, std::string_view in, SohAs soh) {
    static constexpr char hex[] = "0123456789abcdef";
    const char* p = in.data();
    const char* const end = p + in.size();

    // Usual case first: one byte out for every byte in (a FIX message with
    // SohAs::Bar, a plain name), copied in one tight loop with no appends.
    const std::size_t base = out.size();
    out.resize(base + in.size());
    char* dst = out.data() + base;
    const bool bar = soh == SohAs::Bar;
    for (; p < end; ++p, ++dst) {
        const auto c = static_cast<unsigned char>(*p);
        if (!needsEscape(c))
            *dst = static_cast<char>(c);
        else if (c == 0x01 && bar)
            *dst = '|';
        else
            break;
    }
    if (p == end) return;
    out.resize(static_cast<std::size_t>(dst - out.data()));

    // A byte that needs "\xNN": the rest run by run.
    while (p < end) {
        // Copy the run of plain bytes in one go.
        const char* run = p;
        while (run < end && !needsEscape(static_cast<unsigned char>(*run))) ++run;
        out.append(p, static_cast<std::size_t>(run - p));
        if (run == end) break;
        const auto c = static_cast<unsigned char>(*run);
        if (c == 0x01 && bar) {
            out.push_back('|');
        } else {
            const char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
            out.append(esc, 4);
        }
        p = run + 1;
    }
}
