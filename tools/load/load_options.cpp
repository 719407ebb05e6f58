#include "load_options.hpp"

#include "quorvane_version.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <string_view>

namespace {

constexpr const char* usageText = R"(Usage: quorvane-load [options]
       quorvane-load --startup PROGRAM [--rounds N]

Load client for a FIX acceptor (quorvane). Every connection first logs on
and checks the Logon reply, then, for the measuring time, runs one mode:

  pingpong   one Heartbeat in flight per connection; each reply triggers the next
  pipeline   batches of K Heartbeats in one write; the next batch when all K are answered
  orders     one NewOrderSingle in flight per connection (reply expected after ~300 ms)
  hold       connections stay open and idle; then each sends one Heartbeat (a
             TestRequest with --session). With --server-pid, reports the
             server's resident memory and threads per connection over the
             idle server (from /proc/PID/status)
  match      limit NewOrderSingles of one symbol at one price that cross in the
             server's book: connection i sends buy, sell, buy, ... (odd ones
             sell first), at --rate orders a second over all connections, or
             unthrottled the next order on the last one's New; measures
             orders a second and the latency from an order to both sides'
             trade reports (150=F, paired by SecondaryExecID 527; from the later
             order of the two); every connection sends an even number, so
             that buys and sells are as many, all cross and the book is left
             empty

Every reply is checked: layout, BodyLength, CheckSum, MsgType, SenderCompID and
TargetCompID, and for orders the echoed ClOrdID (match: every order's New and
trade report once each, the two reports of a trade of opposite sides, at the
price and quantity sent); a Heartbeat reply carries no
identity, so a duplicate shows as one reply too many, caught by listening a
little longer once all replies are in. The exit status is 1 when any
reply was bad, missing or unexpected or a connection failed during the run,
2 on a usage or set-up error or when the server cannot be reached at all
(one line on standard error), 0 otherwise.

Options:
  -a, --address HOST:PORT  server address ([v6]:port for IPv6; default: from
                           ./quorvane-tasks.txt, else 127.0.0.1:9876); several,
                           A,B,...: the connections in as many slices, the
                           first slice to A (an engine that serves only so
                           many sessions a process)
  -s, --sender ID          SenderCompID of our messages (default: the file's
                           ClientID, else QUARN_CLIENT)
  -t, --target ID          TargetCompID of our messages (default: the file's
                           ServerID, else Q-EXCHANGE)
  -m, --mode MODE          pingpong, pipeline, orders, hold or match (default
                           pingpong)
  -c, --connections C      number of connections (default 1, at most 10000)
  -d, --duration SECONDS   measuring time, decimals allowed (default 5)
  -k, --batch K            pipeline: Heartbeats per write (default 16)
  -w, --warmup SECONDS     unmeasured load before the measuring time
                           (default 0.5 for pingpong, pipeline and match,
                           else 0)
  -T, --threads N          event-loop threads (default 1; match: 1 only, a
                           trade's two reports come on two connections)
  -p, --server-pid PID     also report the server's CPU per reply, and (hold)
                           its memory and threads per connection
      --spread SECONDS     start the connections' first requests evenly over this
                           time instead of all at once (default 0.3 for orders,
                           so 500 clients send as independent clients do, not
                           in one burst; 0 for the other modes)
      --timeout SECONDS    wait this long for outstanding replies at the end,
                           and for all logons at the start (default 5)
      --session            for quorvane --session: every connection its own FIX
                           session, logged on with 34=1 and 141=Y (the numbers
                           start afresh on every run), then numbered messages
                           with the current SendingTime: TestRequests (each
                           answered by a Heartbeat) in pingpong, pipeline and
                           hold, orders (the Fill is the reply; the New before
                           it is skipped) in orders. Connection i logs on as
                           the i-th session the task file names for the
                           address, then, with a "*" ClientID line there, as
                           LOAD0001, LOAD0002, ...; with -s, one connection
      --sender-prefix P    --session: every connection logs on as P0001, P0002,
                           ... (TargetCompID: -t, else the file's ServerID)
      --fix-version V      --session: the version of every connection: FIX.4.2,
                           FIX.4.3, FIX.4.4 or FIX.5.0SP2 (BeginString FIXT.1.1,
                           DefaultApplVerID 9 on the Logon); default: the
                           version the task file pins the session to, else
                           FIX.4.4
      --symbol SYMBOL      match: the orders' Symbol (default XBT), an
                           instrument the server trades in a book
      --price PRICE        match: the orders' limit Price (default 100)
      --rate N             match: orders a second over all connections, sent
                           on a fixed schedule whatever the replies (default
                           0: unthrottled)
      --own-fill           match: every order is answered by a fill of its own
                           (a server without a book, such as quorvane-floor
                           --fill-now): the latency is to that one report
      --kv                 print the results as one line of key=value pairs
      --startup PROGRAM    start PROGRAM in the current directory N times and
                           time each run from exec to its "Listening on" line
      --rounds N           start-up rounds (default 5)
  -h, --help               this text
      --version            print the version and exit

Examples:
  quorvane-load -m pingpong -c 16 -d 10     # the server of ./quorvane-tasks.txt
  quorvane-load -a 127.0.0.1:9876 -m orders -c 100 -d 5
  quorvane-load -m pingpong --session -d 3    # against quorvane --session
  quorvane-load -m orders --session -c 256 --fix-version FIX.4.2   # a "*" line
  quorvane-load -m match --session -c 16 --rate 10000 --symbol XBT   # a book
)";

double parseNumber(const char* opt, const char* text, double lo, double hi) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= lo && v <= hi))
        usageError(std::string("bad value for ") + opt + ": " + text);
    return v;
}

