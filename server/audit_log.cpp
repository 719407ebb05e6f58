#include "server/audit_log.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "server/local_time.hpp"
#include "server/shared_state.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log opened for appending; empty when it could not be opened. Set once
// at start-up before any session exists, read-only afterwards.
UniqueFd logFile;

// Everything of the record but the timestamp, which goes into the 23 bytes
// after the opening bracket.
void composeRecord(std::string& out, std::string_view remoteAddr, std::string_view direction,
                   std::string_view msg) {
    out.clear();
    out.push_back('[');
    out.append(auditTimestampLen, ' ');
    out.append("] [");
    out.append(remoteAddr);
    out.append("] ");
    out.append(direction);
    out.push_back(' ');
    appendEscaped(out, msg, SohAs::Bar);
    out.push_back('\n');
}

// Writes `record` with one write(2); call with logMutex held. When only part
// of it fits (a full disk), that part is cut off again: with O_APPEND and the
// lock held, the file grew by exactly the bytes written, so the record began
// that many bytes before the end. The normal path costs nothing extra.
void writeWhole(int fd, const std::string& record) {
    ssize_t r;
    do {
        r = ::write(fd, record.data(), record.size());
    } while (r < 0 && errno == EINTR);
    if (r <= 0 || static_cast<std::size_t>(r) == record.size()) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size >= r) {
        int t;
        do {
            t = ::ftruncate(fd, st.st_size - r);
        } while (t != 0 && errno == EINTR);
    }
}

}  // namespace

void openAuditLog() {
    logFile.reset(::open(auditLogName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!logFile.valid()) {
        std::string line = "Logger Error: open ";
        line += auditLogName;
        line += ": ";
        line += sysErrorText(errno);
        line += '\n';
        writeConsole(line);
    }
}

void closeAuditLog() { logFile.reset(); }

std::string formatAuditRecord(std::string_view timestamp, std::string_view remoteAddr,
                              std::string_view direction, std::string_view msg) {
    std::string out;
    composeRecord(out, remoteAddr, direction, msg);
    out.replace(1, auditTimestampLen, timestamp.substr(0, auditTimestampLen));
    return out;
}

void logAudit(std::string_view remoteAddr, std::string_view direction, std::string_view msg) {
    // The record is composed outside the lock; only the clock reading, the
    // timestamp and the write happen under it, so file order is time order.
    thread_local std::string record;
    composeRecord(record, remoteAddr, direction, msg);
    {
        std::lock_guard<std::mutex> lock(logMutex);
        formatAuditTimestamp(wallClockNow(), record.data() + 1);
        if (logFile.valid()) writeWhole(logFile.get(), record);
    }
    // Do not keep the memory of a rare huge record for the session's life.
    if (record.capacity() > 65536) std::string().swap(record);
}
