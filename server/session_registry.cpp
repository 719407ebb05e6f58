#include "server/session_registry.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/sys_error.hpp"
#include "base/unique_fd.hpp"
#include "server/market.hpp"
#include "server/order_journal.hpp"
#include "server/session_file.hpp"
#include "server/session_lines.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <utility>

struct Session {
    SessionStore store;
    int listener = 0;
    bool fresh = false;  // made by a claim, with no files before it
    bool held = false;
    uint32_t owner = 0;                   // its owner index in the market
    ControlMailbox* holderBox = nullptr;  // the holder's mailbox, with the control port on
    std::string stem;                     // its files' names without ".seq" / ".orders"
    UniqueFd seqFile;                     // opened when loaded, then only written
    std::string record;                   // the last record written, its memory reused
    OrderJournal orders;                  // its live orders, kept beside its numbers
};

namespace {

struct Line {
    SessionLine line;
    int listener = 0;
};

using Key = std::pair<std::string, std::string>;  // ServerID, ClientID

std::mutex registryMutex;
std::vector<Line> taskLines;         // the task file's session lines
std::vector<std::string> addresses;  // their listeners' HOST:PORT
std::map<Key, std::unique_ptr<Session>> sessions;
std::vector<Session*> madeOrder;                       // every session, in the order made
std::unordered_map<std::string, std::size_t> clients;  // sessions per ClientID
std::size_t madeFromAny = 0;                           // sessions made by "*" lines
uint32_t nextOwner = 0;                                // owner indices are never reused
// With the market on, every session draws its OrderIDs and ExecIDs here: it
// starts past every session's own counter as each is loaded.
std::atomic<uint64_t> venueIds{0};
std::unordered_map<uint32_t, Session*> byOwner;
const ScenarioTable plainTable;  // no rules: orders are filled as they come
const ScenarioTable* scenarios = &plainTable;

void sessionLine(std::string_view text) {
    std::string line = "\x1b[35m[SESSION]\x1b[0m ";
    appendEscaped(line, text);
    line += '\n';
    writeConsole(line);
}

std::string pairText(const Config& cfg) { return cfg.ServerID + "/" + cfg.ClientID; }

// What loading the sessions says: one by one, or counted for one line.
struct Telling {
    bool oneByOne = true;
    std::size_t resumed = 0;
    std::size_t started = 0;
    std::size_t orders = 0;
};

// "Session S/C resumes: next MsgSeqNum in 6, out 7", or "starts: ..." for a
// session the file did not hold.
void sayNumbers(const Session& s, bool resumed, Telling& tell) {
    ++(resumed ? tell.resumed : tell.started);
    if (!tell.oneByOne) return;
    std::string text = "Session ";
    text += pairText(s.store.cfg);
    text += resumed ? " resumes" : " starts";
    text += ": next MsgSeqNum in ";
    text += std::to_string(s.store.nums.nextIn);
    text += ", out ";
    text += std::to_string(s.store.nums.nextOut);
    sessionLine(text);
}

void writeRecord(Session& s) {
    if (!s.seqFile.valid()) return;
    ssize_t r;
    do {
        r = ::pwrite(s.seqFile.get(), s.record.data(), s.record.size(), 0);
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

// Reads the numbers file, or starts the session afresh, and says which
// numbers the session goes on from.
void loadNumbers(Session& s, Telling& tell) {
    const Config& cfg = s.store.cfg;
    const std::string name = s.stem + ".seq";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t freshId =
        static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
    s.store.nums = SessionNumbers{1, 1, freshId};

    s.seqFile.reset(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!s.seqFile.valid()) {
        sessionLine("Session file error: open " + name + ": " + sysErrorText(errno) +
                    "; numbers are kept in memory only");
        sayNumbers(s, false, tell);
        return;
    }
    // Read into the string itself: this runs on a connection's thread for a
    // session made at its Logon, and a buffer on the stack would stay
    // resident there.
    std::string text;
    constexpr std::size_t chunk = 4096;
    for (;;) {
        const std::size_t had = text.size();
        text.resize(had + chunk);
        const ssize_t n =
            ::pread(s.seqFile.get(), text.data() + had, chunk, static_cast<off_t>(had));
        text.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 65536) break;
    }
    bool resumed = false;
    if (!text.empty()) {
        SessionNumbers nums;
        std::string why;
        switch (parseSessionRecord(text, cfg, nums, why)) {
            case RecordRead::Ok:
                s.store.nums = nums;
                resumed = true;
                break;
            case RecordRead::OtherSession:
                s.store.nums = nums;
                sessionLine(name + " held session " + why + "; session " + pairText(cfg) +
                            " starts at 1");
                break;
            case RecordRead::Damaged:
                sessionLine(name + " is damaged (" + why + "); numbers start at 1");
                break;
        }
    }
    formatSessionRecordInto(s.record, cfg, s.store.nums);
    writeRecord(s);
    if (text.size() != s.record.size())
        while (::ftruncate(s.seqFile.get(), static_cast<off_t>(s.record.size())) != 0 &&
               errno == EINTR) {
        }
    sayNumbers(s, resumed, tell);
}

// Reads the numbers, then the live orders (whose restored steps may take ids).
void load(Session& s, Telling& tell) {
    loadNumbers(s, tell);
    s.store.venue = std::make_unique<VenueOrders>(*scenarios, s.store.nums.nextId);
    if (s.store.market) {
        s.store.venue->useMarket(s.store.market, s.owner);
        s.store.venue->useSharedIds(&venueIds);
    }
    const std::string orderFile = s.stem + ".orders";
    const std::string said = s.orders.open(orderFile.c_str(), *s.store.venue, clockNow());
    tell.orders += s.orders.restored();
    if (s.store.market) {
        uint64_t seen = venueIds.load();
        while (seen < s.store.nums.nextId &&
               !venueIds.compare_exchange_weak(seen, s.store.nums.nextId)) {
        }
    }
    // Counted, orders taken back need no line of their own; trouble always has one.
    if (!said.empty() && (tell.oneByOne || said.find(" taken back from ") == std::string::npos ||
                          said.find(';') != std::string::npos))
        sessionLine(said);
}

bool fileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// A new session of the registry (registryMutex held); null when its CompIDs
// make no file name.
Session* addSession(const Config& cfg, std::optional<FixVersion> version, int listener) {
    auto s = std::make_unique<Session>();
    s->stem = sessionFileStem(cfg);
    if (s->stem.empty()) return nullptr;
    s->store.cfg = cfg;
    s->store.version = version;
    s->listener = listener;
    s->owner = nextOwner++;
    if (Market* m = processMarket()) {
        s->store.market = m;
        s->store.marketOwner = s->owner;
    }
    Session* p = s.get();
    byOwner.emplace(p->owner, p);
    sessions.emplace(Key{cfg.ServerID, cfg.ClientID}, std::move(s));
    madeOrder.push_back(p);
    ++clients[cfg.ClientID];
    return p;
}

// Forgets a session made by a Logon that was refused, and its new files.
void dropSession(Session* s) {
    const Config cfg = s->store.cfg;
    ::unlink((s->stem + ".seq").c_str());
    ::unlink((s->stem + ".orders").c_str());
    madeOrder.erase(std::find(madeOrder.begin(), madeOrder.end(), s));
    byOwner.erase(s->owner);
    if (--clients[cfg.ClientID] == 0) clients.erase(cfg.ClientID);
    --madeFromAny;
    sessions.erase(Key{cfg.ServerID, cfg.ClientID});
}

// The session's name for the control interface (registryMutex held).
std::string nameOf(const Session& s) {
    const Config& cfg = s.store.cfg;
    const auto it = clients.find(cfg.ClientID);
    return it != clients.end() && it->second > 1 ? pairText(cfg) : cfg.ClientID;
}

// The session of control name `name` (registryMutex held), or null.
Session* findNamed(std::string_view name) {
    const auto it = clients.find(std::string(name));
    if (it != clients.end() && it->second == 1)
        for (Session* s : madeOrder)
            if (s->store.cfg.ClientID == name) return s;
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
        const auto found = sessions.find(
            Key{std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))});
        if (found != sessions.end() && nameOf(*found->second) == name) return found->second.get();
    }
    return nullptr;
}

