#include "control_garbage.hpp"

#include "garbage_requests.hpp"
#include "proc_stats.hpp"
#include "raw_http.hpp"
#include "session_watch.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kAttackers = 6;        // threads throwing garbage, one request after another
constexpr int kSlowClients = 3;      // one byte a second: header, body, and a slow reader
constexpr std::size_t kStreams = 8;  // event streams held open at once (4 may be served)
constexpr std::size_t kStreamLimit = 4;
constexpr uint64_t kMaxAttacks = 1000000;  // per thread, a bound beside the run's end
constexpr auto kReplyWait = seconds(3);
constexpr auto kProperWait = seconds(2);
// A thread or two of the control port may come and go on its own; a leak
// of one per connection or per stream shows far above this.
constexpr long kThreadSlack = 2;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

struct GarbageStats {
    std::atomic<uint64_t> requests{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> connectFailures{0};
    std::atomic<uint64_t> unanswered{0};  // no reply head within the wait (or the server cut it)
    std::atomic<uint64_t> cutWhileSending{0};

    std::atomic<uint64_t> slowCuts{0};  // slow connections the server closed
    std::atomic<double> slowLongestS{0};
    std::atomic<uint64_t> streamsServed{0}, streamsRefused{0}, streamsOther{0};
    std::atomic<uint64_t> streamsPeak{0};

    std::atomic<uint64_t> probes{0}, probesInTime{0}, probesLate{0};
    std::atomic<double> probeSlowestMs{0};
    std::atomic<long> peakThreads{0}, peakRssKb{0};

    std::mutex mu;
    std::map<int, uint64_t> statuses;  // status -> count; 0 for a reply that is not HTTP
    std::array<uint64_t, static_cast<std::size_t>(GarbageKind::kCount)> perKind{};
    std::array<uint64_t, static_cast<std::size_t>(GarbageKind::kCount)> unansweredPerKind{};
    uint64_t faults = 0;
    std::vector<std::string> faultTexts;

    void fault(const std::string& what) {
        std::lock_guard<std::mutex> lock(mu);
        ++faults;
        if (faultTexts.size() < 20) faultTexts.push_back(what);
    }
};

void raiseMax(std::atomic<double>& a, double v) {
    double cur = a.load();
    while (v > cur && !a.compare_exchange_weak(cur, v)) {
    }
}
void raiseMax(std::atomic<long>& a, long v) {
    long cur = a.load();
    while (v > cur && !a.compare_exchange_weak(cur, v)) {
    }
}

// What a reply to garbage must never be: not HTTP, a server error, a 2xx for an invalid or foreign
// request, a file of the system, a CORS header.
void judge(const Garbage& g, const HttpReply& r, GarbageStats& st) {
    const std::string what = std::string(garbageKindName(g.kind)) + ": " + g.what;
    {
        std::lock_guard<std::mutex> lock(st.mu);
        if (r.malformed) ++st.statuses[0];
        if (r.status >= 0) ++st.statuses[r.status];
    }
    if (r.malformed) st.fault(what + ": a reply that is not HTTP: " + shortText(r.head, 60));
    if (r.status < 0) {
        ++st.unanswered;
        std::lock_guard<std::mutex> lock(st.mu);
        ++st.unansweredPerKind[static_cast<std::size_t>(g.kind)];
        return;
    }
    // 501 (a method not served) and 505 (an HTTP version not served) are
    // fair answers to garbage, 503 to too much of it; the others are faults.
    if (r.status >= 500 && r.status != 501 && r.status != 503 && r.status != 505)
        st.fault(what + ": answered " + std::to_string(r.status));
    if (g.mustRefuse && r.status / 100 == 2)
        st.fault(what + ": accepted with " + std::to_string(r.status));
    if (g.pathTrick && (r.body.find("root:x:0:0:") != std::string::npos ||
                        r.body.find("daemon:x:1:") != std::string::npos))
        st.fault(what + ": the reply carries /etc/passwd");
    if (!headerValue(r.head, "Access-Control-Allow-Origin").empty())
        st.fault(what + ": a CORS header in the reply");
}

void attacker(const GarbageTarget& t, uint64_t seed, Clock::time_point end, GarbageStats& st) {
    std::mt19937_64 rng(seed);
    for (uint64_t i = 0; i < kMaxAttacks && Clock::now() < end; ++i) {
        const Garbage g = makeGarbage(t, rng);
        {
            std::lock_guard<std::mutex> lock(st.mu);
            ++st.perKind[static_cast<std::size_t>(g.kind)];
        }
        ++st.requests;
        RawConn c;
        if (!c.connect(t.port, Clock::now() + kReplyWait)) {
            ++st.connectFailures;
            std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        const RawConn::Sent sent = c.send(g.bytes, Clock::now() + kReplyWait);
        if (sent == RawConn::Sent::All)
            st.bytes += g.bytes.size();
        else
            ++st.cutWhileSending;  // the server closed first (a limit) or did not read
        switch (g.end) {
            case Garbage::End::Close: c.close(); break;
            case Garbage::End::Reset: c.reset(); break;
            case Garbage::End::ReadReply:
                judge(g, c.readReply(Clock::now() + kReplyWait, g.pathTrick ? 256 * 1024 : 4096),
                      st);
                c.close();
                break;
        }
    }
}

// One byte a second: 0 a header that never ends, 1 a body that never ends,
// 2 a reader taking a reply one byte a second. A connection the server cuts
// is opened again.
void slowClient(const GarbageTarget& t, int variant, Clock::time_point end, GarbageStats& st) {
    const std::string h = "Host: " + t.host() + "\r\n";
    std::string start;
    if (variant == 0)
        start = "GET /api/sessions HTTP/1.1\r\n" + h + "X-Slow: ";
    else if (variant == 1)
        start = "POST /api/sessions/" + t.sessionId + "/skip HTTP/1.1\r\n" + h +
                "Content-Type: application/json\r\nContent-Length: 60000\r\n\r\n{\"zzz\":\"";
    else
        start = "GET /api/openapi.json HTTP/1.1\r\n" + h + "\r\n";
    for (int conns = 0; conns < 1000 && Clock::now() < end; ++conns) {
        RawConn c;
        if (!c.connect(t.port, Clock::now() + kReplyWait, variant == 2 ? 1024 : 0)) {
            ++st.connectFailures;
            std::this_thread::sleep_for(milliseconds(200));
            continue;
        }
        const auto opened = Clock::now();
        bool cut = false;
        // The slow writers send their start one byte a second too.
        std::size_t pos = 0;
        if (variant == 2 && c.send(start, Clock::now() + kReplyWait) != RawConn::Sent::All)
            cut = true;
        for (int s = 0; !cut && s < 100000 && Clock::now() < end; ++s) {
            if (variant == 2) {
                const long n = c.readSome(1, Clock::now() + seconds(1));
                if (n < 0) cut = true;
                if (n > 0) std::this_thread::sleep_for(seconds(1));
                continue;
            }
            const char byte = pos < start.size() ? start[pos++] : 'a';
            if (c.send(std::string_view(&byte, 1), Clock::now() + seconds(1)) !=
                RawConn::Sent::All) {
                cut = true;
                break;
            }
            // Wait the second out, noticing when the server closes meanwhile.
            if (c.serverClosed(1000)) cut = true;
        }
        raiseMax(st.slowLongestS, std::chrono::duration<double>(Clock::now() - opened).count());
        if (cut) ++st.slowCuts;
        c.reset();
    }
}

// Event streams opened and never read (a small receive buffer, so that the
// server's writes soon find no room), the oldest closed now and then; at
// most kStreamLimit of them may be served at once.
void eventStreams(const GarbageTarget& t, uint64_t seed, Clock::time_point end, GarbageStats& st) {
    std::mt19937_64 rng(seed);
    static const std::array<const char*, 5> paths = {
        "/api/events", "/api/events?since=0", "/api/events?type=message,order,session,action",
        "/api/events?session=QUARN_CLIENT", "/api/events?since=99999999999"};
    struct Open {
        std::unique_ptr<RawConn> c;
        bool served;
    };
    std::deque<Open> open;
    auto lastClose = Clock::now();
    for (uint64_t i = 0; i < 100000 && Clock::now() < end; ++i) {
        if (open.size() < kStreams) {
            auto c = std::make_unique<RawConn>();
            if (!c->connect(t.port, Clock::now() + kReplyWait, 2048)) {
                ++st.connectFailures;
            } else {
                const std::string req = std::string("GET ") + paths[rng() % paths.size()] +
                                        " HTTP/1.1\r\nHost: " + t.host() +
                                        "\r\nAccept: text/event-stream\r\n\r\n";
                c->send(req, Clock::now() + kReplyWait);
                const HttpReply r = c->readReply(Clock::now() + kReplyWait, 0);
                const bool served = r.status == 200;
                if (served)
                    ++st.streamsServed;
                else if (r.status == 503)
                    ++st.streamsRefused;
                else
                    ++st.streamsOther;
                if (r.status >= 500 && r.status != 503)
                    st.fault("event stream: answered " + std::to_string(r.status));
                open.push_back(Open{std::move(c), served});
            }
        }
        const auto served = static_cast<uint64_t>(
            std::count_if(open.begin(), open.end(), [](const Open& o) { return o.served; }));
        st.streamsPeak = std::max(st.streamsPeak.load(), served);
        if (served > kStreamLimit)
            st.fault("event streams: " + std::to_string(served) + " served at once, over " +
                     std::to_string(kStreamLimit));
        // The oldest goes every 1.5 s, by a close or a reset; refused ones at once.
        if (!open.empty() && !open.back().served) open.pop_back();
        if (!open.empty() && Clock::now() - lastClose > milliseconds(1500)) {
            if (rng() % 2) open.front().c->reset();
            open.pop_front();
            lastClose = Clock::now();
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
}

// A proper GET /api/sessions; the reply within the wait, or status -1.
HttpReply properGet(const GarbageTarget& t, Clock::duration wait) {
    return httpExchange(t.port, properRequest(t, "GET", "/api/sessions"), Clock::now() + wait,
                        256 * 1024);
}

// While the garbage goes on: a proper request every half second (waited
// for up to 10 s, to see how late it comes), and the server's peak threads
// and memory.
void prober(const GarbageTarget& t, pid_t pid, Clock::time_point end, GarbageStats& st) {
    for (int i = 0; i < 100000 && Clock::now() < end; ++i) {
        const auto t0 = Clock::now();
        const HttpReply r = properGet(t, seconds(10));
        const double ms = msSince(t0);
        ++st.probes;
        if (r.status == 200) {
            raiseMax(st.probeSlowestMs, ms);
            ++(ms <= 2000 ? st.probesInTime : st.probesLate);
        }
        const ProcStatus ps = readProcStatus(pid);
        raiseMax(st.peakThreads, ps.threads);
        raiseMax(st.peakRssKb, ps.rssKb);
        std::this_thread::sleep_until(t0 + milliseconds(500));
    }
}

// Waits up to boundSeconds for `ok(status)`; the seconds it took, -1 at the bound.
template <class F>
double waitUntil(pid_t pid, int boundSeconds, F&& ok) {
    const auto start = Clock::now();
    while (Clock::now() - start < seconds(boundSeconds)) {
        if (ok(readProcStatus(pid)))
            return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(milliseconds(250));
    }
    return -1;
}

}  // namespace

int runControlGarbage(const ControlRunOptions& o) {
    const uint64_t seed =
        o.seed ? o.seed : static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    const GarbageTarget gt{o.controlPort, o.clientId};
    Target fix;
    fix.addr.sin_family = AF_INET;
    fix.addr.sin_port = htons(static_cast<uint16_t>(o.port));
    fix.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fix.serverId = o.serverId;
    fix.clientId = o.clientId;
    std::vector<std::string> failures;
    const auto failed = [&](const std::string& why) { failures.push_back(why); };

    std::printf(
        "control: garbage for %d s at the control port 127.0.0.1:%d of pid %d, a FIX session on "
        "127.0.0.1:%d beside it, seed %llu\n",
        o.seconds, o.controlPort, static_cast<int>(o.pid), o.port,
        static_cast<unsigned long long>(seed));

    // A hard bound on the whole run.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        const auto limit = Clock::now() + seconds(o.seconds + 120);
        while (!finished && Clock::now() < limit) std::this_thread::sleep_for(milliseconds(200));
        if (!finished) {
            std::printf("control: FAILED: still running %d s after the garbage ended\n", 120);
            std::fflush(stdout);
            std::_Exit(1);
        }
    });
    struct Finish {
        std::atomic<bool>& f;
        std::thread& t;
        ~Finish() {
            f = true;
            t.join();
        }
    } finish{finished, watchdog};

    // Idle: the control port has served a few proper requests at once (so
    // that whatever it starts on first use is running), no FIX session yet.
    std::this_thread::sleep_for(milliseconds(1200));
    {
        std::vector<std::thread> warm;
        std::atomic<int> ok{0};
        for (int i = 0; i < 8; ++i)
            warm.emplace_back([&] { ok += properGet(gt, seconds(5)).status == 200 ? 1 : 0; });
        for (std::thread& w : warm) w.join();
        if (ok != 8) {
            std::printf(
                "control: FAILED: only %d of 8 proper GET /api/sessions answered 200 before the "
                "garbage (is the control port up?)\n",
                ok.load());
            return 1;
        }
    }
    std::this_thread::sleep_for(milliseconds(500));
    const ProcStatus idle = readProcStatus(o.pid);

    // The FIX session logs on; memory is taken once it is on.
    ConnRegistry registry;
    SessionWatch watch;
    watch.target = &fix;
    watch.registry = &registry;
    watch.endBy = Clock::now() + seconds(o.seconds + 60);
    std::thread watchThread([&] { runSessionWatch(watch); });
    for (int i = 0; i < 100 && !watch.loggedOn && !watch.done; ++i)
        std::this_thread::sleep_for(milliseconds(50));
    if (!watch.loggedOn) {
        watch.stop = true;
        watchThread.join();
        std::printf("control: FAILED: the FIX session did not log on: %s\n",
                    watch.failure().c_str());
        return 1;
    }
    std::this_thread::sleep_for(milliseconds(300));
    const ProcStatus before = readProcStatus(o.pid);
    std::printf(
        "control: server idle: %ld threads, %ld KiB resident; with the FIX session on: %ld "
        "threads, "
        "%ld KiB\n",
        idle.threads, idle.rssKb, before.threads, before.rssKb);

    // The garbage.
    GarbageStats st;
    const auto t0 = Clock::now();
    const auto end = t0 + seconds(o.seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttackers; ++i)
        threads.emplace_back(attacker, std::cref(gt), seed + 7919ull * static_cast<uint64_t>(i),
                             end, std::ref(st));
    for (int v = 0; v < kSlowClients; ++v)
        threads.emplace_back(slowClient, std::cref(gt), v % 3, end, std::ref(st));
    threads.emplace_back(eventStreams, std::cref(gt), seed ^ 0x5eed, end, std::ref(st));
    threads.emplace_back(prober, std::cref(gt), o.pid, end, std::ref(st));
    for (std::thread& t : threads) t.join();
    const double ran = std::chrono::duration<double>(Clock::now() - t0).count();

    // At the end: alive, a proper request answered, the FIX session unharmed.
    const bool up = alive(o.pid);
    if (!up) failed("the server is gone");
    const auto f0 = Clock::now();
    const HttpReply last = up ? properGet(gt, kProperWait) : HttpReply{};
    const double lastMs = msSince(f0);
    if (up && (last.status != 200 || last.body.find("\"sessions\"") == std::string::npos))
        failed("a proper GET /api/sessions after the garbage got " +
               (last.status < 0 ? std::string("no reply within 2 s")
                                : std::to_string(last.status) + " " + shortText(last.body, 80)));
    watch.stop = true;
    watchThread.join();
    if (!watch.failure().empty()) failed("FIX session: " + watch.failure());

    // Back to rest: memory within the slack of before, threads near idle.
    const long slackKb = o.memorySlackMb * 1024;
    const double memSettle =
        up ? waitUntil(o.pid, 15,
                       [&](const ProcStatus& s) { return s.rssKb <= before.rssKb + slackKb; })
           : -1;
    const double threadSettle = up ? waitUntil(o.pid, 20,
                                               [&](const ProcStatus& s) {
                                                   return s.threads <= idle.threads + kThreadSlack;
                                               })
                                   : -1;
    const ProcStatus after = readProcStatus(o.pid);
    if (up && memSettle < 0)
        failed("resident memory " + std::to_string(after.rssKb) + " KiB after the garbage, over " +
               std::to_string(before.rssKb) + " KiB before it plus " +
               std::to_string(o.memorySlackMb) + " MiB");
    if (up && threadSettle < 0)
        failed(std::to_string(after.threads) + " threads 20 s after the garbage, idle " +
               std::to_string(idle.threads) + " (a leak?)");
    if (!alive(o.pid) && up) failed("the server is gone");

    std::printf(
        "control: %llu garbage requests in %.1f s (%llu bytes sent whole), %llu cut by the server "
        "while sending, %llu without a reply within 3 s, %llu connect failures\n",
        static_cast<unsigned long long>(st.requests.load()), ran,
        static_cast<unsigned long long>(st.bytes.load()),
        static_cast<unsigned long long>(st.cutWhileSending.load()),
        static_cast<unsigned long long>(st.unanswered.load()),
        static_cast<unsigned long long>(st.connectFailures.load()));
    {
        std::string kinds, statuses;
        for (std::size_t k = 0; k < st.perKind.size(); ++k) {
            kinds += std::string(" ") + garbageKindName(static_cast<GarbageKind>(k)) + " " +
                     std::to_string(st.perKind[k]);
            if (st.unansweredPerKind[k])
                kinds += " (" + std::to_string(st.unansweredPerKind[k]) + " unanswered)";
            kinds += ";";
        }
        for (const auto& [status, n] : st.statuses) {
            statuses += ' ';
            statuses += status == 0 ? std::string("not-HTTP") : std::to_string(status);
            statuses += " x" + std::to_string(n) + ";";
        }
        std::printf("control: kinds:%s\ncontrol: replies:%s\n", kinds.c_str(), statuses.c_str());
    }
    std::printf(
        "control: slow clients: longest held %.0f s, %llu cut by the server; event streams: %llu "
        "served, %llu refused (503), %llu other, at most %llu served at once\n",
        st.slowLongestS.load(), static_cast<unsigned long long>(st.slowCuts.load()),
        static_cast<unsigned long long>(st.streamsServed.load()),
        static_cast<unsigned long long>(st.streamsRefused.load()),
        static_cast<unsigned long long>(st.streamsOther.load()),
        static_cast<unsigned long long>(st.streamsPeak.load()));
    std::printf(
        "control: proper GET /api/sessions during the garbage: %llu of %llu answered 200 within "
        "2 s, %llu later (slowest %.1f ms), the rest not within 10 s; after it: %d in %.1f ms\n",
        static_cast<unsigned long long>(st.probesInTime.load()),
        static_cast<unsigned long long>(st.probes.load()),
        static_cast<unsigned long long>(st.probesLate.load()), st.probeSlowestMs.load(),
        last.status, lastMs);
    std::printf(
        "control: FIX session: %llu TestRequests, %llu answered, slowest %.1f ms, %llu other "
        "Heartbeats; %s\n",
        static_cast<unsigned long long>(watch.requests.load()),
        static_cast<unsigned long long>(watch.answered.load()), watch.slowestMs.load(),
        static_cast<unsigned long long>(watch.plainHeartbeats.load()),
        watch.loggedOut ? "logged out" : "not logged out");
    std::printf(
        "control: server peak %ld threads, %ld KiB; after: %ld threads (idle %ld, back after %.1f "
        "s), %ld KiB resident (before %ld KiB, %+ld KiB, settled after %.1f s)\n",
        st.peakThreads.load(), st.peakRssKb.load(), after.threads, idle.threads, threadSettle,
        after.rssKb, before.rssKb, after.rssKb - before.rssKb, memSettle);

    if (!failures.empty() || st.faults) {
        for (const std::string& f : failures) std::printf("  check: %s\n", f.c_str());
        for (const std::string& f : st.faultTexts) std::printf("  reply: %s\n", f.c_str());
        std::printf("control: FAILED (%zu check failures, %llu bad replies)\n", failures.size(),
                    static_cast<unsigned long long>(st.faults));
        return 1;
    }
    std::printf("control: passed\n");
    return 0;
}
