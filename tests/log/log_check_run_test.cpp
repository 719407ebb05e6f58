// --check's threads when something fails: a worker that throws, a thread
// that cannot start, and numbering restarted before the lines were drained.
// Each is said and ends the run; none ends the program with an abort.
#include "run_tool.hpp"
#include "support/process.hpp"
#include "tools/log/check_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <sys/resource.h>

namespace {

// The listing and the lines not read, as a CheckRun gives them.
struct Captured : qlog::CheckOutput {
    std::string text;
    void write(std::string_view t) override { text += t; }
    void notRead(uint64_t lineNo, std::string_view why) override {
        text += "line " + std::to_string(lineNo) + ": ";
        text += why;
        text += '\n';
    }
};

// Lines enough for a dozen blocks, every message with a finding (a
// SendingTime a day off) and a line that is no record now and then.
std::string manyLines() {
    std::string log;
    for (int i = 0; i < 20000; ++i) {
        log +=
            "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|9=49|35=0|49=CLI|"
            "56=SRV|34=" +
            std::to_string(i + 1) + "|52=20261215-10:00:00.000|10=000|\n";
        if (i % 1000 == 0) log += "no record\n";
    }
    return log;
}

qlog::CheckRunSettings settings(unsigned workers) {
    qlog::CheckRunSettings s;
    s.serverId = "SRV";
    s.workers = workers;
    return s;
}

TEST(CheckRunFailure, AFailedBlockEndsTheRunWithItsReason) {
    const std::string log = manyLines();
    Captured whole;
    {
        qlog::CheckRun run(settings(2), whole);
        run.lines(log);
        run.drain();
    }
    ASSERT_GT(whole.text.size(), std::size_t{1} << 20);
    // On the caller's thread (no workers) and on worker threads.
    for (const unsigned workers : {0u, 2u}) {
        std::atomic<int> blocks{0};
        qlog::CheckRunSettings s = settings(workers);
        s.beforeBlock = [&blocks] {
            if (++blocks == 4) throw std::runtime_error("no memory for the block");
        };
        Captured part;
        std::string failure;
        try {
            qlog::CheckRun run(std::move(s), part);
            run.lines(log);
            run.drain();
        } catch (const qlog::CheckRunFailed& e) {
            failure = e.what();
        }
        EXPECT_NE(failure.find("no memory for the block"), std::string::npos)
            << workers << " workers: " << failure;
        // What was written before the failure is the listing's start.
        EXPECT_FALSE(part.text.empty()) << workers;
        EXPECT_EQ(whole.text.compare(0, part.text.size(), part.text), 0) << workers;
        EXPECT_LT(part.text.size(), whole.text.size()) << workers;
    }
}

TEST(CheckRunFailure, NumberingRestartsOnlyAfterDrain) {
    Captured out;
    qlog::CheckRun run(settings(2), out);
    run.lines("no record\n");
    EXPECT_THROW(run.restartNumbering(), std::logic_error);
    run.drain();
    run.restartNumbering();
    run.line("still no record");
    run.drain();
    EXPECT_EQ(out.text,
              "line 1: not a whole record, skipped\n"
              "line 1: not a whole record, skipped\n");
}

// A thread that cannot start (a stack limit no address space holds) is said
// with status 2; -j 1 starts none and checks.
TEST(CheckRunFailure, AThreadThatCannotStartIsSaid) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime cannot map its memory under such a stack limit";
#endif
    TempDir dir;
    dir.write("quorvane.log",
              "[2026-12-14 10:00:00.000] [10.0.0.1:1000] <- RECV: 8=FIX.4.4|9=5|35=0|10=000|\n");
    dir.write("quorvane-tasks.txt", "127.0.0.1:1 | SRV | CLI\n");
    const auto hugeStacks = [] {
        const rlimit r{rlim_t{1} << 48, rlim_t{1} << 48};  // 256 TiB per thread
        ::setrlimit(RLIMIT_STACK, &r);
    };
    const ToolResult threads = runTool(dir.path(), {"--check", "-j", "3"}, 20000, hugeStacks);
    EXPECT_EQ(threads.status, 2) << threads.err;
    EXPECT_EQ(threads.out, "");
    EXPECT_EQ(threads.err.rfind("quorvane-log: --check: a checking thread could not start: ", 0),
              0u)
        << threads.err;
    EXPECT_NE(threads.err.find(" (-j 1 checks without threads)\n"), std::string::npos)
        << threads.err;
    const ToolResult alone = runTool(dir.path(), {"--check", "-j", "1"}, 20000, hugeStacks);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_NE(alone.out.find("garbled: CheckSum 000"), std::string::npos) << alone.out;
}

}  // namespace
