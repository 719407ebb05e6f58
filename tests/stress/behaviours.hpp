// The clients of the stress run. Each slot of the run plays one kind of client
// over and over, one connection after another, until the run's end: the
// well-behaved FIX client and the hostile ones (see Kind in conn_log.hpp).
#pragma once

#include "client_conn.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

// Client messages of one connection, numbered.
struct MsgMaker {
    const Target& t;
    uint64_t seq = 1;
    std::string make(std::string_view type, std::string_view body = {}) {
        return composeMessage(type, t.clientId, t.serverId, body, seq++);
    }
    std::string logon() { return make("A", field("98", "0") + field("108", "30")); }
    std::string heartbeat() { return make("0"); }
    std::string order(std::string_view clOrdID, std::string_view symbol) {
        return make("D", field("11", clOrdID) + field("55", symbol) + field("54", "2") +
                             field("38", "7") + field("40", "2") + field("44", "123.5"));
    }
};

struct RunStats {
    std::atomic<uint64_t> messagesSent{0};     // complete messages from well-behaved clients
    std::atomic<uint64_t> repliesExpected{0};  // of those, the ones that deserve a reply
    std::atomic<uint64_t> repliesReceived{0};  // replies they got, each checked byte by byte
    std::atomic<uint64_t> repliesLost{0};      // replies that never came
    std::atomic<uint64_t> repliesBad{0};       // replies of the wrong shape
    std::atomic<uint64_t> connectFailures{0};
    std::atomic<uint64_t> hostileBytes{0};
    std::atomic<uint64_t> boundCuts{0};  // connections the server cut at the bound

    void fail(const std::string& what);  // counts and keeps the first few texts
    std::atomic<uint64_t> failures{0};
    std::mutex mu;
    std::vector<std::string> failureTexts;
};

struct Slot {
    Kind kind;
    int index;
    const Target* target;
    ConnRegistry* registry;
    RunStats* stats;
    Clock::time_point end;  // no new connection after this
    std::mt19937_64 rng;

    bool over() const { return Clock::now() >= end; }
    uint64_t below(uint64_t n) { return rng() % n; }
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + rng() % (hi - lo + 1); }
};

// Runs the slot's kind of client until slot.end; every wait is bounded.
void runSlot(Slot& slot);

// The probe after the run: a new client logs on, sends a heartbeat and an
// order, checks the replies and closes. Returns the milliseconds the logon
// reply took, or -1 when something was missing or wrong.
double probeServer(const Target& target, ConnRegistry& registry, RunStats& stats);
