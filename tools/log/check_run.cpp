#include "tools/log/check_run.hpp"

#include "tools/log/json.hpp"
#include "tools/log/record.hpp"

#include <algorithm>
#include <sched.h>

namespace qlog {

namespace {

// A block is handed to a worker once it holds this many bytes or lines:
// large enough that taking and handing back cost nothing beside the
// checks, small enough that the blocks in flight stay a few MiB.
constexpr std::size_t blockBytes = std::size_t{128} << 10;
constexpr std::size_t blockLines = 2048;
// A buffer grown past this by one long line is given back afterwards.
constexpr std::size_t keepBytes = std::size_t{4} << 20;

enum class Kind : uint8_t { Torn, Outbound, Inbound };

}  // namespace

// One block of lines, and what a worker made of it.
struct CheckRun::Block {
    struct Line {
        std::size_t at = 0, len = 0;  // in `text`
        uint64_t lineNo = 0;
        const char* torn = nullptr;  // set: a line not read, for this reason
    };
    struct Item {
        Kind kind = Kind::Inbound;
        bool selected = false;
        bool stateless = false;  // findings found by the worker
        bool rendered = false;   // its lines are in `shown`
        bool logout = false;     // Outbound: a Logout
        uint64_t lineNo = 0;     // Torn
        const char* why = nullptr;
        std::string_view line;  // the record's text, to take apart again
        SeqInput in;            // in.sender is empty: it is senderAt/senderLen in `senders`
        std::size_t senderAt = 0, senderLen = 0;
        std::size_t shownAt = 0, shownEnd = 0;
    };

    std::string text;  // the lines, one after the other
    std::vector<Line> lines;
    // Made by the worker.
    std::vector<Item> items;
    std::string senders;  // the SenderCompIDs of the inbound messages
    std::string shown;    // the lines shown, as far as the worker could tell
    uint64_t records = 0;
    bool done = false;  // under the run's mutex

    void clear() {
        for (std::string* s : {&text, &senders, &shown}) {
            if (s->capacity() > keepBytes) std::string().swap(*s);
            s->clear();
        }
        lines.clear();
        items.clear();
        records = 0;
    }
};

struct CheckRun::Worker {
    explicit Worker(std::optional<std::string> serverId) : check(std::move(serverId)) {}
    MessageCheck check;
    Findings findings;
    std::vector<Field> scratch;
};

namespace {

// A message's listing line (or --json object up to its findings) and the
// finding lines known so far.
void appendHead(std::string& out, const Record& r, const Findings& f, const CheckRunSettings& s,
                std::vector<Field>& scratch) {
    if (s.json) {
        appendJsonRecordHead(out, r, false, scratch);
        out += ",\"findings\":[";
        appendJsonFindingItems(out, f, true);
    } else {
        appendOneLine(out, r, s.style);
        appendFindings(out, f, s.style);
    }
}

using Block = CheckRun::Block;
using Worker = CheckRun::Worker;

void workRecord(Block& b, Worker& w, const CheckRunSettings& s, const Record& r) {
    ++b.records;
    Block::Item& it = b.items.emplace_back();
    it.line = r.line;
    if (r.dir == Dir::Send) {
        std::string_view type, sender;
        typeAndSender(r.msg, type, sender);
        it.kind = Kind::Outbound;
        it.in.peer = r.peer;
        it.in.ms = timestampMs(r.timestamp);
        it.logout = type == "5";
        return;
    }
    it.selected = !s.filter.any() || matches(s.filter, r);
    w.check.look(r, it.selected, w.findings, it.in);
    it.senderAt = b.senders.size();
    it.senderLen = it.in.sender.size();
    b.senders += it.in.sender;
    it.in.sender = {};
    it.stateless = it.selected && !w.findings.empty();
    if (it.selected && (it.stateless || s.verbose)) {
        it.rendered = true;
        it.shownAt = b.shown.size();
        appendHead(b.shown, r, w.findings, s, w.scratch);
        it.shownEnd = b.shown.size();
    }
}

// Everything of a block that needs no other block.
void work(Block& b, Worker& w, const CheckRunSettings& s) {
    for (const Block::Line& l : b.lines) {
        if (l.torn != nullptr) {
            Block::Item& it = b.items.emplace_back();
            it.kind = Kind::Torn;
            it.lineNo = l.lineNo;
            it.why = l.torn;
            continue;
        }
        std::string_view text(b.text.data() + l.at, l.len);
        // A log copied through tools that end lines with CR LF: the CR is
        // the line end's, not the message's.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        while (true) {
            const ParseResult p = parseRecord(text);
            if (p.whole) {
                workRecord(b, w, s, p.record);
                break;
            }
            Block::Item& it = b.items.emplace_back();
            it.kind = Kind::Torn;
            it.lineNo = l.lineNo;
            it.why = notWholeText;
            if (p.nextStart == std::string_view::npos) break;
            text.remove_prefix(p.nextStart);
        }
    }
}

}  // namespace

