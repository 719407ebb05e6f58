/*
 * Each connection runs one blocking loop: bytes read from the socket go to the framer, complete
 * messages go to the audit log and then to answerMessage, and a non-empty reply is sent before the
 * next message is handled. The framer is the only state carried from one read to the next. No
 * logon state is kept, so an order is answered even without an earlier Logon.
 */
#include "fix/session.hpp"

#include "fix/framer.hpp"
#include "fix/message.hpp"
#include "server/audit_log.hpp"
#include "server/console.hpp"
#include "server/escape.hpp"
#include "server/session_count.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view logonBody = "98=0|108=30|";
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

// 24 bytes hold any int64_t, whose longest form is 20 characters with the sign. to_chars writes no
// terminating NUL, so the length comes from its end pointer.
void appendNumber(std::string& out, int64_t v) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
}

std::string answerOrder(std::string_view msg, const Config& cfg) {
    const std::string_view clOrdID = getTagValue(msg, "11");
    const std::string_view symbol = getTagValue(msg, "55");
    std::string line = "\x1b[33m[MATCH]\x1b[0m Order: ";
    appendEscaped(line, clOrdID);
    line += " | Symbol: ";
    appendEscaped(line, symbol);
    line += " | Matching...\n";
    writeConsole(line);

    // Blocks the connection's own thread, so messages behind this order wait too: three orders in
    // one read take at least 900 ms.
    std::this_thread::sleep_for(orderDelay);

    timespec first{}, second{};
    clock_gettime(CLOCK_REALTIME, &first);
    clock_gettime(CLOCK_REALTIME, &second);
    std::string body = "37=Q-ID-";
    body.reserve(96 + clOrdID.size() + symbol.size());
    appendNumber(body, first.tv_sec);
    body += "|11=";
    body += clOrdID;
    body += "|17=F-";
    // Keeps the last three digits without padding: 123456789 ns gives "F-789", 5000007 ns gives
    // "F-7".
    appendNumber(body, second.tv_nsec % 1000);
    body += "|150=2|39=2|55=";
    body += symbol;
    // Side, quantity and prices are constants; the order's own values are not read.
    body += "|54=1|38=1|44=60000|32=1|31=60000|";
    return buildFixMsg("8", cfg.ServerID, cfg.ClientID, body);
}

}  // namespace

std::string answerMessage(std::string_view msg, const Config& cfg) {
    const std::string_view sender = getTagValue(msg, "49");
    // Messages from other senders get no reply, though the caller has already audited them.
    if (sender != cfg.ClientID) return {};
    const std::string_view msgType = getTagValue(msg, "35");
    if (msgType == "A") {
        std::string line = "\x1b[36m[AUTH]\x1b[0m Logon from ";
        appendEscaped(line, sender);
        line += '\n';
        writeConsole(line);
        return buildFixMsg("A", cfg.ServerID, cfg.ClientID, logonBody);
    }
    if (msgType == "0") return buildFixMsg("0", cfg.ServerID, cfg.ClientID, {});
    if (msgType == "D") return answerOrder(msg, cfg);
    return {};
}

void handleConnection(Connection conn, Config cfg) {
    const std::string& remoteAddr = conn.remoteAddr;
    changeActive(+1);
    printEvent("\x1b[32m[SYS]\x1b[0m", " New Connection Accepted: ", remoteAddr);

    Framer framer;
    char buf[4096];
    bool open = true;
    while (open) {
        ssize_t n = ::read(conn.fd.get(), buf, sizeof buf);
        // A signal interrupted the read before any data arrived; the connection is still good.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        open = frameBytes(framer, std::string_view(buf, static_cast<std::size_t>(n)),
                          [&](std::string_view msg) {
                              logAudit(remoteAddr, recvDirection, msg);
                              const std::string resp = answerMessage(msg, cfg);
                              // Leaves only this callback, not the connection.
                              if (resp.empty()) return;
                              // Recorded after the write, whether it succeeded
                              // or not, so the peer is not kept waiting for it.
                              sendAll(conn.fd.get(), resp);
                              logAudit(remoteAddr, sendDirection, resp);
                          });
    }

    // The socket is closed first, so the connection stays counted until its descriptor is
    // released.
    conn.fd.reset();
    changeActive(-1);
    printEvent("\x1b[31m[SYS]\x1b[0m", " Client Disconnected: ", remoteAddr);
}
