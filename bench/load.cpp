// quorvane-load: a load client for a FIX 4.4 acceptor such as quorvane.
//
// C connections log on (each Logon reply is checked), then for D seconds the
// connections ping-pong heartbeats, pipeline batches of heartbeats, send
// orders one after another, or just stay open (hold). Every reply is checked
// (BodyLength, CheckSum, MsgType, CompIDs, the echoed ClOrdID of an order) and
// counted as good, bad, missing or unexpected. Connections are driven by an
// epoll loop on one thread (more with --threads), so that on a small machine
// the client takes as little CPU from the server as it can.
#include "latency_histogram.hpp"
#include "load_fix.hpp"
#include "proc_stat.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to execve in runStartup, so the timed program runs with the same environment as this one.
extern char** environ;

namespace {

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
      --kv                 print the results as one line of key=value pairs
      --startup PROGRAM    start PROGRAM in the current directory N times and
                           time each run from exec to its "Listening on" line
      --rounds N           start-up rounds (default 5)
  -h, --help               this text

Example:
  quorvane-load -a 127.0.0.1:9876 -m pingpong -c 16 -d 10
)";

enum class Mode { PingPong, Pipeline, Orders, Hold };

// A negative warmup or spread means "not given". serverPid 0 means that no server process is
// watched, and an empty startupProgram selects the load test.
struct Options {
    std::string address = "127.0.0.1:9876";
    std::string sender = "QUARN_CLIENT";
    std::string target = "Q-EXCHANGE";
    Mode mode = Mode::PingPong;
    int connections = 1;
    double duration = 5;
    int batch = 16;
    double warmup = -1;
    int threads = 1;
    pid_t serverPid = 0;
    double timeout = 5;
    double spread = -1;
    bool kv = false;
    std::string startupProgram;
    int rounds = 5;
};

// The names are spelled as --mode accepts them.
const char* modeName(Mode m) {
    switch (m) {
        case Mode::PingPong: return "pingpong";
        case Mode::Pipeline: return "pipeline";
        case Mode::Orders: return "orders";
        case Mode::Hold: return "hold";
    }
    return "?";
}

// Does not return, so callers such as resolve and parseNumber can go on as if their input were
// good.
[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "quorvane-load: %s\n(see quorvane-load --help)\n", why.c_str());
    std::exit(2);
}

double parseNumber(const char* opt, const char* text, double lo, double hi) {
    char* end = nullptr;
    // Cleared first, because strtod sets errno on overflow but leaves an old value in place on
    // success.
    errno = 0;
    const double v = std::strtod(text, &end);
    // The whole text must be a number, so "5s" is refused. The range test is negated so that
    // "nan", which strtod accepts, fails it too: comparisons with NaN are false.
    if (errno != 0 || end == text || *end != '\0' || !(v >= lo && v <= hi))
        usageError(std::string("bad value for ") + opt + ": " + text);
    return v;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument and moves `i` onto it, so the loop does not read the value as an
        // option. Call it once per option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usageError("missing value for " + std::string(a));
            return argv[++i];
        };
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
            // The cast cuts decimals off after the range check: "2.9" gives 2 connections. The
            // other whole-number options work the same way.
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
            o.serverPid = static_cast<pid_t>(parseNumber("--server-pid", value(), 1, 1 << 30));
        } else if (a == "--spread") {
            o.spread = parseNumber("--spread", value(), 0, 3600);
        } else if (a == "--timeout") {
            o.timeout = parseNumber("--timeout", value(), 0.1, 3600);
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
    // Defaults that depend on the mode wait until the whole command line is read, so -w may stand
    // before or after -m.
    if (o.warmup < 0) o.warmup = (o.mode == Mode::PingPong || o.mode == Mode::Pipeline) ? 0.5 : 0;
    if (o.spread < 0) o.spread = o.mode == Mode::Orders ? 0.3 : 0;
    // Gives each worker at least one connection.
    if (o.threads > o.connections) o.threads = o.connections;
    return o;
}

// The monotonic clock is not moved when the system time is set, and it reads the same in a parent
// and its child, which runStartup needs.
uint64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// Cuts at the last colon, so "[::1]:9876" gives "[::1]" and "9876"; the brackets are then taken
// off for getaddrinfo. The first address found is used, and a failure ends the program.
sockaddr_storage resolve(const std::string& address, socklen_t& len) {
    std::string host, port;
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) usageError("address needs a port: " + address);
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list)
        usageError("cannot resolve " + address);
    sockaddr_storage ss{};
    // Copied by value because freeaddrinfo releases the list; sockaddr_storage has room for an
    // address of either family.
    std::memcpy(&ss, list->ai_addr, list->ai_addrlen);
    len = list->ai_addrlen;
    freeaddrinfo(list);
    return ss;
}

// ---------------------------------------------------------------------------
// The event loop.

struct Counters {
    uint64_t good = 0;         // replies that passed every check, in the run
    uint64_t measured = 0;     // good replies received inside the measuring time
    uint64_t bad = 0;          // replies failing a check
    uint64_t missing = 0;      // expected replies that never came
    uint64_t unexpected = 0;   // replies nothing was waiting for (or of the wrong kind)
    uint64_t failed = 0;       // connections that could not connect or were closed
    uint64_t loggedOn = 0;     // connections whose Logon was answered
    uint64_t runReplies = 0;   // good replies from the start of the load to its end
    LatencyHistogram latency;  // of the replies inside the measuring time
};

