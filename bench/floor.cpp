// quorvane-floor: the server design of quorvane stripped to the bone, as the
// yardstick of what that design can do on a machine. One thread per
// connection, reads of 4096 bytes, messages cut at the end of the CheckSum
// field, precomputed replies (Logon, Heartbeat; an order gets a fill after
// 300 ms with its ClOrdID and Symbol echoed; with --fill-now a fill at once,
// at the order's price and quantity), and with --log the same two
// audit records per round trip as quorvane: each formatted outside the lock,
// then time-stamped and written with one write(2) under one mutex.
#include "base/host_port.hpp"
#include "base/sys_error.hpp"
#include "base/write_all.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Turns a byte stream into whole messages and answers each from its type alone. main sets the
// CompIDs, the reply texts and the log descriptor first and starts threads only afterwards, so
// those globals are read without a lock. Each accepted socket goes to a detached thread running
// serve, which cuts messages out of the reads and passes them one by one to handle, which logs,
// replies and logs again. The threads share only the log, whose mutex also covers the cached clock
// text.
constexpr const char* usageText =
    R"(Usage: quorvane-floor [--log] [--fill-now] [--address HOST:PORT] [--server-id ID] [--client-id ID]

A minimal server of quorvane's design, for comparison in benchmarks: one thread
per connection, 4096-byte reads, framing on the CheckSum field, precomputed
replies to Logon and Heartbeat, a fill 300 ms after an order. With --log it
appends the same two records per round trip as quorvane to quorvane-floor.log
in the current directory (one write each under one lock). No sender check.
  --fill-now            answer an order at once: one ExecutionReport filling it
                        in full (150=F, 39=2) at its Price and OrderQty, its
                        ClOrdID, Symbol and Side echoed
  --address HOST:PORT   listen address (default 127.0.0.1:9877)
  --server-id ID        SenderCompID of the replies (default Q-EXCHANGE)
  --client-id ID        TargetCompID of the replies (default QUARN_CLIENT)
)";

// In the literals below, "\001" uses up the three digits an octal escape may have, so "\00135=" is
// SOH followed by "35=" and "\001150=2" is SOH followed by "150=2".
constexpr char SOH = '\001';
constexpr std::size_t stackBytes = std::size_t{256} * 1024;  // as quorvane's session threads

std::string serverId = "Q-EXCHANGE", clientId = "QUARN_CLIENT";
std::string logonReply, heartbeatReply;
// Below zero means logging is off; handle tests this before each record.
int logFd = -1;
std::mutex logMutex;
bool fillNow = false;

// `fields` must end with SOH, because its size is the BodyLength: the bytes after the 9 field up
// to "10=". The checksum covers everything before "10=", including the 8 and 9 fields, and is
// always three digits: a byte sum of 1031 leaves 7 modulo 256 and gives "007".
std::string withTrailer(const std::string& fields) {
    std::string out = "8=FIX.4.4\0019=" + std::to_string(fields.size()) + SOH + fields;
    unsigned sum = 0;
    for (unsigned char c : out) sum += c;
    sum %= 256;
    out += "10=";
    out += static_cast<char>('0' + sum / 100);
    out += static_cast<char>('0' + sum / 10 % 10);
    out += static_cast<char>('0' + sum % 10);
    out += SOH;
    return out;
}

// Reads the CompIDs when called, so the command line has to be parsed first. The fixed time in tag
// 52 lets a reply be built once and sent unchanged.
std::string header(char type) {
    return std::string("35=") + type + SOH + "49=" + serverId + SOH + "56=" + clientId + SOH +
           "52=20240102-03:04:05.678" + SOH;
}

// ---- the audit records

// "YYYY-MM-DD HH:MM:SS" of the last second seen; only touched under logMutex.
time_t cachedSec = -1;
// Holds exactly the 19 characters that are copied out, with no terminating zero, so it cannot be
// used as a C string.
char secText[20];

// Writes 23 bytes at `out`, without a terminator. The local date and time are worked out only when
// the second changes; other calls copy the cached text and add just the milliseconds.
void putTimestamp(char* out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cachedSec) {
        tm t{};
        localtime_r(&now.tv_sec, &t);
        const int year = t.tm_year + 1900;
        // The year goes in as two pairs so that one loop prints everything two digits at a time:
        // 2024 becomes 20 and 24, and the zero separator puts nothing between them.
        const int parts[6] = {year / 100, year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min};
        const char seps[6] = {0, 0, '-', '-', ' ', ':'};
        char* p = secText;
        for (int i = 0; i < 6; ++i) {
            if (seps[i]) *p++ = seps[i];
            *p++ = static_cast<char>('0' + parts[i] / 10 % 10);
            *p++ = static_cast<char>('0' + parts[i] % 10);
        }
        *p++ = ':';
        *p++ = static_cast<char>('0' + t.tm_sec / 10);
        *p++ = static_cast<char>('0' + t.tm_sec % 10);
        cachedSec = now.tv_sec;
    }
    std::memcpy(out, secText, 19);
    const long ms = now.tv_nsec / 1000000;
    out[19] = '.';
    out[20] = static_cast<char>('0' + ms / 100);
    out[21] = static_cast<char>('0' + ms / 10 % 10);
    out[22] = static_cast<char>('0' + ms % 10);
}

