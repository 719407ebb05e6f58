// Reading raw FIX text as the engine logs it (fields ending with SOH), for the
// initiator's event lines. Plain functions; no QuickFIX types.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

namespace wire {

// The value of the first field `tag` in `msg`, or "" when it is missing.
inline std::string field(const std::string& msg, int tag) {
    // The '=' belongs to the key and the comparison is made only where a field starts, so tag 4
    // does not match "34=" or "41=". For tag 34 in "35=A", SOH, "34=7": position 0 does not match,
    // the scan moves to position 5, and the result is "7".
    const std::string key = std::to_string(tag) + "=";
    std::size_t pos = 0;
    while (pos < msg.size()) {
        // The last field may lack its SOH; it then ends with the text, and stepping past that end
        // stops the loop.
        const std::size_t end = msg.find('\x01', pos);
        const std::size_t stop = end == std::string::npos ? msg.size() : end;
        if (msg.compare(pos, key.size(), key) == 0)
            return msg.substr(pos + key.size(), stop - pos - key.size());
        pos = stop + 1;
    }
    return "";
}

// Tells a missing field from an empty one, which field() gives as "" alike.
inline bool has(const std::string& msg, int tag) {
    const std::string key = std::to_string(tag) + "=";
    // The first field has no SOH before it, so it is compared on its own; later ones must follow
    // an SOH, which keeps "5=" from matching inside "35=".
    return msg.compare(0, key.size(), key) == 0 || msg.find("\x01" + key) != std::string::npos;
}

// A missing or non-numeric MsgSeqNum gives 0.
inline int seqNum(const std::string& msg) { return std::atoi(field(msg, 34).c_str()); }

// Types are case-sensitive: "X" and "x" are different messages. One the table lacks is shown raw,
// as in MsgType(Z).
inline std::string typeName(const std::string& type) {
    static const struct {
        const char* type;
        const char* name;
    } names[] = {{"0", "Heartbeat"},
                 {"1", "TestRequest"},
                 {"2", "ResendRequest"},
                 {"3", "Reject"},
                 {"4", "SequenceReset"},
                 {"5", "Logout"},
                 {"8", "ExecutionReport"},
                 {"9", "OrderCancelReject"},
                 {"A", "Logon"},
                 {"D", "NewOrderSingle"},
                 {"F", "OrderCancelRequest"},
                 {"G", "OrderCancelReplaceRequest"},
                 {"V", "MarketDataRequest"},
                 {"W", "MarketDataSnapshotFullRefresh"},
                 {"X", "MarketDataIncrementalRefresh"},
                 {"Y", "MarketDataRequestReject"},
                 {"j", "BusinessMessageReject"},
                 {"x", "SecurityListRequest"},
                 {"y", "SecurityList"}};
    for (const auto& n : names)
        if (type == n.type) return n.name;
    return "MsgType(" + type + ")";
}

// "Logon 34=1 141=Y 108=30": the type's name, MsgSeqNum and PossDupFlag, then
// the fields that tell this type's messages apart.
inline std::string describe(const std::string& msg) {
    const std::string type = field(msg, 35);
    std::string line = typeName(type) + " 34=" + field(msg, 34);
    if (has(msg, 43)) line += " 43=" + field(msg, 43);
    if (has(msg, 122)) line += " 122=" + field(msg, 122);
    static const struct {
        const char* type;
        int tags[13];
    } shown[] = {
        {"A", {141, 108, 98}},
        {"0", {112}},
        {"1", {112}},
        {"2", {7, 16}},
        {"3", {45, 371, 372, 373, 58}},
        {"4", {123, 36}},
        {"5", {58}},
        {"8", {11, 37, 17, 150, 39, 55, 54, 38, 40, 44, 32, 31, 151}},
        {"9", {11, 41, 37, 39, 434, 102, 58}},
        {"F", {11, 41, 55, 54, 38}},
        {"G", {11, 41, 55, 54, 38, 40, 44}},
        {"D", {11, 55, 54, 38, 40, 44}},
        {"j", {45, 372, 380, 58}},
        {"V", {262, 263, 264, 265}},
        {"W", {262, 55, 268}},
        {"X", {262, 268}},
        {"Y", {262, 281, 58}},
        {"x", {320, 559}},
        {"y", {320, 322, 560, 146}},
    };
    for (const auto& s : shown) {
        if (type != s.type) continue;
        // Shorter lists leave the rest of the 13 slots at zero, hence the test for 0. Fields come
        // in the table's order, not the message's.
        for (int tag : s.tags)
            if (tag != 0 && has(msg, tag))
                line += " " + std::to_string(tag) + "=" + field(msg, tag);
        // An ExecutionReport's list already fills its 13 slots, so these are added apart; 6 is
        // printed whenever 14 is there.
        if (type == "8" && has(msg, 14)) line += " 14=" + field(msg, 14) + " 6=" + field(msg, 6);
        if (type == "8" && has(msg, 58)) line += " 58=" + field(msg, 58);
    }
    return line;
}

}  // namespace wire
