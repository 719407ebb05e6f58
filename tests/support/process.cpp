/*
 * Gives each test a scratch directory, a port and a child server process, and lets it watch the
 * server through the files it writes. startListening ties these together: it picks a port, writes
 * the task file, starts the server and polls its captured output for the ready line. The output
 * file is the only channel back from the server, so the waiting functions reread it until a text
 * appears or a deadline passes. A child is reaped once, by waitExit or kill, after which pid_ is
 * -1. A network namespace of its own serves tests that cannot take an arbitrary port.
 */
#include "support/process.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <random>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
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

// A file that does not exist reads as empty, which lets waitForFileCount poll for one not yet
// created.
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

namespace {

// The kernel's ephemeral range, from which client sockets get their ports.
std::pair<int, int> ephemeralRange() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    // These values stay in force when the file cannot be opened.
    int lo = 32768, hi = 60999;
    in >> lo >> hi;
    return {lo, hi};
}

// True when nothing is bound to `port` on any local address (IPv4 or IPv6):
// a dual-stack socket takes it for a moment. Without SO_REUSEADDR, so a port
// with connections left in TIME_WAIT counts as taken as well.
bool bindable(int port) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = false;
    if (fd >= 0) {
        // With IPV6_V6ONLY off, one bind to the IPv6 wildcard address also conflicts with IPv4
        // users of the port.
        int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {  // no IPv6 on this machine
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

// Holds the lock on `port`'s file for the life of this process; false when
// another process holds it.
bool reserve(int port) {
    static const char* dir = "/tmp/quorvane-test-ports";
    // mkdir's mode is cut by the umask, so chmod restores the full bits; only the process that
    // created the directory does this.
    if (::mkdir(dir, 01777) == 0) ::chmod(dir, 01777);  // shared by every user's tests
    const std::string path = std::string(dir) + "/" + std::to_string(port);
    // flock needs no write access, so read-only is enough even for a lock file another user
    // created. O_CLOEXEC keeps a started server from inheriting the descriptor and holding the
    // lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;  // no lock to be had: the bind check and retries remain
    // The lock belongs to this open descriptor, so a second call for the same port in this process
    // is refused too. LOCK_NB makes that an immediate failure instead of a wait.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open: the lock lasts until exit
}

}  // namespace

bool portFree(int port) { return bindable(port); }

PrivateNetwork::PrivateNetwork() {
    // Network namespaces are per thread, hence thread-self. The descriptor must be taken before
    // unshare, since afterwards this path names the new namespace.
    saved_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved_ < 0) {
        error_ = std::string("open /proc/thread-self/ns/net: ") + std::strerror(errno);
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        error_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        ::close(saved_);
        // -1 tells the destructor that there is no namespace to return to.
        saved_ = -1;
        return;
    }
    // A new namespace starts with its loopback interface down. If raising it fails, ok_ stays
    // false but saved_ is kept, so the destructor still switches back.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        error_ = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
    } else {
        // The current flags were read first so that IFF_UP is added without clearing the others.
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
            error_ = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
        else
            ok_ = true;
    }
    if (fd >= 0) ::close(fd);
}

// setns moves only the calling thread, so the object must be destroyed on the thread that created
// it.
PrivateNetwork::~PrivateNetwork() {
    if (saved_ < 0) return;
    [[maybe_unused]] const int rc = ::setns(saved_, CLONE_NEWNET);
    ::close(saved_);
}

int freePort() {
    const auto [lo, hi] = ephemeralRange();
    // Ports below the ephemeral range down to 10000, or else above it.
    int first = 10000, last = lo - 1;
    // With a range of 32768 to 60999 the candidates are 10000 to 32767. With 1024 to 60999 nothing
    // is left below, so they become 61000 to 65535.
    if (last - first < 1000) {
        first = hi + 1;
        last = 65535;
    }
    if (last - first < 100) {  // the whole port space is ephemeral
        first = 1024;
        last = 65535;
    }
    const int span = last - first + 1;
    std::random_device rd;
    // A random start keeps parallel tests from contending for the same first ports; the modulo
    // below wraps around, so each candidate is tried at most once.
    const int start = static_cast<int>(rd() % static_cast<unsigned>(span));
    for (int i = 0; i < span; ++i) {
        const int port = first + (start + i) % span;
        // The lock is taken before the bind check, so another test using these locks cannot claim
        // the port between the check and the return.
        if (reserve(port) && bindable(port)) return port;
    }
    throw std::runtime_error("freePort: no free test port");
}