// The per-thread string keeps its capacity between calls, so composing a record seldom allocates.
// The blanks inside the first brackets reserve the place of the time stamp.
void record(std::string_view peer, std::string_view dir, std::string_view msg) {
    thread_local std::string rec;
    rec.assign("[                       ] [");
    rec += peer;
    rec += "] ";
    rec += dir;
    rec += ' ';
    const std::size_t at = rec.size();
    rec += msg;
    // Starts at the message, leaving the prefix alone. The swap is done on the copy, so the bytes
    // that are parsed or sent keep their SOH.
    for (std::size_t i = at; i < rec.size(); ++i)
        if (rec[i] == SOH) rec[i] = '|';
    rec += '\n';
    std::lock_guard<std::mutex> lock(logMutex);
    // Stamped under the same lock as the write, so records enter the file in the order their times
    // were taken.
    putTimestamp(rec.data() + 1);
    [[maybe_unused]] const ssize_t r = ::write(logFd, rec.data(), rec.size());
}

// ---- one connection

std::string_view valueOf(std::string_view msg, std::string_view tagEq) {
    // Callers pass the tag with a leading SOH, so a search for 38 cannot match inside 138. An
    // absent tag gives an empty view; otherwise the result points into `msg` and lives no longer
    // than it does.
    const std::size_t at = msg.find(tagEq);
    if (at == std::string_view::npos) return {};
    const std::size_t start = at + tagEq.size();
    return msg.substr(start, msg.find(SOH, start) - start);
}

void handle(int fd, const std::string& peer, std::string_view msg) {
    if (logFd >= 0) record(peer, "<- RECV:", msg);
    const std::string_view type = valueOf(msg, "\00135=");
    // Owns the text of a composed fill. `reply` is only a view, so this string has to outlive both
    // the send and the second log record.
    std::string order;
    std::string_view reply;
    if (type == "0") {
        reply = heartbeatReply;
    } else if (type == "A") {
        reply = logonReply;
    } else if (type == "D" && fillNow) {
        const std::string_view qty = valueOf(msg, "\00138="), price = valueOf(msg, "\00144=");
        std::string fields = header('8');
        auto add = [&](std::string_view tagEq, std::string_view value) {
            fields += tagEq;
            fields += value;
            fields += SOH;
        };
        add("37=", "Q-ID-0");
        add("11=", valueOf(msg, "\00111="));
        add("17=", "F-0");
        add("150=", "F");
        add("39=", "2");
        add("55=", valueOf(msg, "\00155="));
        add("54=", valueOf(msg, "\00154="));
        // The quantity serves as ordered, last and cumulative quantity, and the price as limit,
        // last and average price, which together with 151=0 describes one complete fill.
        add("38=", qty);
        add("44=", price);
        add("32=", qty);
        add("31=", price);
        add("14=", qty);
        add("151=", "0");
        add("6=", price);
        order = withTrailer(fields);
        reply = order;
    } else if (type == "D") {
        // Blocks only this connection's thread, but later messages on the same connection wait
        // too: three orders arriving in one read take at least 900 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        order = withTrailer(
            header('8') + "37=Q-ID-0\00111=" + std::string(valueOf(msg, "\00111=")) +
            "\00117=F-0\001150=2\00139=2\00155=" + std::string(valueOf(msg, "\00155=")) +
            "\00154=1\00138=1\00144=60000\00132=1\00131=60000\001");
        reply = order;
    } else {
        // Other message types get no reply, though they have already been logged as received.
        return;
    }
    sendAll(fd, reply);
    if (logFd >= 0) record(peer, "-> SEND:", reply);
}

struct Session {
    int fd;
    std::string peer;
};