// The option getopt_long stopped at, as typed: "--name" (without a value
// joined by "="), or "-x" for the short option `shortOpt`.
std::string optionText(const char* arg, int shortOpt) {
    const std::string_view a = arg;
    if (a.rfind("--", 0) == 0) return std::string(a.substr(0, a.find('=')));
    return std::string("-") + static_cast<char>(shortOpt);
}

// A --sender-prefix or --symbol: printable ASCII without blanks, so that the
// names made from it are values a FIX message can carry.
std::string fieldText(const char* opt, const char* text) {
    const std::string_view p = text;
    if (p.empty() || p.size() > 32) usageError(std::string("bad value for ") + opt + ": " + text);
    for (const char c : p)
        if (c <= ' ' || c > '~') usageError(std::string("bad value for ") + opt + ": " + text);
    return std::string(p);
}

// A --price: a decimal above 0 as FIX writes one (digits, at most one point),
// kept as text so that it goes out as given.
std::string priceText(const char* text) {
    const std::string_view p = text;
    bool digit = false, nonZero = false, point = false;
    for (const char c : p) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            nonZero = nonZero || c != '0';
        } else {
            usageError(std::string("bad value for --price: ") + text);
        }
    }
    if (!digit || !nonZero || p.size() > 20)
        usageError(std::string("bad value for --price: ") + text);
    return std::string(p);
}

}  // namespace

std::vector<std::string> addressList(const std::string& address) {
    std::vector<std::string> list;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = address.find(',', at);
        list.push_back(address.substr(at, comma - at));
        if (comma == std::string::npos) return list;
        at = comma + 1;
    }
}

const char* modeName(Mode m) {
    switch (m) {
        case Mode::PingPong: return "pingpong";
        case Mode::Pipeline: return "pipeline";
        case Mode::Orders: return "orders";
        case Mode::Hold: return "hold";
        case Mode::Match: return "match";
    }
    return "?";
}

[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "quorvane-load: usage: %s (see quorvane-load --help)\n", why.c_str());
    // NOLINTNEXTLINE(concurrency-mt-unsafe): usage is settled before any thread starts.
    std::exit(2);
}

