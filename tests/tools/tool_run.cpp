/*
 * Runs programs as child processes, on pipes or on a pseudo-terminal, and gathers their output and
 * exit status within a time limit. The parent forks, the child goes straight into execIn, and the
 * parent then polls the descriptors and collects the child with waitpid. Waits are measured
 * against a steady-clock deadline fixed at their start, so repeated short polls cannot stretch
 * them. The port lookup matches the socket inodes in /proc of a process with the kernel's TCP
 * tables.
 */
#include "tool_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Cut off at 0 because poll takes a negative timeout as "wait for ever". The cast drops fractions,
// so 0.4 ms left already counts as the deadline reached.
int msUntil(SteadyClock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// In the child: into `dir`, the extra environment, then exec.
[[noreturn]] void execIn(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, const std::vector<std::string>& env) {
    // _exit and not exit: the forked child must not run the test program's exit handlers or flush
    // its copied stdio buffers.
    if (::chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) {
        // The split is at the first '=', so "A=b=c" sets A to "b=c".
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
}

// The child is asked for before the clock is looked at, so one that has already exited gives its
// real status even when the deadline has passed.
int reap(pid_t pid, SteadyClock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // After the kill the blocking waitpid returns soon and leaves no zombie behind.
        if (r < 0 || msUntil(deadline) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Socket inodes of the process's open descriptors.
std::set<std::string> socketInodes(pid_t pid) {
    std::set<std::string> out;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fdDir.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        char link[256] = {};
        const std::string path = fdDir + "/" + e->d_name;
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        const std::string_view l(link, n > 0 ? static_cast<std::size_t>(n) : 0);
        // The link of a socket reads "socket:[12345]": 8 characters before the number and one
        // after it, so 14 - 9 = 5 digits are kept. Entries whose readlink fails, such as "." and
        // "..", give an empty view and drop out here.
        if (l.substr(0, 8) == "socket:[" && l.back() == ']')
            out.insert(std::string(l.substr(8, l.size() - 9)));
    }
    ::closedir(d);
    return out;
}

// The port of a listening socket among `inodes` in a /proc/net/tcp table.
int listeningIn(const std::string& table, const std::set<std::string>& inodes) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        // State 0A is LISTEN. The local address is hexadecimal, "0100007F:1F90" for port 8080,
        // hence base 16.
        if (state == "0A" && inodes.count(inode))
            return static_cast<int>(
                std::strtol(local.substr(local.find(':') + 1).c_str(), nullptr, 16));
    }
    return 0;
}

}  // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, std::string_view input, const std::vector<std::string>& env,
                int timeoutMs) {
    int in[2], out[2], err[2];
    // dup2 does not copy the close-on-exec flag, so the tool keeps just 0, 1 and 2. If it
    // inherited in[1] it would hold its own input open and never see the end of it.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        execIn(program, args, dir, env);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // The input is small: it fits the pipe, so write it at once.
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a tool that exits without reading its input makes this write fail
    // instead of ending the test program.
    [[maybe_unused]] const ssize_t w = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    ToolRun r;
    // Both streams are read in one loop: a tool blocked on a full stderr pipe would never finish
    // its stdout.
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && msUntil(deadline) > 0) {
        if (::poll(p, 2, msUntil(deadline)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            char buf[65536];
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(p[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                p[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& q : p)
        if (q.fd >= 0) ::close(q.fd);
    // The same deadline again: a tool that closes its streams but runs on is killed when the time
    // is up.
    r.status = reap(pid, deadline);
    return r;
}

int listeningPort(pid_t pid, int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Read anew in each round, as the process may not have opened its socket yet.
        const std::set<std::string> inodes = socketInodes(pid);
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
            if (const int port = listeningIn(table, inodes)) return port;
        if (msUntil(deadline) == 0) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PtyProcess::PtyProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const std::vector<std::string>& env) {
    winsize ws{};
    ws.ws_row = 50;
    ws.ws_col = 200;
    // forkpty makes the new terminal the child's standard streams, so execIn needs no dup2 here.
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) execIn(program, args, dir, env);
}

PtyProcess::~PtyProcess() {
    // The guard matters: kill with -1 would signal all processes the user may signal. pid_ is -1
    // after a failed fork and once waitExit has collected the child.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void PtyProcess::type(std::string_view text) {
    [[maybe_unused]] const ssize_t w = ::write(master_, text.data(), text.size());
}

void PtyProcess::readSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
}

bool PtyProcess::waitFor(std::string_view text, std::size_t count, int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // Counts from the start of the output, without overlaps, so text that was read earlier counts
    // too. To wait for a second prompt, ask for a count of 2.
    auto seen = [&]() {
        std::size_t n = 0;
        for (std::size_t at = out_.find(text); at != std::string::npos;
             at = out_.find(text, at + text.size()))
            ++n;
        return n >= count;
    };
    while (!seen()) {
        if (msUntil(deadline) == 0) return false;
        readSome(msUntil(deadline));
    }
    return true;
}

int PtyProcess::waitExit(int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // A child blocked on a full terminal would never exit. The 5 ms poll is also the pause
        // between two looks at the child.
        readSome(5);  // keeps the terminal drained
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (msUntil(deadline) == 0) return -1;
    }
}
