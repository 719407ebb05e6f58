/*
 * Takes a FIX session through one inbound message at a time: framing, CompIDs, sequence number,
 * field checks, then dispatch by MsgType. handleMessage decides whether a message is dropped,
 * refused, queued behind a gap or taken in order, and processInSequence counts and dispatches
 * those taken in order. Replies are appended to the caller's SessionOutput, while the session's
 * numbers advance in the SessionStore. The send methods share scratch members (body_,
 * versionBody_, sendingTime_), so one message has to be finished before the next is built.
 */
#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"
#include "fix/version_body.hpp"

#include <algorithm>
#include <charconv>

using namespace session_detail;

SessionMachine::SessionMachine(const Config& cfg) : cfg_(cfg) { findings_.reserve(4); }

// sendingTime_ is read by its full size, not as a zero-terminated string, and it holds the latest
// stamp until the next send.
void SessionMachine::setSendingTime(const SessionClock& now) {
    formatSendingTime(now.wall, sendingTime_);
}

void SessionMachine::sendSession(std::string_view msgType, std::string_view body,
                                 const SessionClock& now, SessionOutput& out) {
    setSendingTime(now);
    // The post-increment uses up the number as the header is built: with nextOut at 7 the message
    // carries 7 and the store moves to 8. Without a store there is no sequence to continue, so the
    // message is numbered 1.
    const OutHeader h{msgType,
                      cfg_.ServerID,
                      cfg_.ClientID,
                      store_ ? store_->nums.nextOut++ : 1,
                      std::string_view(sendingTime_, sizeof sendingTime_),
                      {}};
    appendMessage(h, body, out);
    lastOutMs_ = now.monoMs;
}

void SessionMachine::appendMessage(OutHeader h, std::string_view body, SessionOutput& out) {
    h.beginString = beginStringOf(version_);
    if (version_ != FixVersion::Fix44) {
        // The incoming body is often a view of body_, so the converted text needs a buffer of its
        // own; writing it into body_ would overwrite the source while it is read.
        versionBody_.clear();
        appendVersionBody(version_, h.msgType, body, versionBody_);
        body = versionBody_;
    }
    appendFixMsg(out.wire, h, body, Bars::AsTheyAre);
    out.ends.push_back(out.wire.size());
}

void SessionMachine::sendApp(std::string_view msgType, std::string_view body,
                             const SessionClock& now, SessionOutput& out) {
    // Read before sendSession, which advances nextOut; afterwards the store would give the number
    // of the following message.
    const uint64_t seq = store_->nums.nextOut;
    sendSession(msgType, body, now, out);
    auto& kept = store_->kept;
    // Dropping from the front before appending holds the deque at maxKeptMessages and gives up the
    // oldest message first. What is stored is the body as passed in, not the form appendMessage
    // converts for the session's version, and sendingTime_ still holds the stamp sendSession just
    // used.
    if (kept.size() >= maxKeptMessages) kept.pop_front();
    kept.push_back({seq, std::string(msgType), std::string(sendingTime_, sizeof sendingTime_),
                    std::string(body)});
}

// Needs a store, since the number is taken from it directly. It bypasses appendMessage, which
// would convert the body a second time, and so sets the BeginString itself.
void SessionMachine::sendAsWritten(std::string_view msgType, std::string_view body,
                                   const SessionClock& now, SessionOutput& out) {
    setSendingTime(now);
    OutHeader h{msgType,
                cfg_.ServerID,
                cfg_.ClientID,
                store_->nums.nextOut++,
                std::string_view(sendingTime_, sizeof sendingTime_),
                {}};
    h.beginString = beginStringOf(version_);
    appendFixMsg(out.wire, h, body, Bars::AsTheyAre);
    out.ends.push_back(out.wire.size());
    lastOutMs_ = now.monoMs;
}

// Leaves nextIn alone: counting the refused message is up to the caller. A tag of 0 leaves out
// RefTagID (371), for problems not tied to one field. The text must not be a view of body_, which
// is cleared first.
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

// The order matters: the Logout takes its number from the store, so it is sent before endSession.
// Callers return straight after this, as the session is over by then.
void SessionMachine::logout(std::string_view text, SessionEventKind kind, const SessionClock& now,
                            SessionOutput& out, std::string_view eventText) {
    body_.clear();
    if (!text.empty()) appendField(body_, "58", text);
    sendSession("5", body_, now, out);
    out.events.push_back({kind, std::string(eventText.empty() ? text : eventText), {}});
    out.close = true;
    endSession();
}

