// Runs the real server binary in a temporary directory with its standard
// output captured to a file, for end-to-end tests.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <sys/types.h>

// A fresh directory under /tmp, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    void write(std::string_view name, std::string_view content) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

private:
    std::string path_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();

// The task file text for a server on 127.0.0.1:port.
std::string taskLine(int port, std::string_view serverId = "Q-EXCHANGE",
                     std::string_view clientId = "QUARN_CLIENT");

class ServerProcess {
public:
    // Starts the binary in `dir`; stdout and stderr go to dir/stdout.txt,
    // or, with closedConsole, into a pipe nobody reads (its reader is closed).
    explicit ServerProcess(const std::string& dir, bool closedConsole = false);
    ~ServerProcess();  // kills it (SIGKILL) if still running
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const;

    // Waits (bounded) until the output holds `text`; false on timeout or exit.
    bool waitForOutput(std::string_view text, int timeoutMs = 5000) const;
    // Waits until the output holds `text` `count` times.
    bool waitForCount(std::string_view text, std::size_t count, int timeoutMs = 5000) const;

    // Waits (bounded) for the process to end; returns its exit code, or -1
    // on timeout / death by a signal.
    int waitExit(int timeoutMs = 5000);

    // Sends `sig` and reaps the process.
    void kill(int sig);

private:
    std::string dir_;
    pid_t pid_ = -1;
};

std::size_t countOf(std::string_view haystack, std::string_view needle);

// One status refresh, "\r[Live] Active Clients: N | Last Sync: HH:MM:SS ",
// with the count as its first group.
const std::regex& statusRefresh();

// The console output with every status refresh cut out, so event lines that
// a refresh fell between read as one block.
std::string withoutRefreshes(const std::string& out);

// Waits (bounded) until `dir`'s file `name` holds `text` at least `count`
// times; a reply's audit record follows its write to the peer.
bool waitForFileCount(const TempDir& dir, std::string_view name, std::string_view text,
                      std::size_t count, int timeoutMs = 5000);
