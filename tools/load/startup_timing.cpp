/*
 * Measures server start-up by running the program in a fresh child per round and watching its
 * standard output through a pipe until the awaited text appears. Parent and child share one
 * anonymous page, through which the child's start time gets back to the parent. Each child is
 * killed and reaped before the next round, so runs never overlap. A set-up failure returns 2, a
 * round without the text returns 1 at once, and statistics are printed only when every round
 * succeeded.
 */
#include "startup_timing.hpp"

#include "mono_clock.hpp"

#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "clientfix/connection.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

int runStartup(const Options& o) {
    auto* execAt = static_cast<uint64_t*>(
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (execAt == MAP_FAILED) {
        std::perror("quorvane-load: mmap");
        return 2;
    }
    if (access(o.startupProgram.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "quorvane-load: cannot run %s: %s\n", o.startupProgram.c_str(),
                     errorText(errno).c_str());
        return 2;
    }
    std::vector<double> ms;
    for (int round = 0; round < o.rounds; ++round) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("quorvane-load: pipe2");
            return 2;
        }
        const UniqueFd readEnd(fds[0]);
        UniqueFd writeEnd(fds[1]);
        // The child notes the time right before its execve in a page shared
        // with us, so the measure starts at exec, not at fork.
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("quorvane-load: fork");
            return 2;
        }
        if (pid == 0) {
            // The copy made by dup2 does not inherit O_CLOEXEC, so standard output survives the
            // exec while both original pipe ends close.
            dup2(writeEnd.get(), STDOUT_FILENO);
            char* argv[] = {const_cast<char*>(o.startupProgram.c_str()), nullptr};
            *execAt = nowNs();
            execve(o.startupProgram.c_str(), argv, environ);
            _exit(127);
        }
        // With the parent's write end closed, read returns 0 once the child side has closed its
        // own; otherwise a child that died early would hold the round until the deadline.
        writeEnd.reset();
        std::string seen;
        double elapsed = -1;
        const uint64_t deadline = nowNs() + static_cast<uint64_t>(o.timeout * 1e9);
        for (;;) {
            const uint64_t now = nowNs();
            if (now >= deadline) break;
            pollfd p{readEnd.get(), POLLIN, 0};
            // The added 1 keeps a remainder under a millisecond from becoming a zero timeout that
            // spins: 0.4 ms left waits 1 ms. A timeout or an interrupted poll goes back to the
            // deadline test.
            if (::poll(&p, 1, static_cast<int>((deadline - now) / 1000000 + 1)) <= 0) continue;
            char buf[4096];
            const ssize_t r = ::read(readEnd.get(), buf, sizeof buf);
            if (r <= 0) break;
            seen.append(buf, static_cast<std::size_t>(r));
            // Searches all output so far, as the text may be split across two reads.
            if (seen.find("Listening on") != std::string::npos) {
                elapsed = static_cast<double>(nowNs() - *execAt) / 1e6;
                break;
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (elapsed < 0) {
            std::fprintf(stderr,
                         "quorvane-load: %s printed no \"Listening on\" line; it printed:\n%s\n",
                         o.startupProgram.c_str(), seen.c_str());
            return 1;
        }
        ms.push_back(elapsed);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // For an even count this is the upper middle value: of 4 rounds, index 2, the third smallest.
    const double median = sorted[sorted.size() / 2];
    if (o.kv) {
        std::printf(
            "mode=startup rounds=%d startup_ms_min=%.3f startup_ms_median=%.3f startup_ms_max=%.3f "
            "ok=1\n",
            o.rounds, sorted.front(), median, sorted.back());
    } else {
        std::printf("quorvane-load: start-up of %s, exec to \"Listening on\", %d rounds\n",
                    o.startupProgram.c_str(), o.rounds);
        std::printf("  min %.3f ms, median %.3f ms, max %.3f ms\n", sorted.front(), median,
                    sorted.back());
    }
    return 0;
}
