#include "tools/log/engine_hint.hpp"

#include "tools/log/record.hpp"

namespace qlog {

std::string engineHint(std::string_view msg) {
    if (fieldValue(msg, "35") != "A") return {};
    const bool seq = !fieldValue(msg, "34").empty();
    const bool reset = fieldValue(msg, "141") == "Y";
    if (!seq && !reset) return {};
    std::string out = "the Logon carries ";
    out += seq && reset ? "MsgSeqNum (34) and ResetSeqNumFlag (141=Y)"
           : seq        ? "MsgSeqNum (34)"
                        : "ResetSeqNumFlag (141=Y)";
    out +=
        ": the client is a FIX engine, which rejects the default mode's replies (they carry "
        "no MsgSeqNum); run the server as quorvane --session";
    return out;
}

bool EngineHints::first(std::string_view peer) {
    if (told_.size() >= 100000) told_.clear();
    return told_.emplace(peer).second;
}

void appendEngineHint(std::string& out, std::string_view hint, const Style& st) {
    out += "    ";
    if (st.colour) out += "\x1b[33m";
    out += "engine";
    if (st.colour) out += "\x1b[0m";
    out += ": ";
    out += hint;
    out += '\n';
}

}  // namespace qlog
