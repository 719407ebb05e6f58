/*
 * Turns the command line into an Options value in one pass from left to right, followed by the
 * checks and defaults that depend on more than one option. A bad option, value or combination ends
 * the process with status 2 through usageError, so parseOptions returns only when everything it
 * was given has passed. When an option is repeated the last value wins, and --help exits with
 * status 0 as soon as it is reached, even if a later argument is wrong.
 */
#include "load_options.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Printed as it stands, so the limits and defaults quoted here are not tied to the code. A change
// to a range or a mode-dependent default in parseOptions has to be repeated in this text.
constexpr const char* usageText = R"(Usage: quorvane-load [options]
       quorvane-load --startup PROGRAM [--rounds N]

Load client for a FIX 4.4 acceptor (quorvane). Every connection first logs on
and checks the Logon reply, then, for the measuring time, runs one mode:

  pingpong   one Heartbeat in flight per connection; each reply triggers the next
  pipeline   batches of K Heartbeats in one write; the next batch when all K are answered
  orders     one NewOrderSingle in flight per connection (reply expected after ~300 ms)
  hold       connections stay open and idle; then each sends one Heartbeat. With
             --server-pid, reports the server's resident memory and threads
             per connection over the idle server (from /proc/PID/status)

Every reply is checked: layout, BodyLength, CheckSum, MsgType, SenderCompID and
TargetCompID, and for orders the echoed ClOrdID; a Heartbeat reply carries no
identity, so a duplicate shows as one reply too many, caught by listening a
little longer once all replies are in. The exit status is 1 when any
reply was bad, missing or unexpected or a connection failed, 2 on a usage or
set-up error, 0 otherwise.

Options:
  -a, --address HOST:PORT  server address (default 127.0.0.1:9876; [v6]:port for IPv6)
  -s, --sender ID          SenderCompID of our messages (default QUARN_CLIENT)
  -t, --target ID          TargetCompID of our messages (default Q-EXCHANGE)
  -m, --mode MODE          pingpong, pipeline, orders or hold (default pingpong)
  -c, --connections C      number of connections (default 1, at most 10000)
  -d, --duration SECONDS   measuring time, decimals allowed (default 5)
  -k, --batch K            pipeline: Heartbeats per write (default 16)
  -w, --warmup SECONDS     unmeasured load before the measuring time
                           (default 0.5 for pingpong and pipeline, else 0)
  -T, --threads N          event-loop threads (default 1)
  -p, --server-pid PID     also report the server's CPU per reply, and (hold)
                           its memory and threads per connection
      --spread SECONDS     start the connections' first requests evenly over this
                           time instead of all at once (default 0.3 for orders,
                           so 500 clients send as independent clients do, not
                           in one burst; 0 for the other modes)
      --timeout SECONDS    wait this long for outstanding replies at the end,
                           and for all logons at the start (default 5)
      --session            for quorvane --session: log on with 34=1 and 141=Y, then
                           send numbered TestRequests with the current SendingTime
                           (each answered by a Heartbeat); pingpong and pipeline
      --kv                 print the results as one line of key=value pairs
      --startup PROGRAM    start PROGRAM in the current directory N times and
                           time each run from exec to its "Listening on" line
      --rounds N           start-up rounds (default 5)
  -h, --help               this text

Example:
  quorvane-load -a 127.0.0.1:9876 -m pingpong -c 16 -d 10
  quorvane-load -a 127.0.0.1:9876 -m pingpong --session -d 3
)";

// Reads the whole of `text` as one number from lo to hi, both included, or does not return. strtod
// also takes exponents, so "1e3" is 1000, while "5s" is refused for its trailing letter.
double parseNumber(const char* opt, const char* text, double lo, double hi) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number look bad.
    errno = 0;
    const double v = std::strtod(text, &end);
    // end == text catches text with no number in it. The range test is a negated "inside" test
    // because NaN compares false with everything: written as v < lo || v > hi it would let "nan"
    // through.
    if (errno != 0 || end == text || *end != '\0' || !(v >= lo && v <= hi))
        usageError(std::string("bad value for ") + opt + ": " + text);
    return v;
}

}  // namespace

