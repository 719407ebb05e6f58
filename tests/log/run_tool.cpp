#include "run_tool.hpp"

#include "support/process.hpp"

#include <chrono>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int serial_ = 0;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& out,
            const std::string& err) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::unsetenv("NO_COLOR");
    std::vector<char*> argv;
    std::string bin = QUORVANE_LOG_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

ToolResult runTool(const std::string& dir, const std::vector<std::string>& args, int timeoutMs) {
    static int serial = 0;
    const std::string base = dir + "/.tool" + std::to_string(++serial);
    const pid_t pid = spawn(dir, args, base + ".out", base + ".err");
    ToolResult r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int st = 0;
    while (true) {
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
}

std::string ToolProcess::out() const { return slurp(outPath_); }
std::string ToolProcess::err() const { return slurp(errPath_); }

bool ToolProcess::waitFor(const std::string& text, std::size_t count, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (countOf(out(), text) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ToolProcess::waitOpen(const std::string& path, int timeoutMs) const {
    const std::string fdDir = "/proc/" + std::to_string(pid_) + "/fd";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (DIR* d = ::opendir(fdDir.c_str())) {
            bool open = false;
            while (dirent* e = ::readdir(d)) {
                char target[PATH_MAX];
                const std::string link = fdDir + "/" + e->d_name;
                const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
                if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) open = true;
            }
            ::closedir(d);
            // Opened, and past the first reading (it reads before it sleeps).
            if (open) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
