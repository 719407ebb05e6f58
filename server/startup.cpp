#include "server/startup.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/sys_error.hpp"
#include "server/audit_log.hpp"
#include "server/default_mode.hpp"
#include "server/market.hpp"
#include "server/scenario_file.hpp"
#include "server/session_file.hpp"
#include "server/session_mode.hpp"
#include "server/session_registry.hpp"
#include "server/status_line.hpp"
#include "tasks/task_file.hpp"

#include <csignal>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Session threads touch little stack: a 4 KiB read buffer and a few strings.
constexpr std::size_t sessionStackBytes = std::size_t{256} * 1024;

struct SessionStart {
    Connection conn;
    Config cfg;
    bool sessionMode;
    int listener;
};

void* sessionThread(void* arg) {
    auto* start = static_cast<SessionStart*>(arg);
    if (start->sessionMode)
        handleSessionConnection(std::move(start->conn), std::move(start->cfg), start->listener);
    else
        handleConnection(std::move(start->conn), std::move(start->cfg));
    delete start;
    return nullptr;
}

// Every connection has a thread, and glibc gives threads malloc arenas of
// their own up to eight per core: on a machine of many cores the memory a
// burst of connections freed then stays spread over a hundred arenas (160 MB
// after 150 clients here, where four arenas keep it at 12 MB). The threads'
// own caches serve most allocations, so a few shared arenas cost no speed.
constexpr int mallocArenas = 4;

// Lets the server hold as many connections as the hard limit allows.
void raiseOpenFilesLimit() {
    rlimit lim{};
    // Raising the soft limit up to the hard one needs no privilege: soft 1024 with hard 4096
    // becomes 4096. If the call fails, the server runs on with the old limit.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Session mode past the task file's settings line: every session line read
// (one that cannot be used ends start-up before anything listens), one
// listener per HOST:PORT, the sessions loaded, then an accept loop per
// listener, the last on this thread.
int runSessionMode(const std::function<bool(const Config&)>& beforeAccept) {
    int err = 0;
    const SessionLines read = readSessionLines(taskFileName, err);
    std::string problem;
    if (err != 0)
        problem = std::string(taskFileName) + ": " + sysErrorText(err);
    else if (!read.error.empty())
        problem = std::string(taskFileName) + " " + read.error;
    else if (read.sessions.empty())
        problem = std::string(taskFileName) +
                  " has no settings line: it needs a line HOST:PORT | ServerID | ClientID";
    for (std::size_t i = 0; problem.empty() && i < read.sessions.size(); ++i) {
        const std::string why = unusableSessionLine(read.sessions[i]);
        if (!why.empty())
            problem = std::string(taskFileName) + " line " +
                      std::to_string(read.sessions[i].lineNumber) + ": " + why;
    }
    if (!problem.empty()) {
        std::string line;
        appendEscaped(line, problem);
        writeConsole(line + "\n");
        closeAuditLog();
        return 1;
    }
    const std::vector<SessionLine>& lines = read.sessions;
    const std::vector<std::string> addrs = listenerAddresses(lines);
    std::vector<UniqueFd> fds;
    for (const std::string& addr : addrs) {
        ListenResult listener = openListener(addr);
        if (!listener.fd.valid()) {
            writeConsole("Listen Error: " + listener.error + "\n");
            closeAuditLog();
            return 1;
        }
        fds.push_back(std::move(listener.fd));
    }
    for (const std::string& addr : addrs) writeConsole("Listening on " + addr + " (Audit: ON)\n");
    writeConsole(std::string("Session mode: ") + std::string(servedBeginStrings()) +
                 " session layer; each session's numbers and live orders kept in " +
                 sessionFilePattern + ".seq and .orders\n");
    if (!installScenarios()) {
        closeAuditLog();
        return 1;
    }
    if (openMarket(scenarioTable())) enableMailboxes();
    openSessions(lines, scenarioTable());
    // Each listener refuses a Logon without a session of its own under its
    // first line's settings.
    std::vector<Config> firsts;
    for (const std::string& addr : addrs)
        for (const SessionLine& l : lines)
            if (l.cfg.BindAddr == addr) {
                firsts.push_back(l.cfg);
                break;
            }
    if (beforeAccept && !beforeAccept(lines.front().cfg)) {
        closeAuditLog();
        return 1;
    }
    startSessionStatusThread();
    for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        try {
            std::thread([fd = fds[i].get(), cfg = firsts[i], i] {
                acceptLoop(fd, cfg, true, static_cast<int>(i));
            }).detach();
        } catch (const std::system_error&) {
            writeConsole("Listen Error: no thread for the listener on " + addrs[i] + "\n");
            closeAuditLog();
            return 1;
        }
    }
    // The listening sockets stay open for the life of the process.
    const std::size_t last = fds.size() - 1;
    const int lastFd = fds[last].get();
    for (UniqueFd& fd : fds) static_cast<void>(fd.release());
    acceptLoop(lastFd, firsts[last], true, static_cast<int>(last));
}

}  // namespace

bool startSession(Connection conn, const Config& cfg, bool sessionMode, int listener) {
    // On failure the connection's descriptor closes with `conn` or `start`.
    auto* start = new (std::nothrow) SessionStart{std::move(conn), cfg, sessionMode, listener};
    if (!start) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, sessionStackBytes);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, sessionThread, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return false;
    }
    return true;
}

void acceptLoop(int listenFd, const Config& cfg, bool sessionMode, int listener) {
    for (;;) {
        Connection conn = acceptConnection(listenFd);
        if (!conn.fd.valid()) continue;
        startSession(std::move(conn), cfg, sessionMode, listener);
    }
}

int runServer(bool sessionMode, const std::function<bool(const Config&)>& beforeAccept) {
    // A peer or console that has gone must never kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set before any thread starts.
    mallopt(M_ARENA_MAX, mallocArenas);
    raiseOpenFilesLimit();

    std::string banner(programName);
    banner += " v";
    banner += programVersion;
    banner += " | FIX 仿真柜台 | ";
    banner += projectPage;
    banner += '\n';
    writeConsole(banner);
    writeConsole("--------------------------------------------------\n");

    openAuditLog();
    LoadResult loaded = loadConfig();
    if (loaded.stop) {
        // A server that cannot start must not look like a clean run.
        if (!loaded.wroteTemplate)
            writeConsole(
                std::string(taskFileName) +
                " has no settings line: it needs a line HOST:PORT | ServerID | ClientID\n");
        closeAuditLog();
        return loaded.wroteTemplate ? 0 : 1;
    }
    if (sessionMode) return runSessionMode(beforeAccept);
    const Config cfg = std::move(loaded.config);

    ListenResult listener = openListener(cfg.BindAddr);
    if (!listener.fd.valid()) {
        writeConsole("Listen Error: " + listener.error + "\n");
        closeAuditLog();
        return 1;
    }
    writeConsole("Listening on " + cfg.BindAddr + " (Audit: ON)\n");
    if (beforeAccept && !beforeAccept(cfg)) {
        closeAuditLog();
        return 1;
    }
    startStatusThread();
    acceptLoop(listener.fd.get(), cfg);
}