// Takes over a file of the single session of earlier versions.
void takeOver(const char* legacy, const std::string& own) {
    if (fileExists(own) || !fileExists(legacy)) return;
    if (::rename(legacy, own.c_str()) == 0)
        sessionLine(std::string(legacy) + " taken over as " + own);
    else
        sessionLine(std::string("Session file error: rename ") + legacy + " to " + own + ": " +
                    sysErrorText(errno));
}

// Takes back what the market's books did to a session's orders and
// subscriptions: on the holder's thread through its machine, or, for a
// session nobody holds, numbered and kept for its next Logon.
void takeMarket(SessionAccess& a) {
    if (a.machine) {
        a.machine->onMarket(a.now, a.out);
        return;
    }
    if (!a.store.market || !a.store.venue) return;
    MarketInbox inbox;
    a.store.market->take(a.store.marketOwner, inbox);
    VenueOutput venueOut;
    a.store.venue->onMarket(inbox.orders, a.now, venueOut);
    keepVenueOutput(a.store, venueOut, a.out);
}

void runUnheld(Session& s, const SessionJob& job);

// Wakes the session of `owner` to take what waits for it (the market's
// courier thread; never with the market's lock held).
void deliverMarket(uint32_t owner) {
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto it = byOwner.find(owner);
    if (it == byOwner.end()) return;
    Session& s = *it->second;
    if (s.held && s.holderBox)
        s.holderBox->post(takeMarket);
    else if (!s.held)
        runUnheld(s, takeMarket);
}

