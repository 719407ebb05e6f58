#include "session_watch.hpp"

#include "clientfix/compose.hpp"
#include "fix_text.hpp"

#include <algorithm>
#include <charconv>
#include <deque>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kInterval = milliseconds(100);
constexpr auto kAnswerBound = seconds(2);
constexpr uint64_t kMaxRequests = 1000000;  // a bound of its own beside the run's end

enum class Phase { LoggingOn, Running, LoggingOut };

// Numbers and sends this side's messages, with a SendingTime of now (session
// mode checks it).
struct Sender {
    ClientConn& c;
    const Target& t;
    unsigned seq = 1;
    bool send(std::string_view type, std::string_view body, bool resetSeqNum = false) {
        const cfix::Header h{t.clientId, t.serverId, {}, seq++, resetSeqNum};
        return c.send(cfix::compose(field("35", type) + std::string(body), h),
                      Clock::now() + kAnswerBound);
    }
};

uint64_t seqOf(std::string_view msg) {
    const std::string_view v = tagValue(msg, "34");
    uint64_t n = 0;
    if (std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc{}) return 0;
    return n;
}

// "35=5 MsgSeqNum 12 Text "...": what a message is, for a failure text.
std::string describe(std::string_view msg) {
    std::string d =
        "35=" + std::string(tagValue(msg, "35")) + " MsgSeqNum " + std::string(tagValue(msg, "34"));
    const std::string_view text = tagValue(msg, "58");
    if (!text.empty()) d += " Text \"" + std::string(text) + "\"";
    return d;
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

std::string SessionWatch::failure() const {
    std::lock_guard<std::mutex> lock(mu_);
    return failure_;
}

void SessionWatch::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mu_);
    if (failure_.empty()) failure_ = why;
}

void runSessionWatch(SessionWatch& w) {
    struct Done {
        SessionWatch& w;
        ~Done() { w.done = true; }
    } done{w};
    ClientConn c(*w.registry, *w.target, Kind::Probe);
    if (!c.connect(Clock::now() + seconds(5))) {
        w.fail("the FIX session could not connect");
        return;
    }
    Sender out{c, *w.target};
    Phase phase = Phase::LoggingOn;
    uint64_t nextIn = 1;
    bool logonSeen = false, logoutSeen = false;
    std::deque<std::pair<std::string, Clock::time_point>> waiting;  // TestReqID, sent at

    const auto onMessage = [&](std::string_view m) {
        const uint64_t seq = seqOf(m);
        if (seq != nextIn) {
            w.fail("the server sent " + describe(m) + " where MsgSeqNum " + std::to_string(nextIn) +
                   " was due");
            nextIn = seq + 1;
            return;
        }
        ++nextIn;
        const std::string_view type = tagValue(m, "35");
        if (phase == Phase::LoggingOn && type == "A") {
            logonSeen = true;
        } else if (type == "0") {
            const std::string_view id = tagValue(m, "112");
            const auto it = std::find_if(waiting.begin(), waiting.end(),
                                         [&](const auto& p) { return p.first == id; });
            if (it != waiting.end()) {
                w.slowestMs = std::max(w.slowestMs.load(), msSince(it->second));
                ++w.answered;
                waiting.erase(it);
            } else if (id.empty()) {
                ++w.plainHeartbeats;
            } else {
                w.fail("the server sent a Heartbeat answering TestReqID " + std::string(id) +
                       ", which was never sent");
            }
        } else if (phase == Phase::LoggingOut && type == "5") {
            logoutSeen = true;
        } else {
            w.fail("the server sent " + describe(m) + " on the FIX session");
        }
    };
    // Reads until `until` or one more message; false when the server closed.
    const auto readUntil = [&](Clock::time_point until) {
        const std::size_t before = c.log().replies.size();
        c.readReplies(before + 1, until, onMessage);
        return c.log().replies.size() > before || Clock::now() >= until;
    };

    // Logon, numbers reset: the reply must be the server's Logon numbered 1.
    if (!out.send("A", field("98", "0") + field("108", "30"), true)) {
        w.fail("the Logon could not be written");
        return;
    }
    const auto logonBy = Clock::now() + seconds(5);
    while (!logonSeen && w.failure().empty() && Clock::now() < logonBy && readUntil(logonBy)) {
    }
    if (!logonSeen) {
        w.fail("the Logon was not answered within 5 s");
        return;
    }
    phase = Phase::Running;
    w.loggedOn = true;

    // A TestRequest every 100 ms until asked to stop.
    auto nextSend = Clock::now();
    for (uint64_t n = 1;
         n <= kMaxRequests && !w.stop && Clock::now() < w.endBy && w.failure().empty();) {
        const auto now = Clock::now();
        if (now >= nextSend) {
            const std::string id = "CG-" + std::to_string(n++);
            if (!out.send("1", field("112", id))) {
                w.fail("TestRequest " + id + " could not be written within 2 s");
                break;
            }
            waiting.emplace_back(id, now);
            ++w.requests;
            nextSend += kInterval;
            if (nextSend < now) nextSend = now + kInterval;
        }
        if (!waiting.empty() && now - waiting.front().second > kAnswerBound) {
            w.fail("the control port's garbage blocked a FIX session: TestRequest " +
                   waiting.front().first + " unanswered after " +
                   std::to_string(static_cast<long>(msSince(waiting.front().second))) + " ms");
            break;
        }
        auto until = nextSend;
        if (!waiting.empty()) until = std::min(until, waiting.front().second + kAnswerBound);
        if (!readUntil(until)) {
            w.fail("the server closed the FIX session");
            break;
        }
    }
    // The requests still out get their time.
    while (!waiting.empty() && w.failure().empty()) {
        const auto by = waiting.front().second + kAnswerBound;
        if (Clock::now() >= by) {
            w.fail("the control port's garbage blocked a FIX session: TestRequest " +
                   waiting.front().first + " unanswered after 2 s");
            break;
        }
        if (!readUntil(by)) {
            w.fail("the server closed the FIX session");
            break;
        }
    }
    if (!w.failure().empty()) return;

    // Logout: answered by the server's Logout, then the server closes.
    phase = Phase::LoggingOut;
    if (!out.send("5", {})) {
        w.fail("the Logout could not be written");
        return;
    }
    const auto logoutBy = Clock::now() + kAnswerBound;
    while (!logoutSeen && w.failure().empty() && Clock::now() < logoutBy && readUntil(logoutBy)) {
    }
    if (!logoutSeen) {
        w.fail("the Logout was not answered within 2 s");
        return;
    }
    if (!c.drain(Clock::now() + seconds(5))) {
        w.fail("the server did not close the FIX session within 5 s of the Logout");
        return;
    }
    w.loggedOut = true;
}
