#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_orders.hpp"
#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"

#include <algorithm>
#include <charconv>

// The fields of one inbound message that the session layer looks at, found in
// one pass. An absent field has a null data pointer; a present empty one not.
struct SessionMachine::SessionInbound {
    std::string_view msg;
    std::string_view beginString, msgType, seqText, sender, target, sendingTime, possDup;
    std::string_view origSendingTime;
    std::string_view resetFlag, heartBtInt, encryptMethod, testReqId, beginSeqNo, endSeqNo;
    std::string_view newSeqNo, gapFill, text;
    Order order;
    uint64_t seqNum = 0;  // 0 when 34 is absent or not a positive number

    explicit SessionInbound(std::string_view m) : msg(m) {
        std::size_t pos = 0;
        const std::size_t n = m.size();
        while (pos < n) {
            std::size_t soh = m.find('\x01', pos);
            if (soh == std::string_view::npos) soh = n;
            const std::string_view field = m.substr(pos, soh - pos);
            pos = soh + 1;
            const std::size_t eq = field.find('=');
            if (eq == std::string_view::npos) continue;
            int tag = 0;
            const auto r = std::from_chars(field.data(), field.data() + eq, tag);
            if (r.ec != std::errc() || r.ptr != field.data() + eq) continue;
            set(tag, field.substr(eq + 1));
        }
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
            case 11: first(order.clOrdID, v); break;
            case 41: first(order.origClOrdID, v); break;
            case 37: first(order.orderId, v); break;
            case 55: first(order.symbol, v); break;
            case 54: first(order.side, v); break;
            case 38: first(order.qty, v); break;
            case 40: first(order.ordType, v); break;
            case 44: first(order.price, v); break;
            default: break;
        }
    }
};

namespace {

bool present(std::string_view v) { return v.data() != nullptr; }

// checkFields' `all`: a Reject or a refused Logon names the first finding only.
constexpr bool firstFindingOnly = false;

std::string quoted(std::string_view v) {
    std::string s = "'";
    s += v;
    s += '\'';
    return s;
}

// `v` written in decimal, as the session's texts show numbers.
std::string decimalText(uint64_t v) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, static_cast<std::size_t>(end - buf));
}

// "FIX.4.2", "FIXT.1.1": the name of a FIX version.
bool isVersionName(std::string_view v) {
    const std::size_t dot = v.find('.');
    if (v.substr(0, dot) != "FIX" && v.substr(0, dot) != "FIXT") return false;
    const std::string_view number = v.substr(dot + 1);
    const std::size_t mid = number.find('.');
    if (mid == 0 || mid == std::string_view::npos || mid + 1 == number.size()) return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (i != mid && (number[i] < '0' || number[i] > '9')) return false;
    return true;
}

std::string fieldLabel(int tag) {
    std::string s = decimalText(static_cast<uint64_t>(tag));
    const std::string_view name = dictFieldName(tag);
    if (!name.empty()) {
        s += " (";
        s += name;
        s += ')';
    }
    return s;
}

}  // namespace

int64_t testRequestAfterMs(int64_t heartBtIntSecs) {
    const int64_t hb = heartBtIntSecs * 1000;
    return hb + std::max<int64_t>(hb / 5, 1000);
}

SessionMachine::SessionMachine(const Config& cfg) : cfg_(cfg) { findings_.reserve(4); }

void SessionMachine::setSendingTime(const SessionClock& now) {
    formatSendingTime(now.wall, sendingTime_);
}

void SessionMachine::sendSession(std::string_view msgType, std::string_view body,
                                 const SessionClock& now, SessionOutput& out) {
    setSendingTime(now);
    OutHeader h{msgType,
                cfg_.ServerID,
                cfg_.ClientID,
                store_ ? store_->nums.nextOut++ : 1,
                std::string_view(sendingTime_, sizeof sendingTime_),
                {}};
    appendFixMsg(out.wire, h, body, Bars::AsTheyAre);
    out.ends.push_back(out.wire.size());
    lastOutMs_ = now.monoMs;
}

