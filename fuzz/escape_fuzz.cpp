// appendEscaped and the audit record built on it: the escaped text never holds
// a byte below 0x20 or the byte 0x7f, with SohAs::Bar no SOH either; it keeps
// what was in the output before; it reads back to the input; and an audit
// record is exactly one line.
//
// Input: the bytes to escape.
#include "base/escape.hpp"
#include "fuzz_common.hpp"
#include "server/audit_log.hpp"

#include <string>

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Reads the escaped text back: "\xNN" gives the byte NN; with `bar`, "|" gives SOH.
std::string unescape(std::string_view s, bool bar) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isHex(s[i + 2]) &&
            isHex(s[i + 3])) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else if (bar && s[i] == '|') {
            out.push_back('\x01');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void checkClean(std::string_view s, bool bar) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        if (bar) FUZZ_CHECK(c != 0x01);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string prefix = "kept\x01";

    for (const SohAs mode : {SohAs::Escaped, SohAs::Bar}) {
        const bool bar = mode == SohAs::Bar;
        std::string out = prefix;
        appendEscaped(out, in, mode);
        FUZZ_CHECK(out.compare(0, prefix.size(), prefix) == 0);
        const std::string_view escaped = std::string_view(out).substr(prefix.size());
        checkClean(escaped, bar);
        FUZZ_CHECK(escaped.size() >= in.size() && escaped.size() <= 4 * in.size());

        // Reading back is exact when the input holds nothing that reads as an
        // escape itself: a backslash, and with Bar the "|" that SOH shares.
        if (in.find('\\') == std::string::npos && (!bar || in.find('|') == std::string::npos))
            FUZZ_CHECK(unescape(escaped, bar) == in);
    }

    const std::string record =
        formatAuditRecord("2024-01-02 03:04:05.678", "127.0.0.1:40000", recvDirection, in);
    FUZZ_CHECK(!record.empty() && record.back() == '\n');
    checkClean(std::string_view(record).substr(0, record.size() - 1), true);
    return 0;
}
