/*
 * Runs the real quorvane-log as a child process and gives tests its exit status and output. Both
 * ways in go through spawn, which sends the child's two output streams to files in the test's
 * directory. runTool waits for the end and reads the files afterwards, while ToolProcess leaves
 * the child running and owns it until its destructor kills it. Its waits look at files through
 * waitOnFile, where inotify says when to look again and a condition decides.
 */
#include "run_tool.hpp"

#include "support/process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Numbers the ToolProcess objects of this test process; together with the process id it keeps
// their output files apart.
int serial_ = 0;

// A file that cannot be opened gives an empty string, and one still being written gives what it
// holds so far.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns the child's pid, or -1 if fork failed. The child never returns: it becomes the tool or
// leaves by _exit, which skips the exit handlers and buffered output inherited from the test.
// Status 126 means the directory could not be entered, 127 that the tool could not be started.
pid_t spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& out,
            const std::string& err, const std::function<void()>& inChild = nullptr) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (inChild) inChild();
    // The output files are opened after this step, so their paths must be absolute or they would
    // be looked up from the new directory.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::unsetenv("NO_COLOR");
    std::vector<char*> argv;
    std::string bin = QUORVANE_LOG_BIN;
    argv.push_back(bin.data());
    // execv wants writable strings, and argv only points into bin and this copy, so both must live
    // until the call.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
}

// Never negative, because poll takes a negative timeout as no limit.
int msLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `done` holds, looking again whenever `path` is read or written
// (inotify), never longer than `timeoutMs`. The check after each event, and
// once more at the end, decides.
bool waitOnFile(const std::string& path, const std::function<bool()>& done, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in >= 0) ::inotify_add_watch(in, path.c_str(), IN_ACCESS | IN_MODIFY | IN_CLOSE_WRITE);
    // Checked after the watch is set: a change between the two then leaves an event instead of
    // being missed.
    bool ok = done();
    while (!ok && msLeft(until) > 0) {
        pollfd p{in, POLLIN, 0};
        // Without inotify (or before the file exists) look again now and then.
        const int wait = in >= 0 ? std::min(msLeft(until), 1000) : 10;
        if (in < 0 || ::poll(&p, 1, wait) > 0) {
            char buf[4096];
            // Empties the queue, or the next poll would return at once for old events. The
            // descriptor is non-blocking, so the loop ends when nothing is left.
            while (in >= 0 && ::read(in, buf, sizeof buf) > 0) {
            }
        }
        ok = done();
    }
    if (in >= 0) ::close(in);
    return ok;
}

// The file offset of the descriptor of process `pid` open on `path`, or -1.
long long offsetOf(pid_t pid, const std::string& path) {
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fdDir.c_str());
    if (d == nullptr) return -1;
    long long pos = -1;
    while (dirent* e = ::readdir(d)) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so its length is used. The path must be spelled as the
        // kernel reports it, absolute and without symbolic links.
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e->d_name);
        std::string key;
        while (info >> key) {
            if (key == "pos:") {
                info >> pos;
                break;
            }
        }
    }
    ::closedir(d);
    return pos;
}

}  // namespace

ToolResult runTool(const std::string& dir, const std::vector<std::string>& args, int timeoutMs,
                   const std::function<void()>& inChild) {
    static int serial = 0;
    const std::string base = dir + "/.tool" + std::to_string(++serial);
    const pid_t pid = spawn(dir, args, base + ".out", base + ".err", inChild);
    ToolResult r;
    // The child's end as an event: a pidfd becomes readable when it exits.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    }
    int st = 0;
    // With a pidfd this does not block: 0 means the child outlived the timeout, and it is then
    // killed and reaped. A child ended by a signal of its own gives -1.
    if (::waitpid(pid, &st, pidfd >= 0 ? WNOHANG : 0) == pid) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
}

ToolProcess::ToolProcess(const std::string& dir, const std::vector<std::string>& args)
    : outPath_(dir + "/.follow" + std::to_string(::getpid()) + "-" + std::to_string(++serial_) +
               ".out"),
      errPath_(outPath_ + ".err") {
    pid_ = spawn(dir, args, outPath_, errPath_);
}

ToolProcess::~ToolProcess() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

std::string ToolProcess::out() const { return slurp(outPath_); }
std::string ToolProcess::err() const { return slurp(errPath_); }

bool ToolProcess::waitFor(const std::string& text, std::size_t count, int timeoutMs) const {
    return waitOnFile(
        outPath_, [&] { return countOf(out(), text) >= count; }, timeoutMs);
}

// True once the tool's offset in the file equals the file's size, say 120 of 120 bytes. That shows
// the bytes were read, not that their output is written. A file not open in the tool gives -1,
// which no size equals.
bool ToolProcess::waitRead(const std::string& path, int timeoutMs) const {
    return waitOnFile(
        path,
        [&] {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) return false;
            return offsetOf(pid_, path) == static_cast<long long>(st.st_size);
        },
        timeoutMs);
}