void SessionMachine::sendApp(std::string_view msgType, std::string_view body,
                             const SessionClock& now, SessionOutput& out) {
    const uint64_t seq = store_->nums.nextOut;
    sendSession(msgType, body, now, out);
    auto& kept = store_->kept;
    if (kept.size() >= maxKeptMessages) kept.pop_front();
    kept.push_back({seq, std::string(msgType), std::string(sendingTime_, sizeof sendingTime_),
                    std::string(body)});
}

void SessionMachine::sendReject(const SessionInbound& in, RejectReason reason, int tag,
                                std::string_view text, const SessionClock& now,
                                SessionOutput& out) {
    body_.clear();
    appendField(body_, "45", in.seqNum);
    if (tag > 0) appendField(body_, "371", static_cast<uint64_t>(tag));
    if (!in.msgType.empty()) appendField(body_, "372", in.msgType);
    appendField(body_, "373", static_cast<uint64_t>(reason));
    appendField(body_, "58", text);
    sendSession("3", body_, now, out);
    std::string what = "MsgSeqNum ";
    what += decimalText(in.seqNum);
    what += ", 35=";
    what += in.msgType;
    what += ": ";
    what += text;
    out.events.push_back({SessionEventKind::RejectSent, std::move(what), {}});
}

void SessionMachine::logout(std::string_view text, SessionEventKind kind, const SessionClock& now,
                            SessionOutput& out, std::string_view eventText) {
    body_.clear();
    if (!text.empty()) appendField(body_, "58", text);
    sendSession("5", body_, now, out);
    out.events.push_back({kind, std::string(eventText.empty() ? text : eventText), {}});
    out.close = true;
    state_ = State::Closed;
}

std::string SessionMachine::newId(std::string_view prefix) {
    std::string id(prefix);
    id += decimalText(store_->nums.nextId++);
    return id;
}

bool SessionMachine::refuseOtherVersion(std::string_view msg, const SessionClock& now,
                                        SessionOutput& out) {
    if (checkFramingAnyVersion(msg) != Garble::None) return false;
    const SessionInbound in(msg);
    if (in.msgType != "A" || !isVersionName(in.beginString)) return false;
    refuseLogon(
        in,
        "BeginString " + quoted(in.beginString) + " is not served here; versions served: FIX.4.4",
        nullptr, now, out, in.beginString);
    return true;
}

void SessionMachine::refuseLogon(const SessionInbound& in, std::string_view text,
                                 SessionStore* store, const SessionClock& now, SessionOutput& out,
                                 std::string_view beginString) {
    // Addressed back to the CompIDs the Logon came from, wrong ones included:
    // an engine takes a Logout as its session's, and shows its Text, only when
    // it names that session. The refusal uses up a number of the session only
    // when it is this session's client that was refused; a stranger's Logout
    // carries 1.
    setSendingTime(now);
    body_.clear();
    appendField(body_, "58", text);
    const OutHeader h{"5",
                      in.target.empty() ? std::string_view(cfg_.ServerID) : in.target,
                      in.sender.empty() ? std::string_view(cfg_.ClientID) : in.sender,
                      store ? store->nums.nextOut++ : 1,
                      std::string_view(sendingTime_, sizeof sendingTime_),
                      {},
                      beginString};
    appendFixMsg(out.wire, h, body_, Bars::AsTheyAre);
    out.ends.push_back(out.wire.size());
    lastOutMs_ = now.monoMs;
    out.events.push_back({SessionEventKind::LogonRefused, std::string(text), {}});
    out.close = true;
    state_ = State::Closed;
}

