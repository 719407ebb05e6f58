// stress_client: drives a running quorvane server over loopback and checks
// what it did. Started by tests/stress/run.sh, which starts the server.
//
//   stress_client load   --port P --dir D --pid N [--clients 1000] [--seconds 60] [--rounds 1]
//                        [--seed S] [--memory-slack-mb 64]
//   stress_client emfile --port P --dir D --pid N
//   stress_client control --port P --control-port C --dir D --pid N [--seconds 10] [--seed S]
//                        [--memory-slack-mb 64]
//
// D is the server's working directory (quorvane.log, and stdout.txt with its
// console output); N its process id; C its control port (session mode with
// --control). Exit status 0 when every check passed.
#include "audit_check.hpp"
#include "behaviours.hpp"
#include "control_garbage.hpp"
#include "proc_stats.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Options {
    std::string mode;
    int port = 0;
    int controlPort = 0;
    std::string dir;
    pid_t pid = 0;
    int clients = 1000;
    int seconds = -1;  // by mode: 60 for load, 10 for control
    int rounds = 1;
    uint64_t seed = 0;
    std::string serverId = "Q-EXCHANGE", clientId = "QUARN_CLIENT";
    long memorySlackMb = 64;
};

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: stress_client load|emfile|control --port P [--control-port C] --dir D --pid N"
        " [--clients C] [--seconds S] [--rounds R] [--seed X] [--memory-slack-mb M]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    if (argc < 2) usage();
    o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port")
            o.port = std::stoi(v);
        else if (k == "--control-port")
            o.controlPort = std::stoi(v);
        else if (k == "--dir")
            o.dir = v;
        else if (k == "--pid")
            o.pid = static_cast<pid_t>(std::stol(v));
        else if (k == "--clients")
            o.clients = std::stoi(v);
        else if (k == "--seconds")
            o.seconds = std::stoi(v);
        else if (k == "--rounds")
            o.rounds = std::max(1, std::stoi(v));
        else if (k == "--seed")
            o.seed = std::stoull(v);
        else if (k == "--memory-slack-mb")
            o.memorySlackMb = std::stol(v);
        else
            usage();
    }
    if (o.port <= 0 || o.dir.empty() || o.pid <= 0) usage();
    if (o.mode == "control" && o.controlPort <= 0) usage();
    if (o.seconds < 0) o.seconds = o.mode == "control" ? 10 : 60;
    return o;
}

// Both modes reach the server through this address. The slots of a round keep a pointer to the
// result, so the caller's copy has to outlive them.
Target makeTarget(const Options& o) {
    Target t;
    t.addr.sin_family = AF_INET;
    t.addr.sin_port = htons(static_cast<uint16_t>(o.port));
    t.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    t.serverId = o.serverId;
    t.clientId = o.clientId;
    return t;
}

// Signal 0 delivers nothing; kill() only checks that the process exists and may be signalled. A
// process that this user may not signal therefore also gives false.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// How many slots of each kind: the hostile kinds in fixed shares, at least
// one each, the rest well-behaved.
std::vector<Kind> slotKinds(int clients) {
    // With 1000 clients these shares give 40, 40, 20, 40, 40, 40, 2 and 50 slots, 272 in all,
    // which leaves 728 well-behaved ones. A share added here takes its slots from the well-behaved
    // rest.
    const std::pair<Kind, double> shares[] = {
        {Kind::RandomBytes, 0.04},     {Kind::GarbageFirst, 0.04},
        {Kind::OverBound, 0.02},       {Kind::TinyWrites, 0.04},
        {Kind::ResetMidMessage, 0.04}, {Kind::ResetWhileOrderWaits, 0.04},
        {Kind::NeverReads, 0.002},     {Kind::Flood, 0.05}};
    std::vector<Kind> kinds;
    for (const auto& [kind, share] : shares) {
        // Adding 0.5 before the cast rounds to the nearest whole number. For 100 clients the share
        // 0.002 gives 0.2, rounded to 0 and then lifted to 1. Because of that minimum, fewer than
        // 8 clients still yield 8 slots.
        const int n = std::max(1, static_cast<int>(clients * share + 0.5));
        kinds.insert(kinds.end(), static_cast<std::size_t>(n), kind);
    }
    while (static_cast<int>(kinds.size()) < clients) kinds.push_back(Kind::WellBehaved);
    return kinds;
}