// The sessions of "*" lines with live orders in their files: loaded at
// start-up when instruments trade in a book, so that the books hold their
// orders before any Logon (registryMutex held).
void loadMarketSessions(Telling& tell) {
    std::error_code ec;
    for (const Line& l : taskLines) {
        if (!l.line.anyClient()) continue;
        std::string prefix = "quorvane-session.";
        if (!appendCompIdPiece(prefix, l.line.cfg.ServerID)) continue;
        prefix += '.';
        for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
            const std::string name = entry.path().filename().string();
            constexpr std::string_view ext = ".orders";
            if (name.size() <= prefix.size() + ext.size() ||
                name.compare(0, prefix.size(), prefix) != 0 ||
                name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
                continue;
            std::error_code sizeEc;
            if (entry.file_size(sizeEc) == 0 || sizeEc) continue;
            const std::string piece =
                name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
            std::string client;
            if (!decodeCompIdPiece(piece, client)) continue;
            Config cfg = l.line.cfg;
            cfg.ClientID = client;
            if (sessions.count(Key{cfg.ServerID, cfg.ClientID}) ||
                sessionFileStem(cfg) + std::string(ext) != name)
                continue;
            Session* s = addSession(cfg, l.line.version, l.listener);
            if (!s) continue;
            ++madeFromAny;
            load(*s, tell);
        }
    }
}

// Puts every session's live orders back in the books, hands each session
// what that did, and starts the market's threads (registryMutex held).
void startMarket(Market& m) {
    std::vector<BookedOrder> booked;
    for (Session* s : madeOrder)
        if (s->store.venue) {
            std::vector<BookedOrder> mine = s->store.venue->bookedOrders();
            booked.insert(booked.end(), std::make_move_iterator(mine.begin()),
                          std::make_move_iterator(mine.end()));
        }
    const std::size_t count = booked.size();
    m.rebuild(std::move(booked));
    for (Session* s : madeOrder) runUnheld(*s, takeMarket);
    std::string text = "Market: " + std::to_string(m.symbols().size()) + " book(s)";
    if (count > 0) text += ", " + std::to_string(count) + " resting order(s) put back";
    if (m.quotedCount() > 0)
        text += ", the venue quoting " + std::to_string(m.quotedCount()) + " instrument(s)";
    sessionLine(text);
    m.start(deliverMarket);
}

}  // namespace

