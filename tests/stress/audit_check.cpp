/*
 * Replays the server's audit log and console output line by line against the per-connection logs
 * the clients kept, and gathers counts and error texts in one CheckFigures. Both checks read
 * through forEachLine and find the connection by its peer string. checkAuditLog moves cursors
 * inside each ConnLog (nextRecv, sendsSeen, awaitingSend) as it reads, then judges what is left
 * over at the end of the file, so a second pass over the same logs would start from moved cursors.
 * checkConsole needs the CheckFigures that checkAuditLog filled. A bad line is recorded and
 * reading goes on.
 */
#include "audit_check.hpp"

#include <cstdio>
#include <unordered_map>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD HH:MM:SS.mmm"
bool timestampShape(std::string_view t) {
    // Each 'd' stands for a digit and any other character for itself. Only the shape is tested, so
    // "2024-99-99 99:99:99.999" passes.
    static constexpr std::string_view form = "dddd-dd-dd dd:dd:dd.ddd";
    if (t.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !isDigit(t[i]) : t[i] != form[i]) return false;
    return true;
}

// Calls onLine(std::string_view line, bool complete) for every line of the
// file, read in large blocks; the last line is incomplete when the file does
// not end with a line feed.
template <class F>
bool forEachLine(const std::string& path, F&& onLine) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Holds the start of a line whose line feed is in a later block. If one block ends in "ab" and
    // the next begins "c\n", the callback gets "abc" once.
    std::string carry;
    std::vector<char> block(1 << 20);
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), f);
        if (n == 0) break;
        std::string_view data(block.data(), n);
        std::size_t start = 0;
        for (std::size_t lf; (lf = data.find('\n', start)) != std::string_view::npos;
             start = lf + 1) {
            if (carry.empty()) {
                // A line that lies whole in the block is passed without a copy. The view points
                // into block or carry, both of which are reused, so onLine must copy whatever it
                // wants to keep.
                onLine(data.substr(start, lf - start), true);
            } else {
                carry.append(data.substr(start, lf - start));
                onLine(std::string_view(carry), true);
                carry.clear();
            }
        }
        carry.append(data.substr(start));
    }
    std::fclose(f);
    // Bytes are left in carry only when the file does not end with a line feed; an empty file
    // gives no call at all.
    if (!carry.empty()) onLine(std::string_view(carry), false);
    return true;
}

std::unordered_map<std::string_view, ConnLog*> byPeer(const std::vector<ConnLog*>& conns,
                                                      CheckFigures& out) {
    // The keys are views of the peer strings in the ConnLogs, so those must outlive the map and
    // stay unchanged. When two connections share a peer, the first keeps the entry and the second
    // is reported.
    std::unordered_map<std::string_view, ConnLog*> map;
    map.reserve(conns.size() * 2);
    for (ConnLog* c : conns)
        if (!map.emplace(c->peer, c).second) out.error("two connections from one peer: " + c->peer);
    return map;
}

std::string clip(std::string_view s) {
    return s.size() > 160 ? std::string(s.substr(0, 160)) + "..." : std::string(s);
}

}  // namespace

void CheckFigures::error(const std::string& what) {
    ++errors;
    // The count goes on past 20 while the texts stop there, so a badly broken log cannot fill
    // memory with messages.
    if (errorTexts.size() < 20) errorTexts.push_back(what);
}

