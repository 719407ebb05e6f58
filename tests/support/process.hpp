// Runs the real server binary in a temporary directory with its standard
// output captured to a file, for end-to-end tests.
#pragma once

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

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

// A TCP port for one test's server, free on every local address a moment ago.
// It lies outside the kernel's ephemeral port range, so no client socket of
// another test is ever given it as its own local port, and it is reserved for
// this process (a lock on a file under /tmp) so that two tests running side
// by side never pick the same one.
int freePort();

// True when nothing is bound to `port` on any local address just now.
bool portFree(int port);

// For a test that needs a fixed port: moves the calling thread (and the
// processes it starts afterwards) into a network namespace of its own, with
// only the loopback interface, up; back into the original one at the end.
// Needs the right to create namespaces (root); ok() tells.
class PrivateNetwork {
public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    int saved_ = -1;  // the original namespace
    bool ok_ = false;
    std::string error_;
};

// The task file text for a server on 127.0.0.1:port.
std::string taskLine(int port, std::string_view serverId = "Q-EXCHANGE",
                     std::string_view clientId = "QUARN_CLIENT");

class ServerProcess {
public:
    // Starts the binary in `dir`; stdout and stderr go to dir/stdout.txt,
    // or, with closedConsole, into a pipe nobody reads (its reader is closed).
    // With openFilesSoft set, the server starts with that soft limit on open
    // files (the hard limit unchanged). `args` are its command-line arguments;
    // `env` holds NAME=VALUE entries put into the server's environment over
    // the inherited ones (TZ=...).
    explicit ServerProcess(const std::string& dir, bool closedConsole = false,
                           rlim_t openFilesSoft = 0, const std::vector<std::string>& args = {},
                           const std::vector<std::string>& env = {});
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

// A server listening on a port picked by freePort(): `task(port)` is written
// as the task file and the server started until it says it listens. When
// someone else bound the port in between, another port is tried (bounded).
// openFilesSoft, args and env as for ServerProcess.
struct Listening {
    std::unique_ptr<ServerProcess> server;  // null when no port could be had
    int port = 0;
};
Listening startListening(
    const TempDir& dir,
    const std::function<std::string(int)>& task = [](int port) { return taskLine(port); },
    rlim_t openFilesSoft = 0, const std::vector<std::string>& args = {},
    const std::vector<std::string>& env = {});

std::size_t countOf(std::string_view haystack, std::string_view needle);

// One status refresh, "\r[Live] Active Clients: N | Last Sync: HH:MM:SS "
// (in session mode with " | Sessions: K [A, B]" before " | Last Sync" and
// "\x1b[K" after it), with the count as its first group.
const std::regex& statusRefresh();

// The console output with every status refresh cut out, so event lines that
// a refresh fell between read as one block.
std::string withoutRefreshes(const std::string& out);

// Waits (bounded) until `dir`'s file `name` holds `text` at least `count`
// times; a reply's audit record follows its write to the peer.
bool waitForFileCount(const TempDir& dir, std::string_view name, std::string_view text,
                      std::size_t count, int timeoutMs = 5000);
