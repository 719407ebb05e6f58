#include "server/default_mode.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/write_all.hpp"
#include "fix/default_replies.hpp"
#include "fix/framer.hpp"
#include "server/audit_log.hpp"
#include "server/session_count.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto orderDelay = std::chrono::milliseconds(300);

void printEvent(std::string_view colourTag, std::string_view text, std::string_view arg) {
    std::string line;
    line.reserve(colourTag.size() + text.size() + arg.size() + 8);
    line += colourTag;
    line += text;
    line += arg;
    line += '\n';
    writeConsole(line);
}

timespec readClock() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// One complete message: recorded, then answered when it is the configured
// client's Logon, Heartbeat or order; its fields are read once, for both the
// console line and the reply. The logon and order lines, the order's
// 300 ms and the clock readings come in that order, before the reply is
// composed; its record follows the write, whether the write succeeded or not,
// so the peer is not kept waiting for it.
void handleMessage(int fd, std::string_view remoteAddr, std::string_view msg, const Config& cfg) {
    logAudit(remoteAddr, recvDirection, msg);
    const DefaultInbound in = readInbound(msg, cfg);
    if (in.kind == MsgKind::None) return;
    ReplyClock clock;
    if (in.kind == MsgKind::Logon) {
        std::string line = "\x1b[36m[AUTH]\x1b[0m Logon from ";
        appendEscaped(line, in.sender);
        line += '\n';
        writeConsole(line);
    } else if (in.kind == MsgKind::Order) {
        std::string line = "\x1b[33m[MATCH]\x1b[0m Order: ";
        appendEscaped(line, in.clOrdID);
        line += " | Symbol: ";
        appendEscaped(line, in.symbol);
        line += " | Matching...\n";
        writeConsole(line);
        std::this_thread::sleep_for(orderDelay);
        clock.orderId = readClock();
        clock.execId = readClock();
    }
    clock.sending = readClock();
    const std::string resp = composeReply(in, cfg, clock);
    sendAll(fd, resp);
    logAudit(remoteAddr, sendDirection, resp);
}

}  // namespace

void handleConnection(Connection conn, Config cfg) {
    const std::string& remoteAddr = conn.remoteAddr;
    changeActive(+1);
    printEvent("\x1b[32m[SYS]\x1b[0m", " New Connection Accepted: ", remoteAddr);

    ServerFramer framer;
    char buf[4096];
    bool open = true;
    while (open) {
        ssize_t n = ::read(conn.fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        open = frameBytes(
            framer, std::string_view(buf, static_cast<std::size_t>(n)),
            [&](std::string_view msg) { handleMessage(conn.fd.get(), remoteAddr, msg, cfg); });
    }

    conn.fd.reset();
    changeActive(-1);
    printEvent("\x1b[31m[SYS]\x1b[0m", " Client Disconnected: ", remoteAddr);
}
