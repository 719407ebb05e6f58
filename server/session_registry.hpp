// The sessions of this server, shared by all connection threads: one per
// ServerID/ClientID pair, from the task file's session lines, and one per
// SenderCompID that logged on through a line whose ClientID is "*" (made at
// its first Logon, so a restart takes such a session back from its files
// only when its client logs on again). At most one connection holds a
// session logged on at a time. Each session keeps its numbers in
// quorvane-session.SERVERID.CLIENTID.seq and its live orders in
// quorvane-session.SERVERID.CLIENTID.orders (session_file.hpp).
#pragma once

#include "fix/config.hpp"
#include "fix/scenario.hpp"
#include "fix/session_machine.hpp"
#include "server/control_hub.hpp"
#include "tasks/task_file.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How many sessions "*" lines may make; past it a Logon that would make one
// is refused.
inline constexpr std::size_t maxMadeSessions = 10000;

// Session lines of this many or fewer get one console line each at start-up;
// more are summed up in one.
inline constexpr std::size_t maxSessionsSaidOneByOne = 16;

// The distinct HOST:PORT texts of `lines`, in the order they first appear:
// one listener each. A line's listener is the index of its text here.
std::vector<std::string> listenerAddresses(const std::vector<SessionLine>& lines);

// Why a line cannot be served (its CompIDs too long for a file name: see
// session_file.hpp), "" when it can.
std::string unusableSessionLine(const SessionLine& line);

// Takes the session lines (the settings line's first), and for each line
// that names its client reads its files (creating them when missing; a fresh
// session's ids start at the clock's milliseconds, so ids stay unique even
// when a file is removed), saying on the console which numbers each goes on
// from and which orders it took back. The settings line's session first takes
// over the files of the single session of earlier versions
// (quorvane-session.seq, quorvane-session.orders) when its own do not exist.
// Orders take their scenarios from `table`, which must outlive the process's
// sessions. Called once at start-up, before any connection.
void openSessions(const std::vector<SessionLine>& lines, const ScenarioTable& table);

// A session of the registry, held by one connection at a time.
struct Session;

// What a Logon on listener `listener` from `sender` to `target` finds.
struct SessionClaim {
    // The session claimed for the connection; null when none was (then the
    // machine refuses the Logon).
    Session* session = nullptr;
    // The settings the machine takes for the Logon: the session's when one
    // matched, else settings under which the machine names what is wrong.
    Config cfg;
    // When not empty, the Logon is to be refused with this text (the
    // connection refuses it through a store of its own).
    std::string refusal;
    // The session's name on the control port and in control events.
    std::string name;
};

// Finds the session for a Logon (explicit lines before "*" lines) and claims
// it, making it from a "*" line when there is none yet. A session another
// connection holds is not claimed (session stays null, cfg is its own: the
// machine says it is logged on elsewhere). With the control port on,
// `mailbox` receives the session's control work while the connection holds
// it.
SessionClaim claimSession(int listener, std::string_view sender, std::string_view target,
                          ControlMailbox* mailbox = nullptr);

// The store of a claimed session, the holder's to use.
SessionStore& storeOf(Session& session);

// Gives the session back (after its numbers were saved). Control work still
// waiting in the holder's mailbox runs first, as for a session nobody holds.
// With `neverLoggedOn`, a session made for this claim that had no files
// before is forgotten again, files and all: a refused Logon leaves nothing.
void releaseSession(Session* session, bool neverLoggedOn = false);

// Writes the numbers of the claimed `session` to its file, whole, in place.
// Called by the holder only.
void saveSession(Session& session);

// Appends the records of the orders `orderIds` of the claimed `session` to
// its order file. Called by the holder only.
void saveOrders(Session& session, const std::vector<std::string>& orderIds);

// The sessions logged on just now: how many, and the names of the first
// `maxNames` of them.
struct LoggedOnSessions {
    std::size_t count = 0;
    std::vector<std::string> names;
};
LoggedOnSessions loggedOnSessions(std::size_t maxNames);

// The names the control interface gives the sessions, in the order they were
// made: a session's ClientID, or "ServerID/ClientID" where two sessions share
// a ClientID.
std::vector<std::string> controlSessions();

// Runs `job` on the owner of the session named `name` (control_hub.hpp) and
// waits for it, at most `timeoutMs`. A job that timed out may still run
// later: it must own what it touches (capture by value or by shared_ptr).
JobRun runOnSession(std::string_view name, SessionJob job, int timeoutMs);
