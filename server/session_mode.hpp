// One client connection in session mode (quorvane --session): the FIX
// session layer of fix/session_machine driven over the socket. The thread
// reads, writes and waits in poll(2) until the machine's next timer (an
// order's fill, a Heartbeat, a TestRequest), so an order's 300 ms never stops
// it reading. Same console lines and audit records as the default mode, plus
// one line per session event.
#pragma once

#include "fix/config.hpp"
#include "server/net.hpp"

// Serves `conn`, accepted by listener `listener` (session_registry.hpp),
// until the session ends or reading fails, then closes it. `cfg` is the
// listener's first session's: a Logon that finds no session of its own is
// refused under it.
void handleSessionConnection(Connection conn, Config cfg, int listener = 0);
