#include "server/startup.hpp"

#include "base/console.hpp"
#include "server/audit_log.hpp"
#include "server/default_mode.hpp"
#include "server/scenario_file.hpp"
#include "server/session_file.hpp"
#include "server/session_mode.hpp"
#include "server/session_registry.hpp"
#include "server/status_line.hpp"
#include "tasks/task_file.hpp"

#include <csignal>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Session threads touch little stack: a 4 KiB read buffer and a few strings.
constexpr std::size_t sessionStackBytes = std::size_t{256} * 1024;

struct SessionStart {
    Connection conn;
    Config cfg;
    bool sessionMode;
};

void* sessionThread(void* arg) {
    auto* start = static_cast<SessionStart*>(arg);
    if (start->sessionMode)
        handleSessionConnection(std::move(start->conn), std::move(start->cfg));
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
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

}  // namespace

bool startSession(Connection conn, const Config& cfg, bool sessionMode) {
    // On failure the connection's descriptor closes with `conn` or `start`.
    auto* start = new (std::nothrow) SessionStart{std::move(conn), cfg, sessionMode};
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

void acceptLoop(int listenFd, const Config& cfg, bool sessionMode) {
    for (;;) {
        Connection conn = acceptConnection(listenFd);
        if (!conn.fd.valid()) continue;
        startSession(std::move(conn), cfg, sessionMode);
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
    const Config cfg = std::move(loaded.config);

    ListenResult listener = openListener(cfg.BindAddr);
    if (!listener.fd.valid()) {
        writeConsole("Listen Error: " + listener.error + "\n");
        closeAuditLog();
        return 1;
    }
    writeConsole("Listening on " + cfg.BindAddr + " (Audit: ON)\n");
    if (sessionMode) {
        writeConsole(std::string("Session mode: FIX 4.4 session layer, numbers kept in ") +
                     sessionFileName + "\n");
        if (!installScenarios()) {
            closeAuditLog();
            return 1;
        }
        openSession(cfg, scenarioTable());
    }
    if (beforeAccept && !beforeAccept(cfg)) {
        closeAuditLog();
        return 1;
    }
    startStatusThread();
    acceptLoop(listener.fd.get(), cfg, sessionMode);
}
