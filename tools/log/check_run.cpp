#include "tools/log/check_run.hpp"

#include "tools/log/json.hpp"
#include "tools/log/record.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <sched.h>

namespace qlog {

namespace {

// A block is handed to a worker once it holds this many bytes (or lines
// not read): large enough that taking and handing back cost nothing beside
// the checks, small enough that the blocks in flight stay a few MiB.
constexpr std::size_t blockBytes = std::size_t{128} << 10;
constexpr std::size_t blockLines = 2048;
// A buffer grown past this by one long line is given back afterwards.
constexpr std::size_t keepBytes = std::size_t{4} << 20;

// What a block's item stands for: a line not read, a reply of the server,
// or a message received, the one kind that is checked.
enum class ItemKind : uint8_t { NotRead, Reply, Received };

// The listing waiting in memory is written once it holds this much.
constexpr std::size_t flushBytes = std::size_t{1} << 20;

}  // namespace

// One block of lines, and what a worker made of it.
struct CheckRun::Block {
    // A line not read, standing before the line that begins at `at`.
    struct Torn {
        std::size_t at = 0;
        const char* why = nullptr;
    };
    struct Item {
        ItemKind kind = ItemKind::Received;
        bool selected = false;
        bool stateless = false;  // findings found by the worker
        bool rendered = false;   // its lines are in `shown`
        bool logout = false;     // Reply: a Logout
        uint64_t line = 0;       // NotRead: the line's place in the block, from 0
        const char* why = nullptr;
        std::string_view record;  // the record's text, to take apart again
        SeqInput in;              // in.sender is empty: it is senderAt/senderLen in `senders`
        std::size_t senderAt = 0, senderLen = 0;
        std::size_t shownAt = 0, shownEnd = 0;
    };

    std::string text;  // whole lines, each with its line feed
    std::vector<Torn> torn;
    // Made by the worker.
    std::vector<Item> items;
    std::string senders;  // the SenderCompIDs of the inbound messages
    std::string shown;    // the lines shown, as far as the worker could tell
    uint64_t records = 0;
    uint64_t lines = 0;   // lines in the block, torn ones included
    bool done = false;    // under the run's mutex
    std::string failure;  // under the run's mutex: why its worker failed

    bool empty() const { return text.empty() && torn.empty(); }
    void clear() {
        for (std::string* s : {&text, &senders, &shown}) {
            if (s->capacity() > keepBytes) std::string().swap(*s);
            s->clear();
        }
        torn.clear();
        items.clear();
        records = 0;
        lines = 0;
    }
};

struct CheckRun::Worker {
    explicit Worker(std::optional<std::string> serverId) : check(std::move(serverId)) {}
    MessageCheck check;
    Findings findings;
    ShownFields shown;  // the listing's fields of the message last looked at
    std::vector<Field> scratch;
};

namespace {

// A message's listing line (or --json object up to its findings) and the
// finding lines known so far.
// `shown`: the listing's fields, when the check found them (else nullptr).
void appendHead(std::string& out, const Record& r, const Findings& f, const CheckRunSettings& s,
                std::vector<Field>& scratch, const ShownFields* shown) {
    if (s.json) {
        appendJsonRecordHead(out, r, false, scratch);
        out += ",\"findings\":[";
        appendJsonFindingItems(out, f, true);
    } else {
        if (shown != nullptr && shown->known)
            appendOneLine(out, r, s.style, *shown);
        else
            appendOneLine(out, r, s.style);
        appendFindings(out, f, s.style);
    }
}

using Block = CheckRun::Block;
using Worker = CheckRun::Worker;

void workRecord(Block& b, Worker& w, const CheckRunSettings& s, const Record& r) {
    ++b.records;
    Block::Item& it = b.items.emplace_back();
    it.record = r.line;
    if (r.dir == Dir::Send) {
        std::string_view type, sender;
        typeAndSender(r.msg, type, sender);
        it.kind = ItemKind::Reply;
        it.in.peer = r.peer;
        it.in.ms = timestampMs(r.timestamp);
        it.logout = type == "5";
        return;
    }
    it.selected = !s.filter.any() || matches(s.filter, r);
    w.check.look(r, it.selected, w.findings, it.in, &w.shown);
    it.senderAt = b.senders.size();
    it.senderLen = it.in.sender.size();
    b.senders += it.in.sender;
    it.in.sender = {};
    it.stateless = it.selected && !w.findings.empty();
    if (it.selected && (it.stateless || s.verbose)) {
        it.rendered = true;
        it.shownAt = b.shown.size();
        appendHead(b.shown, r, w.findings, s, w.scratch, &w.shown);
        it.shownEnd = b.shown.size();
    }
}

// What an exception says, never empty.
std::string failureText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return *x.what() != '\0' ? x.what() : "an exception without a text";
    } catch (...) {
        return "an exception of an unknown type";
    }
}

