// The control port under garbage (`stress_client control`). For a while
// several threads throw hostile requests at the control port of a server in
// session mode (garbage_requests.hpp), a few slow clients hold connections
// one byte a second, and event streams are opened and left unread; meanwhile
// a well-behaved FIX session (session_watch.hpp) must have every TestRequest
// answered within 2 s. Afterwards the server must be alive, answer a proper
// GET /api/sessions within 2 s, and come back to the resident memory and the
// thread count it had before the garbage.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct ControlRunOptions {
    int port = 0;         // the FIX port, on 127.0.0.1
    int controlPort = 0;  // the control port, on 127.0.0.1
    std::string dir;      // the server's working directory (stdout.txt: its console)
    pid_t pid = 0;
    int seconds = 10;  // how long the garbage goes on
    uint64_t seed = 0;
    long memorySlackMb = 64;  // resident memory allowed over what it was before the garbage
    std::string serverId = "Q-EXCHANGE", clientId = "QUARN_CLIENT";
};

// Runs it and prints what it found; 0 when every check passed.
int runControlGarbage(const ControlRunOptions& o);
