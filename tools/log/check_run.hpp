// --check's listing (text or --json) with the work spread over threads.
// Lines are gathered into blocks of about 128 KiB (a line feed after each). Worker threads take a
// block each and do everything that needs no other message: the record
// taken apart, the filters, framing, the FIX 4.4 dictionary, TargetCompID,
// SendingTime, and the lines of each message that has findings so far. The
// calling thread takes the blocks back in log order, follows MsgSeqNum
// (which needs every earlier message) and puts the output together. The
// output is byte for byte what one thread gives; with no workers it is one
// thread. Memory: a fixed number of blocks in flight, whatever the log's size.
#pragma once

#include "tools/log/check.hpp"
#include "tools/log/filter.hpp"
#include "tools/log/format.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qlog {

struct CheckRunSettings {
    Filter filter;
    bool verbose = false;  // -v: clean messages too
    bool json = false;
    Style style;
    std::optional<std::string> serverId;  // TargetCompID expected; none: not checked
    unsigned workers = 0;                 // threads beside the caller's; 0: the caller does all
    // Tests: called on the thread that checks a block, before it does; an
    // exception from it is that thread's failure.
    std::function<void()> beforeBlock;
};

// The worker threads worth starting by default: one per CPU this process
// may run on, at most 8; none on one CPU.
unsigned defaultCheckWorkers();

// Where --check's listing goes, in log order.
class CheckOutput {
public:
    virtual ~CheckOutput() = default;
    // The next bytes of the listing.
    virtual void write(std::string_view text) = 0;
    // Line `lineNo` (from 1) was not read as a record, for `why`; every
    // byte of the listing before it was written.
    virtual void notRead(uint64_t lineNo, std::string_view why) = 0;
};

// A checking thread could not start, or failed on a block: the run cannot
// go on. The listing up to the block that failed was written.
class CheckRunFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CheckRun {
public:
    // Starts the worker threads; CheckRunFailed when one cannot start.
    CheckRun(CheckRunSettings settings, CheckOutput& output);
    ~CheckRun();
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    // Whole lines of the log, each with its line feed.
    void lines(std::string_view run);
    // One line of the log, without its line feed.
    void line(std::string_view text);
    // The next line of the log is not read, for this reason (a static text).
    void torn(const char* why);
    // Every line given so far checked and its output written, in order:
    // at the end of a file, and when following, whenever no more is there.
    // These three throw CheckRunFailed when a block failed.
    void drain();
    // The next line is line 1 again (a file read anew). Only right after
    // drain(): std::logic_error when lines are still waiting.
    void restartNumbering();

    uint64_t records() const { return records_; }  // whole records read
    uint64_t shown() const { return shown_; }      // messages shown
    bool found() const { return found_; }          // a selected message had findings

    struct Block;
    struct Worker;

private:
    void submit();
    void finishOldest();
    void assemble(Block& b);
    void workerLoop(Worker& w);
    void stopWorkers();
    void flushIfFull();
    void flush();

    CheckRunSettings settings_;
    CheckOutput& output_;
    std::string out_;  // the listing, waiting to be written

    std::vector<std::unique_ptr<Block>> ring_;  // blocks in flight, in log order from oldest_
    std::size_t oldest_ = 0, filling_ = 0, inFlight_ = 0;
    std::unique_ptr<Worker> own_;  // the caller's, when there are no workers
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::vector<Block*> queue_;  // submitted, not yet taken, oldest first
    std::size_t queueHead_ = 0;
    bool stop_ = false;

    SeqFollower seq_;
    uint64_t lineBase_ = 0;  // lines before the block put out next
    Findings seqFindings_;
    std::vector<Field> scratch_;
    uint64_t records_ = 0, shown_ = 0;
    bool found_ = false;
};

}  // namespace qlog
