// Timers: heartbeats, the TestRequest and the heartbeat timeout, and the
// application's own due times.
#include "fix/session_machine.hpp"

#include "fix/message.hpp"
#include "fix/session_inbound.hpp"
#include "fix/session_text.hpp"
#include "fix/utc_time.hpp"

#include <algorithm>
#include <charconv>

using namespace session_detail;

// Does the timed work of a logged-on session: the venue's due work, a TestRequest after inbound
// silence, a logout when that goes unanswered, and a heartbeat after outbound silence.
// nextDeadline tells when handleTimer next has something to do, so the conditions in both must
// stay in step. The patience used in both is the heartbeat interval plus a fifth, at least one
// second more: 30 s gives 36000 ms, 2 s gives 3000 ms.
int64_t testRequestAfterMs(int64_t heartBtIntSecs) {
    const int64_t hb = heartBtIntSecs * 1000;
    return hb + std::max<int64_t>(hb / 5, 1000);
}

void SessionMachine::handleTimer(const SessionClock& now, SessionOutput& out) {
    if (state_ != State::LoggedOn) return;
    if (store_->venue && store_->venue->nextDeadline() <= now.monoMs) {
        venueOut_.clear();
        store_->venue->onTimer(now, venueOut_);
        passVenueOutput(now, out, false);
    }
    if (heartBtMs_ <= 0) return;
    const int64_t patience = testRequestAfterMs(heartBtMs_ / 1000);
    // Patience is counted anew from the TestRequest: at a 30 s interval, the test goes out after
    // 36 s of silence and the logout follows 36 s later.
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
    if (!heartbeatsOff_ && now.monoMs - lastOutMs_ >= heartBtMs_) sendSession("0", {}, now, out);
}

int64_t SessionMachine::nextDeadline() const {
    if (state_ != State::LoggedOn) return noDeadline;
    int64_t due = store_->venue ? store_->venue->nextDeadline() : noDeadline;
    if (heartBtMs_ <= 0) return due;
    const int64_t patience = testRequestAfterMs(heartBtMs_ / 1000);
    // A pending test replaces inbound silence as the starting point, just as in handleTimer.
    // Turning heartbeats off removes only the heartbeat's own due time.
    due = std::min(due, (testPending_ ? testSentMs_ : lastInMs_) + patience);
    return heartbeatsOff_ ? due : std::min(due, lastOutMs_ + heartBtMs_);
}