void addTorn(Block& b, uint64_t line, const char* why) {
    Block::Item& it = b.items.emplace_back();
    it.kind = ItemKind::NotRead;
    it.line = line;
    it.why = why;
}

// Everything of a block that needs no other block.
void work(Block& b, Worker& w, const CheckRunSettings& s) {
    const char* const begin = b.text.data();
    const char* const end = begin + b.text.size();
    const char* p = begin;
    std::size_t nextTorn = 0;
    uint64_t line = 0;
    while (true) {
        while (nextTorn < b.torn.size() &&
               b.torn[nextTorn].at == static_cast<std::size_t>(p - begin))
            addTorn(b, line++, b.torn[nextTorn++].why);
        if (p == end) break;
        const char* const nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        std::string_view text(p, static_cast<std::size_t>(nl - p));
        p = nl + 1;
        // A log copied through tools that end lines with CR LF: the CR is
        // the line end's, not the message's.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        while (true) {
            const ParseResult r = parseRecord(text);
            if (r.whole) {
                workRecord(b, w, s, r.record);
                break;
            }
            addTorn(b, line, notWholeText);
            if (r.nextStart == std::string_view::npos) break;
            text.remove_prefix(r.nextStart);
        }
        ++line;
    }
    b.lines = line;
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

CheckRun::CheckRun(CheckRunSettings settings, CheckOutput& output)
    : settings_(std::move(settings)), output_(output) {
    const unsigned n = settings_.workers;
    // Twice as many blocks as workers and two more: every worker has the
    // next block waiting while the caller reads one and puts one out.
    const std::size_t blocks = n == 0 ? 1 : std::size_t{2} * n + 2;
    for (std::size_t i = 0; i < blocks; ++i) ring_.push_back(std::make_unique<Block>());
    if (n == 0) {
        own_ = std::make_unique<Worker>(settings_.serverId);
        return;
    }
    for (unsigned i = 0; i < n; ++i)
        workers_.push_back(std::make_unique<Worker>(settings_.serverId));
    try {
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this, i] { workerLoop(*workers_[i]); });
    } catch (const std::exception& e) {
        // The threads started are ended before the object is given up.
        stopWorkers();
        throw CheckRunFailed(std::string("a checking thread could not start: ") + e.what() +
                             " (-j 1 checks without threads)");
    }
}

CheckRun::~CheckRun() { stopWorkers(); }

void CheckRun::stopWorkers() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void CheckRun::flush() {
    if (out_.empty()) return;
    output_.write(out_);
    out_.clear();
}

void CheckRun::flushIfFull() {
    if (out_.size() >= flushBytes) flush();
}

void CheckRun::restartNumbering() {
    if (inFlight_ != 0 || !ring_[filling_]->empty())
        throw std::logic_error("CheckRun::restartNumbering with lines not yet drained");
    lineBase_ = 0;
}

void CheckRun::lines(std::string_view run) {
    while (!run.empty()) {
        Block& b = *ring_[filling_];
        // Whole lines up to the block's size; a longer line whole.
        const std::size_t room = b.text.size() < blockBytes ? blockBytes - b.text.size() : 0;
        std::size_t take = run.size();
        if (take > room) {
            const void* last = room > 0 ? ::memrchr(run.data(), '\n', room) : nullptr;
            if (last != nullptr) {
                take = static_cast<std::size_t>(static_cast<const char*>(last) - run.data()) + 1;
            } else if (b.text.empty()) {
                take = static_cast<std::size_t>(
                           static_cast<const char*>(std::memchr(run.data(), '\n', run.size())) -
                           run.data()) +
                       1;
            } else {
                take = 0;  // the block is full
            }
        }
        b.text.append(run.data(), take);
        run.remove_prefix(take);
        if (b.text.size() >= blockBytes || !run.empty()) submit();
    }
}

