// Admission: the Logon that opens a session, the refusals, and the
// SendingTime check every message passes.
#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"

#include <algorithm>
#include <charconv>

using namespace session_detail;

bool SessionMachine::refuseOtherVersion(std::string_view msg, const SessionClock& now,
                                        SessionOutput& out) {
    if (checkFramingAnyVersion(msg) != Garble::None) return false;
    const SessionInbound in(msg);
    if (in.msgType != "A" || !isVersionName(in.beginString)) return false;
    refuseLogon(in,
                "BeginString " + quoted(in.beginString) +
                    " is not served here; versions served: " + std::string(servedBeginStrings()),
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
    // The body is emptied before the text is copied in, so text must not be a view into body_.
    body_.clear();
    appendField(body_, "58", text);
    // A missing or empty CompID falls back to the configured one, so neither header field goes out
    // blank. When a store is given, nextOut moves here, and onMessage sees the change and asks for
    // the numbers to be saved.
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

bool SessionMachine::chooseVersion(const SessionInbound& in, SessionStore& store,
                                   const SessionClock& now, SessionOutput& out) {
    const std::optional<FixVersion> asked = versionOfBeginString(in.beginString);
    if (!asked) return false;  // framing took only served versions
    if (*asked == FixVersion::Fix50Sp2 && present(in.defaultApplVerId) &&
        in.defaultApplVerId != fix50Sp2ApplVerId) {
        refuseLogon(in,
                    "DefaultApplVerID (1137) " + quoted(in.defaultApplVerId) +
                        " is not served here; FIXT.1.1 sessions speak FIX.5.0SP2 (1137=9)",
                    &store, now, out, in.beginString);
        return false;
    }
    if (store.version && *store.version != *asked) {
        refuseLogon(in,
                    "Logon in " + std::string(versionName(*asked)) + " refused: session " +
                        cfg_.ServerID + "/" + cfg_.ClientID + " speaks " +
                        std::string(versionName(*store.version)) + " only",
                    &store, now, out, in.beginString);
        return false;
    }
    version_ = *asked;
    return true;
}

void SessionMachine::onLogon(const SessionInbound& in, const SessionClock& now, SessionStore* store,
                             SessionOutput& out) {
    // Refusals are written in the Logon's own version (it is one served).
    const std::string_view begin = in.beginString;
    if (in.msgType != "A") {
        std::string text = "First message must be a Logon (35=A), got 35=";
        text += in.msgType;
        refuseLogon(in, text, nullptr, now, out, begin);
        return;
    }
    if (in.sender != cfg_.ClientID) {
        refuseLogon(in,
                    "SenderCompID " + quoted(in.sender) + " is not served here, expected " +
                        quoted(cfg_.ClientID),
                    nullptr, now, out, begin);
        return;
    }
    if (in.target != cfg_.ServerID) {
        refuseLogon(in,
                    "TargetCompID " + quoted(in.target) + " is not this server, expected " +
                        quoted(cfg_.ServerID),
                    nullptr, now, out, begin);
        return;
    }
    if (!store) {
        refuseLogon(in,
                    "Session " + cfg_.ServerID + "/" + cfg_.ClientID +
                        " is already logged on from another connection",
                    nullptr, now, out, begin);
        return;
    }
    if (!chooseVersion(in, *store, now, out)) return;
    findings_.clear();
    checkFields(in.msg, findings_, firstFindingOnly, version_);
    if (!findings_.empty()) {
        refuseLogon(in, findings_.front().text, store, now, out, begin);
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
        refuseLogon(in, "Required tag missing: 108 (HeartBtInt)", store, now, out, begin);
        return;
    }
    if (heartBtInt < 0) {
        refuseLogon(in,
                    "HeartBtInt (108) must be a whole number of seconds from 0 to 86400, got " +
                        quoted(in.heartBtInt),
                    store, now, out, begin);
        return;
    }
    if (in.encryptMethod != "0") {
        refuseLogon(in,
                    present(in.encryptMethod)
                        ? "EncryptMethod (98) must be 0 (none), got " + quoted(in.encryptMethod)
                        : std::string("Required tag missing: 98 (EncryptMethod)"),
                    store, now, out, begin);
        return;
    }
    if (in.seqNum == 0) {
        refuseLogon(in,
                    present(in.seqText)
                        ? "MsgSeqNum (34) is not a positive number: " + quoted(in.seqText)
                        : std::string("Required tag missing: 34 (MsgSeqNum)"),
                    store, now, out, begin);
        return;
    }
    const std::optional<int64_t> off = sendingTimeOffMs(in.sendingTime, now.wall);
    if (!off) {
        refuseLogon(in, "SendingTime (52) is not a UTC timestamp: " + quoted(in.sendingTime), store,
                    now, out, begin);
        return;
    }
    if (!sendingTimeAccurate(*off)) {
        refuseLogon(in, sendingTimeAccuracyProblem(in.sendingTime, *off), store, now, out, begin);
        return;
    }
    const bool reset = in.resetFlag == "Y";
    SessionNumbers& nums = store->nums;
    const uint64_t expectedIn = reset ? 1 : nums.nextIn;
    if (in.seqNum < expectedIn && !in.isPossDup()) {
        refuseLogon(in,
                    "MsgSeqNum too low, expecting " + decimalText(expectedIn) + " but received " +
                        decimalText(in.seqNum),
                    store, now, out, begin);
        return;
    }
    // Refused on purpose (the control interface asked for it, once). The
    // session is left as it was: a reset Logon resets nothing, and its Logout
    // carries 1, the number the client that reset expects; otherwise the
    // Logout uses up the session's next number as any refusal does.
    if (store->refuseNextLogon) {
        store->refuseNextLogon = false;
        const std::string text = store->refuseLogonText.empty()
                                     ? std::string("Logon refused by the venue")
                                     : store->refuseLogonText;
        refuseLogon(in, text, reset ? nullptr : store, now, out, begin);
        return;
    }
    if (reset) {
        nums.nextIn = 1;
        nums.nextOut = 1;
        store->kept.clear();
    }

    state_ = State::LoggedOn;
    store_ = store;
    if (!reset) catchUpVenue(false, now, out);
    heartBtMs_ = heartBtInt * 1000;
    lastInMs_ = now.monoMs;
    out.events.push_back({SessionEventKind::Logon, std::string(in.sender), {}});
    body_.clear();
    appendField(body_, "98", "0");
    appendField(body_, "108", static_cast<uint64_t>(heartBtInt));
    if (reset) appendField(body_, "141", "Y");
    if (version_ == FixVersion::Fix50Sp2) appendField(body_, "1137", fix50Sp2ApplVerId);
    sendSession("A", body_, now, out);
    if (reset) catchUpVenue(true, now, out);
    if (in.seqNum == nums.nextIn) {
        ++nums.nextIn;
    } else if (in.seqNum > nums.nextIn) {
        queued_.emplace(in.seqNum, std::string(in.msg));
        requestResend(in.seqNum, now, out);
    }
}

// False means the message has already been answered and the caller must stop. processInSequence
// has counted the number by then, so a rejected message is not expected again.
bool SessionMachine::checkSendingTime(const SessionInbound& in, const SessionClock& now,
                                      SessionOutput& out) {
    const std::optional<int64_t> off = sendingTimeOffMs(in.sendingTime, now.wall);
    // An unreadable time costs a Reject and the session goes on; a readable but inaccurate one
    // ends it below.
    if (!off) {
        sendReject(in, RejectReason::IncorrectDataFormat, 52,
                   "Incorrect data format for value: 52 (SendingTime) " + quoted(in.sendingTime),
                   now, out);
        return false;
    }
    if (sendingTimeAccurate(*off)) return true;
    const std::string text = sendingTimeAccuracyProblem(in.sendingTime, *off);
    // The Reject goes first because it names the message at fault. The Logout follows in the same
    // output, takes the next number and closes the session.
    sendReject(in, RejectReason::SendingTimeAccuracy, 52, text, now, out);
    logout(text, SessionEventKind::LogoutSent, now, out);
    return false;
}
