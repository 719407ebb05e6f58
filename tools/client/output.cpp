/*
 * Turns FIX messages into text for people or programs and writes it to the standard streams.
 * formatReceived asks readAs which version's names apply, then picks the layout by style.format:
 * decoded builds a table of fields, json builds one object, and raw output is the visible text
 * alone. orderSummary gives both decoded and json their one-line account of an order's report.
 * Field tags and values are escaped on the way, by visible in the table and by appendJsonString in
 * JSON. The functions keep no state between calls.
 */
#include "output.hpp"

#include "base/escape.hpp"
#include "base/json_string.hpp"
#include "base/write_all.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/fix_names.hpp"
#include "clientfix/order_words.hpp"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <unistd.h>

namespace {

// The reset code at the end keeps the colour from running into what follows. Without `colour` the
// text comes back unchanged, so callers can wrap any text without a branch of their own.
std::string paint(std::string_view text, const char* sgr, bool colour) {
    if (!colour) return std::string(text);
    return std::string("\x1b[") + sgr + "m" + std::string(text) + "\x1b[0m";
}

// One decimal place and no unit: 12.34 gives "12.3". json puts the result in as a bare number, so
// a unit added here would break that output.
std::string formatMs(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", ms);
    return buf;
}

std::string decoded(std::string_view msg, const Received& info, bool colour, cfix::Version v) {
    const auto fields = cfix::parseFields(msg);
    // The name column is 12 wide or as wide as the longest name, which keeps the padding below
    // from going under zero: the sizes are unsigned and would wrap round.
    std::size_t width = 12;
    for (const cfix::Field& f : fields)
        width = std::max(width, cfix::fieldName(v, cfix::tagNumber(f.tag)).size());

    std::string out = paint("<- " + messageName(msg, v), "1;32", colour);
    const std::string_view from = cfix::fieldValue(msg, "49");
    if (!from.empty()) out += " from " + visible(from);
    out += '\n';
    for (const cfix::Field& f : fields) {
        const int tag = cfix::tagNumber(f.tag);
        const std::string tagText = visible(f.tag);
        // Tags are right-aligned in six columns, so "35" gets four blanks before it; a tag of six
        // or more characters gets none.
        out += std::string(tagText.size() < 6 ? 6 - tagText.size() : 0, ' ');
        out += tagText;
        out += "  ";
        const std::string_view name = cfix::fieldName(v, tag);
        out += paint(name, "36", colour && !name.empty());
        // The padding counts the bare name, not the painted one, since colour codes take no
        // columns on the screen. With a width of 12, "Side" is followed by 10 blanks.
        out += std::string(width - name.size() + 2, ' ');
        out += visible(f.value);
        const std::string_view meaning = cfix::valueName(v, tag, f.value);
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
    if (const std::string said = orderSummary(msg, v); !said.empty())
        out += "  " + paint(said, "1", colour) + '\n';
    out += '\n';
    return out;
}

std::string json(std::string_view msg, const Received& info, cfix::Version v) {
    std::string out = "{\"type\":";
    appendJsonString(out, cfix::fieldValue(msg, "35"));
    out += ",\"rtt_ms\":";
    out += info.rttMs >= 0 ? formatMs(info.rttMs) : "null";
    out += ",\"fault\":";
    if (info.fault.empty())
        out += "null";
    else
        appendJsonString(out, info.fault);
    // Fields go out as pairs in an array, not as members of an object, so tags that repeat, as in
    // a repeating group, keep their order and each of their values.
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
    out += ']';
    if (const std::string said = orderSummary(msg, v); !said.empty()) {
        out += ",\"summary\":";
        appendJsonString(out, said);
    }
    out += "}\n";
    return out;
}

}  // namespace

cfix::Version readAs(std::string_view msg, cfix::Version session) {
    return cfix::versionOfBeginString(cfix::fieldValue(msg, "8")).value_or(session);
}

std::string orderSummary(std::string_view msg, cfix::Version v) {
    const std::string_view type = cfix::fieldValue(msg, "35");
    // decoded and json take the empty string as nothing to sum up, and leave out the line or the
    // "summary" member.
    if (type != "8" && type != "9") return {};
    std::string out;
    // " Name value" for each field present, in this order.
    const auto add = [&](std::initializer_list<int> tags) {
        for (const int tag : tags) {
            const std::string t = std::to_string(tag);
            // The test is for presence, not for content: a field sent with an empty value still
            // shows its name.
            if (!cfix::hasField(msg, t)) continue;
            ((out += ' ') += cfix::fieldName(v, tag)) += ' ';
            out += visible(cfix::fieldValue(msg, t));
        }
    };
    // " CxlRejReason 1 Unknown order" with the meaning of the value.
    const auto reason = [&](int tag) {
        const std::string t = std::to_string(tag);
        if (!cfix::hasField(msg, t)) return;
        add({tag});
        const std::string_view meaning = cfix::valueName(v, tag, cfix::fieldValue(msg, t));
        if (!meaning.empty()) (out += ' ') += meaning;
    };
    const std::string status = cfix::ordStatusWord(cfix::fieldValue(msg, "39"));
    if (type == "8") {
        const std::string_view execType = cfix::fieldValue(msg, "150");
        out = "ExecutionReport " + cfix::execTypeWord(execType) + " (ExecType " +
              visible(execType) + ", OrdStatus " + visible(status) + ")";
        add({11, 41});
        if (cfix::fieldValue(msg, "43") == "Y") out += " PossDupFlag Y";
        add({32, 31, 14, 151});
        reason(103);
    } else {
        const std::string_view to = cfix::fieldValue(msg, "434");
        out = std::string("OrderCancelReject of ") +
              (to == "1"   ? "a cancel"
               : to == "2" ? "a replace"
                           : "CxlRejResponseTo " + visible(to)) +
              " (OrdStatus " + visible(status) + ")";
        add({11, 41, 37});
        reason(102);
    }
    if (const std::string_view text = cfix::fieldValue(msg, "58"); !text.empty())
        out += ": \"" + visible(text) + '"';
    return out;
}

std::string messageName(std::string_view msg, cfix::Version v) {
    if (!cfix::hasField(msg, "35")) return "message without MsgType (35)";
    const std::string_view type = cfix::fieldValue(msg, "35");
    const std::string_view name = cfix::valueName(v, 35, type);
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
    const cfix::Version v = readAs(msg, style.version);
    switch (style.format) {
        case Format::Decoded: return decoded(msg, info, style.colour, v);
        case Format::Raw: return visible(msg) + '\n';
        case Format::Json: return json(msg, info, v);
    }
    return {};
}

std::string formatSent(std::string_view msg, const Style& style) {
    // Raw and JSON output thus hold received messages alone. Callers still hand the empty string
    // to writeOut.
    if (style.format != Format::Decoded) return {};
    return paint("-> " + messageName(msg, readAs(msg, style.version)), "1;34", style.colour) +
           "  " + visible(msg) + '\n';
}

void writeOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeErr(std::string_view text) { writeAll(STDERR_FILENO, text); }