// The phase boundaries, in CLOCK_MONOTONIC ns; set once all connections have
// logged on.
struct Schedule {
    uint64_t loadStart = 0;     // requests begin (warm-up)
    uint64_t measureStart = 0;  // latency and rate are counted from here
    uint64_t loadEnd = 0;       // no new requests from here
    uint64_t drainEnd = 0;      // outstanding replies later than this are missing
};

// A connection moves from Unused through Connecting and LoggingOn to Ready. Closed can follow any
// of these and is final, as nothing reconnects.
enum class ConnState : uint8_t { Unused, Connecting, LoggingOn, Ready, Closed };

// epoll keeps a pointer to each Conn in use, so these objects must not move once connecting has
// begun.
struct Conn {
    int fd = -1;
    ConnState state = ConnState::Unused;
    bool wantOut = false;      // EPOLLOUT armed
    char expect = 0;           // MsgType the outstanding replies must have
    uint32_t outstanding = 0;  // replies still expected
    uint32_t id = 0;
    uint64_t sentAt = 0;  // when the request (batch) in flight was written
    uint64_t orderSeq = 0;
    std::string in;       // received bytes not yet framed into a message
    std::string out;      // request bytes the socket did not take yet
    std::string clOrdID;  // of the order in flight
};

// Drives its share of the connections from one thread through one epoll instance. Call logOnAll
// first, then runLoad, then pingAll in hold mode, and drain last. During the load, requests after
// the first are sent from onReply, so a reply is what keeps a connection going.
class Worker {
public:
    Worker(const Options& o, const sockaddr_storage& addr, socklen_t addrLen, int firstId,
           int count)
        : o_(o), addr_(addr), addrLen_(addrLen), conns_(static_cast<std::size_t>(count)) {
        // Ids run on from worker to worker, so they are unique in the whole run; the ClOrdIDs and
        // the spread of first requests rely on that.
        for (int i = 0; i < count; ++i)
            conns_[static_cast<std::size_t>(i)].id = static_cast<uint32_t>(firstId + i);
        logon_ = composeRequest('A', o.sender, o.target, 1, "98=0\001108=30\001");
        // Heartbeats are the same bytes on every connection, so they are composed once and sending
        // one costs no formatting.
        heartbeat_ = composeRequest('0', o.sender, o.target, 2, {});
        // Pipeline mode hands this whole text to a single send.
        for (int i = 0; i < o.batch; ++i) batch_ += heartbeat_;
        // One read buffer serves all connections of the worker, because they are read one at a
        // time and leftovers go to Conn::in.
        buf_.resize(65536);
        ep_ = epoll_create1(EPOLL_CLOEXEC);
    }

    // Whether the worker could be set up (its epoll instance exists).
    bool ready() const { return ep_ >= 0; }

