// The --check driver: the log's lines handed to a CheckRun (check_run.hpp),
// its listing to standard output and its messages about lines to standard
// error.
#include "tools/log/check_run.hpp"
#include "tools/log/drivers.hpp"
#include "tools/log/input.hpp"
#include "tools/log/output.hpp"
#include "tools/log/task_ids.hpp"

#include <optional>

namespace qlog {

namespace {

class Checking final : public LineConsumer, public CheckOutput {
public:
    explicit Checking(CheckRunSettings s) : run(std::move(s), *this) {}

    // The lines go to the run as they are: the workers take records apart.
    void line(const std::string& file, uint64_t lineNo, std::string_view text) override {
        (void)lineNo;
        file_ = file;
        run.line(text);
    }
    bool takesRuns() const override { return true; }
    void runOfLines(const std::string& file, std::string_view lines) override {
        file_ = file;
        run.lines(lines);
    }
    // The run numbers the lines itself, in order.
    void torn(const std::string& file, uint64_t lineNo, const char* why) override {
        (void)lineNo;
        file_ = file;
        run.torn(why);
    }
    void caughtUp() override { run.drain(); }
    void restart() override { run.restartNumbering(); }

    void write(std::string_view text) override { emit(1, text); }
    void notRead(uint64_t lineNo, std::string_view why) override {
        complain(file_ + ":" + std::to_string(lineNo), why);
    }

    CheckRun run;

private:
    std::string file_;  // the file being read, for the messages about its lines
};

}  // namespace

int runCheck(const Options& o, const Style& st) {
    // The ServerID for TargetCompID, from the task file when there is one
    // (--tasks must be readable).
    const std::string tasks = o.tasks.empty() ? tasksBeside(o.files.front()) : o.tasks;
    TaskIds ids;
    std::string reason;
    std::optional<std::string> server;
    if (readTaskIds(tasks, ids, reason, o.session)) {
        server = ids.serverId;
    } else if (!o.tasks.empty()) {
        complain(tasks, reason);
        return 2;
    } else {
        complain(tasks, reason + "; TargetCompID not checked");
    }
    CheckRunSettings s;
    s.filter = o.filter;
    s.verbose = o.verbose;
    s.json = o.json;
    s.style = st;
    s.serverId = server;
    s.workers = o.jobs == 0 ? defaultCheckWorkers() : o.jobs == 1 ? 0 : o.jobs;

    try {
        Checking c(std::move(s));
        if (o.follow && o.files.front() != "-")
            return followFile(o.files.front(), o.fromStart ? SIZE_MAX : o.lines, c);
        const bool ok = readFiles(o.files, c);
        if (c.run.records() == 0 && ok) complainNoRecords(o.files);
        if (!ok) return 2;
        return c.run.found() ? 0 : 1;  // 1 when every message passed
    } catch (const CheckRunFailed& e) {
        complain("--check", e.what());
        return 2;
    }
}

}  // namespace qlog
