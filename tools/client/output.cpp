#include "output.hpp"

#include "clientfix/fields.hpp"
#include "clientfix/fix44_names.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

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

// U+0080 to U+009F, encoded C2 80 to C2 9F: controls to a terminal.
bool isC1(std::string_view s, std::size_t i, std::size_t n) {
    return n == 2 && static_cast<unsigned char>(s[i]) == 0xC2 &&
           static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

void hexByte(std::string& out, const char* prefix, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    out += prefix;
    out += hex[c >> 4];
    out += hex[c & 15];
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string paint(std::string_view text, const char* sgr, bool colour) {
    if (!colour) return std::string(text);
    return std::string("\x1b[") + sgr + "m" + std::string(text) + "\x1b[0m";
}

std::string formatMs(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", ms);
    return buf;
}

std::string decoded(std::string_view msg, const Received& info, bool colour) {
    const auto fields = cfix::parseFields(msg);
    std::size_t width = 12;
    for (const cfix::Field& f : fields)
        width = std::max(width, cfix::fieldName(cfix::tagNumber(f.tag)).size());

    std::string out = paint("<- " + messageName(msg), "1;32", colour);
    const std::string_view from = cfix::fieldValue(msg, "49");
    if (!from.empty()) out += " from " + visible(from);
    out += '\n';
    for (const cfix::Field& f : fields) {
        const int tag = cfix::tagNumber(f.tag);
        const std::string tagText = visible(f.tag);
        out += std::string(tagText.size() < 6 ? 6 - tagText.size() : 0, ' ');
        out += tagText;
        out += "  ";
        const std::string_view name = cfix::fieldName(tag);
        out += paint(name, "36", colour && !name.empty());
        out += std::string(width - name.size() + 2, ' ');
        out += visible(f.value);
        const std::string_view meaning = cfix::valueName(tag, f.value);
        if (!meaning.empty()) {
            std::string shown = "(";
            shown += meaning;
            shown += ')';
            out += ' ';
            out += paint(shown, "33", colour);
        }
        out += '\n';
    }
    out += "  " + visible(msg) + '\n';
    if (info.rttMs >= 0) out += "  round trip " + formatMs(info.rttMs) + " ms\n";
    if (!info.fault.empty())
        out += "  " + paint("FAULT: " + visible(info.fault), "1;31", colour) + '\n';
    out += '\n';
    return out;
}

std::string json(std::string_view msg, const Received& info) {
    std::string out = "{\"type\":";
    out += jsonString(cfix::fieldValue(msg, "35"));
    out += ",\"rtt_ms\":";
    out += info.rttMs >= 0 ? formatMs(info.rttMs) : "null";
    out += ",\"fault\":";
    out += info.fault.empty() ? "null" : jsonString(info.fault);
    out += ",\"fields\":[";
    bool first = true;
    for (const cfix::Field& f : cfix::parseFields(msg)) {
        if (!first) out += ',';
        first = false;
        out += '[';
        out += jsonString(f.tag);
        out += ',';
        out += jsonString(f.value);
        out += ']';
    }
    out += "]}\n";
    return out;
}

}  // namespace

std::string messageName(std::string_view msg) {
    if (!cfix::hasField(msg, "35")) return "message without MsgType (35)";
    const std::string_view type = cfix::fieldValue(msg, "35");
    const std::string_view name = cfix::valueName(35, type);
    if (!name.empty()) return std::string(name);
    return "MsgType " + visible(type);
}

std::string visible(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = utf8Length(bytes, i);
        if (c == 0x01) {
            out += '|';
        } else if (n == 0 || c < 0x20 || c == 0x7F || isC1(bytes, i, n)) {
            // One byte at a time: an invalid or control sequence is shown
            // byte for byte.
            hexByte(out, "\\x", c);
            if (n == 2) hexByte(out, "\\x", static_cast<unsigned char>(bytes[i + 1]));
            i += n == 0 ? 1 : n;
            continue;
        } else {
            out.append(bytes.substr(i, n));
        }
        i += n == 0 ? 1 : n;
    }
    return out;
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < bytes.size()) {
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
            hexByte(out, "\\u00", c);
        } else if (isC1(bytes, i, n)) {
            hexByte(out, "\\u00", static_cast<unsigned char>(bytes[i + 1]));
        } else {
            out.append(bytes.substr(i, n));
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string formatReceived(std::string_view msg, const Received& info, const Style& style) {
    switch (style.format) {
        case Format::Decoded: return decoded(msg, info, style.colour);
        case Format::Raw: return visible(msg) + '\n';
        case Format::Json: return json(msg, info);
    }
    return {};
}

std::string formatSent(std::string_view msg, const Style& style) {
    if (style.format != Format::Decoded) return {};
    return paint("-> " + messageName(msg), "1;34", style.colour) + "  " + visible(msg) + '\n';
}

void writeOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeErr(std::string_view text) { writeAll(STDERR_FILENO, text); }
