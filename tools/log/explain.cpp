#include "tools/log/explain.hpp"

#include "tools/log/decode.hpp"

#include <cstring>

namespace qlog {

namespace {

constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view reset = "\x1b[0m";

// Length of the white-space character at `s[i]` (ASCII and the Unicode
// spaces a copied ID may carry), or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    const std::string_view rest = s.substr(i);
    static constexpr std::string_view wide[] = {
        "\xc2\xa0",     "\xc2\x85",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
        "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
        "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8",
        "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
    for (std::string_view w : wide)
        if (rest.substr(0, w.size()) == w) return w.size();
    return 0;
}

std::string withoutSpace(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = spaceAt(s, i);
        if (n == 0) out.push_back(s[i]);
        i += n == 0 ? 1 : n;
    }
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void quoted(std::string& out, std::string_view bytes) {
    out += '"';
    appendSafe(out, bytes);
    out += '"';
}

std::string_view timeOf(std::string_view line) {
    return line.size() > 24 ? line.substr(12, 12) : std::string_view();
}

}  // namespace

std::string_view howTheyDiffer(std::string_view a, std::string_view b) {
    if (a == b) return {};
    if (equalIgnoringCase(a, b)) return "they differ only in case";
    const std::string sa = withoutSpace(a), sb = withoutSpace(b);
    if (sa == sb) return "they differ only in white space";
    if (equalIgnoringCase(sa, sb)) return "they differ only in case and white space";
    return {};
}

void appendReason(std::string& out, const Resolution& r, const std::optional<std::string>& clientId,
                  std::string_view tasksName, const Style& st) {
    const ParseResult p = parseRecord(r.inLine);
    const std::string_view msg = p.record.msg;
    out += "    ";
    if (r.outcome == Outcome::Answered) {
        if (st.colour) out += green;
        out += "answered";
        if (st.colour) out += reset;
        out += ": ";
        const ParseResult reply = parseRecord(r.replyLine);
        out += typeName(fieldValue(reply.record.msg, "35"));
        out += " at ";
        out += timeOf(r.replyLine);
        out += " (+";
        out += std::to_string(r.replyMs - r.inMs);
        out += " ms)\n";
        return;
    }
    if (st.colour) out += red;
    out += "no reply";
    if (st.colour) out += reset;
    out += ": ";
    switch (r.outcome) {
        case Outcome::SenderDiffers: {
            const std::string_view raw = fieldValue(msg, "49");
            const std::string sender = decodeValue(raw);
            const std::string& client = clientId ? *clientId : std::string();
            if (msg.find("|49=") == std::string_view::npos && msg.substr(0, 3) != "49=") {
                out += "the message has no SenderCompID (tag 49); the ClientID of ";
                out += tasksName;
                out += " is ";
                quoted(out, client);
            } else {
                out += "SenderCompID ";
                quoted(out, sender);
                out += " is not the ClientID ";
                quoted(out, client);
                out += " of ";
                out += tasksName;
                const std::string_view how = howTheyDiffer(sender, client);
                if (!how.empty()) {
                    out += "; ";
                    out += how;
                }
            }
            break;
        }
        case Outcome::NoMsgType:
            out += "the message has no MsgType (tag 35 is ";
            out += msg.find("|35=|") == std::string_view::npos && msg.substr(0, 4) != "35=|"
                       ? "missing)"
                       : "empty)";
            break;
        case Outcome::TypeNotAnswered: {
            const std::string_view type = fieldValue(msg, "35");
            out += "MsgType ";
            appendShown(out, type);
            const std::string name = typeName(type);
            if (name.compare(0, 8, "MsgType ") != 0) {
                out += " (";
                out += name;
                out += ')';
            }
            out +=
                " is not answered; the server answers only Logon (A), Heartbeat (0) and "
                "NewOrderSingle (D)";
            break;
        }
        case Outcome::RecordsEnd:
            if (r.order)
                out +=
                    "the connection's records end before the order's ExecutionReport (the "
                    "server stopped, or the log was cut, during the 300 ms)";
            else
                out +=
                    "the connection's records end before the reply (the server stopped, or "
                    "the log was cut)";
            break;
        case Outcome::NoReply:
            out += "none recorded (no task file, so the SenderCompID was not checked)";
            break;
        case Outcome::Answered: break;
    }
    out += '\n';
}

void appendExplanation(std::string& out, const Resolution& r,
                       const std::optional<std::string>& clientId, std::string_view tasksName,
                       const Style& st, std::vector<Field>& scratch) {
    const ParseResult p = parseRecord(r.inLine);
    if (!p.whole) return;
    appendOneLine(out, p.record, st, scratch);
    appendReason(out, r, clientId, tasksName, st);
}

}  // namespace qlog
