#include "server/status_line.hpp"

#include "base/console.hpp"
#include "server/local_time.hpp"
#include "server/session_count.hpp"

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

}  // namespace

std::string formatStatusLine(int64_t count, time_t now) {
    char clock[clockTextLen];
    formatClockText(now, clock);
    char num[24];
    const auto end = std::to_chars(num, num + sizeof num, count).ptr;
    std::string line = "\r[Live] Active Clients: ";
    line.append(num, static_cast<std::size_t>(end - num));
    line += " | Last Sync: ";
    line.append(clock, clockTextLen);
    line += ' ';
    return line;
}

void startStatusThread() {
    // When no thread can be started (no memory left for its stack), the
    // server goes on serving without the status line rather than ending.
    try {
        std::thread(statusLoop).detach();
    } catch (const std::system_error&) {
    }
}
