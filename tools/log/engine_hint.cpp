/*
 * Tells from a Logon's own fields whether a client numbers its messages, and keeps the hint for
 * its connection until someone asks. note files a hint under the peer's address, take hands it out
 * once, and appendEngineHint prints it as an indented line. Messages other than a Logon leave the
 * stored state alone.
 */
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

void EngineHints::note(std::string_view peer, std::string_view msg) {
    if (fieldValue(msg, "35") != "A") return;
    std::string hint = engineHint(msg);
    // A Logon without either field drops the entry, so a later connection from the same address
    // does not inherit the hint.
    if (hint.empty()) {
        conns_.erase(std::string(peer));
        return;
    }
    // Emptying before the insert keeps the map at 100000 peers or fewer; hints not yet taken go
    // with it.
    if (conns_.size() >= 100000) conns_.clear();
    Conn& c = conns_[std::string(peer)];
    // A repeated Logon keeps the first hint and its told flag, so it is not told twice.
    if (c.hint.empty()) c.hint = std::move(hint);
}

std::string EngineHints::take(std::string_view peer) {
    const auto it = conns_.find(std::string(peer));
    if (it == conns_.end() || it->second.told) return {};
    it->second.told = true;
    return it->second.hint;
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