// Thread entry point; takes ownership of the Session and its descriptor, and releases both when
// the peer closes or a read fails.
void* serve(void* arg) {
    Session* s = static_cast<Session*>(arg);
    char buf[4096];
    std::string pending;      // an unfinished message carried over from earlier reads
    std::size_t scanned = 0;  // bytes of `pending` already known to end no field
    for (;;) {
        const ssize_t n = ::read(s->fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view data(buf, static_cast<std::size_t>(n));
        std::size_t base = 0;
        // With nothing carried over, the messages are parsed straight from `buf` without a copy.
        // Otherwise the view is taken after the append, which may move the string's storage.
        if (!pending.empty()) {
            pending.append(data);
            data = pending;
            base = scanned;
        }
        // A field begins at `fieldStart`; a message ends with the SOH of a
        // field that begins with "10=".
        std::size_t msgStart = 0, fieldStart = base;
        // If `pending` was "8=FIX.4.4|9=5|3" (15 bytes, SOH shown as "|"), the last SOH is at 13,
        // so scanning resumes at 14 and "35=" is recognised once its remaining bytes arrive.
        if (base > 0) {  // back to the start of the field `scanned` is in
            const std::size_t soh = data.rfind(SOH, base - 1);
            fieldStart = soh == std::string_view::npos ? 0 : soh + 1;
        }
        for (;;) {
            const void* hit = std::memchr(data.data() + fieldStart, SOH, data.size() - fieldStart);
            if (!hit) break;
            const std::size_t soh =
                static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
            // Compared only at the start of a field, so "10=" inside a value or at the end of a
            // longer tag such as "110=" does not end the message.
            const bool checksum = data.compare(fieldStart, 3, "10=") == 0;
            fieldStart = soh + 1;
            if (checksum) {
                handle(s->fd, s->peer, data.substr(msgStart, fieldStart - msgStart));
                msgStart = fieldStart;
            }
        }
        // The pointers are equal only when `pending` itself was parsed. Either way it ends up
        // holding just the unfinished message, starting at its first byte, or nothing. `data` may
        // no longer be valid after the erase.
        if (data.data() == pending.data()) {
            pending.erase(0, msgStart);
        } else if (msgStart < data.size()) {
            pending.assign(data.substr(msgStart));
        }
        // The whole remainder has been searched, so the next read need not rescan its completed
        // fields.
        scanned = pending.size();
    }
    ::close(s->fd);
    delete s;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1:9877";
    bool log = false;
    // An option that lacks its value fails the `i + 1 < argc` test and falls through to the usage
    // text with exit status 2, like an unknown one.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--log")
            log = true;
        else if (a == "--fill-now")
            fillNow = true;
        else if (a == "--address" && i + 1 < argc)
            address = argv[++i];
        else if (a == "--server-id" && i + 1 < argc)
            serverId = argv[++i];
        else if (a == "--client-id" && i + 1 < argc)
            clientId = argv[++i];
        else {
            std::fputs(usageText, a == "-h" || a == "--help" ? stdout : stderr);
            return a == "-h" || a == "--help" ? 0 : 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    rlimit lim{};
    // Each connection holds a descriptor, so the soft limit is raised to the hard one; if that
    // fails, the server runs with the limit it has.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    // Must follow the option loop, since header() puts the chosen CompIDs into the text.
    logonReply = withTrailer(header('A') + "98=0\001108=30\001");
    heartbeatReply = withTrailer(header('0'));
    if (log) {
        // O_APPEND puts each record at the current end of the file, so earlier runs are kept.
        logFd = ::open("quorvane-floor.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd < 0) {
            std::perror("quorvane-floor: open quorvane-floor.log");
            return 1;
        }
    }

    std::string host, port, why;
    const bool split = splitHostPort(address, host, port, why);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* ai = nullptr;
    // The lookup is skipped when the split failed, and both failures give the same message. Only
    // the first address returned is used.
    if (!split || getaddrinfo(host.c_str(), port.c_str(), &hints, &ai) != 0) {
        std::fprintf(stderr, "quorvane-floor: bad address %s\n", address.c_str());
        return 2;
    }
    const int lfd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Lets the server bind again soon after a restart, while old connections still linger in
    // TIME_WAIT.
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (lfd < 0 || ::bind(lfd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(lfd, SOMAXCONN) != 0) {
        std::fprintf(stderr, "quorvane-floor: listen %s: %s\n", address.c_str(),
                     errorText(errno).c_str());
        return 1;
    }
    freeaddrinfo(ai);
    std::printf("Listening on %s (floor, log %s)\n", address.c_str(), log ? "ON" : "OFF");
    // Output to a pipe or file is buffered in blocks, so without the flush a script waiting for
    // this line would not see it.
    std::fflush(stdout);

    for (;;) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        const int fd = ::accept4(lfd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Sends small replies at once instead of holding them back until earlier data is
        // acknowledged, which would distort measured latency.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host4[INET6_ADDRSTRLEN] = "?";
        unsigned peerPort = 0;
        if (ss.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
            inet_ntop(AF_INET, &in->sin_addr, host4, sizeof host4);
            peerPort = ntohs(in->sin_port);
        } else if (ss.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
            inet_ntop(AF_INET6, &in6->sin6_addr, host4, sizeof host4);
            peerPort = ntohs(in6->sin6_port);
        }
        // On the heap because it must outlive this loop pass; it belongs to the new thread once
        // that has started.
        auto* s = new Session{fd, std::string(host4) + ":" + std::to_string(peerPort)};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // No one joins these threads, so detaching lets the system reclaim each one when it ends.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, stackBytes);
        pthread_t tid;
        if (pthread_create(&tid, &attr, serve, s) != 0) {
            ::close(fd);
            // No thread took the Session over, so it is still freed here.
            delete s;
        }
        pthread_attr_destroy(&attr);
    }
}