void SessionMachine::onMessage(std::string_view msg, const SessionClock& now, SessionStore* store,
                               SessionOutput& out) {
    if (state_ == State::Closed) return;
    std::string detail;
    const Garble garble = checkFraming(msg, &detail);
    if (garble == Garble::BeginString && state_ == State::AwaitingLogon &&
        refuseOtherVersion(msg, now, out))
        return;
    if (garble != Garble::None) {
        std::string what(garbleName(garble));
        if (!detail.empty()) {
            what += ": ";
            what += detail;
        }
        out.events.push_back({SessionEventKind::GarbledDropped, std::move(what), {}});
        return;
    }
    const SessionInbound in(msg);
    lastInMs_ = now.monoMs;
    testPending_ = false;
    if (state_ == State::AwaitingLogon) {
        onLogon(in, now, store, out);
        return;
    }

    // A message that is not from this session's client to this server: FIX
    // answers a CompID problem with a Reject, then a Logout.
    if (in.sender != cfg_.ClientID || in.target != cfg_.ServerID) {
        const bool senderWrong = in.sender != cfg_.ClientID;
        std::string text = "CompID problem: ";
        text += senderWrong ? "SenderCompID " : "TargetCompID ";
        text += quoted(senderWrong ? in.sender : in.target);
        text += ", expected ";
        text += quoted(senderWrong ? cfg_.ClientID : cfg_.ServerID);
        sendReject(in, RejectReason::CompIdProblem, senderWrong ? 49 : 56, text, now, out);
        if (in.seqNum == store_->nums.nextIn) ++store_->nums.nextIn;
        logout(text, SessionEventKind::LogoutSent, now, out);
        return;
    }
    if (in.seqNum == 0) {
        logout(present(in.seqText)
                   ? "MsgSeqNum (34) is not a positive number: " + quoted(in.seqText)
                   : std::string("MsgSeqNum (34) missing"),
               SessionEventKind::LogoutSent, now, out);
        return;
    }
    // SequenceReset in Reset mode and Logout are taken whatever their number.
    if (in.msgType == "4" && in.gapFill != "Y") {
        onSequenceReset(in, now, out);
        return;
    }
    uint64_t& nextIn = store_->nums.nextIn;
    if (in.seqNum > nextIn) {
        if (in.msgType == "5") {
            onLogout(in, now, out);
            return;
        }
        if (in.msgType == "2") onResendRequest(in, now, out);
        if (queued_.size() >= maxQueuedMessages) {
            logout("Too many messages held while waiting for a resend",
                   SessionEventKind::LogoutSent, now, out);
            return;
        }
        queued_.emplace(in.seqNum, std::string(msg));
        requestResend(in.seqNum, now, out);
        return;
    }
    if (in.seqNum < nextIn) {
        if (in.isPossDup()) {
            if (!present(in.origSendingTime))
                sendReject(in, RejectReason::RequiredTagMissing, 122,
                           "Required tag missing: 122 (OrigSendingTime), needed with PossDupFlag=Y",
                           now, out);
            return;  // seen already
        }
        std::string text = "MsgSeqNum too low, expecting ";
        text += decimalText(nextIn);
        text += " but received ";
        text += decimalText(in.seqNum);
        logout(text, SessionEventKind::LogoutSent, now, out);
        return;
    }
    processInSequence(in, now, out);
    drainQueue(now, out);
}

void SessionMachine::requestResend(uint64_t received, const SessionClock& now, SessionOutput& out) {
    if (resendPending_) {
        resendUpTo_ = std::max(resendUpTo_, received);
        return;
    }
    resendPending_ = true;
    resendUpTo_ = received;
    const uint64_t from = store_->nums.nextIn;
    body_.clear();
    appendField(body_, "7", from);
    appendField(body_, "16", uint64_t{0});
    sendSession("2", body_, now, out);
    std::string what = "expected MsgSeqNum ";
    what += decimalText(from);
    what += ", received ";
    what += decimalText(received);
    what += "; ResendRequest ";
    what += decimalText(from);
    what += " to 0 (all) sent";
    out.events.push_back({SessionEventKind::SequenceGap, std::move(what), {}});
}

