// quorvane-load: a load client for a FIX acceptor such as quorvane (FIX 4.4;
// with --session any version session mode speaks, a session per connection).
//
// C connections log on (each Logon reply is checked), then for D seconds the
// connections ping-pong heartbeats, pipeline batches of heartbeats, send
// orders one after another, or just stay open (hold). Every reply is checked
// (BodyLength, CheckSum, MsgType, CompIDs, the echoed ClOrdID of an order) and
// counted as good, bad, missing or unexpected. Connections are driven by an
// epoll loop on one thread (more with --threads), so that on a small machine
// the client takes as little CPU from the server as it can.
//
// The parts: load_options (command line), load_settings (the task file and
// the sessions), load_worker (the event loop, each reply checked by
// clientfix in its session's version), load_run (threads and phases),
// load_report (the figures), startup_timing
// (--startup); the FIX text comes from the client-side library clientfix.
#include "load_options.hpp"
#include "load_report.hpp"
#include "load_run.hpp"
#include "load_settings.hpp"
#include "startup_timing.hpp"

#include "clientfix/connection.hpp"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// One connection opened and closed before the run, so that a server that is
// not there is one line and status 2, not a table of failed connections.
bool serverReachable(const Options& o, std::string& why) {
    for (const std::string& address : addressList(o.address)) {
        std::string host, port;
        if (!cfix::splitHostPort(address, host, port, why)) {
            std::string what = "address \"";
            what += address;
            what += "\": ";
            why.insert(0, what);
            return false;
        }
        cfix::Connection probe;
        why = probe.open(host, port, static_cast<int>(o.timeout * 1000));
        if (!why.empty()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Options o = parseOptions(argc, argv);
    if (!o.startupProgram.empty()) return runStartup(o);
    std::string why;
    if (!fillSettings(o, why) || !serverReachable(o, why)) {
        std::fprintf(stderr, "quorvane-load: %s\n", why.c_str());
        return 2;
    }
    RunResult r;
    if (!runLoad(o, r)) return 2;
    return reportLoad(o, r) ? 0 : 1;
}
