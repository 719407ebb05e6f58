#include "server/session_mode.hpp"

#include "base/console.hpp"
#include "base/escape.hpp"
#include "base/write_all.hpp"
#include "fix/framer.hpp"
#include "fix/message.hpp"
#include "fix/session_machine.hpp"
#include "server/audit_log.hpp"
#include "server/control_events.hpp"
#include "server/control_hub.hpp"
#include "server/session_count.hpp"
#include "server/session_lines.hpp"
#include "server/session_registry.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// How long a connection that is being closed waits for the peer to close its
// side (after a Logout), reading what still comes.
constexpr int64_t closeLingerMs = 2000;

// Timers further away than this (heartbeats) wait in read(2) with a receive
// timeout, which the kernel keeps only to its tick and which may fire up to
// timerSlackMs late before it is set afresh; nearer ones (an order's fill) in
// poll(2), which keeps them to the millisecond.
constexpr int64_t precisePollMs = 1000;
constexpr int64_t timerSlackMs = 50;

enum class Round { Down, Up };

// The monotonic clock in whole milliseconds, rounded as asked.
int64_t monoMs(Round round = Round::Down) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const int64_t ms = int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
    return round == Round::Up && t.tv_nsec % 1000000 != 0 ? ms + 1 : ms;
}

// A message's arrival is read rounded up and a timer's expiry rounded down,
// so a wait counted from a message (an order's 300 ms) never ends early.
SessionClock readClock(Round round = Round::Down) {
    SessionClock c;
    clock_gettime(CLOCK_REALTIME, &c.wall);
    c.monoMs = monoMs(round);
    return c;
}

class SessionConnection {
public:
    SessionConnection(Connection conn, Config cfg, int listener)
        : conn_(std::move(conn)),
          cfg_(std::move(cfg)),
          machine_(cfg_),
          listener_(listener),
          name_(cfg_.ClientID) {
        if (mailboxesEnabled()) mailbox_ = std::make_unique<ControlMailbox>();
        control_ = controlEnabled();
    }

    void run() {
        changeActive(+1);
        writeConsole("\x1b[32m[SYS]\x1b[0m New Connection Accepted: " + conn_.remoteAddr + "\n");
        if (mailbox_)
            serveWithMailbox();
        else
            serve();
        if (machine_.closed() && !dropped_)
            linger();
        else
            machine_.onConnectionLost();  // before the session is given back
        if (claimed_) releaseSession(claimed_, !everLoggedOn_);
        conn_.fd.reset();
        changeActive(-1);
        writeConsole("\x1b[31m[SYS]\x1b[0m Client Disconnected: " + conn_.remoteAddr + "\n");
    }

private:
    // Reads with a receive timeout that ends at the machine's next timer, so
    // a message costs one read(2), as in the default mode; the timeout is set
    // again only when it would end too late (by more than timerSlackMs) or
    // less than half way. A timer due within precisePollMs is waited for in
    // poll(2) instead.
    void serve() {
        int64_t armedMs = 0;  // the receive timeout set on the socket; 0: none
        while (!machine_.closed()) {
            const int64_t due = msToTimer();
            if (due == 0) continue;
            const int64_t wantMs = due == noDeadline ? 0 : due;
            if (wantMs != 0 && wantMs < precisePollMs) {
                // An order's fill is near: poll(2) keeps its time to the millisecond.
                pollfd p{conn_.fd.get(), POLLIN, 0};
                const int r = ::poll(&p, 1, static_cast<int>(wantMs));
                if (r < 0 && errno != EINTR) return;
                if (r <= 0) continue;
            } else if (wantMs == 0 ? armedMs != 0
                                   : armedMs == 0 || armedMs > wantMs + timerSlackMs ||
                                         armedMs < wantMs / 2) {
                setReceiveTimeout(wantMs);
                armedMs = wantMs;
            }
            if (!readSome()) return;
        }
    }

