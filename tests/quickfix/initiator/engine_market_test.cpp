// A stock FIX engine trading in the server's order books: qf_market
// (QuickFIX, its dictionary checks on) against `quorvane --session` started
// in a temporary directory with instruments marked for matching, in FIX 4.4,
// FIXT 1.1 / FIX 5.0 SP2 and FIX 4.2. Two sessions trade with each other
// while a third watches the market data; one session trades against the
// venue's synthetic quotes. A run passes only when every report and market
// data entry is what the book did, with no Reject either way.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "support/process.hpp"

namespace {

using engine_test::Child;

// XBT, SOL and ETH trade in a book (SOL against the venue's quotes, whose
// walk does not step within a run, so that the prices a run sees hold
// still; ETH's step every 50 ms); AAPL does not.
constexpr const char* instruments =
    "instrument XBT reference=100 band=50..150 book\n"
    "instrument AAPL reference=190.5\n"
    "instrument SOL reference=10 liquidity=5 size=100 spread=0.02 tick=0.01 interval=60000 "
    "seed=7\n"
    "instrument ETH reference=20 liquidity=3 size=10 spread=0.02 tick=0.01 interval=50 seed=3\n";

// `quorvane --session` with those instruments, serving QUARN_CLIENT and,
// through a "*" line, any other SenderCompID.
class MarketServer {
public:
    MarketServer() {
        dir_.write("quorvane-scenarios.txt", instruments);
        listening_ = startListening(
            dir_,
            [](int port) {
                return taskLine(port) + "127.0.0.1:" + std::to_string(port) + " | Q-EXCHANGE | *\n";
            },
            0, {"--session"});
    }
    bool listening() const {
        return listening_.server &&
               listening_.server->output().find("(Audit: ON)\n") != std::string::npos;
    }
    int port() const { return listening_.port; }
    const TempDir& dir() const { return dir_; }
    std::string output() const { return listening_.server ? listening_.server->output() : ""; }
    std::string auditLog() const {
        return dir_.exists("quorvane.log") ? dir_.read("quorvane.log") : "";
    }

private:
    TempDir dir_;
    Listening listening_;
};

struct MarketRun {
    const char* scenario;  // qf_market's
    const char* version;
};

void PrintTo(const MarketRun& r, std::ostream* os) { *os << r.scenario << " in " << r.version; }

class EngineMarket : public ::testing::TestWithParam<MarketRun> {};

TEST_P(EngineMarket, EveryAnswerIsWhatTheMarketDid) {
    const MarketRun& r = GetParam();
    MarketServer server;
    ASSERT_TRUE(server.listening()) << server.output();
    TempDir client;
    Child engine(client.path(), "market.txt",
                 {QF_MARKET_BIN, "--version", r.version, r.scenario, std::to_string(server.port()),
                  client.file("engine")});
    const int status = engine.waitExit(45000);
    const std::string out = engine.output();
    std::string fails;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("fail ", 0) == 0) fails += line + "\n";
    const std::string why = "exit status " + std::to_string(status) + "\n" + fails +
                            "--- engine ---\n" + out + "--- server console ---\n" +
                            server.output() + "--- server audit log ---\n" + server.auditLog();
    EXPECT_EQ(status, 0) << why;
    EXPECT_NE(out.find(std::string("summary ") + r.scenario + " pass"), std::string::npos) << why;
    // The server's side of it: no Reject either way in its audit log.
    const std::string log = server.auditLog();
    EXPECT_EQ(countOf(log, "|35=3|"), 0u) << log;
    EXPECT_EQ(countOf(log, "|35=j|"), 0u) << log;
}

std::vector<MarketRun> marketRuns() {
    std::vector<MarketRun> runs;
    for (const char* scenario : {"trade", "liquidity", "walk", "refusals"})
        for (const char* version : {"FIX.4.4", "FIX.5.0SP2", "FIX.4.2"})
            runs.push_back({scenario, version});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(QuickFix, EngineMarket, ::testing::ValuesIn(marketRuns()),
                         [](const ::testing::TestParamInfo<MarketRun>& p) {
                             std::string name = p.param.scenario;
                             name += '_';
                             for (const char* c = p.param.version; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