void printFailures(RunStats& stats, CheckFigures& check) {
    for (const std::string& f : stats.failureTexts) std::printf("  client: %s\n", f.c_str());
    for (const std::string& e : check.errorTexts) std::printf("  check: %s\n", e.c_str());
}

// Polls until the server is back at rest: its idle thread count, every
// connection accepted and gone on the console, a status refresh showing 0.
// Returns the seconds it took, or -1 at the bound.
double waitForRest(const Options& o, long idleThreads, int boundSeconds) {
    const auto start = Clock::now();
    const std::string console = o.dir + "/stdout.txt";
    while (Clock::now() - start < seconds(boundSeconds)) {
        const ProcStatus st = readProcStatus(o.pid);
        // Both signs must hold in the same poll. The thread count is read live, while the client
        // count is only as recent as the last status line on the console.
        if (st.threads == idleThreads && lastStatusCount(console) == 0)
            return std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(milliseconds(250));
    }
    return -1;
}

// What one round measured. The peaks start at 0 so that std::max can raise them, and a failed
// reading of -1 never lowers them. The fields that start at -1 keep that value when the server
// dies during the round, because runRound then returns early.
struct RoundFigures {
    double ran = 0;  // seconds the clients ran
    ProcStatus peak{0, 0};
    long peakBlockedWriting = 0;
    double probeMs = -1;  // logon round trip of a new client after the round
    double settle = -1;   // seconds until the server was back at rest
    ProcStatus after;
};

