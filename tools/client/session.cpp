#include "session.hpp"

#include "clientfix/compose.hpp"
#include "clientfix/fields.hpp"
#include "clientfix/fix44_names.hpp"
#include "clientfix/reply_check.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using SteadyClock = std::chrono::steady_clock;

// An order is answered after 300 ms; its wait is that much longer.
constexpr int kOrderDelayMs = 300;

double msSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

int msUntil(SteadyClock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string seconds(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", ms / 1000.0);
    return buf;
}

// The reply MsgType a request of type `type` gets: Logon, Heartbeat, or an
// ExecutionReport for a NewOrderSingle; empty for anything else.
std::string_view replyTypeFor(std::string_view type) {
    if (type == "A" || type == "0") return type;
    if (type == "D") return "8";
    return {};
}

// --as-is text: '|' becomes SOH and \xNN the byte NN; nothing else changes.
std::string asIsBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|') {
            out += '\x01';
        } else if (c == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += c;
        }
    }
    return out;
}

// The fields of a NewOrderSingle from 35 on. Values go out as given (a '|'
// in one stays a '|').
std::string orderFields(const Command& c, std::string_view clOrdID) {
    std::string fields;
    cfix::appendField(fields, "35", "D");
    cfix::appendField(fields, "11", clOrdID);
    cfix::appendField(fields, "21", "1");  // HandlInst: automated, no intervention
    cfix::appendField(fields, "55", c.symbol);
    cfix::appendField(fields, "54", std::string_view(&c.side, 1));
    cfix::appendField(fields, "60", cfix::sendingTimeNow());
    cfix::appendField(fields, "38", c.qty);
    cfix::appendField(fields, "40", c.price.empty() ? "1" : "2");  // market or limit
    if (!c.price.empty()) cfix::appendField(fields, "44", c.price);
    return fields;
}

std::string name(std::string_view type) {
    const std::string_view n = cfix::valueName(35, type);
    return n.empty() ? "message" : std::string(n);
}

}  // namespace

Session::Session(const Options& options, Peer peer, const Style& style)
    : options_(options), peer_(std::move(peer)), style_(style) {}

bool Session::connect() {
    const std::string err = conn_.open(peer_.host, peer_.port, options_.timeoutMs);
    if (err.empty()) return true;
    writeErr("quorvane-client: " + visible(err) + "\n");
    return false;
}

unsigned Session::nextSeq() { return options_.seqnum ? seq_++ : 0; }

std::string Session::build(std::string_view fields, bool resetSeqNum) {
    cfix::Header h;
    h.sender = peer_.sender;
    h.target = peer_.target;
    if (options_.seqnum) {
        if (resetSeqNum) seq_ = 1;
        // A MsgSeqNum of the caller's own stays; ours is not used up then.
        if (!cfix::hasField(fields, "34")) h.seqNum = nextSeq();
        h.resetSeqNum = resetSeqNum;
    }
    return cfix::compose(fields, h);
}

int Session::logon() {
    const int status =
        exchange(build(cfix::barsToSoh("35=A|98=0|108=30|"), true), "A", {}, options_.timeoutMs);
    loggedOn_ = status == kAnswered;
    return status;
}

int Session::run(const Command& c) {
    switch (c.kind) {
        case CommandKind::Logon: return logon();
        case CommandKind::Ping: {
            if (!loggedOn_)
                if (const int s = logon(); s != kAnswered) return s;
            return exchange(build(cfix::barsToSoh("35=0|"), false), "0", {}, options_.timeoutMs);
        }
        case CommandKind::Order: {
            if (!loggedOn_)
                if (const int s = logon(); s != kAnswered) return s;
            std::string clOrdID = c.clOrdID;
            if (clOrdID.empty())
                clOrdID =
                    "QC-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(++orders_);
            return exchange(build(orderFields(c, clOrdID), false), "8", clOrdID,
                            options_.timeoutMs + kOrderDelayMs);
        }
        case CommandKind::Send: {
            std::string msg;
            if (c.asIs) {
                msg = asIsBytes(c.text);
            } else {
                const std::string fields = cfix::barsToSoh(c.text);
                msg = build(fields, cfix::fieldValue(fields, "35") == "A");
            }
            const std::string_view type = cfix::fieldValue(msg, "35");
            const std::string_view reply = replyTypeFor(type);
            const int wait = options_.timeoutMs + (type == "D" ? kOrderDelayMs : 0);
            const int status =
                exchange(msg, reply, type == "D" ? cfix::fieldValue(msg, "11") : "", wait);
            if (type == "A" && status == kAnswered) loggedOn_ = true;
            return status;
        }
        case CommandKind::Help:
        case CommandKind::Quit: break;
    }
    return kAnswered;
}

