#include "output.hpp"

#include "base/escape.hpp"
#include "base/json_string.hpp"
#include "base/write_all.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/fix44_names.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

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
    appendJsonString(out, cfix::fieldValue(msg, "35"));
    out += ",\"rtt_ms\":";
    out += info.rttMs >= 0 ? formatMs(info.rttMs) : "null";
    out += ",\"fault\":";
    if (info.fault.empty())
        out += "null";
    else
        appendJsonString(out, info.fault);
    out += ",\"fields\":[";
    bool first = true;
    for (const cfix::Field& f : cfix::parseFields(msg)) {
        if (!first) out += ',';
        first = false;
        out += '[';
        appendJsonString(out, f.tag);
        out += ',';
        appendJsonString(out, f.value);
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
    appendTerminalSafe(out, bytes, SohAs::Bar, InvalidUtf8::Escaped);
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
