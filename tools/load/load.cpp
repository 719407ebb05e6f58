// quorvane-load: a load client for a FIX 4.4 acceptor such as quorvane.
//
// C connections log on (each Logon reply is checked), then for D seconds the
// connections ping-pong heartbeats, pipeline batches of heartbeats, send
// orders one after another, or just stay open (hold). Every reply is checked
// (BodyLength, CheckSum, MsgType, CompIDs, the echoed ClOrdID of an order) and
// counted as good, bad, missing or unexpected. Connections are driven by an
// epoll loop on one thread (more with --threads), so that on a small machine
// the client takes as little CPU from the server as it can.
//
// The parts: load_options (command line), load_worker (the event loop),
// load_run (threads and phases), load_report (the figures), startup_timing
// (--startup); the FIX text comes from the client-side library clientfix.
#include "load_options.hpp"
#include "load_report.hpp"
#include "load_run.hpp"
#include "startup_timing.hpp"

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const Options o = parseOptions(argc, argv);
    if (!o.startupProgram.empty()) return runStartup(o);
    RunResult r;
    if (!runLoad(o, r)) return 2;
    return reportLoad(o, r) ? 0 : 1;
}
