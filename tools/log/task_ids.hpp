// The task file beside a log, and the CompIDs quorvane-log takes from it:
// the ClientID (--explain, --stats) and the ServerID (--check).
#pragma once

#include <string>

namespace qlog {

// The task file beside a log: same directory ("-": the working directory).
std::string tasksBeside(const std::string& log);

struct TaskIds {
    std::string clientId, serverId;
};

// Reads the ClientID and the ServerID from `path`; false with the reason
// when it cannot.
bool readTaskIds(const std::string& path, TaskIds& ids, std::string& reason);

}  // namespace qlog
