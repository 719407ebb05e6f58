// The --explain and --stats driver: every record paired with its reply
// (replies.hpp); --explain tells why a message got none, --stats counts,
// and with --check the findings of the selected inbound messages.
#include "tools/log/check.hpp"
#include "tools/log/drivers.hpp"
#include "tools/log/engine_hint.hpp"
#include "tools/log/explain.hpp"
#include "tools/log/explain_json.hpp"
#include "tools/log/filter.hpp"
#include "tools/log/input.hpp"
#include "tools/log/output.hpp"
#include "tools/log/record_consumer.hpp"
#include "tools/log/replies.hpp"
#include "tools/log/stats.hpp"
#include "tools/log/task_ids.hpp"

#include <cstdio>
#include <ctime>
#include <optional>

namespace qlog {

namespace {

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

class Explaining final : public RecordConsumer {
    // First: the members below are made from these.
    const Options& opt_;
    const Style& style_;
    std::optional<std::string> clientId_;
    std::string tasksName_;

public:
    Explaining(const Options& o, const Style& st, std::optional<std::string> clientId,
               std::string tasksName)
        : opt_(o),
          style_(st),
          clientId_(std::move(clientId)),
          tasksName_(std::move(tasksName)),
          stats(o.perConnection),
          tracker(clientId_, o.mode == Mode::Explain,
                  [this](const Resolution& r) { resolved(r); }) {}

    // Following: messages waiting longer than a reply takes are judged now.
    void idle() override {
        tracker.expire(nowLogMs());
        out.flush();
    }

    Stats stats;
    ReplyTracker tracker;
    std::optional<Checker> checker;  // --stats --check
    CheckCounts checkCounts;
    bool found = false;    // --check: some selected message has a finding
    uint64_t records = 0;  // whole records read, selected or not
    uint64_t shown = 0;

private:
    // --stats --check: every inbound message is followed; the selected ones
    // are checked and their findings counted.
    void check(const Record& r, bool selected) {
        if (r.dir == Dir::Send) {
            checker->outbound(r);
            return;
        }
        checker->inbound(r, selected, findings_);
        if (!selected) return;
        if (!findings_.empty()) found = true;
        checkCounts.add(r.peer, findings_);
    }

    void record(const Record& r) override {
        ++records;
        const bool selected = !opt_.filter.any() || matches(opt_.filter, r);
        if (checker) check(r, selected);
        const int64_t ms = timestampMs(r.timestamp);
        std::string_view type, sender;
        typeAndSender(r.msg, type, sender);
        if (selected && opt_.mode == Mode::Stats) stats.record(r, ms, type);
        tracker.add(r, ms, selected, type, sender);
        out.flushIfFull();
    }

    void resolved(const Resolution& r) {
        if (opt_.mode == Mode::Stats) {
            stats.resolved(r);
            return;
        }
        // A connection the server served in session mode needs no hint, nor
        // one whose Logon session mode dropped for its BeginString.
        if (!r.session && r.outcome != Outcome::WrongBeginString)
            engineHints_.note(r.peer, r.in.msg);
        if (!r.selected || r.fillOnly) return;
        if ((r.outcome == Outcome::Answered || r.outcome == Outcome::NoReplyDue) && !opt_.verbose)
            return;
        // An engine's connection is told once, under its first message shown.
        const std::string engine = r.session ? std::string() : engineHints_.take(r.peer);
        if (opt_.json) {
            appendExplanationJson(out.text, r, clientId_, tasksName_, engine, scratch_);
        } else {
            appendExplanation(out.text, r, clientId_, tasksName_, style_, scratch_);
            if (!engine.empty()) appendEngineHint(out.text, engine, style_);
        }
        ++shown;
    }

    Findings findings_;
    EngineHints engineHints_;
    std::vector<Field> scratch_;
};

}  // namespace

int runExplainOrStats(const Options& o, const Style& st) {
    const std::string tasksName = o.tasks.empty() ? tasksBeside(o.files.front()) : o.tasks;
    TaskIds ids;
    std::string reason;
    const bool tasksRead = readTaskIds(tasksName, ids, reason, o.session);
    // --explain needs the ClientID; --stats does without unless --tasks
    // named the file.
    if (!tasksRead && (o.mode == Mode::Explain || !o.tasks.empty())) {
        complain(tasksName, reason);
        return 2;
    }
    std::optional<std::string> clientId;
    if (tasksRead) clientId = ids.clientId;
    Explaining run(o, st, clientId, tasksName);
    // --check: the ServerID for TargetCompID, when the task file has one.
    if (o.check) {
        std::optional<std::string> serverId;
        if (tasksRead)
            serverId = ids.serverId;
        else
            complain(tasksName, reason + "; TargetCompID not checked");
        run.checker.emplace(serverId);
    }

    if (o.follow && o.files.front() != "-")
        return followFile(o.files.front(), o.fromStart ? SIZE_MAX : o.lines, run);
    const bool ok = readFiles(o.files, run);
    run.tracker.finish();
    if (run.tracker.unexpectedReplies() > 0) {
        run.out.flush();
        const uint64_t n = run.tracker.unexpectedReplies();
        complain(tasksName, std::to_string(n) +
                                (n == 1 ? " reply follows a message" : " replies follow messages") +
                                " from another SenderCompID than its ClientID: did the server "
                                "run with another task file?");
    }
    if (o.mode == Mode::Stats && run.stats.records() > 0) {
        if (o.json) {
            std::string check;
            if (run.checker) run.checkCounts.printJson(check);
            run.stats.printJson(run.out.text, clientId.has_value(), run.checker ? &check : nullptr);
        } else {
            run.stats.print(run.out.text, clientId.has_value());
            if (run.checker) run.checkCounts.print(run.out.text);
        }
        run.shown = run.stats.records();
    }
    run.out.flush();
    if (run.records == 0 && ok) complainNoRecords(o.files);
    if (!ok) return 2;
    if (run.checker) return run.found ? 0 : 1;  // --check: 1 when every message passed
    return run.shown > 0 ? 0 : 1;
}

}  // namespace qlog
