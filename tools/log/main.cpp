// quorvane-log: reads, follows and explains the quorvane audit log.
#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "quorvane_version.hpp"
#include "tasks/task_file.hpp"
#include "tools/log/check.hpp"
#include "tools/log/check_run.hpp"
#include "tools/log/decode.hpp"
#include "tools/log/engine_hint.hpp"
#include "tools/log/explain.hpp"
#include "tools/log/explain_json.hpp"
#include "tools/log/filter.hpp"
#include "tools/log/follow.hpp"
#include "tools/log/format.hpp"
#include "tools/log/json.hpp"
#include "tools/log/line_reader.hpp"
#include "tools/log/options.hpp"
#include "tools/log/record.hpp"
#include "tools/log/replies.hpp"
#include "tools/log/stats.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qlog;

namespace {

constexpr std::string_view prog = "quorvane-log";

// Writes all of `s`; ends the program when that fails: quietly with status 0
// when the reader went away (a pager closed, "| head"), else with 2.
void emit(int fd, std::string_view s) {
    if (!writeAll(fd, s)) ::_exit(errno == EPIPE ? 0 : 2);
}

void complain(std::string_view object, std::string_view reason) {
    std::string line(prog);
    line += ": ";
    appendSafe(line, object);
    line += ": ";
    line += reason;
    line += '\n';
    emit(2, line);
}

// The task file beside a log: same directory.
std::string tasksBeside(const std::string& log) {
    if (log == "-") return taskFileName;
    const std::size_t slash = log.rfind('/');
    return slash == std::string::npos ? std::string(taskFileName)
                                      : log.substr(0, slash + 1) + taskFileName;
}

// Reads the ClientID (and the ServerID) from `path`; false with the reason
// when it cannot.
bool readClientId(const std::string& path, std::string& id, std::string& reason,
                  std::string* serverId = nullptr) {
    int err = 0;
    const LoadResult r = readTaskSettings(path, err);
    if (err != 0) {
        reason = errorText(err);
        return false;
    }
    if (r.stop) {
        reason = "no settings line (address | ServerID | ClientID)";
        return false;
    }
    id = r.config.ClientID;
    if (serverId != nullptr) *serverId = r.config.ServerID;
    return true;
}

// The current local time on the log's millisecond scale.
int64_t nowLogMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ts.tv_nsec / 1000000));
    return timestampMs(text);
}

struct Run {
    Options opt;
    Style style;
    std::string out;
    std::vector<Field> scratch;
    std::optional<std::string> clientId;
    std::string tasksName;
    std::optional<ReplyTracker> tracker;
    Stats stats;
    uint64_t shown = 0;
    uint64_t records = 0;  // whole records read, selected or not
    bool failed = false;
    // --check and --json.
    std::optional<Checker> checker;
    Findings findings;
    CheckCounts checkCounts;
    bool found = false;  // --check: some selected message has a finding
    EngineHints engineHints;
    // --check's listing, on its threads; the file being read, for its
    // messages about lines.
    std::unique_ptr<CheckRun> checkRun;
    std::string currentFile;

    void flushIfFull() {
        if (out.size() >= (std::size_t{1} << 20)) flush();
    }
    void flush() {
        emit(1, out);
        out.clear();
    }

    void torn(std::string_view file, uint64_t lineNo, const char* why) {
        if (checkRun) {
            checkRun->torn(why);  // the next line, numbered in order
            return;
        }
        flush();
        complain(std::string(file) + ":" + std::to_string(lineNo), why);
    }

    // Everything read so far put out, before a message of this program's
    // own about the file.
    void drainCheck() {
        if (checkRun) checkRun->drain();
    }