void checkAuditLog(const std::string& logPath, ConnRegistry& registry, const Target& target,
                   CheckFigures& out) {
    const std::vector<ConnLog*> conns = registry.all();
    const auto peers = byPeer(conns, out);
    std::string lastTime;
    const bool readable = forEachLine(logPath, [&](std::string_view line, bool complete) {
        ++out.lines;
        const std::string where = "audit line " + std::to_string(out.lines) + ": ";
        if (!complete) {
            out.error(where + "no line feed at the end of the file: " + clip(line));
            return;
        }
        // [timestamp] [peer] direction text
        if (line.size() < 40 || line[0] != '[' || line.substr(24, 3) != "] [" ||
            !timestampShape(line.substr(1, 23))) {
            out.error(where + "not a record: " + clip(line));
            return;
        }
        // The fixed layout puts the timestamp at 1 to 23, "] [" at 24 to 26 and the peer from 27
        // on.
        const std::string_view time = line.substr(1, 23);
        // Comparing text orders the times correctly because the fields have fixed width and run
        // from year down to millisecond. Equal times are accepted, and the empty initial lastTime
        // sorts before any timestamp.
        if (time < lastTime) out.error(where + "timestamp earlier than the line before");
        lastTime = time;
        const std::size_t peerEnd = line.find("] ", 27);
        // Past peerEnd come 2 bytes of "] ", 8 of direction, 1 space and at least 1 of text. This
        // makes the reads at peerEnd + 10 and peerEnd + 11 below stay in range.
        if (peerEnd == std::string_view::npos || line.size() < peerEnd + 2 + 9 + 1) {
            out.error(where + "not a record: " + clip(line));
            return;
        }
        const std::string_view peer = line.substr(27, peerEnd - 27);
        const std::string_view direction = line.substr(peerEnd + 2, 8);
        const bool recv = direction == "<- RECV:";
        if ((!recv && direction != "-> SEND:") || line[peerEnd + 10] != ' ') {
            out.error(where + "unknown direction: " + clip(line));
            return;
        }
        const std::string_view text = line.substr(peerEnd + 11);
        for (const char ch : text) {
            // Without the cast, a platform with signed char would see bytes from 0x80 up as
            // negative, and UTF-8 text would be reported as control bytes.
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == 0x7f) {
                out.error(where + "control byte in the message text");
                return;
            }
        }
        if (text.empty() || text.back() != '|')
            out.error(where + "message text does not end with |");

        const auto found = peers.find(peer);
        if (found == peers.end()) {
            out.error(where + "a peer no client was: " + std::string(peer));
            return;
        }
        ConnLog& c = *found->second;
        const std::string who = std::string(kindName(c.kind)) + " " + c.peer + ": ";
        if (recv) {
            ++out.recv;
            // The session handles one message at a time, so a RECV while a reply is still due is
            // an error. The record is still matched below, which keeps the cursor in step with the
            // log.
            if (c.awaitingSend)
                out.error(where + who + "RECV before the SEND of the message before");
            if (c.nextRecv >= c.expected.size()) {
                out.error(where + who +
                          "RECV of a message the client never completed: " + clip(text));
                return;
            }
            // Records must come in the order the client completed its messages. The cursor moves
            // even when the hash differs, so one altered record does not make all later ones
            // mismatch; after the increment it is also the message's number counted from 1.
            const Expected& e = c.expected[c.nextRecv++];
            if (hash64(text) != e.recordHash)
                out.error(where + who + "RECV differs from message " + std::to_string(c.nextRecv) +
                          " the client sent: " + clip(text));
            c.awaitingSend = e.reply != 0;
        } else {
            ++out.send;
            if (!c.awaitingSend) {
                out.error(where + who + "SEND with no message that deserves it");
                return;
            }
            c.awaitingSend = false;
            // The SEND belongs to the last RECV matched. awaitingSend is set above only after
            // nextRecv has moved, so the index does not fall below 0.
            const Expected& e = c.expected[c.nextRecv - 1];
            // Counted before the shape is checked, so a malformed reply still has its place in the
            // comparison with the console lines.
            if (e.reply == 'A') ++out.logonReplies;
            if (e.reply == '8') ++out.orderReplies;
            const ReplyShape shape{e.reply, target.serverId, target.clientId, e.clOrdID, e.symbol};
            std::string why;
            if (!matchReplyRecord(text, shape, why)) out.error(where + who + "bad reply: " + why);
            // A client that was reset or never read may have received fewer replies than the
            // server logged; SENDs beyond those it holds are checked by shape alone.
            if (c.sendsSeen < c.replies.size() && hash64(text) != c.replies[c.sendsSeen])
                out.error(where + who + "SEND differs from the reply the client received");
            ++c.sendsSeen;
        }
    });
    if (!readable) {
        out.error("cannot read " + logPath);
        return;
    }

    for (ConnLog* cp : conns) {
        ConnLog& c = *cp;
        const std::string who = std::string(kindName(c.kind)) + " " + c.peer + ": ";
        ++out.connections;
        if (c.awaitingSend) {
            out.error(who + "RECV without the SEND of its reply");
            ++out.lost;
        }
        // The comparison guards the unsigned subtraction. With 5 replies received and 3 SEND
        // records, 2 are added to lost.
        if (c.sendsSeen < c.replies.size()) {
            out.error(who + std::to_string(c.replies.size() - c.sendsSeen) +
                      " replies received but not in the log");
            out.lost += c.replies.size() - c.sendsSeen;
        }
        // Only a drained connection must match in full. With 5 complete messages and 3 RECV
        // records it gets an error and 2 more lost, while an undrained one just counts as a
        // prefix.
        if (c.drained) {
            ++out.exact;
            if (c.nextRecv < c.expected.size()) {
                out.error(who + std::to_string(c.expected.size() - c.nextRecv) +
                          " complete messages without a RECV record");
                out.lost += c.expected.size() - c.nextRecv;
            }
            if (c.sendsSeen > c.replies.size())
                out.error(who + "SEND records for replies that never arrived");
        } else {
            ++out.prefix;
        }
        // Two complete messages mean that both the Logon and the order were sent before the reset.
        // A second SEND record then shows that the order was finished; its absence is only counted
        // here, not reported.
        if (c.kind == Kind::ResetWhileOrderWaits && c.expected.size() >= 2) {
            ++out.resetWhileWaiting;
            if (c.sendsSeen >= 2) ++out.ordersFinishedAfterReset;
        }
    }
}