void SessionMachine::onMessage(std::string_view msg, const SessionClock& now, SessionStore* store,
                               SessionOutput& out) {
    // The store this step may change: the session's, or the one offered
    // with a Logon.
    SessionStore* s = store_ ? store_ : store;
    // A copy to compare with afterwards, read through the pointer picked above, so a change is
    // noticed even if handling the message ends the session.
    const SessionNumbers before = s ? s->nums : SessionNumbers{};
    handleMessage(msg, now, store, out);
    if (s && !(s->nums == before)) out.saveNumbers = true;
}

void SessionMachine::onTimer(const SessionClock& now, SessionOutput& out) {
    const SessionNumbers before = store_ ? store_->nums : SessionNumbers{};
    handleTimer(now, out);
    if (store_ && !(store_->nums == before)) out.saveNumbers = true;
}

void SessionMachine::handleMessage(std::string_view msg, const SessionClock& now,
                                   SessionStore* store, SessionOutput& out) {
    if (state_ == State::Closed) return;
    std::string detail;
    // Before the Logon any version served is taken (the Logon chooses);
    // after it, the session's only.
    Garble garble = Garble::None;
    if (state_ == State::AwaitingLogon) {
        garble = checkFramingAnyVersion(msg, &detail);
        if (garble == Garble::None && !versionOfBeginString(leadingBeginString(msg))) {
            if (refuseOtherVersion(msg, now, out)) return;
            // The BeginString is not a served one and the message got no Logout, so it is checked
            // as FIX 4.4 to obtain the reason and detail for the dropped-message event.
            garble = checkFraming(msg, &detail, FixVersion::Fix44);
        }
    } else {
        garble = checkFraming(msg, &detail, version_);
    }
    // A garbled message gets no reply and does not advance nextIn. It also returns before
    // lastInMs_ is updated, so it does not count as a sign of life.
    if (garble != Garble::None) {
        std::string what(garbleName(garble));
        if (!detail.empty()) {
            what += ": ";
            what += detail;
        }
        out.events.push_back({SessionEventKind::GarbledDropped, std::move(what), {}});
        return;
    }
    // The views in this object point into msg, which has to stay unchanged while the message is
    // handled.
    const SessionInbound in(msg);
    lastInMs_ = now.monoMs;
    // Whatever its type, a well-framed message ends the wait for a TestRequest's answer; the
    // TestReqID is not compared.
    testPending_ = false;
    if (state_ == State::AwaitingLogon) {
        onLogon(in, now, store, out);
        return;
    }

    // A message that is not from this session's client to this server: FIX
    // answers a CompID problem with a Reject, then a Logout.
    if (in.sender != cfg_.ClientID || in.target != cfg_.ServerID) {
        // When both CompIDs are wrong, only the sender is reported, with tag 49.
        const bool senderWrong = in.sender != cfg_.ClientID;
        std::string text = "CompID problem: ";
        text += senderWrong ? "SenderCompID " : "TargetCompID ";
        text += quoted(senderWrong ? in.sender : in.target);
        text += ", expected ";
        text += quoted(senderWrong ? cfg_.ClientID : cfg_.ServerID);
        sendReject(in, RejectReason::CompIdProblem, senderWrong ? 49 : 56, text, now, out);
        // The refused message uses up its number only if it was the one expected. This comes
        // before logout, while the session still has its store.
        if (in.seqNum == store_->nums.nextIn) ++store_->nums.nextIn;
        logout(text, SessionEventKind::LogoutSent, now, out);
        return;
    }
    // Zero stands for a missing, malformed or zero MsgSeqNum. Without a number the message cannot
    // be placed in the sequence, so the session ends.
    if (in.seqNum == 0) {
        logout(present(in.seqText)
                   ? "MsgSeqNum (34) is not a positive number: " + quoted(in.seqText)
                   : std::string("MsgSeqNum (34) missing"),
               SessionEventKind::LogoutSent, now, out);
        return;
    }
    // SequenceReset in Reset mode and Logout are taken whatever their number.
    if (in.msgType == "4" && in.gapFill != "Y") {
        // An absent GapFillFlag counts as Reset mode too. Only 123=Y goes on to the sequence
        // checks below.
        onSequenceReset(in, now, out);
        return;
    }
    uint64_t& nextIn = store_->nums.nextIn;
    if (in.seqNum > nextIn) {
        if (in.msgType == "5") {
            // A Logout ahead of a gap is answered at once instead of being held. nextIn stays put,
            // so the missing numbers remain unaccounted for in the store.
            onLogout(in, now, out);
            return;
        }
        // Answered before our own gap is filled, since two sides that each miss messages could
        // otherwise wait for one another. It is queued as well, like other messages ahead of the
        // gap.
        if (in.msgType == "2") onResendRequest(in, now, out);
        if (queued_.size() >= maxQueuedMessages) {
            logout("Too many messages held while waiting for a resend",
                   SessionEventKind::LogoutSent, now, out);
            return;
        }
        // The text is copied because the message must outlast this call. emplace keeps the first
        // copy when the same number arrives again.
        queued_.emplace(in.seqNum, std::string(msg));
        requestResend(in.seqNum, now, out);
        return;
    }
    if (in.seqNum < nextIn) {
        // With nextIn at 10, a message numbered 7 marked PossDupFlag=Y is a repeat and is not
        // processed again. Without the flag the two sides disagree about the sequence, and the
        // session logs out.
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
    // The message just taken may have closed a gap, so the held ones that follow it can now have
    // their turn.
    drainQueue(now, out);
}

void SessionMachine::processInSequence(const SessionInbound& in, const SessionClock& now,
                                       SessionOutput& out) {
    uint64_t& nextIn = store_->nums.nextIn;
    // Counted before any check, so a message rejected below still uses up its number and is not
    // asked for again. The caller has made sure that in.seqNum equals nextIn.
    ++nextIn;
    if (in.isPossDup() && !present(in.origSendingTime)) {
        sendReject(in, RejectReason::RequiredTagMissing, 122,
                   "Required tag missing: 122 (OrigSendingTime), needed with PossDupFlag=Y", now,
                   out);
        return;
    }
    findings_.clear();
    checkFields(in.msg, findings_, firstFindingOnly, version_);
    if (!findings_.empty() && version_ == FixVersion::Fix42 && in.msgType == "x" &&
        findings_.front().reason == RejectReason::InvalidMsgType) {
        // A SecurityListRequest, which FIX 4.2 lacks: refused as the
        // application message it is, as in the versions that have it but
        // without a market.
        rejectUnsupported(in, now, out);
        return;
    }
    if (!findings_.empty()) {
        const DictFinding& f = findings_.front();
        sendReject(in, f.reason, f.tag, f.text, now, out);
        return;
    }
    if (!checkSendingTime(in, now, out)) return;

    const std::string_view t = in.msgType;
    if (t.size() == 1) {
        // Session messages return from the switch, while application messages break out of it so
        // that handleMarket runs after them.
        switch (t[0]) {
            // Nothing left to do: handleMessage noted the arrival time when the message came in.
            case '0': return;
            case '1':
                if (in.testReqId.empty()) {
                    sendReject(in, RejectReason::RequiredTagMissing, 112,
                               "Required tag missing: 112 (TestReqID)", now, out);
                    return;
                }
                if (heartbeatsOff_) return;  // silenced: the client's TestRequest goes unanswered
                body_.clear();
                appendField(body_, "112", in.testReqId);
                sendSession("0", body_, now, out);
                return;
            case '2': onResendRequest(in, now, out); return;
            case '3': return;
            case '4': {
                // GapFill: the numbers up to NewSeqNo will not come.
                uint64_t newSeq = 0;
                // NewSeqNo may only move the sequence forward. For a GapFill numbered 5, nextIn is
                // already 6: 36=9 moves it to 9, while 36=5 is rejected and leaves it at 6.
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
                // The session stays open, and tag 0 means the Reject names no field.
                sendReject(in, RejectReason::Other, 0, "Logon received while already logged on",
                           now, out);
                return;
            case 'D':
            case 'F':
            case 'G':
            case 'H': onApplication(in, now, out); break;
            case 'V':
                if (store_->market)
                    onMarketDataRequest(in, now, out);
                else
                    rejectUnsupported(in, now, out);
                break;
            case 'x':
                // FIX 4.2 has no SecurityListRequest.
                if (store_->market && version_ != FixVersion::Fix42)
                    onSecurityListRequest(in, now, out);
                else
                    rejectUnsupported(in, now, out);
                break;
            default: rejectUnsupported(in, now, out); break;
        }
    } else {
        rejectUnsupported(in, now, out);
    }
    // What the market did meanwhile, and the market data this message made.
    if (store_->market) handleMarket(now, out);
}

// Answers the client's Logout with one of its own, then closes. It does not touch nextIn: a Logout
// in sequence was counted by processInSequence, and one ahead of a gap is left uncounted.
void SessionMachine::onLogout(const SessionInbound& in, const SessionClock& now,
                              SessionOutput& out) {
    std::string why(in.text);
    if (why.empty()) why = "no reason given";
    out.events.push_back({SessionEventKind::LogoutReceived, std::move(why), {}});
    body_.clear();
    sendSession("5", body_, now, out);
    out.close = true;
    endSession();
}