bool Session::readInto(int timeoutMs) {
    std::string got;
    switch (conn_.readSome(got, timeoutMs)) {
        case cfix::ReadResult::Data: framer_.feed(got); return true;
        case cfix::ReadResult::Timeout: return true;
        case cfix::ReadResult::Closed:
            writeErr("quorvane-client: " + peer_.address + " closed the connection\n");
            break;
        case cfix::ReadResult::Error:
            writeErr("quorvane-client: read from " + peer_.address + ": " +
                     cfix::errorText(conn_.lastError()) + "\n");
            break;
    }
    if (!framer_.pending().empty())
        writeErr("quorvane-client: an incomplete message was left: " + visible(framer_.pending()) +
                 "\n");
    return false;
}

bool Session::take(std::string_view msg, std::string_view replyType, std::string_view clOrdID,
                   double rttMs) {
    const cfix::ReplyCheck check = cfix::checkReply(msg, peer_.target, peer_.sender);
    // A reply is known by its MsgType wherever it stands; one that cannot be
    // read as a message at all still answers the request it follows.
    const bool isReply =
        !replyType.empty() && ((cfix::fieldValue(msg, "35") == replyType &&
                                (clOrdID.empty() || cfix::fieldValue(msg, "11") == clOrdID)) ||
                               check.fault == cfix::Fault::Layout);
    std::string fault;
    if (check.fault != cfix::Fault::None) {
        sawFault_ = true;
        fault = cfix::describeFault(msg, peer_.target, peer_.sender);
        writeErr("quorvane-client: faulty message from " + peer_.address + ": " + visible(fault) +
                 "\n");
    }
    writeOut(formatReceived(msg, {isReply ? rttMs : -1, fault}, style_));
    return isReply;
}

int Session::exchange(const std::string& msg, std::string_view replyType, std::string_view clOrdID,
                      int waitMs) {
    writeOut(formatSent(msg, style_));
    const auto sentAt = SteadyClock::now();
    if (!conn_.sendAll(msg)) {
        writeErr("quorvane-client: send to " + peer_.address + ": " +
                 cfix::errorText(conn_.lastError()) + "\n");
        return kFailed;
    }
    const auto deadline = sentAt + std::chrono::milliseconds(waitMs);
    for (;;) {
        while (const auto in = framer_.next()) {
            if (take(*in, replyType, clOrdID, msSince(sentAt))) {
                const bool sound =
                    cfix::checkReply(*in, peer_.target, peer_.sender).fault == cfix::Fault::None;
                // What came in the same read behind the reply is shown now, not
                // held back until the next read.
                while (const auto more = framer_.next()) take(*more, {}, {}, -1);
                return sound ? kAnswered : kNoReply;
            }
        }
        if (framer_.overflowed()) {
            writeErr("quorvane-client: " + peer_.address +
                     " sent more than 1 MiB without ending a message\n");
            return kFailed;
        }
        const int left = msUntil(deadline);
        if (left == 0) break;
        if (!readInto(left)) return kFailed;
    }
    if (replyType.empty()) return kAnswered;  // nothing was awaited
    const std::string_view type = cfix::fieldValue(msg, "35");
    std::string text = "quorvane-client: no reply to the " + name(type) + " from " + peer_.address +
                       " within " + seconds(waitMs) + "\n";
    if (!framer_.pending().empty())
        text +=
            "quorvane-client: received only an incomplete message: " + visible(framer_.pending()) +
            "\n";
    std::string sent = "no SenderCompID";
    if (cfix::hasField(msg, "49")) {
        sent = '"';
        sent += visible(cfix::fieldValue(msg, "49"));
        sent += '"';
    }
    text +=
        "hint: the server answers only messages whose SenderCompID (49) equals its ClientID, "
        "compared byte for byte, and this client sent " +
        sent + " (set it with -s, or compare the ClientID in the server's quorvane-tasks.txt)\n";
    writeErr(text);
    return kNoReply;
}

bool Session::pump(int timeoutMs) {
    if (!readInto(timeoutMs)) return false;
    while (const auto in = framer_.next()) take(*in, {}, {}, -1);
    if (framer_.overflowed()) {
        writeErr("quorvane-client: " + peer_.address +
                 " sent more than 1 MiB without ending a message\n");
        return false;
    }
    return true;
}
