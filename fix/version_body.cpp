#include "fix/version_body.hpp"

#include "fix/dict.hpp"

#include <charconv>

namespace {

using fixdict::Dictionary;
using fixdict::FieldDef;
using fixdict::Member;
using fixdict::Scope;

// One tag=value field of a body the server wrote (no DATA fields: a value
// never holds SOH).
struct BodyField {
    int tag = 0;
    std::string_view tagText;
    std::string_view value;
};

// Reads the field at the start of `rest` and moves past it; false at the end
// or where the bytes are no tag=value SOH.
bool nextField(std::string_view& rest, BodyField& f) {
    const std::size_t eq = rest.find('=');
    const std::size_t soh = rest.find('\x01');
    if (eq == std::string_view::npos || soh == std::string_view::npos || eq > soh) return false;
    f.tagText = rest.substr(0, eq);
    f.value = rest.substr(eq + 1, soh - eq - 1);
    f.tag = 0;
    const auto [p, ec] = std::from_chars(f.tagText.data(), f.tagText.data() + eq, f.tag);
    if (ec != std::errc() || p != f.tagText.data() + eq) f.tag = 0;
    rest.remove_prefix(soh + 1);
    return true;
}

// The value of `tag` in `body`, "" when absent.
std::string_view valueOf(std::string_view body, int tag) {
    BodyField f;
    while (nextField(body, f))
        if (f.tag == tag) return f.value;
    return {};
}

void append(std::string& out, std::string_view tag, std::string_view value) {
    out += tag;
    out += '=';
    out += value;
    out += '\x01';
}

// FIX 4.2's ExecType of a FIX 4.4 one: a trade is a partial fill or a fill,
// a status the order's status.
std::string_view execType42(std::string_view execType, std::string_view ordStatus) {
    if (execType == "F") return ordStatus == "2" ? "2" : "1";
    if (execType == "I" && ordStatus.size() == 1) return ordStatus;
    return execType;
}

}  // namespace

void appendAdaptedBody(FixVersion v, std::string_view msgType, std::string_view body44,
                       std::string& out) {
    const Dictionary& d = fixdict::dictionaryOf(v);
    const fixdict::MessageDef* m = fixdict::messageDef(d, msgType);
    if (!m) {
        out += body44;
        return;
    }
    const Scope& s = d.scopes[m->scope];
    const bool report42 = v == FixVersion::Fix42 && msgType == "8";
    const std::string_view ordStatus = report42 ? valueOf(body44, 39) : std::string_view();
    bool hasApplVerId = false;
    bool hasTransType = false;
    std::string_view rest = body44;
    BodyField f;
    while (nextField(rest, f)) {
        std::string_view value = f.value;
        if (report42 && f.tag == 150) value = execType42(value, ordStatus);
        const Member* member = fixdict::memberOf(d, s, f.tag);
        if (!member) continue;  // not a field of the message in `v`
        const FieldDef* def = fixdict::fieldDef(d, f.tag);
        if (def && !member->required && !value.empty() && !fixdict::isEnumValue(d, *def, value))
            continue;  // a value `v` does not list, on a field it can do without
        append(out, f.tagText, value);
        if (f.tag == 1137) hasApplVerId = true;
        if (f.tag == 20) hasTransType = true;
        if (report42 && f.tag == 17 && !hasTransType) {
            append(out, "20", valueOf(body44, 150) == "I" ? "3" : "0");  // ExecTransType
            hasTransType = true;
        }
    }
    if (v == FixVersion::Fix50Sp2 && msgType == "A" && !hasApplVerId)
        append(out, "1137", fix50Sp2ApplVerId);
}