void CheckRun::line(std::string_view text) {
    Block& b = *ring_[filling_];
    b.text += text;
    b.text += '\n';
    if (b.text.size() >= blockBytes) submit();
}

void CheckRun::torn(const char* why) {
    Block& b = *ring_[filling_];
    b.torn.push_back({b.text.size(), why});
    if (b.torn.size() >= blockLines) submit();
}

void CheckRun::drain() {
    submit();
    while (inFlight_ > 0) finishOldest();
    flush();
}

void CheckRun::submit() {
    Block& b = *ring_[filling_];
    if (b.empty()) return;
    if (own_) {
        try {
            if (settings_.beforeBlock) settings_.beforeBlock();
            work(b, *own_, settings_);
        } catch (...) {
            flush();  // the listing up to this block
            throw CheckRunFailed("checking failed: " + failureText(std::current_exception()));
        }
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
    std::string failure;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&b] { return b.done; });
        failure.swap(b.failure);
    }
    if (!failure.empty()) {
        flush();  // the listing up to this block
        throw CheckRunFailed("a checking thread failed: " + failure);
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
        // An exception ends no thread and no program here: the block
        // carries it to the caller, which stops the run.
        std::string failure;
        try {
            if (settings_.beforeBlock) settings_.beforeBlock();
            work(*b, w, settings_);
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            b->failure = std::move(failure);
            b->done = true;
        }
        done_.notify_one();
    }
}

// In log order: MsgSeqNum followed, and the lines put out.
void CheckRun::assemble(Block& b) {
    records_ += b.records;
    // The worker's lines that follow each other unchanged are put out as
    // they lie in the block, not copied one message at a time: [runAt, runEnd).
    std::size_t runAt = 0, runEnd = 0;
    const auto closeRun = [&] {
        out_.append(b.shown, runAt, runEnd - runAt);
        runAt = runEnd;
    };
    for (Block::Item& it : b.items) {
        switch (it.kind) {
            case ItemKind::NotRead:
                closeRun();
                flush();
                output_.notRead(lineBase_ + it.line + 1, it.why);
                continue;
            case ItemKind::Reply: seq_.activity(it.in.peer, it.in.ms, it.logout); continue;
            case ItemKind::Received: break;
        }
        it.in.sender = std::string_view(b.senders.data() + it.senderAt, it.senderLen);
        const SeqVerdict v = seq_.inbound(it.in);
        if (!it.selected) continue;
        seqFindings_.clear();
        addSeqFindings(v, it.in, seqFindings_);
        const bool any = it.stateless || !seqFindings_.empty();
        if (any) found_ = true;
        if (!any && !settings_.verbose) continue;
        ++shown_;
        if (it.rendered) {
            if (it.shownAt != runEnd) {
                closeRun();
                runAt = it.shownAt;
            }
            runEnd = it.shownEnd;
            // Text lines that the worker finished: nothing to add.
            if (!settings_.json && seqFindings_.empty() && any) continue;
            closeRun();
        } else {
            closeRun();
            // Only the session found something: the worker did not know.
            const ParseResult p = parseRecord(it.record);
            appendHead(out_, p.record, Findings(), settings_, scratch_, nullptr);
        }
        if (settings_.json) {
            appendJsonFindingItems(out_, seqFindings_, !it.stateless);
            out_ += "]}\n";
        } else {
            if (!any) out_ += "    no findings\n";
            appendFindings(out_, seqFindings_, settings_.style);
        }
        flushIfFull();
    }
    // A long run goes out from the block itself.
    if (runEnd - runAt >= blockBytes / 2) {
        flush();
        output_.write(std::string_view(b.shown).substr(runAt, runEnd - runAt));
    } else {
        closeRun();
        flushIfFull();
    }
    lineBase_ += b.lines;
}

}  // namespace qlog
