/*
 * Answers one inbound message with a fixed reply. classifyMessage checks the sender and picks the
 * kind, and composeReply builds the matching message from the configured ids and the clock
 * readings; replyTo chains the two.
 */
#include "fix/reply.hpp"

#include "fix/message.hpp"

#include <charconv>

namespace {

constexpr std::string_view logonBody = "98=0|108=30|";

// The longest int64_t takes 20 characters with its sign, so 24 are enough and to_chars cannot run
// out of room.
void appendNumber(std::string& out, int64_t v) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

// Reports an immediate full fill. ClOrdID and Symbol are copied from the order; side, quantity and
// price are constants, whatever the order asked for.
std::string executionReport(std::string_view msg, const Config& cfg, const ReplyClock& clock) {
    const std::string_view clOrdID = getTagValue(msg, "11");
    const std::string_view symbol = getTagValue(msg, "55");
    std::string body = "37=Q-ID-";
    body.reserve(96 + clOrdID.size() + symbol.size());
    appendNumber(body, clock.orderId.tv_sec);
    body += "|11=";
    body += clOrdID;
    body += "|17=F-";
    // Keeps the last three digits of the nanoseconds: 123456789 gives "F-789".
    appendNumber(body, clock.execId.tv_nsec % 1000);
    body += "|150=2|39=2|55=";
    body += symbol;
    body += "|54=1|38=1|44=60000|32=1|31=60000|";
    return buildFixMsgAt("8", cfg.ServerID, cfg.ClientID, body, clock.sending);
}

}  // namespace

MsgKind classifyMessage(std::string_view msg, const Config& cfg) {
    if (getTagValue(msg, "49") != cfg.ClientID) return MsgKind::None;
    const std::string_view msgType = getTagValue(msg, "35");
    if (msgType == "A") return MsgKind::Logon;
    if (msgType == "0") return MsgKind::Heartbeat;
    if (msgType == "D") return MsgKind::Order;
    return MsgKind::None;
}

std::string composeReply(MsgKind kind, std::string_view msg, const Config& cfg,
                         const ReplyClock& clock) {
    switch (kind) {
        case MsgKind::Logon:
            return buildFixMsgAt("A", cfg.ServerID, cfg.ClientID, logonBody, clock.sending);
        case MsgKind::Heartbeat:
            return buildFixMsgAt("0", cfg.ServerID, cfg.ClientID, {}, clock.sending);
        case MsgKind::Order: return executionReport(msg, cfg, clock);
        case MsgKind::None: break;
    }
    // An empty string means there is nothing to send.
    return {};
}

std::string replyTo(std::string_view msg, const Config& cfg, const ReplyClock& clock) {
    return composeReply(classifyMessage(msg, cfg), msg, cfg, clock);
}
