// Recovery: sequence gaps (ResendRequest out, messages held until the gap is
// filled), ResendRequest in, SequenceReset.
#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"

#include <algorithm>
#include <charconv>

using namespace session_detail;

// Keeps the sequence numbers of both directions whole when messages are lost. A number above the
// expected one opens a single ResendRequest, and held messages wait in queued_ until drainQueue
// can run them in order. A SequenceReset moves nextIn forward and then drains as well. In the
// other direction, a ResendRequest is answered from the store's kept messages, with gap fills for
// the numbers between them. All of this reads store_->nums directly, so a store must be present.
void SessionMachine::requestResend(uint64_t received, const SessionClock& now, SessionOutput& out) {
    if (resendPending_) {
        // The open request has no upper end, so it covers later numbers too and only the target
        // grows. Expecting 5 and receiving 8, then 9, sends one request from 5 and leaves
        // resendUpTo_ at 9.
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
        // The lowest held number is still ahead, so a hole remains. With nextIn 5 and 5, 6 and 8
        // held, 5 and 6 run and 8 waits for 7.
        if (it->first > nextIn) break;
        // Taken out before it is handled, so the queue no longer holds it, while the node keeps
        // the message alive for `in`.
        auto node = queued_.extract(it);
        // The sequence has already passed this number, for instance through a SequenceReset, so
        // the message is dropped.
        if (node.key() < nextIn) continue;
        const SessionInbound in(node.mapped());
        // A Logon or ResendRequest was acted on when it arrived; its place in
        // the sequence is all that is left.
        if (in.msgType == "A" || in.msgType == "2")
            ++nextIn;
        else
            processInSequence(in, now, out);
    }
    // The gap closes only once nextIn is past the highest number seen: with resendUpTo_ at 9,
    // nextIn must reach 10.
    if (resendPending_ && store_ && store_->nums.nextIn > resendUpTo_) resendPending_ = false;
}

void SessionMachine::onSequenceReset(const SessionInbound& in, const SessionClock& now,
                                     SessionOutput& out) {
    uint64_t& nextIn = store_->nums.nextIn;
    uint64_t newSeq = 0;
    if (!parseSeqNum(in.newSeqNo, newSeq)) {
        // Even an unreadable reset uses up its own number when it is the expected one; otherwise
        // that number would stay expected.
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
        // nextIn is a reference to the stored number, so the event text is built before the
        // assignment below overwrites the old value.
        out.events.push_back({SessionEventKind::SequenceReset, std::move(what), {}});
        nextIn = newSeq;
    }
    // Also runs when NewSeqNo equals nextIn. Held messages below the new number are discarded, and
    // those from it onward are handled.
    drainQueue(now, out);
}

void SessionMachine::onResendRequest(const SessionInbound& in, const SessionClock& now,
                                     SessionOutput& out) {
    uint64_t begin = 0, end = 0;
    // "0" needs its own test because parseSeqNum takes only positive numbers; end then stays 0,
    // which is turned into the last number sent below.
    const bool endOk = in.endSeqNo == "0" || parseSeqNum(in.endSeqNo, end);
    if (!parseSeqNum(in.beginSeqNo, begin) || !endOk) {
        // A parsed number is positive, so 0 marks BeginSeqNo as the bad field. When both are bad,
        // BeginSeqNo is the one reported.
        const bool beginBad = begin == 0;
        const std::string_view v = beginBad ? in.beginSeqNo : in.endSeqNo;
        sendReject(
            in, present(v) ? RejectReason::IncorrectDataFormat : RejectReason::RequiredTagMissing,
            beginBad ? 7 : 16,
            (present(v) ? "Incorrect data format for value: " : "Required tag missing: ") +
                fieldLabel(beginBad ? 7 : 16, version_),
            now, out);
        return;
    }
    // The highest number used so far. With nextOut at 11, both "3 to 0" and "3 to 50" end at 10.
    const uint64_t last = store_->nums.nextOut - 1;
    if (end == 0 || end > last) end = last;
    std::size_t resent = 0;
    uint64_t filled = 0;
    setSendingTime(now);
    const std::string_view nowText(sendingTime_, sizeof sendingTime_);
    // Covers from up to, but not including, `to`: the message carries `from` as its own number and
    // names `to` as the next. From 4 to 7 stands for 4, 5 and 6 and adds 3 to filled.
    auto gapFill = [&](uint64_t from, uint64_t to) {
        body_.clear();
        appendField(body_, "123", "Y");
        appendField(body_, "36", to);
        appendMessage({"4", cfg_.ServerID, cfg_.ClientID, from, nowText, nowText}, body_, out);
        filled += to - from;
    };
    uint64_t s = begin;
    const auto& kept = store_->kept;
    // The binary search relies on kept being in ascending order of seqNum.
    auto it = std::lower_bound(kept.begin(), kept.end(), begin,
                               [](const KeptMessage& k, uint64_t v) { return k.seqNum < v; });
    for (; it != kept.end() && it->seqNum <= end; ++it) {
        // s is the first number not yet answered. For 3 to 10 with 5, 6 and 9 kept: fill 3 to 5,
        // resend 5 and 6, fill 7 to 9, resend 9, then fill 10 to 11 after the loop, giving 3
        // resent and 5 filled.
        if (it->seqNum > s) gapFill(s, it->seqNum);
        appendMessage(
            {it->msgType, cfg_.ServerID, cfg_.ClientID, it->seqNum, nowText, it->sendingTime},
            it->body, out);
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
    what += " number(s) gap-filled";
    out.events.push_back({SessionEventKind::ResendAnswered, std::move(what), {}});
}
