// The control interface's session actions: the venue's side of the session
// protocol played on purpose (a TestRequest, a gap, a duplicate, silence, a
// Logout, a dropped connection), and the session as the interface shows it.
#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_text.hpp"

#include <algorithm>
#include <iterator>

using namespace session_detail;

namespace {

// The largest MsgSeqNum the session reads back (parseSeqNum's 19 digits);
// numbers asked for above it are refused rather than wrapped.
constexpr uint64_t maxSeqNum = 9'999'999'999'999'999'999ULL;
constexpr uint64_t maxSkip = 1'000'000;

SessionActionResult done(std::string why) { return {true, false, std::move(why)}; }
SessionActionResult badValue(std::string why) { return {false, false, std::move(why)}; }
SessionActionResult conflict(std::string why) { return {false, true, std::move(why)}; }

std::string outOfRange(std::string_view field, uint64_t got, std::string_view rule) {
    std::string s(field);
    s += " must be ";
    s += rule;
    s += ", got ";
    s += decimalText(got);
    return s;
}

}  // namespace

std::string_view sessionActionName(SessionActionKind k) {
    switch (k) {
        case SessionActionKind::TestRequest: return "test-request";
        case SessionActionKind::Heartbeat: return "heartbeat";
        case SessionActionKind::ResendRequest: return "resend-request";
        case SessionActionKind::SequenceReset: return "sequence-reset";
        case SessionActionKind::Skip: return "skip";
        case SessionActionKind::PossDup: return "possdup";
        case SessionActionKind::HeartbeatsOff: return "heartbeats-off";
        case SessionActionKind::HeartbeatsOn: return "heartbeats-on";
        case SessionActionKind::Logout: return "logout";
        case SessionActionKind::Drop: return "drop";
    }
    return "unknown";
}