void SessionMachine::drainQueue(const SessionClock& now, SessionOutput& out) {
    while (state_ == State::LoggedOn && !queued_.empty()) {
        auto it = queued_.begin();
        uint64_t& nextIn = store_->nums.nextIn;
        if (it->first > nextIn) break;
        auto node = queued_.extract(it);
        if (node.key() < nextIn) continue;
        const SessionInbound in(node.mapped());
        // A Logon or ResendRequest was acted on when it arrived; its place in
        // the sequence is all that is left.
        if (in.msgType == "A" || in.msgType == "2")
            ++nextIn;
        else
            processInSequence(in, now, out);
    }
    if (resendPending_ && store_ && store_->nums.nextIn > resendUpTo_) resendPending_ = false;
}

bool SessionMachine::checkSendingTime(const SessionInbound& in, const SessionClock& now,
                                      SessionOutput& out) {
    const std::optional<int64_t> off = sendingTimeOffMs(in.sendingTime, now.wall);
    if (!off) {
        sendReject(in, RejectReason::IncorrectDataFormat, 52,
                   "Incorrect data format for value: 52 (SendingTime) " + quoted(in.sendingTime),
                   now, out);
        return false;
    }
    if (sendingTimeAccurate(*off)) return true;
    const std::string text = sendingTimeAccuracyProblem(in.sendingTime, *off);
    sendReject(in, RejectReason::SendingTimeAccuracy, 52, text, now, out);
    logout(text, SessionEventKind::LogoutSent, now, out);
    return false;
}

void SessionMachine::processInSequence(const SessionInbound& in, const SessionClock& now,
                                       SessionOutput& out) {
    uint64_t& nextIn = store_->nums.nextIn;
    ++nextIn;
    if (in.isPossDup() && !present(in.origSendingTime)) {
        sendReject(in, RejectReason::RequiredTagMissing, 122,
                   "Required tag missing: 122 (OrigSendingTime), needed with PossDupFlag=Y", now,
                   out);
        return;
    }
    findings_.clear();
    checkFields(in.msg, findings_, firstFindingOnly);
    if (!findings_.empty()) {
        const DictFinding& f = findings_.front();
        sendReject(in, f.reason, f.tag, f.text, now, out);
        return;
    }
    if (!checkSendingTime(in, now, out)) return;

    const std::string_view t = in.msgType;
    if (t.size() == 1) {
        switch (t[0]) {
            case '0': return;
            case '1':
                if (in.testReqId.empty()) {
                    sendReject(in, RejectReason::RequiredTagMissing, 112,
                               "Required tag missing: 112 (TestReqID)", now, out);
                    return;
                }
                body_.clear();
                appendField(body_, "112", in.testReqId);
                sendSession("0", body_, now, out);
                return;
            case '2': onResendRequest(in, now, out); return;
            case '3': return;
            case '4': {
                // GapFill: the numbers up to NewSeqNo will not come.
                uint64_t newSeq = 0;
                if (!parseSeqNum(in.newSeqNo, newSeq) || newSeq <= in.seqNum) {
                    std::string text =
                        "Value is incorrect (out of range) for this tag: 36 "
                        "(NewSeqNo) ";
                    text += quoted(in.newSeqNo);
                    text += ", must be above MsgSeqNum ";
                    text += decimalText(in.seqNum);
                    sendReject(in, RejectReason::ValueOutOfRange, 36, text, now, out);
                    return;
                }
                nextIn = newSeq;
                return;
            }
            case '5': onLogout(in, now, out); return;
            case 'A':
                sendReject(in, RejectReason::Other, 0, "Logon received while already logged on",
                           now, out);
                return;
            case 'D': onOrder(in, now, out); return;
            case 'F':
            case 'G': onCancel(in, now, out); return;
            default: break;
        }
    }
    // Every other message type: an application message this server does not take.
    body_.clear();
    appendField(body_, "45", in.seqNum);
    appendField(body_, "372", t);
    appendField(body_, "380", uint64_t{3});
    std::string text = "Unsupported message type: ";
    text += t;
    const std::string_view name = dictMsgTypeName(t);
    if (!name.empty()) {
        text += " (";
        text += name;
        text += ')';
    }
    appendField(body_, "58", text);
    sendApp("j", body_, now, out);
    out.events.push_back({SessionEventKind::BusinessRejectSent, std::move(text), {}});
}

