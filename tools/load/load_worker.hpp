// The load tool's event loop: one worker drives its share of the connections
// from one thread with epoll - connect and log on, send the mode's requests,
// check and count every reply.
#pragma once

#include "latency_histogram.hpp"
#include "load_options.hpp"

#include <cstdint>
#include <memory>
#include <sys/socket.h>
#include <vector>

struct Counters {
    uint64_t good = 0;         // replies that passed every check, in the run
    uint64_t measured = 0;     // good replies received inside the measuring time
    uint64_t bad = 0;          // replies failing a check
    uint64_t missing = 0;      // expected replies that never came
    uint64_t unexpected = 0;   // replies nothing was waiting for (or of the wrong kind)
    uint64_t failed = 0;       // connections that could not connect or were closed
    uint64_t loggedOn = 0;     // connections whose Logon was answered
    uint64_t runReplies = 0;   // good replies from the start of the load to its end
    LatencyHistogram latency;  // of the replies inside the measuring time
    // -m match: `measured` and `runReplies` count the orders acknowledged,
    // `latency` is that of the trades (from the later order to both reports).
    uint64_t orders = 0;          // orders sent
    uint64_t trades = 0;          // trades with both reports in
    uint64_t measuredTrades = 0;  // of them, completed inside the measuring time
};

// The phase boundaries, in CLOCK_MONOTONIC ns; set once all connections have
// logged on.
struct Schedule {
    uint64_t loadStart = 0;     // requests begin (warm-up)
    uint64_t measureStart = 0;  // latency and rate are counted from here
    uint64_t loadEnd = 0;       // no new requests from here
    uint64_t drainEnd = 0;      // outstanding replies later than this are missing
};

// A server address, resolved.
struct ServerAddress {
    sockaddr_storage addr{};
    socklen_t len = 0;
};

// The address of connection `id` of `connections` when the load is shared out
// over `addresses` servers: in slices of consecutive connections, the first
// slice to the first address.
inline std::size_t addressOf(int id, int connections, std::size_t addresses) {
    return static_cast<std::size_t>(id) * addresses / static_cast<std::size_t>(connections);
}

class Worker {
public:
    // Connections firstId .. firstId+count-1, to the servers at `addrs`
    // (shared out by addressOf).
    Worker(const Options& o, const std::vector<ServerAddress>& addrs, int firstId, int count);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Whether the worker could be set up (its epoll instance exists).
    bool ready() const;
    Counters& counters();

    // Connects and logs on every connection; returns when each has logged on
    // or failed, or at `deadline`.
    void logOnAll(uint64_t deadline);
    // Runs the load from s.loadStart to s.loadEnd, then stops sending.
    void runLoad(const Schedule& s);
    // Hold mode: one Heartbeat on every open connection after the hold.
    void pingAll();
    // Waits for the outstanding replies until `deadline`; what is still
    // outstanding then is missing. Then listens for `lingerNs` more: a reply
    // arriving with nothing outstanding (a duplicate) is unexpected.
    void drain(uint64_t deadline, uint64_t lingerNs);

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};