// One round of load: every slot plays its kind until `seconds` are over; then
// a probe client, then the wait until the server is at rest again.
RoundFigures runRound(const Options& o, const Target& target, ConnRegistry& registry,
                      RunStats& stats, uint64_t seed, long idleThreads) {
    RoundFigures r;
    const std::vector<Kind> kinds = slotKinds(o.clients);
    std::vector<Slot> slots;
    slots.reserve(kinds.size());
    // One end time is fixed before any client thread starts and is shared by all slots, so late
    // starters do not prolong the round.
    const auto end = Clock::now() + seconds(o.seconds);
    // Each slot gets its own generator, seeded from the round's seed and its index, so threads
    // share no random state and the same seed gives each slot the same random sequence. Slot 0
    // uses the seed itself; the unsigned sum may wrap without harm.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        slots.push_back(Slot{kinds[i], static_cast<int>(i), &target, &registry, &stats, end,
                             std::mt19937_64(seed + i * 0x9e3779b97f4a7c15ull)});

    // Peaks while the clients run.
    std::atomic<bool> running{true};
    std::map<pid_t, Clock::time_point> inSend;  // since when each thread is seen inside send
    // Samples the server about four times a second. It writes the peaks in r without a lock, which
    // works because the main thread does not touch r until it has joined this thread; inSend is
    // used here alone.
    std::thread sampler([&] {
        while (running) {
            const ProcStatus st = readProcStatus(o.pid);
            r.peak.threads = std::max(r.peak.threads, st.threads);
            r.peak.rssKb = std::max(r.peak.rssKb, st.rssKb);
            // A session thread found inside send for a second or more is
            // blocked writing (to a peer that does not read).
            const auto now = Clock::now();
            // Rebuilt from nothing in every sample: a thread that is not in send this time drops
            // out, and its clock starts again if it comes back later.
            std::map<pid_t, Clock::time_point> still;
            long blocked = 0;
            for (const pid_t tid : threadsInSyscall(o.pid, SYS_sendto)) {
                const auto it = inSend.find(tid);
                // A thread seen for the first time starts its clock now, a known one keeps its
                // earlier start. Sampled every 250 ms, a thread seen five times in a row has been
                // there for at least 1000 ms and counts as blocked from the fifth sample on.
                const auto since = it == inSend.end() ? now : it->second;
                still.emplace(tid, since);
                if (now - since >= seconds(1)) ++blocked;
            }
            inSend.swap(still);
            r.peakBlockedWriting = std::max(r.peakBlockedWriting, blocked);
            std::this_thread::sleep_for(milliseconds(250));
        }
    });
    // A slot stuck beyond every bound of its own is a failure of the run.
    std::atomic<bool> joined{false};
    std::thread watchdog([&] {
        // The bound counts from the planned end and not from the start: a 60 s round is given up
        // about 180 s after it began. The short sleeps below let the watchdog notice `joined`
        // within about 200 ms.
        const auto limit = end + seconds(120);
        while (!joined && Clock::now() < limit) std::this_thread::sleep_for(milliseconds(200));
        if (!joined) {
            std::printf("stress: FAILED: clients still running 120 s after the end\n");
            // _Exit does not promise to flush stdio, so the message is pushed out first.
            std::fflush(stdout);
            // The stuck threads cannot be joined, so the process ends here without running
            // destructors or exit handlers, which could pull shared objects away from clients
            // still running.
            std::_Exit(1);
        }
    });

    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    threads.reserve(slots.size());
    // Each thread works on its slot by reference. That holds because the vector is complete by now
    // and stays alive until every thread is joined below.
    for (Slot& s : slots) threads.emplace_back([&s] { runSlot(s); });
    for (std::thread& t : threads) t.join();
    // Has to be set before the watchdog is joined; otherwise the join would last until the limit
    // and the watchdog would then fail a good run.
    joined = true;
    watchdog.join();
    // Cleared only after the clients have finished, so the sampler covers their whole run. Once it
    // is joined, the peaks in r can be read.
    running = false;
    sampler.join();
    r.ran = std::chrono::duration<double>(Clock::now() - t0).count();
    // With the server gone there is nothing to probe or wait for. runLoad asks alive() again and
    // reports it.
    if (!alive(o.pid)) return r;
    // The probe comes before the wait because it opens a connection of its own, which must be gone
    // too before the server counts as at rest.
    r.probeMs = probeServer(target, registry, stats);
    r.settle = waitForRest(o, idleThreads, 60);
    r.after = readProcStatus(o.pid);
    return r;
}

