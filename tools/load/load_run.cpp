/*
 * Carries out a whole load run: resolves the servers, makes room for the sockets, spreads the
 * connections over workers and takes them through log-on, load and drain. One thread drives each
 * worker, and a barrier keeps them in step. The schedule and snapshots are written only in the
 * barrier's completion step, while every thread waits, so they need no lock. The workers' counters
 * are added up once all threads have been joined.
 */
#include "load_run.hpp"

#include "clientfix/connection.hpp"
#include "mono_clock.hpp"

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <netdb.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

ServerAddress resolve(const std::string& address) {
    std::string host, port, why;
    if (!cfix::splitHostPort(address, host, port, why)) usageError(why + ": " + address);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // AF_UNSPEC allows IPv4 and IPv6; only the first result is used. The test for a null list
    // protects the copy below, which must come before the list is freed.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list)
        setupError(address, "cannot resolve the host");
    ServerAddress a;
    std::memcpy(&a.addr, list->ai_addr, list->ai_addrlen);
    a.len = list->ai_addrlen;
    freeaddrinfo(list);
    return a;
}

// Raises the soft limit no further than the hard one. With 10,000 connections it wants 10,064;
// under a hard limit of 4,096 it sets 4,096 and warns, but the run goes on.
void raiseFileLimit(int connections) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    const rlim_t want = static_cast<rlim_t>(connections) + 64;
    if (lim.rlim_cur < want) {
        lim.rlim_cur = std::min(lim.rlim_max, std::max(want, lim.rlim_cur));
        setrlimit(RLIMIT_NOFILE, &lim);
        // Read again because setrlimit may have failed; the warning then goes by the limit really
        // in force.
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < want)
        std::fprintf(stderr,
                     "quorvane-load: warning: open-files limit %llu (hard %llu) is below the %llu "
                     "this run needs; raise it with ulimit -n\n",
                     static_cast<unsigned long long>(lim.rlim_cur),
                     static_cast<unsigned long long>(lim.rlim_max),
                     static_cast<unsigned long long>(want));
}

Snapshot snapshot(pid_t serverPid) {
    Snapshot s;
    s.at = nowNs();
    s.selfCpu = selfCpuNs();
    // Without a server pid the server fields keep their defaults.
    if (serverPid > 0) {
        s.serverCpu = readProcCpuNs(serverPid);
        s.serverMem = readProcMemory(serverPid);
    }
    return s;
}

// One worker a thread, the connections shared out evenly; empty on failure.
std::vector<std::unique_ptr<Worker>> makeWorkers(const Options& o,
                                                 const std::vector<ServerAddress>& addrs) {
    std::vector<std::unique_ptr<Worker>> workers;
    int first = 0;
    for (int t = 0; t < o.threads; ++t) {
        // The remainder goes to the first workers: 10 connections on 4 threads give 3, 3, 2, 2,
        // starting at 0, 3, 6 and 8.
        const int count = o.connections / o.threads + (t < o.connections % o.threads ? 1 : 0);
        workers.push_back(std::make_unique<Worker>(o, addrs, first, count));
        if (!workers.back()->ready()) {
            std::perror("quorvane-load: epoll_create1");
            return {};
        }
        first += count;
    }
    return workers;
}

// Every worker through the phases, in step: all log on, then the load runs
// from one common start, then all drain. The last worker to arrive at each
// step sets the schedule and takes the snapshots.
void runPhases(const Options& o, std::vector<std::unique_ptr<Worker>>& workers, RunResult& r) {
    const uint64_t setupStart = nowNs();
    const auto timeoutNs = static_cast<uint64_t>(o.timeout * 1e9);
    int phase = 0;
    // std::barrier requires a completion function that does not throw, hence noexcept.
    auto onPhase = [&]() noexcept {
        if (phase == 0) {
            r.sched.loadStart = nowNs();
            r.setupNs = r.sched.loadStart - setupStart;
            r.sched.measureStart = r.sched.loadStart + static_cast<uint64_t>(o.warmup * 1e9);
            r.sched.loadEnd = r.sched.measureStart + static_cast<uint64_t>(o.duration * 1e9);
            r.atStart = snapshot(o.serverPid);
        } else if (phase == 1) {
            r.atEnd = snapshot(o.serverPid);
            // Set after the snapshot, so the time spent reading /proc does not shorten the drain.
            r.sched.drainEnd = nowNs() + timeoutNs;
        }
        ++phase;
    };
    // The count must equal the number of workers, or the threads would wait forever; makeWorkers
    // returns either o.threads workers or none.
    std::barrier sync(o.threads, onPhase);
    auto body = [&](Worker& w) {
        // Logons get the set-up timeout plus a second per thousand connections.
        w.logOnAll(setupStart + timeoutNs + static_cast<uint64_t>(o.connections) * 1000000ULL);
        sync.arrive_and_wait();
        // The schedule is valid only once the first barrier has been passed.
        w.runLoad(r.sched);
        sync.arrive_and_wait();
        // The pings wait for the second barrier, so the end snapshot sees the held connections
        // before this traffic.
        if (o.mode == Mode::Hold) w.pingAll();
        // The second limit is at most 200 ms: a timeout of 5 s gives 200 ms, one of 0.1 s gives
        // 100 ms.
        w.drain(r.sched.drainEnd, std::min<uint64_t>(timeoutNs, 200000000));
    };
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < workers.size(); ++t)
        threads.emplace_back(body, std::ref(*workers[t]));
    // The calling thread drives worker 0, so only threads - 1 are started. The joins must precede
    // the return, since body refers to locals of this function.
    body(*workers[0]);
    for (std::thread& t : threads) t.join();
}

Counters sumCounters(const std::vector<std::unique_ptr<Worker>>& workers) {
    Counters total;
    for (const auto& w : workers) {
        const Counters& c = w->counters();
        total.good += c.good;
        total.measured += c.measured;
        total.bad += c.bad;
        total.missing += c.missing;
        total.unexpected += c.unexpected;
        total.failed += c.failed;
        total.loggedOn += c.loggedOn;
        total.runReplies += c.runReplies;
        total.orders += c.orders;
        total.trades += c.trades;
        total.measuredTrades += c.measuredTrades;
        // The distributions are merged, because quantiles of separate workers cannot be added or
        // averaged.
        total.latency.merge(c.latency);
    }
    return total;
}

}  // namespace

// False means only that the workers could not be made. Failed connections and bad replies still
// give true and show up in the counters.
bool runLoad(const Options& o, RunResult& out) {
    std::vector<ServerAddress> addrs;
    for (const std::string& a : addressList(o.address)) addrs.push_back(resolve(a));
    raiseFileLimit(o.connections);
    if (o.serverPid > 0) {
        // Taken before any worker exists, as the baseline for the memory and threads per
        // connection.
        out.idle = snapshot(o.serverPid);
        if (!out.idle.serverMem.ok)
            setupError("/proc/" + std::to_string(o.serverPid) + "/status",
                       "cannot read the server's memory and threads");
    }
    auto workers = makeWorkers(o, addrs);
    if (workers.empty()) return false;
    runPhases(o, workers, out);
    out.total = sumCounters(workers);
    return true;
}
