// Running the tools (quorvane-client and the like) from end-to-end tests: a
// run with its standard streams captured, one on a pseudo-terminal, and the
// port a server listens on when it chose one itself.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status, -1 when it had to be killed or died by a signal
    std::string out, err;
};

// Runs `program` with `args` in `dir`, `input` on its standard input (then
// closed), `env` ("NAME=value") added to the environment; killed after
// timeoutMs.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir, std::string_view input = {},
                const std::vector<std::string>& env = {}, int timeoutMs = 15000);

// The TCP port the process `pid` listens on (its first listening socket), or
// 0 when it has none within timeoutMs. Lets a server pick a free port itself
// ("127.0.0.1:0"), so that no test relies on a port staying free.
int listeningPort(pid_t pid, int timeoutMs = 5000);

// A program on a pseudo-terminal: its output as the terminal shows it, and
// what is typed to it.
class PtyProcess {
public:
    PtyProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir, const std::vector<std::string>& env = {});
    ~PtyProcess();  // kills it (SIGKILL) if still running
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    void type(std::string_view text);
    // Reads until the output since the start holds `text` `count` times;
    // false at the bound.
    bool waitFor(std::string_view text, std::size_t count = 1, int timeoutMs = 5000);
    const std::string& output() const { return out_; }
    // Waits for the exit; its status, or -1 at the bound or on a signal.
    int waitExit(int timeoutMs = 5000);

private:
    void readSome(int timeoutMs);
    pid_t pid_ = -1;
    int master_ = -1;
    std::string out_;
};