std::string taskLine(int port, std::string_view serverId, std::string_view clientId) {
    return "127.0.0.1:" + std::to_string(port) + " | " + std::string(serverId) + " | " +
           std::string(clientId) + "\n";
}

namespace {

// This process's environment with `overrides` (NAME=VALUE) put over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // Names are compared whole: an override TZ=UTC drops an inherited TZ entry but keeps
        // TZDIR. Dropping it matters because a lookup usually stops at the first entry of a name.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced = replaced || o.compare(0, o.find('='), name) == 0;
        if (!replaced) out.emplace_back(entry);
    }
    out.insert(out.end(), overrides.begin(), overrides.end());
    return out;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& dir, bool closedConsole, rlim_t openFilesSoft,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env)
    : dir_(dir) {
    const std::string out = dir + "/stdout.txt";
    // Made before fork: the child only execs.
    const std::vector<std::string> envText = environmentWith(env);
    std::vector<char*> envp;
    // These pointers refer into envText, which must stay unchanged and alive until the fork.
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The argument vector is made before fork: the child only calls exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(QUORVANE_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (closedConsole && ::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    // The output file is emptied here, before the constructor returns: a
    // server started again in the same directory must not have its
    // predecessor's lines read as its own while the child is still starting.
    const int outFd =
        closedConsole ? -1 : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!closedConsole && outFd < 0) throw std::runtime_error("cannot open " + out);
    pid_ = ::fork();
    if (pid_ == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test process. Status 127
        // means chdir or exec failed, 126 that the file limit could not be set.
        if (::chdir(dir.c_str()) != 0) _exit(127);
        if (openFilesSoft != 0) {
            // getrlimit fills in the hard limit, so only the soft one changes.
            rlimit lim{};
            ::getrlimit(RLIMIT_NOFILE, &lim);
            lim.rlim_cur = openFilesSoft;
            if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(126);
        }
        // dup2 clears close-on-exec on the copies, so descriptors 1 and 2 survive exec. They share
        // one file offset, so stdout and stderr do not overwrite each other.
        int fd = pipeFds[1];
        if (closedConsole)
            ::close(pipeFds[0]);
        else
            fd = outFd;
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        const int nul = ::open("/dev/null", O_RDONLY);
        ::dup2(nul, 0);
        ::execve(QUORVANE_BIN, argv.data(), envp.data());
        _exit(127);
    }
    // The parent drops its copies; once the pipe's read ends are all closed, the server's writes
    // to its console fail.
    if (closedConsole) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    } else {
        ::close(outFd);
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

Listening startListening(const TempDir& dir, const std::function<std::string(int)>& task,
                         rlim_t openFilesSoft, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        Listening l;
        l.port = freePort();
        dir.write("quorvane-tasks.txt", task(l.port));
        l.server = std::make_unique<ServerProcess>(dir.path(), false, openFilesSoft, args, env);
        // The newline is part of the text, so the ready line is complete when this matches.
        if (l.server->waitForOutput("(Audit: ON)\n", 10000)) return l;
        // Only a port conflict is retried. After any other failure the server is returned as it
        // is, so the test can inspect its output.
        if (l.server->output().find("address already in use") == std::string::npos) return l;
    }
    return {};
}

// Counts without overlap: "aa" occurs twice in "aaaa". The needle must not be empty, as the search
// advances by its length.
std::size_t countOf(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
         pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

const std::regex& statusRefresh() {
    // Compiled once, on first use. The hour is a capturing group as well, so group 2 holds it;
    // hours run from 00 to 23.
    static const std::regex refresh(
        R"(\r\[Live\] Active Clients: (\d+) (?:\| Sessions: \d+(?: \[[^\]\r\n]*\])? )?)"
        R"(\| Last Sync: ([01]\d|2[0-3]):[0-5]\d:[0-5]\d (?:\x1b\[K)?)");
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
    // One last look catches text that arrived during the final sleep, and makes a timeout of 0 a
    // single check.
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
            // Forgetting the pid once it is reaped keeps the destructor from signalling an
            // unrelated process that reuses the number. After a timeout it is kept, so the wait
            // can be repeated.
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