void SessionMachine::onLogout(const SessionInbound& in, const SessionClock& now,
                              SessionOutput& out) {
    std::string why(in.text);
    if (why.empty()) why = "no reason given";
    out.events.push_back({SessionEventKind::LogoutReceived, std::move(why), {}});
    // Orders still waiting are filled now, before the session ends.
    sendDueFills(now, out, Fills::All);
    body_.clear();
    sendSession("5", body_, now, out);
    out.close = true;
    state_ = State::Closed;
}

void SessionMachine::onLogon(const SessionInbound& in, const SessionClock& now, SessionStore* store,
                             SessionOutput& out) {
    if (in.msgType != "A") {
        std::string text = "First message must be a Logon (35=A), got 35=";
        text += in.msgType;
        refuseLogon(in, text, nullptr, now, out);
        return;
    }
    if (in.sender != cfg_.ClientID) {
        refuseLogon(in,
                    "SenderCompID " + quoted(in.sender) + " is not served here, expected " +
                        quoted(cfg_.ClientID),
                    nullptr, now, out);
        return;
    }
    if (in.target != cfg_.ServerID) {
        refuseLogon(in,
                    "TargetCompID " + quoted(in.target) + " is not this server, expected " +
                        quoted(cfg_.ServerID),
                    nullptr, now, out);
        return;
    }
    if (!store) {
        refuseLogon(in,
                    "Session " + cfg_.ServerID + "/" + cfg_.ClientID +
                        " is already logged on from another connection",
                    nullptr, now, out);
        return;
    }
    findings_.clear();
    checkFields(in.msg, findings_, firstFindingOnly);
    if (!findings_.empty()) {
        refuseLogon(in, findings_.front().text, store, now, out);
        return;
    }
    int64_t heartBtInt = -1;
    if (present(in.heartBtInt)) {
        const auto r = std::from_chars(in.heartBtInt.data(),
                                       in.heartBtInt.data() + in.heartBtInt.size(), heartBtInt);
        if (r.ec != std::errc() || r.ptr != in.heartBtInt.data() + in.heartBtInt.size() ||
            heartBtInt > 86400)
            heartBtInt = -1;
    }
    if (!present(in.heartBtInt)) {
        refuseLogon(in, "Required tag missing: 108 (HeartBtInt)", store, now, out);
        return;
    }
    if (heartBtInt < 0) {
        refuseLogon(in,
                    "HeartBtInt (108) must be a whole number of seconds from 0 to 86400, got " +
                        quoted(in.heartBtInt),
                    store, now, out);
        return;
    }
    if (in.encryptMethod != "0") {
        refuseLogon(in,
                    present(in.encryptMethod)
                        ? "EncryptMethod (98) must be 0 (none), got " + quoted(in.encryptMethod)
                        : std::string("Required tag missing: 98 (EncryptMethod)"),
                    store, now, out);
        return;
    }
    if (in.seqNum == 0) {
        refuseLogon(in,
                    present(in.seqText)
                        ? "MsgSeqNum (34) is not a positive number: " + quoted(in.seqText)
                        : std::string("Required tag missing: 34 (MsgSeqNum)"),
                    store, now, out);
        return;
    }
    const std::optional<int64_t> off = sendingTimeOffMs(in.sendingTime, now.wall);
    if (!off) {
        refuseLogon(in, "SendingTime (52) is not a UTC timestamp: " + quoted(in.sendingTime), store,
                    now, out);
        return;
    }
    if (!sendingTimeAccurate(*off)) {
        refuseLogon(in, sendingTimeAccuracyProblem(in.sendingTime, *off), store, now, out);
        return;
    }
    const bool reset = in.resetFlag == "Y";
    SessionNumbers& nums = store->nums;
    if (reset) {
        nums.nextIn = 1;
        nums.nextOut = 1;
        store->kept.clear();
    }
    if (in.seqNum < nums.nextIn && !in.isPossDup()) {
        refuseLogon(in,
                    "MsgSeqNum too low, expecting " + decimalText(nums.nextIn) + " but received " +
                        decimalText(in.seqNum),
                    store, now, out);
        return;
    }

    state_ = State::LoggedOn;
    store_ = store;
    takeWaitingFills(reset, now);
    heartBtMs_ = heartBtInt * 1000;
    lastInMs_ = now.monoMs;
    out.events.push_back({SessionEventKind::Logon, std::string(in.sender), {}});
    body_.clear();
    appendField(body_, "98", "0");
    appendField(body_, "108", static_cast<uint64_t>(heartBtInt));
    if (reset) appendField(body_, "141", "Y");
    sendSession("A", body_, now, out);
    if (in.seqNum == nums.nextIn) {
        ++nums.nextIn;
    } else if (in.seqNum > nums.nextIn) {
        queued_.emplace(in.seqNum, std::string(in.msg));
        requestResend(in.seqNum, now, out);
    }
}