    // fail() sets `fd` to -1 after closing, so no descriptor is closed a second time here.
    ~Worker() {
        for (Conn& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
        if (ep_ >= 0) ::close(ep_);
    }

    // Read by runLoadTest once the threads are joined. Until then only the worker's own thread
    // changes the counts, so they need no atomics.
    Counters& counters() { return n_; }

    // Connects and logs on every connection; returns when each has logged on
    // or failed, or at `deadline`.
    void logOnAll(uint64_t deadline) {
        // Connects in waves, so the server's accept backlog never overflows.
        constexpr std::size_t maxPending = 200;
        // Connections before index `next` have been started; `pending` is the number of those
        // still connecting or logging on.
        std::size_t next = 0, pending = 0;
        for (;;) {
            while (next < conns_.size() && pending < maxPending) {
                startConnect(conns_[next++]);
                ++pending;
            }
            // Counted afresh after every poll, since success and failure both free a place. With
            // 500 connections the first pass starts 200, and each one that finishes lets another
            // start.
            pending = 0;
            for (std::size_t i = 0; i < next; ++i)
                if (conns_[i].state == ConnState::Connecting ||
                    conns_[i].state == ConnState::LoggingOn)
                    ++pending;
            if (pending == 0 && next == conns_.size()) break;
            const uint64_t now = nowNs();
            if (now >= deadline) break;
            // Waits 100 ms at most, then looks at the states and the deadline again.
            poll(std::min<uint64_t>(deadline - now, 100000000), now);
        }
        // Whatever did not finish in time is closed, so that the later phases meet only Ready and
        // Closed connections.
        for (Conn& c : conns_) {
            if (c.state == ConnState::Unused || c.state == ConnState::Connecting ||
                c.state == ConnState::LoggingOn)
                fail(c);  // the outstanding Logon reply counts as missing
        }
    }

    // Runs the load from s.loadStart to s.loadEnd, then stops sending.
    void runLoad(const Schedule& s) {
        // Kept by pointer and still read by onReply during the drain, so the Schedule must outlive
        // that too.
        s_ = &s;
        // In hold mode this stays false, which makes sendNext do nothing.
        running_ = o_.mode != Mode::Hold;
        // Connection i sends its first request i/C of the spread after the
        // start, so that with a spread the connections run out of step.
        const auto spreadNs = static_cast<uint64_t>(o_.spread * 1e9);
        // With a spread of 0.3 s and 500 connections, connection 250 starts 150 ms after
        // loadStart. The id counts over all workers, so threads share one spread.
        auto firstAt = [&](const Conn& c) {
            return s.loadStart + spreadNs * c.id / static_cast<uint64_t>(o_.connections);
        };
        // Ids rise along conns_, and so do the start times; one index is therefore enough to find
        // the next connection due.
        std::size_t next = running_ ? 0 : conns_.size();  // the next connection to start
        for (;;) {
            uint64_t now = nowNs();
            for (; next < conns_.size() && firstAt(conns_[next]) <= now; ++next)
                if (conns_[next].state == ConnState::Ready) sendNext(conns_[next], now);
            // Read again because the sends above take time, and the wait must be worked out from
            // the present.
            now = nowNs();
            if (now >= s.loadEnd) break;
            uint64_t until = s.loadEnd;
            // A start that fell due during the sends lies in the past. The lower bound now + 1
            // keeps `until - now` above zero; the unsigned difference would otherwise wrap to a
            // huge wait.
            if (next < conns_.size())
                until = std::min(until, std::max(firstAt(conns_[next]), now + 1));
            poll(until - now, now);
        }
        // From here on a reply is still checked and counted, but it no longer triggers a request.
        running_ = false;
    }

    // Hold mode: one Heartbeat on every open connection after the hold.
    void pingAll() {
        // This is later than loadEnd, so the answers count as good but enter neither the measured
        // replies nor the latency.
        const uint64_t now = nowNs();
        for (Conn& c : conns_)
            if (c.state == ConnState::Ready && c.outstanding == 0) {
                c.expect = '0';
                c.outstanding = 1;
                c.sentAt = now;
                sendBytes(c, heartbeat_);
            }
    }

    // Waits for the outstanding replies until `deadline`; what is still
    // outstanding then is missing. Then listens for `lingerNs` more: a reply
    // arriving with nothing outstanding (a duplicate) is unexpected.
    void drain(uint64_t deadline, uint64_t lingerNs) {
        for (;;) {
            bool waiting = false;
            // Closed connections are passed over, since fail() has already counted their
            // outstanding replies as missing.
            for (const Conn& c : conns_)
                if (c.state == ConnState::Ready && c.outstanding > 0) {
                    waiting = true;
                    break;
                }
            if (!waiting) break;
            const uint64_t now = nowNs();
            if (now >= deadline) break;
            poll(std::min<uint64_t>(deadline - now, 100000000), now);
        }
        for (Conn& c : conns_) {
            if (c.state == ConnState::Ready) {
                n_.missing += c.outstanding;
                // Set to 0 so that a reply arriving during the linger counts as unexpected, and so
                // that a later fail() does not count it as missing again.
                c.outstanding = 0;
            }
        }
        // Runs even when nothing was outstanding, as a duplicate can show only after the last real
        // reply. A connection that the server closes in this time counts as failed.
        const uint64_t lingerEnd = nowNs() + lingerNs;
        for (;;) {
            const uint64_t now = nowNs();
            if (now >= lingerEnd) break;
            poll(lingerEnd - now, now);
        }
    }

private:
    // Begins a non-blocking connect; onWritable carries it on when epoll reports the outcome.
    void startConnect(Conn& c) {
        c.fd = ::socket(addr_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.fd < 0) {
            reportErrno("socket");
            c.state = ConnState::Closed;
            ++n_.failed;
            // `outstanding` is still 0 at this point, so the Logon reply that cannot come is
            // counted by hand.
            ++n_.missing;
            return;
        }
        const int one = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.state = ConnState::Connecting;
        // Expected from before the connect, so a failure at any later step of the log-on counts
        // one missing reply through fail().
        c.expect = 'A';
        c.outstanding = 1;
        epoll_event ev{};
        // A socket becomes writable when its connect has ended, whether it worked or not.
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.ptr = &c;
        c.wantOut = true;
        epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
        const int rc = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&addr_), addrLen_);
        // A connect that succeeds at once needs no branch of its own: the socket is writable and
        // onWritable takes it from there.
        if (rc != 0 && errno != EINPROGRESS) {
            reportErrno("connect");
            fail(c);
        }
    }

    void reportErrno(const char* what) {
        // Saved first, since the calls below may change errno.
        const int err = errno;
        // Three messages per worker are enough to tell the cause when hundreds of connections fail
        // alike.
        if (errorsShown_++ < 3) {
            char text[256];
            // GNU strerror_r: thread-safe, returns the message (maybe not in text).
            std::fprintf(stderr, "quorvane-load: %s: %s\n", what,
                         strerror_r(err, text, sizeof text));
        }
    }

    // Ends a connection; whatever it still waited for is missing.
    void fail(Conn& c) {
        // Makes a second call harmless, so a connection adds to `failed` once.
        if (c.state == ConnState::Closed) return;
        if (c.fd >= 0) {
            ::close(c.fd);
            c.fd = -1;
        }
        if (c.state == ConnState::Unused) c.outstanding = 1;  // its Logon never went out
        n_.missing += c.outstanding;
        c.outstanding = 0;
        c.state = ConnState::Closed;
        ++n_.failed;
    }

    // epoll is level-triggered here: with EPOLLOUT armed on a writable socket epoll_wait would
    // return at once over and over. It is therefore armed only during a connect or while bytes are
    // queued.
    void setWantOut(Conn& c, bool want) {
        if (c.wantOut == want) return;
        epoll_event ev{};
        ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
        ev.data.ptr = &c;
        epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
        c.wantOut = want;
    }

    // Sends what the socket takes and queues the rest in `out` for flushOut. New bytes never
    // overtake queued ones, which would break up a message. On an error the connection is Closed
    // on return, so callers must look at the state before going on.
    void sendBytes(Conn& c, std::string_view bytes) {
        if (!c.out.empty()) {  // still blocked: queue behind
            c.out += bytes;
            return;
        }
        ssize_t w;
        do {
            w = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        } while (w < 0 && errno == EINTR);
        if (w < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(c);
                return;
            }
            // A full socket counts as zero bytes taken, so the code below queues the whole text.
            w = 0;
        }
        if (static_cast<std::size_t>(w) < bytes.size()) {
            c.out.assign(bytes.substr(static_cast<std::size_t>(w)));
            setWantOut(c, true);
        }
    }

    void flushOut(Conn& c) {
        while (!c.out.empty()) {
            const ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (w < 0) {
                if (errno == EINTR) continue;
                // Full again: EPOLLOUT stays armed, and the next event resumes with what is left
                // in `out`.
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                fail(c);
                return;
            }
            c.out.erase(0, static_cast<std::size_t>(w));
        }
        setWantOut(c, false);
    }

    // The next request of the running mode, if the load is still on.
    void sendNext(Conn& c, uint64_t now) {
        // The single gate for new requests; onReply can call in here at any time and relies on it
        // during the drain and in hold mode.
        if (!running_ || s_ == nullptr || now >= s_->loadEnd) return;
        // Taken before the send, so the latency includes the time spent in the call.
        c.sentAt = now;
        switch (o_.mode) {
            case Mode::PingPong:
                c.expect = '0';
                c.outstanding = 1;
                sendBytes(c, heartbeat_);
                break;
            case Mode::Pipeline:
                c.expect = '0';
                // Counted down reply by reply, and the next batch goes out at 0. All replies of a
                // batch are timed from the same sentAt, so later ones show longer latencies.
                c.outstanding = static_cast<uint32_t>(o_.batch);
                sendBytes(c, batch_);
                break;
            case Mode::Orders: {
                ++c.orderSeq;
                // The third order of connection 7 is "O7-3". No two orders of a run share an ID,
                // so an answer to an earlier order is recognised.
                c.clOrdID.assign(1, 'O');
                c.clOrdID += std::to_string(c.id);
                c.clOrdID += '-';
                c.clOrdID += std::to_string(c.orderSeq);
                std::string body = "11=";
                body += c.clOrdID;
                body +=
                    "\00121=1\00155=BTCUSDT\00154=1\00160=20240102-03:04:05.678\00138=1\00140="
                    "1\001";
                c.expect = '8';
                c.outstanding = 1;
                // The Logon was composed with number 1, so the orders carry on from 2.
                sendBytes(c, composeRequest('D', o_.sender, o_.target,
                                            static_cast<unsigned>(c.orderSeq + 1), body));
                break;
            }
            case Mode::Hold: break;
        }
    }

    // Sorts a reply into bad, unexpected or good. A bad one uses up an awaited reply, an
    // unexpected one does not, and a good one may also be timed. When nothing is outstanding any
    // more, the next request goes out from here.
    void onReply(Conn& c, std::string_view msg, uint64_t now) {
        // The IDs are swapped against composeRequest: the server answers as our target and
        // addresses us as the sender.
        const CheckedReply r = checkReply(msg, o_.target, o_.sender);
        if (r.fault != ReplyFault::None) {
            if (badShown_++ < 3) {
                std::string shown(msg);
                for (char& ch : shown)
                    if (ch == '\001') ch = '|';
                std::fprintf(stderr, "quorvane-load: bad reply on connection %u: %s\n", c.id,
                             shown.c_str());
            }
            ++n_.bad;
            if (c.outstanding > 0) --c.outstanding;
        } else if (c.outstanding == 0 || r.msgType != c.expect ||
                   (r.msgType == '8' && r.clOrdID != c.clOrdID)) {
            // `outstanding` stays as it is, because the awaited reply may still come; if it does
            // not, drain counts it as missing.
            ++n_.unexpected;
            return;
        } else {
            --c.outstanding;
            ++n_.good;
            if (c.state == ConnState::LoggingOn) {
                c.state = ConnState::Ready;
                ++n_.loggedOn;
                // Returns without a request: the load begins in runLoad, after the connections of
                // all workers have been dealt with.
                return;
            }
            // runReplies includes the warm-up, as the CPU readings do, while the measured count
            // and the latency start at measureStart.
            if (s_ && now >= s_->loadStart && now <= s_->loadEnd) {
                ++n_.runReplies;
                if (now >= s_->measureStart) {
                    ++n_.measured;
                    n_.latency.record(now - c.sentAt);
                }
            }
        }
        // Also reached after a bad reply, so one faulty answer does not leave the connection idle
        // for the rest of the run.
        if (c.outstanding == 0 && c.state == ConnState::Ready) sendNext(c, now);
    }

    // Reads until the socket has no more, cuts the bytes into messages and passes them to onReply.
    // An end of file or a read error ends the connection.
    void onReadable(Conn& c) {
        for (;;) {
            const ssize_t r = ::read(c.fd, buf_.data(), buf_.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (r <= 0) {
                fail(c);
                return;
            }
            // One time for everything in this read, so the checking of earlier replies does not
            // add to the latency of later ones.
            const uint64_t now = nowNs();
            std::string_view data(buf_.data(), static_cast<std::size_t>(r));
            // With no leftover, messages are cut straight from the read buffer, and only an
            // incomplete tail is copied into `in`.
            if (c.in.empty()) {
                const std::size_t used =
                    frameReplies(data, [&](std::string_view m) { onReply(c, m, now); });
                // onReply may send the next request, and a failed send closes the connection;
                // reading on would then use the descriptor -1.
                if (c.state == ConnState::Closed) return;
                c.in.assign(data.substr(used));
            } else {
                c.in.append(data);
                const std::size_t used =
                    frameReplies(c.in, [&](std::string_view m) { onReply(c, m, now); });
                if (c.state == ConnState::Closed) return;
                c.in.erase(0, used);
            }
            if (c.in.size() > (1u << 20)) {  // no reply is this long: the stream is garbage
                ++n_.bad;
                fail(c);
                return;
            }
            // A read that did not fill the buffer has most likely emptied the socket. Stopping
            // saves a read that would give EAGAIN, and level-triggered epoll reports anything that
            // arrives later.
            if (static_cast<std::size_t>(r) < buf_.size()) return;
        }
    }

    // Serves two purposes: during a connect it learns the outcome and sends the Logon, afterwards
    // it flushes queued bytes.
    void onWritable(Conn& c) {
        if (c.state == ConnState::Connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            // A non-blocking connect leaves its result here; 0 means connected.
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                // reportErrno takes its reason from errno, which getsockopt did not set.
                errno = err;
                reportErrno("connect");
                fail(c);
                return;
            }
            c.state = ConnState::LoggingOn;
            // Disarmed before the Logon is sent, because sendBytes arms it again if the socket
            // does not take everything.
            setWantOut(c, false);
            c.sentAt = nowNs();
            sendBytes(c, logon_);
            return;
        }
        flushOut(c);
    }

    void poll(uint64_t waitNs, uint64_t) {
        epoll_event evs[256];
        // Rounded up, since epoll_wait counts in milliseconds: 1 ns becomes 1 ms and 1000001 ns
        // becomes 2 ms. Rounding down would give 0 for short waits and make the callers' loops
        // spin.
        const int ms = static_cast<int>((waitNs + 999999) / 1000000);
        const int n = epoll_wait(ep_, evs, 256, ms);
        for (int i = 0; i < n; ++i) {
            Conn& c = *static_cast<Conn*>(evs[i].data.ptr);
            if (c.state == ConnState::Closed) continue;
            const uint32_t e = evs[i].events;
            if (e & EPOLLOUT) onWritable(c);
            // onWritable may have closed the connection or moved it on to LoggingOn, so the state
            // is read anew. An error without EPOLLOUT during a connect goes to onWritable instead,
            // which fetches the reason.
            if (c.state != ConnState::Closed && (e & (EPOLLIN | EPOLLERR | EPOLLHUP)) &&
                c.state != ConnState::Connecting)
                onReadable(c);
            else if (c.state == ConnState::Connecting && (e & (EPOLLERR | EPOLLHUP)))
                onWritable(c);
        }
    }

    // A reference: the Options in main outlive the workers.
    const Options& o_;
    sockaddr_storage addr_;
    socklen_t addrLen_;
    std::vector<Conn> conns_;
    std::string logon_, heartbeat_, batch_;
    std::string buf_;
    int ep_ = -1;
    bool running_ = false;
    // Null until runLoad, so Logon replies are not taken for replies of the load.
    const Schedule* s_ = nullptr;
    Counters n_;
    int errorsShown_ = 0;
    int badShown_ = 0;
};

