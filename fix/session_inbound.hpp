// Inside the session machine: the fields of one inbound message it looks at
// and the small text helpers its files share. Included by fix/session_*.cpp
// only.
#pragma once

#include "fix/dict.hpp"
#include "fix/message.hpp"
#include "fix/session_machine.hpp"
#include "fix/session_text.hpp"
#include "fix/venue_orders.hpp"

#include <cstdint>
#include <string>
#include <string_view>

// The fields of one inbound message that the session layer looks at, found in
// one pass. An absent field has a null data pointer; a present empty one not.
struct SessionMachine::SessionInbound {
    std::string_view msg;
    std::string_view beginString, msgType, seqText, sender, target, sendingTime, possDup;
    std::string_view origSendingTime;
    std::string_view resetFlag, heartBtInt, encryptMethod, testReqId, beginSeqNo, endSeqNo;
    std::string_view newSeqNo, gapFill, text, defaultApplVerId;
    OrderRequest order;   // the fields the venue looks at (msgType set by the caller)
    uint64_t seqNum = 0;  // 0 when 34 is absent or not a positive number

    explicit SessionInbound(std::string_view m) : msg(m) {
        forEachField(m, [this](int tag, std::string_view v) { set(tag, v); });
        if (seqText.data()) parseSeqNum(seqText, seqNum);
    }

    bool isPossDup() const { return possDup == "Y"; }

private:
    static void first(std::string_view& slot, std::string_view v) {
        if (!slot.data()) slot = v;
    }
    void set(int tag, std::string_view v) {
        switch (tag) {
            case 8: first(beginString, v); break;
            case 35: first(msgType, v); break;
            case 34: first(seqText, v); break;
            case 49: first(sender, v); break;
            case 56: first(target, v); break;
            case 52: first(sendingTime, v); break;
            case 43: first(possDup, v); break;
            case 122: first(origSendingTime, v); break;
            case 141: first(resetFlag, v); break;
            case 108: first(heartBtInt, v); break;
            case 98: first(encryptMethod, v); break;
            case 112: first(testReqId, v); break;
            case 7: first(beginSeqNo, v); break;
            case 16: first(endSeqNo, v); break;
            case 36: first(newSeqNo, v); break;
            case 123: first(gapFill, v); break;
            case 58: first(text, v); break;
            case 1137: first(defaultApplVerId, v); break;
            case 11: first(order.clOrdID, v); break;
            case 41: first(order.origClOrdID, v); break;
            case 37: first(order.orderId, v); break;
            case 55: first(order.symbol, v); break;
            case 54: first(order.side, v); break;
            case 38: first(order.qty, v); break;
            case 40: first(order.ordType, v); break;
            case 44: first(order.price, v); break;
            case 59: first(order.timeInForce, v); break;
            case 126: first(order.expireTime, v); break;
            case 432: first(order.expireDate, v); break;
            case 1: first(order.account, v); break;
            default: break;
        }
    }
};

namespace session_detail {

inline bool present(std::string_view v) { return v.data() != nullptr; }

// checkFields' `all`: a Reject or a refused Logon names the first finding only.
inline constexpr bool firstFindingOnly = false;

inline std::string quoted(std::string_view v) {
    std::string s = "'";
    s += v;
    s += '\'';
    return s;
}

// `v` written in decimal, as the session's texts show numbers.
inline std::string decimalText(uint64_t v) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, static_cast<std::size_t>(end - buf));
}

// The value of the message's first field when it is BeginString (8), else "".
inline std::string_view leadingBeginString(std::string_view msg) {
    if (msg.substr(0, 2) != "8=") return {};
    const std::size_t soh = msg.find('\x01');
    return soh == std::string_view::npos ? std::string_view() : msg.substr(2, soh - 2);
}

// "FIX.4.2", "FIXT.1.1": the name of a FIX version.
inline bool isVersionName(std::string_view v) {
    const std::size_t dot = v.find('.');
    if (v.substr(0, dot) != "FIX" && v.substr(0, dot) != "FIXT") return false;
    const std::string_view number = v.substr(dot + 1);
    const std::size_t mid = number.find('.');
    if (mid == 0 || mid == std::string_view::npos || mid + 1 == number.size()) return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (i != mid && (number[i] < '0' || number[i] > '9')) return false;
    return true;
}

inline std::string fieldLabel(int tag, FixVersion v) {
    std::string s = decimalText(static_cast<uint64_t>(tag));
    const std::string_view name = dictFieldName(tag, v);
    if (!name.empty()) {
        s += " (";
        s += name;
        s += ')';
    }
    return s;
}

}  // namespace session_detail
