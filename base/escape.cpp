#include "base/escape.hpp"

#include "base/utf8.hpp"

#include <cstring>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7f; }

inline void appendHex(std::string& out, unsigned char c) {
    const char esc[4] = {'\\', 'x', hexDigits[c >> 4], hexDigits[c & 15]};
    out.append(esc, 4);
}

}  // namespace

void appendEscaped(std::string& out, std::string_view in, SohAs soh) {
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
            appendHex(out, c);
        }
        p = run + 1;
    }
}

void appendTerminalSafe(std::string& out, std::string_view in, SohAs soh, InvalidUtf8 invalid) {
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c >= 0x20 && c < 0x7f) {  // printable ASCII, the usual case
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c == 0x01 && soh == SohAs::Bar) {
            out.push_back('|');
            ++i;
        } else if (c < 0x80) {
            appendHex(out, c);
            ++i;
        } else if (const std::size_t n = utf8Length(in, i); n == 0) {
            if (invalid == InvalidUtf8::Escaped)
                appendHex(out, c);
            else
                out.push_back(static_cast<char>(c));
            ++i;
        } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(in[i + 1]) <= 0x9f) {
            appendHex(out, c);  // a C1 control
            appendHex(out, static_cast<unsigned char>(in[i + 1]));
            i += 2;
        } else {
            out.append(in.substr(i, n));
            i += n;
        }
    }
}
