// Start-up and the accept loop: banner, audit log, task file, listener (in
// session mode one per HOST:PORT of the task file's session lines), status
// thread, then one session thread per accepted connection, for ever.
#pragma once

#include "fix/config.hpp"
#include "quorvane_version.hpp"
#include "server/net.hpp"

#include <functional>
#include <string_view>

inline constexpr std::string_view programName = "quorvane";
inline constexpr std::string_view projectPage = "https://quorvane.dev";

// The program's whole run; returns the exit status when start-up ends early
// (0 after writing the template, 1 when the server cannot start), and never
// returns once the accept loop is reached. With `sessionMode` every
// connection gets the FIX session layer. `beforeAccept`, when given, runs once
// the listeners are open and the sessions loaded, just before the first
// accept, with the settings line's session; false from it ends start-up with
// exit status 1. In session mode a task file line it cannot use ends
// start-up with exit status 1 and one console line naming the line, before
// anything listens.
int runServer(bool sessionMode = false,
              const std::function<bool(const Config&)>& beforeAccept = {});

// Accepts connections on `listenFd` for ever, each served by handleConnection
// (handleSessionConnection in session mode, told it came through listener
// number `listener`) on a new detached thread with its own copy of `cfg`.
[[noreturn]] void acceptLoop(int listenFd, const Config& cfg, bool sessionMode = false,
                             int listener = 0);

// Starts the connection's handler for `conn` on a new detached thread; when no
// thread can be started the connection is closed. Returns whether it started.
bool startSession(Connection conn, const Config& cfg, bool sessionMode = false, int listener = 0);
