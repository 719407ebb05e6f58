#include "server/session_registry.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "server/order_journal.hpp"
#include "server/session_file.hpp"
#include "server/session_lines.hpp"

#include <chrono>
#include <condition_variable>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::mutex registryMutex;
bool loaded = false;
bool held = false;
ControlMailbox* holderBox = nullptr;  // the holder's mailbox, with the control port on
Config sessionCfg;                    // the session's settings, once loaded
SessionStore session;
UniqueFd sessionFile;            // opened by the first claim, then only written
std::string record;              // the last record written, its memory reused by the holder
OrderJournal orders;             // the session's live orders, kept beside its numbers
const ScenarioTable plainTable;  // no rules: orders are filled as they come

void sessionLine(std::string_view text) {
    std::string line = "\x1b[35m[SESSION]\x1b[0m ";
    appendEscaped(line, text);
    line += '\n';
    writeConsole(line);
}

// "Session S/C resumes: next MsgSeqNum in 6, out 7", or "starts: ..." for a
// session the file did not hold.
void sayNumbers(const Config& cfg, bool resumed) {
    std::string text = "Session ";
    text += cfg.ServerID;
    text += '/';
    text += cfg.ClientID;
    text += resumed ? " resumes" : " starts";
    text += ": next MsgSeqNum in ";
    text += std::to_string(session.nums.nextIn);
    text += ", out ";
    text += std::to_string(session.nums.nextOut);
    sessionLine(text);
}

void writeRecord() {
    if (!sessionFile.valid()) return;
    ssize_t r;
    do {
        r = ::pwrite(sessionFile.get(), record.data(), record.size(), 0);
    } while (r < 0 && errno == EINTR);
}

// Both clocks now, for a step that no connection runs.
SessionClock clockNow() {
    SessionClock c;
    clock_gettime(CLOCK_REALTIME, &c.wall);
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    c.monoMs = int64_t{mono.tv_sec} * 1000 + mono.tv_nsec / 1000000;
    return c;
}

// Reads the file, or starts the session afresh, and says on the console which
// numbers the session goes on from; call with registryMutex held.
void loadNumbers(const Config& cfg);

// Reads the numbers, then the live orders (whose restored steps may take ids).
void load(const Config& cfg, const ScenarioTable& table) {
    loaded = true;
    sessionCfg = cfg;
    loadNumbers(cfg);
    session.venue = std::make_unique<VenueOrders>(table, session.nums.nextId);
    const std::string said = orders.open(orderFileName, *session.venue, clockNow());
    if (!said.empty()) sessionLine(said);
}

void loadNumbers(const Config& cfg) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t freshId =
        static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
    session.nums = SessionNumbers{1, 1, freshId};

    sessionFile.reset(::open(sessionFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!sessionFile.valid()) {
        std::string text = "Session file error: open ";
        text += sessionFileName;
        text += ": ";
        text += sysErrorText(errno);
        text += "; numbers are kept in memory only";
        sessionLine(text);
        sayNumbers(cfg, false);
        return;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n =
            ::pread(sessionFile.get(), buf, sizeof buf, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 65536) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    bool resumed = false;
    if (!text.empty()) {
        SessionNumbers nums;
        std::string why;
        switch (parseSessionRecord(text, cfg, nums, why)) {
            case RecordRead::Ok:
                session.nums = nums;
                resumed = true;
                break;
            case RecordRead::OtherSession:
                session.nums = nums;
                sessionLine(std::string(sessionFileName) + " held session " + why + "; session " +
                            cfg.ServerID + "/" + cfg.ClientID + " starts at 1");
                break;
            case RecordRead::Damaged:
                sessionLine(std::string(sessionFileName) + " is damaged (" + why +
                            "); numbers start at 1");
                break;
        }
    }
    formatSessionRecordInto(record, cfg, session.nums);
    writeRecord();
    if (text.size() != record.size())
        while (::ftruncate(sessionFile.get(), static_cast<off_t>(record.size())) != 0 &&
               errno == EINTR) {
        }
    sayNumbers(cfg, resumed);
}

}  // namespace

void openSession(const Config& cfg, const ScenarioTable& table) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!loaded) load(cfg, table);
}

namespace {

// Runs control work on the session while nobody holds it (registryMutex
// held): no machine, so nothing goes on the wire; what it made is said on the
// console and saved as a connection's step would be.
void runUnheld(const SessionJob& job) {
    SessionOutput out;
    SessionAccess access{session, nullptr, out, {}, clockNow(), sessionCfg};
    job(access);
    reportSessionEvents(out, sessionCfg.ClientID, {});
    if (out.saveNumbers) saveSession(sessionCfg, session);
    if (!out.changedOrders.empty()) saveOrders(session, out.changedOrders);
}

}  // namespace

SessionStore* claimSession(const Config& cfg, ControlMailbox* mailbox) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (held) return nullptr;
    if (!loaded) load(cfg, plainTable);
    held = true;
    holderBox = mailbox;
    return &session;
}

void releaseSession(SessionStore* store) {
    if (!store) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    if (holderBox)
        for (const SessionJob& job : holderBox->take()) runUnheld(job);
    holderBox = nullptr;
    held = false;
}

std::vector<std::string> controlSessions() {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!loaded) return {};
    return {sessionCfg.ClientID};
}

JobRun runOnSession(std::string_view clientId, SessionJob job, int timeoutMs) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (!loaded || clientId != sessionCfg.ClientID) return JobRun::UnknownSession;
        if (!held || !holderBox) {
            // A holder without a mailbox (it claimed before the control port
            // was on) takes no work.
            if (held) return JobRun::TimedOut;
            runUnheld(job);
            return JobRun::Ran;
        }
        holderBox->post([job = std::move(job), done](SessionAccess& a) {
            job(a);
            std::lock_guard<std::mutex> l(done->m);
            done->done = true;
            done->cv.notify_all();
        });
    }
    std::unique_lock<std::mutex> l(done->m);
    return done->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return done->done; })
               ? JobRun::Ran
               : JobRun::TimedOut;
}

void saveSession(const Config& cfg, const SessionStore& store) {
    formatSessionRecordInto(record, cfg, store.nums);
    writeRecord();
}

void saveOrders(const SessionStore& store, const std::vector<std::string>& orderIds) {
    if (store.venue) orders.save(*store.venue, orderIds);
}
