// What the load tool reads about a process from /proc: resident memory and
// thread count from /proc/<pid>/status, CPU time from /proc/<pid>/stat, and
// its own CPU time.
#pragma once

#include <cstdint>
#include <sys/types.h>

struct ProcMemory {
    bool ok = false;
    int64_t rssKiB = 0;   // VmRSS
    int64_t threads = 0;  // Threads
};

ProcMemory readProcMemory(pid_t pid);

// User + system CPU time of `pid` in nanoseconds, or -1 when unreadable.
int64_t readProcCpuNs(pid_t pid);

// User + system CPU time of this process in nanoseconds.
int64_t selfCpuNs();