// Asks for one descriptor per connection plus 64 for everything else, such as the epoll instances:
// 10000 connections want 10064. The hard limit caps it, and a shortfall is only warned about.
void raiseFileLimit(int connections) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    const rlim_t want = static_cast<rlim_t>(connections) + 64;
    if (lim.rlim_cur < want) {
        lim.rlim_cur = std::min(lim.rlim_max, std::max(want, lim.rlim_cur));
        setrlimit(RLIMIT_NOFILE, &lim);
        // Read back because setrlimit may have failed; the warning then shows the limit really in
        // force.
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < want)
        std::fprintf(stderr,
                     "quorvane-load: warning: open-files limit %llu (hard %llu) is below the %llu "
                     "this run needs; raise it with ulimit -n\n",
                     static_cast<unsigned long long>(lim.rlim_cur),
                     static_cast<unsigned long long>(lim.rlim_max),
                     static_cast<unsigned long long>(want));
}

// Readings at one moment; the report works with differences between two of them. serverCpu stays
// -1 when no server is watched.
struct Snapshot {
    uint64_t at = 0;
    int64_t selfCpu = 0;
    int64_t serverCpu = -1;
    ProcMemory serverMem;
};

Snapshot snapshot(pid_t serverPid) {
    Snapshot s;
    s.at = nowNs();
    s.selfCpu = selfCpuNs();
    if (serverPid > 0) {
        s.serverCpu = readProcCpuNs(serverPid);
        s.serverMem = readProcMemory(serverPid);
    }
    return s;
}

