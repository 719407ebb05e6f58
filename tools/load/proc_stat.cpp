/*
 * Reads CPU time and memory, of another process from its /proc text and of this one through
 * getrusage. A /proc value that is not found becomes -1, and ProcMemory then has ok false. A
 * process that is gone gives the same, since its file reads as empty text.
 */
#include "proc_stat.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string readWhole(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The names passed in begin with a newline so that they match only at the start of a line; strtoll
// then skips the blanks before the number.
int64_t fieldValue(const std::string& status, const char* name) {
    const std::size_t at = status.find(name);
    if (at == std::string::npos) return -1;
    return std::strtoll(status.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace

ProcMemory readProcMemory(pid_t pid) {
    ProcMemory m;
    const std::string status = readWhole("/proc/" + std::to_string(pid) + "/status");
    m.rssKiB = fieldValue(status, "\nVmRSS:");
    m.threads = fieldValue(status, "\nThreads:");
    m.ok = m.rssKiB >= 0 && m.threads >= 0;
    return m;
}

int64_t readProcCpuNs(pid_t pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks; fields are counted after its ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    const char* p = stat.c_str() + close + 1;
    long long utime = -1, stime = -1;
    // Fields 3.. after the name; utime is field 14, stime 15.
    for (int field = 3; field <= 15 && *p; ++field) {
        while (*p == ' ') ++p;
        if (field == 14) utime = std::strtoll(p, nullptr, 10);
        if (field == 15) stime = std::strtoll(p, nullptr, 10);
        while (*p && *p != ' ') ++p;
    }
    if (utime < 0 || stime < 0) return -1;
    const long hz = sysconf(_SC_CLK_TCK);
    // With 100 ticks a second one tick is 10000000 ns, so 250 user and 50 system ticks give 3 s.
    return (utime + stime) * (1000000000LL / (hz > 0 ? hz : 100));
}

// RUSAGE_SELF sums all threads of the process, so every worker's time is included.
int64_t selfCpuNs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto ns = [](const timeval& tv) {
        return static_cast<int64_t>(tv.tv_sec) * 1000000000LL +
               static_cast<int64_t>(tv.tv_usec) * 1000;
    };
    return ns(ru.ru_utime) + ns(ru.ru_stime);
}
