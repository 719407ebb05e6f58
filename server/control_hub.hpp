// The meeting point of the control interface and the sessions: work for a
// session runs on the thread that owns its store, so that a session's state
// is only ever touched by one thread at a time. A connection that holds the
// session logged on runs the work between two of its messages (woken through
// an eventfd it polls beside its socket); while nobody holds it, the work
// runs on the caller's thread under the registry's lock. Only in session mode
// with --control; without it no connection polls anything more. The sessions
// themselves, and the running of work on them, are the registry's
// (session_registry.hpp: controlSessions, runOnSession).
#pragma once

#include "fix/session_machine.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a piece of work sees of the session. `machine` is the logged-on
// connection's (null while nobody holds the session); messages it makes go
// into `out`, which the owner sends, saves and logs after the work, as after
// any step. `peer` is the connection's address ("" when none); `name` the
// session's name on the control port (session_registry.hpp).
struct SessionAccess {
    SessionStore& store;
    SessionMachine* machine;
    SessionOutput& out;
    std::string_view peer;
    SessionClock now;
    const Config& cfg;
    std::string_view name;
};

using SessionJob = std::function<void(SessionAccess&)>;

// Turns the hub on (once, at start-up, before any connection): from then on
// connections poll their mailbox.
void enableControl();
bool controlEnabled();

// Connections poll a mailbox also without the control port when instruments
// trade in the market's books: the market wakes a session through it to take
// its trades and market data (at start-up, before any connection).
void enableMailboxes();
bool mailboxesEnabled();

// How a piece of work given to a session went (session_registry.hpp runs it).
enum class JobRun { Ran, UnknownSession, TimedOut };

// --- the connection's side ----------------------------------------------------

// The mailbox of a connection holding a session: jobs queued for it and the
// eventfd that wakes its poll(2).
class ControlMailbox {
public:
    ControlMailbox();
    ~ControlMailbox();
    ControlMailbox(const ControlMailbox&) = delete;
    ControlMailbox& operator=(const ControlMailbox&) = delete;

    int fd() const { return fd_; }  // readable when jobs wait
    // Takes the waiting jobs (and clears the eventfd).
    std::vector<SessionJob> take();
    void post(SessionJob job);

private:
    int fd_ = -1;
    struct Queue;
    std::unique_ptr<Queue> q_;
};