unsigned defaultCheckWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
    if (cpus <= 1) return 0;
    return static_cast<unsigned>(std::min(cpus, 8));
}

CheckRun::CheckRun(CheckRunSettings settings, std::string& out, std::function<void()> flushIfFull,
                   TornFn torn)
    : settings_(std::move(settings)),
      out_(out),
      flushIfFull_(std::move(flushIfFull)),
      torn_(std::move(torn)) {
    const unsigned n = settings_.workers;
    // Twice as many blocks as workers and two more: every worker has the
    // next block waiting while the caller reads one and puts one out.
    const std::size_t blocks = n == 0 ? 1 : std::size_t{2} * n + 2;
    for (std::size_t i = 0; i < blocks; ++i) ring_.push_back(std::make_unique<Block>());
    if (n == 0) {
        own_ = std::make_unique<Worker>(settings_.serverId);
        return;
    }
    for (unsigned i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>(settings_.serverId));
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this, i] { workerLoop(*workers_[i]); });
}

CheckRun::~CheckRun() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void CheckRun::line(std::string_view text, uint64_t lineNo) {
    Block& b = *ring_[filling_];
    b.lines.push_back({b.text.size(), text.size(), lineNo, nullptr});
    b.text += text;
    if (b.text.size() >= blockBytes || b.lines.size() >= blockLines) submit();
}

void CheckRun::torn(uint64_t lineNo, const char* why) {
    Block& b = *ring_[filling_];
    b.lines.push_back({b.text.size(), 0, lineNo, why});
    if (b.lines.size() >= blockLines) submit();
}

void CheckRun::drain() {
    submit();
    while (inFlight_ > 0) finishOldest();
}

void CheckRun::submit() {
    Block& b = *ring_[filling_];
    if (b.lines.empty()) return;
    if (own_) {
        work(b, *own_, settings_);
        assemble(b);
        b.clear();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        b.done = false;
        queue_.push_back(&b);
    }
    work_.notify_one();
    ++inFlight_;
    filling_ = (filling_ + 1) % ring_.size();
    // Every block in flight: the next one to fill is the oldest.
    if (inFlight_ == ring_.size()) finishOldest();
}

void CheckRun::finishOldest() {
    Block& b = *ring_[oldest_];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&b] { return b.done; });
    }
    assemble(b);
    b.clear();
    oldest_ = (oldest_ + 1) % ring_.size();
    --inFlight_;
}

void CheckRun::workerLoop(Worker& w) {
    while (true) {
        Block* b = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stop_ || queueHead_ < queue_.size(); });
            if (queueHead_ == queue_.size()) return;
            b = queue_[queueHead_++];
            if (queueHead_ == queue_.size()) {
                queue_.clear();
                queueHead_ = 0;
            }
        }
        work(*b, w, settings_);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            b->done = true;
        }
        done_.notify_one();
    }
}

// In log order: MsgSeqNum followed, and the lines put out.
void CheckRun::assemble(Block& b) {
    records_ += b.records;
    for (Block::Item& it : b.items) {
        switch (it.kind) {
            case Kind::Torn: torn_(it.lineNo, it.why); continue;
            case Kind::Outbound: seq_.activity(it.in.peer, it.in.ms, it.logout); continue;
            case Kind::Inbound: break;
        }
        it.in.sender = std::string_view(b.senders.data() + it.senderAt, it.senderLen);
        const SeqVerdict v = seq_.inbound(it.in);
        if (!it.selected) continue;
        seqFindings_.clear();
        addSeqFindings(v, it.in, seqFindings_);
        const bool any = it.stateless || !seqFindings_.empty();
        if (any) found_ = true;
        if (!any && !settings_.verbose) continue;
        if (it.rendered) {
            out_.append(b.shown, it.shownAt, it.shownEnd - it.shownAt);
        } else {
            // Only the session found something: the worker did not know.
            const ParseResult p = parseRecord(it.line);
            appendHead(out_, p.record, Findings(), settings_, scratch_);
        }
        if (settings_.json) {
            appendJsonFindingItems(out_, seqFindings_, !it.stateless);
            out_ += "]}\n";
        } else {
            if (!any) out_ += "    no findings\n";
            appendFindings(out_, seqFindings_, settings_.style);
        }
        ++shown_;
        flushIfFull_();
    }
}

}  // namespace qlog