    void line(std::string_view file, uint64_t lineNo, std::string_view text) {
        if (checkRun) {
            checkRun->line(text);
            return;
        }
        // A log copied through tools that end lines with CR LF: the CR is
        // the line end's, not the message's.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        while (true) {
            const ParseResult p = parseRecord(text);
            if (p.whole) {
                record(p.record);
                return;
            }
            torn(file, lineNo, notWholeText);
            if (p.nextStart == std::string_view::npos) return;
            text.remove_prefix(p.nextStart);
        }
    }

    // --check: every inbound message is followed; the selected ones are
    // checked, shown when they have findings (-v: always) and counted.
    void check(const Record& r, bool selected) {
        if (r.dir == Dir::Send) {
            checker->outbound(r);
            return;
        }
        checker->inbound(r, selected, findings);
        if (!selected) return;
        if (!findings.empty()) found = true;
        if (opt.mode == Mode::Stats) {
            checkCounts.add(r.peer, findings);
            return;
        }
        if (findings.empty() && !opt.verbose) return;
        if (opt.json) {
            appendJsonRecordHead(out, r, false, scratch);
            appendJsonFindings(out, findings);
            out += "}\n";
        } else {
            appendOneLine(out, r, style);
            if (findings.empty()) out += "    no findings\n";
            appendFindings(out, findings, style);
        }
        ++shown;
    }

    void record(const Record& r) {
        ++records;
        const bool selected = !opt.filter.any() || matches(opt.filter, r);
        if (checker) {
            check(r, selected);
            if (opt.mode == Mode::List) {
                flushIfFull();
                return;
            }
        }
        switch (opt.mode) {
            case Mode::List:
                if (!selected) return;
                if (opt.json)
                    appendJsonRecord(out, r, false, scratch);
                else
                    appendOneLine(out, r, style);
                ++shown;
                break;
            case Mode::Fields:
                if (!selected) return;
                if (opt.json)
                    appendJsonRecord(out, r, true, scratch);
                else
                    appendFields(out, r, style, scratch);
                ++shown;
                break;
            case Mode::Raw:
                if (!selected) return;
                appendRaw(out, r.line, style);
                ++shown;
                break;
            case Mode::Explain:
            case Mode::Stats: {
                const int64_t ms = timestampMs(r.timestamp);
                std::string_view type, sender;
                typeAndSender(r.msg, type, sender);
                if (selected && opt.mode == Mode::Stats) stats.record(r, ms, type);
                tracker->add(r, ms, selected, type, sender);
                break;
            }
        }
        flushIfFull();
    }

    void resolved(const Resolution& r) {
        if (opt.mode == Mode::Stats) {
            stats.resolved(r);
            return;
        }
        // A connection the server served in session mode needs no hint, nor
        // one whose Logon session mode dropped for its BeginString.
        if (!r.session && r.outcome != Outcome::WrongBeginString)
            engineHints.note(r.peer, r.in.msg);
        if (!r.selected || r.fillOnly) return;
        if ((r.outcome == Outcome::Answered || r.outcome == Outcome::NoReplyDue) && !opt.verbose)
            return;
        // An engine's connection is told once, under its first message shown.
        const std::string engine = r.session ? std::string() : engineHints.take(r.peer);
        if (opt.json) {
            appendExplanationJson(out, r, clientId, tasksName, engine, scratch);
        } else {
            appendExplanation(out, r, clientId, tasksName, style, scratch);
            if (!engine.empty()) appendEngineHint(out, engine, style);
        }
        ++shown;
    }

    // Reads a whole file (or standard input) to its end.
    void readFile(const std::string& name) {
        UniqueFd file;
        if (name != "-") {
            file.reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
            if (!file.valid()) {
                complain(name, errorText(errno));
                failed = true;
                return;
            }
        }
        LineReader reader(file.valid() ? file.get() : STDIN_FILENO);
        const std::string shownName = name == "-" ? "(standard input)" : name;
        currentFile = shownName;
        std::string_view text;
        bool done = false;
        while (!done) {
            // --check takes whole runs of lines, numbered as they come.
            const LineReader::Got got = checkRun ? reader.nextRun(text) : reader.next(text);
            if (checkRun && got == LineReader::Got::Line) {
                checkRun->lines(text);
                continue;
            }
            switch (got) {
                case LineReader::Got::Line: line(shownName, reader.lineNumber(), text); break;
                case LineReader::Got::TooLong:
                    torn(shownName, reader.lineNumber(), tooLongText);
                    break;
                case LineReader::Got::Partial:
                    torn(shownName, reader.lineNumber() + 1,
                         "not a whole record (no line end), skipped");
                    reader.dropPending();
                    break;
                case LineReader::Got::Error: {
                    const int err = errno;
                    drainCheck();
                    complain(shownName, errorText(err));
                    failed = true;
                    done = true;
                    break;
                }
                case LineReader::Got::End: done = true; break;
            }
        }
        drainCheck();
        if (checkRun) checkRun->restartNumbering();  // each file from its line 1
    }

    // Follows one file for ever; returns only when it cannot be read (2).
    int follow(const std::string& name) {
        FollowState fs;
        fs.path = name;
        if (!openFollow(fs, opt.fromStart ? SIZE_MAX : opt.lines)) {
            complain(name, errorText(errno));
            return 2;
        }
        LineReader reader(fs.fd.get());
        currentFile = name;
        std::string_view text;
        while (true) {
            const LineReader::Got got = reader.next(text);
            if (got == LineReader::Got::Line) {
                noteLine(fs, text, reader.lastLineBytes());
                line(name, reader.lineNumber(), text);
                continue;
            }
            if (got == LineReader::Got::TooLong) {
                noteLine(fs, text, reader.lastLineBytes());
                torn(name, reader.lineNumber(), tooLongText);
                continue;
            }
            if (got == LineReader::Got::Error) {
                const int err = errno;
                drainCheck();
                flush();
                complain(name, errorText(err));
                return 2;
            }
            // No more data for now.
            drainCheck();
            if (tracker) tracker->expire(nowLogMs());
            flush();
            // Look at the file just before reading on, so that a file cut
            // and written again meanwhile is not read from the old place.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const Change c = checkFollow(fs);
            if (c == Change::None) continue;
            if (!reader.pending().empty())
                torn(name, reader.lineNumber() + 1, "not a whole record (file cut), skipped");
            drainCheck();
            flush();
            complain(name, c == Change::Truncated ? "truncated; reading from its start"
                                                  : "replaced; following the new file");
            reader.reset(fs.fd.get());
            if (checkRun) checkRun->restartNumbering();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Run run;
    std::string error;
    if (!parseOptions(argc, argv, run.opt, error)) {
        complain("usage", error + " (see quorvane-log --help)");
        return 2;
    }
    if (run.opt.help) {
        emit(1, helpText());
        return 0;
    }
    if (run.opt.version) {
        emit(1, std::string(prog) + " " + std::string(programVersion) + "\n");
        return 0;
    }
    const bool tty = ::isatty(1) == 1;
    run.style.terminal = tty;
    run.style.colour = tty && std::getenv("NO_COLOR") == nullptr;

    const Mode mode = run.opt.mode;
    run.stats = Stats(run.opt.perConnection);
    if (mode == Mode::Explain || mode == Mode::Stats) {
        run.tasksName = run.opt.tasks.empty() ? tasksBeside(run.opt.files.front()) : run.opt.tasks;
        std::string id, reason;
        if (readClientId(run.tasksName, id, reason)) {
            run.clientId = id;
        } else if (mode == Mode::Explain || !run.opt.tasks.empty()) {
            complain(run.tasksName, reason);
            return 2;
        }
        run.tracker.emplace(run.clientId, mode == Mode::Explain,
                            [&run](const Resolution& r) { run.resolved(r); });
    }

    // --check: the ServerID for TargetCompID, from the task file when there
    // is one (--tasks must be readable).
    if (run.opt.check) {
        std::string tasks =
            run.opt.tasks.empty() ? tasksBeside(run.opt.files.front()) : run.opt.tasks;
        std::string id, serverId, reason;
        std::optional<std::string> server;
        if (readClientId(tasks, id, reason, &serverId)) {
            server = serverId;
        } else if (!run.opt.tasks.empty()) {
            complain(tasks, reason);
            return 2;
        } else {
            complain(tasks, reason + "; TargetCompID not checked");
        }
        if (mode == Mode::List) {
            CheckRunSettings s;
            s.filter = run.opt.filter;
            s.verbose = run.opt.verbose;
            s.json = run.opt.json;
            s.style = run.style;
            s.serverId = server;
            const unsigned jobs = run.opt.jobs;
            s.workers = jobs == 0 ? defaultCheckWorkers() : jobs == 1 ? 0 : jobs;
            run.checkRun = std::make_unique<CheckRun>(
                std::move(s), run.out, [&run] { run.flushIfFull(); },
                [&run](std::string_view text) {
                    run.flush();
                    emit(1, text);
                },
                [&run](uint64_t lineNo, std::string_view why) {
                    run.flush();
                    complain(run.currentFile + ":" + std::to_string(lineNo), why);
                });
        } else {
            run.checker.emplace(server);
        }
    }

    if (run.opt.follow && run.opt.files.front() != "-") {
        return run.follow(run.opt.files.front());
    }
    for (const std::string& f : run.opt.files) run.readFile(f);
    if (run.tracker) run.tracker->finish();
    if (run.checkRun) {
        run.records += run.checkRun->records();
        run.shown += run.checkRun->shown();
        run.found = run.found || run.checkRun->found();
    }
    if (run.tracker && run.tracker->unexpectedReplies() > 0) {
        run.flush();
        const uint64_t n = run.tracker->unexpectedReplies();
        complain(run.tasksName,
                 std::to_string(n) +
                     (n == 1 ? " reply follows a message" : " replies follow messages") +
                     " from another SenderCompID than its ClientID: did the server "
                     "run with another task file?");
    }
    if (mode == Mode::Stats && run.stats.records() > 0) {
        if (run.opt.json) {
            std::string check;
            if (run.checker) run.checkCounts.printJson(check);
            run.stats.printJson(run.out, run.clientId.has_value(), run.checker ? &check : nullptr);
        } else {
            run.stats.print(run.out, run.clientId.has_value());
            if (run.checker) run.checkCounts.print(run.out);
        }
        run.shown = run.stats.records();
    }
    run.flush();
    if (run.records == 0 && !run.failed) {
        complain(run.opt.files.size() == 1
                     ? run.opt.files.front() == "-" ? "(standard input)" : run.opt.files.front()
                     : "the logs",
                 "no records");
    }
    if (run.failed) return 2;
    if (run.checker || run.checkRun)
        return run.found ? 0 : 1;  // --check: 1 when every message passed
    return run.shown > 0 ? 0 : 1;
}