// These are the same words that --mode accepts. The switch has no default, which lets a compiler
// warn when a new mode is not handled here.
const char* modeName(Mode m) {
    switch (m) {
        case Mode::PingPong: return "pingpong";
        case Mode::Pipeline: return "pipeline";
        case Mode::Orders: return "orders";
        case Mode::Hold: return "hold";
    }
    return "?";
}

// Never returns, which the callers rely on: parseNumber reaches its return, and the value lambda
// its ++i, only with good input.
[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "quorvane-load: %s\n(see quorvane-load --help)\n", why.c_str());
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument and moves `i` past it, so that the loop does not read it as an
        // option. The argument is taken whatever it looks like: "-s -t" makes "-t" the sender.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError("missing value for " + std::string(a));
            return argv[++i];
        };
        // Options match as whole words, so a value has to be a separate argument; "--batch=8" ends
        // up as an unknown option.
        if (a == "-h" || a == "--help") {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else if (a == "-a" || a == "--address") {
            o.address = value();
        } else if (a == "-s" || a == "--sender") {
            o.sender = value();
        } else if (a == "-t" || a == "--target") {
            o.target = value();
        } else if (a == "-m" || a == "--mode") {
            const std::string_view m = value();
            if (m == "pingpong")
                o.mode = Mode::PingPong;
            else if (m == "pipeline")
                o.mode = Mode::Pipeline;
            else if (m == "orders")
                o.mode = Mode::Orders;
            else if (m == "hold")
                o.mode = Mode::Hold;
            else
                usageError("unknown mode: " + std::string(m));
        } else if (a == "-c" || a == "--connections") {
            // The range is checked before the cast, so the value fits an int. The cast drops any
            // fraction: 2.9 gives 2, and the lower bound of 1 rules out 0.
            o.connections = static_cast<int>(parseNumber("--connections", value(), 1, 10000));
        } else if (a == "-d" || a == "--duration") {
            o.duration = parseNumber("--duration", value(), 0.01, 86400);
        } else if (a == "-k" || a == "--batch") {
            o.batch = static_cast<int>(parseNumber("--batch", value(), 1, 1000));
        } else if (a == "-w" || a == "--warmup") {
            o.warmup = parseNumber("--warmup", value(), 0, 3600);
        } else if (a == "-T" || a == "--threads") {
            o.threads = static_cast<int>(parseNumber("--threads", value(), 1, 64));
        } else if (a == "-p" || a == "--server-pid") {
            // Whole numbers up to 2^30 are exact in a double, so the process ID comes through
            // parseNumber unchanged.
            o.serverPid = static_cast<pid_t>(parseNumber("--server-pid", value(), 1, 1 << 30));
        } else if (a == "--spread") {
            o.spread = parseNumber("--spread", value(), 0, 3600);
        } else if (a == "--timeout") {
            o.timeout = parseNumber("--timeout", value(), 0.1, 3600);
        } else if (a == "--session") {
            o.session = true;
        } else if (a == "--kv") {
            o.kv = true;
        } else if (a == "--startup") {
            o.startupProgram = value();
        } else if (a == "--rounds") {
            o.rounds = static_cast<int>(parseNumber("--rounds", value(), 1, 1000));
        } else {
            usageError("unknown option: " + std::string(a));
        }
    }
    // Checked after the loop because --session and --mode may come in either order.
    if (o.session && o.mode != Mode::PingPong && o.mode != Mode::Pipeline)
        usageError("--session goes with the pingpong and pipeline modes");
    // The command line cannot give a negative warm-up or spread, as both ranges start at 0, so a
    // negative value means the option was absent. An explicit "--warmup 0" therefore stays 0 in
    // pingpong mode. The choice waits until here because it needs the final mode.
    if (o.warmup < 0) o.warmup = (o.mode == Mode::PingPong || o.mode == Mode::Pipeline) ? 0.5 : 0;
    if (o.spread < 0) o.spread = o.mode == Mode::Orders ? 0.3 : 0;
    // More threads than connections would leave some with nothing to drive: -T 8 with -c 3 gives 3
    // threads.
    if (o.threads > o.connections) o.threads = o.connections;
    return o;
}