SessionActionResult SessionMachine::onAction(const SessionAction& a, const SessionClock& now,
                                             SessionOutput& out) {
    if (state_ != State::LoggedOn) return conflict("session is not logged on");
    // A text goes into one field: SOH would end it and start a field of the
    // tester's making.
    if (a.text.find(SOH) != std::string::npos) return badValue("text must not contain SOH");
    SessionNumbers& nums = store_->nums;
    const SessionNumbers before = nums;
    SessionActionResult r;
    switch (a.kind) {
        case SessionActionKind::TestRequest: {
            // Not counted as the timer's pending TestRequest: the client's
            // answer, or its silence, is the tester's to watch.
            std::string id = a.text;
            if (id.empty()) id = "CONTROL-" + decimalText(++controlTestCount_);
            body_.clear();
            appendField(body_, "112", id);
            sendSession("1", body_, now, out);
            r = done("TestRequest " + id + " sent");
            break;
        }
        case SessionActionKind::Heartbeat:
            // Sent even while Heartbeats are off: asked for by name.
            sendSession("0", {}, now, out);
            r = done("Heartbeat sent");
            break;
        case SessionActionKind::ResendRequest: {
            if (a.from < 1 || a.from > maxSeqNum)
                return badValue(outOfRange("from", a.from, "from 1 to " + decimalText(maxSeqNum)));
            if (a.to != 0 && (a.to < a.from || a.to > maxSeqNum))
                return badValue(outOfRange(
                    "to", a.to,
                    "0 (all) or from " + decimalText(a.from) + " to " + decimalText(maxSeqNum)));
            // The answers are the client's messages sent again (PossDup, below
            // the numbers expected, so taken as seen) and its gap fills: no
            // resend of ours is pending for them, so a real gap meanwhile
            // still gets its own ResendRequest.
            body_.clear();
            appendField(body_, "7", a.from);
            appendField(body_, "16", a.to);
            sendSession("2", body_, now, out);
            r = done("ResendRequest " + decimalText(a.from) + " to " +
                     (a.to ? decimalText(a.to) : std::string("0 (all)")) + " sent");
            break;
        }
        case SessionActionKind::SequenceReset: {
            const uint64_t at = nums.nextOut;
            if (a.newSeqNo < 1 || a.newSeqNo > maxSeqNum)
                return badValue(
                    outOfRange("newSeqNo", a.newSeqNo, "from 1 to " + decimalText(maxSeqNum)));
            if (a.gapFill && a.newSeqNo <= at)
                return badValue(
                    outOfRange("newSeqNo", a.newSeqNo,
                               "above the next MsgSeqNum " + decimalText(at) + " for a gap fill"));
            body_.clear();
            appendField(body_, "123", a.gapFill ? "Y" : "N");
            appendField(body_, "36", a.newSeqNo);
            sendSession("4", body_, now, out);
            nums.nextOut = a.newSeqNo;
            // After a reset down the old numbers are used again: what was kept
            // under them would be sent again as the new messages'.
            auto& kept = store_->kept;
            while (!kept.empty() && kept.back().seqNum >= a.newSeqNo) kept.pop_back();
            r = done(std::string(a.gapFill ? "SequenceReset-GapFill" : "SequenceReset-Reset") +
                     " sent as MsgSeqNum " + decimalText(at) + "; next is " +
                     decimalText(a.newSeqNo));
            break;
        }
        case SessionActionKind::Skip: {
            if (a.count < 1 || a.count > maxSkip)
                return badValue(outOfRange("count", a.count, "from 1 to " + decimalText(maxSkip)));
            if (a.count > maxSeqNum - nums.nextOut)
                return badValue(outOfRange("count", a.count,
                                           "at most " + decimalText(maxSeqNum - nums.nextOut)));
            // Nothing is kept under the skipped numbers, so the client's
            // ResendRequest for them gets them gap-filled.
            const uint64_t first = nums.nextOut;
            nums.nextOut += a.count;
            std::string why = "outbound MsgSeqNum " + decimalText(first);
            if (a.count > 1) why += " to " + decimalText(nums.nextOut - 1);
            why += " skipped; next is " + decimalText(nums.nextOut);
            r = done(std::move(why));
            break;
        }
        case SessionActionKind::PossDup: {
            const auto& kept = store_->kept;
            if (kept.empty()) return conflict("no message is kept to send again");
            auto it = std::prev(kept.end());
            if (a.seqNum != 0) {
                it =
                    std::lower_bound(kept.begin(), kept.end(), a.seqNum,
                                     [](const KeptMessage& k, uint64_t v) { return k.seqNum < v; });
                if (it == kept.end() || it->seqNum != a.seqNum)
                    return badValue(
                        "seqNum " + decimalText(a.seqNum) +
                        " is not a kept message (kept: " + decimalText(kept.front().seqNum) +
                        " to " + decimalText(kept.back().seqNum) + ")");
            }
            // As a ResendRequest answers it: its own number, 43=Y, 122 its
            // first SendingTime.
            setSendingTime(now);
            appendMessage({it->msgType, cfg_.ServerID, cfg_.ClientID, it->seqNum,
                           std::string_view(sendingTime_, sizeof sendingTime_), it->sendingTime},
                          it->body, out);
            lastOutMs_ = now.monoMs;
            std::string name(dictMsgTypeName(it->msgType, version_));
            if (name.empty()) name = "35=" + it->msgType;
            r = done(name + " " + decimalText(it->seqNum) + " sent again with PossDupFlag");
            break;
        }
        case SessionActionKind::HeartbeatsOff:
            heartbeatsOff_ = true;
            r = done("Heartbeats off");
            break;
        case SessionActionKind::HeartbeatsOn:
            heartbeatsOff_ = false;
            r = done("Heartbeats on");
            break;
        case SessionActionKind::Logout:
            logout(a.text, SessionEventKind::LogoutSent, now, out,
                   a.text.empty() ? std::string_view("no Text") : std::string_view());
            r = done(a.text.empty() ? std::string("Logout sent") : "Logout sent: " + a.text);
            break;
        case SessionActionKind::Drop:
            // As a connection lost: no message, the session's orders live on.
            out.close = true;
            out.drop = true;
            endSession();
            r = done("connection dropped");
            break;
    }
    if (!(nums == before)) out.saveNumbers = true;
    return r;
}

SessionStatus SessionMachine::status() const {
    SessionStatus s;
    s.loggedOn = state_ == State::LoggedOn;
    s.heartBtIntSecs = heartBtMs_ / 1000;
    s.heartbeatsOff = heartbeatsOff_;
    s.testRequestPending = testPending_;
    s.resendPending = resendPending_;
    if (s.loggedOn && store_) {
        s.nextIn = store_->nums.nextIn;
        s.nextOut = store_->nums.nextOut;
    }
    s.lastInMono = lastInMs_;
    s.lastOutMono = lastOutMs_;
    return s;
}