long lastStatusCount(const std::string& consolePath) {
    static constexpr std::string_view marker = "\r[Live] Active Clients: ";
    // Stays -1 when the file cannot be read or holds no refresh with a number.
    long last = -1;
    forEachLine(consolePath, [&](std::string_view line, bool) {
        // Refreshes begin with a carriage return and need no line feed, so one line can hold many;
        // the last one with digits wins, even on an unfinished line.
        for (std::size_t at = line.find(marker); at != std::string_view::npos;
             at = line.find(marker, at + 1)) {
            long n = 0;
            std::size_t i = at + marker.size();
            bool any = false;
            while (i < line.size() && isDigit(line[i])) {
                n = n * 10 + (line[i++] - '0');
                any = true;
            }
            if (any) last = n;
        }
    });
    return last;
}

namespace {

// A status refresh "\r[Live] Active Clients: N | Last Sync: HH:MM:SS " at the
// start of `line`: its length, or 0.
std::size_t statusLength(std::string_view line) {
    static constexpr std::string_view head = "\r[Live] Active Clients: ";
    static constexpr std::string_view sync = " | Last Sync: ";
    if (line.substr(0, head.size()) != head) return 0;
    std::size_t i = head.size();
    while (i < line.size() && isDigit(line[i])) ++i;
    // At least one digit is required. For "\r[Live] Active Clients: 7 | Last Sync: 12:34:56 " the
    // head is 24 bytes, the digit 1, the sync text 14 and the clock 9, giving 48.
    if (i == head.size() || line.substr(i, sync.size()) != sync) return 0;
    i += sync.size();
    // The ninth byte is the space after the time. substr shortens at the end of the line, so the
    // size must be tested before the bytes are read.
    const std::string_view clock = line.substr(i, 9);
    if (clock.size() != 9 || !isDigit(clock[0]) || !isDigit(clock[1]) || clock[2] != ':' ||
        !isDigit(clock[3]) || !isDigit(clock[4]) || clock[5] != ':' || !isDigit(clock[6]) ||
        !isDigit(clock[7]) || clock[8] != ' ')
        return 0;
    return i + 9;
}

bool plainText(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

void checkConsole(const std::string& consolePath, ConnRegistry& registry, CheckFigures& out) {
    static constexpr std::string_view acceptedText =
        "\x1b[32m[SYS]\x1b[0m New Connection Accepted: ";
    static constexpr std::string_view goneText = "\x1b[31m[SYS]\x1b[0m Client Disconnected: ";
    static constexpr std::string_view logonText = "\x1b[36m[AUTH]\x1b[0m Logon from ";
    static constexpr std::string_view orderText = "\x1b[33m[MATCH]\x1b[0m Order: ";
    static constexpr std::string_view orderEnd = " | Matching...";
    const std::vector<ConnLog*> conns = registry.all();
    // For each peer, first counts accepted lines and second counts disconnected lines.
    std::unordered_map<std::string_view, std::pair<int, int>> seen;
    seen.reserve(conns.size() * 2);
    for (ConnLog* c : conns) seen.emplace(c->peer, std::pair<int, int>{0, 0});
    uint64_t lineNo = 0, logons = 0, orders = 0;
    const bool readable = forEachLine(consolePath, [&](std::string_view line, bool complete) {
        ++lineNo;
        if (lineNo <= 3) return;  // banner, separator, "Listening on"
        // Status refreshes, then at most one event line written behind them.
        for (std::size_t n; (n = statusLength(line)) != 0;) line.remove_prefix(n);
        // Comes before the test for completeness, because the output may end in bare refreshes
        // with no line feed behind them.
        if (line.empty()) return;
        const std::string where = "console line " + std::to_string(lineNo) + ": ";
        if (!complete) {
            out.error(where + "an unfinished line: " + clip(line));
            return;
        }
        for (const bool accepted : {true, false}) {
            const std::string_view marker = accepted ? acceptedText : goneText;
            if (line.substr(0, marker.size()) != marker) continue;
            // The peer is the whole rest of the line, so anything printed after it makes the
            // lookup fail and is reported.
            const std::string_view peer = line.substr(marker.size());
            const auto it = seen.find(peer);
            if (it == seen.end()) {
                out.error(where + "a peer no client was: " + clip(line));
            } else if (accepted) {
                ++out.accepted;
                ++it->second.first;
            } else {
                ++out.disconnected;
                ++it->second.second;
            }
            return;
        }
        // The values a peer chose must show escaped: no control byte, and no
        // line of the peer's making (it would match no form here).
        if (line.substr(0, logonText.size()) == logonText) {
            ++logons;
            // Only the part after the prefix is tested, since the prefix itself contains escape
            // bytes for colour.
            if (!plainText(line.substr(logonText.size())))
                out.error(where + "control byte in a logon line");
            return;
        }
        // The size test keeps prefix and suffix from overlapping, so a shortened line cannot
        // satisfy both with the same bytes.
        if (line.substr(0, orderText.size()) == orderText &&
            line.size() >= orderText.size() + orderEnd.size() &&
            line.substr(line.size() - orderEnd.size()) == orderEnd) {
            ++orders;
            if (!plainText(line.substr(orderText.size())))
                out.error(where + "control byte in an order line");
            return;
        }
        out.error(where + "not a line the server prints: " + clip(auditText(line)));
    });
    if (!readable) {
        out.error("cannot read " + consolePath);
        return;
    }
    for (ConnLog* c : conns) {
        // Connections that share a peer share one entry, so two proper ones show 2 and 2 and are
        // both reported.
        const auto& [acc, gone] = seen[c->peer];
        if (acc != 1 || gone != 1)
            out.error("console: " + std::string(kindName(c->kind)) + " " + c->peer + " accepted " +
                      std::to_string(acc) + " times, disconnected " + std::to_string(gone) +
                      " times");
    }
    // One logon line per Logon answered, one order line per order answered.
    if (logons != out.logonReplies)
        out.error("console: " + std::to_string(logons) + " logon lines for " +
                  std::to_string(out.logonReplies) + " Logon replies in the audit log");
    if (orders != out.orderReplies)
        out.error("console: " + std::to_string(orders) + " order lines for " +
                  std::to_string(out.orderReplies) + " ExecutionReports in the audit log");
    // Reads the file a second time. A result of -1, no refresh found, is an error just like a
    // count above 0.
    out.lastActive = lastStatusCount(consolePath);
    if (out.lastActive != 0)
        out.error("status line: last refresh shows " + std::to_string(out.lastActive) + " active");
}