// Runs the rounds one after the other, then compares the server's files with what the clients
// recorded. The registry and the counters are shared by all rounds, so the log and the console are
// checked once, at the end, against every connection made.
int runLoad(const Options& o) {
    const Target target = makeTarget(o);
    ConnRegistry registry;
    RunStats stats;
    CheckFigures check;
    // The seed in use is printed below, so a run that took its seed from the clock can be repeated
    // with --seed.
    const uint64_t seed =
        o.seed ? o.seed : static_cast<uint64_t>(Clock::now().time_since_epoch().count());

    // Idle figures: the server has just started and holds no connection.
    std::this_thread::sleep_for(milliseconds(1200));
    // The baseline for the rest of the run: waitForRest waits for exactly this thread count, and
    // the memory check at the end measures from this resident size.
    const ProcStatus idle = readProcStatus(o.pid);
    std::printf(
        "stress: %d clients for %d s, %d round%s, against pid %d on 127.0.0.1:%d, seed %llu\n",
        o.clients, o.seconds, o.rounds, o.rounds == 1 ? "" : "s", static_cast<int>(o.pid), o.port,
        static_cast<unsigned long long>(seed));
    std::printf("stress: server idle: %ld threads, %ld KiB resident\n", idle.threads, idle.rssKb);

    std::vector<RoundFigures> rounds;
    bool ok = true;
    // The first failed round stops the loop, but the checks of the log and the console below still
    // run and add their findings to the report.
    for (int i = 0; i < o.rounds && ok; ++i) {
        // Rounds are seeded apart, so that a later one does not replay the first: round 1 uses the
        // seed itself, round 2 the seed plus 1000003, and so on.
        const RoundFigures r = runRound(o, target, registry, stats,
                                        seed + 1000003ull * static_cast<uint64_t>(i), idle.threads);
        rounds.push_back(r);
        std::printf(
            "stress: round %d: clients ran %.1f s; server peak %ld threads, %ld KiB; up to %ld "
            "sessions "
            "at once blocked writing to a peer that does not read; probe logon answered in %.1f "
            "ms; "
            "back at rest after %.1f s: %ld threads (idle %ld), %ld KiB resident (idle %ld KiB, "
            "+%ld KiB)\n",
            i + 1, r.ran, r.peak.threads, r.peak.rssKb, r.peakBlockedWriting, r.probeMs, r.settle,
            r.after.threads, idle.threads, r.after.rssKb, idle.rssKb, r.after.rssKb - idle.rssKb);
        // Asked before the settle time, which is also -1 when the server died; in the other order
        // a crash would be reported as a server that did not come to rest.
        if (!alive(o.pid)) {
            check.error("the server is gone");
            ok = false;
        } else if (r.settle < 0) {
            check.error("the server did not come back to rest within 60 s (threads " +
                        std::to_string(readProcStatus(o.pid).threads) + ", idle " +
                        std::to_string(idle.threads) + ", last status " +
                        std::to_string(lastStatusCount(o.dir + "/stdout.txt")) + ")");
            ok = false;
        }
        // A probe without an answer fails the run even if the server came back to rest, and stops
        // further rounds.
        if (r.probeMs < 0) ok = false;
    }

    // Placed after the rounds because a server at rest has let go of its connections, so the
    // records can be compared with complete client logs.
    checkAuditLog(o.dir + "/quorvane.log", registry, target, check);
    checkConsole(o.dir + "/stdout.txt", registry, check);

    std::map<Kind, uint64_t> perKind;
    for (ConnLog* c : registry.all()) ++perKind[c->kind];
    std::printf("stress: %zu connections:", registry.size());
    for (const auto& [kind, n] : perKind)
        std::printf(" %s %llu;", kindName(kind), static_cast<unsigned long long>(n));
    std::printf("\n");
    std::printf(
        "stress: well-behaved: %llu messages, %llu deserved a reply, %llu replies received and "
        "checked byte by byte, %llu lost, %llu bad\n",
        static_cast<unsigned long long>(stats.messagesSent.load()),
        static_cast<unsigned long long>(stats.repliesExpected.load()),
        static_cast<unsigned long long>(stats.repliesReceived.load()),
        static_cast<unsigned long long>(stats.repliesLost.load()),
        static_cast<unsigned long long>(stats.repliesBad.load()));
    std::printf(
        "stress: hostile: %llu bytes sent, %llu connections cut at the 1 MiB bound, %llu connect "
        "failures\n",
        static_cast<unsigned long long>(stats.hostileBytes.load()),
        static_cast<unsigned long long>(stats.boundCuts.load()),
        static_cast<unsigned long long>(stats.connectFailures.load()));
    std::printf(
        "stress: audit log: %llu records (%llu RECV, %llu SEND) checked over %llu connections "
        "(%llu exactly, %llu reset as a prefix); lost: %llu\n",
        static_cast<unsigned long long>(check.lines), static_cast<unsigned long long>(check.recv),
        static_cast<unsigned long long>(check.send),
        static_cast<unsigned long long>(check.connections),
        static_cast<unsigned long long>(check.exact), static_cast<unsigned long long>(check.prefix),
        static_cast<unsigned long long>(check.lost));
    std::printf("stress: orders finished by their session after the client's reset: %llu of %llu\n",
                static_cast<unsigned long long>(check.ordersFinishedAfterReset),
                static_cast<unsigned long long>(check.resetWhileWaiting));
    std::printf(
        "stress: console: %llu accepted, %llu disconnected; last status refresh: %ld active\n",
        static_cast<unsigned long long>(check.accepted),
        static_cast<unsigned long long>(check.disconnected), check.lastActive);

    // Memory: near idle after the run, and no growth from round to round.
    const ProcStatus last = rounds.empty() ? ProcStatus{} : rounds.back().after;
    // Resident memory is in KiB and the allowance in MiB: the default of 64 permits 65536 KiB over
    // idle. If the server is gone its reading is -1 and this test stays quiet; the alive() check
    // below reports that case.
    if (last.rssKb - idle.rssKb > o.memorySlackMb * 1024) {
        check.error("resident memory " + std::to_string(last.rssKb) + " KiB, more than " +
                    std::to_string(o.memorySlackMb) + " MiB over idle");
    }
    if (rounds.size() >= 2) {
        // Growth counts from the rest after round 1, not from idle, so memory that the first load
        // leaves resident does not count. The bound of 16384 KiB is for all later rounds together,
        // not for each.
        const long growth = last.rssKb - rounds.front().after.rssKb;
        std::printf(
            "stress: resident memory after round 1: %ld KiB, after round %zu: %ld KiB (%+ld KiB)\n",
            rounds.front().after.rssKb, rounds.size(), last.rssKb, growth);
        if (growth > 16 * 1024)
            check.error("resident memory grew by " + std::to_string(growth) +
                        " KiB from round to round");
    }
    // Asked once more because the process may have ended after the last round, while the files
    // were being checked.
    if (!alive(o.pid)) check.error("the server is gone");
    // Lost records have a counter of their own beside the errors, so all three figures must be
    // zero, and no round may have failed.
    ok = ok && stats.failures == 0 && check.errors == 0 && check.lost == 0;
    if (!ok) {
        printFailures(stats, check);
        std::printf("stress: FAILED (%llu client failures, %llu check errors)\n",
                    static_cast<unsigned long long>(stats.failures.load()),
                    static_cast<unsigned long long>(check.errors));
        return 1;
    }
    std::printf("stress: passed\n");
    return 0;
}

