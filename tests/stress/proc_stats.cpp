/*
 * Samples a process from outside through the text files and directories under /proc. Each call
 * reads afresh and keeps no state, so a process that has gone shows up as default values, -1 or an
 * empty list.
 */
#include "proc_stats.hpp"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

ProcStatus readProcStatus(pid_t pid) {
    ProcStatus st;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // Matching at position 0 requires the line to start with the name; stol skips the blanks
        // after the colon and stops before the unit.
        if (line.rfind("Threads:", 0) == 0)
            st.threads = std::stol(line.substr(8));
        else if (line.rfind("VmRSS:", 0) == 0)
            st.rssKb = std::stol(line.substr(6));
    }
    return st;
}

double cpuSeconds(pid_t pid, pid_t tid) {
    const std::string path = "/proc/" + std::to_string(pid) +
                             (tid ? "/task/" + std::to_string(tid) : std::string()) + "/stat";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses: utime and
    // stime are the 14th and 15th fields of the line.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // The name may itself contain spaces or parentheses, so counting starts after the last ")".
    // Skipping it and one space leads to field 3. With 100 ticks per second, utime 250 and stime
    // 50 give 3.0 seconds.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long openFds(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    long n = 0;
    // Skipping names that begin with a dot leaves out "." and "..".
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

std::vector<pid_t> threadsInSyscall(pid_t pid, long nr) {
    std::vector<pid_t> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(base.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(base + "/" + e->d_name + "/syscall");
        long current = -1;
        // A running thread's file holds the word "running" instead of a number, so extraction
        // fails and the thread is skipped. Testing the extraction first matters, as a failed one
        // stores 0, itself a valid syscall number. A thread that ended after being listed is
        // skipped the same way.
        if (in >> current && current == nr) out.push_back(static_cast<pid_t>(std::stol(e->d_name)));
    }
    closedir(d);
    return out;
}