void SessionMachine::onSequenceReset(const SessionInbound& in, const SessionClock& now,
                                     SessionOutput& out) {
    uint64_t& nextIn = store_->nums.nextIn;
    uint64_t newSeq = 0;
    if (!parseSeqNum(in.newSeqNo, newSeq)) {
        if (in.seqNum == nextIn) ++nextIn;
        sendReject(in,
                   present(in.newSeqNo) ? RejectReason::IncorrectDataFormat
                                        : RejectReason::RequiredTagMissing,
                   36,
                   present(in.newSeqNo)
                       ? "Incorrect data format for value: 36 (NewSeqNo) " + quoted(in.newSeqNo)
                       : std::string("Required tag missing: 36 (NewSeqNo)"),
                   now, out);
        return;
    }
    if (newSeq < nextIn) {
        std::string text = "Value is incorrect (out of range) for this tag: 36 (NewSeqNo) ";
        text += decimalText(newSeq);
        text += " is below the expected MsgSeqNum ";
        text += decimalText(nextIn);
        sendReject(in, RejectReason::ValueOutOfRange, 36, text, now, out);
        return;
    }
    if (newSeq > nextIn) {
        std::string what = "inbound MsgSeqNum reset from ";
        what += decimalText(nextIn);
        what += " to ";
        what += decimalText(newSeq);
        out.events.push_back({SessionEventKind::SequenceReset, std::move(what), {}});
        nextIn = newSeq;
    }
    drainQueue(now, out);
}

