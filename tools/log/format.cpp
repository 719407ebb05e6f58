#include "tools/log/format.hpp"

#include "clientfix/fix44_names.hpp"
#include "fix/dict.hpp"
#include "fix/dict_check.hpp"
#include "tools/log/decode.hpp"
#include "tools/log/line_writer.hpp"

#include <array>
#include <cstdint>

namespace qlog {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view bold = "\x1b[1m";
constexpr std::string_view cyan = "\x1b[36m";
constexpr std::string_view green = "\x1b[32m";

// The fields that matter for a message type.
struct KeyFields {
    std::string_view type;
    int tags[6];  // 0 after the last
};
constexpr KeyFields keyFields[] = {
    {"D", {11, 55, 54, 38, 44, 40}},
    {"8", {37, 17, 150, 39, 32, 31}},
    {"F", {11, 41, 55, 54, 38}},
    {"G", {11, 41, 55, 54, 38, 44}},
    {"H", {11, 37, 55, 54}},
    {"9", {37, 11, 41, 39, 434, 102}},
    {"A", {49, 56, 108}},
};
constexpr int otherTags[] = {49, 56, 0, 0, 0, 0};

// Every tag a listing line may show, MsgType first.
constexpr int shownTags[] = {35, 49, 56,  108, 11, 55, 54, 38,  44, 40,
                             37, 17, 150, 39,  32, 31, 41, 434, 102};
static_assert(sizeof shownTags / sizeof shownTags[0] == ShownFields::count);

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The first value of every shown tag in one pass, as splitFields and a
// search for the tag's text find it: a piece that is no field ("|" inside a
// value) widens the value before it. A tag written with a leading zero is
// not the tag's text.
void findShown(std::string_view msg, ShownFields& shown) {
    const char* p = msg.data();
    const char* const end = p + msg.size();
    std::string_view* open = nullptr;  // the shown value a further piece widens
    while (p < end) {
        const char* const bar = words::findByte(p, end, '|');
        const char* q = p;
        int tag = 0;
        while (q < bar && digit(*q)) {
            if (tag < 100000) tag = tag * 10 + (*q - '0');
            ++q;
        }
        if (q > p && q < bar && *q == '=') {
            open = *p == '0'
                       ? nullptr
                       : noteShown(shown, tag,
                                   std::string_view(q + 1, static_cast<std::size_t>(bar - q - 1)));
        } else if (open != nullptr) {
            *open = std::string_view(open->data(), static_cast<std::size_t>(bar - open->data()));
        }
        p = bar + 1;
    }
}

// The FIX 4.4 names a listing looks up for every record, remembered: the
// same few tags and one-byte values (MsgType, Side, OrdStatus...) come back
// on every line, and a search of the name tables costs more than the rest of
// the line. Direct-mapped slots, so memory stays fixed; per thread, as
// --check's threads each write lines.
struct ValueSlot {
    int tag = -1;
    char value = 0;
    std::string_view name;
};
std::string_view valueNameOf(int tag, std::string_view value) {
    // Most shown fields (ClOrdID, Price, the CompIDs) have no named values.
    thread_local std::array<int8_t, 1024> named{};  // 0 unknown, 1 yes, -1 no
    if (tag >= 0 && static_cast<std::size_t>(tag) < named.size()) {
        int8_t& n = named[static_cast<std::size_t>(tag)];
        if (n == 0) n = cfix::hasValueNames(tag) ? 1 : -1;
        if (n < 0) return {};
    }
    if (value.size() != 1 || tag < 0) return cfix::valueName(tag, value);
    thread_local std::array<ValueSlot, 1024> slots;
    const auto byte = static_cast<unsigned char>(value[0]);
    ValueSlot& s = slots[(static_cast<unsigned>(tag) * 131u + byte) % slots.size()];
    if (s.tag != tag || s.value != value[0]) s = {tag, value[0], cfix::valueName(tag, value)};
    return s.name;
}

std::string_view fieldNameOf(int tag) {
    thread_local std::array<std::string_view, 1024> names;
    thread_local std::array<bool, 1024> known{};
    if (tag < 0 || static_cast<std::size_t>(tag) >= names.size()) return cfix::fieldName(tag);
    const auto i = static_cast<std::size_t>(tag);
    if (!known[i]) {
        names[i] = cfix::fieldName(tag);
        known[i] = true;
    }
    return names[i];
}

// The MsgType column: wide enough for every name a session's messages
// carry (BusinessMessageReject) and two blanks, so the fields line up.
constexpr std::size_t typeColumn = 23;
constexpr std::size_t typeMax = typeColumn - 2;

// Screen width of UTF-8 text: its bytes that begin a character.
std::size_t widthOf(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

// Cuts the type text from `at` to at most typeMax characters, the last one
// an ellipsis, keeping whole characters and whole "\xNN" escapes; returns its
// width.
std::size_t fitType(std::string& out, std::size_t at) {
    const std::size_t width = widthOf(std::string_view(out).substr(at));
    if (width <= typeMax) return width;
    std::size_t keep = at, chars = 0;
    while (keep < out.size()) {
        std::size_t len = 1, w = 1;
        if (out[keep] == '\\' && keep + 3 < out.size() && out[keep + 1] == 'x') {
            len = w = 4;
        } else {
            while (keep + len < out.size() &&
                   (static_cast<unsigned char>(out[keep + len]) & 0xc0) == 0x80)
                ++len;
        }
        if (chars + w > typeMax - 1) break;
        keep += len;
        chars += w;
    }
    out.resize(keep);
    out += "\u2026";
    return chars + 1;
}

void pad(std::string& out, std::size_t from, std::size_t width) {
    const std::size_t have = out.size() - from;
    out.append(have < width ? width - have : 1, ' ');
}

const Field* find(const std::vector<Field>& f, std::string_view tag) {
    for (const Field& x : f)
        if (sameText(x.tag, tag)) return &x;
    return nullptr;
}

// A value as the log's reader sees it (appendShown), into a line.
void putShown(LineWriter& w, std::string_view s) {
    if (words::plainPrefix(s) == s.size()) return w.put(s);
    appendShown(w.string(), s);
}

// Time, peer, direction and MsgType, in their columns.
void appendHead(LineWriter& w, const Record& r, const Style& st, std::string_view type) {
    w.put(r.timestamp);
    w.put("  ");
    const std::size_t peerAt = w.position();
    putShown(w, r.peer);
    const std::size_t peerWidth = w.position() - peerAt;
    w.spaces(peerWidth < 22 ? 22 - peerWidth : 1);
    const bool recv = r.dir == Dir::Recv;
    if (st.colour) w.put(recv ? cyan : green);
    w.put(recv ? "<-" : "->");
    if (st.colour) w.put(reset);
    w.put("  ");
    if (st.colour) w.put(bold);
    const std::string_view name =
        type.data() == nullptr || type.empty() ? std::string_view() : valueNameOf(35, type);
    std::size_t typeWidth = 0;
    if (!name.empty() && name.size() <= typeMax) {
        w.put(name);  // FIX 4.4's names are ASCII
        typeWidth = name.size();
    } else {
        std::string& s = w.string();
        const std::size_t typeAt = s.size();
        if (type.data() == nullptr || type.empty()) {
            s += "no MsgType";
        } else if (name.empty()) {
            s += "MsgType ";
            appendShown(s, type);
        } else {
            s += name;
        }
        typeWidth = fitType(s, typeAt);
    }
    if (st.colour) w.put(reset);
    w.spaces(typeColumn - typeWidth);
}

}  // namespace

// Declared extern in the header: one table for every reader that notes fields.
constexpr std::array<uint8_t, 1024> shownPlaces = [] {
    std::array<uint8_t, 1024> t{};
    for (std::size_t i = 0; i < ShownFields::count; ++i)
        t[static_cast<std::size_t>(shownTags[i])] = static_cast<uint8_t>(i + 1);
    return t;
}();

std::string typeName(std::string_view type) {
    if (type.empty()) return "no MsgType";
    const std::string_view name = valueNameOf(35, type);
    std::string out;
    if (name.empty()) {
        out = "MsgType ";
        appendShown(out, type);
        return out;
    }
    return std::string(name);
}

namespace {

// The line from the shown fields found.
void appendLine(std::string& out, const Record& r, const Style& st, const ShownFields& shown) {
    const std::string_view type = (shown.found & 1u) != 0 ? shown.values[0] : std::string_view();
    LineWriter w(out);
    appendHead(w, r, st, type);
    const int* tags = otherTags;
    for (const KeyFields& k : keyFields)
        if (k.type == type) tags = k.tags;
    bool first = true;
    for (std::size_t i = 0; i < 6 && tags[i] != 0; ++i) {
        const int tag = tags[i];
        const unsigned place = shownPlaces[static_cast<std::size_t>(tag)] - 1u;
        if ((shown.found >> place & 1u) == 0) continue;
        const std::string_view value = shown.values[place];
        if (!first) w.put(' ');
        first = false;
        w.put(fieldNameOf(tag));
        w.put('=');
        const std::string_view meaning = valueNameOf(tag, value);
        if (!meaning.empty())
            w.put(meaning);
        else
            putShown(w, value);
    }
    std::string& s = w.string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    s += '\n';
}

}  // namespace

void appendOneLine(std::string& out, const Record& r, const Style& st) {
    ShownFields shown;
    findShown(r.msg, shown);
    appendLine(out, r, st, shown);
}

void appendOneLine(std::string& out, const Record& r, const Style& st, const ShownFields& known) {
    appendLine(out, r, st, known);
}

namespace {

// The name of a field and of its value in `v`, for a version other than FIX
// 4.4 (whose names the listing takes from its own tables).
std::string_view versionFieldName(int tag, FixVersion v) { return dictFieldName(tag, v); }

std::string_view versionValueName(int tag, std::string_view value, FixVersion v) {
    if (tag == 35) return dictMsgTypeName(value, v);
    const fixdict::Dictionary& d = fixdict::dictionaryOf(v);
    const fixdict::FieldDef* def = fixdict::fieldDef(d, tag);
    return def ? fixdict::valueMeaning(d, *def, value) : std::string_view();
}

}  // namespace

void appendFields(std::string& out, const Record& r, const Style& st, std::vector<Field>& f) {
    splitFields(r.msg, f);
    const Field* typeField = find(f, "35");
    // Named in the message's own version (FIXT.1.1: FIX 5.0 SP2), FIX 4.4's
    // names for a BeginString of no version served.
    const Field* beginField = find(f, "8");
    const FixVersion v = beginField
                             ? versionOfBeginString(beginField->value).value_or(FixVersion::Fix44)
                             : FixVersion::Fix44;
    const bool own = v != FixVersion::Fix44;
    {
        LineWriter w(out);
        appendHead(w, r, st, typeField ? typeField->value : std::string_view());
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    for (const Field& x : f) {
        const std::size_t at = out.size();
        out += "    ";
        if (x.tag.empty()) {
            out += "-     (not a field)";
        } else {
            out += x.tag;
            pad(out, at, 10);
            const int tag = cfix::tagNumber(x.tag);
            const std::string_view name = own ? versionFieldName(tag, v) : fieldNameOf(tag);
            if (name.empty()) {
                out += "(no ";
                out += fixdict::dictionaryName(v);
                out += " name)";
            } else {
                out += name;
            }
        }
        pad(out, at, 34);
        out += "= ";
        appendShown(out, x.value);
        const int tag = cfix::tagNumber(x.tag);
        const std::string_view meaning =
            own ? versionValueName(tag, x.value, v) : valueNameOf(tag, x.value);
        if (!meaning.empty()) {
            out += "  (";
            out += meaning;
            out += ')';
        }
        out += '\n';
    }
}

void appendRaw(std::string& out, std::string_view line, const Style& st) {
    if (st.terminal)
        appendSafe(out, line);
    else
        out += line;
    out += '\n';
}

}  // namespace qlog
