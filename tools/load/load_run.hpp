// One load run: the workers on their threads through the three phases (log
// on, load, drain), with the figures the report needs.
#pragma once

#include "load_worker.hpp"
#include "proc_stat.hpp"

#include <cstdint>

// This process's CPU time and, with a server PID, the server's CPU time and
// memory, at one moment.
struct Snapshot {
    uint64_t at = 0;
    int64_t selfCpu = 0;
    int64_t serverCpu = -1;
    ProcMemory serverMem;
};

struct RunResult {
    Counters total;        // all workers' counts together
    Schedule sched;        // the phase boundaries
    Snapshot idle;         // before any connection (with --server-pid)
    Snapshot atStart;      // when the load began
    Snapshot atEnd;        // when it ended
    uint64_t setupNs = 0;  // from the first connect to the last logon
};

// Runs the load of `o`; false (the reason printed) on a set-up failure.
bool runLoad(const Options& o, RunResult& out);
