// Figures of a running process from /proc: threads, resident memory, CPU time
// and open descriptors.
#pragma once

#include <sys/types.h>
#include <vector>

struct ProcStatus {
    long threads = -1;  // "Threads:" of /proc/<pid>/status
    long rssKb = -1;    // "VmRSS:"
};

// -1 fields when the process is gone.
ProcStatus readProcStatus(pid_t pid);

// User plus system CPU seconds of the process (tid 0) or of one of its threads.
double cpuSeconds(pid_t pid, pid_t tid = 0);

// The threads of the process inside system call `nr` right now (from
// /proc/<pid>/task/<tid>/syscall, which needs the right to trace the process).
std::vector<pid_t> threadsInSyscall(pid_t pid, long nr);

// Number of open descriptors, -1 when unreadable.
long openFds(pid_t pid);