// ---- Open-files exhaustion ----

double medianHeartbeatMs(ClientConn& c, int rounds) {
    MsgMaker mk{c.target()};
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        // The log keeps every reply of the connection, so the target is the present total plus
        // one. It is taken before sending, as a reply already counted would shift it.
        const std::size_t want = c.log().replies.size() + 1;
        if (!c.send(mk.heartbeat(), Clock::now() + seconds(10))) return -1;
        if (c.readReplies(want, Clock::now() + seconds(10), [](std::string_view) {}) < want)
            return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // The middle of the sorted times, so a few slow round trips do not move the result. For an
    // even number it is the upper of the two middle ones: index 25 of 50.
    return ms[ms.size() / 2];
}

// Percent of one core, so a process with several busy threads can exceed 100. Using 1.5 CPU
// seconds in 3 seconds gives 50. The divisor is the time that really passed, since a sleep may
// last longer than asked.
double cpuShare(pid_t pid, pid_t tid, double secondsToWatch) {
    const double c0 = cpuSeconds(pid, tid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(secondsToWatch));
    const double c1 = cpuSeconds(pid, tid);
    return 100.0 * (c1 - c0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// accept4 calls per second of the process, counted by perf over `secs`
// seconds; -1 when perf is not there or not allowed.
double acceptCallsPerSecond(pid_t pid, int secs) {
    // perf writes its figures to stderr, hence the redirection into the pipe. With "-x," each
    // figure is a comma-separated line that starts with the count.
    const std::string cmd = "perf stat -x, -e syscalls:sys_enter_accept4 -p " +
                            std::to_string(pid) + " -- sleep " + std::to_string(secs) + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[512];
    // Stays -1 unless a line names the event and begins with a digit. Error messages and lines
    // with a text in place of the count are passed over that way.
    double count = -1;
    while (std::fgets(line, sizeof line, p))
        if (std::strstr(line, "sys_enter_accept4") && line[0] >= '0' && line[0] <= '9')
            count = std::strtod(line, nullptr);
    ::pclose(p);
    return count < 0 ? -1 : count / secs;
}

// Fills the server's descriptor table with connections, measures what that costs, then closes some
// and expects the queued ones to be served. The steps build on each other: the idle figures decide
// how many connections are opened and what counts as rest at the end.
int runEmfile(const Options& o) {
    const Target target = makeTarget(o);
    ConnRegistry registry;
    RunStats stats;
    CheckFigures check;
    std::this_thread::sleep_for(milliseconds(1200));
    const ProcStatus idle = readProcStatus(o.pid);
    const long idleFds = openFds(o.pid);
    const double idleCpu = cpuShare(o.pid, 0, 1.0);
    std::printf("emfile: server idle: %ld descriptors open, %ld threads, %.1f%% CPU\n", idleFds,
                idle.threads, idleCpu);

    // Enough connections for every free descriptor of the server and 50 more;
    // each sends a Logon at once.
    std::vector<std::unique_ptr<ClientConn>> conns;
    std::string limitText;
    {
        FILE* f = std::fopen(("/proc/" + std::to_string(o.pid) + "/limits").c_str(), "r");
        char line[256];
        while (f && std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "Max open files", 14) == 0) limitText = line;
        if (f) std::fclose(f);
    }
    long limit = 0;
    // The line gives the soft limit first and the hard one after it; %ld takes the soft one, which
    // is the one that applies. Without such a line the limit stays 0 and is refused below.
    std::sscanf(limitText.c_str(), "Max open files %ld", &limit);
    // The client opens more connections than the server has free descriptors, so a large limit
    // would need as many on this side too.
    if (limit <= 0 || limit > 4096) {
        std::printf(
            "emfile: FAILED: the server's open-files limit is %ld; start it with a low hard "
            "limit\n",
            limit);
        return 1;
    }
    // With a limit of 256 and 10 descriptors open at idle this gives 296 connections: 246 use up
    // what is free and 50 are left over.
    const long total = limit - idleFds + 50;
    MsgMaker mk{target};
    // The first connection measures heartbeat round trips before exhaustion.
    double rttBefore = -1;
    for (long i = 0; i < total; ++i) {
        auto c = std::make_unique<ClientConn>(registry, target, Kind::WellBehaved);
        if (!c->connect(Clock::now() + seconds(10))) {
            std::printf("emfile: FAILED: connection %ld could not connect\n", i);
            return 1;
        }
        // Connecting and sending work even when the server cannot accept: the kernel completes the
        // handshake for the listen queue and keeps the bytes until the connection is accepted.
        c->send(mk.logon(), Clock::now() + seconds(10));
        if (i == 0) {
            // The answer to the Logon must be read first, or it would be counted as the reply to
            // the first heartbeat.
            c->readReplies(1, Clock::now() + seconds(10), [](std::string_view) {});
            rttBefore = medianHeartbeatMs(*c, 50);
        }
        conns.push_back(std::move(c));
    }
    // Served: the connections whose Logon is answered within a few seconds.
    std::vector<ClientConn*> served, waiting;
    const auto answerBy = Clock::now() + seconds(5);
    for (auto& c : conns) {
        // All connections share the 5 s deadline. Once it has passed, each one left still gets 20
        // ms, so 50 silent connections add about a second and not 50 times 5 s.
        if (c->readReplies(1, std::max(answerBy, Clock::now() + milliseconds(20)),
                           [](std::string_view) {}) >= 1)
            served.push_back(c.get());
        else
            waiting.push_back(c.get());
    }
    const long fdsNow = openFds(o.pid);
    std::printf(
        "emfile: %ld connections: %zu served, %zu waiting in the listen queue; server holds %ld of "
        "%ld descriptors\n",
        total, served.size(), waiting.size(), fdsNow, limit);
    // Three signs are required together: some connections wait, some are served, and the server
    // holds as many descriptors as its limit allows. Without them the figures below would not
    // describe exhaustion.
    if (waiting.empty() || served.empty() || fdsNow < limit) {
        check.error("the descriptors were not exhausted");
    }

    // The cost while exhausted: the accept loop retries at once.
    const double cpuAll = cpuShare(o.pid, 0, 3.0);
    // On Linux the main thread's id equals the process id, so this watches that thread alone. It
    // is a second window of 3 s, after the one for the whole process, so the two figures need not
    // agree exactly.
    const double cpuMain = cpuShare(o.pid, o.pid, 3.0);
    const double rttExhausted = medianHeartbeatMs(*served.front(), 50);
    const double accepts = acceptCallsPerSecond(o.pid, 2);
    std::printf("emfile: while exhausted: server %.1f%% CPU (accept loop thread %.1f%%); ", cpuAll,
                cpuMain);
    if (accepts >= 0)
        std::printf("%.0f failing accept calls per second; ", accepts);
    else
        std::printf("accept calls not counted (no perf); ");
    std::printf("heartbeat round trip on a served session %.3f ms (median of 50; %.3f ms before)\n",
                rttExhausted, rttBefore);
    if (!alive(o.pid) || rttExhausted < 0)
        check.error("a served session stopped answering while exhausted");

    // Free 100 descriptors: every waiting connection must be served now.
    const std::size_t freed = std::min<std::size_t>(100, served.size() - 1);
    const auto t0 = Clock::now();
    for (std::size_t i = 1; i <= freed; ++i) served[i]->drain(Clock::now() + seconds(10));
    std::size_t nowServed = 0;
    // The replies are awaited one by one, but the clock started before the first close, so the
    // time printed covers closing as well as serving.
    for (ClientConn* c : waiting)
        if (c->readReplies(1, Clock::now() + seconds(10), [](std::string_view) {}) >= 1)
            ++nowServed;
    const double recoverMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf(
        "emfile: after closing %zu served connections: %zu of %zu waiting ones served within %.0f "
        "ms\n",
        freed, nowServed, waiting.size(), recoverMs);
    if (nowServed != waiting.size())
        check.error("waiting connections not served after descriptors were freed");
    const double probeMs = probeServer(target, registry, stats);
    std::printf("emfile: a new client's logon answered in %.1f ms\n", probeMs);
    if (probeMs < 0) check.error("a new client was not served after descriptors were freed");
    const double cpuAfter = cpuShare(o.pid, 0, 2.0);
    std::printf("emfile: CPU once descriptors are free again: %.1f%%\n", cpuAfter);

    // The connections drained earlier are passed over. The rest must be closed before waitForRest,
    // which needs a client count of 0.
    for (auto& c : conns)
        if (c->isOpen()) c->drain(Clock::now() + seconds(10));
    const double settle = waitForRest(o, idle.threads, 30);
    std::printf(
        "emfile: back at rest after %.1f s: %ld threads (idle %ld), %ld descriptors (idle %ld)\n",
        settle, readProcStatus(o.pid).threads, idle.threads, openFds(o.pid), idleFds);
    if (settle < 0) check.error("the server did not come back to rest");
    checkAuditLog(o.dir + "/quorvane.log", registry, target, check);
    checkConsole(o.dir + "/stdout.txt", registry, check);
    std::printf("emfile: audit log: %llu records checked; lost: %llu\n",
                static_cast<unsigned long long>(check.lines),
                static_cast<unsigned long long>(check.lost));
    if (stats.failures || check.errors || !alive(o.pid)) {
        printFailures(stats, check);
        std::printf("emfile: FAILED\n");
        return 1;
    }
    std::printf("emfile: passed\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options o = parse(argc, argv);
    if (o.mode == "load") return runLoad(o);
    if (o.mode == "emfile") return runEmfile(o);
    if (o.mode == "control") {
        ControlRunOptions c;
        c.port = o.port;
        c.controlPort = o.controlPort;
        c.dir = o.dir;
        c.pid = o.pid;
        c.seconds = o.seconds;
        c.seed = o.seed;
        c.memorySlackMb = o.memorySlackMb;
        c.serverId = o.serverId;
        c.clientId = o.clientId;
        return runControlGarbage(c);
    }
    usage();
}