void SessionMachine::onResendRequest(const SessionInbound& in, const SessionClock& now,
                                     SessionOutput& out) {
    uint64_t begin = 0, end = 0;
    const bool endOk = in.endSeqNo == "0" || parseSeqNum(in.endSeqNo, end);
    if (!parseSeqNum(in.beginSeqNo, begin) || !endOk) {
        const bool beginBad = begin == 0;
        const std::string_view v = beginBad ? in.beginSeqNo : in.endSeqNo;
        sendReject(
            in, present(v) ? RejectReason::IncorrectDataFormat : RejectReason::RequiredTagMissing,
            beginBad ? 7 : 16,
            (present(v) ? "Incorrect data format for value: " : "Required tag missing: ") +
                fieldLabel(beginBad ? 7 : 16),
            now, out);
        return;
    }
    const uint64_t last = store_->nums.nextOut - 1;
    if (end == 0 || end > last) end = last;
    std::size_t resent = 0;
    uint64_t filled = 0;
    setSendingTime(now);
    const std::string_view nowText(sendingTime_, sizeof sendingTime_);
    auto gapFill = [&](uint64_t from, uint64_t to) {
        body_.clear();
        appendField(body_, "123", "Y");
        appendField(body_, "36", to);
        OutHeader h{"4", cfg_.ServerID, cfg_.ClientID, from, nowText, nowText};
        appendFixMsg(out.wire, h, body_, Bars::AsTheyAre);
        out.ends.push_back(out.wire.size());
        filled += to - from;
    };
    uint64_t s = begin;
    const auto& kept = store_->kept;
    auto it = std::lower_bound(kept.begin(), kept.end(), begin,
                               [](const KeptMessage& k, uint64_t v) { return k.seqNum < v; });
    for (; it != kept.end() && it->seqNum <= end; ++it) {
        if (it->seqNum > s) gapFill(s, it->seqNum);
        OutHeader h{it->msgType, cfg_.ServerID, cfg_.ClientID,
                    it->seqNum,  nowText,       it->sendingTime};
        appendFixMsg(out.wire, h, it->body, Bars::AsTheyAre);
        out.ends.push_back(out.wire.size());
        ++resent;
        s = it->seqNum + 1;
    }
    if (s <= end) gapFill(s, end + 1);
    lastOutMs_ = now.monoMs;
    std::string what = decimalText(begin);
    what += " to ";
    what += in.endSeqNo;
    what += ": ";
    what += decimalText(resent);
    what += " message(s) sent again, ";
    what += decimalText(filled);
    what += " decimalText(s) gap-filled";
    out.events.push_back({SessionEventKind::ResendAnswered, std::move(what), {}});
}

void SessionMachine::onOrder(const SessionInbound& in, const SessionClock& now,
                             SessionOutput& out) {
    const Order& o = in.order;
    setSendingTime(now);
    const std::string_view transactTime(sendingTime_, sizeof sendingTime_);
    const std::string problem = orderProblem(o);
    const std::string orderId = newId("Q-O-");
    rememberOrderId(o.clOrdID, orderId);
    if (!problem.empty()) {
        body_.clear();
        appendRejectedReport(body_, o, orderId, newId("Q-X-"), problem, transactTime);
        sendApp("8", body_, now, out);
        out.events.push_back(
            {SessionEventKind::OrderRejected, "order " + quoted(o.clOrdID) + ": " + problem, {}});
        return;
    }
    out.events.push_back({SessionEventKind::Order, std::string(o.clOrdID), std::string(o.symbol)});
    body_.clear();
    appendNewReport(body_, o, orderId, newId("Q-X-"), transactTime);
    sendApp("8", body_, now, out);
    timespec dueWall = now.wall;
    dueWall.tv_nsec += orderFillDelayMs * 1000000;
    if (dueWall.tv_nsec >= 1000000000) {
        dueWall.tv_nsec -= 1000000000;
        ++dueWall.tv_sec;
    }
    fills_.push_back({now.monoMs + orderFillDelayMs, dueWall, orderId, std::string(o.clOrdID),
                      std::string(o.symbol), std::string(o.side), std::string(o.qty),
                      std::string(o.ordType), std::string(o.price)});
}

void SessionMachine::rememberOrderId(std::string_view clOrdID, const std::string& orderId) {
    if (clOrdID.empty()) return;
    auto [it, added] = store_->orderIdOf.insert_or_assign(std::string(clOrdID), orderId);
    if (!added) return;
    store_->orderIdAge.push_back(it->first);
    if (store_->orderIdAge.size() > maxKeptMessages) {
        store_->orderIdOf.erase(store_->orderIdAge.front());
        store_->orderIdAge.pop_front();
    }
}

void SessionMachine::onCancel(const SessionInbound& in, const SessionClock& now,
                              SessionOutput& out) {
    const bool replace = in.msgType == "G";
    Order request = in.order;
    const auto known = store_->orderIdOf.find(std::string(in.order.origClOrdID));
    if (known != store_->orderIdOf.end()) request.orderId = known->second;
    body_.clear();
    appendCancelReject(body_, request, replace);
    sendApp("9", body_, now, out);
    out.events.push_back(
        {SessionEventKind::CancelRejected,
         std::string(replace ? "OrderCancelReplaceRequest " : "OrderCancelRequest ") +
             quoted(in.order.clOrdID) + ": too late to cancel, already filled",
         {}});
}

