// quorvane-log: reads, follows and explains the quorvane audit log. The
// command line chooses one of the drivers (drivers.hpp).
#include "quorvane_version.hpp"
#include "tools/log/drivers.hpp"
#include "tools/log/options.hpp"
#include "tools/log/output.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

using namespace qlog;

namespace {

int run(int argc, char** argv) {
    Options opt;
    std::string error;
    if (!parseOptions(argc, argv, opt, error)) {
        complain("usage", error + " (see quorvane-log --help)");
        return 2;
    }
    if (opt.help) {
        emit(1, helpText());
        return 0;
    }
    if (opt.version) {
        emit(1, std::string(programName) + " " + std::string(programVersion) + "\n");
        return 0;
    }
    Style style;
    style.terminal = ::isatty(1) == 1;
    style.colour = style.terminal && std::getenv("NO_COLOR") == nullptr;

    if (opt.mode == Mode::Explain || opt.mode == Mode::Stats) return runExplainOrStats(opt, style);
    if (opt.mode == Mode::Orders) return runOrders(opt, style);
    if (opt.check) return runCheck(opt, style);
    return runListing(opt, style);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever fails on the way (memory, threads) is said and ends the
    // program with status 2, never with an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        complain("error", e.what());
    } catch (...) {
        complain("error", "an exception of an unknown type");
    }
    return 2;
}
