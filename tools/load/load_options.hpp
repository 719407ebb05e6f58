// quorvane-load's command line: the modes, the options and their defaults.
#pragma once

#include <string>
#include <sys/types.h>

enum class Mode { PingPong, Pipeline, Orders, Hold };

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
};

// "pingpong", "pipeline", "orders" or "hold".
const char* modeName(Mode m);

// Reads argv; prints the help and exits 0 on -h, exits 2 on a usage error.
Options parseOptions(int argc, char** argv);

// Prints "quorvane-load: usage: WHY (see quorvane-load --help)", exits 2.
[[noreturn]] void usageError(const std::string& why);
// A set-up error that is no usage error: "quorvane-load: OBJECT: REASON", exits 2.
[[noreturn]] void setupError(const std::string& object, const std::string& reason);
