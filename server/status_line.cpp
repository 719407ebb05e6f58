/*
 * One loop per mode runs on its own detached thread, reads the clock and the current counts afresh
 * each second, has a formatter build the line, and writes it to the console. The formatters work
 * from their arguments alone, so their text can be checked without a running server. The two start
 * functions differ in nothing but the loop they launch.
 */
#include "server/status_line.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "server/local_time.hpp"
#include "server/session_count.hpp"
#include "server/session_registry.hpp"

#include <charconv>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

void statusLoop() {
    for (;;) {
        const time_t now = wallClockNow().tv_sec;
        writeConsole(formatStatusLine(activeCount(), now));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void sessionStatusLoop() {
    for (;;) {
        const time_t now = wallClockNow().tv_sec;
        const LoggedOnSessions on = loggedOnSessions(maxStatusNames);
        writeConsole(formatSessionStatusLine(activeCount(), on.count, on.names, now));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// An int64_t needs at most 20 characters, sign included, so to_chars always fits in the 24 bytes
// and its error code needs no check.
void appendNumber(std::string& line, int64_t v) {
    char num[24];
    const auto end = std::to_chars(num, num + sizeof num, v).ptr;
    line.append(num, static_cast<std::size_t>(end - num));
}

}  // namespace

std::string formatSessionStatusLine(int64_t count, std::size_t sessions,
                                    const std::vector<std::string>& names, time_t now) {
    char clock[clockTextLen];
    formatClockText(now, clock);
    std::string line = "\r[Live] Active Clients: ";
    appendNumber(line, count);
    line += " | Sessions: ";
    appendNumber(line, static_cast<int64_t>(sessions));
    // Names are fetched up to a cap while the count is not capped: with 5 sessions on, 4 names
    // arrive, the sizes differ and the brackets are left out rather than showing a partial list.
    if (sessions > 0 && sessions <= maxStatusNames && names.size() == sessions) {
        line += " [";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) line += ", ";
            appendEscaped(line, names[i]);
        }
        line += ']';
    }
    line += " | Last Sync: ";
    line.append(clock, clockTextLen);
    line += " \x1b[K";
    return line;
}

std::string formatStatusLine(int64_t count, time_t now) {
    char clock[clockTextLen];
    formatClockText(now, clock);
    char num[24];
    const auto end = std::to_chars(num, num + sizeof num, count).ptr;
    std::string line = "\r[Live] Active Clients: ";
    line.append(num, static_cast<std::size_t>(end - num));
    line += " | Last Sync: ";
    line.append(clock, clockTextLen);
    // When the count drops from 10 to 9 the line is one column shorter, and this space overwrites
    // the old last digit of the seconds.
    line += ' ';
    return line;
}

void startStatusThread() {
    // When no thread can be started (no memory left for its stack), the
    // server goes on serving without the status line rather than ending.
    try {
        // The thread must be detached: destroying a std::thread that is still joinable ends the
        // process.
        std::thread(statusLoop).detach();
    } catch (const std::system_error&) {
    }
}

void startSessionStatusThread() {
    try {
        std::thread(sessionStatusLoop).detach();
    } catch (const std::system_error&) {
    }
}