    // With the control port on: poll(2) on the socket and the mailbox, until
    // the machine's next timer.
    void serveWithMailbox() {
        while (!machine_.closed()) {
            const int64_t due = msToTimer();
            if (due == 0) continue;
            const int wait =
                due == noDeadline ? -1 : static_cast<int>(std::min<int64_t>(due, 60000));
            pollfd p[2] = {{conn_.fd.get(), POLLIN, 0}, {mailbox_->fd(), POLLIN, 0}};
            const int r = ::poll(p, 2, wait);
            if (r < 0 && errno != EINTR) return;
            if (r <= 0) continue;
            if (p[1].revents & POLLIN) runJobs();
            if (machine_.closed()) return;
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!readSome()) return;
        }
    }

    // Runs the machine's timer when it is due (then 0); otherwise the
    // milliseconds until it is, or noDeadline.
    int64_t msToTimer() {
        const int64_t deadline = machine_.nextDeadline();
        if (deadline == noDeadline) return noDeadline;
        const int64_t ms = deadline - monoMs();
        if (ms > 0) return ms;
        machine_.onTimer(readClock(), out_);
        flush();
        return 0;
    }

    // One read(2) of what the peer sent, its messages handled; false when
    // the connection is over (closed, failed, or a message too large).
    bool readSome() {
        const ssize_t n = ::read(conn_.fd.get(), buf_, sizeof buf_);
        if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        return frameBytes(framer_, std::string_view(buf_, static_cast<std::size_t>(n)),
                          [&](std::string_view msg) { onMessage(msg); });
    }

    // The control work waiting in the mailbox, each piece a step of its own.
    void runJobs() {
        for (const SessionJob& job : mailbox_->take()) {
            if (!claimed_) continue;  // work is posted only to a holder
            SessionAccess access{storeOf(*claimed_),
                                 machine_.loggedOn() ? &machine_ : nullptr,
                                 out_,
                                 conn_.remoteAddr,
                                 readClock(),
                                 cfg_,
                                 name_};
            job(access);
            if (out_.drop) dropped_ = true;
            flush();
        }
    }

    void setReceiveTimeout(int64_t ms) {
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        ::setsockopt(conn_.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    void onMessage(std::string_view msg) {
        logAudit(conn_.remoteAddr, recvDirection, msg);
        if (control_) publishMessage(ControlEventKind::MessageIn, msg);
        if (machine_.closed()) return;
        SessionStore* store = nullptr;
        if (!claimed_ && !machine_.loggedOn() && getTagValue(msg, "35") == "A") {
            store = claimFor(msg);
        }
        machine_.onMessage(msg, readClock(Round::Up), store, out_);
        if (machine_.loggedOn()) everLoggedOn_ = true;
        flush();
        if (claimed_ && !machine_.loggedOn()) {
            releaseSession(claimed_, !everLoggedOn_);
            claimed_ = nullptr;
        }
    }

    // Finds the session of a Logon by its SenderCompID and TargetCompID among
    // this listener's, and gives the machine its settings; returns the store
    // to hand the machine with the Logon (null: the machine refuses it).
    SessionStore* claimFor(std::string_view logon) {
        SessionClaim c = claimSession(listener_, getTagValue(logon, "49"), getTagValue(logon, "56"),
                                      mailbox_.get());
        cfg_ = std::move(c.cfg);
        name_ = std::move(c.name);
        machine_.useSession(cfg_);
        claimed_ = c.session;
        if (claimed_) return &storeOf(*claimed_);
        if (c.refusal.empty()) return nullptr;
        // Refused by the registry: through a store of the connection's own,
        // which the machine refuses with the registry's words.
        refusing_ = std::make_unique<SessionStore>();
        refusing_->cfg = cfg_;
        refusing_->refuseNextLogon = true;
        refusing_->refuseLogonText = std::move(c.refusal);
        return refusing_.get();
    }

    // Events to the console, the numbers and the changed orders to their
    // files (before the messages that tell of them leave, so a killed process
    // never reuses a number nor forgets an acknowledged order), then the
    // messages to the peer and to the audit log.
    void flush() {
        if (control_)
            reportSessionEvents(out_, name_, conn_.remoteAddr);
        else
            for (const SessionEvent& e : out_.events) printSessionEvent(e, conn_.remoteAddr);
        if (claimed_ && out_.saveNumbers) saveSession(*claimed_);
        if (claimed_ && !out_.changedOrders.empty()) saveOrders(*claimed_, out_.changedOrders);
        if (!out_.wire.empty()) {
            sendAll(conn_.fd.get(), out_.wire);
            std::size_t start = 0;
            for (std::size_t end : out_.ends) {
                const std::string_view msg = std::string_view(out_.wire).substr(start, end - start);
                logAudit(conn_.remoteAddr, sendDirection, msg);
                if (control_) publishMessage(ControlEventKind::MessageOut, msg);
                start = end;
            }
        }
        out_.clear();
    }

    // After the last Logout: our side is shut, and what the peer still sends
    // (its own Logout) is recorded until it closes, for a bounded time.
    void linger() {
        ::shutdown(conn_.fd.get(), SHUT_WR);
        setReceiveTimeout(0);
        const int64_t until = monoMs() + closeLingerMs;
        char* const buf = buf_;  // the connection's own: no second buffer on the stack
        for (;;) {
            const int64_t left = until - monoMs();
            if (left <= 0) return;
            pollfd p{conn_.fd.get(), POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;
            const ssize_t n = ::read(conn_.fd.get(), buf, sizeof buf_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            const bool ok = frameBytes(
                framer_, std::string_view(buf, static_cast<std::size_t>(n)),
                [&](std::string_view msg) { logAudit(conn_.remoteAddr, recvDirection, msg); });
            if (!ok) return;
        }
    }

    void publishMessage(ControlEventKind kind, std::string_view msg) {
        ControlEvent e;
        e.kind = kind;
        e.session = name_;
        e.peer = conn_.remoteAddr;
        e.fix = msg;
        publishControlEvent(std::move(e));
    }

    Connection conn_;
    Config cfg_;
    SessionMachine machine_;
    ServerFramer framer_;
    SessionOutput out_;
    int listener_ = 0;
    std::string name_;  // the session's name in control events
    Session* claimed_ = nullptr;
    bool everLoggedOn_ = false;
    std::unique_ptr<SessionStore> refusing_;  // a Logon the registry refused
    char buf_[4096];
    std::unique_ptr<ControlMailbox> mailbox_;  // with the control port or the market on
    bool control_ = false;                     // the control port is on
    bool dropped_ = false;                     // closed by the control port, at once
};

}  // namespace

void handleSessionConnection(Connection conn, Config cfg, int listener) {
    SessionConnection(std::move(conn), std::move(cfg), listener).run();
}
