// A program the engine tests start (qf_initiator, qf_sessions, qf_market):
// run in a directory of its own, its output going to a file there, killed at
// the end if it is still running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {

// The program args[0] started in `dir` with its standard output and error going to
// the file `out` there, `env` (NAME=VALUE) added to its environment; killed
// (SIGKILL) at the end if still running.
class Child {
public:
    Child(const std::string& dir, const std::string& out, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {})
        : outPath_(dir + "/" + out) {
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) _exit(127);
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            const int fd = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            const int nul = ::open("/dev/null", O_RDONLY);
            ::dup2(nul, 0);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { kill(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::string output() const {
        std::ifstream in(outPath_, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    bool waitForOutput(const std::string& text, int timeoutMs) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos) return true;
            if (exited()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return output().find(text) != std::string::npos;
    }

    // The exit status, or -1 on timeout (the process is then killed) or death by a signal.
    int waitExit(int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(SIGKILL);
        return -1;
    }

    void kill(int sig) {
        if (pid_ <= 0) return;
        ::kill(pid_, sig);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    // True once the process has ended; it stays unreaped for waitExit.
    bool exited() const {
        if (pid_ <= 0) return true;
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }

    std::string outPath_;
    pid_t pid_ = -1;
};

}  // namespace engine_test
