// The one session of this server (its ServerID/ClientID pair) shared by all
// connection threads: at most one connection holds it logged on at a time,
// and its numbers are kept in quorvane-session.seq.
#pragma once

#include "fix/config.hpp"
#include "fix/scenario.hpp"
#include "fix/session_machine.hpp"
#include "server/control_hub.hpp"

#include <string>
#include <string_view>
#include <vector>

// Reads the session file (creating it when missing; a fresh session's ids
// start at the clock's milliseconds, so ids stay unique even when the file is
// removed) and says on the console which numbers the session goes on from,
// next in and next out; then takes back the session's live orders from its
// order file, their scenarios from `table` (which must outlive the process's
// sessions). Called at start-up; once only, later calls do nothing.
void openSession(const Config& cfg, const ScenarioTable& table);

// Claims the session for a Logon on the calling connection. Null when another
// connection holds it. Opens the session first if start-up did not (with no
// scenarios). With the control port on, `mailbox` receives the session's
// control work while the connection holds it.
SessionStore* claimSession(const Config& cfg, ControlMailbox* mailbox = nullptr);

// Gives the session back (after its numbers were saved). Control work still
// waiting in the holder's mailbox runs first, as for a session nobody holds.
void releaseSession(SessionStore* store);

// Writes the numbers of the claimed `store` to the session file, whole, in
// place. Called by the holder only.
void saveSession(const Config& cfg, const SessionStore& store);

// Appends the records of the orders `orderIds` of the claimed `store` to the
// order file. Called by the holder only.
void saveOrders(const SessionStore& store, const std::vector<std::string>& orderIds);

// The sessions the control interface may name: their ClientIDs.
std::vector<std::string> controlSessions();

// Runs `job` on the owner of session `clientId` (control_hub.hpp) and waits
// for it, at most `timeoutMs`. A job that timed out may still run later: it
// must own what it touches (capture by value or by shared_ptr).
JobRun runOnSession(std::string_view clientId, SessionJob job, int timeoutMs);