std::vector<std::string> listenerAddresses(const std::vector<SessionLine>& lines) {
    std::vector<std::string> addrs;
    for (const SessionLine& l : lines)
        if (std::find(addrs.begin(), addrs.end(), l.cfg.BindAddr) == addrs.end())
            addrs.push_back(l.cfg.BindAddr);
    return addrs;
}

std::string unusableSessionLine(const SessionLine& line) {
    std::string piece;
    const bool serverOk = appendCompIdPiece(piece, line.cfg.ServerID);
    if (!serverOk || (!line.anyClient() && !appendCompIdPiece(piece, line.cfg.ClientID)))
        return std::string(serverOk ? "ClientID" : "ServerID") +
               " is too long for a session file name (at most " + std::to_string(maxEncodedCompId) +
               " characters, each byte other than a letter, a digit, '-' or '_' counting three)";
    return {};
}

void openSessions(const std::vector<SessionLine>& lines, const ScenarioTable& table) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!taskLines.empty()) return;
    scenarios = &table;
    addresses = listenerAddresses(lines);
    std::size_t named = 0;
    for (const SessionLine& l : lines) {
        const auto at = std::find(addresses.begin(), addresses.end(), l.cfg.BindAddr);
        taskLines.push_back({l, static_cast<int>(at - addresses.begin())});
        if (!l.anyClient()) ++named;
    }
    if (!lines.empty() && !lines.front().anyClient()) {
        const std::string stem = sessionFileStem(lines.front().cfg);
        if (!stem.empty()) {
            takeOver(legacySessionFileName, stem + ".seq");
            takeOver(legacyOrderFileName, stem + ".orders");
        }
    }
    Telling tell;
    tell.oneByOne = named <= maxSessionsSaidOneByOne;
    for (const Line& l : taskLines) {
        if (l.line.anyClient()) continue;
        Session* s = addSession(l.line.cfg, l.line.version, l.listener);
        if (s) load(*s, tell);
    }
    if (processMarket()) loadMarketSessions(tell);
    if (!tell.oneByOne) {
        std::string text = std::to_string(named) + " sessions: " + std::to_string(tell.resumed) +
                           " resume, " + std::to_string(tell.started) + " start at 1";
        if (tell.orders > 0)
            text += "; " + std::to_string(tell.orders) + " live order(s) taken back";
        sessionLine(text);
    }
    if (Market* m = processMarket()) startMarket(*m);
}

namespace {

// Runs control work on a session while nobody holds it (registryMutex held):
// no machine, so nothing goes on the wire; what it made is said on the
// console and saved as a connection's step would be.
void runUnheld(Session& s, const SessionJob& job) {
    SessionOutput out;
    const std::string name = nameOf(s);
    SessionAccess access{s.store, nullptr, out, {}, clockNow(), s.store.cfg, name};
    job(access);
    reportSessionEvents(out, name, {});
    if (out.saveNumbers) saveSession(s);
    if (!out.changedOrders.empty()) saveOrders(s, out.changedOrders);
}

// Claims `s` for a connection (registryMutex held).
SessionClaim claim(Session& s, ControlMailbox* mailbox) {
    SessionClaim c;
    c.cfg = s.store.cfg;
    c.name = nameOf(s);
    if (s.held) return c;
    s.held = true;
    s.holderBox = mailbox;
    c.session = &s;
    return c;
}

}  // namespace