void SessionMachine::sendFill(const PendingFill& f, const SessionClock& now, SessionOutput& out) {
    setSendingTime(now);
    const Order o{f.clOrdID, {}, {}, f.symbol, f.side, f.qty, f.ordType, f.price};
    body_.clear();
    appendFillReport(body_, o, f.orderId, newId("Q-X-"),
                     std::string_view(sendingTime_, sizeof sendingTime_));
    sendApp("8", body_, now, out);
}

void SessionMachine::onConnectionLost() {
    if (state_ != State::LoggedOn) return;
    for (PendingFill& f : fills_) store_->waitingFills.push_back(std::move(f));
    fills_.clear();
    state_ = State::Closed;
}

void SessionMachine::takeWaitingFills(bool reset, const SessionClock& now) {
    auto& waiting = store_->waitingFills;
    while (!waiting.empty()) {
        PendingFill& f = waiting.front();
        if (reset || f.dueMs > now.monoMs) {
            fills_.push_back(std::move(f));
        } else {
            // Made at its time while nobody was connected: numbered and kept,
            // never on the wire; the client's ResendRequest brings it.
            char at[sizeof sendingTime_];
            formatSendingTime(f.dueWall, at);
            const std::string_view atText(at, sizeof at);
            const Order o{f.clOrdID, {}, {}, f.symbol, f.side, f.qty, f.ordType, f.price};
            body_.clear();
            appendFillReport(body_, o, f.orderId, newId("Q-X-"), atText);
            auto& kept = store_->kept;
            if (kept.size() >= maxKeptMessages) kept.pop_front();
            kept.push_back({store_->nums.nextOut++, "8", std::string(atText), body_});
        }
        waiting.pop_front();
    }
}

void SessionMachine::sendDueFills(const SessionClock& now, SessionOutput& out, Fills which) {
    while (!fills_.empty() && (which == Fills::All || fills_.front().dueMs <= now.monoMs)) {
        sendFill(fills_.front(), now, out);
        fills_.pop_front();
    }
}

void SessionMachine::onTimer(const SessionClock& now, SessionOutput& out) {
    if (state_ != State::LoggedOn) return;
    sendDueFills(now, out, Fills::Due);
    if (heartBtMs_ <= 0) return;
    const int64_t patience = testRequestAfterMs(heartBtMs_ / 1000);
    if (testPending_ && now.monoMs - testSentMs_ >= patience) {
        std::string why = "no answer to TestRequest ";
        why += testReqId_;
        why += " within ";
        why += decimalText(static_cast<uint64_t>(patience / 1000));
        why += " s";
        logout("Heartbeat timeout: " + why, SessionEventKind::HeartbeatTimeout, now, out, why);
        return;
    }
    if (!testPending_ && now.monoMs - lastInMs_ >= patience) {
        testReqId_ = "TEST-";
        testReqId_ += decimalText(++testCount_);
        body_.clear();
        appendField(body_, "112", testReqId_);
        sendSession("1", body_, now, out);
        testPending_ = true;
        testSentMs_ = now.monoMs;
    }
    if (now.monoMs - lastOutMs_ >= heartBtMs_) sendSession("0", {}, now, out);
}

int64_t SessionMachine::nextDeadline() const {
    if (state_ != State::LoggedOn) return noDeadline;
    int64_t due = fills_.empty() ? noDeadline : fills_.front().dueMs;
    if (heartBtMs_ <= 0) return due;
    const int64_t patience = testRequestAfterMs(heartBtMs_ / 1000);
    due = std::min(due, (testPending_ ? testSentMs_ : lastInMs_) + patience);
    return std::min(due, lastOutMs_ + heartBtMs_);
}