[[noreturn]] void setupError(const std::string& object, const std::string& reason) {
    std::fprintf(stderr, "quorvane-load: %s: %s\n", object.c_str(), reason.c_str());
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set-up ends before any thread starts.
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    enum LongOnly {
        Spread = 256,
        Timeout,
        Kv,
        Startup,
        Rounds,
        Session,
        SenderPrefix,
        FixVersionOpt,
        Symbol,
        Price,
        Rate,
        OwnFill,
        Version
    };
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"address", required_argument, nullptr, 'a'},
        {"sender", required_argument, nullptr, 's'},
        {"target", required_argument, nullptr, 't'},
        {"mode", required_argument, nullptr, 'm'},
        {"connections", required_argument, nullptr, 'c'},
        {"duration", required_argument, nullptr, 'd'},
        {"batch", required_argument, nullptr, 'k'},
        {"warmup", required_argument, nullptr, 'w'},
        {"threads", required_argument, nullptr, 'T'},
        {"server-pid", required_argument, nullptr, 'p'},
        {"spread", required_argument, nullptr, Spread},
        {"timeout", required_argument, nullptr, Timeout},
        {"kv", no_argument, nullptr, Kv},
        {"session", no_argument, nullptr, Session},
        {"sender-prefix", required_argument, nullptr, SenderPrefix},
        {"fix-version", required_argument, nullptr, FixVersionOpt},
        {"symbol", required_argument, nullptr, Symbol},
        {"price", required_argument, nullptr, Price},
        {"rate", required_argument, nullptr, Rate},
        {"own-fill", no_argument, nullptr, OwnFill},
        {"startup", required_argument, nullptr, Startup},
        {"rounds", required_argument, nullptr, Rounds},
        {"version", no_argument, nullptr, Version},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    const char* matchOption = nullptr;  // the last option that goes with -m match only
    opterr = 0;                         // the messages are ours, in the tools' one form
    int opt;
    // "+": options end at the first argument that is not one, as in POSIX.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the command line is read before any thread starts.
    while ((opt = getopt_long(argc, argv, "+:ha:s:t:m:c:d:k:w:T:p:", longOptions, nullptr)) != -1) {
        switch (opt) {
            case 'h':
                std::fputs(usageText, stdout);
                std::exit(0);  // NOLINT(concurrency-mt-unsafe): before any thread starts
            case Version:
                std::printf("quorvane-load %.*s\n", static_cast<int>(programVersion.size()),
                            programVersion.data());
                std::exit(0);  // NOLINT(concurrency-mt-unsafe): before any thread starts
            case 'a': o.address = optarg; break;
            case 's': o.sender = optarg; break;
            case 't': o.target = optarg; break;
            case 'm': {
                const std::string_view m = optarg;
                if (m == "pingpong")
                    o.mode = Mode::PingPong;
                else if (m == "pipeline")
                    o.mode = Mode::Pipeline;
                else if (m == "orders")
                    o.mode = Mode::Orders;
                else if (m == "hold")
                    o.mode = Mode::Hold;
                else if (m == "match")
                    o.mode = Mode::Match;
                else
                    usageError("unknown mode: " + std::string(m));
                break;
            }
            case 'c':
                o.connections = static_cast<int>(parseNumber("--connections", optarg, 1, 10000));
                break;
            case 'd': o.duration = parseNumber("--duration", optarg, 0.01, 86400); break;
            case 'k': o.batch = static_cast<int>(parseNumber("--batch", optarg, 1, 1000)); break;
            case 'w': o.warmup = parseNumber("--warmup", optarg, 0, 3600); break;
            case 'T': o.threads = static_cast<int>(parseNumber("--threads", optarg, 1, 64)); break;
            case 'p':
                o.serverPid = static_cast<pid_t>(parseNumber("--server-pid", optarg, 1, 1 << 30));
                break;
            case Spread: o.spread = parseNumber("--spread", optarg, 0, 3600); break;
            case Timeout: o.timeout = parseNumber("--timeout", optarg, 0.1, 3600); break;
            case Kv: o.kv = true; break;
            case Session: o.session = true; break;
            case SenderPrefix: o.senderPrefix = fieldText("--sender-prefix", optarg); break;
            case Symbol:
                o.symbol = fieldText("--symbol", optarg);
                matchOption = "--symbol";
                break;
            case Price:
                o.price = priceText(optarg);
                matchOption = "--price";
                break;
            case Rate:
                o.rate = parseNumber("--rate", optarg, 0, 10000000);
                matchOption = "--rate";
                break;
            case OwnFill:
                o.ownFill = true;
                matchOption = "--own-fill";
                break;
            case FixVersionOpt: {
                o.fixVersion = parseVersionName(optarg);
                if (!o.fixVersion)
                    usageError(std::string("unknown FIX version: ") + optarg +
                               " (FIX.4.2, FIX.4.3, FIX.4.4 or FIX.5.0SP2)");
                break;
            }
            case Startup: o.startupProgram = optarg; break;
            case Rounds:
                o.rounds = static_cast<int>(parseNumber("--rounds", optarg, 1, 1000));
                break;
            case ':':
                usageError("option " + optionText(argv[optind - 1], optopt) + " needs a value");
            default: usageError("unknown option " + optionText(argv[optind - 1], optopt));
        }
    }
    if (optind < argc) usageError("unexpected argument: " + std::string(argv[optind]));
    if (!o.session && o.fixVersion) usageError("--fix-version goes with --session");
    if (!o.session && !o.senderPrefix.empty()) usageError("--sender-prefix goes with --session");
    if (!o.sender.empty() && !o.senderPrefix.empty())
        usageError("--sender and --sender-prefix exclude each other");
    // A FIX session is served on one connection at a time: a second Logon
    // while one is live is refused.
    if (o.session && !o.sender.empty() && o.connections != 1)
        usageError(
            "--session with --sender is one session on one connection (-c 1); "
            "--sender-prefix names one for each connection");
    if (matchOption && o.mode != Mode::Match)
        usageError(std::string(matchOption) + " goes with -m match");
    // The two reports of a trade come on two connections, and are paired in
    // one event loop.
    if (o.mode == Mode::Match && o.threads > 1)
        usageError("-m match runs on one thread (-T 1): a trade's two reports are paired in one");
    if (o.warmup < 0)
        o.warmup = (o.mode == Mode::PingPong || o.mode == Mode::Pipeline || o.mode == Mode::Match)
                       ? 0.5
                       : 0;
    if (o.spread < 0) o.spread = o.mode == Mode::Orders ? 0.3 : 0;
    if (o.threads > o.connections) o.threads = o.connections;
    return o;
}
