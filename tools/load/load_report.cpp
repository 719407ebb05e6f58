/*
 * Turns the raw counters, clock times and snapshots of a finished run into one set of figures,
 * then prints them in one of two layouts. The figures are worked out before the layout is chosen,
 * so both show the same numbers and the same verdict. That verdict is also what the caller gets
 * back. Nothing here changes the run's result.
 */
#include "load_report.hpp"

#include <cstdio>

namespace {

// The figures of a run, worked out once for either layout.
struct Figures {
    // The zero defaults matter: figures that do not apply to a run stay 0, and the key=value line
    // may still print them.
    double measureSecs = 0, rate = 0;
    double clientCpuPct = 0, clientUsPerReply = 0;
    bool haveServerCpu = false;
    double serverCpuPct = 0, serverUsPerReply = 0;
    double p50 = 0, p99 = 0, p999 = 0, maxUs = 0;  // microseconds
    double setupMs = 0;
    bool memOk = false;  // hold mode with the server's memory read before and after
    double rssPerConn = 0, threadsPerConn = 0;
    double tradeRate = 0;  // match: trades completed a second
    bool ok = false;
};

// Gives 0 instead of infinity or NaN when there is nothing to divide by, as with no replies or an
// empty window.
double perUnit(double amount, double units) { return units > 0 ? amount / units : 0; }

// Two time spans are in use. Rates cover measureStart to loadEnd, while CPU covers the two
// snapshots, which also take in the warm-up. Each amount must be divided by the span it was
// gathered over.
Figures figuresOf(const Options& o, const RunResult& r) {
    const Counters& total = r.total;
    Figures f;
    f.measureSecs = static_cast<double>(r.sched.loadEnd - r.sched.measureStart) / 1e9;
    f.rate = perUnit(static_cast<double>(total.measured), f.measureSecs);
    f.tradeRate = perUnit(static_cast<double>(total.measuredTrades), f.measureSecs);
    // Taken from the snapshots' own clock readings, not from the schedule, so that it matches the
    // interval in which the CPU time was spent.
    const double loadSecs = static_cast<double>(r.atEnd.at - r.atStart.at) / 1e9;
    const auto selfNs = static_cast<double>(r.atEnd.selfCpu - r.atStart.selfCpu);
    const auto replies = static_cast<double>(total.runReplies);
    // 3e9 ns of CPU over 6 s is 50% of one core; several busy threads can take it above 100.
    f.clientCpuPct = perUnit(100.0 * selfNs / 1e9, loadSecs);
    // Divided by runReplies, not measured, because the CPU time includes the warm-up. 3e9 ns over
    // 1,000,000 replies is 3 us each.
    f.clientUsPerReply = perUnit(selfNs / 1e3, replies);
    // A negative serverCpu means no reading. Both ends are needed, since a difference with one
    // missing would be meaningless.
    f.haveServerCpu = r.atStart.serverCpu >= 0 && r.atEnd.serverCpu >= 0;
    if (f.haveServerCpu) {
        const auto serverNs = static_cast<double>(r.atEnd.serverCpu - r.atStart.serverCpu);
        f.serverCpuPct = perUnit(100.0 * serverNs / 1e9, loadSecs);
        f.serverUsPerReply = perUnit(serverNs / 1e3, replies);
    }
    // The latencies are kept in nanoseconds and shown in microseconds: 85,000 becomes 85.0.
    f.p50 = total.latency.quantile(0.50) / 1e3;
    f.p99 = total.latency.quantile(0.99) / 1e3;
    f.p999 = total.latency.quantile(0.999) / 1e3;
    f.maxUs = static_cast<double>(total.latency.max()) / 1e3;
    f.setupMs = static_cast<double>(r.setupNs) / 1e6;
    // Memory is read at the end of the hold, with every connection logged on
    // and idle.
    const ProcMemory& idle = r.idle.serverMem;
    const ProcMemory& held = r.atEnd.serverMem;
    // Both readings must have succeeded, and other modes never get here with memOk set, so the
    // printers need to test only this flag.
    f.memOk = o.mode == Mode::Hold && idle.ok && held.ok;
    if (f.memOk) {
        // Shared among the connections that logged on, not those asked for, so failed ones do not
        // dilute the cost. Growth from 10,000 to 14,000 KiB with 1,000 logged on is 4.00 KiB each.
        const auto loggedOn = static_cast<double>(total.loggedOn);
        f.rssPerConn = perUnit(static_cast<double>(held.rssKiB - idle.rssKiB), loggedOn);
        f.threadsPerConn = perUnit(static_cast<double>(held.threads - idle.threads), loggedOn);
    }
    // One nonzero count among these four fails the run; speed and latency play no part.
    f.ok = total.bad == 0 && total.missing == 0 && total.unexpected == 0 && total.failed == 0;
    return f;
}

// Writes a single line in pieces: a common part, groups that depend on the mode, then ok with the
// only newline. A new group must go before that last call and start with a space. Without server
// CPU readings its two keys are still printed, as 0. Outside pipeline mode batch is given as 1,
// whatever the option holds.
void printKv(const Options& o, const RunResult& r, const Figures& f) {
    const Counters& total = r.total;
    const ProcMemory& idle = r.idle.serverMem;
    const ProcMemory& held = r.atEnd.serverMem;
    std::printf(
        "mode=%s connections=%d threads=%d batch=%d seconds=%.3f logged_on=%llu replies=%llu "
        "rate=%.1f "
        "p50_us=%.1f p99_us=%.1f p999_us=%.1f max_us=%.1f bad=%llu missing=%llu "
        "unexpected=%llu "
        "failed=%llu client_cpu_pct=%.1f client_us_per_reply=%.2f server_cpu_pct=%.1f "
        "server_us_per_reply=%.2f setup_ms=%.1f",
        modeName(o.mode), o.connections, o.threads, o.mode == Mode::Pipeline ? o.batch : 1,
        f.measureSecs, static_cast<unsigned long long>(total.loggedOn),
        static_cast<unsigned long long>(total.measured), f.rate, f.p50, f.p99, f.p999, f.maxUs,
        static_cast<unsigned long long>(total.bad), static_cast<unsigned long long>(total.missing),
        static_cast<unsigned long long>(total.unexpected),
        static_cast<unsigned long long>(total.failed), f.clientCpuPct, f.clientUsPerReply,
        f.serverCpuPct, f.serverUsPerReply, f.setupMs);
    // These keys are left out altogether when memory was not read, so a reader of the line must
    // not count on them.
    if (f.memOk)
        std::printf(
            " rss_idle_kib=%lld rss_held_kib=%lld rss_per_conn_kib=%.2f threads_idle=%lld "
            "threads_held=%lld "
            "threads_per_conn=%.3f",
            static_cast<long long>(idle.rssKiB), static_cast<long long>(held.rssKiB), f.rssPerConn,
            static_cast<long long>(idle.threads), static_cast<long long>(held.threads),
            f.threadsPerConn);
    // A target_rate of 0 stands for an unthrottled run.
    if (o.mode == Mode::Match)
        std::printf(
            " symbol=%s price=%s target_rate=%.0f fills=%s orders=%llu trades=%llu "
            "trade_rate=%.1f",
            o.symbol.c_str(), o.price.c_str(), o.rate, o.ownFill ? "own" : "paired",
            static_cast<unsigned long long>(total.orders),
            static_cast<unsigned long long>(total.trades), f.tradeRate);
    std::printf(" ok=%d\n", f.ok ? 1 : 0);
}

// Unlike the key=value line, this layout drops lines that have no meaning for the mode or no
// reading behind them.
void printText(const Options& o, const RunResult& r, const Figures& f) {
    const Counters& total = r.total;
    const ProcMemory& idle = r.idle.serverMem;
    const ProcMemory& held = r.atEnd.serverMem;
    const bool hold = o.mode == Mode::Hold;
    std::printf("quorvane-load: %s", modeName(o.mode));
    if (o.mode == Mode::Pipeline) std::printf(" (batches of %d)", o.batch);
    std::printf(", %d connection%s, %d thread%s, %s, %.1f s measured after %.1f s warm-up\n",
                o.connections, o.connections == 1 ? "" : "s", o.threads, o.threads == 1 ? "" : "s",
                o.address.c_str(), f.measureSecs, o.warmup);
    std::printf("  logged on      %llu of %d in %.1f ms\n",
                static_cast<unsigned long long>(total.loggedOn), o.connections, f.setupMs);
    if (o.mode == Mode::Match) {
        // The to_string temporary lives until the whole printf call ends, so its c_str() is still
        // valid there. The cast drops a fraction: 2500.7 shows as 2500, where the key=value line
        // rounds to 2501.
        std::printf(
            "  orders         %s at %s, %llu sent, %llu acknowledged measured, %.0f per "
            "second (target %s)\n",
            o.symbol.c_str(), o.price.c_str(), static_cast<unsigned long long>(total.orders),
            static_cast<unsigned long long>(total.measured), f.rate,
            o.rate > 0 ? std::to_string(static_cast<long long>(o.rate)).c_str() : "unthrottled");
        std::printf("  trades         %llu in all, %llu measured, %.0f per second\n",
                    static_cast<unsigned long long>(total.trades),
                    static_cast<unsigned long long>(total.measuredTrades), f.tradeRate);
        // The label follows ownFill because the latency is measured to a different event in each
        // case.
        std::printf("  latency        %s: p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us\n",
                    o.ownFill ? "order to its fill" : "later order to both trade reports", f.p50,
                    f.p99, f.p999, f.maxUs);
    } else if (!hold) {
        std::printf("  replies        %llu measured, %.0f per second\n",
                    static_cast<unsigned long long>(total.measured), f.rate);
        std::printf("  latency        p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us\n",
                    f.p50, f.p99, f.p999, f.maxUs);
    }
    if (f.memOk) {
        std::printf(
            "  server memory  idle %lld KiB, holding %llu connections %lld KiB: %.2f KiB per "
            "connection\n",
            static_cast<long long>(idle.rssKiB), static_cast<unsigned long long>(total.loggedOn),
            static_cast<long long>(held.rssKiB), f.rssPerConn);
        std::printf("  server threads idle %lld, holding %lld: %.3f per connection\n",
                    static_cast<long long>(idle.threads), static_cast<long long>(held.threads),
                    f.threadsPerConn);
    }
    std::printf(
        "  checks         bad %llu, missing %llu, unexpected %llu, failed connections %llu\n",
        static_cast<unsigned long long>(total.bad), static_cast<unsigned long long>(total.missing),
        static_cast<unsigned long long>(total.unexpected),
        static_cast<unsigned long long>(total.failed));
    // A hold run has no load to relate CPU time to, so these lines are skipped, like the reply and
    // latency lines above.
    if (!hold) {
        std::printf("  client CPU     %.0f%% of one core, %.2f us per reply\n", f.clientCpuPct,
                    f.clientUsPerReply);
        // Tested here so that a missing reading is not shown as a server using 0%.
        if (f.haveServerCpu)
            std::printf("  server CPU     %.0f%% of one core, %.2f us per reply\n", f.serverCpuPct,
                        f.serverUsPerReply);
    }
    std::printf("  result         %s\n", f.ok ? "OK" : "FAILED");
}

}  // namespace

bool reportLoad(const Options& o, const RunResult& r) {
    const Figures f = figuresOf(o, r);
    if (o.kv)
        printKv(o, r, f);
    else
        printText(o, r, f);
    return f.ok;
}
