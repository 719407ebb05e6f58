/*
 * Reads the few fields that decide the answer from an inbound message, then builds the reply from
 * that reading, the configured CompIDs and the clock readings. replyTo does both steps at once; a
 * caller that also needs the reading can call readInbound and composeReply in turn, keeping the
 * message alive between them.
 */
#include "fix/default_replies.hpp"

#include "fix/message.hpp"

#include <charconv>

namespace {

constexpr std::string_view logonBody = "98=0|108=30|";

void appendNumber(std::string& out, int64_t v) {
    // Ample for any int64_t, which takes at most 20 characters with its sign, so to_chars cannot
    // run out of room.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

std::string executionReport(std::string_view clOrdID, std::string_view symbol, const Config& cfg,
                            const ReplyClock& clock) {
    std::string body = "37=Q-ID-";
    body.reserve(96 + clOrdID.size() + symbol.size());
    appendNumber(body, clock.orderId.tv_sec);
    body += "|11=";
    body += clOrdID;
    body += "|17=F-";
    // The last three digits of the nanoseconds, without padding: 123456789 gives "F-789" and 5
    // gives "F-5".
    appendNumber(body, clock.execId.tv_nsec % 1000);
    body += "|150=2|39=2|55=";
    body += symbol;
    body += "|54=1|38=1|44=60000|32=1|31=60000|";
    return buildFixMsgAt("8", cfg.ServerID, cfg.ClientID, body, clock.sending);
}

}  // namespace

DefaultInbound readInbound(std::string_view msg, const Config& cfg) {
    DefaultInbound in;
    in.sender = getTagValue(msg, "49");
    // The kind stays None here, while `sender` is already filled for the caller to show.
    if (in.sender != cfg.ClientID) return in;
    const std::string_view msgType = getTagValue(msg, "35");
    if (msgType == "A") {
        in.kind = MsgKind::Logon;
    } else if (msgType == "0") {
        in.kind = MsgKind::Heartbeat;
    } else if (msgType == "D") {
        in.kind = MsgKind::Order;
        in.clOrdID = getTagValue(msg, "11");
        in.symbol = getTagValue(msg, "55");
    }
    return in;
}

MsgKind classifyMessage(std::string_view msg, const Config& cfg) {
    return readInbound(msg, cfg).kind;
}

// Only an order uses `orderId` and `execId`; Logon and Heartbeat need just `sending`.
std::string composeReply(const DefaultInbound& in, const Config& cfg, const ReplyClock& clock) {
    switch (in.kind) {
        case MsgKind::Logon:
            return buildFixMsgAt("A", cfg.ServerID, cfg.ClientID, logonBody, clock.sending);
        case MsgKind::Heartbeat:
            return buildFixMsgAt("0", cfg.ServerID, cfg.ClientID, {}, clock.sending);
        case MsgKind::Order: return executionReport(in.clOrdID, in.symbol, cfg, clock);
        case MsgKind::None: break;
    }
    return {};
}

std::string replyTo(std::string_view msg, const Config& cfg, const ReplyClock& clock) {
    return composeReply(readInbound(msg, cfg), cfg, clock);
}