// Sets up the workers, takes them through log-on, load and drain in step, then adds up and prints
// the results. Returns 0 when every check passed, 1 when one did not, and 2 when a worker cannot
// be set up.
int runLoadTest(const Options& o) {
    socklen_t addrLen = 0;
    const sockaddr_storage addr = resolve(o.address, addrLen);
    raiseFileLimit(o.connections);

    // Taken before the first connection opens, as the base for memory and threads per connection.
    // An unreadable process ends the run here, before any load.
    Snapshot idle;
    if (o.serverPid > 0) {
        idle = snapshot(o.serverPid);
        if (!idle.serverMem.ok)
            usageError("cannot read /proc/" + std::to_string(o.serverPid) + "/status");
    }

    // Held by pointer, so growing the vector does not move a Worker that owns descriptors.
    std::vector<std::unique_ptr<Worker>> workers;
    int first = 0;
    for (int t = 0; t < o.threads; ++t) {
        // The first workers take the remainder: 10 connections on 4 threads make 3, 3, 2 and 2,
        // with first ids 0, 3, 6 and 8.
        const int count = o.connections / o.threads + (t < o.connections % o.threads ? 1 : 0);
        workers.push_back(std::make_unique<Worker>(o, addr, addrLen, first, count));
        if (!workers.back()->ready()) {
            std::perror("quorvane-load: epoll_create1");
            return 2;
        }
        first += count;
    }

    // One starting time for all workers, so they share the same log-on deadline.
    const uint64_t setupStart = nowNs();
    const auto timeoutNs = static_cast<uint64_t>(o.timeout * 1e9);
    Schedule sched;
    Snapshot atStart, atEnd;
    uint64_t setupEnd = 0;
    // Phase changes: after the logons, after the load, after the drain.
    int phase = 0;
    // The barrier runs this once per phase, after the last thread has arrived and before any goes
    // on. It can therefore write the schedule and snapshots without a lock, and the workers see
    // them complete. std::barrier requires that it does not throw.
    auto onPhase = [&]() noexcept {
        if (phase == 0) {
            setupEnd = nowNs();
            sched.loadStart = nowNs();
            // With a warm-up of 0.5 s and a duration of 5 s, measuring starts 0.5 s after
            // loadStart and ends at 5.5 s.
            sched.measureStart = sched.loadStart + static_cast<uint64_t>(o.warmup * 1e9);
            sched.loadEnd = sched.measureStart + static_cast<uint64_t>(o.duration * 1e9);
            atStart = snapshot(o.serverPid);
        } else if (phase == 1) {
            // Taken before the hold-mode pings and the drain, so memory shows idle connections and
            // CPU time covers just the load.
            atEnd = snapshot(o.serverPid);
            sched.drainEnd = nowNs() + timeoutNs;
        }
        ++phase;
    };
    std::barrier sync(o.threads, onPhase);
    // The course of one worker. Each thread must pass the barrier twice, even if all its
    // connections failed, or the others would wait for ever.
    auto body = [&](Worker& w) {
        // Logons get the set-up timeout plus a second per thousand connections.
        w.logOnAll(setupStart + timeoutNs + static_cast<uint64_t>(o.connections) * 1000000ULL);
        sync.arrive_and_wait();
        w.runLoad(sched);
        sync.arrive_and_wait();
        if (o.mode == Mode::Hold) w.pingAll();
        // Listens for duplicates for 200 ms, or for the timeout when that is shorter.
        w.drain(sched.drainEnd, std::min<uint64_t>(timeoutNs, 200000000));
    };
    std::vector<std::thread> threads;
    // Starts at 1 because worker 0 runs on this thread; with the default of one thread none is
    // started.
    for (int t = 1; t < o.threads; ++t)
        threads.emplace_back(body, std::ref(*workers[static_cast<std::size_t>(t)]));
    body(*workers[0]);
    for (std::thread& t : threads) t.join();

    Counters total;
    for (auto& w : workers) {
        const Counters& c = w->counters();
        total.good += c.good;
        total.measured += c.measured;
        total.bad += c.bad;
        total.missing += c.missing;
        total.unexpected += c.unexpected;
        total.failed += c.failed;
        total.loggedOn += c.loggedOn;
        total.runReplies += c.runReplies;
        // The histograms are merged before quantiles are taken, since quantiles of separate
        // threads cannot be averaged into one of the whole.
        total.latency.merge(c.latency);
    }

    const double measureSecs = static_cast<double>(sched.loadEnd - sched.measureStart) / 1e9;
    const double rate = measureSecs > 0 ? static_cast<double>(total.measured) / measureSecs : 0;
    // The span between the snapshots includes the warm-up, unlike measureSecs; it goes with the
    // CPU times, which cover the same span.
    const double loadSecs = static_cast<double>(atEnd.at - atStart.at) / 1e9;
    // 1.1 s of CPU time over 5.5 s gives 20. Several threads together can pass 100.
    const double clientCpuPct =
        loadSecs > 0 ? 100.0 * static_cast<double>(atEnd.selfCpu - atStart.selfCpu) / 1e9 / loadSecs
                     : 0;
    const double clientUsPerReply = total.runReplies
                                        ? static_cast<double>(atEnd.selfCpu - atStart.selfCpu) /
                                              1e3 / static_cast<double>(total.runReplies)
                                        : 0;
    // Needs both readings; otherwise the server figures are 0 and the text report leaves their
    // line out.
    const bool haveServerCpu = atStart.serverCpu >= 0 && atEnd.serverCpu >= 0;
    const double serverCpuPct =
        haveServerCpu && loadSecs > 0
            ? 100.0 * static_cast<double>(atEnd.serverCpu - atStart.serverCpu) / 1e9 / loadSecs
            : 0;
    const double serverUsPerReply = haveServerCpu && total.runReplies
                                        ? static_cast<double>(atEnd.serverCpu - atStart.serverCpu) /
                                              1e3 / static_cast<double>(total.runReplies)
                                        : 0;
    const double p50 = total.latency.quantile(0.50) / 1e3;
    const double p99 = total.latency.quantile(0.99) / 1e3;
    const double p999 = total.latency.quantile(0.999) / 1e3;
    const double maxUs = static_cast<double>(total.latency.max()) / 1e3;
    const double setupMs = static_cast<double>(setupEnd - setupStart) / 1e6;

    const bool hold = o.mode == Mode::Hold;
    // Memory is read at the end of the hold, with every connection logged on
    // and idle.
    const ProcMemory& held = atEnd.serverMem;
    const bool memOk = hold && idle.serverMem.ok && held.ok;
    // Growth over the idle server shared among the connections that logged on: from 20000 to 36000
    // KiB with 1000 of them is 16 KiB each. With none logged on it is 0 instead of a division by
    // zero.
    const double rssPerConn = memOk && total.loggedOn
                                  ? static_cast<double>(held.rssKiB - idle.serverMem.rssKiB) /
                                        static_cast<double>(total.loggedOn)
                                  : 0;
    const double threadsPerConn = memOk && total.loggedOn
                                      ? static_cast<double>(held.threads - idle.serverMem.threads) /
                                            static_cast<double>(total.loggedOn)
                                      : 0;

    // A single bad, missing or unexpected reply or failed connection makes the run fail, whatever
    // its speed.
    const bool ok =
        total.bad == 0 && total.missing == 0 && total.unexpected == 0 && total.failed == 0;
    if (o.kv) {
        // Prints no newline yet: memory figures may follow, and the ok= pair ends the line.
        std::printf(
            "mode=%s connections=%d threads=%d batch=%d seconds=%.3f logged_on=%llu replies=%llu "
            "rate=%.1f "
            "p50_us=%.1f p99_us=%.1f p999_us=%.1f max_us=%.1f bad=%llu missing=%llu "
            "unexpected=%llu "
            "failed=%llu client_cpu_pct=%.1f client_us_per_reply=%.2f server_cpu_pct=%.1f "
            "server_us_per_reply=%.2f setup_ms=%.1f",
            modeName(o.mode), o.connections, o.threads, o.mode == Mode::Pipeline ? o.batch : 1,
            measureSecs, static_cast<unsigned long long>(total.loggedOn),
            static_cast<unsigned long long>(total.measured), rate, p50, p99, p999, maxUs,
            static_cast<unsigned long long>(total.bad),
            static_cast<unsigned long long>(total.missing),
            static_cast<unsigned long long>(total.unexpected),
            static_cast<unsigned long long>(total.failed), clientCpuPct, clientUsPerReply,
            serverCpuPct, serverUsPerReply, setupMs);
        if (memOk)
            std::printf(
                " rss_idle_kib=%lld rss_held_kib=%lld rss_per_conn_kib=%.2f threads_idle=%lld "
                "threads_held=%lld "
                "threads_per_conn=%.3f",
                static_cast<long long>(idle.serverMem.rssKiB), static_cast<long long>(held.rssKiB),
                rssPerConn, static_cast<long long>(idle.serverMem.threads),
                static_cast<long long>(held.threads), threadsPerConn);
        std::printf(" ok=%d\n", ok ? 1 : 0);
    } else {
        std::printf("quorvane-load: %s", modeName(o.mode));
        if (o.mode == Mode::Pipeline) std::printf(" (batches of %d)", o.batch);
        std::printf(", %d connection%s, %d thread%s, %s, %.1f s measured after %.1f s warm-up\n",
                    o.connections, o.connections == 1 ? "" : "s", o.threads,
                    o.threads == 1 ? "" : "s", o.address.c_str(), measureSecs, o.warmup);
        std::printf("  logged on      %llu of %d in %.1f ms\n",
                    static_cast<unsigned long long>(total.loggedOn), o.connections, setupMs);
        // Hold mode sends no requests during the load, so it has no rate or latency to show.
        if (!hold) {
            std::printf("  replies        %llu measured, %.0f per second\n",
                        static_cast<unsigned long long>(total.measured), rate);
            std::printf("  latency        p50 %.1f us, p99 %.1f us, p99.9 %.1f us, max %.1f us\n",
                        p50, p99, p999, maxUs);
        }
        if (memOk) {
            std::printf(
                "  server memory  idle %lld KiB, holding %llu connections %lld KiB: %.2f KiB per "
                "connection\n",
                static_cast<long long>(idle.serverMem.rssKiB),
                static_cast<unsigned long long>(total.loggedOn),
                static_cast<long long>(held.rssKiB), rssPerConn);
            std::printf("  server threads idle %lld, holding %lld: %.3f per connection\n",
                        static_cast<long long>(idle.serverMem.threads),
                        static_cast<long long>(held.threads), threadsPerConn);
        }
        std::printf(
            "  checks         bad %llu, missing %llu, unexpected %llu, failed connections %llu\n",
            static_cast<unsigned long long>(total.bad),
            static_cast<unsigned long long>(total.missing),
            static_cast<unsigned long long>(total.unexpected),
            static_cast<unsigned long long>(total.failed));
        if (!hold) {
            std::printf("  client CPU     %.0f%% of one core, %.2f us per reply\n", clientCpuPct,
                        clientUsPerReply);
            if (haveServerCpu)
                std::printf("  server CPU     %.0f%% of one core, %.2f us per reply\n",
                            serverCpuPct, serverUsPerReply);
        }
        std::printf("  result         %s\n", ok ? "OK" : "FAILED");
    }
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Start-up timing: exec to the "Listening on" line.

int runStartup(const Options& o) {
    // A shared mapping, because after a fork the child's writes to ordinary memory would not reach
    // the parent.
    auto* execAt = static_cast<uint64_t*>(
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (execAt == MAP_FAILED) {
        std::perror("quorvane-load: mmap");
        return 2;
    }
    // Checked up front, so a wrong path is reported with its reason and not as a program that
    // printed nothing.
    if (access(o.startupProgram.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "quorvane-load: cannot run %s: %s\n", o.startupProgram.c_str(),
                     std::strerror(errno));
        return 2;
    }
    std::vector<double> ms;
    for (int round = 0; round < o.rounds; ++round) {
        int fds[2];
        // Close-on-exec drops both pipe ends in the started program, while the copy that dup2 puts
        // on standard output stays open.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("quorvane-load: pipe2");
            return 2;
        }
        // The child notes the time right before its execve in a page shared
        // with us, so the measure starts at exec, not at fork.
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("quorvane-load: fork");
            return 2;
        }
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            char* argv[] = {const_cast<char*>(o.startupProgram.c_str()), nullptr};
            *execAt = nowNs();
            execve(o.startupProgram.c_str(), argv, environ);
            // Reached only when execve fails. _exit skips the exit handlers and leaves the stdio
            // buffers copied from the parent unflushed.
            _exit(127);
        }
        ::close(fds[1]);
        // Collects the output because the line may arrive split over two reads; on failure it is
        // shown to the user.
        std::string seen;
        double elapsed = -1;
        const uint64_t deadline = nowNs() + static_cast<uint64_t>(o.timeout * 1e9);
        for (;;) {
            const uint64_t now = nowNs();
            if (now >= deadline) break;
            pollfd p{fds[0], POLLIN, 0};
            // The added millisecond keeps a short remainder from becoming a wait of 0. A timeout
            // or a signal leads back to the deadline check.
            if (::poll(&p, 1, static_cast<int>((deadline - now) / 1000000 + 1)) <= 0) continue;
            char buf[4096];
            const ssize_t r = ::read(fds[0], buf, sizeof buf);
            // The parent has closed its own write end, so end of file arrives as soon as the
            // program exits without printing the line.
            if (r <= 0) break;
            seen.append(buf, static_cast<std::size_t>(r));
            if (seen.find("Listening on") != std::string::npos) {
                elapsed = static_cast<double>(nowNs() - *execAt) / 1e6;
                break;
            }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fds[0]);
        // Tested after the child has been killed and reaped, so a failed round leaves no process
        // behind.
        if (elapsed < 0) {
            std::fprintf(stderr,
                         "quorvane-load: %s printed no \"Listening on\" line; it printed:\n%s\n",
                         o.startupProgram.c_str(), seen.c_str());
            return 1;
        }
        ms.push_back(elapsed);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    // With an even number of rounds this is the upper of the two middle values: for 4 rounds, the
    // third smallest.
    const double median = sorted[sorted.size() / 2];
    if (o.kv) {
        std::printf(
            "mode=startup rounds=%d startup_ms_min=%.3f startup_ms_median=%.3f startup_ms_max=%.3f "
            "ok=1\n",
            o.rounds, sorted.front(), median, sorted.back());
    } else {
        std::printf("quorvane-load: start-up of %s, exec to \"Listening on\", %d rounds\n",
                    o.startupProgram.c_str(), o.rounds);
        std::printf("  min %.3f ms, median %.3f ms, max %.3f ms\n", sorted.front(), median,
                    sorted.back());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The sends already use MSG_NOSIGNAL; this covers printing into a closed pipe. An ignored
    // signal stays ignored across execve, so a program timed with --startup begins with it
    // ignored.
    std::signal(SIGPIPE, SIG_IGN);
    const Options o = parseOptions(argc, argv);
    // Start-up timing opens no connections and uses just the program, --rounds, --timeout and
    // --kv.
    if (!o.startupProgram.empty()) return runStartup(o);
    return runLoadTest(o);
}
