// Runs quorvane-log as a child process with its output in files, for the
// tests: to the end, or (-f) in the background until stopped.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ToolResult {
    int status = -1;  // exit status, -1 when it did not end by itself in time
    std::string out, err;
};

// Runs quorvane-log with `args` in `dir` (NO_COLOR unset, output not a
// terminal), bounded to `timeoutMs`; waits on the child's end, not in steps.
// `inChild` (when given) runs in the child just before quorvane-log starts:
// limits set there are the tool's alone.
ToolResult runTool(const std::string& dir, const std::vector<std::string>& args,
                   int timeoutMs = 20000, const std::function<void()>& inChild = nullptr);

// quorvane-log started in the background (for -f), stopped at the end.
class ToolProcess {
public:
    ToolProcess(const std::string& dir, const std::vector<std::string>& args);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;
    std::string out() const;
    std::string err() const;
    // Waits (bounded) until standard output holds `text` `count` times.
    bool waitFor(const std::string& text, std::size_t count = 1, int timeoutMs = 10000) const;
    // Waits (bounded) until it has read `path` to its current end: it holds
    // the file open and its offset there is the file's size.
    bool waitRead(const std::string& path, int timeoutMs = 10000) const;

private:
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
};