SessionClaim claimSession(int listener, std::string_view sender, std::string_view target,
                          ControlMailbox* mailbox) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // A session of this listener: an explicit line's, or one a "*" line made.
    const auto found = sessions.find(Key{std::string(target), std::string(sender)});
    if (found != sessions.end() && found->second->listener == listener)
        return claim(*found->second, mailbox);
    const Line* any = nullptr;
    for (const Line& l : taskLines)
        if (l.listener == listener && l.line.anyClient() && l.line.cfg.ServerID == target &&
            !sender.empty()) {
            any = &l;
            break;
        }
    if (any && found != sessions.end()) {
        // A line of another listener names this session.
        SessionClaim c;
        c.cfg = found->second->store.cfg;
        c.name = nameOf(*found->second);
        c.refusal = "Session " + pairText(c.cfg) + " is served on " +
                    addresses[static_cast<std::size_t>(found->second->listener)] + ", not here";
        return c;
    }
    if (any) {
        Config cfg = any->line.cfg;
        cfg.ClientID = sender;
        SessionClaim c;
        c.cfg = cfg;
        c.name = cfg.ClientID;
        if (madeFromAny >= maxMadeSessions) {
            c.refusal = "Too many sessions: at most " + std::to_string(maxMadeSessions) +
                        " are made for SenderCompIDs of \"*\" lines";
            return c;
        }
        std::string stem = sessionFileStem(cfg);
        if (stem.empty()) {
            c.refusal = "SenderCompID is too long for a session file name (at most " +
                        std::to_string(maxEncodedCompId) +
                        " characters, each byte other than a letter, a digit, '-' or '_' "
                        "counting three)";
            return c;
        }
        const bool hadFiles = fileExists(stem + ".seq") || fileExists(stem + ".orders");
        Session* s = addSession(cfg, any->line.version, listener);
        ++madeFromAny;
        s->fresh = !hadFiles;
        Telling tell;
        load(*s, tell);
        return claim(*s, mailbox);
    }
    // No session: the machine refuses under settings that name what is wrong.
    SessionClaim c;
    for (const Line& l : taskLines) {
        if (l.listener != listener) continue;
        if (c.cfg.BindAddr.empty()) c.cfg = l.line.cfg;
        if (!sender.empty() && (l.line.anyClient() || l.line.cfg.ClientID == sender)) {
            // Its client, another server: the machine names the TargetCompID.
            c.cfg = l.line.cfg;
            c.cfg.ClientID = sender;
            break;
        }
    }
    c.name = c.cfg.ClientID;
    return c;
}

SessionStore& storeOf(Session& session) { return session.store; }

void releaseSession(Session* session, bool neverLoggedOn) {
    if (!session) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    if (session->holderBox)
        for (const SessionJob& job : session->holderBox->take()) runUnheld(*session, job);
    session->holderBox = nullptr;
    session->held = false;
    if (session->fresh && neverLoggedOn &&
        (!session->store.venue || session->store.venue->liveCount() == 0))
        dropSession(session);
    else
        session->fresh = false;
}

LoggedOnSessions loggedOnSessions(std::size_t maxNames) {
    std::lock_guard<std::mutex> lock(registryMutex);
    LoggedOnSessions r;
    for (const Session* s : madeOrder) {
        if (!s->held) continue;
        if (r.count++ < maxNames) r.names.push_back(nameOf(*s));
    }
    return r;
}

std::vector<std::string> controlSessions() {
    std::lock_guard<std::mutex> lock(registryMutex);
    std::vector<std::string> names;
    names.reserve(madeOrder.size());
    for (const Session* s : madeOrder) names.push_back(nameOf(*s));
    return names;
}

JobRun runOnSession(std::string_view name, SessionJob job, int timeoutMs) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        Session* s = findNamed(name);
        if (!s) return JobRun::UnknownSession;
        if (!s->held || !s->holderBox) {
            // A holder without a mailbox (it claimed before the control port
            // was on) takes no work.
            if (s->held) return JobRun::TimedOut;
            runUnheld(*s, job);
            return JobRun::Ran;
        }
        s->holderBox->post([job = std::move(job), done](SessionAccess& a) {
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

void saveSession(Session& session) {
    formatSessionRecordInto(session.record, session.store.cfg, session.store.nums);
    writeRecord(session);
}

void saveOrders(Session& session, const std::vector<std::string>& orderIds) {
    if (session.store.venue) session.orders.save(*session.store.venue, orderIds);
}
