// The server's three settings, read once at start-up from the task file and
// copied into every session.
#pragma once

#include <string>

struct Config {
    std::string BindAddr;  // TCP listen address, host:port
    std::string ServerID;  // our CompID: SenderCompID of every reply
    std::string ClientID;  // the one client CompID answered: TargetCompID of every reply
};
