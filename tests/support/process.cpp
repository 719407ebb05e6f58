#include "support/process.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TempDir::TempDir() {
    char tmpl[] = "/tmp/quorvane-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    const std::string cmd = "rm -rf '" + path_ + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
}

void TempDir::write(std::string_view name, std::string_view content) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::exists(std::string_view name) const {
    struct stat st {};
    return ::stat(file(name).c_str(), &st) == 0;
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string taskLine(int port, std::string_view serverId, std::string_view clientId) {
    return "127.0.0.1:" + std::to_string(port) + " | " + std::string(serverId) + " | " +
           std::string(clientId) + "\n";
}

ServerProcess::ServerProcess(const std::string& dir, bool closedConsole) : dir_(dir) {
    const std::string out = dir + "/stdout.txt";
    int pipeFds[2] = {-1, -1};
    if (closedConsole && ::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        if (::chdir(dir.c_str()) != 0) _exit(127);
        int fd = pipeFds[1];
        if (closedConsole)
            ::close(pipeFds[0]);
        else
            fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const int nul = ::open("/dev/null", O_RDONLY);
        ::dup2(nul, 0);
        ::execl(QUORVANE_BIN, QUORVANE_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (closedConsole) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) kill(SIGKILL);
}

std::string ServerProcess::output() const {
    std::ifstream in(dir_ + "/stdout.txt", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::size_t countOf(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
         pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

const std::regex& statusRefresh() {
    static const std::regex refresh(
        R"(\r\[Live\] Active Clients: (\d+) \| Last Sync: ([01]\d|2[0-3]):[0-5]\d:[0-5]\d )");
    return refresh;
}

std::string withoutRefreshes(const std::string& out) {
    return std::regex_replace(out, statusRefresh(), "");
}

bool ServerProcess::waitForCount(std::string_view text, std::size_t count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (countOf(output(), text) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return countOf(output(), text) >= count;
}

bool waitForFileCount(const TempDir& dir, std::string_view name, std::string_view text,
                      std::size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (countOf(dir.read(name), text) < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ServerProcess::waitForOutput(std::string_view text, int timeoutMs) const {
    return waitForCount(text, 1, timeoutMs);
}

int ServerProcess::waitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void ServerProcess::kill(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}
