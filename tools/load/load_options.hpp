// quorvane-load's command line: the modes, the options and their defaults.
#pragma once

#include "fix/fix_version.hpp"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

enum class Mode { PingPong, Pipeline, Orders, Hold, Match };

// The session one connection logs on as: our SenderCompID, the server's
// CompID and the FIX version of its messages.
struct LoadSession {
    std::string sender;
    std::string target;
    FixVersion version = FixVersion::Fix44;
};

struct Options {
    // Empty unless given: then from the task file, else the template's
    // settings (load_settings).
    std::string address;
    std::string sender;
    std::string target;
    Mode mode = Mode::PingPong;
    int connections = 1;
    double duration = 5;
    int batch = 16;
    double warmup = -1;
    int threads = 1;
    pid_t serverPid = 0;
    double timeout = 5;
    double spread = -1;
    bool kv = false;
    std::string startupProgram;
    int rounds = 5;
    bool session = false;  // numbered TestRequests for quorvane --session
    // --session: every connection's version when given, else each session's own.
    std::optional<FixVersion> fixVersion;
    // --session: made SenderCompIDs PREFIX0001, PREFIX0002, ... when not empty.
    std::string senderPrefix;
    // -m match: limit orders of one symbol at one price, half buying, half
    // selling, so that they cross in the server's book.
    std::string symbol = "XBT";
    std::string price = "100";
    double rate = 0;       // orders a second over all connections; 0: unthrottled
    bool ownFill = false;  // every order answered by a fill of its own (no book)
    // The session of connection i is sessions[i]: filled by fillSettings,
    // one for every connection (all alike outside session mode).
    std::vector<LoadSession> sessions;
};

// The addresses of -a, which may name several servers: "A,B" is A and B.
std::vector<std::string> addressList(const std::string& address);

// "pingpong", "pipeline", "orders", "hold" or "match".
const char* modeName(Mode m);

// Reads argv; prints the help and exits 0 on -h, exits 2 on a usage error.
Options parseOptions(int argc, char** argv);

// Prints "quorvane-load: usage: WHY (see quorvane-load --help)", exits 2.
[[noreturn]] void usageError(const std::string& why);
// A set-up error that is no usage error: "quorvane-load: OBJECT: REASON", exits 2.
[[noreturn]] void setupError(const std::string& object, const std::string& reason);
